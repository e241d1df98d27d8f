// The accessibles of destroyed widgets as the accessibility bridge meets
// them: it keeps an accessible alive for a while after handing it to a
// client, and asks for its state set when the next client reads its cache.
// In-process on the test's X display (skipped without one). The guard stays
// installed for the rest of the program, as in the emulator.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ui/core/okra_gtk3.h"
#include "ui/window_support.h"

namespace {

class Accessibles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        okra_gtk3_guard_defunct_accessibles();
    }
};

struct Kind {
    const char *what;
    GtkWidget *(*make)(void);
};

const Kind kinds[] = {
    {"spin button", [] { return gtk_spin_button_new_with_range(0, 7, 1); }},
    {"entry", [] { return gtk_entry_new(); }},
    {"label", [] { return gtk_label_new("SID #2"); }},
    {"button", [] { return gtk_button_new_with_label("Reset"); }},
    {"check button", [] { return gtk_check_button_new_with_label("Enable"); }},
    {"radio button", [] { return gtk_radio_button_new_with_label(nullptr, "6581"); }},
    {"link button", [] { return gtk_link_button_new("https://example.org/"); }},
    {"menu button", [] { return gtk_menu_button_new(); }},
    {"expander", [] { return gtk_expander_new("More"); }},
    {"check menu item", [] { return gtk_check_menu_item_new_with_label("Mixer"); }},
    {"radio menu item", [] { return gtk_radio_menu_item_new_with_label(nullptr, "PAL"); }},
    {"volume button", [] { return gtk_volume_button_new(); }},
    {"window", [] { return gtk_window_new(GTK_WINDOW_TOPLEVEL); }},
};

// A widget's accessible still held (as by the bridge) after the widget is
// destroyed reports itself defunct.
TEST_F(Accessibles, DestroyedWidgetsReportDefunct)
{
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        GtkWidget *widget = k.make();
        g_object_ref_sink(widget);
        AtkObject *accessible = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(widget)));
        gtk_widget_destroy(widget);
        g_object_unref(widget);
        AtkStateSet *set = atk_object_ref_state_set(accessible);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(atk_state_set_contains_state(set, ATK_STATE_DEFUNCT));
        g_object_unref(set);
        g_object_unref(accessible);
    }
}

// Live widgets answer as before, through their classes' whole chain: a
// radio button's state comes from the toggle button's and the button's
// functions, an entry's from its own.
TEST_F(Accessibles, LiveWidgetsKeepTheirStates)
{
    struct Case {
        const char *what;
        GtkWidget *widget;
        AtkStateType state;
        bool has;
    } cases[] = {
        {"active radio button", gtk_radio_button_new_with_label(nullptr, "8580"),
         ATK_STATE_CHECKED, true},
        {"inactive check button", gtk_check_button_new_with_label("Off"), ATK_STATE_CHECKED,
         false},
        {"spin button", gtk_spin_button_new_with_range(0, 7, 1), ATK_STATE_EDITABLE, true},
        {"insensitive button", gtk_button_new_with_label("Reset"), ATK_STATE_SENSITIVE, false},
        {"label", gtk_label_new("Volume"), ATK_STATE_DEFUNCT, false},
    };
    gtk_widget_set_sensitive(cases[3].widget, FALSE);
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_object_ref_sink(c.widget);
        AtkStateSet *set = atk_object_ref_state_set(gtk_widget_get_accessible(c.widget));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(atk_state_set_contains_state(set, c.state) != FALSE, c.has);
        g_object_unref(set);
        gtk_widget_destroy(c.widget);
        g_object_unref(c.widget);
    }
}

}  // namespace
