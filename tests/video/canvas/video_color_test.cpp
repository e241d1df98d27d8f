// Colour generation: colour definitions and RGB to Y/U/V, the RGB palette
// under the colour settings, the gamma, scan-line, luma and chroma tables,
// and the rebuild from internal colours or a palette file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/files/sysfile.h"
#include "support/test_support.h"
#include "video/canvas/video_internal.h"
#include "video_test_support.h"

namespace {

using video_test::logged;

// Builds a neutral configuration: all factors at 1000, blur 0 from the zeroed memory, and
// component bits without alpha, so table entries can be compared with bare shifted values. The
// caller frees it with lib_free.
video_render_config_t *new_config()
{
    auto *c = static_cast<video_render_config_t *>(lib_calloc(1, sizeof(video_render_config_t)));
    for (unsigned int v = 0; v < 256; v++) {
        video_render_set_component_bits(&c->tables, v, v, v << 8, v << 16);
    }
    c->saturation = c->contrast = c->brightness = c->gamma = c->tint = 1000;
    c->scanline_shade = 1000;
    return c;
}

// Pairs lib_free with the lib_calloc in new_config, and frees the configuration even when an
// ASSERT leaves the test early.
struct ConfigDeleter {
    void operator()(video_render_config_t *c) const { lib_free(c); }
};
using Config = std::unique_ptr<video_render_config_t, ConfigDeleter>;

struct ListDeleter {
    void operator()(video_ycbcr_palette_t *p) const { video_ycbcr_palette_free(p); }
};
using List = std::unique_ptr<video_ycbcr_palette_t, ListDeleter>;

// Wraps a single colour in the list form that the table and palette functions take; u and v go to
// cb and cr.
List one_colour(float y, float u, float v)
{
    List list(video_ycbcr_palette_create(1));
    list->entries[0] = {y, u, v};
    return list;
}

TEST(VideoColor, DefinitionToYuv)
{
    // The phase is added to the angle, so 45 + 45 points along V. For PAL an amplitude of 1.75
    // counts as 1 and is then divided by 0.493111 for U or 0.877283 for V; NTSC has no such
    // division. Direction -1 negates the result, and 0 drops the chroma whatever the amplitude.
    struct Case {
        const char *name;
        video_color_def_t def;
        float phase;
        int is_pal;
        float u;
        float v;
    } cases[] = {
        {"pal angle 0", {100, 0, 1.75f, 1, "x"}, 0, 1, 1 / 0.493111f, 0},
        {"pal angle 90 by phase", {100, 45, 1.75f, 1, "x"}, 45, 1, 0, 1 / 0.877283f},
        {"reversed", {100, 0, 1.75f, -1, "x"}, 0, 1, -1 / 0.493111f, 0},
        {"no colour", {100, 77, 50, 0, "x"}, 0, 1, 0, 0},
        {"ntsc no colour", {100, 77, 50, 0, "x"}, 0, 0, 0, 0},
        {"ntsc at the I/Q angle", {100, 33.333332f, 1.75f, 1, "x"}, 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        video_ycbcr_color_t out{};
        video_color_def_to_yuv(c.phase, &c.def, &out, c.is_pal);
        EXPECT_FLOAT_EQ(out.y, 100);
        // The sine and cosine of a right angle are not exact in floating point, so the chroma
        // needs a tolerance while luma is passed through.
        EXPECT_NEAR(out.cb, c.u, 1e-5);
        EXPECT_NEAR(out.cr, c.v, 1e-5);
    }
}

TEST(VideoColor, RgbToYuvOfGreyHasNoColour)
{
    // The first field is the name. Equal components must cancel in both chroma sums; the tolerance
    // allows for rounding in the weights.
    palette_entry_t grey = {nullptr, 100, 100, 100};
    for (int is_pal = 0; is_pal < 2; is_pal++) {
        video_ycbcr_color_t out{};
        video_rgb_to_yuv(&grey, &out, is_pal);
        EXPECT_NEAR(out.y, 100, 0.01);
        EXPECT_NEAR(out.cb, 0, 0.01);
        EXPECT_NEAR(out.cr, 0, 0.01);
    }
}

TEST(VideoColor, PaletteFromYuvUnderTheColourSettings)
{
    // V = 20 adds 28 to red and takes 14 from green. With luma 250 red would be 278 and stops at
    // 255; with luma 10 green would be -4 and stops at 0. Brightness 2000 adds 128 and 0 subtracts
    // it. Gamma 2000 squares the value: 255 x (128 / 255)^2 is 64.
    struct Case {
        const char *name;
        int saturation, contrast, brightness, gamma;
        float y, u, v;
        int r, g, b;
    } cases[] = {
        {"neutral", 1000, 1000, 1000, 1000, 100, 0, 20, 128, 86, 100},
        {"neutral, limited above", 1000, 1000, 1000, 1000, 250, 0, 20, 255, 236, 250},
        {"neutral, limited below", 1000, 1000, 1000, 1000, 10, 0, 20, 38, 0, 10},
        {"saturation 0 is grey", 0, 1000, 1000, 1000, 100, 30, 20, 100, 100, 100},
        {"contrast 500", 1000, 500, 1000, 1000, 128, 0, 0, 64, 64, 64},
        {"brightness 2000", 1000, 1000, 2000, 1000, 0, 0, 0, 128, 128, 128},
        {"brightness 0", 1000, 1000, 0, 1000, 100, 0, 0, 0, 0, 0},
        {"gamma 2000", 1000, 1000, 1000, 2000, 128, 0, 0, 64, 64, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config config(new_config());
        config->saturation = c.saturation;
        config->contrast = c.contrast;
        config->brightness = c.brightness;
        config->gamma = c.gamma;
        List list = one_colour(c.y, c.u, c.v);
        palette_t *p = video_yuv_to_rgb_palette(config.get(), list.get(), 1);
        EXPECT_EQ(p->entries[0].red, c.r);
        EXPECT_EQ(p->entries[0].green, c.g);
        EXPECT_EQ(p->entries[0].blue, c.b);
        // The list carries no colour names, so the new entries have none either. The palette
        // belongs to the caller.
        EXPECT_EQ(p->entries[0].name, nullptr);
        palette_free(p);
    }
}

TEST(VideoColor, NeutralGammaTableIsTheIdentity)
{
    Config config(new_config());
    video_build_gamma_tables(&config->tables, config.get());
    // The table is indexed by the component plus 256 and covers -256 to 511, so that sums which
    // overshoot the range can be looked up without limiting them first: -5 gives 0 and 300 gives
    // 255.
    for (int v = -256; v < 512; v++) {
        uint32_t k = static_cast<uint32_t>(std::clamp(v, 0, 255));
        ASSERT_EQ(config->tables.gamma_r[v + 256], k) << v;
        ASSERT_EQ(config->tables.gamma_g[v + 256], k << 8) << v;
        ASSERT_EQ(config->tables.gamma_b[v + 256], k << 16) << v;
    }
}

TEST(VideoColor, ScanLineShade)
{
    // The shaded tables are indexed by the sum of two components, which halves and shades in a
    // single lookup. At shade 500 the sum 200 gives 100 x 0.5 = 50, and the sum 201 gives 50.25,
    // also 50.
    struct Case {
        int shade;
        int value;      // component value
        uint32_t even;  // shaded bits of the sum 2 x value
        uint32_t odd;   // of the sum 2 x value + 1
    } cases[] = {
        {0, 200, 0, 0},
        {0, 511, 0, 0},
        {1000, 100, 100, 100},  // 100.5 truncates to 100
        {1000, 300, 255, 255},
        {500, 100, 50, 50},
        {500, -10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.shade << " " << c.value);
        Config config(new_config());
        config->scanline_shade = c.shade;
        video_build_gamma_tables(&config->tables, config.get());
        // The offset 512 is twice the 256 of the gamma tables, because two components are added.
        // The value 511 reaches the indices 1534 and 1535.
        EXPECT_EQ(config->tables.shaded_r[2 * c.value + 512], c.even);
        EXPECT_EQ(config->tables.shaded_g[2 * c.value + 512], c.even << 8);
        EXPECT_EQ(config->tables.shaded_b[2 * c.value + 513], c.odd << 16);
    }
}

TEST(VideoColor, LumaWeightsFollowTheBlur)
{
    // The neighbour weight is 64 x blur / 1000 and the centre gets what is left of 255: blur 500
    // gives 32 on each side and 255 - 64 = 191.
    struct Case {
        int blur;
        int centre;
        int neighbour;
    } cases[] = {{0, 255, 0}, {500, 191, 32}, {1000, 127, 64}};
    List list = one_colour(100, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blur);
        Config config(new_config());
        config->blur = c.blur;
        video_calc_ycbcrtable(config.get(), list.get(), &config->tables, 1);
        EXPECT_EQ(config->tables.y_centre[0], 100 * 256 * c.centre);
        EXPECT_EQ(config->tables.y_neighbour[0], 100 * 256 * c.neighbour);
        // Checks the case data: weights with another sum would make flat areas change brightness
        // with the blur.
        EXPECT_EQ(c.centre + 2 * c.neighbour, 255);
        video_calc_ycbcrtable(config.get(), list.get(), &config->tables, 0);
        // NTSC uses half the PAL scale for luma, 128 instead of 256.
        EXPECT_EQ(config->tables.y_centre[0], 100 * 128 * c.centre);
    }
}

TEST(VideoColor, ChromaTablesScaleAndTint)
{
    List list = one_colour(100, 10, 20);
    // PAL scales chroma by 448, so U = 10 gives 4480 and V = 20 gives 8960; NTSC uses half of
    // that. The tint acts on V alone: at 2000 it gives 20160, the value of V = 45, and cb stays as
    // it was.
    struct Case {
        const char *name;
        int saturation;
        int tint;
        int is_pal;
        int cb;
        int cr;
    } cases[] = {
        {"pal", 1000, 1000, 1, 4480, 8960},
        {"pal tinted", 1000, 2000, 1, 4480, 20160},
        {"ntsc halves", 1000, 1000, 0, 2240, 4480},
        {"no saturation", 0, 1000, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config config(new_config());
        config->saturation = c.saturation;
        config->tint = c.tint;
        video_calc_ycbcrtable(config.get(), list.get(), &config->tables, c.is_pal);
        EXPECT_NEAR(config->tables.cb[0], c.cb, 1);
        EXPECT_NEAR(config->tables.cr[0], c.cr, 1);
    }
}

TEST(VideoColor, OverlongChromaVectorIsReported)
{
    // The report is read back from the log, so the test needs a fresh registry of its own.
    video_test::fresh_registry();
    List list = one_colour(100, 60, 60);
    Config config(new_config());
    // Doubled saturation makes each component 60 x 2 x 448 = 53760, which pushes the vector past
    // the limit.
    config->saturation = 2000;
    video_calc_ycbcrtable(config.get(), list.get(), &config->tables, 1);
    EXPECT_TRUE(logged("video_calc_ycbcrtable: color 0 cbcr vector too long, use lower base "
                       "saturation."));
    EXPECT_NEAR(config->tables.cb[0], 53760, 1);  // the values are kept
    video_test::end_registry();
}

// Colour definitions without separate odd and even sets: the odd lines turn
// the colour by oddline_phase / 22.2 + 135 degrees, 180 at the factory 1000.
TEST(VideoColor, OddLinePhaseTurnsTheOddLineChroma)
{
    static const video_color_def_t colours[] = {{128, 30, 50, 1, "c"}};
    // The null pointers stand for the separate odd and even sets; without them both kinds of line
    // derive from the main set.
    static const video_palette_def_t defs = {1, colours, nullptr, nullptr, 0, 0};
    video_canvas_t *canvas = video_canvas_new();
    video_render_config_t *c = canvas->render_config;
    c->saturation = c->contrast = c->brightness = c->gamma = c->tint = 1000;
    c->oddline_phase = 1000;
    canvas->viewport->is_pal = 1;
    video_canvas_set_color_defs(canvas, &defs);
    ASSERT_EQ(video_colors_rebuild(canvas), 0);
    EXPECT_EQ(c->tables.updated, 1);
    // At a turn of 180 degrees the odd and even tables are equal, not opposite: the odd table
    // holds the chroma with the half turn already undone.
    EXPECT_NEAR(c->tables.cb_odd[0], c->tables.cb[0], 2);
    EXPECT_NEAR(c->tables.cr_odd[0], c->tables.cr[0], 2);
    // Tables full of zeros would pass the two comparisons above, so the colour has to be present.
    EXPECT_NE(c->tables.cb[0], 0);

    c->oddline_phase = 0;  // 135 degrees instead of 180
    video_colors_rebuild(canvas);
    // A turn 45 degrees short of the half turn no longer cancels out, and the odd table moves
    // clearly away from the even one.
    EXPECT_GT(std::abs(c->tables.cb_odd[0] - c->tables.cb[0]), 100);
    video_palette_release(canvas->palette);
    video_canvas_delete(canvas);
}

// With separate odd and even sets the odd lines use their own angles, turned
// by 180 degrees; the odd-line phase setting does not act on them.
TEST(VideoColor, SeparateOddSetIgnoresTheOddLinePhase)
{
    static const video_color_def_t main_set[] = {{128, 90, 50, 1, "c"}};
    static const video_color_def_t line_set[] = {{128, 30, 50, 1, "c"}};
    // The odd and the even set are the same list, so the two tables must agree. The main set has
    // another angle, 90, to show if it is used by mistake.
    static const video_palette_def_t defs = {1, main_set, line_set, line_set, 0, 0};
    video_canvas_t *canvas = video_canvas_new();
    video_render_config_t *c = canvas->render_config;
    c->saturation = c->contrast = c->brightness = c->gamma = c->tint = 1000;
    canvas->viewport->is_pal = 1;
    video_canvas_set_color_defs(canvas, &defs);
    // The range includes 0, which separated the tables in the test without separate sets.
    for (int phase : {0, 1000, 2000}) {
        SCOPED_TRACE(phase);
        c->oddline_phase = phase;
        ASSERT_EQ(video_colors_rebuild(canvas), 0);
        EXPECT_NEAR(c->tables.cb_odd[0], c->tables.cb[0], 2);
        EXPECT_NEAR(c->tables.cr_odd[0], c->tables.cr[0], 2);
    }
    // The even set, not the main set, gives the shown colour: angle 30 has
    // more U than V.
    EXPECT_GT(c->tables.cb[0], c->tables.cr[0]);
    // The palette is reached through the canvas, so it has to be released before the canvas is
    // deleted.
    video_palette_release(canvas->palette);
    video_canvas_delete(canvas);
}

class ExternalPalette : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_test::fresh_registry();
        ASSERT_EQ(sysfile_resources_init(), 0);
        ASSERT_EQ(sysfile_init("C64"), 0);
        palette_log_open();
        root_ = okra_test::make_temp_dir("ext");
        // The system file search looks in a subdirectory with the machine name given to
        // sysfile_init, so the palette file must go into C64 below the root.
        archdep_mkdir((root_ + "/C64").c_str(), 0755);
        // Directory is a resource registered by sysfile_resources_init, so it can be set only
        // after that call.
        ASSERT_EQ(resources_set_string("Directory", root_.c_str()), 0);

        canvas_ = video_canvas_new();
        video_render_config_t *c = canvas_->render_config;
        c->saturation = c->contrast = c->brightness = c->gamma = c->tint = 1000;
        canvas_->viewport->is_pal = 1;
        video_canvas_set_color_defs(canvas_, &defs_);
        c->external_palette = 1;
        // Allocated with lib_strdup because TearDown frees it with lib_free. The name has no
        // extension; the file it finds is two.opl.
        c->external_palette_name = lib_strdup("two");
    }
    void TearDown() override
    {
        video_palette_release(canvas_->palette);
        // The name is not released with the canvas, so it is freed here while the canvas can still
        // be read.
        lib_free(canvas_->render_config->external_palette_name);
        video_canvas_delete(canvas_);
        sysfile_shutdown();
        video_test::end_registry();
    }

    static constexpr video_color_def_t colours_[2] = {{0, 0, 0, 0, "Black"},
                                                      {256, 0, 0, 0, "White"}};
    static constexpr video_palette_def_t defs_ = {2, colours_, nullptr, nullptr, 0, 0};
    std::string root_;
    video_canvas_t *canvas_ = nullptr;
};

TEST_F(ExternalPalette, ColoursComeFromTheFile)
{
    // One colour per row as hexadecimal red, green and blue, in the order of the colour indices.
    okra_test::write_file(root_ + "/C64/two.opl", "20 40 C0\nF0 80 10\n");
    ASSERT_EQ(video_colors_rebuild(canvas_), 0);
    EXPECT_EQ(canvas_->render_config->external_palette, 1);
    const palette_entry_t &e = canvas_->palette->entries[0];
    // The file colours pass through Y/U/V and back to RGB, which can shift a component by one.
    EXPECT_NEAR(e.red, 0x20, 1);
    EXPECT_NEAR(e.green, 0x40, 1);
    EXPECT_NEAR(e.blue, 0xc0, 1);
    EXPECT_NEAR(canvas_->palette->entries[1].red, 0xf0, 1);
}

TEST_F(ExternalPalette, MissingFileFallsBackToInternalColours)
{
    // A missing file does not make the rebuild fail: it returns 0, logs the name and clears the
    // setting, so that the internal colours are used.
    ASSERT_EQ(video_colors_rebuild(canvas_), 0);
    EXPECT_EQ(canvas_->render_config->external_palette, 0);
    EXPECT_TRUE(logged("Palette not found: `two'."));
    // White has luma 256, one above the component range, and is limited to 255.
    EXPECT_EQ(canvas_->palette->entries[1].red, 255);  // white from the definitions
    EXPECT_EQ(canvas_->palette->entries[0].blue, 0);
}

}  // namespace
