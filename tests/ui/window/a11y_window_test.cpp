// The real program under a screen reader's eyes: GTK's accessibility bridge
// on, a client (a11y_walker.py) that reads the states of what shows on every
// focus, window, state and children event, and a person's ordinary use at a
// person's pace: the status bar's popup menus, the menu bar by mouse and
// keys, the settings, a file chooser, the monitor, fullscreen and the exit
// from the File menu by keyboard. The program's log holds no critical then.
// Skips without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;
using okra_window::sh;

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using Node = okra_window::ShownNode;

std::vector<Node> showing(const Bus &bus, pid_t pid)
{
    return okra_window::shown_nodes(bus.env(), pid);
}

// The screen reader: a11y_walker.py on the program, from "ready" until stopped.
class Walker {
public:
    Walker(const Bus &bus, pid_t pid)
    {
        out_ = okra_test::make_temp_dir("walker") + "/out.txt";
        pid_ = fork();
        if (pid_ == 0) {
            std::string cmd = bus.env() + " exec /usr/bin/python3 "
                              + quote(OKRA_SOURCE_DIR "/tests/ui/a11y_walker.py") + " "
                              + std::to_string(pid) + " > " + quote(out_) + " 2>&1";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~Walker() { stop(); }
    bool ready(int timeout_seconds = 60)
    {
        for (int i = 0; i < timeout_seconds * 10; i++) {
            if (output().find("ready") != std::string::npos) {
                return true;
            }
            pause_ms(100);
        }
        return false;
    }
    // Its last line: "events N objects M".
    std::string stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return output();
    }
    std::string output() const { return okra_test::read_file(out_); }

private:
    pid_t pid_ = -1;
    std::string out_;
};

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("a11y");
    }

    std::vector<std::string> args() const
    {
        return {"-config", dir_ + "/okrarc", "-default", "-directory",
                okra_test::testdata("roms") + ":$$", "-chdir", dir_, "+confirmonexit",
                "-windowxpos", "0", "-windowypos", "0"};
    }

    std::string dir_;
    Bus bus_;
};

// A person's click on the middle of a node: the pointer moves, rests, presses.
void click(const Node &n, int button = 1)
{
    sh("xdotool mousemove " + std::to_string(n.x + n.w / 2) + " " + std::to_string(n.y + n.h / 2)
       + " sleep 0.3 click " + std::to_string(button) + " 2>&1");
    pause_ms(700);
}

// Keys pressed one after another into the window, as a person types them;
// into an open menu (it holds the keyboard) without a window.
void keys(const std::string &window, const std::string &names)
{
    std::string focus = window.empty() ? "" : "windowfocus --sync " + window + " ";
    sh("xdotool " + focus + "key --delay 250 " + names + " 2>&1");
    pause_ms(500);
}

const Node *find(const std::vector<Node> &nodes, const std::string &role,
                 const std::string &name, bool suffix = false)
{
    for (const Node &n : nodes) {
        if (n.role == role
            && (suffix ? n.name.size() >= name.size()
                             && n.name.compare(n.name.size() - name.size(), name.size(), name) == 0
                       : n.name == name)) {
            return &n;
        }
    }
    return nullptr;
}

// The lines of the log that name a critical.
std::string criticals_of(const std::string &log)
{
    std::string criticals;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("CRITICAL") != std::string::npos) {
            criticals += line + "\n";
        }
    }
    return criticals;
}

