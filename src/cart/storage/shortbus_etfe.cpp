// Short Bus ETFE: the CS8900a wired as a TFE at base + 0..15 ($DE00, $DE10
// or $DF00), its I/O-space registers in order. "SBETFE" holds the CS8900a's
// owner ("IDE64 shortbus ETFE") whether or not the IDE64 is attached; the
// registers are on the bus only while it is.
#include "c64/bus/c64io.h"
#include "cart/io/cs8900io.h"
#include "cart/storage/shortbus_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"

namespace {

// Presents a CS8900 network chip as sixteen I/O registers, with the chip itself handled by the
// cs8900io calls. Two conditions meet here: the setting claims or frees the chip, and attaching
// the cartridge decides whether the registers are on the bus. Setter and attach code share
// enabled, active and item, so either may come first; the second one to arrive registers the
// source. A change of base runs through the enable setting, so the address range is edited only
// while the source is off the bus.
constexpr int kId = 39;
constexpr int kFactoryBase = 0xde00;
constexpr const char *kOwner = "IDE64 shortbus ETFE";

int enabled;  // "SBETFE"
int base = kFactoryBase;
bool active;  // the IDE64 is attached
// Null while the registers are off the bus; put_on and take_off test it, so calling either twice
// does no harm.
io_source_list_t *item;

void etfe_store(uint16_t addr, uint8_t value)
{
    // All three bases are multiples of 16, so the low four bits are the register number: $DE13
    // gives 3 with the base at $DE10.
    cs8900io_store(addr & 0x0f, value);
}

uint8_t etfe_read(uint16_t addr)
{
    return cs8900io_read(addr & 0x0f);
}

uint8_t etfe_peek(uint16_t addr)
{
    return cs8900io_peek(addr & 0x0f);
}

int etfe_dump(void *, uint16_t)
{
    monitor_out("CS8900 mapped to $%04x ($%04x-$%04x).\n", unsigned(base), unsigned(base), unsigned(base + 15));
    return cs8900io_dump();
}

io_source_t device = {"Shortbus ETFE", IO_DETACH_RESOURCE, "SBETFE", kFactoryBase, kFactoryBase + 15, 0x0f,
                      1, etfe_store, etfe_read, etfe_peek, etfe_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

void put_on(void)
{
    if (item == nullptr) {
        item = io_source_register(&device);
    }
}

void take_off(void)
{
    if (item != nullptr) {
        io_source_unregister(item);
        item = nullptr;
    }
}

int set_enabled(int value, void *)
{
    int on = value ? 1 : 0;
    // Setting the same value again must not claim or free the controller a second time.
    if (on == enabled) {
        return 0;
    }
    if (on) {
        // The controller is claimed first; if that fails, enabled stays 0 and nothing goes on the
        // bus.
        if (cs8900io_enable(kOwner) < 0) {
            return -1;
        }
        // While detached only the claim is made, and shortbus_etfe_register puts the registers on
        // later.
        if (active) {
            put_on();
        }
    } else {
        cs8900io_disable();
        if (active) {
            take_off();
        }
    }
    enabled = on;
    return 0;
}

bool base_valid(int b)
{
    return b == 0xde00 || b == 0xde10 || b == 0xdf00;
}

// Moving the registers lets go of the controller and takes it again; an
// invalid base leaves the device off.
int set_base(int value, void *)
{
    if (value == base) {
        return 0;
    }
    // Looks at the setting, not at item, because the controller is held even while the cartridge
    // is detached.
    bool was_on = enabled != 0;
    if (was_on) {
        resources_set_int("SBETFE", 0);
    }
    if (!base_valid(value)) {
        return -1;
    }
    // For $DE10 the range becomes $DE10-$DE1F. It is written before the setting goes back on,
    // since that may register the device again.
    device.start_address = uint16_t(value);
    device.end_address = uint16_t(value + 15);
    base = value;
    if (was_on) {
        resources_set_int("SBETFE", 1);
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"SBETFE", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"SBETFEbase", kFactoryBase, RES_SHARING_LOCAL, kFactoryBase, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-sbetfe", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SBETFE", (resource_value_t)1,
     nullptr, "Enable the Short Bus ETFE expansion", nullptr},
    {"+sbetfe", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SBETFE", (resource_value_t)0,
     nullptr, "Disable the Short Bus ETFE expansion", nullptr},
    CMDLINE_LIST_END};

const cmdline_option_t base_option[] = {
    {"-sbetfebase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SBETFEbase", nullptr,
     "<Base address>", "Base address of the Short Bus ETFE expansion. (56832: $de00, 56848: $de10, 57088: $df00)",
     nullptr},
    CMDLINE_LIST_END};

}  // namespace

int shortbus_etfe_resources_init(void)
{
    if (cs8900io_resources_init() < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int shortbus_etfe_cmdline_options_init(void)
{
    if (cmdline_register_options(cmdline_options) < 0 || cs8900io_cmdline_options_init() < 0) {
        return -1;
    }
    return cmdline_register_options(base_option);
}

void shortbus_etfe_resources_shutdown(void)
{
    cs8900io_resources_shutdown();
}

void shortbus_etfe_register(void)
{
    if (enabled) {
        put_on();
    }
    active = true;
}

void shortbus_etfe_unregister(void)
{
    // The setting is left alone, so the next attach finds enabled still set and restores the
    // registers.
    take_off();
    active = false;
}

void shortbus_etfe_reset(void)
{
    cs8900io_reset();
}

bool shortbus_etfe_enabled(void)
{
    return enabled != 0;
}
