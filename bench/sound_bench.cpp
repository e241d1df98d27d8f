// sound_bench [method] [emulated seconds] [realtime]: the booted machine with
// one SID on the "dummy" device at 48000 Hz, playing a filtered sawtooth
// typed in at READY, with the VIC-II drawing. In warp (the default) the chips
// still run and the speed is printed as a multiple of real time; with
// "realtime" the share of one core used at normal speed is printed. The SID
// filter tables are built first and their build time printed on its own.
// The method is "SidCsidSampling": 0 fast, 1 interpolating, 2 resampling
// (factory), 3 fast resampling.
//
// sound_bench opl [emulated seconds] and sound_bench digimax [emulated
// seconds] measure one sound chip alone, without the machine, in blocks of a
// sound fragment: a YM3812 with nine keyed channels (vibrato and tremolo on,
// operator 1 modulating) at 48000 Hz, and the DigiMAX's four DAC voices
// written at 16 kHz; printed as host time per emulated second.
//
// sound_bench magicvoice [emulated seconds]: the Magic Voice's speech chip
// alone, speaking voiced frames through its ten-stage filter without pause,
// its output resampled to 48000 Hz and mixed into a sound buffer as the
// cartridge does; prints the host time per emulated second.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "chips/sound/fmopl.h"
#include "framework/core/alarm.h"
#include "cart/io/magicvoice.h"
#include "chips/sound/t6721.h"
#include "bench_support.h"
#include "framework/host/archdep.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "sound/csid.h"
#include "sound/sound_dac_voices.h"
#include "ui/core/uimainloop.h"

namespace {

constexpr double PAL_CYCLES_PER_SECOND = 985248.0;

std::chrono::steady_clock::time_point started;
bool realtime = false;
std::string method = "2";

double cpu_at_start = 0.0;

void report(void)
{
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double emulated = (double)maincpu_clock / PAL_CYCLES_PER_SECOND;
    if (realtime) {
        double cpu = bench_cpu_seconds() - cpu_at_start;
        std::fprintf(stderr,
                     "sound_bench: method %s, %.2f emulated seconds at normal speed in %.3f s: "
                     "%.1f%% of one core\n",
                     method.c_str(), emulated, wall, wall > 0.0 ? 100.0 * cpu / wall : 0.0);
        return;
    }
    std::fprintf(stderr, "sound_bench: method %s, %.2f emulated seconds in %.3f s: %.1fx real time\n",
                 method.c_str(), emulated, wall, wall > 0.0 ? emulated / wall : 0.0);
}

constexpr int kRate = 48000;
constexpr int kFragment = 128;

void chip_report(const char *what, double seconds, std::chrono::steady_clock::time_point t0)
{
    double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "sound_bench: %s: %.2f ms host time per emulated second (%.0f s in %.3f s)\n",
                 what, 1000.0 * host / seconds, seconds, host);
}

int opl_bench(double seconds)
{
    maincpu_alarm_context = alarm_context_new("sound_bench");
    fmopl_set_machine_parameter(985248);
    fmopl_t *chip = ym3812_init(3579545, kRate);
    auto reg = [chip](int r, int v) {
        ym3812_write(chip, 0, (uint8_t)r);
        ym3812_write(chip, 1, (uint8_t)v);
    };
    static const int offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    reg(0x01, 0x20);
    reg(0xbd, 0xc0);  // deep tremolo and vibrato
    for (int ch = 0; ch < 9; ch++) {
        int o = offset[ch];
        reg(0x20 + o, 0xe1);  // tremolo, vibrato, sustained, MULT 1
        reg(0x23 + o, 0xe2);
        reg(0x40 + o, 0x10);
        reg(0x43 + o, 0x00);
        reg(0x60 + o, 0xf4);
        reg(0x63 + o, 0xf4);
        reg(0x80 + o, 0x24);
        reg(0x83 + o, 0x24);
        reg(0xc0 + ch, 0x0c);  // feedback 6, operator 1 modulates
        reg(0xe0 + o, ch & 3);
        int fnum = 400 + 40 * ch;
        reg(0xa0 + ch, fnum & 0xff);
        reg(0xb0 + ch, 0x20 | (4 << 2) | (fnum >> 8));
    }
    std::vector<int16_t> buffer(kFragment);
    long blocks = (long)(seconds * kRate / kFragment);
    long sum = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (long b = 0; b < blocks; b++) {
        ym3812_update(chip, buffer.data(), kFragment);
        sum += buffer[(size_t)(b % kFragment)];
    }
    chip_report("YM3812, nine keyed channels at 48000 Hz", seconds, t0);
    std::fprintf(stderr, "sound_bench: (check sum %ld)\n", sum);
    ym3812_shutdown(chip);
    return 0;
}

sound_dac_voices_t digimax_voices = {4, 64};

