// The RS232 devices: host files and pipes, TCP with IP232, and the
// user-port RS232 driven by the KERNAL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ports/rs232/rs232_internal.h"
#include "ports/rs232/rs232drv.h"
#include "support/test_support.h"

namespace {

struct Rs232 : public ::testing::Test {
    void SetUp() override
    {
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(rs232drv_resources_init(), 0);
        rs232drv_init();
    }
    void TearDown() override
    {
        rs232drv_reset();
        if (listener >= 0) {
            close(listener);
        }
        if (peer >= 0) {
            close(peer);
        }
        rs232drv_shutdown();
        resources_shutdown();
    }
    // A TCP listener on 127.0.0.1; the device setting names it.
    void listen_on(const char *setting)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 8), 0);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        std::string name = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        ASSERT_EQ(resources_set_string(setting, name.c_str()), 0);
    }
    void accept_peer()
    {
        peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer, 0);
    }
    std::string peer_read(size_t n)
    {
        std::string got;
        while (got.size() < n) {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) {
                break;
            }
            char buf[64];
            ssize_t r = read(peer, buf, std::min(sizeof buf, n - got.size()));
            if (r <= 0) {
                break;
            }
            got.append(buf, (size_t)r);
        }
        return got;
    }
    // The next byte from the device, waiting a little for it to arrive.
    int next_byte(int fd, uint8_t &b)
    {
        for (int i = 0; i < 500; i++) {
            int r = rs232drv_getc(fd, &b);
            if (r != 0) {
                return r;
            }
            usleep(2000);
        }
        return 0;
    }
    int listener = -1, peer = -1;
};

TEST_F(Rs232, TerminalSpeedsRoundUp)
{
    const int cases[][2] = {{300, 300}, {2400, 2400}, {2401, 4800}, {100000, 115200},
                            {200000, 9600}};
    for (const auto &c : cases) {
        EXPECT_EQ(rs232dev_speed_for(c[0]), (unsigned int)c[1]) << c[0];
    }
}

TEST_F(Rs232, FilesAndPipesAreHostDevices)
{
    std::string file = okra_test::make_temp_dir("rs232") + "/out.bin";
    ASSERT_EQ(resources_set_string("RsDevice1", file.c_str()), 0);
    int fd = rs232drv_open(0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd & 0x4000, 0x4000) << "a host device";
    for (uint8_t b : {0x41, 0x00, 0xff}) {
        EXPECT_EQ(rs232drv_putc(fd, b), 0);
    }
    uint8_t b = 0;
    EXPECT_EQ(rs232drv_getc(fd, &b), 0) << "a plain file gives no input";
    EXPECT_EQ(rs232drv_get_status(fd), 3);
    EXPECT_EQ(rs232drv_set_status(fd, 2), -1);
    rs232drv_close(fd);
    EXPECT_EQ(okra_test::read_file(file), std::string("A\0\xff", 3));

    ASSERT_EQ(resources_set_string("RsDevice2", "|cat"), 0);
    fd = rs232drv_open(1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rs232drv_putc(fd, 'Z'), 0);
    EXPECT_EQ(next_byte(fd, b), 1);
    EXPECT_EQ(b, 'Z') << "the command's output comes back";
    rs232drv_close(fd);
}

TEST_F(Rs232, Ip232CarriesTheModemLines)
{
    listen_on("RsDevice3");
    ASSERT_EQ(resources_set_int("RsDevice3ip232", 1), 0);
    int fd = rs232drv_open(2);
    ASSERT_EQ(fd, 0) << "a network handle";
    accept_peer();
    EXPECT_EQ(rs232drv_putc(fd, 0xff), 0);
    EXPECT_EQ(peer_read(2), "\xff\xff");
    EXPECT_EQ(rs232drv_set_status(fd, 2), 0);
    EXPECT_EQ(peer_read(2), std::string("\xff\x01", 2)) << "DTR on";
    EXPECT_EQ(write(peer, "\xff\x01\x41\xff\xff", 5), 5);
    uint8_t b = 0;
    EXPECT_EQ(next_byte(fd, b), 1);
    EXPECT_EQ(b, 0x41);
    EXPECT_EQ(rs232drv_get_status(fd), 7) << "carrier with DTR on";
    EXPECT_EQ(next_byte(fd, b), 1);
    EXPECT_EQ(b, 0xff);
    // A peer that stops inside an escape does not hold the machine.
    EXPECT_EQ(write(peer, "\xff", 1), 1);
    usleep(20000);
    EXPECT_EQ(rs232drv_getc(fd, &b), 0);
    EXPECT_EQ(write(peer, "\x00\x42", 2), 2);
    EXPECT_EQ(next_byte(fd, b), 1);
    EXPECT_EQ(b, 0x42);
    EXPECT_EQ(rs232drv_get_status(fd), 3) << "carrier gone";
    rs232drv_close(fd);
    EXPECT_EQ(peer_read(2), std::string("\xff\x00", 2)) << "DTR off at close";
}

