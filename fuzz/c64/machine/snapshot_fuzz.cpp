// Loading a machine snapshot into the started machine.  Whatever the file
// holds, the load returns; a refused file leaves the machine as it was, and
// from a loaded one the machine runs on.
// With OKRA_FUZZ_SEED_OUT set, the program writes a snapshot of the freshly
// started machine there and ends (the seed of the corpus).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "c64/cpu/maincpu_internal.h"
#include "cart/cpm/cpmcart.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string read_all(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        fclose(f);
    }
    return text;
}

std::string reference;  // the machine's snapshot before any load

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    // Past the reset, into the BASIC start-up, so that the chips run.
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    maincpu_run_instructions(300000);
    const char *seed_dir = getenv("OKRA_FUZZ_SEED_OUT");
    if (seed_dir != nullptr) {
        std::string out = std::string(seed_dir) + "/machine.osf";
        int rc = machine_write_snapshot(out.c_str(), 0, 0, 0);
        // The control-port devices' modules: one snapshot per pair.
        const int pairs[][2] = {{3, 36}, {4, 30}, {5, 26}, {6, 20}, {7, 37}, {8, 1},
                                {9, 2},  {10, 1}, {42, 1}, {13, 1}, {1, 14}, {34, 0},
                                {31, 1}, {33, 1}, {2, 38}};
        for (const auto &p : pairs) {
            resources_set_int("JoyPort1Device", 0);
            resources_set_int("JoyPort2Device", 0);
            resources_set_int("JoyPort1Device", p[0]);
            if (p[1] != 0) {
                resources_set_int("JoyPort2Device", p[1]);
            }
            std::string name = std::string(seed_dir) + "/machine-" + std::to_string(p[0]) + "-"
                               + std::to_string(p[1]) + ".osf";
            rc |= machine_write_snapshot(name.c_str(), 0, 0, 0);
        }
        // The CP/M cartridge's module, with the Z80 owning the bus.
        resources_set_int("JoyPort1Device", 0);
        resources_set_int("JoyPort2Device", 0);
        resources_set_int("CPMCart", 1);
        cpmcart_set_active_cpu(1);
        rc |= machine_write_snapshot((std::string(seed_dir) + "/machine-cpm.osf").c_str(), 0, 0, 0);
        fflush(nullptr);
        _exit(rc == 0 ? 0 : 1);
    }
    std::string path = okra_fuzz::scratch_dir() + "/reference.osf";
    if (machine_write_snapshot(path.c_str(), 0, 0, 0) != 0) {
        abort();
    }
    reference = read_all(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in = okra_fuzz::write_input(data, size, "in.osf");
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    int rc = machine_read_snapshot(in.c_str(), 0);
    std::string after = okra_fuzz::scratch_dir() + "/after.osf";
    if (rc != 0) {
        // Refused: the machine must be the one before the load.
        if (machine_write_snapshot(after.c_str(), 0, 0, 0) != 0 || read_all(after) != reference) {
            fprintf(stderr, "fuzz: a refused snapshot changed the machine\n");
            abort();
        }
        return 0;
    }
    // Loaded: the machine must run on from it (a frame), then goes back to
    // the reference machine for the next input.
    // (Loads run as CPU traps, after which the fetch window is set anew.)
    maincpu_reset_fetch_window();
    // A loaded Z80 runs until it gives the bus back, which fuzzed memory
    // need never do: the 6510 runs on instead.
    cpmcart_set_active_cpu(0);
    maincpu_run_instructions(8000);
    std::string ref = okra_fuzz::scratch_dir() + "/reference.osf";
    if (machine_read_snapshot(ref.c_str(), 0) != 0) {
        fprintf(stderr, "fuzz: the reference snapshot does not load back\n");
        abort();
    }
    return 0;
}
