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
#include <vector>

#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets.h"
#include "support/test_support.h"
#include "ui/resourcewidgets_support.h"
#include "ui/window_support.h"

namespace {

using namespace resourcewidgets_test;

// The settings of the tests. Each setter refuses the text (or number) in
// `refused` and counts the writes it accepts.
int flag_value, number_value, choice_value;
// The settings own these texts: set_string frees the old one and stores a g_strdup copy, and
// TearDown frees what is left, so they must come from GLib's allocator or be null.
char *text_value, *path_value, *decimal_value;
// Not the empty string, because empty is a real value here: TextEntry clears its setting with it,
// and set_string reads null as empty, so an empty marker would refuse those writes.
const std::string nothing = "\x01";  // no setter refuses anything
std::string refused = nothing;
// Never set back to zero, so a test compares two readings. It also counts the writes the test
// makes itself through set_setting.
int writes;

// Setter for the int settings; `param` is the address of the variable to fill. The number is
// compared with `refused` as plain decimal text, so "13" refuses 13 and nothing else.
int set_int(int value, void *param)
{
    // Checked before the store, so a refused write leaves the old value in place for the widget to
    // go back to.
    if (std::to_string(value) == refused) {
        return -1;
    }
    *static_cast<int *>(param) = value;
    // Counts a write of an unchanged value too, which is what lets run() notice a sync that writes
    // back what it has just read.
    writes++;
    return 0;
}

// Setter for the string settings; `param` is the address of the char pointer. The whole text must
// equal `refused`, leading blanks included, which matters for the padded numbers of
// DoubleSpinButton.
int set_string(const char *value, void *param)
{
    if (refused == (value != nullptr ? value : "")) {
        return -1;
    }
    // The slot keeps its own copy, so the caller's buffer may go away afterwards. A null value is
    // stored as null, since g_strdup passes null through.
    char **slot = static_cast<char **>(param);
    g_free(*slot);
    *slot = g_strdup(value);
    writes++;
    return 0;
}

// The second column is the factory value that the FACTORY steps expect: 1, 5 and 1. Each row names
// its variable twice, so the setter stores through `param` into the same variable the setting is
// read from.
const resource_int_t test_ints[] = {
    {"TestFlag", 1, RES_SHARING_LOCAL, 0, &flag_value, set_int, &flag_value},
    {"TestNumber", 5, RES_SHARING_LOCAL, 0, &number_value, set_int, &number_value},
    {"TestChoice", 1, RES_SHARING_LOCAL, 0, &choice_value, set_int, &choice_value},
    RESOURCE_INT_LIST_END};
// Same layout as the ints. The factory decimal is kept as "2.25", yet a factory step leaves "
// 2.250000" in the setting, because the double spin button writes its own format.
const resource_string_t test_strings[] = {
    {"TestText", "factory", RES_SHARING_LOCAL, nullptr, &text_value, set_string, &text_value},
    {"TestPath", "/tmp/factory.log", RES_SHARING_LOCAL, nullptr, &path_value, set_string,
     &path_value},
    {"TestDecimal", "2.25", RES_SHARING_LOCAL, nullptr, &decimal_value, set_string,
     &decimal_value},
    RESOURCE_STRING_LIST_END};

// Reads a setting of either type as text, so one Step can describe them all. A null string comes
// back as "", and the result is a copy that stays good after set_string frees the stored text.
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

// Writes as an outsider would, without any widget, for int and string settings alike. It runs the
// same setters, so it raises `writes` and would fail while `refused` holds the same text. A failed
// ASSERT leaves this helper, not the test that called it.
void set_setting(const char *name, const std::string &value)
{
    ASSERT_EQ(resources_set_value_string(name, value.c_str()), 0) << name << "=" << value;
}

// How a test reaches one widget kind.
struct Kind {
    const char *setting;
    // It must be spelled as `shown` returns it, because run() compares the two right after making
    // the widget; hence "0.500000" for the double spin button.
    std::string start;                                   // the setting when the widget is made
    std::function<GtkWidget *()> make;
    // The text is the step's argument. A kind with a single possible change, such as a click on a
    // check button, ignores it.
    std::function<void(GtkWidget *, const std::string &)> user;  // a person's change
    std::function<std::string(GtkWidget *)> shown;
    // These three return TRUE on success, which run() checks. They are plain function pointers, so
    // a lambda put here must not capture anything.
    gboolean (*reset)(GtkWidget *);
    gboolean (*factory)(GtkWidget *);
    gboolean (*sync)(GtkWidget *);
};

// One step: what happens, its argument, then the setting and the widget.
enum Op { USER, USER_REFUSED, RESET, FACTORY, SYNC_AFTER_OUTSIDE };
// `arg` is the value the user enters, and for USER_REFUSED also the exact text the setters refuse.
// For SYNC_AFTER_OUTSIDE it is the value written behind the widget's back; RESET and FACTORY
// ignore it.
struct Step {
    Op op;
    std::string arg;
    // Kept apart from `shown` because the two may differ: a setting of 500 synced into a range
    // ending at 100 stays 500 while the widget shows 100.
    std::string setting;
    std::string shown;
};

// Gives each test a fresh set of settings and an empty window, and run() plays a list of steps
// against one widget kind, checking the setting and the widget after each step.
class ResourceWidgets : public ::testing::Test {
protected:
    // The display is checked before anything is set up. Googletest calls TearDown after a skip as
    // well, and the still null window_ tells it that there is nothing to undo.
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        // The settings system has to be started before the two tables can be registered with it,
        // and both must be there before a test makes a widget.
        resources_init("C64");
        ASSERT_EQ(resources_register_int(test_ints), 0);
        ASSERT_EQ(resources_register_string(test_strings), 0);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // The globals outlive a test, so each one starts with nothing refused, whatever the one
        // before it left here.
        refused = nothing;
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            // The order matters: the window takes its widgets down while the settings still exist,
            // then the settings go, and after that the texts they pointed to are freed.
            gtk_widget_destroy(window_);
            resources_shutdown();
            g_free(text_value);
            g_free(path_value);
            g_free(decimal_value);
            // Without this the next test's first write would have set_string free the same memory
            // again.
            text_value = path_value = decimal_value = nullptr;
        }
    }

    // Writes the start value, makes the widget, then performs each step and compares both sides.
    // The checks do not stop the run, so later steps still report, but each step builds on the
    // state the one before it left.
    void run(const Kind &kind, const std::vector<Step> &steps)
    {
        // Must come before make(): the value found at creation is the one RESET returns to.
        set_setting(kind.setting, kind.start);
        GtkWidget *w = kind.make();
        // A GtkWindow holds a single child, so a test that calls run() twice destroys the first
        // widget in between. The window now owns the widget, and TearDown destroys both.
        gtk_container_add(GTK_CONTAINER(window_), w);
        gtk_widget_show_all(window_);
        EXPECT_EQ(kind.shown(w), kind.start) << "made";
        for (size_t i = 0; i < steps.size(); i++) {
            const Step &s = steps[i];
            int writes_before = writes;
            // Set for this step alone. For USER_REFUSED the argument does double duty: the user
            // enters it and the setter turns it down.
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
                // The outside write has just been counted, so the count is taken again here;
                // otherwise the check below would blame the sync for it.
                writes_before = writes;
                EXPECT_TRUE(kind.sync(w)) << i;
                EXPECT_EQ(writes, writes_before) << "sync wrote, step " << i;
                break;
            }
            // Handles what is still queued in the main loop, so that the checks see the widget
            // after it has settled.
            while (gtk_events_pending()) {
                gtk_main_iteration();
            }
            // Lifted before the next step, so that its outside write or reset is not turned down
            // by a leftover text.
            refused = nothing;
            EXPECT_EQ(setting(kind.setting), s.setting) << "step " << i;
            EXPECT_EQ(kind.shown(w), s.shown) << "step " << i;
            if (s.op == USER && s.setting != setting(kind.setting)) {
                EXPECT_GT(writes, writes_before) << "step " << i;
            }
        }
    }

    // Stays null when the test is skipped, which TearDown uses as its sign that nothing was set
    // up.
    GtkWidget *window_ = nullptr;
};

