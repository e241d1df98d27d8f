// Widgets bound to a setting, built in-process on the test's X display
// (skipped without one) with settings the test registers: a user change
// writes the setting, a refused write puts the setting's value back on screen,
// reset returns to the value found
// at creation, factory to the factory value, and sync shows a value set
// behind the widget's back without writing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "framework/resources.h"
#include "ui/resourcewidgets.h"
#include "support/test_support.h"
#include "ui/resourcewidgets_support.h"
#include "ui/window_support.h"

namespace {

using namespace resourcewidgets_test;

// The settings of the tests. Each setter refuses the text (or number) in
// `refused` and counts the writes it accepts.
int flag_value, number_value, choice_value;
// Heap copies owned by the test: set_string frees the old text on a write, and TearDown frees what
// is left.
char *text_value, *path_value;
// An empty string could not mean "no refusal", because set_string compares NULL as "" and
// TextEntry writes "" as a valid value.
const std::string nothing = "\x01";  // no setter refuses anything
std::string refused = nothing;
// This counter is not reset between tests, so checks compare it with a copy taken shortly before
// the step they judge.
int writes;

// The number is compared as decimal text, so one `refused` string serves both setters. A refusal
// returns -1 before anything is stored or counted, which leaves the old value in force.
int set_int(int value, void *param)
{
    if (std::to_string(value) == refused) {
        return -1;
    }
    *static_cast<int *>(param) = value;
    writes++;
    return 0;
}

int set_string(const char *value, void *param)
{
    if (refused == (value != nullptr ? value : "")) {
        return -1;
    }
    // `param` is the address of the char pointer to replace. The old copy is freed before the new
    // one is made, so `value` must not be the stored pointer itself. NULL is fine on either side:
    // g_free ignores it and g_strdup returns it.
    char **slot = static_cast<char **>(param);
    g_free(*slot);
    *slot = g_strdup(value);
    writes++;
    return 0;
}

// The second field is the factory value that the FACTORY steps expect. The tests start from other
// values (0 against 1, 7 against 5, 2 against 1), so a reset that went to the factory value would
// be noticed.
const resource_int_t test_ints[] = {
    {"TestFlag", 1, RES_SHARING_LOCAL, 0, &flag_value, set_int, &flag_value},
    {"TestNumber", 5, RES_SHARING_LOCAL, 0, &number_value, set_int, &number_value},
    {"TestChoice", 1, RES_SHARING_LOCAL, 0, &choice_value, set_int, &choice_value},
    RESOURCE_INT_LIST_END};
const resource_string_t test_strings[] = {
    {"TestText", "factory", RES_SHARING_LOCAL, nullptr, &text_value, set_string, &text_value},
    {"TestPath", "/tmp/factory.log", RES_SHARING_LOCAL, nullptr, &path_value, set_string,
     &path_value},
    RESOURCE_STRING_LIST_END};

// Gives either type as text, so one Step can hold the expected value of a number or a string. A
// NULL string reads as "".
std::string setting(const char *name)
{
    if (resources_query_type(name) == RES_STRING) {
        const char *v = nullptr;
        resources_get_string(name, &v);
        return v != nullptr ? v : "";
    }
    int v = 0;
    resources_get_int(name, &v);
    return std::to_string(v);
}

// Writes past the widget, but still through the setter: it adds to `writes` and is subject to
// `refused`. A failed ASSERT leaves this helper, while the calling test goes on.
void set_setting(const char *name, const std::string &value)
{
    ASSERT_EQ(resources_set_value_string(name, value.c_str()), 0) << name << "=" << value;
}

// How a test reaches one widget kind.
struct Kind {
    const char *setting;
    std::string start;                                   // the setting when the widget is made
    std::function<GtkWidget *()> make;
    std::function<void(GtkWidget *, const std::string &)> user;  // a person's change
    std::function<std::string(GtkWidget *)> shown;
    // Plain function pointers, so the widget functions fit directly; a lambda can stand in as long
    // as it captures nothing.
    gboolean (*reset)(GtkWidget *);
    gboolean (*factory)(GtkWidget *);
    gboolean (*sync)(GtkWidget *);
};

// One step: what happens, its argument, then the setting and the widget.
enum Op { USER, USER_REFUSED, RESET, FACTORY, SYNC_AFTER_OUTSIDE };
// `arg` is the value to enter, refuse or set from outside, depending on `op`. `setting` and
// `shown` are what must hold once the step is over.
struct Step {
    Op op;
    std::string arg;
    std::string setting;
    std::string shown;
};

// Registers the test settings afresh for a test and gives it an empty top-level window. A test
// either passes a Kind and its steps to run(), or puts its own widget in the window and drives it
// directly.
class ResourceWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gtk_init_check reports a failure where gtk_init would end the program. After a skip the
        // test body is not run but TearDown is, with window_ still NULL.
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(test_ints), 0);
        ASSERT_EQ(resources_register_string(test_strings), 0);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        refused = nothing;
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            // The widgets go first, while the settings they are bound to still exist; the strings
            // are freed after the settings are shut down.
            gtk_widget_destroy(window_);
            resources_shutdown();
            g_free(text_value);
            g_free(path_value);
            // The next test writes through set_string again, which frees whatever the slot holds,
            // so a stale pointer here would be freed twice.
            text_value = path_value = nullptr;
        }
    }

    // Makes one widget and plays the steps on it in order. State carries over from step to step,
    // so a step's expected values depend on those before it.
    void run(const Kind &kind, const std::vector<Step> &steps)
    {
        // This has to come before make(): the value found at creation is the one a RESET step must
        // bring back.
        set_setting(kind.setting, kind.start);
        GtkWidget *w = kind.make();
        gtk_container_add(GTK_CONTAINER(window_), w);
        gtk_widget_show_all(window_);
        EXPECT_EQ(kind.shown(w), kind.start) << "made";
        for (size_t i = 0; i < steps.size(); i++) {
            const Step &s = steps[i];
            int writes_before = writes;
            // For a refused step `arg` must be the text the setter will see, not just what is
            // typed. A check button at 0 would write 1 when clicked, so its refused step names
            // "1".
            refused = s.op == USER_REFUSED ? s.arg : nothing;
            switch (s.op) {
            case USER:
            case USER_REFUSED:
                kind.user(w, s.arg);
                break;
            case RESET:
                EXPECT_TRUE(kind.reset(w)) << i;
                break;
            case FACTORY:
                EXPECT_TRUE(kind.factory(w)) << i;
                break;
            case SYNC_AFTER_OUTSIDE:
                set_setting(kind.setting, s.arg);
                // The outside write has just raised the counter itself, so the count is taken
                // again. From here on an increase can come from the sync alone.
                writes_before = writes;
                EXPECT_TRUE(kind.sync(w)) << i;
                EXPECT_EQ(writes, writes_before) << "sync wrote, step " << i;
                break;
            }
            // Work the widget left to the main loop must run while `refused` still holds for this
            // step, so the refusal is lifted after the loop has run dry.
            while (gtk_events_pending()) {
                gtk_main_iteration();
            }
            refused = nothing;
            EXPECT_EQ(setting(kind.setting), s.setting) << "step " << i;
            EXPECT_EQ(kind.shown(w), s.shown) << "step " << i;
            if (s.op == USER && s.setting != setting(kind.setting)) {
                EXPECT_GT(writes, writes_before) << "step " << i;
            }
        }
    }

    // A GtkWindow holds a single child, so a test adds one widget to it and can fetch it again
    // with gtk_bin_get_child. NULL means that SetUp did not get this far.
    GtkWidget *window_ = nullptr;
};

