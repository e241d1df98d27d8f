// Directory listings of disk images and units, and their text lines.
#include "storage/disk/imagecontents.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "drive/core/drive.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmdos.h"
#include "storage/serial/serialbus.h"
#include "storage/vdrive/vdrive.h"
#include "storage/tape/tape_contents.h"
#include "storage/vdrive/vdrive_internal_image.h"

namespace {

// Indexed by the low three bits of the type byte, so all eight values need an entry.
const char *const type_names[8] = {"DEL", "SEQ", "PRG", "USR", "REL", "CBM", "DIR", "???"};

// Takes over the entry and puts it last, keeping directory order. The list has no tail pointer, so
// each call walks it from the head.
void append_entry(image_contents_t *contents, image_contents_file_list_t *entry)
{
    // Points at the pointer to be filled, either the list head or the last entry's next, so an
    // empty list needs no special case.
    image_contents_file_list_t **link = &contents->file_list;
    image_contents_file_list_t *prev = nullptr;
    while (*link != nullptr) {
        prev = *link;
        link = &(*link)->next;
    }
    entry->prev = prev;
    entry->next = nullptr;
    *link = entry;
}

// A directory entry from its type byte on: first block at 1-2, name at 3-18,
// size in blocks at 28-29.
image_contents_file_list_t *entry_from_slot(const uint8_t *slot)
{
    auto *entry = static_cast<image_contents_file_list_t *>(
        lib_calloc(1, sizeof(image_contents_file_list_t)));
    // The field is one byte longer than the copy; the zero from lib_calloc stays behind it as
    // terminator.
    std::memcpy(entry->name, slot + 3, IMAGE_CONTENTS_NAME_LEN);
    // Low byte first: 0x2C, 0x01 is 300 blocks.
    entry->size = (unsigned int)slot[28] | (unsigned int)slot[29] << 8;
    uint8_t type = slot[0];
    // Five characters plus the NUL fill the field exactly. A closed, unlocked program gives " PRG
    // ", an unclosed, locked one "*PRG<".
    std::snprintf(reinterpret_cast<char *>(entry->type), sizeof entry->type, "%c%s%c",
                  (type & CBMDOS_FT_CLOSED) ? ' ' : '*', type_names[type & 7],
                  (type & CBMDOS_FT_LOCKED) ? '<' : ' ');
    return entry;
}

// Consumes text: it is either returned unchanged or freed after conversion, so callers must go on
// with the result only.
char *convert(char *text, int conversion)
{
    if (conversion == 0) {
        return text;
    }
    char *converted = charset_convert_string_new(text, conversion);
    lib_free(text);
    return converted;
}

// The 18-character quoted name field of a listing line.
void quoted_name(const unsigned char *name, char *field)
{
    // field needs 19 bytes: two quotes, 16 name characters and the NUL.
    std::memset(field, ' ', 18);
    field[18] = '\0';
    field[0] = '"';
    bool closed = false;
    for (int i = 0; i < IMAGE_CONTENTS_NAME_LEN; ++i) {
        unsigned char c = name[i];
        // The first padding byte becomes the closing quote and later ones blanks. "AB" with 14
        // padding bytes gives the quoted AB followed by 14 spaces. Characters stored behind the
        // first padding byte still show, outside the quotes.
        if (c == 0xa0) {
            field[i + 1] = closed ? ' ' : '"';
            closed = true;
        } else {
            // A zero byte would end the C string early, so it is shown as a question mark.
            field[i + 1] = c == 0 ? '?' : (char)c;
        }
    }
    // A name of the full 16 characters has no padding to turn into a quote, so the quote goes into
    // the last column.
    if (!closed) {
        field[17] = '"';
    }
}

}  // namespace

image_contents_t *image_contents_new(void)
{
    auto *contents = static_cast<image_contents_t *>(lib_calloc(1, sizeof(image_contents_t)));
    // Zero would be a valid count, that of a full disk, so "unknown" needs its own value.
    contents->blocks_free = -1;
    return contents;
}

void image_contents_destroy(image_contents_t *contents)
{
    if (contents == nullptr) {
        return;
    }
    image_contents_file_list_t *entry = contents->file_list;
    while (entry != nullptr) {
        // Must be read before the entry is freed.
        image_contents_file_list_t *next = entry->next;
        lib_free(entry);
        entry = next;
    }
    lib_free(contents);
}

