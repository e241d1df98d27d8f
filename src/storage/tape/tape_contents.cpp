// Tape image listings through the tape image layer.
#include "storage/tape/tape_contents.h"

#include <cstdio>
#include <cstring>

#include "storage/tape/tape.h"

// Lists a tape image by opening it read-only, taking its name, and walking its files from the
// start without rewinding. Records that are missing or have type 0 are skipped. On success the
// earlier contents of the result are replaced; if the image does not open, they stay untouched.
bool tape_contents_read(const char *file_name, tape_contents_t *contents)
{
    tape_image_t *image = tape_internal_open_tape_image(file_name, 1);
    if (image == nullptr) {
        return false;
    }
    memset(contents->name, 0, sizeof contents->name);
    contents->files.clear();
    tape_get_header(image, contents->name);
    contents->name[image->type == TAPE_TYPE_TAP ? 12 : 24] = 0;
    tape_seek_start(image);
    for (int n = 0; n < 65536 && tape_seek_to_next_file(image, 0) == 0; ++n) {
        const tape_file_record_t *rec = tape_get_current_file_record(image);
        if (rec == nullptr || rec->type == 0) {
            continue;
        }
        tape_contents_file_t f{};
        memcpy(f.name, rec->name, 16);
        bool seq = rec->type == TAPE_FILE_TYPE_SEQ;
        snprintf(f.type, sizeof f.type, "%c%s", rec->encoding == TAPE_ENCODING_TURBOTAPE ? 'T' : ' ',
                 seq ? "SEQ " : "PRG ");
        // Rounds up to whole blocks of 254 bytes: $0801 to $0900 is 255 bytes, and (255 + 253) /
        // 254 gives 2.
        f.size = seq ? 0 : ((int)rec->end_addr - (int)rec->start_addr + 253) / 254;
        contents->files.push_back(f);
    }
    tape_internal_close_tape_image(image);
    return true;
}
