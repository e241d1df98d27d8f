// The virtual drive: the Commodore DOS of units 8 to 11 served directly from
// the sectors of an attached disk image, without a drive processor.
//
// The attach front end owns one zeroed vdrive_t per unit, calls
// vdrive_setup_unit once, offers every attached image to vdrive_attach_image
// and takes it back with vdrive_detach_image; vdrive_iec_attach installs the
// six bus operations (vdrive_iec_*) in the serial-bus slot. Every sector the
// DOS touches goes through vdrive_read_sector / vdrive_write_sector, which map
// a DOS track and sector of the selected drive or CMD partition to the image.
// DOS errors end up as "%02d,%s,%02u,%02u\r" on channel 15; the bus
// operations answer serial statuses (0, 0x40 end of file, 2 error, 0x80 none).
#pragma once

#include <cstdint>

#include "storage/disk/cbmdos.h"

struct disk_image_s;
typedef struct disk_image_s disk_image_t;

// Channel modes.
enum {
    BUFFER_NOT_IN_USE = 0,
    BUFFER_DIRECTORY_READ = 1,
    BUFFER_SEQUENTIAL = 2,
    BUFFER_MEMORY_BUFFER = 3,
    BUFFER_RELATIVE = 4,
    BUFFER_COMMAND_CHANNEL = 5,
    BUFFER_PARTITION_READ = 6,
    BUFFER_DIRECTORY_MORE_READ = 7,
};

// DOS layouts (vdrive_t.image_format).
enum {
    VDRIVE_IMAGE_FORMAT_1541 = 0,
    VDRIVE_IMAGE_FORMAT_1571 = 1,
    VDRIVE_IMAGE_FORMAT_1581 = 2,
    VDRIVE_IMAGE_FORMAT_8050 = 3,
    VDRIVE_IMAGE_FORMAT_8250 = 4,
    VDRIVE_IMAGE_FORMAT_2040 = 5,
    VDRIVE_IMAGE_FORMAT_4000 = 6,  // CMD native partition
    VDRIVE_IMAGE_FORMAT_SYS = 7,   // CMD system partition
    VDRIVE_IMAGE_FORMAT_9000 = 8,
    VDRIVE_IMAGE_FORMAT_NONE = 10,
};

// Serial-bus statuses of the channel operations.
#define VDRIVE_SERIAL_OK 0
#define VDRIVE_SERIAL_ERROR 2
#define VDRIVE_SERIAL_EOF 0x40
#define VDRIVE_SERIAL_NOT_PRESENT 0x80

#define VDRIVE_RAM_SIZE 32768
// Channel 15's buffer: a 256-byte memory read plus its carriage return fits.
#define VDRIVE_COMMAND_BUFFER_SIZE 260

struct vdrive_s;

// One directory search (a command's, or a listing channel's).
typedef struct vdrive_dir_context_s {
    struct vdrive_s *vdrive;
    uint8_t buffer[256];      // the directory block being searched
    uint8_t find_name[16];    // pattern padded with 0xA0
    int find_length;          // negative: free-slot search
    unsigned int find_type;   // 0 any
    unsigned int slot;        // 0-7; 7 before the first block
    unsigned int track, sector;
    uint32_t date_low, date_high;
    unsigned int visited;     // blocks read so far (loop guard)
    uint8_t seen[256][32];    // bit per (track, sector) visited in this search
} vdrive_dir_context_t;

