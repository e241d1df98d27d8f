// The drive modules of a machine snapshot (DRIVE%i, DRIVECPU%u, the unit's
// VIAs, GCRIMAGE%u, P64IMAGE%u, NOIMAGE%u, IMAGE%u) fed to the machine's reader inside
// an otherwise good snapshot of a machine with a true 1541-II on unit 8 and a
// disk: whatever a module holds, the load returns, a refused one leaves the
// machine as it was, and a loaded one runs on.
//
// Input: byte 0 picks the module, byte 1 its minor version, byte 2 its major
// version (0: the one written); the rest is its body.
// With OKRA_FUZZ_SEED_OUT set, the program writes one seed per module and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/cpu/maincpu_internal.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "machine_snapshot_fuzz.h"

namespace {

const char *const names[] = {"DRIVE8",  "DRIVE9",   "DRIVECPU0", "1541VIA1D0",
                             "VIA2D0",  "GCRIMAGE0", "P64IMAGE0", "NOIMAGE0", "IMAGE0"};
constexpr unsigned int name_count = sizeof names / sizeof names[0];

struct module_t {
    size_t offset;
    uint32_t size;  // header included
};

bool find_module(const std::string &raw, const std::string &name, module_t &out)
{
    size_t offset = 58;
    while (offset + 22 <= raw.size()) {
        uint32_t size = (uint8_t)raw[offset + 18] | (uint8_t)raw[offset + 19] << 8
                        | (uint8_t)raw[offset + 20] << 16 | (uint32_t)(uint8_t)raw[offset + 21] << 24;
        if (size < 22 || offset + size > raw.size()) {
            return false;
        }
        if (raw.compare(offset, name.size() + 1, std::string(name.c_str(), name.size() + 1)) == 0) {
            out = {offset, size};
            return true;
        }
        offset += size;
    }
    return false;
}

std::string base;       // the machine's snapshot with its disk surface
std::string reference;  // the machine's snapshot before any load

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string d64 = okra_fuzz::scratch_dir() + "/disk.d64";
    const uint8_t prg[] = {0x01, 0x08, 0x60};
    std::string file = okra_fuzz::write_input(prg, sizeof prg, "a.prg");
    std::string cmd = "cc1541 -q -n fuzz -i fz -f a -w '" + file + "' '" + d64 + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        fprintf(stderr, "fuzz: cc1541 did not make the disk\n");
        abort();
    }
    okra_fuzz::start_machine({"-8", d64});
    okra_fuzz::quiet_log();
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    maincpu_run_instructions(300000);
    base = okra_fuzz::read_text(okra_fuzz::write_machine_snapshot("base.osf", 0, 1));
    const char *seed_dir = getenv("OKRA_FUZZ_SEED_OUT");
    if (seed_dir != nullptr) {
        for (unsigned int i = 0; i < name_count; ++i) {
            module_t m;
            if (!find_module(base, names[i], m)) {
                continue;
            }
            std::string seed;
            seed += (char)i;
            seed += base[m.offset + 17];
            seed += (char)0;
            seed += base.substr(m.offset + 22, m.size - 22);
            FILE *f = fopen((std::string(seed_dir) + "/" + names[i]).c_str(), "wb");
            if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
                _exit(1);
            }
        }
        fflush(nullptr);
        _exit(0);
    }
    reference = okra_fuzz::read_text(okra_fuzz::write_machine_snapshot("reference.osf"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 400000) {
        return 0;
    }
    const char *name = names[data[0] % name_count];
    module_t m;
    std::string file = base;
    std::string body(reinterpret_cast<const char *>(data) + 3, size - 3);
    std::string header(name);
    header.resize(16, '\0');
    uint32_t total = (uint32_t)(22 + body.size());
    header += (char)(data[2] != 0 ? data[2] : 1);
    header += (char)data[1];
    for (int i = 0; i < 4; ++i) {
        header += (char)(total >> (8 * i));
    }
    if (find_module(base, name, m)) {
        header[16] = data[2] != 0 ? (char)data[2] : base[m.offset + 16];
        file = base.substr(0, m.offset) + header + body + base.substr(m.offset + m.size);
    } else {
        file = base + header + body;
    }
    std::string in = okra_fuzz::write_input(reinterpret_cast<const uint8_t *>(file.data()), file.size(), "in.osf");
    okra_fuzz::check_machine_load(in, reference, "a refused drive module changed the machine");
    return 0;
}
