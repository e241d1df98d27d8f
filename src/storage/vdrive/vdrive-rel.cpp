// Relative files on a virtual drive channel: side sectors (and super side
// sectors), record positioning, reading and writing within records, growing
// the file and closing it.
//
// The data of a relative file is one stream of 254-byte blocks; record r
// starts at stream offset r * record length, data block k is pointer k of the
// side sectors (120 per side sector, six side sectors per group).
#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

log_t vdrive_rel_log = LOG_DEFAULT;

namespace {

// Bits of update_flag: the current buffer has changes not yet on disk, the record being written is
// not yet full, and a byte was written since the last positioning or listen.
enum { REL_DIRTY = 1, REL_PARTIAL = 2, REL_WRITTEN = 4 };

bool has_super(unsigned int format)
{
    return format == VDRIVE_IMAGE_FORMAT_1581 || format == VDRIVE_IMAGE_FORMAT_8250
           || format == VDRIVE_IMAGE_FORMAT_4000 || format == VDRIVE_IMAGE_FORMAT_9000;
}

// Zero when no entry is loaded. Code that divides by the length depends on a check for zero made
// first.
unsigned int record_length(const vdrive_buffer_t *b) { return b->slot ? b->slot[23] : 0; }

uint8_t *side(vdrive_buffer_t *b, unsigned int i) { return b->side_sector + 256 * i; }

// Counting stops at the first zero track, so the track table must be filled without gaps and its
// unused part must be zero.
unsigned int side_count(vdrive_buffer_t *b)
{
    unsigned int n = 0;
    while (n < b->side_sector_groups * 6 && b->side_sector_track[n] != 0) {
        n++;
    }
    return n;
}

// Byte 1 of the last side sector is the index of its last used byte, and two-byte pointers start
// at 16: 17 means one pointer, 19 two, 255 all 120. In earlier side sectors byte 1 is part of the
// link, so the result is valid for the last one only.
unsigned int pointers_in(vdrive_buffer_t *b, unsigned int i)
{
    unsigned int last = side(b, i)[1];
    unsigned int n = last >= 17 ? (last - 15) / 2 : 0;
    return n > 120 ? 120 : n;
}

// Side sectors before the last are taken as full: with two of them and byte 1 of the last at 21,
// there are 120 + 3 = 123 blocks.
unsigned int data_blocks(vdrive_buffer_t *b)
{
    unsigned int n = side_count(b);
    return n == 0 ? 0 : (n - 1) * 120 + pointers_in(b, n - 1);
}

// Finds data block k from the side sectors in memory; block 250 is slot 10 of side sector 2, bytes
// 36 and 37. The result is false past the last pointer or for a zero track.
bool data_pointer(vdrive_buffer_t *b, unsigned int k, unsigned int *t, unsigned int *s)
{
    unsigned int i = k / 120, slot = k % 120;
    if (i >= side_count(b) || (i + 1 == side_count(b) && slot >= pointers_in(b, i))) {
        return false;
    }
    *t = side(b, i)[16 + 2 * slot];
    *s = side(b, i)[17 + 2 * slot];
    return *t != 0;
}

// Enlarges the four side sector arrays together. The new part is zeroed, which side_count relies
// on. Pointers obtained from side() before an enlargement are no longer valid.
void grow_groups(vdrive_buffer_t *b, unsigned int groups)
{
    if (groups <= b->side_sector_groups) {
        return;
    }
    auto grow = [&](uint8_t *old, unsigned int unit) {
        uint8_t *n = (uint8_t *)lib_calloc(groups * 6, unit);
        if (old) {
            memcpy(n, old, (size_t)b->side_sector_groups * 6 * unit);
        }
        lib_free(old);
        return n;
    };
    b->side_sector = grow(b->side_sector, 256);
    b->side_sector_track = grow(b->side_sector_track, 1);
    b->side_sector_sector = grow(b->side_sector_sector, 1);
    b->side_sector_dirty = grow(b->side_sector_dirty, 1);
    // Changed last, because grow copies as many bytes as the old count says.
    b->side_sector_groups = groups;
}

// A failed write leaves REL_DIRTY set, so the change is not forgotten. With track 0 there is no
// place to write to and the bit is just cleared.
int write_current(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    if ((b->update_flag & REL_DIRTY) && b->track) {
        if (vdrive_write_sector(vdrive, b->buffer, (unsigned int)b->track, (unsigned int)b->sector) != 0) {
            return -1;
        }
    }
    b->update_flag &= (uint8_t)~REL_DIRTY;
    return 0;
}

void swap_buffers(vdrive_buffer_t *b)
{
    uint8_t *tmp = b->buffer;
    b->buffer = b->buffer_next;
    b->buffer_next = tmp;
    int t = b->track, s = b->sector;
    b->track = b->track_next;
    b->sector = b->sector_next;
    b->track_next = t;
    b->sector_next = s;
}

// Makes data sector (t, s) current; 0 or 66.
int load_current(vdrive_t *vdrive, vdrive_buffer_t *b, unsigned int t, unsigned int s)
{
    if ((unsigned int)b->track == t && (unsigned int)b->sector == s && t) {
        return 0;
    }
    // The dirty bit belongs to the current buffer only, so that buffer has to be written before
    // the swap or the read below puts another sector there.
    if (write_current(vdrive, b) != 0) {
        return CBMDOS_IPE_WRITE_ERROR_VER;
    }
    if ((unsigned int)b->track_next == t && (unsigned int)b->sector_next == s && t) {
        swap_buffers(b);
        return 0;
    }
    if (vdrive_read_sector(vdrive, b->buffer, t, s) != 0) {
        log_error(vdrive_rel_log, "Cannot read track %u sector %u.", t, s);
        // Track 0 marks the buffer as holding no sector, so its contents are not taken for the old
        // one.
        b->track = b->sector = 0;
        return CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR;
    }
    b->track = (int)t;
    b->sector = (int)s;
    return 0;
}

// Loads the sector after the current one into buffer_next; false when none.
bool load_next(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    unsigned int t = b->buffer[0], s = b->buffer[1];
    if (t == 0) {
        return false;
    }
    if ((unsigned int)b->track_next == t && (unsigned int)b->sector_next == s) {
        return true;
    }
    if (vdrive_read_sector(vdrive, b->buffer_next, t, s) != 0) {
        b->track_next = b->sector_next = 0;
        return false;
    }
    b->track_next = (int)t;
    b->sector_next = (int)s;
    return true;
}

// Index q counts from the current buffer and may run into the next sector. Each sector has 254
// data bytes after its two link bytes, so 256 is byte 2 of the next one. What cannot be read
// counts as 0.
uint8_t byte_at(vdrive_t *vdrive, vdrive_buffer_t *b, int q)
{
    if (q <= 255) {
        return b->buffer[q];
    }
    return load_next(vdrive, b) && q - 254 <= 255 ? b->buffer_next[q - 254] : 0;
}

// The delivered end of a record: its last non-zero byte, not below bufptr - 1.
void trim(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    // Zeros at the end of a record are padding and are not delivered. The loop stops at bufptr, so
    // a rest made up of zeros still gives one byte.
    while (b->length > b->bufptr && byte_at(vdrive, b, b->length) == 0) {
        b->length--;
    }
}

// Bytes of the file's last data sector (its byte 1), or 255 for others.
bool past_end(vdrive_buffer_t *b)
{
    return b->buffer[0] == 0 && b->bufptr > b->buffer[1];
}

// Moves to the next data sector when bufptr ran past the buffer.
int cross_sector(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    if (b->bufptr <= 255) {
        return 0;
    }
    unsigned int t = b->buffer[0], s = b->buffer[1];
    if (t == 0 || load_current(vdrive, b, t, s) != 0) {
        return -1;
    }
    // All three positions move back by the 254 data bytes of a sector: bufptr 256 becomes 2 and a
    // record_end of 300 becomes 46.
    b->bufptr -= 254;
    b->length -= 254;
    b->record_end -= 254;
    return 0;
}

// record_end is one past the record and so the start of the next; length is the index of the last
// byte to deliver. The current sector is not changed here: bufptr may pass 255, and the next read
// or write then calls cross_sector.
void next_record(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    b->bufptr = (int)b->record_end;
    b->record_end += record_length(b);
    b->length = (int)b->record_end - 1;
    b->record++;
    trim(vdrive, b);
}

int pad_record(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    unsigned int guard = 0;
    // Each zero moves bufptr on until vdrive_rel_write finds the record full and clears
    // REL_PARTIAL. A record has at most 255 bytes, so 256 rounds are enough, and the count ends
    // the loop when writes fail.
    while ((b->update_flag & REL_PARTIAL) && guard++ < 256) {
        vdrive_rel_write(vdrive, 0, secondary);
    }
    b->update_flag &= (uint8_t)~(REL_PARTIAL | REL_WRITTEN);
    return 0;
}

unsigned int max_blocks(vdrive_t *vdrive)
{
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1581: return 3026;
    case VDRIVE_IMAGE_FORMAT_8050: return 726;
    case VDRIVE_IMAGE_FORMAT_8250: return 4126;
    case VDRIVE_IMAGE_FORMAT_4000: return 65212;
    case VDRIVE_IMAGE_FORMAT_9000: {
        unsigned long total = vdrive->image ? (unsigned long)vdrive->num_tracks * vdrive->image->sectors : 0;
        unsigned long bam = vdrive->bam_size / 256;
        // 360 / 363 equals 120 / 121: one block in 121 goes to a side sector. With 990 blocks
        // left, the limit is 981.
        return total > bam + 2 ? (unsigned int)((total - bam - 2) * 360 / 363) : 0;
    }
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_2040:
        return 706;
    default:
        log_error(vdrive_rel_log, "Unknown disk type %u.  Cannot determine max REL size.", vdrive->image_format);
        return 0;
    }
}