typedef struct vdrive_buffer_s {
    int mode;
    int readmode;
    uint8_t *buffer;
    unsigned int buffer_size;
    uint8_t *slot;            // 32-byte directory entry (owned while writing)
    int bufptr;
    int track, sector;
    int length;
    unsigned int record;
    int partition;
    int part_low_track, part_high_track;
    int listing_more;
    int listing_dates;        // 0 plain, 1 short dates, 2 long dates
    int listing_header_done;
    unsigned int chain_count; // sectors read along a file's chain (loop guard)
    vdrive_dir_context_t dir;
    // relative files
    uint8_t *buffer_next;
    int track_next, sector_next;
    unsigned int record_max;
    unsigned int record_end;
    uint8_t *side_sector;
    uint8_t *side_sector_track;
    uint8_t *side_sector_sector;
    uint8_t *side_sector_dirty;
    unsigned int side_sector_groups;
    uint8_t *super_side_sector;
    int super_side_sector_track, super_side_sector_sector;
    int rel_byte;             // byte within the record a positioning asked for
    uint8_t update_flag;
    uint8_t super_side_dirty;
    uint8_t new_entry;        // writing: the directory entry was made by this open
    uint8_t write_failed;     // writing: a block did not reach the image; the file is dropped at close
} vdrive_buffer_t;

typedef struct vdrive_s {
    unsigned int unit;
    disk_image_t *images[2];
    disk_image_t *image;
    int read_only;
    unsigned int image_format;
    unsigned int bam_track, bam_sector;
    unsigned int bam_name, bam_id;
    int bam_state[33];
    int bam_tracks[33], bam_sectors[33];
    unsigned int header_track, header_sector;
    unsigned int dir_track, dir_sector;
    unsigned int num_tracks;
    unsigned int part_low_track, part_high_track;
    int part_offset;
    int sys_offset;
    int current_part;
    int default_part;
    int sys_default_part;
    uint8_t part_type[256];
    unsigned int part_start[256], part_size[256];
    unsigned int cache_header_track[256], cache_header_sector[256];
    unsigned int cache_dir_track[256], cache_dir_sector[256];
    unsigned int cache_low_track[256], cache_high_track[256];
    int disk_half;
    int has_part_table;
    int dir_drive;
    int dir_drives_left;
    int last_error;
    unsigned int bam_size;
    uint8_t *bam;
    vdrive_buffer_t buffers[16];
    uint8_t ram[VDRIVE_RAM_SIZE];
} vdrive_t;

// --- Core -------------------------------------------------------------------
void vdrive_init(void);
int vdrive_setup_unit(vdrive_t *vdrive, unsigned int unit);
void vdrive_release_unit(vdrive_t *vdrive);
void vdrive_refresh_unit(unsigned int unit);
void vdrive_flush_unit(unsigned int unit);
// The record of unit 8-11 the attach front end registered (NULL otherwise).
void vdrive_register_unit(unsigned int unit, vdrive_t *vdrive);
vdrive_t *vdrive_unit_get(unsigned int unit);
void vdrive_close_all_channels(vdrive_t *vdrive);
void vdrive_close_channels_of_part(vdrive_t *vdrive, int part);
int vdrive_sectors_in_track(vdrive_t *vdrive, unsigned int format, unsigned int track);
int vdrive_sectors_per_head(vdrive_t *vdrive, unsigned int format, unsigned int track);
int vdrive_attach_image(disk_image_t *image, unsigned int unit, unsigned int drive, vdrive_t *vdrive);
void vdrive_detach_image(disk_image_t *image, unsigned int unit, unsigned int drive, vdrive_t *vdrive);
disk_image_t *vdrive_get_image(vdrive_t *vdrive, unsigned int drive);
int vdrive_select_part(vdrive_t *vdrive, int part);
int vdrive_resolve_part(vdrive_t *vdrive, int part);
int vdrive_part_is_valid(vdrive_t *vdrive, int part);
void vdrive_set_geometry(vdrive_t *vdrive);
// Image track/sector of a DOS track/sector of the selected part; 0 or -1.
int vdrive_map_sector(vdrive_t *vdrive, unsigned int *image_track, unsigned int *image_sector,
                      unsigned int track, unsigned int sector);
int vdrive_read_sector(vdrive_t *vdrive, uint8_t *buffer, unsigned int track, unsigned int sector);
int vdrive_write_sector(vdrive_t *vdrive, const uint8_t *buffer, unsigned int track, unsigned int sector);
int vdrive_read_part_sector(vdrive_t *vdrive, int part, uint8_t *buffer, unsigned int track,
                            unsigned int sector);
