// The accessibles of entries and spin buttons whose widgets are gone, as the
// accessibility bridge still holds them for a while: they read as defunct.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "ui/window_support.h"

TEST(UiA11y, EntryAccessiblesOfDestroyedWidgetsReadAsDefunct)
{
    if (!okra_window::have_display()) {
        GTEST_SKIP() << "no X display";
    }
    okra_window::start_toolkit();
    struct Case {
        const char *kind;
        GtkWidget *widget;
    } cases[] = {
        {"entry", gtk_entry_new()},
        {"spin button", gtk_spin_button_new_with_range(0, 9, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_object_ref_sink(c.widget);
        AtkObject *accessible = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(c.widget)));
        AtkStateSet *alive = atk_object_ref_state_set(accessible);
        ASSERT_NE(alive, nullptr);
        EXPECT_FALSE(atk_state_set_contains_state(alive, ATK_STATE_DEFUNCT));
        g_object_unref(alive);
        gtk_widget_destroy(c.widget);
        g_object_unref(c.widget);
        AtkStateSet *gone = atk_object_ref_state_set(accessible);
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(atk_state_set_contains_state(gone, ATK_STATE_DEFUNCT));
        g_object_unref(gone);
        g_object_unref(accessible);
    }
}