// Fills stream bytes [from, to) of data block k in `buf` with the empty-record pattern.
void fill_pattern(uint8_t *buf, unsigned int k, unsigned int from, unsigned int to, unsigned int reclen)
{
    // Byte i of the buffer is stream byte k * 254 + i - 2, and a stream offset divisible by the
    // record length starts a record, marked 0xff. With length 100, block 1 covers offsets 254 to
    // 507, so 300, 400 and 500 put 0xff at 48, 148 and 248.
    for (unsigned int i = from; i < to; i++) {
        unsigned long o = (unsigned long)k * 254 + (i - 2);
        buf[i] = o % reclen == 0 ? 0xff : 0x00;
    }
}

void update_block_count(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    unsigned int data = data_blocks(b), sides = side_count(b);
    unsigned int count = data + sides + (b->super_side_sector_track ? 1 : 0);
    if ((b->slot[30] | (b->slot[31] << 8)) != (int)count) {
        b->slot[30] = (uint8_t)count;
        b->slot[31] = (uint8_t)(count >> 8);
        vdrive_iec_update_dirent(vdrive, b);
    }
}

// Adds one data block, with a side sector and a super side sector where needed. All of them are
// allocated before the file is touched, and those already taken are given back when a later one is
// not to be had. Returns 0, or 1 on failure.
int grow_once(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    unsigned int reclen = record_length(b);
    if ((unsigned int)(b->slot[30] | (b->slot[31] << 8)) >= max_blocks(vdrive)) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_TOOLARGE, 0, 0);
        return 1;
    }
    unsigned int nside = side_count(b);
    unsigned int d = nside ? pointers_in(b, nside - 1) : 0;
    unsigned int k = data_blocks(b);
    unsigned int lt = 0, ls = 0;
    bool have_last = k > 0 && data_pointer(b, k - 1, &lt, &ls);
    unsigned int nt = lt, ns = ls;
    int rc = have_last ? vdrive_bam_alloc_next(vdrive, &nt, &ns) : vdrive_bam_alloc_first(vdrive, &nt, &ns);
    if (rc != 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
        return 1;
    }
    bool new_side = d == 0 || d == 120;
    unsigned int st = nt, ss = ns;
    if (new_side && vdrive_bam_alloc_next(vdrive, &st, &ss) != 0) {
        vdrive_bam_mark_free(vdrive, nt, ns);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
        return 1;
    }
    // The first data block of a file on a format with super side sectors
    // needs one more block for it; without it the entry would name no side
    // sector at all.
    unsigned int pt = st, ps = ss;
    bool new_super = !have_last && has_super(vdrive->image_format) && b->super_side_sector_track == 0;
    if (new_super && vdrive_bam_alloc_next(vdrive, &pt, &ps) != 0) {
        vdrive_bam_mark_free(vdrive, nt, ns);
        vdrive_bam_mark_free(vdrive, st, ss);
        vdrive_command_set_error(vdrive, CBMDOS_IPE_DISK_FULL, 0, 0);
        return 1;
    }
    if (have_last) {
        if (load_current(vdrive, b, lt, ls) != 0) {
            return 1;
        }
        // In the old last block, byte 1 still gives the last used byte: 200 means that 201 to 255
        // are filled, 255 that nothing is. This must happen before the link replaces bytes 0 and
        // 1.
        fill_pattern(b->buffer, k - 1, (unsigned int)b->buffer[1] + 1 > 255 ? 256 : b->buffer[1] + 1u, 256, reclen);
        if (b->buffer[0] == 0 && b->buffer[1] < 2) {
            fill_pattern(b->buffer, k - 1, 2, 256, reclen);
        }
        b->buffer[0] = (uint8_t)nt;
        b->buffer[1] = (uint8_t)ns;
        b->update_flag |= REL_DIRTY;
        write_current(vdrive, b);
    } else {
        b->slot[3] = (uint8_t)nt;
        b->slot[4] = (uint8_t)ns;
        uint8_t *sup = b->super_side_sector;
        // The super side sector is kept in memory on every format. Bytes 3 and 4 name the first
        // side sector of group 0; where no super side sector exists on disk, the entry names that
        // side sector itself.
        sup[0] = (uint8_t)st, sup[1] = (uint8_t)ss, sup[2] = 0xfe, sup[3] = (uint8_t)st, sup[4] = (uint8_t)ss;
        b->super_side_dirty = 1;
        if (new_super) {
            b->super_side_sector_track = (int)pt;
            b->super_side_sector_sector = (int)ps;
            b->slot[21] = (uint8_t)pt;
            b->slot[22] = (uint8_t)ps;
        } else if (b->super_side_sector_track == 0) {
            b->slot[21] = (uint8_t)st;
            b->slot[22] = (uint8_t)ss;
        }
        vdrive_iec_update_dirent(vdrive, b);
    }
    // The new data block: pattern from its stream offset; byte 1 marks the end
    // of the last complete record in it.
    uint8_t *nb = b->buffer_next;
    // buffer_next is looked up only now because load_current above may have swapped the buffers.
    memset(nb, 0, 256);
    fill_pattern(nb, k, 2, 256, reclen);
    unsigned long end = (unsigned long)(k + 1) * 254;
    unsigned int records = (unsigned int)(end / reclen);
    unsigned long complete_end = (unsigned long)records * reclen;  // stream offset past the last complete record
    unsigned int unfinished = (unsigned int)(end - complete_end);
    nb[0] = 0;
    // With length 100 and k = 1, end is 508, which holds 5 records up to offset 500, so 8 bytes
    // are unfinished and byte 1 becomes 247, the index of stream byte 499. The limit of 253 keeps
    // byte 1 from going below 2.
    nb[1] = (uint8_t)(255 - (unfinished > 253 ? 253 : unfinished));
    if (vdrive_write_sector(vdrive, nb, nt, ns) != 0) {
        return 1;
    }
    b->track_next = (int)nt;
    b->sector_next = (int)ns;
    b->record_max = records;
    // Side sectors.
    if (new_side) {
        unsigned int i = nside;
        // The arrays have to be enlarged before side(b, i) is taken, since growing moves them.
        grow_groups(b, i / 6 + 1);
        uint8_t *sp = side(b, i);
        memset(sp, 0, 256);
        sp[1] = 17;
        sp[2] = (uint8_t)(i % 6);
        sp[3] = (uint8_t)reclen;
        sp[16] = (uint8_t)nt;
        sp[17] = (uint8_t)ns;
        b->side_sector_track[i] = (uint8_t)st;
        b->side_sector_sector[i] = (uint8_t)ss;
        b->side_sector_dirty[i] = 1;
        if (i > 0) {
            // The link overwrites byte 1 of the previous side sector, which until now gave its
            // last used byte.
            side(b, i - 1)[0] = (uint8_t)st;
            side(b, i - 1)[1] = (uint8_t)ss;
            b->side_sector_dirty[i - 1] = 1;
        }
        unsigned int g = i / 6;
        // Each side sector of a group lists the addresses of the whole group in bytes 4 to 15, so
        // the earlier ones have to be rewritten too.
        for (unsigned int j = g * 6; j <= i; j++) {
            for (unsigned int m = 0; m < 6; m++) {
                side(b, j)[4 + 2 * m] = b->side_sector_track[g * 6 + m];
                side(b, j)[5 + 2 * m] = b->side_sector_sector[g * 6 + m];
            }
            b->side_sector_dirty[j] = 1;
        }
        // The first side sector of a group is entered in the super side sector: group 1 at bytes 5
        // and 6. There is room for 126 groups, the last at 253 and 254.
        if (i % 6 == 0 && g < 126) {
            b->super_side_sector[3 + 2 * g] = (uint8_t)st;
            b->super_side_sector[4 + 2 * g] = (uint8_t)ss;
            b->super_side_dirty = 1;
        }
    } else {
        uint8_t *sp = side(b, nside - 1);
        // With d = 3 the pointer goes to bytes 22 and 23 and byte 1 becomes 23, which pointers_in
        // reads as 4.
        sp[16 + 2 * d] = (uint8_t)nt;
        sp[17 + 2 * d] = (uint8_t)ns;
        sp[1] = (uint8_t)(17 + 2 * d);
        b->side_sector_dirty[nside - 1] = 1;
    }
    if (b->super_side_dirty && b->super_side_sector_track) {
        vdrive_write_sector(vdrive, b->super_side_sector, (unsigned int)b->super_side_sector_track,
                            (unsigned int)b->super_side_sector_sector);
        b->super_side_dirty = 0;
    }
    for (unsigned int i = 0; i < side_count(b); i++) {
        if (b->side_sector_dirty[i]) {
            vdrive_write_sector(vdrive, side(b, i), b->side_sector_track[i], b->side_sector_sector[i]);
            b->side_sector_dirty[i] = 0;
        }
    }
    vdrive_bam_flush(vdrive);
    update_block_count(vdrive, b);
    return 0;
}

