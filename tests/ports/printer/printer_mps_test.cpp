// The MPS-family driver on unit #4 with the text output: each dot a "*" or
// " ", read back and compared with the test's own ROM, whose bytes are all
// different. The expected ROM offsets come from the printers' ROM layouts.
#include <string>
#include <vector>

#include <filesystem>

#include "framework/settings/resources.h"
#include "ports/printer/printer_internal.h"
#include "printer_fixture.h"
#include "support/test_support.h"

namespace {

uint8_t rom_byte(size_t o)
{
    // The byte depends only on the offset, so expected dots can be computed without reading the
    // ROM file back. Offset 0 gives 0 and offset 1 gives 187.
    return (uint8_t)((o * 2654435761u) >> 13);
}

std::string make_rom(size_t size)
{
    std::string rom(size, '\0');
    for (size_t o = 0; o < size; ++o) {
        rom[o] = (char)rom_byte(o);
    }
    return rom;
}

// Describes one model: its driver and ROM file, the ROM size in bytes, the height and width of a
// character cell in dots, the dots in a full line, and which bit of a ROM byte is the top dot. For
// the mps801, 480 dots divided by 6 per cell makes 80 characters.
struct Layout {
    const char *driver;
    const char *rom;
    size_t size;
    int rows;
    int width;
    int dots;
    int bit_order;
};

const Layout mps801 = {"mps801", "mps801.bin", 4096, 7, 6, 480, 0};

bool rom_dot(const Layout &l, size_t offset, int column, int row)
{
    // A glyph is stored as one byte per dot column, and the row picks the bit within it. Row 0 is
    // bit 0, bit 7 or bit 6 for bit orders 0, 1 and 2.
    uint8_t b = rom_byte(offset + (size_t)column);
    switch (l.bit_order) {
        case 0:
            return (b >> row & 1) != 0;
        case 1:
            return (b >> (7 - row) & 1) != 0;
        default:
            return (b >> (6 - row) & 1) != 0;
    }
}

struct MpsTest : public PrinterTest {
    Layout layout = mps801;

    void use(const Layout &l)
    {
        layout = l;
        // The ROM is written before the driver is selected, so it is in place whenever the driver
        // loads it.
        write_rom(l.rom, make_rom(l.size));
        ASSERT_EQ(set("Printer4Driver", l.driver), 0);
        ASSERT_EQ(set("Printer4Output", "text"), 0);
    }

