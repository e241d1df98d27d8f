// The status bar's recording widget in-process on the test's X display
// (skipped without one): the timeouts it keeps, read from the main context
// without running them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "ui/statusbar/uistatusbar.h"
#include "ui/statusbar/uistatusbar_internal.h"
#include "ui/window_support.h"

namespace {

int moved_off;  // the data of the sources counted

gboolean nothing(gpointer) { return G_SOURCE_REMOVE; }

// The sources of the default main context that carry `data`. Each counted
// one gets a callback that does nothing and carries `moved_off`, so it is
// not found again; its owner can still remove it.
int count_sources_of(gpointer data)
{
    int n = 0;
    while (GSource *source = g_main_context_find_source_by_user_data(nullptr, data)) {
        g_source_set_callback(source, nothing, &moved_off, nullptr);
        n++;
    }
    return n;
}

void destroy_counted(void)
{
    while (GSource *source = g_main_context_find_source_by_user_data(nullptr, &moved_off)) {
        g_source_destroy(source);
    }
}

class RecordingWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
    }
    void TearDown() override { destroy_counted(); }

    static GtkWidget *create()
    {
        GtkWidget *w = statusbar_recording_widget_create();
        g_object_ref_sink(w);
        return w;
    }
    static void destroy(GtkWidget *w)
    {
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
};

// However the statuses follow each other, an audio or video recording is
// counted by one per-second timeout; a stop adds the pending clear.
TEST_F(RecordingWidget, CountsARecordingOnce)
{
    struct {
        std::vector<int> statuses;
        int sources;
    } cases[] = {
        {{2}, 1},
        {{3}, 1},
        {{2, 3}, 1},     // video added to a running audio recording
        {{2, 0, 2}, 1},  // started again within the second of the stop
        {{2, 0}, 2},     // the count, which ends at its next tick, and the clear
        {{1}, 0},        // events: the event time reports count
    };
    for (const auto &c : cases) {
        GtkWidget *w = create();
        for (int status : c.statuses) {
            statusbar_recording_widget_set_status(w, status);
        }
        EXPECT_EQ(count_sources_of(w), c.sources) << c.statuses.size() << " statuses";
        destroy(w);
        destroy_counted();
    }
}

// Destroying the widget takes its count and its pending clear with it.
TEST_F(RecordingWidget, DestroyRemovesItsTimeouts)
{
    GtkWidget *w = create();
    statusbar_recording_widget_set_status(w, 2);
    statusbar_recording_widget_hide_after(w, 5);
    gtk_widget_destroy(w);
    EXPECT_EQ(count_sources_of(w), 0);
    g_object_unref(w);
}

}  // namespace
