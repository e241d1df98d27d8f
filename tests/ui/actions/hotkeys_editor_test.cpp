// The hotkeys editor in this process on the test's X display, with real X key
// events (xdotool) on its edit dialog; skipped without a display.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/settings/resources.h"
#include "framework/settings_test_log.h"
#include "support/test_support.h"
#include "ui/core/ui.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uihotkeys_editor.h"
#include "ui/actions/uihotkeys_editor_internal.h"
#include "ui/actions/uimenu.h"
#include "ui/window_support.h"

namespace {

// Modifier bits as the action map stores them. Shift is 64 there but 1 in GDK, while Control is 4
// in both, so Control+Shift is 68 in the map and 5 in a GTK accelerator.
constexpr uint32_t kControl = 4, kShift = 64;

// Handles toolkit events for the whole time given, without returning early when the queue is
// empty. The short sleep keeps the wait from using a full processor core.
void pump(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs xdotool while the toolkit goes on handling events.
std::string xdotool(const std::string &args)
{
    // The command waits for the X server and our window's reaction, so it runs on a second thread
    // while GTK stays on this one. `out` is read only after the join.
    std::atomic<bool> done{false};
    std::string out;
    std::thread t([&] {
        out = okra_window::sh("xdotool " + args + " 2>&1");
        done = true;
    });
    while (!done) {
        pump(10);
    }
    t.join();
    // The command can end before its last key or click has reached the window, so events are
    // handled a little longer before a test looks at the result.
    pump(300);
    return out;
}

// Finds a visible window by its exact title, the last one listed when several match. A hidden
// dialog counts as gone. The caller gets no reference of its own, so the pointer is good only
// until the window is destroyed.
GtkWidget *toplevel(const char *title)
{
    GtkWidget *found = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && strcmp(t, title) == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    return found;
}

// The widget must be realized and on the X11 backend, since the number comes from its GDK window.
std::string xid(GtkWidget *w)
{
    return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(w)));
}

// Every label's text below a widget, joined by "|".
std::string labels(GtkWidget *w)
{
    // Goes depth first and puts the bar after each text, so labels "A" and "B" give "A|B|". Tests
    // therefore search for a part of the result and do not compare the whole.
    std::string text;
    if (GTK_IS_LABEL(w)) {
        text += std::string(gtk_label_get_text(GTK_LABEL(w))) + "|";
    }
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l != nullptr; l = l->next) {
            text += labels(GTK_WIDGET(l->data));
        }
        g_list_free(children);
    }
    return text;
}

// What the edit dialog shows right of "New hotkey:".
std::string new_hotkey(GtkWidget *dialog)
{
    // Takes the first grid met in the dialog's content area and reads its third row: the caption
    // in column 0, the value in column 1.
    GtkWidget *grid = nullptr;
    std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
        if (GTK_IS_GRID(w) && grid == nullptr) {
            grid = w;
        } else if (GTK_IS_CONTAINER(w)) {
            GList *children = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = children; l != nullptr; l = l->next) {
                find(GTK_WIDGET(l->data));
            }
            g_list_free(children);
        }
    };
    find(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    GtkWidget *caption = grid != nullptr ? gtk_grid_get_child_at(GTK_GRID(grid), 0, 2) : nullptr;
    GtkWidget *value = grid != nullptr ? gtk_grid_get_child_at(GTK_GRID(grid), 1, 2) : nullptr;
    // The caption is checked so that a changed layout yields a text that matches no expected
    // hotkey, rather than the value of some other row.
    if (caption == nullptr || value == nullptr
        || strcmp(gtk_label_get_text(GTK_LABEL(caption)), "New hotkey:") != 0) {
        return "(no New hotkey row)";
    }
    return gtk_label_get_text(GTK_LABEL(value));
}

