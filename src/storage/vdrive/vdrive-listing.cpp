// The directory listing a program loads with LOAD"$": a BASIC program with
// the disk header, one line per file and the free blocks, built chunk by
// chunk into a listing channel's buffer; and the CMD partition listing.
#include <cstdio>
#include <cstring>

#include "storage/disk/diskimage.h"
#include "storage/vdrive/vdrive-internal.h"

namespace {

// States kept in listing_header_done for both kinds of listing. A header function sets
// LISTING_ENTRIES; the next function moves to LISTING_CLOSING when its search runs out and to
// LISTING_DONE once the end is in the buffer.
enum { LISTING_ENTRIES = 1, LISTING_CLOSING = 2, LISTING_DONE = 3 };

// Pattern, type filter, format and date bounds from an open request "$...".
void parse_request(const cbmdos_command_t *request, vdrive_buffer_t *channel)
{
    std::string pattern = "*";
    std::string options;
    if (request) {
        const std::string &f = request->file;
        size_t eq = f.find('=');
        std::string name = f.substr(0, eq);
        if (eq != std::string::npos) {
            options = f.substr(eq + 1);
        }
        if (!name.empty()) {
            pattern = name;
        } else if (request->colon) {
            // A colon with nothing after it does not fall back to "*". The pattern is then a
            // single zero byte, which is why the search below gets an explicit length.
            pattern = std::string(1, '\0');
        }
    }
    vdrive_dir_context_t *dir = &channel->dir;
    unsigned int type = 0;
    uint32_t low = 0, high = 0xffffffffu;
    // Unknown characters, commas included, are skipped, and a later type or format letter
    // overrides an earlier one. Without L or N, listing_dates keeps the value it had.
    for (size_t i = 0; i < options.size(); i++) {
        char c = options[i];
        switch (c) {
        case 'S': type = CBMDOS_FT_SEQ; break;
        case 'P': type = CBMDOS_FT_PRG; break;
        case 'U': type = CBMDOS_FT_USR; break;
        case 'R': type = CBMDOS_FT_REL; break;
        case 'C': type = CBMDOS_FT_CBM; break;
        case 'D': type = CBMDOS_FT_DIR; break;
        case 'L': channel->listing_dates = 2; break;
        case 'N': channel->listing_dates = 0; break;
        case '<':
        case '>': {
            size_t end = options.find(',', i + 1);
            std::string date = options.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            unsigned int mo, d, y, h, mi;
            char sep, ap, m;
            // The 17 characters are those of "03/15/94 01:30 PM". The values are used only when
            // all eight fields were read; otherwise the bound stays as it was.
            if (date.size() >= 17
                && sscanf(date.c_str(), "%2u/%2u/%2u %2u%c%2u %c%c", &mo, &d, &y, &h, &sep, &mi, &ap, &m) == 8
                && (sep == ':' || sep == '.') && (ap == 'A' || ap == 'P') && h >= 1 && h <= 12) {
                unsigned int hour = h % 12 + (ap == 'P' ? 12 : 0);
                // Minutes take bits 0 to 5, the hour starts at bit 6, the day at 11, the month at
                // 16 and the year at 20, so comparing two keys as numbers compares the dates.
                // 03/15/94 01:30 PM gives 48239 << 11, plus 862, which is 98794334.
                uint32_t key = ((uint32_t)(y * 512 + mo * 32 + d) << 11) | (hour * 64) | mi;
                if (c == '<') {
                    high = key;
                } else {
                    low = key;
                }
            }
            // Going on at the comma keeps the letters of the date from being read as options; the
            // P of "PM" would otherwise select PRG.
            i = end == std::string::npos ? options.size() : end;
            break;
        }
        default:
            break;
        }
    }
    vdrive_dir_search_start(channel->dir.vdrive, (const uint8_t *)pattern.data(), (int)pattern.size(), type, dir);
    dir->date_low = low;
    dir->date_high = high;
}

// Fewer blanks follow a longer line number so that the names line up: 3 after 5, 2 after 42 and 1
// from 100 on.
unsigned int blank_run(unsigned int number)
{
    return 1 + (number < 100) + (number < 10);
}

// The quoted-name layout shared by file and partition lines: the blank run,
// the quoted name and blanks up to the splat position; returns that position.
unsigned int put_name(uint8_t *line, unsigned int number, const uint8_t *name16)
{
    unsigned int p = 4;
    for (unsigned int i = blank_run(number); i > 0; i--) {
        line[p++] = ' ';
    }
    unsigned int start = p;
    line[p++] = '"';
    bool closed = false;
    for (unsigned int i = 0; i < 16; i++) {
        // The first 0xa0 becomes the closing quote; what follows it is still copied, outside the
        // quotes.
        if (!closed && name16[i] == 0xa0) {
            line[p++] = '"';
            closed = true;
        } else {
            line[p++] = name16[i] == 0xa0 ? ' ' : name16[i];
        }
    }
    // A name of the full 16 characters gets its quote here. Either way 18 bytes have been written:
    // for number 5, start is 7 and the splat position is 25.
    line[p++] = closed ? ' ' : '"';
    return start + 18;
}

unsigned int hour12(unsigned int h) { return h % 12 == 0 ? 12 : h % 12; }

// Turns one 32-byte directory entry into a BASIC line and returns its length, which depends only
// on listing_dates. The line is blanked first and the fields are laid over it.
unsigned int file_line(vdrive_buffer_t *channel, uint8_t *line, const uint8_t *entry)
{
    unsigned int blocks = entry[30] | (entry[31] << 8);
    unsigned int size = channel->listing_dates == 1 ? 42 : channel->listing_dates == 2 ? 64 : 32;
    memset(line, ' ', size);
    // The link only has to be non-zero here, since a zero link ends a BASIC program; BASIC works
    // out the real links after loading.
    line[0] = 1;
    line[1] = 1;
    line[2] = entry[30];
    line[3] = entry[31];
    unsigned int splat = put_name(line, blocks, entry + 5);
    line[splat] = (entry[2] & CBMDOS_FT_CLOSED) ? ' ' : '*';
    const char *type = cbmdos_file_type_name(entry[2] & 7);
    unsigned int hour = entry[28], month = entry[26], day = entry[27], minute = entry[29];
    char text[40];
    if (channel->listing_dates == 1) {
        line[splat + 1] = (uint8_t)type[0];
        // The remainders hold each number to two digits, so the text is 14 characters long. With
        // the splat at 25 it fills 27 to 40, just before the closing zero at 41.
        snprintf(text, sizeof text, " %02u/%02u %02u.%02u %c", month % 100, day % 100, hour12(hour) % 100,
                 minute % 100, hour >= 12 ? 'P' : 'A');
        unsigned int p = splat + 2;
        for (const char *c = text; *c && p < 41; c++) {
            line[p++] = (uint8_t)*c;
        }
        while (p < 41) {
            // The filler is 1 rather than 0, because a zero would end the BASIC line early.
            line[p++] = 1;
        }
        line[41] = 0;
        return 42;
    }
    memcpy(line + splat + 1, type, 3);
    line[splat + 4] = (entry[2] & CBMDOS_FT_LOCKED) ? '<' : ' ';
    if (channel->listing_dates == 2) {
        snprintf(text, sizeof text, "  %02u/%02u/%02u   %02u.%02u %cM", month % 100, day % 100, entry[25] % 100u,
                 hour12(hour) % 100, minute % 100, hour >= 12 ? 'P' : 'A');
        unsigned int p = splat + 5;
        for (const char *c = text; *c && p < 63; c++) {
            line[p++] = (uint8_t)*c;
        }
        while (p < 63) {
            line[p++] = 1;
        }
        line[63] = 0;
        return 64;
    }
    line[31] = 0;
    return 32;
}

// The line number holds the low 16 bits of the free block count. When another drive follows, one
// zero ends the line and that drive's header can come next; otherwise three zeros end both the
// line and the program.
unsigned int closing_line(vdrive_t *vdrive, uint8_t *line, bool more_drives)
{
    memset(line, ' ', 32);
    unsigned int blocks = (unsigned int)vdrive_bam_count_free_blocks(vdrive);
    line[0] = 1;
    line[1] = 1;
    line[2] = (uint8_t)blocks;
    line[3] = (uint8_t)(blocks >> 8);
    memcpy(line + 4, "BLOCKS FREE.", 12);
    if (more_drives) {
        line[31] = 0;
    } else {
        line[29] = 0;
        line[30] = 0;
        line[31] = 0;
    }
    return 32;
}

}  // namespace

