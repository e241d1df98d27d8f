/*
 * Lets a test start its own binary again as a complete emulator and steer it by script. run()
 * writes the arguments and script into a directory and starts the child with that directory in an
 * environment variable. In the child, a global test environment finds the variable and runs the
 * machine instead of the tests, never returning. An alarm then polls the script: its handler
 * requests a trap, and the trap performs the steps that are due and sets the alarm again. Results
 * come back as files in the directory, the exit status and the captured output.
 */
#include "tape_machine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "c64/keyboard/kbdbuf.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/host/archdep.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "framework/host/signals.h"
#include "framework/core/vsync.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape.h"
#include "support/test_support.h"
#include "ui/core/uimainloop.h"

namespace {

// Conditions are looked at only this often, so a step can run late: one due at clock 30000 may
// wait until about 40000.
constexpr uint64_t POLL_CYCLES = 20000;

std::string child_dir;
struct Step {
    std::string cond, action;
};
std::vector<Step> steps;
size_t next_step = 0;
// Clock at which the latest step began, the base for "+" conditions. For a first step that base is
// 0.
uint64_t last_step_clock = 0;
alarm_t *step_alarm = nullptr;

char screen_char(uint8_t code)
{
    // Dropping bit 7 makes reversed characters read as plain ones: 0x81 becomes 'A', like 0x01.
    code &= 0x7f;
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

// Reads the fixed screen address 0x400. The '|' after each 40 columns means that a text wrapped
// onto the next row isn't found as one piece.
std::string screen_text(void)
{
    std::string text;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 40; ++col) {
            text += screen_char(mem_ram[0x400 + row * 40 + col]);
        }
        text += '|';
    }
    return text;
}

std::string path(const std::string &name)
{
    return child_dir + "/" + name;
}