// Shows a window with the File menu and the hotkeys editor, so a test can follow one change
// through the action map, the editor's row and the menu item. Tests drive it with real keys and
// clicks or by sending dialog responses, and then let pump() deliver the effects. Tests that use
// the "HotkeyFile" setting call start_registry() first.
class HotkeysEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        // The toolkit is started once per process, but the window and the actions are set up anew
        // for each test. The argument strings are static, so they outlive this call.
        static bool started = false;
        if (!started) {
            static char name[] = "okra_test_ui";
            static char *argv[] = {name, nullptr};
            int argc = 1;
            ui_init(&argc, argv);
            started = true;
        }
        ui_actions_init();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "Hotkeys test");
        ui_accel_group_attach(GTK_WINDOW(window_));
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget *bar = gtk_menu_bar_new();
        ui_menu_add(ui_menu_submenu_add(bar, "File"), ui_menu_file_last, 0);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), ui_hotkeys_editor_create(), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        gtk_window_set_default_size(GTK_WINDOW(window_), 700, 500);
        gtk_widget_show_all(window_);
        pump(300);
    }
    // Runs after a skipped SetUp as well; window_ is still null then and the interface code is
    // left alone.
    void TearDown() override
    {
        if (window_ != nullptr) {
            // A test that stops at a failed assertion can leave these dialogs open, where the next
            // test would find them by title.
            for (const char *title : {"Set/Edit hotkey", "Clear all hotkeys"}) {
                if (GtkWidget *w = toplevel(title)) {
                    gtk_widget_destroy(w);
                }
            }
            gtk_widget_destroy(window_);
            pump(100);
            // Bindings are dropped and the actions set up again after the window is gone, so the
            // next test does not start with this one's hotkeys.
            ui_hotkeys_shutdown();
            ui_actions_init();
        }
        if (registry_) {
            settings_test::end_registry();  // the log back on standard output
        }
    }

    // A settings registry holding "HotkeyFile", dropped at the end of the test.
    void start_registry()
    {
        settings_test::fresh_registry();
        // Set before the assertion, so TearDown ends the registry even when registering the
        // setting fails. That assertion leaves only this helper, not the test that called it.
        registry_ = true;
        ASSERT_EQ(ui_hotkeys_resources_init(), 0);
    }

    // Walks the rows from the top and compares action numbers. The caller must free the path; it
    // is null when the view has no row for the action.
    GtkTreePath *row_of(const char *action)
    {
        GtkTreeModel *model =
            gtk_tree_view_get_model(GTK_TREE_VIEW(ui_hotkeys_editor_tree_view()));
        GtkTreeIter iter;
        bool ok = gtk_tree_model_get_iter_first(model, &iter);
        while (ok) {
            int id = 0;
            gtk_tree_model_get(model, &iter, HOTKEYS_COL_ID, &id, -1);
            if (id == ui_action_get_id(action)) {
                return gtk_tree_model_get_path(model, &iter);
            }
            ok = gtk_tree_model_iter_next(model, &iter);
        }
        return nullptr;
    }

    // The action must have a row, as its path is used unchecked. The model is asked for anew each
    // time, so this also works after a test has given the view another one.
    std::string row_label(const char *action)
    {
        GtkTreePath *path = row_of(action);
        GtkTreeModel *model =
            gtk_tree_view_get_model(GTK_TREE_VIEW(ui_hotkeys_editor_tree_view()));
        GtkTreeIter iter;
        gtk_tree_model_get_iter(model, &iter, path);
        gtk_tree_path_free(path);
        gchar *label = nullptr;
        // For a string column gtk_tree_model_get hands out a copy, which is freed below. A null
        // string, like an empty one, reads as "".
        gtk_tree_model_get(model, &iter, HOTKEYS_COL_HOTKEY, &label, -1);
        std::string text = label != nullptr ? label : "";
        g_free(label);
        return text;
    }

    // Opens the edit dialog of the action and presses the keys on it.
    GtkWidget *edit(const char *action, const std::string &keys)
    {
        GtkTreePath *path = row_of(action);
        ui_hotkeys_edit_dialog_show(path);
        gtk_tree_path_free(path);
        pump(300);
        GtkWidget *dialog = toplevel("Set/Edit hotkey");
        EXPECT_NE(dialog, nullptr);
        if (dialog == nullptr) {
            return nullptr;
        }
        // As a person presses a combination: the modifiers first, the key
        // released while they are still held.
        std::vector<std::string> parts;
        // Splits at each '+': "ctrl+shift+F12" has 14 characters and gives the parts at 0, 5 and
        // 11. The last part ends at 14, which sets `at` to 15 and ends the loop.
        for (size_t at = 0; at <= keys.size();) {
            size_t plus = keys.find('+', at);
            plus = plus == std::string::npos ? keys.size() : plus;
            parts.push_back(keys.substr(at, plus - at));
            at = plus + 1;
        }
        std::string down, up;
        // Presses are appended and releases put in front, so the same example presses ctrl, shift,
        // F12 and releases F12, shift, ctrl.
        for (const std::string &k : parts) {
            down += " keydown " + k;
            up = " keyup " + k + up;
        }
        // The focus must be on the dialog before the first key, or the keys would go to another
        // window.
        out_ += xdotool("windowfocus --sync " + xid(dialog) + down + " sleep 0.1" + up);
        // Looked up again because the keys may have closed the dialog, as Escape does; the earlier
        // pointer could then be stale. Null tells the caller that it closed.
        return toplevel("Set/Edit hotkey");
    }

    // Sends the response that the dialog's accept button stands for, without needing a pointer
    // click.
    void accept(GtkWidget *dialog)
    {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        pump(100);
    }

    // Reads the binding straight from the action map, independent of what the rows and menus show.
    // An action without a hotkey gives {0, 0}.
    static std::pair<uint32_t, uint32_t> key_of(const char *action)
    {
        ui_action_map_t *e = ui_action_map_get(ui_action_get_id(action));
        return {e->keysym, e->modifier_mask};
    }

    // A person's right click on the first row of the view; the row menus
    // attached to the view then, the last one shown.
    GList *right_click_first_row(GtkWidget *view)
    {
        // The cell area is relative to the view's bin window, so that window's position on the
        // screen is added. With the origin at (100, 200) and a cell at (0, 0) of height 24, the
        // click lands at (120, 212).
        GtkTreePath *path = gtk_tree_path_new_first();
        GdkRectangle cell;
        gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, nullptr, &cell);
        gtk_tree_path_free(path);
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &x, &y);
        out_ += xdotool("mousemove --sync " + std::to_string(x + cell.x + 20) + " "
                        + std::to_string(y + cell.y + cell.height / 2) + " click 3");
        // GTK owns this list, so callers must not free it. It is null when no menu is attached.
        return gtk_menu_get_for_attach_widget(view);
    }

    // Clicks the page's button with this label; false when there is none.
    bool click_button(const char *label)
    {
        // The whole label must match, so "Save" does not press "Save as". The search starts at the
        // test window and does not enter other toplevels.
        GtkWidget *button = nullptr;
        std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
            if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) != nullptr
                && strcmp(gtk_button_get_label(GTK_BUTTON(w)), label) == 0) {
                button = w;
            }
            if (GTK_IS_CONTAINER(w)) {
                // gtk_container_forall also visits a container's internal children, which
                // gtk_container_get_children can leave out. The std::function travels through the
                // data pointer, as the callback itself cannot capture.
                gtk_container_forall(GTK_CONTAINER(w),
                                     [](GtkWidget *c, gpointer f) {
                                         (*static_cast<std::function<void(GtkWidget *)> *>(f))(c);
                                     },
                                     &find);
            }
        };
        find(window_);
        if (button == nullptr) {
            return false;
        }
        // Emits the signal directly, so neither the pointer's position nor the keyboard focus
        // matters.
        gtk_button_clicked(GTK_BUTTON(button));
        pump(300);
        return true;
    }

    // Constructed before SetUp and destroyed after TearDown, so it spans the whole test.
    okra_window::FocusLock focus_;
    GtkWidget *window_ = nullptr;
    bool registry_ = false;
    // Collects what xdotool printed during the test; assertions add it to their message, so that a
    // failed key press can be told from a wrong result.
    std::string out_;
};

