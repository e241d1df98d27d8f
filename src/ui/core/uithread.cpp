// The contract between the UI thread and the emulation thread: posted calls,
// main-lock guards around GTK handlers, blocking questions and the pause.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdarg>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "ui/window/canvas_host.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/core/uimainloop.h"

namespace {

// Moves work between the emulation thread and the UI thread. A caller that needs an answer resets
// an atomic, posts a function to the UI loop and sleeps frame by frame until that function has
// stored a value. These sleeps hand over the main lock, because GTK handlers connected through
// connect_guarded need it to run. The pause is a vsync callback that queues itself again for as
// long as pause_flag is set. Without GTK, messages go to the log and questions get a fixed answer.
const char *const ui_extend_image_question =
    "  The drive has written to tracks that are not included in the currently  \n"
    "  mounted image. Do you want to write those extra tracks into the current  \n"
    "  image?";

// -1 stands for "not answered yet" here and in extend_answer, so each must be reset before its
// question is posted.
std::atomic<int> jam_answer{-1};
std::atomic<bool> error_closed{false};
std::atomic<int> extend_answer{-1};
std::atomic<bool> pause_flag{false};
std::atomic<bool> monitor_request{false};
std::atomic<bool> frame_advance_pending{false};

// One sixtieth of a second with the main lock handed to the UI thread.
void sleep_a_frame(void)
{
    // With 1,000,000 ticks a second this is 16666 ticks.
    mainlock_yield_and_sleep((unsigned long)(tick_per_second() / 60));
}

// Allocated by post_text and owned by the posted call: show_text frees both the text and the
// struct.
struct posted_text {
    char *text;
    bool error;
};

void show_text(void *data)
{
    posted_text *p = static_cast<posted_text *>(data);
    if (p->error) {
        // The text goes in as an argument, not as the format, so a '%' in a file name stays
        // harmless to the formatting.
        okra_gtk3_message_error(nullptr, "OKRA Error", "%s", p->text);
    } else {
        okra_gtk3_message_info(nullptr, "OKRA Message", "%s", p->text);
    }
    lib_free(p->text);
    delete p;
}

void post_text(bool error, const char *format, va_list ap)
{
    // Formatted on the calling thread, since the va_list ends with the caller and cannot travel
    // with the posted call.
    char *text = lib_mvsprintf(format, ap);
    if (!ui_gtk_active()) {
        log_message(LOG_DEFAULT, "%s", text);
        lib_free(text);
        return;
    }
    // Dialog text is markup: a file name with '&' or '<' must show as written.
    gchar *escaped = g_markup_escape_text(text, -1);
    lib_free(text);
    // The escaped string belongs to GLib and the posted copy to lib, so each is freed by its own
    // allocator's function.
    posted_text *p = new posted_text{lib_strdup(escaped), error};
    g_free(escaped);
    ui_post(show_text, p);
}

void on_error_closed(GtkWidget *dialog, gpointer data)
{
    error_closed = true;
}

// The error dialog of ui_error_wait; its end is what the caller waits for.
void show_error_until_closed(void *data)
{
    char *text = static_cast<char *>(data);
    GtkWidget *dialog = okra_gtk3_message_error(nullptr, "OKRA Error", "%s", text);
    lib_free(text);
    // "destroy" comes however the dialog is closed, so the waiting side is released in each case.
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_error_closed), nullptr);
}

struct jam_request {
    char *message;
};

void ask_jam(void *data)
{
    jam_request *r = static_cast<jam_request *>(data);
    // The request lies on the waiting thread's stack. Storing the answer ends that wait, so
    // nothing may touch the request after this line.
    jam_answer = jam_dialog_run(GTK_WINDOW(ui_get_window_by_index(0)), r->message);
}

void ask_extend(void *data)
{
    // The emulation thread waits for an answer: no answer counts as "no".
    int answer = extend_image_dialog_run(GTK_WINDOW(ui_get_window_by_index(0)),
                                         ui_extend_image_question);
    // A stored -1 would look like "not answered yet" and keep the emulation thread waiting.
    extend_answer = answer == -1 ? 0 : answer;
}

void pause_loop(void *param)
{
    // These two calls come before the flag is looked at, so they also happen on the last run,
    // after the pause has been lifted.
    vsync_suspend_speed_eval();
    sound_suspend();
    if (!pause_flag) {
        return;
    }
    // The request is cleared before it is served and the callback is not queued again, yet
    // pause_flag stays set, so ui_pause_active still answers true.
    if (monitor_request) {
        monitor_request = false;
        monitor_request_entry();  // the monitor takes over the stop
        return;
    }
    sleep_a_frame();
    // Looked at again because the UI thread may have ended the pause during the sleep.
    if (pause_flag) {
        vsync_on_vsync_do(pause_loop, nullptr);
    }
}

void guard_enter(gpointer data, GClosure *closure)
{
    mainlock_obtain();
}

void guard_leave(gpointer data, GClosure *closure)
{
    mainlock_release();
}

gulong connect_guarded(gpointer instance, const char *signal, GCallback callback, gpointer data,
                       const char *description, bool swapped)
{
    GClosure *closure = swapped ? g_cclosure_new_swap(callback, data, nullptr)
                                : g_cclosure_new(callback, data, nullptr);
    gpointer text = const_cast<char *>(description);
    // GLib runs the guards right before and after the callback, so the lock is released even when
    // a handler returns early. The guards ignore the description they are given.
    g_closure_add_marshal_guards(closure, text, guard_enter, text, guard_leave);
    return g_signal_connect_closure(instance, signal, closure, FALSE);
}

}  // namespace

