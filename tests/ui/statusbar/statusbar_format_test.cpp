// The status bar's drive texts and LED colour, without a window.
#include <gtest/gtest.h>

#include <string>

#include "ui/statusbar/uistatusbar_internal.h"

namespace {

// Two half-tracks make one track, so 36 shows as 18.0 and the odd 37 as 18.5. Only the 1571 rows
// expect the side and a colon in front.
TEST(StatusBarFormat, TrackTextsFollowTheDriveType)
{
    struct {
        unsigned int half_track, side;
        int type;
        const char *want;
    } cases[] = {
        {36, 0, 1541, " 18.0"},
        {37, 0, 1541, " 18.5"},
        {71, 1, 1571, " 1:35.5"},  // two-sided: the side first
        {2, 0, 1571, " 0:01.0"},
        {80, 0, 1541, " 40.0"},
    };
    for (const auto &c : cases) {
        char text[16];
        statusbar_format_track(text, sizeof text, c.half_track, c.side, c.type);
        EXPECT_STREQ(text, c.want) << c.half_track << " " << c.type;
    }
}

// The index counts from unit 8, so 3 gives 11. Types 8250 and 4040 add the drive number even when
// it is 0; type 0 gives the bare unit number.
TEST(StatusBarFormat, UnitTextsNameTheDriveOfADualUnit)
{
    struct {
        unsigned int unit_index, drive;
        int type;
        const char *want;
    } cases[] = {{0, 0, 1541, "8"}, {1, 1, 8250, "9:1"}, {3, 0, 4040, "11:0"}, {2, 0, 0, "10"}};
    for (const auto &c : cases) {
        char text[8];
        statusbar_format_unit(text, sizeof text, c.unit_index, c.drive, c.type);
        EXPECT_STREQ(text, c.want) << c.type;
    }
}

// Colour 0 feeds red and colour 1 feeds green, each intensity counting in thousandths: 500 gives
// 0.5. An LED at intensity 0 adds nothing, so {0, 250} on two green LEDs gives 0.25.
TEST(StatusBarFormat, TwoFullLedsOfBothColoursMakeYellow)
{
    struct {
        int color[2], intensity[2];
        double red, green;
    } cases[] = {
        {{0, 1}, {1000, 1000}, 1.0, 1.0},
        {{0, 0}, {500, 0}, 0.5, 0.0},
        {{1, 1}, {0, 250}, 0.0, 0.25},
    };
    for (const auto &c : cases) {
        double red, green;
        statusbar_led_rgb(c.color, c.intensity, &red, &green);
        EXPECT_DOUBLE_EQ(red, c.red);
        EXPECT_DOUBLE_EQ(green, c.green);
    }
}

}  // namespace