// The entry must already be realized, because press_key takes a reference to its GdkWindow. run()
// sees to that by showing the window before the first step.
void type_text(GtkWidget *entry, const std::string &text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    press_key(entry, GDK_KEY_Return);
}

std::string entry_text(GtkWidget *w)
{
    return gtk_entry_get_text(GTK_ENTRY(w));
}

TEST_F(ResourceWidgets, CheckButton)
{
    Kind kind{"TestFlag", "0",
              [] { return okra_gtk3_resource_check_button_new("TestFlag", "Flag"); },
              [](GtkWidget *w, const std::string &) { gtk_button_clicked(GTK_BUTTON(w)); },
              [](GtkWidget *w) {
                  return std::string(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? "1"
                                                                                         : "0");
              },
              okra_gtk3_resource_check_button_reset, okra_gtk3_resource_check_button_factory,
              okra_gtk3_resource_check_button_sync};
    // A click toggles, so the USER steps need no argument: 0 becomes 1, then 0 again. The refused
    // click tries 1 and must fall back to 0. FACTORY gives 1 and RESET the starting 0.
    run(kind, {{USER, "", "1", "1"},
               {USER, "", "0", "0"},
               {USER_REFUSED, "1", "0", "0"},
               {FACTORY, "", "1", "1"},
               {RESET, "", "0", "0"},
               {SYNC_AFTER_OUTSIDE, "1", "1", "1"}});
}

