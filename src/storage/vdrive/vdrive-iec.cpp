// The virtual drive's face on the serial bus: the six channel operations and
// the 16 channels through which files, listings, direct-access buffers,
// relative files and the command channel work.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

// Turns bus calls into work on one of 16 channel buffers, choosing the action by the channel's
// mode. Open resolves the partition and path, finds the directory entry and sets the mode; read
// and write then move single bytes through the buffer and fetch or store a sector when it runs
// out. Close stores the last sector and completes the entry, so written files need it. Channels
// share one drive whose current partition can change, hence the switch back to the channel's own
// before disk access. Channel 15 gathers command bytes that run at flush, and it gives back the
// status.
log_t vdrive_iec_log = LOG_DEFAULT;

namespace {

int set_error(vdrive_t *vdrive, int code, unsigned int track = 0, unsigned int sector = 0)
{
    return vdrive_command_set_error(vdrive, code, track, sector);
}

// DOS code of a failed sector read of (track, sector).
int read_failure(vdrive_t *vdrive, int rc, unsigned int track, unsigned int sector)
{
    // An address that is not on the disk is reported first, whatever the read returned. After that
    // a negative result means not ready, and a positive one is already a DOS code.
    int code = !vdrive_block_valid(vdrive, track, sector) ? CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR
               : rc < 0                                   ? CBMDOS_IPE_NOT_READY
                                                          : rc;
    return set_error(vdrive, code, track, sector);
}

bool is_write_mode(const vdrive_buffer_t *b)
{
    return b->readmode == CBMDOS_FAM_WRITE || b->readmode == CBMDOS_FAM_APPEND;
}

// Reads the sector a sequential channel's buffer links to (or the first).
int read_file_sector(vdrive_t *vdrive, vdrive_buffer_t *b, unsigned int track, unsigned int sector)
{
    // A chain longer than the disk has blocks loops.
    unsigned int limit = 0;
    for (unsigned int t = vdrive_first_track(vdrive); t <= vdrive->num_tracks; t++) {
        int n = vdrive_sectors_in_track(vdrive, vdrive->image_format, t);
        limit += n > 0 ? (unsigned int)n : 0;
    }
    // The count runs over the whole file, so an open has to reset chain_count before its first
    // sector.
    if (++b->chain_count > limit) {
        set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
        return -1;
    }
    int rc = vdrive_read_sector(vdrive, b->buffer, track, sector);
    if (rc) {
        read_failure(vdrive, rc, track, sector);
        return -1;
    }
    b->track = (int)track;
    b->sector = (int)sector;
    // Length is the index of the last valid byte, or 0 for a full sector with a successor. A last
    // sector starting with 0 and 10 gives length 10, which is nine data bytes at 2 to 10.
    b->length = b->buffer[0] == 0 ? b->buffer[1] : 0;
    if (b->buffer[0] == 0 && b->length < 2) {
        b->length = 1;  // an empty last sector still ends the file
    }
    b->bufptr = 2;
    vdrive_set_last_read(track, sector, b->buffer);
    return 0;
}

int open_directory(vdrive_t *vdrive, unsigned int secondary, const cbmdos_command_t *cmd)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    vdrive_channel_buffer(b, 256);
    // The loop guard in read_file_sector starts anew for this channel.
    b->chain_count = 0;
    // A secondary address other than 0 delivers the raw directory sectors, starting at the header
    // block, as if they were a sequential file. Address 0 gets the formatted listing built below.
    if (secondary != 0) {
        b->mode = BUFFER_SEQUENTIAL;
        b->readmode = CBMDOS_FAM_READ;
        if (read_file_sector(vdrive, b, vdrive->header_track, vdrive->header_sector) != 0) {
            vdrive_channel_free(b);
            return VDRIVE_SERIAL_ERROR;
        }
        return VDRIVE_SERIAL_OK;
    }
    b->mode = BUFFER_DIRECTORY_READ;
    b->readmode = CBMDOS_FAM_READ;
    b->listing_dates = 0;
    const std::string &word = cmd->command;
    if (vdrive->has_part_table && word.size() >= 3 && word[1] == '=' && word[2] == 'P') {
        // Partition 255 is selected for the channel because the table is read there and not in a
        // file partition. The later refills switch back to it through the same field.
        b->partition = 255;
        if (vdrive_iec_switch_part(vdrive, b) != 0) {
            set_error(vdrive, CBMDOS_IPE_NOT_READY);
            b->mode = BUFFER_NOT_IN_USE;
            return VDRIVE_SERIAL_ERROR;
        }
        b->mode = BUFFER_PARTITION_READ;
        b->length = vdrive_dir_partition_listing_header(vdrive, (const uint8_t *)cmd->file.data(),
                                                        (unsigned int)cmd->file.size(), b);
    } else {
        if (word.size() >= 3 && word[1] == '=' && word[2] == 'T') {
            b->listing_dates = 1;
        }
        b->length = vdrive_dir_listing_header(vdrive, cmd, b);
    }
    // Listing text starts at byte 0, since this buffer has no sector link in front.
    b->bufptr = 0;
    return VDRIVE_SERIAL_OK;
}

