// The help group's dialogs. Each returns the shown dialog.
#pragma once

#include <gtk/gtk.h>

#include <string>

GtkWidget *ui_cmdline_options_dialog_show(void);
GtkWidget *ui_compile_time_features_dialog_show(void);
GtkWidget *ui_about_dialog_show(void);
// uname's system name, version, release and machine in this slot order.
bool ui_get_host_system_info(char info[4][1024]);
// The About dialog's version text; the host lines only when asked and known.
std::string ui_about_version_text(bool with_host);
