// The cartridge image block, built in-process on the test's X display
// (skipped without one): its rows, the refused file name and the failed save
// and flush reports, with a file-name setting the test registers.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "cart/core/cart_internal.h"
#include "framework/settings/resources.h"
#include "support/test_support.h"
#include "ui/core/ui_windows.h"
#include "ui/widgets/cartimagewidget.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/resourcewidgets_support.h"
#include "ui/window_support.h"

namespace {

using namespace resourcewidgets_test;

char *image_name;
int image_writes;
int clockport_value;

// Refuses every name that contains "bad".
int set_image_name(const char *value, void *param)
{
    if (value != nullptr && strstr(value, "bad") != nullptr) {
        return -1;
    }
    g_free(image_name);
    image_name = g_strdup(value);
    image_writes++;
    return 0;
}

// Refuses device 3.
int set_clockport(int value, void *param)
{
    if (value == 3) {
        return -1;
    }
    clockport_value = value;
    return 0;
}

const resource_int_t image_ints[] = {
    {"TestClockport", 0, RES_SHARING_LOCAL, 0, &clockport_value, set_clockport, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t image_strings[] = {
    {"TestImageName", "", RES_SHARING_LOCAL, nullptr, &image_name, set_image_name, nullptr},
    RESOURCE_STRING_LIST_END};

// The texts of the message dialogs on screen; closes them.
std::vector<std::string> take_messages()
{
    drain();
    std::vector<std::string> texts;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l != nullptr; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            gchar *text = nullptr;
            g_object_get(l->data, "text", &text, nullptr);
            texts.push_back(std::string(gtk_window_get_title(GTK_WINDOW(l->data))) + ": "
                            + (text != nullptr ? text : ""));
            g_free(text);
            gtk_widget_destroy(GTK_WIDGET(l->data));
        }
    }
    g_list_free(windows);
    drain();
    return texts;
}

GtkWidget *find_chooser()
{
    drain();
    return visible_chooser();
}

// Every descendant of a container that is of `type`, in tree order.
void collect(GtkWidget *widget, GType type, std::vector<GtkWidget *> &out)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
        out.push_back(widget);
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = children; l != nullptr; l = l->next) {
            collect(GTK_WIDGET(l->data), type, out);
        }
        g_list_free(children);
    }
}

GtkWidget *button_labelled(GtkWidget *root, const std::string &label)
{
    std::vector<GtkWidget *> buttons;
    collect(root, GTK_TYPE_BUTTON, buttons);
    for (GtkWidget *b : buttons) {
        const char *l = gtk_button_get_label(GTK_BUTTON(b));
        if (l != nullptr && label == l) {
            return b;
        }
    }
    return nullptr;
}

class ResourceCartImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_string(image_strings), 0);
        ASSERT_EQ(resources_register_int(image_ints), 0);
        ASSERT_EQ(resources_set_string("TestImageName", "/tmp/good.bin"), 0);
        // The block's window stands in for the main window, which every
        // report over a chooser that goes away falls back on: without one the
        // report stood on the window with the focus (the chooser itself, once
        // another test had started the toolkit) and went with it.
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        ui_set_window_slot(0, nullptr, window_);
        ui_set_active_window_index(0);
    }
    void TearDown() override
    {
        if (window_ != nullptr) {
            ui_clear_window_slot(0);
            ui_set_active_window_index(-1);
            gtk_widget_destroy(window_);
            take_messages();
            resources_shutdown();
            g_free(image_name);
            image_name = nullptr;
            cart_image_widget_shutdown();
        }
    }
    GtkWidget *show(GtkWidget *w)
    {
        gtk_container_add(GTK_CONTAINER(window_), w);
        gtk_widget_show_all(window_);
        drain();
        return w;
    }
    GtkWidget *window_ = nullptr;
};

TEST_F(ResourceCartImage, ImageNumberOutsideOneToFourGivesNone)
{
    for (int image : {0, 5, -1}) {
        EXPECT_EQ(cart_image_widget_new(CARTRIDGE_GEORAM, "GEO-RAM", image, nullptr,
                                        "TestImageName", TRUE, TRUE),
                  nullptr)
            << image;
    }
}

// Rows of the block: without a setting no entry and the buttons on row 1;
// images 3 and 4 never save or flush, and a flush reports the failure.
TEST_F(ResourceCartImage, RowsAndButtons)
{
    GtkWidget *bare = show(cart_image_widget_new(CARTRIDGE_GEORAM, "GEO-RAM", 3, nullptr, nullptr,
                                                 TRUE, TRUE));
    ASSERT_NE(bare, nullptr);
    std::vector<GtkWidget *> entries;
    collect(bare, GTK_TYPE_ENTRY, entries);
    EXPECT_TRUE(entries.empty());
    GtkWidget *flush = button_labelled(bare, "Flush image");
    GtkWidget *save = button_labelled(bare, "Save image as ..");
    ASSERT_NE(flush, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(flush));
    EXPECT_FALSE(gtk_widget_get_sensitive(save));
    int top = -1;
    gtk_container_child_get(GTK_CONTAINER(bare), gtk_widget_get_parent(save), "top-attach", &top,
                            nullptr);
    EXPECT_EQ(top, 1);
    g_signal_emit_by_name(flush, "clicked");
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"GEO-RAM Error: Failed to flush GEO-RAM tertiary image"});

    // Option check buttons go below one another; a plain widget takes none.
    GtkWidget *check = cart_image_widget_append_check(bare, "TestImageName", "Option");
    EXPECT_NE(check, nullptr);
    GtkWidget *plain = gtk_label_new("x");
    g_object_ref_sink(plain);
    EXPECT_EQ(cart_image_widget_append_check(plain, "TestImageName", "Option"), nullptr);
    g_object_unref(plain);
}

