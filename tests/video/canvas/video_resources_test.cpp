// Per-chip video settings and options: names built from the chip prefix,
// factory values, limits, the refusal of "Filter", "AspectMode" values that
// are no mode, the aspect ratio text, double size, and the
// capability-dependent settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "video/canvas/video_internal.h"
#include "video_test_support.h"

namespace {

// The start value -12345 is one that no test here expects. EXPECT_EQ records a failed read but
// lets the function go on, so if the read leaves the variable untouched, the caller's comparison
// fails too.
int get(const char *name)
{
    int value = -12345;
    EXPECT_EQ(resources_get_int(name, &value), 0) << name;
    return value;
}

std::string get_text(const char *name)
{
    const char *value = nullptr;
    EXPECT_EQ(resources_get_string(name, &value), 0) << name;
    // Building a std::string from a null pointer is undefined, so null becomes a visible marker
    // that a comparison can report.
    return value != nullptr ? value : "<null>";
}

class ChipSettings : public ::testing::Test {
protected:
    // The order matters: the registry and the command line have to exist before the chip adds its
    // settings and options. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        video_test::fresh_registry();
        ASSERT_EQ(cmdline_init(), 0);
        cap_ = video_test::vicii_cap();
        canvas_ = new_canvas(&cap_);
        ASSERT_EQ(video_chip_settings_register("VICII", canvas_, &cap_), 0);
        ASSERT_EQ(video_chip_options_register("VICII", &cap_), 0);
    }
    void TearDown() override
    {
        // Either pointer may be null: other_ is set by only one test, and canvas_ stays null if
        // SetUp stops early. The palette is reached through the canvas, so the canvas is deleted
        // last of the three. The command line and registry go after both canvases.
        for (video_canvas_t *c : {canvas_, other_}) {
            if (c != nullptr) {
                video_chip_settings_release(c);
                video_palette_release(c->palette);
                video_canvas_delete(c);
            }
        }
        cmdline_shutdown();
        video_test::end_registry();
    }
    static video_canvas_t *new_canvas(video_chip_cap_t *cap)
    {
        video_canvas_t *c = video_canvas_new();
        video_test::set_pal_geometry(c->geometry);
        // The visible size is the base of the host size in the resize test: 384 by 272 at scale 1,
        // 768 by 544 at scale 2.
        c->draw_buffer->visible_width = 384;
        c->draw_buffer->visible_height = 272;
        return c;
    }
    // Takes the arguments without the program name and puts one in front. The vector is a copy
    // because argv points into its strings: {"-VICIIfilter", "3"} becomes three strings, argc 3
    // and four pointers, the last one null.
    int parse(std::vector<std::string> args)
    {
        args.insert(args.begin(), "okra");
        std::vector<char *> argv;
        // The loop variable must be a reference; pointers into a per-iteration copy would dangle.
        // For the same reason args must not grow or shrink once the first pointer is taken.
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(args.size());
        return cmdline_parse(&argc, argv.data());
    }

    video_chip_cap_t cap_{};
    video_canvas_t *canvas_ = nullptr;
    video_canvas_t *other_ = nullptr;
};

