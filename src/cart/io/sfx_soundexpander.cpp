// SFX Sound Expander: the FM chip's address port at $DF40, data port at
// $DF50 and status at $DF60 (mirrored every 128 bytes); the chip itself
// lives while the sound output is open and keeps its registers across
// re-openings of the output (another device or rate, a restored snapshot),
// while a machine reset or a change of the chip type starts it cleared.
#include "cart/io/sfx_soundexpander.h"

#include <vector>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/io/sfx_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "sound/sound.h"

// Noted by chip_store even when no chip exists, and set to 0 when the sound output opens.
uint8_t sfx_se_last_data;

namespace {

constexpr int kId = -106;
constexpr uint32_t kClock = 3579545;

int enabled;
int chip_type = 3526;
// One instance per type (index FMOPL_TYPE_*), and the registers a closed
// instance had, for the next one of its type.
fmopl_t *chips[2];
fmopl_t kept[2];
// While false, the next instance of that type starts cleared. A reset, a change of type and
// sfx_se_chip_of_type all drop the kept registers this way.
bool kept_valid[2];
// One mono sample per output frame; grows to the largest request and is then reused.
std::vector<int16_t> scratch;
uint16_t chip_offset;
io_source_list_t *item;

// Any value but 3812 counts as a YM3526, so types are validated before they are stored. The index
// is also the type number given to fmopl_create.
int index_of(int type)
{
    return type == 3812 ? FMOPL_TYPE_YM3812 : FMOPL_TYPE_YM3526;
}

// Null while the sound output is closed, and after a type change until the new type has its
// instance, so callers test it.
fmopl_t *current(void)
{
    return chips[index_of(chip_type)];
}

void keep_and_destroy(int i)
{
    if (chips[i] != nullptr) {
        // Copied before the shutdown ends the instance. When there is none, the kept registers
        // stay untouched, so chip_init after chip_close does not lose what the close saved.
        kept[i] = *chips[i];
        kept_valid[i] = true;
        fmopl_shutdown(chips[i]);
        chips[i] = nullptr;
    }
}

fmopl_t *create(int i, uint32_t rate)
{
    chips[i] = fmopl_create(kClock, rate, (uint8_t)i);
    if (chips[i] != nullptr && kept_valid[i]) {
        fmopl_copy_state(chips[i], &kept[i]);
    }
    return chips[i];
}

void sfx_store(uint16_t addr, uint8_t value)
{
    // Register numbers go straight to the chip, while data bytes take the way through the sound
    // core and come back in chip_store. With the mask 0x7f both $DF40 and $DFC0 select a register.
    fmopl_t *c = current();
    if ((addr & 0x7f) == 0x40) {
        if (c != nullptr) {
            fmopl_write(c, 0, value);
        }
    } else if ((addr & 0x7f) == 0x50) {
        sound_store(chip_offset, value, 0);
    }
}

// Declared ahead because the device record names them, while sfx_read in turn sets a field of that
// record.
uint8_t sfx_read(uint16_t addr);
uint8_t sfx_peek(uint16_t addr);

io_source_t device = {"SFX Sound Expander", IO_DETACH_RESOURCE, "SFXSoundExpander", 0xdf00, 0xdfff,
                      0x7f, 0, sfx_store, sfx_read, sfx_peek, nullptr, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};

uint8_t sfx_read(uint16_t addr)
{
    // Cleared first and set only once a status byte was really obtained, so the other addresses of
    // the page do not count as answered.
    device.io_source_valid = 0;
    if ((addr & 0x7f) != 0x60 || current() == nullptr) {
        return 0;
    }
    int v = sound_read(chip_offset, 0);
    if (v < 0) {
        return 0;
    }
    device.io_source_valid = 1;
    return (uint8_t)v;
}

uint8_t sfx_peek(uint16_t addr)
{
    // Asks the chip directly instead of going through sound_read, and leaves io_source_valid
    // alone.
    fmopl_t *c = current();
    return ((addr & 0x7f) == 0x60 && c != nullptr) ? fmopl_read(c, 0) : 0;
}

export_t entry = {"SFX Sound Expander", 0, 0, nullptr, &device, kId};

// The sound chip.

int chip_init(sound_t *, int speed, int)
{
    // The same steps serve a first opening and a re-opening: a running instance is saved, then
    // rebuilt at the new rate with its registers put back by create().
    int i = index_of(chip_type);
    keep_and_destroy(i);
    // The other type's instance goes too (its timers would run on unheard).
    keep_and_destroy(i ^ 1);
    create(i, speed > 0 ? (uint32_t)speed : 0);
    sfx_se_last_data = 0;
    return 1;
}

void chip_close(sound_t *)
{
    keep_and_destroy(0);
    keep_and_destroy(1);
}

int chip_calculate(sound_t **, int16_t *pbuf, int nr, int channels, int, uint64_t *)
{
    fmopl_t *c = current();
    // Without a chip the buffer keeps what other chips have mixed into it, and the frames still
    // count as done.
    if (c == nullptr || nr <= 0) {
        return nr;
    }
    if (scratch.size() < (size_t)nr) {
        scratch.resize((size_t)nr);
    }
    fmopl_update(c, scratch.data(), nr);
    for (int i = 0; i < nr; i++) {
        for (int k = 0; k < channels; k++) {
            // The mono sample is mixed into each channel of the frame: with two channels, sample 5
            // goes to pbuf[10] and pbuf[11].
            int16_t &s = pbuf[i * channels + k];
            s = sound_audio_mix(s, scratch[(size_t)i]);
        }
    }
    return nr;
}

void chip_store(sound_t *, uint16_t, uint8_t value)
{
    sfx_se_last_data = value;
    if (fmopl_t *c = current()) {
        fmopl_write(c, 1, value);
    }
}

uint8_t chip_read(sound_t *, uint16_t)
{
    fmopl_t *c = current();
    return c != nullptr ? fmopl_read(c, 0) : 0;
}

void chip_reset(sound_t *, uint64_t)
{
    int i = index_of(chip_type);
    // The saved registers must go as well. If the output is closed during the reset, the next
    // opening would otherwise bring back the state from before it.
    kept_valid[i] = false;
    if (chips[i] != nullptr) {
        fmopl_reset_chip(chips[i]);
    }
}

int not_cycle_based(void)
{
    return 0;
}

int one_channel(void)
{
    return 1;
}

sound_chip_t chip = {nullptr, chip_init, chip_close, chip_calculate, chip_store, chip_read,
                     chip_reset, not_cycle_based, one_channel, 0};

int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    // The step that can fail comes first, so a refusal leaves the cartridge off with nothing to
    // undo. Calling this while it is on changes nothing.
    if (export_add(&entry) < 0) {
        return -1;
    }
    item = io_source_register(&device);
    // Both flags change together here and in switch_off: the setting shows one, the sound core
    // sees the other.
    enabled = chip.chip_enabled = 1;
    return 0;
}