TEST_F(ScreenReader, OrdinaryUseLogsNoCritical)
{
    // Criticals are logged, not fatal: the log then names every one.
    Okra okra(args(), {bus_.env(), "NO_AT_BRIDGE=0", "GTK_A11Y=atk", "G_DEBUG="});
    std::string main_window = okra.window();
    ASSERT_FALSE(main_window.empty()) << okra.log();
    okra_window::FocusLock focus;
    Walker walker(bus_, okra.pid());
    ASSERT_TRUE(walker.ready()) << walker.output();

    std::vector<Node> nodes = showing(bus_, okra.pid());
    const Node *speed = find(nodes, "label", "% cpu", true);
    const Node *joystick = find(nodes, "drawing area", "Joystick port 1");
    const Node *tape = find(nodes, "label", "Tape:");
    const Node *drive = find(nodes, "drawing area", "Drive 8:0 LED");
    const Node *file = find(nodes, "menu", "File");
    ASSERT_TRUE(speed && joystick && tape && drive && file) << okra.log();
    Node speed_n = *speed, joystick_n = *joystick, tape_n = *tape, drive_n = *drive,
         file_n = *file;

    // The status bar's popup menus, left and right button; the speed menu
    // twice, as each click builds it anew.
    for (const auto &[node, button] : std::vector<std::pair<Node, int>>{
             {speed_n, 1}, {speed_n, 3}, {joystick_n, 1}, {tape_n, 1}, {tape_n, 3},
             {drive_n, 1}, {drive_n, 3}}) {
        click(node, button);
        sh("xdotool key Escape 2>&1");
        pause_ms(500);
    }
    // The menu bar by mouse, then through the menus by keys.
    click(file_n);
    keys("", "Right Right Down Down Right Left Escape Escape Escape");

    // The settings: a dozen pages, one after another.
    keys(main_window, "alt+o");
    std::string settings = okra.window("C64 Settings", 20);
    ASSERT_FALSE(settings.empty()) << okra.log();
    std::string walk;
    for (int i = 0; i < 12; i++) {
        walk += " asterisk Down";
    }
    keys(settings, walk);
    keys(settings, "Escape");
    // A file chooser, opened and left.
    keys(main_window, "alt+8");
    std::string chooser = okra.window("Attach a disk image", 20);
    ASSERT_FALSE(chooser.empty()) << okra.log();
    pause_ms(1000);
    keys(chooser, "Escape");
    // The monitor: a command, then back to the machine.
    keys(main_window, "alt+h");
    std::string monitor = okra.window("OKRA monitor", 20);
    ASSERT_FALSE(monitor.empty()) << okra.log();
    sh("xdotool windowfocus --sync " + monitor + " type --delay 150 'r' 2>&1");
    keys(monitor, "Return");
    sh("xdotool windowfocus --sync " + monitor + " type --delay 150 'x' 2>&1");
    keys(monitor, "Return");
    pause_ms(1000);
    // Fullscreen and back.
    keys(main_window, "alt+d");
    pause_ms(1500);
    keys(main_window, "alt+d");
    pause_ms(1500);

    // The exit chosen in the File menu by keyboard: its last item.
    nodes = showing(bus_, okra.pid());
    file = find(nodes, "menu", "File");
    ASSERT_NE(file, nullptr);
    click(*file);
    keys("", "Up Return");
    EXPECT_EQ(okra.wait(30), 0) << okra.log();

    std::string seen = walker.stop();
    int events = 0, objects = 0;
    size_t at = seen.rfind("events ");
    ASSERT_NE(at, std::string::npos) << seen;
    ASSERT_EQ(sscanf(seen.c_str() + at, "events %d objects %d", &events, &objects), 2) << seen;
    EXPECT_GT(events, 50) << "the screen reader followed the use";
    EXPECT_GT(objects, 1000) << "the screen reader read what showed";

    EXPECT_EQ(criticals_of(okra.log()), "");
}