TEST_F(Rs232, FourNetworkSlotsAndNoMore)
{
    listen_on("RsDevice3");
    ASSERT_EQ(resources_set_int("RsDevice3ip232", 0), 0);
    std::vector<int> fds;
    for (int i = 0; i < 4; i++) {
        fds.push_back(rs232drv_open(2));
        EXPECT_EQ(fds.back(), i);
    }
    std::string log = okra_test::captured_stdout([&] { EXPECT_EQ(rs232drv_open(2), -1); });
    EXPECT_NE(log.find("No more devices available."), std::string::npos) << log;
    EXPECT_EQ(rs232drv_get_status(fds[0]), 7) << "without IP232";
    for (int fd : fds) {
        accept_peer();
        close(peer);
        peer = -1;
        rs232drv_close(fd);
    }
    for (int i = 0; i < 40; i++) {
        int fd = rs232drv_open(2);
        ASSERT_EQ(fd, 0) << "the address pool is not used up, round " << i;
        accept_peer();
        close(peer);
        peer = -1;
        rs232drv_close(fd);
    }
}

// Bytes written to `fd` until the device refuses one, at most `limit`; the
// seconds it took go to `seconds`.
long write_until_refused(int fd, long limit, double &seconds)
{
    auto start = std::chrono::steady_clock::now();
    long n = 0;
    while (n < limit && rs232drv_putc(fd, 'x') == 0) {
        ++n;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return n;
}

// A host device that takes no more bytes (a command that does not read its
// input, a terminal nobody reads) refuses a byte after a bounded wait instead
// of holding the machine, refuses the next ones at once with one message,
// and takes bytes again once it drains.
TEST_F(Rs232, HostDeviceThatTakesNoMoreBytesRefusesThemInsteadOfBlocking)
{
    ASSERT_EQ(resources_set_string("RsDevice2", "|exec sleep 600"), 0);
    int fd = rs232drv_open(1);
    ASSERT_GE(fd, 0);
    double seconds = 0;
    long sent = 0;
    std::string log = okra_test::captured_stdout([&] {
        sent = write_until_refused(fd, 1L << 22, seconds);
        for (int i = 0; i < 100; i++) {
            EXPECT_EQ(rs232drv_putc(fd, 'y'), -1);
        }
    });
    EXPECT_GT(sent, 0) << "the pipe took what fits";
    EXPECT_LT(sent, 1L << 22) << "refused after " << seconds << " s";
    EXPECT_NE(log.find("Error writing: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Error writing: "), log.rfind("Error writing: ")) << "one message";
    rs232drv_close(fd);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(resources_set_string("RsDevice1", ptsname(master)), 0);
    fd = rs232drv_open(0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fd & 0x4000, 0x4000);
    okra_test::captured_stdout([&] { sent = write_until_refused(fd, 1L << 22, seconds); });
    EXPECT_LT(sent, 1L << 22) << "refused after " << seconds << " s";
    char buf[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (read(master, buf, sizeof buf) > 0) {
    }
    EXPECT_EQ(rs232drv_putc(fd, 'z'), 0) << "drained, the terminal takes bytes again";
    rs232drv_close(fd);
    close(master);
}

// A TCP peer that stops receiving fails a send after a bounded wait; the
// connection is dropped and later bytes are swallowed.
TEST_F(Rs232, NetworkPeerThatStopsReceivingIsDroppedInsteadOfBlocking)
{
    listen_on("RsDevice3");
    int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(resources_set_int("RsDevice3ip232", 0), 0);
    int fd = rs232drv_open(2);
    ASSERT_EQ(fd, 0);
    accept_peer();
    double seconds = 0;
    long sent = 0;
    std::string log = okra_test::captured_stdout(
        [&] { sent = write_until_refused(fd, 1L << 26, seconds); });
    EXPECT_LT(sent, 1L << 26) << "refused after " << seconds << " s";
    EXPECT_NE(log.find("Error writing: "), std::string::npos) << log;
    EXPECT_EQ(rs232drv_putc(fd, 'y'), 0) << "swallowed after the drop";
    rs232drv_close(fd);
}

// The KERNAL's own RS232 output at 1200 baud through the user port into a
// file device.
TEST(UserportRs232Run, KernalPrintReachesTheDevice)
{
    std::string dir = okra_test::make_temp_dir("rsuser");
    std::string out = dir + "/modem.bin";
    auto r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp", "-limitcycles",
         "12000000", "-rsdev1", out, "-rsuserdev", "0", "-rsuserbaud", "1200", "-userportdevice",
         "modem", "-keybuf",
         "open2,2,0,chr$(8)+chr$(0):print#2,\"hi\";:fori=1to300:next:close2\n"});
    EXPECT_EQ(okra_test::read_file(out), "HI") << r.out;
}

