// The printers in the real program: BASIC prints to devices 4 and 6 through
// the KERNAL traps into text files, pipes and BMP pages. The MPS ROM is made
// by the test, with a few marked characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string search_path(const std::string &printer_dir = "")
{
    std::string path = okra_test::testdata("roms") + ":" + OKRA_SOURCE_DIR + "/data";
    return printer_dir.empty() ? path : path + ":" + printer_dir;
}

okra_test::RunResult print_basic(const std::string &program, const std::vector<std::string> &extra,
                                 const std::string &printer_dir = "")
{
    std::vector<std::string> args{"-console", "-default", "-directory", search_path(printer_dir),
                                  "-warp", "-limitcycles", "12000000", "-keybuf",
                                  program + "\n"};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

std::vector<std::string> device4(const std::string &driver, const std::string &output,
                                 const std::string &file)
{
    return {"-trapdevice4", "-devicebackend4", "1",     "-pr4drv",
            driver,         "-pr4output",      output, "-prtxtdev1", file};
}

TEST(PrinterRun, AsciiDriverWritesHostTextAndAppends)
{
    std::string dir = okra_test::make_temp_dir("prtext");
    std::string out = dir + "/out.txt";
    const char *hello = "open4,4:print#4,\"hello\":close4";
    print_basic(hello, device4("ascii", "text", out));
    EXPECT_EQ(okra_test::read_file(out), "HELLO\n");
    print_basic(hello, device4("ascii", "text", out));
    EXPECT_EQ(okra_test::read_file(out), "HELLO\nHELLO\n") << "a second run appends";

    std::string lower = dir + "/lower.txt";
    print_basic("open4,4,7:print#4,\"hello\":close4", device4("ascii", "text", lower));
    EXPECT_EQ(okra_test::read_file(lower), "hello\n") << "secondary address 7: lower case";

    std::string wrap = dir + "/wrap.txt";
    print_basic("open4,4:fori=1to74:print#4,\"a\";:next:close4", device4("ascii", "text", wrap));
    EXPECT_EQ(okra_test::read_file(wrap), std::string(74, 'A') + "\n") << "74 characters wrap once";
}

// A BASIC program drives the user port itself: the byte on port B, then a
// falling edge on PA2 strobes it into the printer.
TEST(PrinterRun, UserportPrinterTakesStrobedBytes)
{
    std::string dir = okra_test::make_temp_dir("pruser");
    std::string out = dir + "/user.txt";
    const char *program =
        "10 poke56579,255:a=peek(56576):fori=1to3:readb:poke56577,b\n"
        "20 poke56576,aand251:poke56576,aor4:next:data79,75,13\nrun";
    // The device opens its driver when selected: name it after the driver settings.
    print_basic(program, {"-pruserdrv", "raw", "-pruseroutput", "text", "-prtxtdev1", out,
                          "-prusertxtdev", "0", "-userportdevice", "printer"});
    EXPECT_EQ(okra_test::read_file(out), "OK\r");
}

TEST(PrinterRun, RawDriverPassesBytesAndPipesGetThemToo)
{
    std::string dir = okra_test::make_temp_dir("prraw");
    std::string out = dir + "/raw.bin";
    const char *hello = "open4,4:print#4,\"hello\":close4";
    print_basic(hello, device4("raw", "text", out));
    EXPECT_EQ(okra_test::read_file(out), "HELLO\r");

    std::string piped = dir + "/piped.txt";
    print_basic(hello, device4("ascii", "text", "|cat > " + piped));
    EXPECT_EQ(okra_test::read_file(piped), "HELLO\n") << "the command ran to its end";
}

// A 1 bpp BMP page: its size, colours and dots (true: black).
struct Page {
    int width = 0;
    int height = 0;
    int bpp = 0;
    unsigned int colours = 0;
    std::vector<std::vector<bool>> dots;
};

uint32_t le(const std::string &d, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | (uint8_t)d[at + (size_t)i];
    }
    return v;
}

Page read_page(const std::string &path)
{
    Page p;
    std::string d = okra_test::read_file(path);
    if (d.size() < 62 || d.compare(0, 2, "BM") != 0) {
        return p;
    }
    p.width = (int)le(d, 18, 4);
    p.height = (int)le(d, 22, 4);
    p.bpp = (int)le(d, 28, 2);
    p.colours = le(d, 46, 4);
    size_t off = le(d, 10, 4);
    size_t row = ((size_t)p.width * (size_t)p.bpp + 31) / 32 * 4;
    if (p.bpp != 1 || d.size() < off + row * (size_t)p.height) {
        return p;
    }
    for (int y = 0; y < p.height; ++y) {
        size_t at = off + (size_t)(p.height - 1 - y) * row;
        std::vector<bool> line((size_t)p.width);
        for (int x = 0; x < p.width; ++x) {
            line[(size_t)x] = ((uint8_t)d[at + (size_t)x / 8] >> (7 - x % 8) & 1) == 0;
        }
        p.dots.push_back(line);
    }
    return p;
}

// "H" and "I" of the 801's upper-case set (ROM offsets 2352 and 2358),
// column bytes with bit 0 at the top.
const uint8_t glyph_h[6] = {0x7f, 0x08, 0x08, 0x7f, 0x00, 0x00};
const uint8_t glyph_i[6] = {0x41, 0x7f, 0x41, 0x00, 0x00, 0x00};