// Replaces the text and presses Return, the key that makes an entry commit what it holds to its
// setting.
void type_text(GtkWidget *entry, const std::string &text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    press_key(entry, GDK_KEY_Return);
}

// The text belongs to the entry and changes with it, so a copy is returned. It serves the spin
// buttons too, since GtkSpinButton is a GtkEntry in GTK 3.
std::string entry_text(GtkWidget *w)
{
    return gtk_entry_get_text(GTK_ENTRY(w));
}

// Check button and switch: the same steps through either.
TEST_F(ResourceWidgets, CheckButtonAndSwitch)
{
    // A click carries no value, so the arguments of the USER steps are empty. From 0 two clicks
    // give 1 and then 0; the third would write 1, which is the text refused, and the widget has to
    // fall back to 0.
    static const std::vector<Step> steps = {{USER, "", "1", "1"},
                                            {USER, "", "0", "0"},
                                            {USER_REFUSED, "1", "0", "0"},
                                            {FACTORY, "", "1", "1"},
                                            {RESET, "", "0", "0"},
                                            {SYNC_AFTER_OUTSIDE, "1", "1", "1"}};
    // GtkToggleButton and GtkSwitch are unrelated classes that both have an "active" property, so
    // reading it by name lets one function serve both.
    auto shown = [](GtkWidget *w) {
        gboolean active = FALSE;
        g_object_get(w, "active", &active, nullptr);
        return std::string(active ? "1" : "0");
    };
    run(Kind{"TestFlag", "0",
             [] { return okra_gtk3_resource_check_button_new("TestFlag", "Flag"); },
             [](GtkWidget *w, const std::string &) { gtk_button_clicked(GTK_BUTTON(w)); }, shown,
             okra_gtk3_resource_check_button_reset, okra_gtk3_resource_check_button_factory,
             okra_gtk3_resource_check_button_sync},
        steps);
    // Empties the window, which can hold one child, before the second run adds the switch.
    gtk_widget_destroy(gtk_bin_get_child(GTK_BIN(window_)));
    // The _sprintf form builds the setting's name from its arguments, here "Test%s" with "Flag",
    // giving TestFlag.
    run(Kind{"TestFlag", "0", [] { return okra_gtk3_resource_switch_new_sprintf("Test%s", "Flag"); },
             [](GtkWidget *w, const std::string &) {
                 gtk_switch_set_active(GTK_SWITCH(w), !gtk_switch_get_active(GTK_SWITCH(w)));
             },
             shown, okra_gtk3_resource_switch_reset, okra_gtk3_resource_switch_factory,
             okra_gtk3_resource_switch_sync},
        steps);
}

// The empty text is a value like any other. The last step shows where a refused entry returns to:
// "elsewhere", the setting's present value, and neither "start" from creation nor the last text
// the widget itself wrote.
TEST_F(ResourceWidgets, TextEntry)
{
    Kind kind{"TestText", "start", [] { return okra_gtk3_resource_entry_new("TestText"); },
              type_text, entry_text, okra_gtk3_resource_entry_reset,
              okra_gtk3_resource_entry_factory, okra_gtk3_resource_entry_sync};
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
    // Static, because the callback is a lambda turned into a plain function pointer and so cannot
    // capture a local.
    static std::string called;
    Kind kind{"TestPath", "/tmp/start.log",
              [] {
                  GtkWidget *w = okra_gtk3_resource_filechooser_new(
                      "TestPath", GTK_FILE_CHOOSER_ACTION_SAVE);
                  // The callback receives the path as its own and has to free it; the copy in
                  // `called` is what the test looks at later.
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
    // The outside write of /tmp/c.log and the sync after it came later, so this also shows that a
    // sync does not run the callback.
    EXPECT_EQ(called, "/tmp/factory.log");  // the last accepted write
}

// The range is -1 to 100. A user's 250 is cut to 100 before it is written, so setting and widget
// agree; an outside 500 is cut on screen alone, and the sync still returns TRUE.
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
    // The -1 step shows that the lower end is an ordinary value here and not a sign for "none" or
    // for an error.
    run(kind, {{USER, "42", "42", "42"},
               {USER, "-1", "-1", "-1"},
               {USER, "250", "100", "100"},      // the range holds
               {USER_REFUSED, "13", "100", "100"},
               {FACTORY, "", "5", "5"},
               {RESET, "", "7", "7"},
               {SYNC_AFTER_OUTSIDE, "64", "64", "64"},
               {SYNC_AFTER_OUTSIDE, "500", "500", "100"}});  // shown at the end, kept
}

// Two fake digits: the integer 1234 shows as 12.34, typed 3.5 stores 350,
// text that is not a whole number changes nothing.
TEST_F(ResourceWidgets, IntSpinButtonFakeDigits)
{
    // Set before the widget is made, so that the spin button starts from 1234.
    set_setting("TestNumber", "1234");
    GtkWidget *w = okra_gtk3_resource_spin_int_new("TestNumber", 0, 100000, 1);
    // Comes after creation, so it has to redraw the number already there: 1234 with two digits
    // split off is 12.34. The limits 0 and 100000 stay in the setting's units.
    okra_gtk3_resource_spin_int_set_fake_digits(w, 2);
    gtk_container_add(GTK_CONTAINER(window_), w);
    gtk_widget_show_all(window_);
    EXPECT_EQ(entry_text(w), "12.34");
    // The rows run in order on one widget, so a text that is turned down expects the value of the
    // row before it: 0.07 stores 7, and both "3.5x" and "" leave it at 7. The last row reaches the
    // upper limit exactly, 1000 times 100 being 100000.
    const std::pair<const char *, const char *> typed[] = {
        {"3.5", "350"}, {"0.07", "7"}, {"3.5x", "7"}, {"", "7"}, {"1000", "100000"}};
    for (const auto &[text, stored] : typed) {
        gtk_entry_set_text(GTK_ENTRY(w), text);
        // Setting the text alone does not change the value; this call makes the spin button read
        // its text, as happens when the user leaves the field.
        gtk_spin_button_update(GTK_SPIN_BUTTON(w));
        EXPECT_EQ(setting("TestNumber"), stored) << text;
    }
    EXPECT_EQ(entry_text(w), "1000.00");
}

// The number is written as "%16f"; the setting's own text when made (or any
// number) is what reset returns to.
TEST_F(ResourceWidgets, DoubleSpinButton)
{
    // The expected settings are 16 characters wide: "1.500000" takes eight, so eight blanks stand
    // before it. The widget's side comes from std::to_string, which gives the same six decimals
    // without blanks.
    Kind kind{"TestDecimal", "0.500000",
              [] { return okra_gtk3_resource_spin_double_new("TestDecimal", 0.0, 10.0, 0.25); },
              [](GtkWidget *w, const std::string &v) {
                  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), std::stod(v));
              },
              [](GtkWidget *w) {
                  return std::to_string(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)));
              },
              okra_gtk3_resource_spin_double_reset, okra_gtk3_resource_spin_double_factory,
              okra_gtk3_resource_spin_double_sync};
    // The refused text carries its blanks because set_string compares the exact text, while
    // std::stod skips them and enters 3.0. After an outside write the setting keeps its own
    // spelling, "4.75" or "25", as the sync writes nothing, and 25 is shown as the limit 10.
    run(kind, {{USER, "1.5", "        1.500000", "1.500000"},
               {USER_REFUSED, "        3.000000", "        1.500000", "1.500000"},
               {FACTORY, "", "        2.250000", "2.250000"},
               {RESET, "", "        0.500000", "0.500000"},
               {SYNC_AFTER_OUTSIDE, "4.75", "4.75", "4.750000"},
               {SYNC_AFTER_OUTSIDE, "25", "25", "10.000000"}});
    // Not a number when made: shows 0 and resets to it.
    gtk_widget_destroy(gtk_bin_get_child(GTK_BIN(window_)));
    // The trailing letter makes the whole text invalid; the 1.5 in front of it is not used.
    set_setting("TestDecimal", "1.5x");
    GtkWidget *w = okra_gtk3_resource_spin_double_new_sprintf("Test%s", 0.0, 10.0, 0.25,
                                                              "Decimal");
    // This widget never goes into a window, so the test takes over its floating reference and has
    // to both destroy and unref it at the end.
    g_object_ref_sink(w);
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)), 0.0);
    // The setting still holds "1.5x", so there is no number to show and the sync reports failure.
    EXPECT_FALSE(okra_gtk3_resource_spin_double_sync(w));
    EXPECT_TRUE(okra_gtk3_resource_spin_double_factory(w));
    // Factory has put a proper number into the setting by now, so this shows that reset goes back
    // to the 0 taken at creation and not to the text found then.
    EXPECT_TRUE(okra_gtk3_resource_spin_double_reset(w));
    EXPECT_EQ(setting("TestDecimal"), "        0.000000");
    gtk_widget_destroy(w);
    g_object_unref(w);
}

