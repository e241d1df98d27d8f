// The ROM, printer, RS232, tape port and user-port pages as a person uses
// them: the real program under the test display, driven through the
// accessibility bus on a private session bus, the effect read from the
// machine through the remote monitor and from the files the program writes.
// Every test skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

// One control of a page, changed as a person does, and what the machine
// then holds (or, without a setting, what the window then shows).
struct Row {
    const char *page;               // tree row
    std::vector<std::string> step;  // driver step
    const char *shown;              // the step's output; NULL: any
    const char *setting;            // NULL: none
    const char *value;
};

class PeriphPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("periph");
        port_ = okra_test::free_port();
    }

    std::vector<std::string> args(const char *node, std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a{"-config", dir_ + "/okrarc", "-default", "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_,
                                   "-remotemonitor", "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port_)};
        if (node != nullptr) {
            a.insert(a.end(), {"-settings-node", node});
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // (Criticals end the program.)
    std::vector<std::string> env() const { return {bus_.env(), "NO_AT_BRIDGE=0"}; }

    // One driver step that must succeed, then a person's pause; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, "pages_periph.py", okra.pid(), a);
        int status = step_.status;
        std::string out = step_.out;
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        EXPECT_EQ(status, 0) << a[0] << ": " << out << "\n" << okra.log() << okra.err();
        return out;
    }

    // The setting's value as the machine's remote monitor tells it
    // ("23", "\"text\"").
    std::string resget(const std::string &name) const
    {
        std::string answer = okra_window::sh("printf 'resget \"" + name + "\"\\n' | timeout 10 nc -q 2 "
                                             "127.0.0.1 " + std::to_string(port_) + " 2>&1");
        size_t at = answer.find(name + "=");
        if (at == std::string::npos) {
            return "(no answer: " + answer + ")";
        }
        at += name.size() + 1;
        return answer.substr(at, answer.find('\n', at) - at);
    }

    void walk(const char *node, const std::vector<std::string> &extra,
              const std::vector<Row> &rows);

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        out.push_back(line);
    }
    return out;
}