// Lets GTK build the expected text, since its wording of modifier names can depend on the language
// in use.
std::string accel_label(guint key, GdkModifierType mods)
{
    gchar *label = gtk_accelerator_get_label(key, mods);
    std::string text = label;
    g_free(label);
    return text;
}

}  // namespace

// Control+Shift+F12 shows on the row and on the menu item; the same keys for
// another action take them from the first, whose row goes empty.
TEST_F(HotkeysEditor, CapturedKeyBindsAndMovesFromAnotherAction)
{
    GtkWidget *dialog = edit("quit", "ctrl+shift+F12");
    ASSERT_NE(dialog, nullptr) << out_;
    std::string shown = accel_label(GDK_KEY_F12, (GdkModifierType)(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_EQ(new_hotkey(dialog), shown) << out_;
    accept(dialog);
    EXPECT_EQ(key_of("quit"), std::make_pair((uint32_t)GDK_KEY_F12, kControl | kShift));
    EXPECT_EQ(row_label("quit"), shown);
    GtkWidget *item = ui_get_menu_item_by_action_for_window(ui_action_get_id("quit"), 0);
    ASSERT_NE(item, nullptr);
    // The menu item's child is the accelerator label, and it reports GDK's own modifier bits,
    // hence the GDK masks below instead of kControl and kShift.
    guint key = 0;
    GdkModifierType mods;
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), &key, &mods);
    EXPECT_EQ(key, (guint)GDK_KEY_F12);
    EXPECT_EQ(mods, GDK_CONTROL_MASK | GDK_SHIFT_MASK);

    // The keys now belong to quit, so accepting them here has to change two actions, two rows and
    // the menu item of quit.
    dialog = edit("pause-toggle", "ctrl+shift+F12");
    ASSERT_NE(dialog, nullptr) << out_;
    accept(dialog);
    EXPECT_EQ(key_of("pause-toggle"), std::make_pair((uint32_t)GDK_KEY_F12, kControl | kShift));
    EXPECT_EQ(key_of("quit"), std::make_pair(0u, 0u));
    EXPECT_EQ(row_label("quit"), "");
    EXPECT_EQ(row_label("pause-toggle"), shown);
    // `item` is still the same widget, as rebinding changes its label and does not rebuild the
    // menu.
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), &key, &mods);
    EXPECT_EQ(key, 0u) << "the menu item of quit shows no key any more";
}

