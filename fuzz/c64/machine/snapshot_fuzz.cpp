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
#include "machine_snapshot_fuzz.h"

namespace {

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
    reference = okra_fuzz::read_text(okra_fuzz::write_machine_snapshot("reference.osf"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in = okra_fuzz::write_input(data, size, "in.osf");
    // A loaded Z80 runs until it gives the bus back, which fuzzed memory
    // need never do: the 6510 runs on instead.
    okra_fuzz::check_machine_load(in, reference, "a refused snapshot changed the machine",
                                  [] { cpmcart_set_active_cpu(0); });
    return 0;
}
