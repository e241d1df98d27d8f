// The sound core: the chip and device registries, opening and closing the
// devices, sample generation up to the machine clock, and the flush that
// hands whole fragments to the playback and recording devices.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"
#include "ui/core/ui.h"

// Keeps one shared state, snddata, that ties the registered chips to one playback and one optional
// recording device. sound_run opens the playback device on demand, has the chips render into
// snddata.buffer up to maincpu_clock and advances bufptr; register reads and writes go through it
// first, so a change takes effect at the right sample. sound_flush, called from the emulation
// thread, carries out pending close, reopen and reinit requests, then writes whole fragments and
// moves the rest to the front. Errors meet in sound_error, which closes the devices and turns
// sound off.
log_t sound_log = LOG_ERR;

namespace {

constexpr int MAX_CHIPS = 20;
constexpr int MAX_DEVICES = 24;
constexpr int MAX_INSTANCES = 8;

// The state of the open sound system. Sizes and positions (bufptr, bufsize, fragsize) count sample
// frames, so they are multiplied by channels before they index buffer, which holds interleaved
// values.
struct snddata_s {
    int channels = 1;
    int sound_chip_channels = 0;
    // One handle per chip channel. The handles outlive a re-opened playback device and are
    // released only by sound_close.
    sound_t *psid[MAX_INSTANCES] = {};
    // Machine cycles per output sample, with the relative speed already worked in by init_chips.
    double clkstep = 0.0;
    double origclkstep = 0.0;
    double clkfactor = 1.0;
    // Clock at which the next sample is due, with its fraction. Only the branch for chips that are
    // not cycle based advances it.
    double fclk = 0.0;
    // Clock of the last store passed to a device's dump slot, so that each dump gets the cycles
    // since the one before.
    uint64_t wclk = 0;
    // Clock up to which samples have been generated; cycle-based chips are handed the distance
    // from here to now.
    uint64_t lastclk = 0;
    std::vector<int16_t> buffer;
    int bufptr = 0;
    const sound_device_t *playdev = nullptr;
    const sound_device_t *recdev = nullptr;
    int fragsize = 0;
    int fragnr = 0;
    int bufsize = 0;
    int issuspended = 0;
    // Last frame taken out of the buffer by a flush, one value per channel. The fades around a
    // suspend start from it or climb to it.
    int16_t lastsample[2] = {0, 0};
    double frame_rate = 50.0;
    bool timing_source = false;
    int open = 0;
    int cycle_based = 0;
    double speed_percent = 100.0;
    long cycles_per_sec = 985248;
    long cycles_per_frame = 19656;
    std::vector<int16_t> fade;
    int warp = 0;
    int overflow_warnings = 0;
};

snddata_s snddata;
sound_chip_t *chips[MAX_CHIPS] = {};
uint16_t chip_offset = 0;
const sound_device_t *devices[MAX_DEVICES] = {};
int device_count = 0;
// The three request flags are only set by the request functions and acted on in sound_flush, so a
// setting can change at a moment when the devices must not be touched.
bool close_request = false;
bool reopen_request = false;
bool reinit_request = false;
// Volume as a fraction of 4096; sound_run skips the scaling when it is 4096 or more.
int amp = 4096;

bool chip_has_open(void)
{
    for (sound_chip_t *c : chips) {
        if (c && c->open) {
            return true;
        }
    }
    return false;
}

// Closes first, then reports. Clearing enabled matters: sound_run opens the device on demand, so
// without it the next register access would try the failing device again and raise another error.
void error_close(const char *msg)
{
    sound_close();
    log_message(sound_log, "%s", msg);
    if (!console_mode) {
        ui_error("Sound: %s", msg);
    }
    sound_settings.enabled = 0;
}

// Formats fmt with at most one string argument and returns 1, so callers can end with "return
// sound_error(...)". The text is built before anything is closed.
int sound_error(const char *fmt, const char *arg)
{
    std::string msg;
    if (arg) {
        char *m = lib_msprintf(fmt, arg);
        msg = m ? m : fmt;
        lib_free(m);
    } else {
        msg = fmt;
    }
    error_close(msg.c_str());
    return 1;
}

// Writes size frames made from the last played frame: rise below 0 fades it out, above 0 fades it
// in, and 0 holds it level. With 128 frames a fade-out uses factor 1 at frame 0, 0.5 at frame 64
// and 1/128 at the last. Returns 0 when there is nothing to write to, and 1 after a failed write,
// by which time the device is closed.
int fill_buffer(int size, int rise)
{
    const sound_device_t *dev = snddata.playdev;
    if (!dev || !dev->write || size <= 0) {
        return 0;
    }
    size_t n = size_t(size) * size_t(snddata.channels);
    if (snddata.fade.size() < n) {
        snddata.fade.assign(n, 0);
    }
    for (int i = 0; i < size; ++i) {
        double factor = rise < 0 ? double(size - i) / size : (rise > 0 ? double(i) / size : 1.0);
        for (int c = 0; c < snddata.channels; ++c) {
            snddata.fade[size_t(i * snddata.channels + c)] =
                int16_t(snddata.lastsample[c] * factor);
        }
    }
    if (dev->write(snddata.fade.data(), n) != 0) {
        return sound_error("write to sound device failed.", nullptr);
    }
    return 0;
}

// Works out the timing from the sample rate and speed, restarts the clocks at the current cycle
// and initialises each chip for each open channel. sound_open uses it, and sound_flush uses it
// again when a reinit was requested. Returns non-zero after an error that has already closed the
// sound.
int init_chips(void)
{
    int rate = sound_settings.sample_rate;
    // A speed of 0 or less has no finite step, so the chips then run as at 100 percent.
    double speed = snddata.speed_percent <= 0 ? 100.0 : snddata.speed_percent;
    snddata.cycle_based = 0;
    for (sound_chip_t *c : chips) {
        if (c && c->cycle_based) {
            // One cycle-based chip is enough to put the whole core into cycle-based generation.
            snddata.cycle_based |= c->cycle_based();
        }
    }
    // At 985248 cycles per second, 48000Hz and 100 percent this is about 20.5 cycles per sample;
    // at 200 percent it is about 41, since twice the machine time has to fit into each second of
    // output.
    snddata.clkstep = double(snddata.cycles_per_sec) * (speed / 100.0) / rate;
    snddata.origclkstep = snddata.clkstep;
    snddata.clkfactor = 1.0;
    snddata.fclk = double(maincpu_clock);
    snddata.wclk = snddata.lastclk = maincpu_clock;
    // The chips see the inverse of the speed: 48000Hz at 200 percent gives them 24000, the number
    // of samples that fall in one second of machine time.
    int chip_speed = int(int64_t(rate) * 100 / int64_t(speed));
    if (chip_speed < 1) {
        // Past rate x 100 percent less than one sample falls in a second of
        // the chips' time: they get the least rate there is.
        log_warning(sound_log, "Speed %.0f%% leaves less than one sample per second at %dHz: "
                               "the sound chips run at 1Hz.",
                    speed, rate);
        chip_speed = 1;
    }
    for (int i = 0; i < snddata.sound_chip_channels; ++i) {
        for (sound_chip_t *c : chips) {
            if (c && c->init && c->init(snddata.psid[i], chip_speed, int(snddata.cycles_per_sec)) == 0) {
                return sound_error("Cannot initialize SID engine", nullptr);
            }
        }
    }
    if (!sound_settings.enabled) {
        return sound_error("Cannot initialize SID engine", nullptr);
    }
    return 0;
}

// Compares names without regard to case; returns null when no registered device matches.
const sound_device_t *find_device(const char *name)
{
    for (int i = 0; i < device_count; ++i) {
        if (strcasecmp(devices[i]->name, name) == 0) {
            return devices[i];
        }
    }
    return nullptr;
}

// Opens the configured recording device next to the playback device. A failure here is reported
// and mostly clears the resource, but leaves playback running.
void open_recording(void)
{
    const char *name = sound_settings.record_device_name;
    if (name == nullptr || *name == '\0') {
        return;
    }
    const sound_device_t *dev = find_device(name);
    if (dev == nullptr) {
        sound_show_error("Recording device %s doesn't exist!", name);
        return;
    }
    if (dev == snddata.playdev) {
        sound_show_error("Recording device must be different from playback device");
        resources_set_string("SoundRecordDeviceName", "");
        return;
    }
    if (dev->bufferspace) {
        sound_show_error("Warning! Recording device %s seems to be a realtime device!", name);
    }
    if (!dev->init) {
        return;
    }
    // The device gets copies of the playback parameters, so whatever it changes can be compared
    // afterwards without disturbing the playback state.
    int rate = sound_settings.sample_rate;
    int fragsize = snddata.fragsize;
    int fragnr = snddata.fragnr;
    int channels = snddata.channels;
    const char *arg = sound_settings.record_device_arg;
    if (dev->init((arg && *arg) ? arg : nullptr, &rate, &fragsize, &fragnr, &channels) != 0) {
        sound_show_error("initialization failed for device `%s'.", dev->name);
        resources_set_string("SoundRecordDeviceName", "");
        return;
    }
    // A flush writes the same buffer to both devices, so a recorder that altered the rate, the
    // fragments or the channels cannot be used and is closed again.
    if (rate == sound_settings.sample_rate && fragsize == snddata.fragsize
        && fragnr == snddata.fragnr && channels == snddata.channels) {
        snddata.recdev = dev;
        log_message(sound_log, "Opened recording device `%s'", dev->name);
        return;
    }
    sound_show_error("The recording device doesn't support current sound parameters");
    if (dev->close) {
        dev->close();
    }
    resources_set_string("SoundRecordDeviceName", "");
}

}  // namespace

