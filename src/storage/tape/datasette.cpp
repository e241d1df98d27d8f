// The datasette: pulse playback and recording, motor and winding, counter,
// commands, tape sound and snapshot.
#include "storage/tape/datasette.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/settings/cmdline.h"
#include "framework/events/event.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "sound/sound.h"
#include "storage/autostart/autostart.h"
#include "storage/tape/tap.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeport.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Plays and records tape images against the CPU clock. A command sets a deck's mode and the motor
// line starts the tape; alarm_handler then signals each finished gap, fetches the next through
// read_gap and arms the alarm for its length. Recording goes the other way: write_line times
// rising edges and writes the intervals to the file. Played gaps also feed a ring that the sound
// mixer drains. Each port has its own Deck, while settings, wobble state and sound ring are
// shared. The motor line is ignored until datasette_init has created the alarms.
constexpr int PORTS = TAPEPORT_MAX_PORTS;
constexpr int64_t BUFFER_SIZE = 100000;
// The longest stretch in cycles that one alarm plays. A gap of 250000 runs as 100000, 100000 and
// 50000, so the counter keeps moving during long pauses.
constexpr uint64_t MAX_GAP = 100000;
// Cycles by which the tape lags the motor line, both when it starts and when it stops.
constexpr uint64_t MOTOR_DELAY = 32000;
constexpr double SPEED_PLAY = 0.0476;
constexpr int EVENT_DATASETTE = 4;

// One tape port's state. The image belongs to the caller and is not freed here, while the buffer
// is allocated when an image is set and freed when it is taken out. alarm_pending and alarm_clk
// mirror the alarm so that the snapshot can save it.
struct Deck {
    int enabled = 0;
    alarm_t *alarm = nullptr;
    int alarm_pending = 0;
    uint64_t alarm_clk = 0;
    int motor = 0;
    // Clock at which the motor comes to rest after its line went off; 0 means no stop is due.
    uint64_t motor_stop_clk = 0;
    tap_t *image = nullptr;
    // Holds the mode while the deck is empty, since an image carries its own.
    int mode_noimage = DATASETTE_CONTROL_STOP;
    uint8_t *buffer = nullptr;
    int64_t buffer_start = 0;  // data offset of buffer[0]
    int64_t buffer_fill = 0;
    // Cycles of the current gap still to play. With long_gap_elapsed it makes up the whole gap,
    // which lets the tape turn round in the middle.
    uint64_t long_gap_pending = 0;
    uint64_t long_gap_elapsed = 0;
    int last_direction = 0;
    uint64_t last_write_clk = 0;
    int last_write_level = 0;
    int counter_offset = 0;
    int counter_shown = 0;
    int half_wave = 0;
    int shown_mode = -1;  // what the status bar was told last
    int shown_motor = -1;
    int shown_counter = -1;
};

Deck decks[PORTS];
log_t datasette_log = LOG_ERR;
uint64_t cycles_per_second = 985248;
float wobble_phase = 0.0f;
float speed_remainder = 0.0f;
int64_t azimuth_remainder = 0;

// Settings.
int reset_with_cpu = 1;
int zero_gap_delay = 2500;
int speed_tuning = 0;
int wobble_frequency = 3000;
int wobble_amplitude = 500;
int azimuth_error = 0;
int sound_on = 0;
int sound_volume = 1024;

int set_ranged(int value, void *param);

// Ties a setting's variable to its inclusive limits, so that one setter can serve the whole
// resource table.
struct Ranged {
    int *variable;
    int min, max;
};
Ranged r_reset{&reset_with_cpu, 0, 1}, r_zero{&zero_gap_delay, 0, 5000},
    r_speed{&speed_tuning, -50000, 50000}, r_wfreq{&wobble_frequency, 0, 50000},
    r_wamp{&wobble_amplitude, 0, 50000}, r_az{&azimuth_error, 0, 10000}, r_sound{&sound_on, 0, 1},
    r_vol{&sound_volume, 0, 4096};

int set_ranged(int value, void *param)
{
    auto *r = static_cast<Ranged *>(param);
    if (value < r->min || value > r->max) {
        return -1;
    }
    *r->variable = value;
    return 0;
}

const resource_int_t resources_int[] = {
    {"DatasetteResetWithCPU", 1, RES_SHARING_SHARED, 0, &reset_with_cpu, set_ranged, &r_reset},
    {"DatasetteZeroGapDelay", 2500, RES_SHARING_SHARED, 0, &zero_gap_delay, set_ranged, &r_zero},
    {"DatasetteSpeedTuning", 0, RES_SHARING_SHARED, 0, &speed_tuning, set_ranged, &r_speed},
    {"DatasetteTapeWobbleFrequency", 3000, RES_SHARING_SHARED, 0, &wobble_frequency, set_ranged,
     &r_wfreq},
    {"DatasetteTapeWobbleAmplitude", 500, RES_SHARING_SHARED, 0, &wobble_amplitude, set_ranged,
     &r_wamp},
    {"DatasetteTapeAzimuthError", 0, RES_SHARING_SHARED, 0, &azimuth_error, set_ranged, &r_az},
    {"DatasetteSound", 0, RES_SHARING_SHARED, 0, &sound_on, set_ranged, &r_sound},
    {"DatasetteSoundVolume", 1024, RES_SHARING_SHARED, 0, &sound_volume, set_ranged, &r_vol},
    RESOURCE_INT_LIST_END};

#define SET_OPT(name, setting, value, help)                                                     \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,                 \
     (resource_value_t)(value), nullptr, help, nullptr}
#define VAL_OPT(name, setting, help)                                                            \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr,         \
     "<value>", help, nullptr}

