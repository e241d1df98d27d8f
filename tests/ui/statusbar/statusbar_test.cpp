// The status bar and the JAM question of the real program under the test's X
// display, read through the accessibility bus of a private session bus and
// driven with xdotool at a person's pace. Every test skips without a display.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Okra;
using okra_window::sh;

void pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A session bus of the test's own; the accessibility bus and registry it
// starts end with it.
class SessionBus {
public:
    SessionBus()
    {
        std::string out = sh("dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                             "2>/dev/null");
        std::istringstream lines(out);
        std::string pid;
        std::getline(lines, address_);
        std::getline(lines, pid);
        pid_ = atoi(pid.c_str());
    }
    ~SessionBus()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
        }
    }
    const std::string &address() const { return address_; }

private:
    std::string address_;
    int pid_ = 0;
};

using Node = okra_window::ShownNode;

// The program with its window, seen through the accessibility bus.
class Program {
public:
    Program(const SessionBus &bus, std::vector<std::string> args,
            std::vector<std::string> env = {})
        : bus_(bus), okra_(with_defaults(std::move(args)), with_bus(bus, std::move(env)))
    {
        id_ = okra_.window();
        pid_ = std::to_string(okra_.pid());
    }
    Okra &okra() { return okra_; }
    const std::string &window() const { return id_; }

    std::vector<Node> nodes()
    {
        return okra_window::shown_nodes("DBUS_SESSION_BUS_ADDRESS='" + bus_.address() + "'",
                                        okra_.pid());
    }

    // The first showing node that matches, waiting up to the time.
    bool wait_for(const std::function<bool(const Node &)> &match, Node &found,
                  int timeout_seconds = 20)
    {
        for (int i = 0; i < timeout_seconds * 2; i++) {
            for (const Node &n : nodes()) {
                if (match(n)) {
                    found = n;
                    return true;
                }
            }
            pause_ms(500);
        }
        return false;
    }
    bool wait_for_name(const std::string &role, const std::string &name, Node &found,
                       int timeout_seconds = 20)
    {
        return wait_for([&](const Node &n) { return n.role == role && n.name == name; }, found,
                        timeout_seconds);
    }
    // Waits until no showing node has the role and name (a menu closed).
    bool wait_gone(const std::string &role, const std::string &name, int timeout_seconds)
    {
        for (int i = 0; i < timeout_seconds * 2; i++) {
            const std::vector<Node> now = nodes();
            if (std::none_of(now.begin(), now.end(), [&](const Node &n) {
                    return n.role == role && n.name == name;
                })) {
                return true;
            }
            pause_ms(500);
        }
        return false;
    }

    // A person's click: the pointer moves there, rests, and presses.
    void click(const Node &n, int button = 1) { point_and_click(n, std::to_string(button)); }
    // A person's double click: two presses in the double-click time.
    void double_click(const Node &n) { point_and_click(n, "--repeat 2 --delay 120 1"); }

    // Where the node shows now, once it stays put: the canvas takes its size
    // from the first frames drawn, so at start-up the status bar below it
    // may still move down, and a person clicks or looks where the node is,
    // not where it first appeared. Three readings in a row in one place.
    Node where_it_rests(const Node &n)
    {
        Node last = n;
        int same = 0;
        for (int i = 0; i < 30 && same < 2; i++) {
            const std::vector<Node> now = nodes();
            auto it = std::find_if(now.begin(), now.end(), [&](const Node &x) {
                return x.role == n.role && x.name == n.name;
            });
            if (it == now.end()) {
                return last;
            }
            bool kept = i > 0 && it->x == last.x && it->y == last.y && it->w == last.w
                        && it->h == last.h;
            same = kept ? same + 1 : 0;
            last = *it;
            if (same < 2) {
                pause_ms(400);
            }
        }
        return last;
    }
    // The colour at the centre of a node, from the screen's picture (the
    // window's own picture carries its canvas's deeper visual).
    uint32_t colour_at(const Node &n, int dx = -1, int dy = -1)
    {
        okra_test::Picture p;
        if (!okra_window::capture_screen(p)) {
            return 0xffffffff;
        }
        unsigned x = (unsigned)(dx < 0 ? n.cx() : n.x + dx);
        unsigned y = (unsigned)(dy < 0 ? n.cy() : n.y + dy);
        return x < p.width && y < p.height ? p.at(x, y) : 0xffffffff;
    }

