// The monitor console window "OKRA monitor": a VTE terminal widget on the UI
// thread. Output from the emulation thread is collected in a buffer and fed
// to the terminal by a posted flush; keys and pastes go into a pending input
// line that the line editor on the emulation thread takes byte by byte,
// giving up the main lock while it waits.
#include "ui/uimon_window.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vte/vte.h>

#include "framework/lib.h"
#include "framework/mainlock.h"
#include "framework/resources.h"
#include "monitor/mon_internal.h"
#include "ui/ui_internal.h"

namespace {

// Carries monitor text between two threads through two shared strings. Output goes into
// out_buffer, and a posted flush feeds it to the terminal; key and paste handlers encode input as
// single bytes in pending, which uimon_window_console_get_in decodes, edits and echoes. This lock
// guards both strings and pending_open, and it is released before the editor sleeps, or the UI
// handlers could not add input. Widgets are touched just by the posted functions and the signal
// handlers. Closing the window clears pending_open, which ends a waiting read.
std::recursive_mutex console_lock;
GtkWidget *window = nullptr;
GtkWidget *terminal = nullptr;
std::string pending;
bool pending_open = false;  // false: none (closed or not yet read)
std::string out_buffer;
console_t window_console = {80, 50, 0, 1};
// The line editor's history, oldest first; at most 100 lines.
std::vector<std::string> history;
// The history has no lock because only the line editor reads or changes it.
const size_t HISTORY_LINES = 100;

void flush(void *)
{
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    // Before the window exists the text stays in the buffer, and create_or_show flushes it later.
    // Several flushes may be queued for one batch of output; the first feeds everything and the
    // others find the buffer empty.
    if (terminal && !out_buffer.empty()) {
        vte_terminal_feed(VTE_TERMINAL(terminal), out_buffer.data(), static_cast<gssize>(out_buffer.size()));
        out_buffer.clear();
    }
}

void append_output(const std::string &text)
{
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    out_buffer += text;
    ui_post(flush, nullptr);
}

// Pasted text: bytes above 31 unchanged, line feeds as carriage returns,
// other control bytes dropped.
void paste_received(GtkClipboard *, const gchar *text, gpointer)
{
    if (text == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    // A paste arrives some time after it was asked for. If the window was closed in between, the
    // text is dropped, so that it does not turn up in the next read.
    if (!pending_open) {
        return;
    }
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            pending += '\r';
        } else if (c > 31) {
            pending += static_cast<char>(c);
        }
    }
}

// The clipboard is read asynchronously: no nested main loop runs while the
// console lock is held.
void paste(GdkAtom selection)
{
    gtk_clipboard_request_text(gtk_clipboard_get(selection), paste_received, nullptr);
}

// Turns a key into the one byte the line editor understands: Up is 0x10, Down 0x0e, Backspace
// 0x7f, Control+D 0x04. It returns TRUE for unmapped keys as well, so the terminal widget never
// acts on a key itself.
gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer)
{
    bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    guint key = event->keyval;
    if ((ctrl && (key == GDK_KEY_v || key == GDK_KEY_V)) || (shift && key == GDK_KEY_Insert)) {
        // This comes before the lock is taken; the text is added later by paste_received.
        paste(GDK_SELECTION_CLIPBOARD);
        return TRUE;
    }
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    // A key typed before the editor asks for a line opens the input itself. The editor then finds
    // it open and does not clear it, so typing ahead works.
    if (!pending_open) {
        pending_open = true;
        pending.clear();
    }
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) {
        pending += '\r';
    } else if (key == GDK_KEY_Up || key == GDK_KEY_KP_Up) {
        pending += '\x10';
    } else if (key == GDK_KEY_Down || key == GDK_KEY_KP_Down) {
        pending += '\x0e';
    } else if (key == GDK_KEY_Tab) {
        pending += '\t';
    } else if (key == GDK_KEY_BackSpace) {
        pending += '\x7f';
    } else if (ctrl && (key == GDK_KEY_d || key == GDK_KEY_D)) {
        pending += '\x04';
    } else {
        gunichar u = gdk_keyval_to_unicode(key);
        // Only printable ASCII passes. Keys without a character give 0 and fail the lower bound,
        // and Control combinations not handled above are swallowed.
        if (u >= 32 && u < 127 && !ctrl) {
            pending += static_cast<char>(u);
        }
    }
    return TRUE;
}

