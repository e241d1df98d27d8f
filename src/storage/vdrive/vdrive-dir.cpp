// Directory entries of the current directory: search, free slots (extending
// the directory), removal, date stamps and the CMD partition directory.
//
// A search remembers every block it has read; a link to one of them ends the
// search as a read failure, so a looping chain cannot hang the drive.
#include <cstring>
#include <ctime>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

// Walks the directory chain block by block and hands out pointers to 32-byte entries inside the
// context's own buffer. A start function stores the search key and position, and its matching next
// function steps through the slots until an entry fits or the chain ends. Buffer, track, sector
// and slot in the context stand for the current block, so a caller changes the returned entry in
// place and then calls vdrive_dir_write_current. A negative name length turns the file search into
// a hunt for a free slot, which may add a block. Removal needs the context to be still standing on
// the found entry.
log_t vdrive_dir_log = LOG_DEFAULT;

namespace {

// Tests and sets one bit per sector: sector 19 is bit 3 of byte 2 in its track's row. An address
// above 255 counts as already met, which keeps the index inside the map and makes the walk stop.
bool seen(vdrive_dir_context_t *dir, unsigned int track, unsigned int sector)
{
    if (track > 255 || sector > 255) {
        return true;
    }
    uint8_t &byte = dir->seen[track][sector / 8];
    uint8_t bit = (uint8_t)(1u << (sector % 8));
    if (byte & bit) {
        return true;
    }
    byte |= bit;
    return false;
}

// Packs year, month, day, hour and minute so that a later date gives a larger number. For 95, 3,
// 10 at 14:30 the day part is 95 * 512 + 3 * 32 + 10 = 48746; shifted by 11 bits and joined with
// 14 * 64 + 30 = 926, the key is 99832734.
uint32_t date_key(const uint8_t *entry)
{
    uint32_t day = (uint32_t)entry[25] * 512u + (uint32_t)entry[26] * 32u + entry[27];
    return (day << 11) | ((uint32_t)entry[28] * 64u) | entry[29];
}

unsigned int dir_interleave(const vdrive_t *vdrive)
{
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1581:
    case VDRIVE_IMAGE_FORMAT_4000:
        return 1;
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_2040:
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
    case VDRIVE_IMAGE_FORMAT_9000:
        return 3;
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Using interleave 3.", vdrive->image_format);
        return 3;
    }
}

// Counts a new directory block in a native subdirectory's entry in its parent.
void count_in_parent(vdrive_t *vdrive)
{
    uint8_t header[256], parent[256];
    if (vdrive_read_sector(vdrive, header, vdrive->header_track, vdrive->header_sector) != 0) {
        return;
    }
    // Bytes 36 to 38 of the subdirectory's header give the parent block and the position of this
    // directory's type byte in it. With position 2 the block count lies at bytes 30 and 31, low
    // byte first.
    unsigned int pt = header[36], ps = header[37], off = header[38];
    if (pt == 0 || off < 2 || off + 30 > 255 || vdrive_read_sector(vdrive, parent, pt, ps) != 0) {
        return;
    }
    unsigned int blocks = parent[off + 28] | (parent[off + 29] << 8);
    blocks++;
    parent[off + 28] = (uint8_t)blocks;
    parent[off + 29] = (uint8_t)(blocks >> 8);
    vdrive_write_sector(vdrive, parent, pt, ps);
}

// Links a new block after the last one of the directory; 1 when done.
bool extend_directory(vdrive_dir_context_t *dir)
{
    vdrive_t *vdrive = dir->vdrive;
    unsigned int t = dir->track, s = 0;
    int m = vdrive_sectors_in_track(vdrive, vdrive->image_format, t);
    bool found = false;
    if (m > 0) {
        // The scan begins one interleave step away from the last block and wraps round the track,
        // so a free sector is found wherever it lies. The first sector that can be marked used is
        // taken.
        unsigned int start = vdrive_bam_step_sector(vdrive, t, dir->sector, dir_interleave(vdrive));
        for (unsigned int i = 0; i < (unsigned int)m; i++) {
            unsigned int c = (start + i) % (unsigned int)m;
            if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000 && t == 1 && c < 64) {
                continue;
            }
            if (vdrive_bam_mark_used(vdrive, t, c)) {
                s = c;
                found = true;
                break;
            }
        }
    }
    // With no sector left on this track, the formats 9000 and 4000 may continue on another one;
    // for the others the directory is full.
    if (!found) {
        if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_9000 && vdrive->image_format != VDRIVE_IMAGE_FORMAT_4000) {
            return false;
        }
        s = dir->sector;
        if (vdrive_bam_alloc_next_step(vdrive, &t, &s, dir_interleave(vdrive)) != 0) {
            return false;
        }
    }
    // The link is written while buffer, track and sector still describe the old last block. If
    // that fails, the new block is given back and the end mark returns to the buffer, so the
    // context still matches the disk chain.
    dir->buffer[0] = (uint8_t)t;
    dir->buffer[1] = (uint8_t)s;
    if (vdrive_write_sector(vdrive, dir->buffer, dir->track, dir->sector) != 0) {
        vdrive_bam_mark_free(vdrive, t, s);
        dir->buffer[0] = 0;
        dir->buffer[1] = 0xff;
        return false;
    }
    // The new block is so far empty in memory and not yet written. The caller has to fill slot 0
    // and store it with vdrive_dir_write_current.
    memset(dir->buffer, 0, 256);
    dir->buffer[1] = 0xff;
    dir->track = t;
    dir->sector = s;
    seen(dir, t, s);
    dir->slot = 0;
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000
        && (vdrive->header_track != 1 || vdrive->header_sector != 1)) {
        count_in_parent(vdrive);
    }
    return true;
}

