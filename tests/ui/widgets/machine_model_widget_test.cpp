// The machine model list in-process on the test's X display (skipped
// without one), with a fake machine: a model query the test steers, a setter
// and a change handler that record their calls.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "ui/widgets/machine_model_widget.h"
#include "ui/window_support.h"

namespace {

int formed_model;            // what the query answers
std::vector<std::string> calls;  // "set N" and "changed N" in order

int query(void)
{
    return formed_model;
}

void setter(int model)
{
    calls.push_back("set " + std::to_string(model));
}

void handler(int model)
{
    calls.push_back("changed " + std::to_string(model));
}

const char *const names[] = {"C64 PAL", "C64C PAL", "C64 old PAL", "C64 NTSC", nullptr};

class MachineModelList : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        formed_model = 0;
        calls.clear();
        machine_model_widget_set_getter(query);
        machine_model_widget_set_setter(setter);
        machine_model_widget_set_names(names);
        machine_model_widget_set_handler(handler);
    }
    void TearDown() override
    {
        if (list_ != nullptr) {
            gtk_widget_destroy(list_);
            g_object_unref(list_);
        }
        machine_model_widget_set_getter(nullptr);
        machine_model_widget_set_setter(nullptr);
        machine_model_widget_set_names(nullptr);
        machine_model_widget_set_handler(nullptr);
    }

    // The list, made while the settings form `model`, with its signals.
    void make(int model)
    {
        formed_model = model;
        list_ = machine_model_widget_create();
        g_object_ref_sink(list_);
        machine_model_widget_connect_signals(list_);
    }

    GtkWidget *button(const char *label)
    {
        for (int row = 1;; row++) {
            GtkWidget *b = gtk_grid_get_child_at(GTK_GRID(list_), 0, row);
            if (b == nullptr) {
                return nullptr;
            }
            if (std::string(gtk_button_get_label(GTK_BUTTON(b))) == label) {
                return b;
            }
        }
    }

    std::string active()
    {
        for (int row = 1;; row++) {
            GtkWidget *b = gtk_grid_get_child_at(GTK_GRID(list_), 0, row);
            if (b == nullptr) {
                return "";
            }
            if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) {
                return gtk_button_get_label(GTK_BUTTON(b));
            }
        }
    }

    GtkWidget *list_ = nullptr;
};

// The button shown for what the query answers, made without telling anyone.
TEST_F(MachineModelList, ShowsTheModelTheSettingsForm)
{
    struct Case {
        int model;
        const char *shown;
    } const cases[] = {{0, "C64 PAL"}, {3, "C64 NTSC"}, {99, "Unknown"}, {-1, "Unknown"}};
    for (const Case &c : cases) {
        make(c.model);
        EXPECT_EQ(active(), c.shown) << c.model;
        EXPECT_TRUE(calls.empty()) << c.model;
        EXPECT_FALSE(gtk_widget_get_sensitive(button("Unknown"))) << c.model;
        gtk_widget_destroy(list_);
        g_object_unref(list_);
        list_ = nullptr;
    }
}

// Picking a model applies it, then tells the handler; a hand-made mix moves
// the list to "Unknown" on the next sync, which a click cannot select.
TEST_F(MachineModelList, PickingAndSyncing)
{
    make(0);
    gtk_button_clicked(GTK_BUTTON(button("C64 NTSC")));
    EXPECT_EQ(calls, (std::vector<std::string>{"set 3", "changed 3"}));
    EXPECT_EQ(active(), "C64 NTSC");

    calls.clear();
    formed_model = 3;
    machine_model_widget_sync(list_, true);  // already shown: the handler hears 0
    EXPECT_EQ(calls, (std::vector<std::string>{"changed 0"}));

    calls.clear();
    formed_model = 99;
    machine_model_widget_sync(list_, false);
    EXPECT_EQ(active(), "Unknown");
    EXPECT_TRUE(calls.empty());

    formed_model = 1;  // the settings form another model again
    machine_model_widget_sync(list_, false);
    EXPECT_EQ(active(), "C64C PAL");
    EXPECT_EQ(calls, (std::vector<std::string>{"set 1", "changed 1"}));
}

}  // namespace
