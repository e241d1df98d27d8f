// Creation of empty image files: the front end the UI and the drive DOS call.
#include "storage/disk/cbmimage.h"

#include "storage/disk/diskimage.h"
#include "storage/tape/tap.h"

int cbmimage_create_image(const char *name, unsigned int type)
{
    if (type == CBMIMAGE_TYPE_TAP) {
        return tap_create(name);
    }
    return disk_image_fsimage_create(name, type);
}

int cbmimage_create_cmdfd_image(const char *name, const char *disk_name, unsigned int type)
{
    return disk_image_cmdfd_create(name, disk_name, type);
}

int cbmimage_create_cmdhd_image(const char *name, unsigned int type)
{
    return disk_image_cmdhd_create(name, type);
}
