// The CMD partition table of D1M, D2M, D4M and DHD images: finding the system
// partition, reading and writing the table, and packing partitions.
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// Saves the addressing of the selected part and switches to another one; the
// destructor puts the saved one back.
struct addressing_t {
    vdrive_t *vdrive;
    // These hold the old values, read by the initialisers before the constructor body overwrites
    // them. A return from the middle of a function restores them too.
    int part_offset;
    unsigned int image_format;
    addressing_t(vdrive_t *v, int offset, unsigned int format)
        : vdrive(v), part_offset(v->part_offset), image_format(v->image_format)
    {
        v->part_offset = offset;
        v->image_format = format;
    }
    ~addressing_t()
    {
        vdrive->part_offset = part_offset;
        vdrive->image_format = image_format;
    }
};

unsigned int be24(const uint8_t *p) { return ((unsigned int)p[0] << 16) | ((unsigned int)p[1] << 8) | p[2]; }

void put_be24(uint8_t *p, unsigned int v)
{
    p[0] = (uint8_t)(v >> 16);
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)v;
}

int read_error_code(int rc) { return rc < 0 ? CBMDOS_IPE_NOT_READY : rc; }

// Valid entry numbers run from 1 to one below this count: 1 to 254 on a DHD, 1 to 31 otherwise.
// Index 255 of the tables is kept for the system partition.
unsigned int table_entries(const vdrive_t *vdrive) { return vdrive_is_dhd(vdrive) ? 255 : 32; }

}  // namespace

// Returns 0 when the system partition was found, -1 without an image or a match, or the error code
// of a failed read. sys_offset is set to -1 first, so a failure leaves it unset; images[0] stays
// selected as the image.
int vdrive_find_system_partition(vdrive_t *vdrive)
{
    vdrive->image = vdrive->images[0];
    if (!vdrive->image) {
        return -1;
    }
    int type = (int)vdrive->image->type;
    vdrive->sys_offset = -1;
    addressing_t saved(vdrive, 0, VDRIVE_IMAGE_FORMAT_SYS);
    uint8_t buf[256];
    static const uint8_t hd_tail[8] = {0x8d, 0x03, 0x88, 0x8e, 0x02, 0x88, 0xea, 0x60};
    if (type == 1000 || type == 2000 || type == 4000) {
        // Each of these image types has one possible place. Offsets count units of 512 bytes, so
        // 1600 is 800 KB into the image.
        int candidate = type == 1000 ? 1600 : type == 2000 ? 3200 : 6400;
        vdrive->part_offset = candidate;
        int rc = vdrive_read_sector(vdrive, buf, 0, 5);
        if (rc) {
            return read_error_code(rc);
        }
        if (memcmp(buf + 240, "CMD FD SERIES   ", 16) != 0) {
            return -1;
        }
        vdrive->sys_offset = candidate;
        vdrive->sys_default_part = buf[226];
        return 0;
    }
    if (type == 4844) {
        // Nine places are tried, 0 to 1024 in steps of 128 units. A read error ends the search
        // instead of moving on to the next place.
        for (int candidate = 0; candidate <= 1024; candidate += 128) {
            vdrive->part_offset = candidate;
            int rc = vdrive_read_sector(vdrive, buf, 0, 5);
            if (rc) {
                return read_error_code(rc);
            }
            if (memcmp(buf + 240, "CMD HD  ", 8) == 0 && memcmp(buf + 248, hd_tail, 8) == 0) {
                vdrive->sys_offset = candidate;
                vdrive->sys_default_part = buf[226];
                return 0;
            }
        }
    }
    return -1;
}

