// The media dialogs as a person uses them: the real program under the test's
// display, its dialogs opened from the menus, file names typed into the
// choosers and files clicked in their lists, previews and the message line
// read through the accessibility bus, and the results checked from outside
// (cc1541, the files written, the text remote monitor). Every test skips
// without a display.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/dialog_window.h"
#include "ui/window_support.h"

namespace {

using namespace okra_dialogs;

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The directory that `cc1541 -v` lists, as the C64 shows it: upper case,
// without cc1541's colours and hashes.
std::vector<std::string> cc1541_listing(const std::string &image)
{
    std::string out = okra_window::sh("cc1541 -v " + quote(image) + " 2>&1");
    std::vector<std::string> all = lines(out), listing;
    bool in = false;
    static const std::regex colour("\x1b\\[[0-9;]*m");
    static const std::regex hash(" *(fn hash|\\[\\$[0-9a-f]{4}\\])$");
    for (std::string line : all) {
        line = std::regex_replace(line, colour, "");
        if (line.rfind("0 \"", 0) == 0) {
            in = true;
        }
        if (in && !line.empty()) {
            listing.push_back(rstrip(upper(std::regex_replace(line, hash, ""))));
        }
    }
    return listing;
}

// Disk attach from File -> Attach disk image -> Drive #8: the preview lists
// what cc1541 lists, "Attach / Load" attaches and says so in the message
// line for five seconds; an unreadable file says so in the preview; unit 8
// is a single drive, so its drive selector is greyed.
TEST_F(DialogWindow, DiskAttachPreviewsTheDirectoryAndAttaches)
{
    const std::string d64 = dir_ + "/game.d64";
    okra_test::write_file(dir_ + "/a.prg", std::string("\x01\x08\x00\x00", 4) + std::string(600, 'a'));
    okra_test::write_file(dir_ + "/b.prg", std::string("\x01\x08\x00\x00", 4) + std::string(3000, 'b'));
    ASSERT_EQ(okra_window::sh("cc1541 -q -n 'dialog disk' -i 'dd' -f first -w " + quote(dir_ + "/a.prg")
                              + " -f second -w " + quote(dir_ + "/b.prg") + " -f third -w "
                              + quote(dir_ + "/a.prg") + " " + quote(d64) + " >/dev/null 2>&1; echo $?"),
              "0\n");
    okra_test::write_file(dir_ + "/broken.d64", std::string(1000, '\x55'));
    std::vector<std::string> listing = cc1541_listing(d64);
    ASSERT_EQ(listing.size(), 5u) << okra_window::sh("cc1541 -v " + d64 + " 2>&1");

    struct Case {
        const char *file;
        std::vector<std::string> rows;
        const char *button;
        std::string message;
    };
    const Case cases[] = {
        {"game.d64", listing, "Attach / Load", "Unit #8: attached '" + d64 + "'"},
        {"broken.d64", {"<CANNOT READ IMAGE CONTENTS>"}, "Close", ""},
    };
    Okra okra(args(), env());
    start(okra);
    const std::string title = "Attach a disk image";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_STEP("menu", "File/Attach disk image/Drive #8");
        ASSERT_STEP("wait", title);
        EXPECT_EQ(step(okra, {"sensitive", title, "1"}).out, "0\n") << "drive selector of unit 8";
        choose(okra, title, c.file);
        Step rows = step(okra, {"wait-rows", title, std::to_string(c.rows.size())});
        std::vector<std::string> shown;
        for (const std::string &r : lines(rows.out)) {
            shown.push_back(rstrip(r));
        }
        EXPECT_EQ(shown, c.rows);
        ASSERT_STEP("button", title, c.button);
        ASSERT_STEP("gone", title);
        Step text = step(okra, {"text", "OKRA (C64)", "Message"});
        EXPECT_EQ(first_line(text.out), c.message);
    }
    sleep(6);
    EXPECT_EQ(first_line(step(okra, {"text", "OKRA (C64)", "Message"}).out), "") << "faded";
}