// Expects b->slot to be the entry found by vdrive_iec_open, still lying in the channel's directory
// buffer. It is borrowed, so the failure paths drop the pointer without freeing it.
int open_read(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (!b->slot) {
        vdrive_channel_free(b);
        set_error(vdrive, CBMDOS_IPE_NOT_FOUND);
        return VDRIVE_SERIAL_ERROR;
    }
    uint8_t type = b->slot[2];
    // Reading needs a properly closed file. Relative files have their own open in vdrive_rel_open.
    if (!(type & CBMDOS_FT_CLOSED) || (type & 7) == CBMDOS_FT_REL) {
        vdrive_channel_free(b);
        return VDRIVE_SERIAL_ERROR;
    }
    vdrive_channel_buffer(b, 256);
    b->mode = BUFFER_SEQUENTIAL;
    b->chain_count = 0;
    if (read_file_sector(vdrive, b, b->slot[3], b->slot[4]) != 0) {
        vdrive_channel_free(b);
        return VDRIVE_SERIAL_ERROR;
    }
    return VDRIVE_SERIAL_OK;
}

// Prepares one of three cases: replacing a file, appending to it or creating it. On entry b->slot
// is null or borrowed from the directory buffer; on success it is a heap copy owned by the
// channel, which close_write releases. The error paths free that copy themselves, because
// vdrive_channel_free just clears the pointer.
int open_write(vdrive_t *vdrive, unsigned int secondary, const cbmdos_command_t *cmd)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (vdrive->read_only > 0) {
        set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
        // The slot points into the directory buffer here, so it is cleared and not freed.
        b->slot = nullptr;
        return VDRIVE_SERIAL_ERROR;
    }
    uint8_t *found = b->slot;
    bool replace = cmd->fulllength > 0 && cmd->full[0] == '@';
    // A replacement, asked for by a leading @ or made because the old file was never closed,
    // leaves the disk alone for now. Bytes 28 and 29 of the copied entry will take the start of
    // the new chain, while bytes 3 and 4 keep the old one until close.
    if (found && (replace || (!(found[2] & CBMDOS_FT_CLOSED) && (found[2] & 7) != CBMDOS_FT_REL))) {
        vdrive_channel_buffer(b, 256);
        memset(b->buffer, 0, 256);
        b->slot = (uint8_t *)lib_malloc(32);
        memcpy(b->slot, found, 32);
        b->slot[28] = b->slot[29] = 0;
        b->mode = BUFFER_SEQUENTIAL;
        b->bufptr = 2;
        b->update_flag = 1;
        // Track 0 means that no block is allocated yet; write_sector takes the first one when it
        // is needed.
        b->track = b->sector = 0;
        return VDRIVE_SERIAL_OK;
    }
    if (found) {
        if (cmd->readmode != CBMDOS_FAM_APPEND) {
            b->slot = nullptr;
            vdrive_channel_free(b);
            set_error(vdrive, CBMDOS_IPE_FILE_EXISTS);
            return VDRIVE_SERIAL_ERROR;
        }
        vdrive_channel_buffer(b, 256);
        b->slot = (uint8_t *)lib_malloc(32);
        memcpy(b->slot, found, 32);
        // The entry is marked open on disk during the append, and close_write sets the bit again.
        b->slot[2] &= (uint8_t)~CBMDOS_FT_CLOSED;
        unsigned int t = b->slot[3], s = b->slot[4], sectors = 0;
        std::vector<bool> visited(65536);
        b->track = b->sector = 0;
        b->bufptr = 2;
        memset(b->buffer, 0, 256);
        // Follows the chain to its end, so that the buffer, track and sector are left holding the
        // last block, ready for more data. A block met twice counts as a failed read and ends the
        // loop.
        while (t != 0) {
            int rc = visited[t * 256 + (s & 255)] || s > 255 ? -1 : vdrive_read_sector(vdrive, b->buffer, t, s);
            if (t < 256 && s < 256) {
                visited[t * 256 + s] = true;
            }
            if (rc) {
                lib_free(b->slot);
                b->slot = nullptr;
                vdrive_channel_free(b);
                set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
                return VDRIVE_SERIAL_ERROR;
            }
            sectors++;
            b->track = (int)t;
            b->sector = (int)s;
            t = b->buffer[0];
            s = b->buffer[1];
        }
        // The last block will be written again and counted then, so it is left out here. Three
        // sectors give 2, and write_sector brings the count back to 3.
        unsigned int count = sectors ? sectors - 1 : 0;
        b->slot[30] = (uint8_t)count;
        b->slot[31] = (uint8_t)(count >> 8);
        // Writing goes on behind the last used byte: an end index of 10 gives 11. A full last
        // sector gives 256, which makes the next byte store it first.
        b->bufptr = sectors ? b->buffer[1] + 1 : 2;
        if (b->bufptr < 2) {
            b->bufptr = 2;
        }
        b->mode = BUFFER_SEQUENTIAL;
    } else {
        vdrive_dir_new_entry(b, (const uint8_t *)cmd->file.data(),
                             (unsigned int)(cmd->file.size() > 16 ? 16 : cmd->file.size()),
                             (unsigned int)(cmd->filetype ? cmd->filetype : CBMDOS_FT_SEQ));
        b->track = b->sector = 0;
        // This format gets its first block now, so the entry written below already has a start
        // address. With track set, write_sector does not allocate a first block again.
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000) {
            unsigned int t = 0, s = 0;
            if (vdrive_bam_alloc_first(vdrive, &t, &s) != 0) {
                lib_free(b->slot);
                b->slot = nullptr;
                vdrive_channel_free(b);
                set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, vdrive->num_tracks + 1, 1);
                return VDRIVE_SERIAL_ERROR;
            }
            b->track = (int)t;
            b->sector = (int)s;
            b->slot[3] = (uint8_t)t;
            b->slot[4] = (uint8_t)s;
            b->slot[30] = b->slot[31] = 0;
        }
        // Length -1 looks for a free slot and may extend the directory. If the start fails, the
        // context is left with nothing to search, so the next call returns null and the same error
        // path is taken.
        vdrive_dir_search_start(vdrive, nullptr, -1, 0, &b->dir);
        if (!vdrive_dir_search_next(&b->dir)) {
            // The block reserved above has no owner without an entry and goes back to the BAM.
            if (b->track) {
                vdrive_bam_mark_free(vdrive, (unsigned int)b->track, (unsigned int)b->sector);
            }
            lib_free(b->slot);
            b->slot = nullptr;
            vdrive_channel_free(b);
            set_error(vdrive, CBMDOS_IPE_DISK_FULL);
            return VDRIVE_SERIAL_ERROR;
        }
    }
    // Copying starts at byte 2, because in slot 0 the first two bytes are the link of the
    // directory block. For a block just added by the search, this is also its first write to disk.
    memcpy(b->dir.buffer + vdrive_dir_entry_offset(&b->dir) + 2, b->slot + 2, 30);
    if (vdrive_dir_write_current(&b->dir) != 0) {
        if (b->track) {
            vdrive_bam_mark_free(vdrive, (unsigned int)b->track, (unsigned int)b->sector);
        }
        lib_free(b->slot);
        b->slot = nullptr;
        vdrive_channel_free(b);
        set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER, b->dir.track, b->dir.sector);
        return VDRIVE_SERIAL_ERROR;
    }
    // Set after the entry is on disk, so that drop_failed_write knows it has one to scratch.
    b->new_entry = found == nullptr;
    // Stores the allocations made for the entry, such as a new directory block.
    vdrive_bam_flush(vdrive);
    return VDRIVE_SERIAL_OK;
}