// _exit runs no atexit handlers and flushes nothing, hence the explicit flushes. A caller that
// wants the screen saved must write it first.
[[noreturn]] void finish(int code)
{
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

// Turns "\r" and "\xNN" into single characters. An escape cut short by the end of the text, such
// as "\x4", is copied as it stands.
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'r') {
            out += '\r';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += (char)strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The command ends at the first space and the rest, further spaces included, is its argument. The
// line logged first reaches the parent in Result.log. Failing snapshot writes, snapshot reads and
// truncations end the child with status 2, 3 and 4, so a test can tell them apart.
void act(const std::string &action)
{
    std::string cmd = action.substr(0, action.find(' '));
    std::string arg = action.size() > cmd.size() ? action.substr(cmd.size() + 1) : "";
    fprintf(stderr, "STEP %llu %s\n", (unsigned long long)maincpu_clock, action.c_str());
    if (cmd == "play") {
        datasette_control(0, DATASETTE_CONTROL_START);
    } else if (cmd == "record") {
        datasette_control(0, DATASETTE_CONTROL_RECORD);
    } else if (cmd == "stop") {
        datasette_control(0, DATASETTE_CONTROL_STOP);
    } else if (cmd == "rewind") {
        datasette_control(0, DATASETTE_CONTROL_REWIND);
    } else if (cmd == "type") {
        kbdbuf_feed(unescape(arg).c_str());
    } else if (cmd == "snap-write") {
        if (machine_write_snapshot(path(arg).c_str(), 0, 1, 0) != 0) {
            finish(2);
        }
    } else if (cmd == "snap-read") {
        if (machine_read_snapshot(path(arg).c_str(), 0) != 0) {
            finish(3);
        }
    } else if (cmd == "ram") {
        char name[256] = "";
        unsigned int addr = 0, len = 0;
        sscanf(arg.c_str(), "%255s %x %u", name, &addr, &len);
        std::string bytes;
        // Stops at the top of memory: 32 bytes from FFF0 give a file of 16.
        for (unsigned int i = 0; i < len && addr + i < 0x10000; ++i) {
            bytes += (char)mem_ram[addr + i];
        }
        okra_test::write_file(path(name), bytes);
    } else if (cmd == "screen") {
        okra_test::write_file(path(arg), screen_text());
    } else if (cmd == "load") {
        char name[512] = "";
        unsigned int addr = 0;
        sscanf(arg.c_str(), "%511s %x", name, &addr);
        // The name is used as given, not put through path(), so files outside the run's directory
        // can be loaded. All bytes go to RAM, with none taken as a load address.
        std::string bytes = okra_test::read_file(name);
        for (size_t i = 0; i < bytes.size() && addr + i < 0x10000; ++i) {
            mem_ram[addr + i] = (uint8_t)bytes[i];
        }
    } else if (cmd == "truncate") {
        char name[256] = "";
        long size = 0;
        sscanf(arg.c_str(), "%255s %ld", name, &size);
        if (truncate(path(name).c_str(), size) != 0) {
            finish(4);
        }
    } else if (cmd == "detach") {
        tape_image_detach(1);
    } else if (cmd == "exit") {
        okra_test::write_file(path("screen"), screen_text());
        finish(0);
    }
}

void schedule(uint64_t delay);

// Runs every step whose condition holds, then waits for the next.
void run_steps(uint16_t, void *)
{
    // Steps run strictly in order, several in one trap if they are due. One whose condition fails
    // holds back all later ones, even if theirs already hold.
    while (next_step < steps.size()) {
        const std::string &cond = steps[next_step].cond;
        const std::string action = steps[next_step].action;
        bool ready;
        if (cond[0] == '@') {
            // Base 0 accepts hexadecimal with 0x as well as decimal, but a leading zero means
            // octal.
            ready = maincpu_clock >= strtoull(cond.c_str() + 1, nullptr, 0);
        } else if (cond[0] == '+') {
            ready = maincpu_clock >= last_step_clock + strtoull(cond.c_str() + 1, nullptr, 0);
        } else {
            ready = screen_text().find(cond.substr(1)) != std::string::npos;
        }
        if (!ready) {
            break;
        }
        // Position and clock are updated before the action, so a following "+5000" counts from the
        // start of this step, not from its end.
        ++next_step;
        last_step_clock = maincpu_clock;
        act(action);
    }
    schedule(POLL_CYCLES);
}

void step_alarm_handler(uint64_t, void *)
{
    // The alarm is taken off until schedule() sets it again. The steps run in the trap, not inside
    // the alarm's handler.
    alarm_unset(step_alarm);
    interrupt_maincpu_trigger_trap(run_steps, nullptr);
}

void schedule(uint64_t delay)
{
    // Created on first use, which comes from a trap of the running machine, after main_program()
    // has set it up.
    if (step_alarm == nullptr) {
        step_alarm = alarm_new(maincpu_alarm_context, "TapeScript", step_alarm_handler, nullptr);
    }
    alarm_set(step_alarm, maincpu_clock + delay);
}

[[noreturn]] void run_as_child(const char *dir)
{
    child_dir = dir;
    std::ifstream script(path("script"));
    for (std::string line; std::getline(script, line);) {
        if (line.empty()) {
            continue;
        }
        size_t sp = line.find(' ');
        // Only the first space splits: "@1000000 type a b" waits for clock 1000000 and types "a
        // b". Underscores are replaced in the condition alone, so typed ones stay.
        Step step{line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1)};
        // a '?' condition's text ends at the first space: "_" stands for a space
        for (char &c : step.cond) {
            c = c == '_' ? ' ' : c;
        }
        steps.push_back(step);
    }
    std::vector<std::string> args;
    std::ifstream argfile(path("args"));
    for (std::string line; std::getline(argfile, line);) {
        args.push_back(line);
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
        // These pointers lead into the strings of args, which must not change from here on.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // a run that ends at its cycle limit leaves its screen too
    atexit([] { okra_test::write_file(path("screen"), screen_text()); });
    // Line buffering passes each line on as it ends, so output isn't held back if the child is
    // killed on timeout.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    int rc = main_program((int)args.size(), argv.data());
    if (rc != 0) {
        finish(rc & 0xff);
    }
    // The lock keeps the emulation thread out while warp mode and the first trap are set. It has
    // to be released before the main loop runs.
    mainlock_obtain();
    vsync_set_warp_mode(1);
    // The first alarm is set from a trap, so it's created on the emulation thread like the later
    // ones.
    interrupt_maincpu_trigger_trap([](uint16_t, void *) { schedule(1); }, nullptr);
    mainlock_release();
    ui_main_loop_run();
    finish(0);
}

class ChildDispatch : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char *dir = getenv("OKRA_TAPE_MACHINE_DIR");
        if (dir != nullptr) {
            // Copied first, because the pointer from getenv may not outlast unsetenv. The variable
            // is removed so that programs started by the child don't inherit it.
            std::string d = dir;
            unsetenv("OKRA_TAPE_MACHINE_DIR");
            run_as_child(d.c_str());
        }
    }
};

::testing::Environment *const child_dispatch = ::testing::AddGlobalTestEnvironment(new ChildDispatch);

}  // namespace

namespace tape_machine {

Result run(const std::string &dir, const std::vector<std::string> &args,
           const std::vector<std::string> &script, int timeout_seconds)
{
    // The first line serves as argv[0]. Files hold one argument or step per line, so none may
    // contain a newline.
    std::string argtext = "okra\n";
    for (const std::string &a : args) {
        argtext += a + "\n";
    }
    okra_test::write_file(dir + "/args", argtext);
    std::string lines;
    for (const std::string &s : script) {
        lines += s + "\n";
    }
    okra_test::write_file(dir + "/script", lines);
    okra_test::RunResult r = okra_test::run_program(
        "/proc/self/exe", {}, {"OKRA_TAPE_MACHINE_DIR=" + dir}, timeout_seconds);
    Result result;
    result.status = r.timed_out ? -1 : r.status;
    result.log = r.out + r.err;
    return result;
}

std::string screen(const std::string &dir, const std::string &name)
{
    std::string p = dir + "/" + name;
    // A missing file gives the same empty text as an empty one, so a child that died early shows
    // up as a failed text comparison.
    return okra_test::file_exists(p) ? okra_test::read_file(p) : "";
}

}  // namespace tape_machine
