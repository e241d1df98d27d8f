// The disk image layer.
#pragma once

typedef struct disk_image_s disk_image_t;

void disk_image_init(void);
int disk_image_resources_init(void);
int disk_image_cmdline_options_init(void);
void disk_image_resources_shutdown(void);