// The cartridge dialog's preview of generated .crt files: header values and
// the CHIP packets, a truncated last packet leaving out only that one, a
// name that is no UTF-8 shown with replacement characters (the accessibility
// bus read it and aborted the program), a FIFO shown as "<unknown>" without
// being opened (the open held the window); a refused file keeps the dialog
// open behind the error.
TEST_F(DialogWindow, CartridgeDialogPreviewsTheCrtHeader)
{
    const std::string script = R"PY(
import struct, sys
def crt(path, ctype, exrom, game, name, chips, cut=None):
    h = b'C64 CARTRIDGE   ' + struct.pack('>IHHBBB', 0x40, 0x0100, ctype, exrom, game, 0)
    h += bytes(5) + name.ljust(32, b'\0')
    for t, bank, load, size in chips:
        h += b'CHIP' + struct.pack('>IHHHH', 0x10 + size, t, bank, load, size) + bytes(size)
    open(path, 'wb').write(h[:cut] if cut else h)
d = sys.argv[1]
crt(d + '/generic.crt', 0, 0, 1, b'GENERIC TEST', [(0, 0, 0x8000, 0x2000)])
crt(d + '/banks.crt', 19, 1, 0, b'BANK TEST',
    [(0, 0, 0x8000, 0x2000), (2, 1, 0xa000, 0x1000), (0, 2, 0x8000, 0x2000)],
    cut=64 + (16 + 0x2000) + (16 + 0x1000) + 8)
crt(d + '/refused.crt', 999, 0, 1, b'NO SUCH TYPE', [])
crt(d + '/latin.crt', 0, 0, 1, b'CAF\xc9 \xff', [(0, 0, 0x8000, 0x2000)])
import os
os.mkfifo(d + '/pipe.crt')
)PY";
    okra_test::write_file(dir_ + "/make.py", script);
    ASSERT_EQ(okra_window::sh("python3 " + quote(dir_ + "/make.py") + " " + quote(dir_) + "; echo $?"),
              "0\n");
    struct Case {
        const char *file;
        std::vector<std::string> header;  // ID, Revision, Name, EXROM, GAME values
        std::vector<std::string> chips;
    };
    const Case cases[] = {
        {"generic.crt", {"0", "0", "GENERIC TEST", "active (lo)", "inactive (hi)"},
         {"ROM|$8000|$2000|0"}},
        {"banks.crt", {"19", "0", "BANK TEST", "inactive (hi)", "active (lo)"},
         {"ROM|$8000|$2000|0", "Flash|$A000|$1000|1"}},
        {"latin.crt", {"0", "0", "CAF\xef\xbf\xbd \xef\xbf\xbd", "active (lo)", "inactive (hi)"},
         {"ROM|$8000|$2000|0"}},
        {"pipe.crt", std::vector<std::string>(5, "<unknown>"), {}},
    };
    Okra okra(args(), env());
    start(okra);
    const std::string title = "Attach a cartridge image";
    ASSERT_STEP("menu", "File/Attach cartridge image...");
    ASSERT_STEP("wait", title);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        choose(okra, title, c.file);
        std::vector<std::string> grid = lines(step(okra, {"grid", title, "CRT header"}).out);
        std::vector<std::string> values;
        for (const char *field : {"ID:", "Revision:", "Name:", "EXROM:", "GAME:"}) {
            auto at = std::find(grid.begin(), grid.end(), field);
            values.push_back(at != grid.end() && at + 1 != grid.end() ? *(at + 1) : "?");
        }
        EXPECT_EQ(values, c.header);
        EXPECT_EQ(lines(step(okra, {"table", title, "load"}).out), c.chips);
    }

    // "Generic" lists generic cartridges only and shows raw images.
    ASSERT_STEP("combo", title, "Smart-attach", "Generic");
    std::vector<std::string> combos = lines(step(okra, {"combos", title}).out);
    std::string ids;
    for (const std::string &row : combos) {
        if (row.find("Smart-attach") == std::string::npos && row.find("images") == std::string::npos) {
            ids = row;
        }
    }
    EXPECT_NE(ids.find("generic 8KiB game"), std::string::npos) << ids;
    EXPECT_EQ(ids.find("Final"), std::string::npos) << ids;
    EXPECT_NE(std::find_if(combos.begin(), combos.end(),
                           [](const std::string &r) { return r.rfind("Raw images|", 0) == 0; }),
              combos.end());
    ASSERT_STEP("combo", title, "Generic", "Smart-attach");

    choose(okra, title, "refused.crt");
    ASSERT_STEP("button", title, "Attach");
    Step alert = step(okra, {"alerts"});
    EXPECT_NE(alert.out.find("Failed to attach image '" + dir_ + "/refused.crt'"), std::string::npos)
        << alert.out;
    ASSERT_STEP("close-alerts");
    EXPECT_EQ(step(okra, {"wait", title}).status, 0) << "the dialog stays open";
    ASSERT_STEP("button", title, "Close");
    ASSERT_STEP("gone", title);
}

