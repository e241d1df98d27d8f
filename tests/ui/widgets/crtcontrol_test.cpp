// The CRT sliders built in-process on the test's X display (skipped without
// one) with the chip's settings registered by the test: which rows the video
// standard shows and where they sit in both forms, and what the reset button
// writes for each kind of button release.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "support/test_support.h"
#include "ui/widgets/videowidgets.h"
#include "ui/window_support.h"

namespace {

int standard;
int crt_values[10];

int set_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// Factory values apart from the neutral ones, so that each write shows.
const resource_int_t crt_settings[] = {
    {"MachineVideoStandard", 1, RES_SHARING_LOCAL, 0, &standard, set_value, &standard},
    {"TESTColorBrightness", 1100, RES_SHARING_LOCAL, 0, &crt_values[0], set_value, &crt_values[0]},
    {"TESTColorContrast", 1250, RES_SHARING_LOCAL, 0, &crt_values[1], set_value, &crt_values[1]},
    {"TESTColorSaturation", 1250, RES_SHARING_LOCAL, 0, &crt_values[2], set_value, &crt_values[2]},
    {"TESTColorTint", 900, RES_SHARING_LOCAL, 0, &crt_values[3], set_value, &crt_values[3]},
    {"TESTColorGamma", 2200, RES_SHARING_LOCAL, 0, &crt_values[4], set_value, &crt_values[4]},
    {"TESTPALBlur", 500, RES_SHARING_LOCAL, 0, &crt_values[5], set_value, &crt_values[5]},
    {"TESTPALScanLineShade", 750, RES_SHARING_LOCAL, 0, &crt_values[6], set_value, &crt_values[6]},
    {"TESTPALOddLinePhase", 1250, RES_SHARING_LOCAL, 0, &crt_values[7], set_value, &crt_values[7]},
    {"TESTPALOddLineOffset", 750, RES_SHARING_LOCAL, 0, &crt_values[8], set_value, &crt_values[8]},
    {"TESTPALDelaylineType", 0, RES_SHARING_LOCAL, 0, &crt_values[9], set_value, &crt_values[9]},
    RESOURCE_INT_LIST_END};

const char *const suffixes[] = {"ColorBrightness", "ColorContrast", "ColorSaturation",
                                "ColorTint", "ColorGamma", "PALBlur", "PALScanLineShade",
                                "PALOddLinePhase", "PALOddLineOffset"};

class CrtControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(crt_settings), 0);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
            crt_control_widget_shutdown();
            resources_shutdown();
        }
    }

    GtkWidget *make(int video_standard, bool compact)
    {
        EXPECT_EQ(resources_set_int("MachineVideoStandard", video_standard), 0);
        GtkWidget *crt = crt_control_widget_create(nullptr, "TEST", compact);
        EXPECT_NE(crt, nullptr);
        gtk_container_add(GTK_CONTAINER(window_), crt);
        gtk_widget_show_all(window_);
        return crt;
    }

    GtkWidget *window_ = nullptr;
};

std::string text_at(GtkWidget *grid, int column, int row)
{
    GtkWidget *w = gtk_grid_get_child_at(GTK_GRID(grid), column, row);
    if (w == nullptr) {
        return "-";
    }
    if (GTK_IS_LABEL(w)) {
        return gtk_label_get_text(GTK_LABEL(w));
    }
    if (GTK_IS_SCALE(w)) {
        return "scale";
    }
    if (GTK_IS_CHECK_BUTTON(w)) {
        return gtk_button_get_label(GTK_BUTTON(w));
    }
    return "?";
}

// The grid as "label scale" cells row by row from row 1, the title row left out.
std::vector<std::string> layout(GtkWidget *grid, int columns)
{
    std::vector<std::string> rows;
    for (int row = 1; row < 13; row++) {
        std::string line;
        for (int column = 0; column < columns; column++) {
            line += (column ? " | " : "") + text_at(grid, column, row);
        }
        rows.push_back(line);
    }
    while (!rows.empty() && rows.back().find_first_not_of("-| ") == std::string::npos) {
        rows.pop_back();
    }
    return rows;
}

