// The block allocation map of the selected drive or partition: where its
// blocks lie, how a track's entry looks, allocation, freeing, the free count,
// the empty BAM of a new disk and writing changed blocks back.
//
// Entry addresses come from the image (track ranges of 8050/8250/9000 BAM
// blocks, partition sizes), so every one is checked against the buffer; a
// miss means "no entry" and the block counts as used.
#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// The `offset` is a byte position in the BAM buffer, so 272 falls in block 272 / 256 = 1. State 1
// makes vdrive_bam_flush write the block, and also stops vdrive_bam_load_block from reading over
// the change.
void mark_modified(vdrive_t *vdrive, unsigned int offset)
{
    unsigned int k = offset / 256;
    // The state, track and sector arrays are used up to index 32, so a block number beyond that is
    // dropped here.
    if (k < 33) {
        vdrive->bam_state[k] = 1;
    }
}

void set_location(vdrive_t *vdrive, unsigned int k, unsigned int track, unsigned int sector)
{
    vdrive->bam_tracks[k] = (int)track;
    vdrive->bam_sectors[k] = (int)sector;
}

// Counts whole 256-byte blocks and caps them at 33, the number of slots that vdrive_bam_locate
// resets. A trailing partial block is not counted.
unsigned int block_count(const vdrive_t *vdrive)
{
    unsigned int n = vdrive->bam_size / 256;
    return n > 33 ? 33 : n;
}

// The blocks lie in consecutive sectors starting at bam_sector. Loading and flushing call this
// again, so the locations follow the current bam_track and bam_sector and not those that held when
// the buffer was set up.
void locate_1581(vdrive_t *vdrive)
{
    for (unsigned int k = 0; k < 3 && k < block_count(vdrive); k++) {
        set_location(vdrive, k, vdrive->bam_track, vdrive->bam_sector + k);
    }
}

// Bitmap span in bytes of one entry.
// True for the disk formats that keep a BAM on the image.
bool disk_format(unsigned int f)
{
    // Loading and flushing use this as their gate: a format that is not listed is logged and
    // causes no sector access.
    switch (f) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_1581:
    case VDRIVE_IMAGE_FORMAT_2040:
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
    case VDRIVE_IMAGE_FORMAT_4000:
    case VDRIVE_IMAGE_FORMAT_9000: return true;
    default: return false;
    }
}

// This leaves out the byte in front of the bitmap. One byte covers eight sectors, so 3 bytes reach
// sector 23, 4 reach sector 31, 5 reach sector 39 and 32 reach sector 255. bam_op rejects sectors
// beyond that span.
unsigned int bitmap_bytes(unsigned int f)
{
    switch (f) {
    case VDRIVE_IMAGE_FORMAT_1581: return 5;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
    case VDRIVE_IMAGE_FORMAT_9000: return 4;
    case VDRIVE_IMAGE_FORMAT_4000: return 32;
    default: return 3;
    }
}

// An entry with its bitmap inside [lo, hi) of the buffer, else -1.
int checked(const vdrive_t *vdrive, unsigned int entry, unsigned int lo, unsigned int hi)
{
    // `end` is exclusive and includes the leading byte. For track 35 on a 1541 the entry is 140
    // and the end is 140 + 1 + 3 = 144, which just fits the limit of 144.
    unsigned int end = entry + 1 + bitmap_bytes(vdrive->image_format);
    if (entry < lo || end > hi || end > vdrive->bam_size) {
        return -1;
    }
    return (int)entry;
}

// The entry of a track in a BAM block that carries a track range (8050,
// 8250, 9000): blocks are tried from 1 upward.
int ranged_entry(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    unsigned int f = vdrive->image_format;
    // Block 0 carries no track range, hence the start at 1. If the buffer holds no whole block the
    // subtraction wraps, but the second loop condition still ends the search at once.
    unsigned int last = f == VDRIVE_IMAGE_FORMAT_8050 ? 2 : f == VDRIVE_IMAGE_FORMAT_8250 ? 4 : block_count(vdrive) - 1;
    for (unsigned int k = 1; k <= last && k < block_count(vdrive); k++) {
        // The range bytes can be read only once the block is in the buffer, so a lookup may cause
        // disk reads. A failed read ends the search as "no entry".
        if (vdrive_bam_load_block(vdrive, k) != 0) {
            return -1;
        }
        const uint8_t *b = vdrive->bam + 256 * k;
        unsigned int low = b[4], high = b[5];
        // `low` is inclusive and `high` exclusive: with ranges 1 to 51 and 51 to 78, track 51
        // belongs to the second block.
        if (track < low || track >= high) {
            continue;
        }
        unsigned int start = 256 * k;
        if (f == VDRIVE_IMAGE_FORMAT_9000) {
            unsigned int groups = (vdrive->image ? vdrive->image->sectors : 0) / 32;
            // Each 32-sector group has its own 5-byte entry, and the entries of a track lie side
            // by side. With 128 sectors there are 4 groups, so for track low + 2 and sector 70 the
            // offset in the block is 16 + 5 * 4 * 2 + 5 * 2 = 66.
            return checked(vdrive, start + 16 + 5 * groups * (track - low) + 5 * (sector / 32), start + 16, start + 256);
        }
        // One 5-byte entry per track follows the 6-byte block head. Track 53 in block 2 with low
        // 51 gives 512 + 6 + 10 = 528.
        return checked(vdrive, start + 6 + 5 * (track - low), start + 6, start + 256);
    }
    return -1;
}

// Byte of the free count of a track, or -1 (native keeps none).
int count_offset(const vdrive_t *vdrive, int entry, unsigned int track)
{
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000) {
        return -1;
    }
    // The second side keeps its counts apart from its bitmaps, at the end of block 0: track 36 is
    // at 221 and track 70 at 255. The other formats hold the count in the entry's first byte.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571 && track > 35) {
        return (int)(185 + track);
    }
    return entry;
}

// bam_op calls this only after a bit has really flipped, which keeps the stored count in step with
// the bitmap. A track without a count, or a count outside the buffer, is left alone.
void add_free_count(vdrive_t *vdrive, int entry, unsigned int track, int delta)
{
    int c = count_offset(vdrive, entry, track);
    if (c < 0 || (unsigned int)c >= vdrive->bam_size) {
        return;
    }
    vdrive->bam[c] = (uint8_t)(vdrive->bam[c] + delta);
    mark_modified(vdrive, (unsigned int)c);
}

enum bam_op_t { BAM_ALLOC, BAM_FREE, BAM_TEST };