// Derives the number of complete records from the last data block, whose byte 1 gives its last
// used byte. Two blocks with 247 there and length 100 give 254 + 246 = 500 bytes or 5 records, the
// same as in grow_once. Without data blocks, or when the block cannot be read, it is 0.
unsigned int compute_record_max(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    unsigned int n = side_count(b);
    unsigned int reclen = record_length(b);
    if (n == 0 || reclen == 0) {
        return 0;
    }
    unsigned int p = pointers_in(b, n - 1);
    if (p == 0) {
        return 0;
    }
    unsigned int t = side(b, n - 1)[16 + 2 * (p - 1)], s = side(b, n - 1)[17 + 2 * (p - 1)];
    uint8_t buf[256];
    if (vdrive_read_sector(vdrive, buf, t, s) != 0) {
        log_error(vdrive_rel_log, "Cannot read relative file data sector.");
        vdrive_command_set_error(vdrive, CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR, t, s);
        return 0;
    }
    unsigned long bytes = ((unsigned long)(n - 1) * 120 + p - 1) * 254 + (buf[1] >= 1 ? buf[1] - 1 : 0);
    return (unsigned int)(bytes / reclen);
}

int open_existing(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    uint8_t *sup = b->super_side_sector;
    unsigned int t = b->slot[21], s = b->slot[22];
    if (vdrive_read_sector(vdrive, sup, t, s) != 0) {
        log_error(vdrive_rel_log, "Cannot read side sector.");
        return VDRIVE_SERIAL_ERROR;
    }
    // Byte 2 of a side sector is its number in the group, 0 to 5, so 0xfe tells a super side
    // sector apart. Otherwise the entry names the first side sector, and a super side sector with
    // one group is made up in memory; its track of 0 keeps grow_once from writing it.
    if (sup[2] == 0xfe) {
        b->super_side_sector_track = (int)t;
        b->super_side_sector_sector = (int)s;
    } else {
        memset(sup, 0, 256);
        sup[0] = (uint8_t)t, sup[1] = (uint8_t)s, sup[2] = 0xfe, sup[3] = (uint8_t)t, sup[4] = (uint8_t)s;
        b->super_side_sector_track = b->super_side_sector_sector = 0;
    }
    unsigned int groups = 0;
    while (groups < 126 && sup[3 + 2 * groups] != 0) {
        groups++;
    }
    grow_groups(b, groups ? groups : 1);
    for (unsigned int g = 0; g < groups; g++) {
        unsigned int ct = sup[3 + 2 * g], cs = sup[4 + 2 * g];
        for (unsigned int m = 0; m < 6 && ct != 0; m++) {
            unsigned int i = g * 6 + m;
            if (vdrive_read_sector(vdrive, side(b, i), ct, cs) != 0) {
                log_error(vdrive_rel_log, "Cannot read side sector.");
                return VDRIVE_SERIAL_ERROR;
            }
            if (side(b, i)[2] != m) {
                log_error(vdrive_rel_log, "Side sector number do not match.");
                return VDRIVE_SERIAL_ERROR;
            }
            b->side_sector_track[i] = (uint8_t)ct;
            b->side_sector_sector[i] = (uint8_t)cs;
            ct = side(b, i)[0];
            cs = side(b, i)[1];
            // The chain runs on from one group into the next, so it is left after six side sectors
            // or where the link reaches the start of the next group.
            if (m == 5 || (g + 1 < groups && ct == sup[3 + 2 * (g + 1)] && cs == sup[4 + 2 * (g + 1)])) {
                break;
            }
        }
        // Groups must be full up to the last one.
        if (g + 1 < groups && side_count(b) != (g + 1) * 6) {
            log_error(vdrive_rel_log, "Side sector number do not match.");
            return VDRIVE_SERIAL_ERROR;
        }
    }
    return VDRIVE_SERIAL_OK;
}