// Which rows each standard shows and where: the compact form pairs the rows
// by their place in the table, so NTSC's last slider sits alone on the left
// and PAL puts the delay-line button beside the last slider; the full form
// puts the button two rows below the last slider.
TEST_F(CrtControl, RowsFollowTheStandard)
{
    struct Case {
        int standard;
        bool compact;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {2, true,
         {"Brightness | scale | Contrast | scale", "Saturation | scale | Tint | scale",
          "Gamma | scale | Blur | scale", "Scanline shade | scale | - | -"}},
        {3, true,
         {"Brightness | scale | Contrast | scale", "Saturation | scale | Tint | scale",
          "Gamma | scale | Blur | scale", "Scanline shade | scale | - | -"}},
        {1, true,
         {"Brightness | scale | Contrast | scale", "Saturation | scale | Tint | scale",
          "Gamma | scale | Blur | scale", "Scanline shade | scale | Oddline phase | scale",
          "Oddline offset | scale | U-only Delayline | U-only Delayline"}},
        {4, false,
         {"Brightness | scale", "Contrast | scale", "Saturation | scale", "Tint | scale",
          "Gamma | scale", "Blur | scale", "Scanline shade | scale", "Oddline phase | scale",
          "Oddline offset | scale", "- | -", "U-only Delayline | U-only Delayline"}},
        {2, false,
         {"Brightness | scale", "Contrast | scale", "Saturation | scale", "Tint | scale",
          "Gamma | scale", "Blur | scale", "Scanline shade | scale"}},
    };
    for (const Case &c : cases) {
        GtkWidget *crt = make(c.standard, c.compact);
        EXPECT_EQ(layout(crt, c.compact ? 4 : 2), c.rows)
            << "standard " << c.standard << " compact " << c.compact;
        gtk_widget_destroy(crt);
    }
}

GtkWidget *reset_button(GtkWidget *crt)
{
    GtkWidget *title = gtk_grid_get_child_at(GTK_GRID(crt), 0, 0);
    return title != nullptr ? gtk_grid_get_child_at(GTK_GRID(title), 1, 0) : nullptr;
}

// The reset button: the right button, or a button with Shift or Control
// held, writes the neutral values and stops the event; a plain release lets
// the click through, which writes the factory values.
TEST_F(CrtControl, ResetButton)
{
    const std::vector<int> neutral{1000, 1000, 1000, 1000, 1000, 0, 1000, 1000, 1000};
    const std::vector<int> factory{1100, 1250, 1250, 900, 2200, 500, 750, 1250, 750};
    const std::vector<int> moved(9, 700);
    struct Case {
        guint button;
        guint state;
        bool click;  // the release lets a click through
        std::vector<int> expected;
    };
    const Case cases[] = {
        {3, 0, false, neutral},
        {1, GDK_SHIFT_MASK, false, neutral},
        {1, GDK_CONTROL_MASK, false, neutral},
        {1, GDK_BUTTON3_MASK, false, neutral},
        {1, 0, true, factory},
    };
    for (const Case &c : cases) {
        GtkWidget *crt = make(1, true);
        for (const char *s : suffixes) {
            ASSERT_EQ(resources_set_int_sprintf("TEST%s", 700, s), 0);
        }
        GtkWidget *button = reset_button(crt);
        ASSERT_NE(button, nullptr);
        GdkEvent *event = gdk_event_new(GDK_BUTTON_RELEASE);
        event->button.button = c.button;
        event->button.state = c.state;
        gboolean stopped = FALSE;
        g_signal_emit_by_name(button, "button-release-event", event, &stopped);
        gdk_event_free(event);
        EXPECT_EQ(stopped, !c.click) << c.button << " " << c.state;
        std::vector<int> values;
        for (int i = 0; i < 9; i++) {
            values.push_back(crt_values[i]);
        }
        EXPECT_EQ(values, c.click ? moved : c.expected) << c.button << " " << c.state;
        if (c.click) {
            gtk_button_clicked(GTK_BUTTON(button));
            values.clear();
            for (int i = 0; i < 9; i++) {
                values.push_back(crt_values[i]);
            }
            EXPECT_EQ(values, c.expected);
        }
        gtk_widget_destroy(crt);
    }
}

}  // namespace