// The search key and a fresh chain walk that reads a block first (slot 7).
void start_search(vdrive_dir_context_t *dir, vdrive_t *vdrive, const uint8_t *name, int length,
                  unsigned int type)
{
    dir->vdrive = vdrive;
    dir->find_length = length;
    dir->find_type = type;
    // A negative length asks for free slots and has no name, so it is passed on as length 0.
    cbmdos_name_slot_fill(dir->find_name, name, length > 0 ? (unsigned int)length : 0);
    memset(dir->seen, 0, sizeof dir->seen);
    dir->slot = 7;
}

// Moves to the next entry slot; after the last one (slot 7) reads the next
// block of the chain. 0: on an entry; 1: the chain ends; -1: the chain is
// broken (a block met twice or unreadable), logged where `report` is set.
int step_slot(vdrive_dir_context_t *dir, bool report)
{
    if (dir->slot != 7) {
        dir->slot++;
        return 0;
    }
    unsigned int t = dir->buffer[0], s = dir->buffer[1];
    if (t == 0) {
        return 1;
    }
    if (seen(dir, t, s) || vdrive_read_sector(dir->vdrive, dir->buffer, t, s) != 0) {
        if (report) {
            log_error(vdrive_dir_log, "Directory chain broken at %u/%u.", t, s);
        }
        return -1;
    }
    dir->track = t;
    dir->sector = s;
    dir->slot = 0;
    return 0;
}

}  // namespace

int vdrive_dir_search_start(vdrive_t *vdrive, const uint8_t *name, int length, unsigned int type,
                            vdrive_dir_context_t *dir)
{
    start_search(dir, vdrive, name, length, type);
    dir->date_low = 0;
    dir->date_high = 0xffffffffu;
    dir->track = vdrive->header_track;
    dir->sector = vdrive->header_sector;
    seen(dir, dir->track, dir->sector);
    if (vdrive_read_sector(vdrive, dir->buffer, dir->track, dir->sector) != 0) {
        dir->buffer[0] = 0;
        dir->slot = 8;  // nothing to search
        return CBMDOS_IPE_NOT_READY;
    }
    // These formats get their directory start from the drive's fields, placed over the header's
    // link bytes in memory. Format 4000 follows the link that the header block itself holds.
    if (vdrive->image_format != VDRIVE_IMAGE_FORMAT_4000) {
        dir->buffer[0] = (uint8_t)vdrive->dir_track;
        dir->buffer[1] = (uint8_t)vdrive->dir_sector;
    }
    return 0;
}

uint8_t *vdrive_dir_search_next(vdrive_dir_context_t *dir)
{
    vdrive_t *vdrive = dir->vdrive;
    if (!vdrive || dir->slot > 7) {
        return nullptr;
    }
    for (;;) {
        int step = step_slot(dir, true);
        // Growing the directory is tried when the chain ends properly (1) but not when it is
        // broken (-1), because a new block must hang on a known last one.
        if (step > 0 && dir->find_length < 0 && extend_directory(dir)) {
            return dir->buffer + 0;
        }
        if (step != 0) {
            dir->slot = 8;
            return nullptr;
        }
        // The result points into dir->buffer and goes stale once a later step reads the next
        // block.
        uint8_t *entry = dir->buffer + dir->slot * 32;
        if (dir->find_length < 0) {
            if (entry[2] == 0) {
                return entry;
            }
            continue;
        }
        if (entry[2] == 0) {
            continue;
        }
        if (dir->find_type && (entry[2] & 7) != dir->find_type) {
            continue;
        }
        if (!cbmdos_name_matches(dir->find_name, entry + 5)) {
            continue;
        }
        // Both date limits are inclusive; the start function sets them to the full range, and a
        // caller may narrow them before the first step.
        uint32_t key = date_key(entry);
        if (key < dir->date_low || key > dir->date_high) {
            continue;
        }
        return entry;
    }
}