// Full sector (bufptr past 255) or the last one.
int write_sector(vdrive_t *vdrive, vdrive_buffer_t *b, bool full)
{
    unsigned int t, s;
    // The first block is taken as late as possible. Its address goes to bytes 28 and 29 when a
    // file is replaced and to bytes 3 and 4 otherwise, and the block count starts at 0.
    if (b->track == 0) {
        if (vdrive_bam_alloc_first(vdrive, &t, &s) != 0) {
            set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, vdrive->num_tracks + 1, 1);
            return -1;
        }
        b->track = (int)t;
        b->sector = (int)s;
        b->slot[b->update_flag ? 28 : 3] = (uint8_t)t;
        b->slot[b->update_flag ? 29 : 4] = (uint8_t)s;
        b->slot[30] = b->slot[31] = 0;
    }
    if (full) {
        t = (unsigned int)b->track;
        s = (unsigned int)b->sector;
        // The successor must be allocated before this sector is written, as its address is part of
        // the sector. When none is left, nothing is written and b->track still names the pending
        // block.
        if (vdrive_bam_alloc_next(vdrive, &t, &s) != 0) {
            set_error(vdrive, CBMDOS_IPE_ILLEGAL_SYSTEM_T_OR_S, vdrive->num_tracks + 1, 1);
            return -1;
        }
        b->buffer[0] = (uint8_t)t;
        b->buffer[1] = (uint8_t)s;
    } else {
        b->buffer[0] = 0;
        // The last sector stores the index of its final byte. Five data bytes move bufptr from 2
        // to 7, so 6 is stored; an empty file stores 1, which read_file_sector accepts as an end.
        b->buffer[1] = (uint8_t)(b->bufptr - 1);
    }
    int rc = vdrive_write_sector(vdrive, b->buffer, (unsigned int)b->track, (unsigned int)b->sector);
    if (rc) {
        if (full) {
            vdrive_bam_mark_free(vdrive, t, s);  // the next block stays unused
        }
        set_error(vdrive, rc > 0 ? rc : CBMDOS_IPE_WRITE_ERROR_VER, (unsigned int)b->track, (unsigned int)b->sector);
        return -1;
    }
    // The channel moves on after a successful write, so on failure track and sector still name the
    // block that did not reach the disk.
    if (full) {
        b->track = (int)t;
        b->sector = (int)s;
    }
    // Counts the sector just written; the number is kept in the slot and reaches the directory at
    // close.
    unsigned int blocks = (b->slot[30] | (b->slot[31] << 8)) + 1u;
    b->slot[30] = (uint8_t)blocks;
    b->slot[31] = (uint8_t)(blocks >> 8);
    return 0;
}

