// DigiMAX cartridge: a write to base + r (r = 0..3) sets DAC r, a read gives
// the value written back; voices 0 and 2 play on the left, 1 and 3 on the
// right. The base lies in $DE00-$DEE0 or $DF00-$DFE0, in steps of $20.
#include "cart/io/digimaxcart.h"

#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "sound/sound.h"
#include "sound/sound_dac_voices.h"

namespace {

// Maps four DAC registers into an I/O page and passes what is written there to the sound system.
// The settings drive everything: set_enabled and set_base call switch_on and switch_off, which
// claim and release the cartridge's export entry and I/O source and turn the sound chip on and off
// with them. The latches in voices are shared by the I/O functions and the snapshot code. The
// sound chip has to be registered first, because stores and reads add the offset which that
// registration returns.
constexpr int kId = -100;
constexpr int kFactoryBase = 0xde00;

sound_dac_voices_t voices = {4, 64};
sound_chip_t chip = sound_dac_voices_chip<voices>(4);
// Where this chip's registers begin in the sound system's numbering; DAC r is addressed there as
// chip_offset + r.
uint16_t chip_offset;
int enabled;
int base = kFactoryBase;
io_source_list_t *item;
std::string base_help;

void digimax_store(uint16_t addr, uint8_t value)
{
    // The low two bits select the DAC at any base, as bases are multiples of $20: $DF42 gives 2.
    // The latch is kept here as well, so that peeks and snapshots have the value without asking
    // the sound system.
    voices.latch[addr & 3] = value;
    sound_store((uint16_t)(chip_offset + (addr & 3)), value, 0);
}

uint8_t digimax_read(uint16_t addr)
{
    // A negative result means the sound system has no value to give, and the latch answers
    // instead.
    int v = sound_read((uint16_t)(chip_offset + (addr & 3)), 0);
    return v < 0 ? voices.latch[addr & 3] : (uint8_t)v;
}

uint8_t digimax_peek(uint16_t addr)
{
    return voices.latch[addr & 3];
}

io_source_t device = {"DigiMAX", IO_DETACH_RESOURCE, "DIGIMAX", kFactoryBase, kFactoryBase + 3, 0x03,
                      1, digimax_store, digimax_read, digimax_peek, nullptr, kId, IO_PRIO_NORMAL,
                      0, IO_MIRROR_NONE};
export_t entry = {"DigiMAX", 0, 0, &device, nullptr, kId};

int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    // The export can be refused, so it comes before the I/O source and the flags: a failure leaves
    // nothing to undo.
    if (export_add(&entry) < 0) {
        return -1;
    }
    item = io_source_register(&device);
    enabled = 1;
    chip.chip_enabled = 1;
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
    enabled = 0;
    chip.chip_enabled = 0;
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

bool base_valid(int b)
{
    // The mask test demands a multiple of $20: $DE20 passes, while $DE30 fails because $30 & $1F
    // is $10. The two ranges also keep the four registers inside one page.
    return ((b >= 0xde00 && b <= 0xdee0) || (b >= 0xdf00 && b <= 0xdfe0)) && (b & 0x1f) == 0;
}

// Moves the registers; an invalid base leaves the cartridge off.
int set_base(int value, void *param)
{
    (void)param;
    if (value == base) {
        return 0;
    }
    bool was_on = enabled != 0;
    // The cartridge is taken off the bus before its addresses change, so it is unregistered with
    // the same data it was registered with. was_on is read beforehand because switch_off clears
    // enabled.
    switch_off();
    if (!base_valid(value)) {
        return -1;
    }
    device.start_address = (uint16_t)value;
    device.end_address = (uint16_t)(value + 3);
    // The export entry names the device under the page it occupies: $DF40 sets io2 and clears io1.
    entry.io1 = value < 0xdf00 ? &device : nullptr;
    entry.io2 = value < 0xdf00 ? nullptr : &device;
    base = value;
    return was_on ? switch_on() : 0;
}

const resource_int_t resources_int[] = {
    {"DIGIMAX", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"DIGIMAXbase", kFactoryBase, RES_SHARING_LOCAL, 0, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

}  // namespace

void digimax_sound_chip_init(void)
{
    chip_offset = sound_chip_register(&chip);
}

int digimax_resources_init(void)
{
    return resources_register_int(resources_int);
}

int digimax_cmdline_options_init(void)
{
    char *list = util_gen_hex_address_list(0xde00, 0xe000, 0x20);
    // The text is held at file scope because the option row gets a pointer into it; the string
    // must stay unchanged until digimax_resources_shutdown empties it.
    base_help = std::string("Base address of the DigiMAX cartridge. (") + list + ")";
    lib_free(list);
    const cmdline_option_t options[] = {
        {"-digimax", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DIGIMAX",
         (resource_value_t)1, nullptr, "Enable the DigiMAX cartridge", nullptr},
        {"+digimax", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DIGIMAX",
         (resource_value_t)0, nullptr, "Disable the DigiMAX cartridge", nullptr},
        {"-digimaxbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DIGIMAXbase",
         nullptr, "<Base address>", base_help.c_str(), nullptr},
        CMDLINE_LIST_END};
    return cmdline_register_options(options);
}

void digimax_resources_shutdown(void)
{
    base_help.clear();
    base_help.shrink_to_fit();
}

int digimax_cart_enabled(void)
{
    return enabled;
}

// A machine reset changes nothing here: latches, levels and the I/O registration stay as they are.
void digimax_reset(void)
{
}

int digimax_enable(void)
{
    return resources_set_int("DIGIMAX", 1) < 0 ? -1 : 0;
}

int digimax_disable(void)
{
    return resources_set_int("DIGIMAX", 0);
}

void digimax_detach(void)
{
    resources_set_int("DIGIMAX", 0);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTDIGIMAX" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTDIGIMAX";

}  // namespace

int digimax_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_dword(m, (uint32_t)base) < 0
              || snapshot_module_write_byte_array(m, voices.latch, 4) < 0
              || snapshot_module_write_byte_array(m, voices.level, 4) < 0;
    // The close comes first in the test, so the module is closed even after a failed write.
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int digimax_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint32_t b = 0;
    uint8_t latch[4], level[4];
    int bad = snapshot_module_read_dword(m, &b) < 0 || snapshot_module_read_byte_array(m, latch, 4) < 0
              || snapshot_module_read_byte_array(m, level, 4) < 0;
    snapshot_module_close(m);
    // The data is read into locals and checked first, so a damaged module or a bad base leaves the
    // running cartridge untouched.
    if (bad || !base_valid((int)b)) {
        return -1;
    }
    // The stored base is taken as a change from none.
    switch_off();
    // Zero is no valid base, so set_base cannot take its early return for an unchanged value and
    // sets the addresses again.
    base = 0;
    if (set_base((int)b, nullptr) < 0 || resources_set_int("DIGIMAX", 1) < 0) {
        return -1;
    }
    // The voices are filled in last, once the cartridge is on at its new base; a failure above
    // leaves them as they were.
    for (int i = 0; i < 4; i++) {
        voices.latch[i] = latch[i];
        voices.level[i] = level[i];
    }
    return 0;
}
