// Autostart entries: disk, tape, tapecart, snapshot, and the autodetection
// that tries them in turn.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <cstring>
#include <string>

#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/autostart/autostart_internal.h"
#include "storage/tape/datasette.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/imagecontents.h"
#include "storage/tape/t64.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapecart.h"

namespace {

// A non-zero offset is pending for the next TAP autostart and outranks the program number there.
// position_tape clears it once a TAP has used it, and drops it unused for a T64, so it cannot leak
// into a later tape.
uint64_t tape_offset = 0;

// autostart_disk, autostart_tape and autostart_snapshot ask this before anything else, so a
// refusal returns -1 with settings, attached media and state untouched.
bool refused(const char *path)
{
    return autostart_session_forbids() || path == nullptr || !autostart_is_enabled();
}

// Call it only after the attach, on the image now in the unit. Program numbers count from 1 and 0
// means none, but the two tape types turn them into different file indexes.
void position_tape(tape_image_t *image, unsigned int program_number)
{
    if (image->type == TAPE_TYPE_TAP) {
        if (tape_offset != 0) {
            tape_seek_to_offset(image, (size_t)tape_offset);
            tape_offset = 0;
        } else if (program_number == 0) {
            tape_seek_start(image);
        } else {
            // TAP files are indexed from 0, so program 3 seeks to index 2.
            tape_seek_to_file(image, program_number - 1);
        }
    } else if (image->type == TAPE_TYPE_T64) {
        tape_offset = 0;
        // The index here is one lower than for a TAP: program 2 passes 0 and program 3 passes 1.
        // Numbers 0 and 1 make no seek and leave the tape where the attach put it.
        if (program_number >= 2) {
            tape_seek_to_file(image, program_number - 2);
        }
    }
}

}  // namespace

void autostart_set_tape_offset(uint64_t offset)
{
    tape_offset = offset;
}

// Works from the captured settings, where -1 (not captured) counts as off. With true drive
// emulation off, the traps must serve the LOAD, so they are turned on. With it on, active traps
// are turned off so that the drive answers. When the emulation handling is enabled, the trap
// settings stay as they are and only the unit and drive are recorded.
void autostart_prepare_disk_traps(unsigned int unit, unsigned int drive)
{
    int tde = autostart_captured_tde();
    int traps = autostart_captured_traps();
    if (!autostart_handle_tde()) {
        if (tde <= 0) {
            if (traps <= 0) {
                resources_set_int_sprintf("TrapDevice%u", 1, unit);
            }
            // The result of the set is not tested, so the value is read back. A machine without
            // the setting, or one that refused it, gets a log line and the autostart still goes
            // on.
            int now = 0;
            if (resources_get_int_sprintf("TrapDevice%u", &now, unit) < 0 || now == 0) {
                log_error(autostart_log_channel(), "Virtual device traps are not enabled.");
            }
        } else if (traps > 0) {
            resources_set_int_sprintf("TrapDevice%u", 0, unit);
        }
    }
    autostart_unit = unit;
    autostart_drive = drive;
}