// A file whose data did not reach the image leaves nothing behind: the
// blocks it took are free again, and the directory entry its open made is
// scratched (a replaced file keeps its old entry and data; a file appended
// to keeps its entry open, as on the drive). The error of the failed write
// stays on the command channel.
void drop_failed_write(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    if (!b->update_flag && !b->new_entry) {
        return;
    }
    // The block that failed first: the walk along the chain stops at a free block.
    if (b->track != 0) {
        // This block is allocated but was not written, so its old content on disk could look like
        // a link. Freed beforehand, it stops the walk before those bytes are followed.
        vdrive_bam_mark_free(vdrive, (unsigned int)b->track, (unsigned int)b->sector);
    }
    vdrive_dir_free_chain(vdrive, b->slot[b->update_flag ? 28 : 3], b->slot[b->update_flag ? 29 : 4]);
    // The directory block is read again, because other entries in it may have changed since the
    // open. Type 0 marks the slot as free.
    if (b->new_entry && vdrive_read_sector(vdrive, b->dir.buffer, b->dir.track, b->dir.sector) == 0) {
        b->dir.buffer[vdrive_dir_entry_offset(&b->dir) + 2] = 0;
        vdrive_dir_write_current(&b->dir);
    }
    vdrive_bam_flush(vdrive);
}

// Finishes a written file in a fixed order: last data sector, directory entry, old chain, BAM.
// Until the entry points to the new data, the blocks of a replaced file stay allocated and cannot
// be handed out again.
int close_write(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    if (vdrive->read_only > 0) {
        set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
        return VDRIVE_SERIAL_ERROR;
    }
    int status = VDRIVE_SERIAL_OK;
    if (vdrive_iec_switch_part(vdrive, b) != 0) {
        status = VDRIVE_SERIAL_ERROR;
    } else if (b->write_failed || write_sector(vdrive, b, false) != 0) {
        drop_failed_write(vdrive, b);
        status = VDRIVE_SERIAL_ERROR;
    } else {
        unsigned int old_t = 0, old_s = 0;
        b->slot[2] |= CBMDOS_FT_CLOSED;
        if (b->update_flag) {
            // The old start address is saved before the new one takes its place, as it is needed
            // to free the old chain. Bytes 28 and 29 are cleared because they served as a
            // temporary store, and a date stamp may use byte 28 and 29 next.
            old_t = b->slot[3];
            old_s = b->slot[4];
            b->slot[3] = b->slot[28];
            b->slot[4] = b->slot[29];
            b->slot[28] = b->slot[29] = 0;
        }
        if (vdrive->has_part_table) {
            vdrive_dir_stamp_date(vdrive, b->slot);
        }
        // A fresh copy of the block keeps changes that other channels made to neighbouring entries
        // while this file was open.
        if (vdrive_read_sector(vdrive, b->dir.buffer, b->dir.track, b->dir.sector) == 0) {
            memcpy(b->dir.buffer + vdrive_dir_entry_offset(&b->dir) + 2, b->slot + 2, 30);
            if (vdrive_dir_write_current(&b->dir) != 0) {
                set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER, b->dir.track, b->dir.sector);
                status = VDRIVE_SERIAL_ERROR;
            }
        }
        if (b->update_flag && old_t) {
            vdrive_dir_free_chain(vdrive, old_t, old_s);
        }
        // A flush error is reported when nothing failed before it, so the first error stays on the
        // command channel.
        if (vdrive_bam_flush(vdrive) != 0 && status == VDRIVE_SERIAL_OK) {
            set_error(vdrive, CBMDOS_IPE_WRITE_ERROR_VER, vdrive->bam_track, vdrive->bam_sector);
            status = VDRIVE_SERIAL_ERROR;
        }
    }
    lib_free(b->slot);
    b->slot = nullptr;
    b->mode = BUFFER_NOT_IN_USE;
    b->update_flag = 0;
    b->new_entry = 0;
    b->write_failed = 0;
    return status;
}

