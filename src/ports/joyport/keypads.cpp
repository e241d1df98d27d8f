// Keypads on the control ports: the keymap's keypad keys (row -5, key n is
// grid row n / 5, column n % 5) become line patterns.  Coplin, Cardco
// Cardkey 1 and Atari CX85 encode the pressed keys; the Atari CX21 is a
// matrix scanned through lines 0-3; the RushWare answers the code of the
// highest-priority key.
#include <cstring>

#include "c64/keyboard/keyboard.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"

namespace {

constexpr int KEYS = 20;

// One state serves all ports, as the read functions below look at the same keys whichever port
// asks.
struct keypad_state_t {
    int id = 0;             // the enabled keypad, 0 for none
    int pressed[KEYS] = {};
    // Bit set means selected, the inverse of the level on the line.
    uint8_t cx21_rows = 0;  // bit r: row r selected (saved)
};
keypad_state_t pad;

}  // namespace

// Keys outside the 4 by 5 grid are dropped, which keeps the index within KEYS: row 2, column 3 is
// key 13, and the largest is 3 * 5 + 4 = 19.
void keypads_key_event(int row, int column, int pressed)
{
    if (row < 0 || row > 3 || column < 0 || column > 4) {
        return;
    }
    int n = row * 5 + column;
    // The RushWare uses columns 1..4 only.
    if (pad.id == 25 && column == 0) {
        return;
    }
    pad.pressed[n] = pressed != 0;
}

namespace {

// A call that does not switch between off and on returns early, so keys held at that moment are
// not lost. The keyboard hook exists while a pad is enabled and is removed with it.
int enable(int port, int id)
{
    (void)port;
    int on = id != 0;
    if ((pad.id != 0) == on) {
        return 0;
    }
    // A pad plugged in holds no key and has no row selected until the
    // machine drives the lines.
    memset(pad.pressed, 0, sizeof pad.pressed);
    pad.cx21_rows = 0;
    pad.id = on ? id : 0;
    keyboard_register_joy_keypad(on ? keypads_key_event : nullptr);
    return 0;
}

// Shows the pressed lines as ones while handing back the value the port reads, so that a read
// function can end in one statement.
uint8_t display(int port, int id, uint8_t active_high, uint8_t result)
{
    joyport_display_joyport(port, id, active_high);
    return result;
}

// --- Coplin ----------------------------------------------------------------------

struct key_lines_t {
    int key;
    uint8_t lines;
};
// Keys held together have their lines combined: keys 2 and 6 give 0x01 | 0x04 = 0x05, the same as
// key 1 alone.
const key_lines_t coplin[] = {
    {1, 0x05}, {2, 0x01}, {3, 0x09}, {6, 0x04}, {7, 0x0c}, {8, 0x08},
    {11, 0x06}, {12, 0x02}, {13, 0x0a}, {16, 0x0e}, {17, 0x0d}, {18, 0x10},
};

// Lines are gathered active high and inverted for the port: key 1 gives 0x05 and reads as 0xfa, no
// key reads as 0xff.
uint8_t coplin_read(int port)
{
    uint8_t v = 0;
    for (const key_lines_t &k : coplin) {
        if (pad.pressed[k.key]) {
            v |= k.lines;
        }
    }
    return display(port, 22, v, (uint8_t)~v);
}

// --- Cardco Cardkey 1 --------------------------------------------------------

const key_lines_t cardco[] = {
    {1, 7}, {2, 8}, {3, 9}, {4, 13}, {6, 4}, {7, 5}, {8, 6}, {9, 12},
    {11, 1}, {12, 2}, {13, 3}, {14, 11}, {16, 14}, {17, 0}, {18, 15}, {19, 10},
};

uint8_t cardco_read(int port)
{
    uint8_t v = 0;
    for (const key_lines_t &k : cardco) {
        if (pad.pressed[k.key]) {
            // Bit 4 reports that some key is down. Without it key 17, whose code is 0, would look
            // like no key; with it the port reads 0xef instead of 0xff.
            v |= (uint8_t)(k.lines | 0x10);
        }
    }
    return display(port, 23, v, (uint8_t)~v);
}

// --- Atari CX85 ----------------------------------------------------------------

const key_lines_t cx85[] = {
    {0, 12}, {1, 5}, {2, 6}, {3, 7}, {4, 15}, {5, 4}, {6, 1}, {7, 2}, {8, 3},
    {9, 14}, {10, 0}, {11, 9}, {12, 10}, {13, 11}, {15, 8}, {16, 12}, {18, 13},
};

uint8_t cx85_read(int port)
{
    uint8_t v = 0;
    for (const key_lines_t &k : cx85) {
        if (pad.pressed[k.key]) {
            v |= k.lines;
        }
    }
    // With no key held the result is 0xf0. Key 0 gives 0xec and key 16 gives 0xfc.
    if (!pad.pressed[0]) {
        v |= 0x10;
    }
    v |= 0xe0;
    return display(port, 24, (uint8_t)~v, v);
}

// Signals a held key apart from its code. Key 10 has code 0 and reads as 0xf0 on the lines, just
// as an idle pad does, so the pot value is what distinguishes them.
uint8_t cx85_read_poty(int port)
{
    (void)port;
    for (int n = 0; n < KEYS; ++n) {
        if (pad.pressed[n]) {
            return 0xff;
        }
    }
    return 0x00;
}

// --- Atari CX21 ----------------------------------------------------------------

bool cx21_column(int column)
{
    for (int row = 0; row < 4; ++row) {
        if ((pad.cx21_rows & (1 << row)) && pad.pressed[row * 5 + column]) {
            return true;
        }
    }
    return false;
}

// A row is selected by driving its line low: writing 0x0e selects row 0 and stores the mask 0x01.
void cx21_store(int port, uint8_t value)
{
    (void)port;
    pad.cx21_rows = (uint8_t)(~value & 0x0f);
}

// The three columns answer on different inputs: column 3 here on bit 4, low when pressed, column 2
// on POTX and column 1 on POTY.
uint8_t cx21_read(int port)
{
    uint8_t v = cx21_column(3) ? 0x10 : 0;
    return display(port, 26, v, (uint8_t)~v);
}

uint8_t cx21_read_potx(int port)
{
    (void)port;
    return cx21_column(2) ? 0xff : 0x00;
}

uint8_t cx21_read_poty(int port)
{
    (void)port;
    return cx21_column(1) ? 0xff : 0x00;
}

// Saves the row selection alone; held keys are not part of the module.
int cx21_write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    return joyport_pads_write_bytes(s, "CX21", 0, 0, {&pad.cx21_rows});
}

