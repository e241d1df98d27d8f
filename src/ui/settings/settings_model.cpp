// The machine model page: the model list and every setting that makes up a
// model (video standard, SID model, CIA models, KERNAL revision, power
// frequency, IEC reset). A change of any of them asks the model list which
// model the settings form now; picking a model re-reads all of them.
#include <initializer_list>

#include "framework/settings/resources.h"
#include "ui/widgets/machine_model_widget.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/sid_widgets.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"
#include "ui/widgets/videowidgets.h"

// The return path of the page. A change of a single setting goes to the model list through
// model_list_resync(); a change of model comes back through this function, which makes the setting
// widgets read their resources again.
void settings_model_page_on_model_changed(int model);

namespace {

const okra_gtk3_combo_entry_int_t cia_models[] = {
    {"6526 (old)", 0}, {"8521 (new)", 1}, {nullptr, -1}};

const okra_gtk3_combo_entry_int_t power_frequencies[] = {{"50Hz", 50}, {"60Hz", 60}, {nullptr, -1}};

// The ids are values of "KernalRev" and follow no order; the position in this list decides the row
// of a button. 0 is a real revision here, so it cannot stand for "not known".
const okra_gtk3_combo_entry_int_t kernal_revisions[] = {
    {"Revision 1", 1}, {"Revision 2", 2},        {"Revision 3", 3},       {"SX-64", 67},
    {"C64 GS", 39},    {"PET64/Educator64", 100}, {"Japanese", 0},        {nullptr, -1}};

// Row 0 of the box holds its title, row 1 the "Unknown" button, and the revisions follow from row
// 2 in list order.
constexpr int KERNAL_ROW_UNKNOWN = 1;
constexpr int KERNAL_ROW_FIRST = 2;

// The widgets of the page now shown, shared by the callbacks. It is reset as a whole when a page
// is created and when it is destroyed, so a NULL member means there is no such widget to update.
struct {
    GtkWidget *model_list = nullptr;
    GtkWidget *video_group = nullptr;
    GtkWidget *sid_model = nullptr;
    GtkWidget *cia_box = nullptr;
    GtkWidget *cia_groups[2] = {};
    GtkWidget *kernal = nullptr;
    GtkWidget *power = nullptr;
    GtkWidget *iec_reset = nullptr;
    // The standard seen last, kept to notice a change of family.
    int video_standard = 0;
} page;

// The CIA box's callback after a change of either CIA.
void (*cia_callback)(void) = nullptr;

// Common end of the setting callbacks. Without a page there is no list, and the call does nothing.
void model_list_resync(void)
{
    if (page.model_list != nullptr) {
        machine_model_widget_sync(page.model_list, false);
    }
}

// Standards 1 and 4 form one family, the remaining values the other.
bool pal_family(int standard)
{
    return standard == 1 || standard == 4;
}

// Rebuilds the CRT controls when the standard has crossed from one family to the other: 1 to 4
// keeps them, 1 to 2 rebuilds them. After a failed read the remembered standard stays as it was.
void video_standard_check(void)
{
    int standard = 0;
    if (resources_get_int("MachineVideoStandard", &standard) < 0) {
        return;
    }
    if (pal_family(standard) != pal_family(page.video_standard)) {
        ui_rebuild_crt_controls();
    }
    // Stored even without a rebuild, so that the next comparison starts from the present standard.
    page.video_standard = standard;
}

void on_video_standard_changed(int id)
{
    model_list_resync();
    video_standard_check();
}

void on_sub_widget_changed(GtkWidget *widget, int value)
{
    model_list_resync();
}

void on_sid_model_changed(int model)
{
    model_list_resync();
}

// Serves both CIA groups. The callback is NULL until the box is finished and again once it is
// destroyed, and changes at those times are ignored.
void on_cia_changed(GtkWidget *group, int value)
{
    if (cia_callback != nullptr) {
        cia_callback();
    }
}

// Clearing the groups lets settings_model_page_on_model_changed() skip them.
void on_cia_box_destroy(GtkWidget *widget, gpointer data)
{
    cia_callback = nullptr;
    page.cia_groups[0] = page.cia_groups[1] = nullptr;
}

void on_page_destroy(GtkWidget *widget, gpointer data)
{
    // The handler is removed before the pointers are cleared, because it uses some of them, such
    // as the KERNAL box, without a test.
    machine_model_widget_set_handler(nullptr);
    page = {};
}

GtkWidget *cia_box(void)
{
    GtkWidget *box = okra_gtk3_grid_new_spaced_with_label(8, 0, "CIA model", 1);
    okra_gtk3_grid_set_title_margin_bottom(box, 8);
    // n is the chip number in the label and the resource name as well as the row, while the array
    // counts from 0: n = 2 gives "CIA2Model", row 2 and cia_groups[1].
    for (int n = 1; n <= 2; n++) {
        GtkWidget *row = okra_gtk3_grid_new_spaced(8, 0);
        char text[8];
        g_snprintf(text, sizeof text, "CIA%d", n);
        GtkWidget *label = gtk_label_new(text);
        gtk_widget_set_margin_start(label, 8);
        gtk_grid_attach(GTK_GRID(row), label, 0, 0, 1, 1);
        GtkWidget *group = okra_gtk3_resource_radiogroup_new_sprintf(
            "CIA%dModel", cia_models, GTK_ORIENTATION_HORIZONTAL, n);
        okra_gtk3_resource_radiogroup_add_callback(group, on_cia_changed);
        gtk_grid_attach(GTK_GRID(row), group, 1, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(box), row, 0, n, 1, 1);
        page.cia_groups[n - 1] = group;
    }
    g_signal_connect(box, "destroy", G_CALLBACK(on_cia_box_destroy), nullptr);
    return box;
}

// Activates the button of the current revision, or "Unknown".
void kernal_box_sync(GtkWidget *box)
{
    // -1 is not in the list, so a failed read ends at "Unknown", as an unlisted revision does.
    int revision = -1;
    if (resources_get_int("KernalRev", &revision) < 0) {
        revision = -1;
    }
    int index = okra_gtk3_combo_entry_int_get_index(kernal_revisions, revision);
    // Revision 67 is at index 3 and so in row 5; revision 0 is at index 6 and in row 8.
    int row = index >= 0 ? index + KERNAL_ROW_FIRST : KERNAL_ROW_UNKNOWN;
    GtkWidget *button = gtk_grid_get_child_at(GTK_GRID(box), 0, row);
    if (button != nullptr) {
        // When this changes the active button, "toggled" is emitted and on_revision_toggled()
        // runs, provided it is already connected.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    }
}

// A revision whose KERNAL file does not load is refused, and a file that
// holds another revision records that one: either way the box shows the
// revision the machine has (its button's handler then finds it current).
void on_revision_toggled(GtkWidget *button, gpointer data)
{
    // The button being released emits "toggled" too; the newly active one does the work.
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        return;
    }
    int revision = kernal_revisions[GPOINTER_TO_INT(data)].id;
    int current = -1;
    // Writes only a revision that is not yet current. When kernal_box_sync() has activated the
    // button, the values agree and nothing is written, which keeps the two functions from calling
    // each other without end.
    if (resources_get_int("KernalRev", &current) < 0 || current != revision) {
        resources_set_int("KernalRev", revision);
        // Read back instead of trusting the write. On a mismatch the button's parent, which is the
        // box's grid, is synchronised to the revision really set.
        if (resources_get_int("KernalRev", &current) < 0 || current != revision) {
            kernal_box_sync(gtk_widget_get_parent(button));
        }
    }
    model_list_resync();
}

GtkWidget *kernal_box(void)
{
    GtkWidget *box = okra_gtk3_grid_new_spaced_with_label(16, 0, "KERNAL revision", 1);
    okra_gtk3_grid_set_title_margin_bottom(box, 8);
    // The head of the radio group, which the revision buttons join. It is insensitive, so the user
    // cannot pick it, but kernal_box_sync() can still activate it.
    GtkWidget *unknown = gtk_radio_button_new_with_label(nullptr, "Unknown");
    gtk_widget_set_sensitive(unknown, FALSE);
    gtk_widget_set_margin_start(unknown, 8);
    gtk_grid_attach(GTK_GRID(box), unknown, 0, KERNAL_ROW_UNKNOWN, 1, 1);
    for (int i = 0; kernal_revisions[i].name != nullptr; i++) {
        GtkWidget *button = gtk_radio_button_new_with_label_from_widget(
            GTK_RADIO_BUTTON(unknown), kernal_revisions[i].name);
        gtk_widget_set_margin_start(button, 8);
        gtk_grid_attach(GTK_GRID(box), button, 0, KERNAL_ROW_FIRST + i, 1, 1);
    }
    // Comes after the buttons exist and before their handlers are connected, so showing the
    // present revision sets off no write.
    kernal_box_sync(box);
    for (int i = 0; kernal_revisions[i].name != nullptr; i++) {
        ui_signal_connect_locked(gtk_grid_get_child_at(GTK_GRID(box), 0, KERNAL_ROW_FIRST + i),
                                 "toggled", G_CALLBACK(on_revision_toggled), GINT_TO_POINTER(i),
                                 "\"toggled\"[G_CALLBACK(on_revision_toggled)]");
    }
    return box;
}

GtkWidget *power_box(void)
{
    GtkWidget *box = okra_gtk3_grid_new_spaced(16, 8);
    gtk_grid_attach(GTK_GRID(box), sid_widgets_markup_label("<b>Power frequency</b>"), 0, 0, 1, 1);
    page.power = okra_gtk3_resource_radiogroup_new("MachinePowerFrequency", power_frequencies,
                                                   GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_margin_start(page.power, 8);
    okra_gtk3_resource_radiogroup_add_callback(page.power, on_sub_widget_changed);
    gtk_grid_attach(GTK_GRID(box), page.power, 0, 1, 1, 1);
    return box;
}

void iec_callback(GtkWidget *button, gpointer data)
{
    model_list_resync();
}

GtkWidget *misc_box(void)
{
    GtkWidget *box = okra_gtk3_grid_new_spaced(0, 8);
    gtk_grid_attach(GTK_GRID(box), sid_widgets_markup_label("<b>Miscellaneous</b>"), 0, 0, 1, 1);
    page.iec_reset = okra_gtk3_resource_check_button_new("IECReset", "Reset goes to IEC");
    ui_signal_connect_locked(page.iec_reset, "toggled", G_CALLBACK(iec_callback), nullptr,
                             "\"toggled\"[G_CALLBACK(iec_callback)]");
    gtk_grid_attach(GTK_GRID(box), page.iec_reset, 0, 1, 1, 1);
    return box;
}

}  // namespace

// Needs a live page: the SID, KERNAL and IEC widgets are used without a test, which is why the
// handler is installed late in page creation and removed on destruction.
void settings_model_page_on_model_changed(int model)
{
    (void)model;
    if (page.video_group != nullptr) {
        video_model_widget_sync(page.video_group);
    }
    sid_model_widget_sync(page.sid_model);
    for (GtkWidget *group : {page.cia_groups[0], page.cia_groups[1], page.power}) {
        if (group != nullptr) {
            okra_gtk3_resource_radiogroup_sync(group);
        }
    }
    kernal_box_sync(page.kernal);
    okra_gtk3_resource_check_button_sync(page.iec_reset);
    // A new model can bring another video standard, so the CRT controls are checked here as well.
    video_standard_check();
}

GtkWidget *settings_model_page_create(GtkWidget *parent)
{
    page = {};
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);

