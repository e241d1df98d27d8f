// The serial-bus device table and the KERNAL serial traps.
#include "storage/serial/serial.h"

#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "ports/printer/printer.h"
#include "storage/serial/iecdevice.h"
#include "storage/serial/serialbus.h"

namespace {

// Indexed by device number, and every lookup masks the unit with 0x0f, so unit 24 lands in slot 8.
// Static storage starts as zeros: each slot begins as SERIAL_DEVICE_NONE, not in use and with null
// operations.
serial_t serial_devices[16];

log_t serial_log = LOG_DEFAULT;

// The remembered trap table and whether its rows are in the trap list.
const trap_t *serial_traps = nullptr;
// Makes installing and removing repeatable: a second call in the same direction returns before it
// touches the trap list.
bool traps_installed = false;

// Trap state: the last address byte under ATN, the last secondary byte (0
// when none came since the address) and the device being talked to.
uint8_t last_address = 0;
// Zero can mark "none" because the secondaries stored here start at 0x60.
uint8_t last_secondary = 0;
// Zero means nobody is addressed; being below 4, it makes device_served refuse, so the traps leave
// the byte to the KERNAL code.
unsigned int current_device = 0;
uint16_t receive_address = 0xa4;
void (*eof_callback)(void) = nullptr;
void (*attention_callback)(void) = nullptr;
int truedrive[16];

void install_table(void)
{
    if (serial_traps == nullptr || traps_installed) {
        return;
    }
    for (const trap_t *t = serial_traps; t->name != nullptr; ++t) {
        traps_add(t);
    }
    traps_installed = true;
}

void remove_table(void)
{
    if (serial_traps == nullptr || !traps_installed) {
        return;
    }
    for (const trap_t *t = serial_traps; t->name != nullptr; ++t) {
        traps_remove(t);
    }
    traps_installed = false;
}

// The KERNAL status byte collects every status of a transfer.
void status_to_kernal(int status)
{
    // ORs into $90, so a later status of 0 does not wipe an earlier one: 0x02 followed by 0x40
    // leaves 0x42.
    mem_store(0x90, (uint8_t)(mem_read(0x90) | (status & 0xff)));
}

// A device is served by the traps when it is 4-11, its "TrapDevice" setting
// is on and no true drive serves it.
bool device_served(unsigned int device)
{
    if (device < 4 || device > 11) {
        return false;
    }
    int on = 0;
    if (resources_get_int_sprintf("TrapDevice%d", &on, (int)device) < 0 || !on) {
        return false;
    }
    // The true drive flag counts only for 8-11; for 4-7 the setting alone decides.
    return device < 8 || !truedrive[device];
}

// A byte without a secondary address since LISTEN or TALK goes to channel 0.
void default_secondary(void)
{
    // Begins the transfer the way an arriving secondary byte would. After TALK 0x48 with no
    // secondary, the first receive calls serial_bus_talk(0x48, 0x60); last_secondary is then
    // non-zero, so the following bytes skip this.
    if (last_secondary != 0) {
        return;
    }
    last_secondary = 0x60;
    if ((last_address & 0xf0) == 0x40) {
        serial_bus_talk(last_address, last_secondary, status_to_kernal);
    } else {
        serial_bus_listen(last_address, last_secondary, status_to_kernal);
    }
}

void trap_done(void)
{
    // Clear carry is the KERNAL's sign of success, and its serial routines end with interrupts
    // enabled again.
    maincpu_set_carry(0);
    maincpu_set_interrupt(0);
}

}  // namespace

int serial_resources_init(void)
{
    return serial_bus_device_resources_init(iec_device_enable);
}

int serial_cmdline_options_init(void)
{
    return serial_bus_device_cmdline_options_init();
}

void serial_resources_shutdown(void)
{
    serial_devices_detach_all();
}

int serial_traps_init(const trap_t *trap_list)
{
    serial_log = log_open("Serial");
    // Must come before the pointer changes, since remove_table walks the table serial_traps still
    // points to; otherwise the old rows would stay in the trap list.
    remove_table();
    serial_traps = trap_list;
    install_table();
    if (interface_serial_late_init() < 0) {
        return -1;
    }
    return 0;
}

void serial_traps_remove(void)
{
    // The table pointer is kept, so serial_traps_install can put the same rows back.
    // serial_shutdown also forgets the pointer, after which installing does nothing until
    // serial_traps_init runs again.
    remove_table();
}

void serial_traps_install(void)
{
    install_table();
}

void serial_iec_receive_address_set(uint16_t address)
{
    receive_address = address;
    // Starting the bus devices is tied to this call; serial_iec_init does nothing.
    iec_device_init();
}

void serial_iec_init(void)
{
}

void serial_reset(void)
{
    last_address = 0;
    last_secondary = 0;
    current_device = 0;
    serial_bus_reset();
    iec_device_reset();
}

void serial_set_clock(long cycles_per_second)
{
    iec_device_set_clock_rate(cycles_per_second);
}

void serial_shutdown(void)
{
    remove_table();
    serial_traps = nullptr;
}

void serial_channels_init(void)
{
    serial_bus_init();
}

void serial_channels_shutdown(void)
{
}

