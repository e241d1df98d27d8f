// Widgets bound to one named setting each. A widget shows the setting's value
// when it is made and writes the setting as soon as the user changes it;
// reset returns to the value found when the widget was made, factory to the
// setting's factory value (both write), sync shows the setting's value again
// after something else changed it (writes nothing).
//
// Check button, switch, the combo boxes, text entry, numeric string entry and
// file-chooser entry keep their binding in a mediator (object data
// "ResourceMediator") and put the last accepted value back on screen when the
// setting refuses a write. Radio group, scales, spin buttons and file browser
// keep "ResourceName", "ResourceOrig" and their other values as object data
// and write directly; after a refused write they show the setting's value
// again too (the browser its value at creation, which it writes back).
//
// UI thread only; the change handlers run with the main lock held.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "ui/core/okra_gtk3.h"

// The binding of one widget to one setting.
typedef struct mediator_s mediator_t;

mediator_t *mediator_new(GtkWidget *widget, const char *name, GType type);
mediator_t *mediator_for_widget(GtkWidget *widget);
GtkWidget *mediator_get_widget(mediator_t *m);
const char *mediator_get_name(mediator_t *m);
const char *mediator_get_name_w(GtkWidget *widget);
void mediator_set_data(mediator_t *m, gpointer data, GDestroyNotify data_free);
gpointer mediator_get_data(mediator_t *m);
gpointer mediator_get_data_w(GtkWidget *widget);
void mediator_set_handler(mediator_t *m, gulong handler);
void mediator_handler_block(mediator_t *m);
void mediator_handler_unblock(mediator_t *m);

gboolean mediator_get_initial_boolean(mediator_t *m);
int mediator_get_initial_int(mediator_t *m);
const char *mediator_get_initial_string(mediator_t *m);
gboolean mediator_get_current_boolean(mediator_t *m);
int mediator_get_current_int(mediator_t *m);
const char *mediator_get_current_string(mediator_t *m);
void mediator_set_current_boolean(mediator_t *m, gboolean value);
void mediator_set_current_int(mediator_t *m, int value);
void mediator_set_current_string(mediator_t *m, const char *value);
gboolean mediator_get_factory_boolean(mediator_t *m);
int mediator_get_factory_int(mediator_t *m);
const char *mediator_get_factory_string(mediator_t *m);
// Read the setting; the boolean and string forms also store it as current.
gboolean mediator_update_boolean(mediator_t *m);
int mediator_update_int(mediator_t *m);
const char *mediator_update_string(mediator_t *m);
// Write the setting: FALSE (nothing changed) when it refuses; else the value
// becomes current and the change callback runs.
gboolean mediator_set_boolean(mediator_t *m, gboolean value);
gboolean mediator_set_int(mediator_t *m, int value);
gboolean mediator_set_string(mediator_t *m, const char *value);
gboolean mediator_set_boolean_w(GtkWidget *widget, gboolean value);
gboolean mediator_set_int_w(GtkWidget *widget, int value);
gboolean mediator_set_string_w(GtkWidget *widget, const char *value);

typedef void (*mediator_int_callback_t)(GtkWidget *widget, int value);
typedef void (*mediator_string_callback_t)(GtkWidget *widget, const char *value);
void mediator_set_callback_boolean(mediator_t *m, mediator_int_callback_t callback);
void mediator_set_callback_int(mediator_t *m, mediator_int_callback_t callback);
void mediator_set_callback_string(mediator_t *m, mediator_string_callback_t callback);
void mediator_set_callback_w(GtkWidget *widget, mediator_int_callback_t callback);
void mediator_set_callback_string_w(GtkWidget *widget, mediator_string_callback_t callback);

