// Widgets the cartridge pages share: the check button that switches a
// cartridge's emulation on and off, the image block of a cartridge (title,
// image file name bound to a string setting, option check buttons, "Save
// image as .." and "Flush image") and the clock-port device combo box.
//
// UI thread only; the handlers run with the main lock held and call the
// cartridge system directly.
#pragma once

#include <gtk/gtk.h>

// "Enable %s emulation": enables or disables cartridge `id`; a refused
// change puts the button back.
GtkWidget *cart_enable_check_button_new(const char *cart_name, int cart_id);

// The image block of image `image` (1 to 4; NULL otherwise) of a cartridge.
// `tag` NULL names the image "primary", "secondary", "tertiary" or
// "quaternary"; `resource` NULL gives a block without a file-name row.
GtkWidget *cart_image_widget_new(int cart_id, const char *cart_name, int image, const char *tag,
                                 const char *resource, gboolean flush_button,
                                 gboolean save_button);
// A check button for `resource` on the next row of the block's option grid;
// NULL when `widget` is not an image block.
GtkWidget *cart_image_widget_append_check(GtkWidget *widget, const char *resource,
                                          const char *label);
// Sets the save and flush buttons' sensitivity from the cartridge's state.
void cart_image_widget_update_buttons(GtkWidget *widget);
// Frees the folder and file the image choosers remember.
void cart_image_widget_shutdown(void);

// Combo box of the clock-port devices, bound to an int setting.
GtkWidget *clockport_device_widget_create(const char *resource);
