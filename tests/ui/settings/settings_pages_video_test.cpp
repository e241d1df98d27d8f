// The machine, VIC-II, CRT, file system device and ethernet pages as a
// person uses them: the real program under the test display, driven through
// the accessibility bus on a private session bus, the settings read back
// through the remote monitor and the windows measured with xwininfo.
// Every test skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

using Settings = std::map<std::string, std::string>;


// The settings of these pages.
const char *const page_settings[] = {
    "MemoryHack", "C64_256Kbase", "C64_256Kfilename", "PLUS60Kbase", "PLUS60Kfilename",
    "PLUS256Kfilename", "IOCollisionHandling", "CartridgeReset", "BurstMod",
    "VICIIDoubleSize", "VICIIDoubleScan", "VICIIPaletteFile", "VICIIExternalPalette",
    "VICIIFilter", "VICIIBorderMode", "VICIIAudioLeak", "VICIICheckSsColl", "VICIICheckSbColl",
    "VICIIColorBrightness", "VICIIColorContrast", "VICIIColorSaturation", "VICIIColorTint",
    "VICIIColorGamma", "VICIIPALBlur", "VICIIPALScanLineShade", "VICIIPALOddLinePhase",
    "VICIIPALOddLineOffset", "VICIIPALDelaylineType", "FSDeviceLongNames", "FSDeviceOverwrite",
    "FSDevice8Dir", "FSDevice9SaveP00", "FSDevice10ConvertP00", "FSDevice11HideCBMFiles",
    "ETHERNET_DRIVER", "ETHERNET_INTERFACE"};

const char *const crt_suffixes[] = {"ColorBrightness", "ColorContrast", "ColorSaturation",
                                    "ColorTint", "ColorGamma", "PALBlur", "PALScanLineShade",
                                    "PALOddLinePhase", "PALOddLineOffset"};

// Whether this process may capture network frames: user id 0, or the
// effective capabilities CAP_NET_ADMIN (12) and CAP_NET_RAW (13).
bool capture_rights()
{
    if (geteuid() == 0) {
        return true;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        unsigned long long caps = 0;
        if (sscanf(line.c_str(), "CapEff: %llx", &caps) == 1) {
            return (caps >> 12 & 3) == 3;
        }
    }
    return false;
}

// A control of a page and the setting value clicking it gives.
struct Change {
    const char *branch, *row;
    const char *role, *control;
    const char *setting, *value;
};

class VideoPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("videopages");
        port_ = okra_test::free_port();
        // The accessibility bus of the private session, started before the
        // program: the display still names the bus of an earlier test that
        // is gone, which the program and the driver would take first.
        okra_window::sh("xprop -root -remove AT_SPI_BUS 2>/dev/null; " + bus_.env()
                        + " /usr/bin/python3 " + quote(OKRA_SOURCE_DIR "/tests/ui/pages_video.py")
                        + " bus 2>&1");
    }

    std::vector<std::string> args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a{"-config", dir_ + "/okrarc", "-default", "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_,
                                   "+pauseonsettings", "-remotemonitor", "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port_)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Criticals are fatal to the program on the pages.
    std::vector<std::string> env(bool fatal_criticals = true) const
    {
        std::vector<std::string> e{bus_.env(), "NO_AT_BRIDGE=0"};
        if (fatal_criticals) {
            e.push_back("G_DEBUG=fatal-criticals");
        }
        return e;
    }

    // One driver step (pages_video.py; settings_driver.py for "title",
    // dialog_driver.py for "dialog" and its arguments), then a person's
    // pause; its output. It must succeed.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        const char *driver = a[0] == "title" || a[0] == "button" || a[0] == "gone"
                                 ? "settings_driver.py"
                             : a[0] == "dialog" ? "dialog_driver.py"
                                                : "pages_video.py";
        std::vector<std::string> args(a.begin() + (a[0] == "dialog" ? 1 : 0), a.end());
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, driver, okra.pid(), args);
        int status = step_.status;
        std::string out = step_.out;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        std::string what;
        for (const std::string &s : a) {
            what += s + " ";
        }
        EXPECT_EQ(status, 0) << what << ": " << out << "\n" << okra.log() << okra.err();
        return out;
    }

    // Monitor commands over the text remote monitor; the machine goes on
    // afterwards.
    std::string monitor(const std::string &commands)
    {
        return okra_window::sh("printf '%s' " + quote(commands + "x\n")
                               + " | timeout 15 nc -q 2 127.0.0.1 " + std::to_string(port_)
                               + " 2>&1");
    }

    // The settings' values as "resget" shows them.
    Settings read(const std::vector<std::string> &names)
    {
        std::string commands;
        for (const std::string &n : names) {
            commands += "resget \"" + n + "\"\n";
        }
        std::string out = monitor(commands);
        Settings values;
        for (const std::string &n : names) {
            // "Name=value" (strings quoted), maybe after the monitor's prompt.
            for (size_t at = out.find(n + "="); at != std::string::npos;
                 at = out.find(n + "=", at + 1)) {
                if (at == 0 || !isalnum(static_cast<unsigned char>(out[at - 1]))) {
                    size_t start = at + n.size() + 1;
                    std::string v = out.substr(start, out.find('\n', start) - start);
                    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
                        v = v.substr(1, v.size() - 2);
                    }
                    values[n] = v;
                    break;
                }
            }
        }
        return values;
    }
    std::string read(const std::string &name) { return read(std::vector<std::string>{name})[name]; }

    // Each row: its page opened (unless shown already), the control clicked,
    // the setting read back.
    template <size_t N>
    void walk(const Okra &okra, std::string shown, const Change (&changes)[N]);

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

