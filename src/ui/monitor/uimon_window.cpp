// The monitor console window "OKRA monitor": a VTE terminal widget on the UI
// thread. Output from the emulation thread is collected in a buffer and fed
// to the terminal by a posted flush; keys and pastes go into a pending input
// line that the line editor on the emulation thread takes byte by byte,
// giving up the main lock while it waits.
#include "ui/monitor/uimon_window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <vte/vte.h>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uidata.h"
#include "ui/core/uithread.h"
#include "ui/monitor/uimon_charmap.h"
#include "ui/monitor/uimon_lineedit.h"

namespace {

// Runs the monitor console as a GTK window around a VTE terminal and links it to the line editor.
// Window work is posted to the UI thread, so opening, hiding and suspending return before it is
// necessarily done. Output passes from append_output through out_buffer to flush, while input
// passes from the key and paste handlers through append_input and pending to read_input_byte. The
// console lock guards both buffers and the flag that says whether input is open. The window is
// created once and afterwards only hidden and shown, so its widget pointers stay in use.
constexpr int GEOMETRY_UNSET = -2147483648;

// Guards pending, pending_open and out_buffer, and is held while the window is created. Being
// recursive, it can be taken again by the thread that holds it.
std::recursive_mutex console_lock;
GtkWidget *window = nullptr;
GtkWidget *terminal = nullptr;
GtkWidget *box = nullptr;
// Bytes typed or pasted but not yet taken by the line editor, oldest first.
std::string pending;
bool pending_open = false;  // false: none (closed or not yet read)
std::string out_buffer;
// The kind uimon_set_font found for the terminal's font; the PETSCII and screen code output passes
// it to the character mapping.
int font_kind = 0;
log_t mon_log = LOG_DEFAULT;
bool log_opened = false;
// The record handed to the monitor. 80 by 50 holds until copy_size stores the terminal's real
// size.
console_t window_console = {80, 50, 0, 1};

// Without a terminal the text stays in the buffer, and create_or_show flushes it once the window
// exists.
void flush(void *)
{
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    if (terminal && !out_buffer.empty()) {
        vte_terminal_feed(VTE_TERMINAL(terminal), out_buffer.data(), static_cast<gssize>(out_buffer.size()));
        out_buffer.clear();
    }
}

void append_output(const std::string &text)
{
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    out_buffer += text;
    // Each append posts a flush. The first one to run feeds everything collected so far, and later
    // ones find the buffer empty and do nothing.
    ui_post(flush, nullptr);
}

void append_input(const std::string &bytes)
{
    std::lock_guard<std::recursive_mutex> guard(console_lock);
    // The first byte after a close opens the input again. Keys typed before the monitor asks for a
    // line are thus kept for it.
    if (!pending_open) {
        pending_open = true;
        pending.clear();
    }
    pending += bytes;
}

// Pasted text: bytes above 31 unchanged, line feeds as carriage returns,
// other control bytes dropped.
void paste_received(GtkClipboard *, const gchar *text, gpointer)
{
    if (text == nullptr) {
        return;
    }
    std::string bytes;
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // The line editor ends a line on byte 13, so each pasted line is entered as if typed.
        // Carriage returns in the text are dropped, so "a\r\nb" arrives as "a\rb" and not with an
        // extra empty line.
        if (c == '\n') {
            bytes += '\r';
        } else if (c > 31) {
            bytes += static_cast<char>(c);
        }
    }
    append_input(bytes);
}

// The clipboard is read asynchronously: no nested main loop runs while the
// console lock is held.
void paste(GdkAtom selection)
{
    gtk_clipboard_request_text(gtk_clipboard_get(selection), paste_received, nullptr);
}

// The family name of the font in use, or an empty string when there is none; uimon_copy_as_ascii
// then leaves the text unchanged.
std::string font_family(void)
{
    const PangoFontDescription *d = vte_terminal_get_font(VTE_TERMINAL(terminal));
    const char *f = d != nullptr ? pango_font_description_get_family(d) : nullptr;
    return f != nullptr ? f : "";
}

void copy_selection(bool as_ascii)
{
    char *text = vte_terminal_get_text_selected(VTE_TERMINAL(terminal), VTE_FORMAT_TEXT);
    // With nothing selected the clipboard keeps its contents.
    if (text == nullptr) {
        return;
    }
    std::string s = as_ascii ? uimon_copy_as_ascii(font_family(), text) : std::string(text);
    g_free(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), s.c_str(), (gint)s.size());
}