// What a press in the edit dialog makes of the keys.
TEST_F(HotkeysEditor, CaptureTable)
{
    // A case names the keys to press, whether the dialog is still open afterwards, and the binding
    // expected once it is accepted.
    struct Case {
        const char *keys;
        bool dialog_stays;
        std::pair<uint32_t, uint32_t> stored;  // after Accept; {0, 0}: nothing
    } cases[] = {
        {"shift", true, {0, 0}},                             // a modifier alone
        {"Escape", false, {0, 0}},                           // cancels the dialog
        {"ctrl+Escape", true, {GDK_KEY_Escape, kControl}},   // captured
        {"shift+1", true, {GDK_KEY_1, kShift}},              // the key, not "!"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Without this a binding left by the case before could pass for the result of this one,
        // above all where nothing should be stored.
        ui_hotkeys_clear_all();
        GtkWidget *dialog = edit("warp-mode-toggle", c.keys);
        EXPECT_EQ(dialog != nullptr, c.dialog_stays) << out_;
        // The dialog has closed, so there is nothing to accept; what matters is that cancelling
        // stored no key.
        if (dialog == nullptr) {
            EXPECT_EQ(key_of("warp-mode-toggle"), std::make_pair(0u, 0u));
            continue;
        }
        // A lone modifier is not a hotkey: the dialog goes on showing "Undefined", and accepting
        // it then must leave the action unbound.
        if (c.stored.first == 0) {
            EXPECT_EQ(new_hotkey(dialog), "Undefined");
        }
        accept(dialog);
        EXPECT_EQ(key_of("warp-mode-toggle"), c.stored);
    }
}

