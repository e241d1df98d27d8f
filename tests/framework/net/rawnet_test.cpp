// The raw Ethernet layer: the pcap driver's rules on the fake capture library
// (frame lengths, listings, "none" closing the capture) and who may choose
// "pcap": user id 0, or a process with CAP_NET_RAW and CAP_NET_ADMIN.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/core/lib.h"
#include "framework/net/rawnet.h"
#include "framework/settings/resources.h"
#include "support/fake_pcap.h"
#include "support/test_support.h"

namespace {

using okra_test::FakePcap;

// Safe to call again in the same process: the settings are registered only if "ETHERNET_DRIVER" is
// not there yet, and the resource system is started only if "LogLimit" is missing too, while
// rawnet_arch_init runs on repeated calls as well. A failed ASSERT leaves only this function, so
// the caller goes on.
void register_settings(void)
{
    if (!resources_exists("ETHERNET_DRIVER")) {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
        }
        ASSERT_EQ(rawnet_resources_init(), 0);
    }
    rawnet_arch_init();
}

// Runs each test with "pcap" chosen on a fake capture library. The fake goes in before the driver
// is chosen, and the driver is deactivated before the fake is taken out, so a capture still open
// is dealt with while the fake is there.
class RawnetPcap : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_settings();
        fake = &FakePcap::install();
        ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    }
    void TearDown() override
    {
        rawnet_arch_driver_deactivate();
        FakePcap::uninstall();
    }
    FakePcap *fake = nullptr;
};

TEST_F(RawnetPcap, ReceivedLengthsAreEvenAndCutToTheBuffer)
{
    ASSERT_EQ(rawnet_arch_driver_activate("fake0"), 1);
    EXPECT_EQ(fake->opened, "fake0");
    struct Case {
        size_t captured;
        int buffer;
        int length;
    };
    // An odd length is rounded up, 61 to 62, and an even one stays. A frame longer than the buffer
    // is cut to it, and the cut length is not rounded: 100 bytes into 51 give 51.
    const Case cases[] = {{61, 1518, 62}, {60, 1518, 60}, {1600, 1518, 1518}, {100, 51, 51}};
    for (const Case &c : cases) {
        std::vector<uint8_t> frame(c.captured, 0xaa);
        fake->incoming.push_back(frame);
        // The extra last byte is a guard. Its 0x55 differs from the frame's 0xaa and from the zero
        // padding, so a write past the stated size shows.
        std::vector<uint8_t> buffer((size_t)c.buffer + 1, 0x55);
        // Goes in as the room in the buffer and comes back as the frame length, so it is set
        // afresh for each case.
        int len = c.buffer;
        // Mostly non-zero at the start, so a receive that left the flags alone would fail the sum
        // check below.
        rawnet_rx_flags_t flags = {1, 7, 0, 1, 1, 1};
        ASSERT_EQ(rawnet_arch_driver_receive(buffer.data(), &len, &flags), 1);
        EXPECT_EQ(len, c.length) << c.captured;
        EXPECT_EQ(buffer[(size_t)c.buffer], 0x55);  // never past the buffer
        // Only the 61-byte case gets here: byte 61 is the padding and must be zero. An odd frame
        // longer than its buffer would make this index run past the vector, so a new case of that
        // kind needs another condition.
        if (c.captured & 1) {
            EXPECT_EQ(buffer[c.captured], 0);
        }
        EXPECT_EQ(flags.rx_ok, 1);
        EXPECT_EQ(flags.hashed + flags.hash_index + flags.correct_mac + flags.broadcast
                      + flags.crc_error, 0);
    }
    int len = 1518;
    uint8_t buffer[1518];
    rawnet_rx_flags_t flags{};
    EXPECT_EQ(rawnet_arch_driver_receive(buffer, &len, &flags), 0);  // nothing waiting

    const uint8_t sent[] = {1, 2, 3, 4, 5};
    // Sending does not round up: the five bytes must arrive as five.
    rawnet_arch_driver_transmit(0, 0, 0, 0, 5, sent);
    ASSERT_EQ(fake->sent.size(), 1u);
    EXPECT_EQ(fake->sent[0], std::vector<uint8_t>(sent, sent + 5));
}

TEST_F(RawnetPcap, NoneClosesTheCaptureAndActivationReplacesIt)
{
    ASSERT_EQ(rawnet_arch_driver_activate("fake0"), 1);
    ASSERT_EQ(rawnet_arch_driver_activate("fake0"), 1);
    // The difference counts captures still open; it would be 2 if the second activation had left
    // the first one open.
    EXPECT_EQ(fake->opens - fake->closes, 1);  // the first capture was closed
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "none"), 0);
    EXPECT_FALSE(fake->is_open());
    const char *value = nullptr;
    resources_get_string("ETHERNET_DRIVER", &value);
    EXPECT_STREQ(value, "none");
    EXPECT_EQ(rawnet_arch_driver_activate("fake0"), 0);  // no driver
    // an unknown name without a driver is refused, with one it keeps it
    EXPECT_LT(resources_set_string("ETHERNET_DRIVER", "tuntap"), 0);
    ASSERT_EQ(resources_set_string("ETHERNET_DRIVER", "pcap"), 0);
    // Returns success although the name is unknown, so the value has to be read back to see that
    // "pcap" stayed.
    EXPECT_EQ(resources_set_string("ETHERNET_DRIVER", "tuntap"), 0);
    resources_get_string("ETHERNET_DRIVER", &value);
    EXPECT_STREQ(value, "pcap");
    // a link that is not Ethernet is refused and closed
    fake->link_type = 105;
    EXPECT_EQ(rawnet_arch_driver_activate("fake0"), 0);
    EXPECT_FALSE(fake->is_open());
}