// For BAM_ALLOC and BAM_FREE the result is 1 when the bit changed and 0 when it did not, including
// when there is no entry. For BAM_TEST it is 1 for used, 0 for free and -1 for a 1571 track above
// 70.
int bam_op(vdrive_t *vdrive, unsigned int track, unsigned int sector, bam_op_t op)
{
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_1571 && track > 70) {
        return op == BAM_TEST ? -1 : 0;
    }
    if (!vdrive->bam) {
        return op == BAM_TEST ? 1 : 0;
    }
    unsigned int bit = sector % 8;
    // The native format stores the lowest sector in the highest bit. Sector 10 is in bitmap byte 1
    // in both layouts, but under mask 0x04 normally and 0x20 here.
    if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_4000) {
        bit = 7 - bit;
    }
    int entry = vdrive_bam_track_entry(vdrive, track, sector);
    if (entry < 0) {
        return op == BAM_TEST ? 1 : 0;
    }
    // On the 9000 the entry already selects the 32-sector group, so just the remainder indexes the
    // bitmap: sector 70 is sector 6 of group 2. The bit number needs no change, as 32 is a
    // multiple of 8.
    unsigned int s = vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000 ? sector % 32 : sector;
    // Without this test a sector that is too high would reach into the next track's entry. With a
    // 3-byte bitmap, sector 24 gives byte index 3 and is refused.
    if (s / 8 >= bitmap_bytes(vdrive->image_format)) {
        return op == BAM_TEST ? 1 : 0;
    }
    unsigned int byte = (unsigned int)entry + 1 + s / 8;
    // The block is taken from the bitmap byte and not from the entry, because the two can differ:
    // track 36 of a 1571 has its entry at 255 in block 0 but its bitmap at 256 in block 1.
    if (vdrive_bam_load_block(vdrive, byte / 256) != 0) {
        return op == BAM_TEST ? 1 : 0;
    }
    int c = count_offset(vdrive, entry, track);
    // The count's block must be loaded before anything changes. Otherwise the bitmap could change
    // without its count, or an unread block could be flagged as modified and later be flushed with
    // empty contents.
    if (c >= 0 && vdrive_bam_load_block(vdrive, (unsigned int)c / 256) != 0) {
        return op == BAM_TEST ? 1 : 0;
    }
    // A set bit means the block is free, so allocating clears the bit and freeing sets it.
    bool is_free = (vdrive->bam[byte] >> bit) & 1;
    switch (op) {
    case BAM_TEST:
        return is_free ? 0 : 1;
    case BAM_ALLOC:
        // Refusing a block that is already used lets scan_track and claim test and allocate in a
        // single call, and keeps the count from being lowered twice.
        if (!is_free) {
            return 0;
        }
        vdrive->bam[byte] &= (uint8_t)~(1u << bit);
        mark_modified(vdrive, byte);
        add_free_count(vdrive, entry, track, -1);
        return 1;
    case BAM_FREE:
        if (is_free) {
            return 0;
        }
        vdrive->bam[byte] |= (uint8_t)(1u << bit);
        mark_modified(vdrive, byte);
        add_free_count(vdrive, entry, track, +1);
        return 1;
    }
    return 0;
}

// Sectors of a track as the BAM code sees them (0 when the track has none).
unsigned int track_sectors(vdrive_t *vdrive, unsigned int track)
{
    int n = vdrive_sectors_in_track(vdrive, vdrive->image_format, track);
    return n > 0 ? (unsigned int)n : 0;
}

// First free sector of a track from `start`, wrapping within each group of
// `span` sectors and then over the groups; allocates it.
bool scan_track(vdrive_t *vdrive, unsigned int track, unsigned int start, unsigned int *sector)
{
    // A track that has no sectors in this format is reported as full.
    unsigned int m = track_sectors(vdrive, track);
    if (m == 0) {
        return false;
    }
    // On the 9000 a span is one BAM entry of 32 sectors. Elsewhere the whole track is one span, so
    // the group loop runs once.
    unsigned int span = vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000 ? 32 : m;
    if (span > m) {
        span = m;
    }
    unsigned int groups = (m + span - 1) / span;
    // The start is reduced to the track first, then split into group and offset. On a 9000 track
    // of 128 sectors a start of 70 gives group 2, offset 6: the scan tries 70 to 95, then 64 to
    // 69, then 102 to 127 and 96 to 101, and goes on with groups 0 and 1.
    unsigned int base = (start % m) / span, off = (start % m) % span;
    for (unsigned int g = 0; g < groups; g++) {
        unsigned int gb = ((base + g) % groups) * span;
        for (unsigned int i = 0; i < span; i++) {
            unsigned int s = gb + (off + i) % span;
            // The last group may be shorter than `span`, so sectors past the end of the track are
            // skipped. A nonzero result means the block is now allocated, and no separate marking
            // follows.
            if (s < m && vdrive_bam_mark_used(vdrive, track, s)) {
                *sector = s;
                return true;
            }
        }
    }
    return false;
}

// S + I wrapped as the drive does: reaching the span exactly gives 0, beyond
// it one less than the overshoot.
unsigned int step_sector(unsigned int s, unsigned int interleave, unsigned int span)
{
    if (span == 0) {
        return 0;
    }
    // The step stays inside the sector's own group. With span 32, sector 60 and interleave 10, the
    // base is 32 and the offset 28 + 10 = 38 becomes 38 - 32 - 1 = 5, so the result is 37.
    unsigned int base = s - s % span;
    unsigned int off = s % span + interleave;
    if (off >= span) {
        // With a span of 21 and interleave 10, sector 11 reaches 21 exactly and gives 0, while
        // sector 15 reaches 25 and gives 3. The modulo after it handles interleaves so large that
        // one wrap is not enough.
        off = off == span ? 0 : off - span - 1;
        off %= span;
    }
    return base + off;
}

// Sectors covered by one BAM entry of a track: 32-sector groups on the 9000.
unsigned int span_of(vdrive_t *vdrive, unsigned int track)
{
    unsigned int m = track_sectors(vdrive, track);
    return vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000 && m > 32 ? 32u : m;
}