    // The glyph at ROM offset `offset` printed at dot column x of the line
    // whose first dot row is `top`.
    void expect_glyph(const std::vector<std::string> &r, size_t top, int x, size_t offset,
                      bool reverse = false)
    {
        // The sizes are asserted before indexing, since a short output would otherwise be read out
        // of bounds.
        ASSERT_GE(r.size(), top + (size_t)layout.rows);
        for (int row = 0; row < layout.rows; ++row) {
            ASSERT_EQ(r[top + (size_t)row].size(), (size_t)layout.dots);
            for (int j = 0; j < layout.width; ++j) {
                // In reverse printing every dot of the cell flips, so a clear ROM bit must show as
                // a star.
                bool want = rom_dot(layout, offset, j, row) != reverse;
                EXPECT_EQ(r[top + (size_t)row][(size_t)(x + j)] == '*', want)
                    << layout.driver << " offset " << offset << " column " << j << " row " << row;
            }
        }
    }
};

struct TableCase {
    Layout layout;
    unsigned int sa;  // 0: upper case and graphics, 7: lower and upper case
    uint8_t code;
    size_t offset;
};

TEST_F(MpsTest, EachModelFindsItsCharactersInBothSets)
{
    const Layout l802 = {"mps802", "cbm1526-325341-08.bin", 8192, 8, 8, 640, 1};
    const Layout l803 = {"mps803", "mps803-D7811G-111-U32053A.bin", 4096, 7, 6, 480, 0};
    const Layout l2022 = {"2022", "2022-901472-04.bin", 4096, 7, 6, 480, 2};
    const Layout l4023 = {"4023", "4023-325360-02.bin", 8192, 8, 8, 640, 1};
    const Layout l8023 = {"8023", "8023-325320-02.bin", 8192, 7, 6, 816, 1};
    // Each entry pins one code to the ROM offset of its first column. On the mps801, code 65 moves
    // from 2310 to 3334 between the sets, 1024 bytes on, while code 97 in set 7 lands on 2310, the
    // same glyph as 65 in set 0.
    const TableCase cases[] = {
        {mps801, 0, 65, 2310}, {mps801, 7, 65, 3334}, {mps801, 0, 96, 2816},
        {mps801, 0, 255, 2996}, {mps801, 7, 169, 3026}, {mps801, 7, 97, 2310},
        {l803, 0, 65, 3333},   {l803, 7, 65, 3525},   {l803, 0, 255, 4083},
        {l803, 7, 233, 3693},  {l803, 7, 126, 3681},  {l802, 0, 65, 1032},
        {l802, 7, 65, 2056},   {l802, 7, 169, 2376},  {l802, 0, 255, 1776},
        {l4023, 7, 233, 2376}, {l4023, 0, 193, 1544}, {l2022, 0, 65, 6},
        {l2022, 7, 97, 6},     {l2022, 7, 255, 948},  {l8023, 0, 192, 384},
        {l8023, 7, 91, 162},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(std::string(c.layout.driver) + " code " + std::to_string(c.code));
        // Removing the old output makes each case start at row 0 again.
        std::filesystem::remove(dir + "/out.txt");
        use(c.layout);
        // The closing 13 ends the line, so the single character is followed by a complete row of
        // dots.
        print(0, c.sa, {c.code, 13});
        expect_glyph(rows(), 0, 0, c.offset);
    }
}

TEST_F(MpsTest, EightyCharactersFillALineAndTheNextStartsAnother)
{
    use(mps801);
    std::vector<uint8_t> bytes(81, 'A');
    bytes.push_back(13);
    print(0, 0, bytes);
    auto r = rows();
    // The 80th character begins at dot 79 * 6 = 474 and ends exactly at the line's 480 dots, so
    // the 81st wraps.
    expect_glyph(r, 0, 474, 2310);
    // A text line takes ten rows, seven of dots and three empty ones, so the second begins at row
    // 10.
    expect_glyph(r, 10, 0, 2310);
    EXPECT_EQ(r[7], "");
    EXPECT_EQ(r[10].substr(6), std::string(474, ' ')) << "one character on the second line";
}

TEST_F(MpsTest, PrintPositionsAndBitImages)
{
    use(mps801);
    // Code 16 takes two digits as a character column: "10" gives dot 10 * 6 = 60. After 27, 16
    // takes a high and a low byte as a dot column instead: 0x01, 0x00 gives 256.
    print(0, 0, {16, '1', '0', 'A', 13, 27, 16, 0x01, 0x00, 'A', 13});
    auto r = rows();
    expect_glyph(r, 0, 60, 2310);
    EXPECT_EQ(r[0].substr(0, 60), std::string(60, ' '));
    expect_glyph(r, 10, 256, 2310);

    std::filesystem::remove(dir + "/out.txt");
    // Code 8 starts bit images, where the low seven bits are the dots and bit 0 is the top: 0x81
    // inks only row 0. Then 26, 5 repeats 0xff five times, inking all seven rows. So row 0 has six
    // stars and the others a blank and five stars. Code 15 returns to text.
    print(0, 0, {8, 0x81, 26, 5, 0xff, 13, 15});
    r = rows();
    ASSERT_GE(r.size(), 7u);
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(r[(size_t)row].substr(0, 7), row == 0 ? "******" + std::string(" ")
                                                        : " *****" + std::string(" "))
            << "row " << row;
    }
    EXPECT_EQ(r.size(), 7u) << "no gap lines in bit-image mode";
}

TEST_F(MpsTest, QuoteModePrintsControlCodesReversedAndSa5PrintsOnThe801)
{
    use(mps801);
    // The quote, 34, turns quote mode on, so the 17 that follows prints as a reversed character in
    // the next cell instead of acting as a control code.
    print(0, 0, {34, 17, 13});
    auto r = rows();
    expect_glyph(r, 0, 0, 2060);
    expect_glyph(r, 0, 6, 2406, true);

    std::filesystem::remove(dir + "/out.txt");
    // The complaint is logged to stdout, hence the capture. The character must still print, using
    // the same glyph as channel 0.
    std::string log = okra_test::captured_stdout([&] { print(0, 5, {'A', 13}); });
    EXPECT_NE(log.find("SA=5 (custom char) not supported by selected printer"), std::string::npos);
    expect_glyph(rows(), 0, 0, 2310);
}

}  // namespace

namespace {

// Closing one channel while another stays open keeps the output: what the
// open channel prints still reaches the file.
TEST_F(MpsTest, ClosingOneOfTwoChannelsKeepsTheOutputOfTheOther)
{
    use(mps801);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0);
    ASSERT_EQ(driver_select_open(0, 0), 0);
    ASSERT_EQ(driver_select_open(0, 7), 0);
    // Only channel 7 goes away here; the device and channel 0 must go on accepting bytes.
    driver_select_close(0, 7);
    for (uint8_t b : {(uint8_t)'A', (uint8_t)13}) {
        EXPECT_EQ(driver_select_putc(0, 0, b), 0);
    }
    driver_select_close(0, 0);
    driver_select_close(0, 0xffff);
    expect_glyph(rows(), 0, 0, 2310);
}

TEST_F(MpsTest, MissingPaletteIsReportedOnceAndPrintingGoesOn)
{
    use(mps801);
    // This leaves only the temporary folder in the search path. The ROM was written there by
    // use(), so printing still has its glyphs while the palette cannot be found.
    ASSERT_EQ(resources_set_string("Directory", dir.c_str()), 0) << "no palette files here";
    std::string log = okra_test::captured_stdout([&] { print(0, 0, {'A', 13}); });
    EXPECT_NE(log.find("Cannot load palette file `mps803.opl'."), std::string::npos) << log;
    expect_glyph(rows(), 0, 0, 2310);
}

}  // namespace