std::string mps801_dir()
{
    std::string dir = okra_test::make_temp_dir("mpsrom");
    std::string rom(4096, '\0');
    memcpy(&rom[2352], glyph_h, 6);
    memcpy(&rom[2358], glyph_i, 6);
    std::filesystem::create_directories(dir + "/PRINTER");
    okra_test::write_file(dir + "/PRINTER/mps801.bin", rom);
    return dir;
}

bool glyph_dot(int x, int y)
{
    if (y >= 7 || x >= 12) {
        return false;
    }
    const uint8_t *g = x < 6 ? glyph_h : glyph_i;
    return (g[x % 6] >> y & 1) != 0;
}

TEST(PrinterRun, Mps801PageMatchesItsGlyphsAndTheTextRows)
{
    std::string roms = mps801_dir();
    std::string dir = okra_test::make_temp_dir("mpspage");
    const char *hi = "open4,4:print#4,\"hi\":close4";
    auto r = print_basic(hi, device4("mps801", "graphics", dir + "/page"), roms);
    Page page = read_page(dir + "/page000.bmp");
    ASSERT_EQ(page.width, 480) << r.out << r.err;
    EXPECT_EQ(page.height, 462);
    EXPECT_EQ(page.bpp, 1);
    EXPECT_EQ(page.colours, 2u);
    ASSERT_EQ(page.dots.size(), 462u);
    for (int y = 0; y < 462; ++y) {
        for (int x = 0; x < 480; ++x) {
            ASSERT_EQ(page.dots[(size_t)y][(size_t)x], glyph_dot(x, y)) << x << "," << y;
        }
    }

    // The same dots through the text output: 7 rows of 480, 3 blank lines.
    print_basic(hi, device4("mps801", "text", dir + "/page.txt"), roms);
    std::string text = okra_test::read_file(dir + "/page.txt");
    ASSERT_EQ(text.size(), 7u * 481u + 3u);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 480; ++x) {
            EXPECT_EQ(text[(size_t)y * 481 + (size_t)x] == '*', page.dots[(size_t)y][(size_t)x]);
        }
        EXPECT_EQ(text[(size_t)y * 481 + 480], '\n');
    }
    EXPECT_EQ(text.substr(7 * 481), "\n\n\n");

    // A second opinion on the file: netpbm reads it, pngcheck accepts the PNG.
    std::string cmd = "bmptopnm " + dir + "/page000.bmp 2>/dev/null | pnmtopng > " + dir
                      + "/page.png 2>/dev/null && pngcheck -q " + dir + "/page.png";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(PrinterRun, PageNumbersNeverReplaceAFile)
{
    std::string roms = mps801_dir();
    std::string dir = okra_test::make_temp_dir("mpsnum");
    okra_test::write_file(dir + "/page000.bmp", "keep");
    print_basic("open4,4:print#4,\"hi\":close4", device4("mps801", "graphics", dir + "/page"),
                roms);
    EXPECT_EQ(okra_test::read_file(dir + "/page000.bmp"), "keep");
    EXPECT_EQ(read_page(dir + "/page001.bmp").height, 462);
}

TEST(PrinterRun, MissingRomFailsThePrintWithItsName)
{
    std::string dir = okra_test::make_temp_dir("mpsmiss");
    auto r = print_basic("open4,4:print#4,\"hi\":close4", device4("mps803", "text", dir + "/x.txt"));
    EXPECT_NE((r.out + r.err).find("Could not load printer charset "
                                   "'mps803-D7811G-111-U32053A.bin'."),
              std::string::npos);
    // Without the data folder the palette is missing too: choosing the
    // driver still succeeds, printing fails for want of the ROM.
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "12000000", "-keybuf",
                                  "open4,4:print#4,\"hi\":close4\n"};
    for (const std::string &a : device4("nl10", "text", dir + "/y.txt")) {
        args.push_back(a);
    }
    r = okra_test::run_okra(args);
    EXPECT_EQ((r.out + r.err).find("not valid for option"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Could not load NL-10 ROM file 'nl10.bin'."), std::string::npos);
}

TEST(PrinterRun, PlotterDrawsTheTestSquaresAndALine)
{
    std::string dir = okra_test::make_temp_dir("plot");
    std::string out = dir + "/plot.txt";
    print_basic("open1,6,1:print#1,\"m100,-200\":print#1,\"d0,0\":close1",
                {"-trapdevice6", "-devicebackend6", "1", "-pr6output", "text", "-prtxtdev1", out});
    std::string text = okra_test::read_file(out);
    ASSERT_FALSE(text.empty());
    std::vector<std::string> rows;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const auto &row : rows) {
        ASSERT_EQ(row.size(), 2405u);
    }
    // The squares: lower left corners 25 steps apart (x pixel 5 + 125 n),
    // pens blue, green, red, black; their top edge 29 steps below the paper
    // origin's start, at pixel row 5 * 49 - 100 = 145.
    const char pens[] = {'B', 'G', 'R', '*'};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(rows[200][(size_t)(5 + 125 * n)], pens[n]) << "left edge of square " << n;
        EXPECT_EQ(rows[145][(size_t)(55 + 125 * n)], pens[n]) << "top edge of square " << n;
    }
    // The line from (100, -200) to (0, 0) of the origin 70 steps down: black,
    // below the squares, reaching x 505 at the bottom.
    EXPECT_EQ(rows.size(), (size_t)(5 * (1 + 70 + 199)));
    EXPECT_EQ(rows[5 * (70 + 199)][505], '*');
    EXPECT_EQ(rows[845][255], '*') << "the line's middle";
}

}  // namespace