TEST_F(ChipSettings, FactoryValues)
{
    const video_render_config_t *c = canvas_->render_config;
    struct Case {
        const char *name;
        int value;
        // Copied from the render configuration while the table is being built, so it holds the
        // state that registration left. Each case then checks the setting and the field behind it
        // separately.
        int field;
    } cases[] = {
        {"VICIIFilter", 1, c->filter},
        {"VICIIDoubleSize", 1, c->double_size},
        {"VICIIDoubleScan", 1, c->double_scan},
        {"VICIIExternalPalette", 0, c->external_palette},
        {"VICIIColorSaturation", 1250, c->saturation},
        {"VICIIColorContrast", 1250, c->contrast},
        {"VICIIColorBrightness", 1000, c->brightness},
        {"VICIIColorGamma", 1000, c->gamma},
        {"VICIIColorTint", 1000, c->tint},
        {"VICIIPALScanLineShade", 750, c->scanline_shade},
        {"VICIIPALBlur", 500, c->blur},
        {"VICIIPALOddLinePhase", 1250, c->oddline_phase},
        {"VICIIPALOddLineOffset", 750, c->oddline_offset},
        {"VICIIPALDelaylineType", 0, c->delayline_type},
        {"VICIIAudioLeak", 0, c->audio_leak},
        {"VICIIShowStatusbar", 1, c->show_statusbar},
        {"VICIIAspectMode", 2, c->aspect_mode},
        {"VICIIGLFilter", 2, c->gl_filter},
        {"VICIIVSync", 1, c->vsync},
        {"VICIIFullscreen", 0, c->fullscreen},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(get(k.name), k.value) << k.name;
        EXPECT_EQ(k.field, k.value) << k.name;
    }
    // Mode and scale are not settings of their own here; they follow from the factory double size
    // of 1.
    EXPECT_EQ(c->render_mode, VIDEO_RENDER_PAL_NTSC_2X2);
    EXPECT_EQ(c->scale_x, 2);
    EXPECT_EQ(c->scale_y, 2);
    EXPECT_EQ(std::string(c->chip_name), "VICII");
    EXPECT_EQ(get_text("VICIIPaletteFile"), "mirel-pal");
    EXPECT_EQ(get_text("VICIIAspectRatio"), "1.000000");
    EXPECT_DOUBLE_EQ(c->aspect_ratio, 1.0);
}

TEST_F(ChipSettings, RangedValuesAreLimitedAndMarkTheColoursStale)
{
    // Values out of range are not refused: the call returns 0 and the nearest limit is stored.
    // Gamma 5000 reads back as 4000 and -3 as 0, while brightness 1500 lies within its range and
    // stays.
    struct Case {
        const char *name;
        int set;
        int read;
    } cases[] = {
        {"VICIIColorGamma", 5000, 4000},     {"VICIIColorGamma", -3, 0},
        {"VICIIColorSaturation", 2001, 2000}, {"VICIIColorTint", -1, 0},
        {"VICIIPALBlur", 1200, 1000},        {"VICIIPALScanLineShade", 1001, 1000},
        {"VICIIPALOddLineOffset", 9999, 2000}, {"VICIIColorBrightness", 1500, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.set);
        // Set by hand before each case, because the flag left at 0 by the previous case would
        // otherwise let a setter pass that never clears it.
        canvas_->render_config->tables.updated = 1;
        EXPECT_EQ(resources_set_int(c.name, c.set), 0);
        EXPECT_EQ(get(c.name), c.read);
        EXPECT_EQ(canvas_->render_config->tables.updated, 0);
    }
}

TEST_F(ChipSettings, FilterRefusesUnknownValuesAndScale2xNeedsDoubleSize)
{
    EXPECT_EQ(resources_set_int("VICIIFilter", 3), -1);
    EXPECT_EQ(resources_set_int("VICIIFilter", -1), -1);
    EXPECT_EQ(get("VICIIFilter"), 1);

    // Double size is switched off first, so the 1 read further down can only come from setting the
    // filter to 2.
    ASSERT_EQ(resources_set_int("VICIIDoubleSize", 0), 0);
    EXPECT_EQ(resources_set_int("VICIIFilter", 2), 0);
    EXPECT_EQ(get("VICIIFilter"), 2);
    EXPECT_EQ(get("VICIIDoubleSize"), 1);
    EXPECT_EQ(canvas_->render_config->render_mode, VIDEO_RENDER_PAL_NTSC_2X2);
}

