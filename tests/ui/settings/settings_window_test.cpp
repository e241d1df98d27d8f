// The settings window as a person uses it: opened at a node path from the
// command line or from the menu, its tree walked with the keyboard, a page
// chosen, closed and opened again, the pause it holds while open, and the
// monitor page's remote monitor switched on. Read through the accessibility
// bus on a private session bus; every test skips without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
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

// One driver step, then a person's pause.
Step step(const Bus &bus, const Okra &okra, const std::vector<std::string> &args)
{
    okra_window::DriverStep s = okra_window::driver_step(bus, "settings_driver.py", okra.pid(), args);
    if (!s.out.empty() && s.out.back() == '\n') {
        s.out.pop_back();
    }
    return {s.status, s.out};
}

// The right pane's text while no page was chosen in this run.
const char *const hint =
    "Here you set up the emulated machine and OKRA itself: choose a page in the tree.";

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("settings");
    }

    std::vector<std::string> args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a{"-config", dir_ + "/okrarc", "-default", "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::vector<std::string> env() const { return {bus_.env(), "NO_AT_BRIDGE=0"}; }

    // A driver step that must succeed; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        Step s = step(bus_, okra, a);
        EXPECT_EQ(s.status, 0) << a[0] << ": " << s.out << "\n" << okra.log() << okra.err();
        return s.out;
    }

    std::string dir_;
    Bus bus_;
};

// The title and the selected row for a node path given on the command line:
// a page row shows its page, a branch row alone or a path that names no row
// leaves the window as it opens.
TEST_F(SettingsWindow, NodePathFromTheCommandLine)
{
    struct Case {
        const char *path, *title;
        const char *selected;  // NULL: no page row, the pane keeps the hint
    };
    const Case cases[] = {
        {"peripheral/drive", "C64 settings :: Peripheral devices :: Drive", "Drive"},
        {"host", "C64 Settings", "Host"},
        {"host/monitor", "C64 settings :: Host :: Monitor", "Monitor"},
        {"peripheral/no-such-page", "C64 Settings", nullptr},
        {"host/monitor/deeper", "C64 Settings", nullptr},
        {"Host/Monitor", "C64 Settings", nullptr},  // ids are matched, not labels
        {"", "C64 Settings", nullptr},
    };
    for (const Case &c : cases) {
        Okra okra(args({"-settings-node", c.path}), env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        EXPECT_EQ(ok(okra, {"title"}), c.title) << c.path;
        if (c.selected != nullptr) {
            EXPECT_EQ(ok(okra, {"selected"}), c.selected) << c.path;
        } else {
            // The tree may put its cursor on its first row when it takes
            // the focus: no page comes with that.
            std::string selected = ok(okra, {"selected"});
            EXPECT_TRUE(selected.empty() || selected == "Host") << c.path << ": " << selected;
            EXPECT_NE(ok(okra, {"labels"}).find(hint), std::string::npos) << c.path;
        }
        EXPECT_TRUE(okra.running()) << c.path << okra.err();
        if (*c.path == '\0') {
            EXPECT_NE(okra.err().find("NULL or empty path passed."), std::string::npos)
                << okra.err();
        }
    }
}

// The settings the running machine holds, saved through the remote monitor.
void save_settings(int port, const std::string &path)
{
    okra_window::sh("printf 'ressave \"%s\"\\n' " + quote(path) + " | timeout 10 nc -q 1 127.0.0.1 "
                    + std::to_string(port) + " >/dev/null 2>&1");
}

// A saved settings file's lines without those of the main window's geometry.
std::vector<std::string> settings_lines(const std::string &path)
{
    std::vector<std::string> out;
    std::stringstream text(okra_test::read_file(path));
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("Window0", 0) != 0) {
            out.push_back(line);
        }
    }
    return out;
}

