// The disk image layer.
#pragma once

#include <cstdint>

// Forward declarations suffice because disk_image_t holds only pointers to these types; code that
// looks inside them needs their own headers.
struct fsimage_s;
struct gcr_image_s;
struct p64_image_s;

#define DISK_IMAGE_DEVICE_FS 0

// Values for the type field. They are all distinct and none is 0, so a zeroed image from
// disk_image_new matches no type.
#define DISK_IMAGE_TYPE_G64 100
#define DISK_IMAGE_TYPE_G71 101
#define DISK_IMAGE_TYPE_P64 200
#define DISK_IMAGE_TYPE_D1M 1000
#define DISK_IMAGE_TYPE_D64 1541
#define DISK_IMAGE_TYPE_D71 1571
#define DISK_IMAGE_TYPE_D81 1581
#define DISK_IMAGE_TYPE_D2M 2000
#define DISK_IMAGE_TYPE_D67 2040
#define DISK_IMAGE_TYPE_D4M 4000
#define DISK_IMAGE_TYPE_DHD 4844
#define DISK_IMAGE_TYPE_D80 8050
#define DISK_IMAGE_TYPE_D82 8250
#define DISK_IMAGE_TYPE_D90 9000

// Create it with disk_image_new and release it with disk_image_destroy, so that allocation and
// release use the same library.
typedef struct disk_image_s {
    struct fsimage_s *media;
    int read_only;
    int device;
    unsigned int type;
    unsigned int tracks;
    unsigned int sectors;
    unsigned int max_half_tracks;
    // The same struct tag as gcr_image_t in the GCR codec's header.
    struct gcr_image_s *gcr;
    struct p64_image_s *p64;
} disk_image_t;

void disk_image_init(void);
int disk_image_resources_init(void);
int disk_image_cmdline_options_init(void);
void disk_image_resources_shutdown(void);

disk_image_t *disk_image_new(void);
void disk_image_destroy(disk_image_t *image);
void disk_image_media_create(disk_image_t *image);
void disk_image_media_destroy(disk_image_t *image);
void disk_image_name_set(disk_image_t *image, const char *name);
const char *disk_image_fsimage_name_get(const disk_image_t *image);
// A negative result is a failure.
int disk_image_open(disk_image_t *image);
int disk_image_close(disk_image_t *image);
void disk_image_p64_prepare(disk_image_t *image);
void disk_image_p64_release(disk_image_t *image);