    page.model_list = machine_model_widget_create();
    gtk_grid_attach(GTK_GRID(grid), page.model_list, 0, 0, 1, 2);
    page.video_group = video_model_widget_create();
    video_model_widget_set_callback(page.video_group, on_video_standard_changed);
    gtk_grid_attach(GTK_GRID(grid), page.video_group, 1, 0, 1, 1);
    page.sid_model = sid_model_widget_create(parent);
    sid_model_widget_set_callback(page.sid_model, on_sid_model_changed);
    gtk_grid_attach(GTK_GRID(grid), page.sid_model, 1, 1, 1, 1);
    page.cia_box = cia_box();
    // Set after the box is built, so that nothing emitted while building it reaches the model
    // list.
    cia_callback = model_list_resync;
    gtk_widget_set_margin_top(page.cia_box, 16);
    gtk_grid_attach(GTK_GRID(grid), page.cia_box, 0, 2, 2, 1);
    page.kernal = kernal_box();
    gtk_grid_attach(GTK_GRID(grid), page.kernal, 2, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), power_box(), 2, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), misc_box(), 2, 2, 1, 1);

    // The signals of the list and the video group are connected once the whole page stands, since
    // their handlers touch widgets in other boxes.
    machine_model_widget_connect_signals(page.model_list);
    if (page.video_group != nullptr) {
        video_model_widget_connect_signals(page.video_group);
    }
    machine_model_widget_set_handler(settings_model_page_on_model_changed);
    // The starting point for video_standard_check(): without it, the first change would be
    // compared with 0 and could rebuild the CRT controls needlessly.
    if (resources_get_int("MachineVideoStandard", &page.video_standard) < 0) {
        page.video_standard = 0;
    }
    gtk_widget_show_all(grid);
    return grid;
}
