// The Ethernet cartridge: its window, the RR-Net wiring, its settings and
// options. The controller belongs to the CS8900a's owner (cs8900io).
#include "cart/io/ethernetcart.h"

#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/io/cs8900io.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Places a sixteen-byte window in the I/O area and passes accesses in it to the cs8900io
// functions. Changes arrive through the settings: set_active puts the window on or off the bus,
// set_base moves it and set_mode picks the wiring that cart_store, cart_read and cart_peek use to
// turn an address into a controller register. The bus structures device and entry are shared by
// these paths, so ethernetcart_resources_init has to fill in the default window before the
// cartridge can be switched on.
constexpr int kBaseDefault = 0xde00;
constexpr const char *kOwner = "Ethernet Cart";
constexpr const char *kSnapName = "CARTETHERNET";

int enabled = 0;
int base = kBaseDefault;
int mode = 1;  // 0 TFE, 1 RR-Net
std::string base_help;
io_source_list_t *item = nullptr;

bool rrnet(void)
{
    return mode != 0;
}

// The low four address bits select the register. In RR-Net mode offsets 0 and 1 are dropped and
// bit 3 of the others is flipped: $DE08 gives 8 ^ 8 = register 0, and $DE02 gives register 10.
// Registers 8 and 9 would need offsets 0 and 1, so they cannot be reached in this mode.
void cart_store(uint16_t addr, uint8_t value)
{
    uint16_t r = addr & 0x0f;
    if (rrnet()) {
        if (r < 2) {
            return;
        }
        r ^= 8;
    }
    cs8900io_store(r, value);
}

uint8_t cart_read(uint16_t addr)
{
    uint16_t r = addr & 0x0f;
    if (rrnet()) {
        if (r < 2) {
            return 0;
        }
        r ^= 8;
    }
    return cs8900io_read(r);
}

// Must use the same mapping as cart_read, so that a peek shows the register that a read at that
// address would reach.
uint8_t cart_peek(uint16_t addr)
{
    uint16_t r = addr & 0x0f;
    if (rrnet()) {
        if (r < 2) {
            return 0;
        }
        r ^= 8;
    }
    return cs8900io_peek(r);
}

int cart_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    // In RR-Net mode the printed range starts two bytes later because those offsets never reach
    // the controller: base $DE00 is shown as $de02-$de0f.
    monitor_out("CS8900 mapped to $%04x ($%04x-$%04x), Mode: %s.\n", (unsigned int)base,
                (unsigned int)(rrnet() ? base + 2 : base), (unsigned int)(base + 15),
                rrnet() ? "RR-Net" : "TFE");
    return cs8900io_dump();
}

io_source_t device = {"Ethernet cartridge", IO_DETACH_RESOURCE, "ETHERNETCART_ACTIVE", 0xde00,
                      0xde0f, 0x0f, 1, cart_store, cart_read, cart_peek, cart_dump,
                      CARTRIDGE_ETHERNET, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Ethernet cartridge", 0, 0, &device, nullptr, CARTRIDGE_ETHERNET};

// Expects a multiple of 16 from $DE00 to $DFF0. Exactly one of the two export pointers names the
// device afterwards: $DEF0 still belongs to I/O-1, $DF00 already to I/O-2. It only edits the
// structures and registers nothing.
void place_window(int b)
{
    device.start_address = (uint16_t)b;
    device.end_address = (uint16_t)(b + 15);
    bool io2 = b >= 0xdf00;
    entry.io1 = io2 ? nullptr : &device;
    entry.io2 = io2 ? &device : nullptr;
    base = b;
}

int switch_on(void)
{
    // The controller is claimed first, so when that fails nothing has been registered and enabled
    // is still 0.
    if (cs8900io_enable(kOwner) < 0) {
        return -1;
    }
    export_add(&entry);
    enabled = 1;
    item = io_source_register(&device);
    return 0;
}

// The window leaves the bus; -1 when the controller cannot be released
// (the window then stays registered).
int switch_off(void)
{
    enabled = 0;
    if (cs8900io_disable() < 0) {
        return -1;
    }
    // Clearing item after unregistering keeps the same registration from being removed twice.
    if (item != nullptr) {
        io_source_unregister(item);
        item = nullptr;
    }
    export_remove(&entry);
    return 0;
}

int set_active(int value, void *param)
{
    (void)param;
    bool on = value != 0;
    // Compared as truth values, so setting 1 and then 5 does not register the window a second
    // time.
    if (on == (enabled != 0)) {
        return 0;
    }
    return on ? switch_on() : switch_off();
}

int set_base(int value, void *param)
{
    (void)param;
    // Setting the current address again leaves a running controller undisturbed.
    if (value == base) {
        return 0;
    }
    // Remembered here because enabled is cleared below, and the cartridge has to come back at the
    // new address.
    bool was_on = enabled != 0;
    if (was_on) {
        enabled = 0;
        if (cs8900io_disable() == 0) {
            if (item != nullptr) {
                io_source_unregister(item);
                item = nullptr;
            }
            export_remove(&entry);
        }
    }
    // 0xffff is accepted as a request for the default window and is replaced before the range
    // check, which would refuse it.
    if (value == 0xffff) {
        value = kBaseDefault;
    }
    // The low nibble must be zero because the handlers take the register from those four address
    // bits. The highest base, $DFF0, ends at $DFFF, the last byte of I/O-2.
    if (value < 0xde00 || value > 0xdff0 || (value & 0x0f) != 0) {
        return -1;
    }
    place_window(value);
    if (was_on) {
        switch_on();
    }
    return 0;
}

int set_mode(int value, void *param)
{
    (void)param;
    // Nothing needs registering again: the handlers ask rrnet() on every access, so the new wiring
    // applies from the next one.
    mode = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"ETHERNETCART_ACTIVE", 0, RES_SHARING_FIXED, 0, &enabled, set_active, nullptr},
    {"ETHERNETCARTBase", kBaseDefault, RES_SHARING_FIXED, kBaseDefault, &base, set_base, nullptr},
    {"ETHERNETCARTMode", 1, RES_SHARING_FIXED, 1, &mode, set_mode, nullptr},
    RESOURCE_INT_LIST_END};

