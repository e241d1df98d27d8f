// The tapecart on the tape lines: stream mode (a standard tape holding the
// fast loader) and fastload mode (one program sent two bits at a time on the
// sense and write lines). Command mode is entered on its magic value but
// answers nothing yet.
#pragma once

void tapecart_protocol_enable(void);
void tapecart_protocol_disable(void);
// 1 stream, 2 fastload, 3 command; 4 restarts stream mode.
void tapecart_set_mode(int mode);
int tapecart_get_mode(void);
void tapecart_set_motor(int port, int level);
void tapecart_toggle_write_bit(int port, int level);
void tapecart_set_sense_out(int port, int level);