    void type(const std::string &text)
    {
        okra_window::FocusLock focus;
        sh("xdotool windowfocus --sync " + id_ + " type --delay 150 '" + text + "' 2>&1");
        sh("xdotool windowfocus --sync " + id_ + " key --delay 150 Return 2>&1");
    }

private:
    void point_and_click(const Node &node, const std::string &click_args)
    {
        const Node n = where_it_rests(node);
        sh("xdotool mousemove " + std::to_string(n.cx()) + " " + std::to_string(n.cy())
           + " 2>&1");
        pause_ms(300);
        sh("xdotool click " + click_args + " 2>&1");
        pause_ms(500);
    }
    static std::vector<std::string> with_bus(const SessionBus &bus, std::vector<std::string> env)
    {
        env.insert(env.begin(),
                   {"NO_AT_BRIDGE=0", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
        return env;
    }
    static std::vector<std::string> with_defaults(std::vector<std::string> args)
    {
        std::vector<std::string> all{"-default", "-directory",
                                     okra_test::testdata("roms") + ":$$", "+confirmonexit",
                                     "-windowxpos", "0", "-windowypos", "0"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    const std::string &pid() const { return pid_; }

    const SessionBus &bus_;
    Okra okra_;
    std::string id_;
    std::string pid_;
};

bool is_label(const Node &n, const std::string &text)
{
    return n.role == "label" && n.name == text;
}

// "%7.0f%% cpu" and "%8.1f fps" as numbers; -1 when the text has another form.
double reading(const std::string &text, const char *unit, int width)
{
    std::string tail = std::string(unit);
    if (text.size() != (size_t)width + tail.size() || text.compare(width, tail.size(), tail) != 0) {
        return -1;
    }
    return atof(text.substr(0, (size_t)width).c_str());
}

class StatusBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("statusbar");
    }
    std::string dir_;
};

TEST_F(StatusBar, ShowsLedsSpeedAndFrameRateAndTheWarpLedTogglesWarp)
{
    SessionBus bus;
    Program p(bus, {});
    ASSERT_FALSE(p.window().empty()) << p.okra().log() << p.okra().err();
    Node warp, pause, shiftlock;
    ASSERT_TRUE(p.wait_for_name("drawing area", "warp: LED", warp)) << p.okra().err();
    for (const char *caption : {"warp:", "pause:", "shift-lock:"}) {
        Node n;
        EXPECT_TRUE(p.wait_for([&](const Node &x) { return is_label(x, caption); }, n, 2))
            << caption;
    }
    ASSERT_TRUE(p.wait_for_name("drawing area", "pause: LED", pause, 2));
    ASSERT_TRUE(p.wait_for_name("drawing area", "shift-lock: LED", shiftlock, 2));

    // Speed and frame rate settle near the machine's own after a few seconds.
    auto best = [&](const char *unit, int width, double target) {
        double closest = -1;
        for (int i = 0; i < 12; i++) {
            for (const Node &n : p.nodes()) {
                double v = n.role == "label" ? reading(n.name, unit, width) : -1;
                if (v >= 0 && (closest < 0 || std::abs(v - target) < std::abs(closest - target))) {
                    closest = v;
                }
            }
            pause_ms(500);
        }
        return closest;
    };
    EXPECT_NEAR(best("% cpu", 7, 100), 100, 10);
    EXPECT_NEAR(best(" fps", 8, 50.1), 50.1, 5);

    warp = p.where_it_rests(warp);
    pause = p.where_it_rests(pause);
    shiftlock = p.where_it_rests(shiftlock);
    EXPECT_EQ(p.colour_at(warp), 0x000000u);
    EXPECT_EQ(p.colour_at(pause), 0x000000u);
    p.click(warp);
    pause_ms(1000);
    EXPECT_EQ(p.colour_at(warp), 0x00ff00u);
    EXPECT_GT(best("% cpu", 7, 1000), 150) << "warp is on";
    EXPECT_EQ(p.colour_at(warp), 0x00ff00u) << "the refresh shows the real warp state";
    p.click(warp);
    pause_ms(1000);
    EXPECT_EQ(p.colour_at(warp), 0x000000u);
    // The shift-lock LED is no switch.
    p.click(shiftlock);
    EXPECT_EQ(p.colour_at(shiftlock), 0x000000u);
}

// Each press of a double click toggles the LED's switch once: the LED and
// what it switches are back as they were.
TEST_F(StatusBar, ADoubleClickOnASwitchingLedTogglesItTwice)
{
    SessionBus bus;
    Program p(bus, {});
    ASSERT_FALSE(p.window().empty()) << p.okra().log() << p.okra().err();
    for (const char *name : {"warp: LED", "pause: LED"}) {
        Node led;
        ASSERT_TRUE(p.wait_for_name("drawing area", name, led)) << p.okra().err();
        pause_ms(1000);
        led = p.where_it_rests(led);
        ASSERT_EQ(p.colour_at(led), 0x000000u) << name;
        p.double_click(led);
        pause_ms(1000);  // the speed refresh shows the real state
        EXPECT_EQ(p.colour_at(led), 0x000000u) << name;
    }
}

TEST_F(StatusBar, ShowsARowPerDriveUnitOfItsType)
{
    // Only the 1541 and 1571 have their DOS ROMs here: a dual unit (an IEEE-488
    // drive) cannot be shown.
    struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;   // unit labels of showing rows
        std::vector<std::string> hidden;
        const char *track;                // a track label's form, or none
    } cases[] = {
        {{}, {"8"}, {" 8:1", " 9:0", "9"}, " \\d\\d\\.\\d"},
        // A two-sided drive shows the side before the track.
        {{"-drive9type", "1571"}, {"8", "9"}, {" 9:1", "10:0"}, " [01]:\\d\\d\\.\\d"},
        {{"-drive8type", "0"}, {}, {"8", " 8:0", " 9:0"}, nullptr},
    };
    SessionBus bus;
    for (const auto &c : cases) {
        std::string name = c.args.empty() ? "defaults" : c.args[0] + " " + c.args[1];
        Program p(bus, c.args);
        ASSERT_FALSE(p.window().empty()) << name << p.okra().err();
        Node n;
        ASSERT_TRUE(p.wait_for([](const Node &x) { return is_label(x, "Tape:"); }, n)) << name;
        pause_ms(1500);
        std::set<std::string> labels;
        for (const Node &x : p.nodes()) {
            if (x.role == "label") {
                labels.insert(x.name);
            }
        }
        for (const auto &s : c.shown) {
            EXPECT_TRUE(labels.count(s)) << name << ": " << s;
        }
        for (const auto &s : c.hidden) {
            EXPECT_FALSE(labels.count(s)) << name << ": " << s;
        }
        if (c.track != nullptr) {
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const std::string &l) {
                return std::regex_match(l, std::regex(c.track));
            })) << name << ": " << c.track;
        }
    }
}

