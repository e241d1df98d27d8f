// The native picture drivers: Art Studio, Koala, MiniPaint and Godot files
// are read back by small decoders of their documented layouts and compared
// with the screen they were saved from.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "support/test_support.h"
#include "video/output/gfxoutput.h"
#include "video/output/ffmpegexedrv_internal.h"
#include "video/output/native_internal.h"
#include "video/output/screenshot.h"
#include "video_test_support.h"

namespace {

// A PAL screen of palette indexes; the graphics window starts at column 32
// of a saved line and at raster line 51, the saved area at raster line 16.
struct Screen {
    static constexpr unsigned int W = 384;
    static constexpr unsigned int H = 272;
    static constexpr unsigned int FIRST = 16;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(W * H, 0);
    uint8_t regs[64] = {};

    // Maps window coordinates to the saved area: gfx(0, 0) is row 51 - 16 = 35, column 32, index
    // 35 * 384 + 32 = 13472. Valid are x 0..319 and y 0..199; nothing checks them. The reference
    // serves both to paint and to compare.
    uint8_t &gfx(int x, int y) { return pixels[(size_t)(51 - FIRST + y) * W + 32 + x]; }
    void paint(const std::function<uint8_t(int, int)> &colour)
    {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                gfx(x, y) = colour(x, y);
            }
        }
    }
};

// The callback below gets no user pointer, so the screen being saved reaches it through this
// global, which shot_of() sets.
Screen *current = nullptr;

// `line` counts from the top of the saved area, not in raster lines. The driver gets palette
// indexes whatever mode it asks for. On a bad line the assertion returns early and leaves `data`
// unfilled.
void convert(screenshot_t *s, uint8_t *data, unsigned int line, unsigned int mode)
{
    (void)mode;
    ASSERT_LT(line, s->height);
    std::copy_n(&current->pixels[(size_t)line * Screen::W], s->width, data);
}

// The result points into `screen` (its registers, and its pixels through `current`), so the screen
// must outlive the save, and a second call redirects earlier shots to the newer screen.
screenshot_t shot_of(Screen &screen, const char *chip = "VICII")
{
    current = &screen;
    screenshot_t s{};
    s.width = Screen::W;
    s.height = Screen::H;
    s.y_offset = Screen::FIRST;
    s.first_line = Screen::FIRST;
    s.gfx_x = 32;
    s.gfx_y = 51;
    s.chip_id = chip;
    s.chip_regs = screen.regs;
    s.convert_line = convert;
    return s;
}

std::vector<uint8_t> bytes_of(const std::string &path)
{
    // read_file() yields chars; the copy to uint8_t keeps bytes from 0x80 up positive in the
    // comparisons and shifts of the decoders.
    std::string text = okra_test::read_file(path);
    return {text.begin(), text.end()};
}

class PictureDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_test::fresh_registry();
        cmdline_init();
        ASSERT_EQ(screenshot_resources_init(), 0);
        gfxoutput_early_init(0);
        ASSERT_EQ(gfxoutput_resources_init(), 0);
        // Defaults reach just the resources registered by now, so this follows both resource
        // inits. LogToStdout is set afterwards so that the defaults cannot overwrite it.
        resources_set_defaults();
        resources_set_int("LogToStdout", 0);
        ASSERT_EQ(gfxoutput_cmdline_options_init(), 0);
        dir = okra_test::make_temp_dir("native");
    }
    void TearDown() override
    {
        gfxoutput_shutdown();
        cmdline_shutdown();
        video_test::end_registry();
    }
    // Saves with the named driver and returns the file's bytes.
    std::vector<uint8_t> save(const char *driver, Screen &screen, const char *ext)
    {
        // The driver appends the extension itself, so `base` goes in without one and `ext` is
        // needed to find the result. Saves within one test reuse the same name. EXPECT is used
        // because ASSERT cannot return from a function with a value.
        gfxoutput_driver_t *drv = gfxoutput_get_driver(driver);
        EXPECT_NE(drv, nullptr);
        screenshot_t s = shot_of(screen);
        std::string base = dir + "/pic";
        // Drivers with a native save are driven through it; the others go through the ordinary
        // save with the same arguments.
        int result = drv->save_native != nullptr ? drv->save_native(&s, base.c_str())
                                                 : drv->save(&s, base.c_str());
        EXPECT_EQ(result, 0);
        return bytes_of(base + "." + ext);
    }
    std::string dir;
};

