// The program's main window under the test's X display: picture, keys,
// geometry and closing. Every test here skips without a display.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/private_display.h"
#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Okra;

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
    }
};

// The options that make the window's picture the frame scaled by exactly 2.
// The ROMs, and the data folder for the keymaps.
std::string rom_path()
{
    return okra_test::testdata("roms") + ":$$";
}

// Tests run side by side on one display, and xwd reads what the screen
// shows: every test that captures its window gets a place of its own.
std::vector<std::string> place(int x, int y)
{
    return {"-windowxpos", std::to_string(x), "-windowypos", std::to_string(y)};
}

// The options that make the window's picture the frame pixel for pixel.
std::vector<std::string> exact_picture(int x, int y, std::vector<std::string> extra = {})
{
    std::vector<std::string> args{"-default", "-directory", rom_path(), "-VICIIaspectmode", "0",
                                  "-VICIIglfilter", "0", "-VICIIfilter", "0", "+VICIIdsize",
                                  "-windowwidth", "384", "-windowheight", "272",
                                  "+confirmonexit"};
    std::vector<std::string> at = place(x, y);
    args.insert(args.end(), at.begin(), at.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

okra_test::ScreenText console_screen(std::vector<std::string> extra = {})
{
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-VICIIfilter", "0", "-warp",
                                  "-limitcycles", "3000000", "-exitscreenshot", shot};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = okra_test::run_okra(args);
    okra_test::Picture p;
    okra_test::ScreenText text;
    EXPECT_TRUE(okra_test::load_png(shot, p)) << r.out;
    EXPECT_TRUE(okra_test::read_screen_text(p, okra_window::chargen(), text));
    return text;
}

void expect_same_screen(const okra_test::ScreenText &window, const okra_test::ScreenText &console)
{
    EXPECT_EQ(window.rows, console.rows);
    EXPECT_EQ(window.border, console.border);
    EXPECT_EQ(window.background, console.background);
    EXPECT_EQ(window.left, console.left);
    EXPECT_EQ(window.top, console.top);
}

TEST_F(Window, OpensWithTheBootScreenAndClosesWithStatusZero)
{
    Okra okra(exact_picture(0, 0));
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    ASSERT_TRUE(okra_window::wait_for_text(id, "READY.", 1, screen)) << okra.log();
    expect_same_screen(screen, console_screen());
    std::string log = okra.log();
    EXPECT_NE(log.find("Chip 'VICII' using GTK3 backend 'OpenGL'."), std::string::npos) << log;
    EXPECT_NE(log.find("Obtained OpenGL"), std::string::npos);

    okra_window::close_window(id);
    EXPECT_EQ(okra.wait(), 0) << okra.log();
}

TEST_F(Window, MirroredPicturesReadBackAfterMirroring)
{
    struct {
        const char *option;
        okra_test::Picture (*undo)(const okra_test::Picture &);
    } cases[] = {{"-VICIIflipx", okra_window::mirror_x}, {"-VICIIflipy", okra_window::mirror_y}};
    okra_test::ScreenText want = console_screen();
    for (const auto &c : cases) {
        Okra okra(exact_picture(400, 0, {c.option}));
        std::string id = okra.window();
        ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
        okra_test::ScreenText screen;
        EXPECT_TRUE(okra_window::wait_for_text(id, "READY.", 1, screen, 60, c.undo)) << c.option;
        EXPECT_EQ(screen.rows, want.rows) << c.option;
    }
}

TEST_F(Window, LegacyContextShowsTheSamePicture)
{
    Okra okra(exact_picture(800, 0), {"MESA_GL_VERSION_OVERRIDE=3.1"});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    ASSERT_TRUE(okra_window::wait_for_text(id, "READY.", 1, screen)) << okra.log();
    expect_same_screen(screen, console_screen());
    EXPECT_NE(okra.log().find("Failed to obtain an OpenGL 3.2 context, requesting a legacy context"),
              std::string::npos)
        << okra.log();
}

TEST_F(Window, TrueAspectInAWideWindowAddsGreyBars)
{
    Okra okra({"-default", "-directory", okra_test::testdata("roms"), "-VICIIaspectmode", "2",
               "+VICIIdsize", "-windowwidth", "600", "-windowheight", "272", "+confirmonexit",
               "-windowxpos", "0", "-windowypos", "300"});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    okra_test::Picture p;
    bool bars = false;
    for (int i = 0; i < 120 && !bars; i++) {
        if (okra_window::capture(id, p) && p.width >= 600) {
            uint32_t edge = p.at(2, p.height / 2);
            uint32_t middle = p.at(p.width / 2, p.height / 2);
            bars = (edge == 0x7f7f7f || edge == 0x808080) && middle != edge;
        }
        usleep(250000);
    }
    EXPECT_TRUE(bars) << "left edge " << std::hex << p.at(2, p.height / 2);
}

// The rows of a screen from the first "READY." on, without it, without the
// trailing blanks and without the empty rows.
std::vector<std::string> rows_after_ready(const okra_test::ScreenText &screen)
{
    std::vector<std::string> rows;
    bool ready = false;
    for (std::string row : screen.rows) {
        row.erase(row.find_last_not_of(' ') + 1);
        if (ready && !row.empty()) {
            rows.push_back(row);
        }
        ready = ready || row == "READY.";
    }
    return rows;
}

// Points DISPLAY (for xdotool and xwd too) at another server while it lives;
// the test display is DISPLAY again afterwards.
class DisplayFor {
public:
    explicit DisplayFor(const std::string &display)
    {
        const char *was = getenv("DISPLAY");
        saved_ = was != nullptr ? was : "";
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayFor()
    {
        setenv("DISPLAY", saved_.c_str(), 1);
    }
    DisplayFor(const DisplayFor &) = delete;
    DisplayFor &operator=(const DisplayFor &) = delete;

private:
    std::string saved_;
};

// Keys typed on the shared display can meet another program's window or a
// modifier an earlier test left pressed: the typing tests have an X server of
// their own, and start with BASIC's READY. on it.
class Typing : public Window {
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped()) {
            return;
        }
        okra_window::PrivateXServer &x = okra_window::private_x_server();
        if (!x.available()) {
            GTEST_SKIP() << "no Xvfb for a private server";
        }
        display_.emplace(x.display());
        okra_.emplace(exact_picture(0, 0), std::vector<std::string>{"DISPLAY=" + x.display()});
        id_ = okra_->window();
        ASSERT_FALSE(id_.empty()) << okra_->log() << okra_->err();
        ASSERT_TRUE(okra_window::wait_for_text(id_, "READY.", 1, screen_));
    }
    void TearDown() override
    {
        okra_.reset();
        display_.reset();
    }
    std::optional<DisplayFor> display_;
    std::optional<Okra> okra_;
    std::string id_;
    okra_test::ScreenText screen_;
};