// Logs a formatted message and, outside console mode, also shows it in the user interface. Falls
// back to the bare format string if formatting returns null. Unlike sound_error it leaves the
// devices open.
void sound_show_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *msg = lib_mvsprintf(format, ap);
    va_end(ap);
    log_error(sound_log, "%s", msg ? msg : format);
    if (!console_mode) {
        ui_error("%s", msg ? msg : format);
    }
    lib_free(msg);
}

void sound_request_close(void)
{
    close_request = true;
}

void sound_request_reopen(void)
{
    reopen_request = true;
}

void sound_request_reinit(void)
{
    reinit_request = true;
}

// Maps the volume onto an exponential curve, (2^(volume/100) - 1) * 4096: 0 gives 0, 50 gives 1696
// and 100 gives about 4096, which is full level.
void sound_set_volume_factor(int volume)
{
    amp = int((std::exp(volume / 100.0 * std::log(2.0)) - 1.0) * 4096.0);
}

// Each chip owns 32 addresses, so the third one registered gets base 64. sound_store and
// sound_read undo this: address 69 is slot 69 >> 5 = 2, register 69 & 31 = 5. The pointer itself
// is kept, so the descriptor must stay alive.
uint16_t sound_chip_register(sound_chip_t *chip)
{
    uint16_t off = chip_offset;
    if (off / 32 < MAX_CHIPS) {
        chips[off / 32] = chip;
        chip_offset = uint16_t(chip_offset + 32);
    }
    return off;
}