// Art Studio: set colour where a bit is 1, clear colour elsewhere.
uint8_t ocp_pixel(const std::vector<uint8_t> &f, int x, int y)
{
    // Cells are 8x8, 40 to a row, and the bitmap stores the 8 bytes of one cell together after the
    // 2-byte load address. Pixel (10, 9) is in cell 41, byte 2 + 41 * 8 + 1 = 331, mask 0x20; its
    // colours are at 8002 + 41 = 8043.
    int cell = (y / 8) * 40 + x / 8;
    bool set = (f[2 + (size_t)cell * 8 + (size_t)(y % 8)] & (0x80 >> (x % 8))) != 0;
    uint8_t colours = f[8002 + (size_t)cell];
    return set ? colours >> 4 : colours & 15;
}

// Koala: 00 background, 01/10 from the screen bytes, 11 from the colour bytes.
uint8_t koala_pixel(const std::vector<uint8_t> &f, int x, int y)
{
    int cell = (y / 8) * 40 + x / 8;
    // Two bits cover two pixels, so x is rounded down to even: x % 8 = 5 gives 4 and a shift of 2,
    // the same as for 4. Pixel pair 0 sits in the top bits.
    int code = (f[2 + (size_t)cell * 8 + (size_t)(y % 8)] >> (6 - (x % 8) / 2 * 2)) & 3;
    switch (code) {
        case 0: return f[10002];
        case 1: return f[8002 + (size_t)cell] >> 4;
        case 2: return f[8002 + (size_t)cell] & 15;
        default: return f[9002 + (size_t)cell] & 15;
    }
}

TEST_F(PictureDriverTest, ArtStudioKeepsTwoColourCells)
{
    Screen screen;
    // cells of two colours in changing patterns; cell (1, 0) is one colour
    screen.paint([](int x, int y) {
        int cell = (y / 8) * 40 + x / 8;
        if (cell == 1) {
            return (uint8_t)7;
        }
        // A checkerboard of two colours per cell: cell 100 mixes 100 % 16 = 4 with (33 + 5) % 16 =
        // 6. The two formulas can also agree, as in cell 7, where both give 7.
        return (uint8_t)(((x ^ y) & 1) != 0 ? cell % 16 : (cell / 3 + 5) % 16);
    });
    std::vector<uint8_t> f = save("ARTSTUDIO", screen, "ocp");
    // 2 bytes of load address, 8000 of bitmap and 1000 of cell colours, then 7 more.
    ASSERT_EQ(f.size(), 9009u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x20);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(ocp_pixel(f, x, y), screen.gfx(x, y)) << x << "," << y;
        }
    }
    // The high nibble is the picture's colour 7, so the whole cell must be drawn with set bits; 15
    // is just the unused half.
    EXPECT_EQ(f[8002 + 1], 0x7F);  // one colour: clear colour 15
}

TEST_F(PictureDriverTest, ArtStudioReducesThreeColourCellsPerMode)
{
    // cell 0 holds colours 1 (32 pixels), 2 (20) and 6 (12); the rest is 0
    Screen screen;
    screen.paint([](int x, int y) {
        if (x >= 8 || y >= 8) {
            return (uint8_t)0;
        }
        int i = y * 8 + x;
        // Counted row by row, colour 1 fills rows 0 to 3, colour 2 runs to the middle of row 6 and
        // colour 6 takes the rest. The pixels sampled below have i = 0, 40 and 63, one in each
        // colour.
        return (uint8_t)(i < 32 ? 1 : i < 52 ? 2 : 6);
    });
    // Expected colours at the three sampled pixels for each handling mode. A cell can hold two
    // colours, so 2 and 6 have to end up equal: modes 0 and 1 turn both into 0, modes 2 and 4 draw
    // 6 as 2, and mode 3 replaces even colour 1.
    struct Case {
        int mode;
        uint8_t one, two, six;
    };
    for (const Case &c : {Case{0, 1, 0, 0}, Case{1, 1, 0, 0}, Case{2, 1, 2, 2}, Case{3, 15, 11, 11},
                          Case{4, 1, 2, 2}}) {
        ASSERT_EQ(resources_set_int("OCPMultiColorHandling", c.mode), 0);
        std::vector<uint8_t> f = save("ARTSTUDIO", screen, "ocp");
        ASSERT_EQ(f.size(), 9009u);
        EXPECT_EQ(ocp_pixel(f, 0, 0), c.one) << c.mode;
        EXPECT_EQ(ocp_pixel(f, 0, 5), c.two) << c.mode;
        EXPECT_EQ(ocp_pixel(f, 7, 7), c.six) << c.mode;
        // A cell of one colour needs no reduction and must keep it in every mode tried.
        EXPECT_EQ(ocp_pixel(f, 100, 100), 0) << c.mode;
    }
    int mode = -1;
    // A refused value must leave the old one, here 4 from the last case of the loop.
    EXPECT_LT(resources_set_int("OCPMultiColorHandling", 5), 0);
    resources_get_int("OCPMultiColorHandling", &mode);
    EXPECT_EQ(mode, 4);
    for (const char *name : {"OCPOversizeHandling", "KoalaOversizeHandling", "MiniPaintOversizeHandling"}) {
        EXPECT_LT(resources_set_int(name, 10), 0) << name;
        EXPECT_EQ(resources_set_int(name, 9), 0) << name;
    }
    for (const char *name : {"OCPUndersizeHandling", "KoalaUndersizeHandling", "MiniPaintUndersizeHandling"}) {
        EXPECT_LT(resources_set_int(name, 2), 0) << name;
    }
}

