// The drive page: drive sound on top, then one stack page per unit 8 to 11
// with the unit's model, media, virtual-device, RAM, DOS, cable and spindle
// settings. Controls a model lacks are greyed out and follow model changes.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "drive/core/drive_check.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_drive.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// Builds the page and keeps the greying of each unit's controls in step with its settings.
// settings_drive_page_create allocates one record of widget slots, publishes it in current_page
// and hands it to the grid; the builders fill the slots, and two refresh functions then set the
// first state. Later the model combo calls settings_drive_on_type_changed, and the virtual-device
// buttons reach virtual_device_changed through data stored on them. Both look the slots up by unit
// number on each run instead of holding pointers, and do nothing when there is no page.
constexpr int first_unit = 8, unit_count = 4;

// The unit widgets of one page, owned by the page's grid.
struct page_widgets_t {
    // Index is unit - 8: unit 8 is at 0, unit 11 at 3.
    drive_unit_widgets_t units[unit_count];
};

// The page being built or shown; its grid's "destroy" forgets it.
page_widgets_t *current_page = nullptr;

// Frees the record when the grid drops its data. If another page was created before the old grid
// went, current_page already points to the newer record; the comparison keeps that one in place
// while the old one is freed.
void forget_page(gpointer data)
{
    if (current_page == data) {
        current_page = nullptr;
    }
    g_free(data);
}

// Gives -1 when the setting cannot be read; settings_drive_on_type_changed passes that on to the
// feature checks as it is.
int drive_type(int unit)
{
    int type = -1;
    if (resources_get_int_sprintf("Drive%dType", &type, unit) < 0) {
        return -1;
    }
    return type;
}

// `format` takes the unit number. A failed read counts as off.
bool setting_on(const char *format, int unit)
{
    int value = 0;
    return resources_get_int_sprintf(format, &value, unit) == 0 && value != 0;
}

// Accepts NULL, since the slots start zeroed and may be refreshed before they are filled.
void set_sensitive(GtkWidget *widget, bool sensitive)
{
    if (widget != nullptr) {
        gtk_widget_set_sensitive(widget, sensitive);
    }
}

// A label for `control`: aligned to the start and named as its label on the
// accessibility bus.
GtkWidget *label_for(const char *text, GtkWidget *control)
{
    GtkWidget *label = gtk_label_new(nullptr);
    // The text is parsed as markup, so a literal & or < in it has to be escaped.
    gtk_label_set_markup(GTK_LABEL(label), text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    return label;
}

// The backend is only used by a virtual device: traps or bus.
void virtual_device_changed(GtkWidget *button, int unit)
{
    (void)button;
    drive_unit_widgets_t *w = settings_drive_unit_widgets(unit);
    if (w != nullptr) {
        // Reads both settings instead of the button that was toggled, because either one is
        // enough: with traps switched off and bus still on, the backend stays usable.
        const bool on = setting_on("TrapDevice%d", unit) || setting_on("BusDevice%d", unit);
        set_sensitive(w->backend_label, on);
        set_sensitive(w->backend_combo, on);
    }
}

// A function stored as "UnitCallback" must have exactly this signature, as it is cast back to it
// before the call.
typedef void (*unit_callback_t)(GtkWidget *button, int unit);

// Takes both the function and the unit from the button's data, so the signal handlers need no user
// data. A button without a callback is ignored.
void run_unit_callback(GtkWidget *button)
{
    auto callback = reinterpret_cast<unit_callback_t>(
        g_object_get_data(G_OBJECT(button), "UnitCallback"));
    if (callback != nullptr) {
        callback(button,
                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "UnitNumber")));
    }
}

// Connected after the button's own handler, so the setting is written by now.
void on_virtual_device_toggled(GtkWidget *button, gpointer data)
{
    (void)data;
    run_unit_callback(button);
}

void on_bus_toggled(GtkWidget *button, gpointer data)
{
    (void)data;
    run_unit_callback(button);
}