// A percentage of the values 0 to 2000, typed with or without the unit.
TEST_F(ResourceWidgets, CustomSpinButton)
{
    // Values 0 to 2000 map onto 0.0 to 200.0, so the display is a tenth of the value. The start
    // value 1000 is 100.0%.
    Kind kind{"TestNumber", "1000",
              [] {
                  return okra_gtk3_resource_spin_custom_new("TestNumber", 0, 2000, "%.1f%%", 0.0,
                                                            200.0, 0.5);
              },
              [](GtkWidget *w, const std::string &v) {
                  // Turns the step's value into what a person would type: 505 becomes
                  // "50.500000%", which has to be read back as 505.
                  std::string text = std::to_string(std::stoi(v) / 10.0) + "%";
                  gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
                  gtk_spin_button_update(GTK_SPIN_BUTTON(w));
              },
              [](GtkWidget *w) {
                  int value = 0;
                  // Reads the widget's value in the setting's units, not the percentage, so that
                  // the steps can use one scale for both sides.
                  EXPECT_TRUE(okra_gtk3_resource_spin_custom_get(w, &value));
                  return std::to_string(value);
              },
              okra_gtk3_resource_spin_custom_reset, okra_gtk3_resource_spin_custom_factory,
              okra_gtk3_resource_spin_custom_sync};
    // 3000 lies beyond the upper end, so the widget shows 2000 while the setting keeps 3000. The
    // 64 after it is 6.4%, which is no multiple of the 0.5 step, so the step must not round a
    // value that is shown.
    run(kind, {{USER, "505", "505", "505"},
               {USER_REFUSED, "700", "505", "505"},
               {FACTORY, "", "5", "5"},
               {RESET, "", "1000", "1000"},
               {SYNC_AFTER_OUTSIDE, "3000", "3000", "2000"},
               {SYNC_AFTER_OUTSIDE, "64", "64", "64"}});
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    EXPECT_EQ(entry_text(w), "6.4%");
    EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(w)), 6);  // "200.0%"
    // 12 without the unit is 12.0% and stores 120; a blank before the unit does no harm. A lone
    // "%" holds no number and leaves 125 from the row before, and 250 is cut to 200.0%, which is
    // 2000.
    const std::pair<const char *, const char *> typed[] = {
        {"12", "120"}, {"12.5 %", "125"}, {"%", "125"}, {"250", "2000"}};
    for (const auto &[text, stored] : typed) {
        gtk_entry_set_text(GTK_ENTRY(w), text);
        gtk_spin_button_update(GTK_SPIN_BUTTON(w));
        EXPECT_EQ(setting("TestNumber"), stored) << text;
    }
    EXPECT_EQ(entry_text(w), "200.0%");
}

// Asks for the text colour the style gives the widget in its present state. The exact comparison
// works because the parts of pure red, 1 and 0, have exact floating-point values.
bool shows_red(GtkWidget *w)
{
    GtkStyleContext *style = gtk_widget_get_style_context(w);
    GdkRGBA color;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
    return color.red == 1.0 && color.green == 0.0 && color.blue == 0.0;
}

// Reset, factory and sync are those of the plain entry, so the number check affects the colour and
// not what can be stored: "12X" and the factory text "factory" both reach the setting.
TEST_F(ResourceWidgets, NumericStringEntry)
{
    Kind kind{"TestText", "64K", [] { return okra_gtk3_resource_numeric_string_new("TestText"); },
              type_text, entry_text, okra_gtk3_resource_entry_reset,
              okra_gtk3_resource_entry_factory, okra_gtk3_resource_entry_sync};
    run(kind, {{USER, "0x10", "0x10", "0x10"},
               {USER_REFUSED, "1G", "0x10", "0x10"},
               {USER, "12X", "12X", "12X"},  // shown red, committed all the same
               {FACTORY, "", "factory", "factory"},
               {RESET, "", "64K", "64K"},
               {SYNC_AFTER_OUTSIDE, "2M", "2M", "2M"}});
}

