// The tape image layer: attach and detach for the two tape units, the
// forwarding to TAP and T64, the KERNAL tape traps and the tape snapshot.
#include "storage/tape/tape.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/host/archdep.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/traps.h"
#include "framework/core/util.h"
#include "storage/autostart/autostart.h"
#include "storage/tape/datasette.h"
#include "storage/tape/t64.h"

namespace {

// Shared by the direct recording in record_detach_event and the network path in tape_image_detach;
// both send the unit number followed by a zero byte, an empty file name that means detach.
constexpr int EVENT_ATTACHTAPE = 7;

log_t tape_log = LOG_ERR;
bool initialized = false;
// A copy of the caller's structure, so the KERNAL addresses used by the traps stay valid after
// tape_init returns; tape_reinit replaces it as a whole.
tape_init_t addrs{};
// Borrowed, not copied: the caller's list must outlive its use here. It ends at the entry whose
// name is null.
const trap_t *tape_traps = nullptr;
// Slot 0 is unit 1 and slot 1 is unit 2. The structures are allocated once by tape_init and stay
// allocated while a unit is empty, so a non-null name, not a non-null pointer, is what marks an
// attached image.
tape_image_t *units[2] = {nullptr, nullptr};
// The temporary copy a snapshot's tape image went to, per unit.
std::string temp_copy[2];
// The single result buffer of tape_get_current_file_record: the next call overwrites it, whichever
// image it is for, so a caller that needs two records must copy the first.
tape_file_record_t current_record;

// Turns a 1-based unit number into its structure. Units outside 1 and 2 give null, and so does a
// unit before tape_init or after tape_shutdown.
tape_image_t *unit_image(unsigned int unit)
{
    return unit >= 1 && unit <= 2 ? units[unit - 1] : nullptr;
}

// Reads a little-endian pointer: bytes 0x3c, 0x03 give 0x033c. The cast on the second address
// makes it wrap, so a word at 0xffff takes its high byte from 0x0000.
uint16_t read_word(uint16_t addr)
{
    return (uint16_t)(mem_read(addr) | (mem_read((uint16_t)(addr + 1)) << 8));
}

// Puts the machine's saved interrupt vector back, low byte first, since the trapped KERNAL routine
// did not run to do it. An irqtmp of 0 means there is nothing to restore.
void restore_irq(void)
{
    if (addrs.irqtmp != 0) {
        mem_store(addrs.irqtmp, (uint8_t)addrs.irqval);
        mem_store((uint16_t)(addrs.irqtmp + 1), (uint8_t)(addrs.irqval >> 8));
    }
}

void record_detach_event(unsigned int unit)
{
    uint8_t data[2] = {(uint8_t)unit, 0};
    event_record(EVENT_ATTACHTAPE, data, sizeof data);
}

// Deletes the private file a snapshot's image was unpacked to. The string is empty for images the
// user attached, so their files are never removed here. Callers close the image first.
void drop_temp_copy(unsigned int unit)
{
    std::string &t = temp_copy[unit - 1];
    if (!t.empty()) {
        remove(t.c_str());
        t.clear();
    }
}

// Does the real attach, without the playback and network checks of tape_image_attach, so that
// event playback and snapshot loading can use it too. Returns 0 on success and -1 when the unit or
// name is unusable or the file cannot be opened as a tape.
int attach_local(unsigned int unit, const char *name)
{
    // The range test must come before units[unit - 1] is looked at; the last test catches a call
    // made before tape_init.
    if (unit < 1 || unit > 2 || name == nullptr || name[0] == '\0' || units[unit - 1] == nullptr) {
        return -1;
    }
    // Picks the opposite slot: unit 1 gives index 1, unit 2 gives index 0. One file must not be
    // open in both units, and real paths are compared so that two spellings of one path still
    // match.
    tape_image_t *other = units[2 - unit];
    if (other != nullptr && other->name != nullptr && archdep_real_path_equal(other->name, name)) {
        log_error(tape_log, "File `%s' already mounted on other tape unit", name);
        return -1;
    }
    // The new image is opened into a local structure, so a file that fails to open leaves the
    // unit's present image untouched.
    tape_image_t fresh{};
    fresh.name = lib_strdup(name);
    fresh.read_only = 0;
    if (tape_image_open(&fresh) < 0) {
        lib_free(fresh.name);
        // A readable file that is no tape image is refused by the caller; the
        // autodetection passes every file through here.
        if (util_file_exists(name)) {
            log_verbose(tape_log, "Cannot open file `%s'", name);
        } else {
            log_error(tape_log, "Cannot open file `%s'", name);
        }
        return -1;
    }
    if (fresh.type != TAPE_TYPE_TAP && fresh.type != TAPE_TYPE_T64) {
        log_error(tape_log, "Unknown tape type %u.", (unsigned int)fresh.type);
        tape_image_close(&fresh);
        return -1;
    }
    tape_image_detach(unit);
    *units[unit - 1] = fresh;
    tape_image_t *image = units[unit - 1];
    if (image->type == TAPE_TYPE_TAP) {
        tap_t *tap = static_cast<tap_t *>(image->data);
        // The datasette gets a borrowed pointer and counts ports from 0, while units count from 1.
        // The image structure still owns the tap_t and closes it.
        datasette_set_tape_image((int)unit - 1, tap);
        log_message(tape_log, "TAP image '%s' attached.", name);
        log_message(tape_log, "TAP image version: %i, system: %i.", tap->version, tap->system);
        // The traps serve T64 images only. With a TAP in unit 1 they have to go, so that the
        // KERNAL's own tape routines run and read pulses from the datasette.
        if (unit == 1) {
            tape_traps_deinstall();
        }
    } else {
        log_message(tape_log, "T64 image '%s' attached.", name);
    }
    // recorded with the image (or its checksum), so that playback has it
    event_record_attach_image(unit, 0, name, (unsigned int)image->read_only);
    return 0;
}

// Does the real detach, without the playback and network checks. An empty unit is not an error: it
// gives 0 and records no event.
int detach_local(unsigned int unit)
{
    tape_image_t *image = unit_image(unit);
    if (image == nullptr) {
        return -1;
    }
    // Stops the motor while the image still exists; the datasette must let go of the tap_t before
    // tape_image_close frees it further down.
    datasette_control((int)unit - 1, DATASETTE_CONTROL_STOP);
    if (image->name != nullptr) {
        if (image->type == TAPE_TYPE_TAP) {
            log_message(tape_log, "Detaching TAP image `%s'.", image->name);
            datasette_set_tape_image((int)unit - 1, nullptr);
            if (unit == 1) {
                // Undoes the removal made when the TAP was attached, so that a T64 attached next
                // is served by the traps again.
                tape_traps_install();
            }
        } else if (image->type == TAPE_TYPE_T64) {
            log_message(tape_log, "Detaching T64 image `%s'.", image->name);
        } else {
            log_error(tape_log, "Unknown tape type %u.", (unsigned int)image->type);
        }
        tape_image_close(image);
        record_detach_event(unit);
    }
    // Comes after the close, so the file is no longer held open by the image when it is deleted.
    drop_temp_copy(unit);
    return 0;
}

}  // namespace