// Queues even when called on the UI thread, so func does not run inside this call; posted calls
// run in the order they were queued.
void ui_post(void (*func)(void *), void *data)
{
    ui_main_loop_post(func, data);
}

void ui_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    // The arguments can be walked only once, so just one of the two branches may use them.
    if (!ui_gtk_active()) {
        log_vout(LOG_DEFAULT, LOG_LEVEL_ERROR, format, ap);
    } else {
        post_text(true, format, ap);
    }
    va_end(ap);
}

void ui_message(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (!ui_gtk_active()) {
        log_vout(LOG_DEFAULT, LOG_LEVEL_MESSAGE, format, ap);
    } else {
        post_text(false, format, ap);
    }
    va_end(ap);
}

void ui_error_wait(const char *format, ...)
{
    if (!ui_gtk_active()) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    // Dialog text is markup: a file name with '&' or '<' must show as written.
    gchar *escaped = g_markup_escape_text(text, -1);
    lib_free(text);
    // Must come before the dialog exists, or the mark left by an earlier dialog would end the wait
    // at once.
    error_closed = false;
    if (mainlock_is_emu_thread()) {
        ui_post(show_error_until_closed, lib_strdup(escaped));
        while (!error_closed) {
            sleep_a_frame();
        }
    } else {
        // The UI thread cannot sleep here, as the dialog needs it to handle events; it turns GTK's
        // loop itself until the dialog is gone.
        show_error_until_closed(lib_strdup(escaped));
        while (!error_closed) {
            gtk_main_iteration();
        }
    }
    g_free(escaped);
}

int ui_jam_dialog(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *message = lib_mvsprintf(format, ap);
    va_end(ap);
    if (!ui_gtk_active()) {
        log_message(LOG_DEFAULT, "%s", message);
        lib_free(message);
        return 0;  // as in console mode: reset
    }
    jam_request request{message};
    jam_answer = -1;
    ui_post(ask_jam, &request);
    // There is no branch for the UI thread as in ui_error_wait: ask_jam runs from the UI loop, so
    // this wait belongs on the emulation thread.
    while (jam_answer == -1) {
        sleep_a_frame();
    }
    lib_free(message);
    return jam_answer;
}

int ui_extend_image_dialog(void)
{
    if (console_mode || !ui_gtk_active()) {
        // With nobody to ask the answer is 1, unlike the 0 that ask_extend stores for a dialog
        // closed without an answer.
        return 1;
    }
    if (mainlock_is_emu_thread()) {
        extend_answer = -1;
        ui_post(ask_extend, nullptr);
        while (extend_answer == -1) {
            sleep_a_frame();
        }
        return extend_answer;
    }
    extend_answer = extend_image_dialog_run(GTK_WINDOW(ui_get_window_by_index(0)),
                                            ui_extend_image_question);
    return extend_answer;
}

void ui_dispatch_events(void)
{
}

void ui_action_dispatch(ui_action_map_t *entry)
{
    // A posted action has not run yet when this returns, so the caller cannot count on its effect,
    // and the entry must stay valid until then. In all other cases the handler runs before the
    // return.
    if ((entry->uithread || entry->dialog) && mainlock_is_emu_thread()) {
        ui_post([](void *e) {
            auto *action = static_cast<ui_action_map_t *>(e);
            action->handler(action);
        }, entry);
        return;
    }
    entry->handler(entry);
}

gulong ui_signal_connect_locked(gpointer instance, const char *signal, GCallback callback,
                                gpointer data, const char *description)
{
    return connect_guarded(instance, signal, callback, data, description, false);
}

gulong ui_signal_connect_swapped_locked(gpointer instance, const char *signal,
                                        GCallback callback, gpointer data,
                                        const char *description)
{
    return connect_guarded(instance, signal, callback, data, description, true);
}

bool ui_pause_active(void)
{
    return pause_flag;
}

void ui_pause_enable(void)
{
    // The test keeps a single pause_loop chain: a second enable during a pause must not queue
    // another one.
    if (!pause_flag) {
        pause_flag = true;
        vsync_on_vsync_do(pause_loop, nullptr);
    }
}

void ui_pause_disable(void)
{
    // Clearing the flag is enough, as pause_loop sees it and does not queue itself again.
    pause_flag = false;
}

void ui_pause_toggle(void)
{
    if (!pause_flag) {
        ui_pause_enable();
    } else {
        ui_pause_disable();
    }
}

void ui_pause_request_monitor(void)
{
    monitor_request = true;
}

// One round of the pause for a caller with a loop of its own; false tells it to stop, either
// because the pause is over or because the monitor was asked for.
bool ui_pause_loop_iteration(void)
{
    if (!pause_flag) {
        return false;
    }
    if (monitor_request) {
        monitor_request = false;
        monitor_request_entry();
        return false;
    }
    sleep_a_frame();
    return pause_flag;
}

void ui_pause_frame_advance(void)
{
    // The pause is lifted so that emulation can run, and the pending mark lets
    // ui_pause_frame_advance_finish set it again. Without the mark that call changes nothing.
    ui_pause_disable();
    frame_advance_pending = true;
}

void ui_pause_frame_advance_finish(void)
{
    if (frame_advance_pending) {
        ui_pause_enable();
        frame_advance_pending = false;
    }
}