// Searches for the system partition first if sys_offset is -1, and clears types, starts and sizes
// when that fails. A read failure later on keeps the entries loaded so far but resets sys_offset,
// so the next call searches again.
int vdrive_read_partition_table(vdrive_t *vdrive)
{
    if (!vdrive->has_part_table) {
        vdrive->sys_offset = -1;
        return -1;
    }
    if (vdrive->sys_offset == -1) {
        int rc = vdrive_find_system_partition(vdrive);
        if (rc) {
            memset(vdrive->part_type, 0, sizeof vdrive->part_type);
            memset(vdrive->part_start, 0, sizeof vdrive->part_start);
            memset(vdrive->part_size, 0, sizeof vdrive->part_size);
            memset(vdrive->cache_header_track, 0, 255 * sizeof vdrive->cache_header_track[0]);
            return rc;
        }
    }
    unsigned int entries = table_entries(vdrive);
    int rc = 0;
    {
        addressing_t saved(vdrive, vdrive->sys_offset, VDRIVE_IMAGE_FORMAT_SYS);
        uint8_t buf[256];
        rc = vdrive_read_sector(vdrive, buf, 1, 0);
        if (rc == 0) {
            // Entry 0 on disk describes the system partition and is kept at index 255. Its start
            // is the offset found by the search, not the one in the entry.
            vdrive->part_type[255] = buf[2];
            vdrive->part_size[255] = be24(buf + 29);
            vdrive->part_start[255] = (unsigned int)vdrive->sys_offset;
            vdrive->cache_header_track[255] = 0;
            unsigned int loaded = 0;
            for (unsigned int n = 1; n < entries && rc == 0; n++) {
                // Eight entries share a sector, and the next sector is read only when n passes
                // into it. Entry 19 is in sector 2 at (19 * 32) % 256 = 96.
                if (n / 8 != loaded) {
                    loaded = n / 8;
                    rc = vdrive_read_sector(vdrive, buf, 1, loaded);
                    if (rc) {
                        break;
                    }
                }
                const uint8_t *e = buf + (n * 32) % 256;
                vdrive->part_type[n] = e[2];
                vdrive->part_start[n] = be24(e + 21);
                vdrive->part_size[n] = be24(e + 29);
                vdrive->cache_header_track[n] = 0;
            }
        }
    }
    vdrive->part_type[0] = 0;
    vdrive->part_start[0] = (unsigned int)-1;
    vdrive->part_size[0] = (unsigned int)-1;
    if (rc) {
        vdrive->sys_offset = -1;
        return read_error_code(rc);
    }
    return 0;
}

// Each sector is read, patched and written back, so the bytes of an entry that are not patched,
// such as its name, survive. It needs the sys_offset of an earlier read and does not search for
// it.
int vdrive_write_partition_table(vdrive_t *vdrive)
{
    if (!vdrive->has_part_table) {
        vdrive->sys_offset = -1;
        return -1;
    }
    if (vdrive->sys_offset == -1) {
        return -1;
    }
    unsigned int entries = table_entries(vdrive);
    addressing_t saved(vdrive, vdrive->sys_offset, VDRIVE_IMAGE_FORMAT_SYS);
    uint8_t buf[256];
    for (unsigned int s = 0; s * 8 < entries; s++) {
        int rc = vdrive_read_sector(vdrive, buf, 1, s);
        if (rc == 0) {
            for (unsigned int k = 0; k < 8; k++) {
                unsigned int n = s * 8 + k;
                if (n == 0 || n >= entries) {
                    continue;
                }
                uint8_t *e = buf + k * 32;
                e[2] = vdrive->part_type[n];
                put_be24(e + 21, vdrive->part_start[n]);
                put_be24(e + 29, vdrive->part_size[n]);
            }
            rc = vdrive_write_sector(vdrive, buf, 1, s);
        }
        if (rc) {
            if (rc != CBMDOS_IPE_WRITE_PROTECT_ON) {
                vdrive->sys_offset = -1;
                return CBMDOS_IPE_NOT_READY;
            }
            return rc;
        }
    }
    return 0;
}