// "-tfe" and "-rrnet": off, the default window, the mode, on again.
int select_mode_option(const char *param, void *extra)
{
    (void)param;
    // Switching off first means that set_base only has to move the window, and the controller is
    // started once, after address and mode are both set. The mode travels in the option's extra
    // pointer as the number 0 or 1.
    resources_set_int("ETHERNETCART_ACTIVE", 0);
    resources_set_int("ETHERNETCARTBase", kBaseDefault);
    resources_set_int("ETHERNETCARTMode", (int)(intptr_t)extra);
    return resources_set_int("ETHERNETCART_ACTIVE", 1);
}

const cmdline_option_t cmdline_options[] = {
    {"-ethernetcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "ETHERNETCART_ACTIVE", (resource_value_t)1, nullptr,
     "Enable the Ethernet Cartridge (TFE/RR-Net/64NIC/FB-NET)", nullptr},
    {"+ethernetcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "ETHERNETCART_ACTIVE", (resource_value_t)0, nullptr,
     "Disable the Ethernet Cartridge (TFE/RR-Net/64NIC/FB-NET)", nullptr},
    {"-tfe", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, select_mode_option, (void *)0, nullptr,
     nullptr, nullptr,
     "Enable the Ethernet Cartridge in TFE (\"The Final Ethernet\") compatible mode and set "
     "default I/O address",
     nullptr},
    {"-rrnet", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, select_mode_option, (void *)1, nullptr,
     nullptr, nullptr,
     "Enable the Ethernet Cartridge in RR-Net compatible mode and set default I/O address",
     nullptr},
    {"-ethernetcartmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "ETHERNETCARTMode", nullptr, "<Mode>", "Mode of Ethernet Cartridge (0: TFE, 1: RR-Net)",
     nullptr},
    CMDLINE_LIST_END};

}  // namespace

int ethernetcart_resources_init(void)
{
    // Until place_window has run, both I/O pointers in entry are null, so this comes before the
    // settings that can switch the cartridge on.
    base = kBaseDefault;
    place_window(kBaseDefault);
    if (cs8900io_resources_init() < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ethernetcart_cmdline_options_init(void)
{
    if (cs8900io_cmdline_options_init() < 0 || cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    base_help = "Base address of the Ethernet Cartridge. (";
    // Lists the addresses set_base accepts in steps of 16: 0x200 / 0x10 = 32 entries. Each text,
    // such as 0xDE00, takes six characters and a terminator, which fits the eight bytes.
    for (int b = 0xde00; b < 0xe000; b += 0x10) {
        char text[8];
        snprintf(text, sizeof text, "0x%X", (unsigned int)b);
        base_help += (b == 0xde00 ? "" : "/");
        base_help += text;
    }
    base_help += ")";
    // The help text is built in the namespace-level string base_help, so the pointer from c_str()
    // stays valid after this function returns.
    const cmdline_option_t base_option[] = {
        {"-ethernetcartbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "ETHERNETCARTBase", nullptr, "<Base address>", base_help.c_str(), nullptr},
        CMDLINE_LIST_END};
    return cmdline_register_options(base_option);
}

void ethernetcart_resources_shutdown(void)
{
    cs8900io_resources_shutdown();
}

void ethernetcart_init(void)
{
    cs8900io_init();
}

void ethernetcart_reset(void)
{
    cs8900io_reset();
}

int ethernetcart_cart_enabled(void)
{
    return enabled;
}

int ethernetcart_enable(void)
{
    return resources_set_int("ETHERNETCART_ACTIVE", 1);
}

int ethernetcart_disable(void)
{
    return resources_set_int("ETHERNETCART_ACTIVE", 0);
}

// Goes through the setting, so set_active does the unregistering here as well.
void ethernetcart_detach(void)
{
    resources_set_int("ETHERNETCART_ACTIVE", 0);
}

int ethernetcart_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The module is empty and is closed before the refusal is reported, so it is not left open.
    snapshot_module_close(m);
    snapshot_set_error(SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    return -1;
}

int ethernetcart_snapshot_read_module(snapshot_t *s)
{
    (void)s;
    return -1;
}