// A refused name is reported once and the entry shows the setting's value
// again; an accepted one is written.
TEST_F(ResourceCartImage, FileNameCommit)
{
    GtkWidget *w = show(cart_image_widget_new(CARTRIDGE_GEORAM, "GEO-RAM", 1, nullptr,
                                              "TestImageName", TRUE, TRUE));
    std::vector<GtkWidget *> entries;
    collect(w, GTK_TYPE_ENTRY, entries);
    ASSERT_EQ(entries.size(), 1u);
    GtkWidget *entry = entries[0];
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "/tmp/good.bin");
    EXPECT_STREQ(gtk_entry_get_icon_tooltip_text(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY),
                 "Select primary image file");

    struct Case {
        const char *typed;
        guint key;
        const char *setting;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"/tmp/bad.bin", GDK_KEY_Return, "/tmp/good.bin",
         {"GEO-RAM Error: Failed to set '/tmp/bad.bin' as the primary image file."}},
        {"/tmp/other.bin", GDK_KEY_Tab, "/tmp/other.bin", {}},
        {"/tmp/other.bin", GDK_KEY_KP_Enter, "/tmp/other.bin", {}},  // unchanged: no write
        {"/tmp/bad2.bin", GDK_KEY_a, "/tmp/other.bin", {}},          // not a commit key
    };
    for (const Case &c : cases) {
        int writes = image_writes;
        gtk_entry_set_text(GTK_ENTRY(entry), c.typed);
        press_key(entry, c.key);
        EXPECT_EQ(take_messages(), c.messages) << c.typed;
        const char *now = nullptr;
        resources_get_string("TestImageName", &now);
        EXPECT_STREQ(now, c.setting) << c.typed;
        if (!c.messages.empty()) {
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), c.setting) << c.typed;
        }
        EXPECT_LE(image_writes, writes + 1) << c.typed;
    }
}

// Saving an image the cartridge does not hold reports the failure; nothing
// is written.
TEST_F(ResourceCartImage, FailedSaveIsReported)
{
    std::string dir = okra_test::make_temp_dir("cartsave");
    GtkWidget *w = show(cart_image_widget_new(CARTRIDGE_GEORAM, "GEO-RAM", 1, nullptr,
                                              "TestImageName", TRUE, TRUE));
    GtkWidget *save = button_labelled(w, "Save image as ..");
    ASSERT_NE(save, nullptr);
    g_signal_emit_by_name(save, "clicked");
    GtkWidget *chooser = find_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save GEO-RAM primary image as ..");
    std::string file = dir + "/out.bin";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "out.bin");
    drain();
    // Its own button: the chooser refuses a response it did not ask for, and
    // looks at the folder before it answers.
    gtk_button_clicked(GTK_BUTTON(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
    for (int i = 0; i < 200 && find_chooser() != nullptr; i++) {
        g_usleep(10000);
    }
    EXPECT_EQ(take_messages(),
              std::vector<std::string>{"GEO-RAM Error: Failed to save GEO-RAM primary image as '"
                                       + file + "'."});
    EXPECT_EQ(find_chooser(), nullptr);
    EXPECT_FALSE(g_file_test(file.c_str(), G_FILE_TEST_EXISTS));
}

// A cartridge that cannot be enabled leaves its button off.
TEST_F(ResourceCartImage, EnableButtonFollowsTheCartridge)
{
    constexpr int no_such_cartridge = 30000;
    GtkWidget *button = show(cart_enable_check_button_new("Nothing", no_such_cartridge));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Enable Nothing emulation");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)));
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)));
}

// The device rows by id; a refused device shows the setting's again.
TEST_F(ResourceCartImage, ClockportDevices)
{
    ASSERT_EQ(resources_set_int("TestClockport", 2), 0);
    GtkWidget *combo = show(clockport_device_widget_create("TestClockport"));
    EXPECT_STREQ(resource_widget_get_resource_name(combo), "TestClockport");
    EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo)), "2");
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    EXPECT_STREQ(text, "RRNet");
    g_free(text);
    struct Case {
        const char *chosen;
        int setting;
        const char *shown;
    };
    for (const Case &c : {Case{"0", 0, "0"}, Case{"3", 0, "0"}, Case{"2", 2, "2"}}) {
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), c.chosen);
        EXPECT_EQ(clockport_value, c.setting) << c.chosen;
        EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo)), c.shown) << c.chosen;
    }
}

}  // namespace
