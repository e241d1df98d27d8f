// The test build's frame-timed save and record switches.
#include "framework/test_switches.h"

#ifdef OKRA_TEST_SWITCHES

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/interrupt.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/machine.h"
#include "framework/snapshot.h"
#include "video/screenshot.h"

namespace {

// Collects frame-numbered actions from the command line and carries them out when their frame
// ends. test_switches_take fills the action list, and test_switches_frame counts frames and runs
// the entries whose number equals the count. Screen saves and recording stops run at once, while
// snapshot writes and reads are queued as main CPU traps. Without OKRA_TEST_SWITCHES both entry
// points do nothing.
enum action_kind_t { ACTION_SHOT, ACTION_STOP, ACTION_DUMP, ACTION_UNDUMP };

struct action_t {
    unsigned long frame;
    action_kind_t kind = ACTION_SHOT;
    std::string driver;
    std::string file;
};

std::vector<action_t> actions;
// Counted up before the comparison, so the first end of frame is number 1.
unsigned long frames = 0;

// Accepts text only if strtoul consumes it to the end: "120" gives 120, while "" and "12x" are
// refused.
bool frame_number(const char *text, unsigned long &out)
{
    char *end = nullptr;
    out = strtoul(text, &end, 10);
    return end != text && *end == '\0';
}

void snapshot_trap(uint16_t addr, void *data)
{
    (void)addr;
    // The trap owns this copy of the name, made with lib_strdup when it was queued, and frees it
    // on success and failure alike.
    char *name = static_cast<char *>(data);
    if (machine_write_snapshot(name, 0, 0, 0) < 0) {
        log_message(LOG_DEFAULT, "test switch: writing the snapshot '%s' failed (error %d)", name,
                    snapshot_get_error());
    }
    lib_free(name);
}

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

}  // namespace

int test_switches_take(int &argc, char **argv)
{
    // Arguments that are kept move down over the removed ones. out never passes i, so no argument
    // is overwritten before it has been read.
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
        } else if (strcmp(argv[i], "-teststop") == 0) {
            if (i + 1 >= argc || !frame_number(argv[i + 1], a.frame)) {
                return -1;
            }
            a.kind = ACTION_STOP;
            actions.push_back(a);
            i += 1;
        } else if (strcmp(argv[i], "-testdump") == 0 || strcmp(argv[i], "-testundump") == 0) {
            if (i + 2 >= argc || !frame_number(argv[i + 1], a.frame)) {
                return -1;
            }
            // Index 5 is the first character after "-test": 'd' in "-testdump", 'u' in
            // "-testundump".
            a.kind = argv[i][5] == 'd' ? ACTION_DUMP : ACTION_UNDUMP;
            a.file = argv[i + 2];
            actions.push_back(a);
            i += 2;
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    argv[argc] = nullptr;
    return 0;
}

void test_switches_frame(void)
{
    ++frames;
    for (const action_t &a : actions) {
        if (a.frame != frames) {
            continue;
        }
        if (a.kind == ACTION_DUMP || a.kind == ACTION_UNDUMP) {
            // at the next instruction boundary, as the monitor does it
            interrupt_maincpu_trigger_trap(a.kind == ACTION_DUMP ? snapshot_trap : undump_trap,
                                           lib_strdup(a.file.c_str()));
        } else if (a.kind == ACTION_STOP) {
            screenshot_stop_recording();
        } else if (screenshot_save(a.driver.c_str(), a.file.c_str(), machine_video_canvas_get(0)) < 0) {
            log_message(LOG_DEFAULT, "test switch: saving '%s' with %s failed", a.file.c_str(),
                        a.driver.c_str());
        }
    }
}

#else

// Leaves argv as it is, so the switches stay in the command line for the parser.
int test_switches_take(int &argc, char **argv)
{
    (void)argc, (void)argv;
    return 0;
}

void test_switches_frame(void) {}

#endif
