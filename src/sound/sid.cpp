// The SID front end: register copies of up to eight SIDs, the decode of the
// extra SIDs, the routing of register accesses to the sound core (or to the
// fallback while sound is off), the paddle registers, the engine selection and
// the SID sound chip that the sound core drives.
#include <cstdio>
#include <cstring>
#include <string>

#include "c64/bus/c64sid.h"
#include "c64/cpu/maincpu.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"

// Connects SID register accesses to the sound core and gives that core its chip table. A store
// goes into the register copy first and then through the route pointers, which lead to the sound
// core while sound is on and to simple fallbacks while it is off. Reads take the same route,
// except for the first SID's paddle registers, which are sampled here. Settings are kept in static
// variables, and their setters ask the sound core to close or reinitialise. Opening a chip copies
// the chosen engine's hooks into sidengine, through which the chip functions then call.
sid_engine_t sidengine;

namespace {

// Row k - 1 belongs to SID k. The rows outlive the sound device, and chip_open hands the engine
// the row of its chip.
uint8_t siddata[8][32];
// Value of the latest read from any SID. store_chip needs it for read-modify-write instructions.
uint8_t lastsidread = 0;
uint8_t pot_x = 0xff, pot_y = 0xff;
uint64_t pot_period_start = 0;
// Indexed by SID number, so entries 0 and 1 are unused. The end is exclusive: SID 2 starts out
// covering 0xde00 to 0xde1f.
uint16_t window_start[9] = {0, 0, 0xde00, 0xdf00, 0xdf80, 0xde80, 0xdf40, 0xde40, 0xdfc0};
uint16_t window_end[9] = {0, 0, 0xde20, 0xdf20, 0xdfa0, 0xdea0, 0xdf60, 0xde60, 0xdfe0};

int engine_setting = SID_ENGINE_CSID;
int filters_enabled = 1;
int model_setting = SID_MODEL_8580;
// The number of extra SIDs, 0 to 7, rather than a flag.
int stereo = 0;
int csid_raw = 0;
int csid_sampling = 2;
int csid_passband = 90;
int csid_gain = 97;
int csid_bias = 500;
int csid_8580_passband = 90;
int csid_8580_gain = 97;
int csid_8580_bias = 0;
bool engine_set = false;

// Answers while sound is off, and also when the sound core returns a negative value. The
// oscillator and envelope registers 0x1b and 0x1c give the low clock byte, so a program that polls
// them for a change does not see a frozen value.
int read_off(uint16_t addr, int chipno)
{
    (void)chipno;
    switch (addr & 0x1f) {
    case 0x19:
    case 0x1a: return 0xff;
    case 0x1b:
    case 0x1c: return int(maincpu_clock & 0xff);
    default: return 0;
    }
}

// Nothing is lost by ignoring the byte, as store_chip has already put it in siddata.
void store_off(uint16_t addr, uint8_t byte, int chipno)
{
    (void)addr, (void)byte, (void)chipno;
}

// Accesses made before set_routing has run land on the fallbacks. route_dump has no fallback, so
// its callers test it for null.
int (*route_read)(uint16_t, int) = read_off;
void (*route_store)(uint16_t, uint8_t, int) = store_off;
int (*route_dump)(int) = nullptr;

void set_routing(int enable)
{
    if (enable) {
        route_read = sound_read;
        route_store = sound_store;
        route_dump = sound_dump;
    } else {
        route_read = read_off;
        route_store = store_off;
        route_dump = nullptr;
    }
}

// --- the silent engine -----------------------------------------------------

struct silent_state {
    int unused;
};

// The allocation serves as the handle that silent_close frees; the engine keeps no state in it.
sound_t *silent_open(uint8_t *state)
{
    (void)state;
    return reinterpret_cast<sound_t *>(lib_calloc(1, sizeof(silent_state)));
}

int silent_init(sound_t *p, int speed, int cycles, int factor)
{
    (void)p, (void)speed, (void)cycles, (void)factor;
    return 1;
}

void silent_close(sound_t *p)
{
    lib_free(p);
}

uint8_t silent_read(sound_t *p, uint16_t a)
{
    (void)p, (void)a;
    return 0;
}

void silent_store(sound_t *p, uint16_t a, uint8_t v)
{
    (void)p, (void)a, (void)v;
}

void silent_reset(sound_t *p, uint64_t clk)
{
    (void)p, (void)clk;
}

// Returns the full count, so the caller gets a complete run of silence.
int silent_calculate(sound_t *p, int16_t *buf, int nr, int interleave, uint64_t *delta)
{
    (void)p, (void)interleave, (void)delta;
    std::memset(buf, 0, size_t(nr) * sizeof(int16_t));
    return nr;
}

char *silent_dump(sound_t *p)
{
    (void)p;
    return nullptr;
}

void silent_state_io(sound_t *p, sid_snapshot_state_t *s)
{
    (void)p, (void)s;
}

const sid_engine_t silent_engine = {silent_open,  silent_init,      silent_close, silent_read,
                                    silent_store, silent_reset,     silent_calculate,
                                    silent_dump,  silent_state_io,  silent_state_io};

// --- the SID sound chip ----------------------------------------------------

sound_t *chip_open(uint8_t chipno)
{
    // The engine is chosen again at each open, which is how a changed setting reaches sidengine.
    // The mask keeps chipno within the eight rows.
    if (!sid_select_engine()) {
        return nullptr;
    }
    return sidengine.open(siddata[chipno & 7]);
}

int chip_init(sound_t *p, int speed, int cycles)
{
    return sidengine.init(p, speed, cycles, 1000);
}

// The mixing buffers are freed whenever a chip closes, not just with the last one.
void chip_close(sound_t *p)
{
    sidengine.close(p);
    sid_mix_free_buffers();
}

void chip_store(sound_t *p, uint16_t a, uint8_t v)
{
    sidengine.store(p, a, v);
}

uint8_t chip_read(sound_t *p, uint16_t a)
{
    return sidengine.read(p, a);
}

void chip_reset(sound_t *p, uint64_t clk)
{
    sidengine.reset(p, clk);
}

int chip_cycle_based(void)
{
    return engine_setting == SID_ENGINE_CSID ? 1 : 0;
}

int chip_channels(void)
{
    return stereo + 1;
}

// --- register access -------------------------------------------------------

int decode(uint16_t addr)
{
    // The windows are tried in ascending order, so where two overlap the lower SID number wins.
    // Addresses outside the enabled windows belong to SID 1: with one extra SID at the default
    // windows, 0xde05 gives 2, but 0xdf05 gives 1 because SID 3 is not enabled.
    for (int k = 2; k <= stereo + 1 && k <= 8; ++k) {
        if (window_start[k] <= addr && addr < window_end[k]) {
            return k;
        }
    }
    return 1;
}

// Takes the SID number from 1 and a register already reduced to 0 to 31. The copy is updated
// whether sound is on or off, which is what lets sid_peek work without a sound device.
void store_chip(int k, uint16_t reg, uint8_t byte)
{
    siddata[k - 1][reg] = byte;
    machine_handle_pending_alarms(maincpu_rmw_active + 1);
    // A 6502 read-modify-write instruction writes the unmodified value one cycle before the
    // result. That first write is replayed with the clock set back by one, using lastsidread,
    // which the instruction's own read has just set. For an INC that read 0x0f, the core gets 0x0f
    // at one cycle earlier and then 0x10 at the present clock.
    if (maincpu_rmw_active) {
        --maincpu_clock;
        route_store(reg, lastsidread, k - 1);
        ++maincpu_clock;
    }
    route_store(reg, byte, k - 1);
}

uint8_t read_chip(int k, uint16_t reg)
{
    machine_handle_pending_alarms(0);
    // The core sees the read one cycle later than the present clock. The decrement after the call
    // has to match, or emulated time would gain a cycle with each read.
    ++maincpu_clock;
    int v = route_read(reg, k - 1);
    --maincpu_clock;
    // A negative result carries no register value, so the sound-off value takes its place.
    if (v < 0) {
        v = read_off(reg, k - 1);
    }
    lastsidread = uint8_t(v);
    return lastsidread;
}

uint8_t noisy_pot(uint8_t v, unsigned int bound)
{
    // Saturates instead of wrapping: 250 plus 10 gives 255, not 4.
    unsigned int x = v + lib_unsigned_rand(0, bound);
    return (uint8_t)(x > 255 ? 255 : x);
}

// The pot lines of the control ports, sampled once per 512-cycle period.
// Within 512 cycles of a switch of the lines the capacitors have not settled:
// more noise, and the value is taken afresh on every read.
uint8_t read_pot(uint16_t reg)
{
    mouse_poll();  // keeps the proportional mice's pots current
    uint64_t clk = maincpu_clock;
    uint64_t switched = joyport_get_pot_select_clock();
    uint64_t d = clk - switched;
    bool mouse = joyport_pot_source_is_mouse() != 0;
    // The first test rules out a clock that lies before the switch, for which the unsigned
    // difference has no meaning as an age.
    if (clk >= switched && d < 512) {
        // Notes the period of the switch, so that the first settled read is sure to sample again.
        // A switch at 1000 stores 512; a read at 1512, when the 512 cycles are over, falls in the
        // period that starts at 1024.
        pot_period_start = switched & ~uint64_t(511);
        // Without a mouse the bound shrinks as the lines settle, by roughly (512 - d) / 8: 64 at d
        // = 0, 32 at d = 256 and 0 at d = 511. The largest product, 512 * 1052704, still fits in
        // 32 bits. With a mouse the bound stays at 255 for the whole time.
        unsigned int bound = mouse ? 255u : (unsigned int)(((512 - (uint32_t)d) * 1052704u) >> 23);
        pot_x = noisy_pot(joyport_read_potx(), bound);
        pot_y = noisy_pot(joyport_read_poty(), bound);
    } else if ((clk ^ pot_period_start) > 511) {
        // The XOR exceeds 511 when the clocks differ above their low nine bits, so they lie in
        // different periods, whichever way the clock moved. Both pots are sampled together, and a
        // read of the other register in the same period returns a value from the same moment.
        pot_period_start = clk & ~uint64_t(511);
        uint8_t x = joyport_read_potx();
        uint8_t y = joyport_read_poty();
        // Noise grows with the reading, by about one step per 51: a reading of 50 gets none, 51
        // gets up to 1 and 255 up to 5.
        pot_x = noisy_pot(x, mouse ? 1u : (x * 161u) >> 13);
        pot_y = noisy_pot(y, mouse ? 1u : (y * 161u) >> 13);
    }
    lastsidread = reg == 0x19 ? pot_x : pot_y;
    return lastsidread;
}

// --- settings ----------------------------------------------------------------

int set_engine(int val, void *param)
{
    (void)param;
    if (val == SID_ENGINE_DEFAULT) {
        val = SID_ENGINE_CSID;
    }
    if (val != SID_ENGINE_CSID) {
        return -1;
    }
    engine_setting = val;
    // From here on sid_sound_machine_enable may change the routing.
    engine_set = true;
    set_routing(sound_settings.enabled);
    // A close rather than a reinit, because the engine's hooks are copied in chip_open and not in
    // chip_init.
    sound_request_close();
    return 0;
}

int set_filters(int val, void *param)
{
    (void)param;
    filters_enabled = val ? 1 : 0;
    sound_request_reinit();
    return 0;
}

int set_model(int val, void *param)
{
    (void)param;
    if (val == SID_MODEL_DEFAULT) {
        val = SID_MODEL_8580;
    }
    if (val < 0 || val > 3) {
        return -1;
    }
    model_setting = val;
    sound_request_reinit();
    return 0;
}

int set_stereo(int val, void *param)
{
    (void)param;
    if (val < 0 || val > 7) {
        return -1;
    }
    // The count decides the number of channels that chip_channels reports, so a change asks for a
    // close. The machine is told the count even when it has not changed.
    if (val != stereo) {
        stereo = val;
        sound_request_close();
    }
    machine_sid_set_count(stereo);
    return 0;
}

// One setter for the passband, gain and bias of both chip types: param points at the variable to
// set, and its address selects the range. Values outside are pulled to the nearest limit instead
// of being refused, so a gain of 120 is stored as 100 and a passband of -5 as 0.
int set_clamped(int val, void *param)
{
    int *var = static_cast<int *>(param);
    int lo = 0, hi = 90;
    if (var == &csid_gain || var == &csid_8580_gain) {
        lo = 90, hi = 100;
    } else if (var == &csid_bias || var == &csid_8580_bias) {
        lo = -5000, hi = 5000;
    }
    *var = val < lo ? lo : (val > hi ? hi : val);
    sound_request_reinit();
    return 0;
}

int set_raw(int val, void *param)
{
    (void)param;
    csid_raw = val ? 1 : 0;
    sound_request_reinit();
    return 0;
}

int set_sampling(int val, void *param)
{
    (void)param;
    // An unknown method is refused and the old one kept, unlike the clamped settings.
    if (val < 0 || val > 3) {
        return -1;
    }
    csid_sampling = val;
    sound_request_reinit();
    return 0;
}

// The last field of a row reaches the setter as param. set_clamped depends on it, so each row that
// uses that setter has to name the same variable twice.
const resource_int_t resources[] = {
    {"SidEngine", SID_ENGINE_CSID, RES_SHARING_FIXED, SID_ENGINE_CSID, &engine_setting,
     set_engine, nullptr},
    {"SidFilters", 1, RES_SHARING_SHARED, 0, &filters_enabled, set_filters, nullptr},
    {"SidModel", SID_MODEL_8580, RES_SHARING_SHARED, 0, &model_setting, set_model, nullptr},
    {"SidStereo", 0, RES_SHARING_SHARED, 0, &stereo, set_stereo, nullptr},
    {"SidCsidEnableRawOutput", 0, RES_SHARING_LOCAL, 0, &csid_raw, set_raw, nullptr},
    {"SidCsidSampling", 2, RES_SHARING_LOCAL, 0, &csid_sampling, set_sampling, nullptr},
    {"SidCsidPassband", 90, RES_SHARING_LOCAL, 0, &csid_passband, set_clamped, &csid_passband},
    {"SidCsidGain", 97, RES_SHARING_LOCAL, 0, &csid_gain, set_clamped, &csid_gain},
    {"SidCsidFilterBias", 500, RES_SHARING_LOCAL, 0, &csid_bias, set_clamped, &csid_bias},
    {"SidCsid8580Passband", 90, RES_SHARING_LOCAL, 0, &csid_8580_passband, set_clamped,
     &csid_8580_passband},
    {"SidCsid8580Gain", 97, RES_SHARING_LOCAL, 0, &csid_8580_gain, set_clamped, &csid_8580_gain},
    {"SidCsid8580FilterBias", 0, RES_SHARING_LOCAL, 0, &csid_8580_bias, set_clamped,
     &csid_8580_bias},
    RESOURCE_INT_LIST_END,
};

// The numeric names combine engine and model as engine * 256 + model, so 258 is engine 1 with
// model 2. Names have to match exactly, case included; an unknown or null param gives -1 and
// leaves the settings alone.
int engine_model_option(const char *param, void *extra)
{
    (void)extra;
    static const struct {
        const char *name;
        int model;
    } names[] = {
        {"256", 0},        {"csid", 0},  {"csidold", 0}, {"csid6581", 0},  {"257", 1},
        {"csidnew", 1},    {"csid8580", 1}, {"258", 2},  {"csiddigital", 2}, {"csidd", 2},
        {"csidnewd", 2},   {"csid8580d", 2},
    };
    for (const auto &n : names) {
        if (param && std::strcmp(param, n.name) == 0) {
            return sid_set_engine_model(SID_ENGINE_CSID, n.model);
        }
    }
    return -1;
}

// Kept at file scope because the option table in sid_cmdline_options_init holds pointers into
// these texts.
std::string address_list;
std::string option_help[8];
char *engine_help = nullptr;
char *model_help = nullptr;
char *enginemodel_help = nullptr;

}  // namespace