// The unit and the callback are stored before the handler is connected, because the handler reads
// them from the button. GLib runs handlers in the order of connection, which puts this one behind
// those connected while the button was constructed.
GtkWidget *virtual_button(const char *format, const char *label, int unit, GCallback handler,
                          const char *description)
{
    GtkWidget *button = okra_gtk3_resource_check_button_new_sprintf(format, label, unit);
    g_object_set_data(G_OBJECT(button), "UnitNumber", GINT_TO_POINTER(unit));
    g_object_set_data(G_OBJECT(button), "UnitCallback",
                      reinterpret_cast<gpointer>(virtual_device_changed));
    ui_signal_connect_locked(button, "toggled", handler, nullptr, description);
    return button;
}

// The button is created with an empty text and its label is then given markup, so that the drive
// number can be set in a fixed-width face.
GtkWidget *readonly_button(int unit, int drive)
{
    GtkWidget *button = okra_gtk3_resource_check_button_new_sprintf(
        "AttachDevice%dd%dReadonly", "", unit, drive);
    char markup[64];
    snprintf(markup, sizeof markup, "Drive <tt>%d</tt> read-only", drive);
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(button));
    // The child is checked because the markup call needs a real GtkLabel; with another kind of
    // child the button keeps its empty text.
    if (GTK_IS_LABEL(label)) {
        gtk_label_set_markup(GTK_LABEL(label), markup);
    }
    return button;
}

GtkWidget *fixed_size_entry(int unit)
{
    char name[64];
    snprintf(name, sizeof name, "Drive%dFixedSize", unit);
    GtkWidget *entry = okra_gtk3_resource_numeric_string_new(name);
    // The lower limit is 75 * 1024, so "75K" is the smallest size in KiB that meets it. The upper
    // limit is the largest 64-bit value.
    okra_gtk3_resource_numeric_string_set_limits(entry, 76800, UINT64_MAX, TRUE);
    g_object_set_data(G_OBJECT(entry), "Unit", GINT_TO_POINTER(unit));
    gtk_widget_set_tooltip_markup(entry, "Minimum size is 76800 bytes. Suffixes <b>K</b> (KiB), "
                                         "<b>M</b> (MiB) and <b>G</b> (GiB) are allowed.");
    return entry;
}

// Fills the slots in `w` while laying out: the model in row 0, six buttons in rows 1 to 6, the
// backend in 7, the image size in 8 and the RAM buttons in 9.
GtkWidget *left_grid(int unit, drive_unit_widgets_t *w)
{
    static const okra_gtk3_combo_entry_int_t backends[] = {
        {"Disk images", 0}, {"Host file system", 1}, {nullptr, -1}};
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    GtkGrid *g = GTK_GRID(grid);
    // The unit number travels inside the data pointer, and settings_drive_on_type_changed unpacks
    // it from there.
    w->model = drive_model_widget_create(unit, settings_drive_on_type_changed,
                                         GINT_TO_POINTER(unit));
    gtk_grid_attach(g, label_for("Drive model", w->model), 0, 0, 1, 1);
    gtk_grid_attach(g, w->model, 1, 0, 1, 1);
    w->readonly[0] = readonly_button(unit, 0);
    w->readonly[1] = readonly_button(unit, 1);
    w->rtc = okra_gtk3_resource_check_button_new_sprintf("Drive%dRTCSave",
                                                         "Save real-time clock data", unit);
    w->true_emulation = okra_gtk3_resource_check_button_new_sprintf(
        "Drive%dTrueEmulation", "True drive emulation", unit);
    w->traps = virtual_button("TrapDevice%d", "Virtual (traps)", unit,
                              G_CALLBACK(on_virtual_device_toggled),
                              "\"toggled\"[G_CALLBACK(on_virtual_device_toggled)]");
    w->bus = virtual_button("BusDevice%d", "Virtual (bus)", unit, G_CALLBACK(on_bus_toggled),
                            "\"toggled\"[G_CALLBACK(on_bus_toggled)]");
    int row = 1;
    // The order of this list is the order on screen. `row` leaves the loop at 7, and the rows
    // below count on from it.
    for (GtkWidget *button : {w->readonly[0], w->readonly[1], w->rtc, w->true_emulation,
                              w->traps, w->bus}) {
        gtk_grid_attach(g, button, 0, row++, 2, 1);
    }
    // The combo is made before its label because label_for needs the widget it names. The label
    // gets a slot too, since it is greyed together with the combo.
    w->backend_combo = okra_gtk3_resource_combo_int_new_sprintf("FileSystemDevice%d", backends,
                                                                unit);
    w->backend_label = label_for("Virtual backend", w->backend_combo);
    gtk_grid_attach(g, w->backend_label, 0, row, 1, 1);
    gtk_grid_attach(g, w->backend_combo, 1, row++, 1, 1);
    w->fixed_size = fixed_size_entry(unit);
    gtk_grid_attach(g, label_for("CMD-HD size", w->fixed_size), 0, row, 1, 1);
    gtk_grid_attach(g, w->fixed_size, 1, row++, 1, 1);
    w->ram = drive_ram_widget_create(unit);
    gtk_widget_set_margin_top(w->ram, 16);
    gtk_grid_attach(g, w->ram, 0, row, 2, 1);
    return grid;
}

