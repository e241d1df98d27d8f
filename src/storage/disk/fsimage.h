// The file back ends of the disk image layer: opening and type probe, and the
// sector, G64/G71 and P64 formats. Only the disk image layer and the image
// creator call these.
#pragma once

#include <cstdint>

#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/gcr.h"

// Opening, probe and closing.
void fsimage_media_create(disk_image_t *image);
void fsimage_media_destroy(disk_image_t *image);
int fsimage_open(disk_image_t *image);
int fsimage_close(disk_image_t *image);
int fsimage_probe(disk_image_t *image);
// Why the last probe took no type: a sentence naming the file, or "".
const char *fsimage_probe_refusal(void);
void fsimage_probe_refusal_clear(void);
int fsimage_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr);
int fsimage_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr);
int fsimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector);
// Writes len bytes at offset and flushes them to the file: 0, or -1 with a
// line on `log` that names the image and the reason.
int fsimage_write_at(const disk_image_t *image, log_t log, const void *buf, size_t len, int64_t offset);
void fsimage_init(void);
void fsimage_probe_init(void);
// CBM DOS error of a sector decoder code (fdc_error_code); `other` for codes
// without one.
int fsimage_dos_error_of(int code, int other);

// Sector images (D64, D67, D71, D80, D81, D82, D1M, D2M, D4M, D90, DHD).
int fsimage_dxx_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr);
int fsimage_dxx_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr);
int fsimage_read_dxx_image(disk_image_t *image);
int fsimage_dxx_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw);
void fsimage_dxx_init(void);

// G64 and G71.
long fsimage_gcr_seek_half_track(fsimage_t *fsimage, unsigned int half_track,
                                 uint16_t *max_track_length, uint8_t *num_half_tracks);
int fsimage_gcr_read_half_track(const disk_image_t *image, unsigned int half_track,
                                gcr_track_t *raw);
int fsimage_gcr_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw);
int fsimage_read_gcr_image(const disk_image_t *image);
int fsimage_gcr_read_sector(const disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr);
int fsimage_gcr_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr);
void fsimage_gcr_init(void);

// P64.
int fsimage_read_p64_image(const disk_image_t *image);
int fsimage_write_p64_image(const disk_image_t *image);
int fsimage_p64_read_half_track(const disk_image_t *image, unsigned int half_track,
                                gcr_track_t *raw);
int fsimage_p64_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw);
int fsimage_p64_read_sector(const disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr);
int fsimage_p64_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr);
void fsimage_p64_init(void);

// Creation.
int fsimage_create(const char *name, unsigned int type);
int fsimage_create_cmdfd(const char *name, const char *disk_name, unsigned int type);
int fsimage_create_cmdhd(const char *name, unsigned int type);
void fsimage_create_init(void);