const cmdline_option_t cmdline_options[] = {
    SET_OPT("-dsresetwithcpu", "DatasetteResetWithCPU", 1, "Enable automatic Datasette-Reset"),
    SET_OPT("+dsresetwithcpu", "DatasetteResetWithCPU", 0, "Disable automatic Datasette-Reset"),
    VAL_OPT("-dszerogapdelay", "DatasetteZeroGapDelay", "Set delay in cycles for a zero in a v0 tap file"),
    VAL_OPT("-dsspeedtuning", "DatasetteSpeedTuning", "Set constant deviation from correct motor speed"),
    VAL_OPT("-dstapewobblefreq", "DatasetteTapeWobbleFrequency", "Set tape wobble frequency"),
    VAL_OPT("-dstapewobbleamp", "DatasetteTapeWobbleAmplitude", "Set tape wobble amplitude"),
    VAL_OPT("-dstapeerror", "DatasetteTapeAzimuthError", "Set amount of azimuth error (misalignment)"),
    SET_OPT("-datasettesound", "DatasetteSound", 1, "Enable Datasette sound"),
    SET_OPT("+datasettesound", "DatasetteSound", 0, "Disable Datasette sound"),
    VAL_OPT("-dssoundvolume", "DatasetteSoundVolume", "Set volume of Datasette sound"),
    CMDLINE_LIST_END};

// --- tape sound ---

constexpr int SOUND_RING = 200;
// Ring of gaps waiting to be heard, oldest at head. The alarm handler fills it as a tape plays and
// the sound mixer empties it.
struct Sound {
    uint64_t gaps[SOUND_RING] = {};
    int head = 0, count = 0;
    int enabled = 0;
    uint64_t start_clk = 0;  // 0 none
    uint64_t in_gap = 0;     // cycles of the front gap already played
    int sign = 1;
    int half_waves = 0;      // the image is version 2
} snd;

void sound_clear(void)
{
    snd.head = snd.count = 0;
    snd.in_gap = 0;
    snd.enabled = 0;
    snd.start_clk = 0;
}

// --- the read window ---

int deck_mode(const Deck &d)
{
    return d.image != nullptr ? d.image->mode : d.mode_noimage;
}

void empty_buffer(Deck &d)
{
    // An empty window makes the next read in either direction refill from the file. Needed
    // whenever the file may have changed behind the window.
    d.buffer_fill = 0;
    d.buffer_start = 0;
}

bool fill_buffer(Deck &d, int64_t start)
{
    // start counts from the first byte of pulse data. A short or empty read at the end of the file
    // still returns true, so callers must compare their index with buffer_fill.
    tap_t *tap = d.image;
    d.buffer_start = start;
    d.buffer_fill = 0;
    if (fseek(tap->fd, tap->offset + (long)start, SEEK_SET) != 0) {
        log_error(datasette_log, "Cannot read in tap-file.");
        return false;
    }
    d.buffer_fill = (int64_t)fread(d.buffer, 1, BUFFER_SIZE, tap->fd);
    return true;
}

// A raw gap in cycles at buffer index i and the bytes it takes; 0 on error.
uint64_t raw_gap(const Deck &d, int64_t i, int *step)
{
    // A non-zero byte counts units of 8 cycles: 48 stands for 384. Above version 0, a zero starts
    // a four-byte record with the cycles in the next three bytes, low byte first: 0, 16, 39, 0 is
    // 16 + 39 * 256 = 10000.
    uint8_t b = d.buffer[i];
    *step = 1;
    if (d.image->version == 0) {
        return b != 0 ? (uint64_t)b * 8 : (uint64_t)zero_gap_delay;
    }
    if (b != 0) {
        return (uint64_t)b * 8;
    }
    if (i + 4 > d.buffer_fill) {
        return 0;
    }
    *step = 4;
    uint64_t g = d.buffer[i + 1] | ((uint64_t)d.buffer[i + 2] << 8) | ((uint64_t)d.buffer[i + 3] << 16);
    return g != 0 ? g : (uint64_t)zero_gap_delay;
}

// Bends a gap by the speed, wobble and azimuth settings and carries the rounding error forward, so
// errors do not add up. With speed tuning 1000 and no wobble, 384 becomes 387.84, plays as 388 and
// leaves -0.16; the next 384 then makes 387.68.
uint64_t shape_gap(const Deck &d, uint64_t gap)
{
    if ((wobble_frequency != 0 && wobble_amplitude != 0) || speed_tuning != 0) {
        wobble_phase += (float)((wobble_frequency / 1000.0)
                                * (d.image->tap_length / ((double)cycles_per_second / 1e6))
                                / 62831853071.79586);
        if (wobble_phase > 2 * M_PI) {
            wobble_phase -= (float)(2 * M_PI);
        }
        double factor = speed_tuning / 100000.0 + wobble_amplitude / 100000.0 * sin(wobble_phase) + 1.0;
        double value = factor * (double)gap + speed_remainder;
        int64_t g = (int64_t)(value + 0.5);
        // Never 0, which the alarm handler would take for the end of the tape.
        if (g < 1) {
            g = 1;
        }
        speed_remainder = (float)(value - (double)g);
        gap = (uint64_t)g;
    }
    if (azimuth_error != 0) {
        // The jitter is in thousandths of a cycle. With gap 384, r = 700 and no remainder the
        // total is 384700, which plays as 385 and carries -300 into the next gap.
        int64_t r = (int64_t)lib_unsigned_rand(0, (unsigned int)azimuth_error * 2) - azimuth_error;
        int64_t total = (int64_t)gap * 1000 + r + azimuth_remainder;
        int64_t g = total + 500 < 1000 ? 1 : (total + 500) / 1000;
        azimuth_remainder = total - g * 1000;
        gap = (uint64_t)g;
    }
    return gap;
}

