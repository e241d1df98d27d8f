// The disk image layer. No image format is supported yet.
#include "storage/diskimage.h"

#include "framework/lib.h"

void disk_image_init(void)
{
}

int disk_image_resources_init(void)
{
    return 0;
}

int disk_image_cmdline_options_init(void)
{
    return 0;
}

void disk_image_resources_shutdown(void)
{
}

// All fields start at zero, so media, gcr and p64 are null until someone sets them.
disk_image_t *disk_image_new(void)
{
    return static_cast<disk_image_t *>(lib_calloc(1, sizeof(disk_image_t)));
}

// Releases the structure alone; whatever media, gcr and p64 point to has to be released
// separately.
void disk_image_destroy(disk_image_t *image)
{
    lib_free(image);
}

void disk_image_media_create(disk_image_t *image)
{
    (void)image;
}

void disk_image_media_destroy(disk_image_t *image)
{
    (void)image;
}

void disk_image_name_set(disk_image_t *image, const char *name)
{
    (void)image;
    (void)name;
}

const char *disk_image_fsimage_name_get(const disk_image_t *image)
{
    (void)image;
    // Callers have to cope with a null name.
    return nullptr;
}

int disk_image_open(disk_image_t *image)
{
    (void)image;
    // Reported as a failure, so callers must not go on to use the image.
    return -1;
}

int disk_image_close(disk_image_t *image)
{
    (void)image;
    return 0;
}

void disk_image_p64_prepare(disk_image_t *image)
{
    (void)image;
}

void disk_image_p64_release(disk_image_t *image)
{
    (void)image;
}
