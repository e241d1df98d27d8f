// What the FM OPL core's files share: the tables and the register writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chips/sound/fmopl.h"

// Level table (6144 entries) and sine table (four waveforms of 1024), built
// by fmopl_tables_build before the first instance runs.
extern int32_t fmopl_tl_tab[FMOPL_TL_TAB_LEN];
extern uint32_t fmopl_sin_tab[4 * FMOPL_SIN_LEN];
void fmopl_tables_build(void);

// Envelope increment rows, 15 rows of 8 steps, indexed by row * 8 + step.
inline constexpr uint8_t fmopl_eg_inc[15 * 8] = {
    0, 1, 0, 1, 0, 1, 0, 1,  // row 0
    0, 1, 0, 1, 1, 1, 0, 1,  // row 1
    0, 1, 1, 1, 0, 1, 1, 1,  // row 2
    0, 1, 1, 1, 1, 1, 1, 1,  // row 3
    1, 1, 1, 1, 1, 1, 1, 1,  // row 4
    1, 1, 1, 2, 1, 1, 1, 2,  // row 5
    1, 2, 1, 2, 1, 2, 1, 2,  // row 6
    1, 2, 2, 2, 1, 2, 2, 2,  // row 7
    2, 2, 2, 2, 2, 2, 2, 2,  // row 8
    2, 2, 2, 4, 2, 2, 2, 4,  // row 9
    2, 4, 2, 4, 2, 4, 2, 4,  // row 10
    2, 4, 4, 4, 2, 4, 4, 4,  // row 11
    4, 4, 4, 4, 4, 4, 4, 4,  // row 12
    8, 8, 8, 8, 8, 8, 8, 8,  // row 13
    0, 0, 0, 0, 0, 0, 0, 0,  // row 14: rate 0, the level stays
};
inline constexpr unsigned int FMOPL_ROW_MAX_OFFSET = 14 * 8;
inline constexpr unsigned int FMOPL_SHIFT_MAX = 12;

// Rate selection by i = rate + key-scale rate (0..95): the row offset
// (row * 8) when shift is false, else the shift. Below 16: row 14; then four
// steps per rate r: rows 0-3 with shift 12 - r for r 0..12, rows 4-7 and
// 8-11 with shift 0 for r 13 and 14, row 12 above.
constexpr std::array<uint8_t, 96> fmopl_rate_table(bool shift)
{
    std::array<uint8_t, 96> t{};
    for (int i = 0; i < 96; i++) {
        int row = 14, sh = 0;
        if (i >= 16) {
            int r = (i - 16) / 4, k = (i - 16) % 4;
            if (r <= 12) {
                row = k;
                sh = 12 - r;
            } else if (r == 13) {
                row = 4 + k;
            } else if (r == 14) {
                row = 8 + k;
            } else {
                row = 12;
            }
        }
        t[(std::size_t)i] = (uint8_t)(shift ? sh : row * 8);
    }
    return t;
}
inline constexpr std::array<uint8_t, 96> fmopl_eg_rate_select = fmopl_rate_table(false);
inline constexpr std::array<uint8_t, 96> fmopl_eg_rate_shift = fmopl_rate_table(true);
// The attack from this rate + key-scale rate on is instant (row 13, shift 0).
inline constexpr uint32_t FMOPL_ATTACK_INSTANT = 78;

inline constexpr uint8_t fmopl_mul_tab[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale-level base by block * 16 + F-number bits 9-6.
inline constexpr uint8_t fmopl_ksl_tab[8 * 16] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 12, 16, 20, 24, 28, 32,
    0, 0, 0, 0, 0, 12, 20, 28, 32, 40, 44, 48, 52, 56, 60, 64,
    0, 0, 0, 20, 32, 44, 52, 60, 64, 72, 76, 80, 84, 88, 92, 96,
    0, 0, 32, 52, 64, 76, 84, 92, 96, 104, 108, 112, 116, 120, 124, 128,
    0, 32, 64, 84, 96, 108, 116, 124, 128, 136, 140, 144, 148, 152, 156, 160,
    0, 64, 96, 116, 128, 140, 148, 156, 160, 168, 172, 176, 180, 184, 188, 192,
    0, 96, 128, 148, 160, 172, 180, 188, 192, 200, 204, 208, 212, 216, 220, 224,
};

// KSL 0..3 to the shift of the key-scale-level base.
inline constexpr uint8_t fmopl_ksl_shift[4] = {31, 2, 1, 0};

// Tremolo: seven 0s, 1..25 four times each, 26 three times, 25..1 four times each.
constexpr std::array<uint8_t, FMOPL_TREMOLO_LEN> fmopl_tremolo_table()
{
    std::array<uint8_t, FMOPL_TREMOLO_LEN> t{};
    std::size_t n = 7;
    for (int v = 1; v <= 25; v++) {
        for (int k = 0; k < 4; k++) {
            t[n++] = (uint8_t)v;
        }
    }
    for (int k = 0; k < 3; k++) {
        t[n++] = 26;
    }
    for (int v = 25; v >= 1; v--) {
        for (int k = 0; k < 4; k++) {
            t[n++] = (uint8_t)v;
        }
    }
    return t;
}
inline constexpr std::array<uint8_t, FMOPL_TREMOLO_LEN> fmopl_lfo_am_table = fmopl_tremolo_table();
static_assert(fmopl_lfo_am_table[6] == 0 && fmopl_lfo_am_table[7] == 1
              && fmopl_lfo_am_table[107] == 26 && fmopl_lfo_am_table[209] == 1);

// Vibrato offsets by F-number bits 9-7 (row of 16) and the vibrato index
// (0-7 shallow, 8-15 deep).
inline constexpr int8_t fmopl_lfo_pm_table[8 * 16] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0,
    1, 0, 0, 0, -1, 0, 0, 0, 2, 1, 0, -1, -2, -1, 0, 1,
    1, 0, 0, 0, -1, 0, 0, 0, 3, 1, 0, -1, -3, -1, 0, 1,
    2, 1, 0, -1, -2, -1, 0, 1, 4, 2, 0, -2, -4, -2, 0, 2,
    2, 1, 0, -1, -2, -1, 0, 1, 5, 2, 0, -2, -5, -2, 0, 2,
    3, 1, 0, -1, -3, -1, 0, 1, 6, 3, 0, -3, -6, -3, 0, 3,
    3, 1, 0, -1, -3, -1, 0, 1, 7, 3, 0, -3, -7, -3, 0, 3,
};

// Operator register offset (register AND 0x1F) to operator number
// (channel * 2 + operator), -1 for none.
inline constexpr int8_t fmopl_slot_array[32] = {
    0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
    12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// Timer steps in machine cycles (80 and 320 microseconds).
extern uint32_t fmopl_timer_step[2];

void fmopl_write_reg(fmopl_t *chip, uint8_t r, uint8_t v);
// Per-operator recalculation after the channel's frequency or the
// operator's multiplier or KSR bit changed.
void fmopl_calc_fcslot(fmopl_channel_t *ch, fmopl_slot_t *slot);
// The rate selectors of an operator from its rates and key-scale rate.
void fmopl_calc_selectors(fmopl_slot_t *slot);
// The rate-dependent steps and the F-number table from clock and rate.
void fmopl_init_rate(fmopl_t *chip);
// The channel's values that follow from its block and F-number.
void fmopl_channel_frequency(fmopl_t *chip, fmopl_channel_t *ch);
// Timers: start at now + period, stop.
void fmopl_timer_start(fmopl_t *chip, int n);
void fmopl_timer_stop(fmopl_t *chip, int n);
