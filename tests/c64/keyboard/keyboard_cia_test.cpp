// The keyboard matrix as CIA1 reads it: a key pressed on the host reaches the
// port B read for its row, with the ghost keys of the matrix.
#include <gtest/gtest.h>

#include "c64/bus/c64cia.h"
#include "c64/keyboard/keyboard.h"
#include "c64cia_fixture.h"
#include "keyboard_test_support.h"

using keyboard_test::key;

namespace {

constexpr uint64_t FRAME = 63 * 312;

class KeyboardCiaTest : public C64CiaFixture {
protected:
    void SetUp() override
    {
        C64CiaFixture::SetUp();
        keyboard_test::init_modules("", false);
        c64keyboard_init();
        c64keyboard_set_present(1);
        cia1_store(0xdc02, 0xff);  // port A: the row lines, all outputs
        cia1_store(0xdc03, 0x00);  // port B: the column lines, all inputs
    }

    void TearDown() override
    {
        keyboard_key_clear();
        c64keyboard_set_present(1);
        keyboard_register_machine(nullptr);
        C64CiaFixture::TearDown();
    }

    uint8_t scan_row(int row)
    {
        cia1_store(0xdc00, (uint8_t)~(1u << row));
        return cia1_read(0xdc01);
    }
};

TEST_F(KeyboardCiaTest, HostKeyReachesThePortBReadOfItsRow)
{
    keyboard_key_pressed(key("a"), 0);
    run(3 * FRAME);
    EXPECT_EQ(scan_row(1), (uint8_t)~(1u << 2));
    EXPECT_EQ(scan_row(2), 0xff);
    keyboard_key_released(key("a"), 0);
    run(3 * FRAME);
    EXPECT_EQ(scan_row(1), 0xff);
}

TEST_F(KeyboardCiaTest, ShiftedCharacterShowsShiftInRowSix)
{
    keyboard_key_pressed(key("quotedbl"), 0);
    run(3 * FRAME);
    EXPECT_EQ(scan_row(7), (uint8_t)~(1u << 3));
    EXPECT_EQ(scan_row(6), (uint8_t)~(1u << 4)) << "right shift held by the virtual shift";
}

TEST_F(KeyboardCiaTest, ThreeKeysMakeAGhostKey)
{
    keyboard_set_matrix_key(1, 2, 1);
    keyboard_set_matrix_key(2, 2, 1);
    keyboard_set_matrix_key(2, 5, 1);
    EXPECT_EQ(scan_row(1), (uint8_t)~((1u << 2) | (1u << 5)));
    EXPECT_EQ(scan_row(3), 0xff);
}

TEST_F(KeyboardCiaTest, ModelWithoutKeyboardReadsNoKeys)
{
    keyboard_set_matrix_key(1, 2, 1);
    c64keyboard_set_present(0);
    EXPECT_EQ(scan_row(1), 0xff);
    EXPECT_TRUE((keyboard_get_published_matrix()->rows[1] >> 2) & 1)
        << "the matrix still changes";
    c64keyboard_set_present(1);
    EXPECT_EQ(scan_row(1), (uint8_t)~(1u << 2));
}

}  // namespace
