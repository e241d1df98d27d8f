// CIA1 glue: keyboard matrix scan with ghosting, control ports, light pen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "c64/bus/c64cia_internal.h"

namespace {

// A matrix with keys down at (row, column) pairs.
struct Matrix {
    // Both arrays hold the same keys, one mask per row and one per column, so a walk can go from a
    // row to its columns and back.
    uint32_t rows[16] = {};
    uint32_t cols[8] = {};
    // The two masks of a key are set together: {1, 2} gives rows[1] = 0x04 and cols[2] = 0x02. A
    // repeated pair changes nothing, since bits are only ORed in.
    Matrix(std::initializer_list<std::pair<int, int>> keys)
    {
        for (auto [r, c] : keys) {
            rows[r] |= 1u << c;
            cols[c] |= 1u << r;
        }
    }
};

// Port A drives the given rows low as outputs; port B is all input.
cia1_scan_t select_rows(const Matrix &m, uint8_t low_rows)
{
    cia1_scan_t s{};
    s.ddra = 0xff;
    // A 1 in low_rows becomes a 0 in the register: 1 << 1 gives 0xfd, and 0 leaves every row high.
    s.pra = (uint8_t)~low_rows;
    s.ddrb = 0x00;
    s.prb = 0xff;
    s.old_pa = (uint8_t)(s.pra | (uint8_t)~s.ddra);
    s.old_pb = (uint8_t)(s.prb | (uint8_t)~s.ddrb);
    s.joy1 = 0xff;
    s.joy2 = 0xff;
    s.keyboard_present = 1;
    // The scan points into the arrays of m, so the matrix must live as long as the returned struct
    // is used.
    s.rows = m.rows;
    s.cols = m.cols;
    return s;
}

TEST(Cia1Scan, GhostKeyThroughThreeKeys)
{
    // Row 1 pulls column 2 low, key (2,2) carries that to row 2, and key (2,5) carries it on to
    // column 5. Port B therefore reads 0xdb, although no key joins row 1 and column 5.
    Matrix m{{1, 2}, {2, 2}, {2, 5}};
    cia1_scan_t s = select_rows(m, 1u << 1);
    EXPECT_EQ(cia1_scan_port_b(&s), (uint8_t)~((1u << 2) | (1u << 5)));
    // Row 2 alone sees its own two keys.
    s = select_rows(m, 1u << 2);
    EXPECT_EQ(cia1_scan_port_b(&s), (uint8_t)~((1u << 2) | (1u << 5)));
    // Row 3 has no keys.
    s = select_rows(m, 1u << 3);
    EXPECT_EQ(cia1_scan_port_b(&s), 0xff);
}

TEST(Cia1Scan, ColumnSelectReadsRowsOnPortA)
{
    // Port B drives column 2 low; port A is input.
    Matrix m{{1, 2}, {2, 2}, {2, 5}, {6, 5}};
    cia1_scan_t s{};
    s.ddra = 0x00;
    s.pra = 0xff;
    s.ddrb = 0xff;
    s.prb = (uint8_t)~(1u << 2);
    s.old_pa = 0xff;
    s.old_pb = s.prb;
    s.joy1 = s.joy2 = 0xff;
    s.keyboard_present = 1;
    s.rows = m.rows;
    s.cols = m.cols;
    // Rows 1 and 2 directly, row 6 as a ghost through (2,5) and (6,5); but
    // column 5 is a port B output at 1, which holds the ghost path off.
    EXPECT_EQ(cia1_scan_port_a(&s), (uint8_t)~((1u << 1) | (1u << 2)));
    // old_pb needs no update: 0xfb | ~0x04 is still 0xfb. Only the direction of column 5 changes,
    // which opens the path to row 6.
    s.ddrb = (uint8_t)(1u << 2);   // column 5 now an input
    EXPECT_EQ(cia1_scan_port_a(&s), (uint8_t)~((1u << 1) | (1u << 2) | (1u << 6)));
}

struct OverpowerCase {
    const char *what;
    uint8_t rows_low;
    Matrix keys;
    int shiftlock;
    bool column_low;
};

TEST(Cia1Scan, DrivenRowsAgainstAPortBOutput)
{
    // Column 3 is an output at 1 and a key pulls it towards a low row. One row is not enough; two
    // rows on the same column, or row 1 with shift lock set, bring it down.
    const OverpowerCase cases[] = {
        {"one row", 1u << 4, Matrix{{4, 3}}, 0, false},
        {"two rows", (1u << 4) | (1u << 6), Matrix{{4, 3}, {6, 3}}, 0, true},
        {"row 1 with shift lock", 1u << 1, Matrix{{1, 3}}, 1, true},
        {"row 1 without shift lock", 1u << 1, Matrix{{1, 3}}, 0, false},
    };
    for (const OverpowerCase &c : cases) {
        cia1_scan_t s = select_rows(c.keys, c.rows_low);
        // Replaces the all-input port B from select_rows: PB3 becomes an output at 1, and the
        // other columns stay inputs.
        s.ddrb = 1u << 3;
        s.prb = 0xff;
        s.old_pb = 0xff;
        s.shiftlock = c.shiftlock;
        uint8_t pb = cia1_scan_port_b(&s);
        EXPECT_EQ((pb >> 3) & 1, c.column_low ? 0 : 1) << c.what;
    }
}

struct NoKeyCase {
    uint8_t pra, ddra, prb, ddrb, joy1, joy2;
};

TEST(Cia1Scan, WithoutKeysThePortsReadRegistersAndJoysticks)
{
    // In the second row, port A gives (0x0f | 0x0f) & 0xfe = 0x0e and port B gives (0x33 | 0xf0) &
    // 0xef = 0xe3. Joystick 2 acts on port A, joystick 1 on port B.
    const NoKeyCase cases[] = {
        {0xff, 0xff, 0xff, 0x00, 0xff, 0xff},
        {0x0f, 0xf0, 0x33, 0x0f, 0xef, 0xfe},
        {0x00, 0xff, 0x00, 0xff, 0xf0, 0x0f},
    };
    Matrix none{};
    for (const NoKeyCase &c : cases) {
        cia1_scan_t s{};
        s.pra = c.pra;
        s.ddra = c.ddra;
        s.prb = c.prb;
        s.ddrb = c.ddrb;
        s.old_pa = (uint8_t)(c.pra | (uint8_t)~c.ddra);
        s.old_pb = (uint8_t)(c.prb | (uint8_t)~c.ddrb);
        s.joy1 = c.joy1;
        s.joy2 = c.joy2;
        s.keyboard_present = 1;
        s.rows = none.rows;
        s.cols = none.cols;
        EXPECT_EQ(cia1_scan_port_a(&s), (uint8_t)((c.pra | (uint8_t)~c.ddra) & c.joy2));
        EXPECT_EQ(cia1_scan_port_b(&s), (uint8_t)((c.prb | (uint8_t)~c.ddrb) & c.joy1));
    }
}

TEST(Cia1Scan, NoKeyboardIgnoresKeysButNotJoysticks)
{
    Matrix m{{1, 2}, {4, 4}};
    cia1_scan_t s = select_rows(m, 0xff);
    s.keyboard_present = 0;
    s.joy1 = 0xfe;
    EXPECT_EQ(cia1_scan_port_b(&s), 0xfe);
    EXPECT_EQ(cia1_lightpen_level(&s, 0x00, 0xff), 0);
    s.keyboard_present = 1;
    // 0x14 covers columns 2 and 4, those of the two keys. The mask leaves out bit 0, which
    // joystick 1 still holds low.
    EXPECT_EQ(cia1_scan_port_b(&s) & 0x14, 0x00);
    EXPECT_EQ(cia1_lightpen_level(&s, 0x00, 0xff), 1);   // key (4,4) pulls PB4
}

TEST(Cia1Scan, LightPenFollowsPb4)
{
    Matrix none{};
    cia1_scan_t s = select_rows(none, 0);
    EXPECT_EQ(cia1_lightpen_level(&s, 0xff, 0xff), 0);
    // The level is the inverse of PB4: clearing bit 4 of the last argument, or of joy1 below,
    // turns it to 1.
    EXPECT_EQ(cia1_lightpen_level(&s, 0xff, 0xef), 1);
    s.joy1 = 0xef;   // fire button on control port 1
    EXPECT_EQ(cia1_lightpen_level(&s, 0xff, 0xff), 1);
}

TEST(Cia1Scan, WalkFindsTheConnectedComponent)
{
    // From row 0 the walk reaches columns 0 and 1, then row 3 through column 1, then column 7. Key
    // (5,6) shares no row or column with these, so it forms a component of its own.
    Matrix m{{0, 0}, {0, 1}, {3, 1}, {3, 7}, {5, 6}};
    cia1_scan_t s = select_rows(m, 0);
    uint8_t rows = 0, cols = 0;
    cia1_matrix_walk_row(&s, 0, &rows, &cols);
    EXPECT_EQ(rows, (1u << 0) | (1u << 3));
    EXPECT_EQ(cols, (1u << 0) | (1u << 1) | (1u << 7));
    // Cleared so that the second result holds nothing from the first walk.
    rows = cols = 0;
    cia1_matrix_walk_column(&s, 6, &rows, &cols);
    EXPECT_EQ(rows, 1u << 5);
    EXPECT_EQ(cols, 1u << 6);
}

}  // namespace
