// The SID page's filter box and the machine model page's SID model box
// in-process on the test's X display (skipped without one), over settings
// the test registers under the SID front end's names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "framework/resources.h"
#include "ui/sid_widgets.h"
#include "ui/window_support.h"

namespace {

int values[4];

int set_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

#define SETTING(name, factory, slot) \
    {name, factory, RES_SHARING_LOCAL, 0, &values[slot], set_value, &values[slot]}
const resource_int_t settings[] = {SETTING("SidModel", 0, 0), SETTING("SidEngine", 1, 1),
                                   SETTING("TestPassband", 90, 2), SETTING("TestBias", 500, 3),
                                   RESOURCE_INT_LIST_END};
#undef SETTING

const csid_filter_row_t rows[] = {
    {"passband", "TestPassband", 0, 90, 0.0, 90.0, 1.0, "%3.0f%%"},
    {"bias", "TestBias", -5000, 5000, -5.0, 5.0, 0.01, "%+1.2fmV"},
    {nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0, nullptr}};

std::vector<int> models_told;

void on_model(int model)
{
    models_told.push_back(model);
}

int setting(const char *name)
{
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

class SidWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(settings), 0);
        models_told.clear();
    }
    void TearDown() override
    {
        if (widget_ != nullptr) {
            gtk_widget_destroy(widget_);
            g_object_unref(widget_);
            resources_shutdown();
        }
    }
    void keep(GtkWidget *w)
    {
        widget_ = w;
        g_object_ref_sink(widget_);
    }

    GtkWidget *widget_ = nullptr;
};

// A row's reset button puts back that row's setting alone.
TEST_F(SidWidgets, FilterRowResetPutsBackItsOwnSetting)
{
    keep(csid_filter_widget_create(rows, "Test filter"));
    resources_set_int("TestPassband", 10);
    resources_set_int("TestBias", -2500);
    GtkWidget *bias_reset = gtk_grid_get_child_at(GTK_GRID(widget_), 2, 2);
    ASSERT_TRUE(GTK_IS_BUTTON(bias_reset));
    gtk_button_clicked(GTK_BUTTON(bias_reset));
    EXPECT_EQ(setting("TestBias"), 500);
    EXPECT_EQ(setting("TestPassband"), 10);
}

// Picking a model writes "SidModel" and tells the box's callback; sync shows
// the setting's model without telling anyone; set_index picks as a click does.
TEST_F(SidWidgets, SidModelBox)
{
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