int tape_init(const tape_init_t *init)
{
    if (tape_log == LOG_ERR) {
        tape_log = log_open("Tape");
    }
    // Slots that already exist are kept, so a second call does not lose an attached image. The
    // zeroed allocation gives a null name, which means empty.
    for (tape_image_t *&u : units) {
        if (u == nullptr) {
            u = static_cast<tape_image_t *>(lib_calloc(1, sizeof(tape_image_t)));
        }
    }
    tap_pulse_ranges_t ranges = {init->pulse_short_min,  init->pulse_short_max,
                                 init->pulse_middle_min, init->pulse_middle_max,
                                 init->pulse_long_min,   init->pulse_long_max};
    tap_init(&ranges);
    // The addresses and the trap list must be in place before tape_traps_install, which walks the
    // list and makes the traps live.
    addrs = *init;
    tape_traps = init->trap_list;
    initialized = true;
    tape_traps_install();
    return 0;
}

int tape_reinit(const tape_init_t *init)
{
    if (!initialized) {
        return -1;
    }
    // Must run before tape_traps is replaced: removal walks the current list, and with the new
    // list in place the old traps would stay behind at their addresses.
    tape_traps_deinstall();
    addrs = *init;
    tape_traps = init->trap_list;
    tape_traps_install();
    return 0;
}