// Walks forward one sector at a time from the block after the given one, going from the last track
// back to track 1. The outputs change only on success; -1 means that a whole lap found nothing
// free.
int alloc_native_step(vdrive_t *vdrive, unsigned int *track, unsigned int *sector)
{
    unsigned int t = *track, s = *sector;
    // On the directory track the walk begins no lower than sector 64: setting 63 here makes the
    // increment below probe 64 first.
    if (t == vdrive->dir_track && s <= 62) {
        s = 63;
    }
    // This bounds the walk to one full lap. A lap takes at most 256 steps per track, so a full
    // disk ends the loop.
    unsigned long steps = 256ul * vdrive->num_tracks;
    for (unsigned long i = 0; i < steps; i++) {
        if (++s > 255) {
            s = 0;
            if (++t > vdrive->num_tracks) {
                t = 1;
            }
        }
        // The first 64 sectors of track 1 are never handed out here; the BAM blocks themselves lie
        // there, from sector 1 up. vdrive_bam_count_free_blocks leaves out the same 64.
        if (t == 1 && s < 64) {
            s = 64;
        }
        if (vdrive_bam_mark_used(vdrive, t, s)) {
            *track = t;
            *sector = s;
            return 0;
        }
    }
    return -1;
}

}  // namespace

// --- Blocks of the BAM buffer ------------------------------------------------------

void vdrive_bam_locate(vdrive_t *vdrive)
{
    // Replacing the buffer drops changes that were not flushed and invalidates pointers into the
    // old one. A bam_size of 0 leaves a null buffer, which the other functions treat as having no
    // BAM.
    lib_free(vdrive->bam);
    vdrive->bam = vdrive->bam_size ? (uint8_t *)lib_calloc(1, vdrive->bam_size) : nullptr;
    for (unsigned int k = 0; k < 33; k++) {
        // State -1 means not loaded, 0 loaded and unchanged, 1 modified. A track of -1 means that
        // the block's place on the disk is not known.
        vdrive->bam_state[k] = -1;
        vdrive->bam_tracks[k] = -1;
        vdrive->bam_sectors[k] = -1;
    }
    if (!vdrive->bam) {
        return;
    }
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
        set_location(vdrive, 0, vdrive->bam_track, vdrive->bam_sector);
        break;
    case VDRIVE_IMAGE_FORMAT_1571:
        set_location(vdrive, 0, vdrive->bam_track, vdrive->bam_sector);
        if (block_count(vdrive) > 1) {
            // With 70 tracks the second side's bitmaps are at track 70 / 2 + 18 = 53, sector 0.
            set_location(vdrive, 1, vdrive->num_tracks / 2 + 18, 0);
        }
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        locate_1581(vdrive);
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        // Index 0 is the header block and the others are BAM blocks in the order ranged_entry
        // searches them. Indexes beyond the buffer's block count are not set.
        static const unsigned int ts[5][2] = {{39, 0}, {38, 0}, {38, 3}, {38, 6}, {38, 9}};
        for (unsigned int k = 0; k < block_count(vdrive) && k < 5; k++) {
            set_location(vdrive, k, ts[k][0], ts[k][1]);
        }
        break;
    }
    case VDRIVE_IMAGE_FORMAT_4000:
        for (unsigned int k = 0; k < block_count(vdrive); k++) {
            // Block k lies at track 1, sector k + 1, so a full set of 33 blocks ends at sector 33,
            // inside the 64 sectors that alloc_native_step skips.
            set_location(vdrive, k, 1, k + 1);
        }
        break;
    case VDRIVE_IMAGE_FORMAT_9000:
        set_location(vdrive, 0, vdrive->header_track, vdrive->header_sector);
        // Just these two places are known up front. The later blocks are found through the links
        // in their predecessors when vdrive_bam_load_block needs them.
        if (block_count(vdrive) > 1) {
            set_location(vdrive, 1, vdrive->bam_track, vdrive->bam_sector);
        }
        break;
    default:
        break;
    }
}