TEST_F(HotkeysEditor, SaveAsAddsTheExtension)
{
    // Gives the saved file one line with a known content to look for.
    ui_hotkeys_set_hotkey(ui_action_map_get(ui_action_get_id("quit")), 'q', kControl);
    std::string dir = okra_test::make_temp_dir("save");
    ASSERT_TRUE(click_button("Save as"));
    GtkWidget *chooser = toplevel("Save hotkeys to file");
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.c_str());
    // The name is given without an extension; the file is expected as x.ohk, and the last check
    // makes sure that no plain x was written beside it.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "x");
    pump(200);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    pump(300);
    std::string text = okra_test::read_file(dir + "/x.ohk");
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this header.
    EXPECT_EQ(text.rfind("# OKRA hotkeys file for C64\n", 0), 0u) << text;
    // The leading line break ties the match to the start of a line, and the spaces pin the column
    // in which the keys are written.
    EXPECT_NE(text.find("\nquit                            <Control>q\n"), std::string::npos) << text;
    EXPECT_FALSE(okra_test::file_exists(dir + "/x"));
    // The message is closed here because TearDown looks for other titles and would leave it open.
    if (GtkWidget *info = toplevel("Hotkeys saved")) {
        EXPECT_NE(labels(info).find("Hotkeys successfully saved as '" + dir + "/x.ohk'."),
                  std::string::npos)
            << labels(info);
        gtk_widget_destroy(info);
    } else {
        ADD_FAILURE() << "no \"Hotkeys saved\" dialog";
    }
}

// "Save" writes the current hotkeys file and names it; when the file cannot
// be written the error dialog says so.
TEST_F(HotkeysEditor, SaveTable)
{
    start_registry();
    std::string dir = okra_test::make_temp_dir("save_current");
    std::string file = dir + "/current.ohk";
    okra_test::write_file(file, "!clear\nquit <Control>q\n");
    // The setting is made before ui_hotkeys_init so that the file is the current one from the
    // start and "Save" has a target.
    resources_set_string("HotkeyFile", file.c_str());
    ui_hotkeys_init("gtk3");
    // This hotkey is not in the file yet, so finding it there later proves that "Save" wrote the
    // present state.
    ui_hotkeys_set_hotkey(ui_action_map_get(ui_action_get_id("pause-toggle")), 'p', kControl);
    struct Case {
        bool writable;
        const char *title;
        std::string text;
    } cases[] = {
        {true, "Hotkeys saved", "Hotkeys saved successfully as '" + file + "'."},
        {false, "Hotkeys error", "Failed to save hotkeys."},
    };
    // The order of the cases matters: the second removes the directory, after which the first
    // could no longer write.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        if (!c.writable) {
            // Removing the directory makes the save fail for any user, whereas a read-only file
            // would still be writable for root.
            std::filesystem::remove_all(dir);
        }
        ASSERT_TRUE(click_button("Save"));
        GtkWidget *dialog = toplevel(c.title);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(labels(dialog).find(c.text), std::string::npos) << labels(dialog);
        // Closed before the next round and before the test ends, as TearDown does not look for
        // this title.
        gtk_widget_destroy(dialog);
        if (c.writable) {
            EXPECT_NE(okra_test::read_file(file).find("\npause-toggle                    <Control>p\n"),
                      std::string::npos);
        }
    }
}