int digimax_bench(double seconds)
{
    sound_dac_voices_init(&digimax_voices, kRate);
    // A write to each voice every third sample (16 kHz), as a player does.
    std::vector<int16_t> buffer(2 * kFragment);
    long blocks = (long)(seconds * kRate / kFragment);
    long sum = 0;
    uint8_t phase = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (long b = 0; b < blocks; b++) {
        std::fill(buffer.begin(), buffer.end(), 0);
        for (int i = 0; i + 3 <= kFragment; i += 3) {
            for (int v = 0; v < 4; v++) {
                digimax_voices.level[v] = (uint8_t)(phase * (v + 1));
            }
            phase = (uint8_t)(phase + 7);
            sound_dac_voices_calculate(&digimax_voices, buffer.data() + 2 * i, 3, 2);
        }
        sum += buffer[(size_t)(b % kFragment)];
    }
    chip_report("DigiMAX, four voices written at 16 kHz, stereo at 48000 Hz", seconds, t0);
    std::fprintf(stderr, "sound_bench: (check sum %ld)\n", sum);
    return 0;
}

// Voiced frames of the 48-bit format, over and over.
int speech_bit(t6721_state_t *, uint8_t *bit)
{
    static const int widths[12] = {6, 6, 6, 5, 5, 5, 3, 3, 3, 2, 2, 2};
    static const int fields[12] = {40, 40, 20, 9, 5, 3, 2, 1, 1, 1, 1, 1};
    static int field = 0, pos = 0;
    *bit = (uint8_t)((fields[field] >> pos) & 1);
    if (++pos == widths[field]) {
        pos = 0;
        field = (field + 1) % 12;
    }
    return 1;
}

void no_line(t6721_state_t *) {}

int magicvoice_bench(double seconds)
{
    t6721_state_t chip{};
    chip.read_data_bit = speech_bit;
    chip.apd_changed = chip.eos_changed = chip.dtrd_changed = no_line;
    t6721_reset(&chip);
    t6721_set_rates(&chip, 48000, (int)PAL_CYCLES_PER_SECOND);
    for (uint8_t n : {7, 0, 5, 0, 4, 1}) {
        chip.write_strobe = 0;
        t6721_store(&chip, n);
        chip.write_strobe = 1;
        t6721_store(&chip, n);
    }
    // One fragment per raster line, as the sound core asks.
    std::vector<int16_t> speech(64), out(64, 100);
    const int lines = (int)(seconds * 50.125 * 312);
    double cpu0 = bench_cpu_seconds();
    long nonzero = 0;
    int64_t carry = 0;
    for (int i = 0; i < lines; i++) {
        int n = (int)((int64_t)48000 * (i + 1) / 15639 - carry);  // samples per PAL line
        carry += n;
        t6721_update_output(&chip, speech.data(), n);
        for (int k = 0; k < n; k++) {
            out[(size_t)k] = magicvoice_mix(out[(size_t)k], speech[(size_t)k]);
            nonzero += speech[(size_t)k] != 0;
        }
    }
    double cpu = bench_cpu_seconds() - cpu0;
    std::fprintf(stderr,
                 "sound_bench: magicvoice, %.1f emulated seconds in %.3f s host time: %.3f ms per "
                 "emulated second (%ld speaking samples)\n",
                 seconds, cpu, 1000.0 * cpu / seconds, nonzero);
    return nonzero > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "magicvoice") {
        return magicvoice_bench(argc > 2 ? std::atof(argv[2]) : 100.0);
    }
    method = argc > 1 ? argv[1] : "2";
    double seconds = argc > 2 ? std::atof(argv[2]) : 100.0;
    if (method == "opl") {
        return opl_bench(seconds);
    }
    if (method == "digimax") {
        return digimax_bench(seconds);
    }
    realtime = argc > 3 && std::string(argv[3]) == "realtime";
    std::string limit = std::to_string((uint64_t)(seconds * PAL_CYCLES_PER_SECOND));

    auto t0 = std::chrono::steady_clock::now();
    csid::model_tables(csid::MODEL_8580);  // the factory's model, the one the run uses
    csid::wave_table(csid::MODEL_8580, 3);
    double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "sound_bench: SID filter and waveform tables built in %.3f s\n", build);

    std::vector<std::string> args = {
        "sound_bench", "-console", "-default", "-silent", "-seed", "1", "-directory",
        std::string(OKRA_BENCH_ROMS) + ":$$", "-limitcycles", limit, "-sounddev", "dummy",
        "-soundrate", "48000", "-csidsamp", method, "-keybuf",
        "poke54295,241:poke54294,40:poke54296,31:poke54278,240\\npoke54273,29:poke54276,33\\n"};

    setvbuf(stdout, nullptr, _IOLBF, 0);
    atexit(report);
    started = std::chrono::steady_clock::now();
    cpu_at_start = bench_cpu_seconds();
    if (bench_start_program(args) != 0) {
        std::fprintf(stderr, "sound_bench: start-up failed\n");
        return 1;
    }
    if (!realtime) {
        mainlock_obtain();
        vsync_set_warp_mode(1);
        mainlock_release();
    }
    ui_main_loop_run();
    return 0;
}