// Takes the tape traps out of the machine. T64 images are detached with them because they can be
// loaded only through the traps; an attached TAP stays, since the datasette plays it.
int tape_deinstall(void)
{
    if (!initialized) {
        return -1;
    }
    for (unsigned int unit = 1; unit <= 2; ++unit) {
        tape_image_t *image = unit_image(unit);
        if (image != nullptr && image->name != nullptr && image->type == TAPE_TYPE_T64) {
            tape_image_detach(unit);
        }
    }
    tape_traps_deinstall();
    tape_traps = nullptr;
    return 0;
}

void tape_shutdown(void)
{
    for (unsigned int unit = 1; unit <= 2; ++unit) {
        tape_image_t *image = unit_image(unit);
        if (image != nullptr && image->name != nullptr) {
            tape_image_close(image);
        }
        drop_temp_copy(unit);
        lib_free(units[unit - 1]);
        units[unit - 1] = nullptr;
    }
}

// May be called repeatedly: an address that already has a trap is skipped, so nothing is added
// twice. With no list, before tape_init or after tape_deinstall, it does nothing.
void tape_traps_install(void)
{
    for (const trap_t *t = tape_traps; t != nullptr && t->name != nullptr; ++t) {
        if (!traps_checkaddr(t->trap_addr)) {
            traps_add(t);
        }
    }
}

// The mirror of tape_traps_install: entries whose address holds no trap are skipped, so removing
// twice does no harm.
void tape_traps_deinstall(void)
{
    for (const trap_t *t = tape_traps; t != nullptr && t->name != nullptr; ++t) {
        if (traps_checkaddr(t->trap_addr)) {
            traps_remove(t);
        }
    }
}

// The public entry for a user's attach. It is refused during event playback, where the recording
// decides what is attached. On a network connection the request is handed to the network code, and
// 0 then means passed on, not that the file was opened.
int tape_image_attach(unsigned int unit, const char *name)
{
    if (event_playback_active()) {
        return -1;
    }
    if (network_connected()) {
        network_attach_image(unit, name);
        return 0;
    }
    return attach_local(unit, name);
}

int tape_image_detach(unsigned int unit)
{
    if (unit < 1 || unit > 2) {
        return -1;
    }
    if (event_playback_active()) {
        return -1;
    }
    // As with attaching, a connected session does not change the unit here; it sends the event and
    // reports success at once.
    if (network_connected()) {
        uint8_t data[2] = {(uint8_t)unit, 0};
        network_event_record(EVENT_ATTACHTAPE, data, sizeof data);
        return 0;
    }
    return detach_local(unit);
}

void tape_image_detach_all(void)
{
    tape_image_detach(1);
    tape_image_detach(2);
}

// Carries out a recorded attach or detach. It calls the local functions directly, because the
// public ones refuse to act while playback is active. A null or empty name means detach, matching
// the zero byte written by record_detach_event.
void tape_image_event_playback(unsigned int unit, const char *filename)
{
    if (filename != nullptr && filename[0] != '\0') {
        attach_local(unit, filename);
    } else {
        detach_local(unit);
    }
}

const char *tape_get_file_name(int index)
{
    // The index counts from 0 and the unit from 1. An index of -1 becomes unit 0 after the
    // unsigned addition, which unit_image answers with null, so the result is an empty string.
    tape_image_t *image = unit_image((unsigned int)index + 1);
    return image != nullptr && image->name != nullptr ? image->name : "";
}

