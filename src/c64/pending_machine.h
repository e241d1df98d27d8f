// Services the machine layer calls in modules that are not in the tree yet;
// their weak stand-ins are in pending_machine.cpp.
#pragma once

#include <cstdint>

void debug_set_machine_timing(uint32_t cycles_per_line, uint32_t lines_per_frame);
void fmopl_set_machine_parameter(long cycles_per_second);
void c64keyboard_restore_key(int pressed);
void c64keyboard_restore_init(void);
void event_init(void);
int event_resources_init(void);
int event_cmdline_options_init(void);
void network_hook(void);
int network_resources_init(void);
int network_cmdline_options_init(void);
void kbdbuf_init(int location, int plocation, int size, uint64_t mincycles);
void machine_sid_init(void);
void c64_rsuser_init(void);
int keyboard_resources_init(void);
int keyboard_cmdline_options_init(void);

// KERNAL trap handlers of the serial bus and the tape layer.
int serial_trap_listen(void);
int serial_trap_send_byte(void);
int serial_trap_receive_byte(void);
int serial_trap_ready(void);
int tape_trap_find_header(void);
int tape_trap_receive(void);
