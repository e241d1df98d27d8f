// The RAM page's preview, rendered in-process on the test's X display
// (skipped without one) from the RAM settings the test registers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "framework/core/lib.h"
#include "framework/machine/ram.h"
#include "framework/settings/resources.h"
#include "ui/settings/settings_host.h"
#include "ui/window_support.h"

namespace {

std::string shown(GtkWidget *view)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string s = text;
    g_free(text);
    return s;
}

// Random bytes and bit flips in the pattern: showing it leaves the machine's
// random generator where it was, so the preview shows the same bytes every
// time.
TEST(SettingsRamPreview, LeavesTheMachinesRandomGeneratorAlone)
{
    if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
        GTEST_SKIP() << "no X display";
    }
    resources_init("C64");
    ASSERT_EQ(ram_resources_init(), 0);
    ASSERT_EQ(resources_set_int("RAMInitStartRandom", 16), 0);
    ASSERT_EQ(resources_set_int("RAMInitRepeatRandom", 256), 0);
    ASSERT_EQ(resources_set_int("RAMInitRandomChance", 100), 0);
    lib_rand_seed(1);
    uint64_t before = lib_rand_get_state();

    GtkWidget *view = g_object_ref_sink(gtk_text_view_new());
    settings_ram_preview_update(view);
    std::string first = shown(view);
    EXPECT_EQ(lib_rand_get_state(), before);
    settings_ram_preview_update(view);
    EXPECT_TRUE(shown(view) == first) << "the second preview shows other bytes";
    EXPECT_EQ(first.rfind("0000: ", 0), 0u) << first.substr(0, 60);
    EXPECT_NE(first.find("\n\n0100: "), std::string::npos);

    gtk_widget_destroy(view);
    g_object_unref(view);
    resources_set_defaults();
    resources_shutdown();
}

}  // namespace