// The byte a key with Control gives, 0 for none.
int control_byte(guint key)
{
    // The bytes are those the line editor acts on. Control+H gives 127, the same as Backspace.
    static const struct {
        guint key;
        int byte;
    } keys[] = {{GDK_KEY_a, 1},  {GDK_KEY_b, 2},  {GDK_KEY_d, 4},  {GDK_KEY_e, 5},
                {GDK_KEY_f, 6},  {GDK_KEY_h, 127}, {GDK_KEY_k, 11}, {GDK_KEY_n, 14},
                {GDK_KEY_p, 16}, {GDK_KEY_t, 20}, {GDK_KEY_u, 21}};
    // Lowered first, so that Shift or Caps Lock makes no difference.
    guint lower = gdk_keyval_to_lower(key);
    for (const auto &k : keys) {
        if (lower == k.key) {
            return k.byte;
        }
    }
    return 0;
}

// The byte a key without Control gives, -1 for none.
int plain_byte(guint key)
{
    // Cursor keys share the bytes of the Control keys, for example Up and Control+P both give 16.
    // Delete has its own byte, 23, because 4 would end the input on an empty line. Dead keys give
    // their ASCII character at once instead of waiting for a second key.
    static const struct {
        guint key;
        int byte;
    } keys[] = {
        {GDK_KEY_dead_grave, '`'}, {GDK_KEY_dead_acute, '\''}, {GDK_KEY_dead_circumflex, '^'},
        {GDK_KEY_dead_tilde, '~'}, {GDK_KEY_dead_diaeresis, '"'}, {GDK_KEY_BackSpace, 127},
        {GDK_KEY_Tab, 9},          {GDK_KEY_Return, 13},         {GDK_KEY_KP_Enter, 13},
        {GDK_KEY_Home, 1},         {GDK_KEY_KP_Home, 1},         {GDK_KEY_Left, 2},
        {GDK_KEY_KP_Left, 2},      {GDK_KEY_Up, 16},             {GDK_KEY_KP_Up, 16},
        {GDK_KEY_Right, 6},        {GDK_KEY_KP_Right, 6},        {GDK_KEY_Down, 14},
        {GDK_KEY_KP_Down, 14},     {GDK_KEY_End, 5},             {GDK_KEY_KP_End, 5},
        {GDK_KEY_Delete, 23},      {GDK_KEY_KP_Delete, 23},      {GDK_KEY_KP_Multiply, '*'},
        {GDK_KEY_KP_Add, '+'},     {GDK_KEY_KP_Subtract, '-'},   {GDK_KEY_KP_Decimal, '.'},
        {GDK_KEY_KP_Divide, '/'},
    };
    for (const auto &k : keys) {
        if (key == k.key) {
            return k.byte;
        }
    }
    if (key >= GDK_KEY_KP_0 && key <= GDK_KEY_KP_9) {
        return (int)('0' + (key - GDK_KEY_KP_0));
    }
    // Key values in this range equal the Latin-1 character code, so they serve as the byte
    // unchanged.
    if (key >= 32 && key <= 255) {
        return (int)key;
    }
    return -1;
}

// Returning TRUE keeps the terminal widget from handling the key as well; FALSE leaves the key to
// it.
gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer)
{
    if (event->type != GDK_KEY_PRESS) {
        return FALSE;
    }
    guint key = event->keyval;
    if (event->state & GDK_CONTROL_MASK) {
        if (key == GDK_KEY_C || key == GDK_KEY_c) {
            // The case of the key value decides the format: Control+C copies as ASCII, and with
            // Shift the glyphs are copied as they are.
            copy_selection(key == GDK_KEY_c);
            return TRUE;
        }
        if (key == GDK_KEY_v || key == GDK_KEY_V) {
            paste(GDK_SELECTION_CLIPBOARD);
            return TRUE;
        }
        int b = control_byte(key);
        if (b == 0) {
            return FALSE;
        }
        append_input(std::string(1, (char)b));
        return TRUE;
    }
    int b = plain_byte(key);
    if (b < 0) {
        return FALSE;
    }
    append_input(std::string(1, (char)b));
    return TRUE;
}

