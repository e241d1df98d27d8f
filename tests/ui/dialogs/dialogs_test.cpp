// The help dialogs and the message dialogs, built in-process on the test's
// X display (skipped without one).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/machine/credits.h"
#include "framework/settings/initcmdline.h"
#include "framework/core/lib.h"
#include "ui/core/ui.h"
#include "ui/dialogs/uihelpdialogs.h"
#include "ui/core/uimainloop.h"
#include "ui/window_support.h"

namespace {

// Builds the dialogs inside the test process and inspects their GTK widgets directly, without
// simulating a user. The tests open a dialog through its ui_ function, reach into it for a text
// buffer, tree model, about-box field or label, compare that with the data behind the dialog, and
// destroy the window at the end. The command line test must also register its own options before
// opening the dialog, because the dialog's text is built from what is registered. The error test
// gets no widget back from the call, so it runs the main loop briefly and then searches the
// toplevel windows by title.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so the toolkit
            // is not started without a display.
            GTEST_SKIP() << "no X display";
        }
        okra_window::start_toolkit();
    }
};

// Searches depth first, testing the widget itself before its children, and returns the first match
// or nullptr. T only supplies the GType to look for: the result is really a GTK object, so callers
// cast it back to the GTK type and must not use it as a T.
template <typename T>
T *find_child(GtkWidget *w)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, T::type())) {
        return reinterpret_cast<T *>(w);
    }
    if (GTK_IS_CONTAINER(w)) {
        // The list is newly allocated but the widgets in it still belong to the container, so both
        // ways out free the list alone.
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l != nullptr; l = l->next) {
            if (T *found = find_child<T>(GTK_WIDGET(l->data))) {
                g_list_free(children);
                return found;
            }
        }
        g_list_free(children);
    }
    return nullptr;
}

// An empty tag type for find_child. GTK types are registered at run time, so the GType comes from
// a function and cannot itself be a template argument.
struct TextView {
    static GType type() { return GTK_TYPE_TEXT_VIEW; }
};
struct TreeView {
    static GType type() { return GTK_TYPE_TREE_VIEW; }
};

// The name of the tag that marks the text at `offset`, or "".
std::string tag_at(GtkTextBuffer *buffer, int offset)
{
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
    // GTK orders the tags by ascending priority, so where several overlap the name returned is
    // that of the lowest one.
    GSList *tags = gtk_text_iter_get_tags(&at);
    std::string name;
    if (tags != nullptr) {
        gchar *n = nullptr;
        // Reading the property yields a copy that must be freed, or null for an anonymous tag.
        g_object_get(tags->data, "name", &n, nullptr);
        name = n != nullptr ? n : "";
        g_free(n);
    }
    g_slist_free(tags);
    return name;
}

int ignore_option(const char *, void *)
{
    return 0;
}

// A help text that comes out empty: the dialog marks it as missing.
char *empty_help(int)
{
    return lib_strdup("");
}

