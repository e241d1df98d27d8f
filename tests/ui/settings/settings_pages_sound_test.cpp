// The machine model, sound driver, SID and sampler pages as a person uses
// them: the real program under the test display, driven through the
// accessibility bus (tests/ui/pages_sound.py) on a private session bus, and
// the effect read from outside: the text remote monitor's resget, the file
// "Save settings" writes, the status bar, the main window's mixer row. Every
// test skips without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

class SoundPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("soundpages");
        port_ = okra_test::free_port();
        ASSERT_GT(port_, 0);
    }

    // The factory settings unless `saved`: then the settings file's.
    std::vector<std::string> args(std::vector<std::string> extra = {}, bool saved = false) const
    {
        std::vector<std::string> a{"-config", dir_ + "/okrarc"};
        if (!saved) {
            a.push_back("-default");  // before the options it would undo
        }
        a.insert(a.end(), {"-directory", okra_test::testdata("roms") + ":$$", "-chdir", dir_,
                           "-remotemonitor", "-remotemonitoraddress",
                           "ip4://127.0.0.1:" + std::to_string(port_)});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::vector<std::string> env(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> e{bus_.env(), "NO_AT_BRIDGE=0"};
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }

    // A driver step that must succeed, then a person's pause; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &a)
    {
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, "pages_sound.py", okra.pid(), a);
        std::string out = step_.out;
        EXPECT_EQ(step_.status, 0) << a[0] << ": " << out << "\n" << okra.log() << okra.err();
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    // The setting's value as the remote monitor's resget gives it; the
    // machine runs on afterwards.
    std::string resget(const std::string &setting)
    {
        std::string out = okra_window::sh("{ printf 'resget \"%s\"\\n' " + quote(setting)
                                          + "; sleep 0.5; printf 'x\\n'; sleep 0.3; } | timeout 10 "
                                            "nc -N 127.0.0.1 "
                                          + std::to_string(port_) + " 2>&1");
        size_t at = out.find(setting + "=");
        if (at == std::string::npos) {
            return "? " + out;
        }
        size_t end = out.find_first_of("\r\n", at);
        return out.substr(at + setting.size() + 1, end - at - setting.size() - 1);
    }

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

// Every page of the group opens with criticals fatal to the program, and
// opening them changes no setting: the file "Save settings" writes before
// and after is the same.
TEST_F(SoundPages, PagesOpenAndWriteNothing)
{
    Okra okra(args(), env({"G_DEBUG=fatal-criticals"}));
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    const std::string rc = dir_ + "/okrarc";
    ok(okra, {"menu", "Preferences/Save settings"});
    const std::string before = okra_test::read_file(rc);
    ASSERT_FALSE(before.empty());
    ok(okra, {"menu", "Preferences/Settings..."});
    struct Page {
        const char *branch, *row, *title;
    } const pages[] = {
        {"Machine", "Model", "C64 settings :: Machine :: Model"},
        {"Audio", "Sound driver", "C64 settings :: Audio :: Sound driver"},
        {nullptr, "SID", "C64 settings :: Audio :: SID"},
        {nullptr, "Sampler", "C64 settings :: Audio :: Sampler"},
    };
    for (const Page &p : pages) {
        if (p.branch != nullptr) {
            ok(okra, {"open", p.branch, p.row});
        } else {
            ok(okra, {"row", p.row});
        }
        EXPECT_EQ(ok(okra, {"title"}), p.title);
    }
    ok(okra, {"button", "Close"});
    ok(okra, {"gone"});
    ok(okra, {"menu", "Preferences/Save settings"});
    EXPECT_EQ(okra_test::read_file(rc), before);
    EXPECT_TRUE(okra.running()) << okra.err();
}


// One row of a page table: what the person does, the setting that follows,
// and what the page shows then.
struct Row {
    const char *what;
    std::vector<std::string> act;   // a driver step
    const char *setting, *value;    // resget afterwards
    std::vector<std::string> look;  // a driver step that reads the page
    const char *seen;               // its output
};

// Which model buttons are checked/sensitive: the model list's own "Unknown"
// first, then the KERNAL revision box's.
const char *const unknown_mix = "1/0 0/0";

// The model page: a hand-made mix of chips shows "Unknown" in the model list,
// which a click does not take; picking "C64 NTSC" applies the model (the
// chips on the page follow it and the machine runs at the NTSC frame rate).
TEST_F(SoundPages, ModelPage)
{
    Okra okra(args({"-settings-node", "machine/model"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    const Row rows[] = {
        // The factory chips have two 8521 CIAs.
        {"CIA1 old", {"radio", "6526 (old)", "0"}, "CIA1Model", "0", {"radios", "Unknown"},
         unknown_mix},
        {"Unknown clicked", {"radio", "Unknown", "0"}, "CIA1Model", "0", {"radios", "Unknown"},
         unknown_mix},
        {"C64 NTSC", {"radio", "C64 NTSC"}, "MachineVideoStandard", "2", {"radios", "6526 (old)"},
         "1/1 1/1"},
        {"IEC reset off", {"check", "Reset goes to IEC"}, "IECReset", "0", {"radios", "Unknown"},
         unknown_mix},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ok(okra, r.act);
        EXPECT_EQ(resget(r.setting), r.value);
        EXPECT_EQ(ok(okra, r.look), r.seen);
    }
    // The status bar's frame rate settles near the NTSC rate of 59.8 fps.
    double fps = 0;
    for (int i = 0; i < 20 && !(fps > 59.3 && fps < 60.3); i++) {
        fps = atof(ok(okra, {"fps"}).c_str());
        sleep(1);
    }
    EXPECT_NEAR(fps, 59.8, 0.5);
    EXPECT_TRUE(okra.running()) << okra.err();
}

// A KERNAL revision whose file the ROM folder does not have is refused: the
// box goes back to the revision the machine has, and the model list still
// shows the model the machine matches.
TEST_F(SoundPages, ARefusedKernalRevisionShowsTheKeptOne)
{
    Okra okra(args({"-settings-node", "machine/model"}), env());
    ASSERT_FALSE(okra.window().empty()) << okra.log() << okra.err();
    struct Revision {
        const char *label, *index;  // the model list has a "Japanese" too
        const char *shown;          // its buttons then
    };
    const Revision revisions[] = {{"Revision 1", "0", "0/1"}, {"Japanese", "1", "0/1 0/1"}};
    for (const Revision &r : revisions) {
        SCOPED_TRACE(r.label);
        ok(okra, {"radio", r.label, r.index});
        EXPECT_EQ(resget("KernalRev"), "3");
        EXPECT_EQ(ok(okra, {"radios", r.label}), r.shown);
        EXPECT_EQ(ok(okra, {"radios", "Revision 3"}), "1/1");
        EXPECT_EQ(ok(okra, {"radios", "Unknown"}), "0/0 0/0");
    }
    EXPECT_TRUE(okra.running()) << okra.err();
}

// The SID, sound driver and sampler pages, then the main window's mixer row:
// extra SIDs enable their address boxes, the SID model chooses the filter box
// and the mixer's filter sliders, the sliders write "SoundVolume" and
// "SamplerGain", and the mixer's "Reset" puts the volume back. Saved, the
// settings come back with the next start.
TEST_F(SoundPages, SidSoundDriverAndSamplerPagesAndTheMixer)
{
    auto okra = std::make_unique<Okra>(args({"-settings-node", "audio/sid"}), env());
    ASSERT_FALSE(okra->window().empty()) << okra->log() << okra->err();
    const std::vector<std::string> address_boxes = {"labels-state", "SID #2", "SID #3", "SID #4",
                                                    "SID #5", "SID #6", "SID #7", "SID #8"};
    const std::vector<std::string> filter_boxes = {"labels-state", "6581 passband",
                                                   "8580 passband"};
    EXPECT_EQ(ok(*okra, address_boxes), "0 0 0 0 0 0 0");
    const Row rows[] = {
        {"three extra SIDs", {"spin", "3"}, "SidStereo", "3", address_boxes, "1 1 1 0 0 0 0"},
        {"6581", {"radio", "6581"}, "SidModel", "0", filter_boxes, "1 -"},
        {"8580", {"radio", "8580"}, "SidModel", "1", filter_boxes, "- 1"},
        {"volume", {"row", "Sound driver"}, "SoundVolume", "100", {"title"},
         "C64 settings :: Audio :: Sound driver"},
        {"volume 10", {"slider", "0", "Home", "Right", "Right"}, "SoundVolume", "10", {"title"},
         "C64 settings :: Audio :: Sound driver"},
        {"sampler gain", {"row", "Sampler"}, "SamplerGain", "100", {"title"},
         "C64 settings :: Audio :: Sampler"},
        {"sampler gain 200", {"slider", "0", "End"}, "SamplerGain", "200", {"title"},
         "C64 settings :: Audio :: Sampler"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ok(*okra, r.act);
        EXPECT_EQ(resget(r.setting), r.value);
        EXPECT_EQ(ok(*okra, r.look), r.seen);
    }
    ok(*okra, {"button", "Close"});
    ok(*okra, {"gone"});
    ok(*okra, {"main-check", "Mixer"});
    std::string labels = ok(*okra, {"main-labels"});
    EXPECT_NE(labels.find("CSID 8580 Passband"), std::string::npos) << labels;
    EXPECT_EQ(labels.find("CSID 6581 Passband"), std::string::npos) << labels;
    ok(*okra, {"main-button", "Reset"});
    EXPECT_EQ(resget("SoundVolume"), "100");
    ok(*okra, {"menu", "Preferences/Save settings"});
    EXPECT_TRUE(okra->running()) << okra->err();

    okra.reset();  // its remote monitor's port is the next one's
    okra = std::make_unique<Okra>(args({"-settings-node", "audio/sid"}, true), env());
    ASSERT_FALSE(okra->window().empty()) << okra->log() << okra->err();
    EXPECT_EQ(ok(*okra, address_boxes), "1 1 1 0 0 0 0");
    EXPECT_EQ(ok(*okra, filter_boxes), "- 1");
    EXPECT_EQ(resget("SamplerGain"), "200");
}

}  // namespace