// Call this before touching a block's bytes. It returns 0 once the block is in the buffer, a
// positive error code from the read as it is, and CBMDOS_IPE_NOT_READY for a negative one.
int vdrive_bam_load_block(vdrive_t *vdrive, unsigned int k)
{
    if (k > 32 || !vdrive->bam || k >= block_count(vdrive)) {
        return CBMDOS_IPE_NOT_READY;
    }
    // A block already in the buffer must not be read again, since that would overwrite changes
    // still waiting for a flush.
    if (vdrive->bam_state[k] >= 0) {
        return 0;
    }
    unsigned int f = vdrive->image_format;
    if (f == VDRIVE_IMAGE_FORMAT_SYS) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (!disk_format(f)) {
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot read BAM.", f);
        return CBMDOS_IPE_NOT_READY;
    }
    if (f == VDRIVE_IMAGE_FORMAT_9000) {
        // Block j's place is in the first two bytes of block j - 1. Going upward means the place
        // of j - 1 has been settled before the recursive call loads it, so asking for block 4
        // resolves 2, 3 and 4 in turn.
        for (unsigned int j = 2; j <= k; j++) {
            if (vdrive->bam_tracks[j] < 0) {
                int rc = vdrive_bam_load_block(vdrive, j - 1);
                if (rc) {
                    return rc;
                }
                const uint8_t *prev = vdrive->bam + 256 * (j - 1);
                // The chain ends here. The wanted block keeps track -1 and is turned down by the
                // check below the loop.
                if (prev[0] == 0xff || prev[0] > vdrive->num_tracks) {
                    break;
                }
                set_location(vdrive, j, prev[0], prev[1]);
            }
        }
    } else if (f == VDRIVE_IMAGE_FORMAT_1581) {
        locate_1581(vdrive);
    }
    if (vdrive->bam_tracks[k] < 0) {
        log_error(LOG_DEFAULT, "Trying to read beyond BAM limit (offset=0x%x).", 256 * k);
        return CBMDOS_IPE_NOT_READY;
    }
    int rc = vdrive_read_sector(vdrive, vdrive->bam + 256 * k, (unsigned int)vdrive->bam_tracks[k],
                                (unsigned int)vdrive->bam_sectors[k]);
    if (rc < 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    if (rc > 0) {
        return rc;
    }
    // The state changes only after a good read, so a failed block is tried again on the next call.
    vdrive->bam_state[k] = 0;
    return 0;
}

// Brings the blocks into the buffer in ascending order and stops at the first error. Counting and
// resetting use it so that they can then work on the buffer directly.
int vdrive_bam_load_all(vdrive_t *vdrive)
{
    if (!vdrive->bam) {
        return CBMDOS_IPE_NOT_READY;
    }
    for (unsigned int k = 0; k < block_count(vdrive); k++) {
        // Blocks 0 and 1 have fixed places, so the chain test starts at 2. The previous block was
        // loaded in the round before, which makes its link bytes valid; a chain that ends early
        // counts as success.
        if (vdrive->image_format == VDRIVE_IMAGE_FORMAT_9000 && k >= 2 && vdrive->bam_tracks[k] < 0) {
            // The chain may end before the buffer does.
            const uint8_t *prev = vdrive->bam + 256 * (k - 1);
            if (prev[0] == 0xff || prev[0] == 0 || prev[0] > vdrive->num_tracks) {
                break;
            }
        }
        int rc = vdrive_bam_load_block(vdrive, k);
        if (rc) {
            return rc;
        }
    }
    return 0;
}

// Changes made by the functions above stay in memory until this runs. It returns -1 without a
// buffer, 0 when done or when the format has no BAM to write, and otherwise the error of the
// write.
int vdrive_bam_flush(vdrive_t *vdrive)
{
    if (!vdrive->bam) {
        return -1;
    }
    unsigned int f = vdrive->image_format;
    if (f == VDRIVE_IMAGE_FORMAT_SYS) {
        return 0;
    }
    if (!disk_format(f)) {
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot write BAM.", f);
        return 0;
    }
    if (f == VDRIVE_IMAGE_FORMAT_1581) {
        locate_1581(vdrive);
    }
    for (unsigned int k = 0; k < block_count(vdrive); k++) {
        if (vdrive->bam_state[k] > 0 && vdrive->bam_tracks[k] >= 0) {
            int rc = vdrive_write_sector(vdrive, vdrive->bam + 256 * k, (unsigned int)vdrive->bam_tracks[k],
                                         (unsigned int)vdrive->bam_sectors[k]);
            // On an error the block keeps state 1 and the later blocks are not tried, so another
            // flush resumes with what is still unwritten.
            if (rc) {
                return rc;
            }
            vdrive->bam_state[k] = 0;
        }
    }
    return 0;
}

// --- Track entries ------------------------------------------------------------------

int vdrive_bam_track_entry(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    // The result is the offset of the byte before the bitmap, so the bitmap starts at result + 1.
    // In most layouts that byte is the free count; for native tracks and the second side of a 1571
    // it belongs to something else and must not be changed as a count.
    if (!vdrive->bam) {
        return -1;
    }
    unsigned int f = vdrive->image_format;
    // Track 0 exists only on the 9000, where the first BAM block's range starts at 0.
    if (track == 0 && f != VDRIVE_IMAGE_FORMAT_9000) {
        return -1;
    }
    unsigned int size = vdrive->bam_size;
    switch (f) {
    case VDRIVE_IMAGE_FORMAT_1541:
        if (track <= 35) {
            return checked(vdrive, 4 * track, 4, 144);
        }
        // Tracks above 35 have a second table: track 36 is at 4 * 36 + 48 = 192 and track 40 at
        // 208.
        return checked(vdrive, 4 * track + 48, 192, 256);
    case VDRIVE_IMAGE_FORMAT_2040:
        return track <= 35 ? checked(vdrive, 4 * track, 4, 144) : -1;
    case VDRIVE_IMAGE_FORMAT_1571:
        if (track <= 35) {
            return checked(vdrive, 4 * track, 4, 144);
        }
        // These bitmaps are 3 bytes each with no count byte between them. Track 36 gives 255, so
        // its bitmap starts at 256; track 70 gives 357 and ends at 361.
        return track <= 70 ? checked(vdrive, 3 * track + 147, 255, 361) : -1;
    case VDRIVE_IMAGE_FORMAT_1581:
        if (track <= 40) {
            // Each half of the disk has its own block with a 16-byte head and 6-byte entries.
            // Track 1 is at 272 and track 40 at 506; track 41 starts the next block's table at
            // 528.
            return checked(vdrive, 6 * track + 266, 272, 512);
        }
        return track <= 80 ? checked(vdrive, 6 * track + 282, 528, 768) : -1;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
    case VDRIVE_IMAGE_FORMAT_9000:
        return ranged_entry(vdrive, track, sector);
    case VDRIVE_IMAGE_FORMAT_4000:
        // A 32-byte bitmap per track begins at 32 * track + 256: track 1 gives entry 287 and
        // bitmap 288, and track 255 ends at 8448, which is exactly 33 blocks.
        return track <= 255 ? checked(vdrive, 32 * track + 255, 287, size) : -1;
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot calculate BAM track.", f);
        return -1;
    }
}

// Returns 1 only if the block was free and is now taken. A block without an entry gives 0, just
// like one in use.
int vdrive_bam_mark_used(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    return bam_op(vdrive, track, sector, BAM_ALLOC);
}

int vdrive_bam_mark_free(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    return bam_op(vdrive, track, sector, BAM_FREE);
}

// A nonzero result is not always "used": a 1571 track above 70 gives -1.
int vdrive_bam_is_used(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    return bam_op(vdrive, track, sector, BAM_TEST);
}

// --- Allocation ------------------------------------------------------------------------

unsigned int vdrive_bam_file_interleave(const vdrive_t *vdrive)
{
    // A partition table on a 1541 or 1571 image switches the spacing to 1. An unknown format still
    // gets a usable value, with an error in the log.
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541: return vdrive->has_part_table ? 1 : 10;
    case VDRIVE_IMAGE_FORMAT_1571: return vdrive->has_part_table ? 1 : 6;
    case VDRIVE_IMAGE_FORMAT_1581: return 1;
    case VDRIVE_IMAGE_FORMAT_8050: return 6;
    case VDRIVE_IMAGE_FORMAT_8250: return 5;
    case VDRIVE_IMAGE_FORMAT_2040: return 10;
    case VDRIVE_IMAGE_FORMAT_4000: return 1;
    case VDRIVE_IMAGE_FORMAT_9000: return 10;
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Using interleave 10.", vdrive->image_format);
        return 10;
    }
}

