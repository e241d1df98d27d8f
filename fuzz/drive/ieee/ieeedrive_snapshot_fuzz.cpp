// The snapshot modules of an IEEE-488 controller drive ("FDC0" of the disk
// controller, "RIOT1D0" and "RIOT2D0") and the CMD HD's own module ("CMDHD0",
// read into unit 8's CMD HD record, which every unit has) fed to their
// readers on a 4040 unit that runs a small DOS: whatever a module holds, the
// reader returns, and the unit runs on afterwards.
//
// Input: byte 0 picks the module, byte 1 its minor version, byte 2 its major
// version; the rest is its body.
// With OKRA_FUZZ_SEED_OUT set, the program writes one seed per module and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/bus/c64bus.h"
#include "c64/cpu/maincpu_internal.h"
#include "chips/io/riotcore.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/ieee/fdc.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

const char *const names[] = {"FDC0", "RIOT1D0", "RIOT2D0", "CMDHD0"};
constexpr unsigned int name_count = sizeof names / sizeof names[0];

std::string path;
drive_unit_context_t *unit;

int read_module(unsigned int which, snapshot_t *s)
{
    switch (which) {
        case 0: return fdc_snapshot_read(s, 0);
        case 1: return riotcore_snapshot_read(unit->riot1, s);
        case 2: return riotcore_snapshot_read(unit->riot2, s);
        default: return cmdhd_snapshot_read(unit->cmdhd, s);
    }
}

int write_module(unsigned int which, snapshot_t *s)
{
    switch (which) {
        case 0: return fdc_snapshot_write(s, 0);
        case 1: return riotcore_snapshot_write(unit->riot1, s);
        case 2: return riotcore_snapshot_write(unit->riot2, s);
        default: return cmdhd_snapshot_write(unit->cmdhd, s);
    }
}

// A 12 KiB DOS at $D000: it keeps the stack and loops, touching the RIOTs
// and the shared RAM.
std::string make_rom()
{
    std::string rom(0x3000, '\0');
    const uint8_t code[] = {0x78, 0xa2, 0xff, 0x9a,        // SEI, LDX #$FF, TXS
                            0xad, 0x80, 0x02,              // LDA $0280 (RIOT2)
                            0x8d, 0x02, 0x02,              // STA $0202 (RIOT1 port B)
                            0xee, 0x00, 0x11,              // INC $1100
                            0x4c, 0x04, 0xd0};             // JMP $D004
    rom.replace(0, sizeof code, std::string(reinterpret_cast<const char *>(code), sizeof code));
    const uint8_t vectors[] = {0x04, 0xd0, 0x00, 0xd0, 0x04, 0xd0};
    rom.replace(0x2ffa, 6, std::string(reinterpret_cast<const char *>(vectors), 6));
    return okra_fuzz::write_input(reinterpret_cast<const uint8_t *>(rom.data()), rom.size(), "dos4040.bin");
}

void write_seeds(const char *dir)
{
    for (unsigned int i = 0; i < name_count; ++i) {
        std::string file = okra_fuzz::scratch_dir() + "/seed.osf";
        snapshot_t *s = snapshot_create(file.c_str(), 1, 0, "C64");
        if (s == nullptr || write_module(i, s) < 0 || snapshot_close(s) < 0) {
            _exit(1);
        }
        std::string raw = okra_fuzz::read_text(file);
        size_t offset = 58;  // the first module after the file header
        if (raw.size() < offset + 22) {
            _exit(1);
        }
        std::string seed;
        seed += (char)i;
        seed += raw[offset + 17];
        seed += raw[offset + 16];
        seed += raw.substr(offset + 22);
        FILE *f = fopen((std::string(dir) + "/" + names[i]).c_str(), "wb");
        if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
            _exit(1);
        }
    }
    fflush(nullptr);
    _exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string rom = make_rom();
    okra_fuzz::start_machine({"-dos4040", rom});
    okra_fuzz::quiet_log();
    machine_available_buses_test_set(2);
    if (resources_set_int("Drive8Type", 4040) < 0) {
        fprintf(stderr, "fuzz: no 4040 on unit 8\n");
        abort();
    }
    unit = drive_unit_context[0];
    maincpu_run_instructions(100000);
    path = okra_fuzz::scratch_dir() + "/in.osf";
    const char *seed_dir = getenv("OKRA_FUZZ_SEED_OUT");
    if (seed_dir != nullptr) {
        write_seeds(seed_dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 4096) {
        return 0;
    }
    unsigned int which = data[0] % name_count;
    if (!okra_fuzz::crafted_snapshot(
            path,
            [&](snapshot_t *s) {
                okra_fuzz::write_module(s, names[which], data[2], data[1], okra_fuzz::input_from(data, size, 3));
            },
            [&](snapshot_t *s) {
                snapshot_set_error(SNAPSHOT_NO_ERROR);
                read_module(which, s);
            })) {
        return 0;
    }
    maincpu_run_instructions(5000);
    return 0;
}
