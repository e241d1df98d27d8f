// The Star NL-10's state, shared by its command interpreter and its dot
// printing.
#pragma once

#include <cstdint>

#include "framework/core/log.h"
#include "ports/printer/printer_internal.h"

#define NL10_COLS 2432
#define NL10_PAGE_ROWS 3172
#define NL10_PRINT_ROWS 3168
#define NL10_BAND_ROWS 145
#define NL10_ESC_SIZE 60
#define NL10_ROM_SIZE 32768
#define NL10_NLQ_GLYPHS 200

// Mode flags.
#define NL10_NLQ 0x1
#define NL10_ELITE 0x2
#define NL10_CONDENSED 0x4
#define NL10_DOUBLE 0x8
#define NL10_ONE_LINE_DOUBLE 0x10
#define NL10_UNDERLINE 0x20
#define NL10_SUPERSCRIPT 0x40
#define NL10_SUBSCRIPT 0x80
#define NL10_ITALIC 0x100
#define NL10_DOUBLE_STRIKE 0x200
#define NL10_EMPHASIZED 0x400
#define NL10_PROPORTIONAL 0x800
#define NL10_DOWNLOAD 0x1000
#define NL10_STANDARD 0x2000
#define NL10_LOWERCASE 0x4000
#define NL10_REVERSE 0x8000
#define NL10_QUOTE 0x10000
#define NL10_SLASHED_ZERO 0x20000

// Bit-image states beside the ESC modes 1..6.
#define NL10_CBM_SINGLE 129
#define NL10_CBM_DOUBLE 130
#define NL10_CBM_INVERTED 193

#define NL10_STATE_READY 0
#define NL10_STATE_INIT 10

struct nl10_t {
    uint8_t esc[NL10_ESC_SIZE];
    int esc_ctr;
    // The rows under the head, a ring: band row r is band[(band_top + r) %
    // NL10_BAND_ROWS], and inked[] tells which of them hold a dot, so that
    // feeding the paper by a row costs the same whatever the band holds.
    uint8_t band[NL10_BAND_ROWS][NL10_COLS];
    bool inked[NL10_BAND_ROWS];
    int band_top;
    uint8_t htabs[41];
    uint8_t vtabs[41];
    uint8_t macro[17];
    uint8_t char_table[256];
    uint8_t dl_draft[96][12];
    uint8_t dl_nlq[96][47];
    int mapping_size;  // size multiplier 1, 2 or 4
    int half;          // 0 whole glyph, 1 upper half, 2 lower half
    int marg_l;
    int marg_r;
    int marg_t;
    int perf_skip;
    int intl;
    int pos_x;
    int line_phase;
    int page_rows;
    int line_chars;
    int line_nr;
    int output_open;
    int mode;
    int bitimage;
    int bitimage_count;
    int bitimage_col;
    int linespace;
    int state;
    int dl_code;       // the download glyph being defined
    int nesting;       // inside a quote-mode string or a macro
};

extern nl10_t nl10_units[PRINTER_UNITS];
extern uint8_t nl10_rom[NL10_ROM_SIZE];
extern uint8_t nl10_font_a[NL10_NLQ_GLYPHS][47];
extern uint8_t nl10_font_b[NL10_NLQ_GLYPHS][47];

// Printing (drv_nl10_print.cpp).
double nl10_char_width(const nl10_t &u, uint8_t code, bool proportional);
void nl10_print_char(unsigned int prnr, uint8_t code);
void nl10_bitimage_column(unsigned int prnr, uint8_t b);
void nl10_line_feed(unsigned int prnr, int spacing);
void nl10_form_feed(unsigned int prnr);
void nl10_clear_band(nl10_t &u);
void nl10_build_char_table(nl10_t &u);

// The interpreter (drv_nl10.cpp): one received byte, the reset of ESC "@",
// the width of a space, and the "NL10" log.
void nl10_process_byte(unsigned int prnr, uint8_t b);
void nl10_reset_unit(nl10_t &u);
int nl10_space_width(const nl10_t &u);
extern log_t nl10_log;
// One byte of an escape sequence (drv_nl10_escape.cpp); true when the
// sequence is complete.
bool nl10_escape(unsigned int prnr);