// A disk made by cc1541 with one program of `blocks` blocks of zeros (an
// empty BASIC program), named `name`.
std::string make_disk(const std::string &dir, const std::string &file, const std::string &name,
                      int blocks)
{
    std::string prg = dir + "/" + name + ".prg";
    std::string data("\x01\x08", 2);
    data.append((size_t)blocks * 254 - 2, '\0');
    okra_test::write_file(prg, data);
    std::string disk = dir + "/" + file;
    sh("cc1541 -q -n '" + name + "' -i 'ok' -f '" + name + "' -w '" + prg + "' '" + disk
       + "' 2>&1");
    return disk;
}

TEST_F(StatusBar, LoadFromTheTrueDriveLightsItsLedAndMovesTheHead)
{
    std::string disk = make_disk(dir_, "game.d64", "GAME", 60);
    SessionBus bus;
    Program p(bus, {"-drive8truedrive", "+autostart-warp", "-autostart", disk});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    Node led;
    ASSERT_TRUE(p.wait_for_name("drawing area", "Drive 8:0 LED", led)) << p.okra().err();
    led = p.where_it_rests(led);
    // The 1541-II's LED is green, the 1541's red: either lights.
    std::set<std::string> tracks;
    uint32_t brightest = 0;
    for (int i = 0; i < 60 && (brightest < 0x80 || tracks.size() < 2); i++) {
        uint32_t c = p.colour_at(led);
        brightest = std::max({brightest, (c >> 16) & 0xff, (c >> 8) & 0xff});
        for (const Node &n : p.nodes()) {
            if (n.role == "label" && std::regex_match(n.name, std::regex(" [ 0-9]\\d\\.\\d"))) {
                tracks.insert(n.name);
            }
        }
        pause_ms(250);
    }
    EXPECT_GE(brightest, 0x80u) << "the LED lit during the load";
    EXPECT_GE(tracks.size(), 2u) << "the head moved off the directory track";
}