// Called by vdrive_iec_read after the last byte of a chunk has been taken and more is to follow.
// It loads the next listing line or sector and sets bufptr to its first byte.
int refill(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    vdrive_iec_switch_part(vdrive, b);
    switch (b->mode) {
    case BUFFER_DIRECTORY_READ:
        b->length = vdrive_dir_listing_next(vdrive, b);
        break;
    case BUFFER_PARTITION_READ:
        b->length = vdrive_dir_partition_listing_next(b);
        break;
    case BUFFER_DIRECTORY_MORE_READ:
        // Continues a listing with the next drive: the channel moves to that drive, gets its
        // header line and then goes on as a normal directory listing.
        if (vdrive_select_part(vdrive, vdrive->dir_drive) != 0) {
            b->readmode = CBMDOS_FAM_EOF;
            return VDRIVE_SERIAL_EOF;
        }
        b->partition = vdrive->dir_drive;
        b->length = vdrive_dir_listing_header(vdrive, nullptr, b);
        b->mode = BUFFER_DIRECTORY_READ;
        break;
    case BUFFER_SEQUENTIAL:
        // The link is read from the buffer that is about to be overwritten. On failure the status
        // is still OK, since the byte already fetched is good; the changed readmode makes the
        // following read return an error.
        if (read_file_sector(vdrive, b, b->buffer[0], b->buffer[1]) != 0) {
            b->readmode = CBMDOS_FAM_EOF;
        }
        return VDRIVE_SERIAL_OK;
    default:
        break;
    }
    b->bufptr = 0;
    return VDRIVE_SERIAL_OK;
}

}  // namespace

// --- Channel helpers ------------------------------------------------------------------

void vdrive_channel_buffer(vdrive_buffer_t *channel, unsigned int size)
{
    if (!channel->buffer || channel->buffer_size < size) {
        lib_free(channel->buffer);
        channel->buffer = (uint8_t *)lib_calloc(1, size);
        channel->buffer_size = size;
    }
}

// Releases no memory: the buffer stays for the next open, and the slot pointer is simply dropped.
// A channel that owns its slot, as a writing one does, must free it first.
void vdrive_channel_free(vdrive_buffer_t *channel)
{
    channel->mode = BUFFER_NOT_IN_USE;
    channel->slot = nullptr;
    channel->new_entry = 0;
    channel->write_failed = 0;
}

// Brings the drive back to the partition this channel was opened in, since another channel may
// have moved it. It has to run before the channel touches the disk.
int vdrive_iec_switch_part(vdrive_t *vdrive, vdrive_buffer_t *channel)
{
    int rc = vdrive_select_part(vdrive, channel->partition);
    // On a 1581 image the channel may also belong to a partition made of a track range; a low
    // track of 0 means that it has none. Nothing is done if the range is already current.
    if (rc == 0 && vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581 && channel->part_low_track
        && ((int)vdrive->part_low_track != channel->part_low_track
            || (int)vdrive->part_high_track != channel->part_high_track)) {
        // Pending BAM changes belong to the old range and must be stored before the BAM position
        // moves.
        vdrive_bam_flush(vdrive);
        vdrive->part_low_track = (unsigned int)channel->part_low_track;
        vdrive->part_high_track = (unsigned int)channel->part_high_track;
        // The header and BAM start at sector 0 of the range's first track and the directory at
        // sector 3. A range from track 10 has its directory at 10/3.
        vdrive->bam_track = vdrive->header_track = vdrive->part_low_track;
        vdrive->bam_sector = vdrive->header_sector = 0;
        vdrive->dir_track = vdrive->part_low_track;
        vdrive->dir_sector = 3;
        vdrive_bam_locate(vdrive);
    }
    return rc;
}

int vdrive_iec_update_dirent(vdrive_t *vdrive, vdrive_buffer_t *channel)
{
    vdrive_dir_context_t *dir = &channel->dir;
    // The block is read again before the merge, so its other seven entries keep their present
    // state. Without a slot there is nothing to store, and the result is -1.
    if (!channel->slot || vdrive_read_sector(vdrive, dir->buffer, dir->track, dir->sector) != 0) {
        return -1;
    }
    memcpy(dir->buffer + vdrive_dir_entry_offset(dir) + 2, channel->slot + 2, 30);
    return vdrive_dir_write_current(dir);
}

// --- Bus operations ------------------------------------------------------------------------

void vdrive_iec_init(void)
{
    vdrive_iec_log = log_open("VDriveIEC");
}

int vdrive_iec_attach(unsigned int unit, const char *name)
{
    return machine_bus_device_attach(unit, name, vdrive_iec_read, vdrive_iec_write, vdrive_iec_open,
                                     vdrive_iec_close, vdrive_iec_flush, vdrive_iec_listen);
}

