// The user-port RS-232 pieces of the RS232 page, which the printer page
// shares: the user-port device check button and the line box.
#pragma once

#include <gtk/gtk.h>

// A check button active while "UserportDevice" is `device`; checking it
// plugs that device in, unchecking it leaves the user port without one.
GtkWidget *userport_device_check_button_new(const char *label, int device);

// The user-port RS-232 line box: the interface type combo and the six
// control-line inversion checks.
GtkWidget *rs232_userport_lines_widget_create(void);
// `callback` runs with the type combo after every change of the type.
void rs232_userport_lines_set_callback(GtkWidget *widget, void (*callback)(GtkWidget *combo));
// The inversion check of the type combo's line box bound to the setting
// ("RsUserRTSInv"); NULL when the box has none.
GtkWidget *rs232_userport_lines_get_check(GtkWidget *combo, const char *setting);
// The interface type the settings describe: 0 normal lines, 1 inverted
// lines, 2 custom lines, 3 UP-9600.
int rs232_userport_type_index(void);

// A label of the RS232 page's rows: start-aligned, indented by 8 pixels.
GtkWidget *rs232_label_new(const char *text);