serial_t *serial_device_get(unsigned int unit)
{
    return &serial_devices[unit & 0x0f];
}

int serial_device_type_get(unsigned int unit)
{
    return serial_devices[unit & 0x0f].type;
}

void serial_device_type_set(int type, unsigned int unit)
{
    serial_devices[unit & 0x0f].type = type;
}

void serial_device_set_backend(int value, unsigned int unit)
{
    serial_device_type_set(value, unit);
}

void serial_devices_detach_all(void)
{
    for (unsigned int i = 0; i < 16; ++i) {
        machine_bus_device_detach(i);
    }
}

int serial_realdevice_enable(void)
{
    return -1;
}

void serial_realdevice_disable(void)
{
}

void serial_trap_eof_callback_set(void (*func)(void))
{
    eof_callback = func;
}

void serial_trap_attention_callback_set(void (*func)(void))
{
    attention_callback = func;
}

void serial_truedrive_set(unsigned int unit, int flag)
{
    truedrive[unit & 0x0f] = flag;
}

// ---------------------------------------------------------------------------
// The traps.

int serial_trap_attention(void)
{
    // $95 holds the byte the KERNAL is about to send. For device 8, 0x28 is LISTEN and 0x48 is
    // TALK; 0x3f and 0x5f are UNLISTEN and UNTALK and name no device.
    uint8_t b = mem_read(0x95);
    bool unlisten = b == 0x3f;
    bool untalk = b == 0x5f;
    if (!unlisten && !untalk && ((b & 0xf0) == 0x20 || (b & 0xf0) == 0x40)) {
        // Recorded before the served check, even for a device the traps refuse, so that its
        // secondary and data bytes are also left to the KERNAL code.
        current_device = b & 0x0f;
    }
    if (!device_served(current_device)) {
        if (unlisten || untalk) {
            current_device = 0;
        }
        return 0;
    }

    if (untalk) {
        // UNTALK carries no device number, so the remembered address and secondary tell the bridge
        // which transfer ends.
        serial_bus_untalk(last_address, last_secondary, status_to_kernal);
        current_device = 0;
    } else if (unlisten) {
        serial_bus_unlisten(last_address, last_secondary, status_to_kernal);
        current_device = 0;
    } else if ((b & 0xf0) == 0x20 || (b & 0xf0) == 0x40) {
        // Only remembered for now: the bridge is called once a secondary names the channel, or by
        // default_secondary when a data byte comes first.
        last_address = b;
        last_secondary = 0;
    } else if ((b & 0xf0) == 0x60) {
        last_secondary = b;
        // The remembered address gives the direction: 0x48 then 0x6f becomes a talk on channel 15,
        // 0x28 then 0x6f a listen.
        if ((last_address & 0xf0) == 0x40) {
            serial_bus_talk(last_address, last_secondary, status_to_kernal);
        } else if ((last_address & 0xf0) == 0x20) {
            serial_bus_listen(last_address, last_secondary, status_to_kernal);
        }
    } else if ((b & 0xf0) == 0xe0) {
        last_secondary = b;
        serial_bus_close(last_address, last_secondary, status_to_kernal);
    } else if ((b & 0xf0) == 0xf0) {
        // Kept so that the name bytes, which come through serial_trap_send, are written with the
        // same 0xf0-0xff secondary until UNLISTEN.
        last_secondary = b;
        serial_bus_open(last_address, last_secondary);
    }

    // An empty slot sets the error bit in $90, yet the trap still counts as handled, so the KERNAL
    // code does not run.
    if (!serial_device_get(last_address & 0x0f)->inuse) {
        status_to_kernal(SERIAL_ERROR);
    }
    trap_done();
    if (attention_callback != nullptr) {
        attention_callback();
    }
    return 1;
}

int serial_trap_send(void)
{
    if (!device_served(current_device)) {
        return 0;
    }
    // Has to precede the write, so the bridge has seen a channel selected before the first byte
    // reaches it.
    default_secondary();
    serial_bus_write(last_address, last_secondary, mem_read(0x95), status_to_kernal);
    trap_done();
    return 1;
}

int serial_trap_receive(void)
{
    if (!device_served(current_device)) {
        return 0;
    }
    default_secondary();
    uint8_t data = serial_bus_read(last_address, last_secondary, status_to_kernal);
    mem_store(receive_address, data);
    // Tests the collected status in $90, which serial_bus_read has updated through
    // status_to_kernal by now.
    if (eof_callback != nullptr && (mem_read(0x90) & SERIAL_EOF)) {
        eof_callback();
    }
    // Leaves A and the flags as if the byte had just been loaded: 0x80 sets sign and clears zero,
    // 0x00 does the opposite.
    maincpu_set_a(data);
    maincpu_set_sign(data & 0x80);
    maincpu_set_zero(data == 0);
    trap_done();
    return 1;
}

int serial_trap_ready(void)
{
    if (!device_served(current_device)) {
        return 0;
    }
    // Answers at once with A = 1 and the flags that match it. Carry is left alone, which is why
    // trap_done is not used here.
    maincpu_set_a(1);
    maincpu_set_sign(0);
    maincpu_set_zero(0);
    maincpu_set_interrupt(0);
    return 1;
}