// The wrappers that take a sound_t call through sidengine, so they act on the engine that
// sid_select_engine copied last.
sound_chip_t sid_sound_chip = {chip_open,  chip_init,  chip_close,      sid_sound_machine_calculate_samples,
                               chip_store, chip_read,  chip_reset,      chip_cycle_based,
                               chip_channels, 1};

// The silent hooks go in first, so a setting other than CSID yields silence rather than leftover
// hooks. If the setting cannot be read, sidengine stays as it was and chip_open returns null.
bool sid_select_engine(void)
{
    int engine = 0;
    if (resources_get_int("SidEngine", &engine) < 0) {
        return false;
    }
    sidengine = silent_engine;
    if (engine == SID_ENGINE_CSID) {
        sidengine = csid_hooks;
    }
    return true;
}

char *sid_engine_dump_state(sound_t *psid)
{
    return sidengine.dump_state ? sidengine.dump_state(psid) : nullptr;
}

// Returns the live registers, not a copy: a write through the pointer changes what sid_peek
// reports. The channel wraps at eight, so 8 selects row 0.
uint8_t *sid_get_siddata(unsigned int channel)
{
    return siddata[channel & 7];
}

// Ignored until set_engine has run, which sets the routing itself from sound_settings.enabled.
void sid_sound_machine_enable(int enable)
{
    if (!engine_set) {
        return;
    }
    set_routing(enable);
}