gboolean on_button_press(GtkWidget *, GdkEventButton *event, gpointer)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == 2) {
        // Handled here so that the primary selection also goes through paste_received into the
        // input line; TRUE stops the widget's own handling of the button.
        paste(GDK_SELECTION_PRIMARY);
        return TRUE;
    }
    return FALSE;
}

void log_font(const PangoFontDescription *d)
{
    char *text = pango_font_description_to_string(d);
    const char *family = pango_font_description_get_family(d);
    const char *variations = pango_font_description_get_variations(d);
    log_message(mon_log,
                "using font '%s' (Family:%s, Size:%d, Variations:%s) PETSCII:%s Terminal Scale:%f",
                text, family != nullptr ? family : "", pango_font_description_get_size(d) / 1024,
                variations != nullptr ? variations : "-", font_kind != 0 ? "yes" : "no",
                vte_terminal_get_font_scale(VTE_TERMINAL(terminal)));
    g_free(text);
}

// Wheel: scrolls; with Control, zooms the font within its bounds.
gboolean on_scroll(GtkWidget *, GdkEventScroll *event, gpointer)
{
    gdouble dx = 0, dy = 0;
    // Events without scroll deltas are left to other handlers.
    if (!gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent *>(event), &dx, &dy)) {
        return FALSE;
    }
    VteTerminal *t = VTE_TERMINAL(terminal);
    if (event->state & GDK_CONTROL_MASK) {
        // One unit of dy changes the scale by about 0.033, and scrolling up, where dy is negative,
        // enlarges. The result stays between about 0.29 and 9.77.
        double scale = vte_terminal_get_font_scale(t) + dy * -33.33333206176758 / 1024;
        scale = std::min(std::max(scale, 300.0 / 1024), 10000.0 / 1024);
        vte_terminal_set_font_scale(t, scale);
        log_font(vte_terminal_get_font(t));
    } else {
        GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(terminal));
        gtk_adjustment_set_value(adj, gtk_adjustment_get_value(adj) + dy);
    }
    return FALSE;
}

// The line editor takes its width from this record, so it must follow each change of the
// terminal's size.
void copy_size(void)
{
    window_console.console_xres = (int)vte_terminal_get_column_count(VTE_TERMINAL(terminal));
    window_console.console_yres = (int)vte_terminal_get_row_count(VTE_TERMINAL(terminal));
}

void on_text_modified(VteTerminal *, gpointer)
{
    copy_size();
}

gboolean on_configure(GtkWidget *widget, GdkEventConfigure *, gpointer)
{
    // Events for a hidden window must not overwrite the stored geometry.
    if (!gtk_widget_get_visible(widget)) {
        return FALSE;
    }
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    long cw = vte_terminal_get_char_width(VTE_TERMINAL(terminal));
    long ch = vte_terminal_get_char_height(VTE_TERMINAL(terminal));
    // Whole character cells, at least one: 645 pixels at 8 per character give 80 columns. The test
    // for a positive cell size also avoids a division by zero.
    long cols = cw > 0 ? std::max(1L, w / cw) : 1;
    long rows = ch > 0 ? std::max(1L, h / ch) : 1;
    // Negative coordinates are not stored, so the last position without them stays in the
    // resources for place().
    if (x >= 0 && y >= 0) {
        resources_set_int("MonitorXPos", x);
        resources_set_int("MonitorYPos", y);
    }
    if (w > 0 && h > 0) {
        resources_set_int("MonitorWidth", w);
        resources_set_int("MonitorHeight", h);
    }
    // The terminal must have its new size before copy_size reads it back.
    vte_terminal_set_size(VTE_TERMINAL(terminal), cols, rows);
    copy_size();
    return FALSE;
}

// The user closes the window: a waiting line editor sees the end of input.
gboolean on_window_delete_event(GtkWidget *widget, GdkEvent *, gpointer)
{
    {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        // The next poll in read_input_byte sees the closed flag and returns -1, which makes
        // uimon_window_console_get_in return NULL. Unread bytes are discarded with it.
        pending_open = false;
        pending.clear();
    }
    gtk_widget_hide(widget);
    // TRUE keeps GTK from destroying the window; the static widget pointers would otherwise
    // dangle.
    return TRUE;
}

// A failed read and a value never set both come back as GEOMETRY_UNSET, so callers have one case
// to test.
int get_int(const char *name)
{
    int v = GEOMETRY_UNSET;
    if (resources_get_int(name, &v) < 0) {
        v = GEOMETRY_UNSET;
    }
    return v;
}

