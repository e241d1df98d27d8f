// DS12C887 RTC cartridge: a two-byte window on the clock chip. The clock is
// created from "okra.rtc" whenever the cartridge is switched on and written
// back (with "DS12C887RTCSave", when it changed) whenever it is switched off,
// its run mode or its base changes, and at exit. With the halted run mode the
// clock starts stopped until the program first touches it.
#include "cart/io/ds12c887rtc.h"

#include <cstdint>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "chips/rtc/ds12c887.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Connects a clock chip to two I/O addresses, the even one selecting a chip register and the odd
// one carrying its data. The chip object lives from switch_on to switch_off, and the setters for
// the base and the run mode go through that pair, so a change of either while the cartridge is on
// destroys the clock and creates it again. The I/O functions use the shared clock pointer without
// a test, so they depend on the cartridge being on. A snapshot holds the base in its own module,
// followed by the state the chip writes itself.
constexpr int kId = -113;
constexpr const char *kDevice = "DS12C887";

int enabled;
int base = 0xde00;
int run_mode = 1;
int save;
// Set by the first data read or by a write to either address, and not cleared again, not even when
// the clock is created anew.
bool accessed;
rtc_ds12c887_t *clock;
io_source_list_t *list_item;

void rtc_store(uint16_t addr, uint8_t value)
{
    accessed = true;
    // Bit 0 is enough to tell the two registers apart because the accepted bases are all even.
    if (addr & 1) {
        ds12c887_write(clock, value);
    } else {
        ds12c887_set_address(clock, value);
    }
}

// Declared ahead because device needs its address, while its body sets a field of device.
uint8_t rtc_read(uint16_t addr);

int rtc_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return ds12c887_dump(clock);
}

io_source_t device = {"DS12C887 Real Time Clock", IO_DETACH_RESOURCE, "DS12C887RTC", 0xde00, 0xde01,
                      0xff, 0, rtc_store, rtc_read, rtc_read, rtc_dump, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};
export_t entry = {"DS12C887 Real Time Clock", 0, 0, &device, nullptr, kId};

// The address register cannot be read: the bus keeps what else drives it.
// The monitor's peek is this read too: it counts as the program touching the
// clock, and a peek of register C clears its flags.
uint8_t rtc_read(uint16_t addr)
{
    if (!(addr & 1)) {
        device.io_source_valid = 0;
        return 0;
    }
    accessed = true;
    device.io_source_valid = 1;
    return ds12c887_read(clock);
}

int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    // A refused export returns before the clock exists, so there is nothing to release.
    if (export_add(&entry) < 0) {
        return -1;
    }
    list_item = io_source_register(&device);
    clock = ds12c887_init(kDevice);
    // Halted mode stops the oscillator just while the program has not touched the clock. After an
    // access, a clock created again by a change of base, for example, is not stopped here.
    if (!run_mode && !accessed) {
        ds12c887_stop_oscillator(clock);
    }
    enabled = 1;
    return 0;
}

void switch_off(void)
{
    if (!enabled) {
        return;
    }
    export_remove(&entry);
    // The I/O source goes before the clock, so no access can arrive with the object already
    // destroyed. The save setting is handed over at this point, which makes its value at
    // switch-off the one that counts.
    io_source_unregister(list_item);
    list_item = nullptr;
    ds12c887_destroy(clock, save);
    clock = nullptr;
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

bool base_valid(int b)
{
    return b == 0xd500 || b == 0xd600 || b == 0xd700 || b == 0xde00 || b == 0xdf00;
}

int set_base(int value, void *param)
{
    (void)param;
    if (value == base) {
        return 0;
    }
    bool was_on = enabled != 0;
    // This runs before the check, so a refused base leaves the cartridge off with the old base
    // still stored. was_on is read first because switch_off clears enabled.
    switch_off();
    if (!base_valid(value)) {
        return -1;
    }
    device.start_address = (uint16_t)value;
    device.end_address = (uint16_t)(value + 1);
    // The export entry has places for the $DE00 and $DF00 pages alone. At $D600 both pointers are
    // null, and the device is reached through its I/O source at $D600-$D601.
    entry.io1 = value == 0xde00 ? &device : nullptr;
    entry.io2 = value == 0xdf00 ? &device : nullptr;
    base = value;
    if (was_on) {
        switch_on();
    }
    return 0;
}

int set_run_mode(int value, void *param)
{
    (void)param;
    run_mode = value ? 1 : 0;
    // The mode is looked at when the clock is created, so a running cartridge is switched off and
    // on to apply it. This happens even when the value is the same as before.
    if (enabled) {
        switch_off();
        switch_on();
    }
    return 0;
}

int set_save(int value, void *param)
{
    (void)param;
    // Nothing is written here; the flag waits for the next switch_off.
    save = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"DS12C887RTC", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"DS12C887RTCbase", 0xde00, RES_SHARING_LOCAL, 0, &base, set_base, nullptr},
    {"DS12C887RTCRunMode", 1, RES_SHARING_LOCAL, 0, &run_mode, set_run_mode, nullptr},
    {"DS12C887RTCSave", 0, RES_SHARING_FIXED, 0, &save, set_save, nullptr},
    RESOURCE_INT_LIST_END};