// Numbers outside 2 to 8 are ignored. SID 1 needs no window, as it receives what decode cannot
// place elsewhere.
void sid_set_window(int n, uint16_t start)
{
    if (n >= 2 && n <= 8) {
        window_start[n] = start;
        window_end[n] = uint16_t(start + 32);
    }
}

void sid_reset(void)
{
    // The copies are cleared directly and not through store_chip, so no register writes reach the
    // sound core for it.
    sound_reset();
    std::memset(siddata, 0, sizeof siddata);
}

int sid_set_engine_model(int engine, int model)
{
    bool ok = (engine == SID_ENGINE_CSID && model >= 0 && model <= 2) || engine == 2
              || engine == 3 || engine == 4 || engine == 7;
    if (!ok) {
        return -1;
    }
    resources_set_int("SidEngine", engine);
    resources_set_int("SidModel", model);
    return 0;
}

const sid_engine_model_t *sid_get_engine_model_list(void)
{
    // Each id holds the engine in the bits above the low eight and the model below them. The list
    // is static, so the returned pointer stays valid, and a null name ends it.
    static const sid_engine_model_t list[] = {
        {"6581", SID_ENGINE_CSID << 8 | SID_MODEL_6581},
        {"8580", SID_ENGINE_CSID << 8 | SID_MODEL_8580},
        {"8580 + digi boost", SID_ENGINE_CSID << 8 | SID_MODEL_8580D},
        {nullptr, -1},
    };
    return list;
}

