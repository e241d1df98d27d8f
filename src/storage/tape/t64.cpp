// T64 archives: open with directory repair, step through the entries and
// read their contents.
#include "storage/tape/t64.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/zfile.h"

namespace {

// Opens an archive whose header starts with one of three signatures, loads its directory into
// memory and serves the contents of one selected entry at a time. Opening checks the header, reads
// the records and then repairs their end addresses, so that later reads can take an entry's length
// as end minus start. The seek calls select an entry and set the read position back to zero;
// reading moves that position on. A freshly opened archive has no entry selected, so a seek to an
// entry must come before the first read.
const char *const magics[] = {"C64 tape image file", "C64S tape file", "C64S tape image file"};

uint16_t le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool read_header(FILE *fd, t64_header_t *h)
{
    uint8_t b[T64_HDR_SIZE];
    if (fread(b, 1, sizeof b, fd) != sizeof b) {
        return false;
    }
    bool known = false;
    for (const char *m : magics) {
        known = known || memcmp(b, m, strlen(m)) == 0;
    }
    if (!known) {
        return false;
    }
    memcpy(h->magic, b, 32);
    h->version = le16(b + 32);
    h->num_entries = le16(b + 34);
    h->num_used = le16(b + 36);
    memcpy(h->description, b + 40, 24);
    if (h->num_entries == 0) {
        log_warning(LOG_DEFAULT, "t64 image reports 0 max entries, adjusting to 1");
        h->num_entries = 1;
    }
    if (h->num_used == 0) {
        log_warning(LOG_DEFAULT, "t64 image reports 0 used entries, adjusting to 1");
        h->num_used = 1;
    }
    // Refuses more used than available entries, because repair_lengths sorts the first num_used
    // records of an array sized by num_entries. The zero counts are raised first: 0 entries with 5
    // used becomes 1 with 5 and fails.
    return h->num_used <= h->num_entries;
}

bool read_records(t64_t *t64)
{
    int n = t64->header.num_entries;
    // Stored in the struct before the first read, so that t64_close can free it when a short
    // directory makes the open fail.
    t64->file_records = static_cast<t64_file_record_t *>(lib_calloc((size_t)n, sizeof(t64_file_record_t)));
    for (int i = 0; i < n; ++i) {
        uint8_t b[T64_REC_SIZE];
        if (fread(b, 1, sizeof b, t64->fd) != sizeof b) {
            return false;
        }
        t64_file_record_t &r = t64->file_records[i];
        r.entry_type = b[0];
        r.cbm_type = b[1];
        r.start_addr = le16(b + 2);
        r.end_addr = le16(b + 4);
        r.contents = le32(b + 8);
        memcpy(r.cbm_name, b + 16, 16);
        // Remembers the directory position, which repair_lengths needs to undo its sorting.
        r.index = i;
    }
    return true;
}

// Ends recorded beyond what the offsets leave room for are moved back.
void repair_lengths(t64_t *t64, int64_t file_size)
{
    int used = t64->header.num_used;
    t64_file_record_t *recs = t64->file_records;
    // In order of file offset, the next record marks where the data of this one stops.
    std::sort(recs, recs + used, [](const t64_file_record_t &a, const t64_file_record_t &b) {
        return a.contents < b.contents;
    });
    for (int i = 0; i < used; ++i) {
        t64_file_record_t &r = recs[i];
        uint16_t recorded = (uint16_t)(r.end_addr - r.start_addr);
        uint16_t implied;
        if (i + 1 < used) {
            // The gap replaces the length whenever the two differ: start $0801, end $1001 and a
            // gap of $0700 give the new end $0f01.
            implied = (uint16_t)(recs[i + 1].contents - r.contents);
            if (implied == recorded) {
                continue;
            }
        } else {
            // The last record is limited by the file's end alone, so it is cut when too long and
            // otherwise kept. An offset past the end leaves length 0.
            int64_t rest = file_size - (int64_t)r.contents;
            if (rest < 0) {
                rest = 0;
            }
            if (rest >= recorded) {
                continue;
            }
            implied = (uint16_t)rest;
        }
        log_warning(LOG_DEFAULT,
                    "invalid file size for record %d in t64 image: $%04x, should be $%04x, fixing",
                    r.index, recorded, implied);
        r.end_addr = (uint16_t)(r.start_addr + implied);
    }
    // Back in directory order, so that file numbers mean directory positions again.
    std::sort(recs, recs + t64->header.num_entries,
              [](const t64_file_record_t &a, const t64_file_record_t &b) { return a.index < b.index; });
}

}  // namespace

