// The menu builder and the accelerator layer in-process on the test's X
// display (skipped without one): rows wired to actions, check items set
// without firing, hotkeys shown on their items, modifier conversions.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include "framework/core/mainlock.h"
#include "support/test_support.h"
#include "ui/core/ui.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uiactions_groups.h"
#include "ui/actions/uimenu.h"
#include "ui/window_support.h"

namespace {

// Handler calls per action id, zeroed in SetUp so that each menu test counts from 0.
int runs[UI_ACTION_ID_MAX + 1];

void count_run(ui_action_map_t *e)
{
    ++runs[e->action];
}

// Gives each test a menu bar whose warp, speed and quit actions have a counting handler. Actions
// without a row in the table have no handler here.
class Menus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            // The skip returns from SetUp at once and leaves bar_ null, which TearDown relies on.
            GTEST_SKIP() << "no X display";
        }
        okra_window::start_toolkit();
        // Locked rows take the main lock: no emulation thread holds it here.
        mainlock_init();
        ui_actions_init();
        std::fill(std::begin(runs), std::end(runs), 0);
        static const ui_action_map_t table[] = {
            ui_action_row(ACTION_WARP_MODE_TOGGLE, count_run),
            ui_action_row(ACTION_SPEED_CPU_100, count_run),
            ui_action_row(ACTION_SPEED_CPU_50, count_run),
            ui_action_row(ACTION_QUIT, count_run),
            ui_action_rows_end};
        ui_actions_register(table);
        bar_ = ui_machine_menu_bar_create(0);
        // A new widget has a floating reference. Sinking it makes the fixture an owner, so bar_
        // stays a valid pointer through gtk_widget_destroy until the unref in TearDown.
        g_object_ref_sink(bar_);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well; a null bar_ then means that
        // nothing was set up and nothing may be undone.
        if (bar_ != nullptr) {
            gtk_widget_destroy(bar_);
            g_object_unref(bar_);
            ui_accel_shutdown();
            ui_actions_init();
        }
    }
    GtkWidget *bar_ = nullptr;
};

GtkWidget *item(int action)
{
    return ui_get_menu_item_by_action_for_window(action, 0);
}

// Reads the accelerator from the item's label child, not from the action map, so it shows what the
// user would see. Both branches return an allocated string, so the caller frees the result with
// g_free even when it is empty.
gchar *accel_of(GtkWidget *menu_item)
{
    guint key = 0;
    GdkModifierType mods = (GdkModifierType)0;
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(menu_item))), &key,
                              &mods);
    return key != 0 ? gtk_accelerator_get_label(key, mods) : g_strdup("");
}

}  // namespace

TEST_F(Menus, ItemsTriggerTheirActionsAndCheckStatesDoNotFire)
{
    gtk_menu_item_activate(GTK_MENU_ITEM(item(ACTION_WARP_MODE_TOGGLE)));
    EXPECT_EQ(runs[ACTION_WARP_MODE_TOGGLE], 1);
    // GTK emits nothing when a check item is set to the state it already has. Setting both states
    // in turn makes sure that at least one call is a real change, which must still leave the count
    // at 1.
    ui_set_check_menu_item_blocked(ACTION_WARP_MODE_TOGGLE, FALSE);
    ui_set_check_menu_item_blocked(ACTION_WARP_MODE_TOGGLE, TRUE);
    EXPECT_EQ(runs[ACTION_WARP_MODE_TOGGLE], 1) << "set without firing";
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item(ACTION_WARP_MODE_TOGGLE))));

    // Radio rows fire when they become active, not when chosen again.
    ui_set_check_menu_item_blocked(ACTION_SPEED_CPU_100, TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(item(ACTION_SPEED_CPU_100)));
    EXPECT_EQ(runs[ACTION_SPEED_CPU_100], 0);
    gtk_menu_item_activate(GTK_MENU_ITEM(item(ACTION_SPEED_CPU_50)));
    EXPECT_EQ(runs[ACTION_SPEED_CPU_50], 1);
    EXPECT_EQ(runs[ACTION_SPEED_CPU_100], 0);

    // An unknown window id gives null and a log line. The lookup is made inside the lambda so that
    // its output is captured.
    std::string log = okra_test::captured_stdout(
        [] { EXPECT_EQ(ui_get_menu_item_by_action_for_window(ACTION_QUIT, 2), nullptr); });
    EXPECT_NE(log.find("Invalid window ID of 2."), std::string::npos) << log;
}

