// Hotkeys. No hotkey file is read yet; the setting is not registered.
#include "ui/uihotkeys.h"

#include <gdk/gdk.h>

#include <string>

#include "framework/lib.h"
#include "ui/uiactions.h"
#include "ui/uimenu.h"

// Stores no hotkeys of its own: keys and modifiers live in the UI action map, which the clearing
// loop walks by id. Key names come from GDK, and labels are built from them. The load and save
// entry points finish their action at once.
int ui_hotkeys_resources_init(void)
{
    return 0;
}

int ui_hotkeys_cmdline_options_init(void)
{
    return 0;
}

void ui_hotkeys_shutdown(void)
{
    ui_accel_shutdown();
}

void ui_hotkeys_init(const char *prefix)
{
}

void ui_hotkeys_load_default(void)
{
}

void ui_hotkeys_clear_all(void)
{
    // The upper bound is itself an id, hence the inclusive comparison.
    for (int id = 0; id <= UI_ACTION_ID_MAX; ++id) {
        ui_action_map_t *e = ui_action_map_get(id);
        if (e->keysym != 0) {
            ui_action_map_disconnect_hotkey(e);
            ui_action_map_clear_hotkey(e);
        }
    }
}

void ui_hotkeys_reload(void)
{
}

bool ui_hotkeys_save(void)
{
    return false;
}

const char *ui_hotkeys_keysym_name(uint32_t keysym)
{
    return keysym != 0 ? gdk_keyval_name(keysym) : nullptr;
}

char *ui_hotkeys_label(uint32_t keysym, uint32_t mask)
{
    const char *name = ui_hotkeys_keysym_name(keysym);
    if (name == nullptr) {
        return nullptr;
    }
    static const struct {
        uint32_t bit;
        const char *label;
    } order[] = {{4, "Control ⌃"}, {1, "Alt"},     {32, "Option ⌥"}, {64, "Shift ⇧"},
                 {2, "Command ⌘"}, {128, "Super"}, {16, "Meta"},     {8, "Hyper"}};
    std::string text;
    for (const auto &m : order) {
        // The table's order, not the bit's value, sets the order in the label: mask 5 with F12
        // gives "Control ⌃+Alt+F12".
        if (mask & m.bit) {
            text += m.label;
            text += "+";
        }
    }
    text += name;
    return lib_strdup(text.c_str());
}

void ui_hotkeys_load_dialog_show(void (*callback)(int loaded))
{
    // The action is finished before the callback runs, and the 0 reports that nothing was loaded.
    ui_action_finish(ui_action_get_id("hotkeys-load-from"));
    if (callback != nullptr) {
        callback(0);
    }
}

void ui_hotkeys_save_dialog_show(void)
{
    ui_action_finish(ui_action_get_id("hotkeys-save-to"));
}
