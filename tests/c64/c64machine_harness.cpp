/*
 * The test program plays both parent and child. run_child starts the same executable again with
 * the scenario and directory in its environment; a global test environment in the new process
 * finds them and runs the machine instead of the tests. Once the machine is up, start_scenario
 * runs as a CPU trap. Timed scenarios then pair an alarm, which picks the cycle, with a trap,
 * which does the work, all sharing one alarm. Results come back as files in child_dir and as the
 * exit status.
 */
#include "c64machine_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "c64/machine/c64_internal.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "drive/core/drive.h"
#include "framework/core/alarm.h"
#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/settings/resources.h"
#include "framework/host/signals.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/vsync.h"
#include "framework/core/vsync_internal.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/autostart.h"
#include "storage/tape/tape.h"
#include "support/test_support.h"
#include "ui/core/ui.h"
#include "ui/core/uimainloop.h"

namespace {

std::string child_dir;
std::string child_scenario;
alarm_t *scenario_alarm = nullptr;
// Cycles between the snapshot and the final state (file dir/interval).
uint64_t interval_cycles = 1000000;
// The cycle of the snapshot (file dir/start).
uint64_t start_cycle = 2000000;

// Handles only the codes with a direct ASCII match: 0x81 loses its top bit and becomes 'A', 0x30
// stays '0', and graphics codes such as 0x41 become '?'.
char screen_char(uint8_t code)
{
    code &= 0x7f;  // reverse video (the cursor) shows as the plain character
    if (code == 0) {
        return '@';
    }
    if (code >= 1 && code <= 26) {
        return (char)('A' + code - 1);
    }
    if (code >= 32 && code <= 63) {
        return (char)code;
    }
    return '?';
}

void write_text(const std::string &name, const std::string &text)
{
    std::ofstream(child_dir + "/" + name) << text;
}

// Reads the cells at $0400 wherever the video chip may be looking; row 1 starts at 0x428. As an
// exit handler it runs when the process ends through exit(), but not through finish().
void dump_screen(void)
{
    std::string text;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 40; ++col) {
            text += screen_char(mem_ram[0x400 + row * 40 + col]);
        }
        text += '|';
    }
    write_text("screen", text);
}

std::string path(const char *name)
{
    return child_dir + "/" + name;
}

// _exit runs no exit handlers or static destructors, which could get in the way of threads still
// running. It does not flush stdio either, so that is done first.
[[noreturn]] void finish(int code)
{
    fflush(stdout);
    _exit(code);
}

// Creates the alarm on first use and afterwards points the same one at the next callback. Only one
// step can therefore be pending: a second call replaces the first.
void after_cycles(uint64_t cycles, alarm_callback_t callback)
{
    if (scenario_alarm == nullptr) {
        scenario_alarm = alarm_new(maincpu_alarm_context, "TestScenario", callback, nullptr);
    } else {
        alarm_unset(scenario_alarm);
        scenario_alarm->callback = callback;
    }
    alarm_set(scenario_alarm, maincpu_clock + cycles);
}

// An alarm can come due in the middle of an instruction. Handing the work to a trap delays it to
// the next instruction boundary, where the CPU state is complete.
void queue(interrupt_trap_func_t func)
{
    interrupt_maincpu_trigger_trap(func, nullptr);
}

// --- the host's clock as the pacing reads it (file dir/host): "frozen"
// never moves, "racing" runs a second ahead at every look ---
vsync_host_t paced_host;
tick_t racing_ticks = 0;
tick_t frozen_now(void)
{
    return 1000000;
}
tick_t racing_now(void)
{
    return racing_ticks += 1000000;
}

void set_host_clock(const std::string &kind)
{
    // Starts from the current host and replaces only its clock. The copy is a global because the
    // pacing is handed its address and goes on using it after this returns.
    paced_host = *vsync_host();
    if (kind == "frozen") {
        paced_host.now = frozen_now;
    } else if (kind == "racing") {
        paced_host.now = racing_now;
    } else {
        return;
    }
    vsync_set_host(&paced_host);
}

// --- snap-write ---
void write_end(uint16_t, void *)
{
    // In the snapshot scenarios status 2 means an earlier step failed and 3 that the last snapshot
    // could not be written.
    finish(machine_write_snapshot(path("end.osf").c_str(), 0, 0, 0) == 0 ? 0 : 3);
}
void write_end_alarm(uint64_t, void *)
{
    // The alarm is taken off the schedule before the work is queued; the trap arms it again if the
    // scenario has another step.
    alarm_unset(scenario_alarm);
    queue(write_end);
}
void write_start(uint16_t, void *)
{
    if (machine_write_snapshot(path("s.osf").c_str(), 0, 0, 0) != 0) {
        finish(2);
    }
    after_cycles(interval_cycles, write_end_alarm);
}
void write_start_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(write_start);
}