bool sid_machine_can_have_extra_sids(void)
{
    return true;
}

int sid_machine_get_max_sids(void)
{
    return 8;
}

void sid_set_machine_parameter(long clock_rate)
{
    (void)clock_rate;
}

void sid_state_read(unsigned int channel, sid_snapshot_state_t *sid_state)
{
    if (sidengine.state_read) {
        sidengine.state_read(sound_get_psid(channel), sid_state);
    }
}

void sid_state_write(unsigned int channel, sid_snapshot_state_t *sid_state)
{
    if (!sidengine.state_write) {
        std::fprintf(stderr, "%s:%d:%s(): sidengine.state_write is NULL\n", "sid", __LINE__,
                     "sid_state_write");
        return;
    }
    // Without an open sound device there is no chip to take the state: the
    // registers, restored on their own, are what it starts from when sound
    // opens.
    sound_t *p = sound_get_psid(channel);
    if (p != nullptr) {
        sidengine.state_write(p, sid_state);
    }
}

uint8_t sid_read(uint16_t addr)
{
    int k = decode(addr);
    uint16_t reg = addr & 0x1f;
    // Pots are sampled for the first SID alone; on the extra SIDs registers 0x19 and 0x1a take the
    // normal route. Pending alarms run before the lines are read.
    if (k == 1 && (reg == 0x19 || reg == 0x1a)) {
        machine_handle_pending_alarms(0);
        return read_pot(reg);
    }
    return read_chip(k, reg);
}