// Stores the pointer, not a copy, so the descriptor must outlive the registry. Returns -1 when the
// table is full.
int sound_register_device(const sound_device_t *pdevice)
{
    if (device_count >= MAX_DEVICES) {
        log_error(sound_log, "available sound devices exceed OKRAs storage");
        return -1;
    }
    devices[device_count++] = pdevice;
    return 0;
}

int sound_device_count(void)
{
    return device_count;
}

// Returns null past the last device, so a caller can count up until it gets null.
const char *sound_device_name(unsigned int num)
{
    return num < unsigned(device_count) ? devices[num]->name : nullptr;
}

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame)
{
    sound_log = log_open("Sound");
    close_request = reinit_request = false;
    snddata.cycles_per_sec = long(clock_rate);
    snddata.cycles_per_frame = long(ticks_per_frame);
    snddata.frame_rate = ticks_per_frame ? double(clock_rate) / ticks_per_frame : 50.0;
    sound_set_volume_factor(sound_settings.volume);
    // Registers the devices on the first call only, so a repeated init adds no duplicates. The
    // order matters, because sound_open takes the first entry when no device name is set.
    if (device_count == 0) {
        sound_init_alsa_device();
        sound_init_sdl_device();
        sound_init_dummy_device();
        sound_init_dump_device();
        sound_init_fs_device();
        sound_init_wav_device();
        sound_init_voc_device();
        sound_init_iff_device();
        sound_init_aiff_device();
        sound_init_mp3_device();
        sound_init_movie_device();
    }
    log_message(sound_log, "Available sound devices: alsa sdl dummy dump fs wav voc iff aiff mp3 soundmovie");
}

