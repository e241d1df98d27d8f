// The flash cartridges' settings and options.
#pragma once

int flashcarts_resources_init(void);
int flashcarts_cmdline_options_init(void);
void flashcarts_resources_shutdown(void);