// The row's context menu comes with a right click; "Clear all hotkeys"
// answered No keeps every hotkey.
TEST_F(HotkeysEditor, ClearAllAnsweredNoKeepsAll)
{
    ui_hotkeys_set_hotkey(ui_action_map_get(ui_action_get_id("quit")), 'q', kControl);
    ui_hotkeys_set_hotkey(ui_action_map_get(ui_action_get_id("pause-toggle")), 'p', kControl);
    GtkWidget *view = ui_hotkeys_editor_tree_view();
    // The hotkeys were set directly and not through the dialog, so the view gets a new model made
    // after them; the row check at the end reads from it.
    gtk_tree_view_set_model(GTK_TREE_VIEW(view),
                            GTK_TREE_MODEL(ui_hotkeys_editor_model_new()));
    GtkWidget *menu = nullptr;
    GList *menus = right_click_first_row(view);
    if (menus != nullptr) {
        menu = GTK_WIDGET(g_list_last(menus)->data);
    }
    ASSERT_NE(menu, nullptr) << out_;
    GtkWidget *clear_all = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l != nullptr; l = l->next) {
        // Entries that are not menu items or have no label are passed over and cannot match.
        const char *label = GTK_IS_MENU_ITEM(l->data)
                                ? gtk_menu_item_get_label(GTK_MENU_ITEM(l->data))
                                : nullptr;
        if (label != nullptr && strcmp(label, "Clear all hotkeys") == 0) {
            clear_all = GTK_WIDGET(l->data);
        }
    }
    g_list_free(items);
    ASSERT_NE(clear_all, nullptr);
    // The open menu is closed first, so that it no longer holds the input when the entry is
    // activated and the question comes up.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    gtk_menu_item_activate(GTK_MENU_ITEM(clear_all));
    pump(300);
    // The question's title is the same text as the menu entry, but toplevel() compares window
    // titles only.
    GtkWidget *question = toplevel("Clear all hotkeys");
    ASSERT_NE(question, nullptr);
    EXPECT_NE(labels(question).find(
                  "Are you sure you want to clear all hotkeys? This action cannot be undone."),
              std::string::npos);
    // Answering No must close the question and leave both the action map and the row as they were.
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_NO);
    pump(200);
    EXPECT_EQ(toplevel("Clear all hotkeys"), nullptr);
    EXPECT_EQ(key_of("quit"), std::make_pair((uint32_t)'q', kControl));
    EXPECT_EQ(key_of("pause-toggle"), std::make_pair((uint32_t)'p', kControl));
    EXPECT_NE(row_label("quit"), "");
}

// A second right click's menu replaces the first: one row menu stays with
// the view, not one for every click.
TEST_F(HotkeysEditor, RowMenuReplacesTheOneBefore)
{
    GtkWidget *view = ui_hotkeys_editor_tree_view();
    gtk_tree_view_set_model(GTK_TREE_VIEW(view),
                            GTK_TREE_MODEL(ui_hotkeys_editor_model_new()));
    // The first click makes a menu and the second has to replace it; if menus piled up, the second
    // round would count 2.
    for (int click = 1; click <= 2; click++) {
        GList *menus = right_click_first_row(view);
        ASSERT_NE(menus, nullptr) << out_;
        EXPECT_EQ(g_list_length(menus), 1u) << "click " << click;
        // An open popup menu takes the pointer input, so it is closed before the next click has to
        // reach the view.
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(g_list_last(menus)->data));
        pump(200);
    }
}

namespace {

// Kept outside the fixture because the load callback is a plain function that receives nothing but
// the result. The test resets both values for each case.
int callback_calls = 0;
// -1 means that the callback has not run, which differs from both of its results, 0 and 1.
int callback_loaded = -1;

void on_loaded(int loaded)
{
    ++callback_calls;
    callback_loaded = loaded;
}

}  // namespace

