// Pieces the storage, interface, RAM expansion and freezer cartridge pages
// share: an enable button for a cartridge that needs an image first, the
// "Save image as .." and "Flush image" buttons of a cartridge's main image,
// and labels. UI thread only; the handlers run with the main lock held.
#pragma once

#include <gtk/gtk.h>

// What an enable button does for its cartridge. Turned on without the image
// setting it says `missing`; a refused enable or disable is logged and said;
// either way the button goes back off, which disables the cartridge again.
typedef struct cart_enable_rule_s {
    int id;                     // cartridge id
    const char *title;          // error dialogs' title
    const char *image_setting;  // must not be empty to enable
    bool image_shows_enabled;   // the button starts on only with an image set
    const char *missing;
    const char *enable_log, *enable_failed;
    const char *disable_log, *disable_failed;
    void (*after)(GtkWidget *button);  // runs after every toggle, or NULL
} cart_enable_rule_t;

// A plain check button following the rule (which must outlive it).
GtkWidget *cart_page_enable_button_new(const char *label, const cart_enable_rule_t *rule);

// What the save and flush buttons of a cartridge's main image say.
typedef struct cart_image_buttons_s {
    int id;
    const char *title;          // error dialogs' title
    const char *flush_title;    // title of the flush error
    const char *save_title;     // the save dialog's title
    const char *save_failed;    // format, given the file name
    const char *flush_failed;
} cart_image_buttons_t;

// A button box (spacing 8, end-aligned) with "Save image as .." and then
// "Flush image"; `buttons` must outlive it.
GtkWidget *cart_page_image_buttons_new(const cart_image_buttons_t *buttons,
                                       GtkOrientation orientation);

// An open-action file-chooser entry for a hard-disk image, bound to the
// setting `format` names with `n`, filtered to "HD images".
GtkWidget *cart_page_hd_image_entry(const char *format, int n);

// A start-aligned label of markup.
GtkWidget *cart_page_label(const char *markup);
// The widget's top-level window, NULL when that is no window.
GtkWindow *cart_page_toplevel(GtkWidget *widget);