// The settings file once the program has written it (the empty text when it
// did not within ten seconds), without the WiC64's addresses, which the
// modem makes up anew at each start.
std::string saved_settings(const std::string &path)
{
    for (int i = 0; i < 40 && access(path.c_str(), F_OK) != 0; i++) {
        usleep(250000);
    }
    usleep(500000);  // written in one go, but give it time to finish
    std::string kept;
    for (const std::string &line : lines(read_file(path))) {
        if (line.rfind("WIC64MACAddress=", 0) != 0 && line.rfind("WIC64IPAddress=", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

bool has_line(const std::string &text, const std::string &line)
{
    for (const std::string &l : lines(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// The ROM page: rows only for the ROMs this machine has; a ROM set saved
// names them in page order; an unloaded ROM stores the empty text and the
// saved set brings it back.
TEST_F(PeriphPages, RomPageSavesUnloadsAndLoadsRomSets)
{
    // A stand-in 1581 ROM along the search path: a drive ROM setting takes
    // only a file it can load.
    // (Not below the directory of the sets, where a set's names would be
    // found and turned into full paths.)
    okra_window::sh("mkdir -p " + quote(dir_ + "/roms/DRIVES"));
    okra_test::write_file(dir_ + "/roms/DRIVES/dos1581-318045-02.bin", std::string(0x8000, '\xea'));
    Okra okra(args("machine/rom", {"-directory", okra_test::testdata("roms") + ":" + dir_ + "/roms:$$"}),
              env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Machine :: ROM");
    std::string labels = ok(okra, {"labels"});
    for (const char *shown : {"Kernal", "Basic", "Chargen", "CBM 1541", "CBM 1581", "CMD HD",
                              "Professional DOS 1571", "StarDOS"}) {
        EXPECT_TRUE(has_line(labels, shown)) << shown << "\n" << labels;
    }
    // No drive of that kind here, or no setting for it.
    for (const char *absent : {"CBM 8050", "CBM 8250", "CBM 1551", "CBM 1571 CR"}) {
        EXPECT_FALSE(has_line(labels, absent)) << absent << "\n" << labels;
    }

    ok(okra, {"button", "Save ROM set"});
    ok(okra, {"file", "Enter or select ROM set file to save", dir_ + "/set"});
    std::vector<std::string> names;
    for (const std::string &line : lines(read_file(dir_ + "/set.ors"))) {
        names.push_back(line.substr(0, line.find('=')));
    }
    const std::vector<std::string> page_order{
        "KernalName",   "BasicName",   "ChargenName",  "DosName1540",  "DosName1541",
        "DosName1541ii", "DosName1571", "DosName1581",  "DosName2000",  "DosName4000",
        "DosName2031",  "DosName2040", "DosName3040",  "DosName4040",  "DosName1001",
        "DosName9000",  "DosNameCMDHD", "DriveProfDOS1571Name", "DriveSuperCardName",
        "DriveStarDosName"};
    EXPECT_EQ(names, page_order);

    const std::string rom = "\"dos1581-318045-02.bin\"";
    ASSERT_EQ(resget("DosName1581"), rom);
    ok(okra, {"expand", "Drive ROMs"});
    ok(okra, {"rowbutton", "CBM 1581", "Unload ROM"});
    EXPECT_EQ(resget("DosName1581"), "\"\"");
    EXPECT_FALSE(has_line(ok(okra, {"entries"}), "dos1581-318045-02.bin"));

    ok(okra, {"button", "Load ROM set"});
    ok(okra, {"file", "Select a ROM set file to load", dir_ + "/set.ors"});
    EXPECT_EQ(resget("DosName1581"), rom);
    EXPECT_TRUE(has_line(ok(okra, {"entries"}), "dos1581-318045-02.bin"));

    // A set with a line the program does not know: the lines it knows
    // apply, the failure is shown, and the page shows what the machine holds.
    {
        std::ofstream bad(dir_ + "/bad.ors");
        bad << "DosName1581=\"\"\nNoSuchRomName=\"x.bin\"\n";
    }
    ok(okra, {"button", "Load ROM set"});
    ok(okra, {"file", "Select a ROM set file to load", dir_ + "/bad.ors"});
    std::string text = ok(okra, {"message", "OKRA error"});
    EXPECT_NE(text.find("Failed to load ROM set file " + dir_ + "/bad.ors."), std::string::npos)
        << text;
    EXPECT_EQ(resget("DosName1581"), "\"\"");
    EXPECT_FALSE(has_line(ok(okra, {"entries"}), "dos1581-318045-02.bin"));
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Every page opens (criticals end the program) and writes no setting while
// it is made: the settings saved afterwards are those saved after opening
// another page, also with devices on the tape and user ports that are not
// the factory's.
TEST_F(PeriphPages, OpeningThePagesWritesNothing)
{
    const std::vector<std::string> devices{"-userportdevice", "23", "-tapeport1device", "6"};
    std::string before, okra_log;
    {
        Okra okra(args("host/monitor", devices), env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Host :: Monitor");
        // The main window takes input again once the settings window is gone.
        ok(okra, {"button", "Close"});
        ok(okra, {"gone"});
        ok(okra, {"menu", "Preferences/Save settings"});
        before = saved_settings(dir_ + "/okrarc");
        okra_log = okra.log();
    }
    ASSERT_NE(before.find("UserportDevice=23"), std::string::npos) << before << okra_log;
    ASSERT_EQ(unlink((dir_ + "/okrarc").c_str()), 0);

    Okra okra(args("machine/rom", devices), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Machine :: ROM");
    ok(okra, {"branch", "Peripheral devices"});
    struct Page {
        const char *row, *title;
    };
    const Page pages[] = {
        {"Printer", "C64 settings :: Peripheral devices :: Printer"},
        {"RS232", "C64 settings :: Peripheral devices :: RS232"},
        {"Userport devices", "C64 settings :: Peripheral devices :: Userport devices"},
        {"Tape port devices", "C64 settings :: Peripheral devices :: Tape port devices"},
    };
    for (const Page &p : pages) {
        ok(okra, {"row", p.row});
        EXPECT_EQ(ok(okra, {"title"}), p.title);
    }
    ASSERT_TRUE(okra.running()) << okra.err();
    ok(okra, {"button", "Close"});
    ok(okra, {"gone"});
    ok(okra, {"menu", "Preferences/Save settings"});
    EXPECT_EQ(saved_settings(dir_ + "/okrarc"), before);
}

// Walks the rows in one program started at the node, whose page is the
// first row's.
void PeriphPages::walk(const char *node, const std::vector<std::string> &extra,
                       const std::vector<Row> &rows)
{
    Okra okra(args(node, extra), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    std::string page = rows.front().page;
    ASSERT_EQ(ok(okra, {"selected"}), page);
    for (const Row &r : rows) {
        if (page != r.page) {
            ok(okra, {"row", r.page});
            page = r.page;
        }
        std::string out = ok(okra, r.step);
        if (r.shown != nullptr) {
            EXPECT_EQ(out, r.shown) << r.page << ": " << r.step[0] << " " << r.step.back();
        }
        if (r.setting != nullptr) {
            EXPECT_EQ(resget(r.setting), r.value) << r.page << ": " << r.step.back();
        }
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Started with a remote timeout of the WiC64 that is not the factory's.
TEST_F(PeriphPages, UserportChangesReachTheMachine)
{
    const std::vector<Row> rows{
        {"Userport devices", {"choose", "None", "Userport WiC64"}, nullptr, "UserportDevice", "23"},
        {"Userport devices", {"sensitive", "check", "Enable WiC64 logging"}, "1", nullptr, nullptr},
        {"Userport devices", {"sensitive", "check", "Enable RTC (DS1307) saving"}, "0", nullptr,
         nullptr},
        // The security token is hidden until its icon is pressed, and again after.
        {"Userport devices", {"hidden"}, "1", nullptr, nullptr},
        {"Userport devices", {"reveal", "Security token"}, nullptr, nullptr, nullptr},
        {"Userport devices", {"hidden"}, "0", nullptr, nullptr},
        {"Userport devices", {"reveal", "Security token"}, nullptr, nullptr, nullptr},
        {"Userport devices", {"hidden"}, "1", nullptr, nullptr},
        {"Userport devices", {"check", "DHCP"}, nullptr, "WIC64DHCP", "0"},
        {"Userport devices", {"side", "Remote Timeout"}, "left", nullptr, nullptr},
        // Reset puts the modem's settings back and shows them.
        {"Userport devices", {"shows", "20"}, "1", nullptr, nullptr},
        {"Userport devices", {"button", "Reset WiC64"}, nullptr, "WIC64RemoteTimeout", "5"},
        {"Userport devices", {"shows", "5"}, "1", nullptr, nullptr},
    };
    walk("peripheral/userport-devices", {"-wic64remotetimeout", "20"}, rows);
}

TEST_F(PeriphPages, PrinterChangesReachTheMachine)
{
    const std::vector<Row> rows{
        // A driver with text only: the output mode follows and cannot change.
        {"Printer", {"radio", "ASCII"}, nullptr, "Printer4Driver", "\"ascii\""},
        {"Printer", {"sensitive", "radio", "Text"}, "0", "Printer4Output", "\"text\""},
        {"Printer", {"tab", "Plotter 6"}, nullptr, nullptr, nullptr},
        {"Printer", {"radio", "RAW"}, nullptr, "Printer6Driver", "\"raw\""},
        {"Printer", {"sensitive", "radio", "Graphics"}, "0", "Printer6Output", "\"graphics\""},
        {"Printer", {"tab", "Userport"}, nullptr, nullptr, nullptr},
        {"Printer", {"check", "Enable userport printer emulation"}, nullptr, "UserportDevice",
         "1"},
        {"Printer", {"check", "Enable userport printer emulation"}, nullptr, "UserportDevice",
         "0"},
    };
    walk("peripheral/printer", {}, rows);
}

// Started with the user-port printer plugged in and the tape running fast.
TEST_F(PeriphPages, Rs232AndTapePortChangesReachTheMachine)
{
    const std::vector<Row> rows{
        // The user port takes one device: RS-232 now in place of the printer.
        {"RS232", {"check", "Enable userport RS232 emulation"}, nullptr, "UserportDevice", "2"},
        {"RS232", {"choose", "RS-232, normal control lines levels", "UP-9600"}, nullptr,
         "RsUserUP9600", "1"},
        {"RS232", {"title"}, nullptr, "RsUserBaud", "9600"},
        {"RS232", {"check", "Invert DCD"}, nullptr, "RsUserDCDInv", "1"},
        // Inverted lines invert four of them; DCD keeps its own polarity.
        {"RS232", {"choose", "UP-9600", "RS-232, inverted control lines levels"}, nullptr,
         "RsUserUP9600", "0"},
        {"RS232", {"title"}, nullptr, "RsUserDTRInv", "1"},
        {"RS232", {"choose", "RS-232, inverted control lines levels",
                   "RS-232, normal control lines levels"}, nullptr, "RsUserRTSInv", "0"},
        {"RS232", {"sensitive", "combo", "RS-232, normal control lines levels"}, "1",
         "RsUserDCDInv", "1"},
        {"RS232", {"radio", "$DF00"}, nullptr, "Acia1Base", "57088"},
        // 1500 thousandths of a percent.
        {"Tape port devices", {"shows", " 1.5%"}, "1", nullptr, nullptr},
        // Only the chosen device's controls are sensitive.
        {"Tape port devices", {"sensitive", "check", "Datasette sound"}, "1", nullptr, nullptr},
        {"Tape port devices", {"choose", "Datasette", "tapecart"}, nullptr, "TapePort1Device",
         "6"},
        {"Tape port devices", {"sensitive", "check", "Save data when changed"}, "1", nullptr,
         nullptr},
        {"Tape port devices", {"sensitive", "check", "Datasette sound"}, "0", nullptr, nullptr},
        {"Tape port devices", {"sensitive", "check", "Save RTC data when changed"}, "0", nullptr,
         nullptr},
    };
    walk("peripheral/rs232", {"-userportdevice", "1", "-dsspeedtuning", "1500"}, rows);
}

}  // namespace
