// The tapecart, a tape-port device (id 6) holding a flash memory image.
#pragma once

int tapecart_resources_init(void);
int tapecart_cmdline_options_init(void);
void tapecart_resources_shutdown(void);