// Which texts show red: without limits any number with at most one suffix;
// with limits the number times its suffix must lie within them, where zero
// may be allowed anyway.
TEST_F(ResourceWidgets, NumericStringEntryValidation)
{
    // One row is tried in three entries, and each red_ field is what one of them must show, in the
    // order of `entries` below.
    struct Case {
        const char *text;
        bool red_unlimited, red_limited, red_limited_no_zero;
    };
    // The limits: 76800 (75K) up to 1G.
    const Case cases[] = {
        {"", false, false, false},         {"0", false, false, true},
        {"00", false, false, true},        {"76800", false, false, false},
        {"75K", false, false, false},      {"74K", false, true, true},
        {"0x12C00", false, false, false},  {"0x10", false, true, true},
        {"64K", false, true, true},        {"1G", false, false, false},
        {"1g", false, false, false},       {"2G", false, true, true},
        {"1048577K", false, true, true},   {"1024M", false, false, false},
        {"12X", true, true, true},         {"12KB", true, true, true},
        {"K", true, true, true},           {"0x", true, true, true},
        {"18446744073709551615", false, true, true},
    };
    // Entry 0 has no limits, entry 1 has limits and also takes zero, and entry 2 has the same
    // limits without zero.
    GtkWidget *entries[3];
    for (GtkWidget *&w : entries) {
        w = okra_gtk3_resource_numeric_string_new("TestText");
        g_object_ref_sink(w);
    }
    // 76800 is 75 times 1024 and 1073741824 is 1024 cubed, and both ends count as inside. So 75K
    // and 0x12C00 (76800) pass while 74K, which is 75776, is red; 1024M equals 1G and passes, and
    // 1048577K is one K too much. An empty text is red in none of them.
    okra_gtk3_resource_numeric_string_set_limits(entries[1], 76800, 1073741824, TRUE);
    okra_gtk3_resource_numeric_string_set_limits(entries[2], 76800, 1073741824, FALSE);
    for (const Case &c : cases) {
        // The order must match `entries`, since the loop uses one index for both.
        const bool red[] = {c.red_unlimited, c.red_limited, c.red_limited_no_zero};
        for (int i = 0; i < 3; i++) {
            // No Return is pressed: the colour has to follow the text as it changes, before
            // anything is committed.
            gtk_entry_set_text(GTK_ENTRY(entries[i]), c.text);
            EXPECT_EQ(shows_red(entries[i]), red[i]) << "\"" << c.text << "\" entry " << i;
        }
    }
    // Limits up to all ones.
    okra_gtk3_resource_numeric_string_set_limits(entries[0], 76800, UINT64_MAX, TRUE);
    // The largest value of 64 bits, here equal to the upper limit. It must be read in full and
    // compared without wrapping round, or it would turn red.
    gtk_entry_set_text(GTK_ENTRY(entries[0]), "18446744073709551615");
    EXPECT_FALSE(shows_red(entries[0]));
    for (GtkWidget *w : entries) {
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

// Keys: the characters of a number go through, Tab commits and goes on,
// anything else is swallowed.
TEST_F(ResourceWidgets, NumericStringEntryKeys)
{
    set_setting("TestText", "1");
    GtkWidget *w = okra_gtk3_resource_numeric_string_new("TestText");
    gtk_container_add(GTK_CONTAINER(window_), w);
    gtk_widget_show_all(window_);
    // The entry needs the focus to receive the keys sent below.
    gtk_widget_grab_focus(w);
    // Starts from an empty text, so that the result consists of the keys alone and not of the "1"
    // loaded from the setting.
    gtk_entry_set_text(GTK_ENTRY(w), "");
    // The letter a, the minus and the space are swallowed, while the keypad 7 counts as a digit
    // and k and X keep their case. That leaves 5, 7, k, X and 2, and Tab then commits them.
    for (guint key : {GDK_KEY_5, GDK_KEY_a, GDK_KEY_KP_7, GDK_KEY_minus, GDK_KEY_k, GDK_KEY_space,
                      GDK_KEY_X, GDK_KEY_2, GDK_KEY_Tab}) {
        press_key(w, key);
    }
    EXPECT_EQ(entry_text(w), "57kX2");
    // The text is not a valid number, but Tab commits it just as Return does.
    EXPECT_EQ(setting("TestText"), "57kX2");
}

// The row with the null name ends the list. Ids and rows differ on purpose of the checks, 9 being
// in row 3 and 3 in row 2, so mixing up the two shows. Several tests use 4 and 7 as values without
// a row.
const okra_gtk3_combo_entry_int_t choices[] = {
    {"One", 1}, {"Two", 2}, {"Three", 3}, {"Nine", 9}, {nullptr, -1}};

// The steps of the kinds that choose one of `choices`, from 2.
const std::vector<Step> choice_steps = {{USER, "9", "9", "9"},
                                        {USER_REFUSED, "3", "9", "9"},
                                        {FACTORY, "", "1", "1"},
                                        {RESET, "", "2", "2"},
                                        {SYNC_AFTER_OUTSIDE, "3", "3", "3"},
                                        {USER_REFUSED, "9", "3", "3"}};

TEST_F(ResourceWidgets, IntComboBox)
{
    Kind kind{"TestChoice", "2",
              [] { return okra_gtk3_resource_combo_int_new("TestChoice", choices); },
              [](GtkWidget *w, const std::string &v) {
                  // GTK selects by row number, so the id is looked up first: 9 selects row 3.
                  gtk_combo_box_set_active(GTK_COMBO_BOX(w),
                                           okra_gtk3_combo_entry_int_get_index(choices,
                                                                               std::stoi(v)));
              },
              [](GtkWidget *w) {
                  // GTK gives -1 when no row is active, which must not be used as an index into
                  // `choices`.
                  int i = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
                  return i < 0 ? std::string("none") : std::to_string(choices[i].id);
              },
              okra_gtk3_resource_combo_int_reset, okra_gtk3_resource_combo_int_factory,
              okra_gtk3_resource_combo_int_sync};
    run(kind, choice_steps);
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    // No row to set: the setting's row stays.
    EXPECT_FALSE(okra_gtk3_resource_combo_int_set(w, 7));
    // The steps ended with the setting at 3, so a failed set must leave both the row and the
    // setting there.
    EXPECT_EQ(kind.shown(w), "3");
    EXPECT_EQ(setting("TestChoice"), "3");
    // A value without a row: no selection, the sync says so and writes nothing.
    set_setting("TestChoice", "4");
    // Taken after the outside write of 4, which counts as a write itself.
    int before = writes;
    EXPECT_FALSE(okra_gtk3_resource_combo_int_sync(w));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(w)), -1);
    EXPECT_EQ(writes, before);
    EXPECT_EQ(setting("TestChoice"), "4");
}

// The id in column 0 of the active row of a combo box, "none" without one.
std::string active_row_id(GtkWidget *w)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(w), &iter)) {
        return "none";
    }
    // A GValue takes over the column's own type, so the same code reads the int ids of the hex
    // boxes and the text ids of the string boxes. It has to be initialised empty before the model
    // fills it.
    GValue value = G_VALUE_INIT;
    gtk_tree_model_get_value(gtk_combo_box_get_model(GTK_COMBO_BOX(w)), &iter, 0, &value);
    std::string id = G_VALUE_HOLDS_INT(&value) ? std::to_string(g_value_get_int(&value))
                                               : std::string(g_value_get_string(&value));
    // Frees the text the GValue holds, which is why the id was copied into a std::string first.
    g_value_unset(&value);
    return id;
}

// The labels of a combo box's rows, in order.
std::vector<std::string> row_labels(GtkWidget *w)
{
    std::vector<std::string> labels;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        // The model hands out a new copy of the label for every row, so it is freed once it has
        // been stored in the vector.
        gchar *label = nullptr;
        gtk_tree_model_get(model, &iter, 1, &label, -1);
        labels.push_back(label);
        g_free(label);
    }
    return labels;
}

TEST_F(ResourceWidgets, HexComboBox)
{
    // The list ends at -1, so the 4 behind it must not become a row. The order is that of
    // `choices`, which allows the same row lookup and the same steps to be used here.
    static const int values[] = {1, 2, 3, 9, -1, 4};
    Kind kind{"TestChoice", "2",
              [] { return okra_gtk3_resource_combo_hex_new_list("TestChoice", values); },
              [](GtkWidget *w, const std::string &v) {
                  gtk_combo_box_set_active(GTK_COMBO_BOX(w),
                                           okra_gtk3_combo_entry_int_get_index(choices,
                                                                               std::stoi(v)));
              },
              active_row_id, okra_gtk3_resource_combo_hex_reset,
              okra_gtk3_resource_combo_hex_factory, okra_gtk3_resource_combo_hex_sync};
    run(kind, choice_steps);
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    okra_gtk3_resource_combo_hex_append(w, 0xde00);
    // The labels are the values as four lower-case hex digits behind a dollar sign. An appended
    // value goes to the end, after the four from the list.
    EXPECT_EQ(row_labels(w), (std::vector<std::string>{"$0001", "$0002", "$0003", "$0009",
                                                       "$de00"}));
}