TEST_F(ResourceWidgets, TextEntry)
{
    Kind kind{"TestText", "start", [] { return okra_gtk3_resource_entry_new("TestText"); },
              type_text, entry_text, okra_gtk3_resource_entry_reset,
              okra_gtk3_resource_entry_factory, okra_gtk3_resource_entry_sync};
    // The last step shows which value a refusal restores. The widget's own last write was "start",
    // but the setting was changed to "elsewhere" from outside, and that is what must come back.
    run(kind, {{USER, "typed", "typed", "typed"},
               {USER_REFUSED, "bad", "typed", "typed"},
               {USER, "", "", ""},
               {FACTORY, "", "factory", "factory"},
               {RESET, "", "start", "start"},
               {SYNC_AFTER_OUTSIDE, "elsewhere", "elsewhere", "elsewhere"},
               {USER_REFUSED, "worse", "elsewhere", "elsewhere"}});
}

TEST_F(ResourceWidgets, FileChooserEntry)
{
    // Static, so that the callback below can reach it without a capture and still convert to a C
    // function pointer.
    static std::string called;
    Kind kind{"TestPath", "/tmp/start.log",
              [] {
                  GtkWidget *w = okra_gtk3_resource_filechooser_new(
                      "TestPath", GTK_FILE_CHOOSER_ACTION_SAVE);
                  // The callback is handed a path of its own and has to free it, so it copies the
                  // text first.
                  okra_gtk3_resource_filechooser_set_callback(w, [](GtkWidget *, gchar *path) {
                      called = path;
                      g_free(path);
                  });
                  return w;
              },
              type_text, entry_text, nullptr, nullptr, okra_gtk3_resource_filechooser_sync};
    // No reset or factory of its own: those steps go through set.
    kind.reset = [](GtkWidget *w) {
        return okra_gtk3_resource_filechooser_set(w, "/tmp/start.log");
    };
    kind.factory = [](GtkWidget *w) {
        return okra_gtk3_resource_filechooser_set(w, "/tmp/factory.log");
    };
    run(kind, {{USER, "/tmp/a.log", "/tmp/a.log", "/tmp/a.log"},
               {USER_REFUSED, "/tmp/b.log", "/tmp/a.log", "/tmp/a.log"},
               {FACTORY, "", "/tmp/factory.log", "/tmp/factory.log"},
               {SYNC_AFTER_OUTSIDE, "/tmp/c.log", "/tmp/c.log", "/tmp/c.log"}});
    // The refused /tmp/b.log must not have reached the callback, nor /tmp/c.log, which was set
    // from outside and merely synced.
    EXPECT_EQ(called, "/tmp/factory.log");  // the last accepted write
}

TEST_F(ResourceWidgets, IntSpinButton)
{
    Kind kind{"TestNumber", "7",
              [] { return okra_gtk3_resource_spin_int_new("TestNumber", -1, 100, 1); },
              [](GtkWidget *w, const std::string &v) {
                  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), std::stoi(v));
              },
              [](GtkWidget *w) {
                  return std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w)));
              },
              okra_gtk3_resource_spin_int_reset, okra_gtk3_resource_spin_int_factory,
              okra_gtk3_resource_spin_int_sync};
    // GTK clamps 250 to the upper bound 100 before the setter sees it. The refused 13 therefore
    // goes back to 100, and RESET gives the starting 7, not the factory 5.
    run(kind, {{USER, "42", "42", "42"},
               {USER, "-1", "-1", "-1"},
               {USER, "250", "100", "100"},      // the range holds
               {USER_REFUSED, "13", "100", "100"},
               {FACTORY, "", "5", "5"},
               {RESET, "", "7", "7"},
               {SYNC_AFTER_OUTSIDE, "64", "64", "64"}});
}

