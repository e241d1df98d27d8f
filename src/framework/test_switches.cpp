// The test build's frame-timed save and record switches.
#include "framework/test_switches.h"

#ifdef OKRA_TEST_SWITCHES

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/log.h"
#include "framework/machine.h"
#include "video/screenshot.h"

namespace {

struct action_t {
    unsigned long frame;
    std::string driver;  // empty: stop the recording
    std::string file;
};

std::vector<action_t> actions;
unsigned long frames = 0;

bool frame_number(const char *text, unsigned long &out)
{
    char *end = nullptr;
    out = strtoul(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int test_switches_take(int &argc, char **argv)
{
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
            actions.push_back(a);
            i += 1;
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
        if (a.driver.empty()) {
            screenshot_stop_recording();
        } else if (screenshot_save(a.driver.c_str(), a.file.c_str(), machine_video_canvas_get(0)) < 0) {
            log_message(LOG_DEFAULT, "test switch: saving '%s' with %s failed", a.file.c_str(),
                        a.driver.c_str());
        }
    }
}

#else

int test_switches_take(int &argc, char **argv)
{
    (void)argc, (void)argv;
    return 0;
}

void test_switches_frame(void) {}

#endif
