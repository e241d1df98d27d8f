// The drive and input device pages as a person uses them: the real program
// under the test's display, a page opened with "-settings-node" or from the
// tree, its controls clicked, and what they did read from outside (the text
// remote monitor's resget, the files written, the saved settings file).
// Every test skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

const char *const drive_title = "C64 settings :: Peripheral devices :: Drive";
const char *const joystick_title = "C64 settings :: Input devices :: Joystick";
const char *const keyboard_title = "C64 settings :: Input devices :: Keyboard";

class SettingsPagesDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("drivepages");
        port_ = okra_test::free_port();
        ASSERT_GT(port_, 0);
    }

    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a{"-default", "-directory", okra_test::testdata("roms") + ":$$",
                                   "-chdir", dir_, "-config", dir_ + "/okrarc",
                                   "-remotemonitor", "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port_)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    std::vector<std::string> env() const
    {
        return {bus_.env(), "NO_AT_BRIDGE=0", "XDG_CONFIG_HOME=" + dir_ + "/config"};
    }

    // One driver step that must succeed, then a person's pause; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, "pages_drive.py", okra.pid(), a);
        int status = step_.status;
        std::string out = step_.out;
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        std::string what;
        for (const std::string &s : a) {
            what += s + " ";
        }
        EXPECT_EQ(status, 0) << what << ": " << out << "\n" << okra.err();
        return out;
    }

    // The setting as the running machine has it ("Name=value").
    std::string resget(const std::string &name) const
    {
        std::string out = okra_window::sh(
            "{ printf '%s\\n' " + quote("resget \"" + name + "\"")
            + "; sleep 0.3; printf 'x\\n'; sleep 0.2; } | timeout 20 nc -N 127.0.0.1 "
            + std::to_string(port_) + " 2>&1");
        size_t at = out.find(name + "=");
        if (at == std::string::npos) {
            return out;
        }
        return out.substr(at, out.find('\n', at) - at);
    }

    void start(Okra &okra)
    {
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    }

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

// "NAME on" or "NAME off" a line, from the first field of each line of
// "state" for those controls.
template <class Available>
std::string availability(const std::vector<Available> &controls, const std::string &states)
{
    std::string out;
    size_t at = 0;
    for (const Available &a : controls) {
        bool on = at < states.size() && states[at] == '1';
        out += std::string(a.control) + (on ? " on\n" : " off\n");
        at = states.find('\n', at);
        at = at == std::string::npos ? states.size() : at + 1;
    }
    return out;
}