// A range runs from lower in steps while below upper; an empty range or a
// step that does not advance gives no widget.
TEST_F(ResourceWidgets, HexComboBoxRange)
{
    // A row count of 0 means that no widget is expected, and the two labels are then not looked
    // at.
    struct Case {
        int lower, upper, step;
        size_t rows;
        const char *first, *last;
    };
    // The upper end itself is left out: 0xde00 to 0xe000 is 0x200 wide, so steps of 0x20 give 16
    // rows, the last at 0xdfe0. A step wider than the range still gives the lower value. The rows
    // expecting no widget cover equal ends, swapped ends, a zero step and a negative one.
    const Case cases[] = {
        {0xde00, 0xe000, 0x20, 16, "$de00", "$dfe0"},
        {0xde00, 0xde01, 0x100, 1, "$de00", "$de00"},
        {0x0000, 0x10000, 0x4000, 4, "$0000", "$c000"},
        {0xde00, 0xde00, 0x20, 0, nullptr, nullptr},
        {0xe000, 0xde00, 0x20, 0, nullptr, nullptr},
        {0xde00, 0xe000, 0, 0, nullptr, nullptr},
        {0xde00, 0xe000, -0x20, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        GtkWidget *w = okra_gtk3_resource_combo_hex_new_range("TestNumber", c.lower, c.upper,
                                                              c.step);
        if (c.rows == 0) {
            EXPECT_EQ(w, nullptr) << c.lower << " " << c.upper << " " << c.step;
            continue;
        }
        // Stops the test here, because the lines below would use the null pointer.
        ASSERT_NE(w, nullptr);
        g_object_ref_sink(w);
        std::vector<std::string> labels = row_labels(w);
        EXPECT_EQ(labels.size(), c.rows) << c.lower;
        EXPECT_EQ(labels.front(), c.first);
        EXPECT_EQ(labels.back(), c.last);
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

// Here the id comes first and the label second, the other way round from `choices`. "factory" and
// "start" have rows of their own so that the FACTORY and RESET steps find something to select.
const okra_gtk3_combo_entry_str_t texts[] = {
    {"a", "Alpha"}, {"b", "Beta"}, {"factory", "Factory"}, {"start", "Start"}, {nullptr, nullptr}};

TEST_F(ResourceWidgets, StringComboBox)
{
    Kind kind{"TestText", "start",
              [] { return okra_gtk3_resource_combo_str_new_sprintf("Test%s", texts, "Text"); },
              [](GtkWidget *w, const std::string &v) {
                  gtk_combo_box_set_active_id(GTK_COMBO_BOX(w), v.c_str());
              },
              active_row_id, okra_gtk3_resource_combo_str_reset,
              okra_gtk3_resource_combo_str_factory, okra_gtk3_resource_combo_str_sync};
    run(kind, {{USER, "b", "b", "b"},
               {USER_REFUSED, "a", "b", "b"},
               {FACTORY, "", "factory", "factory"},
               {RESET, "", "start", "start"},
               {SYNC_AFTER_OUTSIDE, "a", "a", "a"}});
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    // No row to set: the setting's row stays.
    EXPECT_FALSE(okra_gtk3_resource_combo_str_set(w, "zz"));
    EXPECT_EQ(active_row_id(w), "a");
    EXPECT_EQ(setting("TestText"), "a");
    set_setting("TestText", "elsewhere");
    // Read after the outside write of "elsewhere", a text without a row, so that the sync alone is
    // measured.
    int before = writes;
    EXPECT_FALSE(okra_gtk3_resource_combo_str_sync(w));
    EXPECT_EQ(active_row_id(w), "none");
    EXPECT_EQ(writes, before);
    // An empty id or a missing label must add no row. The id "c" is therefore still free for the
    // third call, and "Gamma" is the one new label in the list below.
    combo_str_model_append(w, "", "Empty");
    combo_str_model_append(w, "c", nullptr);
    combo_str_model_append(w, "c", "Gamma");
    EXPECT_EQ(row_labels(w),
              (std::vector<std::string>{"Alpha", "Beta", "Factory", "Start", "Gamma"}));
}

// Where the slider stands, in display units, which for the custom and power scales are not the
// setting's units.
double position(GtkWidget *w)
{
    return gtk_range_get_value(GTK_RANGE(w));
}

TEST_F(ResourceWidgets, IntScale)
{
    // Behaves like the int spin button at its limits: moving to 250 stops at 100 and writes 100,
    // while an outside 500 is shown as 100 and left as it is.
    Kind kind{"TestNumber", "7",
              [] {
                  return okra_gtk3_resource_scale_int_new("TestNumber",
                                                          GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
              },
              [](GtkWidget *w, const std::string &v) {
                  gtk_range_set_value(GTK_RANGE(w), std::stoi(v));
              },
              [](GtkWidget *w) { return std::to_string((int)position(w)); },
              okra_gtk3_resource_scale_int_reset, okra_gtk3_resource_scale_int_factory,
              okra_gtk3_resource_scale_int_sync};
    run(kind, {{USER, "42", "42", "42"},
               {USER, "250", "100", "100"},
               {USER_REFUSED, "13", "100", "100"},
               {FACTORY, "", "5", "5"},
               {RESET, "", "7", "7"},
               {SYNC_AFTER_OUTSIDE, "64", "64", "64"},
               {SYNC_AFTER_OUTSIDE, "500", "500", "100"}});  // shown at the end, kept
}

// A percentage over 0.0 to 200.0 for the values 0 to 2000; the user moves
// the scale to the position of a value.
TEST_F(ResourceWidgets, CustomScale)
{
    Kind kind{"TestNumber", "1000",
              [] {
                  return okra_gtk3_resource_scale_custom_new_sprintf(
                      "Test%s", GTK_ORIENTATION_HORIZONTAL, 0, 2000, "%.1f%%", 0.0, 200.0, 0.1,
                      "Number");
              },
              [](GtkWidget *w, const std::string &v) {
                  // The scale runs over 0.0 to 200.0, so value 1234 is position 123.4.
                  gtk_range_set_value(GTK_RANGE(w), std::stoi(v) / 10.0);
              },
              [](GtkWidget *w) {
                  int value = 0;
                  EXPECT_TRUE(okra_gtk3_resource_scale_custom_get(w, &value));
                  return std::to_string(value);
              },
              okra_gtk3_resource_scale_custom_reset, okra_gtk3_resource_scale_custom_factory,
              okra_gtk3_resource_scale_custom_sync};
    run(kind, {{USER, "500", "500", "500"},
               {USER, "1234", "1234", "1234"},
               {USER_REFUSED, "700", "1234", "1234"},
               {FACTORY, "", "5", "5"},
               {RESET, "", "1000", "1000"},
               {SYNC_AFTER_OUTSIDE, "64", "64", "64"}});
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    // Set writes directly; a refused value leaves the scale at the setting's.
    refused = "300";
    // The widget goes back to the value the last step left, 64, which the position 6.4 below
    // confirms.
    EXPECT_FALSE(okra_gtk3_resource_scale_custom_set(w, 300));
    refused = nothing;
    EXPECT_DOUBLE_EQ(position(w), 6.4);
    EXPECT_TRUE(okra_gtk3_resource_scale_custom_set(w, 1500));
    EXPECT_EQ(setting("TestNumber"), "1500");
    EXPECT_DOUBLE_EQ(position(w), 150.0);
}

// Display units and setting values: the setting's value when made gives the
// position and the label, a position set by the user gives the value.
TEST_F(ResourceWidgets, CustomScaleMapsDisplayUnits)
{
    // `low` and `high` are in the setting's units and `min`, `max` and `step` in display units;
    // `shown` is the position that belongs to `value`.
    struct Case {
        int low, high;
        const char *format;
        double min, max, step;
        int value;
        double shown;
        const char *label;
    };
    // The mapping is linear: -5000 lies a quarter of the way from -10000 to 10000, and a quarter
    // of the way from -10.0 to 10.0 is -5.0. When low and high are both 5 there is no width to
    // divide by, and the position must be the minimum.
    const Case cases[] = {
        {0, 2000, "%.1f%%", 0.0, 200.0, 0.1, 1000, 100.0, "100.0%"},
        {0, 2000, "%.1f%%", 0.0, 200.0, 0.1, 0, 0.0, "0.0%"},
        {-10000, 10000, "%.2fmV", -10.0, 10.0, 0.01, -5000, -5.0, "-5.00mV"},
        {-10000, 10000, "%.2fmV", -10.0, 10.0, 0.01, 10000, 10.0, "10.00mV"},
        {5, 5, "%.0f", 0.0, 1.0, 1.0, 5, 0.0, "0"},  // one value only
    };
    for (const Case &c : cases) {
        set_setting("TestNumber", std::to_string(c.value));
        GtkWidget *w = okra_gtk3_resource_scale_custom_new(
            "TestNumber", GTK_ORIENTATION_HORIZONTAL, c.low, c.high, c.format, c.min, c.max,
            c.step);
        g_object_ref_sink(w);
        // Compared with a small tolerance, because the mapping works in floating point.
        EXPECT_NEAR(position(w), c.shown, 1e-9) << c.label;
        gchar *label = nullptr;
        // The scale asks its "format-value" handler for the text it draws, so emitting the signal
        // gives the label without reading the screen. The returned string belongs to the caller.
        g_signal_emit_by_name(w, "format-value", position(w), &label);
        EXPECT_STREQ(label, c.label);
        g_free(label);
        // Puts another value into the setting first, so that the check below cannot pass on the
        // value written before the widget was made.
        set_setting("TestNumber", std::to_string(c.low));
        // GTK reports a change when the position really moves. The slider already stands at
        // `shown`, so it goes to the minimum first to make the next line count.
        gtk_range_set_value(GTK_RANGE(w), c.min);
        gtk_range_set_value(GTK_RANGE(w), c.shown);
        EXPECT_EQ(setting("TestNumber"), std::to_string(c.value)) << c.label;
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

// Along the power curve over 0 to 99: a value gives its position and the
// label, a position the value it stands for (the top one the highest
// value); a refused position returns to the setting's.
TEST_F(ResourceWidgets, PowerScale)
{
    struct Case {
        double power;
        int value;
        double shown;
        const char *label;
        double moved;   // a position the user moves to
        int written;    // the value it stands for
    };
    // The numbers fit a slider of 0 to 1000 and a curve over 100: position = 1000 *
    // (value/100)^(1/power), to the nearest whole one, and back value = 100 *
    // (position/1000)^power, rounded down. With power 2, 25 gives 500 and 900 gives 81; with 0.5,
    // 64 gives 409.6, so 410, and 700 gives 83.67, so 83. Position 1000 would be 100 and is held
    // at 99.
    const Case cases[] = {
        {1.0, 50, 500, "50 units", 1000, 99}, {2.0, 25, 500, "25 units", 900, 81},
        {2.0, 0, 0, "0 units", 900, 81},      {1.0, 99, 990, "99 units", 500, 50},
        {0.5, 64, 410, "64 units", 700, 83},
    };
    for (const Case &c : cases) {
        set_setting("TestNumber", std::to_string(c.value));
        GtkWidget *w = okra_gtk3_resource_scale_power_new(
            "TestNumber", GTK_ORIENTATION_HORIZONTAL, 0, 99, 1, "%d units", c.power);
        g_object_ref_sink(w);
        EXPECT_DOUBLE_EQ(position(w), c.shown) << c.power << " " << c.value;
        gchar *label = nullptr;
        g_signal_emit_by_name(w, "format-value", position(w), &label);
        EXPECT_STREQ(label, c.label);
        g_free(label);
        // Refused: back to the setting's position.
        refused = std::to_string(c.written);
        // The setter turns down the value this position stands for, so the slider has to jump back
        // by itself.
        gtk_range_set_value(GTK_RANGE(w), c.moved);
        refused = nothing;
        EXPECT_EQ(setting("TestNumber"), std::to_string(c.value)) << c.power;
        EXPECT_DOUBLE_EQ(position(w), c.shown) << c.power;
        // The same move again, now accepted. It takes effect because the refused one put the
        // slider back; a slider still at this position would report no change.
        gtk_range_set_value(GTK_RANGE(w), c.moved);
        EXPECT_EQ(setting("TestNumber"), std::to_string(c.written)) << c.power;
        // Sets by value instead of by position.
        EXPECT_TRUE(okra_gtk3_resource_scale_power_set(w, c.value));
        EXPECT_EQ(setting("TestNumber"), std::to_string(c.value)) << c.power;
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

// The mediator's values: initial stays, current follows the accepted writes,
// an int update only reads.
TEST_F(ResourceWidgets, MediatorKeepsInitialAndFollowsAcceptedWrites)
{
    set_setting("TestChoice", "2");
    GtkWidget *w = okra_gtk3_resource_combo_int_new("TestChoice", choices);
    gtk_container_add(GTK_CONTAINER(window_), w);
    // The mediator is found through the widget it was attached to when the widget was made, and it
    // carries the setting's name and values for it.
    mediator_t *m = mediator_for_widget(w);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(mediator_get_name(m), "TestChoice");
    EXPECT_TRUE(mediator_set_int(m, 3));
    refused = "9";
    // Refused, so the current value checked below is still the 3 of the write before.
    EXPECT_FALSE(mediator_set_int_w(w, 9));
    refused = nothing;
    EXPECT_EQ(mediator_get_initial_int(m), 2);
    EXPECT_EQ(mediator_get_current_int(m), 3);
    EXPECT_EQ(mediator_get_factory_int(m), 1);
    set_setting("TestChoice", "1");
    // Returns the 1 that was written from outside but does not take it over: the current value
    // stays at 3, the last write made through the mediator.
    EXPECT_EQ(mediator_update_int(m), 1);
    EXPECT_EQ(mediator_get_current_int(m), 3);
    // A setting that does not exist: the widget is still made, at zero.
    GtkWidget *lost = okra_gtk3_resource_check_button_new("NoSuchSetting", nullptr);
    // Not put into a window, so the test holds the reference itself.
    g_object_ref_sink(lost);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(lost)));
    EXPECT_FALSE(mediator_set_boolean_w(lost, TRUE));
    gtk_widget_destroy(lost);
    g_object_unref(lost);
}

// The id of the active radio button, "none" without one.
std::string active_radio(GtkWidget *grid, const okra_gtk3_combo_entry_int_t *rows)
{
    // The list is the caller's to free, but the buttons in it belong to the grid, so g_list_free
    // is enough.
    GList *children = gtk_container_get_children(GTK_CONTAINER(grid));
    std::string shown = "none";
    for (GList *l = children; l != nullptr; l = l->next) {
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(l->data))) {
            const char *label = gtk_button_get_label(GTK_BUTTON(l->data));
            // Finds the id by the button's label and not by its place in the grid, so the order in
            // which the container lists its children does not matter.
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

// Works for horizontal groups, where the button of row i of the list stands in column i of the
// grid's first row.
void click_radio(GtkWidget *grid, const okra_gtk3_combo_entry_int_t *rows, int id)
{
    int i = okra_gtk3_combo_entry_int_get_index(rows, id);
    gtk_button_clicked(GTK_BUTTON(gtk_grid_get_child_at(GTK_GRID(grid), i, 0)));
}

TEST_F(ResourceWidgets, RadioGroup)
{
    // Starts at -1, which is no id in `choices`, so a callback that never ran would show.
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
    // That was the RESET step. The sync to 3 and the refused 9 came after it, so neither of them
    // runs the callback.
    EXPECT_EQ(called, 2);  // the last write through the group
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    // A value without a row: the sync says so, writes nothing and shows no
    // button active, also after a refused choice.
    set_setting("TestChoice", "4");
    int before = writes;
    EXPECT_FALSE(okra_gtk3_resource_radiogroup_sync(w));
    EXPECT_EQ(writes, before);
    EXPECT_EQ(active_radio(w, choices), "none");
    // Clicking makes the button active before the write is turned down. There is no earlier button
    // to return to, so the group has to end with none active.
    refused = "9";
    click_radio(w, choices, 9);
    refused = nothing;
    EXPECT_EQ(setting("TestChoice"), "4");
    EXPECT_EQ(active_radio(w, choices), "none");
    // A group made while the setting has no matching button must also start without an active one.
    GtkWidget *made = okra_gtk3_resource_radiogroup_new("TestChoice", choices,
                                                        GTK_ORIENTATION_HORIZONTAL);
    g_object_ref_sink(made);
    EXPECT_EQ(active_radio(made, choices), "none");
    gtk_widget_destroy(made);
    g_object_unref(made);
    // Greying out the active button chooses the first sensitive one.
    EXPECT_TRUE(okra_gtk3_resource_radiogroup_set(w, 3));
    // Index 0 is the button for 1, which is not active, so this changes nothing yet. Greying out
    // index 2, the active 3, then moves the choice to index 1, the first one left, and writes its
    // id 2.
    okra_gtk3_resource_radiogroup_set_index_sensitive(w, 0, FALSE);
    okra_gtk3_resource_radiogroup_set_index_sensitive(w, 2, FALSE);
    EXPECT_EQ(setting("TestChoice"), "2");
    EXPECT_EQ(active_radio(w, choices), "2");
    EXPECT_FALSE(okra_gtk3_resource_radiogroup_set(w, 7));
}

// Sizes in KiB are labelled in the largest unit that keeps them whole
// numbers of it (rounded down), one under the other, below the header.
TEST_F(ResourceWidgets, RadioGroupOfSizes)
{
    // The list ends at -1. 1023 is still below one MiB and stays in KiB; 1048576 is 1024 times
    // 1024 and becomes 1GiB. The largest int falls just short of 2 TiB, so rounding down gives
    // 1TiB.
    static const int sizes[] = {64, 1023, 1024, 4096, 1048576, 2147483647, -1};
    set_setting("TestNumber", "4096");
    GtkWidget *grid = okra_gtk3_resource_radiogroup_new_sizes("TestNumber", "RAM size", sizes);
    gtk_container_add(GTK_CONTAINER(window_), grid);
    // The outer grid has the header in row 0 and the group in row 1; the group is a grid of its
    // own with one button per row.
    GtkWidget *header = gtk_grid_get_child_at(GTK_GRID(grid), 0, 0);
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(header)), "<b>RAM size</b>");
    GtkWidget *group = gtk_grid_get_child_at(GTK_GRID(grid), 0, 1);
    const char *const labels[] = {"64KiB", "1023KiB", "1MiB", "4MiB", "1GiB", "1TiB"};
    for (int i = 0; i < 6; i++) {
        GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(group), 0, i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), labels[i]);
        // 4096 is the fourth size, so button 3 and no other must be active.
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)), i == 3) << i;
    }
    gtk_button_clicked(GTK_BUTTON(gtk_grid_get_child_at(GTK_GRID(group), 0, 1)));
    EXPECT_EQ(setting("TestNumber"), "1023");
}

}  // namespace

