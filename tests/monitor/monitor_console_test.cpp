// The monitor's terminal console in a real terminal (tmux): lines are
// edited, the history recalls them, Control+D leaves the monitor and the
// machine runs on.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

class TmuxSession {
public:
    explicit TmuxSession(const std::string &command) : name("okra-mon-" + std::to_string(getpid()))
    {
        std::string cmd = "tmux new-session -d -s " + name + " -x 100 -y 40 '" + command + "'";
        started = std::system(cmd.c_str()) == 0;
    }
    ~TmuxSession() { std::system(("tmux kill-session -t " + name + " 2>/dev/null").c_str()); }
    TmuxSession(const TmuxSession &) = delete;
    TmuxSession &operator=(const TmuxSession &) = delete;

    void keys(const std::string &k) { std::system(("tmux send-keys -t " + name + " " + k).c_str()); }

    std::string screen()
    {
        std::string out;
        FILE *p = popen(("tmux capture-pane -p -S -200 -t " + name + " 2>/dev/null").c_str(), "r");
        if (p == nullptr) {
            return out;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
        return out;
    }

    // Waits (up to a minute, for a loaded machine) until the screen shows `text`.
    bool wait_for(const std::string &text)
    {
        for (int i = 0; i < 600; ++i) {
            if (screen().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    bool started = false;

private:
    std::string name;
};

}  // namespace

TEST(MonitorConsole, TerminalConsoleEditsRecallsAndLeavesOnControlD)
{
    if (std::system("command -v tmux >/dev/null") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    std::string command = std::string(OKRA_BINARY) + " -console -nativemonitor -default +sound -directory " +
                          okra_test::testdata("roms") + " -initbreak reset -limitcycles 3000000" +
                          "; echo OKRA-EXIT=$?; sleep 60";
    TmuxSession tmux(command);
    ASSERT_TRUE(tmux.started);
    ASSERT_TRUE(tmux.wait_for("(C:$fce2)")) << tmux.screen();
    tmux.keys("'m 1000 1003' Enter");
    ASSERT_TRUE(tmux.wait_for(">C:1000  ")) << tmux.screen();
    // Recall the line, shorten its end address, run it.
    tmux.keys("Up BSpace 1 Enter");
    ASSERT_TRUE(tmux.wait_for("m 1000 1001\n>C:1000  ")) << tmux.screen();
    // Tab inserts itself instead of completing.
    tmux.keys("'p' Tab '1' Enter");
    ASSERT_TRUE(tmux.wait_for("\n        1\n")) << tmux.screen();
    tmux.keys("C-d");
    EXPECT_TRUE(tmux.wait_for("cycle limit reached")) << "the machine runs on after the monitor\n" << tmux.screen();
    EXPECT_TRUE(tmux.wait_for("OKRA-EXIT=")) << tmux.screen();
}
