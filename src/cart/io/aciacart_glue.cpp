// The ACIA cartridge's side of the machine: its settings and options, the
// I/O source in the I/O-1 or I/O-2 page and the snapshot module "Acia1".
#include <cstdint>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/io/aciacart.h"
#include "cart/io/aciacart_internal.h"
#include "cart/core/cart_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/rs232/rs232drv.h"

// The register range, name and id given here are only starting values, rewritten whenever the mode
// or base setting is applied. Settings drive everything: enabling registers this source and resets
// the chip, and a new mode or base takes the source out and puts it back. The enable and disable
// calls go through the setting as well, so its value and the registered source stay together.
// Loading a snapshot reads the whole module first and then commits it to the chip state shared
// with the ACIA core.
io_source_t acia_io_source = {"Swiftlink", IO_DETACH_RESOURCE, "Acia1Enable", 0xde00, 0xde03, 0x03,
                              1, acia_store, acia_read, acia_peek, acia_dump, -118, IO_PRIO_NORMAL,
                              0, IO_MIRROR_NONE};

namespace {

constexpr int kId = -117;

int enabled;
int base = 0xde00;
export_t entry = {"Turbo232", 0, 0, &acia_io_source, nullptr, kId};
// Null while unplugged; pull_out() needs the handle that plug_in() stored here.
io_source_list_t *list_item;

// One row per mode, indexed by acia.mode. The mask is also the distance from the first to the last
// register, so mode 2 at $DF00 covers $DF00-$DF07 and the others end at $DF03.
struct mode_row {
    const char *name;
    uint16_t mask;
    int cart_id;
};
const mode_row kModes[3] = {{"ACIA", 0x03, -119}, {"Swiftlink", 0x03, -118}, {"Turbo232", 0x07, -117}};

void apply_mode_and_base(void)
{
    const mode_row &m = kModes[acia.mode];
    acia_io_source.name = m.name;
    acia_io_source.address_mask = m.mask;
    acia_io_source.cart_id = m.cart_id;
    acia_io_source.start_address = (uint16_t)base;
    acia_io_source.end_address = (uint16_t)(base + m.mask);
}

int plug_in(void)
{
    // The export entry comes first because it can be refused; then no I/O source has been
    // registered that would need removing.
    if (export_add(&entry) < 0) {
        return -1;
    }
    list_item = io_source_register(&acia_io_source);
    return 0;
}

void pull_out(void)
{
    export_remove(&entry);
    io_source_unregister(list_item);
    list_item = nullptr;
}

int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    if (plug_in() < 0) {
        return -1;
    }
    // Set only once the plug-in has worked, so a refused cartridge stays off and the setting call
    // fails.
    enabled = 1;
    acia_reset();
    return 0;
}

void switch_off(void)
{
    // Makes a repeated switch-off harmless, such as a shutdown after a detach; list_item is null
    // by then.
    if (!enabled) {
        return;
    }
    // The host device is closed, the alarms stop and the line is let go.
    acia_reset();
    pull_out();
    enabled = 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    if (value) {
        return switch_on();
    }
    switch_off();
    return 0;
}

int set_device(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 3) {
        return -1;
    }
    if (acia.fd >= 0) {
        log_error(LOG_DEFAULT, "acia_set_device(): Device open, change effective only after close!");
    }
    // An open device goes on being used; the new number counts at the next open.
    acia.device = value;
    return 0;
}

int set_irq(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 2) {
        return -1;
    }
    acia_change_irq_type(value);
    return 0;
}

// Re-registers the source with the current mode and base, resetting the chip.
void replug(void)
{
    // While the cartridge is off, only the table is updated, ready for the next plug_in().
    if (!enabled) {
        apply_mode_and_base();
        return;
    }
    // The source leaves the I/O list before its range and mask change, and comes back with the new
    // ones.
    pull_out();
    apply_mode_and_base();
    plug_in();
    acia_reset();
}