// New disks from the create dialog, read back with cc1541; an unwritable
// folder keeps the dialog; a new tape is then attached by the tape dialog.
TEST_F(DialogWindow, CreateDialogsWriteImagesThatAttach)
{
    struct Case {
        const char *typed;
        const char *name;
        const char *id;
        const char *type;
        const char *file;
        const char *header;  // what cc1541 lists, "" for an image it does not read
    };
    const Case cases[] = {
        {"blank", "work disk", "", "d64", "blank.d64", "0 \"WORK DISK       \" 00 2A"},
        {"named", "x", "ab", "d64", "named.d64", "0 \"X               \" AB 2A"},
        {"game", "", "", "g64", "game.g64", ""},
    };
    Okra okra(args(), env());
    start(okra);
    const std::string title = "Create and attach a new disk image";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_STEP("menu", "File/Create and attach an empty disk image...");
        ASSERT_STEP("wait", title);
        ASSERT_STEP("type", title, dir_ + "/" + c.typed);
        if (*c.name != '\0') {
            ASSERT_STEP("entry", title, "Name:", c.name);
        }
        if (*c.id != '\0') {
            ASSERT_STEP("entry", title, "ID:", c.id);
        }
        if (std::string(c.type) != "d64") {
            ASSERT_STEP("combo", title, "d64", c.type);
        }
        ASSERT_STEP("button", title, "Save");
        ASSERT_STEP("gone", title);
        ASSERT_TRUE(okra_test::file_exists(dir_ + "/" + c.file));
        if (*c.header != '\0') {
            std::vector<std::string> listing = cc1541_listing(dir_ + "/" + c.file);
            ASSERT_FALSE(listing.empty());
            EXPECT_EQ(listing[0], c.header);
            EXPECT_EQ(listing.back(), "664 BLOCKS FREE.");
        }
    }

    ASSERT_STEP("menu", "File/Create and attach an empty disk image...");
    ASSERT_STEP("type", title, "/proc/disk");
    ASSERT_STEP("button", title, "Save");
    Step alert = step(okra, {"alerts"});
    EXPECT_NE(alert.out.find("Could not create image '/proc/disk.d64'"),
              std::string::npos)
        << alert.out;
    ASSERT_STEP("close-alerts");
    EXPECT_EQ(step(okra, {"wait", title}).status, 0) << "the dialog stays open";
    ASSERT_STEP("button", title, "Close");
    ASSERT_STEP("gone", title);

    const std::string tape = "Create and attach a new tape image";
    ASSERT_STEP("menu", "File/Create and attach datasette image...");
    ASSERT_STEP("type", tape, dir_ + "/empty");
    ASSERT_STEP("button", tape, "Save");
    ASSERT_STEP("gone", tape);
    std::string tap = okra_test::read_file(dir_ + "/empty.tap");
    EXPECT_EQ(tap.substr(0, 12), "C64-TAPE-RAW");
    const std::string attach = "Attach a tape image to port #1";
    ASSERT_STEP("menu", "File/Attach datasette image...");
    choose(okra, attach, "empty.tap");
    ASSERT_STEP("button", attach, "Attach / Load");
    ASSERT_STEP("gone", attach);
    EXPECT_NE(step(okra, {"alerts"}).status, 0) << "no error";
}

// The BASIC line "10 REM SNAPSHOT LINE" in memory.
bool has_line(int port)
{
    return monitor(port, {"m 0801 0810"}).find("0801  15 08 0a 00  8f 20 53 4e") != std::string::npos;
}

bool wait_line(int port, bool present)
{
    for (int i = 0; i < 15; i++) {
        if (has_line(port) == present) {
            return true;
        }
        sleep(1);
    }
    return false;
}

