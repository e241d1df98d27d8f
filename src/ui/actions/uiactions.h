// The registry of UI actions: a fixed table of names with ids, and a map
// into which each action group registers its handler.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
struct ui_menu_item_ref_t;
struct ui_action_map_t;
typedef void (*ui_action_handler_t)(ui_action_map_t *);

struct ui_action_map_t {
    int action;
    ui_action_handler_t handler;
    intptr_t data;
    bool blocks;
    bool dialog;
    bool uithread;
    bool busy;
    uint32_t keysym;
    uint32_t modifier_mask;
    uint32_t arch_keysym;
    uint32_t arch_modmask;
    GtkWidget *menu_item[2];           // the action's menu item in window 0 and 1
    ui_menu_item_ref_t *menu_item_ref;  // its menu row, made by the menu builder
};

struct ui_action_info_list_t {
    int id;
    const char *name;
    const char *description;
};

enum { UI_ACTION_ID_MAX = 272 };

void ui_actions_init(void);
void ui_actions_shutdown(void);
void ui_actions_set_dispatch_hook(void (*hook)(ui_action_map_t *));
// A run of rows ended by a row whose id is 0 or negative.
void ui_actions_register(const ui_action_map_t *table);
void ui_action_trigger(int id);
void ui_action_finish(int id);

int ui_action_get_id(const char *name);
const char *ui_action_get_name(int id);
const char *ui_action_get_desc(int id);
bool ui_action_is_valid(int id);
// One element per valid action in table order, ended by {-1, NULL, NULL};
// the caller frees it with delete[].
ui_action_info_list_t *ui_action_get_info_list(void);

int ui_action_id_drive_attach(int unit, int drive);
int ui_action_id_drive_detach(int unit, int drive);
int ui_action_id_fliplist_add(int unit, int drive);
int ui_action_id_fliplist_remove(int unit, int drive);
int ui_action_id_fliplist_next(int unit, int drive);
int ui_action_id_fliplist_previous(int unit, int drive);
int ui_action_id_fliplist_clear(int unit, int drive);
int ui_action_id_fliplist_load(int unit, int drive);
int ui_action_id_fliplist_save(int unit, int drive);
int ui_action_id_drive_reset(int unit);
int ui_action_id_drive_reset_config(int unit);
int ui_action_id_drive_reset_install(int unit);

ui_action_map_t *ui_action_map_get(int id);
ui_action_map_t *ui_action_map_get_by_hotkey(uint32_t keysym, uint32_t mask);
void ui_action_map_clear_hotkey(ui_action_map_t *entry);
void ui_action_clear_hotkey_by_id(int id);
void ui_action_clear_hotkey_by_keysym(uint32_t keysym, uint32_t mask);
ui_action_map_t *ui_action_set_hotkey_by_id(int id, uint32_t keysym, uint32_t mask,
                                             uint32_t arch_keysym, uint32_t arch_modmask);
void ui_action_map_set_hotkey(ui_action_map_t *entry, uint32_t keysym, uint32_t mask,
                              uint32_t arch_keysym, uint32_t arch_modmask);
// "Control ⌃+Shift ⇧+F12"; NULL without a hotkey. Free with lib_free.
char *ui_action_map_get_hotkey_label(ui_action_map_t *entry);
char *ui_action_get_hotkey_label(int id);
