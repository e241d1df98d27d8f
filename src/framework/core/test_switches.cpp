// The test build's frame-timed save and record switches.
#include "framework/core/test_switches.h"

#ifdef OKRA_TEST_SWITCHES

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "monitor/monitor.h"
#include "framework/events/event.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/events/network.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "video/output/screenshot.h"

namespace {

// One queued switch. A non-empty op makes it a control operation, an empty op with a driver a
// screenshot or recording start, and both empty a recording stop. The other fields are reused per
// operation: row is the unit for "attach", the mode for "reset" and the port for "joy", and file
// holds the command text for "mon".
struct action_t {
    unsigned long frame;
    std::string driver;  // empty: stop the recording
    std::string file;
    std::string op;      // a control operation instead of a screenshot
    int row = 0, col = 0, pressed = 0;
    uint64_t clock = 0;  // for "mon": the main clock from which it runs
    // Only "mon" uses this flag. The other actions fire on an exact frame number, so they need no
    // mark to run once.
    bool done = false;
};

// The keys the switches hold down, as the keyboard's matrix event carries
// them (16 rows of 32 bits).
uint32_t held_rows[16];

// Keeps held_rows up to date and passes the whole matrix on, not the single change, so keys
// pressed by earlier switches stay down in each event.
void press_matrix_key(int row, int col, int pressed)
{
    // Only an 8 by 8 matrix is accepted, although the event data has room for 16 rows of 32 bits.
    // Other positions are dropped without a message.
    if (row < 0 || row >= 8 || col < 0 || col >= 8) {
        return;
    }
    if (pressed) {
        // One bit per column: row 2, column 5 sets bit 5, so held_rows[2] gains 0x20.
        held_rows[row] |= 1u << col;
    } else {
        held_rows[row] &= ~(1u << col);
    }
    // In network play the change goes out only as a network event. The return keeps it from also
    // being set on the local keyboard and recorded here.
    if (network_connected()) {
        network_event_record(1, held_rows, sizeof held_rows);
        return;
    }
    keyboard_set_matrix_key(row, col, pressed);
    event_record(1, held_rows, sizeof held_rows);
}

// Runs later as a CPU trap. It owns the name that run_op duplicated for it and must free it
// whether or not the write succeeds.
void snapshot_trap(uint16_t addr, void *data)
{
    (void)addr;
    char *name = static_cast<char *>(data);
    if (machine_write_snapshot(name, 0, 0, 0) < 0) {
        log_message(LOG_DEFAULT, "test switch: writing the snapshot '%s' failed (error %d)", name,
                    snapshot_get_error());
    }
    lib_free(name);
}

// The reading counterpart of snapshot_trap, with the same ownership of the name.
void undump_trap(uint16_t addr, void *data)
{
    (void)addr;
    char *name = static_cast<char *>(data);
    if (machine_read_snapshot(name, 0) < 0) {
        log_message(LOG_DEFAULT, "test switch: reading the snapshot '%s' failed (error %d)", name,
                    snapshot_get_error());
    }
    lib_free(name);
}

// Carries out one action. Snapshot, key and monitor operations return early, while the others
// leave their result in r for the shared log line at the end.
void run_op(const action_t &a)
{
    // Stays 0 for operations that yield no result, such as "reset" or "suspend", so a logged 0
    // says nothing about their success.
    int r = 0;
    // The trap runs after this function has returned, so it gets its own copy of the file name and
    // frees it itself.
    if (a.op == "dump" || a.op == "undump") {
        // at the next instruction boundary, as the monitor does it
        interrupt_maincpu_trigger_trap(a.op == "dump" ? snapshot_trap : undump_trap,
                                       lib_strdup(a.file.c_str()));
        return;
    }
    if (a.op == "key") {
        press_matrix_key(a.row, a.col, a.pressed);
        return;
    }
    if (a.op == "mon") {
        r = parse_and_execute_line(a.file.c_str());
        log_message(LOG_DEFAULT, "test switch: monitor '%s' at clock %llu gave %d", a.file.c_str(),
                    (unsigned long long)maincpu_clock, r);
        return;
    }
    if (a.op == "attach") {
        r = file_system_attach_disk((unsigned int)a.row, 0, a.file.c_str());
    } else if (a.op == "recstart") {
        r = event_record_start();
    } else if (a.op == "recstop") {
        r = event_record_stop();
    } else if (a.op == "milestone") {
        r = event_record_set_milestone();
    } else if (a.op == "resetmilestone") {
        r = event_record_reset_milestone();
    } else if (a.op == "playstart") {
        r = event_playback_start();
    } else if (a.op == "playstop") {
        r = event_playback_stop();
    } else if (a.op == "server") {
        r = network_start_server();
    } else if (a.op == "client") {
        r = network_connect_client();
    } else if (a.op == "disconnect") {
        network_disconnect();
    } else if (a.op == "suspend") {
        network_suspend();
    } else if (a.op == "reset") {
        machine_trigger_reset(a.row);
    } else if (a.op == "joy") {
        uint8_t rec[28] = {(uint8_t)a.row};
        rec[4 + 2 * a.row] = (uint8_t)a.col;
        network_event_record(3, rec, sizeof rec);
    } else {
        log_message(LOG_DEFAULT, "test switch: unknown operation '%s'", a.op.c_str());
        return;
    }
    log_message(LOG_DEFAULT, "test switch: %s at frame %lu gave %d", a.op.c_str(), a.frame, r);
}

// Base 0 lets strtol take hexadecimal and octal too: "0x10" gives 16 and "010" gives 8. Empty text
// or trailing characters make it fail, but out is written even then.
bool number(const char *text, int &out)
{
    char *end = nullptr;
    long v = strtol(text, &end, 0);
    out = (int)v;
    return end != text && *end == '\0';
}

// Kept in command line order, so actions due at the same frame end run in the order they were
// given.
std::vector<action_t> actions;
// Frames finished so far. It is raised before the comparison, so the first frame end is number 1
// and an action for frame 0 never matches.
unsigned long frames = 0;
bool draw_all = false;

// More than two frames of any video standard.
constexpr uint64_t MON_SOON_CYCLES = 50000;

// Unlike number(), this reads decimal only, so "010" is frame 10.
bool frame_number(const char *text, unsigned long &out)
{
    char *end = nullptr;
    out = strtoul(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

// Queues the switches and closes the gaps in argv in place, keeping the other arguments in order.
// On -1 argc is unchanged, but entries of argv may already have moved and earlier actions stay
// queued.
int test_switches_take(int &argc, char **argv)
{
    // Next slot for an argument that is kept. It starts at 1 so that the program name stays, and
    // it never overtakes i, so no unread argument is overwritten.
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        action_t a;
        if (strcmp(argv[i], "-testshot") == 0) {
            if (i + 3 >= argc || !frame_number(argv[i + 2], a.frame)) {
                return -1;
            }
            a.driver = argv[i + 1];
            a.file = argv[i + 3];
            actions.push_back(a);
            i += 3;
        } else if (strcmp(argv[i], "-testdump") == 0 || strcmp(argv[i], "-testundump") == 0) {
            // -testdump FRAME FILE, -testundump FRAME FILE
            if (i + 2 >= argc || !frame_number(argv[i + 1], a.frame)) {
                return -1;
            }
            // Index 5 is the first letter after "-test": 'd' in "-testdump", 'u' in "-testundump".
            a.op = argv[i][5] == 'd' ? "dump" : "undump";
            a.file = argv[i + 2];
            actions.push_back(a);
            i += 2;
        } else if (strcmp(argv[i], "-testop") == 0) {
            // -testop FRAME OP: a control operation (see run_op)
            if (i + 2 >= argc || !frame_number(argv[i + 1], a.frame)) {
                return -1;
            }
            a.op = argv[i + 2];
            actions.push_back(a);
            i += 2;
        } else if (strcmp(argv[i], "-testarg") == 0) {
            // -testarg FRAME OP N M TEXT: an operation with arguments
            if (i + 5 >= argc || !frame_number(argv[i + 1], a.frame) || !number(argv[i + 3], a.row)
                || !number(argv[i + 4], a.col)) {
                return -1;
            }
            a.op = argv[i + 2];
            a.pressed = a.col;
            a.file = argv[i + 5];
            actions.push_back(a);
            i += 5;
        } else if (strcmp(argv[i], "-testkey") == 0) {
            // -testkey FRAME ROW COL PRESSED
            if (i + 4 >= argc || !frame_number(argv[i + 1], a.frame) || !number(argv[i + 2], a.row)
                || !number(argv[i + 3], a.col) || !number(argv[i + 4], a.pressed)) {
                return -1;
            }
            a.op = "key";
            actions.push_back(a);
            i += 4;
        } else if (strcmp(argv[i], "-testmon") == 0) {
            // -testmon CLOCK COMMAND: a monitor command at the first frame end
            // from that main clock on
            char *end = nullptr;
            if (i + 2 >= argc) {
                return -1;
            }
            a.clock = strtoull(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0') {
                return -1;
            }
            a.op = "mon";
            a.frame = 0;
            a.file = argv[i + 2];
            actions.push_back(a);
            i += 2;
        } else if (strcmp(argv[i], "-testnettimeout") == 0 || strcmp(argv[i], "-testnetcut") == 0) {
            // -testnettimeout MS, -testnetcut FRAMES
            int n = 0;
            // These two take effect at once during parsing and are not queued as actions.
            if (i + 1 >= argc || !number(argv[i + 1], n)) {
                return -1;
            }
            (strcmp(argv[i], "-testnetcut") == 0 ? network_set_test_cut : network_set_timeout_ms)(n);
            i += 1;
        } else if (strcmp(argv[i], "-testdrawall") == 0) {
            draw_all = true;
        } else if (strcmp(argv[i], "-teststop") == 0) {
            if (i + 1 >= argc || !frame_number(argv[i + 1], a.frame)) {
                return -1;
            }
            // Pushed with op and driver both empty, which test_switches_frame takes as the order
            // to stop recording.
            actions.push_back(a);
            i += 1;
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    // Restores the terminating null pointer at the new end of the shortened list.
    argv[argc] = nullptr;
    return 0;
}

// Counts the frame, then goes through the whole list. Finished actions stay in it and are passed
// over by the done flag or the frame comparison.
void test_switches_frame(void)
{
    ++frames;
    for (action_t &a : actions) {
        if (a.op == "mon") {
            // The clock is only looked at here, at frame ends, so the command runs at the first
            // one at or after its clock. Without the flag it would run again at each later frame
            // end.
            if (!a.done && maincpu_clock >= a.clock) {
                a.done = true;
                run_op(a);
            }
            continue;
        }
        if (a.frame != frames) {
            continue;
        }
        // The order of these tests matters: an operation such as "reset" also has an empty driver
        // and would otherwise stop the recording.
        if (!a.op.empty()) {
            run_op(a);
        } else if (a.driver.empty()) {
            screenshot_stop_recording();
        } else if (screenshot_save(a.driver.c_str(), a.file.c_str(), machine_video_canvas_get(0)) < 0) {
            log_message(LOG_DEFAULT, "test switch: saving '%s' with %s failed", a.file.c_str(),
                        a.driver.c_str());
        }
    }
}

bool test_switches_picture_due(void)
{
    if (draw_all) {
        return true;
    }
    for (const action_t &a : actions) {
        if (a.op == "mon") {
            // A command for clock 1000000 counts as due from clock 950000 on. The margin is needed
            // because the clock at the coming frame end is not known yet.
            if (!a.done && a.clock <= maincpu_clock + MON_SOON_CYCLES) {
                return true;
            }
        } else if (a.op != "key" && a.frame == frames + 1) {
            return true;
        }
    }
    return false;
}

#else

// Without OKRA_TEST_SWITCHES nothing is taken out, so a test switch stays in argv for the normal
// parser.
int test_switches_take(int &argc, char **argv)
{
    (void)argc, (void)argv;
    return 0;
}

void test_switches_frame(void) {}

bool test_switches_picture_due(void)
{
    return false;
}

#endif
