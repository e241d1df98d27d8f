// UI actions: name lookups over the constant table, and the runtime map of
// handlers with the busy rules of blocking and dialog actions. Triggers come
// from the UI thread, with or without the main lock (items and hotkeys of
// dialog actions run unlocked), and from the emulation thread (host joystick
// buttons): the busy test-and-set is serialised by a lock of its own.
#include "ui/actions/uiactions.h"

#include <array>
#include <cstring>
#include <mutex>

#include "framework/core/log.h"
#include "ui/actions/uiaction_names.h"
#include "ui/actions/uihotkeys_keys.h"

namespace {

// The index is the action id, so the array has UI_ACTION_ID_MAX + 1 slots (0 to 272). The slots
// stay where they are, so pointers into the map remain usable after later registrations.
std::array<ui_action_map_t, UI_ACTION_ID_MAX + 1> action_map;
// Shared by the dialog actions: while one of them is busy, the others are refused too.
bool dialog_busy = false;
std::mutex busy_lock;  // the busy flags of every entry and dialog_busy
void (*dispatch_hook)(ui_action_map_t *) = nullptr;

// Scans the constant table from the top. Ids of 0 and below are turned away first, and a negative
// id ends the scan, so the closing row is not returned as a match.
const ui_action_info_t *info_by_id(int id)
{
    if (id <= 0) {
        return nullptr;
    }
    for (const ui_action_info_t *row = ui_action_names; row->id >= 0; ++row) {
        if (row->id == id) {
            return row;
        }
    }
    return nullptr;
}

// Guards the array index in attach_id: unit 8 gives row 0 and unit 11 gives row 3.
bool unit_drive_ok(int unit, int drive)
{
    return unit >= 8 && unit <= 11 && drive >= 0 && drive <= 1;
}

// Unit 8, drive 1 gives 51 and unit 10, drive 0 gives 46. A unit or drive out of range gives 0,
// which ui_action_trigger rejects because slot 0 takes no handler.
int attach_id(int unit, int drive)
{
    // Units 10 and 11 come first in the id order.
    static const int ids[4][2] = {{50, 51}, {52, 53}, {46, 47}, {48, 49}};
    return unit_drive_ok(unit, drive) ? ids[unit - 8][drive] : 0;
}

// Each drive owns seven consecutive ids, two drives to a unit, starting at 66. For unit 9, drive
// 1, offset 3 this is 66 + 7 * 3 + 3 = 90; the last one, unit 11, drive 1, offset 6, is 121.
int fliplist_id(int unit, int drive, int offset)
{
    return unit_drive_ok(unit, drive) ? 66 + 7 * (2 * (unit - 8) + drive) + offset : 0;
}

// Three ids per unit from 153 on: unit 10 with offset 1 gives 153 + 6 + 1 = 160.
int reset_id(int unit, int offset)
{
    return unit >= 8 && unit <= 11 ? 153 + 3 * (unit - 8) + offset : 0;
}

}  // namespace

// Wipes handlers, hotkeys and menu pointers alike, so it has to run before the groups register; a
// later call would drop what they entered.
void ui_actions_init(void)
{
    for (int i = 0; i <= UI_ACTION_ID_MAX; ++i) {
        action_map[(size_t)i] = ui_action_map_t{};
        action_map[(size_t)i].action = i;
    }
    std::lock_guard<std::mutex> guard(busy_lock);
    dialog_busy = false;
}

void ui_actions_shutdown(void)
{
}

void ui_actions_set_dispatch_hook(void (*hook)(ui_action_map_t *))
{
    dispatch_hook = hook;
}