int set_mode(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 2) {
        return -1;
    }
    acia.mode = value;
    replug();
    // While unplugged replug() does not reset the chip, so the character time for the new mode has
    // to be computed here.
    acia_update_timing();
    return 0;
}

int set_base(int value, void *param)
{
    (void)param;
    // $FFFF is accepted as a request for the default base.
    if (value == 0xffff) {
        value = 0xde00;
    }
    if (value != 0xde00 && value != 0xdf00) {
        return -1;
    }
    base = value;
    replug();
    return 0;
}

const resource_int_t device_resources[] = {
    {"Acia1Dev", 1, RES_SHARING_LOCAL, 0, &acia.device, set_device, nullptr},
    RESOURCE_INT_LIST_END};

const resource_int_t cart_resources[] = {
    {"Acia1Enable", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"Acia1Irq", 1, RES_SHARING_LOCAL, 0, &acia.irq_type, set_irq, nullptr},
    {"Acia1Mode", 1, RES_SHARING_LOCAL, 0, &acia.mode, set_mode, nullptr},
    {"Acia1Base", 0xde00, RES_SHARING_FIXED, 0xde00, &base, set_base, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-acia1base", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Acia1Base", nullptr,
     "<Base address>", "Set the base address of the ACIA cartridge. (0xDE00, 0xDF00)", nullptr},
    {"-acia1irq", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Acia1Irq", nullptr,
     "<interrupt>", "Set the ACIA interrupt (0: None, 1: NMI, 2: IRQ)", nullptr},
    {"-acia1mode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Acia1Mode", nullptr,
     "<Mode>", "Set the ACIA mode (0: Normal, 1: Swiftlink, 2: Turbo232)", nullptr},
    {"-myaciadev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Acia1Dev", nullptr,
     "<0-3>", "Specify RS232 device this ACIA should work on", nullptr},
    CMDLINE_LIST_END};

constexpr uint8_t kSnapMajor = 1;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "Acia1";

// Zero is reserved for an alarm that is off, so one that is already due is stored as 1. At clock
// 1000 an alarm for 1513 gives 513, and one for 1000 gives 1.
uint64_t cycles_until(bool active, uint64_t clk)
{
    return active && clk > maincpu_clock ? clk - maincpu_clock : (active ? 1 : 0);
}

// Holds a module's values until all have been read and checked. Due times are relative to the
// clock, so they remain valid when the clock differs on loading.
struct Stored {
    uint8_t txdata = 0, rxdata = 0, status = 0, cmd = 0, ctrl = 0, in_tx = 0;
    uint64_t tx_due = 0, rx_due = 0;
};

// The reads must follow the order used by aciacart_snapshot_write_module(), since the fields carry
// no names.
int read_stored(snapshot_module_t *m, Stored &st)
{
    if (snapshot_module_read_byte(m, &st.txdata) < 0 || snapshot_module_read_byte(m, &st.rxdata) < 0
        || snapshot_module_read_byte(m, &st.status) < 0 || snapshot_module_read_byte(m, &st.cmd) < 0
        || snapshot_module_read_byte(m, &st.ctrl) < 0 || snapshot_module_read_byte(m, &st.in_tx) < 0
        || snapshot_module_read_qword(m, &st.tx_due) < 0
        || snapshot_module_read_qword(m, &st.rx_due) < 0) {
        return -1;
    }
    // The transmitter has three states; an alarm further away than a
    // character at the slowest rate never comes from this chip.
    const uint64_t far = 1ull << 32;
    return st.in_tx <= 2 && st.tx_due < far && st.rx_due < far ? 0 : -1;
}