// Has no side effects: no alarms run, and the clock and lastsidread stay as they are. It returns
// the stored byte even for registers that a chip computes, so 0x1b shows the last write and not
// the oscillator.
uint8_t sid_peek(uint16_t addr)
{
    return siddata[decode(addr) - 1][addr & 0x1f];
}

void sid_store(uint16_t addr, uint8_t value)
{
    store_chip(decode(addr), addr & 0x1f, value);
}

// Returns -1 while sound is off, as route_dump is null then.
int sid_dump(void)
{
    return route_dump ? route_dump(0) : -1;
}

// Handlers for callers that already know which SID is meant: n is fixed and decode is not used, so
// the windows and the number of enabled SIDs play no part. Only the low five address bits count.
#define OKRA_SID_HANDLERS(n)                                                                 \
    uint8_t sid##n##_read(uint16_t addr) { return read_chip(n, addr & 0x1f); }               \
    uint8_t sid##n##_peek(uint16_t addr) { return siddata[n - 1][addr & 0x1f]; }             \
    void sid##n##_store(uint16_t addr, uint8_t value) { store_chip(n, addr & 0x1f, value); } \
    int sid##n##_dump(void) { return route_dump ? route_dump(n - 1) : -1; }
OKRA_SID_HANDLERS(2)
OKRA_SID_HANDLERS(3)
OKRA_SID_HANDLERS(4)
OKRA_SID_HANDLERS(5)
OKRA_SID_HANDLERS(6)
OKRA_SID_HANDLERS(7)
OKRA_SID_HANDLERS(8)
#undef OKRA_SID_HANDLERS

