// Temporary stand-ins for what the keyboard calls in modules that are not
// there yet; each behaves as the machine does without that part.
#include <cstdint>

#include "c64/keyboard.h"
#include "c64/keyboard_deps.h"

#define WEAK __attribute__((weak))

// Event recording and network play: never active.
WEAK bool event_playback_active(void) { return false; }
WEAK void event_record(unsigned int type, void *data, unsigned int size) {}
WEAK bool network_connected(void) { return false; }
WEAK void network_event_record(unsigned int type, void *data, unsigned int size) {}

// Machine layer: PAL timing, RESTORE straight to the keyboard's NMI source.
WEAK uint64_t machine_get_cycles_per_frame(void) { return 63 * 312; }
WEAK uint64_t machine_get_cycles_per_second(void) { return 985248; }
WEAK void machine_set_restore_key(int pressed) { c64keyboard_restore_key(pressed); }