TEST_F(StatusBar, DrivePopupListsTheFliplistAndStepsToTheChosenImage)
{
    std::string list = "; Okra fliplist file\nUNIT 8\n";
    for (const char *name : {"one", "two", "three"}) {
        make_disk(dir_, std::string(name) + ".d64", name, 1);
        list += dir_ + "/" + name + ".d64\n";
    }
    okra_test::write_file(dir_ + "/disks.ofl", list);
    SessionBus bus;
    Program p(bus, {"-flipname", dir_ + "/disks.ofl", "-8", dir_ + "/one.d64"});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    Node row;
    ASSERT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "8"); }, row))
        << p.okra().err();
    p.click(row);
    Node next, third;
    ASSERT_TRUE(p.wait_for_name("menu item", "Next: two.d64", next, 5));
    for (const char *entry : {"one.d64", "two.d64"}) {
        Node n;
        EXPECT_TRUE(p.wait_for_name("menu item", entry, n, 2)) << entry;
    }
    ASSERT_TRUE(p.wait_for_name("menu item", "three.d64", third, 2));
    p.click(third);
    Node message;
    EXPECT_TRUE(p.wait_for(
        [&](const Node &n) {
            return is_label(n, "Fliplist: attached image to drive 0, unit 8: " + dir_
                                   + "/three.d64");
        },
        message, 5));
    // The ring now starts at the third image.
    p.click(row);
    Node n;
    EXPECT_TRUE(p.wait_for_name("menu item", "Next: one.d64", n, 5));
    sh("xdotool key Escape 2>&1");
}

// A TAP of `seconds` of short pulses: noise the KERNAL searches through.
std::string make_tape(const std::string &dir, int seconds)
{
    std::string tap = "C64-TAPE-RAW";
    tap += std::string("\x01\0\0\0", 4);
    uint32_t n = (uint32_t)seconds * 985248 / (0x30 * 8);
    for (int i = 0; i < 4; i++) {
        tap += (char)(n >> (8 * i));
    }
    tap.append(n, '\x30');
    std::string path = dir + "/noise.tap";
    okra_test::write_file(path, tap);
    return path;
}

TEST_F(StatusBar, TapeCounterCountsWhilePlaying)
{
    SessionBus bus;
    Program p(bus, {"-1", make_tape(dir_, 120)});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    Node counter, indicator;
    ASSERT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "000"); }, counter))
        << p.okra().err();
    ASSERT_TRUE(p.wait_for_name("drawing area", "Tape indicator", indicator, 2));
    counter = p.where_it_rests(counter);
    indicator = p.where_it_rests(indicator);
    // The motor square shows beside the button symbol, near its corner.
    EXPECT_EQ(p.colour_at(indicator, 3, 3), 0x808080u) << "motor off";
    pause_ms(3000);  // READY.
    p.type("load");
    pause_ms(1500);
    p.click(counter);
    Node play;
    ASSERT_TRUE(p.wait_for_name("menu item", "Play", play, 5));
    p.click(play);
    Node moved;
    EXPECT_TRUE(p.wait_for(
        [&](const Node &n) {
            return n.role == "label" && n.x == counter.x && n.y == counter.y
                   && std::regex_match(n.name, std::regex("0\\d\\d")) && n.name != "000";
        },
        moved, 40));
    EXPECT_EQ(p.colour_at(indicator, 3, 3), 0x00bf00u) << "motor on";
}