std::vector<std::string> all_page_settings()
{
    return {std::begin(page_settings), std::end(page_settings)};
}

// Every page of these opens (a critical would end the program) and writes
// nothing.
TEST_F(VideoPages, EachPageOpensAndWritesNothing)
{
    Okra okra(args({"-settings-node", "machine/mem-hacks"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Machine :: Memory Expansion Hacks");
    Settings before = read(all_page_settings());
    ASSERT_EQ(before.size(), std::size(page_settings)) << okra.log();

    struct Page {
        const char *branch, *row, *title;
    };
    const Page pages[] = {
        {"Machine", "I/O settings", "Machine :: I/O settings"},
        {"Machine", "Burst Mode Modification", "Machine :: Burst Mode Modification"},
        {"Display", "VIC-II", "Display :: VIC-II"},
        {"Display", "CRT", "Display :: CRT"},
        {"Peripheral devices", "Host file system device",
         "Peripheral devices :: Host file system device"},
        {"Peripheral devices", "Ethernet", "Peripheral devices :: Ethernet"},
        {"Machine", "Memory Expansion Hacks", "Machine :: Memory Expansion Hacks"},
    };
    for (const Page &p : pages) {
        ok(okra, {"settings", "open", p.branch, p.row});
        EXPECT_EQ(ok(okra, {"title"}), std::string("C64 settings :: ") + p.title);
        ASSERT_TRUE(okra.running()) << p.row << okra.err();
    }
    EXPECT_EQ(read(all_page_settings()), before);
    EXPECT_TRUE(okra.running()) << okra.err();
}

template <size_t N>
void VideoPages::walk(const Okra &okra, std::string shown, const Change (&changes)[N])
{
    for (const Change &c : changes) {
        if (shown != c.row) {
            ok(okra, {"settings", "open", c.branch, c.row});
            shown = c.row;
        }
        ok(okra, {"settings", "click", c.role, c.control});
        EXPECT_EQ(read(c.setting), c.value) << c.row << " " << c.control;
    }
}

// One control on each machine page changes the machine's setting; the
// memory hack device boxes follow the device chosen.
TEST_F(VideoPages, MachinePagesChangeTheMachine)
{
    Okra okra(args({"-settings-node", "machine/mem-hacks"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Machine :: Memory Expansion Hacks");
    // "None" at the factory: every device box greyed out.
    EXPECT_EQ(ok(okra, {"settings", "state", "radio", "$DE00"}), "0 0");
    EXPECT_EQ(ok(okra, {"settings", "state", "radio", "$D040"}).substr(0, 1), "0");
    const Change changes[] = {
        {"Machine", "Memory Expansion Hacks", "radio", "+60K", "MemoryHack", "2"},
        {"Machine", "Memory Expansion Hacks", "radio", "$D100", "PLUS60Kbase", "53504"},
        {"Machine", "I/O settings", "radio", "AND values", "IOCollisionHandling", "2"},
        {"Machine", "I/O settings", "check", "Reset machine on cartridge change",
         "CartridgeReset", "0"},
        {"Machine", "Burst Mode Modification", "radio", "CIA2", "BurstMod", "2"},
    };
    walk(okra, "Memory Expansion Hacks", changes);

    // "+60K" chosen: only its box is available; "None" greys it out again.
    ok(okra, {"settings", "open", "Machine", "Memory Expansion Hacks"});
    EXPECT_EQ(ok(okra, {"settings", "state", "radio", "$D040"}).substr(0, 1), "1");
    EXPECT_EQ(ok(okra, {"settings", "state", "radio", "$DE00"}).substr(0, 1), "0");
    ok(okra, {"settings", "click", "radio", "None"});
    EXPECT_EQ(ok(okra, {"settings", "state", "radio", "$D040"}).substr(0, 1), "0");
    EXPECT_EQ(read("MemoryHack"), "0");
    EXPECT_TRUE(okra.running()) << okra.err();
}

// One control on each display and peripheral page changes the machine's
// setting; the ethernet combos are usable with capture rights, greyed out
// with the note below them without.
TEST_F(VideoPages, DisplayAndPeripheralPagesChangeTheMachine)
{
    Okra okra(args({"-settings-node", "display/vicii"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Display :: VIC-II");
    const Change changes[] = {
        {"Display", "VIC-II", "check", "Sprite-sprite collisions", "VICIICheckSsColl", "0"},
        {"Display", "VIC-II", "radio", "Debug", "VICIIBorderMode", "2"},
        {"Display", "CRT", "check", "U-only Delayline", "VICIIPALDelaylineType", "1"},
        {"Peripheral devices", "Host file system device", "check",
         "Allow file names longer than 16 characters", "FSDeviceLongNames", "1"},
        {"Peripheral devices", "Host file system device", "check", "Create P00 files on save",
         "FSDevice8SaveP00", "1"},
    };
    walk(okra, "VIC-II", changes);

    ok(okra, {"settings", "open", "Peripheral devices", "Ethernet"});
    const std::string note =
        "OKRA needs TUN/TAP support or the proper permissions (with libpcap) to be able to "
        "use ethernet emulation.";
    std::string labels = ok(okra, {"settings", "names", "label"});
    EXPECT_EQ(labels.find(note) == std::string::npos, capture_rights()) << labels;
    EXPECT_EQ(ok(okra, {"settings", "sensitive", "combo"}), capture_rights() ? "1 1" : "0 0");
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The window's size from xwininfo, "WxH".
std::string window_size(const std::string &id)
{
    std::string info = okra_window::sh("xwininfo -id " + id + " 2>/dev/null");
    unsigned w = 0, h = 0;
    size_t wat = info.find("Width: "), hat = info.find("Height: ");
    if (wat == std::string::npos || hat == std::string::npos
        || sscanf(info.c_str() + wat, "Width: %u", &w) != 1
        || sscanf(info.c_str() + hat, "Height: %u", &h) != 1) {
        return "";
    }
    return std::to_string(w) + "x" + std::to_string(h);
}

// "Double size" off shrinks the main window to the single-size picture.
// The CRT page's reset button: the right button writes the neutral values
// (1000, "PALBlur" 0), the left button the factory values.
TEST_F(VideoPages, DoubleSizeOffShrinksAndCrtResetRestores)
{
    Okra okra(args({"-settings-node", "display/vicii"}), env());
    std::string id = okra.window();
    ASSERT_FALSE(id.empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Display :: VIC-II");
    ASSERT_EQ(read("VICIIDoubleSize"), "1");
    std::string big = window_size(id);
    ok(okra, {"settings", "click", "check", "Double size"});
    EXPECT_EQ(read("VICIIDoubleSize"), "0");
    std::string small;
    for (int i = 0; i < 20 && (small.empty() || small == big); i++) {
        usleep(250000);
        small = window_size(id);
    }
    unsigned bw = 0, bh = 0, sw = 0, sh = 0;
    ASSERT_EQ(sscanf(big.c_str(), "%ux%u", &bw, &bh), 2) << big;
    ASSERT_EQ(sscanf(small.c_str(), "%ux%u", &sw, &sh), 2) << small;
    EXPECT_LT(sw, bw) << big << " " << small;
    EXPECT_LT(sh, bh) << big << " " << small;

    std::vector<std::string> crt;
    for (const char *suffix : crt_suffixes) {
        crt.push_back(std::string("VICII") + suffix);
    }
    Settings factory = read(crt);
    ASSERT_EQ(factory.size(), crt.size());
    ok(okra, {"settings", "open", "Display", "CRT"});
    EXPECT_EQ(ok(okra, {"settings", "count", "slider"}), "9");
    const char *const reset = "Reset to factory values (right-click: neutral values)";
    ok(okra, {"settings", "click", "tip", reset, "3"});
    Settings neutral = read(crt);
    for (const std::string &name : crt) {
        EXPECT_EQ(neutral[name], name == "VICIIPALBlur" ? "0" : "1000") << name;
    }
    ok(okra, {"settings", "click", "tip", reset, "1"});
    EXPECT_EQ(read(crt), factory);
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The main window's CRT row follows the video standard however it changes:
// set through the monitor, it is rebuilt once for each change between the
// PAL and the NTSC family and not for a change within one (the rows each
// standard shows are checked in-process).
TEST_F(VideoPages, CrtRowFollowsTheVideoStandard)
{
    Okra okra(args({"-verbose"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    struct Case {
        const char *standard;
        size_t rebuilt;  // times so far
    };
    const Case cases[] = {{"2", 1}, {"3", 1}, {"4", 2}, {"1", 2}};
    const std::string rebuilt = "CRT controls of window 0 rebuilt.";
    for (const Case &c : cases) {
        monitor(std::string("resset \"MachineVideoStandard\" \"") + c.standard + "\"\n");
        sleep(1);
        size_t times = 0;
        std::string log = okra.log();
        for (size_t at = log.find(rebuilt); at != std::string::npos;
             at = log.find(rebuilt, at + 1)) {
            times++;
        }
        EXPECT_EQ(times, c.rebuilt) << c.standard;
    }
    EXPECT_EQ(read("MachineVideoStandard"), "1");
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The file system device page: "Browse ..." of unit 9 writes the folder
// chosen to unit 9's setting and shows it in unit 9's entry only.
TEST_F(VideoPages, FileSystemDeviceBrowseSetsTheUnitsFolder)
{
    std::string folder = dir_ + "/unit nine";
    std::filesystem::create_directories(folder);
    Okra okra(args({"-settings-node", "peripheral/fsdevice"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Peripheral devices :: Host file system device");
    std::string unit8 = read("FSDevice8Dir");
    ok(okra, {"settings", "click", "radio", "Drive 9"});
    ok(okra, {"settings", "click", "button", "Browse ..."});
    const std::string title = "Select filesystem directory";
    ok(okra, {"dialog", "wait", title});
    ok(okra, {"dialog", "type", title, folder + "/"});
    ok(okra, {"dialog", "button", title, "Select"});
    ok(okra, {"dialog", "gone", title});
    Settings dirs = read(std::vector<std::string>{"FSDevice8Dir", "FSDevice9Dir"});
    EXPECT_EQ(dirs["FSDevice9Dir"], folder);
    EXPECT_EQ(dirs["FSDevice8Dir"], unit8);
    EXPECT_EQ(ok(okra, {"settings", "texts"}), folder);
    ok(okra, {"settings", "click", "radio", "Drive 8"});
    EXPECT_EQ(ok(okra, {"settings", "texts"}), unit8);
    EXPECT_TRUE(okra.running()) << okra.err();
}

}  // namespace
