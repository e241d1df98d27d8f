// The machine snapshot: a fixed sequence of modules in an "OKRA Snapshot
// File" container of version 2.0.
//
// Reading changes the machine module by module, so a file that turns out to
// be truncated or corrupt half-way would leave a mixed machine behind.  The
// reader therefore saves the running machine to a temporary snapshot first
// and, when the new file fails, reads that one back.  The backup carries no
// disk or tape images; the disks and the tape the machine had are noted
// before and put back (see drive_snapshot_media_keep).  Without a backup a
// failed read leaves the machine reset, and the log says its state was lost.
//
// Last comes "RANDOM": the state of the program's random generator.  The
// chips draw from it while the machine runs (the CIAs' TOD tick jitter, the
// fading of the CPU port bits), so a restored machine only goes on exactly
// like the saved one when it continues the same random sequence.  A snapshot
// without the module leaves the generator as it is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "c64/memory/c64memhacks.h"
#include "c64/machine/c64_internal.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64glue.h"
#include "c64/memory/c64rom.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"
#include "ports/joyport/joyport.h"
#include "ports/userport/userport.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/serial/fsdrive.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeport.h"
#include "video/vicii/vicii.h"

namespace {

constexpr uint8_t SNAP_MAJOR = 2;
constexpr uint8_t SNAP_MINOR = 0;

constexpr const char RANDOM_MODULE[] = "RANDOM";
constexpr uint8_t RANDOM_MAJOR = 1;
constexpr uint8_t RANDOM_MINOR = 0;

int random_snapshot_write(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, RANDOM_MODULE, RANDOM_MAJOR, RANDOM_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_qword(m, lib_rand_get_state()) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int random_snapshot_read(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, RANDOM_MODULE, &major, &minor);
    if (m == nullptr) {
        // Written before the module existed: not an error of the snapshot.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    if (major != RANDOM_MAJOR) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint64_t state = 0;
    int result = snapshot_module_read_qword(m, &state);
    if (snapshot_module_close(m) < 0 || result < 0) {
        return -1;
    }
    lib_rand_set_state(state);
    return 0;
}

int write_vicii_module(snapshot_t *s)
{
    memhacks_vicii_plain();
    int rc = vicii_snapshot_write_module(s);
    memhacks_vicii_view();
    return rc;
}

int write_modules(snapshot_t *s, int save_roms, int save_disks, int event_mode)
{
    if (maincpu_snapshot_write(s) < 0 || mem_write_snapshot_module(s, save_roms) < 0
        || ciacore_snapshot_write(cia1, s) < 0 || ciacore_snapshot_write(cia2, s) < 0
        || sid_snapshot_write_module(s) < 0
        || drive_snapshot_write_module(s, save_disks, save_roms) < 0
        || fsdrive_snapshot_write_module(s) < 0 || write_vicii_module(s) < 0
        || c64_glue_snapshot_write_module(s) < 0 || event_snapshot_write(s, event_mode) < 0
        || memhack_snapshot_write_module(s) < 0
        || tapeport_snapshot_write_module(s, save_disks) < 0
        || keyboard_snapshot_write_module(s) < 0
        || joyport_snapshot_write_port(s, 0) < 0 || joyport_snapshot_write_port(s, 1) < 0
        || userport_snapshot_write_module(s) < 0 || random_snapshot_write(s) < 0) {
        return -1;
    }
    return 0;
}

// The modules this machine always writes: a snapshot without one of them
// (cut short, or damaged) is refused before anything is read.  RANDOM came
// later and may be missing; the others belong to devices that may be absent.
struct machine_module_t {
    const char *name;
    bool needed;
};
const machine_module_t machine_modules[] = {
    {"MAINCPU", true}, {"C64MEM", true}, {"CIA1", true},     {"CIA2", true},
    {"VIC-II", true},  {"GLUE", true},   {"KEYBOARD", true}, {RANDOM_MODULE, false},
    {"JOYPORT0", false}, {"JOYPORT1", false}, {"JOYSTICK0", false}, {"JOYSTICK1", false},
};

// What a snapshot to be read is checked against: the modules above, at the
// versions this program writes them (read back from the backup of the
// running machine), so that a module newer than its reader, also in its
// minor version, is refused.  Without the backup only presence is checked.
std::vector<snapshot_module_version_t> known_modules(const std::string &backup)
{
    std::vector<snapshot_module_version_t> known;
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = backup.empty() ? nullptr
                                   : snapshot_open(backup.c_str(), &major, &minor, machine_get_name());
    for (const machine_module_t &mod : machine_modules) {
        snapshot_module_version_t entry{mod.name, 255, 255, mod.needed};
        snapshot_module_t *m = s != nullptr ? snapshot_module_open(s, mod.name, &major, &minor) : nullptr;
        if (m != nullptr) {
            entry.major = major;
            entry.minor = minor;
            snapshot_module_close(m);
        }
        known.push_back(entry);
    }
    if (s != nullptr) {
        snapshot_close(s);
    }
    known.push_back({nullptr, 0, 0, false});
    return known;
}

// The highest main clock taken: over a century of emulated time, and far from
// the end of the clock's range, so that every alarm set from it stays ahead.
constexpr uint64_t CLOCK_LIMIT = (uint64_t)1 << 52;

// The main clock a snapshot carries, checked before anything is read into the
// machine, so that a refusal for it leaves nothing to undo; 0 or -1.
int check_cpu_clock(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint32_t lo = 0;
    uint32_t hi = 0;
    bool ok = snapshot_module_read_dword(m, &lo) == 0 && snapshot_module_read_dword(m, &hi) == 0;
    snapshot_module_close(m);
    uint64_t clock = ((uint64_t)hi << 32) | lo;
    if (ok && clock > CLOCK_LIMIT) {
        log_error(c64_log, "Snapshot main clock %llu is out of range.", (unsigned long long)clock);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    return 0;
}

int read_cpu_module(snapshot_t *s)
{
    if (maincpu_snapshot_read(s) < 0) {
        return -1;
    }
    if (maincpu_clock > CLOCK_LIMIT) {
        log_error(c64_log, "Snapshot main clock %llu is out of range.",
                  (unsigned long long)maincpu_clock);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    return 0;
}

// Until its own module has set it, the VIC-II stands still: the main clock
// is already the snapshot's, the chip's position still the old one, and a
// bank change from CIA2's port restore would otherwise draw every line in
// between.
class ViciiHold {
public:
    ViciiHold() { vicii_snapshot_hold(); }
    ~ViciiHold() { release(); }
    void release()
    {
        if (held_) {
            vicii_snapshot_release();
            held_ = false;
        }
    }

private:
    bool held_ = true;
};

int read_modules(snapshot_t *s, int event_mode)
{
    ViciiHold hold;
    // The expansions first: their table rebuild clears the CPU port, which
    // "C64MEM" then restores.
    if (read_cpu_module(s) < 0 || memhack_snapshot_read_module(s) < 0
        || mem_read_snapshot_module(s) < 0
        || ciacore_snapshot_read(cia1, s) < 0 || ciacore_snapshot_read(cia2, s) < 0
        || sid_snapshot_read_module(s) < 0 || drive_snapshot_read_module(s) < 0
        || fsdrive_snapshot_read_module(s) < 0) {
        return -1;
    }
    hold.release();
    int vicii_rc = vicii_snapshot_read_module(s);
    memhacks_vicii_view();
    if (vicii_rc < 0
        || c64_glue_snapshot_read_module(s) < 0 || event_snapshot_read(s, event_mode) < 0
        || tapeport_snapshot_read_module(s) < 0
        || keyboard_snapshot_read_module(s) < 0
        || joyport_snapshot_read_port(s, 0) < 0 || joyport_snapshot_read_port(s, 1) < 0
        || userport_snapshot_read_module(s) < 0 || random_snapshot_read(s) < 0) {
        return -1;
    }
    return 0;
}

int write_snapshot_file(const char *name, int save_roms, int save_disks, int event_mode)
{
    snapshot_t *s = snapshot_create(name, SNAP_MAJOR, SNAP_MINOR, machine_get_name());
    if (s == nullptr) {
        return -1;
    }
    sound_snapshot_prepare();
    drive_cpu_execute_all(maincpu_clock);
    if (write_modules(s, save_roms, save_disks, event_mode) < 0) {
        snapshot_discard(s);
        return -1;
    }
    return snapshot_close(s);
}

// Set once a read has begun to change the machine.
bool machine_touched = false;

// Opens, checks the version and the modules against the known ones, and
// reads all modules; -1 on any failure (the machine may then be partly
// changed).
int read_snapshot_file(const char *name, const snapshot_module_version_t *known, int event_mode)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(name, &major, &minor, machine_get_name());
    if (s == nullptr) {
        return -1;
    }
    if (major != SNAP_MAJOR || minor != SNAP_MINOR) {
        log_error(LOG_DEFAULT, "Snapshot version (%d.%d) not valid: expecting %d.%d.", major, minor,
                  SNAP_MAJOR, SNAP_MINOR);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_discard(s);
        return -2;
    }
    if (snapshot_check_modules(s, known) < 0 || check_cpu_clock(s) < 0) {
        snapshot_discard(s);
        return -1;
    }
    machine_touched = true;
    vicii_snapshot_prepare();
    joyport_clear_devices();
    if (read_modules(s, event_mode) < 0) {
        snapshot_discard(s);
        return -1;
    }
    snapshot_log_unread(s, name);
    if (snapshot_close(s) < 0) {
        return -1;
    }
    sound_snapshot_finish();
    return 0;
}

// The tape as it was before a snapshot was read: the backup carries no tape
// image, so a refused snapshot's tape is taken out again and the user's put
// back (its position then comes from the backup).
std::string kept_tape;

int give_back_tape(void)
{
    const char *now = tape_get_file_name(0);
    if (kept_tape == (now != nullptr ? now : "")) {
        return 0;
    }
    if (kept_tape.empty()) {
        tape_image_detach(1);
        return 1;
    }
    return tape_image_attach(1, kept_tape.c_str()) < 0 ? -1 : 1;
}

// The running machine back from its backup, with the disks and the tape it
// had: 0, 1 when a disk or the tape could not be put back (its file has
// gone), -1 when the backup could not be read. Once the media are back in
// place the backup is read again, so that the drives and the tape stand
// where they stood.
int restore_backup(const std::string &backup, const snapshot_module_version_t *known)
{
    if (read_snapshot_file(backup.c_str(), known, 0) < 0) {
        return -1;
    }
    const int disks = drive_snapshot_media_give_back();
    const int tape = give_back_tape();
    if ((disks != 0 || tape != 0) && read_snapshot_file(backup.c_str(), known, 0) < 0) {
        return -1;
    }
    return disks < 0 || tape < 0 ? 1 : 0;
}

// The backup of the running machine, in a private directory of its own.
std::string temp_snapshot_name(void)
{
    char *name = archdep_private_tmpnam("backup.osf");
    std::string path = name != nullptr ? name : "";
    lib_free(name);
    return path;
}

}  // namespace

int machine_write_snapshot(const char *name, int save_roms, int save_disks, int event_mode)
{
    if (write_snapshot_file(name, save_roms, save_disks, event_mode) < 0) {
        if (snapshot_get_error() == SNAPSHOT_NO_ERROR) {
            snapshot_set_error(SNAPSHOT_CANNOT_WRITE_SNAPSHOT);
        }
        return -1;
    }
    return 0;
}

int machine_read_snapshot(const char *name, int event_mode)
{
    // The machine as it runs now, with its ROMs, to fall back on.
    std::string backup = temp_snapshot_name();
    bool have_backup = !backup.empty() && write_snapshot_file(backup.c_str(), 1, 0, 0) == 0;
    const std::vector<snapshot_module_version_t> known = known_modules(have_backup ? backup : "");
    snapshot_set_error(SNAPSHOT_NO_ERROR);

    drive_snapshot_media_keep();
    const char *tape = tape_get_file_name(0);
    kept_tape = tape != nullptr ? tape : "";

    machine_touched = false;
    int result = read_snapshot_file(name, known.data(), event_mode);
    if (result < 0) {
        if (snapshot_get_error() == SNAPSHOT_NO_ERROR) {
            snapshot_set_error(SNAPSHOT_CANNOT_READ_SNAPSHOT);
        }
        if (snapshot_get_error() == SNAPSHOT_MODULE_HIGHER_VERSION) {
            log_error(c64_log, "Snapshot `%s': module `%s' is too new for this program.", name,
                      snapshot_error_module());
        }
        // What the user's file was refused for is what is reported, not how
        // reading the backup went.
        snapshot_error_keep();
        // Refused before any module was read, there is nothing to undo.
        const int back = !machine_touched ? 0 : have_backup ? restore_backup(backup, known.data()) : -1;
        if (back == 0) {
            log_message(c64_log, "Snapshot `%s' not loaded; the machine is unchanged.", name);
        } else if (back == 1) {
            log_error(c64_log, "Snapshot `%s' not loaded; the machine is back, but a disk or the tape it had "
                      "could not be put back.", name);
        } else {
            log_error(c64_log, "Snapshot `%s' not loaded; the machine's state was lost%s.", name,
                      have_backup ? "" : " (no backup of it could be written)");
            machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        }
        snapshot_error_restore();
    }
    drive_snapshot_media_drop();
    kept_tape.clear();
    if (!backup.empty()) {
        archdep_private_tmpnam_remove(backup.c_str());
    }
    // Whichever file was read last brought its own CPU interrupt states.
    monitor_checkpoint_rearm_all();
    return result < 0 ? -1 : 0;
}