TEST_F(StatusBar, DatasettePopupGreysTheDeckWhileThePortHoldsAnotherDevice)
{
    struct {
        const char *device;
        bool sensitive;
    } cases[] = {{"1", true}, {"2", false}};
    SessionBus bus;
    for (const auto &c : cases) {
        Program p(bus, {"-tapeport1device", c.device});
        ASSERT_FALSE(p.window().empty()) << p.okra().err();
        Node tape;
        ASSERT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "Tape:"); }, tape));
        p.click(tape);
        Node attach;
        ASSERT_TRUE(p.wait_for_name("menu item", "Attach tape image ...", attach, 5)) << c.device;
        EXPECT_TRUE(attach.sensitive);
        for (const char *item : {"Stop", "Play", "Forward", "Rewind", "Record", "Reset",
                                 "Reset Counter"}) {
            Node n;
            ASSERT_TRUE(p.wait_for_name("menu item", item, n, 2)) << item;
            EXPECT_EQ(n.sensitive, c.sensitive) << c.device << " " << item;
        }
        sh("xdotool key Escape 2>&1");
    }
}

// "Swap joysticks" in the joystick popup shows whether the ports are swapped,
// after a swap from the popup itself and after one from the keyboard
// (the action's hotkey); the ports' devices are swapped with it.
TEST_F(StatusBar, JoystickPopupShowsWhetherThePortsAreSwapped)
{
    struct {
        const char *swap;  // "popup", "key" or nullptr for none
        bool swapped;
    } steps[] = {{nullptr, false}, {"popup", true}, {"key", false}, {"key", true},
                 {"popup", false}, {"key", true}};
    SessionBus bus;
    const std::string config = dir_ + "/okrarc";
    Program p(bus, {"-joydev1", "0", "-joydev2", "2", "-config", config, "-saveres"});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    Node opener;
    ASSERT_TRUE(p.wait_for([](const Node &n) { return n.role == "drawing area"
                                                   && n.name == "Joystick port 2"; },
                           opener));
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.swap != nullptr ? s.swap : "start") + (s.swapped ? " on" : " off"));
        Node item;
        if (s.swap != nullptr && std::string(s.swap) == "key") {
            okra_window::FocusLock focus;
            sh("xdotool windowfocus --sync " + p.window() + " key --delay 150 alt+j 2>&1");
            pause_ms(500);
        } else if (s.swap != nullptr) {
            p.click(opener);
            ASSERT_TRUE(p.wait_for_name("check menu item", "Swap joysticks", item, 5));
            p.click(item);
        }
        p.click(opener);
        ASSERT_TRUE(p.wait_for_name("check menu item", "Swap joysticks", item, 5));
        EXPECT_EQ(item.checked, s.swapped);
        sh("xdotool key Escape 2>&1");
        ASSERT_TRUE(p.wait_gone("check menu item", "Swap joysticks", 5));
    }
    // Swapped at the end: the settings file keeps the ports' devices swapped.
    okra_window::close_window(p.window());
    ASSERT_EQ(p.okra().wait(30), 0) << p.okra().err();
    std::string saved = okra_test::read_file(config);
    EXPECT_NE(saved.find("JoyDevice1=2\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("JoyDevice2=0\n"), std::string::npos) << saved;
}

// The "Configure" items of the popups open the settings window at the page
// of what the popup is about; the attach items show their hotkeys.
TEST_F(StatusBar, PopupConfigureItemsOpenTheirSettingsPage)
{
    struct {
        const char *opener;  // a label, or the name of a drawing area
        const char *item;
        const char *title;
        const char *attach;  // an item showing the hotkey of its action, and that key
        const char *keys;
    } cases[] = {
        {"8", "Configure drives ...", "C64 settings :: Peripheral devices :: Drive",
         "Attach disk to drive #8...", "<Alt>8"},
        {"Tape:", "Configure tapeport devices ...",
         "C64 settings :: Peripheral devices :: Tape port devices", "Attach tape image ...", "<Alt>t"},
        {"Joystick port 2", "Configure joysticks ...", "C64 settings :: Input devices :: Joystick",
         nullptr, nullptr},
    };
    SessionBus bus;
    Program p(bus, {});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    for (const auto &c : cases) {
        Node opener, item;
        ASSERT_TRUE(p.wait_for(
            [&](const Node &n) {
                return (n.role == "label" || n.role == "drawing area") && n.name == c.opener;
            },
            opener))
            << c.opener;
        p.click(opener);
        ASSERT_TRUE(p.wait_for_name("menu item", c.item, item, 5)) << c.item;
        if (c.attach != nullptr) {
            // The attach item shows the hotkey of its action.
            Node attach;
            ASSERT_TRUE(p.wait_for_name("menu item", c.attach, attach, 2)) << c.attach;
            EXPECT_NE(attach.keys.find(c.keys), std::string::npos) << c.attach << ": " << attach.keys;
        }
        p.click(item);
        std::string id;
        for (int i = 0; i < 50 && id.empty(); i++) {
            pause_ms(200);
            id = sh(std::string("xdotool search --all --onlyvisible --name '^") + c.title
                    + "$' 2>/dev/null | head -1 | tr -d '\\n'");
        }
        ASSERT_FALSE(id.empty()) << c.title;
        Node close;
        ASSERT_TRUE(p.wait_for_name("push button", "Close", close, 5));
        p.click(close);
        for (int i = 0; i < 50 && !id.empty(); i++) {
            pause_ms(200);
            id = sh("xdotool search --all --onlyvisible --name '^C64 settings' 2>/dev/null");
        }
        EXPECT_TRUE(id.empty()) << "the settings window stayed open";
    }
}

// 10 SYS2061, then a JAM at $080D.
std::string make_jam_program(const std::string &dir)
{
    const unsigned char prg[] = {0x01, 0x08, 0x0b, 0x08, 0x0a, 0x00, 0x9e, '2', '0',
                                 '6',  '1',  0x00, 0x00, 0x00, 0x02};
    std::string path = dir + "/jam.prg";
    okra_test::write_file(path, std::string(reinterpret_cast<const char *>(prg), sizeof prg));
    return path;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

std::string question_window()
{
    for (int i = 0; i < 100; i++) {
        std::string id = sh("xdotool search --all --onlyvisible --name '^D.OH!$' 2>/dev/null | "
                            "head -1 | tr -d '\\n'");
        if (!id.empty()) {
            return id;
        }
        pause_ms(200);
    }
    return "";
}

// A JAM of the drive's CPU, answered by going on, stays in the message line
// until the drive is reset from its popup.
TEST_F(StatusBar, DriveJamShowsInTheMessageLineUntilTheDriveIsReset)
{
    SessionBus bus;
    Program p(bus, {"-jamaction", "1"});
    ASSERT_FALSE(p.window().empty()) << p.okra().err();
    Node row;
    ASSERT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "8"); }, row)) << p.okra().err();
    pause_ms(3000);  // READY.
    // A JAM written into the drive's RAM at $0500 and run there.
    p.type("open15,8,15:print#15,\"m-w\"chr$(0)chr$(5)chr$(1)chr$(2)");
    pause_ms(1000);
    p.type("print#15,\"m-e\"chr$(0)chr$(5)");
    Node message;
    ASSERT_TRUE(p.wait_for(
        [](const Node &n) {
            return n.role == "label" && n.name.find("(8) CPU: JAM at $0500") != n.name.npos;
        },
        message, 20))
        << p.okra().log();
    pause_ms(6000);
    Node still;
    EXPECT_TRUE(p.wait_for([&](const Node &n) { return is_label(n, message.name); }, still, 2))
        << "the drive's JAM faded";
    p.click(row);
    Node reset;
    ASSERT_TRUE(p.wait_for_name("menu item", "Reset drive #8", reset, 5));
    p.click(reset);
    pause_ms(1500);
    Node gone;
    EXPECT_FALSE(p.wait_for([&](const Node &n) { return is_label(n, message.name); }, gone, 2))
        << "the message line kept the JAM after the drive's reset";
    EXPECT_TRUE(p.okra().running()) << p.okra().err();
}