// Only notes the new timing; the reinit request makes the next flush recompute the sample step
// through init_chips.
void sound_set_machine_parameter(long clock_rate, long ticks_per_frame)
{
    snddata.cycles_per_sec = clock_rate;
    snddata.cycles_per_frame = ticks_per_frame;
    snddata.frame_rate = ticks_per_frame ? double(clock_rate) / ticks_per_frame : 50.0;
    reinit_request = true;
}

void sound_set_relative_speed(int speed)
{
    double percent = speed;
    // A negative speed is a target in frames per second: -25 on a machine with 50 frames per
    // second becomes 50 percent.
    if (speed < 0) {
        percent = -double(speed) * 100.0 / snddata.frame_rate;
    }
    if (percent != snddata.speed_percent) {
        snddata.speed_percent = percent;
        reinit_request = true;
    }
}

void sound_set_speed(int speed)
{
    sound_set_relative_speed(speed);
}

// Opens the playback device, the missing chip instances and, if none is running, the recording
// device. Returns 0 on success or when a device is already open. Otherwise it returns 1, and
// sound_error has closed everything and disabled sound.
int sound_open(void)
{
    if (snddata.playdev) {
        log_warning(sound_log, "ignoring sound_open when snddata.playdev is not NULL.");
        return 0;
    }
    vsync_suspend_speed_eval();
    // The chip wanting the most channels decides how many instances are opened, capped at the size
    // of psid.
    snddata.sound_chip_channels = 0;
    for (sound_chip_t *c : chips) {
        if (c && c->chip_enabled && c->channels) {
            int n = c->channels();
            if (n > snddata.sound_chip_channels) {
                snddata.sound_chip_channels = n;
            }
        }
    }
    if (snddata.sound_chip_channels > MAX_INSTANCES) {
        snddata.sound_chip_channels = MAX_INSTANCES;
    }
    const char *name = sound_settings.device_name;
    const char *param = sound_settings.device_arg;
    if (name && *name == '\0') {
        name = nullptr;
    }
    if (param && *param == '\0') {
        param = nullptr;
    }
    int buffer_ms = sound_settings.buffer_size;
    // Out-of-range settings fall back to 30ms here and to 48000Hz below, rather than failing the
    // open.
    if (buffer_ms < 1 || buffer_ms > 1000) {
        buffer_ms = 30;
    }
    int rate = sound_settings.sample_rate;
    if (rate < 8000 || rate > 96000) {
        rate = 48000;
    }
    int channels;
    // Modes 1 and 2 force mono and stereo; any other value picks stereo once two chip channels
    // exist.
    if (sound_settings.output_mode == 1 || sound_settings.output_mode == 2) {
        channels = sound_settings.output_mode;
    } else {
        channels = snddata.sound_chip_channels >= 2 ? 2 : 1;
    }
    const sound_device_t *dev = name ? find_device(name) : (device_count ? devices[0] : nullptr);
    if (dev == nullptr) {
        return sound_error("device '%s' not found or not supported.", name ? name : "");
    }
    int frame_rate = int(std::max(1.0, double(snddata.cycles_per_sec) / double(snddata.cycles_per_frame)));
    static const int divisor[5] = {32, 16, 8, 4, 2};
    // At 48000Hz, 50 frames per second, divisor 8 and mono this is 48000 / 50 / 8 = 120, which the
    // loop below rounds up to a power of two, 128.
    int n = rate / frame_rate / divisor[sound_settings.fragment_size];
    n *= channels <= dev->max_channels ? channels : 1;
    int fragsize = 2;
    while (fragsize < n) {
        fragsize <<= 1;
    }
    // Rounds up so that the buffer covers at least the time asked for: 30ms at 48000Hz is 1440
    // frames, or 11.25 fragments of 128, so 12 are used and bufsize becomes 1536.
    int fragnr = int((rate * buffer_ms / 1000.0 + fragsize - 1.0) / fragsize);
    if (fragnr < 1) {
        fragnr = 1;
    }
    // Set before the device is initialised, so every error exit from here on reaches the device
    // through sound_close, which also clears the pointer.
    snddata.playdev = dev;
    snddata.fragsize = fragsize;
    snddata.fragnr = fragnr;
    snddata.bufsize = fragsize * fragnr;
    snddata.bufptr = 0;
    if (dev->init) {
        int r = rate, fs = fragsize, fn = fragnr, ch = channels;
        if (dev->init(param, &r, &fs, &fn, &ch) != 0) {
            return sound_error("initialization failed for device `%s'.", dev->name);
        }
        rate = r;
        // A device that answers with another channel count is run in mono; the warning is left out
        // when mono was asked for anyway.
        if (ch != channels) {
            channels = 1;
            if (sound_settings.output_mode != 1) {
                log_warning(sound_log, "sound device lacks stereo capability, switching to mono output");
            }
        }
    }
    snddata.channels = channels;
    snddata.buffer.assign(size_t(snddata.bufsize) * size_t(channels), 0);
    snddata.issuspended = 0;
    snddata.lastsample[0] = snddata.lastsample[1] = 0;
    log_message(sound_log, "Opened device `%s', speed %dHz, fragment size %.2fms, buffer size %.2fms%s",
                dev->name, rate, double(snddata.fragsize) * 1000.0 / rate,
                double(snddata.bufsize) * 1000.0 / rate, channels >= 2 ? ", stereo" : "");
    // The device may have changed the rate. It must be stored before init_chips runs, because that
    // reads the rate from the settings.
    sound_settings.sample_rate = rate;

    for (int i = 0; i < snddata.sound_chip_channels; ++i) {
        // Instances kept across a device re-open are reused, so the chips don't lose their state;
        // only empty slots are opened.
        if (snddata.psid[i] == nullptr) {
            sound_t *h = nullptr;
            for (sound_chip_t *c : chips) {
                if (c && c->open) {
                    h = c->open(uint8_t(i));
                }
            }
            snddata.psid[i] = h;
        }
        if (!chip_has_open() || snddata.psid[i] == nullptr) {
            return sound_error("Cannot open SID engine", nullptr);
        }
    }
    if (snddata.sound_chip_channels == 0 && !chip_has_open()) {
        return sound_error("Cannot open SID engine", nullptr);
    }
    if (init_chips() != 0) {
        return 1;
    }
    snddata.timing_source = dev->is_timing_source;
    // init_chips has just run with the current settings, so a pending request is already met.
    reinit_request = false;
    if (dev->bufferspace) {
        // Fills the device with silence, since lastsample is still zero, but leaves one fragment
        // free for the first flush. With 1536 frames of space and fragments of 128, it writes
        // 1408.
        int s = dev->bufferspace() - snddata.fragsize;
        if (s > 0 && fill_buffer(s - s % snddata.fragsize, 0) != 0) {
            return 1;
        }
    }
    snddata.open = 1;
    close_request = false;
    // A re-opened playback device leaves a running recording alone.
    if (!snddata.recdev) {
        open_recording();
    }
    return 0;
}