namespace {

// The chooser that the file-chooser entry's icon opened, or NULL.
GtkWidget *open_chooser(GtkWidget *entry)
{
    // Stands in for a click on the icon; no event is passed along.
    g_signal_emit_by_name(entry, "icon-press", GTK_ENTRY_ICON_SECONDARY, nullptr);
    GtkWidget *found = visible_chooser();
    // Nothing here tells when the folder has been read, so the loop runs for a fixed time of about
    // 0.2 seconds.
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
    GSList *filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    for (GSList *l = filters; l != nullptr; l = l->next) {
        names += std::string(gtk_file_filter_get_name(GTK_FILE_FILTER(l->data))) + ";";
    }
    // Frees the list alone; the filters belong to the chooser.
    g_slist_free(filters);
    return names;
}

// The icon's chooser: its title and filters, the default folder for a bare
// name, and an accepted file written to the setting and shown.
TEST_F(ResourceWidgets, FileChooserEntryDialog)
{
    std::string dir = okra_test::make_temp_dir("chooser");
    // A name without a folder part, so that the chooser has to fall back to the directory set
    // below.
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
    gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(folder != nullptr ? folder : ""), dir);
    g_free(folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "chosen.log");
    // Its own button: the chooser refuses a response it did not ask for.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    // A save chooser looks at the folder before it answers.
    for (int i = 0; i < 200 && setting("TestPath") == "bare.log"; i++) {
        // The main loop has to run for the answer to arrive. The loop ends once the setting
        // changes, or after 200 rounds of 10 ms, so a missing answer fails the checks below and
        // does not hang the test.
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
        g_usleep(10000);
    }
    EXPECT_EQ(setting("TestPath"), dir + "/chosen.log");
    EXPECT_EQ(entry_text(entry), dir + "/chosen.log");