// --- snap-read ---
void read_end(uint16_t, void *)
{
    finish(machine_write_snapshot(path("end2.osf").c_str(), 0, 0, 0) == 0 ? 0 : 3);
}
void read_end_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(read_end);
}
void read_start(uint16_t, void *)
{
    if (machine_read_snapshot(path("s.osf").c_str(), 0) != 0) {
        finish(2);
    }
    // Armed only after the read, because the snapshot brings its own clock back. The interval thus
    // counts from the saved cycle, as in write_start, and both final states belong to the same
    // cycle.
    after_cycles(interval_cycles, read_end_alarm);
}
void read_start_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(read_start);
}

// --- snap-disks: a snapshot with the disks; snap-disks-read restores it
// and writes the disks it then holds ---
void disks_write(uint16_t, void *)
{
    // The third argument, 0 in the other scenarios, is what includes the disks.
    finish(machine_write_snapshot(path("s.osf").c_str(), 0, 1, 0) == 0 ? 0 : 2);
}
void disks_read(uint16_t, void *)
{
    if (machine_read_snapshot(path("s.osf").c_str(), 0) != 0) {
        finish(2);
    }
    // The status is kept in a variable because finish() does not return, and the detach has to
    // come before it.
    int rc = machine_write_snapshot(path("again.osf").c_str(), 0, 1, 0) == 0 ? 0 : 3;
    // An image imported from the snapshot lives in a temporary file, which
    // goes away with the detach.
    file_system_detach_disk(8, 0);
    finish(rc);
}
void disks_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(child_scenario == "snap-disks" ? disks_write : disks_read);
}

// --- drive-status: what the status bar is told about unit 8, sampled once
// a frame for the interval ---
uint64_t status_end = 0;
unsigned int status_pwm_max = 0;
std::string status_tracks;  // each new half track, space-separated
void status_sample(uint64_t, void *)
{
    const ui_drive_status_t *st = ui_drive_status();
    status_pwm_max = std::max(status_pwm_max, st->led_pwm[0][0]);
    const std::string track = std::to_string(st->half_track[0][0]);
    // Compares with the text after the last space, so only changes are added: with " 36 37" a
    // sample of 37 adds nothing and 38 gives " 36 37 38". A track visited again later is listed
    // again.
    if (status_tracks.empty() || status_tracks.substr(status_tracks.rfind(' ') + 1) != track) {
        status_tracks += " " + track;
    }
    // Tested after sampling, so the last sample counts too. With the default interval of 1000000
    // the run ends at the 51st sample, about 1002456 cycles in (51 * 19656).
    if (maincpu_clock >= status_end) {
        write_text("status", "pwm_max=" + std::to_string(status_pwm_max) + "\ntracks=" + status_tracks
                                 + "\n");
        finish(0);
    }
    alarm_set(scenario_alarm, maincpu_clock + 19656);
}

// --- snap-bad ---
// The disk of unit 8 and the tape: the attached files, whether the
// mechanism reads its image file and whether it holds a surface.
std::string media_text(void)
{
    const char *disk = file_system_get_disk_name(8, 0);
    const drive_t *d = drive_unit_context[0]->drives[0];
    // "linked" is 1 only if the drive has an image and it is the very one attached to unit 8, so
    // two null pointers give 0. "loaded" accepts either kind of surface, GCR or P64.
    return std::string("disk8=") + (disk != nullptr ? disk : "") + "\nlinked="
           + std::to_string(d->image != nullptr && d->image == file_system_get_image(8, 0)) + "\nloaded="
           + std::to_string(d->gcr_image_loaded || d->p64_image_loaded) + "\ntape=" + tape_get_file_name(0) + "\n";
}

void bad_run(uint16_t, void *)
{
    if (machine_write_snapshot(path("before.osf").c_str(), 0, 0, 0) != 0) {
        finish(2);
    }
    write_text("media_before", media_text());
    // Clears any older error, so the code written to the result file comes from this read.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    // A failing read does not end the child: its outcome is data for the parent, and the exit
    // status reflects only the snapshots before and after it.
    int rc = machine_read_snapshot(path("bad.osf").c_str(), 0);
    write_text("result", std::to_string(rc) + " " + std::to_string(snapshot_get_error()));
    write_text("media_after", media_text());
    finish(machine_write_snapshot(path("after.osf").c_str(), 0, 0, 0) == 0 ? 0 : 3);
}
void bad_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(bad_run);
}

