// Accelerators: the UI's one accelerator group, the actions' hotkeys
// connected to it, their labels on the menu items, check states set without
// firing, the hotkey modifier bits in GDK's terms and the action bound to
// a GDK key.
#include <gtk/gtk.h>

#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "ui/actions/uimenu.h"

namespace {

// Stays null until group() first needs it, and is null again after ui_accel_shutdown.
GtkAccelGroup *accel_group = nullptr;

struct modifier_row {
    uint32_t bit;
    uint32_t gdk;
};

// Not reversible: bits 1 and 32 both give MOD1, and 2 and 16 both give META. The way back
// therefore needs the table below, which has one row per GDK mask.
const modifier_row modifiers[] = {
    {1, GDK_MOD1_MASK},  {2, GDK_META_MASK},  {4, GDK_CONTROL_MASK}, {8, GDK_HYPER_MASK},
    {16, GDK_META_MASK}, {32, GDK_MOD1_MASK}, {64, GDK_SHIFT_MASK},  {128, GDK_SUPER_MASK},
};

// GDK bits back to hotkey bits: MOD1 reads as Alt, META as Meta.
const modifier_row reverse[] = {
    {64, GDK_SHIFT_MASK}, {4, GDK_CONTROL_MASK}, {1, GDK_MOD1_MASK},
    {128, GDK_SUPER_MASK}, {8, GDK_HYPER_MASK},  {16, GDK_META_MASK},
};

// OR of the conversions of every set bit, either way.
template <size_t N>
uint32_t convert(const modifier_row (&rows)[N], uint32_t bits, bool to_gdk)
{
    // Bits without a row in the table are dropped silently.
    uint32_t out = 0;
    for (const modifier_row &m : rows) {
        if (bits & (to_gdk ? m.bit : m.gdk)) {
            out |= to_gdk ? m.gdk : m.bit;
        }
    }
    return out;
}

GtkAccelGroup *group(void)
{
    if (accel_group == nullptr) {
        accel_group = gtk_accel_group_new();
    }
    return accel_group;
}

// Gives null for a null item, an item without a child, or one whose child is some other widget.
// Callers can thus pass empty menu slots without testing them.
GtkAccelLabel *accel_label_of(GtkWidget *item)
{
    GtkWidget *child = item != nullptr ? gtk_bin_get_child(GTK_BIN(item)) : nullptr;
    return child != nullptr && GTK_IS_ACCEL_LABEL(child) ? GTK_ACCEL_LABEL(child) : nullptr;
}

void set_items_accel(ui_action_map_t *entry, guint key, GdkModifierType mods)
{
    for (GtkWidget *item : entry->menu_item) {
        if (GtkAccelLabel *label = accel_label_of(item)) {
            gtk_accel_label_set_accel(label, key, mods);
        }
    }
}

// The action id travels inside the data pointer itself, so there is nothing to free. Returning
// TRUE tells GTK the key was handled.
gboolean ui_hotkey_accel_activate(GtkAccelGroup *group, GObject *acceleratable, guint keyval,
                                  GdkModifierType modifier, gpointer data)
{
    ui_action_trigger(GPOINTER_TO_INT(data));
    return TRUE;
}

// Runs just before a guarded closure's callback, and guard_leave just after it, so the action is
// triggered with the main lock held.
void guard_enter(gpointer data, GClosure *closure)
{
    mainlock_obtain();
}

void guard_leave(gpointer data, GClosure *closure)
{
    mainlock_release();
}

}  // namespace

void ui_accel_group_attach(GtkWindow *window)
{
    gtk_window_add_accel_group(window, group());
}

void ui_accel_disconnect_key(guint keyval, GdkModifierType state)
{
    // Without a group nothing was ever connected, so none is created just to remove a key.
    if (accel_group != nullptr) {
        gtk_accel_group_disconnect_key(accel_group, keyval, state);
    }
}

gulong ui_accel_group_connect_locked(GtkAccelGroup *accel, guint key, GdkModifierType mods,
                                     GtkAccelFlags flags, GClosure *closure)
{
    // The guards ignore their data, so the same text serves both. The group takes over the new
    // closure's floating reference when it is connected, which leaves nothing to unref here.
    gpointer text = const_cast<char *>("hotkey");
    g_closure_add_marshal_guards(closure, text, guard_enter, text, guard_leave);
    gtk_accel_group_connect(accel, key, mods, flags, closure);
    return 0;
}

// Does not remove an earlier connection: an entry whose key changes must go through
// ui_action_map_disconnect_hotkey first.
void ui_action_map_connect_hotkey(ui_action_map_t *entry)
{
    if (entry == nullptr || entry->arch_keysym == 0) {
        return;
    }
    GClosure *closure = g_cclosure_new(G_CALLBACK(ui_hotkey_accel_activate),
                                       GINT_TO_POINTER(entry->action), nullptr);
    guint key = entry->arch_keysym;
    auto mods = (GdkModifierType)entry->arch_modmask;
    auto flags = (GtkAccelFlags)7;  // visible and locked
    // Locking is the default. An entry without a menu item reference takes the locked path too;
    // only a row marked unlocked runs its action without the guards.
    bool unlocked = entry->menu_item_ref != nullptr && entry->menu_item_ref->row->unlocked;
    if (unlocked) {
        gtk_accel_group_connect(group(), key, mods, flags, closure);
    } else {
        ui_accel_group_connect_locked(group(), key, mods, flags, closure);
    }
    set_items_accel(entry, key, mods);
}