// The start index of the record that ends at buffer index `rp`, found by
// walking forward from a byte known to start a record. A non-zero byte after
// three non-zero bytes always does (a 4-byte record begins with its 0), so
// the walk starts at the last such byte before `rp`, else at the start of
// the window. Three non-zero bytes alone prove nothing: they may be the
// count of a long gap.
int64_t record_start_before(const Deck &d, int64_t rp)
{
    int64_t from = 0;
    int nonzero = 0;
    for (int64_t i = rp - 1; i >= 0; --i) {
        nonzero = d.buffer[i] != 0 ? nonzero + 1 : 0;
        // Take bytes 48 48 48 48 0 16 39 5 with rp = 8. Going back, the count reaches three before
        // the 0 clears it, then four at i = 0, so from is 3. The forward walk visits 3 and 4 and
        // jumps to 8, leaving 4 as the start.
        if (nonzero == 4) {
            from = i + 3;
            break;
        }
    }
    int64_t last = from;
    for (int64_t i = from; i < rp; i += d.buffer[i] == 0 ? 4 : 1) {
        last = i;
    }
    return last;
}

// Returns the shaped gap next to the tape position and moves past it. At either end of the tape or
// on a read error it returns 0 and the position stays. Despite its name, cycle_counter is a byte
// offset into the pulse data.
uint64_t read_gap(Deck &d, int direction)
{
    tap_t *tap = d.image;
    int64_t pos = tap->cycle_counter;
    if (direction > 0) {
        // Refilling with four or fewer bytes left keeps a four-byte record from being cut by the
        // window's end. At the end of the file the refill brings just the last bytes, or none.
        if (d.buffer_fill - (pos - d.buffer_start) <= 4 || pos < d.buffer_start) {
            if (!fill_buffer(d, pos)) {
                return 0;
            }
        }
        int64_t rp = pos - d.buffer_start;
        if (rp >= d.buffer_fill) {
            return 0;
        }
        int step = 1;
        uint64_t gap = raw_gap(d, rp, &step);
        if (gap == 0) {
            return 0;
        }
        tap->cycle_counter += step;
        return shape_gap(d, gap);
    }
    if (pos <= 0) {
        return 0;
    }
    // Going back, the window is placed to end at the position: for pos 250000 it starts at 150000
    // and rp becomes 100000. Four bytes must lie before the position, as the record there may be a
    // long one.
    if (pos - d.buffer_start < 4 || pos - d.buffer_start > d.buffer_fill) {
        if (!fill_buffer(d, pos > BUFFER_SIZE ? pos - BUFFER_SIZE : 0)) {
            return 0;
        }
    }
    int64_t rp = pos - d.buffer_start;
    if (rp > d.buffer_fill) {
        return 0;
    }
    int64_t start = rp - 1;
    // A long record ending here has its 0 exactly four bytes back. If that byte is not 0, the last
    // byte is a record by itself; if it is 0, it may still belong to an earlier record, so the
    // walk decides.
    if (tap->version != 0 && (rp < 4 || d.buffer[rp - 4] == 0)) {
        start = record_start_before(d, rp);
    }
    int step = 1;
    uint64_t gap = raw_gap(d, start, &step);
    if (gap == 0) {
        return 0;
    }
    tap->cycle_counter -= (int)(rp - start);
    return shape_gap(d, gap);
}

// The front panel as the status bar shows it: buttons, motor and counter,
// each told when it changed.
void report_panel(int port)
{
    Deck &d = decks[port];
    int mode = deck_mode(d);
    if (mode != d.shown_mode) {
        d.shown_mode = mode;
        ui_display_tape_control_status(port, mode);
    }
    if (d.motor != d.shown_motor) {
        d.shown_motor = d.motor;
        ui_display_tape_motor_status(port, d.motor);
    }
    if (d.counter_shown != d.shown_counter) {
        d.shown_counter = d.counter_shown;
        ui_display_tape_counter(port, d.counter_shown);
    }
}

void update_counter(int port)
{
    Deck &d = decks[port];
    if (d.image == nullptr) {
        d.counter_shown = (1000 - d.counter_offset) % 1000;
        report_panel(port);
        return;
    }
    // The reading follows the square root of the playing time, as a reel turns more slowly the
    // fuller it gets. tap_position counts units of 8 cycles, so dividing by an eighth of the clock
    // rate gives seconds: 600 seconds reads 184.
    double pos = d.image->tap_position;
    int reading = (int)(trunc((sqrt(pos / ((double)cycles_per_second * 0.125) * 1193.0354789591731
                                    + 709839.4196788392)
                               - 842.51968503937)
                              * 0.525));
    // Keeps the result in 0 to 999 when the reading is below the offset: 10 with offset 100 shows
    // 910.
    reading = ((reading - d.counter_offset + 1000) % 1000 + 1000) % 1000;
    d.image->counter = reading;
    d.counter_shown = reading;
    report_panel(port);
}

// Set and clear the alarm through arm and disarm, or alarm_pending goes stale and misleads
// start_motor and the snapshot.
void arm(Deck &d, uint64_t clk)
{
    alarm_set(d.alarm, clk);
    d.alarm_pending = 1;
    d.alarm_clk = clk;
}

void disarm(Deck &d)
{
    alarm_unset(d.alarm);
    d.alarm_pending = 0;
}

void start_motor(Deck &d)
{
    if (d.image != nullptr) {
        fseek(d.image->fd, d.image->offset + d.image->cycle_counter, SEEK_SET);
    }
    // A pending alarm is kept: a winding command arms one 1000 cycles ahead just before calling
    // this, and the longer start-up delay must not replace it.
    if (!d.alarm_pending) {
        arm(d, maincpu_clock + MOTOR_DELAY);
    }
    if (d.last_write_clk == 0) {
        d.last_write_clk = maincpu_clock;
        d.last_write_level = 0;
    }
}