int vdrive_dir_write_current(vdrive_dir_context_t *dir)
{
    return vdrive_write_sector(dir->vdrive, dir->buffer, dir->track, dir->sector);
}

void vdrive_dir_free_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    uint8_t buf[256];
    // Each block is freed before its link is read, and a block that is already free ends the walk.
    // A chain that loops back therefore stops at the first repeated block.
    while (track != 0) {
        if (!vdrive_block_valid(vdrive, track, sector) || !vdrive_bam_mark_free(vdrive, track, sector)) {
            break;
        }
        if (vdrive_read_sector(vdrive, buf, track, sector) != 0) {
            break;
        }
        track = buf[0];
        sector = buf[1];
    }
}

int vdrive_dir_remove_entry(vdrive_dir_context_t *dir)
{
    vdrive_t *vdrive = dir->vdrive;
    uint8_t *entry = dir->buffer + dir->slot * 32;
    // The chains are freed while the entry still holds their start addresses. A failed flush does
    // not keep the entry from being cleared, but the result is then -1.
    vdrive_dir_free_chain(vdrive, entry[3], entry[4]);
    if (entry[21] != 0) {
        vdrive_rel_free_side_sectors(vdrive, entry[21], entry[22]);
    }
    int bam = vdrive_bam_flush(vdrive);
    entry[2] = 0;
    return vdrive_dir_write_current(dir) != 0 || bam != 0 ? -1 : 0;
}

void vdrive_dir_stamp_date(vdrive_t *, uint8_t *entry)
{
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    // The year keeps two digits, so 2005, stored by the C library as 105, becomes 5. Months count
    // from 0 there and from 1 in the entry.
    entry[25] = (uint8_t)(tm_now.tm_year % 100);
    entry[26] = (uint8_t)(tm_now.tm_mon + 1);
    entry[27] = (uint8_t)tm_now.tm_mday;
    entry[28] = (uint8_t)tm_now.tm_hour;
    entry[29] = (uint8_t)tm_now.tm_min;
}

void vdrive_dir_new_entry(vdrive_buffer_t *channel, const uint8_t *name, unsigned int length, unsigned int type)
{
    // The old slot is released here, so it must be null or heap memory, not a pointer into a
    // directory buffer.
    lib_free(channel->slot);
    channel->slot = (uint8_t *)lib_calloc(1, 32);
    cbmdos_name_slot_fill(channel->slot + 5, name, length);
    channel->slot[2] = (uint8_t)type;
    vdrive_channel_buffer(channel, 256);
    memset(channel->buffer, 0, 256);
    channel->mode = BUFFER_SEQUENTIAL;
    // Data begins at byte 2, behind the two link bytes of a sector.
    channel->bufptr = 2;
}

void vdrive_dir_spaces_for_shifted(uint8_t *buffer, unsigned int length)
{
    for (unsigned int i = 0; i < length; i++) {
        if (buffer[i] == 0xa0) {
            buffer[i] = 0x20;
        }
    }
}

// --- CMD partition directory -----------------------------------------------------------

int vdrive_dir_partition_search_start(vdrive_t *vdrive, const uint8_t *name, int length, unsigned int type,
                                      vdrive_dir_context_t *dir)
{
    start_search(dir, vdrive, name, length, type);
    memset(dir->buffer, 0, 256);
    // A made-up link to track 1, sector 0 lets the first step read the table like any other chain.
    // A read failure thus shows up as an empty result of the next function, not here.
    dir->buffer[0] = 1;
    dir->buffer[1] = 0;
    return 0;
}

uint8_t *vdrive_dir_partition_search_next(vdrive_dir_context_t *dir)
{
    vdrive_t *vdrive = dir->vdrive;
    if (!vdrive || dir->slot > 7) {
        return nullptr;
    }
    for (;;) {
        if (step_slot(dir, false) != 0) {
            dir->slot = 8;
            return nullptr;
        }
        uint8_t *entry = dir->buffer + dir->slot * 32;
        if (entry[2] == 0) {
            continue;
        }
        // The whole type byte is compared here, unlike the low three bits in the file search. A
        // negative length accepts any name.
        if (dir->find_type && entry[2] != dir->find_type) {
            continue;
        }
        if (dir->find_length >= 0 && !cbmdos_name_matches(dir->find_name, entry + 5)) {
            continue;
        }
        return entry;
    }
}
