// The fixture of the media dialog tests: the real program on a private
// session bus, driven one step at a time by dialog_driver.py at a person's
// pace, and the text remote monitor as a second opinion.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace okra_dialogs {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

struct Step {
    int status;
    std::string out;
};

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        out.push_back(line);
    }
    return out;
}

inline std::string rstrip(std::string s)
{
    s.erase(s.find_last_not_of(" ") + 1);
    return s;
}

class DialogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("dialogs");
    }

    std::vector<std::string> args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a{"-default", "-directory", okra_test::testdata("roms") + ":$$",
                                   "-chdir", dir_, "-config", dir_ + "/okrarc"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // The program on the test's bus, with the accessibility bridge on and its
    // configuration folder in the test's folder.
    std::vector<std::string> env() const
    {
        return {bus_.env(), "NO_AT_BRIDGE=0", "XDG_CONFIG_HOME=" + dir_ + "/config"};
    }

    void start(Okra &okra)
    {
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        ASSERT_EQ(step(okra, {"wait", "OKRA (C64)"}).status, 0) << okra.log() << okra.err();
    }

    // One driver step, then a person's pause.
    Step step(const Okra &okra, const std::vector<std::string> &a) const
    {
        okra_window::DriverStep s = okra_window::driver_step(bus_, "dialog_driver.py", okra.pid(), a);
        return {s.status, s.out};
    }

    // The chooser's location typed, then the file clicked in its list.
    void choose(const Okra &okra, const std::string &title, const std::string &name)
    {
        ASSERT_EQ(step(okra, {"type", title, dir_ + "/" + name}).status, 0);
        Step s = step(okra, {"file", title, name});
        ASSERT_EQ(s.status, 0) << s.out;
    }

    std::string dir_;
    Bus bus_;
};

#define ASSERT_STEP(...)                                                                      \
    do {                                                                                      \
        Step s_ = step(okra, {__VA_ARGS__});                                                  \
        ASSERT_EQ(s_.status, 0) << s_.out << okra.log() << okra.err();                        \
    } while (0)

inline std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// The text remote monitor as a person at the keyboard uses it: each line
// after the answer to the one before, the last one "x" (the machine runs on).
inline std::string monitor(int port, const std::vector<std::string> &commands)
{
    std::string script = "{ ";
    for (const std::string &c : commands) {
        script += "printf '%s\\n' " + quote(c) + "; sleep 0.5; ";
    }
    script += "printf 'x\\n'; sleep 0.5; } | timeout 20 nc -N 127.0.0.1 " + std::to_string(port);
    return okra_window::sh(script + " 2>&1");
}

// "10 POKE49152,N": a program that leaves its number at $C000 when it runs.
inline std::string marker_program(int n)
{
    std::string line = std::string("\x0a\x00\x97", 3) + "49152," + std::to_string(n) + std::string(1, '\0');
    unsigned next = 0x0801 + 2 + (unsigned)line.size();
    return std::string("\x01\x08", 2) + (char)(next & 0xff) + (char)(next >> 8) + line + std::string(2, '\0');
}

// A disk "marks" of three marker programs PROG1, PROG2 and PROG3, made by
// cc1541 beside it (p1.prg ... p3.prg); false when cc1541 failed.
inline bool make_marks_disk(const std::string &d64)
{
    const std::string dir = d64.substr(0, d64.rfind('/'));
    std::string files;
    for (int n = 1; n <= 3; n++) {
        std::string prg = dir + "/p" + std::to_string(n) + ".prg";
        okra_test::write_file(prg, marker_program(n));
        files += " -f prog" + std::to_string(n) + " -w " + quote(prg);
    }
    return okra_window::sh("cc1541 -q -n marks -i mk" + files + " " + quote(d64)
                           + " >/dev/null 2>&1; echo $?")
           == "0\n";
}

// What the remote monitor shows at $C000 and at $0801 (the loaded program's
// first bytes), as "cc|pppppppp".
inline std::string memory_marks(int port)
{
    std::string out = monitor(port, {"m c000 c000", "m 0801 0808"});
    std::smatch c, p;
    static const std::regex at_c000("c000  ([0-9a-f]{2})"), at_0801("0801  ([0-9a-f ]{24})");
    std::regex_search(out, c, at_c000);
    std::regex_search(out, p, at_0801);
    return (c.size() > 1 ? c[1].str() : "?") + "|" + (p.size() > 1 ? p[1].str() : "?");
}

}  // namespace okra_dialogs
