// Temporary stand-ins for what the CIA and bus glue call in modules that do
// not exist yet; each behaves as the machine does without that part.
#include <cstdint>

#include "c64/c64cia_deps.h"

#define WEAK __attribute__((weak))

// Keyboard matrix: no key down, keyboard present, shift lock off.
namespace {
keyboard_matrix_t no_keys_down{};
}
WEAK const keyboard_matrix_t *keyboard_get_published_matrix(void) { return &no_keys_down; }
WEAK int c64keyboard_is_present(void) { return 1; }
WEAK int keyboard_get_shiftlock(void) { return 0; }

// Drive VIAs.
WEAK void viacore_set_sr(struct via_context_s *via_context, uint8_t data) {}
WEAK void viacore_signal(struct via_context_s *via_context, int line, int edge) {}

// C64 256K expansion.
WEAK void c64_256k_set_vbank(int bank) {}