void ui_actions_register(const ui_action_map_t *table)
{
    for (const ui_action_map_t *row = table; row->action > 0; ++row) {
        // A larger id would index past the end of the map. The row is passed over and the rest of
        // the table is still read.
        if (row->action > UI_ACTION_ID_MAX) {
            continue;
        }
        ui_action_map_t &e = action_map[(size_t)row->action];
        // The first registration wins. A second handler for the same id is logged and dropped.
        if (e.handler != nullptr) {
            const char *name = ui_action_get_name(row->action);
            log_warning(LOG_DEFAULT, "Handler for action %d (%s) already present, skipping.",
                        row->action, name != nullptr ? name : "");
            continue;
        }
        // The fields are copied one by one, not as a whole row, so a hotkey or menu item already
        // stored in the slot survives registration.
        e.action = row->action;
        e.handler = row->handler;
        e.data = row->data;
        e.blocks = row->blocks;
        e.dialog = row->dialog;
        e.uithread = row->uithread;
        std::lock_guard<std::mutex> guard(busy_lock);
        e.busy = false;
    }
}

void ui_action_trigger(int id)
{
    // The range is tested before the slot is read. Id 0 ends up here as well, since registration
    // stops at a row with id 0.
    if (id < 0 || id > UI_ACTION_ID_MAX || action_map[(size_t)id].handler == nullptr) {
        log_error(LOG_DEFAULT, "no handler for action %d\n", id);
        return;
    }
    ui_action_map_t *e = &action_map[(size_t)id];
    {
        // Test and set share one hold of the lock, so two threads cannot both find the action
        // free. The lock is released before the handler runs: a handler may call ui_action_finish
        // directly, and that takes the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(busy_lock);
        // A dialog action is refused while a different dialog action holds dialog_busy, even if
        // its own busy flag is clear. The refused trigger is dropped, not queued.
        if ((e->blocks && e->busy) || (e->dialog && dialog_busy)) {
            return;
        }
        if (e->blocks) {
            e->busy = true;
        }
        if (e->dialog) {
            dialog_busy = true;
        }
    }
    // Without a hook the handler runs right here, on the calling thread.
    if (dispatch_hook != nullptr) {
        dispatch_hook(e);
    } else {
        e->handler(e);
    }
}

// Counterpart of ui_action_trigger for actions with blocks or dialog set. Until it is called, the
// action stays refused, and an unfinished dialog action holds up the other dialog actions as well.
void ui_action_finish(int id)
{
    if (id < 0 || id > UI_ACTION_ID_MAX || action_map[(size_t)id].handler == nullptr) {
        return;
    }
    ui_action_map_t &e = action_map[(size_t)id];
    std::lock_guard<std::mutex> guard(busy_lock);
    e.busy = false;
    if (e.dialog) {
        dialog_busy = false;
    }
}

// The comparison is exact, including case. Null, empty and unknown names give -1, unlike the drive
// helpers below, which report failure as 0.
int ui_action_get_id(const char *name)
{
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    for (const ui_action_info_t *row = ui_action_names; row->id >= 0; ++row) {
        if (strcmp(row->name, name) == 0) {
            return row->id;
        }
    }
    return -1;
}

const char *ui_action_get_name(int id)
{
    const ui_action_info_t *row = info_by_id(id);
    return row != nullptr ? row->name : nullptr;
}

const char *ui_action_get_desc(int id)
{
    const ui_action_info_t *row = info_by_id(id);
    return row != nullptr ? row->description : nullptr;
}

bool ui_action_is_valid(int id)
{
    const ui_action_info_t *row = info_by_id(id);
    return row != nullptr && (row->machine_mask & 1) != 0;
}

ui_action_info_list_t *ui_action_get_info_list(void)
{
    // Two passes with the same test: the first counts the rows, the second fills them in. The
    // tests must stay alike or the second pass could overrun the array.
    size_t n = 0;
    for (const ui_action_info_t *row = ui_action_names; row->id >= 0; ++row) {
        n += (row->machine_mask & 1) != 0;
    }
    auto *list = new ui_action_info_list_t[n + 1];
    size_t k = 0;
    for (const ui_action_info_t *row = ui_action_names; row->id >= 0; ++row) {
        if ((row->machine_mask & 1) != 0) {
            // The strings are not copied; they point into the constant table, so the caller
            // releases just the array.
            list[k++] = {row->id, row->name, row->description};
        }
    }
    list[k] = {-1, nullptr, nullptr};
    return list;
}

int ui_action_id_drive_attach(int unit, int drive)
{
    return attach_id(unit, drive);
}

