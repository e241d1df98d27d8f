// Temporary weak stand-ins for what the machine layer calls in modules that
// are not there yet; each behaves as the machine does without that module.
#include <cstdint>

#include "c64/pending_machine.h"

#define WEAK __attribute__((weak))

WEAK void debug_set_machine_timing(uint32_t, uint32_t) {}
WEAK void fmopl_set_machine_parameter(long) {}
WEAK void c64keyboard_restore_key(int) {}
WEAK void c64keyboard_restore_init(void) {}
WEAK void event_init(void) {}
WEAK int event_resources_init(void) { return 0; }
WEAK int event_cmdline_options_init(void) { return 0; }
WEAK void network_hook(void) {}
WEAK int network_resources_init(void) { return 0; }
WEAK int network_cmdline_options_init(void) { return 0; }
WEAK void kbdbuf_init(int, int, int, uint64_t) {}
WEAK void machine_sid_init(void) {}
WEAK void c64_rsuser_init(void) {}
WEAK int keyboard_resources_init(void) { return 0; }
WEAK int keyboard_cmdline_options_init(void) { return 0; }

// Not handled: the KERNAL routine runs.
WEAK int serial_trap_listen(void) { return 0; }
WEAK int serial_trap_send_byte(void) { return 0; }
WEAK int serial_trap_receive_byte(void) { return 0; }
WEAK int serial_trap_ready(void) { return 0; }
WEAK int tape_trap_find_header(void) { return 0; }
WEAK int tape_trap_receive(void) { return 0; }

// Keyboard presence of the model.
WEAK void c64keyboard_set_present(int) {}
