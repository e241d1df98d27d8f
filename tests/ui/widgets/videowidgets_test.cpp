// The VIC-II page, its palette box and the video model group built
// in-process on the test's X display (skipped without one) with the settings
// the test registers: what the page shows for this chip, which palette row a
// setting selects, and the model group's sync and writes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "support/test_support.h"
#include "ui/widgets/videowidgets.h"
#include "ui/window_support.h"
#include "video/canvas/palette.h"

namespace {

int ints[12];
char *palette_file;
int writes;

// The table passes the address of the setting's own slot as param, so one setter serves all the
// integer settings. The count rises even when the value stays the same.
int set_int(int value, void *param)
{
    *static_cast<int *>(param) = value;
    writes++;
    return 0;
}

// Keeps its own copy of the value. Both g_free and g_strdup accept NULL, so the first call, with
// nothing stored yet, works as well.
int set_string(const char *value, void *param)
{
    g_free(palette_file);
    palette_file = g_strdup(value);
    writes++;
    return 0;
}

// A setting's slot in ints is its position here, and the tests read the slots directly: ints[0] is
// the video standard, ints[3] the external palette switch. Moving a row means changing the slot
// and those checks with it.
const resource_int_t video_ints[] = {
    {"MachineVideoStandard", 1, RES_SHARING_LOCAL, 0, &ints[0], set_int, &ints[0]},
    {"VICIIDoubleSize", 1, RES_SHARING_LOCAL, 0, &ints[1], set_int, &ints[1]},
    {"VICIIDoubleScan", 1, RES_SHARING_LOCAL, 0, &ints[2], set_int, &ints[2]},
    {"VICIIExternalPalette", 0, RES_SHARING_LOCAL, 0, &ints[3], set_int, &ints[3]},
    {"VICIIFilter", 1, RES_SHARING_LOCAL, 0, &ints[4], set_int, &ints[4]},
    {"VICIIBorderMode", 0, RES_SHARING_LOCAL, 0, &ints[5], set_int, &ints[5]},
    {"VICIIAudioLeak", 0, RES_SHARING_LOCAL, 0, &ints[6], set_int, &ints[6]},
    {"VICIICheckSsColl", 1, RES_SHARING_LOCAL, 0, &ints[7], set_int, &ints[7]},
    {"VICIICheckSbColl", 1, RES_SHARING_LOCAL, 0, &ints[8], set_int, &ints[8]},
    RESOURCE_INT_LIST_END};
const resource_string_t video_strings[] = {
    {"VICIIPaletteFile", "", RES_SHARING_LOCAL, nullptr, &palette_file, set_string, nullptr},
    RESOURCE_STRING_LIST_END};

class VideoWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            // The skip returns from SetUp before anything is registered, but TearDown still runs.
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("videowidgets");
        std::filesystem::create_directories(dir_ + "/C64");
        // The temporary stream closes at the end of the statement, so the file is on disk before a
        // palette box is built.
        std::ofstream(dir_ + "/C64/custom.opl") << "# OKRA palette\n";
        std::ofstream(dir_ + "/C64/other.opl") << "# OKRA palette\n";
        resources_init("C64");
        ASSERT_EQ(resources_register_int(video_ints), 0);
        ASSERT_EQ(resources_register_string(video_strings), 0);
        ASSERT_EQ(sysfile_resources_init(), 0);
        sysfile_init("C64");
        ASSERT_EQ(resources_set_string("Directory", dir_.c_str()), 0);
        // Created last, so a window that is not NULL tells TearDown that all the steps above
        // succeeded.
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            // Destroying the window takes the shown widget with it while the settings are still
            // registered; the shutdowns follow.
            gtk_widget_destroy(window_);
            palette_file_list_free();
            sysfile_shutdown();
            sysfile_resources_shutdown();
            resources_shutdown();
            g_free(palette_file);
            // The global survives into the next test, where set_string would otherwise free the
            // same pointer again.
            palette_file = nullptr;
        }
    }

    // The window holds one child at a time, so a test that shows a second widget must destroy the
    // first.
    GtkWidget *show(GtkWidget *w)
    {
        gtk_container_add(GTK_CONTAINER(window_), w);
        gtk_widget_show_all(window_);
        return w;
    }

    std::string dir_;
    GtkWidget *window_ = nullptr;
};

// The labels of the buttons of one kind below the widget.
void collect(GtkWidget *w, GType kind, std::vector<std::string> &out)
{
    // The type check also accepts derived types, so asking for check buttons returns radio buttons
    // too. Buttons without a label are left out.
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, kind) && GTK_IS_BUTTON(w)
        && gtk_button_get_label(GTK_BUTTON(w)) != nullptr) {
        out.push_back(gtk_button_get_label(GTK_BUTTON(w)));
    }
    if (GTK_IS_CONTAINER(w)) {
        // A grid lists its children last added first.
        GList *children = g_list_reverse(gtk_container_get_children(GTK_CONTAINER(w)));
        for (GList *c = children; c != nullptr; c = c->next) {
            collect(GTK_WIDGET(c->data), kind, out);
        }
        // The list belongs to the caller, the widgets in it do not, so only the list is freed.
        g_list_free(children);
    }
}

