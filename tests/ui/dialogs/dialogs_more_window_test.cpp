// More of the media dialogs and the status bar as a person uses them: the
// tape and smart-attach choosers, a pause kept across the media dialog, a
// dual drive unit's rows and the drive row's directory popup. The real
// program under the test's display, driven through the accessibility bus
// and read back through it and the text remote monitor. Every test skips
// without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/dialog_window.h"
#include "ui/window_support.h"

namespace {

using namespace okra_dialogs;

const char *const kMain = "OKRA (C64)";

bool contains(const std::vector<std::string> &all, const std::string &line)
{
    return std::find(all.begin(), all.end(), line) != all.end();
}

// A T64 archive written byte by byte: the header with the tape's name, one
// directory entry a file (a program file at $0801), then the files' bytes.
std::string make_t64(const std::string &tape_name, const std::vector<std::pair<std::string, std::string>> &files)
{
    auto le16 = [](unsigned v) { return std::string{(char)(v & 0xff), (char)(v >> 8)}; };
    auto le32 = [&](unsigned v) { return le16(v & 0xffff) + le16(v >> 16); };
    auto padded = [](std::string s, size_t n, char fill) {
        s.resize(n, fill);
        return s;
    };
    std::string t64 = padded("C64 tape image file", 32, '\0') + le16(0x0101) + le16((unsigned)files.size())
                      + le16((unsigned)files.size()) + le16(0) + padded(tape_name, 24, ' ');
    unsigned offset = 64 + 32 * (unsigned)files.size();
    std::string data;
    for (const auto &[name, bytes] : files) {
        const unsigned size = (unsigned)bytes.size() - 2;
        t64 += std::string{'\x01', '\x82'} + le16(0x0801) + le16(0x0801 + size) + le16(0)
               + le32(offset) + le32(0) + padded(name, 16, ' ');
        data += bytes.substr(2);
        offset += size;
    }
    return t64 + data;
}

// The monitor's answer to resget for a setting ("" when it gave none).
std::string setting(int port, const std::string &name)
{
    std::smatch m;
    std::string out = monitor(port, {"resget \"" + name + "\""});
    return std::regex_search(out, m, std::regex(name + "=\"?([^\"\\r\\n]*)")) ? m[1].str() : "";
}

// The remote monitor on a free loopback port, as program arguments.
std::vector<std::string> remote_monitor(int port)
{
    return {"-remotemonitor", "-remotemonitoraddress", "ip4://127.0.0.1:" + std::to_string(port)};
}

// Waits until the marks at $C000 start with `want` ("02|" for the second
// marker program run); the last marks read.
std::string wait_marks(int port, const std::string &want)
{
    std::string marks;
    for (int i = 0; i < 30; i++) {
        marks = memory_marks(port);
        if (marks.rfind(want, 0) == 0) {
            break;
        }
        sleep(1);
    }
    return marks;
}

// File -> Attach datasette image: the preview lists a T64's name and files,
// "Attach / Load" attaches it to the datasette; an unreadable file says so in
// the preview.
TEST_F(DialogWindow, TapeAttachPreviewsTheArchiveAndAttaches)
{
    okra_test::write_file(dir_ + "/game.t64", make_t64("OKRA TAPE", {{"FIRST", marker_program(1)},
                                                                      {"SECOND", marker_program(2)}}));
    okra_test::write_file(dir_ + "/broken.tap", std::string(500, '\x33'));
    struct Case {
        const char *file;
        std::vector<std::string> shown;  // parts of the preview's rows, in order
        const char *button;
    };
    const Case cases[] = {
        {"game.t64", {"\"OKRA TAPE", "\"FIRST", "\"SECOND"}, "Attach / Load"},
        {"broken.tap", {"<CANNOT READ IMAGE CONTENTS>"}, "Close"},
    };
    Okra okra(args(), env());
    start(okra);
    const std::string title = "Attach a tape image to port #1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_STEP("menu", "File/Attach datasette image...");
        ASSERT_STEP("wait", title);
        choose(okra, title, c.file);
        std::vector<std::string> rows =
            lines(step(okra, {"wait-rows", title, std::to_string(c.shown.size())}).out);
        ASSERT_GE(rows.size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); i++) {
            EXPECT_NE(rows[i].find(c.shown[i]), std::string::npos) << rows[i];
        }
        ASSERT_STEP("button", title, c.button);
        ASSERT_STEP("gone", title);
    }
    EXPECT_NE(okra.log().find("T64 image '" + dir_ + "/game.t64' attached."), std::string::npos)
        << okra.log();
    EXPECT_EQ(step(okra, {"alerts"}).status, 1) << "no error";
}

