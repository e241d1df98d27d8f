// The user port. Devices register, but none is selected yet ("UserportDevice"
// does not exist), so every line reads its idle value.
#include "ports/userport.h"

#include <cstddef>

namespace {

// Holds the port's properties and a table of device pointers, and passes line accesses, resets and
// power-ups to the active device. Each forwarder checks both the device and the handler, since
// either may be null; without them a store is dropped and a read returns orig. Nothing here sets
// active, so registering a device does not route any line to it.
userport_port_props_t port_props = {0, 0, nullptr, 0, 0, 0, 0};
// Holds the callers' own pointers, not copies, so a registered device must stay alive as long as
// its entry.
userport_device_t *devices[USERPORT_MAX_DEVICES];
userport_device_t *active = nullptr;
int present = 0;

}  // namespace

// Copies the structure, so the caller's may be temporary; a second call replaces the first.
int userport_port_register(userport_port_props_t *props)
{
    if (props == nullptr) {
        return -1;
    }
    port_props = *props;
    return 0;
}

// Accepts ids 0 to 63. Registering an id again replaces its entry, and a null device clears it.
int userport_device_register(int id, userport_device_t *device)
{
    if (id < 0 || id >= USERPORT_MAX_DEVICES) {
        return -1;
    }
    devices[id] = device;
    return 0;
}

int userport_resources_init(void)
{
    return 0;
}

int userport_cmdline_options_init(void)
{
    return 0;
}

void userport_resources_shutdown(void)
{
}

void userport_reset(void)
{
    if (active != nullptr && active->reset != nullptr) {
        active->reset();
    }
}

void userport_powerup(void)
{
    if (active != nullptr && active->powerup != nullptr) {
        active->powerup();
    }
}

void userport_set_present(int flag)
{
    present = flag != 0;
}

void userport_store_pbx(uint8_t value, int pulse)
{
    if (active != nullptr && active->store_pbx != nullptr) {
        active->store_pbx(value, pulse);
    }
}

uint8_t userport_read_pbx(uint8_t orig)
{
    return active != nullptr && active->read_pbx != nullptr ? active->read_pbx(orig) : orig;
}

void userport_store_pa2(uint8_t value)
{
    if (active != nullptr && active->store_pa2 != nullptr) {
        active->store_pa2(value);
    }
}

uint8_t userport_read_pa2(uint8_t orig)
{
    return active != nullptr && active->read_pa2 != nullptr ? active->read_pa2(orig) : orig;
}

void userport_store_pa3(uint8_t value)
{
    if (active != nullptr && active->store_pa3 != nullptr) {
        active->store_pa3(value);
    }
}

uint8_t userport_read_pa3(uint8_t orig)
{
    return active != nullptr && active->read_pa3 != nullptr ? active->read_pa3(orig) : orig;
}

void userport_cia1_store_sdr(uint8_t value)
{
    if (active != nullptr && active->store_sp1 != nullptr) {
        active->store_sp1(value);
    }
}

uint8_t userport_cia1_read_sdr(uint8_t orig)
{
    return active != nullptr && active->read_sp1 != nullptr ? active->read_sp1(orig) : orig;
}

void userport_cia2_store_sdr(uint8_t value)
{
    if (active != nullptr && active->store_sp2 != nullptr) {
        active->store_sp2(value);
    }
}

uint8_t userport_cia2_read_sdr(uint8_t orig)
{
    return active != nullptr && active->read_sp2 != nullptr ? active->read_sp2(orig) : orig;
}

// Reports success without writing to the snapshot.
int userport_snapshot_write_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

// Reports success and leaves the port's state as it was.
int userport_snapshot_read_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

void userport_dac_sound_init(void)
{
}

void userport_digimax_sound_init(void)
{
}