// Starts the search, puts the title line into the buffer and returns the index of its last byte.
// That is 31 in both cases: the first drive has a two-byte load address, the second has two blanks
// at the end instead.
int vdrive_dir_listing_header(vdrive_t *vdrive, const cbmdos_command_t *request, vdrive_buffer_t *channel)
{
    uint8_t *b = channel->buffer;
    unsigned int p = 0;
    bool first = channel->mode != BUFFER_DIRECTORY_MORE_READ;
    if (first) {
        b[p++] = 0x01;
        b[p++] = 0x04;
        // parse_request starts its search on dir.vdrive, so this has to be set before the call.
        channel->dir.vdrive = vdrive;
        parse_request(request, channel);
    } else {
        // The second drive of a dual-drive unit: the same pattern, fresh search.
        uint8_t name[16];
        memcpy(name, channel->dir.find_name, 16);
        unsigned int type = channel->dir.find_type;
        uint32_t lo = channel->dir.date_low, hi = channel->dir.date_high;
        vdrive_dir_search_start(vdrive, nullptr, 0, type, &channel->dir);
        memcpy(channel->dir.find_name, name, 16);
        channel->dir.date_low = lo;
        channel->dir.date_high = hi;
    }
    uint8_t header[256] = {};
    if (vdrive_read_sector(vdrive, header, vdrive->header_track, vdrive->header_sector) != 0) {
        memset(header, 0xa0, sizeof header);
    }
    b[p++] = 0x01;
    b[p++] = 0x01;
    b[p++] = (uint8_t)(vdrive->current_part < 0 ? 0 : vdrive->current_part);
    b[p++] = 0;
    b[p++] = 0x12;
    b[p++] = 0x22;
    // These limits keep the 16 name bytes and 5 ID bytes inside the 256-byte sector: 240 + 16 and
    // 251 + 5 are both 256.
    unsigned int name_at = vdrive->bam_name <= 240 ? vdrive->bam_name : 0;
    unsigned int id_at = vdrive->bam_id <= 251 ? vdrive->bam_id : 0;
    memcpy(b + p, header + name_at, 16);
    vdrive_dir_spaces_for_shifted(b + p, 16);
    p += 16;
    b[p++] = 0x22;
    b[p++] = 0x20;
    memcpy(b + p, header + id_at, 5);
    vdrive_dir_spaces_for_shifted(b + p, 5);
    p += 5;
    if (!first) {
        b[p++] = ' ';
        b[p++] = ' ';
    }
    b[p++] = 0;
    channel->listing_header_done = LISTING_ENTRIES;
    channel->listing_more = 1;
    return (int)p - 1;
}