// The page rows of the tree, as the title names them.
const char *const tree_pages[] = {
    "Host :: Autostart", "Host :: Hotkeys", "Host :: Monitor", "Host :: Netplay",
    "Host :: Snapshot/event/media recording", "Host :: Environment", "Host :: CPU JAM action",
    "Machine :: Model", "Machine :: ROM", "Machine :: RAM", "Machine :: Memory Expansion Hacks",
    "Machine :: I/O settings", "Machine :: Burst Mode Modification",
    "Display :: Host display", "Display :: VIC-II", "Display :: CRT",
    "Audio :: Sound driver", "Audio :: SID", "Audio :: Sampler",
    "Input devices :: Keyboard", "Input devices :: Joystick", "Input devices :: Control port",
    "Input devices :: Autofire",
    "Peripheral devices :: Drive", "Peripheral devices :: Host file system device",
    "Peripheral devices :: Printer", "Peripheral devices :: RS232",
    "Peripheral devices :: Userport devices", "Peripheral devices :: Tape port devices",
    "Peripheral devices :: Ethernet",
    "Cartridges :: Default cartridge", "Cartridges :: Double Quick Brown Box",
    "Cartridges :: GEO-RAM", "Cartridges :: RAM Expansion Module", "Cartridges :: RamCart",
    "Cartridges :: RAMLink", "Cartridges :: REX RAM-Floppy", "Cartridges :: EasyFlash",
    "Cartridges :: GMod2", "Cartridges :: GMod3", "Cartridges :: PTV Megabyter",
    "Cartridges :: Expert Cartridge", "Cartridges :: ISEPIC", "Cartridges :: Retro Replay",
    "Cartridges :: Super Snapshot V5", "Cartridges :: Ethernet cartridge",
    "Cartridges :: RR-Net MK3", "Cartridges :: IDE64", "Cartridges :: IEEE-488 Interface",
    "Cartridges :: IEEE Flash! 64", "Cartridges :: Lt. Kernal Host Adaptor",
    "Cartridges :: MMC64", "Cartridges :: MMC Replay", "Cartridges :: DigiMAX",
    "Cartridges :: Magic Voice", "Cartridges :: SFX Sound Expander",
    "Cartridges :: SFX Sound Sampler", "Cartridges :: CP/M cartridge",
    "Cartridges :: DS12C887 Real Time Clock"};
const int tree_rows = 7 + static_cast<int>(std::size(tree_pages));  // branches and pages

std::vector<std::string> page_titles()
{
    std::vector<std::string> titles;
    for (const char *p : tree_pages) {
        titles.push_back(std::string("C64 settings :: ") + p);
    }
    return titles;
}

// A walk's output: the titles as they change (a branch row keeps the title
// of the page before) and the indented lines that follow the rows.
struct Walk {
    std::vector<std::string> titles, indented;
};

Walk read_walk(const std::string &walk)
{
    Walk w;
    std::stringstream text(walk);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("  ", 0) == 0) {
            w.indented.push_back(line.substr(2));
        } else if (line != "C64 Settings" && (w.titles.empty() || w.titles.back() != line)) {
            w.titles.push_back(line);
        }
    }
    return w;
}

// Every page row of the tree, walked with the keyboard as a person reads
// through it (Down goes on, Right opens a branch): each row's page opens
// (criticals are fatal to the program), shows its controls, names the row in
// the title and writes no setting.
TEST_F(SettingsWindow, EveryPageOfTheTreeOpens)
{
    const int port = okra_test::free_port();
    ASSERT_GT(port, 0);
    Okra okra(args({"-settings-node", "host", "-remotemonitor", "-remotemonitoraddress",
                    "ip4://127.0.0.1:" + std::to_string(port)}),
              env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    const std::string before = dir_ + "/before", after = dir_ + "/after";
    save_settings(port, before);
    std::string walk = ok(okra, {"walk", std::to_string(tree_rows - 1), "labels"});
    EXPECT_EQ(walk.find("The controls of this page are not there yet."), std::string::npos) << walk;
    EXPECT_EQ(read_walk(walk).titles, page_titles()) << walk;
    EXPECT_TRUE(okra.running()) << okra.err();
    EXPECT_EQ(ok(okra, {"selected"}), "DS12C887 Real Time Clock");
    // Opening the pages wrote no setting (the window's own size and place aside).
    save_settings(port, after);
    EXPECT_EQ(settings_lines(before), settings_lines(after));
    EXPECT_FALSE(settings_lines(before).empty());
}

// The settings window's place and size and its Close button's, as the
// driver tells them ("X Y W H | X Y W H").
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    int close_x = 0, close_y = 0, close_w = 0, close_h = 0;
};