image_contents_t *image_contents_read_vdrive(vdrive_t *vdrive)
{
    machine_drive_flush();
    // The order matters: each pointer is tested before it is used, and the BAM is loaded before
    // its buffer and size are examined. Nothing has been allocated yet when this fails.
    if (vdrive == nullptr || vdrive->image == nullptr || vdrive_bam_load_all(vdrive) != 0
        || vdrive->bam == nullptr || vdrive->bam_size == 0) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    // The offset comes from the drive's state, so the copy is made only if all 16 bytes lie inside
    // the BAM buffer; otherwise the name stays empty.
    if (vdrive->bam_name + IMAGE_CONTENTS_NAME_LEN <= vdrive->bam_size) {
        std::memcpy(contents->name, vdrive->bam + vdrive->bam_name, IMAGE_CONTENTS_NAME_LEN);
    }
    if (vdrive->bam_id + IMAGE_CONTENTS_ID_LEN <= vdrive->bam_size) {
        std::memcpy(contents->id, vdrive->bam + vdrive->bam_id, IMAGE_CONTENTS_ID_LEN);
    }
    contents->blocks_free = vdrive_bam_count_free_blocks(vdrive);
    contents->drive = vdrive->current_part;

    // The chain ends at a read failure, a link to track 0, or a block that
    // came up before (a looping chain lists each entry once).
    std::set<unsigned int> visited;
    unsigned int track = vdrive->dir_track;
    unsigned int sector = vdrive->dir_sector;
    uint8_t buffer[256];
    // Track and sector share one key, 18/1 becoming 1179649. insert reports false for a key
    // already present, which ends a looping chain.
    while (track != 0 && visited.insert(track << 16 | sector).second) {
        if (vdrive_read_sector(vdrive, buffer, track, sector) != 0) {
            // The entries gathered so far are kept and returned.
            break;
        }
        // Eight entries of 32 bytes, the first at byte 2 (after the link).
        for (unsigned int offset = 2; offset < 256; offset += 32) {
            // The last slot starts at 226, so its size field at 28-29 ends on byte 255, the last
            // of the buffer.
            const uint8_t *slot = buffer + offset;
            // A type byte of 0 marks an unused or deleted slot.
            if (slot[0] != 0) {
                append_entry(contents, entry_from_slot(slot));
            }
        }
        // The link to the next block is taken before the next read overwrites the buffer.
        track = buffer[0];
        sector = buffer[1];
    }
    return contents;
}

image_contents_t *image_contents_read_disk(const char *file_name)
{
    vdrive_t *vdrive = vdrive_internal_open_fsimage(file_name, 1);
    if (vdrive == nullptr) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_read_vdrive(vdrive);
    // The listing holds copies of everything it needs, so it outlives the drive.
    vdrive_internal_close_disk_image(vdrive);
    return contents;
}

// Each line is a two-byte link, a two-byte line number, text and a NUL. Input that stops in the
// middle of a line ends the parse, and the lines completed before it are still returned.
image_contents_t *image_contents_from_listing(const unsigned char *buf, unsigned int length)
{
    if (buf == nullptr || length == 0) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    unsigned int pos = 2;  // past the load address
    bool first_line = true;
    while (pos + 4 <= length) {
        if (buf[pos] == 0 && buf[pos + 1] == 0) {
            break;  // the end of the program
        }
        // The BASIC line number carries the block count, low byte first.
        unsigned int blocks = buf[pos + 2] | (unsigned int)buf[pos + 3] << 8;
        pos += 4;
        // Skips the blanks that align the names; stops at a NUL too, so as not to run into the
        // next line.
        while (pos < length && buf[pos] != '"' && buf[pos] != 0) {
            ++pos;
        }
        if (pos >= length) {
            break;
        }
        if (buf[pos] == 0) {
            // The line without a quote carries the free block count.
            contents->blocks_free = (int)blocks;
            break;
        }
        ++pos;
        unsigned char name[IMAGE_CONTENTS_NAME_LEN];
        // Short names get the same padding as on disk, which lets quoted_name place the closing
        // quote.
        std::memset(name, 0xa0, sizeof name);
        unsigned int n = 0;
        // n may reach 17 although just 16 characters are stored; that extra step is how an
        // overlong name is recognised below.
        while (pos < length && buf[pos] != '"' && n <= IMAGE_CONTENTS_NAME_LEN) {
            if (n < IMAGE_CONTENTS_NAME_LEN) {
                name[n] = buf[pos];
            }
            ++n;
            ++pos;
        }
        if (pos >= length || n > IMAGE_CONTENTS_NAME_LEN) {
            break;
        }
        unsigned int tail = 0;
        // Skips the closing quote and the rest of the line. The bound of 40 stops the scan when
        // the data is not a listing.
        while (pos < length && buf[pos] != 0 && tail <= 40) {
            ++pos;
            ++tail;
        }
        if (pos >= length || tail > 40) {
            break;
        }
        ++pos;  // the line's NUL
        // The first quoted line is the disk title, not a file.
        if (first_line) {
            std::memcpy(contents->name, name, IMAGE_CONTENTS_NAME_LEN);
            first_line = false;
            continue;
        }
        auto *entry = static_cast<image_contents_file_list_t *>(
            lib_calloc(1, sizeof(image_contents_file_list_t)));
        std::memcpy(entry->name, name, IMAGE_CONTENTS_NAME_LEN);
        entry->size = blocks;
        append_entry(contents, entry);
    }
    return contents;
}

