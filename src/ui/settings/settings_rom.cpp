// The ROM page: one file-chooser row per ROM setting the program registers,
// under the expanders "Machine ROMs", "Drive ROMs" and "Drive expansion ROMs";
// each row puts its ROM back to the factory file or unloads it, and the page
// loads and saves all of its ROMs at once as a ROM set file (".ors").
#include <string>
#include <vector>

#include "framework/settings/resources.h"
#include "framework/settings/romset.h"
#include "ui/core/okra_gtk3.h"
#include "ui/widgets/resourcewidgets.h"
#include "ui/settings/settings_rom.h"
#include "ui/core/uithread.h"
#include "ui/settings/uisettings.h"

namespace {

// A table row pairs the text shown on the page with the setting that holds the file name. A NULL
// setting keeps the entry in the table without giving it a row, since rom_expander skips it.
struct rom_row_t {
    const char *label;
    const char *setting;  // NULL: this machine has no such drive
};

// The order here is the order of the rows on screen, and so also the order in which for_each_entry
// visits them and a ROM set is saved.
const rom_row_t machine_roms[] = {
    {"Kernal", "KernalName"},
    {"Basic", "BasicName"},
    {"Chargen", "ChargenName"},
};

// A drive gets a row only if its setting is non-NULL and registered, so "CBM 8050" and "CBM 8250"
// never appear, and the position in this table is not the row index in the list.
const rom_row_t drive_roms[] = {
    {"CBM 1540", "DosName1540"},     {"CBM 1541", "DosName1541"},
    {"CBM 1541-II", "DosName1541ii"}, {"CBM 1551", "DosName1551"},
    {"CBM 1571", "DosName1571"},     {"CBM 1571 CR", "DosName1571cr"},
    {"CBM 1581", "DosName1581"},     {"CMD FD-2000", "DosName2000"},
    {"CMD FD-4000", "DosName4000"},  {"CBM 2031", "DosName2031"},
    {"CBM 2040", "DosName2040"},     {"CBM 3040", "DosName3040"},
    {"CBM 4040", "DosName4040"},     {"CBM SFD-1001", "DosName1001"},
    {"CBM 8050", nullptr},           {"CBM 8250", nullptr},
    {"CBM D9090/60", "DosName9000"}, {"CMD HD", "DosNameCMDHD"},
};

const rom_row_t drive_expansion_roms[] = {
    {"Professional DOS 1571", "DriveProfDOS1571Name"},
    {"Supercard+", "DriveSuperCardName"},
    {"StarDOS", "DriveStarDosName"},
};

// The ROM set dialogs' folder and file, kept for the whole run.
gchar *romset_folder = nullptr;
gchar *romset_file = nullptr;
// Built on first use by css() and shared by the outer list and the three inner ones. It outlives
// the page and is released in settings_rom_page_shutdown.
GtkCssProvider *list_css = nullptr;

// The three inner lists of the page being shown, in page order.
GtkWidget *lists[3] = {nullptr, nullptr, nullptr};

// Returns a borrowed pointer: list_css keeps the reference, so callers must not unref the result.
GtkCssProvider *css(void)
{
    if (list_css == nullptr) {
        list_css = okra_gtk3_css_provider_new("list { background-color: @theme_bg_color; }");
    }
    return list_css;
}

// The file-chooser entry of a row of an inner list.
GtkWidget *row_entry(GtkWidget *row)
{
    // GtkListBox wraps an inserted child that is not a row in a GtkListBoxRow, so the row's only
    // child is the grid built by rom_row. The entry sits in column 1, row 0 of that grid; moving
    // it there means changing this lookup too.
    GtkWidget *grid = gtk_bin_get_child(GTK_BIN(row));
    return grid != nullptr ? gtk_grid_get_child_at(GTK_GRID(grid), 1, 0) : nullptr;
}

// Calls `each` with the entry of every row on the page, in page order.
template <class F>
void for_each_entry(F each)
{
    // A slot is NULL before its list is built and again after the list is destroyed, so without a
    // page the walk visits nothing.
    for (GtkWidget *list : lists) {
        if (list == nullptr) {
            continue;
        }
        // GTK returns NULL for an index past the last row, which ends the loop. With three machine
        // ROM rows, indexes 0 to 2 give rows and 3 stops; an empty list stops at 0.
        for (int i = 0;; i++) {
            GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), i);
            if (row == nullptr) {
                break;
            }
            GtkWidget *entry = row_entry(GTK_WIDGET(row));
            if (entry != nullptr) {
                each(entry);
            }
        }
    }
}