gboolean on_button_press(GtkWidget *, GdkEventButton *event, gpointer)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == 2) {
        paste(GDK_SELECTION_PRIMARY);
        return TRUE;
    }
    return FALSE;
}

// The user closes the window: a waiting line editor sees the end of input.
gboolean on_window_delete_event(GtkWidget *widget, GdkEvent *, gpointer)
{
    {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        // The editor polls this flag and returns NULL once it is false. Clearing the bytes too
        // keeps half a typed line out of the next read.
        pending_open = false;
        pending.clear();
    }
    gtk_widget_hide(widget);
    // TRUE stops GTK from destroying the window, so the window and terminal pointers stay valid
    // and a later open shows the same widgets with their old text.
    return TRUE;
}

void create_or_show(void *data)
{
    // The pointer is only a yes or no: non-null means bring the window to the front.
    bool show = data != nullptr;
    if (window == nullptr) {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "OKRA monitor");
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        terminal = vte_terminal_new();
        vte_terminal_set_size(VTE_TERMINAL(terminal), window_console.console_xres, window_console.console_yres);
        vte_terminal_set_scrollback_lines(VTE_TERMINAL(terminal), 8192);
        GtkWidget *bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL,
                                           gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(terminal)));
        gtk_box_pack_start(GTK_BOX(box), terminal, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        ui_signal_connect_locked(window, "delete-event", G_CALLBACK(on_window_delete_event), nullptr,
                                 "\"delete-event\"[G_CALLBACK(on_window_delete_event)]");
        g_signal_connect(terminal, "key-press-event", G_CALLBACK(on_key_press), nullptr);
        g_signal_connect(terminal, "button-press-event", G_CALLBACK(on_button_press), nullptr);
        // Shows the contents but not the window itself, so opening with display_now false builds a
        // window that stays hidden until it is presented.
        gtk_widget_show_all(box);
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        window_console.console_can_stay_open = 1;
    }
    if (show) {
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(terminal);
    }
    flush(nullptr);
}

void hide(void *)
{
    flush(nullptr);
    if (window) {
        gtk_widget_hide(window);
    }
}

// The machine resumes with the console kept open: the main window comes to
// the front; without "KeepMonitorOpen" the console is hidden.
void suspend(void *)
{
    flush(nullptr);
    if (window == nullptr) {
        return;
    }
    int keep = 0;
    resources_get_int("KeepMonitorOpen", &keep);
    GtkWidget *main_window = ui_get_window_by_index(ui_get_main_window_index());
    // With no main window to bring forward, the console is hidden even when it was meant to stay.
    if (keep && main_window) {
        gtk_window_present(GTK_WINDOW(main_window));
    } else {
        gtk_widget_hide(window);
    }
}

// Tab: a command word completes to the one command it begins, or the
// candidates are listed; after a command that takes a file name an opening
// double quote is added.
void complete(std::string &line, const std::string &prompt, const std::function<void(const std::string &)> &show)
{
    size_t blank = line.find(' ');
    const char *name, *abbrev;
    int filename_arg;
    if (blank == std::string::npos) {
        std::vector<std::string> matches;
        for (int i = 0; monitor_command_get(i, &name, &abbrev, &filename_arg); ++i) {
            for (const char *w : {name, abbrev}) {
                // Names and abbreviations are matched alike, and empty ones are skipped. On an
                // empty line the comparison covers no characters, so every word is listed.
                if (*w && std::string(w).compare(0, line.size(), line) == 0) {
                    matches.push_back(w);
                }
            }
        }
        if (matches.size() == 1) {
            show(matches[0] + " ");
        } else if (matches.size() > 1) {
            std::string list = "\n";
            for (const std::string &m : matches) {
                list += m + " ";
            }
            // The list pushes the edited line off its row, so the prompt and the line are printed
            // again below it. The line itself is unchanged.
            uimon_window_console_out((list + "\n" + prompt + line).c_str());
        }
        return;
    }
    // A quote is added only while nothing but blanks follows the command; an argument already
    // begun is left alone.
    if (line.find('"') != std::string::npos || line.find_first_not_of(' ', blank) != std::string::npos) {
        return;
    }
    std::string word = line.substr(0, blank);
    for (int i = 0; monitor_command_get(i, &name, &abbrev, &filename_arg); ++i) {
        // The test for an empty abbreviation matters for a line that starts with a blank: its word
        // is empty and would equal the missing abbreviation of a command.
        if (filename_arg && (word == name || (*abbrev && word == abbrev))) {
            show(line + "\"");
            return;
        }
    }
}

}  // namespace