// Plays one stretch of tape per call. The alarm marks the end of the previous stretch, so the
// pulse is signalled before the next gap is fetched. data carries the port number itself, and
// offset is how many cycles late the call comes.
void alarm_handler(uint64_t offset, void *data)
{
    int port = (int)(intptr_t)data;
    Deck &d = decks[port];
    disarm(d);
    if (d.motor_stop_clk != 0) {
        if (maincpu_clock < d.motor_stop_clk) {
            // When the tape moves on, the arm at the end replaces this one, and the motor stops at
            // the first alarm on or after the stop clock. In stop and record modes this alarm
            // stands and ends the motor's run on time.
            arm(d, d.motor_stop_clk);
        } else {
            d.motor_stop_clk = 0;
            d.motor = 0;
        }
    }
    if (!d.motor) {
        report_panel(port);
        return;
    }
    if (d.image == nullptr) {
        update_counter(port);
        return;
    }
    tap_t *tap = d.image;
    double speed;
    int direction;
    switch (tap->mode) {
        case DATASETTE_CONTROL_START:
            // The pieces of a split gap end without a pulse; the end of the whole gap makes one.
            // In a version 2 image a gap is half a wave, so every second one signals.
            if (d.long_gap_pending == 0 && d.enabled) {
                if (tap->version != 2 || (d.half_wave ^= 1) != 0) {
                    tapeport_trigger_flux_change(1, port);
                }
            }
            speed = SPEED_PLAY;
            direction = 1;
            break;
        case DATASETTE_CONTROL_FORWARD:
        case DATASETTE_CONTROL_REWIND: {
            // Winding speeds up with the tape already on the receiving reel. With that reel empty
            // the speed is about 0.512, so a gap of 10000 cycles passes in about 929.
            double reel = tap->mode == DATASETTE_CONTROL_FORWARD
                              ? (double)tap->tap_position
                              : (double)tap->tap_length - (double)tap->tap_position;
            if (reel < 0) {
                reel = 0;
            }
            speed = sqrt(reel * (7.59662236357528e-6 / (double)cycles_per_second * 8)
                         + 0.004519884031264507)
                    * 7.619047619047619;
            direction = tap->mode == DATASETTE_CONTROL_FORWARD ? 1 : -1;
            break;
        }
        case DATASETTE_CONTROL_STOP:
        case DATASETTE_CONTROL_RECORD:
            return;
        default:
            log_error(datasette_log, "Unknown datasette mode.");
            return;
    }
    if (d.last_direction == -direction) {
        // The tape turns inside the gap it was playing: the way back is the
        // part already played, and what lies behind is the rest of the gap.
        uint64_t gap = read_gap(d, direction);
        // read_gap has just stepped back over the record that was playing. With 100000 of a
        // 300000-cycle gap played and no shaping, pending becomes 100000 and elapsed 200000.
        d.long_gap_pending = d.long_gap_elapsed;
        // Shaping can make the same record come back shorter, so the subtraction is guarded
        // against wrapping.
        d.long_gap_elapsed = gap > d.long_gap_pending ? gap - d.long_gap_pending : 0;
    }
    if (d.long_gap_pending == 0) {
        uint64_t gap = read_gap(d, direction);
        if (gap == 0) {
            // The deck presses its own stop button at the end of the tape. During event playback
            // the recorded stop command does this instead.
            if (!event_playback_active()) {
                datasette_control(port, DATASETTE_CONTROL_STOP);
            }
            return;
        }
        d.long_gap_pending = gap;
        d.long_gap_elapsed = 0;
    }
    uint64_t played = d.long_gap_pending > MAX_GAP ? MAX_GAP : d.long_gap_pending;
    d.long_gap_pending -= played;
    d.long_gap_elapsed += played;
    d.last_direction = direction;
    if (direction > 0) {
        tap->tap_position += (uint32_t)(played / 8);
    } else {
        uint32_t back = (uint32_t)(played / 8);
        tap->tap_position = tap->tap_position > back ? tap->tap_position - back : 0;
    }
    if (tap->mode == DATASETTE_CONTROL_START) {
        datasette_sound_add_pulse(played);
    }
    // If the call came later than the stretch lasts, the unsigned subtraction below would wrap, so
    // the next alarm is due at once.
    if ((int64_t)played - (int64_t)offset < 1) {
        arm(d, maincpu_clock);
    } else {
        arm(d, maincpu_clock + (uint64_t)((double)(played - offset) * SPEED_PLAY / speed));
    }
    update_counter(port);
}

void set_motor_line(int port, int flag)
{
    if (port < 0 || port >= PORTS) {
        return;
    }
    Deck &d = decks[port];
    if (d.alarm == nullptr) {
        return;
    }
    if (flag) {
        // Turning the line on before the stop clock cancels the stop, and the tape runs on without
        // a new start-up delay. Brief off pulses therefore do not interrupt it.
        d.motor_stop_clk = 0;
        if (!d.motor) {
            d.last_write_clk = 0;
            start_motor(d);
            d.motor = 1;
            report_panel(port);
        }
    } else if (d.motor && d.motor_stop_clk == 0) {
        d.motor_stop_clk = maincpu_clock + MOTOR_DELAY;
        // A pending alarm checks motor_stop_clk when it fires; without one, nothing would end the
        // motor's run.
        if (!d.alarm_pending) {
            arm(d, d.motor_stop_clk);
        }
    }
}

bool write_bytes(tap_t *tap, const uint8_t *b, int n)
{
    // Window reads move the same file position, and C streams need a seek between reading and
    // writing.
    if (fseek(tap->fd, tap->offset + tap->cycle_counter, SEEK_SET) != 0) {
        return false;
    }
    return fwrite(b, 1, (size_t)n, tap->fd) == (size_t)n;
}

