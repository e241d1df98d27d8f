// The main window's menu bar as a person uses it: the menu tree read through
// the accessibility bus, actions chosen from it with their effects seen from
// outside (the settings file, the clipboard, files, the window title), the
// exit question and the settings file dialogs. Every test skips without a
// display.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

// The driver's exit status, -1 when none could be read, and what it printed, with its error output
// mixed in.
struct Step {
    int status;
    std::string out;
};

// One driver step, then a person's pause.
Step step(const Bus &bus, const Okra &okra, const std::vector<std::string> &args)
{
    // The driver runs in the environment of the same bus that the program was given, and gets the
    // program's pid as its first argument.
    std::string cmd = bus.env() + " /usr/bin/python3 " + quote(OKRA_SOURCE_DIR "/tests/ui/atspi_driver.py")
                      + " " + std::to_string(okra.pid());
    for (const std::string &a : args) {
        // Labels hold spaces, parentheses and dots, so each argument is quoted to reach the driver
        // as one word.
        cmd += " " + quote(a);
    }
    // sh() hands back text, so the shell adds the exit status as a last line: a ticked item gives
    // "1\nrc=0\n", which is split below into status 0 and "1\n".
    std::string out = okra_window::sh(cmd + " 2>&1; echo \"rc=$?\"");
    usleep(400000);
    // The search runs from the end because the driver's own output may contain "rc=" too. Without
    // any match the status is -1 and the whole output is kept.
    size_t rc = out.rfind("rc=");
    int status = rc != std::string::npos ? atoi(out.c_str() + rc + 3) : -1;
    return {status, out.substr(0, rc)};
}

// A step that must succeed, with what the driver and the program said.
#define STEP_OK(CHECK, ...)                                                                   \
    do {                                                                                      \
        Step s_ = step(bus_, okra, {__VA_ARGS__});                                            \
        CHECK(s_.status, 0) << s_.out << okra.log() << okra.err();                            \
    } while (0)
// Both macros expect the names bus_ and okra where they are used. This one returns from the
// function on failure, so it fits only where the return type is void.
#define ASSERT_STEP(...) STEP_OK(ASSERT_EQ, __VA_ARGS__)
// Records a failure and goes on, so it also works inside lambdas that return bool, where the plain
// return of an ASSERT wouldn't compile.
#define EXPECT_STEP(...) STEP_OK(EXPECT_EQ, __VA_ARGS__)