// Builds a row for an option without a parameter that puts a fixed number into a setting; the
// halted and running options share one setting, with 0 and 1.
#define RTC_SWITCH(name, setting, value, text)                                                  \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,                \
     (resource_value_t)(value), nullptr, text, nullptr}

const cmdline_option_t cmdline_options[] = {
    RTC_SWITCH("-ds12c887rtc", "DS12C887RTC", 1, "Enable the DS12C887 RTC cartridge"),
    RTC_SWITCH("+ds12c887rtc", "DS12C887RTC", 0, "Disable the DS12C887 RTC cartridge"),
    RTC_SWITCH("-ds12c887rtchalted", "DS12C887RTCRunMode", 0,
               "Set the RTC oscillator to 'halted'"),
    RTC_SWITCH("-ds12c887rtcrunning", "DS12C887RTCRunMode", 1,
               "Set the RTC oscillator to 'running'"),
    RTC_SWITCH("-ds12c887rtcsave", "DS12C887RTCSave", 1,
               "Enable saving of the DS12C887 RTC data when changed."),
    RTC_SWITCH("+ds12c887rtcsave", "DS12C887RTCSave", 0,
               "Disable saving of the DS12C887 RTC data when changed."),
    {"-ds12c887rtcbase", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "DS12C887RTCbase", nullptr, "<Base address>",
     "Base address of the DS12C887 RTC cartridge. (0xD500/0xD600/0xD700/0xDE00/0xDF00)", nullptr},
    CMDLINE_LIST_END};

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTDS12C887RTC";

}  // namespace

int ds12c887rtc_resources_init(void)
{
    return resources_register_int(resources_int);
}

int ds12c887rtc_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ds12c887rtc_resources_shutdown(void)
{
    // Switching off here is what gives a clock still running at exit its chance to be saved.
    switch_off();
}

int ds12c887rtc_cart_enabled(void)
{
    return enabled;
}

void ds12c887rtc_reset(void)
{
    // The clock is null while the cartridge is off, and a machine reset can come then too.
    if (clock != nullptr) {
        ds12c887_reset(clock);
    }
}

int ds12c887rtc_enable(void)
{
    return resources_set_int("DS12C887RTC", 1) < 0 ? -1 : 0;
}

int ds12c887rtc_disable(void)
{
    return resources_set_int("DS12C887RTC", 0);
}

void ds12c887rtc_detach(void)
{
    resources_set_int("DS12C887RTC", 0);
}

int ds12c887rtc_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    int bad = snapshot_module_write_dword(m, (uint32_t)base) < 0;
    // The module is closed before anything else is tested, and before the clock writes its own
    // data to the snapshot. With the cartridge off there is no clock to store, so the write fails.
    if (snapshot_module_close(m) < 0 || bad || clock == nullptr) {
        return -1;
    }
    return ds12c887_snapshot_write(clock, s);
}

int ds12c887rtc_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint32_t b = 0;
    int bad = snapshot_module_read_dword(m, &b) < 0;
    snapshot_module_close(m);
    // The upper limit is tested before the value becomes an int, so 0x1DE00 is refused here and
    // the cartridge stays as it was.
    if (bad || b > 0xffff) {
        return -1;
    }
    // The base is set anew even when it equals the current one.
    int old = base;
    // No base equals -1, so set_base cannot return early and the addresses and export pages are
    // set again.
    base = -1;
    if (resources_set_int("DS12C887RTCbase", (int)b) < 0) {
        // This brings back the number alone: set_base has already switched the cartridge off by
        // the time it refuses a base.
        base = old;
        return -1;
    }
    // Switching on creates the clock that the chip's state is then read into; if the cartridge is
    // already on, this keeps the existing one.
    if (resources_set_int("DS12C887RTC", 1) < 0) {
        return -1;
    }
    if (ds12c887_snapshot_read(clock, s) < 0) {
        // The clock may be partly loaded by now, so the cartridge is switched off instead of
        // running on with it.
        resources_set_int("DS12C887RTC", 0);
        return -1;
    }
    return 0;
}
