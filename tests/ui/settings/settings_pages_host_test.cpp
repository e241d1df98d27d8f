// The host, RAM, network play and snapshot pages as a person uses them: the
// real program under the test display, driven through the accessibility bus
// (tests/ui/pages_host.py) at a person's pace, the effects read from outside:
// the remote monitor, the process's working folder, the log, the settings
// file written at exit. Every test skips without a display.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

struct Step {
    int status;
    std::string out;
};

Step step(const Bus &bus, const Okra &okra, const std::vector<std::string> &args)
{
    okra_window::DriverStep step_ = okra_window::driver_step(bus, "pages_host.py", okra.pid(), args);
    int status = step_.status;
    std::string out = step_.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return {status, out};
}

// One line of the "widgets" step: a control shown in the settings window.
struct Control {
    std::string role, name, text;
    bool sensitive = false, checked = false;
};

std::vector<Control> parse_controls(const std::string &out)
{
    std::vector<Control> controls;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t at = 0;
        for (;;) {
            size_t bar = line.find('|', at);
            f.push_back(line.substr(at, bar == std::string::npos ? bar : bar - at));
            if (bar == std::string::npos) {
                break;
            }
            at = bar + 1;
        }
        if (f.size() == 5) {
            controls.push_back({f[0], f[1], f[2], f[3] == "1", f[4] == "1"});
        }
    }
    return controls;
}

// The bytes of "m" output lines (">C:c000  00 ff ..."), or of preview lines
// ("c000: 00 ff ..."), in order.
std::vector<int> hex_bytes(const std::string &text, bool monitor)
{
    std::vector<int> bytes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = monitor ? line.find(">C:") : 0;
        if (at == std::string::npos || (!monitor && line.find(':') != 4)) {
            continue;
        }
        at = line.find(monitor ? "  " : ": ", at);
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream row(line.substr(at + 2));
        std::string word;
        for (int i = 0; i < 16 && row >> word; i++) {
            if (word.size() != 2 || !isxdigit((unsigned char)word[0])
                || !isxdigit((unsigned char)word[1])) {
                break;
            }
            bytes.push_back(std::stoi(word, nullptr, 16));
        }
    }
    return bytes;
}

// A listener on loopback that takes connections into its backlog and never
// answers them.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, (sockaddr *)&a, sizeof a) == 0 && listen(fd_, 4) == 0
            && getsockname(fd_, (sockaddr *)&a, &len) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentListener()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class SettingsPagesHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("pages_host");
        port_ = okra_test::free_port();
    }

    // Factory settings, the machine running while the window is open, the
    // remote monitor on this test's port.
    std::vector<std::string> args(std::vector<std::string> extra = {}, int port = 0) const
    {
        std::vector<std::string> a{"-config",
                                   dir_ + "/okrarc",
                                   "-default",
                                   "-directory",
                                   okra_test::testdata("roms") + ":$$",
                                   "-chdir",
                                   dir_,
                                   "+pauseonsettings",
                                   "-remotemonitor",
                                   "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port ? port : port_)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::vector<std::string> env() const
    {
        return {bus_.env(), "NO_AT_BRIDGE=0", "G_DEBUG=fatal-criticals"};
    }

    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        Step s = step(bus_, okra, a);
        EXPECT_EQ(s.status, 0) << a[0] << ": " << s.out << "\n" << okra.log() << okra.err();
        return s.out;
    }

    std::vector<Control> controls(const Okra &okra, const std::string &role)
    {
        std::vector<Control> all = parse_controls(ok(okra, {"widgets"})), hits;
        for (const Control &c : all) {
            if (c.role == role) {
                hits.push_back(c);
            }
        }
        return hits;
    }

    // Commands for the remote monitor, which leaves the monitor at the end.
    std::string monitor(const std::string &commands, int port = 0) const
    {
        return okra_window::sh("printf '%s' " + quote(commands + "x\n")
                               + " | timeout 10 nc -q 2 127.0.0.1 "
                               + std::to_string(port ? port : port_) + " 2>&1");
    }

    std::string cwd(const Okra &okra) const
    {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(okra.pid()) + "/cwd", ec)
            .string();
    }

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