    // Cancelled: nothing changes.
    chooser = open_chooser(entry);
    // The entry must be able to open a chooser again after the first one was answered.
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "other.log");
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL)));
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    EXPECT_EQ(setting("TestPath"), dir + "/chosen.log");
}

// The folder the icon's chooser opens in: the value's own folder part, else
// the default folder, else the working folder; an open chooser picks the
// value's file there.
TEST_F(ResourceWidgets, FileChooserEntryStartFolder)
{
    std::string dir = okra_test::make_temp_dir("chooserstart");
    // An open chooser picks files that exist, so the file is created, empty, before the cases run.
    g_file_set_contents((dir + "/a.log").c_str(), "", 0, nullptr);
    gchar *cwd_text = g_get_current_dir();
    std::string cwd = cwd_text;
    g_free(cwd_text);
    struct Case {
        GtkFileChooserAction action;
        std::string value;
        bool with_default;
        std::string folder;
        std::string file;  // the file picked, "" for none
    };
    const Case cases[] = {
        {GTK_FILE_CHOOSER_ACTION_OPEN, "", false, cwd, ""},
        {GTK_FILE_CHOOSER_ACTION_OPEN, "bare.log", false, cwd, ""},
        {GTK_FILE_CHOOSER_ACTION_OPEN, "a.log", true, dir, dir + "/a.log"},
        {GTK_FILE_CHOOSER_ACTION_OPEN, dir + "/a.log", true, dir, dir + "/a.log"},
        {GTK_FILE_CHOOSER_ACTION_SAVE, "", false, cwd, ""},
        {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "", false, cwd, ""},
        {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "", true, dir, ""},
        {GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER, "", false, cwd, ""},
        {GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, dir, false, dir, ""},
    };
    for (const Case &c : cases) {
        set_setting("TestPath", c.value);
        GtkWidget *entry = okra_gtk3_resource_filechooser_new("TestPath", c.action);
        if (c.with_default) {
            okra_gtk3_resource_filechooser_set_directory(entry, dir.c_str());
        }
        gtk_container_add(GTK_CONTAINER(window_), entry);
        gtk_widget_show_all(window_);
        GtkWidget *chooser = open_chooser(entry);
        ASSERT_NE(chooser, nullptr);
        gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        // A null folder is written as "(none)", so that a failure tells it apart from an empty
        // text.
        EXPECT_EQ(std::string(folder != nullptr ? folder : "(none)"), c.folder)
            << c.action << " '" << c.value << "' " << c.with_default;
        g_free(folder);
        // Cases without an expected file check the folder alone.
        if (!c.file.empty()) {
            gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            EXPECT_EQ(std::string(file != nullptr ? file : "(none)"), c.file) << c.value;
            g_free(file);
        }
        // Takes the open chooser along, so the next round finds its own one, and leaves the window
        // free for the next entry.
        gtk_widget_destroy(entry);
    }
}