// The ids deliberately differ from the row numbers: 9 is in row 3, for instance, so mixing up id
// and index fails a step. The entry with a NULL name ends the list.
const okra_gtk3_combo_entry_int_t choices[] = {
    {"One", 1}, {"Two", 2}, {"Three", 3}, {"Nine", 9}, {nullptr, -1}};

// The steps of the kinds that choose one of `choices`, from 2.
const std::vector<Step> choice_steps = {{USER, "9", "9", "9"},
                                        {USER_REFUSED, "3", "9", "9"},
                                        {FACTORY, "", "1", "1"},
                                        {RESET, "", "2", "2"},
                                        {SYNC_AFTER_OUTSIDE, "3", "3", "3"}};

TEST_F(ResourceWidgets, IntComboBox)
{
    Kind kind{"TestChoice", "2",
              [] { return okra_gtk3_resource_combo_int_new("TestChoice", choices); },
              [](GtkWidget *w, const std::string &v) {
                  // The step names an id while GTK wants a row, so "9" selects row 3. The reader
                  // below goes the other way and gives "none" for -1, GTK's index for no
                  // selection.
                  gtk_combo_box_set_active(GTK_COMBO_BOX(w),
                                           okra_gtk3_combo_entry_int_get_index(choices,
                                                                               std::stoi(v)));
              },
              [](GtkWidget *w) {
                  int i = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
                  return i < 0 ? std::string("none") : std::to_string(choices[i].id);
              },
              okra_gtk3_resource_combo_int_reset, okra_gtk3_resource_combo_int_factory,
              okra_gtk3_resource_combo_int_sync};
    run(kind, choice_steps);
    // A value without a row: no selection, the sync says so and writes nothing.
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    set_setting("TestChoice", "4");
    // Taken after the outside write, which counts too. Clearing the selection makes the combo emit
    // "changed", and a handler that wrote in response would show up in this count.
    int before = writes;
    EXPECT_FALSE(okra_gtk3_resource_combo_int_sync(w));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(w)), -1);
    EXPECT_EQ(writes, before);
    EXPECT_EQ(setting("TestChoice"), "4");
}

// The mediator's values: initial stays, current follows the accepted writes,
// an int update only reads.
TEST_F(ResourceWidgets, MediatorKeepsInitialAndFollowsAcceptedWrites)
{
    // Set before the widget is made, so 2 is the initial value expected below, although 3 is
    // written later.
    set_setting("TestChoice", "2");
    GtkWidget *w = okra_gtk3_resource_combo_int_new("TestChoice", choices);
    gtk_container_add(GTK_CONTAINER(window_), w);
    mediator_t *m = mediator_for_widget(w);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(mediator_get_name(m), "TestChoice");
    EXPECT_TRUE(mediator_set_int(m, 3));
    refused = "9";
    EXPECT_FALSE(mediator_set_int_w(w, 9));
    refused = nothing;
    EXPECT_EQ(mediator_get_initial_int(m), 2);
    // Still 3: the refused 9 must not get into the current value.
    EXPECT_EQ(mediator_get_current_int(m), 3);
    EXPECT_EQ(mediator_get_factory_int(m), 1);
    set_setting("TestChoice", "1");
    // The update returns the 1 just written from outside, yet the current value stays at 3, the
    // last write accepted through the mediator.
    EXPECT_EQ(mediator_update_int(m), 1);
    EXPECT_EQ(mediator_get_current_int(m), 3);
    // A setting that does not exist: the widget is still made, at zero.
    GtkWidget *lost = okra_gtk3_resource_check_button_new("NoSuchSetting", nullptr);
    // This widget has no container to take its floating reference, so the test takes it and drops
    // it after the destroy.
    g_object_ref_sink(lost);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(lost)));
    EXPECT_FALSE(mediator_set_boolean_w(lost, TRUE));
    gtk_widget_destroy(lost);
    g_object_unref(lost);
}

