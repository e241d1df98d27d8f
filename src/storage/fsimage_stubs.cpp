/*
 * Answers the disk-image calls without touching a file, an image or an output buffer. Functions
 * that return a value report -1, except fsimage_read_gcr_image, which returns 0. The init
 * functions do nothing, so no order of calls is needed. No state is kept between calls.
 */
#include "storage/fsimage.h"
int fsimage_dxx_read_sector(disk_image_t *, uint8_t *, const disk_addr_t *) { return -1; }
int fsimage_dxx_write_sector(disk_image_t *, const uint8_t *, const disk_addr_t *) { return -1; }
int fsimage_read_dxx_image(disk_image_t *) { return -1; }
int fsimage_dxx_write_half_track(disk_image_t *, unsigned int, const gcr_track_t *) { return -1; }
void fsimage_dxx_init(void) {}
// The half-track length and the other output argument are left as the caller had them, so they
// mean nothing after the -1.
long fsimage_gcr_seek_half_track(fsimage_t *, unsigned int, uint16_t *, uint8_t *) { return -1; }
int fsimage_gcr_read_half_track(const disk_image_t *, unsigned int, gcr_track_t *) { return -1; }
int fsimage_gcr_write_half_track(disk_image_t *, unsigned int, const gcr_track_t *) { return -1; }
// The 0 comes without any track data being filled in; a caller cannot take it as a sign that the
// image now holds tracks.
int fsimage_read_gcr_image(const disk_image_t *) { return 0; }
int fsimage_gcr_read_sector(const disk_image_t *, uint8_t *, const disk_addr_t *) { return -1; }
int fsimage_gcr_write_sector(disk_image_t *, const uint8_t *, const disk_addr_t *) { return -1; }
void fsimage_gcr_init(void) {}
int fsimage_read_p64_image(const disk_image_t *) { return -1; }
int fsimage_write_p64_image(const disk_image_t *) { return -1; }
int fsimage_p64_read_half_track(const disk_image_t *, unsigned int, gcr_track_t *) { return -1; }
int fsimage_p64_write_half_track(disk_image_t *, unsigned int, const gcr_track_t *) { return -1; }
int fsimage_p64_read_sector(const disk_image_t *, uint8_t *, const disk_addr_t *) { return -1; }
int fsimage_p64_write_sector(disk_image_t *, const uint8_t *, const disk_addr_t *) { return -1; }
void fsimage_p64_init(void) {}
int fsimage_create(const char *, unsigned int) { return -1; }
int fsimage_create_cmdfd(const char *, const char *, unsigned int) { return -1; }
int fsimage_create_cmdhd(const char *, unsigned int) { return -1; }
void fsimage_create_init(void) {}