// The keys come as a quick typist's press and release pairs, without waiting
// for the machine to echo them and without trying one again: every character
// and every RETURN must come out on the screen.
TEST_F(Typing, TypedKeysReachBasic)
{
    // A key is pressed and released at once, 80 ms (typed text) or 40 ms
    // (named keys) after the one before it. A real newline in the text is a
    // RETURN; "type" takes every word after it as text, so each is a command
    // of its own.
    std::string out = okra_window::sh(
        "xdotool windowfocus --sync " + id_ + " 2>&1;"
        " xdotool type --delay 80 'rem abcdefghijklmnopqrstuvwxyz\n' 2>&1;"
        " xdotool key --delay 40 p r i n t 6 asterisk 7 Return 2>&1;"
        " xdotool type --delay 80 'rem mississippi\nprint\"hello\"\n' 2>&1");
    const std::vector<std::string> expected = {
        "REM ABCDEFGHIJKLMNOPQRSTUVWXYZ", "READY.", "PRINT6*7", " 42", "READY.",
        "REM MISSISSIPPI", "READY.", "PRINT\"HELLO\"", "HELLO", "READY.",
    };
    std::vector<std::string> rows;
    for (int i = 0; i < 60 * 4 && rows != expected; i++) {
        okra_test::Picture p;
        if (okra_window::capture(id_, p)
            && okra_test::read_screen_text(p, okra_window::chargen(), screen_)) {
            rows = rows_after_ready(screen_);
        }
        if (rows != expected) {
            usleep(250 * 1000);
        }
    }
    std::string shown;
    for (const std::string &row : screen_.rows) {
        shown += row + "\n";
    }
    EXPECT_EQ(rows, expected) << shown << out << okra_->log();
}

// Pausing, advancing twenty frames and going on leaves nothing behind that
// holds back the keys typed next: a person types two letters and pauses
// again a moment later, and the paused screen shows them. The hotkeys'
// modifiers and the clears that each hotkey sends stay out of the way.
TEST_F(Typing, KeysTypedAfterAdvancingFramesReachTheMachineAtOnce)
{
    std::string out = okra_window::sh(
        "xdotool windowfocus --sync " + id_ + " key alt+p 2>&1; sleep 0.5;"
        " for i in $(seq 20); do xdotool key alt+shift+p 2>&1; sleep 0.1; done;"
        " xdotool key alt+p 2>&1; xdotool type --delay 60 ij 2>&1;"
        " sleep 1; xdotool key alt+p 2>&1");
    EXPECT_TRUE(okra_window::wait_for_text(id_, "IJ", 1, screen_, 5)) << out << okra_->log();
}