// The id of the active radio button, "none" without one.
std::string active_radio(GtkWidget *grid, const okra_gtk3_combo_entry_int_t *rows)
{
    // The list belongs to the caller but the buttons belong to the grid, so the list alone is
    // freed. The label is looked up in `rows` to get the id, so the names there must be unique.
    GList *children = gtk_container_get_children(GTK_CONTAINER(grid));
    std::string shown = "none";
    for (GList *l = children; l != nullptr; l = l->next) {
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(l->data))) {
            const char *label = gtk_button_get_label(GTK_BUTTON(l->data));
            for (int i = 0; rows[i].name != nullptr; i++) {
                if (std::string(rows[i].name) == label) {
                    shown = std::to_string(rows[i].id);
                }
            }
        }
    }
    g_list_free(children);
    return shown;
}

void click_radio(GtkWidget *grid, const okra_gtk3_combo_entry_int_t *rows, int id)
{
    // The id becomes a column in row 0, so this works for a horizontal group without a header.
    int i = okra_gtk3_combo_entry_int_get_index(rows, id);
    gtk_button_clicked(GTK_BUTTON(gtk_grid_get_child_at(GTK_GRID(grid), i, 0)));
}

TEST_F(ResourceWidgets, RadioGroup)
{
    static int called = -1;
    Kind kind{"TestChoice", "2",
              [] {
                  GtkWidget *w = okra_gtk3_resource_radiogroup_new("TestChoice", choices,
                                                                   GTK_ORIENTATION_HORIZONTAL);
                  okra_gtk3_resource_radiogroup_add_callback(
                      w, [](GtkWidget *, int id) { called = id; });
                  return w;
              },
              [](GtkWidget *w, const std::string &v) { click_radio(w, choices, std::stoi(v)); },
              [](GtkWidget *w) { return active_radio(w, choices); },
              okra_gtk3_resource_radiogroup_reset, okra_gtk3_resource_radiogroup_factory,
              okra_gtk3_resource_radiogroup_sync};
    run(kind, choice_steps);
    // The callback gets the id, not the index. Writes of 9, 1 and 2 went through the group; the
    // refused 3 and the 3 synced from outside must not have reached it.
    EXPECT_EQ(called, 2);  // the last write through the group
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    // A value without a row: the sync says so and writes nothing.
    set_setting("TestChoice", "4");
    int before = writes;
    EXPECT_FALSE(okra_gtk3_resource_radiogroup_sync(w));
    EXPECT_EQ(writes, before);
    // Greying out the active button chooses the first sensitive one.
    EXPECT_TRUE(okra_gtk3_resource_radiogroup_set(w, 3));
    // Id 3 sits at index 2. Greying out index 0 leaves that choice alone; greying out index 2 then
    // takes the active button away, and the first one still sensitive is index 1, id 2.
    okra_gtk3_resource_radiogroup_set_index_sensitive(w, 0, FALSE);
    okra_gtk3_resource_radiogroup_set_index_sensitive(w, 2, FALSE);
    EXPECT_EQ(setting("TestChoice"), "2");
    EXPECT_EQ(active_radio(w, choices), "2");
    // No row has the id 7, so the set is refused.
    EXPECT_FALSE(okra_gtk3_resource_radiogroup_set(w, 7));
}