// `format` takes the unit number. Expanding lets the combos fill the width of their column.
GtkWidget *expanding_combo(const char *format, const okra_gtk3_combo_entry_int_t *rows, int unit)
{
    GtkWidget *combo = okra_gtk3_resource_combo_int_new_sprintf(format, rows, unit);
    gtk_widget_set_hexpand(combo, TRUE);
    return combo;
}

// Fills the remaining slots: the spindle settings span both columns in row 0, and four labelled
// controls follow in rows 1 to 4.
GtkWidget *right_grid(int unit, drive_unit_widgets_t *w)
{
    static const okra_gtk3_combo_entry_int_t extend[] = {
        {"Never extend", 0}, {"Ask on extend", 1}, {"Extend on access", 2}, {nullptr, -1}};
    static const okra_gtk3_combo_entry_int_t idle[] = {
        {"None", 0}, {"Skip cycles", 1}, {"Trap idle", 2}, {nullptr, -1}};
    static const okra_gtk3_combo_entry_int_t cables[] = {
        {"None", 0},      {"Standard", 1},     {"Dolphin DOS 3", 2},
        {"Formel 64", 3}, {"21sec Backup", 4}, {nullptr, -1}};
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    GtkGrid *g = GTK_GRID(grid);
    w->rpm = drive_rpm_widget_create(unit);
    gtk_widget_set_margin_bottom(w->rpm, 16);
    gtk_grid_attach(g, w->rpm, 0, 0, 2, 1);
    w->extend_policy = expanding_combo("Drive%dExtendImagePolicy", extend, unit);
    w->idle_method = expanding_combo("Drive%dIdleMethod", idle, unit);
    w->dos = drive_dos_widget_create(unit);
    w->parallel_cable = expanding_combo("Drive%dParallelCable", cables, unit);
    // Copies the slot pointers, so it has to come after the widgets are created.
    struct {
        const char *label;
        GtkWidget *control;
    } const rows[] = {{"40-track policy", w->extend_policy},
                      {"Idle method", w->idle_method},
                      {"DOS expansion", w->dos},
                      {"Parallel cable", w->parallel_cable}};
    int row = 1;
    for (const auto &r : rows) {
        GtkWidget *label = label_for(r.label, r.control);
        // Label and control get the same margin, which keeps them level.
        gtk_widget_set_margin_top(label, 8);
        gtk_widget_set_margin_top(r.control, 8);
        gtk_grid_attach(g, label, 0, row, 1, 1);
        gtk_grid_attach(g, r.control, 1, row++, 1, 1);
    }
    return grid;
}

