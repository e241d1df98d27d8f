// Numeric string entry: a string setting holding an unsigned number, typed
// in decimal, "0x" hexadecimal or leading-0 octal with an optional K, M or G
// suffix (times 1024, 1048576, 1073741824). Text that is no such number, or
// lies outside the limits, shows red; it is still committed (on Return, Tab
// and focus loss), and a refused write shows the setting's value again.
#include <cstdint>

#include "ui/widgets/resourcewidgets_internal.h"

namespace {

// Checks the typed text on each change and hands it to the setting at the commit points. The state
// here hangs on the entry's mediator as its data, so it exists only after mediator_set_data and is
// freed with the widget. Validity decides the colour alone: show_validity adds or removes the red
// style, while commit passes the text on whatever its colour.
struct numeric_entry {
    GtkCssProvider *red;
    uint64_t low, high;
    // While false, text_valid skips the range test and low, high and zero_accepted have no effect.
    bool limits_set;
    bool zero_accepted;
};

numeric_entry *numeric_of(GtkWidget *entry)
{
    return static_cast<numeric_entry *>(mediator_get_data_w(entry));
}

// Called by the mediator when the widget is destroyed; it drops the reference to the style
// provider along with the struct.
void numeric_free(gpointer data)
{
    auto *n = static_cast<numeric_entry *>(data);
    g_object_unref(n->red);
    g_free(n);
}

bool text_valid(const numeric_entry *n, const char *text)
{
    // An empty entry counts as valid, whatever the limits.
    if (*text == '\0') {
        return true;
    }
    char *end = nullptr;
    // Base 0 lets the prefix choose: "16" is 16, "0x10" is 16 and "010" is 8. end stops at the
    // first character that is not part of the number.
    uint64_t value = g_ascii_strtoull(text, &end, 0);
    uint64_t factor = 1;
    if (*end != '\0') {
        // Nothing was read as a number, so a lone "K" is refused and not taken as a suffix.
        if (end == text) {
            return false;
        }
        switch (g_ascii_toupper(*end)) {
        case 'K':
            factor = 1024;
            break;
        case 'M':
            factor = 1048576;
            break;
        case 'G':
            factor = 1073741824;
            break;
        default:
            return false;
        }
        // The suffix must be the last character: "64K" passes, "64KB" does not.
        if (end[1] != '\0') {
            return false;
        }
    }
    // Zero can pass although it lies below low, which lets 0 stand beside a range such as 1024 to
    // 65536.
    if (!n->limits_set || (value == 0 && n->zero_accepted)) {
        return true;
    }
    // The limits apply to the multiplied number: with 1024 to 65536, "32K" is 32768 and valid,
    // "128K" is 131072 and red.
    uint64_t total = value * factor;
    return total >= n->low && total <= n->high;
}

void show_validity(GtkWidget *entry)
{
    numeric_entry *n = numeric_of(entry);
    if (text_valid(n, gtk_entry_get_text(GTK_ENTRY(entry)))) {
        okra_gtk3_css_provider_remove(entry, n->red);
    } else {
        okra_gtk3_css_provider_add(entry, n->red);
    }
}

void commit(GtkWidget *entry)
{
    bool written;
    resource_entry_commit_text(entry, gtk_entry_get_text(GTK_ENTRY(entry)), &written);
}

void on_entry_changed(GtkWidget *entry, gpointer data)
{
    show_validity(entry);
}

// FALSE lets the entry handle the key, TRUE swallows it. Tab and Return commit and still return
// FALSE, so that focus moves on and activation works as usual.
gboolean on_key_press_event(GtkWidget *entry, GdkEventKey *event, gpointer data)
{
    if (event->type != GDK_KEY_PRESS) {
        return FALSE;
    }
    guint key = event->keyval;
    if ((key >= GDK_KEY_0 && key <= GDK_KEY_9) || (key >= GDK_KEY_KP_0 && key <= GDK_KEY_KP_9)) {
        return FALSE;
    }
    switch (key) {
    case GDK_KEY_G: case GDK_KEY_K: case GDK_KEY_M: case GDK_KEY_X:
    case GDK_KEY_g: case GDK_KEY_k: case GDK_KEY_m: case GDK_KEY_x:
    case GDK_KEY_BackSpace: case GDK_KEY_Delete: case GDK_KEY_Home: case GDK_KEY_Left:
    case GDK_KEY_Right: case GDK_KEY_End: case GDK_KEY_Insert:
        return FALSE;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_Return: case GDK_KEY_KP_Enter:
        commit(entry);
        return FALSE;
    default:
        return TRUE;  // not part of a number
    }
}

gboolean on_focus_out_event(GtkWidget *entry, GdkEvent *event, gpointer data)
{
    commit(entry);
    // The entry needs this event for its own focus handling, so it must be passed on.
    return FALSE;
}

}  // namespace

GtkWidget *okra_gtk3_resource_numeric_string_new(const char *name)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_input_hints(GTK_ENTRY(entry), GTK_INPUT_HINT_UPPERCASE_CHARS);
    mediator_t *m = mediator_new(entry, name, G_TYPE_STRING);
    auto *n = g_new0(numeric_entry, 1);
    n->red = okra_gtk3_css_provider_new("entry { color: red; }");
    n->high = UINT64_MAX;
    n->zero_accepted = true;
    // Has to come before show_validity, which finds the state through the mediator. The text is
    // also set before the handlers are connected.
    mediator_set_data(m, n, numeric_free);
    const char *value = mediator_get_current_string(m);
    gtk_entry_set_text(GTK_ENTRY(entry), value != nullptr ? value : "");
    show_validity(entry);
    RESOURCE_CONNECT_LOCKED(entry, "changed", on_entry_changed, nullptr);
    RESOURCE_CONNECT_LOCKED(entry, "key-press-event", on_key_press_event, nullptr);
    RESOURCE_CONNECT_LOCKED(entry, "focus-out-event", on_focus_out_event, nullptr);
    gtk_widget_show(entry);
    return entry;
}

void okra_gtk3_resource_numeric_string_set_limits(GtkWidget *widget, uint64_t low, uint64_t high,
                                                  gboolean zero_accepted)
{
    numeric_entry *n = numeric_of(widget);
    if (n == nullptr) {
        return;
    }
    n->low = low;
    n->high = high;
    n->limits_set = true;
    n->zero_accepted = zero_accepted;
    // The text already in the entry may change sides under the new limits, so its colour is worked
    // out again.
    show_validity(widget);
}
