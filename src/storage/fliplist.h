// Fliplists: lists of disk images to flip through per unit.
#pragma once

int fliplist_resources_init(void);
int fliplist_cmdline_options_init(void);
void fliplist_resources_shutdown(void);
void fliplist_shutdown(void);
// Notes the image last attached to a unit.
void fliplist_note_attached(unsigned int unit, const char *path);