int vdrive_iec_open(vdrive_t *vdrive, const uint8_t *name, unsigned int length, unsigned int secondary,
                    cbmdos_command_t *cmd_parse_ext)
{
    if (!vdrive || secondary > 15) {
        return VDRIVE_SERIAL_NOT_PRESENT;
    }
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    // An open without a name is accepted on the command channel alone, where it turns the channel
    // to reading the status.
    if (!name || length == 0) {
        if (b->mode != BUFFER_COMMAND_CHANNEL) {
            return VDRIVE_SERIAL_NOT_PRESENT;
        }
        b->listing_more = 0;
        b->readmode = CBMDOS_FAM_READ;
        return VDRIVE_SERIAL_OK;
    }
    if (b->mode == BUFFER_COMMAND_CHANNEL) {
        b->listing_more = 0;
        int status = VDRIVE_SERIAL_OK;
        for (unsigned int i = 0; i < length; i++) {
            // A name given to the command channel is taken as command text. The bytes are just
            // collected here; with readmode set to write below, vdrive_iec_flush will run them.
            status = vdrive_iec_write(vdrive, name[i], 15);
        }
        b->readmode = CBMDOS_FAM_WRITE;
        return status;
    }
    b->listing_more = 0;
    // The status is cleared before the checks, so an error left from earlier is not mistaken for
    // one of this open.
    set_error(vdrive, CBMDOS_IPE_OK);
    if (b->mode != BUFFER_NOT_IN_USE) {
        set_error(vdrive, CBMDOS_IPE_NO_CHANNEL);
        return VDRIVE_SERIAL_ERROR;
    }
    cbmdos_command_t local;
    cbmdos_command_t *cmd = cmd_parse_ext;
    if (!cmd) {
        local.full = name;
        local.fulllength = length;
        local.secondary = (int)secondary;
        local.mode = 2;
        local.drive = -1;
        int rc = cbmdos_parse_command(&local);
        if (rc) {
            set_error(vdrive, rc);
            return VDRIVE_SERIAL_ERROR;
        }
        cmd = &local;
    }
    // Handled before a drive number is resolved, because open_directory assigns the partition
    // itself.
    if (vdrive->has_part_table && length >= 3 && name[1] == '=' && name[2] == 'P') {
        b->readmode = CBMDOS_FAM_READ;
        return open_directory(vdrive, secondary, cmd);
    }
    vdrive->dir_drives_left = 1;
    int drive = cmd->drive;
    bool listing = name[0] == '$';
    if (listing) {
        if (drive >= 0) {
            vdrive->dir_drive = drive;
        } else {
            // With no drive given, a partitioned image uses 0 and the others use the drive listed
            // last. A bare listing request, with no colon and no pattern, covers two drives on an
            // image without a partition table.
            drive = vdrive->has_part_table ? 0 : vdrive->dir_drive;
            if (!cmd->colon && cmd->file.empty() && !vdrive->has_part_table) {
                vdrive->dir_drives_left = 2;
            }
        }
    } else if (drive < 0) {
        drive = 0;
    }
    if (drive == 255) {
        return VDRIVE_SERIAL_ERROR;
    }
    if (!vdrive_part_is_valid(vdrive, drive)) {
        set_error(vdrive, CBMDOS_IPE_NOT_READY, vdrive->header_track, vdrive->header_sector);
        return VDRIVE_SERIAL_ERROR;
    }
    b->partition = vdrive_resolve_part(vdrive, drive);
    b->chain_count = 0;
    if (name[0] == '#') {
        vdrive_channel_buffer(b, 256);
        b->mode = BUFFER_MEMORY_BUFFER;
        // Reading starts at byte 1, and length 256 lets it run up to byte 255. The buffer is not
        // cleared, so old content stays readable.
        b->bufptr = 1;
        b->length = 256;
        b->partition = vdrive->has_part_table ? vdrive_resolve_part(vdrive, 0) : b->partition;
        return VDRIVE_SERIAL_OK;
    }
    b->update_flag = 0;
    int start_part = vdrive->current_part;
    // The path is resolved on a copy that carries the drive chosen above, and the command itself
    // keeps its own drive number.
    cbmdos_command_t path_cmd = *cmd;
    path_cmd.drive = drive;
    int rc = vdrive_resolve_path(vdrive, &path_cmd);
    if (rc) {
        set_error(vdrive, rc);
        return VDRIVE_SERIAL_ERROR;
    }
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1581) {
        // The track range reached by the path is remembered, so vdrive_iec_switch_part can return
        // to it for later bytes.
        b->part_low_track = (int)vdrive->part_low_track;
        b->part_high_track = (int)vdrive->part_high_track;
    } else {
        b->part_low_track = b->part_high_track = 0;
    }
    int status;
    if (listing) {
        b->readmode = CBMDOS_FAM_READ;
        status = open_directory(vdrive, secondary, cmd);
    } else {
        unsigned int flen = (unsigned int)(cmd->file.size() > 16 ? 16 : cmd->file.size());
        // The type narrows the search for reading and appending to non-relative files. Other modes
        // look at all types, since a file of another type under the same name also stands in the
        // way of a new one.
        unsigned int filter = (cmd->readmode == CBMDOS_FAM_READ || cmd->readmode == CBMDOS_FAM_APPEND)
                                  && cmd->filetype != CBMDOS_FT_REL ? (unsigned int)cmd->filetype : 0;
        uint8_t *entry = nullptr;
        if (vdrive_dir_search_start(vdrive, (const uint8_t *)cmd->file.data(), (int)flen, filter, &b->dir) == 0) {
            // Entries of type DEL are passed over, and the search goes on behind them.
            while ((entry = vdrive_dir_search_next(&b->dir)) != nullptr && (entry[2] & 7) == CBMDOS_FT_DEL) {
            }
        }
        b->readmode = cmd->readmode;
        // From here the slot points into b->dir.buffer and is not owned by the channel; open_write
        // replaces it with a copy of its own.
        b->slot = entry;
        if ((entry && (entry[2] & 7) == CBMDOS_FT_REL) || (!entry && cmd->filetype == CBMDOS_FT_REL)) {
            // A record length given in the command has to equal the one in byte 23 of the entry; 0
            // means that none was given and accepts any.
            if (entry && cmd->recordlength && cmd->recordlength != entry[23]) {
                b->slot = nullptr;
                set_error(vdrive, CBMDOS_IPE_NO_RECORD);
                status = VDRIVE_SERIAL_ERROR;
            } else {
                status = vdrive_rel_open(vdrive, secondary, cmd);
            }
        } else if (b->readmode != CBMDOS_FAM_READ) {
            status = open_write(vdrive, secondary, cmd);
        } else {
            status = open_read(vdrive, secondary);
        }
    }
    // Resolving the path may have moved the drive to another directory. If the partition is
    // unchanged, its own directory is made current again; the channel keeps what it needs in its
    // fields.
    if (vdrive->current_part == start_part || start_part < 0) {
        vdrive_restore_directory(vdrive, vdrive->current_part);
    }
    return status;
}