namespace {

// The name of directory entry n (from 1), cut at its first $A0; empty when
// there is none.
std::string entry_name(const char *file_name, unsigned int n)
{
    std::string name;
    image_contents_t *contents = image_contents_read_disk(file_name);
    char *found = contents != nullptr ? image_contents_filename_by_number(contents, n) : nullptr;
    if (found != nullptr) {
        // The string takes its own copy, which lets the C string and the directory listing be
        // freed before the return.
        name = found;
        // Directory names are padded with $A0 (shifted space), so "GAME" followed by twelve $A0
        // bytes gives "GAME".
        size_t pad = name.find('\xa0');
        if (pad != std::string::npos) {
            name.resize(pad);
        }
    }
    lib_free(found);
    image_contents_destroy(contents);
    return name;
}

// Fits the drive to the attached image and attaches it again; -1 when the
// attach fails or there is no image.
int fit_drive_to_image(unsigned int unit, unsigned int drive, const char *file_name)
{
    log_t log = autostart_log_channel();
    disk_image_t *image = file_system_get_image(unit, drive);
    if (image == nullptr) {
        log_error(log, "Failed to get disk image for unit %d.", unit);
        return -1;
    }
    // Copied out now because the image is detached further down, after which the pointer must not
    // be used.
    int type = image->type;
    // Drives are indexed from 0 while units start at 8, so unit 8 is asked about as drive 0.
    bool fits = drive_check_image_format((unsigned int)type, unit - 8) == 0;
    log_message(log, "mounted image is type: %u, %schanging drive.", (unsigned int)type, fits ? "not " : "");
    std::string drive_type = "Drive" + std::to_string(unit) + "Type";
    // The short circuits matter: the drive type is set only when the image does not fit and the
    // setting exists. A missing setting and a refused value end in the same log line.
    if (!fits && (!resources_exists(drive_type.c_str())
                  || resources_set_int(drive_type.c_str(), drive_image_type_to_drive_type((unsigned int)type)) < 0)) {
        log_error(log, "Failed to set drive type.");
    }
    file_system_detach_disk(unit, drive);
    if (file_system_attach_disk(unit, drive, file_name) < 0) {
        return -1;
    }
    // Emulation that was on when captured but is off now is turned on again first, since the reset
    // below is done only for an emulated drive.
    if (autostart_captured_tde() > 0 && autostart_unit_int("Drive%uTrueEmulation", unit) == 0) {
        log_message(log, "Turning TDE on to allow drive reset");
        resources_set_int_sprintf("Drive%uTrueEmulation", 1, unit);
    }
    if (autostart_unit_int("Drive%uTrueEmulation", unit) != 0) {
        log_message(log, "Resetting drive %d", unit);
        drive_cpu_trigger_reset(unit - 8);
    }
    return 0;
}

}  // namespace

// A given program name wins over a program number, and with neither the pattern "*" is loaded.
// Once past the first check, each failure sets the error state before returning -1. The state
// machine is armed last, when image, drive type and traps are all in place.
int autostart_disk(unsigned int unit, unsigned int drive, const char *file_name, const char *program_name,
                   unsigned int program_number, unsigned int runmode)
{
    if (refused(file_name)) {
        return -1;
    }
    autostart_save_device_settings(unit);
    std::string name = "*";
    if (program_name != nullptr) {
        name = program_name;
    } else if (program_number != 0) {
        // The directory is read from the host file, not from the attached disk, so an unknown
        // entry number fails before the disk in the unit is replaced.
        name = entry_name(file_name, program_number);
        if (name.empty()) {
            autostart_set_error_state();
            return -1;
        }
    }
    if (file_system_attach_disk(unit, drive, file_name) < 0) {
        autostart_set_error_state();
        return -1;
    }
    log_message(autostart_log_channel(), "Attached file `%s' as a disk image.", file_name);
    if (fit_drive_to_image(unit, drive, file_name) < 0) {
        autostart_set_error_state();
        return -1;
    }
    // The program-file starts store other values here: 1 for the filesystem device, 2 for the
    // generated disk image and 3 for RAM injection.
    autostart_kind = 0;
    autostart_prepare_disk_traps(unit, drive);
    autostart_start(name.c_str(), AUTOSTART_HASDISK, (int)runmode);
    return 0;
}

