// Event lists: appending records, applying them (one at its clock during a
// playback, a whole network frame at once), and media attaches that carry
// the image itself or its CRC-32.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/host/archdep.h"
#include "framework/core/crc32.h"
#include "framework/events/event_internal.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/joyport/joystick.h"
#include "storage/autostart/attach.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Keeps event lists as linked records with a blank type-0 tail: appending fills the tail and hangs
// a new blank one behind it. A second list, shared by recording and playback, maps recorded image
// names to local files. Recording consults it to store an image's bytes with the first attach of a
// name, and playback fills it so that later attaches by name alone find their file. Record
// payloads are checked for size before their owner reads them. A list needs event_list_init before
// its first append, and again after event_clear_list.
event_state_t &st = event_state;
std::vector<event_image_t> images;

// An included image larger than this is recorded by name only.
constexpr int64_t IMAGE_LIMIT = 64 * 1024 * 1024;

// Lets unique_ptr close the stream on every return path; it does not call the deleter for a null
// pointer, so a failed open needs no extra test here.
struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

// The size > from test comes first because size - from is unsigned: with size 3 and from 8 it
// would wrap to a huge length and memchr would read far past the payload.
bool has_nul(const uint8_t *data, unsigned int from, unsigned int size)
{
    return size > from && memchr(data + from, 0, size - from) != nullptr;
}

// The path of a type-6 or type-7 record (after its unit byte).
const char *attach_path(const event_record_t *r)
{
    return (const char *)r->data + 1;
}

// Units 1 and 2 go to the tape code and any other unit to drive 0 of a disk unit, since these
// record types carry no drive byte. With detach_only the recorded path is ignored and a null path
// is passed on.
void attach_or_detach(const event_record_t *r, bool detach_only)
{
    unsigned int unit = r->data[0];
    const char *path = detach_only ? nullptr : attach_path(r);
    if (unit == 1 || unit == 2) {
        tape_image_event_playback(unit, path);
    } else {
        file_system_event_playback(unit, 0, path);
    }
}

// Returns the path of a new file holding the n bytes, or an empty string after telling the user.
// The caller takes over the file and has to enter it in the image-name list as temporary, or
// nothing will remove it.
std::string temp_image_for(const uint8_t *bytes, size_t n)
{
    char *name = nullptr;
    std::unique_ptr<FILE, FileCloser> f(archdep_mkstemp_fd(&name, "wb"));
    if (!f) {
        ui_error("Cannot create image file '%s'!", name != nullptr ? name : "");
        lib_free(name);
        return "";
    }
    std::string path = name;
    lib_free(name);
    // Buffered data may fail to reach the disk until the close, so the result of fclose counts as
    // part of the write. release() gives up ownership first, which keeps the deleter from closing
    // the stream twice; after a short fwrite the stream is still owned and closes on return.
    if (fwrite(bytes, 1, n, f.get()) != n || fclose(f.release()) != 0) {
        ui_error("Cannot write image file %s", path.c_str());
        unlink(path.c_str());
        return "";
    }
    return path;
}