// A chooser goes away with the entry that opened it: its answer has no entry
// left to go to.
TEST_F(ResourceWidgets, FileChooserEntryDestroyedWithChooserOpen)
{
    set_setting("TestPath", "/tmp/start.log");
    GtkWidget *entry = okra_gtk3_resource_filechooser_new("TestPath", GTK_FILE_CHOOSER_ACTION_OPEN);
    gtk_container_add(GTK_CONTAINER(window_), entry);
    gtk_widget_show_all(window_);
    ASSERT_NE(open_chooser(entry), nullptr);
    gtk_widget_destroy(entry);
    // Lets the main loop finish the destruction before looking for a chooser that may still be
    // open.
    drain();
    EXPECT_EQ(visible_chooser(), nullptr);
    EXPECT_EQ(setting("TestPath"), "/tmp/start.log");
}

}  // namespace

namespace {

// Waits until the chooser read its folder, or went away.
void settle()
{
    // A fixed wait of about 0.2 seconds, 20 rounds of 10 ms, handling events in each round.
    for (int i = 0; i < 20; i++) {
        drain();
        g_usleep(10000);
    }
}

// Looks the button up by its type, because its column depends on whether the browser was made with
// a label.
GtkWidget *browse_button(GtkWidget *browser)
{
    GList *children = gtk_container_get_children(GTK_CONTAINER(browser));
    GtkWidget *button = nullptr;
    for (GList *l = children; l != nullptr; l = l->next) {
        if (GTK_IS_BUTTON(l->data)) {
            button = GTK_WIDGET(l->data);
        }
    }
    g_list_free(children);
    return button;
}

// Column 1 holds for a browser with a label in column 0. Without one the entry stands in column 0,
// as FileBrowserSave checks.
GtkWidget *browser_entry(GtkWidget *browser)
{
    return gtk_grid_get_child_at(GTK_GRID(browser), 1, 0);
}

// Opens the browser's chooser, picks `path` and accepts it.
void choose(GtkWidget *browser, const std::string &path)
{
    gtk_button_clicked(GTK_BUTTON(browse_button(browser)));
    GtkWidget *chooser = visible_chooser();
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    // The selection takes effect when the chooser has loaded the folder, so accepting earlier
    // could answer without a file.
    settle();
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    // Waits for the chooser to close, at most about two seconds.
    for (int i = 0; i < 200 && visible_chooser() != nullptr; i++) {
        drain();
        g_usleep(10000);
    }
    EXPECT_EQ(visible_chooser(), nullptr);
}

// The chooser picks files; a refused one writes back the value found when
// the browser was made.
TEST_F(ResourceWidgets, FileBrowser)
{
    static std::string called;
    // Static variables keep their value when the tests are repeated in one process.
    called.clear();
    std::string dir = okra_test::make_temp_dir("browser");
    // The files have to exist for the chooser to select them.
    for (const char *name : {"a.log", "b.log"}) {
        g_file_set_contents((dir + "/" + name).c_str(), "", 0, nullptr);
    }
    static const char *patterns[] = {"*.log", nullptr};
    Kind kind{"TestPath", "/tmp/start.log",
              [] {
                  return okra_gtk3_resource_browser_new(
                      "TestPath", patterns, "Log files", "Pick a log", "Log",
                      [](GtkWidget *, gchar *path) { called = path; });
              },
              [](GtkWidget *w, const std::string &v) { choose(w, v); },
              [](GtkWidget *w) { return entry_text(browser_entry(w)); },
              okra_gtk3_resource_browser_reset, okra_gtk3_resource_browser_factory,
              okra_gtk3_resource_browser_sync};
    // Unlike the file-chooser entry, a refused b.log does not return to a.log but to
    // /tmp/start.log, the value from creation. That is a write of its own, which succeeds because
    // the setters refuse b.log alone.
    run(kind, {{USER, dir + "/a.log", dir + "/a.log", dir + "/a.log"},
               {USER_REFUSED, dir + "/b.log", "/tmp/start.log", "/tmp/start.log"},
               {FACTORY, "", "/tmp/factory.log", "/tmp/factory.log"},
               {RESET, "", "/tmp/start.log", "/tmp/start.log"},
               {SYNC_AFTER_OUTSIDE, "/tmp/c.log", "/tmp/c.log", "/tmp/c.log"}});
    // Refusal, factory, reset and sync all came after this choice, so none of them runs the
    // callback.
    EXPECT_EQ(called, dir + "/a.log");
    GtkWidget *w = gtk_bin_get_child(GTK_BIN(window_));
    refused = "/tmp/d.log";
    EXPECT_FALSE(okra_gtk3_resource_browser_set(w, "/tmp/d.log"));
    refused = nothing;
    // The setting stood at /tmp/c.log before the refused set, so this shows the value from
    // creation being written back here too.
    EXPECT_EQ(setting("TestPath"), "/tmp/start.log");
    const char *got = nullptr;
    EXPECT_TRUE(okra_gtk3_resource_browser_get(w, &got));
    EXPECT_STREQ(got, "/tmp/start.log");

    // A bare name is looked for in the base folder.
    set_setting("TestPath", "b.log");
    okra_gtk3_resource_browser_set_base_directory(w, dir.c_str());
    gtk_button_clicked(GTK_BUTTON(browse_button(w)));
    GtkWidget *chooser = visible_chooser();
    ASSERT_NE(chooser, nullptr);
    // The file name can be asked for once the folder has been read.
    settle();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Pick a log");
    gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(file != nullptr ? file : ""), dir + "/b.log");
    g_free(file);
    gtk_widget_destroy(w);  // takes its chooser along
    settle();
    EXPECT_EQ(visible_chooser(), nullptr);
}

// The save form: no label column without a label, a save chooser in the
// base folder while the setting is empty.
TEST_F(ResourceWidgets, FileBrowserSave)
{
    std::string dir = okra_test::make_temp_dir("browsersave");
    set_setting("TestPath", "");
    GtkWidget *w = okra_gtk3_resource_browser_save_new("TestPath", "Save the log", nullptr);
    gtk_container_add(GTK_CONTAINER(window_), w);
    gtk_widget_show_all(window_);
    // With no label the entry moves to the first column.
    EXPECT_TRUE(GTK_IS_ENTRY(gtk_grid_get_child_at(GTK_GRID(w), 0, 0)));
    EXPECT_STREQ(resource_widget_get_resource_name(w), "TestPath");
    okra_gtk3_resource_browser_set_base_directory(w, dir.c_str());
    gtk_button_clicked(GTK_BUTTON(browse_button(w)));
    GtkWidget *chooser = visible_chooser();
    ASSERT_NE(chooser, nullptr);
    settle();
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(folder != nullptr ? folder : ""), dir);
    g_free(folder);
    // The chooser gives the folder and this the name; together they make the path expected in the
    // setting.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "saved.log");
    settle();
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    // A save chooser looks at the folder before it answers.
    for (int i = 0; i < 200 && visible_chooser() != nullptr; i++) {
        // The answer comes through the main loop, so it has to keep running until the chooser is
        // gone.
        drain();
        g_usleep(10000);
    }
    EXPECT_EQ(visible_chooser(), nullptr);
    EXPECT_EQ(setting("TestPath"), dir + "/saved.log");
}

}  // namespace