// The old tape is detached before the new one is tried, so it is gone even when the attach fails.
// Positioning and the trap check need the attached image and therefore follow it.
int autostart_tape(const char *file_name, const char *program_name, unsigned int program_number,
                   unsigned int runmode, unsigned int tape_port)
{
    if (refused(file_name)) {
        return -1;
    }
    autostart_save_device_settings(8);
    datasette_control((int)tape_port, DATASETTE_CONTROL_RESET);
    // Port 1 is tape unit 2; port 0, like any other value, is unit 1.
    unsigned int unit = tape_port == 1 ? 2 : 1;
    tape_image_detach(unit);
    if (tape_image_attach(unit, file_name) < 0) {
        autostart_set_error_state();
        return -1;
    }
    log_message(autostart_log_channel(), "Attached file `%s' as a tape image on unit #%u.", file_name, unit);
    tape_image_t *image = tape_image_get(unit);
    position_tape(image, program_number);
    // A T64 holds files rather than recorded pulses, so the datasette has nothing to play and the
    // LOAD depends on the device 1 trap. A setting that cannot be read is treated as off.
    if (image->type == TAPE_TYPE_T64) {
        int traps = 0;
        if (resources_get_int("TrapDevice1", &traps) < 0 || traps == 0) {
            log_message(autostart_log_channel(), "Turning virtual device traps %s.", "on");
            resources_set_int("TrapDevice1", 1);
        }
    }
    tape_unit = unit;
    autostart_start(program_name, AUTOSTART_HASTAPE, (int)runmode);
    return 0;
}

// Opening the file is only a test that it is a snapshot for this machine, and it is closed again
// at once. The file name travels in the program name argument of autostart_start, and the
// restoring is left to the state machine.
int autostart_snapshot(const char *file_name)
{
    if (refused(file_name)) {
        return -1;
    }
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(file_name, &major, &minor, machine_get_name());
    if (s == nullptr) {
        autostart_set_error_state();
        return -1;
    }
    log_message(autostart_log_channel(), "Loading snapshot file `%s'.", file_name);
    snapshot_close(s);
    autostart_start(file_name, AUTOSTART_HASSNAPSHOT, 0);
    return 0;
}

// The tape port must already hold the tapecart; autostart_autodetect selects it just before
// calling. The cart gets its file through a setting instead of a tape attach, then shares the tape
// path from AUTOSTART_HASTAPE on.
int autostart_tapecart(const char *file_name)
{
    if (file_name == nullptr || !tcrt_probe(file_name)) {
        return -1;
    }
    autostart_save_device_settings(8);
    if (resources_set_string("TapecartTCRTFilename", file_name) < 0) {
        return -1;
    }
    tape_unit = 1;
    autostart_start(nullptr, AUTOSTART_HASTAPE, 0);
    return 0;
}

namespace {

// Whether the file starts with the signature of a .crt file of some machine
// ("C64 CARTRIDGE   ", "C128 CARTRIDGE  " and the like): any other file
// cannot be a cartridge, and trying it would only log its missing header.
bool has_cartridge_signature(const char *file_name)
{
    FILE *f = fopen(file_name, "rb");
    if (f == nullptr) {
        return false;
    }
    // One byte more than is read, zeroed, so that strstr finds a terminator after 16 full bytes.
    char head[17] = {};
    size_t n = fread(head, 1, 16, f);
    fclose(f);
    return n == 16 && strstr(head, " CARTRIDGE") != nullptr;
}

}  // namespace