// File -> Smart attach, one file after the other in one program: what each
// kind of file becomes, read back through the remote monitor.
class SmartAttach : public DialogWindow {
protected:
    void SetUp() override
    {
        DialogWindow::SetUp();
        if (IsSkipped()) {
            return;
        }
        port_ = okra_test::free_port();
        ASSERT_GT(port_, 0);
    }

    void attach(const Okra &okra, const std::string &file, const char *button)
    {
        const std::string title = "Smart-attach a file";
        ASSERT_STEP("menu", "File/Smart attach...");
        ASSERT_STEP("wait", title);
        choose(okra, title, file);
        ASSERT_STEP("button", title, button);
        ASSERT_STEP("gone", title);
    }

    int port_ = -1;
};

// The marker programs' first bytes as the monitor shows them.
const char *const kProgram = "0e 08 0a 00  97 34 39 31";

// A program file runs ("Autostart") or loads without running ("Attach /
// Load").
TEST_F(SmartAttach, ProgramFilesRunOrLoad)
{
    for (int n = 1; n <= 2; n++) {
        okra_test::write_file(dir_ + "/p" + std::to_string(n) + ".prg", marker_program(n));
    }
    Okra okra(args(remote_monitor(port_)), env());
    start(okra);
    sleep(3);  // READY.
    struct Case {
        const char *file, *button;
        bool runs;
    };
    for (const Case &c : {Case{"p1.prg", "Autostart", true}, Case{"p2.prg", "Attach / Load", false}}) {
        SCOPED_TRACE(c.file);
        monitor(port_, {"> c000 00", "> 0801 00 00 00 00 00 00 00 00"});
        attach(okra, c.file, c.button);
        std::string marks;
        for (int i = 0; i < 30; i++) {
            marks = memory_marks(port_);
            if (marks.substr(3) == kProgram && (!c.runs || marks.rfind("01|", 0) == 0)) {
                break;
            }
            sleep(1);
        }
        EXPECT_EQ(marks.substr(3), kProgram) << "loaded";
        EXPECT_EQ(marks.substr(0, 3) == "01|", c.runs) << marks;
    }
}

// A .crt attaches its cartridge (its ROM shows at $8000); then a .tcrt the
// tapecart refuses leaves the tape port's device as it was, the cartridge
// where it was, and the later steps go on.
TEST_F(SmartAttach, CartridgeAttachesAndARefusedTapecartRestoresThePort)
{
    // A generic 8K cartridge without the autostart signature: BASIC starts.
    std::string crt = "C64 CARTRIDGE   " + std::string("\0\0\0\x40\x01\x00\x00\x00\x00\x01\x00", 11)
                      + std::string(5, '\0') + "SMART TEST";
    crt.resize(64, '\0');
    crt += "CHIP" + std::string("\0\0\x20\x10\0\0\0\0\x80\0\x20\0", 12) + std::string(0x2000, '\xea');
    okra_test::write_file(dir_ + "/cart.crt", crt);
    // The tapecart's signature, then a version it does not know.
    okra_test::write_file(dir_ + "/refused.tcrt",
                          "tapecartImage\r\n\x1a" + std::string(1, '\x02') + std::string(200, '\0'));
    Okra okra(args(remote_monitor(port_)), env());
    start(okra);
    sleep(3);  // READY.
    auto rom = [&] { return monitor(port_, {"m 8000 8003"}).find("8000  ea ea ea ea") != std::string::npos; };
    ASSERT_FALSE(rom());
    attach(okra, "cart.crt", "Attach / Load");
    EXPECT_TRUE(rom()) << monitor(port_, {"m 8000 8003"});

    const std::string device = setting(port_, "TapePort1Device");
    ASSERT_FALSE(device.empty());
    attach(okra, "refused.tcrt", "Attach / Load");
    EXPECT_EQ(setting(port_, "TapePort1Device"), device);
    EXPECT_NE(okra.err().find("unknown TCRT version: 2"), std::string::npos) << "the tapecart was asked";
    EXPECT_NE(okra.log().find("'" + dir_ + "/refused.tcrt' is not a valid CRT file."), std::string::npos)
        << "the cartridge step came after";
    EXPECT_TRUE(rom()) << "the cartridge stays";
}

// A FIFO smart-attached goes through every step and fails: the tapecart's
// probe held the window (and the machine, under the main lock) in its open.
TEST_F(SmartAttach, AFifoFailsWithoutHoldingTheWindow)
{
    ASSERT_EQ(okra_window::sh("mkfifo " + quote(dir_ + "/pipe.tcrt") + "; echo $?"), "0\n");
    Okra okra(args(remote_monitor(port_)), env());
    start(okra);
    attach(okra, "pipe.tcrt", "Attach / Load");
    EXPECT_NE(okra.log().find("smart attach failed for '" + dir_ + "/pipe.tcrt' failed"), std::string::npos)
        << okra.log();
    EXPECT_FALSE(setting(port_, "TapePort1Device").empty()) << "the machine answers";
}

