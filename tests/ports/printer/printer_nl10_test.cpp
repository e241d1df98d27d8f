// The NL-10 on unit #4 with the text output, from a ROM the test makes: the
// version text, the letter "A" as a glyph of one top pin in every column,
// and quote-mode strings. A page row is 2432 characters or an empty line.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "ports/printer/printer_internal.h"
#include "printer_fixture.h"
#include "support/test_support.h"

namespace {

const uint8_t ESC = 27;

struct Nl10Test : public PrinterTest {
    std::string rom = std::string(32768, '\0');

    void SetUp() override
    {
        PrinterTest::SetUp();
        memcpy(&rom[15484], "STAR NL-10C VER 1.1\xff", 20);
        // Draft glyph 65 ("A" in both dialects): pins 0..7, top pin only.
        rom[12 * 65] = (char)0x80;
        for (int c = 1; c <= 11; ++c) {
            rom[12 * 65 + c] = (char)0x80;
        }
        // Quote mode: code 17 prints "A" "A"; code 18 names itself, then "A".
        set_quote_string(17, 20000, {'A', 'A'});
        set_quote_string(18, 20010, {18, 'A'});
        write_rom("nl10.bin", rom);
        ASSERT_EQ(set("Printer4Driver", "nl10"), 0);
        ASSERT_EQ(set("Printer4Output", "text"), 0);
        ASSERT_EQ(driver_select_open(0, 0xffff), 0);
        ASSERT_EQ(driver_select_open(0, 0), 0);
    }

    void set_quote_string(int code, int at, const std::vector<uint8_t> &text)
    {
        rom[17036 + 2 * code] = (char)(at >> 8);
        rom[17036 + 2 * code + 1] = (char)(at & 0xff);
        for (size_t i = 0; i < text.size(); ++i) {
            rom[(size_t)at + i] = (char)text[i];
        }
        rom[(size_t)at + text.size()] = (char)0xff;
    }

    void send(const std::vector<uint8_t> &bytes, unsigned int prnr = 0)
    {
        for (uint8_t b : bytes) {
            ASSERT_EQ(driver_select_putc(prnr, 0, b), 0);
        }
    }

    std::vector<std::string> page()
    {
        driver_select_formfeed(0);
        output_select_flush(0);
        return rows();
    }
};

// The columns of a row that hold a dot.
std::vector<int> dots(const std::string &row)
{
    std::vector<int> at;
    for (size_t x = 0; x < row.size(); ++x) {
        if (row[x] == '*') {
            at.push_back((int)x);
        }
    }
    return at;
}

// Band row r of the first line is page row 2 + r once the paper has moved
// (two blank rows start a page), and page row r when a form feed emits the
// band at the top of the page.
const size_t FIRST = 2;

TEST_F(Nl10Test, BitImageColumnsAreFiveDotsApartThenTextReturns)
{
    send({ESC, 'K', 3, 0, 0x80, 0x80, 0x80, 'A'});
    auto r = page();
    ASSERT_EQ(r.size(), 3172u);
    std::vector<int> top = dots(r[0]);
    ASSERT_GE(top.size(), 4u);
    EXPECT_EQ(std::vector<int>(top.begin(), top.begin() + 3), (std::vector<int>{16, 21, 26}));
    EXPECT_EQ(top[3], 31) << "the letter follows the image";
}

TEST_F(Nl10Test, EmptyImagesEndAtOnce)
{
    const std::vector<uint8_t> sequences[] = {
        {ESC, 'K', 0, 0}, {ESC, 'L', 0, 0}, {ESC, 'Y', 0, 0}, {ESC, 'Z', 0, 0}, {ESC, '*', 4, 0, 0},
    };
    for (const auto &seq : sequences) {
        send(seq);
        send({'A', 13});
    }
    driver_select_formfeed(0);
    output_select_flush(0);
    auto r = rows();
    for (size_t line = 0; line < 5; ++line) {
        std::vector<int> top = dots(r[FIRST + 48 * line]);
        ASSERT_FALSE(top.empty()) << line;
        EXPECT_EQ(top[0], 16) << "the letter prints as text after image " << line;
    }
}

TEST_F(Nl10Test, UnknownInternationalSetKeepsTheCurrentOne)
{
    // Set 7 puts glyph 0x0c at "#"; a set number above 7 leaves it there.
    rom[12 * 0x0c] = (char)0x80;
    rom[12 * 0x0c + 1] = (char)0x80;
    write_rom("nl10.bin", rom);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0);
    send({ESC, ']', 1, ESC, 'R', 7, ESC, 'R', 200, '#'});
    auto r = page();
    EXPECT_EQ(dots(r[0]), (std::vector<int>{16})) << "only the first column of glyph 0x0c";
}