TEST_F(ChipSettings, ChipWithoutDoubleSizeOrPalEmulation)
{
    // Static because the fixture releases other_ in TearDown, after the test body has returned and
    // its ordinary locals are gone.
    static video_chip_cap_t plain = [] {
        video_chip_cap_t c = video_test::vicii_cap();
        c.double_size_allowed = 0;
        c.double_scan_allowed = 0;
        c.pal_emulation = 0;
        return c;
    }();
    // Stored in the fixture before the first ASSERT, so TearDown frees the canvas even when
    // registration fails. VICII stays registered beside it, kept apart by the name prefix.
    other_ = new_canvas(&plain);
    ASSERT_EQ(video_chip_settings_register("TED", other_, &plain), 0);
    ASSERT_EQ(video_chip_options_register("TED", &plain), 0);
    for (const char *name : {"TEDPALOddLinePhase", "TEDPALOddLineOffset", "TEDPALDelaylineType",
                             "TEDDoubleSize", "TEDDoubleScan"}) {
        EXPECT_FALSE(resources_exists(name)) << name;
    }
    for (const char *option : {"-TEDoddlinesphase", "-TEDoddlinesoffset",
                               "-TEDcrtdelaylinetype", "-TEDdsize", "+TEDdscan"}) {
        EXPECT_FALSE(cmdline_option_exists(option)) << option;
    }
    // A counter-check: the options of this chip were registered under its prefix, so the absences
    // above come from the capabilities and not from a registration that did nothing.
    EXPECT_TRUE(cmdline_option_exists("-TEDgamma"));
    EXPECT_EQ(other_->render_config->render_mode, VIDEO_RENDER_PAL_NTSC_1X1);

    // Scale2x cannot get double size here: refused, the filter stays.
    EXPECT_EQ(resources_set_int("TEDFilter", 2), -1);
    EXPECT_EQ(get("TEDFilter"), 1);
}

