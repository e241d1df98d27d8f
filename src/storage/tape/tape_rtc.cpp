// The tape-port clock: wiring of the PCF8583 to the cassette lines, its
// setting and snapshot module.
#include "storage/tape/tape_rtc.h"

#include <cstdint>

#include "chips/rtc/pcf8583.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "storage/tape/tapeport.h"

namespace {

// Puts a clock chip on each tape port that enables it and hands the tape port a table of callbacks
// to drive it. Enabling creates the chip; motor and write changes then set its input lines, and
// each change recomputes the sense line from the chip's output. The per-port arrays are the shared
// state: a null chip means the port is disabled, and the line callbacks then do nothing.
constexpr int PORTS = TAPEPORT_MAX_PORTS;

rtc_pcf8583_t *clocks[PORTS];
int enabled[PORTS];
uint8_t motor_line[PORTS];
int save_clock = 0;

const char SNAP_NAME[] = "TP_CP_CLOCK_F83";
constexpr uint8_t SNAP_MAJOR = 0, SNAP_MINOR = 1;

void report_sense(int port)
{
    // With the motor on, the host itself pulls the data line low, so the chip's output counts only
    // with the motor off. In every other case sense is reported as 0.
    int sense = clocks[port] != nullptr && pcf8583_read_data_line(clocks[port]) && motor_line[port] == 0;
    tapeport_set_tape_sense(sense ? 1 : 0, port);
}

int tape_rtc_enable(int port, int value)
{
    if (port < 0 || port >= PORTS) {
        return -1;
    }
    int on = value ? 1 : 0;
    if (enabled[port] == on) {
        return 0;
    }
    if (on) {
        clocks[port] = pcf8583_init("TAPERTC", 2);
        // Both lines high is the idle state of the I2C bus, so the chip starts with no transfer
        // under way.
        pcf8583_set_data_line(clocks[port], 1);
        pcf8583_set_clk_line(clocks[port], 1);
    } else {
        // The save setting is read here, when the chip goes away, so changing it while the clock
        // runs still takes effect.
        pcf8583_destroy(clocks[port], save_clock);
        clocks[port] = nullptr;
    }
    enabled[port] = on;
    return 0;
}

void tape_rtc_shutdown(void)
{
    for (int port = 0; port < PORTS; ++port) {
        if (clocks[port] != nullptr) {
            pcf8583_destroy(clocks[port], save_clock);
            clocks[port] = nullptr;
            // Cleared together with the pointer: otherwise a later enable would see no change and
            // create no chip.
            enabled[port] = 0;
        }
    }
}

void tape_rtc_set_motor(int port, int flag)
{
    if (port < 0 || port >= PORTS || clocks[port] == nullptr) {
        return;
    }
    motor_line[port] = (uint8_t)(flag ? 1 : 0);
    pcf8583_set_data_line(clocks[port], flag ? 0 : 1);
    report_sense(port);
}

void tape_rtc_toggle_write_bit(int port, int write_bit)
{
    if (port < 0 || port >= PORTS || clocks[port] == nullptr) {
        return;
    }
    pcf8583_set_clk_line(clocks[port], write_bit ? 1 : 0);
    report_sense(port);
}

int tape_rtc_snapshot_write(int port, snapshot_t *s, int)
{
    snapshot_module_t *m = snapshot_module_create(s, SNAP_NAME, SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // This module holds only the motor state. The chip adds its own state to the snapshot after
    // the module is closed.
    bool ok = snapshot_module_write_byte(m, motor_line[port]) == 0;
    if (snapshot_module_close(m) < 0 || !ok || clocks[port] == nullptr) {
        return -1;
    }
    return pcf8583_write_snapshot(clocks[port], s);
}

int tape_rtc_snapshot_read(int port, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, SNAP_NAME, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, SNAP_MAJOR, SNAP_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t motor = 0;
    bool ok = snapshot_module_read_byte(m, &motor) == 0;
    // The snapshot does not create the chip, so the port must already be enabled or the read
    // fails.
    if (snapshot_module_close(m) < 0 || !ok || clocks[port] == nullptr) {
        return -1;
    }
    motor_line[port] = motor ? 1 : 0;
    return pcf8583_read_snapshot(clocks[port], s);
}

int set_save(int value, void *)
{
    save_clock = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"CPClockF83Save", 0, RES_SHARING_FIXED, 0, &save_clock, set_save, nullptr},
    RESOURCE_INT_LIST_END};

const tapeport_device_t tape_rtc_device = {
    "Tape RTC (PCF8583)", TAPEPORT_DEVICE_TYPE_RTC, TAPEPORT_MACHINE_ALL, TAPEPORT_PORT_ALL_MASK,
    tape_rtc_enable,      nullptr,                  tape_rtc_shutdown,    tape_rtc_set_motor,
    tape_rtc_toggle_write_bit, nullptr,             nullptr,              tape_rtc_snapshot_write,
    tape_rtc_snapshot_read};

}  // namespace

int tape_rtc_resources_init(void)
{
    if (tapeport_device_register(TAPEPORT_DEVICE_TAPE_RTC, &tape_rtc_device) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}