// --- settings ---
// Machine values that are not settings, by "@" names.
std::string machine_value(const std::string &name)
{
    // Stays "?" for a name that no branch knows.
    char text[64] = "?";
    if (name == "@cycles_per_second") {
        snprintf(text, sizeof text, "%llu", (unsigned long long)machine_get_cycles_per_second());
    } else if (name == "@cycles_per_frame") {
        snprintf(text, sizeof text, "%llu", (unsigned long long)machine_get_cycles_per_frame());
    } else if (name == "@timing") {
        // 17 significant digits are enough to give back the exact double.
        snprintf(text, sizeof text, "%u %u %.17g %d", machine_timing.cycles_per_line,
                 machine_timing.lines_per_frame, machine_timing.frames_per_second,
                 machine_timing.power_freq);
    } else if (name == "@line_cycle") {
        uint64_t saved = maincpu_clock;
        // Three whole frames, five lines and seven cycles at 63 cycles a line and 19656 a frame.
        // The clock is only borrowed for the query and must be put back before the CPU goes on, or
        // pending alarms would be off.
        maincpu_clock = 19656 * 3 + 63 * 5 + 7;
        unsigned int line = 0;
        unsigned int cycle = 0;
        int half = 0;
        machine_get_line_cycle(&line, &cycle, &half);
        maincpu_clock = saved;
        snprintf(text, sizeof text, "%u %u %d", line, cycle, half);
    } else if (name == "@drive8_fixed_blocks") {
        snprintf(text, sizeof text, "%u", (unsigned int)drive_fixed_size_blocks(0));
    } else if (name == "@addr_in_ram") {
        snprintf(text, sizeof text, "%d%d%d%d%d%d", machine_addr_in_ram(0x0080),
                 machine_addr_in_ram(0x0072), machine_addr_in_ram(0x9000),
                 machine_addr_in_ram(0xa000), machine_addr_in_ram(0xc000),
                 machine_addr_in_ram(0xe000));
    }
    return text;
}

void settings_run(uint16_t, void *)
{
    // Without a "set" file the stream fails to open and the loop body never runs.
    std::ifstream changes(path("set"));
    for (std::string line; std::getline(changes, line);) {
        // Splits at the first '=', so a value may contain more of them: "A=b=c" sets A to "b=c".
        // Lines without one are skipped.
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            resources_set_value_string(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
        }
    }
    std::ifstream names(path("names"));
    std::string name;
    std::string out;
    while (std::getline(names, name)) {
        out += name + "=";
        if (name[0] == '@') {
            out += machine_value(name);
        } else if (resources_query_type(name.c_str()) == RES_STRING) {
            const char *value = nullptr;
            resources_get_string(name.c_str(), &value);
            out += value != nullptr ? value : "";
        } else {
            // Anything that is not a string is read as an integer; a name that cannot be read
            // gives "?".
            int value = 0;
            out += resources_get_int(name.c_str(), &value) == 0 ? std::to_string(value) : "?";
        }
        out += "\n";
    }
    write_text("settings", out);
    finish(0);
}

// The cycles from now to a scenario's fixed start. The scenario is queued
// from this thread, which gets the main lock at some yield of the emulation
// thread, so the cycle it begins at depends on the host: what it does must
// happen at a fixed cycle, never "now". A machine already past the start
// ends the child, rather than running the scenario at another cycle.
uint64_t until_cycle(uint64_t target)
{
    // Being exactly at the target counts as late, so the result is at least 1: at cycle 1999990 a
    // target of 2000000 gives 10.
    if (maincpu_clock >= target) {
        printf("c64machine: the scenario began at cycle %llu, after its start at cycle %llu\n",
               (unsigned long long)maincpu_clock, (unsigned long long)target);
        finish(5);
    }
    return target - maincpu_clock;
}

// --- autostart ---
void autostart_run(uint16_t, void *)
{
    unsigned int unit = (unsigned int)strtoul(okra_test::read_file(path("unit")).c_str(), nullptr, 0);
    // On success nothing more is scheduled. The machine runs on to its cycle limit, and the exit
    // there writes the screen.
    if (autostart_disk(unit, 0, path("disk.d64").c_str(), nullptr, 0, 0) < 0) {
        finish(2);
    }
}
void autostart_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(autostart_run);
}