t64_t *t64_open(const char *name, int *read_only)
{
    FILE *fd = zfile_fopen(name, "r");
    if (fd == nullptr) {
        return nullptr;
    }
    auto *t64 = static_cast<t64_t *>(lib_calloc(1, sizeof(t64_t)));
    t64->fd = fd;
    if (!read_header(fd, &t64->header) || !read_records(t64)) {
        t64_close(t64);
        return nullptr;
    }
    repair_lengths(t64, archdep_file_size(fd));
    t64->file_name = lib_strdup(name);
    t64->current_file_number = -1;
    if (read_only != nullptr) {
        *read_only = 1;
    }
    return t64;
}

int t64_close(t64_t *t64)
{
    if (t64 == nullptr) {
        return -1;
    }
    int rc = t64->fd != nullptr ? zfile_fclose(t64->fd) : 0;
    lib_free(t64->file_name);
    lib_free(t64->file_records);
    lib_free(t64);
    return rc;
}

int t64_seek_start(t64_t *t64)
{
    t64->current_file_number = -1;
    t64->current_file_seek_position = 0;
    return t64->header.num_entries == 0 ? -1 : 0;
}

// Selects by directory position without a look at the entry type, so a free entry can be selected
// too.
int t64_seek_to_file(t64_t *t64, int file_number)
{
    if (file_number < 0 || file_number >= t64->header.num_entries) {
        return -1;
    }
    t64->current_file_number = file_number;
    t64->current_file_seek_position = 0;
    return 0;
}

// Returns the index of the next normal entry, or -1 with the selection unchanged. The second pass
// starts at entry 0, so with allow_rewind a lone normal entry is found again and again.
int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind)
{
    int n = t64->header.num_entries;
    int from = t64->current_file_number;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = from + 1; i < n; ++i) {
            if (t64->file_records[i].entry_type == T64_FILE_RECORD_NORMAL) {
                t64->current_file_number = i;
                t64->current_file_seek_position = 0;
                return i;
            }
        }
        if (!allow_rewind) {
            break;
        }
        from = -1;
    }
    return -1;
}

t64_file_record_t *t64_get_current_file_record(t64_t *t64)
{
    if (t64->current_file_number < 0) {
        log_error(LOG_DEFAULT, "T64: Negative file number.");
        return nullptr;
    }
    if (t64->current_file_number >= t64->header.num_entries) {
        return nullptr;
    }
    return &t64->file_records[t64->current_file_number];
}

// Returns the number of bytes copied, fewer than asked near the end. No selection, size 0, end of
// data and a failed read all give -1.
int t64_read(t64_t *t64, uint8_t *buf, size_t size)
{
    if (t64->current_file_number < 0 || size == 0) {
        return -1;
    }
    const t64_file_record_t *r = t64_get_current_file_record(t64);
    if (r == nullptr) {
        return -1;
    }
    // The cast keeps 16 bits, so an end of $0000 works as the end of memory: start $C000 gives
    // $4000 bytes.
    size_t len = (size_t)(uint16_t)(r->end_addr - r->start_addr);
    if (t64->current_file_seek_position >= len) {
        return -1;
    }
    size_t n = std::min(size, len - t64->current_file_seek_position);
    if (fseek(t64->fd, (long)(r->contents + t64->current_file_seek_position), SEEK_SET) != 0) {
        return -1;
    }
    size_t got = fread(buf, 1, n, t64->fd);
    if (got < n) {
        return -1;
    }
    t64->current_file_seek_position += got;
    return (int)got;
}

void t64_get_header(t64_t *t64, uint8_t *name)
{
    // Copies exactly 24 bytes and adds no terminator.
    memcpy(name, t64->header.description, 24);
}