void commit(const Stored &st)
{
    acia.txdata = st.txdata;
    acia.rxdata = st.rxdata;
    // Bit 7 is stripped because the interrupt has its own flag; it is raised again just below,
    // which also asserts the configured line.
    acia.status = (uint8_t)(st.status & 0x7f);
    acia.cmd = st.cmd;
    acia.ctrl = st.ctrl;
    if (st.status & 0x80) {
        acia_raise_irq();
    }
    // The host connection follows the saved DTR bit: opened if it is needed and closed if not,
    // except that an ip232 device stays open.
    if ((acia.cmd & 1) && acia.fd < 0) {
        acia.fd = rs232drv_open(acia.device);
        acia_set_output_lines();
    } else if (!(acia.cmd & 1) && acia.fd >= 0 && !acia_device_is_ip232()) {
        rs232drv_close(acia.fd);
        acia.fd = -1;
    }
    // The word mask and character time are not in the module and are derived from the restored
    // registers. This and the line update above may start alarms of their own, so the saved alarm
    // times have to be applied afterwards.
    acia_update_timing();
    acia.in_tx = st.in_tx;
    if (st.tx_due != 0) {
        acia_set_alarm_tx(maincpu_clock + st.tx_due);
    } else {
        acia_unset_alarm_tx();
    }
    if (st.rx_due != 0) {
        // The receive set function does not touch this flag; without it the handler would stop
        // after a single poll.
        acia.alarm_active_rx = true;
        acia_set_alarm_rx(maincpu_clock + st.rx_due);
    } else {
        acia.alarm_active_rx = false;
        acia_unset_alarm_rx();
    }
}

}  // namespace

int aciacart_resources_init(void)
{
    // All chip state returns to its defaults before the settings are registered, as they point
    // into this structure. Interrupt type 1, the NMI, matches the default of its setting.
    acia = acia_state_t{};
    acia.irq_type = 1;
    apply_mode_and_base();
    if (resources_register_int(device_resources) < 0) {
        return -1;
    }
    return resources_register_int(cart_resources);
}

int aciacart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void aciacart_resources_shutdown(void)
{
    switch_off();
}

void aciacart_init(void)
{
    acia_alarms_init();
}

void aciacart_reset(void)
{
    acia_reset();
}

int aciacart_cart_enabled(void)
{
    return enabled;
}

int aciacart_enable(void)
{
    // Going through the setting runs set_enabled(), which registers the source and resets the
    // chip.
    return resources_set_int("Acia1Enable", 1) < 0 ? -1 : 0;
}

int aciacart_disable(void)
{
    return resources_set_int("Acia1Enable", 0);
}

void aciacart_detach(void)
{
    resources_set_int("Acia1Enable", 0);
}

int aciacart_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_byte(m, acia.txdata) < 0
              || snapshot_module_write_byte(m, acia.rxdata) < 0
              || snapshot_module_write_byte(m, acia_status_value()) < 0
              || snapshot_module_write_byte(m, acia.cmd) < 0 || snapshot_module_write_byte(m, acia.ctrl) < 0
              || snapshot_module_write_byte(m, (uint8_t)acia.in_tx) < 0
              || snapshot_module_write_qword(m, cycles_until(acia.alarm_active_tx, acia.alarm_clk_tx)) < 0
              || snapshot_module_write_qword(m, cycles_until(acia.alarm_active_rx, acia.alarm_clk_rx)) < 0;
    // The close comes first in the test, so the module is closed even after a failed write.
    return snapshot_module_close(m) < 0 || bad ? -1 : 0;
}

int aciacart_snapshot_read_module(snapshot_t *s)
{
    // The old alarms and interrupt are stopped before anything is read, so none of them can fire
    // into the restored state.
    acia_unset_alarm_tx();
    acia_unset_alarm_rx();
    acia.alarm_active_rx = false;
    acia_release_irq();
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        // A missing or invalid module switches the cartridge off, which also closes the host
        // device.
        resources_set_int("Acia1Enable", 0);
        return -1;
    }
    Stored st;
    int bad = read_stored(m, st);
    snapshot_module_close(m);
    if (bad < 0) {
        resources_set_int("Acia1Enable", 0);
        return -1;
    }
    if (!enabled) {
        // Plugged in directly, without the reset that switching on through the setting would
        // bring; commit() sets the registers and alarms itself.
        if (plug_in() < 0) {
            return -1;
        }
        enabled = 1;
    }
    commit(st);
    return 0;
}