// The local file for a checksum-form attach: a mapped one, or one the user
// picks whose CRC-32 matches; empty when there is none.
std::string file_for_checksum(const std::string &name, uint32_t crc)
{
    event_image_t *e = event_image_list_find(name);
    // An entry can exist with an empty local name, left by an earlier request that the user
    // cancelled. It does not count as mapped, so the user is asked again.
    if (e != nullptr && !e->local.empty()) {
        return e->local;
    }
    if (e == nullptr) {
        event_image_list_add(name, "", false);
    }
    // Asks until the checksum of the picked file matches; a wrong file simply brings the request
    // back, and cancelling is the other way out.
    for (;;) {
        char *picked = ui_get_file("Please attach image %s (CRC32 checksum 0x%08X)", name.c_str(),
                                   (unsigned int)crc);
        if (picked == nullptr) {
            ui_error("Image wasn't attached. Playback will probably get out of sync.");
            return "";
        }
        std::string file = picked;
        lib_free(picked);
        if (crc32_file(file.c_str()) == crc) {
            // The entry is looked up again instead of using e, which is still null when the name
            // was added just above.
            event_image_list_find(name)->local = file;
            return file;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Image-name list.

void event_image_list_init(void)
{
    images.clear();
}

// Deletes the temporary image files along with the entries. Files the user picked are entered with
// temporary false and stay on disk.
void event_image_list_destroy(void)
{
    for (const event_image_t &e : images) {
        if (e.temporary && !e.local.empty()) {
            unlink(e.local.c_str());
        }
    }
    images.clear();
}

// Adds a name or remaps an existing one, so each recorded name has one entry. Adding may
// reallocate the vector, which invalidates pointers obtained earlier from event_image_list_find.
void event_image_list_add(const std::string &orig, const std::string &local, bool temporary)
{
    event_image_t *e = event_image_list_find(orig);
    if (e == nullptr) {
        images.push_back(event_image_t{orig, local, temporary});
        return;
    }
    // A replaced temporary file would have no entry left to remove it, so it is deleted now. If
    // the new local name is the same file, it must survive.
    if (e->temporary && !e->local.empty() && e->local != local) {
        unlink(e->local.c_str());
    }
    e->local = local;
    e->temporary = temporary;
}

// Compares the recorded name exactly, including case and any directory part. The pointer leads
// into the vector and holds only until the list is next changed.
event_image_t *event_image_list_find(const std::string &orig)
{
    for (event_image_t &e : images) {
        if (e.orig == orig) {
            return &e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Lists.

void event_list_init(event_list_t *list)
{
    list->base = new event_record_t{};
    list->current = list->base;
}

// Frees the payloads and the records but not the list structure itself. Both pointers end up null,
// so event_record_in_list refuses to append until event_list_init gives the list a new tail.
void event_clear_list(event_list_t *list)
{
    if (list == nullptr) {
        return;
    }
    event_record_t *r = list->base;
    while (r != nullptr) {
        event_record_t *next = r->next;
        lib_free(r->data);
        delete r;
        r = next;
    }
    list->base = list->current = nullptr;
}

// The image names go together with the records because they describe images carried by those
// records; a name left over would make the next recording store that image by name without its
// bytes.
void event_lists_renew(void)
{
    event_clear_list(&st.list);
    event_list_init(&st.list);
    event_image_list_destroy();
    event_image_list_init();
}

// The owners receive a bare data pointer without a length in most cases, so the minimum sizes here
// are what keeps them inside the payload. Longer payloads are accepted, and types without a case
// pass with any size. A new record type whose consumer reads data needs its own case.
bool event_payload_valid(unsigned int type, const uint8_t *data, unsigned int size, bool network)
{
    unsigned int need = 0;
    bool ok = true;
    switch (type) {
        case EVENT_REC_KEYBOARD_MATRIX:
            need = (unsigned int)sizeof(keyboard_matrix_t::rows);
            break;
        case EVENT_REC_KEYBOARD_RESTORE:
        case EVENT_REC_DATASETTE:
        case EVENT_REC_RESETCPU:
        case EVENT_REC_KEYBOARD_DELAY:
            need = 4;
            break;
        case EVENT_REC_JOYSTICK_VALUE:
            // The network form has 4 more bytes in front and 2 behind the two bytes per port, so a
            // record in the local form is too short for a network list.
            need = network ? 4 + 2 * JOYSTICK_NUM_PORTS + 2 : 2 * JOYSTICK_NUM_PORTS;
            break;
        case EVENT_REC_JOYSTICK_DELAY:
            need = 8;
            break;
        case EVENT_REC_SYNC_TEST:
            need = 20;
            break;
        case EVENT_REC_ATTACHDISK:
        case EVENT_REC_ATTACHTAPE:
            need = 2;
            ok = size >= 2 && has_nul(data, 1, size);
            break;
        case EVENT_REC_ATTACHIMAGE:
            need = 4;
            if (size >= 4) {
                // Byte 3 selects the form. Nonzero, it is the first character of a name that must
                // end within the payload. Zero, it is followed by the checksum in bytes 4 to 7 and
                // a name from byte 8, so the shortest valid record has 9 bytes: an empty name with
                // its NUL.
                ok = data[3] != 0 ? has_nul(data, 3, size) : size >= 9 && has_nul(data, 8, size);
            }
            break;
        case EVENT_REC_RESOURCE:
            need = 1;
            ok = has_nul(data, 0, size);
            break;
        default:
            break;
    }
    if (size < need || !ok) {
        log_error(st.log, "Event of type %u with %u bytes is malformed; ignored.", type, size);
        return false;
    }
    return true;
}

void event_record_in_list(event_list_t *list, unsigned int type, void *data, unsigned int size)
{
    // Timestamps are not appended through here; the snapshot reader inserts them itself when it
    // loads a list.
    if (type == EVENT_REC_TIMESTAMP || type == EVENT_REC_OVERFLOW || type > EVENT_REC_RESOURCE) {
        log_error(st.log, "Unknown event type %u.", type);
        return;
    }
    if (list == nullptr || list->current == nullptr) {
        log_error(st.log,
                  "event_record_in_list: Could not append to event list (type:%u size:%u clock:%lX)",
                  type, size, (unsigned long)maincpu_clock);
        return;
    }
    // The blank tail becomes the new record, so no predecessor has to be relinked and base stays
    // valid even for the first append.
    event_record_t *r = list->current;
    r->type = type;
    r->clock = maincpu_clock;
    r->size = 0;
    r->data = nullptr;
    if (type == EVENT_REC_RESETCPU) {
        // The clock restarts with a reset, so the next timestamp is moved to the new time base.
        // Due at 2,955,744 with a reset at 2,500,000, it is now due at 455,744.
        st.next_timestamp_clk -= maincpu_clock;
    }
    // The payload is copied, so the caller keeps its buffer. End and keyboard-clear records are
    // stored without data even if some is passed.
    if (type != EVENT_REC_LIST_END && type != EVENT_REC_KEYBOARD_CLEAR && size > 0
        && data != nullptr) {
        r->data = (uint8_t *)lib_malloc(size);
        memcpy(r->data, data, size);
        r->size = size;
    }
    r->next = new event_record_t{};
    list->current = r->next;
}

void event_record(unsigned int type, void *data, unsigned int size)
{
    if (st.recording) {
        event_record_in_list(&st.list, type, data, size);
    }
}

// Builds a type-10 payload: unit, drive and read-only flag, then one of two forms. With images
// included, the name and its NUL follow, then the image bytes if this is the first attach of that
// name. Otherwise a zero byte, the CRC-32 and the name follow. event_playback_attach_image reads
// the same layout, so both must change together.
void event_record_attach_in_list(event_list_t *list, unsigned int unit, unsigned int drive,
                                 const char *path, unsigned int read_only)
{
    if (path == nullptr) {
        return;
    }
    std::vector<uint8_t> data{(uint8_t)unit, (uint8_t)drive, (uint8_t)(read_only ? 1 : 0)};
    if (st.image_include) {
        data.insert(data.end(), path, path + strlen(path) + 1);
        // The name is entered before the file is read, so each later attach of the same path
        // stores the name alone, even when reading fails here. Playback then depends on the
        // earlier record for the file.
        if (event_image_list_find(path) == nullptr) {
            event_image_list_add(path, "", false);
            std::unique_ptr<FILE, FileCloser> f(fopen(path, "rb"));
            int64_t n = f ? archdep_file_size(f.get()) : -1;
            if (!f) {
                log_error(st.log, "Cannot open image file %s", path);
            } else if (n < 0 || n > IMAGE_LIMIT) {
                log_error(st.log, "Cannot load image file %s", path);
            } else {
                size_t at = data.size();
                data.resize(at + (size_t)n);
                if (fread(data.data() + at, 1, (size_t)n, f.get()) != (size_t)n) {
                    log_error(st.log, "Cannot load image file %s", path);
                    // Cuts off the partly read image so that the record falls back to the
                    // name-only form instead of carrying a damaged image.
                    data.resize(at);
                }
            }
        }
    } else {
        char *name = nullptr;
        // This form keeps the file name without its directory, as the user is asked for the file
        // during playback and the checksum identifies it.
        util_fname_split(path, nullptr, &name);
        uint8_t crc[4];
        uint32_t c = crc32_file(path);
        for (int i = 0; i < 4; ++i) {
            crc[i] = (uint8_t)(c >> (8 * i));
        }
        // The zero stands where the other form has the first character of its name, which is how
        // the reader tells them apart. The checksum then takes bytes 4 to 7, low byte first, and
        // the name starts at byte 8.
        data.push_back(0);
        data.insert(data.end(), crc, crc + 4);
        data.insert(data.end(), name, name + strlen(name) + 1);
        lib_free(name);
    }
    event_record_in_list(list, EVENT_REC_ATTACHIMAGE, data.data(), (unsigned int)data.size());
}

void event_record_attach_image(unsigned int unit, unsigned int drive, const char *path,
                               unsigned int read_only)
{
    if (st.recording) {
        event_record_attach_in_list(&st.list, unit, drive, path, read_only);
    }
}

// Finds or creates a local file for the recorded image, then attaches it. When no file can be had,
// it returns without touching the drive or tape unit.
void event_playback_attach_image(const void *data, unsigned int size)
{
    const uint8_t *d = (const uint8_t *)data;
    if (!event_payload_valid(EVENT_REC_ATTACHIMAGE, d, size, false) || size < 4) {
        return;
    }
    unsigned int unit = d[0];
    unsigned int drive = d[1] & 1;
    unsigned int read_only = d[2] ? 1 : 0;
    std::string file;
    if (d[3] != 0) {
        std::string orig((const char *)d + 3);
        // For the name "a.d64" the image starts at 3 + 5 + 1 = 9. A payload of exactly 9 bytes has
        // no image and relies on the mapping made by an earlier record.
        size_t image_at = 3 + orig.size() + 1;
        if (image_at < size) {
            file = temp_image_for(d + image_at, size - image_at);
            if (file.empty()) {
                return;
            }
            event_image_list_add(orig, file, true);
        } else {
            event_image_t *e = event_image_list_find(orig);
            if (e == nullptr || e->local.empty()) {
                if (e == nullptr) {
                    event_image_list_add(orig, "", false);
                }
                ui_error("Cannot find mapped name for %s", orig.c_str());
                return;
            }
            file = e->local;
        }
    } else {
        uint32_t crc = (uint32_t)d[4] | ((uint32_t)d[5] << 8) | ((uint32_t)d[6] << 16)
                       | ((uint32_t)d[7] << 24);
        file = file_for_checksum((const char *)d + 8, crc);
        if (file.empty()) {
            return;
        }
    }
    if (unit == 1 || unit == 2) {
        tape_image_event_playback(unit, file.c_str());
    } else {
        // The read-only setting of the drive, for example AttachDevice8d0Readonly, is made before
        // the attach so that it is in place when the image is attached.
        resources_set_int_sprintf("AttachDevice%ud%uReadonly", (int)read_only, unit, drive);
        file_system_event_playback(unit, drive, file.c_str());
    }
}

// ---------------------------------------------------------------------------
// Applying records.

void event_apply_record(const event_record_t *r, uint64_t late)
{
    if (r->type != EVENT_REC_LIST_END && r->type != EVENT_REC_TIMESTAMP
        && !event_payload_valid(r->type, r->data, r->size, false)) {
        return;
    }
    switch (r->type) {
        case EVENT_REC_LIST_END:
            if (st.playback) {
                // Reaching the end record is what finishes a playback. The flag is tested because
                // the record can also be applied when no playback is running.
                event_playback_stop();
            }
            break;
        case EVENT_REC_KEYBOARD_MATRIX:
            keyboard_event_playback(late, r->data);
            break;
        case EVENT_REC_KEYBOARD_RESTORE:
            keyboard_restore_event_playback(late, r->data);
            break;
        case EVENT_REC_JOYSTICK_VALUE:
            joystick_event_playback(late, r->data);
            break;
        case EVENT_REC_DATASETTE:
            datasette_event_playback(late, r->data);
            break;
        case EVENT_REC_ATTACHDISK:
        case EVENT_REC_ATTACHTAPE:
            attach_or_detach(r, false);
            break;
        case EVENT_REC_RESETCPU:
            machine_reset_event_playback(late, r->data);
            break;
        case EVENT_REC_TIMESTAMP:
            // Shows the current count and then advances it, so the first timestamp of a playback
            // that starts at 0 displays 0.
            ui_display_event_time(st.current_timestamp++, st.timestamp_total);
            break;
        case EVENT_REC_ATTACHIMAGE:
            event_playback_attach_image(r->data, r->size);
            break;
        default:
            log_error(st.log, "Unknow event type %u.", r->type);
            break;
    }
}

// Runs a whole frame in list order without looking at the record clocks, and passes a lateness of
// 0. A malformed record is skipped and the rest still run. The list is left intact and stays with
// the caller.
void event_playback_event_list(event_list_t *list)
{
    for (event_record_t *r = list != nullptr ? list->base : nullptr;
         r != nullptr && r->type != EVENT_REC_LIST_END; r = r->next) {
        if (!event_payload_valid(r->type, r->data, r->size, true)) {
            continue;
        }
        switch (r->type) {
            case EVENT_REC_KEYBOARD_MATRIX:
                keyboard_event_delayed_playback(r->data);
                break;
            case EVENT_REC_KEYBOARD_RESTORE:
                keyboard_restore_event_playback(0, r->data);
                break;
            case EVENT_REC_JOYSTICK_VALUE:
                joystick_event_delayed_playback(r->data);
                break;
            case EVENT_REC_DATASETTE:
                datasette_event_playback(0, r->data);
                break;
            case EVENT_REC_ATTACHDISK:
            case EVENT_REC_ATTACHTAPE:
                // Type-6 and type-7 records lead to a null path here; media for network play
                // arrives in type-10 records.
                attach_or_detach(r, true);
                break;
            case EVENT_REC_RESETCPU:
                machine_reset_event_playback(0, r->data);
                break;
            case EVENT_REC_ATTACHIMAGE:
                event_playback_attach_image(r->data, r->size);
                break;
            case EVENT_REC_KEYBOARD_DELAY:
                keyboard_event_unused_playback((int)util_le_buf_to_dword(r->data));
                break;
            case EVENT_REC_JOYSTICK_DELAY:
                joystick_set_netplay_delay((int)util_le_buf_to_dword(r->data));
                break;
            case EVENT_REC_SYNC_TEST:
                break;
            case EVENT_REC_KEYBOARD_CLEAR:
                keyboard_event_clear_playback();
                break;
            case EVENT_REC_RESOURCE:
                resources_set_value_event(r->data, (int)r->size);
                break;
            default:
                log_error(st.log, "Unknow event type %u.", r->type);
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Start record and loaded lists.

void event_record_version(void)
{
    event_record_t *first = st.list.base;
    if (first == nullptr) {
        return;
    }
    if (first->type != EVENT_REC_INITIAL) {
        // put a start record for mode 0 in front
        event_record_t *front = new event_record_t{};
        std::string name = st.start_snapshot != nullptr ? st.start_snapshot : "";
        front->type = EVENT_REC_INITIAL;
        // Taking the clock of the record behind it keeps the list in clock order.
        front->clock = first->clock;
        front->size = (unsigned int)name.size() + 2;
        front->data = (uint8_t *)lib_malloc(front->size);
        front->data[0] = EVENT_START_MODE_FILE_SAVE;
        memcpy(front->data + 1, name.c_str(), name.size() + 1);
        front->next = first;
        st.list.base = first = front;
    }
    size_t keep = 1;
    if (first->size > 0 && first->data[0] == EVENT_START_MODE_FILE_SAVE) {
        // Mode 0 has a snapshot name behind the mode byte, which must be kept; other modes keep
        // the mode byte alone. For the name "start" that is 1 + 5 + 1 = 7 bytes, and the version
        // text with its NUL brings the record to 12.
        keep = 1 + strnlen((const char *)first->data + 1, first->size - 1) + 1;
    }
    std::vector<uint8_t> data(first->data, first->data + std::min<size_t>(keep, first->size));
    // Supplies what a short record lacks: the terminating NUL of an unterminated name, or a zero
    // mode byte for an empty record. The version text therefore starts right behind a complete
    // mode part.
    data.resize(keep, 0);
    const char version[] = EVENT_VERSION_TEXT;
    data.insert(data.end(), version, version + sizeof version);
    lib_free(first->data);
    first->data = (uint8_t *)lib_malloc(data.size());
    memcpy(first->data, data.data(), data.size());
    first->size = (uint32_t)data.size();
}

// Meant for a list just read from a snapshot, where a blank record follows the stored end record.
// Entering the names makes a recording that continues this list store those images by name, since
// their bytes are already in it.
void event_walk_loaded_list(void)
{
    for (event_record_t *r = st.list.base; r != nullptr; r = r->next) {
        if (r->type == EVENT_REC_ATTACHIMAGE && r->size > 4 && r->data[3] != 0
            && has_nul(r->data, 3, r->size)) {
            std::string name((const char *)r->data + 3);
            if (event_image_list_find(name) == nullptr) {
                event_image_list_add(name, "", false);
            }
        }
        if (r->type == EVENT_REC_LIST_END) {
            // Everything behind the first end record is freed and that record is blanked to become
            // the tail. Without this, new records would be appended behind an end record, where
            // playback stops before reaching them.
            event_record_t *rest = r->next;
            while (rest != nullptr) {
                event_record_t *next = rest->next;
                lib_free(rest->data);
                delete rest;
                rest = next;
            }
            lib_free(r->data);
            *r = event_record_t{};
            st.list.current = r;
            return;
        }
    }
}
