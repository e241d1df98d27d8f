// The UI's data: resource file, fonts and the toolkit's defaults.
#pragma once

typedef struct _GdkPixbuf GdkPixbuf;

int uidata_init(void);
void uidata_shutdown(void);
int uidata_resource_load(void);
void uidata_resource_free(void);
// Registers the Commodore fonts of the "common" data folder; 1 or 0.
int ui_fonts_register(void);
// A data file: the system-file search first, then the data and program
// directories; 0 with a new path (lib_free) or -1.
int uidata_locate(const char *name, const char *subfolder, char **path);
// An image of the resource file ("/org/stonemarsh/okra/<name>"), or NULL.
GdkPixbuf *uidata_get_pixbuf(const char *name);