// Returns the index of the last byte put into the buffer, or 0 for a full 256-byte chunk. Eight
// 32-byte lines make such a chunk; the longer dated lines go one per call. listing_more tells
// whether anything follows.
int vdrive_dir_listing_next(vdrive_t *vdrive, vdrive_buffer_t *channel)
{
    uint8_t *b = channel->buffer;
    unsigned int p = 0;
    unsigned int per_chunk = channel->listing_dates ? 1 : 8;
    unsigned int lines = 0;
    while (channel->listing_header_done == LISTING_ENTRIES && lines < per_chunk) {
        const uint8_t *entry = vdrive_dir_search_next(&channel->dir);
        if (!entry) {
            channel->listing_header_done = LISTING_CLOSING;
            break;
        }
        p += file_line(channel, b + p, entry);
        lines++;
    }
    // Seven entries and the closing line fill 256 bytes exactly. After eight entries the state is
    // still LISTING_ENTRIES, and the closing line comes with the next call.
    if (channel->listing_header_done == LISTING_CLOSING && p + 32 <= 256) {
        vdrive->dir_drives_left--;
        bool more = false;
        if (vdrive->dir_drives_left > 0 && !vdrive->has_part_table) {
            int other = vdrive->dir_drive ^ 1;
            if (vdrive->images[other]) {
                more = true;
            } else {
                vdrive->dir_drives_left = 0;
            }
        }
        p += closing_line(vdrive, b + p, more);
        channel->listing_header_done = LISTING_DONE;
        if (more) {
            vdrive->dir_drive ^= 1;
            // This mode makes the next header call go on with the same search terms. The state is
            // LISTING_DONE by now, so no more lines come until that call sets it back.
            channel->mode = BUFFER_DIRECTORY_MORE_READ;
            channel->listing_more = 1;
        } else {
            channel->listing_more = 0;
        }
    }
    if (p == 0 && channel->listing_header_done == LISTING_DONE) {
        b[0] = 0;
        channel->listing_more = 0;
        return 0;
    }
    return p >= 256 ? 0 : (int)p - 1;
}