// Closes both devices, releases the chip instances and frees the buffers. It can be called when
// little or nothing is open, as each part is checked first.
void sound_close(void)
{
    if (snddata.playdev) {
        log_verbose(sound_log, "Closing device `%s'", snddata.playdev->name);
        if (snddata.playdev->close) {
            snddata.playdev->close();
        }
        snddata.playdev = nullptr;
    }
    if (snddata.recdev) {
        log_verbose(sound_log, "Closing device `%s'", snddata.recdev->name);
        if (snddata.recdev->close) {
            snddata.recdev->close();
        }
        snddata.recdev = nullptr;
    }
    for (sound_t *&h : snddata.psid) {
        if (h) {
            for (sound_chip_t *c : chips) {
                if (c && c->close) {
                    c->close(h);
                }
            }
            h = nullptr;
        }
    }
    snddata.open = 0;
    // Closing also satisfies a pending reopen, so sound_flush, which handles the close request
    // first, does not act on both.
    close_request = reopen_request = false;
    snddata.timing_source = false;
    snddata.buffer.clear();
    snddata.buffer.shrink_to_fit();
    snddata.fade.clear();
    snddata.fade.shrink_to_fit();
    snddata.bufptr = 0;
    vsync_suspend_speed_eval();
}

// Generates samples from the last call up to maincpu_clock and appends them to the buffer, opening
// the device if needed. Returns 0 when the sound is up to date and 1 when it is disabled or cannot
// be opened; callers must then not touch the chips.
int sound_run(void)
{
    if (!sound_settings.enabled) {
        return 1;
    }
    if (!snddata.playdev && sound_open() != 0) {
        return 1;
    }
    // With emulation in warp turned off, the skipped cycles are written off here, so cycle-based
    // chips don't have to catch up on them later.
    if (snddata.warp && !sound_settings.emulate_on_warp) {
        snddata.lastclk = maincpu_clock;
        return 0;
    }
    int channels = snddata.channels;
    int16_t *target = snddata.buffer.data() + size_t(snddata.bufptr) * size_t(channels);
    int room = snddata.bufsize - snddata.bufptr;
    int n = 0;
    sound_chip_t *first = chips[0];
    if (snddata.cycle_based) {
        uint64_t delta = maincpu_clock - snddata.lastclk;
        uint64_t before = delta;
        if (first && first->calculate_samples
            && ((first->cycle_based && first->cycle_based()) || first->chip_enabled)) {
            // The first chip decides how many frames are made and takes the cycles it has used off
            // delta. What remains afterwards did not fit into the room left in the buffer.
            n = first->calculate_samples(snddata.psid, target, room, channels,
                                         snddata.sound_chip_channels, &delta);
        } else {
            std::memset(target, 0, size_t(room) * size_t(channels) * sizeof(int16_t));
            n = room;
            delta = 0;
        }
        for (int i = 1; i < MAX_CHIPS; ++i) {
            if (chips[i] && chips[i]->chip_enabled && chips[i]->calculate_samples) {
                // Each further chip works on the same frames and gets its own copy of the full
                // cycle count, because the first chip has already used up delta.
                uint64_t d = before;
                chips[i]->calculate_samples(snddata.psid, target, n, channels,
                                            snddata.sound_chip_channels, &d);
            }
        }
        if (delta != 0 && !archdep_is_exiting()) {
            // Logs 25 warnings and then one closing notice, which moves the counter to 26 and
            // silences both branches.
            if (snddata.overflow_warnings < 25) {
                log_warning(sound_log, "%s", "Sound buffer overflow (cycle based)");
                ++snddata.overflow_warnings;
            } else if (snddata.overflow_warnings == 25) {
                log_warning(sound_log, "Buffer overflow warning repeated 25 times, will now be ignored");
                ++snddata.overflow_warnings;
            }
        }
    } else {
        // Counts the whole samples that are due. With a step of 20.5 and 100 cycles elapsed, that
        // is 4.
        n = int((double(maincpu_clock) - snddata.fclk) / snddata.clkstep);
        if (n <= 0) {
            return 0;
        }
        n = std::min(n, room);
        uint64_t delta = 0;
        int m = n;
        if (first && first->calculate_samples && first->chip_enabled) {
            m = first->calculate_samples(snddata.psid, target, n, channels,
                                         snddata.sound_chip_channels, &delta);
        } else {
            std::memset(target, 0, size_t(n) * size_t(channels) * sizeof(int16_t));
        }
        for (int i = 1; i < MAX_CHIPS; ++i) {
            if (chips[i] && chips[i]->chip_enabled && chips[i]->calculate_samples) {
                uint64_t d = 0;
                chips[i]->calculate_samples(snddata.psid, target, m, channels,
                                            snddata.sound_chip_channels, &d);
            }
        }
        // Advances by the samples made and not to the current clock, so the fraction carries over:
        // 4 samples of 20.5 cycles use 82 of 100, and the other 18 count towards the next call.
        // Jumping to the clock would lose them and lower the rate.
        snddata.fclk += n * snddata.clkstep;
    }
    if (amp < 4096) {
        for (int i = 0; i < n * channels; ++i) {
            target[i] = int16_t(int(target[i]) * amp / 4096);
        }
    }
    snddata.bufptr += n;
    snddata.lastclk = maincpu_clock;
    return 0;
}