// Takes the key to remove from the entry, so call it while the entry still holds the old hotkey.
// The labels are cleared even when there was no key.
void ui_action_map_disconnect_hotkey(ui_action_map_t *entry)
{
    if (entry == nullptr) {
        return;
    }
    if (entry->arch_keysym != 0) {
        ui_accel_disconnect_key(entry->arch_keysym, (GdkModifierType)entry->arch_modmask);
    }
    set_items_accel(entry, 0, (GdkModifierType)0);
}

gchar *ui_action_map_get_accel_label(ui_action_map_t *entry)
{
    if (entry == nullptr || entry->arch_keysym == 0) {
        return nullptr;
    }
    // GTK allocates this string and the caller frees it with g_free.
    return gtk_accelerator_get_label(entry->arch_keysym, (GdkModifierType)entry->arch_modmask);
}

gchar *ui_action_get_accel_label(int id)
{
    return ui_action_map_get_accel_label(ui_action_map_get(id));
}

void ui_set_menu_item_accel_label(GtkWidget *item, int action_id)
{
    GtkAccelLabel *label = accel_label_of(item);
    if (label == nullptr) {
        return;
    }
    ui_action_map_t *e = ui_action_map_get(action_id);
    if (e != nullptr && e->arch_keysym != 0) {
        gtk_accel_label_set_accel(label, e->arch_keysym, (GdkModifierType)e->arch_modmask);
    } else {
        // Key 0 clears any accelerator text the label showed before.
        gtk_accel_label_set_accel(label, 0, (GdkModifierType)0);
    }
}

GtkWidget *ui_get_menu_item_by_action_for_window(int action_id, int window_index)
{
    // Valid indexes are 0 and 1. Larger ones are logged, while a negative one quietly gives null
    // below.
    if (window_index >= 2) {
        log_error(LOG_DEFAULT, "Invalid window ID of %d.", window_index);
        return nullptr;
    }
    ui_action_map_t *e = ui_action_map_get(action_id);
    return e != nullptr && window_index >= 0 ? e->menu_item[window_index] : nullptr;
}

void ui_set_check_menu_item_blocked_for_window(int action_id, int window_index, gboolean state)
{
    // Tested here as well, so that a bad index is logged once and the lookup is not reached.
    if (window_index > 1) {
        log_error(LOG_DEFAULT, "Invalid window ID of %d.", window_index);
        return;
    }
    GtkWidget *item = ui_get_menu_item_by_action_for_window(action_id, window_index);
    if (item == nullptr || !GTK_IS_CHECK_MENU_ITEM(item)) {
        return;
    }
    // The item carries the id of its own signal handler; 0 means none was stored. Blocking that
    // handler keeps the state change below from running it as if the user had clicked.
    gulong handler = (gulong)GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "HandlerID"));
    if (handler != 0) {
        g_signal_handler_block(item, handler);
    }
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), state);
    if (handler != 0) {
        g_signal_handler_unblock(item, handler);
    }
}

void ui_set_check_menu_item_blocked(int action_id, gboolean state)
{
    for (int w = 0; w < 2; ++w) {
        ui_set_check_menu_item_blocked_for_window(action_id, w, state);
    }
}

void ui_accel_shutdown(void)
{
    for (int id = 0; id <= UI_ACTION_ID_MAX; ++id) {
        ui_action_map_t *e = ui_action_map_get(id);
        delete e->menu_item_ref;
        e->menu_item_ref = nullptr;
    }
    if (accel_group != nullptr) {
        g_object_unref(accel_group);
        // Clearing the pointer lets group() make a fresh group if one is asked for later.
        accel_group = nullptr;
    }
}

// Matches one whole bit, not a mask: 4 gives GDK_CONTROL_MASK, but 5 (1 and 4 together) gives 0.
// Combined masks need ui_hotkeys_modmask_to_gdk_state.
uint32_t ui_hotkeys_modmask_to_gdk(uint32_t bit)
{
    for (const modifier_row &m : modifiers) {
        if (m.bit == bit) {
            return m.gdk;
        }
    }
    return 0;
}

// A round trip can change the mask: 96 (32 and 64) becomes MOD1 with SHIFT, which reads back as 65
// (1 and 64).
uint32_t ui_hotkeys_modmask_to_gdk_state(uint32_t mask)
{
    return convert(modifiers, mask, true);
}

// Caps Lock and mouse button bits have no row, so they vanish and do not spoil a hotkey match.
uint32_t ui_hotkeys_gdk_state_to_modmask(uint32_t state)
{
    return convert(reverse, state, false);
}

uint32_t ui_hotkeys_keysym_from_gdk(uint32_t keyval)
{
    // 0 stands for no key in the action map, so GDK's void symbol is turned into it.
    return keyval == GDK_KEY_VoidSymbol ? 0 : keyval;
}

uint32_t ui_hotkeys_keysym_to_gdk(uint32_t keysym)
{
    return keysym;
}

// Both arguments are GDK values and are converted before the lookup: MOD1 with SHIFT is searched
// for as 65.
ui_action_map_t *ui_action_map_get_by_arch_hotkey(uint32_t arch_keysym, uint32_t arch_modmask)
{
    return ui_action_map_get_by_hotkey(ui_hotkeys_keysym_from_gdk(arch_keysym),
                                       ui_hotkeys_gdk_state_to_modmask(arch_modmask));
}