// Object data of the directly writing kinds.
void resource_widget_set_resource_name(GtkWidget *widget, const char *name);
const char *resource_widget_get_resource_name(GtkWidget *widget);
void resource_widget_set_int(GtkWidget *widget, const char *key, int value);
int resource_widget_get_int(GtkWidget *widget, const char *key);
// The name formatted into 256 bytes.
void resource_widget_set_resource_name_va(GtkWidget *widget, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// An owned copy (or NULL) under `key`; the previous one is freed.
void resource_widget_set_string(GtkWidget *widget, const char *key, const char *value);
const char *resource_widget_get_string(GtkWidget *widget, const char *key);
void resource_widget_free_string(GtkWidget *widget, const char *key);

// Check button (int setting 0/1); a NULL label gives a button without one.
GtkWidget *okra_gtk3_resource_check_button_new(const char *name, const char *label);
GtkWidget *okra_gtk3_resource_check_button_new_sprintf(const char *format, const char *label, ...)
    __attribute__((format(printf, 1, 3)));
gboolean okra_gtk3_resource_check_button_set(GtkWidget *widget, gboolean value);
gboolean okra_gtk3_resource_check_button_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_check_button_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_check_button_sync(GtkWidget *widget);
void okra_gtk3_resource_check_button_add_callback(GtkWidget *widget,
                                                  mediator_int_callback_t callback);

// Switch (int setting 0/1); it does not expand.
GtkWidget *okra_gtk3_resource_switch_new(const char *name);
GtkWidget *okra_gtk3_resource_switch_new_sprintf(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
gboolean okra_gtk3_resource_switch_set(GtkWidget *widget, gboolean value);
gboolean okra_gtk3_resource_switch_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_switch_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_switch_sync(GtkWidget *widget);
void okra_gtk3_resource_switch_add_callback(GtkWidget *widget, mediator_int_callback_t callback);

// Text entry (string setting), committed on Return and on focus loss.
GtkWidget *okra_gtk3_resource_entry_new(const char *name);
GtkWidget *okra_gtk3_resource_entry_new_sprintf(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
gboolean okra_gtk3_resource_entry_set(GtkWidget *widget, const char *text);
gboolean okra_gtk3_resource_entry_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_entry_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_entry_sync(GtkWidget *widget);

// File-chooser entry (string setting holding a path): a text entry whose
// icon opens a chooser of the given action.
typedef void (*okra_gtk3_filechooser_callback_t)(GtkWidget *entry, gchar *path);
GtkWidget *okra_gtk3_resource_filechooser_new(const char *name, GtkFileChooserAction action);
GtkWidget *okra_gtk3_resource_filechooser_new_sprintf(const char *format,
                                                      GtkFileChooserAction action, ...)
    __attribute__((format(printf, 1, 3)));
gboolean okra_gtk3_resource_filechooser_set(GtkWidget *widget, const char *path);
gboolean okra_gtk3_resource_filechooser_sync(GtkWidget *widget);
void okra_gtk3_resource_filechooser_set_filter(GtkWidget *widget, const char *name,
                                               const char **patterns, gboolean show_patterns);
void okra_gtk3_resource_filechooser_set_custom_title(GtkWidget *widget, const char *title);
void okra_gtk3_resource_filechooser_set_directory(GtkWidget *widget, const char *folder);
void okra_gtk3_resource_filechooser_set_confirm_overwrite(GtkWidget *widget, gboolean confirm);
void okra_gtk3_resource_filechooser_set_callback(GtkWidget *widget,
                                                 okra_gtk3_filechooser_callback_t callback);

// Int spin button over [low, high] (already shown).
GtkWidget *okra_gtk3_resource_spin_int_new(const char *name, int low, int high, int step);
GtkWidget *okra_gtk3_resource_spin_int_new_sprintf(const char *format, int low, int high,
                                                   int step, ...)
    __attribute__((format(printf, 1, 5)));
gboolean okra_gtk3_resource_spin_int_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_spin_int_get(GtkWidget *widget, int *value);
gboolean okra_gtk3_resource_spin_int_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_int_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_int_sync(GtkWidget *widget);
// Shows the integer as a decimal with 1 to 5 digits after the point.
void okra_gtk3_resource_spin_int_set_fake_digits(GtkWidget *widget, int digits);

// Int combo box of (id, label) rows; rows may be NULL (an empty list). A
// setting's value without a row shows no selection; set, reset and factory
// of a value without a row change nothing and give FALSE.
GtkWidget *okra_gtk3_resource_combo_int_new(const char *name,
                                            const okra_gtk3_combo_entry_int_t *rows);
GtkWidget *okra_gtk3_resource_combo_int_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_int_t *rows, ...)
    __attribute__((format(printf, 1, 3)));
// A model of two columns: int id, label.
GtkWidget *okra_gtk3_resource_combo_int_new_model(const char *name, GtkListStore *model);
gboolean okra_gtk3_resource_combo_int_set(GtkWidget *widget, int id);
gboolean okra_gtk3_resource_combo_int_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_int_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_int_sync(GtkWidget *widget);
void okra_gtk3_resource_combo_int_append(GtkWidget *widget, int id, const char *label);

// Radio group: a grid of radio buttons, one per row up to the NULL label, in
// one line (horizontal) or one column. The rows are not copied and must
// outlive the group. The callback runs as callback(grid, id) after a write.
GtkWidget *okra_gtk3_resource_radiogroup_new(const char *name,
                                             const okra_gtk3_combo_entry_int_t *rows,
                                             GtkOrientation orientation);
GtkWidget *okra_gtk3_resource_radiogroup_new_sprintf(const char *format,
                                                     const okra_gtk3_combo_entry_int_t *rows,
                                                     GtkOrientation orientation, ...)
    __attribute__((format(printf, 1, 4)));
// Sizes in KiB ended by a negative value, labelled "64KiB", "2MiB" ...; with
// a header the result is a grid of the bold header above the group.
GtkWidget *okra_gtk3_resource_radiogroup_new_sizes(const char *name, const char *header,
                                                   const int *sizes);
gboolean okra_gtk3_resource_radiogroup_set(GtkWidget *widget, int id);
gboolean okra_gtk3_resource_radiogroup_get(GtkWidget *widget, int *id);
gboolean okra_gtk3_resource_radiogroup_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_radiogroup_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_radiogroup_sync(GtkWidget *widget);
// Greying out the active button activates the first sensitive one.
void okra_gtk3_resource_radiogroup_set_index_sensitive(GtkWidget *widget, int index,
                                                       gboolean sensitive);
void okra_gtk3_resource_radiogroup_add_callback(GtkWidget *widget,
                                                mediator_int_callback_t callback);

// Hex combo box: an int combo box whose labels show the values as "$%04x".
// The list ends at the first negative value; the range runs from lower in
// steps while below upper (NULL, logged, for lower >= upper or step <= 0).
GtkWidget *okra_gtk3_resource_combo_hex_new(const char *name);
GtkWidget *okra_gtk3_resource_combo_hex_new_list(const char *name, const int *values);
GtkWidget *okra_gtk3_resource_combo_hex_new_range(const char *name, int lower, int upper,
                                                  int step);
gboolean okra_gtk3_resource_combo_hex_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_combo_hex_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_hex_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_hex_sync(GtkWidget *widget);
void okra_gtk3_resource_combo_hex_append(GtkWidget *widget, int value);

// Rows of a string combo box: the id is the value written, ended by a NULL id.
typedef struct okra_gtk3_combo_entry_str_s {
    const char *id;
    const char *name;
} okra_gtk3_combo_entry_str_t;

// String combo box; a value without a row shows no selection, and set,
// reset and factory of one change nothing and give FALSE.
GtkWidget *okra_gtk3_resource_combo_str_new(const char *name,
                                            const okra_gtk3_combo_entry_str_t *rows);
GtkWidget *okra_gtk3_resource_combo_str_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_str_t *rows, ...)
    __attribute__((format(printf, 1, 3)));
gboolean okra_gtk3_resource_combo_str_set(GtkWidget *widget, const char *id);
gboolean okra_gtk3_resource_combo_str_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_str_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_str_sync(GtkWidget *widget);
// Appends a row; a NULL or empty id or label is refused (logged).
void combo_str_model_append(GtkWidget *widget, const char *id, const char *label);

// Int scale over [low, high] (already shown); marks every `step` below it.
GtkWidget *okra_gtk3_resource_scale_int_new(const char *name, GtkOrientation orientation,
                                            int low, int high, int step);
GtkWidget *okra_gtk3_resource_scale_int_new_sprintf(const char *format,
                                                    GtkOrientation orientation, int low,
                                                    int high, int step, ...)
    __attribute__((format(printf, 1, 6)));
gboolean okra_gtk3_resource_scale_int_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_scale_int_get(GtkWidget *widget, int *value);
gboolean okra_gtk3_resource_scale_int_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_scale_int_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_scale_int_sync(GtkWidget *widget);
void okra_gtk3_resource_scale_int_set_marks(GtkWidget *widget, int step);

// Custom scale: runs over [min, max] in display units, shown with the
// printf format `display_format` (of a double), standing for the setting's
// [low, high]. Set writes directly and reports whether the setting took it.
GtkWidget *okra_gtk3_resource_scale_custom_new(const char *name, GtkOrientation orientation,
                                               int low, int high, const char *display_format,
                                               double min, double max, double step);
GtkWidget *okra_gtk3_resource_scale_custom_new_sprintf(const char *format,
                                                       GtkOrientation orientation, int low,
                                                       int high, const char *display_format,
                                                       double min, double max, double step, ...)
    __attribute__((format(printf, 1, 9)));
gboolean okra_gtk3_resource_scale_custom_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_scale_custom_get(GtkWidget *widget, int *value);
gboolean okra_gtk3_resource_scale_custom_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_scale_custom_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_scale_custom_sync(GtkWidget *widget);

// Power scale: positions 0 to 1000 stand for [low, high] along
// value = (high - low + 1) * (position / 1000)^power + low; the label shows
// `display_format` (of an int) of the value.
GtkWidget *okra_gtk3_resource_scale_power_new(const char *name, GtkOrientation orientation,
                                              int low, int high, int step,
                                              const char *display_format, double power);
gboolean okra_gtk3_resource_scale_power_set(GtkWidget *widget, double value);

// Double spin button over [min, max]: a string setting holding a decimal
// number, written as "%16f" (1.5 as "        1.500000").
GtkWidget *okra_gtk3_resource_spin_double_new(const char *name, double min, double max,
                                              double step);
GtkWidget *okra_gtk3_resource_spin_double_new_sprintf(const char *format, double min, double max,
                                                      double step, ...)
    __attribute__((format(printf, 1, 5)));
gboolean okra_gtk3_resource_spin_double_set(GtkWidget *widget, double value);
gboolean okra_gtk3_resource_spin_double_get(GtkWidget *widget, double *value);
gboolean okra_gtk3_resource_spin_double_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_double_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_double_sync(GtkWidget *widget);
void okra_gtk3_resource_spin_double_set_digits(GtkWidget *widget, int digits);

// Custom spin button: an int setting over [low, high] shown over [min, max]
// in display units with the printf format `display_format` (of a double);
// typed text is read up to the first character that is not part of the
// number. Set, reset, factory and sync take setting values.
GtkWidget *okra_gtk3_resource_spin_custom_new(const char *name, int low, int high,
                                              const char *display_format, double min,
                                              double max, double step);
GtkWidget *okra_gtk3_resource_spin_custom_new_sprintf(const char *format, int low, int high,
                                                      const char *display_format, double min,
                                                      double max, double step, ...)
    __attribute__((format(printf, 1, 8)));
gboolean okra_gtk3_resource_spin_custom_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_spin_custom_get(GtkWidget *widget, int *value);
gboolean okra_gtk3_resource_spin_custom_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_custom_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_custom_sync(GtkWidget *widget);

// Numeric string entry (already shown): a string setting holding a number in
// decimal, "0x" hex or leading-0 octal, optionally followed by K, M or G.
// Text that is no such number or lies outside the limits (with zero allowed
// anyway when `zero_accepted`) shows red and is still committed on Return,
// Tab and focus loss; other keys than digits, the suffixes, x and editing
// keys are swallowed. The text entry's set, reset, factory and sync apply.
GtkWidget *okra_gtk3_resource_numeric_string_new(const char *name);
void okra_gtk3_resource_numeric_string_set_limits(GtkWidget *widget, uint64_t low, uint64_t high,
                                                  gboolean zero_accepted);

// File browser (already shown): a grid of the label (when not empty), a text
// entry bound to a string setting holding a path and a "Browse ..." button
// opening a file chooser (titled "Select file" without a title). After a
// path was chosen and accepted the callback gets (chooser, path); the
// browser frees the path. A refused path, in the chooser or through set, is
// logged and the setting's value when the browser was made is written back
// and shown. The save form opens a save chooser and has no callback.
typedef void (*okra_gtk3_resource_browser_callback_t)(GtkWidget *dialog, gchar *path);
GtkWidget *okra_gtk3_resource_browser_new(const char *name, const char **patterns,
                                          const char *filter_name, const char *title,
                                          const char *label,
                                          okra_gtk3_resource_browser_callback_t callback);
GtkWidget *okra_gtk3_resource_browser_save_new(const char *name, const char *title,
                                               const char *label);
gboolean okra_gtk3_resource_browser_set(GtkWidget *widget, const char *path);
gboolean okra_gtk3_resource_browser_get(GtkWidget *widget, const char **path);
gboolean okra_gtk3_resource_browser_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_browser_factory(GtkWidget *widget);
gboolean okra_gtk3_resource_browser_sync(GtkWidget *widget);
// Where the chooser looks for a bare file name the setting holds.
void okra_gtk3_resource_browser_set_base_directory(GtkWidget *widget, const char *folder);