void write_line(int port, int level)
{
    if (port < 0 || port >= PORTS) {
        return;
    }
    Deck &d = decks[port];
    tap_t *tap = d.image;
    // Rising edges alone end a pulse, so one record spans a whole wave. The level is tracked even
    // while not recording, so the next edge is judged correctly.
    bool rising = level != 0 && d.last_write_level == 0;
    d.last_write_level = level != 0;
    if (tap == nullptr || tap->mode != DATASETTE_CONTROL_RECORD || !d.motor || !rising) {
        return;
    }
    uint64_t now = maincpu_clock;
    if (d.last_write_clk >= now) {
        d.last_write_clk = now;
        return;
    }
    uint64_t interval = now - d.last_write_clk;
    uint64_t old = d.last_write_clk;
    d.last_write_clk = now;
    // So short an interval is not a pulse of its own: the old start is put back and its cycles
    // count towards the next edge.
    if (interval <= 6) {
        d.last_write_clk = old;
        return;
    }
    uint8_t bytes[4];
    int n;
    if (interval <= 2046) {
        bytes[0] = (uint8_t)(interval / 8);
        n = 1;
        // Cycles lost in the division go to the next interval: 387 is stored as 48 and the start
        // moves back by 3.
        d.last_write_clk -= interval % 8;
    } else {
        // Too long for one byte. Version 0 cannot store the length, and its lone 0 plays back as
        // the zero-gap setting.
        bytes[0] = 0;
        n = 1;
        if (tap->version >= 1) {
            uint32_t v = (uint32_t)(interval & 0xffffff);
            bytes[1] = (uint8_t)v;
            bytes[2] = (uint8_t)(v >> 8);
            bytes[3] = (uint8_t)(v >> 16);
            n = 4;
        }
    }
    if (!write_bytes(tap, bytes, n)) {
        log_error(datasette_log, "datasette bit_write failed (stopping tape).");
        datasette_control(port, DATASETTE_CONTROL_STOP);
        return;
    }
    tap->cycle_counter += n;
    if (tap->cycle_counter > tap->cycle_counter_total) {
        tap->cycle_counter_total = tap->cycle_counter;
    }
    tap->tap_position += (uint32_t)(interval / 8);
    if (tap->tap_length < tap->tap_position) {
        tap->tap_length = tap->tap_position;
    }
    tap->has_changed = 1;
    update_counter(port);
}

void set_sense(Deck &d, int port, int pressed)
{
    // Another device may hold the port, so a disabled datasette leaves the sense line alone.
    if (d.enabled) {
        tapeport_set_tape_sense(pressed, port);
    }
}

int enable(int port, int value)
{
    if (port >= 0 && port < PORTS) {
        // Set first because set_sense checks it. Switching off calls the tape port directly for
        // the same reason: set_sense would already do nothing.
        decks[port].enabled = value != 0;
        if (value) {
            set_sense(decks[port], port, deck_mode(decks[port]) != DATASETTE_CONTROL_STOP);
        } else {
            tapeport_set_tape_sense(0, port);
        }
    }
    return 0;
}

const tapeport_device_t datasette_device = {
    "Datasette",  TAPEPORT_DEVICE_TYPE_TAPE, TAPEPORT_MACHINE_ALL, TAPEPORT_PORT_ALL_MASK,
    enable,       nullptr,                   nullptr,              datasette_set_motor,
    datasette_toggle_write_bit, nullptr,     nullptr,              datasette_snapshot_write,
    datasette_snapshot_read};

// The tape's length in units of 8 cycles: every gap from the start.
uint64_t compute_length(Deck &d)
{
    // Adds up raw gaps without shaping and without moving cycle_counter, so wobble and speed
    // settings do not affect the length. It stops at the first 0 gap, as playback does.
    uint64_t units = 0;
    int64_t pos = 0;
    for (;;) {
        if (d.buffer_fill - (pos - d.buffer_start) <= 4 || pos < d.buffer_start) {
            if (!fill_buffer(d, pos)) {
                break;
            }
        }
        int64_t rp = pos - d.buffer_start;
        if (rp >= d.buffer_fill) {
            break;
        }
        int step = 1;
        uint64_t gap = raw_gap(d, rp, &step);
        if (gap == 0) {
            break;
        }
        units += gap / 8;
        pos += step;
    }
    empty_buffer(d);
    return units;
}

}  // namespace

void datasette_set_motor(int port, int flag)
{
    set_motor_line(port, flag);
}

void datasette_toggle_write_bit(int port, int write_bit)
{
    write_line(port, write_bit);
}

