// The disk image layer: the one door to every disk image file. It owns the
// image record, the type codes and their names, the per-type geometry, the
// mapping of a track and sector to a block of the file, and dispatches every
// sector and track operation to the back end of the image's format.
//
// Life cycle: the attach front end fills a disk_image_t (read_only, device 0),
// calls disk_image_media_create, disk_image_name_set and disk_image_open (which
// probes the type); detach runs disk_image_close, disk_image_media_destroy and
// disk_image_destroy. Results are 0 for success and -1 for failure; a sector
// read answers 0 for a good sector, a CBM DOS error number (20-29, 74) for a
// sector marked or found defective, and -1 when it cannot be read.
#pragma once

#include <cstdint>
#include <cstdio>

#include "framework/core/log.h"

struct gcr_image_s;
struct gcr_track_s;
struct p64_image_s;

// Image type codes.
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

// The only back end there is: an image file.
#define DISK_IMAGE_DEVICE_FS 0

// Floppy-controller status codes kept per block by sector images.
enum fdc_error_code {
    CBMDOS_FDC_ERR_OK = 1,
    CBMDOS_FDC_ERR_HEADER = 2,
    CBMDOS_FDC_ERR_SYNC = 3,
    CBMDOS_FDC_ERR_NOBLOCK = 4,
    CBMDOS_FDC_ERR_DCHECK = 5,
    CBMDOS_FDC_ERR_VERIFY = 7,
    CBMDOS_FDC_ERR_WPROT = 8,
    CBMDOS_FDC_ERR_HCHECK = 9,
    CBMDOS_FDC_ERR_BLENGTH = 10,
    CBMDOS_FDC_ERR_ID = 11,
    CBMDOS_FDC_ERR_DRIVE = 15,
    CBMDOS_FDC_ERR_DECODE = 16,
};

// The file back end of an image.
typedef struct fsimage_s {
    FILE *fd;                 // opened through the compressed-file layer; NULL when closed
    char *name;               // owned copy of the file name
    uint8_t *error_info;      // one fdc_error_code per block, or NULL
    int error_info_dirty;     // 1 when the block in memory differs from the file
    int error_info_len;       // its length in bytes
    struct p64_image_s *p64_own;  // pulse streams loaded for sector access when no
                                  // true drive lent its record
    int p64_dirty;                // 1 when the record in use (lent or own) changed since
                                  // the file was written: written back at close only then
} fsimage_t;

typedef struct disk_image_s {
    fsimage_t *media;         // owned
    int read_only;            // set by the caller before opening; the opener sets 1 for read-only files
    int device;               // DISK_IMAGE_DEVICE_FS
    int type;                 // DISK_IMAGE_TYPE_*
    unsigned int tracks;      // tracks of the image (D90: the highest track number)
    unsigned int sectors;     // D90 only: sectors per track (128 or 192)
    unsigned int max_half_tracks;  // highest half track a true drive may write
    struct gcr_image_s *gcr;  // the GCR surface a true drive loaded, or NULL
    struct p64_image_s *p64;  // the pulse-stream image of a P64 file, or NULL
    unsigned int unit;        // the unit the image is attached to (8-11); 0 counts as unit 8
} disk_image_t;

typedef struct disk_addr_s {
    unsigned int track;
    unsigned int sector;
} disk_addr_t;

// The type's name as it appears in log lines ("D64", "G64" ...); "Unknown" otherwise.
const char *disk_image_type_name(int type);

// Geometry (1541 family: codes 100, 101, 200, 1541, 1571).
unsigned int disk_image_speed_map(unsigned int format, unsigned int track);
unsigned int disk_image_sector_per_track(unsigned int format, unsigned int track);
unsigned int disk_image_raw_track_size(unsigned int format, unsigned int track);
unsigned int disk_image_gap_size(unsigned int format, unsigned int track);
unsigned int disk_image_header_gap_size(unsigned int format, unsigned int track);
unsigned int disk_image_sync_size(unsigned int format, unsigned int track);

// The number of tracks the DOS of a virtual drive sees on this image: the
// image's own count for sector images (a 40-track D64 has 40), 35 for G64 and
// P64 images with fewer than 43 tracks (70 beyond and for G71).
unsigned int disk_image_dos_tracks(const disk_image_t *image);

disk_image_t *disk_image_new(void);
void disk_image_destroy(disk_image_t *image);
void disk_image_media_create(disk_image_t *image);
void disk_image_media_destroy(disk_image_t *image);
void disk_image_name_set(disk_image_t *image, const char *name);
void disk_image_fsimage_name_set(disk_image_t *image, const char *name);
const char *disk_image_name_get(const disk_image_t *image);
const char *disk_image_fsimage_name_get(const disk_image_t *image);
FILE *disk_image_fsimage_fd_get(const disk_image_t *image);

int disk_image_open(disk_image_t *image);
// Why the last open took the file for no disk image (a sentence naming the
// file), or "" when the open gave no such reason.
const char *disk_image_open_refusal(void);
int disk_image_close(disk_image_t *image);
uint64_t disk_image_size(disk_image_t *image);

int disk_image_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr);
int disk_image_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr);
// The block number of a sector: -1 no sector layout, -2 bad track, -3 bad sector.
int disk_image_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector);

int disk_image_write_half_track(disk_image_t *image, unsigned int half_track,
                                const struct gcr_track_s *raw);
int disk_image_read_image(disk_image_t *image);
int disk_image_write_p64_image(disk_image_t *image);

void disk_image_attach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           unsigned int drive);
void disk_image_detach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           unsigned int drive);

// Empty image files (see cbmimage.h for the front end).
int disk_image_fsimage_create(const char *name, unsigned int type);
int disk_image_cmdfd_create(const char *name, const char *disk_name, unsigned int type);
int disk_image_cmdhd_create(const char *name, unsigned int type);

void disk_image_init(void);
int disk_image_resources_init(void);
int disk_image_cmdline_options_init(void);
void disk_image_resources_shutdown(void);
void disk_image_shutdown(void);

// The names the attach front end and the virtual drive use for the same operations.
inline disk_image_t *disk_image_alloc(void) { return disk_image_new(); }
inline void disk_image_free(disk_image_t *image) { disk_image_destroy(image); }
inline void disk_image_media_new(disk_image_t *image) { disk_image_media_create(image); }
inline void disk_image_media_free(disk_image_t *image) { disk_image_media_destroy(image); }
inline void disk_image_set_file_name(disk_image_t *image, const char *name)
{
    disk_image_name_set(image, name);
}
inline const char *disk_image_file_name(const disk_image_t *image)
{
    return disk_image_name_get(image);
}
inline int disk_image_sector_valid(const disk_image_t *image, unsigned int track,
                                   unsigned int sector)
{
    return disk_image_check_sector(image, track, sector) < 0 ? -1 : 0;
}
inline int disk_image_create_file(const char *name, unsigned int type)
{
    return disk_image_fsimage_create(name, type);
}
