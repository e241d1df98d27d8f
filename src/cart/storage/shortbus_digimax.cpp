// Short Bus DigiMAX: four 8-bit DACs at base + 0..3 ($DE40 or $DE48); a
// write sets voice r and its latch, a read gives the latch back. Voices 0
// and 2 are heard on the left, 1 and 3 on the right. A second instance of
// the DigiMAX cartridge's sound device, with its own voices.
#include <string>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"
#include "cart/storage/shortbus.h"
#include "cart/storage/shortbus_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "sound/sound.h"
#include "sound/sound_dac_voices.h"

namespace {

constexpr int kId = 39;
constexpr int kFactoryBase = 0xde40;
constexpr const char *kSnapName = "SHORTBUSDIGIMAX";

sound_dac_voices_t voices = {4, 64};
sound_chip_t chip = sound_dac_voices_chip<voices>(4);
uint16_t chip_offset;
bool chip_registered;
int enabled;  // "SBDIGIMAX"
int base = kFactoryBase;
bool active;  // the IDE64 is attached
io_source_list_t *item;
std::string base_help;

// The sound output is brought up to now before the voice changes.
void sb_store(uint16_t addr, uint8_t value)
{
    voices.latch[addr & 3] = value;
    if (chip_registered) {
        sound_store(uint16_t(chip_offset + (addr & 3)), value, 0);
    }
}

// What the sound chip's read gives: the latch.
uint8_t sb_read(uint16_t addr)
{
    return voices.latch[addr & 3];
}

io_source_t device = {"ShortBus DigiMAX", IO_DETACH_RESOURCE, "SBDIGIMAX", kFactoryBase, kFactoryBase + 3,
                      0x03, 1, sb_store, sb_read, sb_read, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

bool registered(void)
{
    return item != nullptr;
}

void put_on(void)
{
    if (!registered()) {
        item = io_source_register(&device);
        chip.chip_enabled = 1;
    }
}

void take_off(void)
{
    if (registered()) {
        io_source_unregister(item);
        item = nullptr;
        chip.chip_enabled = 0;
    }
}

int set_enabled(int value, void *)
{
    int on = value ? 1 : 0;
    if (active) {
        if (on) {
            put_on();
        } else {
            take_off();
        }
    }
    enabled = on;
    return 0;
}

bool base_valid(int b)
{
    return b == 0xde40 || b == 0xde48;
}

// Moving the registers switches the device off; an invalid base leaves it off.
int set_base(int value, void *)
{
    if (value == base) {
        return 0;
    }
    bool was_on = registered();
    if (was_on) {
        resources_set_int("SBDIGIMAX", 0);
    }
    if (!base_valid(value)) {
        return -1;
    }
    device.start_address = uint16_t(value);
    device.end_address = uint16_t(value + 3);
    base = value;
    if (was_on) {
        resources_set_int("SBDIGIMAX", 1);
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"SBDIGIMAX", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"SBDIGIMAXbase", kFactoryBase, RES_SHARING_LOCAL, kFactoryBase, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

}  // namespace

void shortbus_digimax_sound_chip_init(void)
{
    chip_offset = sound_chip_register(&chip);
    chip_registered = true;
}

int shortbus_digimax_resources_init(void)
{
    return resources_register_int(resources_int);
}

int shortbus_digimax_cmdline_options_init(void)
{
    char *list = util_gen_hex_address_list(0xde40, 0xde50, 8);
    base_help = std::string("Base address of the Short Bus DigiMAX expansion. (") + list + ")";
    lib_free(list);
    const cmdline_option_t options[] = {
        {"-sbdigimax", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SBDIGIMAX",
         (resource_value_t)1, nullptr, "Enable the Short Bus DigiMAX expansion", nullptr},
        {"+sbdigimax", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SBDIGIMAX",
         (resource_value_t)0, nullptr, "Disable the Short Bus DigiMAX expansion", nullptr},
        {"-sbdigimaxbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SBDIGIMAXbase",
         nullptr, "<Base address>", base_help.c_str(), nullptr},
        CMDLINE_LIST_END};
    return cmdline_register_options(options);
}

void shortbus_digimax_resources_shutdown(void)
{
    base_help.clear();
    base_help.shrink_to_fit();
}

void shortbus_digimax_register(void)
{
    if (enabled) {
        put_on();
    }
    active = true;
}

void shortbus_digimax_unregister(void)
{
    take_off();
    active = false;
}

bool shortbus_digimax_enabled(void)
{
    return enabled != 0;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "SHORTBUSDIGIMAX" */

int shortbus_digimax_write_snapshot(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    bool bad = snapshot_module_write_dword(m, uint32_t(base)) < 0
               || snapshot_module_write_byte_array(m, voices.latch, 4) < 0
               || snapshot_module_write_byte_array(m, voices.level, 4) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int shortbus_digimax_read_snapshot(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint32_t b = 0;
    uint8_t bytes[8];
    std::vector<std::vector<uint8_t>> none;
    bool bad = snapshot_module_read_dword(m, &b) < 0 || cart_read_module_fields(m, bytes, 8, none) < 0;
    snapshot_module_close(m);
    // A base the setting would refuse is a damaged module: nothing changes.
    if (bad || b > 0xffff || !base_valid(int(b))) {
        return -1;
    }
    // The stored base is placed as a change from none, then the device is on.
    take_off();
    base = 0;
    if (set_base(int(b), nullptr) < 0) {
        return -1;
    }
    resources_set_int("SBDIGIMAX", 1);
    for (int i = 0; i < 4; i++) {
        voices.latch[i] = bytes[i];
        voices.level[i] = bytes[4 + i];
    }
    return 0;
}
