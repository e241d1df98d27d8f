// The virtual drive core. Least bodies until the DOS lands.
#include "storage/vdrive.h"

#include "framework/log.h"

namespace {
// Log channel of the drive core, the default one until vdrive_init has run. The calls below keep
// no drive data: they report failure, or success where there is nothing to do, so callers can link
// and run without a DOS.
log_t vdrive_log_channel = LOG_DEFAULT;
}  // namespace

void vdrive_init(void) { vdrive_log_channel = log_open("VDrive"); }
// The one call that writes to the drive structure, so the pointer must not be null.
int vdrive_setup_unit(vdrive_t *vdrive, unsigned int unit) { vdrive->unit = unit; return 0; }
void vdrive_release_unit(vdrive_t *) {}
void vdrive_refresh_unit(unsigned int) {}
void vdrive_flush_unit(unsigned int) {}
void vdrive_register_unit(unsigned int, vdrive_t *) {}
// No unit is ever found, even after vdrive_register_unit, so callers must handle null.
vdrive_t *vdrive_unit_get(unsigned int) { return nullptr; }
void vdrive_close_all_channels(vdrive_t *) {}
void vdrive_close_channels_of_part(vdrive_t *, int) {}
int vdrive_sectors_in_track(vdrive_t *, unsigned int, unsigned int) { return -1; }
int vdrive_sectors_per_head(vdrive_t *, unsigned int, unsigned int) { return -1; }
int vdrive_attach_image(disk_image_t *, unsigned int, unsigned int, vdrive_t *) { return -1; }
void vdrive_detach_image(disk_image_t *, unsigned int, unsigned int, vdrive_t *) {}
disk_image_t *vdrive_get_image(vdrive_t *, unsigned int) { return nullptr; }
// 74 is the CBM DOS code for a drive that is not ready.
int vdrive_select_part(vdrive_t *, int) { return 74; }
// Hands the number back unchanged, although vdrive_part_is_valid accepts none.
int vdrive_resolve_part(vdrive_t *, int part) { return part; }
int vdrive_part_is_valid(vdrive_t *, int) { return 0; }
void vdrive_set_geometry(vdrive_t *) {}
// Fails without writing the track and sector outputs.
int vdrive_map_sector(vdrive_t *, unsigned int *, unsigned int *, unsigned int, unsigned int) { return -1; }
// The buffer is left as it was, so its contents mean nothing after the 74.
int vdrive_read_sector(vdrive_t *, uint8_t *, unsigned int, unsigned int) { return 74; }
int vdrive_write_sector(vdrive_t *, const uint8_t *, unsigned int, unsigned int) { return 74; }
int vdrive_read_part_sector(vdrive_t *, int, uint8_t *, unsigned int, unsigned int) { return 74; }
int vdrive_write_part_sector(vdrive_t *, int, const uint8_t *, unsigned int, unsigned int) { return 74; }
void vdrive_set_last_read(unsigned int, unsigned int, const uint8_t *) {}
// Returns nothing and leaves all three outputs alone; a caller has to set them beforehand.
void vdrive_get_last_read(unsigned int *, unsigned int *, uint8_t **) {}
int vdrive_read_partition_table(vdrive_t *) { return -1; }
int vdrive_write_partition_table(vdrive_t *) { return -1; }
int vdrive_find_system_partition(vdrive_t *) { return -1; }
int vdrive_pack_partitions(vdrive_t *) { return -1; }
// Attaching succeeds, but open, read and write on the channel then answer 0x80.
int vdrive_iec_attach(unsigned int, const char *) { return 0; }
int vdrive_iec_open(vdrive_t *, const uint8_t *, unsigned int, unsigned int, cbmdos_command_t *) { return 0x80; }
int vdrive_iec_close(vdrive_t *, unsigned int) { return 0; }
int vdrive_iec_read(vdrive_t *, uint8_t *, unsigned int) { return 0x80; }
int vdrive_iec_write(vdrive_t *, uint8_t, unsigned int) { return 0x80; }
void vdrive_iec_flush(vdrive_t *, unsigned int) {}
void vdrive_iec_listen(vdrive_t *, unsigned int) {}
void vdrive_iec_init(void) {}
int vdrive_command_execute(vdrive_t *, const uint8_t *, unsigned int) { return 74; }
// Passes the code through without recording it, so a caller can return the result directly.
int vdrive_command_set_error(vdrive_t *, int code, unsigned int, unsigned int) { return code; }
int vdrive_command_format(vdrive_t *, const char *) { return 74; }
int vdrive_format_disk(vdrive_t *, const uint8_t *, unsigned int, const uint8_t *) { return 74; }
void vdrive_bam_locate(vdrive_t *) {}
int vdrive_bam_load_all(vdrive_t *) { return 74; }
int vdrive_bam_flush(vdrive_t *) { return -1; }
// Zero free blocks agrees with the two allocation calls, which find no sector.
int vdrive_bam_count_free_blocks(vdrive_t *) { return 0; }
int vdrive_bam_alloc_first(vdrive_t *, unsigned int *, unsigned int *) { return -1; }
int vdrive_bam_alloc_next(vdrive_t *, unsigned int *, unsigned int *) { return -1; }
int vdrive_bam_get_disk_id(unsigned int, unsigned int, uint8_t *) { return -1; }
int vdrive_bam_set_disk_id(unsigned int, unsigned int, const uint8_t *) { return -1; }
// Both listing calls return 0 and put nothing in the buffer.
int vdrive_dir_listing_header(vdrive_t *, const cbmdos_command_t *, vdrive_buffer_t *) { return 0; }
int vdrive_dir_listing_next(vdrive_t *, vdrive_buffer_t *) { return 0; }
