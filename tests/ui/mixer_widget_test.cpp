// The mixer controls in-process on the test's X display (skipped without
// one), over settings the test registers under the sound core's names: the
// filter sliders follow the SID model family and the engine, and "Reset"
// puts back the volume and the shown family's filter only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/resources.h"
#include "ui/mixer_widget.h"
#include "ui/window_support.h"

namespace {

// These tests build the mixer grid without a window and compare it with settings kept in this
// array. Writes made through the resource calls land here by way of set_value, and reads through
// those calls get the same slots. The fixture registers the settings before a test builds the
// widget. One test changes the model and engine and reads the grid back as text; the other clicks
// the button in the header row and reads the settings back.
int values[9];

// Stores any value without a range check and tells no widget about it, so a test that changes the
// model on a live mixer has to notify it itself.
int set_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

// The slot appears twice, as the address the value is read from and as the param set_value writes
// to; both must name the same element. Each setting needs its own slot below 9.
#define SETTING(name, factory, slot) \
    {name, factory, RES_SHARING_LOCAL, 0, &values[slot], set_value, &values[slot]}
const resource_int_t settings[] = {SETTING("SidModel", 0, 0),
                                   SETTING("SidEngine", 1, 1),
                                   SETTING("SoundVolume", 100, 2),
                                   SETTING("SidCsidPassband", 90, 3),
                                   SETTING("SidCsidGain", 97, 4),
                                   SETTING("SidCsidFilterBias", 500, 5),
                                   SETTING("SidCsid8580Passband", 90, 6),
                                   SETTING("SidCsid8580Gain", 97, 7),
                                   SETTING("SidCsid8580FilterBias", 0, 8),
                                   RESOURCE_INT_LIST_END};
#undef SETTING

class Mixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(settings), 0);
    }
    void TearDown() override
    {
        // After a skip in SetUp mixer_ is still null, so a registry that was never set up is not
        // shut down.
        if (mixer_ != nullptr) {
            gtk_widget_destroy(mixer_);
            g_object_unref(mixer_);
            resources_shutdown();
        }
    }

    void make()
    {
        mixer_ = mixer_widget_create(true, GTK_ALIGN_END);
        ASSERT_NE(mixer_, nullptr);
        // Takes over the floating reference, so the pointer stays valid through gtk_widget_destroy
        // until TearDown drops it.
        g_object_ref_sink(mixer_);
    }

    // The labels of the visible rows below the header, and the
    // sensitivity of their sliders ("*" after an insensitive one).
    std::string rows()
    {
        std::string out;
        for (int row = 1;; row++) {
            GtkWidget *label = gtk_grid_get_child_at(GTK_GRID(mixer_), 0, row);
            GtkWidget *scale = gtk_grid_get_child_at(GTK_GRID(mixer_), 1, row);
            if (label == nullptr) {
                return out;
            }
            // A hidden row is passed over, while the first row without a label ends the walk. Both
            // checks read the widget's own flag, so they work although the grid is in no shown
            // window.
            if (gtk_widget_get_visible(label) && gtk_widget_get_visible(scale)) {
                out += std::string(out.empty() ? "" : ", ") + gtk_label_get_text(GTK_LABEL(label))
                       + (gtk_widget_get_sensitive(scale) ? "" : "*");
            }
        }
    }

    GtkWidget *mixer_ = nullptr;
};

TEST_F(Mixer, FilterSlidersFollowTheModelFamilyAndTheEngine)
{
    struct Case {
        int model, engine;
        const char *rows;
    } const cases[] = {
        {0, 1, "Volume, CSID 6581 Passband, CSID 6581 Gain, CSID 6581 Filter Bias"},
        {1, 1, "Volume, CSID 8580 Passband, CSID 8580 Gain, CSID 8580 Filter Bias"},
        {2, 1, "Volume, CSID 8580 Passband, CSID 8580 Gain, CSID 8580 Filter Bias"},
        {3, 1, "Volume, CSID 6581 Passband, CSID 6581 Gain, CSID 6581 Filter Bias"},
        {1, 0, "Volume, CSID 8580 Passband*, CSID 8580 Gain*, CSID 8580 Filter Bias*"},
    };
    make();
    for (const Case &c : cases) {
        resources_set_int("SidModel", c.model);
        resources_set_int("SidEngine", c.engine);
        // One mixer serves all the cases, so rows must also be hidden and shown again: models 0
        // and 3 show the 6581 rows, 1 and 2 the 8580 rows.
        mixer_widget_sid_model_changed();
        EXPECT_EQ(rows(), c.rows) << c.model << " " << c.engine;
    }
}

TEST_F(Mixer, ResetPutsBackTheVolumeAndTheShownFilter)
{
    // Set before the mixer is built, so it starts with the 8580 family and needs no change call.
    resources_set_int("SidModel", 1);
    make();
    const char *const changed[] = {"SoundVolume",         "SidCsidPassband",
                                   "SidCsidGain",         "SidCsidFilterBias",
                                   "SidCsid8580Passband", "SidCsid8580Gain",
                                   "SidCsid8580FilterBias"};
    // Each number differs from its factory value, so a reset setting can be told from a kept one:
    // SidCsidGain stays 91, SidCsid8580Gain goes from 92 back to 97.
    const int moved[] = {40, 10, 91, -2000, 20, 92, 3000};
    for (size_t i = 0; i < std::size(changed); i++) {
        resources_set_int(changed[i], moved[i]);
    }
    GtkWidget *reset = gtk_grid_get_child_at(GTK_GRID(mixer_), 1, 0);
    ASSERT_TRUE(GTK_IS_BUTTON(reset));
    gtk_button_clicked(GTK_BUTTON(reset));
    const int expected[] = {100, 10, 91, -2000, 90, 97, 0};
    for (size_t i = 0; i < std::size(changed); i++) {
        int v = 0;
        resources_get_int(changed[i], &v);
        EXPECT_EQ(v, expected[i]) << changed[i];
    }
}

}  // namespace