// A BASIC line saved in a snapshot, NEW, and the snapshot loaded: the line is
// back; the same through the quick snapshot in the configuration folder; a
// corrupt file is refused and a cancelled load loads nothing, both leaving
// the machine running as it stood.
TEST_F(DialogWindow, SnapshotsSaveAndLoadTheMachine)
{
    const int port = okra_test::free_port();
    ASSERT_GT(port, 0);
    okra_test::write_file(dir_ + "/corrupt.osf", "OKRA Snapshot File\x1a" + std::string(300, '\x07'));
    Okra okra(args({"-keybuf", "10 rem snapshot line\\n", "-remotemonitor", "-remotemonitoraddress",
                    "ip4://127.0.0.1:" + std::to_string(port)}),
              env());
    start(okra);
    ASSERT_TRUE(wait_line(port, true)) << monitor(port, {"m 0801 0810"});

    const std::string save = "Save snapshot file";
    ASSERT_STEP("menu", "Snapshot/Save snapshot image...");
    ASSERT_STEP("type", save, dir_ + "/game");
    ASSERT_STEP("button", save, "Save");
    ASSERT_STEP("gone", save);
    ASSERT_TRUE(okra_test::file_exists(dir_ + "/game.osf"));

    const std::string load = "Open snapshot file";
    struct Case {
        const char *how;       // menu item
        const char *file;      // typed into the load dialog, "" for the quick snapshot
        const char *button;    // the load dialog's button
        bool line_after_new;   // whether the load brings the line back
    };
    const Case cases[] = {
        {"Snapshot/Load snapshot image...", "game.osf", "Open", true},
        {"Snapshot/Quickload snapshot", "", "", true},
        {"Snapshot/Load snapshot image...", "corrupt.osf", "Open", false},
        {"Snapshot/Load snapshot image...", "game.osf", "Cancel", false},
    };
    ASSERT_STEP("menu", "Snapshot/Quicksave snapshot");
    const std::string quick = dir_ + "/config/okra/C64.osf";
    for (int i = 0; i < 20 && !okra_test::file_exists(quick); i++) {
        sleep(1);
    }
    ASSERT_TRUE(okra_test::file_exists(quick)) << okra_window::sh("find " + quote(dir_));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.file);
        monitor(port, {"keybuf new\\n"});
        ASSERT_TRUE(wait_line(port, false));
        ASSERT_STEP("menu", c.how);
        if (*c.file != '\0') {
            ASSERT_STEP("type", load, dir_ + "/" + c.file);
            ASSERT_STEP("button", load, c.button);
            ASSERT_STEP("gone", load);
        }
        if (std::string(c.file) == "corrupt.osf") {
            Step alert = step(okra, {"alerts"});
            EXPECT_NE(alert.out.find("napshot"), std::string::npos) << alert.out;
            ASSERT_STEP("close-alerts");
        }
        EXPECT_TRUE(wait_line(port, c.line_after_new));
        // The machine runs on: a typed line goes in.
        monitor(port, {"keybuf 10 rem snapshot line\\n"});
        EXPECT_TRUE(wait_line(port, true));
    }
}

bool has_line(const std::string &text, const std::string &line)
{
    std::vector<std::string> all = lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

// The media dialog from the menu: the PNG screenshot is written as a PNG; a
// WAV recording shows in the status bar while it runs, stops from the menu
// into a file sox reads, and the recording widget clears ten seconds after
// the stop; one stopped by the widget's button clears after five.
TEST_F(DialogWindow, MediaDialogSavesAScreenshotAndRecordsSound)
{
    Okra okra(args(), env());
    start(okra);
    const std::string media = "Record media file", main = "OKRA (C64)";
    ASSERT_STEP("menu", "Snapshot|Save/Record media...");
    ASSERT_STEP("wait", media);
    ASSERT_STEP("button", media, "Save");
    ASSERT_STEP("wait", "Save PNG screenshot file");
    ASSERT_STEP("type", "Save PNG screenshot file", dir_ + "/shot.png");
    ASSERT_STEP("button", "Save PNG screenshot file", "Save");
    ASSERT_STEP("gone", media);
    std::string png;
    for (int i = 0; i < 20 && png.size() < 8; i++) {
        usleep(250000);
        png = okra_test::read_file(dir_ + "/shot.png");
    }
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

    ASSERT_STEP("menu", "Snapshot|Save/Record media...");
    ASSERT_STEP("wait", media);
    ASSERT_STEP("button", media, "Sound recording");
    ASSERT_STEP("button", media, "Save");
    ASSERT_STEP("wait", "Save WAV file");
    ASSERT_STEP("type", "Save WAV file", dir_ + "/sound.wav");
    ASSERT_STEP("button", "Save WAV file", "Save");
    ASSERT_STEP("gone", media);
    EXPECT_TRUE(has_line(step(okra, {"labels", main}).out, "Recording audio ..."));
    sleep(3);
    ASSERT_STEP("menu", "Snapshot/Stop media recording");
    std::string labels = step(okra, {"labels", main}).out;
    EXPECT_TRUE(has_line(labels, "Recording inactive ..."));
    double seconds = atof(okra_window::sh("soxi -D " + quote(dir_ + "/sound.wav") + " 2>&1").c_str());
    EXPECT_GT(seconds, 1.0) << okra_window::sh("soxi " + quote(dir_ + "/sound.wav") + " 2>&1");
    // The widget's time counts the recording, not the time spent choosing
    // its file (the chooser took several seconds of typing above).
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(labels, shown, std::regex("(^|\\n)(\\d\\d):(\\d\\d)(\\n|$)")))
        << labels;
    int counted = std::stoi(shown[2]) * 60 + std::stoi(shown[3]);
    EXPECT_LE(counted, (int)seconds + 2) << "the file holds " << seconds << " s";
    sleep(6);
    EXPECT_TRUE(has_line(step(okra, {"labels", main}).out, "Recording inactive ..."))
        << "cleared before ten seconds";
    sleep(6);
    EXPECT_FALSE(has_line(step(okra, {"labels", main}).out, "Recording inactive ..."))
        << "not cleared after ten seconds";

    // A second recording, stopped by the recording widget's own button: it
    // says so, and clears five seconds later.
    ASSERT_STEP("menu", "Snapshot|Save/Record media...");
    ASSERT_STEP("wait", media);
    ASSERT_STEP("button", media, "Sound recording");
    ASSERT_STEP("button", media, "Save");
    ASSERT_STEP("wait", "Save WAV file");
    ASSERT_STEP("type", "Save WAV file", dir_ + "/second.wav");
    ASSERT_STEP("button", "Save WAV file", "Save");
    ASSERT_STEP("gone", media);
    sleep(2);
    ASSERT_STEP("button", main, "Stop");  // the icon's name
    EXPECT_TRUE(has_line(step(okra, {"labels", main}).out, "Recording stopped."));
    EXPECT_GT(atof(okra_window::sh("soxi -D " + quote(dir_ + "/second.wav") + " 2>&1").c_str()), 0.5);
    // Each look at the labels walks the window's tree, which takes a second or
    // two on a loaded machine: the look before the five seconds end is kept
    // well inside them.
    sleep(1);
    EXPECT_TRUE(has_line(step(okra, {"labels", main}).out, "Recording stopped."));
    sleep(6);
    EXPECT_FALSE(has_line(step(okra, {"labels", main}).out, "Recording stopped."))
        << "not cleared after five seconds";
}

