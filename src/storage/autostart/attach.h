// Attaching disk images to units 8 to 11 (two drives each), and the choice of
// what answers on the serial bus for each unit: the virtual drive ("CBM Disk
// Drive") or the filesystem device ("FS Drive"). Requests are refused during
// event playback, go to the peer during network play and are recorded as
// events otherwise. Messages go to the "Attach" log.
#pragma once

#include <cstdint>

struct disk_image_s;
struct vdrive_s;

int file_system_resources_init(void);
int file_system_cmdline_options_init(void);
// Sets up the four units' virtual drives and bus devices; once, after the
// settings and options.
void file_system_init(void);
void file_system_shutdown(void);

// Attaches an image file to unit:drive; 0 or -1.
int file_system_attach_disk(unsigned int unit, unsigned int drive, const char *filename);
void file_system_detach_disk(unsigned int unit, unsigned int drive);
void file_system_detach_disk_all(void);
// At exit: releases every image without recording events.
void file_system_detach_disk_shutdown(void);
// Replays a recorded attach (a non-empty path) or detach (none or empty).
void file_system_event_playback(unsigned int unit, unsigned int drive, const char *filename);

// The unit's virtual drive, NULL (logged) outside 8 to 11.
struct vdrive_s *file_system_get_vdrive(unsigned int unit);
struct disk_image_s *file_system_get_image(unsigned int unit, unsigned int drive);
// The file name of the image in unit:drive, NULL when there is none.
const char *file_system_get_disk_name(unsigned int unit, unsigned int drive);
int file_system_bam_get_disk_id(unsigned int unit, unsigned int drive, uint8_t *id);
int file_system_bam_set_disk_id(unsigned int unit, unsigned int drive, const uint8_t *id);
// Takes the image of unit:drive from every drive that holds it, closes and
// frees it.
void file_system_release_image(struct disk_image_s *image, struct vdrive_s *vdrive,
                               unsigned int unit, unsigned int drive);