// --- Partition listing ----------------------------------------------------------------------

int vdrive_dir_partition_listing_header(vdrive_t *vdrive, const uint8_t *pattern, unsigned int length,
                                        vdrive_buffer_t *channel)
{
    std::string text((const char *)pattern, length);
    size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    unsigned int type = 0;
    if (eq != std::string::npos && eq + 1 < text.size()) {
        switch (text[eq + 1]) {
        case 'N': type = 1; break;
        case '4': type = 2; break;
        case '7': type = 3; break;
        case '8': type = 4; break;
        case 'C': type = 5; break;
        default: break;
        }
    }
    if (name.empty()) {
        name = "*";
    }
    vdrive_dir_partition_search_start(vdrive, (const uint8_t *)name.data(), (int)name.size(), type, &channel->dir);
    uint8_t *b = channel->buffer;
    static const uint8_t head[8] = {0x01, 0x04, 0x01, 0x01, 0xff, 0x00, 0x12, 0x22};
    memcpy(b, head, 8);
    bool hd = vdrive_is_dhd(vdrive);
    memcpy(b + 8, hd ? "CMD HD          " : "CMD FD          ", 16);
    b[24] = 0x22;
    b[25] = 0x20;
    memcpy(b + 26, hd ? "HD 1H" : "FD 1H", 5);
    b[31] = 0;
    channel->listing_header_done = LISTING_ENTRIES;
    channel->listing_more = 1;
    return 31;
}

int vdrive_dir_partition_listing_next(vdrive_buffer_t *channel)
{
    static const char *const names[8] = {"SYS", "NAT", "41 ", "71 ", "81 ", "C81", "PRN", "FOR"};
    uint8_t *b = channel->buffer;
    unsigned int p = 0;
    while (channel->listing_header_done == LISTING_ENTRIES && p + 32 <= 256) {
        const uint8_t *entry = vdrive_dir_partition_search_next(&channel->dir);
        if (!entry) {
            channel->listing_header_done = LISTING_CLOSING;
            break;
        }
        // A table sector holds eight entries, so slot 3 of sector 2 is partition 19.
        unsigned int number = channel->dir.sector * 8 + channel->dir.slot;
        uint8_t *line = b + p;
        memset(line, ' ', 32);
        line[0] = 1;
        line[1] = 1;
        line[2] = (uint8_t)number;
        line[3] = 0;
        unsigned int splat = put_name(line, number, entry + 5);
        unsigned int t = entry[2];
        memcpy(line + splat + 1, t == 255 ? "SYS" : t < 8 ? names[t] : "???", 3);
        line[31] = 0;
        p += 32;
    }
    if (channel->listing_header_done == LISTING_CLOSING && p + 2 <= 256) {
        // The last line's text already ends in 0; two more end the program.
        b[p++] = 0;
        b[p++] = 0;
        channel->listing_header_done = LISTING_DONE;
        channel->listing_more = 0;
    }
    return p >= 256 ? 0 : (int)p - 1;
}
