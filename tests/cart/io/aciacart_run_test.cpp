// The Swiftlink in the real program: a program at $DE00 with its interrupt on
// the NMI talks to a TCP peer on 127.0.0.1 and to a pty; a snapshot with the
// ACIA and the DS12C887 cartridge comes back in a fresh program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "support/test_support.h"

namespace {

std::string program(uint8_t task)
{
    std::string prg = okra_test::read_file(okra_test::fixture("cart", "aciacart"));
    prg[0x11] = (char)task;
    std::string path = okra_test::make_temp_dir("aciaprg") + "/acia.prg";
    okra_test::write_file(path, prg);
    return path;
}

std::vector<std::string> base_args(bool warp)
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-debugcart", "-limitcycles", "300000000"};
    if (warp) {
        args.push_back("-warp");
    }
    return args;
}

std::future<okra_test::RunResult> start(std::vector<std::string> args)
{
    return std::async(std::launch::async, [args] { return okra_test::run_okra(args); });
}

// Reads n bytes from fd within a minute. A pty's master side hangs up while
// nobody holds the terminal side: that is waited out.
std::string read_bytes(int fd, size_t n)
{
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c;
        if (!(p.revents & POLLIN) || read(fd, &c, 1) != 1) {
            usleep(20000);
            continue;
        }
        got += c;
    }
    return got;
}

TEST(AciaRun, BytesGoToATcpPeerAndItsBytesComeInThroughTheNmi)
{
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (struct sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(server, (struct sockaddr *)&a, &len), 0);
    std::string device = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    std::vector<std::string> args = base_args(true);
    args.insert(args.end(), {"-acia1", "-acia1mode", "1", "-acia1irq", "1", "-acia1base", "0xde00",
                             "-myaciadev", "2", "-rsdev3", device, program(1)});
    auto run = start(args);
    struct pollfd p = {server, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 60000), 0) << "the program never connected";
    int peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(read_bytes(peer, 5), "HELLO");
    ASSERT_EQ(write(peer, "WORLD", 5), 5);
    okra_test::RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    close(peer);
    close(server);
}

TEST(AciaRun, DtrOpensAPtyAndAProgrammedResetClosesIt)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);  // from now on only the program holds the terminal side

    std::vector<std::string> args = base_args(false);
    args.insert(args.end(), {"-acia1", "-myaciadev", "0", "-rsdev1", name, program(2)});
    auto run = start(args);
    EXPECT_EQ(read_bytes(master, 1), "A");
    ASSERT_EQ(write(master, "x", 1), 1);
    // The reset closes the terminal: the master side sees the hang-up (the
    // program waits 1.5 s before it opens it again).
    bool hung_up = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hung_up && std::chrono::steady_clock::now() < until) {
        struct pollfd p = {master, POLLIN, 0};
        poll(&p, 1, 100);
        hung_up = (p.revents & POLLHUP) != 0;
        if (!hung_up && (p.revents & POLLIN)) {
            break;  // data before the hang-up
        }
    }
    EXPECT_TRUE(hung_up);
    EXPECT_EQ(read_bytes(master, 1), "B");
    okra_test::RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Opened by DTR, closed by the reset, opened again.
    size_t first = r.out.find("rs232dev_open(device '" + std::string(name) + "' as dev 0).");
    size_t closed = r.out.find("close(fd=", first == std::string::npos ? 0 : first);
    size_t again = r.out.find("rs232dev_open(", closed == std::string::npos ? 0 : closed);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(closed, std::string::npos) << r.out;
    EXPECT_NE(again, std::string::npos) << r.out;
    close(master);
}

TEST(AciaRun, AciaAndClockCartridgeComeBackFromASnapshotInAFreshProgram)
{
    std::string dir = okra_test::make_temp_dir("aciasnap");
    std::string snap = dir + "/s.vsf";
    std::string prg = program(3);
    std::vector<std::string> first = base_args(true);
    first.insert(first.end(), {"-acia1", "-ds12c887rtc", "-ds12c887rtcbase", "0xd500",
                               "-testdump", "400", snap, prg});
    okra_test::RunResult r = okra_test::run_okra(first);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(okra_test::file_exists(snap));
    // Neither cartridge is switched on here: only the snapshot brings them.
    std::vector<std::string> second = base_args(true);
    second.insert(second.end(), {"-testundump", "3", snap});
    r = okra_test::run_okra(second);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("reading the snapshot"), std::string::npos) << r.out;
}

}  // namespace