TEST_F(Menus, HotkeyLabelsFollowTheBoundKey)
{
    // The registry has its own modifier bits. Control happens to be 4 in GDK as well, but Shift is
    // 64 here and 1 in GDK, so the conversion below must not be left out.
    uint32_t mask = 4;  // Control
    ui_action_map_t *e = ui_action_set_hotkey_by_id(ACTION_QUIT, GDK_KEY_q, mask, GDK_KEY_q,
                                                    ui_hotkeys_modmask_to_gdk_state(mask));
    // Storing the hotkey and connecting it to the menu item are separate steps. They are undone in
    // reverse below: disconnect while the entry still holds the key, then clear.
    ui_action_map_connect_hotkey(e);
    // GTK builds the expected text too, so the comparison does not depend on how the current
    // language names the Control key.
    gchar *want = gtk_accelerator_get_label(GDK_KEY_q, GDK_CONTROL_MASK);
    gchar *shown = accel_of(item(ACTION_QUIT));
    EXPECT_STREQ(shown, want);
    gchar *label = ui_action_get_accel_label(ACTION_QUIT);
    EXPECT_STREQ(label, want);
    g_free(label);
    g_free(shown);
    g_free(want);
    // This lookup takes the GDK key and state, the last two values given when the hotkey was set,
    // and must find the same entry.
    EXPECT_EQ(ui_action_map_get_by_arch_hotkey(GDK_KEY_q, GDK_CONTROL_MASK), e);

    ui_action_map_disconnect_hotkey(e);
    ui_action_map_clear_hotkey(e);
    shown = accel_of(item(ACTION_QUIT));
    EXPECT_STREQ(shown, "") << "the label goes with the hotkey";
    g_free(shown);
    // Without a hotkey the result is null, not an empty string as in accel_of.
    EXPECT_EQ(ui_action_get_accel_label(ACTION_QUIT), nullptr);
}