int vdrive_write_part_sector(vdrive_t *vdrive, int part, const uint8_t *buffer, unsigned int track,
                             unsigned int sector);
void vdrive_set_last_read(unsigned int track, unsigned int sector, const uint8_t *buffer);
void vdrive_get_last_read(unsigned int *track, unsigned int *sector, uint8_t **buffer);

// CMD partition table.
int vdrive_read_partition_table(vdrive_t *vdrive);
int vdrive_write_partition_table(vdrive_t *vdrive);
int vdrive_find_system_partition(vdrive_t *vdrive);
int vdrive_pack_partitions(vdrive_t *vdrive);

// --- Bus channels -------------------------------------------------------------
// Installs "CBM Disk Drive" on the unit's serial-bus slot; 0 done.
int vdrive_iec_attach(unsigned int unit, const char *name);
int vdrive_iec_open(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                    cbmdos_command_t *cmd_parse_ext);
int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary);
int vdrive_iec_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary);
int vdrive_iec_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary);
void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary);
void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary);
void vdrive_iec_init(void);

// --- Command channel ----------------------------------------------------------
int vdrive_command_execute(vdrive_t *vdrive, const uint8_t *buf, unsigned int length);
int vdrive_command_set_error(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector);
int vdrive_command_format(vdrive_t *vdrive, const char *disk_name);
// The M-R, M-W and M-E commands on the drive memory; the filesystem device
// hands its M-W and M-E to them.
int vdrive_command_memory(vdrive_t *vdrive, const uint8_t *buf, unsigned int length);
int vdrive_format_disk(vdrive_t *vdrive, const uint8_t *name, unsigned int name_length, const uint8_t *id);

// --- BAM ------------------------------------------------------------------------
void vdrive_bam_locate(vdrive_t *vdrive);
int vdrive_bam_load_all(vdrive_t *vdrive);
int vdrive_bam_flush(vdrive_t *vdrive);
int vdrive_bam_count_free_blocks(vdrive_t *vdrive);
int vdrive_bam_alloc_first(vdrive_t *vdrive, unsigned int *track, unsigned int *sector);
int vdrive_bam_alloc_next(vdrive_t *vdrive, unsigned int *track, unsigned int *sector);
int vdrive_bam_get_disk_id(unsigned int unit, unsigned int drive, uint8_t *id);
int vdrive_bam_set_disk_id(unsigned int unit, unsigned int drive, const uint8_t *id);

// --- Directory listing ------------------------------------------------------------
// Each returns the index of the last valid byte of the chunk in the channel
// buffer (0 for a full 256-byte chunk).
int vdrive_dir_listing_header(vdrive_t *vdrive, const cbmdos_command_t *request, vdrive_buffer_t *channel);
int vdrive_dir_listing_next(vdrive_t *vdrive, vdrive_buffer_t *channel);

// The same services under the names other modules know them by.
inline int vdrive_device_setup(vdrive_t *vdrive, unsigned int unit) { return vdrive_setup_unit(vdrive, unit); }
inline void vdrive_device_shutdown(vdrive_t *vdrive) { vdrive_release_unit(vdrive); }
inline int vdrive_status_set(vdrive_t *vdrive, int code, unsigned int track, unsigned int sector)
{
    return vdrive_command_set_error(vdrive, code, track, sector);
}
inline void vdrive_bam_prepare(vdrive_t *vdrive) { vdrive_bam_locate(vdrive); }
inline int vdrive_bam_read_bam(vdrive_t *vdrive) { return vdrive_bam_load_all(vdrive); }
inline int vdrive_bam_free_block_count(vdrive_t *vdrive) { return vdrive_bam_count_free_blocks(vdrive); }
inline int vdrive_bam_alloc_first_free(vdrive_t *vdrive, unsigned int *track, unsigned int *sector)
{
    return vdrive_bam_alloc_first(vdrive, track, sector);
}
inline int vdrive_bam_alloc_next_free(vdrive_t *vdrive, unsigned int *track, unsigned int *sector)
{
    return vdrive_bam_alloc_next(vdrive, track, sector);
}