TEST_F(StatusBar, JamQuestionAnswersWithTheButtonPressed)
{
    enum Expect { RUNS_ON_JAMMED, MONITOR, RESET };
    struct {
        const char *button;  // none: closed by the window manager
        Expect expect;
    } cases[] = {{"Continue", RUNS_ON_JAMMED},
                 {nullptr, RUNS_ON_JAMMED},
                 {"Activate monitor", MONITOR},
                 {"Reset machine CPU", RESET}};
    std::string prg = make_jam_program(dir_);
    SessionBus bus;
    for (const auto &c : cases) {
        std::string name = c.button != nullptr ? c.button : "closed";
        // The accessibility bridge reads the question's widgets while the modal
        // loop builds them and logs an Atk critical of its own: not fatal here.
        Program p(bus, {"-jamaction", "0", "-autostart", prg}, {"G_DEBUG="});
        ASSERT_FALSE(p.window().empty()) << name << p.okra().err();
        std::string dialog = question_window();
        ASSERT_FALSE(dialog.empty()) << name << p.okra().log();
        Node text;
        EXPECT_TRUE(p.wait_for(
            [](const Node &n) { return n.role == "label" && n.name.find("JAM at $080D") != n.name.npos; },
            text, 5))
            << name;
        size_t resets = count(p.okra().log(), "Main CPU: RESET.");
        pause_ms(500);
        if (c.button != nullptr) {
            Node button;
            ASSERT_TRUE(p.wait_for_name("push button", c.button, button, 5)) << name;
            p.click(button);
        } else {
            okra_window::close_window(dialog);
        }
        pause_ms(2000);
        std::string log = p.okra().log();
        switch (c.expect) {
        case RUNS_ON_JAMMED: {
            Node message;
            EXPECT_TRUE(p.wait_for(
                [](const Node &n) { return is_label(n, "   Main CPU: JAM at $080D   "); }, message,
                5))
                << name << ": the message line keeps the JAM";
            EXPECT_EQ(count(log, "Main CPU: RESET."), resets) << name;
            break;
        }
        case MONITOR:
            EXPECT_FALSE(p.okra().window("OKRA monitor", 20).empty()) << name;
            break;
        case RESET:
            EXPECT_EQ(count(log, "Main CPU: RESET."), resets + 1) << name << log;
            break;
        }
        EXPECT_TRUE(p.okra().running()) << name << p.okra().err();
    }
}

}  // namespace

namespace {

TEST_F(StatusBar, KeyboardDebugRowShowsKeysAndLogsThemOnlyAtDebugLevel)
{
    struct {
        std::vector<std::string> args;
        bool logged;
    } cases[] = {{{"-kbdstatusbar"}, false}, {{"-kbdstatusbar", "-debug"}, true}};
    SessionBus bus;
    for (const auto &c : cases) {
        Program p(bus, c.args);
        ASSERT_FALSE(p.window().empty()) << p.okra().err();
        Node title;
        ASSERT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "KBD debug:"); }, title));
        pause_ms(2000);
        {
            okra_window::FocusLock focus;
            sh("xdotool windowfocus --sync " + p.window() + " key --delay 150 a 2>&1");
        }
        Node row;
        EXPECT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "release"); }, row, 5))
            << "the newest line is the key's release";
        EXPECT_TRUE(p.wait_for([](const Node &n) { return is_label(n, "   97/0x0061  0x00000026"); },
                               row, 2));
        pause_ms(500);
        bool logged = p.okra().log().find("/0x0061") != std::string::npos;
        EXPECT_EQ(logged, c.logged) << c.args.size();
    }
}

}  // namespace
