// Control ports. The ports exist, but no device is plugged in yet.
#include "ports/joyport.h"

namespace {

// Provides control ports with nothing attached: registration copies a port's description into a
// table, reads show idle lines, and the setup, store and snapshot calls succeed or return without
// effect.
joyport_port_t ports[JOYPORT_MAX_PORTS];
uint8_t paddle_selection = 0;

}  // namespace

// Refuses ports outside 0 to 9 and a null description; the copy means the caller's struct need not
// outlive the call.
int joyport_port_register(int port, joyport_port_t *props)
{
    if (port < 0 || port >= JOYPORT_MAX_PORTS || props == nullptr) {
        return -1;
    }
    ports[port] = *props;
    return 0;
}

int joyport_devices_resources_init(void)
{
    return 0;
}

int joyport_cmdline_options_init(void)
{
    return 0;
}

void joyport_resources_shutdown(void)
{
}

void joyport_clear_devices(void)
{
}

void joyport_powerup(void)
{
}

uint8_t joyport_read_digital(int port)
{
    (void)port;
    // Every bit is high, which means nothing pressed on active-low switch lines.
    return 0xff;
}

void joyport_store_digital(int port, uint8_t val, uint8_t mask)
{
    (void)port;
    (void)val;
    (void)mask;
}

void joyport_set_paddle_selection(uint8_t bits)
{
    paddle_selection = bits;
}

int joyport_snapshot_write_module(struct snapshot_s *s, int port)
{
    (void)s;
    (void)port;
    return 0;
}

int joyport_snapshot_read_module(struct snapshot_s *s, int port)
{
    (void)s;
    (void)port;
    return 0;
}

void ports_shutdown_hook(void)
{
}