TEST_F(Nl10Test, EightyPicaCharactersFitAndTheNextWraps)
{
    send(std::vector<uint8_t>(81, 'A'));
    auto r = page();
    std::vector<int> first = dots(r[FIRST + 0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 16);
    EXPECT_GE(first.back(), 16 + 79 * 30);
    EXPECT_LT(first.back(), 2416);
    std::vector<int> next = dots(r[FIRST + 48 + 0]);
    ASSERT_FALSE(next.empty()) << "one line of 36/216 inch lower";
    EXPECT_EQ(next.front(), 16);
    EXPECT_LT(next.back(), 16 + 30);
}

TEST_F(Nl10Test, SixtySixLinesFillAPageUnlessThePerforationIsSkipped)
{
    send(std::vector<uint8_t>(65, 10));
    output_select_flush(0);
    EXPECT_EQ(rows().size(), 2u + 65u * 48u);
    send({10});
    output_select_flush(0);
    EXPECT_EQ(rows().size(), 3172u) << "the 66th line ends the page";
}

TEST_F(Nl10Test, SkippingThePerforationEndsThePageAfterLine60)
{
    send({ESC, 'N', 6});
    send(std::vector<uint8_t>(60, 10));
    send({'A'});
    output_select_flush(0);
    EXPECT_EQ(rows().size(), 3172u) << "the page ends after line 60";
}

TEST_F(Nl10Test, QuoteModePrintsTheRomStringOnce)
{
    send({'"', 17, 13, 17});
    auto r = page();
    // The quote (a blank glyph here) is 30 dots wide; the string's two
    // letters follow it.
    std::vector<int> first = dots(r[FIRST + 0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 46);
    EXPECT_GE(first.back(), 46 + 30);
    EXPECT_LT(first.back(), 46 + 60);
    EXPECT_TRUE(dots(r[FIRST + 48]).empty()) << "the return ended quote mode";
}

TEST_F(Nl10Test, QuoteStringNamingItsOwnCodeIsNotExpandedAgain)
{
    send({'"', 18});
    auto r = page();
    // The string's own 18 switches to reverse printing instead of expanding
    // again: one reversed letter, its second pin row inked.
    std::vector<int> first = dots(r[5]);
    ASSERT_FALSE(first.empty());
    EXPECT_GE(first.front(), 45);
    EXPECT_LT(first.back(), 46 + 32);
}

TEST_F(Nl10Test, QuoteStringEndsAtTheEndOfTheRom)
{
    // Code 19's string has no end mark: it runs to the last ROM byte.
    rom[17036 + 2 * 19] = (char)(32764 >> 8);
    rom[17036 + 2 * 19 + 1] = (char)(32764 & 0xff);
    memset(&rom[32764], 'A', 4);
    write_rom("nl10.bin", rom);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0);
    send({'"', 19});
    auto r = page();
    std::vector<int> top = dots(r[0]);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front(), 46);
    EXPECT_LT(top.back(), 46 + 4 * 30) << "four letters, then the ROM ends";
    EXPECT_GE(top.back(), 46 + 3 * 30);
}