// A double-sided image in unit 8's 1541-II switches the drive to a 1571.
TEST_F(SmartAttach, AnImageTheDriveCannotReadSwitchesTheDriveType)
{
    okra_test::write_file(dir_ + "/p1.prg", marker_program(1));
    ASSERT_EQ(okra_window::sh("cc1541 -q -n sides -i ds -f prog -w " + quote(dir_ + "/p1.prg") + " "
                              + quote(dir_ + "/sides.d71") + " >/dev/null 2>&1; echo $?"),
              "0\n");
    Okra okra(args(remote_monitor(port_)), env());
    start(okra);
    ASSERT_EQ(setting(port_, "Drive8Type"), "1542");
    attach(okra, "sides.d71", "Attach / Load");
    EXPECT_EQ(setting(port_, "Drive8Type"), "1571");
    EXPECT_NE(okra.log().find("mounted image is type: 1571, changing drive."), std::string::npos)
        << okra.log();
}

// The colour of the screen at (x, y), 0xRRGGBB.
uint32_t screen_colour(int x, int y)
{
    okra_test::Picture p;
    if (!okra_window::capture_screen(p) || x < 0 || y < 0 || (unsigned)x >= p.width
        || (unsigned)y >= p.height) {
        return 0xffffffff;
    }
    return p.at((unsigned)x, (unsigned)y);
}