// Makes byte p of record r current, both counted from 0. p must be below the record length, which
// vdrive_rel_position checks before it stores or passes it.
int position(vdrive_t *vdrive, vdrive_buffer_t *b, unsigned int secondary, unsigned int r, unsigned int p)
{
    unsigned int reclen = record_length(b);
    if (reclen == 0) {
        return CBMDOS_IPE_NO_RECORD;
    }
    // The record being left is filled up first, while bufptr still points into it.
    if (b->update_flag & REL_PARTIAL) {
        pad_record(vdrive, secondary);
    }
    b->update_flag &= (uint8_t)~(REL_PARTIAL | REL_WRITTEN);
    // Kept even if the record does not exist, so that a later write can grow the file and come
    // back to this place.
    b->record = r;
    b->rel_byte = (int)p;
    unsigned long o = (unsigned long)reclen * r;
    unsigned int k = (unsigned int)(o / 254), i = (unsigned int)(o % 254);
    unsigned int t, s;
    if (!data_pointer(b, k, &t, &s)) {
        return CBMDOS_IPE_NO_RECORD;
    }
    int rc = load_current(vdrive, b, t, s);
    if (rc) {
        return rc;
    }
    // Record 5 of length 100 starts at stream offset 500, which is block 1 and i = 246. With p =
    // 0, bufptr is 248, record_end 348 and length 347 before trimming. Positions over 255 lie in
    // the next sector.
    b->bufptr = (int)(i + p + 2);
    b->record_end = i + 2 + reclen;
    b->length = (int)(i + reclen + 1);
    trim(vdrive, b);
    return 0;
}

}  // namespace