int tape_tap_attached(int index)
{
    tape_image_t *image = unit_image((unsigned int)index + 1);
    return image != nullptr && image->name != nullptr && image->type == TAPE_TYPE_TAP;
}

// Returns the structure for an empty unit as well; check its name before using data or type.
tape_image_t *tape_image_get(unsigned int unit)
{
    return unit_image(unit);
}

// Finds the format by trying T64 first, then TAP. The name must be set, and read_only holds the
// access asked for on entry and the access obtained on success. On failure type, data and
// read_only are unchanged and the name still belongs to the caller.
int tape_image_open(tape_image_t *image)
{
    int ro = image->read_only;
    t64_t *t64 = t64_open(image->name, &ro);
    if (t64 != nullptr) {
        image->type = TAPE_TYPE_T64;
        image->data = t64;
        image->read_only = 1;
        return 0;
    }
    // Set again from the request, because the T64 attempt was given the address of this variable
    // and may have changed it.
    ro = image->read_only;
    tap_t *tap = tap_open(image->name, &ro);
    if (tap != nullptr) {
        image->type = TAPE_TYPE_TAP;
        image->data = tap;
        image->read_only = ro;
        return 0;
    }
    return -1;
}

// Frees the contents but not the structure, so it works for the two units and for images allocated
// by tape_internal_open_tape_image. Clearing the name is what makes a unit count as empty; type
// keeps its old value.
int tape_image_close(tape_image_t *image)
{
    int rc = 0;
    if (image->data != nullptr) {
        rc = image->type == TAPE_TYPE_TAP ? tap_close(static_cast<tap_t *>(image->data))
                                          : t64_close(static_cast<t64_t *>(image->data));
    }
    image->data = nullptr;
    lib_free(image->name);
    image->name = nullptr;
    return rc;
}

// Opens an image outside the two units: no traps, datasette or events are touched. The caller owns
// the result and gives it back through tape_internal_close_tape_image. Null means the file is
// neither T64 nor TAP or could not be opened.
tape_image_t *tape_internal_open_tape_image(const char *name, unsigned int read_only)
{
    auto *image = static_cast<tape_image_t *>(lib_calloc(1, sizeof(tape_image_t)));
    image->name = lib_strdup(name != nullptr ? name : "");
    image->read_only = (int)read_only;
    if (tape_image_open(image) < 0) {
        log_error(tape_log, "Cannot open file `%s'", image->name);
        lib_free(image->name);
        lib_free(image);
        return nullptr;
    }
    return image;
}

void tape_internal_close_tape_image(tape_image_t *image)
{
    if (image != nullptr) {
        tape_image_close(image);
        lib_free(image);
    }
}

int tape_image_create(const char *name, unsigned int type)
{
    (void)type;
    return tap_create(name);
}

void tape_get_header(tape_image_t *image, uint8_t *name)
{
    if (image->type == TAPE_TYPE_T64) {
        t64_get_header(static_cast<t64_t *>(image->data), name);
    } else if (image->type == TAPE_TYPE_TAP) {
        tap_get_header(static_cast<tap_t *>(image->data), name);
    }
}

tape_file_record_t *tape_get_current_file_record(tape_image_t *image)
{
    // Clearing the record first supplies the seventeenth name byte: the T64 branch copies 16
    // characters and relies on this zero as the terminator.
    current_record = tape_file_record_t{};
    if (image->type == TAPE_TYPE_T64) {
        t64_file_record_t *r = t64_get_current_file_record(static_cast<t64_t *>(image->data));
        if (r == nullptr) {
            return nullptr;
        }
        memcpy(current_record.name, r->cbm_name, 16);
        // A T64 entry's own type is reduced to two values: 1 for an entry in use, 0 for a free
        // one.
        current_record.type = r->entry_type != T64_FILE_RECORD_FREE ? 1 : 0;
        current_record.encoding = TAPE_ENCODING_NONE;
        current_record.start_addr = r->start_addr;
        current_record.end_addr = r->end_addr;
    } else if (image->type == TAPE_TYPE_TAP) {
        current_record = *tap_get_current_file_record(static_cast<tap_t *>(image->data));
    } else {
        return nullptr;
    }
    return &current_record;
}