// A pause from before the media dialog holds after the dialog is closed, and
// a running machine runs on: the pause LED stays lit or dark, and the jiffy
// clock the remote monitor reads moves while running.
TEST_F(DialogWindow, MediaDialogKeepsThePauseItFound)
{
    const int port = okra_test::free_port();
    ASSERT_GT(port, 0);
    Okra okra(args(remote_monitor(port)), env());
    start(okra);
    sleep(3);  // READY.
    Step led = step(okra, {"extents", kMain, "pause: LED"});
    ASSERT_EQ(led.status, 0) << led.out;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(sscanf(led.out.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << led.out;
    auto lit = [&] { return screen_colour(x + w / 2, y + h / 2) == 0xff0000u; };
    auto jiffies = [&] {
        std::smatch m;
        std::string out = monitor(port, {"m 00a0 00a2"});
        return std::regex_search(out, m, std::regex("00a0  ([0-9a-f ]{8})")) ? m[1].str() : "?";
    };
    ASSERT_FALSE(lit());
    const std::string media = "Record media file";
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        ASSERT_STEP("menu", "Preferences/Pause emulation");
        ASSERT_STEP("menu", "Snapshot|Save/Record media...");
        ASSERT_STEP("wait", media);
        ASSERT_STEP("button", media, "Close");
        ASSERT_STEP("gone", media);
        sleep(1);
        EXPECT_EQ(lit(), paused);
        if (!paused) {
            std::string before = jiffies();
            sleep(1);
            EXPECT_NE(jiffies(), before) << "the clock stood still";
        }
    }
}

// A dual drive unit: the status bar shows its second drive's row, whose popup
// names that drive. The unit is an IEEE-488 drive behind the interface
// cartridge; neither ROM runs (no true drive emulation), so blank images do.
TEST_F(DialogWindow, DualDriveUnitShowsItsSecondDrive)
{
    okra_test::write_file(dir_ + "/interface.bin", std::string(0x1000, '\xff'));
    okra_test::write_file(dir_ + "/dos.bin", std::string(0x4000, '\xea'));
    Okra okra(args({"+drive8truedrive", "-ieee488image", dir_ + "/interface.bin", "-ieee488", "-dos1001",
                    dir_ + "/dos.bin", "-drive8type", "8050"}),
              env());
    start(okra);
    std::vector<std::string> labels = lines(step(okra, {"shown", kMain}).out);
    for (const char *row : {" 8:0", " 8:1"}) {
        EXPECT_TRUE(contains(labels, row)) << row << "\n" << step(okra, {"shown", kMain}).out;
    }
    ASSERT_STEP("press", kMain, " 8:1", "1");
    std::vector<std::string> items = lines(step(okra, {"popup"}).out);
    for (const char *item : {"Attach disk to drive #8:1...", "Detach disk from drive #8:1..."}) {
        EXPECT_TRUE(contains(items, item)) << item << "\n" << step(okra, {"popup"}).out;
    }
    ASSERT_STEP("key", kMain, "Escape");
}

// The right button on unit 8's row lists the attached disk's directory;
// choosing the second program autostarts it.
TEST_F(DialogWindow, DirectoryPopupAutostartsTheChosenFile)
{
    ASSERT_TRUE(make_marks_disk(dir_ + "/marks.d64"));
    const int port = okra_test::free_port();
    ASSERT_GT(port, 0);
    std::vector<std::string> a = remote_monitor(port);
    a.insert(a.end(), {"-8", dir_ + "/marks.d64"});
    Okra okra(args(a), env());
    start(okra);
    sleep(3);  // READY.
    monitor(port, {"> c000 00"});
    ASSERT_STEP("press", kMain, "8", "3");
    std::vector<std::string> items = lines(step(okra, {"popup"}).out);
    ASSERT_GE(items.size(), 4u) << step(okra, {"popup"}).out;
    EXPECT_EQ(items[0], "Directory of drive #8 (marks.d64):");
    std::vector<std::string> listed;
    for (const std::string &item : items) {
        if (std::regex_search(item, std::regex("\"PROG[1-3]\" +PRG"))) {
            listed.push_back(item);
        }
    }
    ASSERT_EQ(listed.size(), 3u) << step(okra, {"popup"}).out;
    ASSERT_STEP("popup-item", listed[1]);
    EXPECT_EQ(wait_marks(port, "02|").substr(0, 3), "02|");
}

// The CRT and mixer rows opened from the status bar stay open while the
// window's other rows come and go (the decorations, the status bar).
TEST_F(DialogWindow, OpenCrtAndMixerRowsStayWhileTheOtherRowsChange)
{
    Okra okra(args(), env());
    start(okra);
    // The status bar's check boxes, clicked where they show.
    for (const char *toggle : {"CRT", "Mixer"}) {
        Step at = step(okra, {"extents", kMain, toggle});
        ASSERT_EQ(at.status, 0) << at.out;
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(sscanf(at.out.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << at.out;
        okra_window::sh("xdotool mousemove --sync " + std::to_string(x + w / 2) + " "
                        + std::to_string(y + h / 2) + " 2>&1");
        usleep(300000);
        okra_window::sh("xdotool click 1 2>&1");
        sleep(1);
    }
    auto both_open = [&](const std::string &after) {
        std::vector<std::string> labels = lines(step(okra, {"shown", kMain}).out);
        EXPECT_TRUE(contains(labels, "Brightness")) << after;
        EXPECT_TRUE(contains(labels, "Volume")) << after;
    };
    both_open("the toggles");
    for (const char *item : {"Preferences|Show menu/status in fullscreen",
                             "Preferences|Show menu/status in fullscreen",
                             "Preferences/Show status bar", "Preferences/Show status bar"}) {
        ASSERT_STEP("menu", item);
        sleep(1);
        both_open(item);
    }
}

// An entry chosen in the preview belongs to the image it lists: with another
// file's name typed in the location bar afterwards (in another folder, or in
// the same one, where the list's cursor stays on the first image), "Attach /
// Load" attaches the typed file instead of loading the entry from it.
TEST_F(DialogWindow, AnEntryOfThePreviewedImageIsNotLoadedFromATypedFile)
{
    ASSERT_TRUE(make_marks_disk(dir_ + "/marks.d64"));
    ASSERT_EQ(okra_window::sh("mkdir " + quote(dir_ + "/other") + " && cp " + quote(dir_ + "/marks.d64") + " "
                              + quote(dir_ + "/other/plain.d64") + " && cp " + quote(dir_ + "/marks.d64")
                              + " " + quote(dir_ + "/plain.d64") + "; echo $?"),
              "0\n");
    const std::string title = "Attach a disk image";
    Okra okra(args(), env());
    start(okra);
    for (const std::string &typed : {dir_ + "/other/plain.d64", dir_ + "/plain.d64"}) {
        SCOPED_TRACE(typed);
        ASSERT_STEP("menu", "File/Attach disk image/Drive #8");
        ASSERT_STEP("wait", title);
        choose(okra, title, "marks.d64");
        ASSERT_STEP("wait-rows", title, "5");
        ASSERT_STEP("select-row", title, "3");
        ASSERT_STEP("type", title, typed);
        ASSERT_STEP("button", title, "Attach / Load");
        ASSERT_STEP("gone", title);
        EXPECT_EQ(first_line(step(okra, {"text", kMain, "Message"}).out), "Unit #8: attached '" + typed + "'");
    }
    EXPECT_EQ(okra.log().find("to autostart"), std::string::npos) << okra.log();
}

}  // namespace