// Writes a chip register. Samples up to this cycle are generated first, so they still sound with
// the old value; storing before sound_run would make the change audible too early.
void sound_store(uint16_t addr, uint8_t val, int chipno)
{
    if (sound_run() != 0) {
        return;
    }
    if (chipno >= snddata.sound_chip_channels || chipno < 0) {
        return;
    }
    sound_chip_t *c = chips[(addr >> 5) % MAX_CHIPS];
    if (c && c->store) {
        c->store(snddata.psid[chipno], uint16_t(addr & 0x1f), val);
    }
    if (snddata.playdev && snddata.playdev->dump) {
        // The device receives the cycles since the previous dumped store, not an absolute time,
        // hence the wclk update after it succeeds.
        if (snddata.playdev->dump(addr, val, maincpu_clock - snddata.wclk) != 0) {
            sound_error("store to sounddevice failed.", nullptr);
            return;
        }
        snddata.wclk = maincpu_clock;
    }
}

// Brings the chip up to the current cycle before reading, since its registers may depend on
// elapsed time. Returns -1 when sound is unavailable or chipno is out of range, and 0 when the
// addressed slot has no read operation.
int sound_read(uint16_t addr, int chipno)
{
    if (sound_run() != 0) {
        return -1;
    }
    if (chipno >= snddata.sound_chip_channels || chipno < 0) {
        return -1;
    }
    sound_chip_t *c = chips[(addr >> 5) % MAX_CHIPS];
    if (!c || !c->read) {
        return 0;
    }
    return c->read(snddata.psid[chipno], uint16_t(addr & 0x1f));
}