TEST_F(ChipSettings, AspectRatioTextAndMode)
{
    // Every text is accepted and then rewritten from the stored number with six decimals. Numbers
    // are limited to 0.5 to 2.0, so "3" gives 2.000000, and "1.5x" counts up to the x. Since "nan"
    // follows 1.5, its 1.0 shows a reset rather than an old value kept; a NaN fails ordered
    // comparisons, so limiting alone may not catch it.
    struct Case {
        const char *set;
        const char *text;
        double value;
    } cases[] = {
        {"abc", "1.000000", 1.0}, {"3", "2.000000", 2.0},   {"0.75", "0.750000", 0.75},
        {"0.1", "0.500000", 0.5}, {"1.5x", "1.500000", 1.5}, {"nan", "1.000000", 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(resources_set_string("VICIIAspectRatio", c.set), 0);
        EXPECT_EQ(get_text("VICIIAspectRatio"), c.text);
        EXPECT_DOUBLE_EQ(canvas_->render_config->aspect_ratio, c.value);
    }

    // A value that is no mode is taken without effect: the mode stays.
    EXPECT_EQ(resources_set_int("VICIIAspectMode", 1), 0);
    // The mode was set to 1 just before, which differs from the factory value 2, so a fall back to
    // the default would be noticed.
    for (int bad : {3, 5, -1}) {
        EXPECT_EQ(resources_set_int("VICIIAspectMode", bad), 0) << bad;
        EXPECT_EQ(get("VICIIAspectMode"), 1) << bad;
        EXPECT_EQ(canvas_->render_config->aspect_mode, 1) << bad;
    }
}

TEST_F(ChipSettings, HostSettingsAreStoredAsTheHostSees)
{
    // Flags are limited to 0 and 1 rather than tested for non-zero: 5 reads back as 1 but -1 as 0.
    // The GL filter is limited to 0 to 2 in the same way.
    struct Case {
        const char *name;
        int set;
        int read;
    } cases[] = {
        {"VICIIGLFilter", 7, 2}, {"VICIIGLFilter", -4, 0}, {"VICIIFlipX", 5, 1},
        {"VICIIFlipY", -1, 0},   {"VICIIRotate", 1, 1},    {"VICIIVSync", 0, 0},
        {"VICIIFullscreen", 3, 1}, {"VICIIShowStatusbar", 0, 0}, {"VICIIAudioLeak", 9, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.set);
        EXPECT_EQ(resources_set_int(c.name, c.set), 0);
        EXPECT_EQ(get(c.name), c.read);
    }
}

TEST_F(ChipSettings, DoubleSizeSelectsRenderModeAndResizesTheCanvas)
{
    // The host size follows the scale only while this is set; the end of the test switches it off
    // to show the difference.
    canvas_->viewport->update_enabled = 1;
    struct Case {
        int flag;
        int mode;
        int scale;
        // The first case starts from the factory value 1, so all three steps are real changes, and
        // the last one shows that the canvas also shrinks again.
        unsigned int host_width;
    } cases[] = {{0, 1, 1, 384}, {1, 2, 2, 768}, {0, 1, 1, 384}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        EXPECT_EQ(resources_set_int("VICIIDoubleSize", c.flag), 0);
        const video_render_config_t *config = canvas_->render_config;
        EXPECT_EQ(config->render_mode, c.mode);
        EXPECT_EQ(config->scale_x, c.scale);
        EXPECT_EQ(config->scale_y, c.scale);
        EXPECT_EQ(canvas_->draw_buffer->host_width, c.host_width);
        EXPECT_EQ(canvas_->draw_buffer->host_height, 272u * c.scale);
    }

    // Before the raster engine enables updates the canvas is not resized.
    canvas_->viewport->update_enabled = 0;
    // The loop ended at double size 0 and width 384. Turning it on now changes the scale to 2, but
    // the width stays 384 instead of becoming 768.
    EXPECT_EQ(resources_set_int("VICIIDoubleSize", 1), 0);
    EXPECT_EQ(canvas_->render_config->scale_x, 2);
    EXPECT_EQ(canvas_->draw_buffer->host_width, 384u);
}

TEST_F(ChipSettings, OptionsSetTheChipSettings)
{
    // A plus sign switches a flag off, and values pass through the same limits as the settings, so
    // gamma 5000 ends as 4000. The filter is set to 0 here; a filter of 2 would turn double size
    // on again and spoil the check of +VICIIdsize.
    ASSERT_EQ(parse({"-VICIIflipx", "-VICIIgamma", "5000", "+VICIIdsize", "-VICIIfilter", "0",
                     "-VICIIextpal", "-VICIIpalette", "custom", "-VICIIaspect", "0.8",
                     "+VICIIvsync", "-VICIIcrtdelaylinetype", "1"}),
              0);
    EXPECT_EQ(get("VICIIFlipX"), 1);  // the option names the setting "FLipX"
    EXPECT_EQ(get("VICIIColorGamma"), 4000);
    EXPECT_EQ(get("VICIIDoubleSize"), 0);
    EXPECT_EQ(get("VICIIFilter"), 0);
    EXPECT_EQ(get("VICIIExternalPalette"), 1);
    EXPECT_EQ(get_text("VICIIPaletteFile"), "custom");
    EXPECT_EQ(get_text("VICIIAspectRatio"), "0.800000");
    EXPECT_EQ(get("VICIIVSync"), 0);
    EXPECT_EQ(get("VICIIPALDelaylineType"), 1);
    // A refused setting makes the whole parse fail, unlike the aspect mode below, which is
    // accepted and leaves the earlier 0 in place.
    EXPECT_LT(parse({"-VICIIfilter", "3"}), 0);
    // an aspect mode that is no mode does not end the start-up
    EXPECT_EQ(parse({"-VICIIaspectmode", "0"}), 0);
    EXPECT_EQ(parse({"-VICIIaspectmode", "5"}), 0);
    EXPECT_EQ(get("VICIIAspectMode"), 0);
}

}  // namespace
