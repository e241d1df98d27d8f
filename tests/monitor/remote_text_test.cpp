// The text remote monitor of the real program through TCP clients (a test
// client and netcat), and where both servers listen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <string>

#include "remote_client.h"

using namespace remote_test;

namespace {

const char *const REGISTER_HEAD = "  ADDR A  X  Y  SP 00 01 NV-BDIZC LIN CYC  STOPWATCH";

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The stopwatch (cycles) of the last register line in the text.
unsigned long long last_stopwatch(const std::string &text)
{
    std::regex line(R"(\.;[0-9a-f]{4} .* +(\d+)\r?\n)");
    unsigned long long v = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
        v = std::stoull((*it)[1].str());
    }
    return v;
}

struct TextSession {
    int port = free_port();
    BackgroundOkra okra;
    TcpClient client;
    std::string prompt_start = "(C:$";  // the prompt of the default device

    explicit TextSession(const std::vector<std::string> &extra = {})
        : okra(okra_args(args(extra)))
    {
    }
    std::vector<std::string> args(const std::vector<std::string> &extra)
    {
        std::vector<std::string> a{"-remotemonitor", "-remotemonitoraddress", address_of(port), "-limitcycles",
                                   "400000000"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Sends text and reads up to and including the next prompt after it.
    std::string exchange(const std::string &send, int prompts = 1)
    {
        size_t from = client.cursor;
        client.send_text(send);
        for (int i = 0; i < prompts; ++i) {
            EXPECT_TRUE(client.read_until(prompt_start, 20000)) << client.text.substr(from);
            EXPECT_TRUE(client.read_until(") ", 20000));
        }
        return client.text.substr(from);
    }
};

}  // namespace

TEST(TextMonitor, LinesFromTheClientRunAsTheConsoleWould)
{
    TextSession s;
    ASSERT_TRUE(s.client.connect_to(s.port));

    // "r" while the machine runs opens the monitor: prompt, then registers.
    std::string first = s.exchange("r\n", 2);
    EXPECT_EQ(first.rfind("(C:$", 0), 0u) << first;
    EXPECT_NE(first.find(REGISTER_HEAD), std::string::npos) << first;

    struct Case {
        const char *what;
        std::vector<std::string> segments;
        int prompts;
        std::vector<std::pair<std::string, size_t>> expect;  // text, times
    };
    const std::string r260 = "r" + std::string(259, ' ');
    const std::string m40 = "m 0 0" + std::string(34, ' ') + "\n";
    const std::vector<Case> cases = {
        {"a line in two segments runs once", {"m 0 1", "0\n"}, 1, {{">C:0010", 1}, {"ERROR", 0}}},
        {"two CRLF lines in one segment", {"r\r\nr\r\n"}, 2, {{REGISTER_HEAD, 2}, {"ERROR", 0}}},
        {"LF CR counts as one line end", {"r\n\r"}, 1, {{REGISTER_HEAD, 1}, {"ERROR", 0}}},
        {"CR and LF in two segments end one line", {"r\r", "\nm 0 0\r\n"}, 2,
         {{REGISTER_HEAD, 1}, {">C:0000", 1}}},
        {"300 bytes without end: 260, then the rest", {r260, m40}, 2,
         {{REGISTER_HEAD, 1}, {">C:0000", 1}, {"ERROR", 0}}},
        {"an error line gets the caret", {"qwerty\n"}, 1, {{"ERROR -- ", 1}, {"^", 1}}},
        {"a line sent with x opens the monitor again at once", {"x\nr\n"}, 2, {{REGISTER_HEAD, 1}}},
        {"the LF of a CR that ended a segment, then 300 bytes", {"r\r", "\n" + r260 + m40}, 3,
         {{REGISTER_HEAD, 2}, {">C:0000", 1}, {"ERROR", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        size_t from = s.client.cursor;
        for (size_t i = 0; i + 1 < c.segments.size(); ++i) {
            s.client.send_text(c.segments[i]);
            usleep(300000);
        }
        s.exchange(c.segments.back(), c.prompts);
        std::string got = s.client.text.substr(from);
        for (const auto &[needle, times] : c.expect) {
            EXPECT_EQ(count_of(got, needle), times) << needle << " in:\n" << got;
        }
    }

    // Disconnecting resumes the machine: the next client finds the clock on.
    unsigned long long before = last_stopwatch(s.client.text);
    EXPECT_GT(before, 0u);
    s.client.close_now();
    usleep(500000);
    ASSERT_TRUE(s.client.connect_to(s.port));
    std::string again = s.exchange("r\n", 2);
    EXPECT_GT(last_stopwatch(again), before + 100000) << again;

    s.client.send_text("q\n");
    EXPECT_EQ(s.okra.wait().status, 0);
}

TEST(TextMonitor, AClientThatLeavesDuringLongOutputIsClosedAndTheNextServed)
{
    TextSession s;
    // A long memory dump, and the client is gone before it has been sent.
    ASSERT_TRUE(s.client.connect_to(s.port));
    s.client.send_text("m 0 ffff\n");
    usleep(200000);
    s.client.close_now();

    TcpClient next;
    ASSERT_TRUE(next.connect_to(s.port));
    next.send_text("r\n");
    EXPECT_TRUE(next.read_until(REGISTER_HEAD, 20000)) << next.text;
    next.send_text("q\n");
    okra_test::RunResult r = s.okra.wait();
    EXPECT_EQ(r.status, 0);
    const std::string log = r.out + r.err;
    EXPECT_EQ(count_of(log, "okra_network_send"), 1u) << log.substr(0, 4000);
    EXPECT_EQ(count_of(log, "closing connection"), 1u) << log.substr(0, 4000);
}

TEST(TextMonitor, NetcatIsASecondClient)
{
    TextSession s;
    // The first client makes sure the server is up, then leaves.
    ASSERT_TRUE(s.client.connect_to(s.port, 60));
    s.exchange("r\n", 2);
    s.client.close_now();
    std::string cmd = "printf 'r\\n' | timeout 60 nc -N 127.0.0.1 " + std::to_string(s.port);
    okra_test::RunResult nc = okra_test::run_program("/bin/sh", {"-c", cmd});
    EXPECT_NE(nc.out.find(REGISTER_HEAD), std::string::npos) << nc.out << nc.err;
    ASSERT_TRUE(s.client.connect_to(s.port));
    s.exchange("r\n", 2);
    s.client.send_text("q\n");
    EXPECT_EQ(s.okra.wait().status, 0);
}

TEST(RemoteMonitors, BothListenOnLoopbackOnly)
{
    int binary_port = free_port();
    TextSession s({"-binarymonitor", "-binarymonitoraddress", address_of(binary_port)});
    ASSERT_TRUE(s.client.connect_to(s.port));
    okra_test::RunResult ss = okra_test::run_program("/usr/bin/ss", {"-ltnH"});
    ASSERT_EQ(ss.status, 0) << ss.err;
    for (int port : {s.port, binary_port}) {
        std::regex listening(R"(LISTEN\s+\d+\s+\d+\s+(\S+):)" + std::to_string(port) + R"(\s)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(ss.out, m, listening)) << port << "\n" << ss.out;
        EXPECT_EQ(m[1].str(), "127.0.0.1");
        EXPECT_EQ(count_of(ss.out, ":" + std::to_string(port) + " "), 1u) << ss.out;
    }
    s.exchange("r\n", 2);
    s.client.send_text("q\n");
    EXPECT_EQ(s.okra.wait().status, 0);
}

// A client that sends requests and reads none of the answers: once a send
// has moved nothing for the idle time the client is dropped, as after a
// failed send, and the machine runs on to its cycle limit.
TEST(RemoteMonitors, AClientThatStopsReadingIsDroppedAndTheMachineRunsOn)
{
    bytes memory_gets;
    for (uint32_t id = 1; id <= 300; ++id) {
        bytes one = BinaryClient::frame(0x01, cat({{0}, le16(0x0000), le16(0xffff), {0}, le16(0)}), id);
        memory_gets.insert(memory_gets.end(), one.begin(), one.end());
    }
    std::string dumps;
    for (int i = 0; i < 60; ++i) {
        dumps += "m 0 ffff\n";
    }
    struct Case {
        const char *what;
        const char *server, *address;
        bytes requests;
    } cases[] = {
        {"binary monitor, 300 reads of all memory", "-binarymonitor", "-binarymonitoraddress", memory_gets},
        {"text monitor, 60 dumps of all memory", "-remotemonitor", "-remotemonitoraddress",
         bytes(dumps.begin(), dumps.end())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int port = free_port();
        // At real speed: three emulated seconds leave the client time to
        // connect (in warp the run could reach its limit before that).
        BackgroundOkra okra(okra_args({c.server, c.address, address_of(port), "-limitcycles", "3000000"}), 60);
        TcpClient client;
        ASSERT_TRUE(client.connect_to(port));
        client.send_bytes(c.requests);
        okra_test::RunResult r = okra.wait();
        const std::string log = r.out + r.err;
        EXPECT_EQ(r.status, 1) << log.substr(0, 4000);
        EXPECT_EQ(count_of(log, "closing connection"), 1u) << log.substr(0, 4000);
    }
}

// A JAM of the main CPU and of a drive CPU: with "JAMAction" 0 both ask the
// connected client and open the monitor on the CPU that jammed (a drive's JAM
// used to skip the client and reset the machine).
TEST(TextMonitor, AJamIsToldToTheClientAndOpensTheMonitor)
{
    struct Case {
        const char *device, *address, *message, *prompt;
    };
    const Case cases[] = {
        {"c:", "c000", "An error occurred:    Main CPU: JAM at $C000   \n", "(C:$c000) "},
        {"8:", "0500", "An error occurred: 1541-II (8) CPU: JAM at $0500  \n", "(8:$0500) "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        TextSession s({"-jamaction", "0"});
        ASSERT_TRUE(s.client.connect_to(s.port));
        s.exchange("r\n", 2);
        s.prompt_start = std::string("(") + (char)toupper(c.device[0]) + ":$";
        s.exchange(std::string("dev ") + c.device + "\n");
        if (std::string(c.device) == "c:") {
            s.exchange("bank ram\n");
        }
        s.exchange(std::string("> ") + c.address + " 12\n");
        s.exchange(std::string("r pc=") + c.address + ", fl=24\n");
        std::string jam = s.exchange("x\n");
        EXPECT_NE(jam.find(c.message), std::string::npos) << jam;
        EXPECT_NE(jam.find(c.prompt), std::string::npos) << jam;
        EXPECT_EQ(jam.find("RESET"), std::string::npos) << jam;
        s.client.send_text("q\n");
        EXPECT_EQ(s.okra.wait().status, 0);
    }
}

// A disk's directory comes to the client as the machine lists it, in the
// upper-case character set: unshifted and shifted letters both as capitals.
TEST(TextMonitor, ListShowsTheDirectoryInUpperCase)
{
    std::string dir = okra_test::make_temp_dir("monlist");
    okra_test::write_file(dir + "/p.prg", std::string("\x01\x08\x00", 3));
    // cc1541 stores ASCII capitals as shifted PETSCII and small letters as
    // unshifted ones.
    ASSERT_EQ(std::system(("cc1541 -q -n DiSk -f PrOg -w " + dir + "/p.prg " + dir + "/d.d64 >/dev/null").c_str()),
              0);
    TextSession s({"-8", dir + "/d.d64"});
    ASSERT_TRUE(s.client.connect_to(s.port));
    s.exchange("r\n", 2);
    std::string list = s.exchange("list\n");
    EXPECT_NE(list.find("\"DISK"), std::string::npos) << list;
    EXPECT_NE(list.find("\"PROG\""), std::string::npos) << list;
    EXPECT_NE(list.find(" PRG"), std::string::npos) << list;
    s.client.send_text("q\n");
    EXPECT_EQ(s.okra.wait().status, 0);
}