// Each attempt is a real start, not a probe, and the first to return 0 ends the search. Program
// files come last because a raw PRG has no signature: nearly any file of two bytes or more that
// fits below $10000 would pass as one.
int autostart_autodetect(const char *file_name, const char *program_name, unsigned int program_number,
                         unsigned int runmode)
{
    log_t log = autostart_log_channel();
    if (autostart_session_forbids() || file_name == nullptr) {
        return -1;
    }
    if (!autostart_is_enabled()) {
        log_error(log, "Autostart is not available on this setup.");
        return -1;
    }
    if (util_file_is_special(file_name)) {
        log_error(log, "'%s' is not a regular file.", file_name);
        return -1;
    }
    autostart_save_device_settings(8);
    log_message(log, "Autodetecting image type of `%s'.", file_name);
    if (autostart_disk(8, 0, file_name, program_name, program_number, runmode) == 0) {
        log_message(log, "`%s' recognized as disk image.", file_name);
        return 0;
    }
    // Kept for putting the port back when neither tape form fits; 1 stands in when the setting
    // cannot be read.
    int old_device = 1;
    if (resources_get_int("TapePort1Device", &old_device) < 0) {
        log_error(LOG_DEFAULT, "Failed to get Datasette status.");
    }
    if (resources_set_int("TapePort1Device", 0) < 0) {
        log_error(LOG_DEFAULT, "Failed to disable the tape port device.");
    }
    if (resources_set_int("TapePort1Device", 1) < 0) {
        log_error(LOG_DEFAULT, "Failed to enable the Datasette.");
    }
    if (autostart_tape(file_name, program_name, program_number, runmode, 0) == 0) {
        log_message(log, "`%s' recognized as tape image.", file_name);
        return 0;
    }
    // The datasette is taken off the port before the tapecart is tried there.
    resources_set_int("TapePort1Device", 0);
    if (tcrt_probe(file_name)) {
        if (resources_set_int("TapePort1Device", 6) < 0) {
            log_error(LOG_DEFAULT, "Failed to enable the Tapecart.");
        }
        if (autostart_tapecart(file_name) == 0) {
            log_message(log, "`%s' recognized as tapecart image.", file_name);
            return 0;
        }
    }
    // Reached only when tape and tapecart both failed. After a success the newly chosen device
    // stays on the port.
    resources_set_int("TapePort1Device", old_device);
    if (autostart_snapshot(file_name) == 0) {
        log_message(log, "`%s' recognized as snapshot image.", file_name);
        return 0;
    }
    // A cartridge is only attached; no state machine is armed for it here.
    if (has_cartridge_signature(file_name) && cartridge_attach_image(0, file_name) == 0) {
        log_message(log, "`%s' recognized as cartridge image.", file_name);
        return 0;
    }
    if (autostart_prg(file_name, runmode) == 0) {
        log_message(log, "`%s' recognized as program/p00 file.", file_name);
        return 0;
    }
    // With the disk layer's reason when the file was meant as a disk image.
    const char *why = disk_image_open_refusal();
    log_error(log, "`%s' is not a valid file.%s%s", file_name, *why != '\0' ? " " : "", why);
    return -1;
}

std::string autostart_program_name_from_text(const std::string &typed)
{
    // The hex digits of an escape stay as typed: converted, an upper-case
    // "A" to "F" would be $C1 to $C6, no digit, and "$4A" would give $40.
    std::string petscii;
    for (size_t i = 0; i < typed.size();) {
        // An escape needs two characters after the "$", the first of them a hex digit. "$4" at the
        // end of the text is therefore plain text.
        bool escape = typed[i] == '$' && i + 2 < typed.size() && isxdigit((unsigned char)typed[i + 1]);
        // All three characters are consumed together, so a "$" in third place starts no new
        // escape: "$4$41" is the escape "$4$" followed by plain "41".
        size_t n = escape ? 3 : 1;
        for (size_t k = 0; k < n; ++k) {
            char c = typed[i + k];
            petscii += escape && k > 0 && isxdigit((unsigned char)c) ? c : (char)charset_ascii_to_petscii((uint8_t)c);
        }
        i += n;
    }
    char *expanded = charset_expand_hex_escapes(petscii.c_str());
    std::string name = expanded;
    lib_free(expanded);
    return name;
}

// The text is split at its last colon, and only if the part before it exists on the host;
// otherwise the whole argument is the path, so paths containing colons still work. "game.d64:DEMO"
// starts DEMO, and alt_prg_number is then ignored in favour of the name.
int autostart_autodetect_opt_prgname(const char *file_prog_name, unsigned int alt_prg_number,
                                     unsigned int runmode)
{
    if (file_prog_name == nullptr) {
        return -1;
    }
    std::string arg = file_prog_name;
    size_t colon = arg.rfind(':');
    if (colon != std::string::npos) {
        std::string file = arg.substr(0, colon);
        struct stat st {};
        if (!file.empty() && stat(file.c_str(), &st) == 0) {
            std::string name = autostart_program_name_from_text(arg.substr(colon + 1));
            return autostart_autodetect(file.c_str(), name.c_str(), 0, runmode);
        }
    }
    return autostart_autodetect(arg.c_str(), nullptr, alt_prg_number, runmode);
}