// Picks and allocates a starting block near the directory. `track` and `sector` are written only
// on success, and -1 means that the search found nothing free.
int vdrive_bam_alloc_first(vdrive_t *vdrive, unsigned int *track, unsigned int *sector)
{
    unsigned int t, s = 0;
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_4000:
        t = vdrive->dir_track;
        s = vdrive->dir_sector;
        if (alloc_native_step(vdrive, &t, &s) != 0) {
            return -1;
        }
        *track = t;
        *sector = s;
        return 0;
    case VDRIVE_IMAGE_FORMAT_9000:
        // Flipping disk_half on each call makes successive files start on alternate sides of the
        // directory track. The flip stays even when the allocation then fails.
        vdrive->disk_half ^= 1;
        t = vdrive->disk_half ? vdrive->dir_track + 1 : vdrive->dir_track - 1;
        s = 0;
        // From sector 0 with interleave 10, the scan of the first track begins at sector 10.
        if (vdrive_bam_alloc_next_step(vdrive, &t, &s, 10) != 0) {
            return -1;
        }
        *track = t;
        *sector = s;
        return 0;
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_2040:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_1581:
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250:
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot calculate disk half.", vdrive->image_format);
        return -1;
    }
    unsigned int f = vdrive->image_format;
    // `d` is the greatest distance from the directory track to search. With the directory on track
    // 18, a distance of 22 reaches track 40 and one of 52 reaches track 70.
    unsigned int d = f == VDRIVE_IMAGE_FORMAT_1571 ? 52 : f == VDRIVE_IMAGE_FORMAT_1581 ? 40
                     : f == VDRIVE_IMAGE_FORMAT_8050 ? 39 : f == VDRIVE_IMAGE_FORMAT_8250 ? 117 : 22;
    unsigned int dir = vdrive->dir_track;
    for (unsigned int i = 1; i <= d; i++) {
        // The nearest tracks come first, lower before upper: from directory track 18 the order is
        // 17, 19, 16, 20 and so on. `dir > i` keeps the unsigned difference at 1 or more, and the
        // upper side stops at num_tracks. The directory track itself is not tried.
        if (dir > i && scan_track(vdrive, dir - i, 0, &s)) {
            *track = dir - i;
            *sector = s;
            return 0;
        }
        if (dir + i <= vdrive->num_tracks && scan_track(vdrive, dir + i, 0, &s)) {
            *track = dir + i;
            *sector = s;
            return 0;
        }
    }
    return -1;
}

unsigned int vdrive_bam_step_sector(vdrive_t *vdrive, unsigned int track, unsigned int sector,
                                    unsigned int interleave)
{
    unsigned int m = track_sectors(vdrive, track);
    // The sector is first reduced to the track's size, as it may come from a longer track. Sector
    // 20 on a track of 17 becomes 3, and interleave 10 then gives 13.
    return m == 0 ? 0 : step_sector(sector % m, interleave, span_of(vdrive, track));
}

// `track` and `sector` give the previous block on entry and receive the new one on success; on -1
// they are unchanged. The block is already allocated on return.
int vdrive_bam_alloc_next_step(vdrive_t *vdrive, unsigned int *track, unsigned int *sector,
                               unsigned int interleave)
{
    unsigned int f = vdrive->image_format;
    if (f == VDRIVE_IMAGE_FORMAT_4000) {
        return alloc_native_step(vdrive, track, sector);
    }
    if (f == VDRIVE_IMAGE_FORMAT_SYS || f >= VDRIVE_IMAGE_FORMAT_NONE) {
        return -1;
    }
    unsigned int t = *track, s0 = *sector, s = 0;
    unsigned int dir = vdrive->dir_track;
    // A file chain cannot be continued from the directory track, except on the 9000, where that
    // track may hold data too.
    if (t == dir && f != VDRIVE_IMAGE_FORMAT_9000) {
        return -1;
    }
    unsigned int start = s0;
    // Three rounds are needed to cover both sides when the start is in the middle of one. From
    // track 10 with the directory on 18, they run 10 down to 1, then 19 up to the last track, then
    // 17 down to 1, which picks up tracks 11 to 17.
    for (int round = 0; round < 3; round++) {
        if (t < dir) {
            for (unsigned int tr = t; tr >= 1; tr--) {
                if (track_sectors(vdrive, tr)
                    && scan_track(vdrive, tr, vdrive_bam_step_sector(vdrive, tr, start, interleave), &s)) {
                    *track = tr;
                    *sector = s;
                    return 0;
                }
            }
            t = dir + 1;
        } else {
            for (unsigned int tr = t; tr <= vdrive->num_tracks; tr++) {
                if (tr == dir && f != VDRIVE_IMAGE_FORMAT_9000) {
                    continue;
                }
                if (track_sectors(vdrive, tr)
                    && scan_track(vdrive, tr, vdrive_bam_step_sector(vdrive, tr, start, interleave), &s)) {
                    *track = tr;
                    *sector = s;
                    return 0;
                }
            }
            // With a directory track of 0 there is no lower side, and dir - 1 would wrap to a huge
            // track number.
            if (dir == 0) {
                break;
            }
            t = dir - 1;
        }
        // Later rounds forget the old sector, but the interleave is still added to this start. On
        // the 9000 the old sector's group is kept: from sector 70 the start becomes 64, and
        // interleave 10 then begins the scan at 74.
        start = f == VDRIVE_IMAGE_FORMAT_9000 ? s0 - s0 % 32 : 0;
    }
    // A search that began on another track has avoided the 9000's directory track until now; it is
    // used as a last resort, from sector 10.
    if (f == VDRIVE_IMAGE_FORMAT_9000 && scan_track(vdrive, dir, 10, &s)) {
        *track = dir;
        *sector = s;
        return 0;
    }
    return -1;
}

int vdrive_bam_alloc_next(vdrive_t *vdrive, unsigned int *track, unsigned int *sector)
{
    return vdrive_bam_alloc_next_step(vdrive, track, sector, vdrive_bam_file_interleave(vdrive));
}

// --- Chains (validate) ---------------------------------------------------------------

namespace {

// Follows the links in the first two bytes of each block and marks the blocks used until a link's
// track equals `end_track`. If the first track already equals it, nothing is claimed and
// `bad_track` and `bad_sector` stay unset. Blocks marked before an error remain marked.
int claim(vdrive_t *vdrive, unsigned int track, unsigned int sector, unsigned int end_track,
          unsigned int *count, unsigned int *bad_track, unsigned int *bad_sector)
{
    uint8_t buf[256];
    while (track != end_track) {
        *bad_track = track;
        *bad_sector = sector;
        if (!vdrive_block_valid(vdrive, track, sector)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, track, sector);
            return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
        }
        // A block already in use means two chains cross or this one loops back on itself. As each
        // block is marked before its link is followed, a loop cannot run forever.
        if (!vdrive_bam_mark_used(vdrive, track, sector)) {
            vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_BLOCK, track, sector);
            return CBMDOS_IPE_NO_BLOCK;
        }
        if (count) {
            (*count)++;
        }
        // A read error is returned without setting the drive's error text, unlike the two cases
        // above. The block has been marked and counted by then.
        int rc = vdrive_read_sector(vdrive, buf, track, sector);
        if (rc) {
            return rc < 0 ? CBMDOS_IPE_NOT_READY : rc;
        }
        track = buf[0];
        sector = buf[1];
    }
    return 0;
}

}  // namespace