int ui_action_id_drive_detach(int unit, int drive)
{
    int id = attach_id(unit, drive);
    // Each detach id lies 9 above its attach id: unit 8, drive 0 has 50 and 59. The 0 for a bad
    // unit is kept apart, or it would come out as 9.
    return id != 0 ? id + 9 : 0;
}

int ui_action_id_fliplist_add(int unit, int drive)
{
    return fliplist_id(unit, drive, 0);
}

int ui_action_id_fliplist_clear(int unit, int drive)
{
    return fliplist_id(unit, drive, 1);
}

int ui_action_id_fliplist_load(int unit, int drive)
{
    return fliplist_id(unit, drive, 2);
}

int ui_action_id_fliplist_next(int unit, int drive)
{
    return fliplist_id(unit, drive, 3);
}

int ui_action_id_fliplist_previous(int unit, int drive)
{
    return fliplist_id(unit, drive, 4);
}

int ui_action_id_fliplist_remove(int unit, int drive)
{
    return fliplist_id(unit, drive, 5);
}

int ui_action_id_fliplist_save(int unit, int drive)
{
    return fliplist_id(unit, drive, 6);
}

int ui_action_id_drive_reset(int unit)
{
    return reset_id(unit, 0);
}

int ui_action_id_drive_reset_config(int unit)
{
    return reset_id(unit, 1);
}

int ui_action_id_drive_reset_install(int unit)
{
    return reset_id(unit, 2);
}

// A slot is returned even when no handler is registered for it, so a non-null result does not mean
// that the action can be triggered.
ui_action_map_t *ui_action_map_get(int id)
{
    return id >= 0 && id <= UI_ACTION_ID_MAX ? &action_map[(size_t)id] : nullptr;
}

ui_action_map_t *ui_action_map_get_by_hotkey(uint32_t keysym, uint32_t mask)
{
    // Slots without a hotkey hold keysym 0, so searching for 0 would match one of them.
    if (keysym == 0) {
        return nullptr;
    }
    for (ui_action_map_t &e : action_map) {
        // The modifier mask must match exactly. If two actions share a hotkey, the lower id is
        // found.
        if (e.keysym == keysym && e.modifier_mask == mask) {
            return &e;
        }
    }
    return nullptr;
}

// Stores the values without looking for another action that has the same hotkey; callers who want
// it unique must clear the old holder first.
void ui_action_map_set_hotkey(ui_action_map_t *entry, uint32_t keysym, uint32_t mask,
                              uint32_t arch_keysym, uint32_t arch_modmask)
{
    entry->keysym = keysym;
    entry->modifier_mask = mask;
    entry->arch_keysym = arch_keysym;
    entry->arch_modmask = arch_modmask;
}

void ui_action_map_clear_hotkey(ui_action_map_t *entry)
{
    ui_action_map_set_hotkey(entry, 0, 0, 0, 0);
}

void ui_action_clear_hotkey_by_id(int id)
{
    if (ui_action_map_t *e = ui_action_map_get(id)) {
        ui_action_map_clear_hotkey(e);
    }
}

void ui_action_clear_hotkey_by_keysym(uint32_t keysym, uint32_t mask)
{
    if (ui_action_map_t *e = ui_action_map_get_by_hotkey(keysym, mask)) {
        ui_action_map_clear_hotkey(e);
    }
}

ui_action_map_t *ui_action_set_hotkey_by_id(int id, uint32_t keysym, uint32_t mask,
                                             uint32_t arch_keysym, uint32_t arch_modmask)
{
    ui_action_map_t *e = ui_action_map_get(id);
    if (e != nullptr) {
        e->action = id;
        ui_action_map_set_hotkey(e, keysym, mask, arch_keysym, arch_modmask);
    }
    return e;
}

char *ui_action_map_get_hotkey_label(ui_action_map_t *entry)
{
    if (entry == nullptr || entry->keysym == 0) {
        return nullptr;
    }
    return ui_hotkeys_label(entry->keysym, entry->modifier_mask);
}

// An id out of range gives a null entry, which the label function accepts and answers with null.
char *ui_action_get_hotkey_label(int id)
{
    return ui_action_map_get_hotkey_label(ui_action_map_get(id));
}