// The load dialog: a good file becomes "HotkeyFile" and the callback hears 1;
// a file that fails shows "Hotkeys error" with file, line and message, the
// callback hears 0 and "HotkeyFile" stays the file before; Cancel loads
// nothing.
TEST_F(HotkeysEditor, LoadDialogTable)
{
    start_registry();
    std::string dir = okra_test::make_temp_dir("load");
    std::string first = dir + "/first.ohk";
    okra_test::write_file(first, "!clear\nquit <Control>q\n");
    resources_set_string("HotkeyFile", first.c_str());  // read when the hotkeys start
    ui_hotkeys_init("gtk3");
    EXPECT_EQ(key_of("quit"), std::make_pair((uint32_t)'q', kControl));

    struct Case {
        const char *name;  // nullptr: Cancel
        const char *text;
        int loaded;
        const char *error;  // after "<file>:" in the error dialog
        std::pair<uint32_t, uint32_t> quit;
    } cases[] = {
        {"bad.ohk", "quit <Alt>x\nquit <Ctrl>y\n", 0, "2: parse error: unknown modifier 'Ctrl>y'.",
         {'x', 1}},
        {"good.ohk", "!clear\nquit <Alt>g\n", 1, nullptr, {'g', 1}},
        {nullptr, nullptr, 0, nullptr, {'g', 1}},
    };
    // The path the setting should hold. It moves on only after a case that loads, so the bad file
    // is expected to leave first.ohk in place.
    std::string current = first;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "Cancel");
        callback_calls = 0;
        callback_loaded = -1;
        std::string path = c.name != nullptr ? dir + "/" + c.name : "";
        if (c.text != nullptr) {
            okra_test::write_file(path, c.text);
        }
        ui_hotkeys_load_dialog_show(on_loaded);
        pump(300);
        GtkWidget *chooser = toplevel("Select a hotkeys file to load");
        ASSERT_NE(chooser, nullptr);
        if (c.name != nullptr) {
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
            // The chooser takes up the file name while events are being handled, so accepting at
            // once could come before it is selected.
            pump(300);
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_REJECT);
        }
        pump(300);
        EXPECT_EQ(toplevel("Select a hotkeys file to load"), nullptr);
        // Exactly one call is expected in every case, Cancel included, so that the code waiting
        // for the dialog always hears an answer.
        EXPECT_EQ(callback_calls, 1);
        EXPECT_EQ(callback_loaded, c.loaded);
        GtkWidget *error = toplevel("Hotkeys error");
        if (c.error != nullptr) {
            ASSERT_NE(error, nullptr);
            // The message starts with the full path and the line number, so for bad.ohk the text
            // looked for is the path followed by ":2: parse error: ...".
            EXPECT_NE(labels(error).find(path + ":" + c.error), std::string::npos)
                << labels(error);
            gtk_widget_destroy(error);
        } else {
            EXPECT_EQ(error, nullptr);
        }
        if (c.loaded) {
            current = path;
        }
        const char *setting = nullptr;
        resources_get_string("HotkeyFile", &setting);
        // The setting may come back as a null pointer, from which a std::string must not be built;
        // it is compared as empty text instead.
        EXPECT_EQ(std::string(setting != nullptr ? setting : ""), current);
        EXPECT_EQ(key_of("quit"), c.quit);
    }
}

// A file that does not parse, or is missing, is refused by the setting,
// which keeps the file before it.
TEST_F(HotkeysEditor, RefusedFileKeepsTheSetting)
{
    start_registry();
    std::string dir = okra_test::make_temp_dir("refused");
    std::string first = dir + "/first.ohk";
    okra_test::write_file(first, "!clear\nquit <Control>q\n");
    okra_test::write_file(dir + "/bad.ohk", "quit <Ctrl>y\n");
    // A good file is made current first, so that there is a value for the refused ones to fall
    // back to.
    resources_set_string("HotkeyFile", first.c_str());
    ui_hotkeys_init("gtk3");
    for (const char *name : {"/bad.ohk", "/none.ohk"}) {
        // The setter reports the refusal itself by returning -1, for the file with the unknown
        // modifier as for the missing one.
        EXPECT_EQ(resources_set_string("HotkeyFile", (dir + name).c_str()), -1) << name;
        const char *setting = nullptr;
        resources_get_string("HotkeyFile", &setting);
        EXPECT_EQ(std::string(setting != nullptr ? setting : ""), first) << name;
    }
}

