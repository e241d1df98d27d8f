// Printer units 0..2 as serial-bus devices #4, #5 and #6. The interface
// keeps a mask of the open channels of each unit and tells the driver about
// the first open (0xffff) and the last close of the device.
#include <cstdint>

#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "ports/printer/printer.h"
#include "ports/printer/printer_internal.h"
#include "storage/serial/serial.h"

namespace {

#define SERIAL_UNITS 3

int printer_enabled[PRINTER_UNITS];
// Bit n stands for channel n, so channels 4 and 7 open give 0x90. Zero makes the next open send
// DRIVER_FIRST_OPEN first.
uint32_t open_mask[SERIAL_UNITS];
log_t serial_if_log = -1;

unsigned int device_of(unsigned int prnr)
{
    return prnr + 4;
}

// Shared by the bus open and the auto-open in interface_serial_putf. The channel's bit is set as
// the last step, after the driver has accepted the channel, so a refused channel still counts as
// closed and a later byte tries to open it again.
int interface_serial_open_channel(unsigned int prnr, unsigned int secondary)
{
    uint32_t bit = 1u << (secondary % 32);
    if (open_mask[prnr] == 0 && driver_select_open(prnr, DRIVER_FIRST_OPEN) < 0) {
        log_error(serial_if_log, "Couldn't initialize device #%u.", device_of(prnr));
        return -1;
    }
    // A repeated open succeeds without reaching the driver and is not counted, so a single close
    // ends the channel.
    if ((open_mask[prnr] & bit) != 0) {
        log_error(serial_if_log, "Open printer #%u,%u while already open - ignoring.",
                  device_of(prnr), secondary);
        return 0;
    }
    if (driver_select_open(prnr, secondary) < 0) {
        log_error(serial_if_log, "Couldn't open device #%u,%u.", device_of(prnr), secondary);
        return -1;
    }
    open_mask[prnr] |= bit;
    return 0;
}

// The bus functions are templates that take their unit from P, fixed at compile time, and not from
// an argument. Reading leaves data untouched and gives the same status for every channel.
template <unsigned int P>
int interface_serial_getf(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary)
{
    (void)vdrive;
    (void)data;
    (void)secondary;
    return 0x80;
}

// A byte for a channel that was not opened opens it first, then goes to the driver. If that open
// fails, the byte is dropped and the caller gets -1.
template <unsigned int P>
int interface_serial_putf(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary)
{
    (void)vdrive;
    if ((open_mask[P] & (1u << (secondary % 32))) == 0) {
        log_message(serial_if_log, "Auto-opening printer #%u,%u.", device_of(P), secondary);
        if (interface_serial_open_channel(P, secondary) < 0) {
            return -1;
        }
    }
    return driver_select_putc(P, secondary, data);
}

template <unsigned int P>
int interface_serial_openf(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                           unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse)
{
    (void)vdrive;
    (void)name;
    (void)length;
    (void)cmd_parse;
    return interface_serial_open_channel(P, secondary);
}

template <unsigned int P>
int interface_serial_closef(struct vdrive_s *vdrive, unsigned int secondary)
{
    (void)vdrive;
    uint32_t bit = 1u << (secondary % 32);
    if ((open_mask[P] & bit) == 0) {
        log_error(serial_if_log, "Close printer #%u,%u while closed - ignoring.", device_of(P),
                  secondary);
        return 0;
    }
    // The channel closes before the device. With the mask at 0x90, closing channel 7 leaves 0x10
    // and the device stays open; closing channel 4 then leaves 0 and sends DRIVER_LAST_CLOSE.
    driver_select_close(P, secondary);
    open_mask[P] &= ~bit;
    if (open_mask[P] == 0) {
        driver_select_close(P, DRIVER_LAST_CLOSE);
    }
    return 0;
}

// Unlike a byte, a flush does not open a closed channel.
template <unsigned int P>
void interface_serial_flushf(struct vdrive_s *vdrive, unsigned int secondary)
{
    (void)vdrive;
    if ((open_mask[P] & (1u << (secondary % 32))) == 0) {
        log_error(serial_if_log, "Flush printer #%u,%u while closed - ignoring.", device_of(P),
                  secondary);
        return;
    }
    driver_select_flush(P, secondary);
}

struct SerialOps {
    const char *name;
    machine_bus_getf_t getf;
    machine_bus_putf_t putf;
    machine_bus_openf_t openf;
    machine_bus_closef_t closef;
    machine_bus_flushf_t flushf;
};

// p becomes a template argument and must be a constant, which is why a table is needed to get from
// a run-time unit number to its functions.
#define SERIAL_OPS(p, name)                                                                  \
    {name, interface_serial_getf<p>, interface_serial_putf<p>, interface_serial_openf<p>,  \
     interface_serial_closef<p>, interface_serial_flushf<p>}

// Indexed by unit number, so the row order has to agree with device_of: row 0 is device #4.
const SerialOps serial_ops[SERIAL_UNITS] = {
    SERIAL_OPS(0, "Printer #4 device"),
    SERIAL_OPS(1, "Printer #5 device"),
    SERIAL_OPS(2, "Printer #6 device"),
};

int interface_serial_attach(unsigned int prnr)
{
    if (prnr < SERIAL_UNITS) {
        // A freshly attached unit starts with no open channel, so its first open reaches the
        // driver as DRIVER_FIRST_OPEN.
        open_mask[prnr] = 0;
        serial_device_type_set(1, device_of(prnr));
        const SerialOps &o = serial_ops[prnr];
        if (machine_bus_device_attach(device_of(prnr), o.name, o.getf, o.putf, o.openf,
                                      o.closef, o.flushf, nullptr) == 0) {
            return 0;
        }
    }
    log_error(serial_if_log, "Cannot attach serial printer #%u.", device_of(prnr));
    return -1;
}

void interface_serial_detach(unsigned int prnr)
{
    if (prnr < SERIAL_UNITS) {
        for (unsigned int sa = 0; sa < 8; ++sa) {
            uint32_t bit = 1u << sa;
            if ((open_mask[prnr] & bit) != 0) {
                driver_select_flush(prnr, sa);
                driver_select_close(prnr, sa);
                open_mask[prnr] &= ~bit;
                // Tested inside the loop, right after a bit is cleared, so a unit with nothing
                // open gets no DRIVER_LAST_CLOSE.
                if (open_mask[prnr] == 0) {
                    driver_select_close(prnr, DRIVER_LAST_CLOSE);
                }
            }
        }
    }
    machine_bus_device_detach(device_of(prnr));
}

// Acts on changes: 1 to 0 detaches, 0 to 1 attaches, and setting the same value again does
// neither. Unit 3 just stores the value here and is tried in interface_serial_late_init.
int set_printer_enabled(int value, void *param)
{
    auto prnr = (unsigned int)(uintptr_t)param;
    if (value < 0 || value > 1) {
        return -1;
    }
    if (prnr < SERIAL_UNITS) {
        if (printer_enabled[prnr] == 1 && value != 1) {
            interface_serial_detach(prnr);
        }
        // A failed attach returns before the assignment below, so the setting keeps its old value.
        if (value == 1 && printer_enabled[prnr] != 1 && interface_serial_attach(prnr) < 0) {
            return -1;
        }
    }
    printer_enabled[prnr] = value;
    return 0;
}

const resource_int_t resources[] = {
    {"Printer4", 0, RES_SHARING_FIXED, 0, &printer_enabled[0], set_printer_enabled, (void *)0},
    {"Printer5", 0, RES_SHARING_FIXED, 0, &printer_enabled[1], set_printer_enabled, (void *)1},
    {"Printer6", 0, RES_SHARING_FIXED, 0, &printer_enabled[2], set_printer_enabled, (void *)2},
    {"Printer7", 0, RES_SHARING_FIXED, 0, &printer_enabled[3], set_printer_enabled, (void *)3},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

#define BACKEND_OPTION(opt, setting, help)                                                  \
    {opt, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr,   \
     "<Type>", help, nullptr}

const cmdline_option_t cmdline_options[] = {
    BACKEND_OPTION("-devicebackend4", "Printer4",
                   "Set device type for device #4 (0: None, 1: Filesystem, 2: Real)"),
    BACKEND_OPTION("-devicebackend5", "Printer5",
                   "Set device type for device #5 (0: None, 1: Filesystem, 2: Real)"),
    BACKEND_OPTION("-devicebackend6", "Printer6",
                   "Set device type for device #6 (0: None, 1: Filesystem, 2: Real)"),
    BACKEND_OPTION("-devicebackend7", "Printer7", "Set device type for device #7 (0: None, 2: Real)"),
    CMDLINE_LIST_END,
};

}  // namespace

int interface_serial_resources_init(void)
{
    return resources_register_int(resources);
}

int interface_serial_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void interface_serial_init(void)
{
    // -1 marks a log that is not open yet, so calling this again, as interface_serial_late_init
    // does, opens no second one.
    if (serial_if_log == -1) {
        serial_if_log = log_open("Serial Interface");
    }
}

// Device #7 has no printer: a settings file that enables it only gets the
// attach failure logged, and the machine starts without it.
int interface_serial_late_init(void)
{
    interface_serial_init();
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        // The unit test stands last so that unit 3 is tried too and its failure logged, while a
        // failure of units 0 to 2 ends the start with -1.
        if (printer_enabled[prnr] == 1 && interface_serial_attach(prnr) < 0
            && prnr < SERIAL_UNITS) {
            return -1;
        }
    }
    return 0;
}

void interface_serial_shutdown(void)
{
    for (unsigned int prnr = 0; prnr < PRINTER_UNITS; ++prnr) {
        interface_serial_detach(prnr);
    }
}
