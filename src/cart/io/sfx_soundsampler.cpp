// SFX Sound Sampler: the converter reads the sampler input's channel 0 on a
// write to the I/O-1 page and holds the value for reads of the I/O-2 page;
// writes to the I/O-2 page set the DAC (level x 128 through the output
// filter, on both channels when stereo). The sampler input is held from
// enabling to disabling, unless another device held it first.
#include "cart/io/sfx_soundsampler.h"

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/sampler.h"
#include "sound/sound.h"
#include "sound/sound_dac_voices.h"

namespace {

// Models the cartridge as two I/O devices joined by one held byte: a store on the first page fills
// `sampled`, and a load on the second returns it without sampling again. Stores on the second page
// go the other way, into the DAC latch and on to the sound engine. The setting, its command line
// options and snapshot loading meet in switch_on(), and teardown goes through switch_off(). The
// sound chip must be registered before DAC stores, because sound_store() is addressed with the
// offset that registration returns.
constexpr int kId = -107;
constexpr const char *kOwner = "SFX Sound Sampler";

int enabled;
// True when our own sampler_start() succeeded, so switch_off() knows whether the input is ours to
// stop.
bool holds_sampler;
uint8_t sampled;
sound_dac_voices_t dac = {1, 128};
sound_chip_t chip = sound_dac_voices_chip<dac>(1);
uint16_t chip_offset;
// Registration handles, in the order conversion device, DAC device; switch_off() nulls them once
// they are unregistered.
io_source_list_t *items[2];

void convert_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    // The stored byte has no influence, the store itself is the trigger. Loads in between repeat
    // the old sample until the next store.
    sampled = sampler_get_sample(SAMPLER_CHANNEL_DEFAULT);
}

void dac_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // The latch keeps the byte for the snapshot writer, while sound_store() passes the same byte
    // to the sound engine.
    dac.latch[0] = value;
    sound_store(chip_offset, value, 0);
}

uint8_t sampled_read(uint16_t addr)
{
    (void)addr;
    return sampled;
}

io_source_t convert_device = {kOwner, IO_DETACH_RESOURCE, "SFXSoundSampler", 0xde00, 0xdeff, 0x00, 0,
                              convert_store, nullptr, nullptr, nullptr, kId, IO_PRIO_NORMAL, 0,
                              IO_MIRROR_NONE};
io_source_t dac_device = {kOwner, IO_DETACH_RESOURCE, "SFXSoundSampler", 0xdf00, 0xdfff, 0x00, 1,
                          dac_store, sampled_read, nullptr, nullptr, kId, IO_PRIO_NORMAL, 0,
                          IO_MIRROR_NONE};
export_t entry = {kOwner, 0, 0, &convert_device, &dac_device, kId};

int switch_on(void)
{
    // Already on counts as success, which lets snapshot loading call this whether or not the
    // cartridge is running.
    if (enabled) {
        return 0;
    }
    // The export goes first because it can refuse: nothing else has been claimed yet, so the
    // failure path has nothing to undo.
    if (export_add(&entry) < 0) {
        return -1;
    }
    items[0] = io_source_register(&convert_device);
    items[1] = io_source_register(&dac_device);
    // A refusal (another device holds the input) leaves the cartridge on.
    holds_sampler = sampler_start(SAMPLER_OPEN_MONO, kOwner) == 0;
    enabled = chip.chip_enabled = 1;
    return 0;
}

void switch_off(void)
{
    if (!enabled) {
        return;
    }
    // Iterating by reference makes the null land in the array itself, not in a copy.
    for (io_source_list_t *&item : items) {
        if (item != nullptr) {
            io_source_unregister(item);
            item = nullptr;
        }
    }
    export_remove(&entry);
    // Only our own hold is given up: another device's stays.
    if (holds_sampler) {
        sampler_stop();
        holds_sampler = false;
    }
    enabled = chip.chip_enabled = 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    if (value) {
        return switch_on();
    }
    switch_off();
    return 0;
}

const resource_int_t resources_int[] = {
    {"SFXSoundSampler", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-sfxss", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SFXSoundSampler",
     (resource_value_t)1, nullptr, "Enable the SFX Sound Sampler cartridge", nullptr},
    {"+sfxss", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SFXSoundSampler",
     (resource_value_t)0, nullptr, "Disable the SFX Sound Sampler cartridge", nullptr},
    CMDLINE_LIST_END};

}  // namespace

void sfx_soundsampler_sound_chip_init(void)
{
    chip_offset = sound_chip_register(&chip);
}

int sfx_soundsampler_resources_init(void)
{
    return resources_register_int(resources_int);
}

int sfx_soundsampler_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void sfx_soundsampler_resources_shutdown(void)
{
}

int sfx_soundsampler_cart_enabled(void)
{
    return enabled;
}

void sfx_soundsampler_reset(void)
{
}

int sfx_soundsampler_enable(void)
{
    return resources_set_int("SFXSoundSampler", 1) < 0 ? -1 : 0;
}

int sfx_soundsampler_disable(void)
{
    return resources_set_int("SFXSoundSampler", 0);
}

void sfx_soundsampler_detach(void)
{
    resources_set_int("SFXSoundSampler", 0);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTSFXSS" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "CARTSFXSS";

}  // namespace

int sfx_soundsampler_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // The leading 0 fills the byte that the reader takes as `swap` and drops. A failed write skips
    // the next one, but the module is still closed.
    int bad = snapshot_module_write_byte(m, 0) < 0 || snapshot_module_write_byte(m, dac.latch[0]) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int sfx_soundsampler_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m =
        cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t swap = 0, value = 0;
    // Modules older than 0.1 lack the leading byte, so for them the first byte is already the DAC
    // value.
    int bad = (!snapshot_version_is_smaller(major, minor, kSnapMajor, kSnapMinor)
               && snapshot_module_read_byte(m, &swap) < 0)
              || snapshot_module_read_byte(m, &value) < 0;
    snapshot_module_close(m);
    // Nothing live changes until both reads have succeeded, so a truncated module leaves the
    // cartridge as it was.
    if (bad || switch_on() < 0) {
        return -1;
    }
    dac.latch[0] = value;
    // Replays the saved level as if the program had just stored it.
    sound_store(chip_offset, value, 0);
    return 0;
}