namespace {

// Moves `size` 512-byte units from `from` to `to` (to < from). The whole
// partition is read first, so a read failure moves nothing; a write failure
// puts the data back at its old place as far as it can. 0 or -1.
int move_partition(vdrive_t *vdrive, unsigned int from, unsigned int to, unsigned int size)
{
    std::vector<uint8_t> data((size_t)size * 512);
    // Track 1 is used throughout and part_offset moves instead: 32 units are 64 sectors of 256
    // bytes. Sector 1 of the chunk at u = 32 lands at (64 + 1) * 256 = 16640 in the data. The
    // caller restores part_offset.
    for (unsigned int u = 0; u < size; u += 32) {
        unsigned int chunk = size - u < 32 ? size - u : 32;
        vdrive->part_offset = (int)(from + u);
        for (unsigned int s = 0; s < chunk * 2; s++) {
            if (vdrive_read_sector(vdrive, &data[((size_t)u * 2 + s) * 256], 1, s) != 0) {
                return -1;
            }
        }
    }
    auto write_at = [&](unsigned int base) {
        for (unsigned int u = 0; u < size; u += 32) {
            unsigned int chunk = size - u < 32 ? size - u : 32;
            vdrive->part_offset = (int)(base + u);
            for (unsigned int s = 0; s < chunk * 2; s++) {
                if (vdrive_write_sector(vdrive, &data[((size_t)u * 2 + s) * 256], 1, s) != 0) {
                    return -1;
                }
            }
        }
        return 0;
    };
    // The old and new place may overlap, so a write that fails halfway can already have
    // overwritten part of the source. The copy in memory is what makes putting it back possible.
    if (write_at(to) != 0) {
        write_at(from);
        return -1;
    }
    return 0;
}

}  // namespace

// Closes gaps from the front. p is the next position to fill: each round picks a partition of type
// 1 to 6 that lies at or after p, moves it there if needed and advances p by its size. Type 7
// partitions are never moved.
int vdrive_pack_partitions(vdrive_t *vdrive)
{
    unsigned int last = vdrive_is_dhd(vdrive) ? 254 : 31;
    unsigned int p = 0;
    bool failed = false;
    {
        addressing_t saved(vdrive, vdrive->part_offset, VDRIVE_IMAGE_FORMAT_4000);
        unsigned int saved_tracks = vdrive->num_tracks;
        // addressing_t does not cover num_tracks, which is put back by hand below, so this block
        // must not return early.
        vdrive->num_tracks = 255;
        for (unsigned int guard = 0; guard < 4 * (last + 1) && !failed; guard++) {
            int best = -1;
            for (unsigned int n = 1; n <= last; n++) {
                uint8_t t = vdrive->part_type[n];
                if (t < 1 || t > 6 || vdrive->part_start[n] < p) {
                    continue;
                }
                if (best >= 0 && vdrive->part_start[n] >= vdrive->part_start[best]) {
                    continue;
                }
                // Would it cover a foreign-mode partition from p on?
                bool blocked = false;
                for (unsigned int f = 1; f <= last; f++) {
                    if (vdrive->part_type[f] != 7) {
                        continue;
                    }
                    // Both ranges exclude their end. With p = 100 and a candidate of 50 units, a
                    // foreign partition of 20 units at 120 starts before ce = 150; if no candidate
                    // is held yet, p becomes 140 and the search starts over.
                    unsigned int fs = vdrive->part_start[f], fe = fs + vdrive->part_size[f];
                    unsigned int ce = p + vdrive->part_size[n];
                    if ((fs >= p && fs < ce) || (fe > p && fe <= ce)) {
                        if (best < 0) {
                            p = fe;
                            blocked = true;
                        }
                        break;
                    }
                }
                if (blocked) {
                    n = 0;  // search again from the new position
                    continue;
                }
                best = (int)n;
            }
            if (best < 0) {
                break;
            }
            unsigned int start = vdrive->part_start[best], size = vdrive->part_size[best];
            if (start != p) {
                if (move_partition(vdrive, start, p, size) != 0) {
                    log_error(vdrive_log, "Cannot move partition %d; it keeps its place.", best);
                    failed = true;
                    break;
                }
                // The start changes only after the data has arrived, so the partitions moved so
                // far have correct entries even when a later move fails.
                vdrive->part_start[best] = p;
                vdrive_forget_directory(vdrive, best);
            }
            p += size;
        }
        vdrive->num_tracks = saved_tracks;
    }
    // Written after a failure too, because the partitions moved before it already lie at their new
    // places.
    int rc = vdrive_write_partition_table(vdrive);
    if (failed) {
        return CBMDOS_IPE_INVAL;
    }
    return rc;
}
