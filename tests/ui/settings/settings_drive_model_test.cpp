// The drive page's model combo built in-process on the test's X display
// (skipped without one) with a "Drive8Type" the test registers: it lists the
// IEEE-488 models only while the machine has that bus, shows the stored
// model (none when the stored model is not listed), and a choice the
// setting takes is stored and reported once, while a refused one puts the
// stored model back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "c64/bus/c64bus.h"
#include "framework/settings/resources.h"
#include "ui/resourcewidgets_support.h"
#include "ui/settings/settings_drive.h"
#include "ui/window_support.h"

namespace {

int type_value;
int refused_type = -1;  // the setter refuses this type

int set_type(int value, void *param)
{
    if (value == refused_type) {
        return -1;
    }
    type_value = value;
    return 0;
}

const resource_int_t drive_ints[] = {
    {"Drive8Type", 1541, RES_SHARING_LOCAL, 0, &type_value, set_type, nullptr},
    RESOURCE_INT_LIST_END};

int reported;  // model callbacks run

void on_model(GtkWidget *combo, gpointer data)
{
    (void)combo;
    (void)data;
    reported++;
}

// The shown rows, "|"-joined, and the active one.
std::string rows(GtkWidget *combo)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    std::string out;
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *name = nullptr;
        gtk_tree_model_get(model, &iter, 0, &name, -1);
        out += std::string(out.empty() ? "" : "|") + name;
        g_free(name);
    }
    return out;
}

std::string active(GtkWidget *combo)
{
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) {
        return "";
    }
    gchar *name = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), &iter, 0, &name, -1);
    std::string out = name;
    g_free(name);
    return out;
}

class SettingsDriveModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
            GTEST_SKIP() << "no X display";
        }
        resources_init("C64");
        ASSERT_EQ(resources_register_int(drive_ints), 0);
        refused_type = -1;
        reported = 0;
    }
    void TearDown() override
    {
        if (resources_query_type("Drive8Type") >= 0) {
            machine_available_buses_test_set(0);
            resources_shutdown();
        }
    }
};

const char *const serial_models =
    "None|CBM 1540|CBM 1541|CBM 1541-II|CBM 1570|CBM 1571|CBM 1581|CMD FD-2000|CMD FD-4000|"
    "CMD HD";
const char *const ieee_models =
    "|CBM 2031|CBM 2040|CBM 3040|CBM 4040|CBM SFD-1001|CBM 8050|CBM 8250|CBM D9090/60";

TEST_F(SettingsDriveModel, ListsTheModelsTheBusesServe)
{
    struct Case {
        int buses;  // 2: an IEEE-488 interface is plugged in
        int stored;
        bool ieee_listed;
        const char *shown;  // "" for no row
    };
    const Case cases[] = {
        {0, 1581, false, "CBM 1581"},
        {0, 8050, false, ""},
        {2, 8050, true, "CBM 8050"},
        {2, 0, true, "None"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.buses) + " " + std::to_string(c.stored));
        machine_available_buses_test_set(c.buses);
        type_value = c.stored;
        GtkWidget *combo = drive_model_widget_create(8, on_model, nullptr);
        g_object_ref_sink(combo);
        EXPECT_EQ(rows(combo), std::string(serial_models) + (c.ieee_listed ? ieee_models : ""));
        EXPECT_EQ(active(combo), c.shown);
        EXPECT_EQ(type_value, c.stored) << "made";
        EXPECT_EQ(reported, 0);
        gtk_widget_destroy(combo);
        g_object_unref(combo);
    }
}

// A choice the setting takes is stored and reported; a refused one is
// neither, and the combo shows the stored model again.
TEST_F(SettingsDriveModel, ChoiceIsStoredAndReported)
{
    type_value = 1541;
    GtkWidget *combo = drive_model_widget_create(8, on_model, nullptr);
    g_object_ref_sink(combo);
    struct Case {
        int row;  // position in the list
        int refused;
        int stored;
        int reports;
        const char *shown;
    };
    const Case cases[] = {
        {6, -1, 1581, 1, "CBM 1581"},
        {4, 1570, 1581, 1, "CBM 1581"},
        {0, -1, 0, 2, "None"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        refused_type = c.refused;
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.row);
        resourcewidgets_test::drain();
        EXPECT_EQ(type_value, c.stored);
        EXPECT_EQ(reported, c.reports);
        EXPECT_EQ(active(combo), c.shown);
    }
    gtk_widget_destroy(combo);
    g_object_unref(combo);
}

}  // namespace
