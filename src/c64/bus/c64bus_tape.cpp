// Tape port lines and the serial-bus layer's machine hooks.
#include "c64/bus/c64bus.h"

#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/memory/mem.h"
#include "chips/io/cia.h"
#include "drive/ieee/ieeetrap.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"

// Routes tape signals and serial-bus requests to the parts of the machine that handle them. Flux
// changes and read pulses set the FLAG input of CIA1, while sense, write and motor go to the
// memory code; ports other than 0 are ignored. The status setters inform the IEC layer and keep
// two flags per device that together decide on the KERNAL traps. The end-of-file and attention
// callbacks are handed to the serial, IEC and IEEE code alike.
void machine_trigger_flux_change(int port, unsigned int on)
{
    if (port == 0) {
        ciacore_set_flag(cia1);
    }
}

void machine_set_tape_sense(int port, int sense)
{
    if (port == 0) {
        mem_set_tape_sense(sense);
    }
}

void machine_set_tape_read_in(int port, int val)
{
    // Only a nonzero val sets the flag; the return to 0 does nothing, so a pulse counts once.
    if (port == 0 && val) {
        ciacore_set_flag(cia1);
    }
}

void machine_set_tape_write_in(int port, int val)
{
    if (port == 0) {
        mem_set_tape_write_in(val);
    }
}

void machine_set_tape_motor_in(int port, int val)
{
    if (port == 0) {
        mem_set_tape_motor_in(val);
    }
}

int machine_bus_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf)
{
    return serial_lib_directory(unit, pattern, buf);
}

int machine_bus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf)
{
    return serial_lib_read_sector(unit, track, sector, buf);
}

int machine_bus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector, uint8_t *buf)
{
    return serial_lib_write_sector(unit, track, sector, buf);
}

int machine_bus_device_type_get(unsigned int unit)
{
    return serial_device_type_get(unit);
}

namespace {

// Per device: true emulation on, and a true drive type; the KERNAL traps
// leave a device alone only when both hold.
bool true_emulation_on[16];
bool drive_type_set[16];

void update_traps(unsigned int unit)
{
    // Each setter stores its own flag and then comes here, so their order does not matter: device
    // 8 with emulation on but no drive type gives false, and turns true once the type is set.
    serial_truedrive_set(unit, true_emulation_on[unit & 15] && drive_type_set[unit & 15]);
}

}  // namespace

void machine_bus_status_truedrive_set(unsigned int unit, unsigned int enable)
{
    iec_update_device_enable(IEC_DEVICE_TRUEDRIVE, (int)unit, (int)enable);
    true_emulation_on[unit & 15] = enable != 0;
    update_traps(unit);
}

void machine_bus_status_drivetype_set(unsigned int unit, unsigned int enable)
{
    iec_update_device_enable(IEC_DEVICE_DRIVETYPE, (int)unit, (int)enable);
    drive_type_set[unit & 15] = enable != 0;
    update_traps(unit);
}

void machine_bus_status_virtualdevices_set(unsigned int unit, unsigned int enable)
{
    // Virtual devices have no part in the trap decision, so update_traps is not called.
    iec_update_device_enable(IEC_DEVICE_TRAPDEVICE, (int)unit, (int)enable);
}

void machine_bus_eof_callback_set(void (*func)(void))
{
    serial_trap_eof_callback_set(func);
    iec_eof_callback_set(func);
    ieee_trap_eof_callback_set(func);
}

void machine_bus_attention_callback_set(void (*func)(void))
{
    serial_trap_attention_callback_set(func);
    iec_attention_callback_set(func);
    ieee_trap_attention_callback_set(func);
}

void machine_bus_init_machine(void)
{
    iec_bus_init();
}
