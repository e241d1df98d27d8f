// What the CIA glue and the bus glue call in the VIC-II, the control and user
// ports, the keyboard matrix, the drives and the RAM expansions.
// Private to c64cia*, c64bus* and c64glue*.
#pragma once

#include <cstdint>

#include "cart/cartridge.h"
#include "drive/drive.h"
#include "drive/iec.h"
#include "ports/joyport.h"
#include "ports/userport.h"
#include "video/vicii.h"

// The keyboard module publishes the matrix CIA1 scans (rows 0-7 and columns
// 0-7, low 8 bits of each word) and the model's keyboard-present flag.
#if __has_include("c64/keyboard.h")
#include "c64/keyboard.h"
#else
typedef struct keyboard_matrix_s {
    uint32_t rows[16];
    uint32_t cols[8];
} keyboard_matrix_t;
int keyboard_get_shiftlock(void);
#endif
const keyboard_matrix_t *keyboard_get_published_matrix(void);
int c64keyboard_is_present(void);

// Drive VIAs (fast serial of the FD and CMD HD drives, parallel-cable strobes).
#if __has_include("chips/via.h")
#include "chips/via.h"
#else
struct via_context_s;
void viacore_set_sr(struct via_context_s *via_context, uint8_t data);
void viacore_signal(struct via_context_s *via_context, int line, int edge);
#endif
#define C64BUS_VIA_CB1 2  // line number of CB1 for viacore_signal

// The C64 256K expansion follows the VIC-II bank when it is active.
#if __has_include("c64/c64memhacks.h")
#include "c64/c64memhacks.h"
#else
void c64_256k_set_vbank(int bank);
#endif