int sid_resources_init(void)
{
    // Gives sidengine callable hooks before the first chip is opened.
    sidengine = silent_engine;
    if (resources_register_int(resources) < 0) {
        return -1;
    }
    return machine_sid_resources_init();
}

void sid_resources_shutdown(void)
{
    lib_free(engine_help);
    lib_free(model_help);
    lib_free(enginemodel_help);
    // Cleared so that a later sid_cmdline_options_init builds the texts again instead of using
    // freed ones.
    engine_help = model_help = enginemodel_help = nullptr;
}

int sid_cmdline_options_init(int sid_type)
{
    (void)sid_type;
    // The texts are built once; a repeated call before shutdown reuses them. engine_help stands
    // for all of them in this test.
    if (engine_help == nullptr) {
        engine_help = lib_strdup("Specify SID engine (1: CSID)");
        model_help = lib_strdup("Specify SID model (0: 6581, 1: 8580, 2: 8580 + digiboost)");
        enginemodel_help = lib_strdup(
            "Specify SID engine and model (256: CSID 6581, 257: CSID 8580, 258: CSID 8580 + digiboost)");
        address_list.clear();
        const int ranges[3][2] = {{0xd420, 0xd4e0}, {0xd500, 0xd7e0}, {0xde00, 0xdfe0}};
        // Both ends of a range are included and the step is one 32-byte window, giving 7, 24 and
        // 16 addresses. The text starts with 0xD420/0xD440.
        for (const auto &r : ranges) {
            for (int a = r[0]; a <= r[1]; a += 0x20) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "0x%X", a);
                if (!address_list.empty()) {
                    address_list += "/";
                }
                address_list += buf;
            }
        }
        static const char *ordinal[8] = {"", "", "2nd", "3rd", "4th", "5th", "6th", "7th"};
        static const char *last = "8th";
        // Entry n - 1 is for SID n, so entry 0 stays empty and -sid2address uses option_help[1].
        for (int n = 2; n <= 8; ++n) {
            option_help[n - 1] = std::string("Specify base address for ") + (n == 8 ? last : ordinal[n])
                                 + " SID. (" + address_list + ")";
        }
    }
    // -sidenginemodel goes through a handler because its one argument sets two resources. The
    // others name a single resource; those without a parameter carry the value themselves, 1 for
    // the minus form and 0 for the plus form.
    const cmdline_option_t options[] = {
        {"-sidenginemodel", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, engine_model_option,
         nullptr, nullptr, nullptr, "<engine and model>", enginemodel_help, nullptr},
        {"-sidengine", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SidEngine",
         nullptr, "<engine>", engine_help, nullptr},
        {"-sidmodel", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SidModel",
         nullptr, "<model>", model_help, nullptr},
        {"-csidsamp", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsidSampling", nullptr, "<method>",
         "CSID sampling method (0: fast, 1: interpolating, 2: resampling, 3: fast resampling)",
         nullptr},
        {"-csidpass", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsidPassband", nullptr, "<percent>",
         "CSID resampling passband in percentage of total bandwidth (0 - 90)", nullptr},
        {"-csidgain", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SidCsidGain",
         nullptr, "<percent>", "CSID gain in percent (90 - 100)", nullptr},
        {"-csidfilterbias", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsidFilterBias", nullptr, "<number>",
         "CSID filter bias setting, which can be used to adjust DAC bias in millivolts.", nullptr},
        {"-csid8580pass", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsid8580Passband", nullptr, "<percent>",
         "CSID 8580 resampling passband in percentage of total bandwidth (0 - 90)", nullptr},
        {"-csid8580gain", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsid8580Gain", nullptr, "<percent>", "CSID 8580 gain in percent (90 - 100)", nullptr},
        {"-csid8580filterbias", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SidCsid8580FilterBias", nullptr, "<number>",
         "CSID 8580 filter bias setting, which can be used to adjust DAC bias in millivolts.",
         nullptr},
        {"-csidrawoutput", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "SidCsidEnableRawOutput", (resource_value_t)1, nullptr,
         "Enable writing raw CSID output to csid.raw, 16bit little endian data (WARNING: 1MiB "
         "per second).",
         nullptr},
        {"+csidrawoutput", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
         "SidCsidEnableRawOutput", (resource_value_t)0, nullptr,
         "Disable writing raw CSID output to csid.raw.", nullptr},
        {"-sidextra", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SidStereo",
         nullptr, "<amount>", "amount of extra SID chips. (0..7)", nullptr},
        {"-sid2address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid2AddressStart", nullptr, "<Base address>", option_help[1].c_str(), nullptr},
        {"-sid3address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid3AddressStart", nullptr, "<Base address>", option_help[2].c_str(), nullptr},
        {"-sid4address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid4AddressStart", nullptr, "<Base address>", option_help[3].c_str(), nullptr},
        {"-sid5address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid5AddressStart", nullptr, "<Base address>", option_help[4].c_str(), nullptr},
        {"-sid6address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid6AddressStart", nullptr, "<Base address>", option_help[5].c_str(), nullptr},
        {"-sid7address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid7AddressStart", nullptr, "<Base address>", option_help[6].c_str(), nullptr},
        {"-sid8address", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "Sid8AddressStart", nullptr, "<Base address>", option_help[7].c_str(), nullptr},
        {"-sidfilters", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SidFilters",
         (resource_value_t)1, nullptr, "Emulate SID filters", nullptr},
        {"+sidfilters", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SidFilters",
         (resource_value_t)0, nullptr, "Do not emulate SID filters", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}