void vdrive_rel_init(void)
{
    vdrive_rel_log = log_open("VDriveREL");
}

// Frees the side sector tables, the second buffer and the copy of the entry, but not b->buffer.
// With the pointers and the group count cleared, the record length and side sector count read as
// 0.
void vdrive_rel_free_buffers(vdrive_buffer_t *b)
{
    lib_free(b->buffer_next);
    lib_free(b->side_sector);
    lib_free(b->side_sector_track);
    lib_free(b->side_sector_sector);
    lib_free(b->side_sector_dirty);
    lib_free(b->super_side_sector);
    lib_free(b->slot);
    b->buffer_next = b->side_sector = b->side_sector_track = b->side_sector_sector = b->side_sector_dirty = nullptr;
    b->super_side_sector = nullptr;
    b->slot = nullptr;
    b->side_sector_groups = 0;
}

namespace {

// A new file whose first blocks could not be taken (a full disk) names no
// block: its entry goes again, so that the name is free and nothing on the
// disk points nowhere.
void drop_blockless_entry(vdrive_t *vdrive, vdrive_buffer_t *b)
{
    vdrive_dir_context_t *dir = &b->dir;
    if (b->slot == nullptr || b->slot[3] != 0 || b->slot[21] != 0
        || vdrive_read_sector(vdrive, dir->buffer, dir->track, dir->sector) != 0) {
        return;
    }
    dir->buffer[vdrive_dir_entry_offset(dir) + 2] = 0;
    vdrive_dir_write_current(dir);
}

}  // namespace

