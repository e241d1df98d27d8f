// Action group of the emulation speed: pause, frame advance, warp and the
// "Speed" setting with its two radio groups (CPU percentage and frame rate).
#include <gtk/gtk.h>

#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/actions/uimenu.h"

namespace {

// Positive values are a CPU percentage and negative ones a frame rate, so -50 means 50 frames per
// second. An unreadable setting counts as 100.
int get_speed(void)
{
    int speed = 100;
    if (resources_get_int("Speed", &speed) < 0) {
        speed = 100;
    }
    return speed;
}

// Finds the radio item for a speed in a list of value and action pairs. The list ends at the pair
// whose action is 0. A value that isn't listed selects the fallback: 75 in the CPU list ends up at
// ACTION_SPEED_CPU_CUSTOM.
void select_radio(const int (*choices)[2], int fallback, int value)
{
    int action = fallback;
    for (; (*choices)[1] != 0; ++choices) {
        if ((*choices)[0] == value) {
            action = (*choices)[1];
        }
    }
    ui_set_check_menu_item_blocked(action, TRUE);
}

// Both radio groups show the stored "Speed".
void sync_radios(void)
{
    static const int cpu[][2] = {{10, ACTION_SPEED_CPU_10},   {25, ACTION_SPEED_CPU_25},
                                 {50, ACTION_SPEED_CPU_50},   {100, ACTION_SPEED_CPU_100},
                                 {200, ACTION_SPEED_CPU_200}, {0, 0}};
    static const int fps[][2] = {{100, ACTION_SPEED_FPS_REAL},
                                 {-50, ACTION_SPEED_FPS_50},
                                 {-60, ACTION_SPEED_FPS_60},
                                 {0, 0}};
    // One stored value drives both groups, so a speed of one kind usually shows as custom in the
    // other: -50 selects "50 FPS" and the custom CPU item, 200 selects "200%" and the custom FPS
    // item. 100 is in both lists.
    int speed = get_speed();
    select_radio(cpu, ACTION_SPEED_CPU_CUSTOM, speed);
    select_radio(fps, ACTION_SPEED_FPS_CUSTOM, speed);
}

void pause_action(ui_action_map_t *self)
{
    ui_pause_toggle();
    // The check mark follows the state read back after the toggle, so it can't drift from the real
    // one.
    ui_set_check_menu_item_blocked(ACTION_PAUSE_TOGGLE, ui_pause_active());
}

// While the machine runs, the first call only pauses it; a frame is advanced by calls made when it
// is already paused.
void advance_frame_action(ui_action_map_t *self)
{
    if (ui_pause_active()) {
        ui_pause_frame_advance();
    } else {
        ui_pause_enable();
        ui_set_check_menu_item_blocked(ACTION_PAUSE_TOGGLE, TRUE);
    }
}

void warp_action(ui_action_map_t *self)
{
    vsync_set_warp_mode(!vsync_get_warp_mode());
    ui_set_check_menu_item_blocked(ACTION_WARP_MODE_TOGGLE, vsync_get_warp_mode());
}

// The data is the value to store, sign included: -60 from the 60 FPS row, 25 from the 25% row.
void speed_action(ui_action_map_t *self)
{
    ui_speed_set((int)self->data);
}

// The box of a custom value closes: the value when valid, and the radio
// groups back to the stored speed when the box was cancelled.
void custom_answered(GtkDialog *dialog, int value, gboolean valid, int action)
{
    // The limits match those given to the input boxes. The FPS box works with positive numbers, so
    // 72 entered there is stored as -72.
    if (valid && value >= 1 && value <= 100000) {
        ui_speed_set(action == ACTION_SPEED_FPS_CUSTOM ? -value : value);
    }
    // Needed even after a valid value: ui_speed_set returns early if the speed is unchanged, and
    // would then leave the radio items as the click set them.
    sync_radios();
    ui_action_finish(action);
}

// The input box callback has no data argument, so each box gets its own small function that
// supplies the action ID.
void cpu_custom_answered(GtkDialog *dialog, int value, gboolean valid)
{
    custom_answered(dialog, value, valid, ACTION_SPEED_CPU_CUSTOM);
}

void fps_custom_answered(GtkDialog *dialog, int value, gboolean valid)
{
    custom_answered(dialog, value, valid, ACTION_SPEED_FPS_CUSTOM);
}

void custom_action(ui_action_map_t *self)
{
    // Without a menu item for the action in the main window no box opens and no callback follows,
    // so the action is finished at once.
    if (ui_get_menu_item_by_action_for_window(self->action, ui_get_main_window_index())
        == nullptr) {
        ui_action_finish(self->action);
        return;
    }
    int speed = get_speed();
    if (self->action == ACTION_SPEED_CPU_CUSTOM) {
        okra_gtk3_integer_input_box(cpu_custom_answered, "Set new emulation speed",
                                    "Enter a new custom emulation speed", speed, 1, 100000);
    } else {
        // The box starts at the current rate without its sign, so -60 is offered as 60. A stored
        // percentage has no frame rate to offer, and 50 stands in.
        okra_gtk3_integer_input_box(fps_custom_answered, "Set new FPS target",
                                    "Enter a new custom FPS target", speed <= 0 ? -speed : 50,
                                    1, 100000);
    }
}

// ACTION_SPEED_FPS_REAL and ACTION_SPEED_CPU_100 both store 100, so choosing either one selects
// both in their groups.
const ui_action_map_t speed_actions[] = {
    ui_action_row(ACTION_PAUSE_TOGGLE, pause_action, 0, false, false, true),
    ui_action_row(ACTION_ADVANCE_FRAME, advance_frame_action, 0, false, false, true),
    ui_action_row(ACTION_WARP_MODE_TOGGLE, warp_action, 0, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_200, speed_action, 200, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_100, speed_action, 100, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_50, speed_action, 50, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_25, speed_action, 25, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_10, speed_action, 10, false, false, true),
    ui_action_row(ACTION_SPEED_CPU_CUSTOM, custom_action, 0, true, true),
    ui_action_row(ACTION_SPEED_FPS_REAL, speed_action, 100, false, false, true),
    ui_action_row(ACTION_SPEED_FPS_50, speed_action, -50, false, false, true),
    ui_action_row(ACTION_SPEED_FPS_60, speed_action, -60, false, false, true),
    ui_action_row(ACTION_SPEED_FPS_CUSTOM, custom_action, 0, true, true),
    ui_action_rows_end};

}  // namespace

// Setting the speed already in force does nothing, not even to the menu. Otherwise the radio items
// are set from the stored value, read back by sync_radios, and so show what the setting really
// holds after the call.
void ui_speed_set(int value)
{
    if (get_speed() == value) {
        return;
    }
    resources_set_int("Speed", value);
    sync_radios();
}

void ui_actions_register_speed(void)
{
    ui_actions_register(speed_actions);
}

// Brings the menu in line with the current state: the label with the machine's name, the speed
// radio items, pause and warp. The label is looked up in window 0 and skipped if the item isn't
// there.
void ui_speed_actions_sync(void)
{
    GtkWidget *item = ui_get_menu_item_by_action_for_window(ACTION_SPEED_FPS_REAL, 0);
    if (item != nullptr) {
        char *label = lib_msprintf("%s FPS", machine_get_name());
        gtk_menu_item_set_label(GTK_MENU_ITEM(item), label);
        // GTK keeps its own copy of the label, so the string can go at once.
        lib_free(label);
    }
    sync_radios();
    ui_set_check_menu_item_blocked(ACTION_PAUSE_TOGGLE, ui_pause_active());
    ui_set_check_menu_item_blocked(ACTION_WARP_MODE_TOGGLE, vsync_get_warp_mode());
}