TEST_F(Nl10Test, TabStopsEndAtTheFirstValueNotAbove)
{
    send({ESC, ']', 1, ESC, 'D', 10, 20, 5, 9, 'A', 9, 'A', 9, 'A'});
    auto r = page();
    std::vector<int> first = dots(r[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 16 + 10 * 30);
    EXPECT_GE(first.back(), 16 + 20 * 30);
    EXPECT_LT(first.back(), 16 + 21 * 30 + 30) << "the third tab has no stop";
}

// ESC "+" 1 runs the stored macro; the byte after the 1 belongs to the
// command and is dropped.
TEST_F(Nl10Test, MacroRunsWholeAndItsCommandTakesTwoBytes)
{
    send({ESC, '+', 'A', 'A', 30});
    send({ESC, '+', 1, 'A'});
    auto r = page();
    std::vector<int> top = dots(r[0]);
    ASSERT_FALSE(top.empty()) << "the macro printed";
    EXPECT_EQ(top.front(), 16);
    EXPECT_GE(top.back(), 16 + 30) << "both letters of the macro";
    EXPECT_LT(top.back(), 16 + 60) << "and not the byte after the 1";
}

TEST_F(Nl10Test, DownloadGlyphLosesADotThatRepeatsInTheNextColumn)
{
    std::vector<uint8_t> glyph = {0x8b, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    send({ESC, '&', 0, 'A', 'A'});
    send(glyph);
    send({ESC, '%', 1, 0, 'A'});
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Illegal dot col=2, row=1"), std::string::npos) << log;
    auto r = page();
    // Only column 1 has its dot: one plus at x 16.
    EXPECT_EQ(dots(r[1]), (std::vector<int>{15, 16, 17}));
}

TEST_F(Nl10Test, InitialisingOneUnitKeepsTheOtherUnitsDots)
{
    ASSERT_EQ(set("Printer5Driver", "nl10"), 0);
    ASSERT_EQ(resources_set_int("Printer5TextDevice", 1), 0);
    ASSERT_EQ(set("PrinterTextDevice2", dir + "/five.txt"), 0);
    send({'A'});
    ASSERT_EQ(driver_select_open(1, 0xffff), 0);
    send({'A'}, 1);
    auto r = page();
    EXPECT_FALSE(dots(r[0]).empty());
}

// FNV-1a of the text output: the page exactly as printed.
uint64_t digest(const std::vector<std::string> &rows)
{
    uint64_t h = 14695981039346656037ull;
    for (const std::string &row : rows) {
        for (char c : row + "\n") {
            h = (h ^ (uint8_t)c) * 1099511628211ull;
        }
    }
    return h;
}

// The first page row that holds a dot, or -1.
int first_inked(const std::vector<std::string> &r)
{
    for (size_t i = 0; i < r.size(); ++i) {
        if (!dots(r[i]).empty()) {
            return (int)i;
        }
    }
    return -1;
}

TEST_F(Nl10Test, TopMarginFeedsItsLinesBeforeTheFirstCharacter)
{
    // Without a feed the form feed puts the band at the top of the page;
    // 40 lines move the band round more than once before the dots are set.
    const std::pair<int, int> cases[] = {{0, 0}, {1, FIRST + 48}, {3, FIRST + 3 * 48}, {40, FIRST + 40 * 48}};
    for (const auto &[margin, row] : cases) {
        SCOPED_TRACE(margin);
        ASSERT_EQ(driver_select_open(0, 0xffff), 0);
        okra_test::write_file(dir + "/out.txt", "");
        send({ESC, ']', 1, ESC, 'r', (uint8_t)margin, 'A'});
        EXPECT_EQ(first_inked(page()), row);
    }
}

TEST_F(Nl10Test, PagesOfTextImagesAndMarginsAreUnchanged)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        size_t rows;
        uint64_t digest;
    };
    std::vector<uint8_t> long_text;
    for (int line = 0; line < 70; ++line) {
        long_text.insert(long_text.end(), (size_t)(line % 7 + 1), 'A');
        long_text.push_back(line % 3 ? 13 : 10);
    }
    // A top margin beyond the page: every byte feeds it anew (256 lines).
    std::vector<uint8_t> far_margin = {ESC, ']', 1, ESC, 'r', 255};
    far_margin.insert(far_margin.end(), 8, 10);
    far_margin.push_back('A');
    const Case cases[] = {
        {"text over a page break", long_text, 6344, 5695039989113495397ull},
        {"images, strike and spacing",
         {ESC, ']', 1, ESC, 'G', 'A', 'A', ESC, 'H', 13, 10, ESC, 'K', 4, 0, 0x81, 0x42, 0x24, 0x18, 10,
          ESC, '3', 100, 'A', 10, ESC, 'E', 'A', 'A', ESC, 'F', 10, ESC, 'r', 2, 'A', 12, 'A'},
         6344, 15988950098877735127ull},
        {"a top margin beyond the page", far_margin, 114192, 15020120246701804085ull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(driver_select_open(0, 0xffff), 0);
        okra_test::write_file(dir + "/out.txt", "");
        send(c.bytes);
        auto r = page();
        EXPECT_EQ(r.size(), c.rows);
        EXPECT_EQ(digest(r), c.digest);
    }
}

TEST_F(Nl10Test, PageIsAPictureOf2432By3172At300Dpi)
{
    ASSERT_EQ(set("Printer4Output", "graphics"), 0);
    ASSERT_EQ(set("PrinterTextDevice1", dir + "/nl"), 0);
    ASSERT_EQ(driver_select_open(0, 0xffff), 0);
    send({'A', 12});
    std::string bmp = okra_test::read_file(dir + "/nl000.bmp");
    ASSERT_GE(bmp.size(), 54u);
    auto le32 = [&](size_t at) {
        return (uint32_t)(uint8_t)bmp[at] | (uint32_t)(uint8_t)bmp[at + 1] << 8
               | (uint32_t)(uint8_t)bmp[at + 2] << 16 | (uint32_t)(uint8_t)bmp[at + 3] << 24;
    };
    EXPECT_EQ(le32(18), 2432u);
    EXPECT_EQ(le32(22), 3172u);
    EXPECT_EQ(le32(38), 300u * 5000u / 127u) << "pixels per metre";
}

}  // namespace