// The drive page: a model change is stored and greys out what the model
// lacks; the DOS expansion list follows the model and keeps at most one
// expansion on; the virtual backend is available while traps or bus is on.
TEST_F(SettingsPagesDrive, DrivePageFollowsTheModel)
{
    // Models without a DOS ROM among the test data idle on a stand-in ROM.
    const std::string rom = okra_test::fixture("ui", "idle_drive_rom");
    Okra okra(args({"-dos1581", rom, "-dos2000", rom, "-dos1541", "dos1541ii-251968-03.bin",
                    "-drive9type", "1541", "-settings-node", "peripheral/drive"}),
              env());
    start(okra);
    ok(okra, {"wait", drive_title});

    struct Available {
        const char *control;
        bool sensitive;
    };
    struct Row {
        const char *tab;      // the unit's stack page
        const char *action;   // "choose" (a combo box by its label) or "check"
        const char *control, *value;
        const char *stored;   // what resget gives afterwards
        std::vector<Available> available;
        const char *dos_items;  // the DOS expansion list afterwards, or NULL
    };
    const Row rows[] = {
        {"Drive 8", "choose", "Drive model", "CBM 1581", "Drive8Type=1581",
         {{"40-track policy", false}, {"Parallel cable", false}, {"Drive 1 read-only", false},
          {"$2000-$3FFF", false}, {"$4000-$5FFF", false}, {"$6000-$7FFF", false},
          {"$8000-$9FFF", false}, {"$A000-$BFFF", false}, {"Save real-time clock data", false},
          {"Idle method", false}, {"Drive 0 read-only", true}},
         "None"},
        {"Drive 8", "choose", "Drive model", "CMD FD-2000", "Drive8Type=2000",
         {{"Save real-time clock data", true}, {"Idle method", false}, {"40-track policy", false}},
         "None"},
        {"Drive 9", "choose", "DOS expansion", "Dolphin DOS 3", "Drive9DolphinDos3=1",
         {{"$2000-$3FFF", true}, {"Parallel cable", true}, {"40-track policy", true}},
         "None|Dolphin DOS 3|StarDOS|Supercard+"},
        {"Drive 9", "choose", "DOS expansion", "Supercard+", "Drive9SuperCard=1", {}, nullptr},
        {"Drive 9", "choose", "DOS expansion", "Dolphin DOS 3", "Drive9SuperCard=0", {}, nullptr},
        {"Drive 9", "choose", "Drive model", "CBM 1571", "Drive9DolphinDos3=0",
         {{"$2000-$3FFF", false}, {"$4000-$5FFF", true}, {"Parallel cable", true}},
         "None|Professional DOS|Supercard+"},
        {"Drive 9", "choose", "Parallel cable", "Standard", "Drive9ParallelCable=1", {}, nullptr},
        {"Drive 10", "check", "Virtual (bus)", "", "BusDevice10=1",
         {{"Virtual backend", true}}, nullptr},
        {"Drive 10", "check", "Virtual (traps)", "", "TrapDevice10=1",
         {{"Virtual backend", true}}, nullptr},
        {"Drive 10", "check", "Virtual (traps)", "", "TrapDevice10=0",
         {{"Virtual backend", true}}, nullptr},
        {"Drive 10", "check", "Virtual (bus)", "", "BusDevice10=0",
         {{"Virtual backend", false}}, nullptr},
    };
    const char *tab = "";
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.tab) + " " + r.control + " " + r.value);
        if (std::string(tab) != r.tab) {
            ok(okra, {"click", drive_title, r.tab});
            tab = r.tab;
        }
        if (std::string(r.action) == "choose") {
            ok(okra, {"choose", drive_title, r.control, r.value});
        } else {
            ok(okra, {"click", drive_title, r.control});
        }
        const std::string stored = r.stored;
        EXPECT_EQ(resget(stored.substr(0, stored.find('='))), stored);
        if (!r.available.empty()) {
            std::vector<std::string> query{"state", drive_title};
            std::string expected;
            for (const Available &a : r.available) {
                query.push_back(a.control);
                expected += std::string(a.control) + (a.sensitive ? " on\n" : " off\n");
            }
            EXPECT_EQ(availability(r.available, ok(okra, query)), expected);
        }
        if (r.dos_items != nullptr) {
            EXPECT_EQ(ok(okra, {"items", drive_title, "DOS expansion"}), r.dos_items);
        }
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// A model whose ROM went away after the page was made is refused: the unit
// stays a 1541-II, and the page shows it so, with the 1541-II's controls.
TEST_F(SettingsPagesDrive, ARefusedModelLeavesThePageOnTheUnitsModel)
{
    const std::string rom = dir_ + "/dos1581.bin";
    okra_test::write_file(rom, okra_test::read_file(okra_test::fixture("ui", "idle_drive_rom")));
    Okra okra(args({"-dos1581", rom, "-settings-node", "peripheral/drive"}), env());
    start(okra);
    ok(okra, {"wait", drive_title});
    ASSERT_EQ(unlink(rom.c_str()), 0);
    ok(okra, {"choose", drive_title, "Drive model", "CBM 1581"});
    EXPECT_EQ(resget("Drive8Type"), "Drive8Type=1542");
    const std::string states = ok(okra, {"state", drive_title, "Drive model", "Parallel cable",
                                         "40-track policy", "$2000-$3FFF", "Idle method"});
    EXPECT_EQ(states.substr(0, states.find('\n')), "1 0 CBM 1541-II") << states;
    struct Available {
        const char *control;
    };
    const std::vector<Available> controls = {{"Drive model"}, {"Parallel cable"}, {"40-track policy"},
                                             {"$2000-$3FFF"}, {"Idle method"}};
    EXPECT_EQ(availability(controls, states),
              "Drive model on\nParallel cable on\n40-track policy on\n$2000-$3FFF on\nIdle method on\n");
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The joystick page: a check box seen in the machine, the swap of the two
// joysticks' devices; the keyset dialog captures a key per slot (Escape
// clears one) and writes them on OK only.
TEST_F(SettingsPagesDrive, KeysetDialogCapturesKeysPerSlot)
{
    Okra okra(args({"-settings-node", "input/joystick"}), env());
    start(okra);
    ok(okra, {"wait", joystick_title});
    ok(okra, {"click", joystick_title, "Allow opposite directions"});
    EXPECT_EQ(resget("JoyOpposite"), "JoyOpposite=1");
    // The swap exchanges the devices of the two joysticks, and the page
    // shows it.
    ok(okra, {"click", joystick_title, "Swap joysticks"});
    EXPECT_EQ(resget("JoyDevice1") + " " + resget("JoyDevice2"), "JoyDevice1=1 JoyDevice2=0");
    EXPECT_EQ(ok(okra, {"state", joystick_title, "Joystick #1", "Joystick #2", "Swap joysticks"}),
              "1 0 Numpad\n1 0 None\n1 1 Swap joysticks");

    struct Press {
        const char *slot, *key;
        const char *shown;   // on the slot's button afterwards
    };
    struct Dialog {
        std::vector<Press> presses;
        const char *button;  // "OK" or "Cancel"
        std::vector<const char *> stored;
    };
    const char *const keyset = "Configure keyset A";
    const Dialog dialogs[] = {
        {{{"North", "w", "w"}, {"Fire", "space", "space"}, {"West", "a", "a"}},
         "OK",
         {"KeySet1North=119", "KeySet1Fire=32", "KeySet1West=97"}},
        {{{"North", "Escape", "None"}, {"West", "d", "d"}},
         "Cancel",
         {"KeySet1North=119", "KeySet1West=97"}},
        {{{"North", "Escape", "None"}}, "OK", {"KeySet1North=0", "KeySet1Fire=32"}},
    };
    for (const Dialog &d : dialogs) {
        ok(okra, {"click", joystick_title, "Configure keyset A"});
        ok(okra, {"wait", keyset});
        for (const Press &p : d.presses) {
            SCOPED_TRACE(std::string(p.slot) + " " + p.key);
            ok(okra, {"slot", keyset, p.slot});
            ok(okra, {"key", keyset, p.key});
            EXPECT_EQ(ok(okra, {"slot-key", keyset, p.slot}), p.shown);
        }
        ok(okra, {"click", keyset, d.button});
        ok(okra, {"gone", keyset});
        for (const char *stored : d.stored) {
            const std::string name(stored, std::string(stored).find('='));
            EXPECT_EQ(resget(name), stored) << d.button;
        }
    }

    EXPECT_TRUE(okra.running()) << okra.err();
}

// The other input pages, one control per page seen in the machine; the
// autofire switch makes its own port's rows available; a host layout with
// a positional keymap only greys out the symbolic one; the current keymap
// is saved under the name given, with ".okm" added unless it is there.
TEST_F(SettingsPagesDrive, InputPagesReachTheMachine)
{
    const char *const control_port_title = "C64 settings :: Input devices :: Control port";
    // A host layout with a positional keymap only.
    okra_window::sh("mkdir -p " + quote(dir_ + "/C64"));
    okra_test::write_file(dir_ + "/C64/gtk3_pos_uk.okm",
                          okra_test::read_file(OKRA_SOURCE_DIR "/data/C64/gtk3_pos.okm"));
    Okra okra(args({"-directory", okra_test::testdata("roms") + ":" + dir_ + ":$$",
                    "-settings-node", "input/control-port"}),
              env());
    start(okra);
    ok(okra, {"wait", control_port_title});

    // One check box per page, as the page names it.
    struct Row {
        const char *row, *title, *control, *stored;
    };
    const Row rows[] = {
        {"Control port", control_port_title,
         "Save battery-backed real time clock data when changed", "BBRTCSave=1"},
        {"Autofire", "C64 settings :: Input devices :: Autofire", "Control Port #2/switch",
         "JoyStick2AutoFire=1"},
        {"Autofire", "C64 settings :: Input devices :: Autofire", "Control Port #2/Released",
         "JoyStick2AutoFireMode=1"},
        {"Keyboard", keyboard_title, "Enable keyboard debugging on statusbar", "KbdStatusbar=1"},
    };
    const char *page = control_port_title;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.control);
        if (std::string(page) != r.title) {
            ok(okra, {"row", page, r.row});
            ok(okra, {"wait", r.title});
            page = r.title;
        }
        ok(okra, {"click", r.title, r.control});
        const std::string stored = r.stored;
        EXPECT_EQ(resget(stored.substr(0, stored.find('='))), stored);
        if (std::string(r.control) == "Control Port #2/switch") {
            // Its own port's rows only.
            std::string states = ok(okra, {"state", r.title, "Control Port #2/Released",
                                           "Control Port #1/Released"});
            EXPECT_EQ(states.substr(0, 1) + states.substr(states.find('\n') + 1, 1), "10")
                << states;
        }
    }

    // The layout without a symbolic keymap greys "Symbolic" out and moves
    // the choice to the positional one.
    ok(okra, {"choose", keyboard_title, "Host keyboard layout", "British (uk)"});
    EXPECT_EQ(resget("KeyboardMapping"), "KeyboardMapping=1");
    EXPECT_EQ(ok(okra, {"state", keyboard_title, "Symbolic", "Positional"}),
              "0 0 Symbolic\n1 1 Positional");
    EXPECT_EQ(resget("KeymapIndex"), "KeymapIndex=1");

    struct Save {
        const char *typed, *written;
    };
    const Save saves[] = {{"mykeys", "mykeys.okm"}, {"other.okm", "other.okm"}};
    const char *const save = "Save current keymap";
    for (const Save &s : saves) {
        SCOPED_TRACE(s.typed);
        ok(okra, {"click", keyboard_title, "Save current keymap to file..."});
        ok(okra, {"wait", save});
        ok(okra, {"type", save, dir_ + "/" + s.typed});
        ok(okra, {"button", save, "Save"});
        ok(okra, {"gone", save});
        EXPECT_NE(ok(okra, {"alerts"}).find("Wrote current keymap as '" + dir_ + "/" + s.written),
                  std::string::npos);
        ok(okra, {"close-alerts"});
        EXPECT_TRUE(okra_test::file_exists(dir_ + "/" + s.written));
    }
    EXPECT_FALSE(okra_test::file_exists(dir_ + "/other.okm.okm"));
    EXPECT_NE(okra_test::read_file(dir_ + "/mykeys.okm").find("!CLEAR"), std::string::npos);
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Without a joystick adapter the control port page shows no extra ports,
// also when the settings window opens again on it (the page it remembers).
TEST_F(SettingsPagesDrive, ControlPortPageHidesExtraPortsWhenReopened)
{
    const char *const title = "C64 settings :: Input devices :: Control port";
    Okra okra(args({"-settings-node", "input/control-port"}), env());
    start(okra);
    ok(okra, {"wait", title});
    auto shown = [&](const std::string &window) {
        std::string labels = ok(okra, {"shown", window});
        EXPECT_NE(labels.find("Control Port #2"), std::string::npos) << labels;
        return labels.find("Extra Joystick") == std::string::npos;
    };
    EXPECT_TRUE(shown(title));
    ok(okra, {"click", title, "Close"});
    ok(okra, {"gone", title});
    ok(okra, {"menu", "Preferences/Settings..."});
    // The window's title, whatever the reopened window calls itself.
    okra_window::DriverStep reopened =
        okra_window::driver_step(bus_, "settings_driver.py", okra.pid(), {"title"});
    ASSERT_EQ(reopened.status, 0) << reopened.out;
    std::string again = reopened.out.substr(0, reopened.out.find('\n'));
    EXPECT_TRUE(shown(again));
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Every page of these groups opens (a critical warning would end the
// program) and writes no setting when it is made: the settings saved after
// opening them all are those saved before.
TEST_F(SettingsPagesDrive, PagesOpenWithoutWriting)
{
    Okra okra(args({}), env());
    start(okra);
    const std::string saved = dir_ + "/okrarc";  // the settings file "-config" names
    auto save = [&]() {
        unlink(saved.c_str());
        ok(okra, {"menu", "Preferences/Save settings"});
        for (int i = 0; i < 20 && !okra_test::file_exists(saved); i++) {
            usleep(250000);
        }
        return okra_test::read_file(saved);
    };
    const std::string before = save();
    ASSERT_FALSE(before.empty()) << okra_window::sh("find " + quote(dir_)) << okra.log();

    ok(okra, {"menu", "Preferences/Settings..."});
    struct Page {
        const char *branch;  // opened first when not NULL
        const char *row, *title;
    };
    const Page pages[] = {
        {"Input devices", "Keyboard", keyboard_title},
        {nullptr, "Joystick", joystick_title},
        {nullptr, "Control port", "C64 settings :: Input devices :: Control port"},
        {nullptr, "Autofire", "C64 settings :: Input devices :: Autofire"},
        {"Peripheral devices", "Drive", drive_title},
    };
    std::string title = "C64 Settings";
    for (const Page &p : pages) {
        SCOPED_TRACE(p.row);
        if (p.branch != nullptr) {
            ok(okra, {"expand", title, p.branch});
        }
        ok(okra, {"row", title, p.row});
        ok(okra, {"wait", p.title});
        title = p.title;
    }
    ok(okra, {"click", title, "Close"});
    ok(okra, {"gone", title});
    EXPECT_EQ(save(), before);
    EXPECT_TRUE(okra.running()) << okra.err();
}

}  // namespace