// Collects the setting names of the rows actually on the page, so settings that were skipped for
// this machine are left out. The names are copied into strings and do not depend on the widgets
// afterwards.
std::vector<std::string> name_list(void)
{
    std::vector<std::string> names;
    for_each_entry([&names](GtkWidget *entry) { names.emplace_back(mediator_get_name_w(entry)); });
    return names;
}

// Needed after settings were changed behind the entries' backs, as by loading a set or resetting
// everything; it brings each entry back in line with its setting.
void refresh_all(void)
{
    for_each_entry([](GtkWidget *entry) { okra_gtk3_resource_filechooser_sync(entry); });
}

// Sets a setting to its factory file; false when it has none.
bool set_factory(const char *name)
{
    const char *value = nullptr;
    // A nonzero result means there is no default to be had, and the setting is left as it was.
    if (resources_get_default_value(name, &value) != 0) {
        return false;
    }
    // A default of NULL is stored as the empty string, the same value the eject button sets, and
    // still counts as success.
    resources_set_string(name, value != nullptr ? value : "");
    return true;
}

// The entry arrives as the signal's user data, and its own name tells which setting to reset. It
// is synced only when set_factory wrote something.
void on_reset_icon_clicked(GtkWidget *button, gpointer entry)
{
    if (set_factory(mediator_get_name_w(GTK_WIDGET(entry)))) {
        okra_gtk3_resource_filechooser_sync(GTK_WIDGET(entry));
    }
}

// Unloading means setting the file name to the empty string; the sync then shows that in the
// entry, as the setting was written directly.
void on_eject_icon_clicked(GtkWidget *button, gpointer entry)
{
    resources_set_string(mediator_get_name_w(GTK_WIDGET(entry)), "");
    okra_gtk3_resource_filechooser_sync(GTK_WIDGET(entry));
}

void on_chooser_drag_data_received(GtkWidget *entry, GdkDragContext *context, gint x, gint y,
                                   GtkSelectionData *data, guint info, guint time,
                                   gpointer user)
{
    // GTK reports a length of -1 for a failed transfer and 0 for an empty one; both leave the
    // entry untouched.
    if (gtk_selection_data_get_length(data) < 1) {
        return;
    }
    // The copy is bounded by the reported length, and c_str() then gives the setter a
    // zero-terminated string.
    std::string text(reinterpret_cast<const char *>(gtk_selection_data_get_data(data)),
                     static_cast<size_t>(gtk_selection_data_get_length(data)));
    okra_gtk3_resource_filechooser_set(entry, text.c_str());
    gtk_drag_finish(context, TRUE, FALSE, time);
    // The signal's default handler runs after the connected ones, so stopping the emission here
    // keeps it from handling the same drop a second time.
    g_signal_stop_emission_by_name(entry, "drag-data-received");
}

// The message text is markup: the path is shown as it is.
void show_failure(const char *verb, const char *path)
{
    // Characters such as & and < are legal in file names but would break the markup. For example,
    // "a&b.ors" is passed on as "a&amp;b.ors". The escaped copy belongs to this function and is
    // freed after the message call.
    gchar *escaped = g_markup_escape_text(path, -1);
    okra_gtk3_message_error(nullptr, "OKRA error", "Failed to %s ROM set file %s.", verb, escaped);
    g_free(escaped);
}

// Runs when the open dialog is answered; a NULL filename means no file was chosen. Otherwise the
// handler owns the string and frees it at the end.
void on_load_romset_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    if (filename != nullptr) {
        // This has to come before the destroy below, because the folder and file are read from the
        // dialog.
        lastdir_update(GTK_WIDGET(dialog), &romset_folder, &romset_file);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (filename == nullptr) {
        return;
    }
    if (romset_file_load(filename) != 0) {
        show_failure("load", filename);
    }
    // Runs after a failed load as well, so the rows show whatever the settings hold at that point.
    refresh_all();
    g_free(filename);
}

void on_save_romset_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (filename == nullptr) {
        return;
    }
    // The pointers in `list` point into these strings, so `names` must stay alive and unchanged
    // until the save call returns.
    std::vector<std::string> names = name_list();
    std::vector<const char *> list;
    for (const std::string &n : names) {
        list.push_back(n.c_str());
    }
    // The list carries no count; the NULL marks its end. With no rows on the page it holds just
    // this NULL.
    list.push_back(nullptr);
    if (romset_file_save(filename, list.data()) != 0) {
        show_failure("save", filename);
    }
    g_free(filename);
}