TEST_F(PictureDriverTest, KoalaDecodesToTheScreen)
{
    // background 6 everywhere, three colours of their own per cell in pairs;
    // one cell holds all four, which makes 6 the background
    Screen screen;
    screen.paint([](int x, int y) {
        int cell = (y / 8) * 40 + x / 8;
        int pair = (x % 8) / 2;
        int pick = (pair + y) % 4;
        if (pick == 0) {
            return (uint8_t)6;
        }
        // Steps of 4 keep the three colours distinct, and 6 is swapped for 1 so that it stays the
        // background's alone. In cell 2 the picks give 6, 10 and 14, which become 1, 10 and 14.
        // With 6 itself, each cell holds four colours.
        return (uint8_t)((cell + pick * 4) % 16 == 6 ? 1 : (cell + pick * 4) % 16);
    });
    std::vector<uint8_t> f = save("KOALA", screen, "koa");
    // 2 bytes of load address, 8000 of bitmap, 1000 of screen and 1000 of colour bytes, and the
    // background last.
    ASSERT_EQ(f.size(), 10003u);
    EXPECT_EQ(f[0], 0x00);
    EXPECT_EQ(f[1], 0x60);
    EXPECT_EQ(f[10002], 6);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_EQ(koala_pixel(f, x, y), screen.gfx(x & ~1, y)) << x << "," << y;
        }
    }
}

TEST_F(PictureDriverTest, KoalaBackgroundCountsCrowdedCells)
{
    Screen screen;
    // three colours per cell at most: background 0
    screen.paint([](int x, int y) { return (uint8_t)(3 + (x / 2 + y) % 3); });
    EXPECT_EQ(save("KOALA", screen, "koa")[10002], 0);

    // 300 crowded cells hold 5, 8, 9, 10; 100 hold 7, 11, 12, 13
    screen.paint([](int x, int y) {
        int cell = (y / 8) * 40 + x / 8;
        int pick = ((x % 8) / 2 + y) % 4;
        if (cell < 300) {
            return (uint8_t)(pick == 0 ? 5 : 7 + pick);
        }
        if (cell < 400) {
            return (uint8_t)(pick == 0 ? 7 : 10 + pick);
        }
        return (uint8_t)0;
    });
    EXPECT_EQ(save("KOALA", screen, "koa")[10002], 5);
}

