// The machine snapshot: a fixed sequence of modules in an "OKRA Snapshot
// File" container of version 2.0.
//
// Reading changes the machine module by module, so a file that turns out to
// be truncated or corrupt half-way would leave a mixed machine behind.  The
// reader therefore saves the running machine to a temporary snapshot first
// and, when the new file fails, reads that one back.
//
// Last comes "RANDOM": the state of the program's random generator.  The
// chips draw from it while the machine runs (the CIAs' TOD tick jitter, the
// fading of the CPU port bits), so a restored machine only goes on exactly
// like the saved one when it continues the same random sequence.  A snapshot
// without the module leaves the generator as it is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "c64/c64_internal.h"
#include "c64/c64cia.h"
#include "c64/c64glue.h"
#include "c64/c64rom.h"
#include "c64/keyboard.h"
#include "c64/maincpu.h"
#include "drive/drive.h"
#include "framework/lib.h"
#include "framework/snapshot.h"
#include "ports/joyport.h"
#include "ports/userport.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/fsdrive.h"
#include "storage/tapeport.h"
#include "video/vicii.h"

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

int write_modules(snapshot_t *s, int save_roms, int save_disks, int event_mode)
{
    (void)event_mode;
    if (maincpu_snapshot_write(s) < 0 || mem_write_snapshot_module(s, save_roms) < 0
        || ciacore_snapshot_write(cia1, s) < 0 || ciacore_snapshot_write(cia2, s) < 0
        || sid_snapshot_write_module(s) < 0
        || drive_snapshot_write_module(s, save_disks, save_roms) < 0
        || fsdrive_snapshot_write_module(s) < 0 || vicii_snapshot_write_module(s) < 0
        || c64_glue_snapshot_write_module(s) < 0 || tapeport_snapshot_write_module(s, save_disks) < 0
        || keyboard_snapshot_write_module(s) < 0
        || joyport_snapshot_write_module(s, 0) < 0 || joyport_snapshot_write_module(s, 1) < 0
        || userport_snapshot_write_module(s) < 0 || random_snapshot_write(s) < 0) {
        return -1;
    }
    return 0;
}

int read_modules(snapshot_t *s)
{
    if (maincpu_snapshot_read(s) < 0 || mem_read_snapshot_module(s) < 0
        || ciacore_snapshot_read(cia1, s) < 0 || ciacore_snapshot_read(cia2, s) < 0
        || sid_snapshot_read_module(s) < 0 || drive_snapshot_read_module(s) < 0
        || fsdrive_snapshot_read_module(s) < 0 || vicii_snapshot_read_module(s) < 0
        || c64_glue_snapshot_read_module(s) < 0 || tapeport_snapshot_read_module(s) < 0
        || keyboard_snapshot_read_module(s) < 0
        || joyport_snapshot_read_module(s, 0) < 0 || joyport_snapshot_read_module(s, 1) < 0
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

// Opens, checks the version and reads all modules; -1 on any failure (the
// machine may then be partly changed).
int read_snapshot_file(const char *name)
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
    vicii_snapshot_prepare();
    joyport_clear_devices();
    if (read_modules(s) < 0) {
        snapshot_discard(s);
        return -1;
    }
    if (snapshot_close(s) < 0) {
        return -1;
    }
    sound_snapshot_finish();
    return 0;
}

std::string temp_snapshot_name(void)
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/okra.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        return std::string();
    }
    close(fd);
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
    (void)event_mode;
    // The machine as it runs now, with its ROMs, to fall back on.
    std::string backup = temp_snapshot_name();
    bool have_backup = !backup.empty() && write_snapshot_file(backup.c_str(), 1, 0, 0) == 0;
    snapshot_set_error(SNAPSHOT_NO_ERROR);

    int result = read_snapshot_file(name);
    if (result < 0) {
        int error = snapshot_get_error();
        if (error == SNAPSHOT_NO_ERROR) {
            error = SNAPSHOT_CANNOT_READ_SNAPSHOT;
        }
        if (have_backup && read_snapshot_file(backup.c_str()) == 0) {
            log_message(c64_log, "Snapshot `%s' not loaded; the machine is unchanged.", name);
        } else {
            machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
        }
        snapshot_set_error(error);
    }
    if (!backup.empty()) {
        unlink(backup.c_str());
    }
    return result < 0 ? -1 : 0;
}