TEST_F(RawnetPcap, AdapterListingShowsInterfacesThatAreUp)
{
    fake->devices = {{"down0", "", false}, {"fake1", "one", true}, {"fake2", "", true}};
    char *std_name = rawnet_get_standard_interface();
    EXPECT_STREQ(std_name, "down0");  // the first listed, up or not
    lib_free(std_name);

    ASSERT_EQ(rawnet_enumadapter_open(), 1);
    std::vector<std::pair<std::string, std::string>> seen;
    char *name = nullptr, *description = nullptr;
    while (rawnet_enumadapter(&name, &description)) {
        // An empty description is handed out as a null pointer, which must not reach the string
        // constructor; "(none)" marks it in the result.
        seen.emplace_back(name, description != nullptr ? description : "(none)");
        lib_free(name);
        lib_free(description);
    }
    EXPECT_EQ(rawnet_enumadapter_close(), 1);
    std::vector<std::pair<std::string, std::string>> want = {{"fake1", "one"},
                                                             {"fake2", "(none)"}};
    EXPECT_EQ(seen, want);

    fake->devices.clear();
    EXPECT_EQ(rawnet_enumadapter_open(), 0);
    EXPECT_EQ(rawnet_get_standard_interface(), nullptr);
    // A failing device query must look the same to callers as an empty list: 0 from the open and a
    // null name.
    fake->findalldevs_fails = true;
    EXPECT_EQ(rawnet_enumadapter_open(), 0);
    EXPECT_EQ(rawnet_get_standard_interface(), nullptr);
}

// Lists the drivers on offer in the order they are enumerated, which the callers compare too. The
// strings belong to the caller and are freed after copying.
std::vector<std::string> driver_names(void)
{
    std::vector<std::string> names;
    rawnet_enumdriver_open();
    char *name = nullptr, *description = nullptr;
    while (rawnet_enumdriver(&name, &description)) {
        names.push_back(name);
        lib_free(name);
        lib_free(description);
    }
    rawnet_enumdriver_close();
    return names;
}

TEST(RawnetRights, RootIsOfferedPcap)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs user id 0";
    }
    register_settings();
    EXPECT_STREQ(rawnet_arch_get_standard_driver(), "pcap");
    EXPECT_EQ(driver_names(), (std::vector<std::string>{"none", "pcap"}));
}

TEST(RawnetRights, WithoutRightsOnlyNoneIsOffered)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs user id 0 to drop it";
    }
    register_settings();
    // This style runs the test again from its start in a new process, so the settings are
    // registered there before the rights are dropped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Groups go before the user id, since changing them needs the rights that setuid gives away.
    // Exit codes 10 to 13 tell which step failed. "none" is set first because a refused name
    // returns a negative value in that state, as the "tuntap" checks above show.
    EXPECT_EXIT(
        {
            // the child gives up user id 0 and with it every capability
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(10);
            }
            if (rawnet_arch_has_capture_rights() || strcmp(rawnet_arch_get_standard_driver(), "none")) {
                _exit(11);
            }
            if (driver_names() != std::vector<std::string>{"none"}) {
                _exit(12);
            }
            resources_set_string("ETHERNET_DRIVER", "none");
            if (resources_set_string("ETHERNET_DRIVER", "pcap") >= 0) {
                _exit(13);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The real program as user "nobody": "-ethernetiodriver pcap" is refused,
// unless the process keeps CAP_NET_RAW and CAP_NET_ADMIN.
TEST(RawnetRights, CapabilitiesInsteadOfRoot)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs user id 0 and setpriv to run okra as another user";
    }
    // a home the other user can reach (the test's own lies below a private directory)
    char home_template[] = "/tmp/okra-nobody.XXXXXX";
    ASSERT_NE(mkdtemp(home_template), nullptr);
    std::string home = home_template;
    // mkdtemp makes the directory for its owner alone, here user id 0, so it has to be opened up
    // for user id 65534.
    chmod(home.c_str(), 0777);
    std::vector<std::string> okra_args = {OKRA_BINARY, "-console", "-default", "-directory",
                                          okra_test::testdata("roms"), "-limitcycles", "100000",
                                          "-ethernetiodriver", "pcap"};
    // The order matters: setpriv's own options come first, then the program and its arguments.
    auto run_as_nobody = [&](std::vector<std::string> caps) {
        std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.end(), caps.begin(), caps.end());
        args.insert(args.end(), okra_args.begin(), okra_args.end());
        return okra_test::run_program("/usr/bin/setpriv", args,
                                      {"HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                       "XDG_CACHE_HOME=" + home, "XDG_DATA_HOME=" + home,
                                       "XDG_STATE_HOME=" + home});
    };
    okra_test::RunResult plain = run_as_nobody({});
    EXPECT_NE(plain.err.find("not valid for option"), std::string::npos) << plain.err;

    // A capability can be ambient only if it is inheritable too, and the ambient set is what a
    // program started without user id 0 keeps across exec. Success is judged by the cycle limit
    // message, as that end gives a non-zero status.
    okra_test::RunResult with_caps = run_as_nobody(
        {"--inh-caps=+net_raw,+net_admin", "--ambient-caps=+net_raw,+net_admin"});
    EXPECT_NE((with_caps.out + with_caps.err).find("cycle limit reached"), std::string::npos)
        << with_caps.out << with_caps.err;
    EXPECT_EQ(with_caps.err.find("not valid for option"), std::string::npos) << with_caps.err;
    std::filesystem::remove_all(home);
}

}  // namespace
