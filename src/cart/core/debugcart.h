// The debug cartridge: a store to $D7FF ends the program with that exit code.
#pragma once

int debugcart_resources_init(void);
int debugcart_cmdline_options_init(void);
void debugcart_detach(void);