void place(void)
{
    int x = get_int("MonitorXPos"), y = get_int("MonitorYPos");
    // Both coordinates are needed; with only one of them set the window is centred.
    if (x == GEOMETRY_UNSET || y == GEOMETRY_UNSET) {
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    } else {
        gtk_window_move(GTK_WINDOW(window), x, y);
    }
}

void show_window(void)
{
    gtk_widget_show_all(window);
    copy_size();
    // Placed again after showing, since a window manager may not keep the position of a hidden
    // window.
    place();
    gtk_window_present(GTK_WINDOW(window));
    // The key handler is connected to the terminal, so keys reach the input line only while it has
    // the focus.
    gtk_widget_grab_focus(terminal);
}

// Builds the widgets and fills the static pointers. The caller holds the console lock and has
// checked that no window exists yet.
void create_window(int scrollback)
{
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "OKRA monitor");
    place();
    int w = get_int("MonitorWidth"), h = get_int("MonitorHeight");
    if (w > 0 && h > 0) {
        gtk_window_resize(GTK_WINDOW(window), w, h);
    }
    gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_STATIC);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_deletable(GTK_WINDOW(window), TRUE);
    if (GdkPixbuf *icon = uidata_get_pixbuf("C64.svg")) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        // The window holds its own reference to the icon, so this one is released.
        g_object_unref(icon);
    }
    terminal = vte_terminal_new();
    VteTerminal *t = VTE_TERMINAL(terminal);
    vte_terminal_set_scrollback_lines(t, scrollback);
    vte_terminal_set_scroll_on_output(t, TRUE);
    // Base size and increments are one character cell, which lets the window manager resize in
    // whole rows and columns.
    GdkGeometry hints{};
    hints.min_width = hints.base_width = hints.width_inc = (int)vte_terminal_get_char_width(t);
    hints.min_height = hints.base_height = hints.height_inc = (int)vte_terminal_get_char_height(t);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), terminal, &hints,
                                  (GdkWindowHints)(GDK_HINT_MIN_SIZE | GDK_HINT_BASE_SIZE
                                                   | GDK_HINT_RESIZE_INC | GDK_HINT_USER_POS
                                                   | GDK_HINT_USER_SIZE));
    // The default of 80 by 50 applies only while no position has been stored.
    if (get_int("MonitorXPos") == GEOMETRY_UNSET || get_int("MonitorYPos") == GEOMETRY_UNSET) {
        vte_terminal_set_size(t, 80, 50);
    }
    box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget *bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL,
                                       gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(terminal)));
    gtk_box_pack_start(GTK_BOX(box), terminal, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    ui_signal_connect_locked(window, "delete-event", G_CALLBACK(on_window_delete_event), nullptr,
                             "\"delete-event\"[G_CALLBACK(on_window_delete_event)]");
    g_signal_connect(terminal, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(terminal, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(terminal, "text-modified", G_CALLBACK(on_text_modified), nullptr);
    g_signal_connect(terminal, "scroll-event", G_CALLBACK(on_scroll), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
    window_console.console_can_stay_open = 1;
    // Comes last because it needs the terminal, the window and the box to exist.
    uimon_set_font();
}

// `data` serves only as a flag: any non-null pointer asks for the window to be shown.
void create_or_show(void *data)
{
    bool show = data != nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        int scrollback = 8192;
        resources_get_int("MonitorScrollbackLines", &scrollback);
        if (window == nullptr) {
            create_window(scrollback);
        } else {
            // An existing window is reused, but a changed scrollback setting still takes effect on
            // each opening.
            vte_terminal_set_scrollback_lines(VTE_TERMINAL(terminal), scrollback);
        }
    }
    // Showing waits until the lock above has been released.
    if (show) {
        show_window();
    }
    // Feeds what was written before the terminal existed.
    flush(nullptr);
}

void hide(void *)
{
    // Remaining output is fed first, so the text is there when the window is shown again.
    flush(nullptr);
    if (window) {
        gtk_widget_hide(window);
    }
}

// The machine resumes with the console kept open: the main window comes to
// the front; without "KeepMonitorOpen" the console is hidden.
void suspend(void *)
{
    if (window == nullptr) {
        return;
    }
    int keep = 0;
    resources_get_int("KeepMonitorOpen", &keep);
    GtkWidget *main_window = ui_get_window_by_index(ui_get_main_window_index());
    // Without a main window to bring forward, the console is hidden even when it should be kept.
    if (keep && main_window) {
        gtk_window_present(GTK_WINDOW(main_window));
    } else {
        gtk_widget_hide(window);
    }
}

// Completion lists: every command name and abbreviation, and those of the
// commands that take a file name.
void completion_lists(std::vector<std::string> &all, std::vector<std::string> &files)
{
    const char *name, *abbrev;
    int filename_arg;
    // Runs until monitor_command_get reports no further entry; entries with an empty name are
    // skipped, and so are empty abbreviations.
    for (int i = 0; monitor_command_get(i, &name, &abbrev, &filename_arg); ++i) {
        if (*name == '\0') {
            continue;
        }
        for (const char *w : {name, abbrev}) {
            if (*w != '\0') {
                all.push_back(w);
                if (filename_arg) {
                    files.push_back(w);
                }
            }
        }
    }
}

// Polls for the next byte and returns -1 once the input is closed. The closed flag is tested on
// every round, so closing the window ends a wait already in progress.
int read_input_byte(void)
{
    while (true) {
        {
            // The lock covers only the look at the buffer. Held during the wait below, it would
            // keep append_input from ever adding a byte.
            std::lock_guard<std::recursive_mutex> guard(console_lock);
            if (!pending_open) {
                return -1;
            }
            if (!pending.empty()) {
                // Read as unsigned, so that byte 255 is not mistaken for the -1 of a closed input.
                int c = (unsigned char)pending[0];
                pending.erase(0, 1);
                return c;
            }
        }
        // Give the UI thread the main lock while nothing was typed.
        mainlock_yield_and_sleep(1000000 / 60);
    }
}

}  // namespace

// Applies the "MonitorFont" setting, then works out the font kind, the colours and the size
// requests from there. False means that the setting could not be read or stored, or that there is
// no terminal yet.
bool uimon_set_font(void)
{
    // Reset first, so that a failure below leaves the output in plain ASCII.
    font_kind = 0;
    const char *setting = nullptr;
    if (resources_get_string("MonitorFont", &setting) < 0 || setting == nullptr) {
        log_error(mon_log, "Failed to read 'MonitorFont' resource.");
        return false;
    }
    if (terminal == nullptr) {
        log_error(mon_log, "No monitor instance found.");
        return false;
    }
    VteTerminal *t = VTE_TERMINAL(terminal);
    PangoFontDescription *d = pango_font_description_from_string(setting);
    if (d == nullptr || pango_font_description_get_family(d) == nullptr) {
        log_warning(mon_log, "Failed to parse Pango font description '%s'", setting);
        if (d != nullptr) {
            pango_font_description_free(d);
            d = nullptr;
        }
        if (strcmp(setting, "C64 Pro") == 0) {
            d = pango_font_description_from_string("C64 Pro Mono Regular 9");
        }
        // Last resort: the current font, or an empty description, with its family set to "Mono"
        // and its size to 11 points.
        if (d == nullptr) {
            const PangoFontDescription *cur = vte_terminal_get_font(t);
            d = cur != nullptr ? pango_font_description_copy(cur) : pango_font_description_new();
            pango_font_description_set_family(d, "Mono");
            pango_font_description_set_size(d, 11 * 1024);
        }
    }
    vte_terminal_set_font(t, d);
    pango_font_description_free(d);
    const PangoFontDescription *used = vte_terminal_get_font(t);
    char *text = pango_font_description_to_string(used);
    // The kind comes from the font the terminal reports, not from the setting, so it also fits
    // when a fallback was used.
    font_kind = uimon_font_kind(text);
    static const char *const found[] = {nullptr, "'C64 Pro*' font found, enabling PETSCII output.",
                                        "'PET Me*' font found, enabling PETSCII output.",
                                        "'PET Me 64/128*' font found, enabling PETSCII output."};
    // Entry 0 of the table is null and must not reach the log.
    if (font_kind != 0) {
        log_message(mon_log, "%s", found[font_kind]);
    }
    // Undoes an earlier zoom, so that the new font appears at its own size.
    vte_terminal_set_font_scale(t, 1.0);
    log_font(used);
    // Stores the description in use, which replaces a setting that could not be parsed by the
    // fallback chosen above.
    bool ok = resources_set_string("MonitorFont", text) >= 0;
    g_free(text);
    if (!ok) {
        log_error(mon_log, "Failed to set 'MonitorFont' resource.");
        return false;
    }
    const char *bg = nullptr, *fg = nullptr;
    if (resources_get_string("MonitorBG", &bg) >= 0 && bg != nullptr) {
        uimon_set_bg_color(bg);
    }
    if (resources_get_string("MonitorFG", &fg) >= 0 && fg != nullptr) {
        uimon_set_fg_color(fg);
    }
    // -1 removes any fixed size request, so the widgets can take the size the new font asks for.
    gtk_widget_set_size_request(window, -1, -1);
    gtk_widget_set_size_request(terminal, -1, -1);
    gtk_widget_set_size_request(box, -1, -1);
    return true;
}

// Takes any colour text that gdk_rgba_parse understands. Without a terminal, or with text it
// cannot parse, nothing changes and the result is false.
bool uimon_set_fg_color(const char *colour)
{
    GdkRGBA rgba;
    if (terminal == nullptr || colour == nullptr || !gdk_rgba_parse(&rgba, colour)) {
        return false;
    }
    vte_terminal_set_color_foreground(VTE_TERMINAL(terminal), &rgba);
    return true;
}

bool uimon_set_bg_color(const char *colour)
{
    GdkRGBA rgba;
    if (terminal == nullptr || colour == nullptr || !gdk_rgba_parse(&rgba, colour)) {
        return false;
    }
    vte_terminal_set_color_background(VTE_TERMINAL(terminal), &rgba);
    return true;
}

void uimon_window_console_suspend(void)
{
    ui_post(suspend, nullptr);
}

// Returns the static record at once, while the window itself is made by the posted call. Until
// then the record holds its previous size.
console_t *uimon_window_console_open(bool display_now)
{
    if (!log_opened) {
        mon_log = log_open("Monitor UI");
        log_opened = true;
    }
    ui_post(create_or_show, display_now ? &window_console : nullptr);
    return &window_console;
}

console_t *uimon_window_console_resume(void)
{
    // A non-null pointer makes create_or_show present the window, and create it if that has not
    // happened yet.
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
        // The terminal moves only down on a line feed, so a carriage return goes before it: "a\nb"
        // is sent as "a\r\nb".
        if (*p == '\n') {
            s += '\r';
        }
        s += *p;
    }
    append_output(s);
}