// The numeric keypad is control port 2's joystick by default: a held KP_8
// pulls $DC00 bit 0 (up) low in a BASIC loop that prints the port. The
// keypad keys may switch the server's Num Lock, so this runs on an X server
// of its own.
TEST_F(Window, KeypadKeySetMovesThePort2Joystick)
{
    okra_window::PrivateXServer &x = okra_window::private_x_server();
    if (!x.available()) {
        GTEST_SKIP() << "no Xvfb for a private server";
    }
    DisplayFor display(x.display());
    Okra okra(exact_picture(0, 0, {"-keybuf", "10 printpeek(56320)and31:goto10\\nrun\\n"}),
              {"DISPLAY=" + x.display()});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    ASSERT_TRUE(okra_window::wait_for_text(id, " 31", 1, screen)) << okra.log();
    // One press, held (many frames) until the loop has printed the port with
    // the key down.
    std::string out = okra_window::sh("xdotool windowfocus --sync " + id + " keydown KP_8 2>&1");
    bool seen = okra_window::wait_for_text(id, " 30", 1, screen, 20);
    out += okra_window::sh("xdotool keyup KP_8 2>&1");
    EXPECT_TRUE(seen) << out;
    EXPECT_TRUE(okra_window::wait_for_text(id, " 31", 1, screen, 20)) << "released";
}

// The number a row of the BASIC loops below shows; -1 for no number.
int row_number(const std::string &row)
{
    size_t i = row.find_first_not_of(' ');
    if (i == std::string::npos || i == 0 || !isdigit((unsigned char)row[i])) {
        return -1;
    }
    return atoi(row.c_str() + i);
}

// With the grab on, relative motion of the host pointer moves the 1351 on
// control port 1: pot X ($D419) leaves its rest value. The grab takes the
// pointer from every other window, so this runs on an X server of its own.
TEST_F(Window, GrabbedPointerMovesThe1351)
{
    okra_window::PrivateXServer &x = okra_window::private_x_server();
    if (!x.available()) {
        GTEST_SKIP() << "no Xvfb for a private server";
    }
    DisplayFor display(x.display());
    Okra okra(exact_picture(0, 0, {"-controlport1device", "1351", "-mouse", "-keybuf",
                                   "10 printpeek(54297):goto10\\nrun\\n"}),
              {"DISPLAY=" + x.display()});
    std::string id = okra.window("OKRA (C64) (Use .+ to disable mouse grab)");
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    auto at_rest = [](const std::string &row) { int v = row_number(row); return v == 64 || v == 65; };
    ASSERT_TRUE(okra_window::wait_for_row(id, at_rest, 1, screen)) << okra.log();
    std::string out;
    auto moved = [](const std::string &row) { int v = row_number(row); return v >= 0 && v != 64 && v != 65; };
    // One move at a person's pace, once the window has the pointer.
    out += okra_window::sh("xdotool windowfocus --sync " + id + " mousemove --window " + id
                           + " 192 136 sleep 0.5 mousemove_relative -- 10 0 2>&1");
    EXPECT_TRUE(okra_window::wait_for_row(id, moved, 1, screen, 20)) << out;
}

// A light pen on port 1 follows the pointer over the picture: $D013 holds
// half the beam's X, so a pointer further right reads more.
TEST_F(Window, LightPenFollowsThePointer)
{
    Okra okra(exact_picture(430, 620, {"-controlport1device", "lpup", "-keybuf",
                                       "10 printpeek(53267):goto10\\nrun\\n"}));
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    ASSERT_TRUE(okra_window::wait_for_row(id, [](const std::string &r) { return row_number(r) >= 0; },
                                          1, screen))
        << okra.log();
    okra_window::FocusLock lock;
    int readings[2] = {-1, -1};
    const int xs[2] = {100, 200};
    std::string out;
    for (int k = 0; k < 2; k++) {
        out += okra_window::sh("xdotool mousemove --window " + id + " " + std::to_string(xs[k])
                               + " 150 mousedown 1 mousedown 3 sleep 0.5 2>&1");
        // The rows printed while the button was held.
        okra_test::Picture p;
        ASSERT_TRUE(okra_window::capture(id, p));
        ASSERT_TRUE(okra_test::read_screen_text(p, okra_window::chargen(), screen));
        for (const std::string &row : screen.rows) {
            if (row_number(row) > 0) {
                readings[k] = row_number(row);
            }
        }
        out += okra_window::sh("xdotool mouseup 1 mouseup 3 2>&1");
    }
    EXPECT_GT(readings[0], 0) << out;
    // 50 more when the picture is drawn 1:1; a window still settling its size
    // scales the step, so only the direction is held to.
    EXPECT_GT(readings[1] - readings[0], 20) << readings[0] << " " << readings[1] << out;
}

