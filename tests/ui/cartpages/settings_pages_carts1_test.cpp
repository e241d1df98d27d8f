// The cartridge pages as a person uses them: the real program under the test
// display, read through the accessibility bus on a private session bus, its
// settings and I/O area read back through the text remote monitor. One
// program walks several pages per test. The ethernet cartridge page's
// capture-rights check runs in-process. Every test skips without a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/net/rawnet.h"
#include "framework/settings/resources.h"
#include "support/test_support.h"
#include "ui/settings/uisettings.h"
#include "ui/window_support.h"

namespace {

using okra_window::Bus;
using okra_window::Okra;
using okra_window::quote;

// A name no setting takes: creating a file in /sys fails even for root.
const char *const refused_name = "/sys/okra-cart-image.bin";

// One control of a page as a person sets it, and what the machine shows.
struct Row {
    const char *node;       // node id of the first row's page (the program starts there)
    const char *page;       // tree row
    const char *op;         // driver step: check, radio, switch, combo
    const char *control;    // label, switch number or combo text now shown
    const char *value;      // combo row picked
    const char *setting;
    const char *expected;   // the setting's value afterwards
    const char *io;         // a block the monitor's io lists afterwards, or NULL
};

class SettingsPagesCarts1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!okra_window::have_display()) {
            GTEST_SKIP() << "no X display";
        }
        dir_ = okra_test::make_temp_dir("carts");
        port_ = okra_test::free_port();
    }

    // The program at a page, with the text remote monitor on.
    std::unique_ptr<Okra> start(const char *node, std::vector<std::string> extra = {},
                                std::vector<std::string> env = {})
    {
        std::vector<std::string> a{"-config", dir_ + "/okrarc", "-default", "-directory",
                                   okra_test::testdata("roms") + ":$$", "-chdir", dir_,
                                   "-remotemonitor", "-remotemonitoraddress",
                                   "ip4://127.0.0.1:" + std::to_string(port_),
                                   "-settings-node", node};
        a.insert(a.end(), extra.begin(), extra.end());
        env.insert(env.begin(), {bus_.env(), "NO_AT_BRIDGE=0"});
        auto okra = std::make_unique<Okra>(a, env);
        EXPECT_FALSE(okra->window().empty()) << okra->log() << okra->err();
        return okra;
    }

    // A driver step that must succeed, then a person's pause; its output.
    std::string ok(const Okra &okra, const std::vector<std::string> &args)
    {
        okra_window::DriverStep step_ = okra_window::driver_step(bus_, "pages_carts1.py", okra.pid(), args);
        int status = step_.status;
        std::string out = step_.out;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        EXPECT_EQ(status, 0) << args[0] << ": " << out << "\n" << okra.log() << okra.err();
        return out;
    }

    // The remote monitor's answer to the commands.
    std::string monitor(const std::string &commands) const
    {
        return okra_window::sh("printf '%s' " + quote(commands) + " | timeout 10 nc -q 1 127.0.0.1 "
                               + std::to_string(port_) + " 2>&1");
    }

    // A setting's value as the running machine reports it.
    std::string resget(const std::string &name) const
    {
        std::string answer = monitor("resget \"" + name + "\"\n");
        // The monitor prints the name as it was registered.
        std::string folded = answer, key = name + "=";
        for (std::string *t : {&folded, &key}) {
            for (char &c : *t) {
                c = (char)tolower((unsigned char)c);
            }
        }
        size_t at = folded.find(key);
        if (at == std::string::npos) {
            return "?" + answer;
        }
        size_t from = at + name.size() + 1;
        std::string value = answer.substr(from, answer.find_first_of("\r\n", from) - from);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);  // a string setting
        }
        return value;
    }

    void walk(const std::vector<Row> &rows);

    std::string dir_;
    int port_ = 0;
    Bus bus_;
};