// A file that can't be opened reads as "", so callers that need content have to check for it.
std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// googletest builds a new fixture for every test, so each test has its own bus and directory, and
// settings saved by one don't reach another.
class MenuWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("menu");
    }

    // The settings file and the working directory both lie in dir_, so what the program saves or
    // drops there can be found by the test and doesn't touch a person's own files.
    std::vector<std::string> args(std::vector<std::string> extra = {}) const
    {
        // "-config" is read before the other options only when it comes first.
        std::vector<std::string> a{"-config", dir_ + "/okrarc", "-default", "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_};
        // The extra options come after "-default", which resets what stands before it; put
        // earlier, a "-speed 75" would be lost.
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    // The program on the test's bus, its window shown and its menus readable.
    void start(Okra &okra)
    {
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        // Whether warp mode is ticked doesn't matter here. The query succeeds only if the driver
        // can reach the menus over the bus, which every later step relies on.
        ASSERT_EQ(step(bus_, okra, {"checked", "Preferences/Warp mode"}).status, 0) << okra.log();
    }

    std::string dir_;
    // Its env() goes both to the program and to the driver in step(); with different buses the
    // driver wouldn't see the menus.
    Bus bus_;
};

// The menus as a person reads them: depth, kind of row and label.
const char *const expected_tree = R"(0|submenu|File
1|item|Smart attach...
1|separator|
1|submenu|Attach disk image
2|item|Drive #8
2|item|Drive #9
2|item|Drive #10
2|item|Drive #11
1|item|Create and attach an empty disk image...
1|submenu|Detach disk image
2|item|Drive 8:0
2|item|Drive 8:1
2|item|Drive 9:0
2|item|Drive 9:1
2|item|Drive 10:0
2|item|Drive 10:1
2|item|Drive 11:0
2|item|Drive 11:1
2|item|Detach all
1|submenu|Flip list
2|item|Add current image (unit #8, drive 0)
2|item|Remove current image (unit #8, drive 0)
2|item|Attach next image (unit #8, drive 0)
2|item|Attach previous image (unit #8, drive 0)
2|item|Clear fliplist (unit #8, drive 0)
2|item|Load flip list file for unit #8, drive 0...
2|item|Save flip list file of unit #8, drive 0...
1|separator|
1|item|Attach datasette image...
1|item|Create and attach datasette image...
1|item|Detach datasette image
1|submenu|Datasette controls
2|item|Stop
2|item|Play
2|item|Forward
2|item|Rewind
2|item|Record
2|item|Reset
2|item|Reset Counter
1|separator|
1|item|Attach cartridge image...
1|item|Detach cartridge image(s)
1|item|Cartridge freeze
1|separator|
1|submenu|Printer/plotter
2|item|Send formfeed to printer #4
2|item|Send formfeed to printer #5
2|item|Send formfeed to plotter #6
2|item|Send formfeed to userport printer
2|separator|
1|separator|
1|item|Activate monitor
1|separator|
1|submenu|Reset
2|item|Reset machine CPU
2|item|Power cycle machine
2|separator|
2|item|Reset drive #8
2|item|Reset drive #9
2|item|Reset drive #10
2|item|Reset drive #11
1|separator|
1|item|Exit emulator
0|submenu|Edit
1|item|Copy
1|item|Paste
0|submenu|Snapshot
1|item|Load snapshot image...
1|item|Save snapshot image...
1|separator|
1|item|Quickload snapshot
1|item|Quicksave snapshot
1|separator|
1|item|Start recording events
1|item|Stop recording events
1|item|Start playing back events
1|item|Stop playing back events
1|item|Set recording milestone
1|item|Return to milestone
1|separator|
1|item|Save/Record media...
1|item|Stop media recording
1|separator|
1|item|Quicksave screenshot
0|submenu|Preferences
1|check|Fullscreen
1|item|Restore display state
1|check|Show menu/status in fullscreen
1|check|Show status bar
1|separator|
1|check|Warp mode
1|check|Pause emulation
1|item|Advance frame
1|separator|
1|submenu|Emulation speed
2|radio|200% CPU
2|radio|100% CPU
2|radio|50% CPU
2|radio|25% CPU
2|radio|10% CPU
2|radio|Custom CPU speed...
2|separator|
2|radio|C64 FPS
2|radio|50 FPS
2|radio|60 FPS
2|radio|Custom FPS
1|separator|
1|check|Mouse grab
1|check|Swap joysticks
1|check|Allow keyset joysticks
1|separator|
1|item|Settings...
1|item|Load settings
1|item|Load settings from...
1|item|Load extra settings from...
1|item|Save settings
1|item|Save settings to...
1|item|Restore default settings
0|submenu|Help
1|item|Browse manual...
1|item|Command line options...
1|item|Compile time features...
1|item|Hotkeys...
1|item|About OKRA...
)";

// getline yields no empty row after a final line break, so the raw text of the table and the
// driver's output can be compared by their number of rows.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        out.push_back(line);
    }
    return out;
}

// "depth|kind|label|key" without the key.
std::string without_key(const std::string &row)
{
    // Cuts at the last bar: "1|separator||" becomes "1|separator|", the form that the expected
    // tree uses.
    return row.substr(0, row.rfind('|'));
}

// The xdotool form of a menu item's accelerator ("<Shift><Alt>n" becomes
// "shift+alt+n"); empty when the item shows none.
std::string key_of_binding(const std::string &row)
{
    // The accelerator is the part after the last semicolon. Without a semicolon npos + 1 is 0 and
    // the whole text is taken.
    std::string accel = row.substr(row.rfind(';') + 1);
    // Drops the line break that a driver step leaves at the end. For an empty text, or one of line
    // breaks alone, npos + 1 is 0 and everything goes.
    accel.erase(accel.find_last_not_of("\n") + 1);
    static const struct {
        const char *gtk;
        const char *xdotool;
    } mods[] = {{"<Shift>", "shift+"},  {"<Control>", "ctrl+"}, {"<Primary>", "ctrl+"},
                {"<Alt>", "alt+"},      {"<Super>", "super+"},  {"<Hyper>", "hyper+"},
                {"<Meta>", "meta+"}};
    std::string combo;
    // Starts as true so that a key without modifiers, which never enters the loop, isn't taken for
    // a failure.
    bool found = true;
    // One round may strip several modifiers, but from the front of the text, so their order is
    // kept: "<Alt><Shift>n" takes two rounds and gives "alt+shift+n". A round without a match ends
    // the loop with found false.
    while (found && !accel.empty() && accel[0] == '<') {
        found = false;
        for (const auto &m : mods) {
            if (accel.rfind(m.gtk, 0) == 0) {
                combo += m.xdotool;
                accel.erase(0, strlen(m.gtk));
                found = true;
            }
        }
    }
    // An unknown modifier or a missing key gives "", so that callers don't press a combination
    // that lacks a part.
    return found && !accel.empty() ? combo + accel : "";
}

// The xdotool form of an action's key in the default hotkeys file
// ("<Control><Alt>b" becomes "ctrl+alt+b"); empty when it has none.
std::string key_in_default_file(const std::string &action)
{
    // Read from the source tree, independently of what the program loaded. If the file can't be
    // opened, the loop finds nothing and the result is "".
    std::ifstream f(OKRA_SOURCE_DIR "/data/hotkeys/hotkeys.ohk");
    // Spelled in lower case because the modifier is lowered before the comparison. Two spellings
    // each stand for alt and meta.
    static const struct {
        const char *ohk;
        const char *xdotool;
    } mods[] = {{"<control>", "ctrl+"}, {"<alt>", "alt+"},     {"<option>", "alt+"},
                {"<shift>", "shift+"},  {"<super>", "super+"}, {"<meta>", "meta+"},
                {"<command>", "meta+"}, {"<hyper>", "hyper+"}};
    for (std::string line; std::getline(f, line);) {
        std::istringstream words(line);
        std::string name, key;
        // Skips lines of fewer than two words and lines for other names. Directives aren't
        // evaluated: the first line that names the action decides, even inside an !if block.
        if (!(words >> name >> key) || name != action) {
            continue;
        }
        std::string combo;
        while (!key.empty() && key[0] == '<') {
            size_t end = key.find('>');
            if (end == std::string::npos) {
                return "";
            }
            // The brackets stay in the text, so "<Control>" is compared as "<control>".
            std::string mod = key.substr(0, end + 1);
            for (char &c : mod) {
                // tolower is undefined for negative values, which a plain char can hold, hence the
                // cast.
                c = (char)tolower((unsigned char)c);
            }
            bool known = false;
            for (const auto &m : mods) {
                if (mod == m.ohk) {
                    combo += m.xdotool;
                    known = true;
                }
            }
            // A modifier missing from the table, like one without its closing bracket, makes the
            // whole key unusable instead of being dropped from the combination.
            if (!known) {
                return "";
            }
            key.erase(0, end + 1);
        }
        return key.empty() ? "" : combo + key;
    }
    return "";
}

// A key combination held for a few frames, as a person presses it.
void press(const std::string &window, const std::string &combo)
{
    // Held until xdotool has released the keys, so that another test's window can't take the focus
    // halfway through the combination.
    okra_window::FocusLock lock;
    okra_window::sh("xdotool windowfocus --sync " + window + " keydown " + combo
                    + " sleep 0.15 keyup " + combo + " 2>&1");
}

std::string clipboard()
{
    // Reading a selection means waiting for the program that owns it, so the timeout bounds the
    // wait. Errors are discarded, and a failed read gives "".
    return okra_window::sh("timeout 10 xclip -o -selection clipboard 2>/dev/null");
}

}  // namespace

TEST_F(MenuWindow, MenuTreeReadsAsTheMenuTables)
{
    // NO_AT_BRIDGE=0 keeps the toolkit's accessibility bridge on even if the surrounding
    // environment switches it off; the driver can't read the menus without it.
    Okra okra(args({"+confirmonexit"}), {bus_.env(), "NO_AT_BRIDGE=0"});
    start(okra);
    Step tree = step(bus_, okra, {"tree"});
    ASSERT_EQ(tree.status, 0) << tree.out;
    std::vector<std::string> want = lines(expected_tree);
    std::vector<std::string> got = lines(tree.out);
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), want.size()) << tree.out;
    for (size_t i = 0; i < want.size(); i++) {
        // Keys depend on the hotkeys file, so they are cut off here and checked on their own
        // further down.
        EXPECT_EQ(without_key(got[i]), want[i]) << "row " << i;
    }
    // The items show the keys of the loaded (default) hotkeys file.
    const struct {
        const char *label, *action;
    } keyed[] = {{"Smart attach...", "smart-attach"},     {"Activate monitor", "monitor-open"},
                 {"Reset machine CPU", "machine-reset-cpu"}, {"Exit emulator", "quit"},
                 {"Copy", "edit-copy"},                      {"Paste", "edit-paste"},
                 {"Warp mode", "warp-mode-toggle"},          {"Pause emulation", "pause-toggle"},
                 {"Advance frame", "advance-frame"},         {"Mouse grab", "mouse-grab-toggle"},
                 {"Quicksave snapshot", "snapshot-quicksave"},
                 {"Quicksave screenshot", "screenshot-quicksave"}};
    for (const auto &k : keyed) {
        SCOPED_TRACE(k.label);
        std::string row;
        for (const std::string &g : got) {
            // The label is what follows the last bar once the key is gone. The last matching row
            // would win, but each label in this list occurs once in the tree.
            if (without_key(g).substr(without_key(g).rfind('|') + 1) == k.label) {
                row = g;
            }
        }
        ASSERT_FALSE(row.empty()) << tree.out;
        std::string key = key_in_default_file(k.action);
        // Without this, an action missing from the file and an item showing no key would compare
        // as two equal empty lists.
        ASSERT_FALSE(key.empty());
        // The same keys, whatever order the modifiers come in.
        auto parts = [](const std::string &combo) {
            // Split at the plus signs and sorted, "ctrl+alt+b" and "alt+ctrl+b" both become alt,
            // b, ctrl.
            std::vector<std::string> out;
            std::stringstream in(combo);
            for (std::string p; std::getline(in, p, '+');) {
                out.push_back(p);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(parts(key_of_binding(row.substr(row.rfind('|') + 1))), parts(key)) << row;
    }
}

// Each row: the menu item chosen, what a dialog it opens is answered with,
// and the effect seen from outside once it is done.
TEST_F(MenuWindow, ChosenActionsShowTheirEffectsOutside)
{
    // One program serves all rows, and they build on each other: a toggle switched on in one row
    // is switched off by the next, and the reset row clears the text that the paste row typed.
    // Moving or removing a row can break later ones.
    Okra okra(args({"+confirmonexit"}), {bus_.env(), "NO_AT_BRIDGE=0"});
    start(okra);
    std::string id = okra.window();
    // The file named by "-config" in args(), and so the one that "Save settings" writes.
    const std::string rc = dir_ + "/okrarc";
    std::string seen;  // what an effect read, for the message
    // Saves through the menu first, so the file holds the current state. The line breaks around
    // the setting make the whole line match: "Speed=50" isn't found in "Speed=500".
    auto saved = [&](const std::string &setting) {
        EXPECT_STEP("click", "Preferences/Save settings");
        std::string text = read_file(rc);
        seen = text;
        return text.find("\n" + setting + "\n") != std::string::npos;
    };
    // The driver prints 1 for a ticked item; the comparison includes the line break of its output.
    auto checked = [&](const std::string &path) {
        return step(bus_, okra, {"checked", path}).out == "1\n";
    };
    const std::string speed = "Preferences/Emulation speed/";
    struct Case {
        const char *name;
        std::vector<std::string> path;  // menu items chosen one after the other
        bool by_key;                    // their hotkeys pressed instead
        std::vector<std::vector<std::string>> dialog;  // driver steps after the last one
        // Called after the last dialog step. It may drive the menus itself, as saved() does, and
        // some effects poll because the result takes time.
        std::function<bool()> effect;
    } cases[] = {
        {"speed 50", {speed + "50% CPU"}, false, {}, [&] { return saved("Speed=50"); }},
        {"custom frame rate",
         {speed + "Custom FPS"}, false,
         {{"entry", "Set new FPS target", "55"}, {"button", "Set new FPS target", "Accept"}},
         [&] {
             // A frame rate target is stored as a negative speed, so 55 becomes "Speed=-55". It
             // matches no preset, so both custom items are ticked and the 50% chosen in the row
             // before is not.
             return saved("Speed=-55") && checked(speed + "Custom FPS")
                    && checked(speed + "Custom CPU speed...") && !checked(speed + "50% CPU");
         }},
        {"back to 100%", {speed + "100% CPU"}, false, {},
         [&] { return checked(speed + "C64 FPS") && checked(speed + "100% CPU"); }},
        {"warp on", {"Preferences/Warp mode"}, false, {}, [&] { return checked("Preferences/Warp mode"); }},
        {"warp off", {"Preferences/Warp mode"}, false, {}, [&] { return !checked("Preferences/Warp mode"); }},
        {"pause", {"Preferences/Pause emulation"}, false, {},
         [&] { return checked("Preferences/Pause emulation"); }},
        {"unpause", {"Preferences/Pause emulation"}, false, {},
         [&] { return !checked("Preferences/Pause emulation"); }},
        {"advance frame pauses", {"Preferences/Advance frame"}, false, {},
         [&] { return checked("Preferences/Pause emulation"); }},
        {"advance frame again stays paused", {"Preferences/Advance frame"}, false, {},
         [&] { return checked("Preferences/Pause emulation"); }},
        {"running again", {"Preferences/Pause emulation"}, false, {},
         [&] { return !checked("Preferences/Pause emulation"); }},
        {"paste types into BASIC, copy reads the screen as printable lines",
         {"Edit/Paste", "Edit/Copy"}, false, {},
         [&] {
             std::string text = clipboard();
             seen = text;
             // One line break is counted for each of the 25 rows of the C64's text screen.
             size_t lines = 0;
             for (char ch : text) {
                 auto c = (unsigned char)ch;
                 lines += c == '\n';
                 // Besides line breaks only the codes 32 to 126 pass, so a screen or graphics code
                 // copied without conversion fails the row.
                 if (c != '\n' && (c < 32 || c >= 127)) {
                     return false;
                 }
             }
             // The line breaks directly around the texts also show that the copy doesn't pad the
             // rows with spaces up to the screen's width.
             return lines == 25 && text.find("\n10 rem xA\n") != std::string::npos
                    && text.find("\nready.\n") != std::string::npos;
         }},
        {"reset brings the start screen back",
         {"File/Reset/Reset machine CPU"}, false, {},
         [&] {
             std::string text;
             // The machine needs a while to start again, so the screen is copied anew every
             // second, up to 20 times.
             for (int i = 0; i < 20; i++) {
                 sleep(1);
                 EXPECT_STEP("click", "Edit/Copy");
                 text = clipboard();
                 seen = text;
                 // "ready." was already on the screen before the reset; only together with the
                 // missing "10 rem" does it show that the screen is a new one.
                 if (text.find("\nready.\n") != std::string::npos
                     && text.find("10 rem") == std::string::npos) {
                     return true;
                 }
             }
             return false;
         }},
        {"screenshot", {"Snapshot/Quicksave screenshot"}, false, {},
         [&] {
             // Looks for up to five seconds, since the file may appear some time after the click.
             // It lands in dir_ because of "-chdir".
             for (int i = 0; i < 20; i++) {
                 for (const auto &e : std::filesystem::directory_iterator(dir_)) {
                     std::string name = e.path().filename().string();
                     // The prefix has 12 characters and ".png" has 4, so a length above 16 demands
                     // something between them; "okra-screen-.png" is refused.
                     if (name.rfind("okra-screen-", 0) == 0 && name.size() > 16
                         && name.substr(name.size() - 4) == ".png") {
                         return true;
                     }
                 }
                 usleep(250000);
             }
             return false;
         }},
        {"mouse grab names its key in the title", {"Preferences/Mouse grab"}, false, {},
         [&] {
             // The title is read from the X server, as a window manager sees it. Only the text
             // around the key is compared, which leaves the key itself to the hotkeys file.
             std::string title = okra_window::sh("xdotool getwindowname " + id);
             return title.rfind("OKRA (C64) (Use ", 0) == 0
                    && title.find(" to disable mouse grab)") != std::string::npos;
         }},
        {"mouse grab off", {"Preferences/Mouse grab"}, false, {},
         [&] { return okra_window::sh("xdotool getwindowname " + id) == "OKRA (C64)\n"; }},
        // The same actions by the hotkeys their menu items show.
        {"warp on by its hotkey", {"Preferences/Warp mode"}, true, {},
         [&] { return checked("Preferences/Warp mode"); }},
        {"warp off by its hotkey", {"Preferences/Warp mode"}, true, {},
         [&] { return !checked("Preferences/Warp mode"); }},
        {"advance frame by its hotkey pauses", {"Preferences/Advance frame"}, true, {},
         [&] { return checked("Preferences/Pause emulation"); }},
        {"pause off by its hotkey", {"Preferences/Pause emulation"}, true, {},
         [&] { return !checked("Preferences/Pause emulation"); }},
        {"mouse grab by its hotkey names the key", {"Preferences/Mouse grab"}, true, {},
         [&] {
             std::string title = okra_window::sh("xdotool getwindowname " + id);
             seen = title;
             // With a hotkey loaded, the title has to name that key and not the path of the menu
             // item.
             return title.rfind("OKRA (C64) (Use ", 0) == 0
                    && title.find("Preferences > Mouse grab") == std::string::npos;
         }},
        {"mouse grab off by its hotkey", {"Preferences/Mouse grab"}, true, {},
         [&] { return okra_window::sh("xdotool getwindowname " + id) == "OKRA (C64)\n"; }},
    };
    // What the paste types: a lower-case text becomes BASIC's capitals, the
    // capital A a graphics character; the copy reads them back.
    std::string clip = dir_ + "/clip.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xclip reads it. The text has no line break, so it is typed without a Return.
    std::ofstream(clip) << "10 rem xA";
    // A selection lives as long as its owner, so xclip stays in the background. It leaves after
    // serving one request, or after 30 seconds at the latest.
    okra_window::sh("timeout 30 xclip -selection clipboard -i -loops 1 " + quote(clip)
                    + " >/dev/null 2>&1 &");
    // Gives xclip time to take the selection before the rows start.
    sleep(1);
    for (const Case &c : cases) {
        bool skipped = false;
        for (const std::string &p : c.path) {
            // "binding" only reads the item's accelerator, which press() then sends as real keys;
            // "click" chooses the item itself.
            Step s = step(bus_, okra, {c.by_key ? "binding" : "click", p});
            // Ends the test instead of the row, because the later rows count on the state that
            // this one should have left.
            ASSERT_EQ(s.status, 0) << c.name << ": " << s.out;
            if (c.by_key) {
                std::string combo = key_of_binding(s.out);
                // An item without a usable key is reported on the console and its row skipped, so
                // a hotkeys file that leaves the action out doesn't fail the test.
                if (combo.empty()) {
                    std::cout << "[  NO KEY  ] " << c.name << ": no hotkey is loaded\n";
                    skipped = true;
                    break;
                }
                press(id, combo);
            }
            // The action takes effect in the running program after the step has returned; the
            // pause comes before the next item, the dialog or the check.
            sleep(1);
        }
        if (skipped) {
            continue;
        }
        // Runs once the whole path has been chosen: for the custom frame rate, first the entry is
        // filled with 55, then the dialog is accepted.
        for (const auto &d : c.dialog) {
            Step s = step(bus_, okra, d);
            ASSERT_EQ(s.status, 0) << c.name << ": " << s.out;
        }
        // Emptied so that a failure message can't show what an earlier row read.
        seen.clear();
        EXPECT_TRUE(c.effect()) << c.name << "\n" << seen << "\n" << okra.log();
    }
    // Actions without a menu item, by their keys in the default hotkeys file.
    const struct {
        const char *action;
        // The two values differ, so the second check can't pass on the setting that the first key
        // left behind.
        const char *setting;
    } keyed[] = {{"border-mode-none", "VICIIBorderMode=3"}, {"border-mode-full", "VICIIBorderMode=1"}};
    for (const auto &k : keyed) {
        std::string combo = key_in_default_file(k.action);
        if (combo.empty()) {
            std::cout << "[  NO KEY  ] " << k.action << ": not in the default hotkeys file\n";
            continue;
        }
        press(id, combo);
        sleep(1);
        seen.clear();
        // saved() writes the settings through the menu before it reads them, so the pressed key
        // needs no save of its own.
        EXPECT_TRUE(saved(k.setting)) << k.action << "\n" << seen;
    }
    EXPECT_TRUE(okra.running());
}

TEST_F(MenuWindow, ExitAsksUnderConfirmOnExit)
{
    // The one test that passes "-confirmonexit"; the others use "+confirmonexit" so that no
    // question stands in the way of their exit.
    Okra okra(args({"-confirmonexit"}), {bus_.env(), "NO_AT_BRIDGE=0"});
    start(okra);
    struct {
        const char *answer;
        bool runs_on;
    } cases[] = {{"Cancel", true}, {"OK", false}};
    // The order matters: Cancel has to leave the program running so that the same one can be asked
    // again, and OK ends it.
    for (const auto &c : cases) {
        ASSERT_EQ(step(bus_, okra, {"click", "File/Exit emulator"}).status, 0) << c.answer;
        Step question = step(bus_, okra, {"dialog", "Exit OKRA"});
        ASSERT_EQ(question.status, 0) << question.out;
        EXPECT_NE(question.out.find("Do you really wish to exit OKRA?"), std::string::npos)
            << question.out;
        Step answer = step(bus_, okra, {"button", "Exit OKRA", c.answer});
        ASSERT_EQ(answer.status, 0) << answer.out;
        if (c.runs_on) {
            // Waiting for the dialog to go makes sure that the next round finds a new question and
            // not the one just cancelled.
            EXPECT_STEP("gone", "Exit OKRA");
            EXPECT_TRUE(okra.running());
        } else {
            EXPECT_EQ(okra.wait(), 0) << okra.log();
        }
    }
}

// Saving goes where the chooser says; a refused file shows the core error
// and stays as it was; a cancelled chooser changes nothing.
TEST_F(MenuWindow, SettingsFilesGoThroughTheChooser)
{
    // The toolkit's accessibility bridge reports a critical of its own when a
    // second file chooser opens, and the factory settings that a refused load
    // leaves have a sound device that fails here: neither is fatal.
    Okra okra(args({"+confirmonexit", "-speed", "75"}), {bus_.env(), "NO_AT_BRIDGE=0", "G_DEBUG="});
    start(okra);
    // The speed of 75 given at the start isn't one of the menu's presets, which makes it a
    // recognisable mark in the saved file.
    const std::string other = dir_ + "/other.rc";
    ASSERT_STEP("click", "Preferences/Save settings to...");
    ASSERT_STEP("entry", "Save settings as ...", other);
    ASSERT_STEP("button", "Save settings as ...", "Save");
    EXPECT_STEP("gone", "Save settings as ...");
    EXPECT_NE(read_file(other).find("\nSpeed=75\n"), std::string::npos) << read_file(other);

    ASSERT_STEP("click", "Preferences/Load settings from...");
    ASSERT_STEP("button", "Load settings file", "Cancel");
    EXPECT_STEP("gone", "Load settings file");
    // The action is free again, and the settings are those before the chooser.
    ASSERT_STEP("click", "Preferences/Save settings to...");
    ASSERT_STEP("entry", "Save settings as ...", other + "2");
    ASSERT_STEP("button", "Save settings as ...", "Save");
    EXPECT_STEP("gone", "Save settings as ...");
    // Both files come from the same running program, so equal bytes mean that the cancelled load
    // between the two saves altered no setting.
    EXPECT_EQ(read_file(other + "2"), read_file(other));
    // A refused file shows the error and stays as it was.
    const std::string rc = dir_ + "/okrarc";
    std::string saved = read_file(other);
    size_t version = saved.find("[Version]\n");
    ASSERT_NE(version, std::string::npos) << saved;
    // "[Version]\n" has 10 characters, so the search begins at the first entry below the heading
    // and finds the line break that ends it.
    size_t version_end = saved.find('\n', version + 10);
    // The version section of a saved file, then no section of this machine.
    const std::string refused =
        saved.substr(version, version_end + 1 - version) + "not a settings file\n";
    // Replaces the content of the file; the temporary stream has closed it before the chooser is
    // told to open it.
    std::ofstream(rc) << refused;
    ASSERT_STEP("click", "Preferences/Load settings from...");
    ASSERT_STEP("location", "Load settings file", rc);
    ASSERT_STEP("button", "Load settings file", "Open");
    Step error = step(bus_, okra, {"dialog", "OKRA core error"});
    ASSERT_EQ(error.status, 0) << error.out << okra.log();
    EXPECT_NE(error.out.find("Failed to load settings from '" + rc + "'"), std::string::npos)
        << error.out;
    ASSERT_STEP("button", "OKRA core error", "Close");
    // Compared byte for byte, so a refused load that wrote the current settings back to the file
    // would fail here.
    EXPECT_EQ(read_file(rc), refused);

    EXPECT_TRUE(okra.running());
}

// With the remote monitor on, a connected client keeps the monitor to itself
// and the menu says why; once it has left, the menu opens the monitor here.
TEST_F(MenuWindow, ActivateMonitorYieldsToAConnectedRemoteClient)
{
    // Asked for at run time, so that the port doesn't clash with one already in use on this
    // machine.
    int port = okra_test::free_port();
    Okra okra(args({"+confirmonexit", "-remotemonitor", "-remotemonitoraddress",
                    "ip4://127.0.0.1:" + std::to_string(port)}),
              {bus_.env(), "NO_AT_BRIDGE=0"});
    start(okra);
    // A client that stays connected for a while, then leaves.
    okra_window::sh("(sleep 6 | timeout 8 nc 127.0.0.1 " + std::to_string(port)
                    + " >/dev/null 2>&1 &)");
    // The client's input is a sleep of 6 seconds that sends nothing and keeps nc connected. After
    // 2 seconds it has had time to connect and stays long enough for the click below.
    sleep(2);
    ASSERT_STEP("click", "File/Activate monitor");
    const std::string why = "Monitor not opened: a remote monitor client is connected.";
    bool said = false;
    for (int i = 0; i < 40 && !said; i++) {
        // The message may reach the log after the click has returned, so it is looked for during
        // about four seconds.
        said = okra.log().find(why) != std::string::npos;
        usleep(100000);
    }
    EXPECT_TRUE(said) << okra.log();
    // An empty id means that no monitor window was found while the client held the monitor.
    EXPECT_EQ(okra.window("OKRA monitor", 1), "");
    // The client's timeout ends it 8 seconds after its start, so after this pause it has gone,
    // even if nc didn't leave when its input ended.
    sleep(8);
    ASSERT_STEP("click", "File/Activate monitor");
    EXPECT_NE(okra.window("OKRA monitor", 20), "") << okra.log();
}

// The headings of the user's guide, as the manual must show them.
std::vector<std::string> guide_headings()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(std::string(OKRA_SOURCE_DIR) + "/docs/usage.md"));
    for (std::string line; std::getline(in, line);) {
        // Takes headings of the second level alone: "### " doesn't match, as its third character
        // isn't a space. The 3 characters of the mark are cut off.
        if (line.rfind("## ", 0) == 0) {
            out.push_back(line.substr(3));
        }
    }
    return out;
}

