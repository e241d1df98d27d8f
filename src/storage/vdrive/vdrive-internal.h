// What the pieces of the virtual drive (core, BAM, directory, commands, bus
// channels, relative files) call of each other. Not for other modules.
#pragma once

#include <cstdint>

#include "framework/core/log.h"
#include "storage/disk/cbmdos.h"
#include "storage/vdrive/vdrive.h"

// Declares the calls by which the parts of the virtual drive reach each other: block checks, block
// allocation, directory searches, DOS commands, bus channels and relative files. A vdrive_t
// carries the state of a drive between them, so handlers work on whatever part is selected there
// at the time. Searches keep their place in a vdrive_dir_context_t and listings in a
// vdrive_buffer_t, which is why a start or header call has to come before the matching next call.
// Parsed commands arrive as a const cbmdos_command_t, while relative file calls mostly find their
// channel by secondary address.
extern log_t vdrive_log;
extern log_t vdrive_command_log;
extern log_t vdrive_dir_log;
extern log_t vdrive_iec_log;
extern log_t vdrive_rel_log;

// --- Core -------------------------------------------------------------------
int vdrive_is_cmd_fd(const vdrive_t *vdrive);   // D1M, D2M or D4M
int vdrive_is_dhd(const vdrive_t *vdrive);
int vdrive_image_type(const vdrive_t *vdrive);  // type code of slot 0/selected, 0 none
unsigned int vdrive_image_tracks(const vdrive_t *vdrive);
// 1 when (track, sector) lies inside the selected part's geometry.
int vdrive_block_valid(vdrive_t *vdrive, unsigned int track, unsigned int sector);
unsigned int vdrive_first_track(const vdrive_t *vdrive);
// Takes the part as an argument, so it can concern a part other than the selected one.
void vdrive_forget_directory(vdrive_t *vdrive, int part);

// --- BAM ------------------------------------------------------------------------
int vdrive_bam_load_block(vdrive_t *vdrive, unsigned int k);
// The sector is needed besides the track because a 9000 entry covers a group of 32 sectors: sector
// 40 falls in the second group, 32 to 63.
int vdrive_bam_track_entry(vdrive_t *vdrive, unsigned int track, unsigned int sector);
int vdrive_bam_mark_used(vdrive_t *vdrive, unsigned int track, unsigned int sector);
int vdrive_bam_mark_free(vdrive_t *vdrive, unsigned int track, unsigned int sector);
int vdrive_bam_is_used(vdrive_t *vdrive, unsigned int track, unsigned int sector);
// The sector `interleave` after `sector` on `track`, wrapped as the drive
// does within the track's BAM entry (a 32-sector group on the 9000):
// reaching the end exactly gives its first sector, going beyond it one less
// than the overshoot.
unsigned int vdrive_bam_step_sector(vdrive_t *vdrive, unsigned int track, unsigned int sector,
                                    unsigned int interleave);
// Track and sector go in by address because the block found can differ from the position passed. A
// caller that still needs the old position, for instance to link from it, must keep its own copy.
int vdrive_bam_alloc_next_step(vdrive_t *vdrive, unsigned int *track, unsigned int *sector,
                               unsigned int interleave);
// The block count and the position of a bad block come back through the last three pointers, apart
// from the int result.
int vdrive_bam_claim_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector,
                           unsigned int *count, unsigned int *bad_track, unsigned int *bad_sector);
int vdrive_bam_claim_ff_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector,
                              unsigned int *count, unsigned int *bad_track, unsigned int *bad_sector);
void vdrive_bam_reset_bitmaps(vdrive_t *vdrive);
// The name comes with a length and needs no terminator, but the id has none, so the caller must
// supply as many bytes as the format uses.
void vdrive_bam_format_empty(vdrive_t *vdrive, const uint8_t *name, unsigned int name_length,
                             const uint8_t *id);
int vdrive_bam_has_geos_signature(vdrive_t *vdrive);
// No size is passed for out, so the caller must provide room for the whole id.
int vdrive_bam_copy_disk_id(vdrive_t *vdrive, uint8_t *out);
unsigned int vdrive_bam_file_interleave(const vdrive_t *vdrive);

// --- Directory ---------------------------------------------------------------------
// 0, or 74 when the first block cannot be read.
int vdrive_dir_search_start(vdrive_t *vdrive, const uint8_t *name, int length, unsigned int type,
                            vdrive_dir_context_t *dir);