TEST_F(PictureDriverTest, MiniPaintCropsAndDecodes)
{
    // the target colours of VIC-II 0..7 are themselves: every cell holds 0,
    // 2 and 5 in pixel pairs and one colour of its own
    Screen screen;
    screen.paint([](int x, int y) {
        int pick = ((x / 2) + y) % 4;
        const uint8_t shared[3] = {0, 2, 5};
        if (pick < 3) {
            return shared[pick];
        }
        const uint8_t own[5] = {1, 3, 4, 6, 7};
        return own[((x / 8) + ((y + 12) / 16)) % 5];  // aligned to the cells of the crop
    });
    ASSERT_EQ(resources_set_int("MiniPaintOversizeHandling", 5), 0);
    std::vector<uint8_t> f = save("MINIPAINT", screen, "prg");
    ASSERT_EQ(f.size(), 4097u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 15),
              (std::vector<uint8_t>{0xF1, 0x10, 0x0C, 0x12, 0xD8, 0x07, 0x9E, 0x20, 0x38, 0x35,
                                    0x38, 0x34, 0x00, 0x00, 0x00}));
    EXPECT_EQ(f[3977], 0x18);
    EXPECT_EQ(f[4096], 0x0C);
    // Three colours are shared by the whole picture. The colours below 8 leave bit 3 free in two
    // places, f[16] and the cell nibbles; it must be set there and is masked off before comparing.
    uint8_t a = f[15] >> 4, b = f[16] >> 4, c = f[16] & 7;
    EXPECT_EQ(f[16] & 8, 8);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({2, 5, 0}));
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 160; ++x) {
            // Cells are stored column by column, 12 to a column, 16 bytes each. Pixel (9, 17) has
            // k = 1 and r = 1: cell 13, byte 17 + 13 * 16 + 1 = 226.
            int r = y / 16, k = x / 8;
            uint8_t bits = f[17 + (size_t)(k * 12 + r) * 16 + (size_t)(y % 16)];
            int code = (bits >> (6 - (x % 8) / 2 * 2)) & 3;
            // Colour nibbles run row by row instead, two cells to a byte with the even column low.
            // For k = 1, r = 1 that is index 21, byte 3857 + 10, high nibble. As 20 * r is even, k
            // alone decides the half.
            uint8_t nibble = f[3857 + (size_t)(k + 20 * r) / 2];
            nibble = k % 2 == 0 ? nibble & 15 : nibble >> 4;
            ASSERT_EQ(nibble & 8, 8);
            // Indexed by the bit pair: 00 and 01 are the shared b and c, 10 is the cell's own
            // colour, 11 is a.
            const uint8_t decoded[4] = {b, c, (uint8_t)(nibble & 7), a};
            // The 160x192 crop is centred: (320 - 160) / 2 = 80 and (200 - 192) / 2 = 4.
            ASSERT_EQ(decoded[code], screen.gfx(80 + x, 4 + y)) << x << "," << y;
        }
    }
}

TEST(NativeResize, ScaleAndBorderize)
{
    native_data_t p;
    p.width = 320;
    p.height = 200;
    p.pixels.resize(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Direct neighbours differ in both directions, so a source pixel off by one column or
            // line shows up.
            p.at(x, y) = (uint8_t)((x * 7 + y * 13) % 16);
        }
    }
    native_data_t s = native_resize(p, 160, 192, 0, 1, 3);
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(s.at(x, y), p.at(2 * x, (y * 266) >> 8));
        }
    }
    native_data_t big = native_resize(p, 352, 240, 0, 1, 3);
    // margins: (32 / 16) * 8 = 16 pixels on the left, (40 / 16) * 8 = 16 lines on top
    EXPECT_EQ(big.at(15, 20), 3);
    EXPECT_EQ(big.at(20, 15), 3);
    EXPECT_EQ(big.at(16, 16), p.at(0, 0));
    // The margin is rounded down to a multiple of 8 on the left and top, and the remainder goes to
    // the other side: 240 - 16 - 200 leaves 24 lines at the bottom.
    EXPECT_EQ(big.at(351, 239), 3);
}

// Godot: run-length decoding back to 4-bit pixels.
std::vector<uint8_t> godot_unpack(const std::vector<uint8_t> &f, size_t header)
{
    std::vector<uint8_t> out;
    size_t i = header;
    // The last byte is the end mark 0xAD, which would look like the start of a run, so the loop
    // stops before it.
    for (; i + 1 < f.size();) {
        if (f[i] == 0xAD) {
            // The count is one byte and 0 stands for 256. A literal 0xAD has to be written as a
            // run of one.
            int n = f[i + 1] == 0 ? 256 : f[i + 1];
            out.insert(out.end(), (size_t)n, f[i + 2]);
            i += 3;
        } else {
            out.push_back(f[i++]);
        }
    }
    // Landing elsewhere means that a run reached into the end mark.
    EXPECT_EQ(i, f.size() - 1);
    EXPECT_EQ(f.back(), 0xAD);
    return out;
}