bool read_geometry(const std::string &text, Geometry &g)
{
    return sscanf(text.c_str(), "%d %d %d %d | %d %d %d %d", &g.x, &g.y, &g.w, &g.h, &g.close_x,
                  &g.close_y, &g.close_w, &g.close_h)
           == 8;
}

struct Screen {
    int width = 0, height = 0;
};

Screen screen_size()
{
    Screen s;
    sscanf(okra_window::sh("xdotool getdisplaygeometry 2>/dev/null").c_str(), "%d %d", &s.width,
           &s.height);
    return s;
}

// The window and its Close button lie wholly on the screen.
void expect_on_screen(const std::string &text)
{
    Geometry g;
    ASSERT_TRUE(read_geometry(text, g)) << text;
    Screen s = screen_size();
    ASSERT_GT(s.width, 0);
    EXPECT_GE(g.x, 0) << text;
    EXPECT_GE(g.y, 0) << text;
    EXPECT_LE(g.x + g.w, s.width) << text;
    EXPECT_LE(g.y + g.h, s.height) << text;
    EXPECT_GT(g.close_w, 0) << text;
    EXPECT_GE(g.close_x, 0) << text;
    EXPECT_GE(g.close_y, 0) << text;
    EXPECT_LE(g.close_x + g.close_w, s.width) << text;
    EXPECT_LE(g.close_y + g.close_h, s.height) << text;
}