void switch_off(void)
{
    if (!enabled) {
        return;
    }
    if (item != nullptr) {
        io_source_unregister(item);
        item = nullptr;
    }
    export_remove(&entry);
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

int set_chip_type(int value, void *param)
{
    (void)param;
    if (value != 3526 && value != 3812) {
        return -1;
    }
    // Setting the current type again is no change and keeps the registers. chip_type is stored
    // before the request because chip_init reads it to choose the instance.
    if (value != chip_type) {
        chip_type = value;
        kept_valid[index_of(value)] = false;
        sound_request_reinit();
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"SFXSoundExpander", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"SFXSoundExpanderChip", 3526, RES_SHARING_FIXED, 3526, &chip_type, set_chip_type, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-sfxse", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SFXSoundExpander",
     (resource_value_t)1, nullptr, "Enable the SFX Sound Expander cartridge", nullptr},
    {"+sfxse", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SFXSoundExpander",
     (resource_value_t)0, nullptr, "Disable the SFX Sound Expander cartridge", nullptr},
    {"-sfxsetype", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "SFXSoundExpanderChip", nullptr, "<Type>", "Set YM chip type (3526 / 3812)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

fmopl_t *sfx_se_chip(void)
{
    return current();
}

int sfx_se_chip_type(void)
{
    return chip_type;
}

fmopl_t *sfx_se_chip_of_type(int type)
{
    int i = index_of(type);
    // With neither instance present the output is closed and the result is null. Otherwise the new
    // instance takes the other's rate. State loaded into it outlasts the re-opening, since
    // chip_init saves and restores it.
    if (chips[i] == nullptr && chips[i ^ 1] != nullptr) {
        kept_valid[i] = false;
        create(i, chips[i ^ 1]->rate);
    }
    return chips[i];
}

int sfx_se_restore_enable(int type)
{
    // Switching off first makes switch_on add the export and the I/O device anew; it would return
    // at once if still enabled.
    switch_off();
    if ((type == 3526 || type == 3812) && type != chip_type) {
        chip_type = type;
        sound_request_reinit();
    }
    return switch_on();
}

void sfx_soundexpander_sound_chip_init(void)
{
    // The port handlers pass this offset to sound_store and sound_read, so registration must
    // precede any access.
    chip_offset = sound_chip_register(&chip);
}

int sfx_soundexpander_resources_init(void)
{
    return resources_register_int(resources_int);
}

int sfx_soundexpander_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void sfx_soundexpander_resources_shutdown(void)
{
}

int sfx_soundexpander_cart_enabled(void)
{
    return enabled;
}

// Nothing to do here, as the sound core's reset reaches chip_reset, which clears the registers.
void sfx_soundexpander_reset(void)
{
}

int sfx_soundexpander_enable(void)
{
    return resources_set_int("SFXSoundExpander", 1) < 0 ? -1 : 0;
}

int sfx_soundexpander_disable(void)
{
    return resources_set_int("SFXSoundExpander", 0);
}

void sfx_soundexpander_detach(void)
{
    resources_set_int("SFXSoundExpander", 0);
}