int vdrive_rel_open(vdrive_t *vdrive, unsigned int secondary, const cbmdos_command_t *cmd)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    // The entry found earlier is not owned here. b->slot stays null until a copy is made, because
    // fail frees whatever it points to.
    uint8_t *found = b->slot;
    b->slot = nullptr;
    b->side_sector_groups = 0;
    b->side_sector = b->side_sector_track = b->side_sector_sector = b->side_sector_dirty = nullptr;
    b->super_side_sector = (uint8_t *)lib_calloc(1, 256);
    b->super_side_sector_track = b->super_side_sector_sector = 0;
    b->super_side_dirty = 0;
    b->buffer_next = (uint8_t *)lib_calloc(1, 256);
    vdrive_channel_buffer(b, 256);
    memset(b->buffer, 0, 256);
    b->update_flag = 0;
    auto fail = [&](int code) {
        vdrive_rel_free_buffers(b);
        vdrive_channel_free(b);
        if (code) {
            vdrive_command_set_error(vdrive, code, 0, 0);
        }
        return VDRIVE_SERIAL_ERROR;
    };
    std::string name = cmd->file.substr(0, 16);
    if (found) {
        log_debug(LOG_DEFAULT, "Open existing REL file '%s' with record length %u on channel %u.", name.c_str(),
                    found[23], secondary);
        b->slot = (uint8_t *)lib_malloc(32);
        memcpy(b->slot, found, 32);
        if (b->slot[23] == 0) {
            return fail(CBMDOS_IPE_NO_RECORD);
        }
        if (open_existing(vdrive, b) != VDRIVE_SERIAL_OK) {
            return fail(CBMDOS_IPE_ILLEGAL_TRACK_OR_SECTOR);
        }
    } else {
        if (cmd->recordlength == 0) {
            log_debug(LOG_DEFAULT, "Open non-existing REL file '%s' with unspecified record length on channel %u.",
                        name.c_str(), secondary);
            return fail(CBMDOS_IPE_NOT_FOUND);
        }
        log_debug(LOG_DEFAULT, "Open new REL file '%s' with record length %u on channel %u.", name.c_str(),
                    (unsigned int)cmd->recordlength, secondary);
        if (vdrive->read_only > 0) {
            return fail(CBMDOS_IPE_WRITE_PROTECT_ON);
        }
        if (vdrive_dir_search_start(vdrive, nullptr, -1, 0, &b->dir) != 0 || !vdrive_dir_search_next(&b->dir)) {
            return fail(CBMDOS_IPE_DISK_FULL);
        }
        b->slot = (uint8_t *)lib_calloc(1, 32);
        cbmdos_name_slot_fill(b->slot + 5, (const uint8_t *)name.data(), (unsigned int)name.size());
        b->slot[2] = (uint8_t)(CBMDOS_FT_REL | CBMDOS_FT_CLOSED);
        b->slot[23] = (uint8_t)cmd->recordlength;
        // Bytes 0 and 1 of the slot are left alone, since in the first slot of a directory sector
        // they are the link to the next sector.
        memcpy(b->dir.buffer + vdrive_dir_entry_offset(&b->dir) + 2, b->slot + 2, 30);
        vdrive_dir_write_current(&b->dir);
        b->super_side_sector[2] = 0xfe;
        grow_groups(b, 1);
    }
    b->mode = BUFFER_RELATIVE;
    b->bufptr = 0;
    b->record = 0;
    b->track = b->sector = b->track_next = b->sector_next = 0;
    b->record_max = compute_record_max(vdrive, b);
    if (!found) {
        // A new file starts with record_max 0, so this adds blocks until the first record exists.
        if (vdrive_rel_grow(vdrive, secondary, 0) != 0) {
            drop_blockless_entry(vdrive, b);
            return fail(0);
        }
    }
    vdrive_rel_position(vdrive, secondary, 1, 0, 1);
    return VDRIVE_SERIAL_OK;
}