// Going through every page of the tree, the window keeps one size and its
// Close button one place: the window is made for the largest pages (RS232
// the tallest, Double Quick Brown Box the widest), and lies on the screen.
TEST_F(SettingsWindow, OneSizeForEveryPage)
{
    Okra okra(args({"-settings-node", "host"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    std::string text = ok(okra, {"walk", std::to_string(tree_rows - 1), "geometry"});
    Walk walk = read_walk(text);
    ASSERT_EQ(walk.titles, page_titles()) << text;
    ASSERT_EQ(walk.indented.size(), static_cast<size_t>(tree_rows - 1)) << text;
    for (const std::string &g : walk.indented) {
        EXPECT_EQ(g, walk.indented[0]) << text;
    }
    expect_on_screen(walk.indented[0]);
    EXPECT_TRUE(okra.running()) << okra.err();
}

// On a 1024x768 screen the window, with its Close button, lies wholly on the
// screen at its tallest page and keeps its size on others.
TEST_F(SettingsWindow, FitsASmallScreen)
{
    okra_window::ScreenOfSize small("1024x768x24");
    if (!small.available()) {
        GTEST_SKIP() << "no Xvfb for a small screen";
    }
    Okra okra(args({"-settings-node", "peripheral/rs232"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Peripheral devices :: RS232");
    const std::string at_rs232 = ok(okra, {"geometry"}) + " | " + ok(okra, {"extents", "Close"});
    expect_on_screen(at_rs232);
    EXPECT_EQ(screen_size().width, 1024);
    for (const char *row : {"Printer", "Drive", "Userport devices"}) {
        ok(okra, {"row", row});
        EXPECT_EQ(ok(okra, {"geometry"}) + " | " + ok(okra, {"extents", "Close"}), at_rs232)
            << row;
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Closing and opening again from the menu: the page chosen last is shown at
// once, the title is the window's own again, and the window comes back
// where it was moved to.
TEST_F(SettingsWindow, ReopeningShowsTheLastPageWhereTheWindowWas)
{
    Okra okra(args({"-settings-node", "host/monitor"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Host :: Monitor");
    ok(okra, {"move", "300", "350"});
    std::string where = ok(okra, {"position"});
    ok(okra, {"row", "Autostart"});
    EXPECT_EQ(ok(okra, {"title"}), "C64 settings :: Host :: Autostart");
    ok(okra, {"button", "Close"});
    ok(okra, {"gone"});
    ok(okra, {"menu", "Preferences/Settings..."});
    EXPECT_EQ(ok(okra, {"title"}), "C64 Settings");
    EXPECT_EQ(ok(okra, {"selected"}), "Autostart");
    std::string labels = ok(okra, {"labels"});
    EXPECT_NE(labels.find("Fixed delay (seconds)"), std::string::npos) << labels;
    EXPECT_EQ(labels.find(hint), std::string::npos) << labels;
    EXPECT_EQ(ok(okra, {"position"}), where);
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The first opening without a path shows the hint.
TEST_F(SettingsWindow, FirstOpeningShowsTheHint)
{
    Okra okra(args(), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ok(okra, {"menu", "Preferences/Settings..."});
    EXPECT_EQ(ok(okra, {"title"}), "C64 Settings");
    std::string labels = ok(okra, {"labels"});
    EXPECT_NE(labels.find(hint), std::string::npos) << labels;
}

// The main window: the largest window of that title (a small unmapped
// window of the toolkit's carries it too) and where it stands.
struct MainWindow {
    std::string id;
    int x = 0, y = 0;
};

MainWindow main_window(const Okra &okra)
{
    std::string ids = okra_window::sh("xdotool search --all --pid " + std::to_string(okra.pid())
                                      + " --name '^OKRA \\(C64\\)$' 2>/dev/null");
    MainWindow best;
    long best_area = 0;
    for (size_t at = 0; at < ids.size();) {
        size_t end = ids.find('\n', at);
        std::string id = ids.substr(at, end - at);
        at = end == std::string::npos ? ids.size() : end + 1;
        int x = 0, y = 0;
        unsigned w = 0, h = 0;
        std::string g = okra_window::sh("xdotool getwindowgeometry " + id + " 2>/dev/null");
        size_t position = g.find("Position: ");
        size_t size = g.find("Geometry: ");
        if (position != std::string::npos && size != std::string::npos
            && sscanf(g.c_str() + position, "Position: %d,%d", &x, &y) == 2
            && sscanf(g.c_str() + size, "Geometry: %ux%u", &w, &h) == 2
            && (long)w * h > best_area) {
            best_area = (long)w * h;
            best = {id, x, y};
        }
    }
    return best;
}

// The settings window's X id.
std::string settings_window(const Okra &okra)
{
    std::string id = okra_window::sh("xdotool search --all --onlyvisible --pid "
                                     + std::to_string(okra.pid())
                                     + " --name '^C64 [Ss]ettings' 2>/dev/null | head -1");
    while (!id.empty() && id.back() == '\n') {
        id.pop_back();
    }
    return id;
}

// Where the test moves the settings window: into the screen's lower right
// corner, right of and below the machine's READY line and its cursor (the
// main window stands at the top left), its Close button on the screen.
struct Corner {
    int x = 0, y = 0;
};

// The window's picture as 8-bit RGB (the main window may have a deeper
// visual while a dialog is open).
bool capture(const std::string &id, okra_test::Picture &picture)
{
    std::string ppm = okra_window::sh("xwd -silent -id " + id
                                      + " 2>/dev/null | xwdtopnm 2>/dev/null | pamdepth 255 "
                                        "2>/dev/null");
    unsigned w = 0, h = 0, maxval = 0;
    int consumed = 0;
    if (sscanf(ppm.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255
        || ppm.size() < (size_t)consumed + 1 + (size_t)w * h * 3) {
        return false;
    }
    const auto *d = reinterpret_cast<const unsigned char *>(ppm.data() + consumed + 1);
    picture.width = w;
    picture.height = h;
    picture.pixels.resize((size_t)w * h);
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        picture.pixels[i] = (uint32_t)d[3 * i] << 16 | (uint32_t)d[3 * i + 1] << 8 | d[3 * i + 2];
    }
    return true;
}

// Whether the machine runs: the blinking cursor changes the picture outside
// the settings window within a second and a half.
bool machine_runs(const MainWindow &window, const Corner &settings)
{
    okra_test::Picture first, next;
    if (!capture(window.id, first)) {
        return false;
    }
    for (int i = 0; i < 6; i++) {
        usleep(250000);
        if (!capture(window.id, next) || next.width != first.width) {
            return false;
        }
        for (unsigned y = 0; y < first.height; y++) {
            for (unsigned x = 0; x < first.width; x++) {
                bool covered = window.x + (int)x >= settings.x && window.y + (int)y >= settings.y;
                if (!covered && next.at(x, y) != first.at(x, y)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// "PauseOnSettings": the machine stands while the window is open and runs
// again after it closed (by its button or by the window manager); unset, it
// runs on; cleared while the window is open, the machine stays paused after
// closing.
TEST_F(SettingsWindow, PauseOnSettings)
{
    struct Case {
        const char *option;
        bool uncheck;         // clears "Pause when showing settings" in the window
        bool by_window_manager;  // closed as a window manager's close button does
        bool runs_while_open;
        bool runs_after;
    };
    const Case cases[] = {{"-pauseonsettings", false, false, false, true},
                          {"-pauseonsettings", false, true, false, true},
                          {"+pauseonsettings", false, false, true, true},
                          {"-pauseonsettings", true, false, false, false}};
    for (const Case &c : cases) {
        Okra okra(args({c.option, "-settings-node", "host/monitor", "-windowxpos", "0",
                        "-windowypos", "0"}),
                  env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        MainWindow window = main_window(okra);
        ASSERT_FALSE(window.id.empty());
        ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Host :: Monitor");
        Geometry g;
        ASSERT_TRUE(read_geometry(ok(okra, {"geometry"}) + " | 0 0 0 0", g));
        Screen screen = screen_size();
        const Corner corner{screen.width - g.w, screen.height - g.h};
        ok(okra, {"move", std::to_string(corner.x), std::to_string(corner.y)});
        sleep(1);  // the uncovered part is drawn again
        EXPECT_EQ(machine_runs(window, corner), c.runs_while_open) << c.option;
        if (c.uncheck) {
            ok(okra, {"check", "Pause when showing settings"});
            EXPECT_EQ(ok(okra, {"checked", "Pause when showing settings"}), "0");
        }
        if (c.by_window_manager) {
            okra_window::close_window(settings_window(okra));
        } else {
            ok(okra, {"button", "Close"});
        }
        ok(okra, {"gone"});
        sleep(2);  // booted by now when running
        EXPECT_EQ(machine_runs(window, corner), c.runs_after)
            << c.option << " uncheck " << c.uncheck << " window manager " << c.by_window_manager;
    }
}

// The monitor page: the address typed into the remote monitor's entry and
// "Enable remote monitor" checked, a client connects there and is answered.
TEST_F(SettingsWindow, MonitorPageEnablesTheRemoteMonitor)
{
    int port = okra_test::free_port();
    std::string address = "ip4://127.0.0.1:" + std::to_string(port);
    Okra okra(args({"-settings-node", "host/monitor"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"checked", "Enable remote monitor"}), "0");
    ok(okra, {"entry", "ip4://127.0.0.1:6510", address});  // the factory address
    ok(okra, {"check", "Enable remote monitor"});
    EXPECT_EQ(ok(okra, {"checked", "Enable remote monitor"}), "1");
    std::string answer = okra_window::sh("printf 'r\\n' | timeout 10 nc -q 3 127.0.0.1 "
                                         + std::to_string(port) + " 2>&1");
    EXPECT_NE(answer.find("ADDR"), std::string::npos) << answer << okra.log();
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Help -> Hotkeys... opens the hotkeys page; a combination captured there for
// an action becomes the accelerator of its menu item.
TEST_F(SettingsWindow, HotkeyBoundOnTheHotkeysPageShowsOnItsMenuItem)
{
    Okra okra(args(), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    EXPECT_EQ(ok(okra, {"menu-keys", "File/Smart attach..."}).find("F12"), std::string::npos);
    ok(okra, {"menu", "Help/Hotkeys..."});
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Host :: Hotkeys");
    // The first row, "smart-attach", opened by Return.
    ok(okra, {"first-cell", "Action"});
    ok(okra, {"press", "Return"});
    ok(okra, {"press", "ctrl+shift+F12"});
    ok(okra, {"window-button", "Set/Edit hotkey", "Accept"});
    ok(okra, {"button", "Close"});
    ok(okra, {"gone"});
    std::string keys = ok(okra, {"menu-keys", "File/Smart attach..."});
    EXPECT_NE(keys.find("<Primary><Shift>F12"), std::string::npos) << keys;
}

}  // namespace
