// Building blocks shared by the dialogs: message dialogs, the integer input
// dialog, file choosers with remembered folders, CSS, locale conversion,
// popup menus from tables and grid and label helpers. UI thread only.
#pragma once

#include <gtk/gtk.h>

GtkWidget *okra_gtk3_message_info(GtkWindow *parent, const char *title, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
GtkWidget *okra_gtk3_message_error(GtkWindow *parent, const char *title, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
GtkWidget *okra_gtk3_message_confirm(GtkWindow *parent,
                                     void (*callback)(GtkDialog *, gboolean),
                                     const char *title, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// The window a report about `dialog` goes over: the window the dialog stands
// on, else the active main window. A message dialog closes with its parent,
// so a report made over a dialog that goes next would vanish unread.
GtkWindow *okra_gtk3_report_parent(GtkWidget *dialog);
GtkWidget *okra_gtk3_integer_input_box(void (*callback)(GtkDialog *, int, gboolean),
                                       const char *title, const char *message, int old_value,
                                       int low, int high);
// Reads the whole text as an integer with automatic base; false when any
// character is left over (or the text is empty).
bool okra_gtk3_parse_int(const char *text, long *value);

// From now on every dialog keeps within its monitor's work area.
void okra_gtk3_fit_dialogs_to_screen(void);
// From now on the accessible of a destroyed entry, label, button and the like
// reports the state "defunct" to the accessibility bridge instead of no state
// set at all (GTK's answer, a critical in the bridge).
void okra_gtk3_guard_defunct_accessibles(void);
// The largest size the dialog may take: the work area of its parent's
// monitor (or the primary one) less room for a window manager's frame and
// panels. False when the display has no monitor.
bool okra_gtk3_dialog_room(GtkWindow *dialog, int *width, int *height);

GtkCssProvider *okra_gtk3_css_provider_new(const char *css);
gboolean okra_gtk3_css_provider_add(GtkWidget *widget, GtkCssProvider *provider);
gboolean okra_gtk3_css_provider_remove(GtkWidget *widget, GtkCssProvider *provider);
gboolean okra_gtk3_css_add(GtkWidget *widget, const char *css);

char *okra_gtk3_locale_from_utf8(const char *text);
char *okra_gtk3_locale_to_utf8(const char *text);

typedef void (*okra_gtk3_file_callback_t)(GtkDialog *dialog, gchar *filename, gpointer data);
GtkFileFilter *okra_gtk3_file_filter_new(const char *name, const char **patterns,
                                         gboolean show_patterns);
GtkWidget *okra_gtk3_open_file(const char *title, const char *filter_name,
                               const char **patterns, const char *folder,
                               okra_gtk3_file_callback_t callback, gpointer data);
GtkWidget *okra_gtk3_open_create_file(const char *title, const char *proposed,
                                      gboolean confirm_overwrite, const char *folder,
                                      okra_gtk3_file_callback_t callback, gpointer data);
GtkWidget *okra_gtk3_save_file(const char *title, const char *proposed,
                               gboolean confirm_overwrite, const char *folder,
                               okra_gtk3_file_callback_t callback, gpointer data);
GtkWidget *okra_gtk3_select_directory(const char *title, const char *proposed,
                                      gboolean allow_create, const char *folder,
                                      okra_gtk3_file_callback_t callback, gpointer data);

void lastdir_set(GtkWidget *chooser, gchar **folder, gchar **file);
void lastdir_update(GtkWidget *chooser, gchar **folder, gchar **file);
void lastdir_update_from_strings(const gchar *folder, gchar **folder_slot, const gchar *file,
                                 gchar **file_slot);
void lastdir_shutdown(gchar **folder, gchar **file);

typedef struct okra_gtk3_menu_item_s {
    const char *label;
    int type;               // 0 plain, 1 check, 2 radio, 3 submenu, 4 separator; <0 ends
    int action_id;          // 0 or less: none
    void (*handler)(int);   // custom handler, or NULL
    const struct okra_gtk3_menu_item_s *submenu;
} okra_gtk3_menu_item_t;

GtkWidget *okra_gtk3_menu_item_new_with_action(const char *label, int action_id);
void okra_gtk3_menu_add_separator(GtkWidget *menu);
// Attaches the popup menu to the widget it pops up from, in the widget's slot
// (a name): the menu attached before in that slot is destroyed, and the last
// one goes with the widget. A menu built for each showing leaks otherwise;
// attached, it opens on the widget's screen with its window tied to the
// widget's. Destroy such a menu only through its widget.
void okra_gtk3_menu_attach_owned(GtkWidget *menu, GtkWidget *owner, const char *slot);
GtkWidget *okra_gtk3_container_get_nth_child(GtkContainer *container, int n);
GtkWidget *okra_gtk3_menu_new_from_items(const okra_gtk3_menu_item_t *rows);

GtkWidget *okra_gtk3_grid_new_spaced(int column_spacing, int row_spacing);
GtkWidget *okra_gtk3_grid_new_spaced_with_label(int column_spacing, int row_spacing,
                                                const char *title, int columns);
void okra_gtk3_grid_set_title_margin_bottom(GtkWidget *grid, int margin);
void okra_gtk3_widget_set_margins(GtkWidget *widget, int top, int bottom, int start, int end);
GtkWidget *okra_gtk3_label_new_indented(const char *text);
void okra_gtk3_grid_activate_nth_toggle(GtkWidget *grid, int n);

typedef struct okra_gtk3_combo_entry_int_s {
    const char *name;
    int id;
} okra_gtk3_combo_entry_int_t;
int okra_gtk3_combo_entry_int_get_index(const okra_gtk3_combo_entry_int_t *rows, int id);

// The blocking questions, run modally. JAM: 0 reset the CPU, 1 power cycle,
// 2 monitor, 3 continue (also when closed). Extend: 1 yes, 0 no (also when
// closed), -1 any other answer.
int jam_dialog_run(GtkWindow *parent, const char *message);
int extend_image_dialog_run(GtkWindow *parent, const char *text);
