// Helpers of the window tests: the real program under the test's X display,
// found by its process id, captured with xwd and driven with xdotool.
#pragma once

#include <cstdlib>

#include <cstdio>

#include <unistd.h>

#include <signal.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/screen_text.h"

struct _GdkDisplay;

namespace okra_window {

// True when the tests are given an X display (DISPLAY set).
bool have_display();

// The running program; killed when still running at destruction. A file to
// start (`okra FILE`) goes last, after the options the harness adds.
class Okra {
public:
    explicit Okra(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &start_file = "");
    ~Okra();
    Okra(const Okra &) = delete;
    Okra &operator=(const Okra &) = delete;

    // The main window's X id ("" when it did not appear within the time).
    std::string window(const char *title = "OKRA (C64)", int timeout_seconds = 60);
    // Exit status (128 + signal), or -1 when still running after the time.
    int wait(int timeout_seconds = 60);
    bool running();
    void signal(int signo);
    pid_t pid() const { return pid_; }
    std::string log() const;   // standard output and then standard error so far: the
                               // log's error lines reach standard error
    std::string err() const;   // standard error so far

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_path_, err_path_;
};

// Output of a shell command.
std::string sh(const std::string &command);

// The window's picture (0xRRGGBB).
bool capture(const std::string &window, okra_test::Picture &picture);
// The whole screen as the X server shows it, windows over windows (0xRRGGBB).
bool capture_screen(okra_test::Picture &picture);
// Every `step`-th pixel from (step / 2, step / 2): undoes an integer scale.
okra_test::Picture downscale(const okra_test::Picture &p, unsigned step);
okra_test::Picture mirror_x(const okra_test::Picture &p);
okra_test::Picture mirror_y(const okra_test::Picture &p);
// Undoes a quarter turn clockwise.
okra_test::Picture turn_back_clockwise(const okra_test::Picture &p);

// The C64's upper-case character set, for reading the screen.
const std::vector<uint8_t> &chargen();

// Captures the window until a row of the screen (scaled back by `step`)
// matches, up to the time; false when none did.
bool wait_for_row(const std::string &window, const std::function<bool(const std::string &)> &match,
                  unsigned step, okra_test::ScreenText &screen, int timeout_seconds = 60,
                  okra_test::Picture (*undo)(const okra_test::Picture &) = nullptr);

// Captures the window until the screen reads back with a row starting
// with `text` (scaled back by `step`), up to the time; false when it never did.
bool wait_for_text(const std::string &window, const std::string &text, unsigned step,
                   okra_test::ScreenText &screen, int timeout_seconds = 60,
                   okra_test::Picture (*undo)(const okra_test::Picture &) = nullptr);

// A private X server (Xvfb) for in-process tests that change the server's
// state (keyboard locks, the pointer position), so that no test sharing the
// test display sees it. One per process (private_x_server), stopped at exit.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;
    bool available() const { return !display_.empty(); }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
PrivateXServer &private_x_server();

// While it lives, GTK's default display (new windows, the keymap) is the
// private server's; the test display is the default again afterwards.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    bool ok() const { return ok_; }  // false without Xvfb

private:
    bool ok_ = false;
    ::_GdkDisplay *previous_ = nullptr;
};

// An X server with a screen of its own size ("1024x768x24") for one test,
// stopped when it goes; while it lives, DISPLAY (and so the programs and
// drivers the test starts) points at it. available() is false without Xvfb.
class ScreenOfSize {
public:
    explicit ScreenOfSize(const char *screen);
    ~ScreenOfSize();
    ScreenOfSize(const ScreenOfSize &) = delete;
    ScreenOfSize &operator=(const ScreenOfSize &) = delete;
    bool available() const { return !display_.empty(); }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_, saved_;
};

// Starts the toolkit in this test program once (ui_init), with the
// program's resource file registered, for in-process window tests.
void start_toolkit();

// Sends WM_DELETE_WINDOW as a window manager's close button does.
void close_window(const std::string &window);

// Serialises keyboard focus between tests that share the display.
class FocusLock {
public:
    FocusLock();
    ~FocusLock();

private:
    int fd_ = -1;
};


// A private session bus for one test; the accessibility services start on it
// when the program asks for them, and go with it.
class Bus {
public:
    Bus()
    {
        pipe_ = popen("dbus-run-session -- sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\"; echo $$; "
                      "exec sleep 600' 2>/dev/null",
                      "r");
        char line[512];
        if (pipe_ != nullptr && fgets(line, sizeof line, pipe_) != nullptr) {
            address_ = line;
            address_.erase(address_.find_last_not_of("\n") + 1);
            if (fgets(line, sizeof line, pipe_) != nullptr) {
                holder_ = atoi(line);
            }
        }
    }
    ~Bus()
    {
        if (holder_ > 0) {
            kill(holder_, SIGTERM);
        }
        if (pipe_ != nullptr) {
            pclose(pipe_);
        }
    }
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;
    std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

private:
    FILE *pipe_ = nullptr;
    std::string address_;
    pid_t holder_ = -1;
};

inline std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// What one step of a window test's driver printed (without the exit status)
// and its exit status (-1 when it could not run).
struct DriverStep {
    int status;
    std::string out;
};

// A node of the program that shows, as tests/ui/statusbar_atspi.py prints it:
// role, name, screen extents, sensitivity, a menu item's accelerator and
// whether it is checked.
struct ShownNode {
    std::string role, name;
    int x = 0, y = 0, w = 0, h = 0;
    bool sensitive = false;
    std::string keys;
    bool checked = false;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// What shows of the program `pid`, read over the bus that `bus_env`
// ("DBUS_SESSION_BUS_ADDRESS=...") names, windows first to last.
std::vector<ShownNode> shown_nodes(const std::string &bus_env, pid_t pid);

// Runs one step of the driver tests/ui/<driver> on the program `pid` over
// the bus, then rests for a person's pause.
DriverStep driver_step(const Bus &bus, const std::string &driver, pid_t pid,
                       const std::vector<std::string> &args);

}  // namespace okra_window