int cx21_read_snapshot(snapshot_t *s, int port)
{
    (void)port;
    // Read into a local first, so a failed read leaves the current selection untouched.
    uint8_t rows = 0;
    if (joyport_pads_read_bytes(s, "CX21", 0, 0, {&rows}) < 0) {
        return -1;
    }
    pad.cx21_rows = rows & 0x0f;
    return 0;
}

// --- RushWare --------------------------------------------------------------------

// Keys from the highest priority down, as grid key numbers, and their codes.
const key_lines_t rushware[] = {
    {17, 15}, {11, 14}, {12, 13}, {13, 12}, {6, 11}, {7, 10}, {8, 9}, {1, 8},
    {2, 7}, {3, 6}, {19, 5}, {14, 4}, {9, 3}, {4, 2}, {16, 1}, {18, 0},
};

// The table order is the priority, so the search stops at the first held key and codes are not
// merged. Keys 17 and 18 together give 0xef from key 17; an idle pad gives 0xff, with bit 4 high.
uint8_t rushware_read(int port)
{
    uint8_t v = 0xff;
    for (const key_lines_t &k : rushware) {
        if (pad.pressed[k.key]) {
            v = (uint8_t)(0xe0 | k.lines);
            break;
        }
    }
    return display(port, 25, (uint8_t)~v, v);
}

// Fills in what the five pads share. The pot is optional by default; the pads that answer through
// pots change that after the call.
joyport_device_t keypad(const char *name, uint8_t (*read)(int))
{
    joyport_device_t d{};
    d.name = name;
    d.resource_id = JOYPORT_RES_ID_KEYPAD;
    d.pot_optional = 1;
    d.device_type = JOYPORT_DEVICE_KEYPAD;
    d.enable = enable;
    d.read_digital = read;
    return d;
}

}  // namespace

// The ids must agree with those in the read functions' display calls and with the RushWare test in
// keypads_key_event. Registration stops at the first failure.
int keypads_resources_init(void)
{
    joyport_device_t d22 = keypad("Keypad (Coplin)", coplin_read);
    joyport_device_t d23 = keypad("Keypad (Cardco Cardkey 1)", cardco_read);
    joyport_device_t d24 = keypad("Keypad (Atari CX85)", cx85_read);
    d24.pot_optional = 0;
    d24.read_poty = cx85_read_poty;
    joyport_device_t d25 = keypad("Keypad (RushWare)", rushware_read);
    joyport_device_t d26 = keypad("Keypad (Atari CX21)", cx21_read);
    d26.pot_optional = 0;
    d26.output_bits = 0x0f;
    d26.store_digital = cx21_store;
    d26.read_potx = cx21_read_potx;
    d26.read_poty = cx21_read_poty;
    d26.snapshot_write = cx21_write_snapshot;
    d26.snapshot_read = cx21_read_snapshot;
    if (joyport_device_register(22, &d22) < 0 || joyport_device_register(23, &d23) < 0
        || joyport_device_register(24, &d24) < 0 || joyport_device_register(25, &d25) < 0) {
        return -1;
    }
    return joyport_device_register(26, &d26);
}