// The remembered folder, and the remembered file within it for an open dialog.
void start_in_remembered_place(GtkWidget *dialog, bool open)
{
    // A save dialog can be given a file name that does not exist yet, so folder and file go in
    // together. An open dialog gets the folder first and then selects the file by its full path.
    if (!open) {
        lastdir_set(dialog, &romset_folder, &romset_file);
        return;
    }
    lastdir_set(dialog, &romset_folder, nullptr);
    // Both parts are needed to build a path; until a file has been remembered, the dialog just
    // opens without a selection.
    if (romset_folder != nullptr && romset_file != nullptr) {
        gchar *path = g_build_filename(romset_folder, romset_file, nullptr);
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path);
        g_free(path);
    }
}

void on_load_romset_clicked(GtkWidget *button, gpointer data)
{
    static const char *patterns[] = {"*.ors", nullptr};
    GtkWidget *dialog = okra_gtk3_open_file("Select a ROM set file to load", "ROM set files",
                                            patterns, nullptr, on_load_romset_chosen, nullptr);
    // The call above returns the dialog while it is still open, so its starting place can be set
    // here; the choice arrives later in on_load_romset_chosen.
    start_in_remembered_place(dialog, true);
}

void on_save_romset_clicked(GtkWidget *button, gpointer data)
{
    GtkWidget *dialog = okra_gtk3_save_file("Enter or select ROM set file to save", "romset.ors",
                                            TRUE, nullptr, on_save_romset_chosen, nullptr);
    start_in_remembered_place(dialog, false);
}

// Resets just the ROMs that have a row on this page. All settings are written first and the
// entries are synced once afterwards; a setting without a default keeps its value.
void on_reset_to_defaults_clicked(GtkWidget *button, gpointer data)
{
    std::vector<std::string> names = name_list();
    if (names.empty()) {
        return;
    }
    for (const std::string &n : names) {
        set_factory(n.c_str());
    }
    refresh_all();
}

// The handler receives `entry` as user data, so the same two handlers serve all rows.
// `description` is the text form of the connection that ui_signal_connect_locked takes.
GtkWidget *icon_button(const char *icon, const char *tooltip, GCallback handler,
                       GtkWidget *entry, const char *description)
{
    GtkWidget *button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_SMALL_TOOLBAR);
    gtk_widget_set_tooltip_text(button, tooltip);
    ui_signal_connect_locked(button, "clicked", handler, entry, description);
    return button;
}

// Lays out one row as label, entry, reset button and eject button in columns 0 to 3. row_entry
// relies on the entry being in column 1.
GtkWidget *rom_row(const rom_row_t &rom)
{
    GtkWidget *grid = gtk_grid_new();
    GtkWidget *label = gtk_label_new(nullptr);
    // The label is parsed as markup, so a & or < in a table's label would have to be written as an
    // entity.
    gtk_label_set_markup(GTK_LABEL(label), rom.label);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    // The fixed minimum width lines up the entries of different rows, since each row has a grid of
    // its own and the grids do not share column widths.
    gtk_widget_set_size_request(label, 150, -1);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0);
    gtk_widget_set_margin_start(label, 8);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);

    GtkWidget *entry = okra_gtk3_resource_filechooser_new(rom.setting,
                                                          GTK_FILE_CHOOSER_ACTION_OPEN);
    static const char *patterns[] = {"*.bin", "*.rom", nullptr};
    okra_gtk3_resource_filechooser_set_filter(entry, "ROM files", patterns, TRUE);
    okra_gtk3_resource_filechooser_set_custom_title(entry, "Select ROM file");
    ui_signal_connect_locked(entry, "drag-data-received",
                             G_CALLBACK(on_chooser_drag_data_received), nullptr,
                             "\"drag-data-received\"[G_CALLBACK(on_chooser_drag_data_received)]");
    gtk_grid_attach(GTK_GRID(grid), entry, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    icon_button("view-refresh-symbolic", "Reset to default value",
                                G_CALLBACK(on_reset_icon_clicked), entry,
                                "\"clicked\"[G_CALLBACK(on_reset_icon_clicked)]"),
                    2, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid),
                    icon_button("media-eject-symbolic", "Unload ROM",
                                G_CALLBACK(on_eject_icon_clicked), entry,
                                "\"clicked\"[G_CALLBACK(on_eject_icon_clicked)]"),
                    3, 0, 1, 1);
    return grid;
}