TEST_F(Window, GeometryOptionsPlaceTheWindow)
{
    // 0x14 is 20: the numbers take any base.
    Okra okra({"-default", "-directory", okra_test::testdata("roms"), "+VICIIdsize", "-windowxpos", "0x14",
               "-windowypos", "620", "-windowwidth", "400", "-windowheight", "300",
               "+confirmonexit"});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    std::string info;
    for (int i = 0; i < 40; i++) {
        info = okra_window::sh("xwininfo -id " + id);
        if (info.find("Width: 400") != std::string::npos) {
            break;
        }
        usleep(250000);
    }
    EXPECT_NE(info.find("Absolute upper-left X:  20"), std::string::npos) << info << okra.log() << okra.err();
    EXPECT_NE(info.find("Absolute upper-left Y:  620"), std::string::npos) << info;
    EXPECT_NE(info.find("Width: 400"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 300"), std::string::npos) << info;
}

TEST_F(Window, SaveresKeepsTheWindowGeometry)
{
    std::string config = okra_test::make_temp_dir("cfg");
    Okra okra({"-default", "-directory", okra_test::testdata("roms"), "+VICIIdsize",
               "-windowwidth", "400", "-windowheight", "300", "-windowxpos", "450", "-windowypos", "620",
               "+confirmonexit", "-saveres"},
              {"XDG_CONFIG_HOME=" + config});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_test::ScreenText screen;
    okra_window::close_window(id);
    ASSERT_EQ(okra.wait(), 0) << okra.log();
    std::string saved = okra_test::read_file(config + "/okra/okrarc");
    EXPECT_NE(saved.find("Window0Width=400"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Window0Height=300"), std::string::npos) << saved;
}

// The number after `label` in xwininfo's report, or -1.
int xwininfo_value(const std::string &report, const std::string &label)
{
    size_t at = report.find(label);
    return at == std::string::npos ? -1 : atoi(report.c_str() + at + label.size());
}

// On a 1024x768 screen each file chooser of the attach hotkeys lies wholly
// on the screen, so that its sidebar, its file type filter and its buttons
// can be reached.
TEST_F(Window, FileChoosersFitASmallScreen)
{
    okra_window::ScreenOfSize small("1024x768x24");
    if (!small.available()) {
        GTEST_SKIP() << "no Xvfb for a small screen";
    }
    Okra okra({"-default", "-directory", rom_path(), "-sounddev", "dummy", "+confirmonexit"},
              {"DISPLAY=" + small.display()});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    const struct {
        const char *key;
        const char *title;
    } choosers[] = {
        {"alt+8", "Attach a disk image"},
        {"alt+a", "Smart-attach a file"},
        {"alt+t", "Attach a tape image to port #1"},
        {"alt+shift+c", "Attach a cartridge image"},
    };
    for (const auto &c : choosers) {
        okra_window::sh("xdotool windowfocus --sync " + id + " key " + c.key + " 2>&1");
        std::string dialog = okra.window(c.title, 20);
        ASSERT_FALSE(dialog.empty()) << c.title;
        sleep(1);  // the chooser sets its size once its preview is in
        std::string report = okra_window::sh("xwininfo -id " + dialog + " 2>&1");
        int x = xwininfo_value(report, "Absolute upper-left X:");
        int y = xwininfo_value(report, "Absolute upper-left Y:");
        int w = xwininfo_value(report, "Width:");
        int h = xwininfo_value(report, "Height:");
        EXPECT_GE(x, 0) << c.title << "\n" << report;
        EXPECT_GE(y, 0) << c.title << "\n" << report;
        EXPECT_LE(x + w, 1024) << c.title << "\n" << report;
        EXPECT_LE(y + h, 768) << c.title << "\n" << report;
        okra_window::sh("xdotool windowfocus --sync " + dialog + " key Escape 2>&1");
        for (int i = 0; i < 20 && !okra.window(c.title, 1).empty(); i++) {
            usleep(250 * 1000);  // closing
        }
    }
}

// The picture turned back, without the bars above and below it.
okra_test::Picture turned_back_without_bars(const okra_test::Picture &p)
{
    okra_test::Picture t = okra_window::turn_back_clockwise(p);
    auto bar = [&](unsigned y) {
        for (unsigned x = 0; x < t.width; x++) {
            if (t.at(x, y) != t.at(0, 0)) {
                return false;
            }
        }
        return true;
    };
    unsigned top = 0, bottom = t.height;
    while (top < bottom && bar(top)) {
        ++top;
    }
    while (bottom > top && bar(bottom - 1)) {
        --bottom;
    }
    okra_test::Picture out;
    out.width = t.width;
    out.height = bottom - top;
    out.pixels.assign(t.pixels.begin() + (ptrdiff_t)top * t.width,
                      t.pixels.begin() + (ptrdiff_t)bottom * t.width);
    return out;
}

// Resizes the main window so that its picture area is 384 x 384.
void square_picture_area(const std::string &id)
{
    std::smatch m;
    for (int i = 0; i < 40; i++) {
        std::string tree = okra_window::sh("xwininfo -tree -id " + id + " 2>&1");
        static const std::regex child(R"(\(\)\s+(\d+)x(\d+)\+0\+\d+)");
        if (std::regex_search(tree, m, child) && std::stoi(m[1]) == 384 && std::stoi(m[2]) == 384) {
            return;
        }
        if (!m.empty()) {
            int height = xwininfo_value(okra_window::sh("xwininfo -id " + id + " 2>&1"), "Height:");
            int wanted = height + 384 - std::stoi(m[2]);
            okra_window::sh("xdotool windowsize " + id + " 384 " + std::to_string(wanted) + " 2>&1");
        }
        usleep(250 * 1000);
    }
}

// "Rotate 90 degrees clockwise": both drawing paths turn the picture the
// same way, the top of the screen to the right. With the custom aspect 1.0 a
// square window shows the turned frame pixel for pixel between grey bars.
TEST_F(Window, RotatedPictureTurnsClockwiseOnBothPaths)
{
    const struct {
        const char *path;
        std::vector<std::string> env;
    } cases[] = {{"core", {}}, {"legacy", {"MESA_GL_VERSION_OVERRIDE=3.1"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        okra_window::ScreenOfSize screen("1024x768x24");
        if (!screen.available()) {
            GTEST_SKIP() << "no Xvfb for a screen of its own";
        }
        std::vector<std::string> env = c.env;
        env.push_back("DISPLAY=" + screen.display());
        Okra okra({"-default", "-directory", rom_path(), "-VICIIaspectmode", "1",
                   "-VICIIaspect", "1.0", "-VICIIglfilter", "0", "-VICIIfilter", "0",
                   "+VICIIdsize", "-VICIIrotate", "+confirmonexit", "-sounddev", "dummy", "-windowxpos", "0", "-windowypos", "0"},
                  env);
        std::string id = okra.window();
        ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
        square_picture_area(id);
        okra_test::ScreenText shown;
        EXPECT_TRUE(okra_window::wait_for_text(id, "READY.", 1, shown, 60,
                                               turned_back_without_bars))
            << okra.log();
    }
}

TEST_F(Window, ConfirmOnExitAsksAndTheMachineRunsOn)
{
    Okra okra({"-default", "-directory", okra_test::testdata("roms"), "-confirmonexit",
               "+VICIIdsize", "-windowxpos", "880", "-windowypos", "620"});
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    okra_window::close_window(id);
    std::string question = okra.window("Exit OKRA", 30);
    EXPECT_FALSE(question.empty()) << "no confirmation dialog";
    EXPECT_TRUE(okra.running());
    EXPECT_EQ(okra.wait(2), -1) << "the program must not end before the answer";
}

TEST_F(Window, TerminationSignalEndsTheProgramFromTheToolkitLoop)
{
    Okra okra({"-default", "-directory", okra_test::testdata("roms"), "-confirmonexit",
               "+VICIIdsize", "-windowxpos", "450", "-windowypos", "620"});
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    okra.signal(SIGTERM);
    EXPECT_EQ(okra.wait(), 0) << okra.log();
}

TEST(WindowWithoutDisplay, EndsWithTheToolkitsMessageAndWritesNothing)
{
    std::string config = okra_test::make_temp_dir("cfg");
    Okra okra({"-default", "-saveres"}, {"DISPLAY=", "XDG_CONFIG_HOME=" + config});
    int status = okra.wait();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(okra.err().find("cannot open display"), std::string::npos) << okra.err();
    EXPECT_FALSE(okra_test::file_exists(config + "/okra/okrarc"));
}

}  // namespace
