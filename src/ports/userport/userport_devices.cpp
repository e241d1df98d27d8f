// The small user-port devices: the 4-bit and 8-bit stereo samplers, the DAC
// and the DigiMAX as sound chips, the DS1307 clock and the I/O simulation
// whose outside the monitor sets.
#include <array>

#include "c64/bus/c64bus.h"
#include "chips/rtc/ds1307.h"
#include "chips/rtc/rtc_digit.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/userport/userport.h"
#include "ports/rs232/rsuser.h"
#include "ports/userport/userport_internal.h"
#include "ports/userport/wic64.h"
#include "sound/sampler.h"
#include "sound/sound.h"
#include "sound/sound_dac_voices.h"



namespace {

enum { TYPE_AUDIO = 5, TYPE_SAMPLER = 6, TYPE_RTC = 7, TYPE_IO_SIM = 9 };

// A module of plain bytes; version checked, all fields read or none.
int write_bytes(snapshot_s *s, const char *name, uint8_t minor, std::initializer_list<uint8_t *> f)
{
    snapshot_module_t *m = snapshot_module_create(s, name, 0, minor);
    if (m == nullptr) {
        return -1;
    }
    for (uint8_t *b : f) {
        if (snapshot_module_write_byte(m, *b) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    return snapshot_module_close(m);
}

// Collects the bytes in a local buffer and copies them to the targets only after the whole list
// has arrived, so a module that ends early leaves the device as it was. The list also fixes the
// byte order, so it has to match the one given to write_bytes. The buffer holds at most 16 fields;
// the DigiMAX, with nine, has the longest list here.
int read_bytes(snapshot_s *s, const char *name, uint8_t minor, std::initializer_list<uint8_t *> f)
{
    snapshot_module_t *m = snapshot_module_open_upto(s, name, 0, minor);
    if (m == nullptr) {
        return -1;
    }
    std::array<uint8_t, 16> got{};
    size_t n = 0;
    for (size_t i = 0; i < f.size(); i++) {
        if (snapshot_module_read_byte(m, &got[n++]) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    snapshot_module_close(m);
    n = 0;
    for (uint8_t *b : f) {
        *b = got[n++];
    }
    return 0;
}

// --- 4-bit sampler (PA2 low: the sample's upper nibble on PB4-PB7) ---

// A sampler that was refused the host input (another device holds it)
// keeps working on what the input delivers, and at its release leaves the
// other device's hold alone.
struct sampler_hold_t {
    bool held = false;

    // A refusal is only remembered, not reported, so plugging the device in succeeds either way.
    // Call it once per plug-in: a second call would overwrite held and could lose a hold that
    // still has to be given back.
    void take(int channels, const char *owner) { held = sampler_start(channels, owner) == 0; }
    void release(void)
    {
        if (held) {
            sampler_stop();
            held = false;
        }
    }
};

struct {
    uint8_t active = 0;
    // Starts high, so port reads pass through until the program pulls PA2 low.
    uint8_t pa2 = 1;
    sampler_hold_t hold;
} s4;

int s4_enable(int on)
{
    // Keeps take and release in pairs when the same state is set twice. The comparison is numeric,
    // so on has to be 0 or 1.
    if (on == s4.active) {
        return 0;
    }
    if (on) {
        s4.hold.take(SAMPLER_OPEN_MONO, "4bit userport sampler");
    } else {
        s4.hold.release();
    }
    s4.active = (uint8_t)on;
    return 0;
}

void s4_store_pa2(uint8_t v)
{
    s4.pa2 = v & 1;
}

// With PA2 high the device leaves the port value alone. With PA2 low a sample of 0xa7 reads as
// 0xa0: the sample's lower nibble is dropped and PB0-PB3 read 0.
uint8_t s4_read_pbx(uint8_t orig)
{
    return s4.pa2 ? orig : (uint8_t)(sampler_get_sample(SAMPLER_CHANNEL_DEFAULT) & 0xf0);
}

// --- 8-bit stereo sampler (PA3 selects the channel) ---

struct {
    uint8_t active = 0;
    // High selects channel 1, low channel 2.
    uint8_t pa3 = 1;
    sampler_hold_t hold;
} s8;

int s8_enable(int on)
{
    if (on == s8.active) {
        return 0;
    }
    if (on) {
        s8.hold.take(SAMPLER_OPEN_STEREO, "8bit userport stereo sampler");
    } else {
        s8.hold.release();
    }
    s8.active = (uint8_t)on;
    return 0;
}

void s8_store_pa3(uint8_t v)
{
    s8.pa3 = v & 1;
}

// The sampler drives all eight lines, so the value already on the port plays no part in the
// result.
uint8_t s8_read_pbx(uint8_t)
{
    return sampler_get_sample(s8.pa3 ? SAMPLER_CHANNEL_1 : SAMPLER_CHANNEL_2);
}

int s8_write(snapshot_s *s)
{
    return write_bytes(s, "UP8BSS", 1, {&s8.pa3});
}

int s8_read(snapshot_s *s)
{
    return read_bytes(s, "UP8BSS", 1, {&s8.pa3});
}

// --- DAC and DigiMAX, each a sound chip of its own ---

sound_dac_voices_t dac = {1, 128};
// The chip is tied to its voices by a template argument, so the voices must be an object of static
// storage and each chip needs its own.
sound_chip_t dac_chip = sound_dac_voices_chip<dac>(1);
// Set by userport_dac_sound_init. Stores are addressed relative to it, so the chip has to be
// registered before the device is used.
uint16_t dac_base = 0;

// Only switches the chip's output flag. The chip stays registered, and the latch keeps its last
// value while the device is unplugged.
int dac_enable(int on)
{
    dac_chip.chip_enabled = on ? 1 : 0;
    return 0;
}

// The value goes two ways: into the latch, which is what the snapshot saves, and to the sound
// engine as a store to register 0 of this chip.
void dac_store_pbx(uint8_t v, int)
{
    dac.latch[0] = v;
    sound_store(dac_base, v, 0);
}

int dac_write(snapshot_s *s)
{
    return write_bytes(s, "UPDAC", 1, {&dac.latch[0], &dac.level[0]});
}

int dac_read_snapshot(snapshot_s *s)
{
    return read_bytes(s, "UPDAC", 1, {&dac.latch[0], &dac.level[0]});
}

struct {
    uint8_t lines = 3;  // bit 0 PA2, bit 1 PA3
    uint16_t base = 0;
} digimax;
sound_dac_voices_t digimax_voices = {4, 64};
sound_chip_t digimax_chip = sound_dac_voices_chip<digimax_voices>(4);

int digimax_enable(int on)
{
    digimax_chip.chip_enabled = on ? 1 : 0;
    return 0;
}

// Replaces bit 0 and keeps PA3's bit, as the two lines arrive in separate calls.
void digimax_store_pa2(uint8_t v)
{
    digimax.lines = (uint8_t)((digimax.lines & 2) | (v & 1));
}

void digimax_store_pa3(uint8_t v)
{
    digimax.lines = (uint8_t)((digimax.lines & 1) | ((v & 1) << 1));
}

void digimax_store_pbx(uint8_t v, int)
{
    // PA3 is the high bit of the converter number and PA2, inverted, the low one. Both lines high
    // give 3 ^ 1 = 2, PA2 alone low gives 3, PA3 alone low gives 0 and both low give 1. The result
    // indexes a latch for four voices, so lines must stay within 0 to 3.
    int converter = digimax.lines ^ 1;
    digimax_voices.latch[converter] = v;
    sound_store((uint16_t)(digimax.base + converter), v, 0);
}

int digimax_write(snapshot_s *s)
{
    sound_dac_voices_t &d = digimax_voices;
    return write_bytes(s, "UPDIGIMAX", 1, {&digimax.lines, &d.latch[0], &d.latch[1], &d.latch[2],
                                           &d.latch[3], &d.level[0], &d.level[1], &d.level[2],
                                           &d.level[3]});
}

int digimax_read_snapshot(snapshot_s *s)
{
    sound_dac_voices_t &d = digimax_voices;
    // Read into a local so that it can be cut to two bits before it becomes the line state;
    // digimax_store_pbx uses that state as an index.
    uint8_t lines = digimax.lines;
    if (read_bytes(s, "UPDIGIMAX", 1, {&lines, &d.latch[0], &d.latch[1], &d.latch[2], &d.latch[3],
                                       &d.level[0], &d.level[1], &d.level[2], &d.level[3]}) < 0) {
        return -1;
    }
    digimax.lines = lines & 3;
    return 0;
}

// --- 58321A clock: PB0-PB3 data, PB4 address strobe, PB5 read, PB6 write ---

struct {
    uint8_t active = 0;
    rtc_58321a_t *clock = nullptr;
    uint8_t read_enable = 0;
    int save = 0;
} r58;

// The clock exists only while the device is plugged in, and the other operations test the pointer
// for that. Unplugging hands the save flag to the destroy call, so the flag's value at that moment
// is the one that counts.
int r58_enable(int on)
{
    if (on == r58.active) {
        return 0;
    }
    if (on) {
        r58.clock = rtc58321a_init("USER");
    } else {
        rtc58321a_destroy(r58.clock, r58.save);
        r58.clock = nullptr;
    }
    r58.active = (uint8_t)on;
    return 0;
}

void r58_store_pbx(uint8_t v, int)
{
    if (r58.clock == nullptr) {
        return;
    }
    // The strobes are levels, tested on each store, and the address is set before any write so
    // that a store with both bits uses the new address. For example 0x13 selects register 3, and a
    // following 0x47 writes 7 to it.
    if (v & 0x10) {
        rtc58321a_set_address(r58.clock, v & 0x0f);
    }
    r58.read_enable = (v >> 5) & 1;
    if (v & 0x40) {
        rtc58321a_write(r58.clock, v & 0x0f);
    }
}

// Without PB5 set by the last store the four data lines read high. PB4-PB7 read 0 in either case.
uint8_t r58_read_pbx(uint8_t)
{
    if (r58.clock == nullptr || !r58.read_enable) {
        return 0x0f;
    }
    return rtc58321a_read(r58.clock) & 0x0f;
}

// The device's own bytes come first and the clock chip's module second; r58_read expects the same
// order. Without a clock the write fails.
int r58_write(snapshot_s *s)
{
    uint8_t save = (uint8_t)r58.save;
    if (write_bytes(s, "UP_RTC_58321A", 1, {&r58.read_enable, &save}) < 0) {
        return -1;
    }
    return r58.clock != nullptr ? rtc58321a_snapshot_write(r58.clock, s) : -1;
}

// The clock must already exist, so the device has to be enabled before its snapshot is read. The
// line state and save flag are taken over only after both modules have loaded.
int r58_read(snapshot_s *s)
{
    uint8_t enable = 0, save = 0;
    if (read_bytes(s, "UP_RTC_58321A", 1, {&enable, &save}) < 0 || r58.clock == nullptr
        || rtc58321a_snapshot_read(r58.clock, s) < 0) {
        return -1;
    }
    r58.read_enable = enable & 1;
    r58.save = save ? 1 : 0;
    return 0;
}

int set_r58_save(int v, void *)
{
    r58.save = v ? 1 : 0;
    return 0;
}

// --- DS1307 clock on PB0 (data) and PB1 (clock) ---

struct {
    uint8_t active = 0;
    rtc_ds1307_t *clock = nullptr;
    uint8_t data = 1, clk = 1;
    int save = 0;
} ds;

int ds_enable(int on)
{
    if (on == ds.active) {
        return 0;
    }
    if (on) {
        // The two-wire bus idles with both lines high. The remembered levels are set to the same
        // state, because ds_store_pbx passes on changes only and would otherwise miss or invent an
        // edge.
        ds.clock = ds1307_init("USERDS1307");
        ds1307_set_data_line(ds.clock, 1);
        ds1307_set_clk_line(ds.clock, 1);
        ds.data = ds.clk = 1;
    } else {
        ds1307_destroy(ds.clock, ds.save);
        ds.clock = nullptr;
    }
    ds.active = (uint8_t)on;
    return 0;
}

void ds_store_pbx(uint8_t v, int)
{
    if (ds.clock == nullptr) {
        return;
    }
    uint8_t data = v & 1, clk = (v >> 1) & 1;
    // Data goes before clock, so when one store changes both, the chip sees the data edge at the
    // old clock level. This matters on this bus, where data falling while the clock is high is a
    // start condition: going from 3 to 0 gives that start and then the falling clock.
    if (data != ds.data) {
        ds1307_set_data_line(ds.clock, data);
        ds.data = data;
    }
    if (clk != ds.clk) {
        ds1307_set_clk_line(ds.clock, clk);
        ds.clk = clk;
    }
}

uint8_t ds_read_pbx(uint8_t)
{
    if (ds.clock == nullptr) {
        return 0;
    }
    // Bit 0 comes from the chip, which may hold the line low itself, and bit 1 returns the clock
    // level last stored. PB2-PB7 read 0.
    return (uint8_t)((ds1307_read_data_line(ds.clock) & 1) | (ds.clk << 1));
}

int ds_write(snapshot_s *s)
{
    uint8_t save = (uint8_t)ds.save;
    if (write_bytes(s, "UPRTCDS1307", 1, {&ds.data, &ds.clk, &save}) < 0) {
        return -1;
    }
    return ds.clock != nullptr ? ds1307_write_snapshot(ds.clock, s) : -1;
}

// Like the 58321A's, this needs an enabled device and changes the remembered lines only after the
// chip's module has loaded.
int ds_read(snapshot_s *s)
{
    uint8_t data = 1, clk = 1, save = 0;
    if (read_bytes(s, "UPRTCDS1307", 1, {&data, &clk, &save}) < 0 || ds.clock == nullptr
        || ds1307_read_snapshot(ds.clock, s) < 0) {
        return -1;
    }
    ds.data = data & 1;
    ds.clk = clk & 1;
    ds.save = save ? 1 : 0;
    return 0;
}

int set_ds_save(int v, void *)
{
    ds.save = v ? 1 : 0;
    return 0;
}

// --- I/O simulation ---

struct {
    uint8_t active = 0;
    // The names are from the computer's side: in is what it reads and out is what it wrote. The pa
    // bytes keep PA2 in bit 2 and PA3 in bit 3.
    uint8_t pb_in = 0, pb_out = 0, pa_in = 0, pa_out = 0;
} io;

int io_enable(int on)
{
    // Clears the lines only on a change from off to on; enabling an active device again keeps
    // them.
    if (on && !io.active) {
        io.pb_in = io.pb_out = io.pa_in = io.pa_out = 0;
    }
    io.active = (uint8_t)on;
    return 0;
}

uint8_t io_read_pbx(uint8_t)
{
    return io.pb_in;
}

void io_store_pbx(uint8_t v, int)
{
    io.pb_out = v;
}

uint8_t io_read_pa2(uint8_t)
{
    return (io.pa_in >> 2) & 1;
}

uint8_t io_read_pa3(uint8_t)
{
    return (io.pa_in >> 3) & 1;
}

void io_store_pa2(uint8_t v)
{
    // Changes bit 2 only, so PA3's level in bit 3 survives: 0x08 with PA2 going high becomes 0x0c.
    io.pa_out = (uint8_t)((io.pa_out & ~4) | ((v & 1) << 2));
}

void io_store_pa3(uint8_t v)
{
    io.pa_out = (uint8_t)((io.pa_out & ~8) | ((v & 1) << 3));
}

int io_write(snapshot_s *s)
{
    return write_bytes(s, "UPIOSIM", 2, {&io.pb_out, &io.pb_in, &io.pa_out, &io.pa_in});
}

int io_read(snapshot_s *s)
{
    return read_bytes(s, "UPIOSIM", 2, {&io.pb_out, &io.pb_in, &io.pa_out, &io.pa_in});
}

// Starts from an all-null descriptor. userport_devices_register reuses one variable for several
// devices, and this keeps one device's operations from carrying over into the next.
userport_device_t device(const char *name, int type)
{
    userport_device_t d{};
    d.name = name;
    d.device_type = type;
    return d;
}

}  // namespace

void userport_dac_sound_init(void)
{
    dac_base = sound_chip_register(&dac_chip);
}

void userport_digimax_sound_init(void)
{
    digimax.base = sound_chip_register(&digimax_chip);
}

// Takes effect even while the simulation is unplugged, but the next plug-in clears the value
// again.
void userport_io_sim_set_pbx_in(uint8_t value)
{
    io.pb_in = value;
}

uint8_t userport_io_sim_get_pbx_out(void)
{
    return io.pb_out;
}

int userport_devices_register(void)
{
    if (rsuser_resources_init() < 0 || userport_joystick_register() < 0) {
        return -1;
    }
    userport_device_t d = device("Userport DAC", TYPE_AUDIO);
    d.enable = dac_enable;
    d.store_pbx = dac_store_pbx;
    d.snapshot_write = dac_write;
    d.snapshot_read = dac_read_snapshot;
    if (userport_device_register(USERPORT_DEVICE_DAC, &d) < 0) {
        return -1;
    }
    d = device("Userport DigiMAX", TYPE_AUDIO);
    d.enable = digimax_enable;
    d.store_pbx = digimax_store_pbx;
    d.store_pa2 = digimax_store_pa2;
    d.store_pa3 = digimax_store_pa3;
    d.needs_pc = 1;
    d.snapshot_write = digimax_write;
    d.snapshot_read = digimax_read_snapshot;
    if (userport_device_register(USERPORT_DEVICE_DIGIMAX, &d) < 0) {
        return -1;
    }
    d = device("Userport 4bit sampler", TYPE_SAMPLER);
    d.enable = s4_enable;
    d.read_pbx = s4_read_pbx;
    d.store_pa2 = s4_store_pa2;
    if (userport_device_register(USERPORT_DEVICE_4BIT_SAMPLER, &d) < 0) {
        return -1;
    }
    d = device("Userport 8bit stereo sampler", TYPE_SAMPLER);
    d.enable = s8_enable;
    d.read_pbx = s8_read_pbx;
    d.store_pa3 = s8_store_pa3;
    d.needs_pc = 1;
    d.snapshot_write = s8_write;
    d.snapshot_read = s8_read;
    if (userport_device_register(USERPORT_DEVICE_8BSS, &d) < 0) {
        return -1;
    }
    d = device("Userport RTC (RTC58321A)", TYPE_RTC);
    d.enable = r58_enable;
    d.read_pbx = r58_read_pbx;
    d.store_pbx = r58_store_pbx;
    d.snapshot_write = r58_write;
    d.snapshot_read = r58_read;
    const resource_int_t r58_settings[] = {
        {"UserportRTC58321aSave", 0, RES_SHARING_FIXED, 0, &r58.save, set_r58_save, nullptr},
        {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    // The setting works directly on r58.save, which the clock receives when it is destroyed, so it
    // can be changed while the device is plugged in.
    if (userport_device_register(USERPORT_DEVICE_RTC_58321A, &d) < 0
        || resources_register_int(r58_settings) < 0) {
        return -1;
    }
    d = device("Userport RTC (DS1307)", TYPE_RTC);
    d.enable = ds_enable;
    d.read_pbx = ds_read_pbx;
    d.store_pbx = ds_store_pbx;
    d.snapshot_write = ds_write;
    d.snapshot_read = ds_read;
    const resource_int_t ds_settings[] = {
        {"UserportRTCDS1307Save", 0, RES_SHARING_FIXED, 0, &ds.save, set_ds_save, nullptr},
        {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    if (userport_device_register(USERPORT_DEVICE_RTC_DS1307, &d) < 0
        || resources_register_int(ds_settings) < 0) {
        return -1;
    }
    if (parallel_cable_userport_register() < 0) {
        return -1;
    }
    d = device("Userport I/O Simulation", TYPE_IO_SIM);
    d.enable = io_enable;
    d.read_pbx = io_read_pbx;
    d.store_pbx = io_store_pbx;
    d.read_pa2 = io_read_pa2;
    d.store_pa2 = io_store_pa2;
    d.read_pa3 = io_read_pa3;
    d.store_pa3 = io_store_pa3;
    d.snapshot_write = io_write;
    d.snapshot_read = io_read;
    if (userport_device_register(USERPORT_DEVICE_IO_SIMULATION, &d) < 0) {
        return -1;
    }
    return userport_wic64_resources_init();
}

int userport_devices_cmdline_options_init(void)
{
    // Each pair sets one setting to 1 or 0. The names have to be those registered by
    // userport_devices_register.
    const cmdline_option_t rows[] = {
        {"-userportrtc58321asave", CMDLINE_SET_SETTING, 0, nullptr, nullptr,
         "UserportRTC58321aSave", (resource_value_t)1, nullptr,
         "Enable saving of the Userport RTC (58321a) data when changed.", nullptr},
        {"+userportrtc58321asave", CMDLINE_SET_SETTING, 0, nullptr, nullptr,
         "UserportRTC58321aSave", (resource_value_t)0, nullptr,
         "Disable saving of the Userport RTC (58321a) data when changed.", nullptr},
        {"-userportrtcds1307save", CMDLINE_SET_SETTING, 0, nullptr, nullptr,
         "UserportRTCDS1307Save", (resource_value_t)1, nullptr,
         "Enable saving of the Userport RTC (DS1307) data when changed.", nullptr},
        {"+userportrtcds1307save", CMDLINE_SET_SETTING, 0, nullptr, nullptr,
         "UserportRTCDS1307Save", (resource_value_t)0, nullptr,
         "Disable saving of the Userport RTC (DS1307) data when changed.", nullptr},
        CMDLINE_LIST_END,
    };
    if (cmdline_register_options(rows) < 0 || rsuser_cmdline_options_init() < 0) {
        return -1;
    }
    return userport_wic64_cmdline_options_init();
}

// Destroys a clock that is still plugged in, so the save flag is honoured at exit too. Clearing
// the pointers makes a second call harmless and turns later port accesses into the no-clock case.
void userport_devices_shutdown(void)
{
    if (r58.clock != nullptr) {
        rtc58321a_destroy(r58.clock, r58.save);
        r58.clock = nullptr;
        r58.active = 0;
    }
    if (ds.clock != nullptr) {
        ds1307_destroy(ds.clock, ds.save);
        ds.clock = nullptr;
        ds.active = 0;
    }
    userport_wic64_resources_shutdown();
}