// Restarts all clocks at the current cycle and drops samples not yet written, so nothing from
// before the reset is played and the chips have no elapsed time to make up.
void sound_reset(void)
{
    snddata.fclk = double(maincpu_clock);
    snddata.wclk = snddata.lastclk = maincpu_clock;
    snddata.bufptr = 0;
    for (int i = 0; i < snddata.sound_chip_channels; ++i) {
        if (snddata.psid[i]) {
            for (sound_chip_t *c : chips) {
                if (c && c->reset) {
                    c->reset(snddata.psid[i], maincpu_clock);
                }
            }
        }
    }
}

// Returns null for a channel out of range and also for one whose instance isn't open.
sound_t *sound_get_psid(unsigned int channel)
{
    return channel < MAX_INSTANCES ? snddata.psid[channel] : nullptr;
}

int sound_dump(int chipno)
{
    if (chipno < 0 || chipno >= snddata.sound_chip_channels) {
        return -1;
    }
    // The engine's text belongs to the caller and is released after printing.
    char *text = sid_engine_dump_state(snddata.psid[chipno]);
    monitor_out("%s\n", text ? text : "");
    lib_free(text);
    return 0;
}

// Runs the deferred requests, generates up to now and writes what the device can take. The result
// is non-zero when the playback device is not the timing source, or when sound has just failed or
// closed.
int sound_flush(void)
{
    // Other threads get only the pacing answer and leave the buffer and devices alone.
    if (!mainlock_is_emu_thread()) {
        return !snddata.timing_source;
    }
    if (!sound_settings.enabled) {
        if (snddata.open) {
            sound_close();
        }
        return !snddata.timing_source;
    }
    if (close_request) {
        if (snddata.open || snddata.playdev) {
            sound_close();
        }
        close_request = false;
    }
    // Closes the playback device alone, keeping the chip instances and a running recording.
    // sound_run just below finds no device and opens it again with the new settings.
    if (reopen_request) {
        if (snddata.open && snddata.playdev) {
            log_verbose(sound_log, "Closing device `%s'", snddata.playdev->name);
            if (snddata.playdev->close) {
                snddata.playdev->close();
            }
            snddata.playdev = nullptr;
            snddata.timing_source = false;
        }
        reopen_request = false;
    }
    if (sound_run() != 0) {
        return !snddata.timing_source;
    }
    // Comes after sound_run so that samples up to now are made with the old parameters before
    // init_chips restarts the clocks.
    if (reinit_request) {
        if (init_chips() != 0) {
            return !snddata.timing_source;
        }
        reinit_request = false;
    }
    if (snddata.warp && !snddata.recdev) {
        snddata.bufptr = 0;
        return !snddata.timing_source;
    }
    if (snddata.issuspended) {
        sound_resume();
    }
    // Only whole fragments leave the buffer: with 300 frames and fragments of 128, 256 are ready
    // and 44 wait for a later flush.
    int nr = snddata.bufptr - snddata.bufptr % snddata.fragsize;
    if (nr == 0) {
        return !snddata.timing_source;
    }
    int written;
    for (;;) {
        if (snddata.warp) {
            written = nr;
            break;
        }
        int space = snddata.playdev->bufferspace ? snddata.playdev->bufferspace() : nr;
        space -= space % snddata.fragsize;
        if (space <= 0) {
            // No whole fragment fits yet. The lock is given up during the sleep, so the device can
            // be closed in the meantime and must be checked before it is used again.
            mainlock_yield_and_sleep(1000);
            if (!snddata.playdev) {
                return 1;
            }
            continue;
        }
        written = std::min(nr, space);
        size_t values = size_t(written) * size_t(snddata.channels);
        // The main lock is released around the writes, so that a device that blocks doesn't hold
        // up threads waiting for it.
        mainlock_yield_begin();
        int r = snddata.playdev->write ? snddata.playdev->write(snddata.buffer.data(), values) : 0;
        if (r == 0 && snddata.recdev && snddata.recdev->write) {
            r = snddata.recdev->write(snddata.buffer.data(), values);
        }
        mainlock_yield_end();
        if (r != 0) {
            sound_error("write to sound device failed.", nullptr);
            return 1;
        }
        break;
    }
    int channels = snddata.channels;
    for (int c = 0; c < channels; ++c) {
        // Must be read before the memmove below overwrites the frames just written.
        snddata.lastsample[c] = snddata.buffer[size_t((written - 1) * channels + c)];
    }
    snddata.bufptr -= written;
    // Moves the unwritten frames to the front, where sound_run appends. The two ranges may
    // overlap, so memcpy would not do.
    std::memmove(snddata.buffer.data(), snddata.buffer.data() + size_t(written) * size_t(channels),
                 size_t(snddata.bufptr) * size_t(channels) * sizeof(int16_t));
    return !snddata.timing_source;
}