std::string title(const char *row)
{
    return std::string("C64 settings :: Cartridges :: ") + row;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each page of the cartridges under factory settings: it opens (criticals
// are fatal to the program) and writes no setting.
TEST_F(SettingsPagesCarts1, EveryPageOpensAndWritesNothing)
{
    const char *const rows[] = {
        "Default cartridge", "Double Quick Brown Box", "GEO-RAM", "EasyFlash", "GMod2", "GMod3",
        "PTV Megabyter", "Expert Cartridge", "ISEPIC", "Ethernet cartridge", "DigiMAX",
        "Magic Voice", "CP/M cartridge", "DS12C887 Real Time Clock"};
    auto okra = start("cartridges/default-cart");
    ASSERT_EQ(ok(*okra, {"title"}), title("Default cartridge"));
    std::string before = dir_ + "/before", after = dir_ + "/after";
    monitor("ressave \"" + before + "\"\n");
    for (const char *row : rows) {
        ok(*okra, {"row", row});
        EXPECT_EQ(ok(*okra, {"title"}), title(row));
        EXPECT_EQ(ok(*okra, {"labels"}).find("The controls of this page are not there yet."),
                  std::string::npos)
            << row;
    }
    monitor("ressave \"" + after + "\"\n");
    EXPECT_FALSE(file_text(before).empty());
    EXPECT_EQ(file_text(after), file_text(before));
    EXPECT_TRUE(okra->running()) << okra->err();
}


// Walks the rows in one program started at the first row's page.
void SettingsPagesCarts1::walk(const std::vector<Row> &rows)
{
    std::string node = std::string("cartridges/") + rows.front().node;
    auto okra = start(node.c_str());
    for (const Row &r : rows) {
        ok(*okra, {"row", r.page});
        ASSERT_EQ(ok(*okra, {"title"}), title(r.page));
        if (r.value != nullptr) {
            ok(*okra, {r.op, r.control, r.value});
        } else {
            ok(*okra, {r.op, r.control});
        }
        EXPECT_EQ(resget(r.setting), r.expected) << r.page << ": " << r.control;
        if (r.io != nullptr) {
            EXPECT_TRUE(contains(monitor("io\n"), r.io)) << r.page << ": " << r.control;
        }
    }
    EXPECT_TRUE(okra->running()) << okra->err();
}

// The RAM, flash and freezer cartridges.
TEST_F(SettingsPagesCarts1, ImageCartridgeControlsReachTheMachine)
{
    walk({
        {"geo-ram", "GEO-RAM", "check", "Enable GEO-RAM emulation", nullptr, "GEORAM", "1",
         "GEO-RAM:"},
        {"", "GEO-RAM", "radio", "2MiB", nullptr, "GEORAMsize", "2048", nullptr},
        {"", "Double Quick Brown Box", "check", "Enable Double Quick Brown Box emulation", nullptr,
         "DQBB", "1", nullptr},
        {"", "Double Quick Brown Box", "radio", "64KiB", nullptr, "DQBBsize", "64", nullptr},
        {"", "Double Quick Brown Box", "radio", "Off", nullptr, "DQBBmode", "0", nullptr},
        {"", "EasyFlash", "switch", "0", nullptr, "EasyFlashJumper", "1", nullptr},
        {"", "EasyFlash", "check", "Optimize image when saving", nullptr, "EasyFlashOptimizeCRT",
         "0", nullptr},
        {"", "GMod2", "check", "Enable writes to GMod2 EEPROM image", nullptr, "GMod2EEPROMRW",
         "0", nullptr},
        {"", "GMod3", "check", "Write image when contents are changed", nullptr,
         "GMod3FlashWrite", "0", nullptr},
        {"", "PTV Megabyter", "check", "Save image when changed", nullptr, "MegabyterWriteCRT",
         "1", nullptr},
        {"", "Expert Cartridge", "radio", "On", nullptr, "ExpertCartridgeMode", "2", nullptr},
        {"", "ISEPIC", "switch", "0", nullptr, "IsepicSwitch", "1", nullptr},
    });
}

// The network, sound, CP/M and clock cartridges.
TEST_F(SettingsPagesCarts1, DeviceCartridgeControlsReachTheMachine)
{
    walk({
        {"digimax", "DigiMAX", "check", "Enable DigiMAX emulation", nullptr, "DIGIMAX", "1",
         nullptr},
        {"", "DigiMAX", "combo", "$de00", "$dfe0", "DIGIMAXbase", "57312", nullptr},
        {"", "Ethernet cartridge", "radio", "ETFE", nullptr, "ETHERNETCARTMode", "0", nullptr},
        {"", "Ethernet cartridge", "combo", "$de00", "$de10", "ETHERNETCARTBase", "56848",
         nullptr},
        {"", "CP/M cartridge", "check", "Enable CP/M cartridge emulation", nullptr, "CPMCart",
         "1", nullptr},
        {"", "DS12C887 Real Time Clock", "check", "Enable DS12C887 Real Time Clock emulation",
         nullptr, "DS12C887RTC", "1", nullptr},
        {"", "DS12C887 Real Time Clock", "combo", "$de00", "$d700", "DS12C887RTCbase", "55040",
         nullptr},
    });
}

// The clock's options are there exactly while its emulation is on; the
// ethernet cartridge page is usable with capture rights (this test runs
// with them when it runs as root).
TEST_F(SettingsPagesCarts1, PagesGreyOutWhatCannotBeUsed)
{
    const char *const options[] = {"Start with running oscillator", "Enable RTC Saving"};
    auto okra = start("cartridges/ds12c887-rtc");
    ASSERT_EQ(ok(*okra, {"title"}), title("DS12C887 Real Time Clock"));
    const std::string enable = "Enable DS12C887 Real Time Clock emulation";
    const char *const states[] = {"0", "1", "0"};  // opened, checked, unchecked
    for (size_t i = 0; i < std::size(states); i++) {
        if (i > 0) {
            ok(*okra, {"check", enable});
        }
        for (const char *o : options) {
            EXPECT_EQ(ok(*okra, {"sensitive", o}), states[i]) << o << " " << i;
        }
        EXPECT_EQ(resget("DS12C887RTC"), states[i]) << i;
    }
    ok(*okra, {"row", "Ethernet cartridge"});
    const char *rights = rawnet_arch_has_capture_rights() ? "1" : "0";
    EXPECT_EQ(ok(*okra, {"sensitive", "Enable ethernet cartridge"}), rights);
    EXPECT_EQ(contains(ok(*okra, {"labels"}), "OKRA needs TUN/TAP support"), *rights == '0');
}

// A refused image name: the error, and the entry shows the setting's value;
// an accepted one is taken.
TEST_F(SettingsPagesCarts1, ImageNames)
{
    std::string good = dir_ + "/georam.bin";
    auto okra = start("cartridges/geo-ram");
    ASSERT_EQ(ok(*okra, {"title"}), title("GEO-RAM"));
    struct Case {
        const std::string typed;
        bool refused;
    };
    const Case cases[] = {{refused_name, true}, {good, false}};
    std::string shown;
    for (const Case &c : cases) {
        ok(*okra, {"entry", shown, c.typed});
        if (c.refused) {
            std::string text = ok(*okra, {"dialog", "GEO-RAM Error"});
            EXPECT_TRUE(contains(text, std::string("Failed to set '") + refused_name
                                           + "' as the RAM image file."))
                << text;
        } else {
            shown = c.typed;
        }
        EXPECT_EQ(resget("GEORAMfilename"), shown) << c.typed;
        EXPECT_EQ(ok(*okra, {"texts"}), "[" + shown + "]") << c.typed;
        EXPECT_EQ(ok(*okra, {"dialogs"}), "") << c.typed;
    }
    EXPECT_TRUE(okra->running()) << okra->err();
}

// Saving the RAM image: under a refused name the error; under a good name
// the image of the set size. Criticals are logged here but not fatal: once a
// message window followed a save chooser, the accessibility bridge reports
// one for an object of the gone chooser when the test's reader asks again.
TEST_F(SettingsPagesCarts1, SavingImages)
{
    std::string saved = dir_ + "/saved.bin";
    auto okra = start("cartridges/geo-ram", {}, {"G_DEBUG="});
    ASSERT_EQ(ok(*okra, {"title"}), title("GEO-RAM"));
    ok(*okra, {"check", "Enable GEO-RAM emulation"});
    ASSERT_EQ(resget("GEORAM"), "1");
    struct Case {
        const std::string typed;
        bool refused;
    };
    for (const Case &c : {Case{refused_name, true}, Case{saved, false}}) {
        ok(*okra, {"button", "Save image as .."});
        ok(*okra, {"choose", "Save GEO-RAM RAM image as ..", c.typed});
        if (c.refused) {
            std::string text = ok(*okra, {"dialog", "GEO-RAM Error"});
            EXPECT_TRUE(contains(text, std::string("Failed to save GEO-RAM RAM image as '")
                                           + refused_name + "'."))
                << text;
        } else {
            struct stat st {};
            EXPECT_EQ(stat(saved.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 512 * 1024);
        }
        EXPECT_EQ(ok(*okra, {"dialogs"}), "") << c.typed;
    }
    EXPECT_TRUE(okra->running()) << okra->err();
}

// The default cartridge page: the cartridge attached now becomes the
// default, "Remove" forgets it; each shows in the page and the machine.
TEST_F(SettingsPagesCarts1, DefaultCartridge)
{
    std::string image = dir_ + "/game.bin";
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(8192, '\0');
    }
    auto okra = start("cartridges/default-cart", {"-cart8", image});
    ASSERT_EQ(ok(*okra, {"title"}), title("Default cartridge"));
    struct Step {
        const char *button;  // NULL: as the page opens
        std::string file, type, setting_type;
    };
    const Step steps[] = {
        {nullptr, "", "<Unknown cartridge type>", "-1"},
        {"Set current cartidge as default", image, "generic 8KiB game", "-3"},
        {"Remove", "", "<Unknown cartridge type>", "-1"},
    };
    for (const Step &s : steps) {
        if (s.button != nullptr) {
            ok(*okra, {"button", s.button});
        }
        // Default file and type, then the current cartridge's.
        std::string expected =
            "[" + s.file + "]\n[" + s.type + "]\n[" + image + "]\n[generic 8KiB game]";
        EXPECT_EQ(ok(*okra, {"texts"}), expected) << (s.button ? s.button : "opened");
        EXPECT_EQ(resget("CartridgeFile"), s.file);
        EXPECT_EQ(resget("CartridgeType"), s.setting_type);
    }
    EXPECT_TRUE(okra->running()) << okra->err();
}

// In-process: the ethernet cartridge page's controls are usable for user id
// 0 and for any user with the capture capabilities, greyed out with the
// note for one without.
int ethernet_active, ethernet_mode, ethernet_base = 0xde00;

int set_value(int value, void *param)
{
    *static_cast<int *>(param) = value;
    return 0;
}

const resource_int_t ethernet_settings[] = {
    {"ETHERNETCART_ACTIVE", 0, RES_SHARING_LOCAL, 0, &ethernet_active, set_value,
     &ethernet_active},
    {"ETHERNETCARTMode", 0, RES_SHARING_LOCAL, 0, &ethernet_mode, set_value, &ethernet_mode},
    {"ETHERNETCARTBase", 0xde00, RES_SHARING_LOCAL, 0, &ethernet_base, set_value,
     &ethernet_base},
    RESOURCE_INT_LIST_END};

// Sets the effective capabilities of this thread to exactly `caps`.
bool set_effective_caps(std::initializer_list<int> caps)
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective = data[1].effective = 0;
    for (int cap : caps) {
        data[cap / 32].effective |= 1u << (cap % 32);
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool page_has_text(GtkWidget *widget, const char *text)
{
    if (GTK_IS_LABEL(widget) && strstr(gtk_label_get_text(GTK_LABEL(widget)), text) != nullptr) {
        return true;
    }
    bool found = false;
    if (GTK_IS_CONTAINER(widget)) {
        GList *list = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList *l = list; l != nullptr && !found; l = l->next) {
            found = page_has_text(GTK_WIDGET(l->data), text);
        }
        g_list_free(list);
    }
    return found;
}

TEST(SettingsPagesCarts1Ethernet, UsableWithCaptureRights)
{
    if (!okra_window::have_display() || !gtk_init_check(nullptr, nullptr)) {
        GTEST_SKIP() << "no X display";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing the user id needs root";
    }
    resources_init("C64");
    ASSERT_EQ(resources_register_int(ethernet_settings), 0);
    struct Case {
        uid_t euid;
        bool capabilities;  // CAP_NET_RAW and CAP_NET_ADMIN effective
        bool usable;
    };
    const Case cases[] = {{0, true, true}, {65534, false, false}, {65534, true, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(seteuid(c.euid), 0);
        if (c.euid != 0 && c.capabilities) {
            ASSERT_TRUE(set_effective_caps({CAP_NET_RAW, CAP_NET_ADMIN}));
        }
        GtkWidget *page = settings_ethernet_cart_page_create(nullptr);
        ASSERT_EQ(seteuid(0), 0);
        GtkWidget *enable = gtk_grid_get_child_at(GTK_GRID(page), 0, 0);
        ASSERT_TRUE(GTK_IS_CHECK_BUTTON(enable));
        EXPECT_EQ(gtk_widget_is_sensitive(enable), c.usable) << c.euid << " " << c.capabilities;
        EXPECT_EQ(gtk_widget_is_sensitive(gtk_grid_get_child_at(GTK_GRID(page), 1, 2)),
                  c.usable);
        EXPECT_EQ(page_has_text(page, "OKRA needs TUN/TAP support or the proper permissions"),
                  !c.usable);
        g_object_ref_sink(page);
        gtk_widget_destroy(page);
        g_object_unref(page);
    }
    resources_shutdown();
}

}  // namespace
