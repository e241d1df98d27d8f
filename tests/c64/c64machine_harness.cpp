#include "c64machine_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "c64/c64_internal.h"
#include "c64/maincpu.h"
#include "c64/mem.h"
#include "framework/alarm.h"
#include "framework/archdep.h"
#include "framework/interrupt.h"
#include "framework/machine.h"
#include "framework/main.h"
#include "framework/mainlock.h"
#include "framework/resources.h"
#include "framework/signals.h"
#include "framework/snapshot.h"
#include "support/test_support.h"
#include "ui/uimainloop.h"

namespace {

std::string child_dir;
std::string child_scenario;
alarm_t *scenario_alarm = nullptr;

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

void finish(int code)
{
    fflush(stdout);
    _exit(code);
}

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

void queue(interrupt_trap_func_t func)
{
    interrupt_maincpu_trigger_trap(func, nullptr);
}

// --- snap-write ---
void write_end(uint16_t, void *)
{
    finish(machine_write_snapshot(path("end.osf").c_str(), 0, 0, 0) == 0 ? 0 : 3);
}
void write_end_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(write_end);
}
void write_start(uint16_t, void *)
{
    if (machine_write_snapshot(path("s.osf").c_str(), 0, 0, 0) != 0) {
        finish(2);
    }
    after_cycles(1000000, write_end_alarm);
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
    after_cycles(1000000, read_end_alarm);
}

// --- snap-bad ---
void bad_run(uint16_t, void *)
{
    if (machine_write_snapshot(path("before.osf").c_str(), 0, 0, 0) != 0) {
        finish(2);
    }
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    int rc = machine_read_snapshot(path("bad.osf").c_str(), 0);
    write_text("result", std::to_string(rc) + " " + std::to_string(snapshot_get_error()));
    finish(machine_write_snapshot(path("after.osf").c_str(), 0, 0, 0) == 0 ? 0 : 3);
}
void bad_alarm(uint64_t, void *)
{
    alarm_unset(scenario_alarm);
    queue(bad_run);
}

// --- settings ---
void settings_run(uint16_t, void *)
{
    std::ifstream names(path("names"));
    std::string name;
    std::string out;
    while (std::getline(names, name)) {
        out += name + "=";
        if (resources_query_type(name.c_str()) == RES_STRING) {
            const char *value = nullptr;
            resources_get_string(name.c_str(), &value);
            out += value != nullptr ? value : "";
        } else {
            int value = 0;
            out += resources_get_int(name.c_str(), &value) == 0 ? std::to_string(value) : "?";
        }
        out += "\n";
    }
    write_text("settings", out);
    finish(0);
}

void start_scenario(uint16_t, void *)
{
    if (child_scenario == "snap-write") {
        after_cycles(2000000 - maincpu_clock, write_start_alarm);
    } else if (child_scenario == "snap-read") {
        read_start(0, nullptr);
    } else if (child_scenario == "snap-bad") {
        after_cycles(2000000 - maincpu_clock, bad_alarm);
    } else if (child_scenario == "settings") {
        settings_run(0, nullptr);
    }
}

[[noreturn]] void run_as_child(const char *scenario, const char *dir)
{
    child_scenario = scenario;
    child_dir = dir;
    c64_machine_layer_link();

    std::vector<std::string> args;
    std::ifstream argfile(path("args"));
    for (std::string line; std::getline(argfile, line);) {
        args.push_back(line);
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int argc = (int)args.size();

    if (child_scenario == "boot") {
        atexit(dump_screen);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    int rc = main_program(argc, argv.data());
    if (rc != 0) {
        finish(rc & 0xff);
    }
    if (child_scenario != "boot") {
        mainlock_obtain();
        interrupt_maincpu_trigger_trap(start_scenario, nullptr);
        mainlock_release();
    }
    ui_main_loop_run();
    finish(0);
}

// Runs before the test program's main when this process is a scenario child.
struct ChildDispatch {
    ChildDispatch()
    {
        const char *scenario = getenv("OKRA_MACHINE_SCENARIO");
        const char *dir = getenv("OKRA_MACHINE_DIR");
        if (scenario != nullptr && dir != nullptr) {
            unsetenv("OKRA_MACHINE_SCENARIO");
            run_as_child(scenario, dir);
        }
    }
} child_dispatch;

}  // namespace

namespace c64machine {

ChildResult run_child(const std::string &scenario, const std::string &dir,
                      const std::vector<std::string> &args, int timeout_seconds)
{
    std::string argtext = "okra\n";
    for (const std::string &a : args) {
        argtext += a + "\n";
    }
    okra_test::write_file(dir + "/args", argtext);
    std::string logname = dir + "/log";

    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(logname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("OKRA_MACHINE_SCENARIO", scenario.c_str(), 1);
        setenv("OKRA_MACHINE_DIR", dir.c_str(), 1);
        execl("/proc/self/exe", "okra_test_c64", (char *)nullptr);
        _exit(127);
    }
    ChildResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int wstatus = 0;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.log = okra_test::read_file(logname);
    return result;
}

std::string read_screen(const std::string &dir)
{
    return okra_test::file_exists(dir + "/screen") ? okra_test::read_file(dir + "/screen") : "";
}

}  // namespace c64machine
