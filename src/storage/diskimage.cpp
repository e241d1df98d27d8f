// The disk image layer. No image format is supported yet.
#include "storage/diskimage.h"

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