TEST_F(Dialogs, CommandLineOptionsMarkTheSignsAndMissingTexts)
{
    // A minus and plus pair with fixed descriptions, and a third option whose description comes
    // from empty_help because it sets CMDLINE_HELP_FUNC.
    static const cmdline_option_t options[] = {
        {"-testwarp", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, ignore_option, nullptr, nullptr,
         nullptr, nullptr, "Warp on", nullptr},
        {"+testwarp", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, ignore_option, nullptr, nullptr,
         nullptr, nullptr, "Warp off", nullptr},
        {"-testfile", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM | CMDLINE_HELP_FUNC,
         ignore_option, nullptr, nullptr, nullptr, "<Name>", nullptr, empty_help},
        CMDLINE_LIST_END};
    cmdline_init();
    ASSERT_EQ(cmdline_register_options(options), 0);
    GtkWidget *dialog = ui_cmdline_options_dialog_show();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "C64 command line options");
    GtkTextView *view = reinterpret_cast<GtkTextView *>(find_child<TextView>(dialog));
    ASSERT_NE(view, nullptr);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string all = text;
    g_free(text);
    // The leading sign is part of each search string, so the two testwarp options cannot be
    // mistaken for each other.
    size_t minus = all.find("-testwarp");
    size_t plus = all.find("+testwarp");
    size_t file = all.find("-testfile <Name>\n[DESCRIPTION MISSING]");
    ASSERT_NE(minus, std::string::npos) << all;
    ASSERT_NE(plus, std::string::npos) << all;
    EXPECT_NE(file, std::string::npos) << all;
    EXPECT_NE(all.find("-testwarp\nWarp on\n\n+testwarp\nWarp off\n\n"), std::string::npos) << all;
    // std::string finds byte positions while the text buffer counts characters. After one earlier
    // two-byte character, byte 10 would be character 9, so the position is converted before the
    // tag is looked up.
    EXPECT_EQ(tag_at(buffer, g_utf8_pointer_to_offset(all.c_str(), all.c_str() + minus)),
              "name_tag");
    EXPECT_EQ(tag_at(buffer, g_utf8_pointer_to_offset(all.c_str(), all.c_str() + plus)),
              "inv_tag");
    size_t desc = all.find("Warp on");
    EXPECT_EQ(tag_at(buffer, g_utf8_pointer_to_offset(all.c_str(), all.c_str() + desc)),
              "desc_tag");
    gtk_widget_destroy(dialog);
    cmdline_shutdown();
}

// Reads one column from the top-level rows in the model's current order, with a null cell as an
// empty string. The column must hold strings, since the value is written through a char pointer.
std::vector<std::string> column(GtkTreeModel *model, int c)
{
    std::vector<std::string> out;
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *s = nullptr;
        gtk_tree_model_get(model, &it, c, &s, -1);
        out.push_back(s != nullptr ? s : "");
        g_free(s);
    }
    return out;
}

TEST_F(Dialogs, FeaturesSortByEachColumn)
{
    GtkWidget *dialog = ui_compile_time_features_dialog_show();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "C64 compile time features");
    GtkTreeView *view = reinterpret_cast<GtkTreeView *>(find_child<TreeView>(dialog));
    ASSERT_NE(view, nullptr);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    std::vector<std::string> symbols = column(model, 1);
    // A list of one row or none counts as sorted, so the order check needs several rows to mean
    // anything.
    ASSERT_GT(symbols.size(), 2u);
    EXPECT_TRUE(std::is_sorted(symbols.begin(), symbols.end())) << "starts sorted by symbol";
    // Clicking "Defined" sorts "no" before "yes"; clicking again reverses.
    GtkTreeViewColumn *defined = gtk_tree_view_get_column(view, 2);
    EXPECT_STREQ(gtk_tree_view_column_get_title(defined), "Defined");
    // Emitting the signal on the column stands in for a click on its header.
    g_signal_emit_by_name(defined, "clicked");
    std::vector<std::string> d = column(model, 2);
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
    // This needs at least one disabled feature in the build, and the check after the second click
    // at least one enabled.
    EXPECT_EQ(d.front(), "no");
    g_signal_emit_by_name(defined, "clicked");
    d = column(model, 2);
    EXPECT_EQ(d.front(), "yes");
    gtk_widget_destroy(dialog);
}