// A link with track 0 ends the chain. `count` may be null, but `bad_track` and `bad_sector` must
// be valid; on success they name the last claimed block.
int vdrive_bam_claim_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector, unsigned int *count,
                           unsigned int *bad_track, unsigned int *bad_sector)
{
    return claim(vdrive, track, sector, 0, count, bad_track, bad_sector);
}

// Works like vdrive_bam_claim_chain, but a link track of 255 ends the chain.
int vdrive_bam_claim_ff_chain(vdrive_t *vdrive, unsigned int track, unsigned int sector, unsigned int *count,
                              unsigned int *bad_track, unsigned int *bad_sector)
{
    return claim(vdrive, track, sector, 255, count, bad_track, bad_sector);
}

void vdrive_bam_reset_bitmaps(vdrive_t *vdrive)
{
    unsigned int f = vdrive->image_format;
    if (f == VDRIVE_IMAGE_FORMAT_SYS) {
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot clear BAM.", f);
        return;
    }
    // The blocks are loaded first because only parts of them are cleared: names, links and track
    // ranges around the bitmaps have to survive the next flush.
    if (vdrive_bam_load_all(vdrive) != 0 && f >= VDRIVE_IMAGE_FORMAT_NONE) {
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot read BAM.", f);
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot clear BAM.", f);
        return;
    }
    uint8_t *b = vdrive->bam;
    if (!b) {
        return;
    }
    // `to` is exclusive. A range that passes the end of the buffer is skipped as a whole, not
    // shortened. The touched blocks are flagged for the flush: 272 to 512 flags block 1 only,
    // since (512 - 1) / 256 is 1.
    auto zero = [&](unsigned int from, unsigned int to) {
        if (to <= vdrive->bam_size) {
            memset(b + from, 0, to - from);
            for (unsigned int k = from / 256; k <= (to - 1) / 256; k++) {
                vdrive->bam_state[k] = 1;
            }
        }
    };
    switch (f) {
    // Bytes 4 to 143 are the 35 main entries and 192 to 211 the five for tracks 36 to 40. Zero
    // bits and zero counts mean "used", so blocks become available again only through
    // vdrive_bam_mark_free.
    case VDRIVE_IMAGE_FORMAT_1541: zero(4, 144); zero(192, 212); break;
    case VDRIVE_IMAGE_FORMAT_2040: zero(4, 144); break;
    // The second side needs two ranges: its 35 counts at 221 to 255 in block 0 and its 35 bitmaps
    // of 3 bytes at 256 to 360.
    case VDRIVE_IMAGE_FORMAT_1571: zero(4, 144); zero(221, 256); zero(256, 361); break;
    case VDRIVE_IMAGE_FORMAT_1581: zero(256 + 16, 512); zero(512 + 16, 768); break;
    case VDRIVE_IMAGE_FORMAT_8050: zero(256 + 6, 512); zero(512 + 6, 768); break;
    case VDRIVE_IMAGE_FORMAT_8250:
        for (unsigned int k = 1; k <= 4; k++) {
            zero(256 * k + 6, 256 * (k + 1));
        }
        break;
    case VDRIVE_IMAGE_FORMAT_4000:
        // Here the bitmaps are set to all ones, so this format starts from "free" where the others
        // start from "used". 288 is the first bitmap byte of track 1, and the bytes before it are
        // kept.
        memset(b + 288, 0xff, vdrive->bam_size - 288);
        for (unsigned int k = 1; k < block_count(vdrive); k++) {
            vdrive->bam_state[k] = 1;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_9000:
        for (unsigned int k = 1; k < block_count(vdrive); k++) {
            // Blocks past the end of the chain were never loaded and must not be flagged. The 16
            // bytes kept in each block hold its links and track range.
            if (vdrive->bam_state[k] >= 0) {
                zero(256 * k + 16, 256 * (k + 1));
            }
        }
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot read BAM.", f);
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot clear BAM.", f);
        break;
    }
}

// --- Empty BAM --------------------------------------------------------------------------

void vdrive_bam_format_empty(vdrive_t *vdrive, const uint8_t *name, unsigned int name_length, const uint8_t *id)
{
    // Starts from a new buffer, so pending changes to the old BAM are lost. The BAM blocks built
    // here reach the disk only with a later vdrive_bam_flush.
    vdrive_bam_locate(vdrive);
    uint8_t *b = vdrive->bam;
    if (!b) {
        return;
    }
    memset(b, 0, vdrive->bam_size);
    vdrive->bam_state[0] = 1;
    unsigned int f = vdrive->image_format;
    unsigned int nlen = 0;
    // The name ends at its length, at 16 bytes or at the first zero byte, whichever comes first.
    // The ID below is cut the same way at two bytes and may be null.
    while (nlen < name_length && nlen < 16 && name[nlen]) {
        nlen++;
    }
    unsigned int idlen = 0;
    while (id && idlen < 2 && id[idlen]) {
        idlen++;
    }
    // The fill goes in first, so unused places in the name and ID keep 0xa0. The cases below set
    // their fixed bytes after calling this, so the fill cannot erase them.
    auto text = [&](unsigned int fill) {
        memset(b + vdrive->bam_name, 0xa0, fill);
        memcpy(b + vdrive->bam_name, name, nlen);
        if (id) {
            memcpy(b + vdrive->bam_id, id, idlen);
        }
    };
    // Flags block k as modified if the buffer has it. The flag matters even for a block left all
    // zero, because without it a later load would bring back the old sector.
    auto block_mark = [&](unsigned int k) {
        if (k < block_count(vdrive)) {
            vdrive->bam_state[k] = 1;
            return true;
        }
        return false;
    };
    switch (f) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
        b[0] = (uint8_t)vdrive->dir_track;
        b[1] = (uint8_t)vdrive->dir_sector;
        b[2] = 0x41;
        if (f == VDRIVE_IMAGE_FORMAT_1571) {
            b[3] = 0x80;
        }
        text(27);
        b[165] = 0x32;
        b[166] = 0x41;
        if (f == VDRIVE_IMAGE_FORMAT_1571) {
            block_mark(1);
        }
        break;
    case VDRIVE_IMAGE_FORMAT_2040:
        b[0] = (uint8_t)vdrive->dir_track;
        b[1] = (uint8_t)vdrive->dir_sector;
        b[2] = 0x01;
        text(27);
        b[164] = 0x20;
        b[165] = 0x20;
        break;
    case VDRIVE_IMAGE_FORMAT_1581:
        b[0] = (uint8_t)vdrive->dir_track;
        b[1] = (uint8_t)vdrive->dir_sector;
        b[2] = 0x44;
        text(25);
        b[25] = 0x33;
        b[26] = 0x44;
        for (unsigned int k = 1; k <= 2; k++) {
            if (!block_mark(k)) {
                break;
            }
            uint8_t *p = b + 256 * k;
            // The first BAM block links to the second at sector 2 of the header track, and the
            // second ends the chain with 0 and 0xff.
            if (k == 1) {
                p[0] = (uint8_t)vdrive->header_track;
                p[1] = 2;
            } else {
                p[0] = 0;
                p[1] = 0xff;
            }
            p[2] = 0x44;
            p[3] = 0xbb;
            p[4] = b[vdrive->bam_id];
            // The ID is copied from the header block, so text() must have run before this loop.
            p[5] = b[vdrive->bam_id + 1];
            p[6] = 0xc0;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_8250: {
        b[0] = 38;
        b[1] = 0;
        b[2] = 0x43;
        text(27);
        b[27] = 0x32;
        b[28] = 0x43;
        // Each row holds the next track and sector, then the first track covered and the one after
        // the last. ranged_entry depends on these ranges joining without a gap: 51 ends one block
        // and starts the next.
        static const uint8_t rows_8050[2][4] = {{38, 3, 1, 51}, {39, 1, 51, 78}};
        static const uint8_t rows_8250[4][4] = {{38, 3, 1, 51}, {38, 6, 51, 101}, {38, 9, 101, 151}, {39, 1, 151, 155}};
        unsigned int n = f == VDRIVE_IMAGE_FORMAT_8050 ? 2 : 4;
        for (unsigned int k = 1; k <= n; k++) {
            if (!block_mark(k)) {
                break;
            }
            const uint8_t *r = f == VDRIVE_IMAGE_FORMAT_8050 ? rows_8050[k - 1] : rows_8250[k - 1];
            uint8_t *p = b + 256 * k;
            p[0] = r[0];
            p[1] = r[1];
            p[2] = 0x43;
            p[4] = r[2];
            p[5] = r[3];
        }
        break;
    }
    case VDRIVE_IMAGE_FORMAT_4000:
        b[0] = (uint8_t)vdrive->dir_track;
        b[1] = (uint8_t)vdrive->dir_sector;
        b[2] = 0x48;
        text(25);
        b[25] = 0x31;
        b[26] = 0x48;
        b[32] = (uint8_t)vdrive->header_track;
        b[33] = (uint8_t)vdrive->header_sector;
        if (block_mark(1)) {
            b[256 + 2] = 0x48;
            b[256 + 3] = 0xb7;
            b[256 + 4] = b[vdrive->bam_id];
            b[256 + 5] = b[vdrive->bam_id + 1];
            b[256 + 6] = 0xc0;
            b[256 + 8] = (uint8_t)vdrive->num_tracks;
        }
        break;
    case VDRIVE_IMAGE_FORMAT_9000: {
        // The directory and header go on the middle track: 153 tracks give 76.
        unsigned int half = vdrive->num_tracks / 2;
        uint8_t blk[256] = {};
        blk[1] = 1;
        blk[3] = 0xff;
        // Bytes 4 to 9 hold the positions that the fields below receive: half/10 for the
        // directory, half/20 for the header and 1/0 for the first BAM block. The two must be kept
        // in step.
        blk[4] = (uint8_t)half;
        blk[5] = 10;
        blk[6] = (uint8_t)half;
        blk[7] = 0x14;
        blk[8] = 0x01;
        if (id) {
            blk[10] = id[0];
            blk[11] = idlen > 1 ? id[1] : 0;
        }
        // This sector and the next go to the disk at once, since they are not part of the BAM
        // buffer and a flush would not write them.
        vdrive_write_sector(vdrive, blk, 0, 0);
        memset(blk, 0xff, sizeof blk);
        vdrive_write_sector(vdrive, blk, 0, 1);
        vdrive->dir_track = half;
        vdrive->dir_sector = 10;
        vdrive->header_track = half;
        vdrive->header_sector = 20;
        vdrive->bam_track = 1;
        vdrive->bam_sector = 0;
        // vdrive_bam_locate placed block 0 by the earlier header position, so its location has to
        // be set again after the fields change.
        set_location(vdrive, 0, half, 20);
        b[0] = (uint8_t)half;
        b[1] = 10;
        text(27);
        b[27] = 0x33;
        b[28] = 0x41;
        unsigned int groups = vdrive->image ? vdrive->image->sectors / 32 : 4;
        // `h` is the number of tracks one BAM block covers: 240 bytes remain after the 16-byte
        // head, and each group takes 5. With 128 sectors there are 4 groups, so 240 / 4 / 5 = 12
        // tracks; with 192 sectors it is 8.
        unsigned int h = groups ? (240 / groups) / 5 : 1;
        if (h == 0) {
            h = 1;
        }
        unsigned int n = block_count(vdrive);
        for (unsigned int k = 1; k < n; k++) {
            uint8_t *p = b + 256 * k;
            // Block k sits at the start of the area it covers. With h = 12, block 1 is at track 1
            // and covers tracks 0 to 11, and block 2 is at track 13 and covers 12 to 23.
            unsigned int tr = (k - 1) * h + 1;
            set_location(vdrive, k, tr > vdrive->num_tracks ? vdrive->num_tracks : tr, 0);
            vdrive->bam_state[k] = 1;
            bool last = k + 1 == n;
            unsigned int next = k * h + 1;
            // Bytes 0 and 1 link forward and bytes 2 and 3 backward, with 0xff marking either end.
            // vdrive_bam_load_block follows the forward link, so it must match the location set
            // for block k + 1.
            p[0] = last ? 0xff : (uint8_t)(next > vdrive->num_tracks ? vdrive->num_tracks : next);
            p[1] = last ? 0xff : 0;
            p[2] = k == 1 ? 0xff : (uint8_t)((k - 2) * h + 1);
            p[3] = k == 1 ? 0xff : 0;
            p[4] = (uint8_t)((k - 1) * h);
            // The last block's range is stretched to take in num_tracks itself, as the upper bound
            // is exclusive.
            p[5] = (uint8_t)(last ? vdrive->num_tracks + 1 : k * h);
        }
        if (n == 2) {
            b[256 + 4] = 0;
            b[256 + 5] = (uint8_t)(vdrive->num_tracks + 1);
        }
        break;
    }
    default:
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot create BAM.", f);
        break;
    }
}

// --- Queries ----------------------------------------------------------------------------

int vdrive_bam_count_free_blocks(vdrive_t *vdrive)
{
    static uint8_t bits[256];
    static bool bits_ready = false;
    // The table gives the number of set bits in a byte, for example 3 for 0x0b. It is built on the
    // first call and kept for later ones.
    if (!bits_ready) {
        for (unsigned int i = 0; i < 256; i++) {
            unsigned int n = 0;
            for (unsigned int v = i; v; v >>= 1) {
                n += v & 1;
            }
            bits[i] = (uint8_t)n;
        }
        bits_ready = true;
    }
    unsigned int f = vdrive->image_format;
    if (f == VDRIVE_IMAGE_FORMAT_SYS) {
        for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
            log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot calculate free sectors.", f);
        }
        return 0;
    }
    if (f >= VDRIVE_IMAGE_FORMAT_NONE || f == VDRIVE_IMAGE_FORMAT_9000 + 1) {
        log_error(LOG_DEFAULT, "Unknown disk type %u.  Cannot read BAM.", f);
        return 0;
    }
    // A BAM that cannot be read counts as no free blocks; the caller cannot tell this from a full
    // disk.
    if (vdrive_bam_load_all(vdrive) != 0) {
        return 0;
    }
    int total = 0;
    for (unsigned int t = 1; t <= vdrive->num_tracks; t++) {
        // Free blocks on the directory track are left out, since file allocation does not use that
        // track. The 9000 and native formats do use it, so there it counts.
        if (f != VDRIVE_IMAGE_FORMAT_9000 && f != VDRIVE_IMAGE_FORMAT_4000 && t == vdrive->dir_track) {
            continue;
        }
        // The second side's partner of the directory track is left out too: with the directory on
        // 18 that is track 53.
        if (f == VDRIVE_IMAGE_FORMAT_1571 && t == vdrive->dir_track + 35) {
            continue;
        }
        if (f == VDRIVE_IMAGE_FORMAT_4000) {
            int e = vdrive_bam_track_entry(vdrive, t, 0);
            if (e < 0) {
                continue;
            }
            // Native tracks have no stored count, so the bitmap's bits are added up. On track 1
            // the first 8 bytes, or 64 sectors, are skipped to match alloc_native_step.
            for (unsigned int i = t == 1 ? 8 : 0; i < 32; i++) {
                total += bits[vdrive->bam[e + 1 + i]];
            }
            continue;
        }
        if (f == VDRIVE_IMAGE_FORMAT_9000) {
            unsigned int m = track_sectors(vdrive, t);
            // A track has one count per 32-sector group, so the loop visits the first sector of
            // each group to find its entry.
            for (unsigned int s = 0; s < m; s += 32) {
                int e = vdrive_bam_track_entry(vdrive, t, s);
                if (e >= 0) {
                    total += vdrive->bam[e];
                }
            }
            continue;
        }
        int e = vdrive_bam_track_entry(vdrive, t, 0);
        if (e < 0) {
            continue;
        }
        int c = count_offset(vdrive, e, t);
        if (c >= 0 && (unsigned int)c < vdrive->bam_size) {
            // The stored count is used here and not the bitmap, so the total is right only while
            // both are changed together, as bam_op does.
            total += vdrive->bam[c];
        }
    }
    return total;
}

