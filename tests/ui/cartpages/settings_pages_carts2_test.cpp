// The storage, interface, RAM expansion, freezer, network and sound
// cartridge pages as a person uses them: the real program under the test
// display, driven through the accessibility bus at a person's pace, with
// what the pages did read from outside (the remote monitor, the settings
// file written at exit). Every test skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// The lines of the settings file that hold this group's settings (the file
// holds the settings whose values are not the factory ones).
std::vector<std::string> group_settings(const std::string &path)
{
    static const char *const prefixes[] = {"IDE64", "SB",      "IEEE", "LTK", "MMC", "REU",
                                           "RAMCART", "RAMLINK", "RR", "SSRam", "SFX"};
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        for (const char *p : prefixes) {
            if (line.rfind(p, 0) == 0) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

// The lines of `text` that start with "C64 settings :: Cartridges :: ", in
// order, without repeats and without that prefix.
std::vector<std::string> cartridge_titles(const std::string &text)
{
    const std::string prefix = "C64 settings :: Cartridges :: ";
    std::vector<std::string> titles;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::string t = line.substr(prefix.size());
            if (titles.empty() || titles.back() != t) {
                titles.push_back(t);
            }
        }
    }
    return titles;
}

class CartridgePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("carts2");
        port_ = okra_test::free_port();
    }

    std::vector<std::string> args(std::vector<std::string> extra) const
    {
        std::vector<std::string> a{"-config", config(), "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_,
                                   "+confirmonexit", "-remotemonitor", "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port_)};
        if (factory_) {
            a.insert(a.begin() + 2, "-default");
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::string config() const { return dir_ + "/okrarc"; }
    // A critical message of the toolkit ends the program (the window test
    // helpers' default), unless the test closes a file chooser: the
    // toolkit's chooser reports criticals through the accessibility layer
    // whenever it goes away.
    std::vector<std::string> env(bool fatal_criticals = true) const
    {
        std::vector<std::string> e{bus_.env(), "NO_AT_BRIDGE=0"};
        if (!fatal_criticals) {
            e.push_back("G_DEBUG=");
        }
        return e;
    }

    // A driver step that must succeed, then a person's pause; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, "pages_carts2.py", okra.pid(), a);
        std::string out = step_.out;
        EXPECT_EQ(step_.status, 0) << a[0] << (a.size() > 1 ? " " + a[1] : "") << ": " << out << "\n"
                                   << okra.log() << okra.err();
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    // What the remote monitor answers to the commands (the machine goes on
    // afterwards).
    std::string monitor(const std::vector<std::string> &commands)
    {
        std::string cmd = "printf '%s\\n'";
        for (const std::string &c : commands) {
            cmd += " " + quote(c);
        }
        return okra_window::sh(cmd + " x | timeout 10 nc -q 2 127.0.0.1 " + std::to_string(port_)
                               + " 2>&1");
    }
    // "name=value" as the monitor shows the setting.
    std::string setting(const std::string &name)
    {
        std::string out = monitor({"resget \"" + name + "\""});
        size_t at = out.find(name + "=");
        if (at == std::string::npos) {
            return out;
        }
        size_t end = out.find_first_of("\r\n", at);
        return out.substr(at, end == std::string::npos ? end : end - at);
    }
    // The byte the CPU reads at $DF00 ("" when the monitor did not show it).
    std::string df00()
    {
        std::string out = monitor({"m df00 df00"});
        size_t at = out.find("C:df00");
        return at == std::string::npos ? out : out.substr(at + 8, 2);
    }

    std::string main_window(const Okra &okra)
    {
        std::string id = okra_window::sh("xdotool search --all --onlyvisible --pid "
                                         + std::to_string(okra.pid())
                                         + " --name '^OKRA \\(C64\\)$' 2>/dev/null | head -1");
        while (!id.empty() && id.back() == '\n') {
            id.pop_back();
        }
        return id;
    }
    // Closes the main window as a person does; the program saves its
    // settings ("-saveres") and ends.
    void quit(Okra &okra)
    {
        std::string id = main_window(okra);
        okra_window::close_window(id);
        EXPECT_EQ(okra.wait(30), 0) << "window " << id << "\n" << okra.log() << okra.err();
    }

    std::string dir_;
    int port_ = 0;
    bool factory_ = true;  // the next start ignores the settings file
    Bus bus_;
};

// Every page of the group opens without a critical message, and walking
// through them under factory settings writes none of their settings: the
// settings saved at exit hold none of the group's.
TEST_F(CartridgePages, EveryPageOpensAndWritesNothing)
{
    Okra okra(args({"-saveres", "-settings-node", "cartridges/reu"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    const std::vector<std::string> mine = {
        "RAM Expansion Module", "RamCart", "RAMLink", "REX RAM-Floppy", "Retro Replay",
        "Super Snapshot V5", "RR-Net MK3", "IDE64", "IEEE-488 Interface", "IEEE Flash! 64",
        "Lt. Kernal Host Adaptor", "MMC64", "MMC Replay", "SFX Sound Expander",
        "SFX Sound Sampler"};
    std::vector<std::string> seen = cartridge_titles(ok(okra, {"down", "23"}));
    std::vector<std::string> opened;
    for (const std::string &t : seen) {
        if (std::find(mine.begin(), mine.end(), t) != mine.end()) {
            opened.push_back(t);
        }
    }
    EXPECT_EQ(opened, mine);
    ASSERT_TRUE(okra.running()) << okra.err();
    ok(okra, {"button", "Close"});
    ok(okra, {"gone"});
    quit(okra);
    std::ifstream saved(config());
    std::string first;
    EXPECT_TRUE(std::getline(saved, first)) << "no settings saved";
    EXPECT_EQ(group_settings(config()), std::vector<std::string>{});
}

// The REU enabled on its page answers at $DF00; its size chosen on the page
// is the size the machine's REU reports (status bit 4: 256 KiB chips). Both
// are saved at exit and come back with the next start, on the page and in
// the machine.
TEST_F(CartridgePages, RamExpansionModuleSeenInTheMachine)
{
    const std::string enable = "Enable RAM Expansion Module emulation";
    {
        Okra okra(args({"-saveres", "-settings-node", "cartridges/reu"}), env());
        ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
        ASSERT_EQ(ok(okra, {"checked", enable}), "0");
        std::string open_bus = df00();
        // Saving needs the cartridge on, flushing a file as well.
        EXPECT_EQ(ok(okra, {"sensitive", "Save image as .."}), "0");
        EXPECT_EQ(ok(okra, {"sensitive", "Flush image"}), "0");

        ok(okra, {"check", enable});
        EXPECT_EQ(ok(okra, {"checked", enable}), "1");
        EXPECT_EQ(ok(okra, {"sensitive", "Save image as .."}), "1");
        EXPECT_EQ(ok(okra, {"sensitive", "Flush image"}), "0");
        EXPECT_EQ(setting("REU"), "REU=1");
        EXPECT_EQ(df00(), "10") << "open bus read " << open_bus;

        struct Size {
            const char *label;
            int kib;
            const char *status;
        };
        const Size sizes[] = {{"128KiB", 128, "00"}, {"16MiB", 16384, "10"}};
        for (const Size &s : sizes) {
            ok(okra, {"radio", s.label});
            EXPECT_EQ(ok(okra, {"chosen", s.label}), "1");
            EXPECT_EQ(setting("REUsize"), "REUsize=" + std::to_string(s.kib));
            EXPECT_EQ(df00(), s.status) << s.label;
        }
        ok(okra, {"button", "Close"});
        ok(okra, {"gone"});
        quit(okra);
    }

    factory_ = false;
    Okra okra(args({"-settings-node", "cartridges/reu"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    EXPECT_EQ(ok(okra, {"checked", enable}), "1");
    EXPECT_EQ(ok(okra, {"chosen", "16MiB"}), "1");
    EXPECT_EQ(ok(okra, {"chosen", "128KiB"}), "0");
    EXPECT_EQ(df00(), "10");
    ok(okra, {"check", enable});
    EXPECT_EQ(setting("REU"), "REU=0");
    EXPECT_NE(df00(), "10");
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The RAM image's "Save image as .." follows its cartridge's enable button:
// it can be used once the cartridge is on, and no longer once it is off.
TEST_F(CartridgePages, RamImageButtonsFollowTheEnableButton)
{
    std::string bios = dir_ + "/ramlink.bin";
    { std::ofstream(bios) << std::string(0x10000, '\xea'); }
    Okra okra(args({"-ramlinkbios", bios, "-settings-node", "cartridges/ramcart"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    struct Page {
        const char *row, *button, *setting;
    };
    const Page pages[] = {{"RamCart", "Enable RamCart emulation", "RAMCART"},
                          {"RAMLink", "Enable RAMLink emulation", "RAMLINK"}};
    for (const Page &p : pages) {
        SCOPED_TRACE(p.row);
        ok(okra, {"row", p.row});
        ASSERT_EQ(ok(okra, {"title"}), std::string("C64 settings :: Cartridges :: ") + p.row);
        EXPECT_EQ(ok(okra, {"sensitive", "Save image as .."}), "0");
        ok(okra, {"check", p.button});
        EXPECT_EQ(setting(p.setting), std::string(p.setting) + "=1");
        EXPECT_EQ(ok(okra, {"sensitive", "Save image as .."}), "1");
        ok(okra, {"check", p.button});
        EXPECT_EQ(setting(p.setting), std::string(p.setting) + "=0");
        EXPECT_EQ(ok(okra, {"sensitive", "Save image as .."}), "0");
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// Cartridges that need an image first: enabled without one (or with a BIOS
// the cartridge refuses) the page says why under the device's title, the
// button stays off and the cartridge stays disabled. On the way the IDE64's
// geometry and the SFX Sound Expander's chip follow their check buttons.
TEST_F(CartridgePages, RefusedEnablesLeaveTheButtonOff)
{
    std::string bad_bios = dir_ + "/short.bin";
    { std::ofstream(bad_bios) << "not a BIOS"; }
    Okra okra(args({"-mmc64bios", bad_bios, "-settings-node", "cartridges/ramlink"}), env(false));
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();

    struct Refusal {
        int down;  // rows from the page before
        const char *page, *button, *title, *text, *setting;
    };
    const Refusal refusals[] = {
        {0, "RAMLink", "Enable RAMLink emulation", "RAMLink Error",
         "Cannot enable RAMLink, no BIOS image has been selected.", "RAMLINK"},
        {13, "IEEE-488 Interface", "Enable IEEE-488 Interface", "IEEE-488 Interface Error",
         "Cannot enable IEEE-488 Interface, no image has been selected.", "IEEE488"},
        {1, "IEEE Flash! 64", "Enable IEEE Flash! 64 emulation", "IEEE Flash! 64 Error",
         "Cannot enable IEEE Flash! 64, no image specified.", "IEEEFlash64"},
        {2, "MMC64", "Enable MMC64 emulation", "MMC64 Error",
         "Failed to enable MMC64, please set BIOS file.", "MMC64"},
    };
    for (const Refusal &r : refusals) {
        if (r.down > 0) {
            ok(okra, {"down", std::to_string(r.down)});
        }
        ASSERT_EQ(ok(okra, {"title"}), std::string("C64 settings :: Cartridges :: ") + r.page);
        ASSERT_EQ(ok(okra, {"checked", r.button}), "0") << r.page;
        ok(okra, {"check", r.button});
        std::string text = ok(okra, {"dialog", r.title});
        EXPECT_NE(text.find(r.text), std::string::npos) << r.page << ": " << text;
        ok(okra, {"nodialog"});
        EXPECT_EQ(ok(okra, {"checked", r.button}), "0") << r.page;
        EXPECT_EQ(setting(r.setting), std::string(r.setting) + "=0");
    }
    // The MMC64's image buttons are there with a BIOS file named.
    EXPECT_EQ(ok(okra, {"sensitive", "Flush image"}), "1");

    // No MMC Replay is attached: saving its image is refused under the
    // name given, and nothing is written. The chooser starts in the working
    // folder.
    ok(okra, {"down", "1"});
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Cartridges :: MMC Replay");
    std::string image = dir_ + "/mmcr.bin";
    ok(okra, {"button", "Save image as .."});
    ok(okra, {"save", "Save MMC Replay image", "mmcr.bin"});
    std::string text = ok(okra, {"dialog", "MMC Replay Error"});
    EXPECT_NE(text.find("Failed to save image as '" + image + "'"), std::string::npos) << text;
    EXPECT_NE(access(image.c_str(), F_OK), 0);

    // Back to the IDE64: the first device's geometry is given by hand once
    // the size is no longer detected.
    ok(okra, {"row", "IDE64"});
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Cartridges :: IDE64");
    EXPECT_EQ(ok(okra, {"sensitive", "Cylinders"}), "0");
    ok(okra, {"check", "Autodetect image size"});
    EXPECT_EQ(ok(okra, {"sensitive", "Cylinders"}), "1");
    EXPECT_EQ(setting("IDE64AutodetectSize1"), "IDE64AutodetectSize1=0");

    // The SFX Sound Expander's chip is chosen only while it is on.
    ok(okra, {"down", "8"});
    ASSERT_EQ(ok(okra, {"title"}), "C64 settings :: Cartridges :: SFX Sound Expander");
    EXPECT_EQ(ok(okra, {"sensitive", "3812"}), "0");
    ok(okra, {"check", "Enable SFX Sound Expander emulation"});
    EXPECT_EQ(ok(okra, {"sensitive", "3812"}), "1");
    ok(okra, {"radio", "3812"});
    EXPECT_EQ(setting("SFXSoundExpanderChip"), "SFXSoundExpanderChip=3812");
    EXPECT_EQ(setting("SFXSoundExpander"), "SFXSoundExpander=1");
    EXPECT_TRUE(okra.running()) << okra.err();
}

}  // namespace
