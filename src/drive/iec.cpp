// The IEC bus. No drive is on the bus yet: the computer sees only the lines
// it pulls itself.
#include "drive/iec.h"

#include <cstring>

iec_bus_state_t iec_bus;

namespace {

uint8_t cpu_lines = 0xff;  // NOT (CIA2 port A output), as last written
int device_enable[16];
void (*eof_callback)(void) = nullptr;
void (*attention_callback)(void) = nullptr;

}  // namespace

void iec_bus_init(void)
{
    memset(iec_bus.drv_bus, 0xff, sizeof iec_bus.drv_bus);
    memset(iec_bus.drv_data, 0xff, sizeof iec_bus.drv_data);
    iec_bus.drv_port = 0x85;
    iec_bus.cpu_bus = 0xff;
    iec_bus.cpu_port = 0xff;
}

void iec_update_device_enable(int kind, int unit, int on)
{
    static const int flag_of_kind[4] = {8, 4, 2, 1};
    if (kind < 0 || kind > 3 || unit < 0 || unit > 15) {
        return;
    }
    if (on) {
        device_enable[unit] |= flag_of_kind[kind];
    } else {
        device_enable[unit] &= ~flag_of_kind[kind];
    }
}

void iec_cpu_write(uint8_t data, uint64_t clock)
{
    (void)clock;
    cpu_lines = data;
}

uint8_t iec_cpu_read(uint64_t clock)
{
    (void)clock;
    // CLK out is bit 4, DATA out bit 5 of the written byte (0 = pulled).
    return static_cast<uint8_t>(((cpu_lines & 0x10) ? 0x40 : 0) | ((cpu_lines & 0x20) ? 0x80 : 0));
}

void iec_cpu_undump(uint8_t data)
{
    cpu_lines = data;
}

void iec_eof_callback_set(void (*func)(void))
{
    eof_callback = func;
}

void iec_attention_callback_set(void (*func)(void))
{
    attention_callback = func;
}
