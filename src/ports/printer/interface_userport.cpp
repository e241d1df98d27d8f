// The printer on the user port (printer unit 3): CIA2's port B carries the
// data byte, a falling edge on PA2 strobes it into the printer, and the
// printer acknowledges every byte with a pulse on FLAG.
#include <cstdint>

#include "framework/snapshot/snapshot.h"
#include "ports/printer/printer.h"
#include "ports/printer/printer_internal.h"
#include "ports/userport/userport.h"

namespace {

#define USERPORT_DEVICE_PRINTER 1
#define USERPORT_DEVICE_TYPE_PRINTER 1
// The only channel of the user-port printer.
#define USERPORT_CHANNEL 4

#define SNAP_MAJOR 0
#define SNAP_MINOR 1
const char snap_module_name[] = "UPPRINTER";

uint8_t data_byte = 0;
// The PA2 level seen last. 1 is the idle level, and a store of 0 after it counts as the falling
// edge.
uint8_t strobe = 1;
bool is_open = false;
// What was asked for through userport_printer_enable; is_open tells whether the driver accepted
// it.
bool active = false;
// Pulses CIA2's FLAG input; the machine supplies it.
void (*set_flag)(uint8_t level) = nullptr;

void pulse_flag(void)
{
    if (set_flag != nullptr) {
        set_flag(1);
        set_flag(0);
    }
}

// Does nothing when the printer is already open, so it can be enabled twice. After a failure
// is_open stays false and the next enable tries again.
void open_printer(void)
{
    if (!is_open && driver_select_open(PRINTER_USERPORT_UNIT, DRIVER_FIRST_OPEN) >= 0
        && driver_select_open(PRINTER_USERPORT_UNIT, USERPORT_CHANNEL) >= 0) {
        is_open = true;
        // Idle level, so that the first 0 on PA2 strobes a byte.
        strobe = 1;
    }
}

int userport_printer_enable(int value)
{
    active = value != 0;
    if (value != 0) {
        open_printer();
    } else if (is_open) {
        // The channel closes before the device, the reverse of open_printer.
        driver_select_close(PRINTER_USERPORT_UNIT, USERPORT_CHANNEL);
        driver_select_close(PRINTER_USERPORT_UNIT, DRIVER_LAST_CLOSE);
        is_open = false;
    }
    return 0;
}

// Latches the byte and prints nothing; it is sent at the next falling edge on PA2, so port B has
// to be written first.
void userport_printer_store_pbx(uint8_t value, int pulse)
{
    (void)pulse;
    data_byte = value;
}

// Sends on the change from 1 to 0, judged by bit 0. With the printer open and idle, the stores 1,
// 0, 0, 1, 0 send two bytes, since the second 0 in a row finds strobe already 0.
void userport_printer_store_pa2(uint8_t value)
{
    uint8_t level = value & 1;
    if (level == 0 && is_open && strobe != 0) {
        // A refused byte is acknowledged all the same.
        driver_select_putc(PRINTER_USERPORT_UNIT, USERPORT_CHANNEL, data_byte);
        pulse_flag();
    }
    // Kept up to date while the printer is closed too.
    strobe = level;
}

int userport_printer_write_snapshot(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, snap_module_name, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, data_byte) < 0 || snapshot_module_write_byte(m, strobe) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int userport_printer_read_snapshot(snapshot_t *s)
{
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_module_name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Tested before any data is read, since a newer layout may differ.
    if (snapshot_version_is_bigger(major, minor, SNAP_MAJOR, SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // Read into locals first, so that a module that ends early leaves data_byte and strobe as they
    // were.
    uint8_t stored_data = 0;
    uint8_t stored_strobe = 0;
    if (snapshot_module_read_byte(m, &stored_data) < 0
        || snapshot_module_read_byte(m, &stored_strobe) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    data_byte = stored_data;
    strobe = stored_strobe & 1;
    return 0;
}

userport_device_t printer_device = {
    "Userport printer",
    0,
    USERPORT_DEVICE_TYPE_PRINTER,
    userport_printer_enable,
    nullptr,
    userport_printer_store_pbx,
    nullptr,
    userport_printer_store_pa2,
    nullptr,
    nullptr,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    userport_printer_write_snapshot,
    userport_printer_read_snapshot,
};

}  // namespace

void userport_printer_set_flag_callback(void (*callback)(uint8_t level))
{
    set_flag = callback;
}

int userport_printer_register(void)
{
    return userport_device_register(USERPORT_DEVICE_PRINTER, &printer_device);
}

int userport_printer_is_active(void)
{
    return active ? 1 : 0;
}

// The registered descriptor, for the tests of the handshake.
userport_device_t *userport_printer_device(void)
{
    return &printer_device;
}
