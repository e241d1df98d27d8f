// The real program on a real wire: the test makes a network namespace that
// holds only a TAP device, keeps the TAP's descriptor as the far end of the
// wire and runs okra inside with "-rrnet" or "-tfe" and "-ethernetioif". The
// test program checks the chip, sends a frame and reads the one the test
// sends back; nothing leaves the machine. Also the RR-Net MK3 with an
// acme-built BIOS: its ROM switch, identification bytes and flash write-back.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr const char *kTap = "okratap0";

std::vector<uint8_t> mac(uint8_t last)
{
    return {0x02, 0, 0, 0, 0, last};
}

// The frame the test program sends, and the two the test sends back.
std::vector<uint8_t> program_frame(void)
{
    std::vector<uint8_t> f = mac(0x01);
    std::vector<uint8_t> src = mac(0x64);
    f.insert(f.end(), src.begin(), src.end());
    f.insert(f.end(), {0x88, 0xb5});
    for (int i = 0; i < 46; i++) {
        f.push_back((uint8_t)i);
    }
    return f;
}

std::vector<uint8_t> reply_frame(uint8_t to, uint8_t fill)
{
    std::vector<uint8_t> f = mac(to);
    std::vector<uint8_t> src = mac(0x01);
    f.insert(f.end(), src.begin(), src.end());
    f.insert(f.end(), {0x88, 0xb5});
    for (int i = 0; i < 50; i++) {
        f.push_back(fill != 0 ? fill : (uint8_t)(3 * i + 1));
    }
    return f;
}

// The network namespace and its TAP, left again at the end of the test.
class Wire {
public:
    // Empty when it is set up; else why it cannot be.
    std::string open(void)
    {
        if (geteuid() != 0) {
            return "needs user id 0 for a network namespace and a TAP device";
        }
        home_ns_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ns_ < 0 || unshare(CLONE_NEWNET) != 0) {
            return std::string("no network namespace: ") + strerror(errno);
        }
        tap_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tap_ < 0) {
            return std::string("no /dev/net/tun: ") + strerror(errno);
        }
        ifreq ifr{};
        ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
        strncpy(ifr.ifr_name, kTap, IFNAMSIZ - 1);
        if (ioctl(tap_, TUNSETIFF, &ifr) != 0) {
            return std::string("TUNSETIFF: ") + strerror(errno);
        }
        // no IPv6: the kernel sends nothing of its own on the wire
        std::string sysctl = std::string("/proc/sys/net/ipv6/conf/") + kTap + "/disable_ipv6";
        if (access(sysctl.c_str(), F_OK) == 0) {
            okra_test::write_file(sysctl, "1\n");
        }
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags |= IFF_UP;
        up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        if (s >= 0) {
            ::close(s);
        }
        return up ? "" : std::string("cannot bring the TAP up: ") + strerror(errno);
    }
    ~Wire()
    {
        if (tap_ >= 0) {
            ::close(tap_);
        }
        if (home_ns_ >= 0) {
            setns(home_ns_, CLONE_NEWNET);
            ::close(home_ns_);
        }
    }
    int fd(void) const { return tap_; }

private:
    int home_ns_ = -1;
    int tap_ = -1;
};

// The far end: waits for the program's frame (type 88B5), then answers with
// a frame for another MAC and one for the program's MAC.
struct FarEnd {
    std::vector<uint8_t> received;
    std::atomic<bool> stop{false};

    void run(int fd)
    {
        uint8_t buf[2048];
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 14 || buf[12] != 0x88 || buf[13] != 0xb5) {
                continue;
            }
            received.assign(buf, buf + n);
            for (const std::vector<uint8_t> &f : {reply_frame(0x65, 0xee), reply_frame(0x64, 0)}) {
                if (write(fd, f.data(), f.size()) != (ssize_t)f.size()) {
                    ADD_FAILURE() << "cannot write to the TAP";
                }
            }
            return;
        }
    }
};

std::string program(const std::string &fixture)
{
    std::string dir = okra_test::make_temp_dir("ethprg");
    std::string path = dir + "/" + fixture + ".prg";
    okra_test::write_file(path, okra_test::read_file(okra_test::fixture("cart", fixture)));
    return path;
}

class EthernetTap : public ::testing::TestWithParam<const char *> {};

TEST_P(EthernetTap, ProgramExchangesFramesWithTheTap)
{
    std::string mode = GetParam();
    std::string prg = program(mode == "-rrnet" ? "eth_rrnet" : "eth_tfe");
    Wire wire;
    std::string why = wire.open();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    FarEnd far;
    std::thread far_thread([&far, &wire] { far.run(wire.fd()); });
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
         "-limitcycles", "2000000000", "-debugcart", "+autostart-delay-random", "-ethernetioif",
         kTap, mode, "-autostartprgmode", "1", prg});
    far.stop = true;
    far_thread.join();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(far.received, program_frame());
}

INSTANTIATE_TEST_SUITE_P(Modes, EthernetTap, ::testing::Values("-rrnet", "-tfe"));

/* ------------------------------------------------------------------------ */
/* RR-Net MK3 */