// A double click in the disk dialog with "AutostartOnDoubleClick" off and on:
// on the file in the chooser it attaches (off) or autostarts the image (on);
// on the third entry of the preview it loads that entry (off) or runs it
// (on). The programs leave their number at $C000 when they run.
class DoubleClick : public DialogWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(DoubleClick, LoadsOrAutostartsByTheSetting)
{
    const bool autostart = GetParam();
    ASSERT_TRUE(make_marks_disk(dir_ + "/marks.d64"));
    // The third program's first bytes as the monitor shows them.
    const std::string third = "0e 08 0a 00  97 34 39 31";
    // How memory_marks starts after the click on the file.
    const std::string after_file = autostart ? "01|" : "00|";
    const std::string title = "Attach a disk image";
    const int port = okra_test::free_port();
    ASSERT_GT(port, 0);
    Okra okra(args({"-remotemonitor", "-remotemonitoraddress", "ip4://127.0.0.1:" + std::to_string(port),
                    autostart ? "-autostart-on-doubleclick" : "+autostart-on-doubleclick"}),
              env());
    start(okra);
    sleep(3);  // READY.
    monitor(port, {"> c000 00"});
    ASSERT_EQ(memory_marks(port).substr(0, 3), "00|");
    ASSERT_STEP("menu", "File/Attach disk image/Drive #8");
    ASSERT_STEP("wait", title);
    ASSERT_STEP("type", title, dir_ + "/marks.d64");
    ASSERT_STEP("file-dbl", title, "marks.d64");
    ASSERT_STEP("gone", title);
    std::string marks;
    for (int i = 0; i < 30; i++) {
        marks = memory_marks(port);
        if (marks.rfind(after_file, 0) == 0) {
            break;
        }
        sleep(1);
    }
    EXPECT_EQ(marks.substr(0, after_file.size()), after_file) << "double click on the file";

    ASSERT_STEP("menu", "File/Attach disk image/Drive #8");
    ASSERT_STEP("wait", title);
    choose(okra, title, "marks.d64");
    ASSERT_STEP("wait-rows", title, "5");
    ASSERT_STEP("dblclick-row", title, "3");
    ASSERT_STEP("gone", title);
    // Loading resets the machine first, which leaves its power-up pattern at
    // $C000.
    for (int i = 0; i < 30; i++) {
        marks = memory_marks(port);
        if (marks.substr(3) == third && (marks.substr(0, 2) == "03") == autostart) {
            break;
        }
        sleep(1);
    }
    EXPECT_EQ(marks.substr(3), third) << "double click on the third entry";
    EXPECT_EQ(marks.substr(0, 2) == "03", autostart) << marks;
}

INSTANTIATE_TEST_SUITE_P(AutostartOnDoubleClick, DoubleClick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "On" : "Off");
                         });

}  // namespace
