// Creation of empty image files of every type.
#pragma once

// An empty TAP tape image, in place of a disk image type code.
#define CBMIMAGE_TYPE_TAP 1531

// type: CBMIMAGE_TYPE_TAP or a disk image type code (DISK_IMAGE_TYPE_*); 0 or -1.
int cbmimage_create_image(const char *name, unsigned int type);
// D1M, D2M or D4M (1000, 2000, 4000); disk_name is "name,id"; 0 or -1.
int cbmimage_create_cmdfd_image(const char *name, const char *disk_name, unsigned int type);
// DHD (4844): an empty file the CMD HD initialises; 0 or -1.
int cbmimage_create_cmdhd_image(const char *name, unsigned int type);

// Same operations under the names the drive and UI code use.
inline int cbmimage_create_cmd_image(const char *name, const char *disk_name, unsigned int type)
{
    return cbmimage_create_cmdfd_image(name, disk_name, type);
}
inline int cbmimage_create_hd_image(const char *name, unsigned int type)
{
    return cbmimage_create_cmdhd_image(name, type);
}
