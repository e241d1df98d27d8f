// The sound widgets in-process on the test's X display (skipped without
// one), over settings the test registers under the SID front end's and the
// sound core's names: the mixer's filter sliders follow the SID model family
// and the engine, its "Reset" puts back the volume and the shown family's
// filter only; a filter box row's reset button puts back its own setting;
// the SID model box writes "SidModel" and tells its callback.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "ui/widgets/mixer_widget.h"
#include "ui/settings/sid_widgets.h"
#include "ui/window_support.h"

namespace {

int values[9];

int set_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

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

int setting(const char *name)
{
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

class SoundWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(settings), 0);
        ASSERT_EQ(resources_set_defaults(), 0);  // the values of a test before
    }
    void TearDown() override
    {
        if (widget_ != nullptr) {
            gtk_widget_destroy(widget_);
            g_object_unref(widget_);
        }
        if (!IsSkipped()) {
            resources_shutdown();
        }
    }
    void keep(GtkWidget *w)
    {
        ASSERT_NE(w, nullptr);
        widget_ = w;
        g_object_ref_sink(widget_);
    }

    // The mixer's visible rows below the header: label, "*" after a slider
    // that is not available.
    std::string mixer_rows()
    {
        std::string out;
        for (int row = 1;; row++) {
            GtkWidget *label = gtk_grid_get_child_at(GTK_GRID(widget_), 0, row);
            GtkWidget *scale = gtk_grid_get_child_at(GTK_GRID(widget_), 1, row);
            if (label == nullptr) {
                return out;
            }
            if (gtk_widget_get_visible(label) && gtk_widget_get_visible(scale)) {
                out += std::string(out.empty() ? "" : ", ") + gtk_label_get_text(GTK_LABEL(label))
                       + (gtk_widget_get_sensitive(scale) ? "" : "*");
            }
        }
    }

    GtkWidget *widget_ = nullptr;
};

TEST_F(SoundWidgets, MixerFilterSlidersFollowTheModelFamilyAndTheEngine)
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
    keep(mixer_widget_create(true, GTK_ALIGN_END));
    for (const Case &c : cases) {
        resources_set_int("SidModel", c.model);
        resources_set_int("SidEngine", c.engine);
        mixer_widget_sid_model_changed();
        EXPECT_EQ(mixer_rows(), c.rows) << c.model << " " << c.engine;
    }
}

TEST_F(SoundWidgets, MixerResetPutsBackTheVolumeAndTheShownFilter)
{
    resources_set_int("SidModel", 1);
    keep(mixer_widget_create(true, GTK_ALIGN_END));
    const char *const changed[] = {"SoundVolume",         "SidCsidPassband",
                                   "SidCsidGain",         "SidCsidFilterBias",
                                   "SidCsid8580Passband", "SidCsid8580Gain",
                                   "SidCsid8580FilterBias"};
    const int moved[] = {40, 10, 91, -2000, 20, 92, 3000};
    for (size_t i = 0; i < std::size(changed); i++) {
        resources_set_int(changed[i], moved[i]);
    }
    GtkWidget *reset = gtk_grid_get_child_at(GTK_GRID(widget_), 1, 0);
    ASSERT_TRUE(GTK_IS_BUTTON(reset));
    gtk_button_clicked(GTK_BUTTON(reset));
    const int expected[] = {100, 10, 91, -2000, 90, 97, 0};
    for (size_t i = 0; i < std::size(changed); i++) {
        EXPECT_EQ(setting(changed[i]), expected[i]) << changed[i];
    }
}

const csid_filter_row_t filter_rows[] = {
    {"passband", "SidCsidPassband", 0, 90, 0.0, 90.0, 1.0, "%3.0f%%"},
    {"bias", "SidCsidFilterBias", -5000, 5000, -5.0, 5.0, 0.01, "%+1.2fmV"},
    {nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0, nullptr}};

std::vector<int> models_told;

void on_model(int model)
{
    models_told.push_back(model);
}

// A row's reset button puts back that row's setting alone.
TEST_F(SoundWidgets, FilterRowResetPutsBackItsOwnSetting)
{
    keep(csid_filter_widget_create(filter_rows, "Test filter"));
    resources_set_int("SidCsidPassband", 10);
    resources_set_int("SidCsidFilterBias", -2500);
    GtkWidget *bias_reset = gtk_grid_get_child_at(GTK_GRID(widget_), 2, 2);
    ASSERT_TRUE(GTK_IS_BUTTON(bias_reset));
    gtk_button_clicked(GTK_BUTTON(bias_reset));
    EXPECT_EQ(setting("SidCsidFilterBias"), 500);
    EXPECT_EQ(setting("SidCsidPassband"), 10);
}

// Picking a model writes "SidModel" and tells the box's callback; sync shows
// the setting's model without telling anyone; set_index picks as a click does.
TEST_F(SoundWidgets, SidModelBox)
{
    models_told.clear();
    keep(sid_model_widget_create(nullptr));
    sid_model_widget_set_callback(widget_, on_model);
    GtkWidget *group = gtk_grid_get_child_at(GTK_GRID(widget_), 0, 1);
    auto button = [&](int n) {
        return GTK_TOGGLE_BUTTON(gtk_grid_get_child_at(GTK_GRID(group), 0, n));
    };
    EXPECT_TRUE(gtk_toggle_button_get_active(button(0)));

    gtk_button_clicked(GTK_BUTTON(button(2)));  // "8580 + digi boost"
    EXPECT_EQ(setting("SidModel"), 2);
    EXPECT_EQ(models_told, std::vector<int>{2});

    resources_set_int("SidModel", 1);
    sid_model_widget_sync(widget_);
    EXPECT_TRUE(gtk_toggle_button_get_active(button(1)));
    EXPECT_EQ(models_told, std::vector<int>{2});
    sid_model_widget_set_index(widget_, 0);
    EXPECT_TRUE(gtk_toggle_button_get_active(button(0)));
    EXPECT_EQ(setting("SidModel"), 0);
    EXPECT_EQ(models_told, (std::vector<int>{2, 0}));
}

}  // namespace