// The entry found lies in dir->buffer at slot * 32, so slot 3 starts at byte 96. Change it there
// and call vdrive_dir_write_current before searching on, since a later step may need the buffer
// for another directory block.
uint8_t *vdrive_dir_search_next(vdrive_dir_context_t *dir);
int vdrive_dir_write_current(vdrive_dir_context_t *dir);  // writes dir->buffer back
// 0, or -1 when the directory sector or the BAM could not be written.
int vdrive_dir_remove_entry(vdrive_dir_context_t *dir);
void vdrive_dir_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Gets the bare entry bytes and no search context, so writing the block back stays with the
// caller.
void vdrive_dir_stamp_date(vdrive_t *vdrive, uint8_t *entry);
void vdrive_dir_new_entry(vdrive_buffer_t *channel, const uint8_t *name, unsigned int length,
                          unsigned int type);
int vdrive_dir_partition_search_start(vdrive_t *vdrive, const uint8_t *name, int length,
                                      unsigned int type, vdrive_dir_context_t *dir);
// Shares its context type with the file search, so a context must be continued by the next call
// that belongs to its start call.
uint8_t *vdrive_dir_partition_search_next(vdrive_dir_context_t *dir);
int vdrive_dir_partition_listing_header(vdrive_t *vdrive, const uint8_t *pattern, unsigned int length,
                                        vdrive_buffer_t *channel);
// Receives the channel alone, so what the listing needs between lines has to be left there by the
// header call, which is the one given the pattern.
int vdrive_dir_partition_listing_next(vdrive_buffer_t *channel);
// Works in place, so use a copy if the bytes are still to be written to disk with their padding.
// CBM DOS pads names with shifted spaces, 0xA0.
void vdrive_dir_spaces_for_shifted(uint8_t *buffer, unsigned int length);
// Offset of the entry found last within dir->buffer.
inline unsigned int vdrive_dir_entry_offset(const vdrive_dir_context_t *dir) { return dir->slot * 32; }

// --- Commands ------------------------------------------------------------------
int vdrive_command_initialize(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_validate(vdrive_t *vdrive, const cbmdos_command_t *cmd);
void vdrive_restore_directory(vdrive_t *vdrive, int partition);
int vdrive_command_new(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_rename(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_rename_header(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_scratch(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_copy(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_lock(vdrive_t *vdrive, const cbmdos_command_t *cmd);
// Needs no drive, so a name can be tested for * or ? before the disk is touched.
int vdrive_has_wildcards(const uint8_t *text, unsigned int length);
int vdrive_command_user_block(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_block(vdrive_t *vdrive, const cbmdos_command_t *cmd);
// Results come back in the order a block command lists them: "2 0 18 0" means channel 2, drive 0,
// track 18, sector 0.
int vdrive_command_parse_numbers(const uint8_t *text, unsigned int length, int *channel, int *drive,
                                 int *track, int *sector);
int vdrive_command_chdir(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_chpart(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_mkdir(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_rmdir(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_subpartition(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_command_rename_partition(vdrive_t *vdrive, const cbmdos_command_t *cmd);
// Takes raw bytes and a count instead of a parsed command, so a zero byte can be an argument and
// does not end the text.
int vdrive_command_get_partition(vdrive_t *vdrive, const uint8_t *buf, unsigned int length);
int vdrive_command_delete_partitions(vdrive_t *vdrive, const uint8_t *buf, unsigned int length);
int vdrive_resolve_path(vdrive_t *vdrive, const cbmdos_command_t *cmd);
int vdrive_select_partition_number(vdrive_t *vdrive, int number);
// Error channel reply of `length` bytes (no status text).
void vdrive_command_reply(vdrive_t *vdrive, const uint8_t *data, unsigned int length);

// --- Bus channels ------------------------------------------------------------------
int vdrive_iec_switch_part(vdrive_t *vdrive, vdrive_buffer_t *channel);
int vdrive_iec_update_dirent(vdrive_t *vdrive, vdrive_buffer_t *channel);
void vdrive_channel_free(vdrive_buffer_t *channel);
void vdrive_channel_buffer(vdrive_buffer_t *channel, unsigned int size);

// --- Relative files -----------------------------------------------------------------
int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, const cbmdos_command_t *cmd);
// The byte read comes back through data, which leaves the int result free for status.
int vdrive_rel_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary);
int vdrive_rel_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary);
// The record number arrives as two bytes, low first, as in the DOS position command: record 300 is
// rec_lo 44 and rec_hi 1, since 1 * 256 + 44 = 300.
int vdrive_rel_position(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo,
                        unsigned int rec_hi, unsigned int position);
int vdrive_rel_position_command(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo,
                                unsigned int rec_hi, unsigned int position);
void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary);
int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary);
// Here the record is one whole number, so a caller holding the two bytes must join them first.
int vdrive_rel_grow(vdrive_t *vdrive, unsigned int secondary, unsigned int record);
void vdrive_rel_free_buffers(vdrive_buffer_t *channel);
void vdrive_rel_free_side_sectors(vdrive_t *vdrive, unsigned int track, unsigned int sector);
// Takes no drive, so this setup is not tied to a particular vdrive_t.
void vdrive_rel_init(void);