TEST(HotkeyModifiers, BitsAndGdkStates)
{
    // The conversion does not always round-trip, because some bits share a GDK mask. Bits 2 and 16
    // both become Meta, which reads back as 16; bits 1 and 32 both become Mod1, which reads back
    // as 1. Bit 256 has no GDK mask and gives 0 both ways.
    struct {
        uint32_t bit;
        uint32_t gdk;
        uint32_t back;  // what the GDK state reads back as
    } cases[] = {
        {1, GDK_MOD1_MASK, 1},    {2, GDK_META_MASK, 16},   {4, GDK_CONTROL_MASK, 4},
        {8, GDK_HYPER_MASK, 8},   {16, GDK_META_MASK, 16},  {32, GDK_MOD1_MASK, 1},
        {64, GDK_SHIFT_MASK, 64}, {128, GDK_SUPER_MASK, 128}, {256, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ui_hotkeys_modmask_to_gdk(c.bit), c.gdk) << c.bit;
        EXPECT_EQ(ui_hotkeys_gdk_state_to_modmask(ui_hotkeys_modmask_to_gdk_state(c.bit)), c.back)
            << c.bit;
    }
    // The state conversion takes a combined mask and translates each bit: 4 gives Control and 64
    // gives Shift.
    EXPECT_EQ(ui_hotkeys_modmask_to_gdk_state(4 | 64), (uint32_t)(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    // GDK_LOCK_MASK is the Caps Lock state, which has no bit in the registry's mask, so just
    // Control's 4 is left.
    EXPECT_EQ(ui_hotkeys_gdk_state_to_modmask(GDK_LOCK_MASK | GDK_CONTROL_MASK), 4u)
        << "other GDK bits are dropped";
    // VoidSymbol is GDK's value for no key and becomes 0; a real key such as F12 passes through
    // unchanged.
    EXPECT_EQ(ui_hotkeys_keysym_from_gdk(GDK_KEY_VoidSymbol), 0u);
    EXPECT_EQ(ui_hotkeys_keysym_from_gdk(GDK_KEY_F12), (uint32_t)GDK_KEY_F12);
}

namespace {

// Collects the action ids of a menu table and, by recursion, of its submenus into one set, where
// an action listed in several menus counts once. A null label ends a table, so a row without text
// in the middle would hide the rows after it.
void menu_actions(const ui_menu_item_t *rows, std::set<int> &ids)
{
    for (const ui_menu_item_t *row = rows; row->label != nullptr; ++row) {
        if (row->action_id > 0) {
            ids.insert(row->action_id);
        }
        // Checked apart from the id, since a row that only opens a submenu may have no action of
        // its own.
        if (row->submenu != nullptr) {
            menu_actions(row->submenu, ids);
        }
    }
}

}  // namespace

// Whatever has a handler here is reached from the menu bar or by a key of
// the default hotkeys file.
TEST(MenusAndDefaultHotkeys, ReachEveryActionWithAHandler)
{
    std::ifstream file(OKRA_SOURCE_DIR "/data/hotkeys/hotkeys.ohk");
    if (!file) {
        GTEST_SKIP() << "no default hotkeys file";
    }
    std::set<std::string> bound;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string name, key;
        // The first word is the action and the second its key. Blank lines and names without a key
        // fail the reads, which come first so that name[0] is looked at only when there is a word.
        // Lines starting with #, ; or ! bind nothing.
        if (words >> name >> key && name[0] != '#' && name[0] != ';' && name[0] != '!') {
            bound.insert(name);
        }
    }
    std::set<int> in_menus;
    // The tables are read directly and no widget is built, so this test needs no display.
    for (const ui_menu_item_t *part :
         {ui_menu_file_first, ui_menu_file_datasette, ui_menu_file_cartridge, ui_menu_file_printer,
          ui_menu_file_last, ui_menu_edit, ui_menu_snapshot, ui_menu_preferences, ui_menu_help}) {
        menu_actions(part, in_menus);
    }
    ui_actions_init();
    // Registers the real handlers group by group. A new group has to be added here, or its actions
    // have no handler in this test and are passed over below.
    for (void (*group)(void) :
         {ui_actions_register_cartridge, ui_actions_register_edit, ui_actions_register_datasette,
          ui_actions_register_display, ui_actions_register_drive, ui_actions_register_hotkeys,
          ui_actions_register_input, ui_actions_register_machine, ui_actions_register_media,
          ui_actions_register_printer, ui_actions_register_settings,
          ui_actions_register_snapshot, ui_actions_register_speed, ui_actions_register_help}) {
        group();
    }
    // Starts at 1 because 0 stands for no action. Ids without a handler, or not valid on this
    // machine, need no way to reach them.
    for (int id = 1; id <= UI_ACTION_ID_MAX; id++) {
        if (ui_action_map_get(id)->handler == nullptr || !ui_action_is_valid(id)) {
            continue;
        }
        // The hotkey lookup turns the name into a std::string, which must not be made from null,
        // so an action that is in no menu needs a name to get this far.
        EXPECT_TRUE(in_menus.count(id) != 0 || bound.count(ui_action_get_name(id)) != 0)
            << ui_action_get_name(id);
    }
    EXPECT_EQ(ui_action_map_get(266)->handler, nullptr) << "virtual-keyboard has none";
    ui_actions_init();
}