int tape_seek_start(tape_image_t *image)
{
    if (image->type == TAPE_TYPE_T64) {
        return t64_seek_start(static_cast<t64_t *>(image->data));
    }
    return image->type == TAPE_TYPE_TAP ? tap_seek_start(static_cast<tap_t *>(image->data)) : -1;
}

int tape_seek_to_file(tape_image_t *image, unsigned int file_number)
{
    if (image->type == TAPE_TYPE_T64) {
        return t64_seek_to_file(static_cast<t64_t *>(image->data), (int)file_number);
    }
    return image->type == TAPE_TYPE_TAP
               ? tap_seek_to_file(static_cast<tap_t *>(image->data), file_number)
               : -1;
}

int tape_seek_to_next_file(tape_image_t *image, unsigned int allow_rewind)
{
    if (image->type == TAPE_TYPE_T64) {
        // Any non-negative T64 result becomes 0, so callers such as tape_trap_find_header can test
        // for success with == 0.
        return t64_seek_to_next_file(static_cast<t64_t *>(image->data), allow_rewind) < 0 ? -1 : 0;
    }
    return image->type == TAPE_TYPE_TAP
               ? tap_seek_to_next_file(static_cast<tap_t *>(image->data), allow_rewind)
               : -1;
}

// Reads on from the current file position. A positive result is the number of bytes delivered,
// which tape_trap_receive adds up over several calls.
int tape_read(tape_image_t *image, uint8_t *buf, size_t size)
{
    if (image->type == TAPE_TYPE_T64) {
        return t64_read(static_cast<t64_t *>(image->data), buf, size);
    }
    return image->type == TAPE_TYPE_TAP ? tap_read(static_cast<tap_t *>(image->data), buf, size) : -1;
}

// Positions by offset exist for TAP only; a T64 image gives -1 here and in tape_get_offset.
int tape_seek_to_offset(tape_image_t *image, size_t offset)
{
    if (image->type != TAPE_TYPE_TAP) {
        return -1;
    }
    tap_seek_to_offset(static_cast<tap_t *>(image->data), offset);
    return 0;
}

int tape_get_offset(tape_image_t *image)
{
    return image->type == TAPE_TYPE_TAP ? tap_get_offset(static_cast<tap_t *>(image->data)) : -1;
}

int tape_image_tell(tape_image_t *image)
{
    return tape_get_offset(image);
}

int tape_image_seek(tape_image_t *image, int offset)
{
    // A negative offset is refused before the cast, which would turn -1 into the largest size_t.
    return offset < 0 ? -1 : tape_seek_to_offset(image, (size_t)offset);
}

// --- KERNAL traps ---

int tape_trap_find_header(void)
{
    uint16_t buf = read_word(addrs.buffer_pointer_addr);
    tape_image_t *image = units[0];
    bool found = false;
    if (image != nullptr && image->name != nullptr && image->type == TAPE_TYPE_T64
        && tape_seek_to_next_file(image, 1) == 0) {
        tape_file_record_t *rec = tape_get_current_file_record(image);
        if (rec != nullptr) {
            // Type 1 marks a relocatable program. It is used only when an autostart is running and
            // the setting asks for a BASIC load; otherwise the machine's default type decides.
            int basic_load = 0;
            if (autostart_in_progress()
                && resources_get_int("AutostartTapeBasicLoad", &basic_load) == 0 && basic_load == 1) {
                mem_store(buf, 1);
            } else {
                mem_store(buf, (uint8_t)machine_tape_type_default());
            }
            mem_store((uint16_t)(buf + 1), (uint8_t)rec->start_addr);
            mem_store((uint16_t)(buf + 2), (uint8_t)(rec->start_addr >> 8));
            mem_store((uint16_t)(buf + 3), (uint8_t)rec->end_addr);
            mem_store((uint16_t)(buf + 4), (uint8_t)(rec->end_addr >> 8));
            for (int i = 0; i < 16; ++i) {
                mem_store((uint16_t)(buf + 5 + i), rec->name[i]);
            }
            found = true;
        }
    }
    if (!found) {
        mem_store(buf, 5);  // end of tape
    }
    mem_store(addrs.st_addr, 0);
    mem_store(addrs.verify_flag_addr, 0);
    restore_irq();
    // Looks for the STOP key, code 3, among the waiting keys. The count comes from emulated memory
    // and may hold any value, so at most 10 buffer bytes are read.
    bool stop = false;
    int pending = mem_read(addrs.kbd_buf_pending_addr);
    for (int i = 0; i < pending && i < 10; ++i) {
        stop = stop || mem_read((uint16_t)(addrs.kbd_buf_addr + i)) == 3;
    }
    // Carry tells the KERNAL code that follows whether STOP was pressed; a missing file is
    // reported through the type byte 5 instead.
    maincpu_set_carry(stop ? 1 : 0);
    maincpu_set_zero(1);
    return 1;
}