// Record and position arrive counted from 1, and 0 is taken as 1: low 44 and high 1 make 300,
// which is record 299 counted from 0.
int vdrive_rel_position(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo, unsigned int rec_hi,
                        unsigned int pos)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    unsigned int arg = rec_hi * 256 + rec_lo;
    unsigned int r = arg ? arg - 1 : 0;
    unsigned int p = pos ? pos - 1 : 0;
    if (p >= record_length(b)) {
        log_error(vdrive_rel_log, "Position larger than record!?");
        return CBMDOS_IPE_OVERFLOW;
    }
    if (r >= b->record_max) {
        if (b->update_flag & REL_PARTIAL) {
            pad_record(vdrive, secondary);
        }
        // A record past the end is only remembered. A write grows the file up to it; a read
        // reports that there is no record.
        b->record = r;
        b->rel_byte = (int)p;
        return arg <= 1 ? 0 : CBMDOS_IPE_NO_RECORD;
    }
    log_debug(LOG_DEFAULT, "Requested position %u, %u on channel %u.", r, p, secondary);
    return position(vdrive, b, secondary, r, p);
}

int vdrive_rel_position_command(vdrive_t *vdrive, unsigned int secondary, unsigned int rec_lo, unsigned int rec_hi,
                                unsigned int pos)
{
    if (vdrive_iec_switch_part(vdrive, &vdrive->buffers[secondary]) != 0) {
        return CBMDOS_IPE_NOT_READY;
    }
    return vdrive_rel_position(vdrive, secondary, rec_lo, rec_hi, pos);
}

int vdrive_rel_grow(vdrive_t *vdrive, unsigned int secondary, unsigned int record)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (record_length(b) == 0) {
        return 1;
    }
    // One block may not complete a record: with length 255 the first block holds none, and a
    // second is added.
    while (b->record_max <= record) {
        if (grow_once(vdrive, b) != 0) {
            return 1;
        }
    }
    return 0;
}

// Delivers one byte. EOF goes with the last byte of a record, not the last of the file, and the
// channel is then set to the next record, so reading can go on without positioning.
int vdrive_rel_read(vdrive_t *vdrive, uint8_t *data, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (b->record >= b->record_max || b->track == 0) {
        *data = 0x0d;
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_RECORD, 0, 0);
        return VDRIVE_SERIAL_EOF;
    }
    if (b->bufptr > 255 && cross_sector(vdrive, b) != 0) {
        *data = 199;
        return VDRIVE_SERIAL_EOF;
    }
    if (past_end(b) && b->bufptr > b->buffer[1] + 1) {
        *data = 0x0d;
        vdrive_command_set_error(vdrive, CBMDOS_IPE_NO_RECORD, 0, 0);
        return VDRIVE_SERIAL_EOF;
    }
    *data = b->buffer[b->bufptr];
    if (b->bufptr < b->length) {
        b->bufptr++;
        return VDRIVE_SERIAL_OK;
    }
    if (b->record + 1 < b->record_max) {
        next_record(vdrive, b);
        log_debug(LOG_DEFAULT, "Forced from read to position %u, 0 on channel %u.", b->record, secondary);
    } else {
        next_record(vdrive, b);
    }
    return VDRIVE_SERIAL_EOF;
}

