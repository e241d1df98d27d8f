// Disk images opened outside units 8 to 11, on a private virtual drive
// (unit 100): for listing an image file before it is attached, and for
// creating and formatting new images. Log channel "VDrive Internal".
#pragma once

struct vdrive_s;

void vdrive_internal_init(void);
// The private drive holding the image, or NULL ("Cannot open file `%s'").
struct vdrive_s *vdrive_internal_open_fsimage(const char *path, unsigned int read_only);
// Detaches, closes and frees; a record of units 8 to 11 is left alone. 0 or -1.
int vdrive_internal_close_disk_image(struct vdrive_s *vdrive);
// Creates an image file of the type code and formats it with `name` ("name,id";
// NULL gives a blank name). 0 or -1.
int vdrive_internal_create_format_disk_image(const char *path, const char *name,
                                             unsigned int type);
