// Fuzzes the snapshot module readers of the sound cartridges with the sound
// output open (the "dummy" device): the first byte picks the reader (bits
// 0-1: SFX Sound Expander, DigiMAX, SFX Sound Sampler) and the module's minor
// version (bits 2-3), the rest is the module's body. A reader either takes
// the module whole and checked or leaves the cartridge as the checks found
// it; a chip that took a module then makes a block of samples.
#include <cstdint>
#include <string>

#include "cart/io/digimaxcart.h"
#include "cart/io/sfx_internal.h"
#include "cart/io/sfx_soundexpander.h"
#include "cart/io/sfx_soundsampler.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "sound/sound.h"

namespace {

struct Reader {
    const char *module;
    int (*read)(snapshot_t *s);
};

const Reader readers[] = {
    {"CARTSFXSE", sfx_soundexpander_snapshot_read_module},
    {"CARTDIGIMAX", digimax_snapshot_read_module},
    {"CARTSFXSS", sfx_soundsampler_snapshot_read_module},
};
constexpr unsigned int kReaders = sizeof(readers) / sizeof(readers[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine({"-sounddev", "dummy"});
    static bool ready = [] {
        okra_fuzz::quiet_log();
        sound_open();
        return true;
    }();
    (void)ready;
    if (size < 1) {
        return 0;
    }
    const Reader &reader = readers[(data[0] & 3) % kReaders];
    uint8_t minor = (data[0] >> 2) & 3;
    std::string path = okra_fuzz::write_input(nullptr, 0, "in.vsf");
    int rc = -1;
    okra_fuzz::crafted_snapshot(
        path,
        [&](snapshot_t *s) {
            okra_fuzz::write_module(s, reader.module, 0, minor, okra_fuzz::input_from(data, size, 1));
        },
        [&](snapshot_t *s) { rc = reader.read(s); });
    fmopl_t *chip = sfx_se_chip();
    if (rc == 0 && reader.read == sfx_soundexpander_snapshot_read_module && chip != nullptr) {
        int16_t samples[256];
        fmopl_update(chip, samples, 256);
    }
    for (const char *name : {"SFXSoundExpander", "DIGIMAX", "SFXSoundSampler"}) {
        resources_set_int(name, 0);
    }
    return 0;
}