int vdrive_iec_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary)
{
    if (!vdrive || secondary > 15) {
        return VDRIVE_SERIAL_NOT_PRESENT;
    }
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (b->mode != BUFFER_COMMAND_CHANNEL && b->mode != BUFFER_NOT_IN_USE) {
        if (!vdrive->image) {
            int rc = vdrive_iec_switch_part(vdrive, b);
            if (rc) {
                set_error(vdrive, rc);
                return VDRIVE_SERIAL_ERROR;
            }
        }
        if (vdrive->read_only > 0) {
            set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON);
            return VDRIVE_SERIAL_ERROR;
        }
    }
    switch (b->mode) {
    case BUFFER_NOT_IN_USE:
        return VDRIVE_SERIAL_NOT_PRESENT;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_PARTITION_READ:
    case BUFFER_DIRECTORY_MORE_READ:
        set_error(vdrive, CBMDOS_IPE_NOT_WRITE);
        return VDRIVE_SERIAL_ERROR;
    case BUFFER_SEQUENTIAL:
        if (!is_write_mode(b)) {
            return VDRIVE_SERIAL_ERROR;
        }
        // After a failed sector all further bytes are refused, and close_write then removes what
        // was stored.
        if (b->write_failed) {
            return VDRIVE_SERIAL_ERROR;
        }
        // A full buffer is written when the next byte arrives, not when it fills. A file of 254
        // bytes fills 2 to 255 and leaves bufptr at 256, so close can store it as the last sector
        // and no empty one follows.
        if (b->bufptr > 255) {
            if (vdrive_iec_switch_part(vdrive, b) != 0) {
                return VDRIVE_SERIAL_ERROR;
            }
            if (write_sector(vdrive, b, true) != 0) {
                b->write_failed = 1;
                return VDRIVE_SERIAL_ERROR;
            }
            b->bufptr = 2;
        }
        b->buffer[b->bufptr++] = data;
        return VDRIVE_SERIAL_OK;
    case BUFFER_MEMORY_BUFFER:
        // Writing is not bounded by the read end an earlier B-R set.
        b->buffer[b->bufptr & 255] = data;
        // Writing wraps from byte 255 to byte 0, while a read that reaches its end goes back to
        // byte 1.
        b->bufptr = (b->bufptr + 1) & 255;
        return VDRIVE_SERIAL_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_write(vdrive, data, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // In read mode the buffer holds a status text, so the first command byte starts again at 0
        // and overwrites it.
        if (b->readmode == CBMDOS_FAM_READ) {
            b->bufptr = 0;
            b->readmode = CBMDOS_FAM_WRITE;
        }
        // A command holds at most 256 bytes; further ones are refused and those collected stay.
        if (b->bufptr > 255) {
            return VDRIVE_SERIAL_ERROR;
        }
        b->buffer[b->bufptr++] = data;
        return VDRIVE_SERIAL_OK;
    default:
        log_fatal(vdrive_iec_log, "Fatal: Unknown write mode.");
        exit(-1);
    }
}