// A TCP peer of the user-port RS232 on a loopback listener: it waits for
// the machine's "R" (sent after the OPEN), answers with its text a byte at
// a time and hands back what the machine sends after that.
struct KernalPeer {
    int listener = -1;
    int port = 0;
    KernalPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~KernalPeer() { close(listener); }
    // Appends what arrives within the time; false on a time-out or at the end.
    static bool read_some(int fd, std::string &got, int timeout_ms)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buf[64];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) {
            return false;
        }
        got.append(buf, (size_t)r);
        return true;
    }
    std::string serve(const std::string &text)
    {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) {
            return "no connection";
        }
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string got;
        while (got.find('R') == std::string::npos) {
            if (!read_some(fd, got, 60000)) {
                close(fd);
                return "no ready byte";
            }
        }
        got.erase(0, got.find('R') + 1);
        // Past the end of the KERNAL's sending, then a byte at a time: back
        // to back at 1200 baud the KERNAL samples a stop bit within a fifth
        // of a bit of the next start bit, and a byte can go missing there.
        for (char c : text) {
            usleep(100000);
            EXPECT_EQ(write(fd, &c, 1), 1);
        }
        while (got.size() < text.size() && read_some(fd, got, 60000)) {
        }
        close(fd);
        return got;
    }
};

// The KERNAL's RS232 through the user port, both ways, with a TCP peer: the
// machine opens the channel, sends "R", takes five bytes with GET# and sends
// them back. The KERNAL leaves its start-bit flag ($A9) at 0 from the RAM
// clear at reset until a byte has ended, so it takes the first byte after
// reset with its start bit as bit 0 (the "H", $48, becomes $90) as the real
// machine does; a program that sets the flag first gets every byte.
TEST(UserportRs232Run, KernalReceivesAndSendsThroughATcpPeer)
{
    const struct {
        int baud, control;
        const char *prelude;
        std::string want;
    } rows[] = {
        {300, 6, "poke169,1:", "HELLO"},
        {1200, 8, "poke169,1:", "HELLO"},
        {1200, 8, "", "\x90" "ELLO"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.baud) + " " + row.prelude);
        KernalPeer peer;
        std::string program = std::string("10 ") + row.prelude + "open2,2,0,chr$(" + std::to_string(row.control)
                              + "):print#2,\"r\";\n"
                                "20 get#2,a$:ifa$=\"\"then20\n"
                                "30 b$=b$+a$:iflen(b$)<5then20\n"
                                "40 print#2,b$;:fori=1to500:next:close2:poke55295,0\nrun\n";
        okra_test::RunResult r;
        std::thread machine([&] {
            r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
                                     "-debugcart", "-limitcycles", "200000000", "-userportdevice", "modem",
                                     "-rsuserdev", "0", "-rsuserbaud", std::to_string(row.baud), "-rsdev1",
                                     "127.0.0.1:" + std::to_string(peer.port), "-keybuf", program});
        });
        std::string back = peer.serve("HELLO");
        machine.join();
        EXPECT_EQ(back, row.want) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

}  // namespace