void uimon_window_console_suspend(void)
{
    ui_post(suspend, nullptr);
}

console_t *uimon_window_console_open(bool display_now)
{
    // The record's address serves only as a non-null flag for create_or_show. The window is made
    // later on the UI thread, while the record returned here is static and valid at once.
    ui_post(create_or_show, display_now ? &window_console : nullptr);
    return &window_console;
}

console_t *uimon_window_console_resume(void)
{
    ui_post(create_or_show, &window_console);
    return &window_console;
}

void uimon_window_console_hide(void)
{
    ui_post(hide, nullptr);
}

void uimon_window_console_out(const char *text)
{
    std::string s;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') {
            // A terminal widget moves straight down on a line feed, so a carriage return goes
            // first: "a\n" is sent as "a\r\n".
            s += '\r';
        }
        s += *p;
    }
    append_output(s);
}

// Edits one line byte by byte and returns it as a new string. Bytes after the carriage return stay
// in pending, so a paste of several lines is handed out one line per call.
char *uimon_window_console_get_in(const char *prompt)
{
    {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        // Input that is already open is kept, since it may hold keys typed ahead or the rest of a
        // paste.
        if (!pending_open) {
            pending_open = true;
            pending.clear();
        }
    }
    uimon_window_console_out(prompt);
    std::string line;
    // One past the newest entry stands for the fresh line. With three entries the first Up shows
    // entry 2, and Down then goes back to 3, an empty line.
    size_t recalled = history.size();
    auto show = [&line](const std::string &text) {
        std::string erase;
        for (size_t i = 0; i < line.size(); ++i) {
            // Steps back, overwrites with a blank and steps back again, once for each character on
            // the screen.
            erase += "\b \b";
        }
        append_output(erase + text);
        line = text;
    };
    while (true) {
        char c;
        {
            std::lock_guard<std::recursive_mutex> guard(console_lock);
            if (!pending_open) {
                return nullptr;
            }
            if (pending.empty()) {
                // Zero can mark "nothing typed" because neither the key handler nor the paste
                // handler ever stores a zero byte.
                c = 0;
            } else {
                c = pending[0];
                pending.erase(0, 1);
            }
        }
        if (c == 0) {
            // Give the UI thread the main lock while nothing was typed.
            mainlock_yield_and_sleep(1000000 / 60);
            continue;
        }
        if (c == '\r') {
            uimon_window_console_out("\n");
            if (!line.empty()) {
                // Dropping the oldest line before adding keeps the list at 100. Empty lines are
                // not remembered.
                if (history.size() == HISTORY_LINES) {
                    history.erase(history.begin());
                }
                history.push_back(line);
            }
            return lib_strdup(line.c_str());
        }
        if (c == '\t') {
            complete(line, prompt, show);
            continue;
        }
        if (c == '\x10' || c == '\x0e') {
            if (c == '\x10' && recalled > 0) {
                show(history[--recalled]);
            } else if (c == '\x0e' && recalled < history.size()) {
                ++recalled;
                show(recalled < history.size() ? history[recalled] : std::string());
            }
            continue;
        }
        // On a line with text the byte falls through to the last test, which ignores it as a
        // control byte.
        if (c == '\x04' && line.empty()) {
            return nullptr;
        }
        if (c == '\x7f') {
            if (!line.empty()) {
                line.pop_back();
                append_output("\b \b");
            }
            continue;
        }
        // At 4095 bytes further characters are neither stored nor echoed, so screen and line stay
        // equal; Return and Backspace still work because they are handled above.
        if (static_cast<unsigned char>(c) >= 32 && line.size() < 4095) {
            line += c;
            append_output(std::string(1, c));
        }
    }
}