// The manual: without a viewer of the desktop the program asks xdg-open with
// the manual the build made beside the program (a PDF of the user's guide);
// a failing exit status is a failure to show.
TEST_F(MenuWindow, BrowseManualOpensTheBuiltManual)
{
    std::string bin = dir_ + "/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" > " + quote(dir_ + "/asked")
                                            + "\nexit 4\n";
    // A file written by a stream has no execute permission, and without it the search through PATH
    // would pass the script over.
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // The test's directory comes first in PATH, so the script is found before a real xdg-open; the
    // rest is kept for the other programs that are needed.
    Okra okra(args({"+confirmonexit"}),
              {bus_.env(), "NO_AT_BRIDGE=0", "PATH=" + bin + ":" + getenv("PATH")});
    start(okra);
    ASSERT_STEP("click", "Help/Browse manual...");
    // The dialog appears after the script has exited, so once it is found the file "asked" has
    // been written.
    Step error = step(bus_, okra, {"dialog", "Failed to load PDF"});
    ASSERT_EQ(error.status, 0) << error.out << okra.log();
    EXPECT_NE(error.out.find("Error message: "), std::string::npos) << error.out;
    std::string asked = read_file(dir_ + "/asked");
    // pop_back on an empty string is undefined, so this has to end the test if the script didn't
    // run.
    ASSERT_FALSE(asked.empty());
    // Removes the line break that echo added after the path.
    asked.pop_back();
    // The manual is expected in "doc" next to the program's binary, so the comparison needs the
    // binary's directory, not the working directory.
    std::string program_dir = std::filesystem::path(OKRA_BINARY).parent_path().string();
    EXPECT_EQ(asked, program_dir + "/doc/okra.pdf");
    std::string text = okra_window::sh("pdftotext " + quote(asked) + " - 2>&1");
    std::vector<std::string> headings = guide_headings();
    // With no headings the loop below would check nothing and pass.
    ASSERT_FALSE(headings.empty());
    for (const std::string &h : headings) {
        // A heading has to appear in the PDF's text unchanged and on one line, since a line break
        // inside it would keep find() from matching.
        EXPECT_NE(text.find(h), std::string::npos) << h;
    }
    ASSERT_STEP("button", "Failed to load PDF", "Close");
    // Finished: the action can be chosen again.
    std::filesystem::remove(dir_ + "/asked");
    ASSERT_STEP("click", "Help/Browse manual...");
    EXPECT_EQ(step(bus_, okra, {"dialog", "Failed to load PDF"}).status, 0);
    // The file was removed before the second click, so its return shows that the script ran again
    // and the dialog isn't a leftover of the first.
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/asked"));
}