void uimon_window_console_petscii_out(const uint8_t *text, int len, bool upper_set)
{
    std::string s;
    for (int i = 0; i < len; i++) {
        // Converted here with the font kind of the moment; text already in the buffer is not
        // converted again when the font changes.
        s += uimon_map_petscii(font_kind, text[i], upper_set);
    }
    append_output(s);
}

void uimon_window_console_scrcode_out(const uint8_t *text, int len, bool upper_set)
{
    std::string s;
    for (int i = 0; i < len; i++) {
        s += uimon_map_scrcode(font_kind, text[i], upper_set);
    }
    append_output(s);
}

// Reads one line through the line editor and returns a copy to be freed with lib_free, or NULL at
// the end of input. It blocks the calling thread until then.
char *uimon_window_console_get_in(const char *prompt)
{
    {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        // Input that is already open keeps its bytes, so keys typed ahead become part of this
        // line.
        if (!pending_open) {
            pending_open = true;
            pending.clear();
        }
    }
    // Filled on the first call and kept. Being static, the lists can be used by the completion
    // callback without a capture.
    static std::vector<std::string> all, files;
    if (all.empty()) {
        completion_lists(all, files);
    }
    uimon_line_io_t io;
    io.read_byte = read_input_byte;
    io.out = append_output;
    io.columns = [] {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        // 80 columns are assumed until the terminal has been created.
        return terminal != nullptr ? window_console.console_xres : 80;
    };
    io.complete = [](const std::string &line) { return uimon_complete_command(line, all, files); };
    std::string line;
    if (!uimon_line_edit(io, prompt != nullptr ? prompt : "", line)) {
        return nullptr;
    }
    std::vector<std::string> &history = uimon_line_history();
    // The editor has removed its own slot by now, so the finished line is added here. Empty lines
    // are not recorded, and the oldest entry goes when 100 are held.
    if (!line.empty()) {
        if (history.size() == 100) {
            history.erase(history.begin());
        }
        history.push_back(line);
    }
    return lib_strdup(line.c_str());
}