// "Continue emulation" lets a jammed machine run on without asking; "Show
// dialog" asks with the "D'OH!" question. The page's choice is what counts:
// each row starts with the other answer. The program is loaded and started
// from the keyboard buffer by the test build's monitor switch (no remote
// monitor client is connected then, which would be asked instead), some
// seconds into the run, after the page has been used.
TEST_F(SettingsPagesHost, JamActionDecidesWhatAJamDoes)
{
    struct Case {
        const char *radio, *start_with, *stored;
        bool asks;
    };
    const Case cases[] = {{"Continue emulation", "0", "1", false},
                          {"Show dialog", "1", "0", true}};
    std::string program = dir_ + "/jam.prg";
    okra_test::write_file(program, okra_test::read_file(okra_test::fixture("ui", "jam")));
    const std::string clock = "6000000";  // about six seconds in
    for (const Case &c : cases) {
        Okra okra(args({"-jamaction", c.start_with, "-settings-node", "host/jam-action",
                        "-testmon", clock, "l \"" + program + "\" 0",
                        "-testmon", clock, "> 0277 53 59 53 34 39 31 35 32 0d",
                        "-testmon", clock, "> 00c6 09"}),
                  env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        ok(okra, {"radio", c.radio});
        EXPECT_NE(monitor("resget \"JAMAction\"\n").find(c.stored), std::string::npos);
        ASSERT_EQ(okra.log().find("JAM at"), std::string::npos) << "too late for the page";
        for (int i = 0; i < 80 && okra.log().find("JAM at $C008") == std::string::npos; i++) {
            usleep(250000);
        }
        ASSERT_NE(okra.log().find("JAM at $C008"), std::string::npos) << monitor("r\n") << okra.log();
        sleep(1);
        std::string dialog = okra_window::sh("xdotool search --all --onlyvisible --pid "
                                             + std::to_string(okra.pid())
                                             + " --name \"^D'OH!$\" 2>/dev/null");
        EXPECT_EQ(!dialog.empty(), c.asks) << c.radio << okra.log();
        if (!c.asks) {
            // The machine runs on with its CPU jammed: the stopwatch moves
            // while the program counter stands at the JAM.
            std::string first = monitor("r\n");
            sleep(1);
            std::string second = monitor("r\n");
            EXPECT_NE(first.find(".;c008"), std::string::npos) << first;
            EXPECT_NE(second.find(".;c008"), std::string::npos) << second;
            auto stopwatch = [](const std::string &r) {
                size_t at = r.find(".;c008");
                std::istringstream row(at == std::string::npos ? "" : r.substr(at));
                // address, A, X, Y, SP, 00, 01, flags, line, cycle, stopwatch
                std::string word;
                for (int i = 0; i < 11 && row >> word; i++) {
                }
                return word;
            };
            EXPECT_NE(stopwatch(first), stopwatch(second)) << first << second;
            EXPECT_EQ(hex_bytes(monitor("m 0400 0400\n"), true), std::vector<int>{0x0a});
        }
        EXPECT_TRUE(okra.running()) << okra.err();
    }
}

// The preview shows what the RAM holds after a power cycle, for a pattern
// changed on the page (random bit flips off, so that both agree).
TEST_F(SettingsPagesHost, RamPreviewMatchesTheRamAfterAPowerCycle)
{
    Okra okra(args({"-raminitrandomchance", "0", "-settings-node", "machine/ram"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ok(okra, {"combo", "4 bytes", "64 bytes"});          // invert first byte every
    ok(okra, {"combo", "16384 bytes", "128 bytes"});     // invert with second byte every
    ok(okra, {"type", "255", "90"});                     // value of second byte
    ok(okra, {"key", "Tab"});
    std::vector<int> shown = hex_bytes(ok(okra, {"preview", "c000:", "c0f0:"}), false);
    ASSERT_EQ(shown.size(), 256u);
    EXPECT_NE(std::vector<int>(shown.begin(), shown.begin() + 128),
              std::vector<int>(shown.begin() + 128, shown.end()))
        << "the second pattern shows in the page";
    monitor("reset 1\n");
    sleep(3);
    std::string dump = monitor("m c000 c0ff\n");
    EXPECT_EQ(hex_bytes(dump, true), shown) << dump;
    // The random chance is typed as a percentage and stored per 10000.
    ok(okra, {"type", "0.00%", "100"});
    ok(okra, {"key", "Tab"});
    std::string chance = monitor("resget \"RAMInitRandomChance\"\n");
    EXPECT_NE(chance.find("RAMInitRandomChance=10000"), std::string::npos) << chance;
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The working folder changes at every edit that names a folder, as it is
// typed (a path typed passes through the folders it names); a text that
// names none (no folder, a file) is underlined and the folder in force
// stays. Relative names are read from the folder the page opened in,
// however the folder changed meanwhile.
TEST_F(SettingsPagesHost, WorkingFolderChangesAtEveryEditThatNamesOne)
{
    std::filesystem::create_directories(dir_ + "/sub/inner");
    okra_test::write_file(dir_ + "/file.txt", "not a folder");
    const std::string parent = std::filesystem::path(dir_).parent_path().string();
    struct Case {
        std::string shown, typed, folder;
        bool underlined;
    };
    const std::vector<Case> cases = {
        {dir_, "none", dir_, true},
        {"none", "sub", dir_ + "/sub", false},
        {"sub", "sub/none", dir_ + "/sub", true},
        {"sub/none", "sub/inner", dir_ + "/sub/inner", false},
        {"sub/inner", "..", parent, false},
        {"..", dir_ + "/file.txt", dir_, true},
        {dir_ + "/file.txt", dir_ + "/sub", dir_ + "/sub", false},
    };
    Okra okra(args({"+logtostdout", "-settings-node", "host/environment"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(cwd(okra), dir_);
    for (const Case &c : cases) {
        ok(okra, {"type", c.shown, c.typed});
        EXPECT_EQ(cwd(okra), c.folder) << c.typed;
        int red = atoi(ok(okra, {"reddish", c.typed}).c_str());
        EXPECT_EQ(red > 0, c.underlined) << c.typed << ": " << red;
    }
    // The log file name "-" is standard output: the page switches the log
    // from the file to it.
    ok(okra, {"type", "", "-"});
    ok(okra, {"key", "Tab"});
    EXPECT_EQ(ok(okra, {"checked", "Log to file"}), "0");
    EXPECT_EQ(ok(okra, {"checked", "Log to stdout"}), "1");
    std::string answer = monitor("resget \"LogToFile\"\nresget \"LogToStdout\"\n");
    EXPECT_NE(answer.find("LogToFile=0"), std::string::npos) << answer;
    EXPECT_NE(answer.find("LogToStdout=1"), std::string::npos) << answer;
}

// "Start the emulator window minimized" and "maximized" exclude each other:
// turning one on turns the other off, in the page and in the settings.
TEST_F(SettingsPagesHost, MinimizedAndMaximizedExcludeEachOther)
{
    struct Case {
        const char *check;
        const char *minimized, *maximized;  // the settings afterwards
    };
    const Case cases[] = {{"Start the emulator window minimized", "1", "0"},
                          {"Start the emulator window maximized", "0", "1"},
                          {"Start the emulator window minimized", "1", "0"}};
    Okra okra(args({"-settings-node", "display/host-display"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    for (const Case &c : cases) {
        ok(okra, {"check", c.check});
        EXPECT_EQ(ok(okra, {"checked", "Start the emulator window minimized"}), c.minimized);
        EXPECT_EQ(ok(okra, {"checked", "Start the emulator window maximized"}), c.maximized);
        std::string answer = monitor("resget \"StartMinimized\"\nresget \"StartMaximized\"\n");
        EXPECT_NE(answer.find(std::string("StartMinimized=") + c.minimized), std::string::npos)
            << c.check << answer;
        EXPECT_NE(answer.find(std::string("StartMaximized=") + c.maximized), std::string::npos)
            << c.check << answer;
    }
}

// "Open directory containing log file" hands the desktop the log's folder
// as a file URI, escaped so that blanks, "#" and "%" in the name reach the
// file manager as they are. The file manager here is a script registered
// for folders in this test's own desktop data.
TEST_F(SettingsPagesHost, LogFolderOpensWhereTheLogIs)
{
    std::string folder = dir_ + "/log a#b%41";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir_ + "/data/applications");
    std::filesystem::create_directories(dir_ + "/xdgconfig");
    std::string opened = dir_ + "/opened";
    std::string script = dir_ + "/files.sh";
    okra_test::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > " + quote(opened) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    okra_test::write_file(dir_ + "/data/applications/okra-test-files.desktop",
                          "[Desktop Entry]\nType=Application\nName=Files\nExec=" + script
                              + " %f\nMimeType=inode/directory;\n");
    okra_test::write_file(dir_ + "/xdgconfig/mimeapps.list",
                          "[Default Applications]\ninode/directory=okra-test-files.desktop\n");
    std::vector<std::string> environment = env();
    environment.push_back("XDG_DATA_HOME=" + dir_ + "/data");
    environment.push_back("XDG_CONFIG_HOME=" + dir_ + "/xdgconfig");
    Okra okra(args({"-logfile", folder + "/okra.log", "-settings-node", "host/environment"}),
              environment);
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ok(okra, {"button", "Open directory containing log file"});
    for (int i = 0; i < 20 && !okra_test::file_exists(opened); i++) {
        usleep(250000);
    }
    std::string path = okra_test::read_file(opened);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    EXPECT_EQ(path, folder) << okra.log();
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Against a listener that never answers, the client gives up within the
// network time-out and says so; the page shows "Idle" again and the window
// answers. Connected to a real server, the page's address, port and role
// controls are greyed out.
TEST_F(SettingsPagesHost, NetplayClient)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    int server_port = okra_test::free_port();
    Okra server(args({"-netplayport", std::to_string(server_port), "-testop", "50", "server"},
                     okra_test::free_port()),
                {"NO_AT_BRIDGE=1"});
    Okra client(args({"-netplayport", std::to_string(silent.port()), "-netplayserver",
                      "127.0.0.1", "-testnettimeout", "3000", "-settings-node", "host/netplay"}),
                env());
    ASSERT_FALSE(client.window().empty()) << client.log() << client.err();
    ok(client, {"combo", "This emulator is the server", "This emulator is the client"});
    auto start = std::chrono::steady_clock::now();
    ok(client, {"switch"});
    std::vector<Control> toggles = controls(client, "toggle");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 3.0 + 10.0) << "the time-out bounds the wait";
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_FALSE(toggles[0].checked);
    EXPECT_NE(client.err().find("Failed to start client."), std::string::npos) << client.err();
    EXPECT_EQ(ok(client, {"bold", "Idle"}), "1");
    EXPECT_EQ(ok(client, {"title"}), "C64 settings :: Host :: Netplay");

    ok(client, {"type", std::to_string(silent.port()), std::to_string(server_port)});
    ok(client, {"key", "Tab"});
    ok(client, {"switch"});
    // The connection finishes on the emulation thread; the page shows it
    // with the entries greyed out in the same update.
    Step connected = step(bus_, client, {"wait-label", "Client connected"});
    EXPECT_EQ(connected.status, 0) << connected.out << client.log() << server.log();
    for (const Control &c : parse_controls(ok(client, {"widgets"}))) {
        if (c.role == "text" || c.role == "spin") {
            EXPECT_FALSE(c.sensitive) << c.role << " " << c.text;
        }
    }
    // The role's combo box no longer opens its list.
    Step role = step(bus_, client, {"combo", "This emulator is the client",
                                    "This emulator is the server"});
    EXPECT_NE(role.status, 0) << role.out;
    ok(client, {"key", "Escape"});
    EXPECT_TRUE(client.running()) << client.err();
}

// The quick-save format combo box lists the picture drivers and writes the
// chosen driver's name.
TEST_F(SettingsPagesHost, QuicksaveFormatIsWritten)
{
    // The combo box is found by the row it shows, which the accessibility
    // bus names by the row's id.
    struct Case {
        const char *shown, *chosen, *stored;
    };
    const Case cases[] = {{"PNG", "Koalapainter screenshot", "KOALA"},
                          {"KOALA", "BMP screenshot", "BMP"}};
    Okra okra(args({"-settings-node", "host/snapshot"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    // Picture formats only: no video recording driver is offered.
    std::string items = ok(okra, {"items", "PNG"});
    for (const char *name : {"PNG screenshot", "BMP screenshot", "Koalapainter screenshot"}) {
        EXPECT_NE(items.find(name), std::string::npos) << items;
    }
    for (const char *name : {"FFMPEG", "ZMBV"}) {
        EXPECT_EQ(items.find(name), std::string::npos) << items;
    }
    for (const Case &c : cases) {
        ok(okra, {"combo", c.shown, c.chosen});
        std::string answer = monitor("resget \"QuicksaveScreenshotFormat\"\n");
        EXPECT_NE(answer.find(std::string("QuicksaveScreenshotFormat=\"") + c.stored + "\""),
                  std::string::npos)
            << answer;
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Every page of the group opens with criticals fatal to the program and
// writes no setting: the settings file saved at exit equals the one of a run
// that opened no page (apart from the main window's geometry, which follows
// how the display without a window manager happened to size it).
TEST_F(SettingsPagesHost, PagesOpenAndWriteNothing)
{
    struct Case {
        const char *node;
        std::vector<const char *> rows;  // rows clicked after it, under the same branch
    };
    const Case cases[] = {
        {nullptr, {}},
        {"host/autostart", {"Netplay", "Snapshot/event/media recording", "Environment",
                            "CPU JAM action"}},
        {"machine/ram", {}},
        {"display/host-display", {}},
    };
    std::string control;
    for (const Case &c : cases) {
        std::string config = dir_ + "/okrarc";
        std::filesystem::remove(config);
        std::vector<std::string> extra{"-saveres"};
        if (c.node != nullptr) {
            extra.insert(extra.end(), {"-settings-node", c.node});
        }
        Okra okra(args(extra), env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        if (c.node != nullptr) {
            ok(okra, {"title"});
        }
        for (const char *row : c.rows) {
            ok(okra, {"row", row});
            EXPECT_NE(ok(okra, {"title"}).find(row), std::string::npos) << row;
        }
        EXPECT_TRUE(okra.running()) << (c.node ? c.node : "") << okra.err();
        monitor("quit\n");
        EXPECT_EQ(okra.wait(30), 0) << okra.err();
        std::istringstream in(okra_test::read_file(config));
        std::string saved, line;
        while (std::getline(in, line)) {
            if (line.rfind("Window0", 0) != 0) {
                saved += line + "\n";
            }
        }
        ASSERT_NE(saved.find("SaveResourcesOnExit=1"), std::string::npos) << saved;
        if (c.node == nullptr) {
            control = saved;
        } else {
            EXPECT_EQ(saved, control) << c.node;
        }
    }
}

}  // namespace