// The settings window opened at the RAM page from the start, while the screen
// reader connects and reads what shows, then closed and opened there again:
// three runs of two openings each. Criticals are fatal, and the program lives
// through all of it.
TEST_F(ScreenReader, RamPageOpeningsLogNoCritical)
{
    std::vector<std::string> a = args();
    a.insert(a.end(), {"-settings-node", "machine/ram"});
    for (int run = 0; run < 3; run++) {
        Okra okra(a, {bus_.env(), "NO_AT_BRIDGE=0", "GTK_A11Y=atk"});
        Walker walker(bus_, okra.pid());
        std::string main_window = okra.window();
        ASSERT_FALSE(main_window.empty()) << okra.log();
        okra_window::FocusLock focus;
        for (int opening = 0; opening < 2; opening++) {
            if (opening > 0) {
                keys(main_window, "alt+o");
            }
            // Opened again, it shows the page last chosen under the plain title.
            std::string settings =
                okra.window(opening == 0 ? "C64 settings :: Machine :: RAM" : "C64 Settings", 20);
            ASSERT_FALSE(settings.empty())
                << "run " << run << " opening " << opening << "\n" << okra.log();
            ASSERT_TRUE(walker.ready()) << walker.output() << okra.log();
            pause_ms(1500);
            keys(settings, "Escape");
            pause_ms(1000);
            ASSERT_TRUE(okra.running())
                << "run " << run << " opening " << opening << "\n" << okra.log();
        }
        walker.stop();
        EXPECT_EQ(criticals_of(okra.log()), "") << "run " << run;
    }
}

// A screen reader's "activate" on submenu items of a menu that is closed:
// GTK selects each in its menu and pops its submenu up at the item, which
// needs the menus' windows. GTK's own bridge still logs one critical of its
// own for each (gtk_accessible_get_widget, from the menu item's accessible);
// none about a missing window.
TEST_F(ScreenReader, ClosedSubmenusActivateWithTheirWindows)
{
    Okra okra(args(), {bus_.env(), "NO_AT_BRIDGE=0", "GTK_A11Y=atk", "G_DEBUG="});
    ASSERT_FALSE(okra.window().empty()) << okra.log();
    okra_window::FocusLock focus;
    std::string out = sh(bus_.env() + " /usr/bin/python3 "
                         + quote(OKRA_SOURCE_DIR "/tests/ui/menu_activate_atspi.py") + " "
                         + std::to_string(okra.pid()) + " 2>&1");
    EXPECT_NE(out.find("activated 3"), std::string::npos) << out;
    pause_ms(1000);
    ASSERT_TRUE(okra.running()) << okra.log();
    std::string criticals;
    std::istringstream lines(criticals_of(okra.log()));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("gtk_accessible_get_widget") == std::string::npos) {
            criticals += line + "\n";
        }
    }
    EXPECT_EQ(criticals, "");
}

// The program's X windows, shown or not: a popup menu keeps one while it lives.
int x_windows(pid_t pid)
{
    std::string out = sh("xdotool search --all --pid " + std::to_string(pid) + " --name '' 2>/dev/null");
    return (int)std::count(out.begin(), out.end(), '\n');
}

// A popup menu of the status bar built for each showing (speed, joysticks,
// a drive's or the tape's directory) replaces the one before: three rounds
// leave as many windows as one.
TEST_F(ScreenReader, StatusBarPopupsReplaceTheOnesBefore)
{
    Okra okra(args(), {bus_.env(), "NO_AT_BRIDGE=0"});
    ASSERT_FALSE(okra.window().empty()) << okra.log();
    okra_window::FocusLock focus;
    std::vector<Node> nodes = showing(bus_, okra.pid());
    const Node *speed = find(nodes, "label", "% cpu", true);
    const Node *joystick = find(nodes, "drawing area", "Joystick port 1");
    const Node *tape = find(nodes, "label", "Tape:");
    const Node *drive = find(nodes, "drawing area", "Drive 8:0 LED");
    ASSERT_TRUE(speed && joystick && tape && drive) << okra.log();
    const std::vector<std::pair<Node, int>> popups{
        {*speed, 1}, {*joystick, 1}, {*tape, 3}, {*drive, 3}};
    int after_one = 0;
    for (int round = 0; round < 3; round++) {
        for (const auto &[node, button] : popups) {
            click(node, button);
            sh("xdotool key Escape 2>&1");
            pause_ms(400);
        }
        if (round == 0) {
            after_one = x_windows(okra.pid());
        }
    }
    EXPECT_GT(after_one, 0);
    EXPECT_EQ(x_windows(okra.pid()), after_one);
}

}  // namespace