// Fades the last frame to silence on devices that need it, then suspends the device. The flag is
// set only on success, and it keeps a second call from fading or suspending again.
void sound_suspend(void)
{
    const sound_device_t *dev = snddata.playdev;
    if (!dev) {
        return;
    }
    if (dev->write && !snddata.issuspended && dev->need_attenuation) {
        // The fade needs a free fragment; without one it is skipped, so that suspending does not
        // wait on a full device.
        if (dev->bufferspace && dev->bufferspace() < snddata.fragsize) {
            log_warning(sound_log, "Buffer full during suspend");
        } else if (fill_buffer(snddata.fragsize, -1) != 0) {
            return;
        }
    }
    if (!snddata.playdev) {
        return;
    }
    if (dev->suspend && !snddata.issuspended) {
        if (dev->suspend() != 0) {
            return;
        }
    }
    snddata.issuspended = 1;
}

void sound_resume(void)
{
    const sound_device_t *dev = snddata.playdev;
    if (!dev || !snddata.issuspended) {
        return;
    }
    // A non-zero result from the device keeps the flag set, so the next flush tries again. The
    // fade-in runs only once the device has really resumed.
    snddata.issuspended = dev->resume ? dev->resume() : 0;
    if (snddata.issuspended == 0 && dev->write && dev->need_attenuation) {
        fill_buffer(snddata.fragsize, 1);
    }
}

bool sound_samples_unheard(void)
{
    return snddata.warp != 0;
}

void sound_set_warp_mode(int mode)
{
    snddata.warp = mode;
    if (mode) {
        sound_suspend();
    } else {
        sound_resume();
    }
}

void sound_stop_recording(void)
{
    resources_set_string("SoundRecordDeviceName", "");
}

// Looks at the setting, not at the open device, so it is already true between choosing a recorder
// and opening it.
int sound_is_recording(void)
{
    return sound_settings.record_device_name && *sound_settings.record_device_name ? 1 : 0;
}

// Brings the chips and the buffer up to the current cycle, so the state to be saved belongs to
// this moment.
void sound_snapshot_prepare(void)
{
    sound_run();
}

// Restarts the elapsed-cycle count at the current clock, so cycle-based chips don't render the
// span since the last run.
void sound_snapshot_finish(void)
{
    snddata.lastclk = maincpu_clock;
}

// Cycle-based chips count the elapsed cycles themselves and leave the
// next-sample clock unused: it is kept only for the others.
double sound_snapshot_clock_offset(void)
{
    return snddata.cycle_based ? 0.0 : snddata.fclk - double(maincpu_clock);
}

// Counterpart of sound_snapshot_clock_offset. Storing a distance keeps the sample phase when the
// clock itself differs: an offset of -18 restored at clock 5000 sets fclk to 4982.
void sound_snapshot_set_clock_offset(double offset)
{
    if (!snddata.cycle_based) {
        snddata.fclk = double(maincpu_clock) + offset;
    }
}