int vdrive_rel_write(vdrive_t *vdrive, uint8_t data, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (!vdrive->image) {
        int rc = vdrive_iec_switch_part(vdrive, b);
        if (rc) {
            vdrive_command_set_error(vdrive, rc, 0, 0);
            return VDRIVE_SERIAL_ERROR;
        }
    }
    if (vdrive->read_only > 0) {
        vdrive_command_set_error(vdrive, CBMDOS_IPE_WRITE_PROTECT_ON, 0, 0);
        return VDRIVE_SERIAL_ERROR;
    }
    // For a record past the end the file grows first, then the remembered record and byte are made
    // current. If either step fails, the byte is dropped and the return is still OK.
    if (b->record >= b->record_max || b->track == 0) {
        unsigned int r = b->record;
        int p = b->rel_byte;
        if (vdrive_rel_grow(vdrive, secondary, r) != 0) {
            return VDRIVE_SERIAL_OK;
        }
        if (position(vdrive, b, secondary, r, (unsigned int)p) != 0) {
            return VDRIVE_SERIAL_OK;
        }
    }
    if (b->bufptr > 255 && cross_sector(vdrive, b) != 0) {
        return VDRIVE_SERIAL_EOF;
    }
    if ((unsigned int)b->bufptr < b->record_end) {
        b->buffer[b->bufptr++] = data;
        // A full record needs no padding; an unfinished one is marked so that pad_record fills it
        // with zeros later. Bytes past the end of the record are refused with an overflow error
        // instead of running into the next record.
        if ((unsigned int)b->bufptr >= b->record_end) {
            b->update_flag = (uint8_t)((b->update_flag | REL_DIRTY | REL_WRITTEN) & ~REL_PARTIAL);
        } else {
            b->update_flag |= REL_DIRTY | REL_PARTIAL | REL_WRITTEN;
        }
        return VDRIVE_SERIAL_OK;
    }
    vdrive_command_set_error(vdrive, CBMDOS_IPE_OVERFLOW, 0, 0);
    return VDRIVE_SERIAL_OK;
}

// Ends a run of writes: the rest of the record is filled with zeros and the next record becomes
// current. Without a write since the last positioning it does nothing.
void vdrive_rel_listen(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    if (!(b->update_flag & REL_WRITTEN)) {
        return;
    }
    vdrive_iec_switch_part(vdrive, b);
    pad_record(vdrive, secondary);
    if (b->bufptr > 255) {
        cross_sector(vdrive, b);
    }
    next_record(vdrive, b);
    log_debug(LOG_DEFAULT, "Forced from write to position %u, 0 on channel %u.", b->record, secondary);
}

int vdrive_rel_close(vdrive_t *vdrive, unsigned int secondary)
{
    vdrive_buffer_t *b = &vdrive->buffers[secondary];
    log_debug(vdrive_rel_log, "VDrive REL close channel %u.", secondary);
    vdrive_iec_switch_part(vdrive, b);
    // The order matters: padding still writes into the buffer, so the buffer goes to disk after
    // it, and the memory is freed only when both are done.
    pad_record(vdrive, secondary);
    write_current(vdrive, b);
    vdrive_bam_flush(vdrive);
    vdrive_rel_free_buffers(b);
    vdrive_channel_free(b);
    return VDRIVE_SERIAL_OK;
}

void vdrive_rel_free_side_sectors(vdrive_t *vdrive, unsigned int track, unsigned int sector)
{
    switch (vdrive->image_format) {
    case VDRIVE_IMAGE_FORMAT_1541:
    case VDRIVE_IMAGE_FORMAT_1571:
    case VDRIVE_IMAGE_FORMAT_8050:
    case VDRIVE_IMAGE_FORMAT_2040:
        vdrive_dir_free_chain(vdrive, track, sector);
        return;
    case VDRIVE_IMAGE_FORMAT_1581:
    case VDRIVE_IMAGE_FORMAT_8250:
    case VDRIVE_IMAGE_FORMAT_4000:
    case VDRIVE_IMAGE_FORMAT_9000: {
        uint8_t sup[256];
        // Without the 0xfe mark nothing is freed, since the bytes could not be taken as group
        // addresses.
        if (vdrive_read_sector(vdrive, sup, track, sector) != 0 || sup[2] != 0xfe) {
            return;
        }
        // Bytes 3 to 254 have room for 126 group addresses; unused ones have track 0. The super
        // side sector itself is freed after its groups.
        for (unsigned int i = 3; i + 1 < 255; i += 2) {
            if (sup[i] != 0) {
                vdrive_dir_free_chain(vdrive, sup[i], sup[i + 1]);
            }
        }
        if (vdrive_block_valid(vdrive, track, sector)) {
            vdrive_bam_mark_free(vdrive, track, sector);
        }
        return;
    }
    default:
        log_error(vdrive_rel_log, "Unknown disk type %u.  Cannot determine if it supports super side sectors.",
                  vdrive->image_format);
        vdrive_dir_free_chain(vdrive, track, sector);
        return;
    }
}