TEST_F(PictureDriverTest, GodotRunLengthAndLayout)
{
    Screen screen;
    // Palette index to file colour, a one-to-one mapping, so a wrong pixel cannot hide behind a
    // shared value.
    const uint8_t godot[16] = {0, 15, 4, 12, 5, 10, 1, 13, 6, 2, 9, 3, 7, 14, 8, 11};
    for (size_t i = 0; i < screen.pixels.size(); ++i) {
        screen.pixels[i] = (uint8_t)((i / 3 + i / Screen::W) % 16);
    }
    // the first 300 bytes (nine cells and three rows) of colour 2; then a
    // pixel pair 5,7 that packs to the escape value 0xAD
    for (unsigned int y = 0; y < 8; ++y) {
        for (unsigned int x = 0; x < 80; ++x) {
            screen.pixels[y * Screen::W + x] = y < 3 || x < 72 ? 2 : 9;
        }
    }
    screen.pixels[3 * Screen::W + 72] = 5;
    screen.pixels[3 * Screen::W + 73] = 7;
    std::vector<uint8_t> f = save("4BT", screen, "4bt");
    ASSERT_GE(f.size(), 16u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "GOD1");
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 4, f.begin() + 8), (std::vector<uint8_t>{0, 0, 48, 34}));
    // Colour 2 maps to 4, so the 300 bytes are 0x44: a full run of 256 (count 0), then 44 = 0x2C.
    // The pair 5, 7 maps to 10, 13 and packs to 0xAD, escaped as a run of one.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 8, f.begin() + 17),
              (std::vector<uint8_t>{0xAD, 0x00, 0x44, 0xAD, 0x2C, 0x44, 0xAD, 0x01, 0xAD}));
    std::vector<uint8_t> packed = godot_unpack(f, 8);
    ASSERT_EQ(packed.size(), (size_t)Screen::W * Screen::H / 2);
    size_t at = 0;
    for (unsigned int strip = 0; strip < Screen::H / 8; ++strip) {
        for (unsigned int cell = 0; cell < Screen::W / 8; ++cell) {
            for (unsigned int row = 0; row < 8; ++row) {
                for (unsigned int x = 0; x < 8; x += 2, ++at) {
                    // The file goes cell by cell, 4 bytes a row and 32 a cell. Strip 1, cell 2,
                    // row 3, x = 4 is byte (48 + 2) * 32 + 14 = 1614 and comes from pixel 11 * 384
                    // + 20 = 4244. The left pixel takes the high nibble.
                    size_t p = (size_t)(strip * 8 + row) * Screen::W + cell * 8 + x;
                    uint8_t want = (uint8_t)((godot[screen.pixels[p]] << 4) | godot[screen.pixels[p + 1]]);
                    ASSERT_EQ(packed[at], want) << strip << " " << cell << " " << row;
                }
            }
        }
    }
}

TEST_F(PictureDriverTest, OtherChipsAreRefused)
{
    Screen screen;
    for (const char *name : {"ARTSTUDIO", "KOALA", "MINIPAINT"}) {
        screenshot_t s = shot_of(screen, "VDC");
        std::string base = dir + "/x";
        // Cleared for each driver, or the message of the one before would satisfy the check.
        video_test::log_lines().clear();
        EXPECT_EQ(gfxoutput_get_driver(name)->save_native(&s, base.c_str()), -1) << name;
        EXPECT_TRUE(video_test::logged("Unknown graphics chip")) << name;
    }
}

TEST_F(PictureDriverTest, FfmpegSettingsAreChecked)
{
    const char *format = nullptr;
    // An unknown format is refused and the default stays, unlike the numbers below, which are
    // accepted and corrected.
    EXPECT_LT(resources_set_string("FFMPEGFormat", "nosuch"), 0);
    resources_get_string("FFMPEGFormat", &format);
    EXPECT_STREQ(format, "mp4");
    EXPECT_EQ(resources_set_string("FFMPEGFormat", "wav"), 0);
    ffmpegexe_settings_t s;
    ASSERT_TRUE(ffmpegexe_current_settings(&s));
    EXPECT_TRUE(s.has_audio_list);
    EXPECT_FALSE(s.has_video_list);

    int value = 0;
    for (int bad : {10, 400000}) {
        // Out of range on either side, the call still succeeds but the stored bitrate becomes
        // 64000.
        EXPECT_EQ(resources_set_int("FFMPEGAudioBitrate", bad), 0);
        resources_get_int("FFMPEGAudioBitrate", &value);
        EXPECT_EQ(value, 64000) << bad;
    }
    EXPECT_EQ(resources_set_int("FFMPEGVideoBitrate", 50), 0);
    resources_get_int("FFMPEGVideoBitrate", &value);
    EXPECT_EQ(value, 800000);
    EXPECT_EQ(resources_set_int("FFMPEGVideoHalveFramerate", 5), 0);
    resources_get_int("FFMPEGVideoHalveFramerate", &value);
    EXPECT_EQ(value, 1);

    EXPECT_STREQ(ffmpegexe_codec_name(4), "pcm_s16le");
    EXPECT_STREQ(ffmpegexe_codec_name(12), "hevc");
    EXPECT_STREQ(ffmpegexe_codec_name(10), "h264");
    // A number without a codec still gives a printable name.
    EXPECT_STREQ(ffmpegexe_codec_name(13), "unknown");
}

}  // namespace