int vdrive_bam_has_geos_signature(vdrive_t *vdrive)
{
    unsigned int f = vdrive->image_format;
    if (f != VDRIVE_IMAGE_FORMAT_1541 && f != VDRIVE_IMAGE_FORMAT_1571 && f != VDRIVE_IMAGE_FORMAT_1581
        && f != VDRIVE_IMAGE_FORMAT_4000) {
        return 0;
    }
    if (!vdrive->bam || vdrive_bam_load_block(vdrive, 0) != 0) {
        return 0;
    }
    // Compares 15 bytes without a terminator, so what follows the text, such as the rest of a
    // version number, does not matter.
    return memcmp(vdrive->bam + 173, "GEOS format V1.", 15) == 0;
}

int vdrive_bam_copy_disk_id(vdrive_t *vdrive, uint8_t *out)
{
    // If block 0 is not available, `out` keeps its old contents and the result is still 0.
    // vdrive_bam_get_disk_id therefore checks the load itself before calling this.
    if (vdrive->bam && vdrive_bam_load_block(vdrive, 0) == 0) {
        out[0] = vdrive->bam[vdrive->bam_id];
        out[1] = vdrive->bam[vdrive->bam_id + 1];
    }
    return 0;
}

int vdrive_bam_get_disk_id(unsigned int unit, unsigned int drive, uint8_t *id)
{
    vdrive_t *vdrive = vdrive_unit_get(unit);
    // The part has to be selected before the buffer is looked at, and it stays selected after the
    // call.
    if (!id || !vdrive || vdrive_select_part(vdrive, (int)drive) != 0 || !vdrive->bam
        || vdrive_bam_load_block(vdrive, 0) != 0) {
        return -1;
    }
    return vdrive_bam_copy_disk_id(vdrive, id);
}

int vdrive_bam_set_disk_id(unsigned int unit, unsigned int drive, const uint8_t *id)
{
    vdrive_t *vdrive = vdrive_unit_get(unit);
    // Block 0 must be loaded before the ID is changed, because the flush writes the whole block
    // and would otherwise replace the rest of the header.
    if (!id || !vdrive || vdrive_select_part(vdrive, (int)drive) != 0 || !vdrive->bam
        || vdrive_bam_load_block(vdrive, 0) != 0) {
        return -1;
    }
    vdrive->bam[vdrive->bam_id] = id[0];
    vdrive->bam[vdrive->bam_id + 1] = id[1];
    vdrive->bam_state[0] = 1;
    // The new ID goes to the disk at once, together with other BAM blocks still waiting to be
    // written. If the write fails, the ID stays changed in the buffer and its block stays flagged.
    return vdrive_bam_flush(vdrive) == 0 ? 0 : -1;
}
