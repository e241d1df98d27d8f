// The clock-port device registry and its RR-Net module. The RR-Net sees the
// CS8900a's I/O space with its two 8-register halves swapped; its first two
// registers are not the controller's.
#include "cart/io/clockport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cart/io/cs8900io.h"
#include "ui/core/ui.h"

// Lets a cartridge pick a clock-port module by id and gives it a set of functions that carry its
// register accesses on to the network controller. A change of setting goes through
// clockport_set_owner_device, which looks the id up in this table, closes the old device and opens
// the new one. The RR-Net functions share one held flag, id and owner name, which is enough
// because a second open is refused until the first device is closed.
const clockport_supported_device_t clockport_supported_devices[] = {
    {CLOCKPORT_DEVICE_NONE, "None"},
    {CLOCKPORT_DEVICE_RRNET, "RRNet"},
    {CLOCKPORT_DEVICE_RRNET_MK3, "RRNet MK3"},
    {-1, nullptr}};

void clockport_device_close(clockport_device_t **device)
{
    if (*device != nullptr) {
        (*device)->close(*device);
        *device = nullptr;
    }
}

int clockport_set_owner_device(int value, int *id, clockport_device_t **device, bool owner_on,
                               const char *owner)
{
    if (value == *id) {
        return 0;
    }
    const clockport_supported_device_t *d = clockport_supported_devices;
    while (d->name != nullptr && d->id != value) {
        d++;
    }
    // The end row has a null name, so the search stops there and a value of -1 is refused although
    // that row carries it.
    if (d->name == nullptr) {
        return -1;
    }
    // The old device goes first because a second RR-Net is refused while one is held: a change
    // from 2 to 3 would otherwise fail. With the owner off, just the id is stored.
    if (owner_on) {
        clockport_device_close(device);
        *id = 0;
        if (value != 0) {
            *device = clockport_device_open(value, owner);
            if (*device == nullptr) {
                return -1;
            }
        }
    }
    *id = value;
    return 0;
}

void clockport_option_help(cmdline_option_t *options, const char *name, std::string &help)
{
    help = "Clockport device. (";
    for (const clockport_supported_device_t *d = clockport_supported_devices; d->name != nullptr; d++) {
        if (d != clockport_supported_devices) {
            help += ", ";
        }
        help += std::to_string(d->id) + ": " + d->name;
    }
    help += ")";
    // The pointer is taken after the last append, since growing the string can move its buffer.
    for (cmdline_option_t *o = options; o->name != nullptr; o++) {
        if (std::strcmp(o->name, name) == 0) {
            o->help_text = help.c_str();
        }
    }
}

namespace {

std::vector<clockport_device_t *> open_devices;
bool rrnet_held = false;
int rrnet_id = 0;
const char *rrnet_owner = nullptr;

// The MK3's identification in clock-port registers 12-15.
constexpr uint8_t mk3_id[4] = {0xfb, 0xff, 0x51, 0xe1};

void rrnet_store(uint16_t address, uint8_t value, void *context)
{
    (void)context;
    address &= 0x0f;
    // Flipping bit 3 swaps the halves: register 2 reaches offset 10 and register 8 reaches offset
    // 0. Writes to registers 0 and 1 are dropped.
    if (address >= 2) {
        cs8900io_store(address ^ 8, value);
    }
}

uint8_t rrnet_read(uint16_t address, int *valid, void *context)
{
    (void)context;
    address &= 0x0f;
    if (address < 2) {
        return 0;
    }
    *valid = 1;
    // An MK3 answers reads of 12-15 itself, so register 13 gives 0xff; writes there still go to
    // the controller, at offsets 4-7.
    if (rrnet_id == CLOCKPORT_DEVICE_RRNET_MK3 && address >= 12) {
        return mk3_id[address - 12];
    }
    return cs8900io_read(address ^ 8);
}

// The controller's peek, not its read: a monitor look at the receive data
// port must not consume a frame the program has not read yet.
uint8_t rrnet_peek(uint16_t address, void *context)
{
    (void)context;
    address &= 0x0f;
    return address < 2 ? 0 : cs8900io_peek(address ^ 8);
}

void rrnet_reset(void *context)
{
    (void)context;
    cs8900io_reset();
}

int rrnet_dump(void *context)
{
    (void)context;
    return cs8900io_dump();
}

void rrnet_close(clockport_device_t *device)
{
    if (!rrnet_held) {
        return;
    }
    cs8900io_disable();
    rrnet_held = false;
    rrnet_owner = nullptr;
    open_devices.erase(std::remove(open_devices.begin(), open_devices.end(), device),
                       open_devices.end());
    delete device;
}

}  // namespace

const char *clockport_get_device_name(int id)
{
    for (const clockport_supported_device_t *d = clockport_supported_devices; d->name != nullptr;
         d++) {
        if (d->id == id) {
            return d->name;
        }
    }
    return "Unknown";
}

clockport_device_t *clockport_device_open(int id, const char *owner)
{
    if (id != CLOCKPORT_DEVICE_RRNET && id != CLOCKPORT_DEVICE_RRNET_MK3) {
        return nullptr;
    }
    // This check covers clock-port owners; cs8900io_enable below also refuses when another kind of
    // device holds the controller. The shared state changes after both pass, so a refusal leaves
    // nothing to undo.
    if (rrnet_held) {
        ui_error("ClockPort RRNET already in use by %s.", rrnet_owner != nullptr ? rrnet_owner : "");
        return nullptr;
    }
    if (cs8900io_enable(owner) < 0) {
        return nullptr;
    }
    auto *device = new clockport_device_t{owner,      rrnet_store, rrnet_read, rrnet_peek,
                                          rrnet_reset, rrnet_dump, rrnet_close, nullptr};
    rrnet_held = true;
    rrnet_id = id;
    rrnet_owner = owner;
    open_devices.push_back(device);
    return device;
}