GtkWidget *unit_page(int unit, drive_unit_widgets_t *w)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 0);
    g_object_set_data(G_OBJECT(grid), "UnitNumber", GINT_TO_POINTER(unit));
    gtk_grid_attach(GTK_GRID(grid), left_grid(unit, w), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), right_grid(unit, w), 1, 0, 1, 1);
    return grid;
}

}  // namespace

drive_unit_widgets_t *settings_drive_unit_widgets(int unit)
{
    // The range check guards the index below: unit 7 would give -1 and unit 12 would give 4, both
    // outside the four slots.
    if (current_page == nullptr || unit < first_unit || unit >= first_unit + unit_count) {
        return nullptr;
    }
    return &current_page->units[unit - first_unit];
}

// Also called once per unit while the page is built, to set the first state. It works from the
// stored type and ignores the combo, so the greying follows what the unit holds, not what the list
// shows.
void settings_drive_on_type_changed(GtkWidget *combo, gpointer data)
{
    (void)combo;
    const int unit = GPOINTER_TO_INT(data);
    drive_unit_widgets_t *w = settings_drive_unit_widgets(unit);
    if (w == nullptr) {
        return;
    }
    const int type = drive_type(unit);
    // Drive 1 exists on dual units alone; the button for drive 0 is left enabled for any type.
    set_sensitive(w->readonly[1], drive_check_dual(type));
    set_sensitive(w->extend_policy, drive_check_extend_policy(type));
    set_sensitive(w->parallel_cable, drive_check_parallel_cable(type));
    set_sensitive(w->idle_method, drive_check_idle_method(type));
    if (w->ram != nullptr) {
        drive_ram_widget_update(w->ram, type);
    }
    if (w->dos != nullptr) {
        // Gets no type because it reads the setting itself. Beyond refreshing the list, it can
        // switch off expansions that the new type lacks.
        drive_dos_widget_update(w->dos);
    }
    set_sensitive(w->rtc, drive_check_rtc(type));
}

GtkWidget *settings_drive_page_create(GtkWidget *parent)
{
    (void)parent;
    // Zeroed, so a slot that is not filled yet reads as NULL and set_sensitive skips it. g_malloc0
    // aborts when memory runs out, so the result needs no check.
    auto *page = static_cast<page_widgets_t *>(g_malloc0(sizeof(page_widgets_t)));
    // Has to be set before the units are built: the refresh calls in the loop find their slots
    // through it and would return at once if it were null.
    current_page = page;
    GtkWidget *grid = gtk_grid_new();
    // From here on the grid owns the record, and forget_page frees it together with the grid's
    // data.
    g_object_set_data_full(G_OBJECT(grid), "DriveUnitWidgets", page, forget_page);

    GtkWidget *sound = drive_sound_widget_create();
    gtk_widget_set_margin_bottom(sound, 16);
    gtk_grid_attach(GTK_GRID(grid), sound, 0, 0, 1, 1);
    GtkWidget *stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(stack), GTK_STACK_TRANSITION_TYPE_NONE);
    GtkWidget *switcher = gtk_stack_switcher_new();
    // The switcher shows one button for each titled child, so the pages added below appear in it
    // by themselves.
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), GTK_STACK(stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(switcher, TRUE);
    gtk_widget_set_margin_bottom(switcher, 16);
    gtk_grid_attach(GTK_GRID(grid), switcher, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), stack, 0, 2, 1, 1);

    for (int unit = first_unit; unit < first_unit + unit_count; unit++) {
        drive_unit_widgets_t *w = &page->units[unit - first_unit];
        char name[16];
        snprintf(name, sizeof name, "Drive %d", unit);
        // The same text serves as the child's name and as its title on the switcher. unit_page has
        // filled the slots of `w` by the time it returns, which the two refresh calls below depend
        // on.
        gtk_stack_add_titled(GTK_STACK(stack), unit_page(unit, w), name, name);
        settings_drive_on_type_changed(w->model, GINT_TO_POINTER(unit));
        // The null button is fine because the function uses just the unit.
        virtual_device_changed(nullptr, unit);
    }
    gtk_widget_show_all(grid);
    return grid;
}