// Runs once, at a cycle the host decides. The fixed-cycle scenarios therefore go through
// until_cycle, while drive-status measures from now and settings does its work at once.
void start_scenario(uint16_t, void *)
{
    printf("c64machine: scenario %s queued at cycle %llu\n", child_scenario.c_str(),
           (unsigned long long)maincpu_clock);
    if (child_scenario == "snap-write") {
        after_cycles(until_cycle(start_cycle), write_start_alarm);
    } else if (child_scenario == "snap-read") {
        after_cycles(until_cycle(start_cycle), read_start_alarm);
    } else if (child_scenario == "snap-disks" || child_scenario == "snap-disks-read") {
        after_cycles(until_cycle(2000000), disks_alarm);
    } else if (child_scenario == "drive-status") {
        status_end = maincpu_clock + interval_cycles;
        after_cycles(19656, status_sample);
    } else if (child_scenario == "snap-bad") {
        after_cycles(until_cycle(2000000), bad_alarm);
    } else if (child_scenario == "settings") {
        settings_run(0, nullptr);
    } else if (child_scenario == "autostart") {
        after_cycles(until_cycle(start_cycle), autostart_alarm);
    }
}

[[noreturn]] void run_as_child(const char *scenario, const char *dir)
{
    // Both globals must be set first: path() builds on child_dir, and the files read below come
    // from there.
    child_scenario = scenario;
    child_dir = dir;
    if (okra_test::file_exists(path("interval"))) {
        interval_cycles = strtoull(okra_test::read_file(path("interval")).c_str(), nullptr, 0);
    }
    if (okra_test::file_exists(path("start"))) {
        start_cycle = strtoull(okra_test::read_file(path("start")).c_str(), nullptr, 0);
    }

    std::vector<std::string> args;
    std::ifstream argfile(path("args"));
    for (std::string line; std::getline(argfile, line);) {
        args.push_back(line);
    }
    // The pointers lead into the strings of args, so they are collected only after that vector has
    // stopped growing, and args must outlive the call to main_program.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = (int)args.size();

    // These two end through the cycle limit, which leaves by exit(), so an exit handler is the
    // place to save the screen.
    if (child_scenario == "boot" || child_scenario == "autostart") {
        atexit(dump_screen);
    }
    // Line buffering lets finished lines reach the parent even if the child is killed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    int rc = main_program(argc, argv.data());
    if (rc != 0) {
        // An exit status holds eight bits: -1 arrives as 255.
        finish(rc & 0xff);
    }
    // No frame pacing: the scenarios run as fast as the host allows.
    mainlock_obtain();
    vsync_set_warp_mode(1);
    if (okra_test::file_exists(path("host"))) {
        set_host_clock(okra_test::read_file(path("host")));
    }
    // Still under the main lock, so the emulation thread is not running while the trap is queued.
    // "boot" needs none.
    if (child_scenario != "boot") {
        interrupt_maincpu_trigger_trap(start_scenario, nullptr);
    }
    // Must come before the main loop, since the emulation thread needs the lock to go on.
    mainlock_release();
    ui_main_loop_run();
    finish(0);
}

// When this process is a scenario child, the scenario runs in place of the
// tests, once the test program is fully set up.
class ChildDispatch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *scenario = getenv("OKRA_MACHINE_SCENARIO");
        const char *dir = getenv("OKRA_MACHINE_DIR");
        if (scenario != nullptr && dir != nullptr) {
            // Copied because unsetenv may invalidate the pointers from getenv. The variables are
            // removed so that a process started from here does not take itself for a scenario
            // child.
            std::string s = scenario;
            std::string d = dir;
            unsetenv("OKRA_MACHINE_SCENARIO");
            unsetenv("OKRA_MACHINE_DIR");
            run_as_child(s.c_str(), d.c_str());
        }
    }
};

::testing::Environment *const child_dispatch =
    ::testing::AddGlobalTestEnvironment(new ChildDispatch);

}  // namespace

namespace c64machine {

ChildResult run_child(const std::string &scenario, const std::string &dir,
                      const std::vector<std::string> &args, int timeout_seconds)
{
    // The first line becomes argv[0]. The file holds one argument a line, so an argument cannot
    // contain a line break.
    std::string argtext = "okra\n";
    for (const std::string &a : args) {
        argtext += a + "\n";
    }
    okra_test::write_file(dir + "/args", argtext);
    // /proc/self/exe names the running executable, whatever its path or the working directory.
    okra_test::RunResult r = okra_test::run_program(
        "/proc/self/exe", {}, {"OKRA_MACHINE_SCENARIO=" + scenario, "OKRA_MACHINE_DIR=" + dir},
        timeout_seconds);
    ChildResult result;
    result.status = r.timed_out ? -1 : r.status;
    result.log = r.out + r.err;
    return result;
}

std::string read_screen(const std::string &dir)
{
    return okra_test::file_exists(dir + "/screen") ? okra_test::read_file(dir + "/screen") : "";
}

}  // namespace c64machine
