// Shared checks of the targets that load whole machine snapshots into the
// started machine: a refused file leaves the machine as it was, and from a
// loaded one the machine runs on before the reference loads back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "c64/cpu/maincpu_internal.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace okra_fuzz {

// Writes the machine's snapshot (with the ROMs and disks as asked) to the
// scratch file of that name and returns its path; aborts when it cannot.
inline std::string write_machine_snapshot(const std::string &name, int save_roms = 0, int save_disks = 0)
{
    std::string path = scratch_dir() + "/" + name;
    if (machine_write_snapshot(path.c_str(), save_roms, save_disks, 0) != 0) {
        abort();
    }
    return path;
}

// Loads the snapshot file `in`. Refused: the machine must write the same
// snapshot as `reference` holds, else `refused` is reported. Loaded: the
// machine runs a little (`before_run` first), then the scratch file
// "reference.osf" must load back.
inline void check_machine_load(const std::string &in, const std::string &reference, const char *refused,
                               void (*before_run)() = nullptr)
{
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    int rc = machine_read_snapshot(in.c_str(), 0);
    std::string after = scratch_dir() + "/after.osf";
    if (rc != 0) {
        if (machine_write_snapshot(after.c_str(), 0, 0, 0) != 0 || read_text(after) != reference) {
            fprintf(stderr, "fuzz: %s\n", refused);
            abort();
        }
        return;
    }
    // (Loads run as CPU traps, after which the fetch window is set anew.)
    maincpu_reset_fetch_window();
    if (before_run != nullptr) {
        before_run();
    }
    maincpu_run_instructions(8000);
    std::string ref = scratch_dir() + "/reference.osf";
    if (machine_read_snapshot(ref.c_str(), 0) != 0) {
        fprintf(stderr, "fuzz: the reference snapshot does not load back\n");
        abort();
    }
}

}  // namespace okra_fuzz