int vdrive_iec_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary)
{
    if (!vdrive || secondary > 15) {
        return VDRIVE_SERIAL_NOT_PRESENT;
    }
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    switch (b->mode) {
    case BUFFER_NOT_IN_USE:
        return VDRIVE_SERIAL_EOF | VDRIVE_SERIAL_ERROR;
    case BUFFER_MEMORY_BUFFER:
        *data = b->buffer[b->bufptr & 255];
        b->bufptr++;
        // The end of data is signalled together with the last byte, and the pointer returns to 1
        // so the buffer can be read again.
        if (b->bufptr >= b->length || b->bufptr > 255) {
            b->bufptr = 1;
            return VDRIVE_SERIAL_EOF;
        }
        return VDRIVE_SERIAL_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_read(vdrive, data, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // A pointer beyond the length means the message was read to its end, so the OK status is
        // set before the next byte is fetched. The byte at index length is the last one and
        // carries the end signal.
        if (b->bufptr > b->length) {
            set_error(vdrive, CBMDOS_IPE_OK);
        }
        *data = b->buffer[b->bufptr];
        if (b->bufptr++ == b->length) {
            return VDRIVE_SERIAL_EOF;
        }
        return VDRIVE_SERIAL_OK;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_PARTITION_READ:
    case BUFFER_DIRECTORY_MORE_READ:
    case BUFFER_SEQUENTIAL: {
        // After the end or a failed refill the readmode is no longer read, and further calls get a
        // filler byte with an error.
        if (b->readmode != CBMDOS_FAM_READ) {
            *data = 0xc7;
            return VDRIVE_SERIAL_ERROR;
        }
        *data = b->buffer[b->bufptr & 255];
        // A length other than 0 is the index of the last byte: with 6, the byte at 6 ends the
        // chunk. Length 0 stands for a full sector that ends at byte 255.
        bool chunk_end = (b->length != 0 && b->bufptr >= b->length) || (b->length == 0 && b->bufptr >= 255);
        if (!chunk_end) {
            b->bufptr++;
            return VDRIVE_SERIAL_OK;
        }
        bool listing = b->mode != BUFFER_SEQUENTIAL;
        // The end is reported with the last byte if no listing text is pending and the chunk is a
        // listing or a last sector. A full sector always has a successor and goes on to refill.
        if (!b->listing_more && (listing || b->length != 0)) {
            b->bufptr = 0;
            b->readmode = CBMDOS_FAM_EOF;
            return VDRIVE_SERIAL_EOF;
        }
        return refill(vdrive, b);
    }
    default:
        log_error(vdrive_iec_log, "Fatal: unknown buffermode on floppy-read.");
        return VDRIVE_SERIAL_OK;
    }
}

int vdrive_iec_close(vdrive_t *vdrive, unsigned int secondary)
{
    if (!vdrive || secondary > 15) {
        return VDRIVE_SERIAL_NOT_PRESENT;
    }
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    switch (b->mode) {
    case BUFFER_NOT_IN_USE:
        return VDRIVE_SERIAL_OK;
    case BUFFER_SEQUENTIAL:
        if (is_write_mode(b)) {
            // Files open for writing need the long way, as their last sector and entry are still
            // in memory. The other buffer modes below just give up the channel.
            return close_write(vdrive, b);
        }
        vdrive_channel_free(b);
        return VDRIVE_SERIAL_OK;
    case BUFFER_DIRECTORY_READ:
    case BUFFER_PARTITION_READ:
    case BUFFER_DIRECTORY_MORE_READ:
    case BUFFER_MEMORY_BUFFER:
        vdrive_channel_free(b);
        return VDRIVE_SERIAL_OK;
    case BUFFER_RELATIVE:
        return vdrive_rel_close(vdrive, secondary);
    case BUFFER_COMMAND_CHANNEL:
        // An error that nobody has begun to read stays for the next reader.
        if (vdrive->last_error == CBMDOS_IPE_OK || vdrive->last_error == CBMDOS_IPE_DOS_VERSION
            || b->readmode != CBMDOS_FAM_READ || b->bufptr != 0) {
            set_error(vdrive, CBMDOS_IPE_OK);
        }
        return VDRIVE_SERIAL_OK;
    default:
        log_error(vdrive_iec_log, "Fatal: unknown floppy-close-mode: %u.", (unsigned int)b->mode);
        return VDRIVE_SERIAL_OK;
    }
}

void vdrive_iec_flush(vdrive_t *vdrive, unsigned int secondary)
{
    if (!vdrive || secondary != 15) {
        return;
    }
    vdrive_buffer_t *b = &vdrive->buffers[15];
    if (b->mode != BUFFER_COMMAND_CHANNEL || b->readmode != CBMDOS_FAM_WRITE || b->bufptr == 0) {
        return;
    }
    // The command is copied out and the pointer reset first, because running it may put a status
    // text into this same buffer. The reset also keeps a second flush from running the command
    // again.
    std::vector<uint8_t> command(b->buffer, b->buffer + b->bufptr);
    b->bufptr = 0;
    vdrive_command_execute(vdrive, command.data(), (unsigned int)command.size());
}

void vdrive_iec_listen(vdrive_t *vdrive, unsigned int secondary)
{
    // Relative files are the one mode that has work to do at a listen; the others ignore it.
    if (vdrive && secondary < 16 && vdrive->buffers[secondary].mode == BUFFER_RELATIVE) {
        vdrive_rel_listen(vdrive, secondary);
    }
}