image_contents_t *image_contents_read_unit(unsigned int unit)
{
    uint8_t *buf = nullptr;
    int length = serial_lib_directory(unit, "$", &buf);
    // Zero and negative lengths both mean that nothing was loaded.
    image_contents_t *contents =
        length > 0 ? image_contents_from_listing(buf, (unsigned int)length) : nullptr;
    // Can be freed here because the parser copies the names out of the buffer.
    lib_free(buf);
    return contents;
}

image_contents_t *image_contents_read_tape(const char *file_name)
{
    tape_contents_t tape;
    if (file_name == nullptr || !tape_contents_read(file_name, &tape)) {
        return nullptr;
    }
    image_contents_t *contents = image_contents_new();
    std::memcpy(contents->name, tape.name, IMAGE_CONTENTS_TAPE_NAME_LEN);
    contents->name[IMAGE_CONTENTS_TAPE_NAME_LEN] = 0;
    for (const tape_contents_file_t &file : tape.files) {
        auto *entry = static_cast<image_contents_file_list_t *>(
            lib_calloc(1, sizeof(image_contents_file_list_t)));
        std::memcpy(entry->name, file.name, IMAGE_CONTENTS_NAME_LEN);
        // strncpy adds no NUL when all five characters are used; the zeroed sixth byte ends the
        // string.
        std::strncpy(reinterpret_cast<char *>(entry->type), file.type, IMAGE_CONTENTS_TYPE_LEN);
        // A negative size would turn into a huge number when converted to unsigned.
        entry->size = (unsigned int)(file.size < 0 ? 0 : file.size);
        append_entry(contents, entry);
    }
    return contents;
}

char *image_contents_header_to_string(const image_contents_t *contents, int conversion)
{
    char name[IMAGE_CONTENTS_TAPE_NAME_LEN + 1];
    char id[IMAGE_CONTENTS_ID_LEN + 1];
    // The arrays are copied whole and then terminated, so the format call stays within bounds even
    // if the stored fields lack a NUL.
    std::memcpy(name, contents->name, sizeof name);
    std::memcpy(id, contents->id, sizeof id);
    name[IMAGE_CONTENTS_TAPE_NAME_LEN] = '\0';
    id[IMAGE_CONTENTS_ID_LEN] = '\0';
    return convert(lib_msprintf("%d \"%s\" %s", contents->drive, name, id), conversion);
}

char *image_contents_filename_to_string(const unsigned char *name, int conversion)
{
    char field[19];
    quoted_name(name, field);
    return convert(lib_strdup(field), conversion);
}

char *image_contents_filetype_to_string(const image_contents_file_list_t *entry, int conversion)
{
    return convert(lib_strdup(reinterpret_cast<const char *>(entry->type)), conversion);
}

char *image_contents_file_to_string(const image_contents_file_list_t *entry, int conversion)
{
    char field[19];
    quoted_name(entry->name, field);
    // The size is left-aligned in four columns plus a blank, so the opening quote stands in the
    // sixth column for sizes up to 9999.
    return convert(lib_msprintf("%-4u %s%s", entry->size, field,
                                reinterpret_cast<const char *>(entry->type)),
                   conversion);
}

char *image_contents_filename_by_number(const image_contents_t *contents, unsigned int n)
{
    // n is decremented before it is tested, so a 0 would wrap around to a huge count.
    if (contents == nullptr || n == 0) {
        return nullptr;
    }
    const image_contents_file_list_t *entry = contents->file_list;
    // For n = 1 the decrement gives 0 at once and the first entry is kept.
    while (entry != nullptr && --n > 0) {
        entry = entry->next;
    }
    if (entry == nullptr) {
        return nullptr;
    }
    // The raw 16 bytes, with padding and without quotes; the caller frees the copy.
    char *name = static_cast<char *>(lib_malloc(IMAGE_CONTENTS_NAME_LEN + 1));
    std::memcpy(name, entry->name, IMAGE_CONTENTS_NAME_LEN);
    name[IMAGE_CONTENTS_NAME_LEN] = '\0';
    return name;
}

void image_contents_line_list_destroy(image_contents_line_t *list)
{
    while (list != nullptr) {
        // Saved first, since the node is freed before the loop moves on.
        image_contents_line_t *next = list->next;
        lib_free(list->text);
        lib_free(list);
        list = next;
    }
}