TEST_F(Dialogs, FeaturesShowEveryRowOfTheFeatureListWithItsFlag)
{
    GtkWidget *dialog = ui_compile_time_features_dialog_show();
    GtkTreeView *view = reinterpret_cast<GtkTreeView *>(find_child<TreeView>(dialog));
    ASSERT_NE(view, nullptr);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    std::vector<std::string> desc = column(model, 0), symbols = column(model, 1),
                             defined = column(model, 2);
    std::vector<std::string> shown, want;
    for (size_t i = 0; i < symbols.size(); i++) {
        // Joining the three cells into one string ties each flag and description to its own
        // symbol, so values swapped between rows show up as a difference.
        shown.push_back(symbols[i] + " " + defined[i] + " " + desc[i]);
    }
    for (const feature_list_t *f = feature_list_get(); f->name != nullptr; f++) {
        want.push_back(std::string(f->name) + (f->enabled ? " yes " : " no ") + f->description);
    }
    // The dialog has its own sort order, so both sides are sorted; duplicates still count.
    std::sort(shown.begin(), shown.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(shown, want);
    // The comparison above would also pass if both lists lost the same row. The fixed count
    // catches that, and has to change whenever a feature is added or removed.
    EXPECT_EQ(shown.size(), 49u);
    gtk_widget_destroy(dialog);
}

TEST_F(Dialogs, AboutCreditsTheTeamOfTheBanner)
{
    GtkWidget *about = ui_about_dialog_show();
    std::vector<std::string> shown, want;
    for (const gchar *const *a = gtk_about_dialog_get_authors(GTK_ABOUT_DIALOG(about));
         a != nullptr && *a != nullptr; a++) {
        shown.push_back(*a);
    }
    for (const char *const *m = credits_team_members; *m != nullptr; m++) {
        want.push_back(*m);
    }
    // Neither side is sorted, so the order of the names must match too.
    EXPECT_EQ(shown, want);
    gtk_widget_destroy(about);
}

TEST_F(Dialogs, AboutShowsTheLogoAndTheToolkitVersionsOfTheBuild)
{
    GtkWidget *about = ui_about_dialog_show();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(about)), "About OKRA");
    EXPECT_NE(gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(about)), nullptr) << "no logo";
    std::string version = gtk_about_dialog_get_version(GTK_ABOUT_DIALOG(about));
    char want[64];
    snprintf(want, sizeof want, "3.10\n(GTK3 %d.%d.%d, GLib %d.%d.%d,", GTK_MAJOR_VERSION,
             GTK_MINOR_VERSION, GTK_MICRO_VERSION, GLIB_MAJOR_VERSION, GLIB_MINOR_VERSION,
             GLIB_MICRO_VERSION);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test; the text goes on after the last comma.
    EXPECT_EQ(version.rfind(want, 0), 0u) << version;
    EXPECT_NE(version.find("\n\nLinux "), std::string::npos) << version;
    // Passing false leaves out the part after the blank line, where the system is named.
    EXPECT_EQ(ui_about_version_text(false).find("\n\n"), std::string::npos);
    EXPECT_STREQ(gtk_about_dialog_get_comments(GTK_ABOUT_DIALOG(about)),
                 "The Commodore 64 Emulator");
    gtk_widget_destroy(about);
}

void quit_loop(void *)
{
    ui_main_loop_quit();
}

TEST_F(Dialogs, ErrorTextIsShownAsWrittenEvenWithMarkupCharacters)
{
    ui_error("cannot open '%s'", "a&b<c>.d64");
    // Posted before the loop starts, so that the loop has something to end it and the test gets
    // control back.
    ui_main_loop_post(quit_loop, nullptr);
    ui_main_loop_run();
    GtkWidget *dialog = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next) {
        const char *title = gtk_window_get_title(GTK_WINDOW(l->data));
        // Toplevels may have no title, hence the null test before the comparison.
        if (title != nullptr && std::string(title) == "OKRA Error") {
            dialog = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    ASSERT_NE(dialog, nullptr);
    gchar *text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    // The label shows the markup's text: what was written, not an empty line.
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList *labels = gtk_container_get_children(GTK_CONTAINER(area));
    ASSERT_NE(labels, nullptr);
    // The file name holds an ampersand and angle brackets, which are special in Pango markup.
    // Unescaped, they would fail to parse and the label would not show the message.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(labels->data)), "cannot open 'a&b<c>.d64'");
    g_list_free(labels);
    g_free(text);
    gtk_widget_destroy(dialog);
}

}  // namespace