// The table is taken by reference to an array, so N is deduced and no end marker is needed. `slot`
// is the index in `lists`, must be 0 to 2 and must differ for each expander.
template <size_t N>
GtkWidget *rom_expander(GtkWidget *outer, const char *title, const rom_row_t (&roms)[N],
                        int slot)
{
    GtkWidget *list = gtk_list_box_new();
    okra_gtk3_css_provider_add(list, css());
    for (const rom_row_t &rom : roms) {
        // The NULL test must come first, so that resources_exists is asked only about real names.
        if (rom.setting != nullptr && resources_exists(rom.setting)) {
            gtk_list_box_insert(GTK_LIST_BOX(list), rom_row(rom), -1);
        }
    }
    lists[slot] = list;
    // Clears the slot when the list goes away, so that for_each_entry does not reach a destroyed
    // widget. The unary + turns the lambda into a plain function pointer, which G_CALLBACK needs,
    // and the slot number travels inside the user data pointer.
    g_signal_connect(list, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer slot_ptr) {
                         lists[GPOINTER_TO_INT(slot_ptr)] = nullptr;
                     }),
                     GINT_TO_POINTER(slot));
    GtkWidget *expander = gtk_expander_new(title);
    gtk_container_add(GTK_CONTAINER(expander), list);
    // Only the first expander, the machine ROMs, starts open.
    gtk_expander_set_expanded(GTK_EXPANDER(expander), slot == 0);
    gtk_list_box_insert(GTK_LIST_BOX(outer), expander, -1);
    return expander;
}

GtkWidget *romset_button(const char *label, GCallback handler, const char *description)
{
    GtkWidget *button = gtk_button_new_with_label(label);
    ui_signal_connect_locked(button, "clicked", handler, nullptr, description);
    return button;
}

}  // namespace

// Builds a fresh page on each call and fills `lists` through the three rom_expander calls, whose
// slots follow the order on screen. The button handlers find the rows through `lists`, not through
// their arguments.
GtkWidget *settings_rom_page_create(GtkWidget *parent)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(16, 8);

    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroll, 400, 420);
    // No horizontal scrolling: the width follows the content, and a vertical bar appears only when
    // opened expanders need more than the available height.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    GtkWidget *outer = gtk_list_box_new();
    gtk_widget_set_vexpand(outer, TRUE);
    okra_gtk3_css_provider_add(outer, css());
    rom_expander(outer, "Machine ROMs", machine_roms, 0);
    rom_expander(outer, "Drive ROMs", drive_roms, 1);
    rom_expander(outer, "Drive expansion ROMs", drive_expansion_roms, 2);
    gtk_container_add(GTK_CONTAINER(scroll), outer);
    gtk_grid_attach(GTK_GRID(grid), scroll, 0, 0, 1, 1);

    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(box), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(box), 8);
    gtk_box_pack_start(GTK_BOX(box),
                       romset_button("Load ROM set", G_CALLBACK(on_load_romset_clicked),
                                     "\"clicked\"[G_CALLBACK(on_load_romset_clicked)]"),
                       TRUE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box),
                       romset_button("Save ROM set", G_CALLBACK(on_save_romset_clicked),
                                     "\"clicked\"[G_CALLBACK(on_save_romset_clicked)]"),
                       TRUE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box),
                       romset_button("Reset to defaults", G_CALLBACK(on_reset_to_defaults_clicked),
                                     "\"clicked\"[G_CALLBACK(on_reset_to_defaults_clicked)]"),
                       TRUE, FALSE, 0);
    gtk_grid_attach(GTK_GRID(grid), box, 0, 1, 1, 1);

    gtk_widget_show_all(grid);
    return grid;
}

// Meant for the end of the run, since the remembered folder and file are shared by all openings of
// the page.
void settings_rom_page_shutdown(void)
{
    lastdir_shutdown(&romset_folder, &romset_file);
    if (list_css != nullptr) {
        g_object_unref(list_css);
        // Clearing the pointer makes a second call harmless and lets css() build a new provider if
        // it is needed again.
        list_css = nullptr;
    }
}