// This machine's chip: no vertical stretching and no VSP bug, but the border
// modes and both collision buttons; building the page writes nothing.
TEST_F(VideoWidgets, VicPageShowsTheChipsControls)
{
    writes = 0;
    GtkWidget *page = show(video_chip_settings_widget_create(nullptr, "VICII", 0));
    EXPECT_EQ(writes, 0);
    std::vector<std::string> checks, radios;
    collect(page, GTK_TYPE_CHECK_BUTTON, checks);
    collect(page, GTK_TYPE_RADIO_BUTTON, radios);
    std::vector<std::string> plain_checks;
    std::set<std::string> radio_set(radios.begin(), radios.end());
    for (const std::string &c : checks) {
        // GTK's radio button derives from its check button, so the radio labels are taken out of
        // the checks by name. A check box sharing its label with a radio button would vanish here
        // too.
        if (radio_set.count(c) == 0) {
            plain_checks.push_back(c);
        }
    }
    // The whole list is compared in order, so an additional, missing or moved control fails the
    // test.
    EXPECT_EQ(plain_checks,
              (std::vector<std::string>{"Double size", "Double scan", "Audio leak emulation",
                                        "Sprite-sprite collisions",
                                        "Sprite-background collisions"}));
    EXPECT_EQ(radios, (std::vector<std::string>{"Internal", "External", "Unfiltered",
                                                "CRT emulation", "Scale2x", "Normal", "Full",
                                                "Debug", "None"}));
}

GtkWidget *palette_combo(GtkWidget *box)
{
    return gtk_grid_get_child_at(GTK_GRID(box), 1, 2);
}

std::vector<std::string> combo_ids(GtkWidget *combo)
{
    std::vector<std::string> ids;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter iter;
    int column = gtk_combo_box_get_id_column(GTK_COMBO_BOX(combo));
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *id = nullptr;
        // The model hands out a newly allocated copy of the string, which is freed below once the
        // vector has its own.
        gtk_tree_model_get(model, &iter, column, &id, -1);
        ids.push_back(id != nullptr ? id : "");
        g_free(id);
    }
    return ids;
}

// The palette file the setting names: a bare name matches its ".opl" file,
// a value that matches none is shown as a first row of its own, nothing is
// selected without a value. Choosing a row switches to "External".
TEST_F(VideoWidgets, PaletteBoxSelectsTheSettingsFile)
{
    struct Case {
        const char *value;
        const char *extra;   // a first row of its own, or NULL
        const char *active;  // NULL: none
    };
    const Case cases[] = {
        {"custom", nullptr, "custom.opl"},
        {"other.opl", nullptr, "other.opl"},
        {"/elsewhere/mine.opl", "/elsewhere/mine.opl", "/elsewhere/mine.opl"},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(resources_set_string("VICIIPaletteFile", c.value), 0);
        writes = 0;
        GtkWidget *box = show(video_palette_widget_create("VICII"));
        EXPECT_EQ(writes, 0) << c.value;
        GtkWidget *combo = palette_combo(box);
        ASSERT_TRUE(GTK_IS_COMBO_BOX(combo));
        std::vector<std::string> ids = combo_ids(combo);
        std::vector<std::string> files{"custom.opl", "other.opl"};
        if (c.extra != nullptr) {
            // Stops the test here on an empty list, since front and erase need at least one row.
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.front(), c.extra);
            // With the extra row gone, the rest must be the two files from SetUp, whatever the
            // value was.
            ids.erase(ids.begin());
        }
        // Row order is not part of the check, so the ids are sorted to match files.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, files) << c.value;
        const char *active = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo));
        // GTK returns NULL when no row is active, and this comparison takes two NULLs as equal but
        // NULL and an empty string as different.
        EXPECT_STREQ(active, c.active) << c.value;
        // Empties the window for the next case's box.
        gtk_widget_destroy(box);
    }

    // Starts from the internal palette, so that the switch seen below can only come from choosing
    // a row.
    ASSERT_EQ(resources_set_int("VICIIExternalPalette", 0), 0);
    GtkWidget *box = show(video_palette_widget_create("VICII"));
    GtkWidget *external = gtk_grid_get_child_at(GTK_GRID(box), 0, 2);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(external)));
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(palette_combo(box)), "other.opl");
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(external)));
    EXPECT_EQ(ints[3], 1);
    EXPECT_STREQ(palette_file, "other.opl");
}

int model_callback_id;
void on_model(int id)
{
    model_callback_id = id;
}

// The model group shows the setting's standard; a value without a row
// changes nothing; choosing a standard writes it and tells the page.
TEST_F(VideoWidgets, VideoModelGroup)
{
    struct Case {
        int standard;
        const char *active;
    };
    // The order matters: 7 has no row, so the group must still show "PAL-N" from the 4 before it.
    // Ending on 1 leaves the button in row 2 off for the click below.
    const Case cases[] = {{3, "Old NTSC"}, {4, "PAL-N"}, {7, "PAL-N"}, {1, "PAL"}};
    GtkWidget *group = show(video_model_widget_create());
    for (const Case &c : cases) {
        ASSERT_EQ(resources_set_int("MachineVideoStandard", c.standard), 0);
        video_model_widget_sync(group);
        std::vector<std::string> active;
        for (int row = 1; row <= 4; row++) {
            GtkWidget *b = gtk_grid_get_child_at(GTK_GRID(group), 0, row);
            if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) {
                active.push_back(gtk_button_get_label(GTK_BUTTON(b)));
            }
        }
        // Comparing with a one-element list also proves that no second button is active.
        EXPECT_EQ(active, std::vector<std::string>{c.active}) << c.standard;
    }
    video_model_widget_connect_signals(group);
    video_model_widget_set_callback(group, on_model);
    model_callback_id = 0;
    // GTK signals a toggle only when the state changes. Row 2 is off after the last case, so
    // turning it on must store 2 in ints[0] and pass 2 to on_model.
    gtk_toggle_button_set_active(
        GTK_TOGGLE_BUTTON(gtk_grid_get_child_at(GTK_GRID(group), 0, 2)), TRUE);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(model_callback_id, 2);
}

}  // namespace