int datasette_resources_init(void)
{
    if (tapeport_device_register(TAPEPORT_DEVICE_DATASETTE, &datasette_device) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int datasette_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void datasette_init(void)
{
    datasette_log = log_open("Datasette");
    uint64_t cps = machine_get_cycles_per_second();
    if (cps == 0) {
        log_error(datasette_log, "Cannot get cycles per second for this machine.");
        cps = 985248;
    }
    cycles_per_second = cps;
    for (int port = 0; port < PORTS; ++port) {
        Deck &d = decks[port];
        // An alarm belongs to the context it was created in. If the CPU's context has been
        // replaced since the last call, the old alarm is dropped and a new one made.
        if (d.alarm != nullptr && d.alarm->context != maincpu_alarm_context) {
            alarm_destroy(d.alarm);
            d.alarm = nullptr;
            d.alarm_pending = 0;
        }
        if (d.alarm == nullptr) {
            d.alarm = alarm_new(maincpu_alarm_context, "Datasette", alarm_handler,
                                (void *)(intptr_t)port);
        }
        d.image = nullptr;
        empty_buffer(d);
        datasette_reset_port(port);
        set_sense(d, port, 0);
        d.half_wave = 0;
        ui_set_tape_status(port, 0);
        lib_free(d.buffer);
        d.buffer = nullptr;
    }
}

void datasette_reset_port(int port)
{
    if (port < 0 || port >= PORTS) {
        return;
    }
    Deck &d = decks[port];
    int mode = deck_mode(d);
    if (d.alarm != nullptr && (mode == DATASETTE_CONTROL_START || mode == DATASETTE_CONTROL_FORWARD
                               || mode == DATASETTE_CONTROL_REWIND)) {
        disarm(d);
    }
    // With an image, the stop goes through the command path and is recorded like a button press.
    // The RESET command calls this function, and sending STOP rather than RESET ends the nesting.
    datasette_control(port, d.image != nullptr ? DATASETTE_CONTROL_STOP : mode);
    if (d.image != nullptr) {
        // When autostart asks to ignore the reset, the byte position survives, though tap_position
        // and the counter still restart.
        if (!autostart_ignore_reset()) {
            d.image->cycle_counter = 0;
            fseek(d.image->fd, d.image->offset, SEEK_SET);
        }
        d.image->tap_position = 0;
    }
    d.counter_offset = 0;
    d.long_gap_pending = d.long_gap_elapsed = 0;
    d.last_direction = 0;
    d.motor_stop_clk = 0;
    d.half_wave = 0;
    d.motor = 0;
    update_counter(port);
}

void datasette_reset(void)
{
    if (reset_with_cpu) {
        for (int port = 0; port < PORTS; ++port) {
            datasette_reset_port(port);
        }
    }
}

namespace {

// The tape sound as a sound chip: mono samples mixed into every channel.
int tape_sound_calculate(sound_t **, int16_t *pbuf, int nr, int channels, int, uint64_t *delta_t)
{
    if (!sound_on || nr <= 0 || (!datasette_sound_enabled() && snd.count == 0)) {
        return nr;
    }
    std::vector<int16_t> mono((size_t)nr);
    datasette_sound_calculate_samples(mono.data(), nr, delta_t != nullptr ? *delta_t : 0);
    for (int i = 0; i < nr; ++i) {
        for (int c = 0; c < channels; ++c) {
            pbuf[i * channels + c] = sound_audio_mix(pbuf[i * channels + c], mono[(size_t)i]);
        }
    }
    return nr;
}

int tape_sound_cycle_based(void)
{
    return 0;
}

int tape_sound_channels(void)
{
    return 1;
}

sound_chip_t tape_sound_chip = {nullptr, nullptr, nullptr, tape_sound_calculate, nullptr, nullptr,
                                nullptr, tape_sound_cycle_based, tape_sound_channels, 1};

}  // namespace

void datasette_sound_init(void)
{
    sound_clear();
    sound_chip_register(&tape_sound_chip);
}

void datasette_control(int port, int command)
{
    // Buttons are ignored while recorded events play, since the recording supplies the commands.
    // With a network connection the command is recorded but not run here; otherwise it is recorded
    // and run at once.
    if (event_playback_active()) {
        return;
    }
    uint32_t data = (uint32_t)command;
    if (network_connected()) {
        network_event_record(EVENT_DATASETTE, &data, sizeof data);
        return;
    }
    event_record(EVENT_DATASETTE, &data, sizeof data);
    datasette_control_internal(port, command);
}

void datasette_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    uint32_t command = 0;
    memcpy(&command, data, sizeof command);
    datasette_control_internal(0, (int)command);
}

void datasette_control_internal(int port, int command)
{
    if (port < 0 || port >= PORTS) {
        return;
    }
    Deck &d = decks[port];
    tap_t *tap = d.image;
    // A reference, so the cases below change the image's mode or the empty deck's without telling
    // them apart.
    int &mode = tap != nullptr ? tap->mode : d.mode_noimage;
    switch (command) {
        case DATASETTE_CONTROL_START:
        case DATASETTE_CONTROL_FORWARD:
        case DATASETTE_CONTROL_REWIND:
            mode = command;
            if (command != DATASETTE_CONTROL_START && d.alarm != nullptr) {
                arm(d, maincpu_clock + 1000);
            }
            set_sense(d, port, 1);
            d.last_write_clk = 0;
            if (d.motor && d.alarm != nullptr) {
                start_motor(d);
            }
            break;
        case DATASETTE_CONTROL_RECORD:
            // Without a tape, or with a read-only one, the button does not go down and the current
            // mode stays.
            if (tap != nullptr && !tap->read_only) {
                mode = DATASETTE_CONTROL_RECORD;
                set_sense(d, port, 1);
                d.last_write_clk = 0;
            }
            break;
        case DATASETTE_CONTROL_RESET:
            datasette_reset_port(port);
            [[fallthrough]];
        case DATASETTE_CONTROL_STOP:
            mode = DATASETTE_CONTROL_STOP;
            set_sense(d, port, 0);
            d.last_write_clk = 0;
            break;
        case DATASETTE_CONTROL_RESET_COUNTER:
            if (tap != nullptr) {
                // The shown counter is already relative to the old offset, so the two add up: an
                // absolute 350 with offset 100 shows 250, and 100 + 250 gives the new offset 350,
                // which shows 0.
                d.counter_offset = (d.counter_offset + tap->counter) % 1000;
            } else {
                d.counter_offset = 1000;
            }
            update_counter(port);
            break;
        default:
            break;
    }
    // A recording may have changed the file under the window, so it is read afresh after a
    // command.
    empty_buffer(d);
    report_panel(port);
}

// Puts an image into the deck or, with null, takes it out. The image stays the caller's and must
// remain valid while it is in the deck. The buffer has to exist before compute_length runs, which
// reads the whole file through it.
void datasette_set_tape_image(int port, tap_t *image)
{
    if (port < 0 || port >= PORTS) {
        return;
    }
    Deck &d = decks[port];
    d.image = image;
    empty_buffer(d);
    datasette_reset_port(port);
    if (image != nullptr) {
        if (d.buffer == nullptr) {
            d.buffer = static_cast<uint8_t *>(lib_malloc(BUFFER_SIZE));
        }
        image->tap_length = (uint32_t)compute_length(d);
        // Set again, because during an autostart the reset above may have kept the position.
        image->cycle_counter = 0;
        fseek(image->fd, image->offset, SEEK_SET);
        snd.half_waves = image->version == 2;
    } else {
        lib_free(d.buffer);
        d.buffer = nullptr;
    }
    set_sense(d, port, 0);
    empty_buffer(d);
    d.half_wave = 0;
    ui_set_tape_status(port, image != nullptr);
}

int datasette_get_mode(int port)
{
    return port >= 0 && port < PORTS ? deck_mode(decks[port]) : 0;
}

int datasette_get_counter(int port)
{
    return port >= 0 && port < PORTS ? decks[port].counter_shown : 0;
}

int datasette_get_motor(int port)
{
    return port >= 0 && port < PORTS ? decks[port].motor : 0;
}

// --- tape sound ---

void datasette_sound_add_pulse(uint64_t cycles)
{
    if (!sound_on) {
        sound_clear();
        return;
    }
    if (!snd.enabled) {
        snd.start_clk = maincpu_clock;
        snd.enabled = 1;
    }
    // A full ring drops its oldest gap, along with the progress made in it. With head 5 and count
    // 200, head becomes 6 and the new gap goes into slot (6 + 199) % 200 = 5.
    if (snd.count == SOUND_RING) {
        snd.head = (snd.head + 1) % SOUND_RING;
        snd.in_gap = 0;
        --snd.count;
    }
    snd.gaps[(snd.head + snd.count) % SOUND_RING] = cycles;
    ++snd.count;
}

int datasette_sound_enabled(void)
{
    return snd.enabled;
}

// Turns the queued gaps into a square wave of height sound_volume. Each sample is worth elapsed /
// frames cycles, taken from the gaps in order, and the sign flips at the end of each half wave.
void datasette_sound_calculate_samples(int16_t *buffer, int frames, uint64_t elapsed)
{
    if (frames <= 0) {
        return;
    }
    double per_frame = (double)elapsed / frames;
    int i = 0;
    if (snd.start_clk != 0) {
        uint64_t begin = maincpu_clock > elapsed ? maincpu_clock - elapsed : 0;
        // The first pulse after silence began inside this block. With 20000 cycles in 1000 frames
        // and a start 5000 cycles in, 250 silent frames come first.
        if (snd.start_clk > begin && per_frame > 0) {
            int silent = (int)((double)(snd.start_clk - begin) / per_frame);
            for (; i < frames && i < silent; ++i) {
                buffer[i] = 0;
            }
        }
        snd.start_clk = 0;
    }
    double budget = 0;
    for (; i < frames; ++i) {
        if (snd.count == 0) {
            // The queue has run dry; clearing this makes the next pulse note its start clock
            // again.
            snd.enabled = 0;
            buffer[i] = 0;
            continue;
        }
        buffer[i] = (int16_t)(snd.sign * sound_volume);
        budget += per_frame;
        while (budget >= 1 && snd.count > 0) {
            uint64_t gap = snd.gaps[snd.head];
            // end of the current half wave
            uint64_t wave_end = !snd.half_waves && snd.in_gap < gap / 2 ? gap / 2 : gap;
            // A gap of 385 cycles flips at 192 and at 385; in a half-wave image it flips at the
            // end alone. A gap of 1 has no middle, as 1 / 2 is 0, and runs straight to its end.
            uint64_t take = wave_end - snd.in_gap;
            if ((double)take > budget) {
                // Too few cycles to finish the half wave: whole ones are spent and the fraction
                // waits for the next sample, so 22.3 moves in_gap by 22 and leaves 0.3.
                snd.in_gap += (uint64_t)budget;
                budget -= (double)(uint64_t)budget;
                break;
            }
            budget -= (double)take;
            snd.in_gap += take;
            snd.sign = -snd.sign;
            if (snd.in_gap >= gap) {
                snd.head = (snd.head + 1) % SOUND_RING;
                --snd.count;
                snd.in_gap = 0;
            }
        }
    }
}

// --- snapshot ---

namespace {

constexpr uint8_t SNAP_MAJOR = 1;
constexpr uint8_t SNAP_MINOR = 5;

const char *snap_name(int port)
{
    return port == 0 ? "DATASETTE" : "DATASETTE2";
}

// Holds the module's fields until all are read and checked, so a bad module leaves the deck as it
// was. half_wave and half_gap are read to match the layout but not applied.
struct Stored {
    uint8_t motor, mode_noimage, alarm_pending, last_direction, reset_with_cpu, half_wave;
    uint64_t last_write_clk, motor_stop_clk, alarm_clk, long_gap_pending, long_gap_elapsed, half_gap;
    uint32_t counter_offset, zero_gap, speed, wfreq, wamp, az;
};

}  // namespace

int datasette_snapshot_write(int port, snapshot_t *s, int write_image)
{
    if (port < 0 || port >= PORTS) {
        return -1;
    }
    Deck &d = decks[port];
    snapshot_module_t *m = snapshot_module_create(s, snap_name(port), SNAP_MAJOR, SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // The order and widths must match datasette_snapshot_read. Without a pending alarm its clock
    // is written as all ones.
    bool ok = snapshot_module_write_byte(m, (uint8_t)d.motor) == 0
              && snapshot_module_write_byte(m, (uint8_t)d.mode_noimage) == 0
              && snapshot_module_write_qword(m, d.last_write_clk) == 0
              && snapshot_module_write_qword(m, d.motor_stop_clk) == 0
              && snapshot_module_write_byte(m, (uint8_t)d.alarm_pending) == 0
              && snapshot_module_write_qword(m, d.alarm_pending ? d.alarm_clk : ~(uint64_t)0) == 0
              && snapshot_module_write_qword(m, d.long_gap_pending) == 0
              && snapshot_module_write_qword(m, d.long_gap_elapsed) == 0
              && snapshot_module_write_byte(m, (uint8_t)(int8_t)d.last_direction) == 0
              && snapshot_module_write_dword(m, (uint32_t)d.counter_offset) == 0
              && snapshot_module_write_byte(m, (uint8_t)reset_with_cpu) == 0
              && snapshot_module_write_dword(m, (uint32_t)zero_gap_delay) == 0
              && snapshot_module_write_dword(m, (uint32_t)speed_tuning) == 0
              && snapshot_module_write_dword(m, (uint32_t)wobble_frequency) == 0
              && snapshot_module_write_dword(m, (uint32_t)wobble_amplitude) == 0
              && snapshot_module_write_dword(m, (uint32_t)azimuth_error) == 0
              && snapshot_module_write_byte(m, 0) == 0 && snapshot_module_write_qword(m, 0) == 0;
    // The close comes first in the test so that the module is closed even after a failed write.
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    return tape_snapshot_write_module(port, s, write_image);
}

int datasette_snapshot_read(int port, snapshot_t *s)
{
    if (port < 0 || port >= PORTS) {
        return -1;
    }
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snap_name(port), &major, &minor);
    if (m == nullptr) {
        // A snapshot without this module is accepted: the error is cleared and the deck keeps its
        // state.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    if (snapshot_module_check_version(major, minor, SNAP_MAJOR, SNAP_MINOR) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    Stored st{};
    bool ok = snapshot_module_read_byte(m, &st.motor) == 0
              && snapshot_module_read_byte(m, &st.mode_noimage) == 0
              && snapshot_module_read_qword(m, &st.last_write_clk) == 0
              && snapshot_module_read_qword(m, &st.motor_stop_clk) == 0
              && snapshot_module_read_byte(m, &st.alarm_pending) == 0
              && snapshot_module_read_qword(m, &st.alarm_clk) == 0
              && snapshot_module_read_qword(m, &st.long_gap_pending) == 0
              && snapshot_module_read_qword(m, &st.long_gap_elapsed) == 0
              && snapshot_module_read_byte(m, &st.last_direction) == 0
              && snapshot_module_read_dword(m, &st.counter_offset) == 0
              && snapshot_module_read_byte(m, &st.reset_with_cpu) == 0
              && snapshot_module_read_dword(m, &st.zero_gap) == 0
              && snapshot_module_read_dword(m, &st.speed) == 0
              && snapshot_module_read_dword(m, &st.wfreq) == 0
              && snapshot_module_read_dword(m, &st.wamp) == 0
              && snapshot_module_read_dword(m, &st.az) == 0
              && snapshot_module_read_byte(m, &st.half_wave) == 0
              && snapshot_module_read_qword(m, &st.half_gap) == 0;
    if (snapshot_module_close(m) < 0 || !ok) {
        return -1;
    }
    int8_t dir = (int8_t)st.last_direction;
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // These limits repeat those of the Ranged entries, because the settings are stored below
    // without passing through set_ranged. The casts bring back negative values, such as a speed
    // tuning of -500.
    if (!in(st.reset_with_cpu, 0, 1) || !in((int32_t)st.zero_gap, 0, 5000)
        || !in((int32_t)st.speed, -50000, 50000) || !in((int32_t)st.wfreq, 0, 50000)
        || !in((int32_t)st.wamp, 0, 50000) || !in((int32_t)st.az, 0, 10000)
        || !in(st.mode_noimage, 0, 4) || !in(dir, -1, 1) || st.counter_offset > 1000) {
        log_error(datasette_log, "Datasette snapshot holds a value out of range.");
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    // Done before the deck's fields are restored: setting an image with datasette_set_tape_image
    // resets the port, which would clear motor, gap and counter offset again.
    if (tape_snapshot_read_module(port, s) < 0) {
        return -1;
    }
    Deck &d = decks[port];
    d.motor = st.motor != 0;
    d.mode_noimage = st.mode_noimage;
    d.last_write_clk = st.last_write_clk;
    d.motor_stop_clk = st.motor_stop_clk;
    d.long_gap_pending = st.long_gap_pending;
    d.long_gap_elapsed = st.long_gap_elapsed;
    d.last_direction = dir;
    d.counter_offset = (int)st.counter_offset;
    reset_with_cpu = st.reset_with_cpu;
    ui_set_tape_status(port, d.image != nullptr);
    report_panel(port);
    zero_gap_delay = (int)st.zero_gap;
    speed_tuning = (int32_t)st.speed;
    wobble_frequency = (int)st.wfreq;
    wobble_amplitude = (int)st.wamp;
    azimuth_error = (int)st.az;
    d.half_wave = 0;
    if (st.alarm_pending && d.alarm != nullptr) {
        arm(d, st.alarm_clk);
    } else if (d.alarm != nullptr) {
        disarm(d);
    }
    empty_buffer(d);
    // The sense line is worked out from the restored mode, as this module stores no sense state.
    set_sense(d, port, deck_mode(d) != DATASETTE_CONTROL_STOP);
    update_counter(port);
    return 0;
}
