// Attaching disk images to units 8 to 11, and the file-system devices.
#pragma once

int file_system_resources_init(void);
int file_system_cmdline_options_init(void);
void file_system_init(void);
void file_system_shutdown(void);
// Attaches an image to unit:drive; negative on failure.
int file_system_attach_disk(unsigned int unit, unsigned int drive, const char *filename);
void file_system_detach_disk_all(void);
void file_system_detach_disk_shutdown(void);
// Replays a recorded attach (a non-empty path) or detach (none or empty).
void file_system_event_playback(unsigned int unit, unsigned int drive, const char *filename);