// The cartridge holds the CS8900a, which needs an interface: the TAP of a
// namespace of its own.
okra_test::RunResult run_mk3(const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"-console", "-default", "-directory",
                                     okra_test::testdata("roms"), "-warp", "-limitcycles",
                                     "30000000", "-debugcart", "+autostart-delay-random",
                                     "-ethernetioif", kTap};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

#define OPEN_WIRE(wire)                       \
    Wire wire;                                \
    if (std::string why = wire.open(); !why.empty()) { \
        GTEST_SKIP() << why;                  \
    }

TEST(RrnetMk3Run, BiosStartsAndSwitches)
{
    OPEN_WIRE(wire);
    std::string bios = okra_test::make_temp_dir("mk3run") + "/bios.bin";
    std::string image = okra_test::read_file(okra_test::fixture("cart", "rrnetmk3"));
    ASSERT_EQ(image.size(), 8194u);
    okra_test::write_file(bios, image);
    okra_test::RunResult r = run_mk3({"-cartrrnet", bios});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(okra_test::read_file(bios), image);  // nothing written without the jumper
}

TEST(RrnetMk3Run, FlashWritesAreInTheFileAtExit)
{
    OPEN_WIRE(wire);
    std::string dir = okra_test::make_temp_dir("mk3flash");
    std::string bios = dir + "/bios.bin";
    std::string image = okra_test::read_file(okra_test::fixture("cart", "rrnetmk3"));
    okra_test::write_file(bios, image);
    std::string prg = dir + "/flash.prg";
    okra_test::write_file(prg, okra_test::read_file(okra_test::fixture("cart", "rrnetmk3_flash")));
    okra_test::RunResult r = run_mk3({"-cartrrnet", bios, "-rrnetmk3flash", "-rrnetmk3bioswrite",
                                      "-autostartprgmode", "1", prg});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string saved = okra_test::read_file(bios);
    ASSERT_EQ(saved.size(), 8194u);
    EXPECT_EQ(saved.substr(0, 2), image.substr(0, 2));  // the load address stays
    // the program wrote "FLASHED" at $9000 and $5A at $9FFB
    EXPECT_EQ(saved.substr(2 + 0x1000, 7), "FLASHED");
    EXPECT_EQ((uint8_t)saved[2 + 0x1ffb], 0x5a);
    EXPECT_EQ(saved.substr(2, 0x1000), image.substr(2, 0x1000));
}

}  // namespace

namespace {

// A snapshot taken while either cartridge holds the controller fails and
// leaves no file.
TEST(EthernetSnapshot, RunningCartridgesRefuseSnapshots)
{
    OPEN_WIRE(wire);
    std::string dir = okra_test::make_temp_dir("ethsnap");
    std::string bios = dir + "/bios.bin";
    okra_test::write_file(bios, okra_test::read_file(okra_test::fixture("cart", "rrnetmk3")));
    const std::vector<std::vector<std::string>> cases = {{"-rrnet"}, {"-cartrrnet", bios}};
    for (const std::vector<std::string> &c : cases) {
        std::string snap = dir + "/s.vsf";
        std::vector<std::string> args = {"-console", "-default", "-directory",
                                         okra_test::testdata("roms"), "-limitcycles", "400000",
                                         "-ethernetioif", kTap, "-testdump", "5", snap};
        args.insert(args.end(), c.begin(), c.end());
        okra_test::RunResult r = okra_test::run_okra(args);
        EXPECT_NE((r.out + r.err).find("writing the snapshot '" + snap + "' failed (error 28)"),
                  std::string::npos)
            << c[0] << "\n" << r.out << r.err;
        EXPECT_FALSE(okra_test::file_exists(snap)) << c[0];
    }
}

}  // namespace

namespace {

// The monitor's I/O dumps of both cartridges and of the controller.
TEST(EthernetMonitor, IoDumpsShowWiringRomAndLink)
{
    OPEN_WIRE(wire);
    std::string dir = okra_test::make_temp_dir("ethmon");
    std::string bios = dir + "/bios.bin";
    okra_test::write_file(bios, okra_test::read_file(okra_test::fixture("cart", "rrnetmk3")));
    std::string cmds = dir + "/cmds";
    okra_test::write_file(cmds, "io de02\nio de80\nx\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"-rrnet"}, {"CS8900 mapped to $de00 ($de02-$de0f), Mode: RR-Net.", "Link status: up",
                      "Package Page Ptr: $0000 (autoincrement disabled)"}},
        {{"-tfe"}, {"CS8900 mapped to $de00 ($de00-$de0f), Mode: TFE.", "Link status: up"}},
        {{"-cartrrnet", bios, "-rrnetmk3flash"},
         {"Link status: up", "Flashmode jumper is set.", "ROM is not enabled."}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-console", "-default", "-directory",
                                         okra_test::testdata("roms"), "-warp", "-limitcycles",
                                         "3000000", "-ethernetioif", kTap, "-moncommands", cmds,
                                         "-initbreak", "0xfce2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        okra_test::RunResult r = okra_test::run_okra(args);
        for (const std::string &line : c.lines) {
            EXPECT_NE(r.out.find(line), std::string::npos) << c.args[0] << ": " << line << "\n"
                                                           << r.out;
        }
    }
}

}  // namespace
