// The serial-bus device table. The KERNAL traps are not installed yet.
#include "storage/serial.h"

namespace {

// Static storage starts as zeros, so each slot begins unused, disabled and with null operations
// until someone fills it through serial_device_get.
serial_t serial_devices[16];
// Both callbacks are only stored here; a later set replaces the earlier one, and null clears it.
void (*eof_callback)(void) = nullptr;
void (*attention_callback)(void) = nullptr;

}  // namespace

int serial_resources_init(void)
{
    return 0;
}

int serial_cmdline_options_init(void)
{
    return 0;
}

void serial_resources_shutdown(void)
{
}

int serial_init(const struct trap_s *trap_list)
{
    (void)trap_list;
    return 0;
}

void serial_set_receive_address(uint16_t address)
{
    (void)address;
}

void serial_iec_init(void)
{
}

void serial_reset(void)
{
}

void serial_set_clock(long cycles_per_second)
{
    (void)cycles_per_second;
}

void serial_shutdown(void)
{
}

void serial_channels_init(void)
{
}

void serial_channels_shutdown(void)
{
}

serial_t *serial_device_get(unsigned int unit)
{
    // The mask keeps the index inside the table, so the result is never null. Unit 0x18 gives slot
    // 8.
    return &serial_devices[unit & 0x0f];
}

void serial_trap_eof_callback_set(void (*func)(void))
{
    eof_callback = func;
}

void serial_trap_attention_callback_set(void (*func)(void))
{
    attention_callback = func;
}

// No virtual devices serve the bus yet: the KERNAL routines run.
int serial_trap_listen(void)
{
    return 0;
}

int serial_trap_send_byte(void)
{
    return 0;
}

int serial_trap_receive_byte(void)
{
    return 0;
}

int serial_trap_ready(void)
{
    return 0;
}