// A file named before the start that does not load is refused as the setter
// refuses it later: the setting goes back to none (a save would name it
// again, or write the hotkeys over it), what it bound before its error stays.
TEST_F(HotkeysEditor, FileNamedAtStartThatFailsIsNotKept)
{
    struct Case {
        const char *name;
        bool exists;
        std::string text;
    };
    const Case cases[] = {
        {"/bad.ohk", true, "!clear\nquit <Control>y\nquit <Ctrl>y\n"},
        {"/none.ohk", false, ""},
        {"/deep.ohk", true, "!clear\nquit <Control>y\n!if " + std::string(300, '(') + "C64\n"},
    };
    std::string dir = okra_test::make_temp_dir("start_refused");
    for (const Case &c : cases) {
        // Each case needs a start of its own, so the registry is made and dropped inside the loop
        // and not left to TearDown.
        start_registry();
        if (c.exists) {
            okra_test::write_file(dir + c.name, c.text);
        }
        // Before the hotkeys are started the name is merely noted; the failure comes out in
        // ui_hotkeys_init, which has to empty the setting again.
        resources_set_string("HotkeyFile", (dir + c.name).c_str());
        ui_hotkeys_init("gtk3");
        const char *setting = nullptr;
        resources_get_string("HotkeyFile", &setting);
        EXPECT_EQ(std::string(setting != nullptr ? setting : ""), "") << c.name;
        // The source must not go on claiming a user's file once that file has been refused.
        EXPECT_NE(ui_hotkeys_get_source(), UI_HOTKEYS_SOURCE_OTHER) << c.name;
        if (c.exists) {
            EXPECT_EQ(key_of("quit"),
                      std::make_pair(uint32_t{GDK_KEY_y}, uint32_t{GDK_CONTROL_MASK}))
                << c.name;
        }
        ui_hotkeys_shutdown();
        ui_actions_init();
        settings_test::end_registry();
        // Tells TearDown that the registry has already ended, so that it is not ended a second
        // time.
        registry_ = false;
    }
}

// A hotkey shows on its menu item; a file's !undef of the key takes the label
// off again.
TEST_F(HotkeysEditor, UndefTakesTheLabelOffTheMenuItem)
{
    start_registry();
    std::string dir = okra_test::make_temp_dir("undef");
    okra_test::write_file(dir + "/bind.ohk", "!clear\nquit <control>q\n");
    // This file has no !clear, so it is the !undef line alone that can take the key from quit.
    okra_test::write_file(dir + "/undef.ohk", "!undef <Control>q\n");
    resources_set_string("HotkeyFile", (dir + "/bind.ohk").c_str());
    ui_hotkeys_init("gtk3");
    GtkWidget *item = ui_get_menu_item_by_action_for_window(ui_action_get_id("quit"), 0);
    ASSERT_NE(item, nullptr);
    // The label is fetched once and read before and after the second file, which shows that the
    // same widget is updated.
    GtkAccelLabel *label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item)));
    guint key = 0;
    GdkModifierType mods;
    gtk_accel_label_get_accel(label, &key, &mods);
    EXPECT_EQ(key, (guint)'q');
    EXPECT_EQ(mods, GDK_CONTROL_MASK);

    // Once the hotkeys are running, setting the name loads the file at once; no further
    // ui_hotkeys_init is needed.
    resources_set_string("HotkeyFile", (dir + "/undef.ohk").c_str());
    pump(100);
    gtk_accel_label_get_accel(label, &key, &mods);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(key_of("quit"), std::make_pair(0u, 0u));
}

// A file that binds an action again and again leaves it one accelerator, the
// last one: the old keys do not trigger it any more, and the group does not
// grow with every line.
TEST_F(HotkeysEditor, BindingAnActionAgainReplacesItsAccelerator)
{
    start_registry();
    std::string dir = okra_test::make_temp_dir("rebind");
    std::string text = "!clear\n";
    // A thousand repeats of one binding are followed by a different one. If each line added an
    // accelerator, the group would still hold entries for Control+q below.
    for (int i = 0; i < 1000; ++i) {
        text += "quit <control>q\n";
    }
    text += "quit <control>w\n";
    okra_test::write_file(dir + "/again.ohk", text);
    resources_set_string("HotkeyFile", (dir + "/again.ohk").c_str());
    ui_hotkeys_init("gtk3");
    // GTK owns the list, so it is not freed. The group examined is the first one attached to the
    // test window.
    GSList *groups = gtk_accel_groups_from_object(G_OBJECT(window_));
    ASSERT_NE(groups, nullptr);
    GtkAccelGroup *group = GTK_ACCEL_GROUP(groups->data);
    guint n = 0;
    // The query writes the number of matching entries to n: 0 for the replaced key and exactly 1
    // for the last one, which also rules out a duplicate.
    gtk_accel_group_query(group, 'q', GDK_CONTROL_MASK, &n);
    EXPECT_EQ(n, 0u);
    gtk_accel_group_query(group, 'w', GDK_CONTROL_MASK, &n);
    EXPECT_EQ(n, 1u);
}
