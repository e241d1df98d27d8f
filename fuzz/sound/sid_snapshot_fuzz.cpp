// The SID snapshot modules read into a machine with sound open: any module
// contents are refused or applied; out-of-range chip state is masked (the
// engine-neutral record) or refused (the chip extras) before the chip sees
// it, and the chip renders afterwards.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "sound/sid.h"
#include "sound/sound.h"

namespace {

std::string path;

// The extended state record: 133 bytes.
constexpr size_t EXTENDED_SIZE = 133;

// A snapshot holding a valid "SID" module and the fuzz input as the
// "SIDEXTENDED" module (input byte 0 picks the module version); input past
// the 133 bytes of the extended record becomes the "SIDEXTRA" module.
bool build(const uint8_t *data, size_t size)
{
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    if (!s) {
        return false;
    }
    snapshot_module_t *m = snapshot_module_create(s, "SID", 1, 5);
    uint8_t head[4] = {0, 1, 1, uint8_t(size > 1 ? data[1] % 3 : 1)};
    uint8_t regs[32] = {};
    for (size_t i = 0; i < 32 && i + 2 < size; ++i) {
        regs[i] = data[i + 2];
    }
    snapshot_module_write_byte_array(m, head, 4);
    snapshot_module_write_byte_array(m, regs, 32);
    snapshot_module_close(m);
    uint8_t minor = size > 0 ? uint8_t(data[0] % 6) : 4;
    m = snapshot_module_create(s, "SIDEXTENDED", 1, minor);
    if (size > 34) {
        snapshot_module_write_byte_array(m, data + 34, unsigned(std::min(size - 34, EXTENDED_SIZE)));
    }
    snapshot_module_close(m);
    if (size > 34 + EXTENDED_SIZE) {
        m = snapshot_module_create(s, "SIDEXTRA", 1, 0);
        snapshot_module_write_byte_array(m, data + 34 + EXTENDED_SIZE,
                                         unsigned(size - 34 - EXTENDED_SIZE));
        snapshot_module_close(m);
    }
    return snapshot_close(s) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine({"-sounddev", "dummy"});
    okra_fuzz::quiet_log();
    path = okra_fuzz::scratch_dir() + "/sid.osf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 40000 || !build(data, size)) {
        return 0;
    }
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (!s) {
        return 0;
    }
    sid_snapshot_read_module(s);
    snapshot_close(s);
    sound_run();
    int16_t buf[256];
    uint64_t cycles = 5000;
    sound_t *p = sound_get_psid(0);
    if (p && sidengine.calculate_samples) {
        sidengine.calculate_samples(p, buf, 200, 1, &cycles);
    }
    return 0;
}