// Stands in for the KERNAL's block read. It takes the range from the start and end pointers in
// memory, the end being exclusive, and copies the current file's bytes there. It relies on
// tape_trap_find_header having selected the file.
int tape_trap_receive(void)
{
    uint16_t start = read_word(addrs.stal_addr);
    uint16_t end = read_word(addrs.eal_addr);
    uint8_t st;
    if (maincpu_get_x() == 14) {
        st = 0x40;
        tape_image_t *image = units[0];
        // An empty or reversed range loads nothing and also avoids a negative length. For 0x0801
        // to 0x0a05, want is 516 and the loop asks for 256, 256 and 4 bytes.
        if (end > start) {
            size_t want = (size_t)(end - start);
            std::vector<uint8_t> data(want);
            size_t got = 0;
            if (image != nullptr && image->name != nullptr && image->type == TAPE_TYPE_T64) {
                // in pieces, so that a file that ends early gives what it holds
                while (got < want) {
                    size_t piece = want - got < 256 ? want - got : 256;
                    int n = tape_read(image, data.data() + got, piece);
                    if (n <= 0) {
                        break;
                    }
                    got += (size_t)n;
                }
            }
            for (size_t i = 0; i < got; ++i) {
                mem_store((uint16_t)(start + i), data[i]);
            }
            // What did arrive is already in memory. If the file gives 300 of 516 bytes, those 300
            // are stored and the status becomes 0x10 instead of 0x40.
            if (got < want) {
                log_warning(tape_log, "Unexpected end of tape: file may be truncated.");
                st = 0x10;
            }
        }
    } else {
        log_error(tape_log, "Kernal command %x not supported.", maincpu_get_x());
        st = 0x40;
    }
    restore_irq();
    // The status bits are added to those already set rather than replacing them;
    // tape_trap_find_header cleared the byte beforehand.
    mem_store(addrs.st_addr, (uint8_t)(mem_read(addrs.st_addr) | st));
    maincpu_set_carry(0);
    maincpu_set_interrupt(0);
    return 1;
}

// --- snapshot ---