// Sizes in KiB are labelled in the largest unit that keeps them whole
// numbers of it (rounded down), one under the other, below the header.
TEST_F(ResourceWidgets, RadioGroupOfSizes)
{
    // The values lie on both sides of the unit limits: 1023 stays in KiB, 1024 becomes 1MiB and
    // 1048576 becomes 1GiB. 2147483647 KiB is just under 2TiB and rounds down to 1TiB. The -1 ends
    // the list.
    static const int sizes[] = {64, 1023, 1024, 4096, 1048576, 2147483647, -1};
    set_setting("TestNumber", "4096");
    GtkWidget *grid = okra_gtk3_resource_radiogroup_new_sizes("TestNumber", "RAM size", sizes);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    GtkWidget *header = gtk_grid_get_child_at(GTK_GRID(grid), 0, 0);
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(header)), "<b>RAM size</b>");
    // The buttons are in a grid of their own, in row 1 of the outer grid under the header, so
    // their row numbers start at 0 and match the index in `sizes`.
    GtkWidget *group = gtk_grid_get_child_at(GTK_GRID(grid), 0, 1);
    const char *const labels[] = {"64KiB", "1023KiB", "1MiB", "4MiB", "1GiB", "1TiB"};
    for (int i = 0; i < 6; i++) {
        GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(group), 0, i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), labels[i]);
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)), i == 3) << i;
    }
    gtk_button_clicked(GTK_BUTTON(gtk_grid_get_child_at(GTK_GRID(group), 0, 1)));
    // The setting takes the number of KiB from the list, whatever unit the label uses.
    EXPECT_EQ(setting("TestNumber"), "1023");
}

}  // namespace

namespace {

// The chooser that the file-chooser entry's icon opened, or NULL.
GtkWidget *open_chooser(GtkWidget *entry)
{
    // Stands in for a click on the icon. No event is passed, so the handler has to manage with a
    // NULL one.
    g_signal_emit_by_name(entry, "icon-press", GTK_ENTRY_ICON_SECONDARY, nullptr);
    // Looked up straight after the signal, so the dialog must already be visible when the handler
    // returns. The loop below gives it at least 200 ms to load and does not search again.
    GtkWidget *found = visible_chooser();
    for (int i = 0; i < 20; i++) {  // the chooser reads its folder in the main loop
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
        g_usleep(10000);
    }
    return found;
}

std::string filter_names(GtkWidget *chooser)
{
    std::string names;
    // The caller owns the list and the chooser owns the filters, so just the list is freed.
    GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    for (GSList *l = filters; l != nullptr; l = l->next) {
        names += std::string(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data))) + ";";
    }
    g_slist_free(filters);
    return names;
}

// The icon's chooser: its title and filters, the default folder for a bare
// name, and an accepted file written to the setting and shown.
TEST_F(ResourceWidgets, FileChooserEntryDialog)
{
    std::string dir = okra_test::make_temp_dir("chooser");
    // The name has no folder part, so the chooser has to open in the directory given below.
    set_setting("TestPath", "bare.log");
    static const char *patterns[] = {"*.log", "*.txt", nullptr};
    GtkWidget *entry = okra_gtk3_resource_filechooser_new("TestPath", GTK_FILE_CHOOSER_ACTION_SAVE);
    okra_gtk3_resource_filechooser_set_custom_title(entry, "Select or create monitor log file");
    okra_gtk3_resource_filechooser_set_filter(entry, "Log files", patterns, TRUE);
    okra_gtk3_resource_filechooser_set_directory(entry, dir.c_str());
    gtk_container_add(GTK_CONTAINER(window_), entry);
    gtk_widget_show_all(window_);

    GtkWidget *chooser = open_chooser(entry);
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select or create monitor log file");
    EXPECT_EQ(filter_names(chooser), "Log files (*.log,*.txt);All files (*);");
    // The result is a new string that may be NULL; the check below turns NULL into "" so that it
    // fails as a mismatch and not as a crash.
    gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(folder != nullptr ? folder : ""), dir);
    g_free(folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "chosen.log");
    // Its own button: the chooser refuses a response it did not ask for.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    // A save chooser looks at the folder before it answers.
    for (int i = 0; i < 200 && setting("TestPath") == "bare.log"; i++) {
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
        // Ten milliseconds a turn for at most 200 turns: if the answer does not come, the loop
        // ends after two seconds or a little more and the checks below fail instead of hanging.
        g_usleep(10000);
    }
    EXPECT_EQ(setting("TestPath"), dir + "/chosen.log");
    EXPECT_EQ(entry_text(entry), dir + "/chosen.log");

    // Cancelled: nothing changes.
    chooser = open_chooser(entry);
    ASSERT_NE(chooser, nullptr);
    // A name different from the stored one, so that a cancelled dialog that wrote anyway would
    // change the setting.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "other.log");
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL)));
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    EXPECT_EQ(setting("TestPath"), dir + "/chosen.log");
}

}  // namespace