namespace {

constexpr uint8_t IMAGE_MAJOR = 1, IMAGE_MINOR = 0;
constexpr uint8_t TAPE_MAJOR = 1, TAPE_MINOR = 0;

// Port 0 keeps the plain module name and the second port gets its own, so both tapes fit in one
// snapshot.
const char *image_module_name(int port)
{
    return port == 0 ? "TAPIMAGE" : "TAPIMAGE2";
}

const char *tape_module_name(int port)
{
    return port == 0 ? "TAPE" : "TAPE2";
}

// Stores the whole TAP file, header included, as a 32-bit size followed by the bytes.
// read_image_module depends on this layout.
int write_image_module(tap_t *tap, int port, snapshot_t *s)
{
    // The datasette reads through this same FILE, so the position is saved here and put back on
    // the later exits; otherwise taking a snapshot would move the tape.
    long here = ftell(tap->fd);
    if (fseek(tap->fd, 0, SEEK_END) != 0) {
        log_error(LOG_DEFAULT, "Cannot move to end of tapfile");
        return -1;
    }
    long size = ftell(tap->fd);
    if (size < 0 || fseek(tap->fd, 0, SEEK_SET) != 0) {
        log_error(LOG_DEFAULT, "Cannot move to beginning of tapfile");
        fseek(tap->fd, here, SEEK_SET);
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, image_module_name(port), IMAGE_MAJOR, IMAGE_MINOR);
    if (m == nullptr) {
        fseek(tap->fd, here, SEEK_SET);
        return -1;
    }
    if (snapshot_module_write_dword(m, (uint32_t)size) < 0) {
        log_error(LOG_DEFAULT, "Cannot write size of tap image");
    }
    bool ok = true;
    uint8_t chunk[256];
    for (long done = 0; ok && done < size;) {
        size_t n = fread(chunk, 1, sizeof chunk, tap->fd);
        // A file that ends before the measured size must count as a failure, or the loop would
        // never finish.
        if (n == 0) {
            ok = false;
            break;
        }
        for (size_t i = 0; ok && i < n; ++i) {
            ok = snapshot_module_write_byte(m, chunk[i]) == 0;
        }
        done += (long)n;
    }
    fseek(tap->fd, here, SEEK_SET);
    if (!ok) {
        log_error(LOG_DEFAULT, "Cannot write tap image");
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// Copies a snapshot's tape image to a new private file and attaches it.
int read_image_module(int port, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, image_module_name(port), &major, &minor);
    if (m == nullptr) {
        // A snapshot without an image module is valid, so the error left by the failed open is
        // cleared. The image already in the unit then stays, and the state module is checked
        // against it.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    // A newer module still begins with the size and the image: it is read
    // as far as this layout goes, and whatever it adds is left unread.
    const bool newer = snapshot_version_is_bigger(major, minor, IMAGE_MAJOR, IMAGE_MINOR);
    if (newer) {
        log_warning(LOG_DEFAULT, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                    IMAGE_MAJOR, IMAGE_MINOR);
    }
    uint32_t size = 0;
    // Refuses sizes beyond a signed 32-bit value before any memory is reserved for them.
    if (snapshot_module_read_dword(m, &size) < 0 || size > 0x7fffffff) {
        snapshot_module_close(m);
        return -1;
    }
    std::vector<uint8_t> bytes;
    bytes.resize(size);
    if (size > 0 && snapshot_module_read_byte_array(m, bytes.data(), size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    uint8_t extra;
    // For a module of this layout the read past the image has to fail. If the size says 1000 and a
    // 1001st byte can be read, the module is refused.
    if (!newer && snapshot_module_read_byte(m, &extra) == 0) {
        // the module holds more than its size says
        snapshot_module_close(m);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    snapshot_module_close(m);
    char *name = nullptr;
    FILE *f = archdep_mkstemp_fd(&name, "wb");
    if (f == nullptr) {
        log_error(LOG_DEFAULT, "Could not create temporary file!");
        return -1;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        log_error(LOG_DEFAULT, "Could not create temporary file");
        log_error(LOG_DEFAULT, "filename=%s", name);
        remove(name);
        lib_free(name);
        return -1;
    }
    unsigned int unit = (unsigned int)port + 1;
    if (attach_local(unit, name) < 0) {
        remove(name);
        lib_free(name);
        return -1;
    }
    // Set only after attach_local has succeeded: attaching detaches the old image, and that
    // deletes whatever file temp_copy names. Set earlier, it would delete the new copy.
    temp_copy[port] = name;
    lib_free(name);
    return 0;
}

}  // namespace

// Saves one port's tape state, preceded by the image itself when save_image is set. An empty unit
// writes no module, which tape_snapshot_read_module takes to mean no tape.
int tape_snapshot_write_module(int port, snapshot_t *s, int save_image)
{
    tape_image_t *image = unit_image((unsigned int)port + 1);
    if (image == nullptr || image->name == nullptr) {
        return 0;
    }
    if (save_image) {
        if (image->type == TAPE_TYPE_TAP) {
            if (write_image_module(static_cast<tap_t *>(image->data), port, s) < 0) {
                return -1;
            }
        } else {
            log_error(LOG_DEFAULT, "T64 snapshot support is not implemented");
        }
    }
    snapshot_module_t *m = snapshot_module_create(s, tape_module_name(port), TAPE_MAJOR, TAPE_MINOR);
    if (m == nullptr) {
        return -1;
    }
    bool ok = snapshot_module_write_byte(m, (uint8_t)image->read_only) == 0
              && snapshot_module_write_byte(m, (uint8_t)image->type) == 0;
    if (ok && image->type == TAPE_TYPE_TAP) {
        tap_t *t = static_cast<tap_t *>(image->data);
        ok = snapshot_module_write_dword(m, (uint32_t)t->size) == 0
             && snapshot_module_write_byte(m, t->version) == 0
             && snapshot_module_write_byte(m, t->system) == 0;
        // The order is the file format: the reader addresses these values by index, with 1 the
        // data offset, 2 the position and 5 the mode. A change here needs the same change there.
        const int fields[] = {t->current_file_seek_position, t->offset, t->cycle_counter,
                              t->cycle_counter_total, t->counter, t->mode, t->read_only,
                              t->has_changed};
        for (int v : fields) {
            ok = ok && snapshot_module_write_dword(m, (uint32_t)v) == 0;
        }
    }
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    return 0;
}

int tape_snapshot_read_module(int port, snapshot_t *s)
{
    unsigned int unit = (unsigned int)port + 1;
    // The image comes first, because the saved positions are checked against the image attached at
    // that point.
    if (unit_image(unit) == nullptr || read_image_module(port, s) < 0) {
        return -1;
    }
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, tape_module_name(port), &major, &minor);
    if (m == nullptr) {
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        // No state module means the port had no tape when the snapshot was taken, so whatever is
        // in the unit now is removed.
        tape_image_detach(unit);
        return 0;
    }
    if (snapshot_module_check_version(major, minor, TAPE_MAJOR, TAPE_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    uint8_t ro = 0, type = 0;
    bool ok = snapshot_module_read_byte(m, &ro) == 0 && snapshot_module_read_byte(m, &type) == 0;
    tape_image_t *image = unit_image(unit);
    // The type byte must match before data is cast to tap_t below.
    if (ok && (image->name == nullptr || image->type != type)) {
        log_error(tape_log, "No tape image attached or type not correct.");
        snapshot_module_close(m);
        return -1;
    }
    if (ok && type == TAPE_TYPE_TAP) {
        uint32_t size = 0;
        uint8_t version = 0, system = 0;
        uint32_t f[8] = {};
        ok = snapshot_module_read_dword(m, &size) == 0 && snapshot_module_read_byte(m, &version) == 0
             && snapshot_module_read_byte(m, &system) == 0;
        for (uint32_t &v : f) {
            ok = ok && snapshot_module_read_dword(m, &v) == 0;
        }
        tap_t *t = static_cast<tap_t *>(image->data);
        // positions must lie in this image
        if (ok && ((int32_t)f[2] < 0 || (int32_t)f[2] > t->size || f[5] > DATASETTE_CONTROL_RECORD
                   || f[1] != (uint32_t)t->offset || (int32_t)f[0] < 0)) {
            snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
            ok = false;
        }
        if (ok) {
            t->current_file_seek_position = (int)f[0];
            t->cycle_counter = (int)f[2];
            t->cycle_counter_total = (int)f[3];
            t->counter = (int)f[4];
            t->mode = (int)f[5];
            t->has_changed = (int)f[7] != 0;
            // The file position has to follow the restored counter, since later reads go on from
            // it. With an offset of 20 and a counter of 1000 the file stands at byte 1020.
            fseek(t->fd, t->offset + t->cycle_counter, SEEK_SET);
        }
    }
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    return 0;
}
