// Network play between real programs on 127.0.0.1: two okra processes that
// run one machine, and a peer written here that speaks the wire format to
// send what a healthy peer never would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/events/event.h"
#include "framework/events/network_internal.h"
#include "framework/events/network.h"
#include "framework/settings/resources.h"
#include "settings_test_log.h"
#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

using okra_test::free_port;

// A server's machine runs on while it waits for its peer, and stops at its
// cycle limit: long enough (at normal speed) for a peer that starts late on
// a busy host to find it still there.
constexpr const char *kRunCycles = "30000000";

// True when something listens on the TCP port (as `ss -ltn` shows).
bool listening(int port)
{
    // The colon before the number and the space after it make this an exact match: port 1234 is
    // found neither in ":12345 " nor in ":11234 ".
    auto ss = okra_test::run_program("/usr/bin/ss", {"-ltn"});
    return ss.out.find(":" + std::to_string(port) + " ") != std::string::npos;
}

// Arguments common to the server runs. Callers append their own options to the returned vector, so
// it is built afresh for each call.
std::vector<std::string> server_args(int port, const std::string &shot, const char *cycles)
{
    return {"-console", "-default", "-directory", okra_test::testdata("roms"), "-netplayport",
            std::to_string(port), "-testop", "10", "server", "-limitcycles", cycles,
            "-exitscreenshot", shot};
}

// Matrix keys of "LIST": L, I, S, T.
void type_list(std::vector<std::string> &args, int frame)
{
    // Each pair is matrix row, then column, in the order -testkey takes them after the frame
    // number.
    const int keys[4][2] = {{5, 2}, {4, 1}, {1, 5}, {2, 6}};
    for (const auto &k : keys) {
        for (int pressed : {1, 0}) {
            args.insert(args.end(), {"-testkey", std::to_string(frame), std::to_string(k[0]),
                                     std::to_string(k[1]), std::to_string(pressed)});
            frame += 3;
        }
    }
}

// True when a row of the screenshot begins with the LIST that type_list typed.
bool shows_list(const std::string &png)
{
    okra_test::Picture picture;
    okra_test::ScreenText text;
    // The character ROM supplies the glyph shapes that read_screen_text compares with the picture.
    // A missing or unreadable picture counts as "not shown", so callers print the log along with
    // the failure.
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    if (!okra_test::load_png(png, picture)
        || !okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text)) {
        return false;
    }
    for (const std::string &row : text.rows) {
        // rfind with position 0 can match only at the start of the row. The space after LIST keeps
        // a longer word from passing.
        if (row.rfind("LIST ", 0) == 0) {
            return true;
        }
    }
    return false;
}

// A peer that connects to a server like a client would.
class Peer {
public:
    // Closes on every way out of a scope, which the tests use to hang up. A second close does
    // nothing, because close_now resets fd_ to -1.
    ~Peer() { close_now(); }

    // A server among several programs starting at once on a busy host can
    // take a while to listen: keep trying for a minute.
    bool connect_to(int port)
    {
        // 600 tries with a pause of 100 ms give the minute. Each try makes a new socket, because
        // POSIX leaves the state of a socket unspecified after a failed connect.
        for (int i = 0; i < 600; ++i) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, (sockaddr *)&a, sizeof a) == 0) {
                return true;
            }
            close(fd_);
            // Forget the closed descriptor, or the destructor would close a number that may by
            // then belong to another thread's file.
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Reads exactly n bytes, since TCP may deliver a frame in pieces of any size. It returns false
    // on a timeout, an error or a close by the other side, and the bytes read until then stay in
    // p.
    bool recv_all(void *p, size_t n)
    {
        uint8_t *b = (uint8_t *)p;
        while (n > 0) {
            pollfd pf{fd_, POLLIN, 0};
            // The limit of 60 seconds applies to each wait, not to the whole read, so a slow but
            // steady sender is not cut off.
            if (poll(&pf, 1, 60000) <= 0) {
                return false;
            }
            ssize_t k = recv(fd_, b, n, 0);
            // recv gives 0 when the other side has closed in good order and -1 on an error;
            // neither can complete the read.
            if (k <= 0) {
                return false;
            }
            b += k;
            n -= (size_t)k;
        }
        return true;
    }
    // Reads one frame: a length of four bytes, low byte first, then that many bytes of body. For
    // example 2C 01 00 00 announces 300 bytes. The previous contents of body are replaced.
    bool recv_frame(std::vector<uint8_t> &body)
    {
        uint8_t len[4];
        if (!recv_all(len, 4)) {
            return false;
        }
        // The bytes are widened before the shift, because a top byte of 0x80 or more shifted by 24
        // would not fit an int.
        body.resize((size_t)len[0] | ((size_t)len[1] << 8) | ((size_t)len[2] << 16)
                    | ((size_t)len[3] << 24));
        // A length of zero is a complete frame, so it succeeds with an empty body and waits for
        // nothing more.
        return body.empty() || recv_all(body.data(), body.size());
    }
    // The result of send is dropped on purpose: the server may already have hung up, and the tests
    // judge by its log. MSG_NOSIGNAL turns a write to a closed connection into an error instead of
    // a SIGPIPE that would end the whole test program.
    void send_bytes(const std::vector<uint8_t> &b)
    {
        if (!b.empty()) {
            (void)!send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
        }
    }
    // Snapshot, settings, the delay probes and the delay byte.
    bool handshake()
    {
        std::vector<uint8_t> frame;
        // The two frames must be taken in this order. The first one, the snapshot, has to hold at
        // least 100 bytes; the second may have any length and overwrites the first in the same
        // vector.
        if (!recv_frame(frame) || frame.size() < 100 || !recv_frame(frame)) {
            return false;
        }
        // The 50 probes are bare blocks of 100 bytes without a length in front. Each one is sent
        // back unchanged before the next is read, because the server is timing the way there and
        // back.
        for (int i = 0; i < 50; ++i) {
            uint8_t probe[100];
            if (!recv_all(probe, sizeof probe)) {
                return false;
            }
            send_bytes(std::vector<uint8_t>(probe, probe + sizeof probe));
        }
        uint8_t n = 0;
        // The last byte is the frame delay the server settled on; less than 5 counts as a failed
        // handshake. After this the connection carries event frames.
        return recv_all(&n, 1) && n >= 5;
    }
    void close_now()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

// Appends v low byte first, the byte order recv_frame reads: 300 becomes 2C 01 00 00.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back((uint8_t)(v >> (8 * i)));
    }
}

// Appends one event record: a header of three 32-bit words (type, a zero, data size) and then the
// data. The size therefore sits at bytes 8 to 11 of the record, which the oversized case below
// relies on.
void record(std::vector<uint8_t> &body, uint32_t type, const std::string &data)
{
    put32(body, type);
    put32(body, 0);
    put32(body, (uint32_t)data.size());
    body.insert(body.end(), data.begin(), data.end());
}

// Puts the length in front of a body. It counts the body alone, not its own four bytes.
std::vector<uint8_t> framed(const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> out;
    put32(out, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Takes the body by value, so the caller's vector stays without its end record and can still serve
// as a malformed body.
std::vector<uint8_t> with_end(std::vector<uint8_t> body)
{
    record(body, EVENT_REC_LIST_END, "");
    return body;
}

std::string setting(const std::string &name, const std::string &value)
{
    // The zero is added as a char. Added as the string "\0" it would append nothing, and name and
    // value would run together.
    return name + '\0' + value + '\0';
}

}  // namespace

// A client types LIST; with the factory rights both machines see it and end
// on the same screen. Its joystick-2 events are not sent, and its pause
// shows on the server until its next frame.
TEST(NetworkPlay, TwoProgramsRunOneMachine)
{
    std::string dir = okra_test::make_temp_dir("netplay");
    int port = free_port();
    okra_test::RunResult server, client;
    // run_okra returns only when the program has ended, so the server needs a thread of its own
    // while the client runs in this one.
    std::thread s([&] {
        server = okra_test::run_okra(server_args(port, dir + "/s.png", kRunCycles));
    });
    std::vector<std::string> args = {"-console", "-default", "-directory",
                                     okra_test::testdata("roms"), "-netplayport",
                                     std::to_string(port), "-netplayserver", "127.0.0.1",
                                     "-testop", "40", "client", "-testarg", "250", "joy", "2", "1",
                                     "-", "-testop", "300", "suspend", "-limitcycles", kRunCycles,
                                     "-exitscreenshot",
                                     dir + "/c.png"};
    // The frames are spaced so that each step is over before the next: connect at 40, keys from
    // 200 to 221, joystick at 250, pause at 300.
    type_list(args, 200);
    // the client connects once: wait until the server listens
    for (int i = 0; i < 600 && !listening(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    client = okra_test::run_okra(args);
    // The thread writes the server's result, so it must be joined before that result is read.
    s.join();
    std::string slog = server.out + server.err;
    std::string clog = client.out + client.err;
    EXPECT_NE(slog.find("Server is waiting for a client..."), std::string::npos) << slog;
    EXPECT_NE(slog.find("Netplay client connected from 127.0.0.1."), std::string::npos) << slog;
    EXPECT_NE(slog.find("frames delay."), std::string::npos) << slog;
    EXPECT_NE(clog.find("frames delay."), std::string::npos) << clog;
    // the client's pause: one zero-length frame, then frames again
    size_t pause = slog.find("Remote host suspending...");
    EXPECT_NE(pause, std::string::npos) << slog;
    // The search starts at the pause message, so a resume logged earlier does not count. If there
    // was no pause, the start is npos and this check fails too.
    EXPECT_NE(slog.find("Remote host resumed.", pause), std::string::npos) << slog;
    ASSERT_TRUE(okra_test::file_exists(dir + "/s.png")) << slog;
    ASSERT_TRUE(okra_test::file_exists(dir + "/c.png")) << clog;
    // The two PNG files are compared byte for byte. EXPECT_TRUE keeps their binary contents out of
    // a failure message.
    EXPECT_TRUE(okra_test::read_file(dir + "/s.png") == okra_test::read_file(dir + "/c.png"))
        << "the two machines differ";
    // Equal pictures alone would also pass if the keys had reached neither machine, so the text
    // itself is checked as well.
    EXPECT_TRUE(shows_list(dir + "/s.png")) << "the client's keys did not reach the server's machine";
}

TEST(NetworkPlay, SettingsRules)
{
    // The test builds its own registry and registers the network settings in it. At the end the
    // module is shut down before the registry goes away.
    settings_test::fresh_registry();
    ASSERT_EQ(network_resources_init(), 0);
    resources_set_defaults();
    int v = 0;
    // The values lie on both sides of each limit: 1023 and 65536 are refused, 1024 and 65535 are
    // the first and last accepted ports.
    for (int port : {1023, 65536}) {
        EXPECT_LT(resources_set_int("NetworkServerPort", port), 0) << port;
    }
    for (int port : {1024, 65535}) {
        EXPECT_EQ(resources_set_int("NetworkServerPort", port), 0) << port;
        resources_get_int("NetworkServerPort", &v);
        EXPECT_EQ(v, port);
    }
    // A mask of 0 reads back as 16, the low-byte bit of the fifth field in the -netplayctrl
    // notation, so that right cannot be taken away through this setting.
    resources_set_int("NetworkControl", 0);
    resources_get_int("NetworkControl", &v);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(resources_query_sharing("NetworkControl"), RES_SHARING_SHARED);
    // A local setting is one a peer may not change; the refused records in the next test depend on
    // this kind of marking.
    EXPECT_EQ(resources_query_sharing("NetworkServerBindAddress"), RES_SHARING_LOCAL);
    network_shutdown();
    settings_test::end_registry();
}

// Each row sends something a healthy peer never sends; the server drops the
// peer or ignores the record, changes no setting, writes no file of the
// peer's choosing and runs on to its cycle limit.
TEST(NetworkPlay, HostilePeerIsDroppedOrIgnored)
{
    struct Case {
        const char *name;
        // Sent as they stand after a good handshake. A row that needs a length in front has to
        // bring it along.
        std::vector<uint8_t> bytes;
        // Text that must appear somewhere in the server's log.
        const char *expect;
        // Options added to the end of the server's command line.
        std::vector<std::string> extra;
    };
    std::vector<uint8_t> past;
    record(past, EVENT_REC_KEYBOARD_MATRIX, std::string(64, '\0'));
    // Byte 8 is the low byte of the size word, so the size changes from 64 to 200. With the end
    // record added, only 64 + 12 = 76 bytes follow the header.
    past[8] = 200;  // the record claims 200 bytes
    std::vector<uint8_t> no_end;
    record(no_end, EVENT_REC_SYNC_TEST, std::string(20, '\0'));
    std::vector<uint8_t> short_key;
    record(short_key, EVENT_REC_KEYBOARD_MATRIX, "abc");
    std::vector<uint8_t> exit_shot;
    record(exit_shot, EVENT_REC_RESOURCE, setting("ExitScreenshotName", "/tmp/okra-netplay-evil.png"));
    std::vector<uint8_t> log_file;
    record(log_file, EVENT_REC_RESOURCE, setting("LogFileName", "/tmp/okra-netplay-evil.log"));
    std::vector<uint8_t> speed;
    // The explicit length of 4 keeps the zero bytes. Low byte first the value is 50, which is why
    // the log is later searched for "Speed=50".
    record(speed, EVENT_REC_RESOURCE, setting("Speed", std::string("\x32\0\0\0", 4)));
    std::vector<uint8_t> attach;
    // Three leading bytes, a path that climbs out of its folder, a zero, and image data. The
    // explicit length of 20 carries the string past its inner zeros.
    record(attach, EVENT_REC_ATTACHIMAGE, std::string("\x08\x00\x01../../x\0IMAGEBYTES", 20));
    // The length announces 100 bytes but only three follow. The two rows using these bytes differ
    // in what the peer does next: one closes at once, the other stays connected and silent.
    std::vector<uint8_t> half = {100, 0, 0, 0, 1, 2, 3};
    std::vector<uint8_t> cut = half;

    // The attach record appears twice with the same bytes. Without the devices right it is refused
    // and logged; with -netplayctrl granting that right it gets further, and the peer is dropped
    // instead.
    std::vector<Case> cases = {
        {"frame cut short, then closed", cut, "Remote host disconnected.", {}},
        {"length 0xFFFFFFFF", {0xff, 0xff, 0xff, 0xff}, "Remote host disconnected.", {}},
        {"record past its frame", framed(with_end(past)), "Remote host disconnected.", {}},
        {"no end record", framed(no_end), "Remote host disconnected.", {}},
        {"keyboard record of 3 bytes", framed(with_end(short_key)), "Remote host disconnected.", {}},
        {"ExitScreenshotName", framed(with_end(exit_shot)), "is not shared in network play", {}},
        {"LogFileName", framed(with_end(log_file)), "is not shared in network play", {}},
        {"setting without the right", framed(with_end(speed)), "is not allowed", {}},
        {"media attach without the devices right", framed(with_end(attach)), "is not allowed", {}},
        {"media attach with the devices right", framed(with_end(attach)), "Remote host disconnected.",
         {"-netplayctrl", "3,3,3,3,1"}},
        {"half a frame and silence", half, "Remote host disconnected.", {"-testnettimeout", "2000"}},
    };
    // Both vectors get their full size before a thread starts. Each thread then writes only its
    // own element, and no element moves while others are in use.
    std::vector<okra_test::RunResult> results(cases.size());
    std::vector<std::string> dirs(cases.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < cases.size(); ++i) {
        dirs[i] = okra_test::make_temp_dir("hostile");
        // The index is copied into the thread because the loop goes on changing it. The rows run
        // side by side, each with its own port and folder, since each server runs for its whole
        // cycle limit.
        threads.emplace_back([&, i] {
            int port = free_port();
            std::vector<std::string> args = server_args(port, dirs[i] + "/s.png", kRunCycles);
            args.insert(args.end(), cases[i].extra.begin(), cases[i].extra.end());
            // The peer thread borrows this thread's variables, so it is joined below before they
            // go out of scope.
            std::thread peer([&, port] {
                Peer p;
                if (!p.connect_to(port) || !p.handshake()) {
                    return;
                }
                p.send_bytes(cases[i].bytes);
                if (std::string(cases[i].name) == "half a frame and silence") {
                    // Five seconds of silence outlast the server's timeout of 2000 ms, so the
                    // timeout ends the connection and not the peer's close.
                    std::this_thread::sleep_for(std::chrono::seconds(5));
                }
                // The first byte is the low byte of the frame length. It is 100 only for the two
                // unfinished frames, as no complete body here is 100 bytes long; the
                // oversized-record row, for instance, has 12 + 64 + 12 = 88. The size test leaves
                // out the bare length of four bytes.
                if (cases[i].bytes.size() > 4 && cases[i].bytes[0] != 100) {
                    // a well-formed frame: stay a little, then go
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                }
                p.close_now();
            });
            results[i] = okra_test::run_okra(args, {"TMPDIR=" + dirs[i]});
            peer.join();
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const okra_test::RunResult &r = results[i];
        std::string log = r.out + r.err;
        // Status 1 is the ordinary end of a run that stops at its cycle limit, so any other value
        // means the server ended some other way.
        EXPECT_EQ(r.status, 1) << log;
        EXPECT_NE(log.find("Netplay client connected"), std::string::npos) << log;
        EXPECT_NE(log.find(cases[i].expect), std::string::npos) << log;
        // The screenshot under the name from the command line also shows that the peer's
        // ExitScreenshotName did not replace it.
        EXPECT_TRUE(okra_test::file_exists(dirs[i] + "/s.png")) << log;
        EXPECT_FALSE(okra_test::file_exists("/tmp/okra-netplay-evil.png"));
        EXPECT_FALSE(okra_test::file_exists("/tmp/okra-netplay-evil.log"));
        EXPECT_EQ(log.find("Speed=50"), std::string::npos) << log;
    }
}

// A peer whose registers differ is dropped, and the server, listening on
// 127.0.0.1 only, serves the next client.
TEST(NetworkPlay, DesyncDropsThePeerAndTheServerWaitsAgain)
{
    std::string dir = okra_test::make_temp_dir("desync");
    int port = free_port();
    okra_test::RunResult server;
    std::thread s([&] { server = okra_test::run_okra(server_args(port, dir + "/s.png", kRunCycles)); });
    for (int i = 0; i < 600 && !listening(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Taken while the server is still waiting, before a peer connects, so that its listening
    // socket is in the table.
    std::string sockets = okra_test::run_program("/usr/bin/ss", {"-ltn"}).out;
    std::vector<uint8_t> sync;
    // Twenty bytes of 0x55 stand for register values that the server's machine does not have at
    // that moment.
    record(sync, EVENT_REC_SYNC_TEST, std::string(20, '\x55'));
    bool second = false;
    {
        Peer p;
        if (p.connect_to(port) && p.handshake()) {
            p.send_bytes(framed(with_end(sync)));
            // Staying connected for a second lets the server read the record and compare it, so
            // that it drops the peer for the mismatch and not for a closed connection.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    {
        Peer p;
        // connect_to keeps trying, which covers the time the server needs to listen again. A full
        // handshake proves more than an accepted connection.
        second = p.connect_to(port) && p.handshake();
    }
    s.join();
    std::string log = server.out + server.err;
    EXPECT_NE(sockets.find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << sockets;
    size_t drop = log.find("Network out of sync - disconnecting.");
    EXPECT_NE(drop, std::string::npos) << log;
    // Searching from the drop message finds the second connection only, not the one logged before
    // it.
    EXPECT_NE(log.find("Netplay client connected", drop), std::string::npos) << log;
    EXPECT_TRUE(second);
    EXPECT_EQ(server.status, 1) << log;
}

// A client that vanishes between the snapshot and the shared settings: the
// server still runs its delay test and the next frame's send, finds the
// client gone, disconnects and waits again, and keys typed afterwards reach
// its machine (a server left "connected" without frame lists dropped them).
TEST(NetworkPlay, ClientGoneBeforeTheSettingsIsDroppedAndTheServerTypesAgain)
{
    std::string dir = okra_test::make_temp_dir("netcut");
    int port = free_port();
    std::vector<std::string> args = server_args(port, dir + "/s.png", kRunCycles);
    args.insert(args.end(), {"-testnetcut", "1", "-testnettimeout", "2000"});
    // The keys go to the server's own machine from frame 600 on, late enough for the failed
    // connection to be over.
    type_list(args, 600);
    bool snapshot = false, closed = false;
    std::thread peer([&] {
        Peer p;
        std::vector<uint8_t> frame;
        snapshot = p.connect_to(port) && p.recv_frame(frame) && frame.size() > 100;
        // The peer does not hang up here: it waits for the settings frame, and the read has to
        // fail. The first condition keeps a failed connect from counting as a close.
        closed = snapshot && !p.recv_frame(frame);
    });
    okra_test::RunResult server = okra_test::run_okra(args);
    peer.join();
    std::string log = server.out + server.err;
    EXPECT_TRUE(snapshot);
    EXPECT_TRUE(closed);
    EXPECT_EQ(server.status, 1) << log;
    EXPECT_NE(server.err.find("network_test_delay failed"), std::string::npos) << log;
    size_t at = 0;
    // Each search begins where the last one matched, so the lines must come in this order. Only
    // standard output is searched, because the joined log puts all of stderr after it and loses
    // the order between the two.
    for (const char *line : {"Netplay client connected", "Sending snapshot to client...",
                             "Testing best frame delay...", "Remote host disconnected.",
                             "Netplay disconnected..."}) {
        size_t found = server.out.find(line, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing in order: " << line << "\n" << log;
            break;
        }
        at = found;
    }
    EXPECT_TRUE(shows_list(dir + "/s.png")) << "the server's own keys were dropped\n" << log;
}

// A server that goes away after the snapshot, and one that sends a snapshot
// that is none: the client stays on its own machine and runs on.
TEST(NetworkPlay, ClientSurvivesABrokenServer)
{
    // The first round closes after a single frame. The second adds a settings frame, so the client
    // gets as far as opening the snapshot.
    for (bool settings_frame : {false, true}) {
        SCOPED_TRACE(settings_frame ? "garbage snapshot" : "closed after the snapshot");
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back. These checks come before the thread starts, because leaving the test with an
        // unjoined thread would end the program.
        ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t len = sizeof a;
        getsockname(listener, (sockaddr *)&a, &len);
        std::thread server([&] {
            pollfd p{listener, POLLIN, 0};
            // The time limit lets the join below return even if the client never connects.
            if (poll(&p, 1, 60000) <= 0) {
                return;
            }
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A correct frame around 300 equal bytes: the length is right and only the contents
            // are no snapshot.
            std::vector<uint8_t> out = framed(std::vector<uint8_t>(300, 0x42));
            if (settings_frame) {
                std::vector<uint8_t> more = framed(with_end({}));
                out.insert(out.end(), more.begin(), more.end());
            }
            (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            // In the garbage round the connection stays open for 3 seconds, so the client meets
            // the bad snapshot before it sees a close.
            std::this_thread::sleep_for(std::chrono::milliseconds(settings_frame ? 3000 : 200));
            close(fd);
        });
        std::string dir = okra_test::make_temp_dir("client");
        auto r = okra_test::run_okra({"-console", "-default", "-warp", "-directory",
                                      okra_test::testdata("roms"), "-netplayport",
                                      std::to_string(ntohs(a.sin_port)), "-testop", "20", "client",
                                      "-limitcycles", "4000000", "-exitscreenshot", dir + "/c.png"},
                                     {"TMPDIR=" + dir});
        server.join();
        close(listener);
        std::string log = r.out + r.err;
        EXPECT_EQ(r.status, 1) << log;
        EXPECT_NE(log.find(settings_frame ? "Cannot open snapshot file" : "Remote host disconnected."),
                  std::string::npos)
            << log;
        EXPECT_TRUE(okra_test::file_exists(dir + "/c.png"));
        // TMPDIR pointed the client at this folder, so a temporary file it failed to remove would
        // show up here.
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string().rfind("okra.", 0), 0u)
                << "temporary file left: " << entry.path();
        }
    }
}

TEST(NetworkPlay, ControlMaskAndWireBodies)
{
    struct Row {
        const char *text;
        int mask;
    };
    // The first four fields take 0 to 3: 1 sets the field's bit in the low byte, 2 sets it in the
    // high byte, 3 sets both. The fifth does not accept 3. In "1,2,3,0,2" the second field gives 2
    // << 8 = 512, the third 4 + 1024, the fifth 16 << 8 = 4096.
    for (const Row &row : {Row{"1,1,1,1,0", 15}, Row{"1,2,3,0,2", 1 + 512 + 4 + 1024 + 4096},
                           Row{"1,1,1,1", -1}, Row{"4,0,0,0,0", -1}, Row{"1,1,1,1,3", -1},
                           Row{"1;1,1,1,0", -1}}) {
        EXPECT_EQ(network_control_mask(row.text), row.mask) << row.text;
    }

    std::vector<uint8_t> body;
    record(body, EVENT_REC_KEYBOARD_MATRIX, std::string(64, 'k'));
    std::vector<uint8_t> ok = with_end(body);
    event_list_t list;
    ASSERT_EQ(network_parse_body(ok.data(), ok.size(), &list), 0);
    EXPECT_EQ(list.base->type, (uint32_t)EVENT_REC_KEYBOARD_MATRIX);
    EXPECT_EQ(list.base->size, 64u);
    EXPECT_EQ(list.base->next->type, (uint32_t)EVENT_REC_LIST_END);
    // Writing the parsed list out again must give the same bytes, including the end record.
    std::vector<uint8_t> again = network_list_body(&list);
    EXPECT_EQ(again, ok);
    event_clear_list(&list);

    std::vector<uint8_t> trailing = ok;
    trailing.push_back(0);
    // Three ways to be wrong by a little: no end record, one byte after it, and an end record one
    // byte short. The list is cleared after a refusal too, so a failed parse must leave it in a
    // state that can be cleared.
    for (const std::vector<uint8_t> &bad : {body, trailing, std::vector<uint8_t>(ok.begin(), ok.end() - 1)}) {
        EXPECT_EQ(network_parse_body(bad.data(), bad.size(), &list), -1);
        event_clear_list(&list);
    }

    // rights: the factory client byte (797 >> 8 = 3) has keyboard and
    // joystick 1, not joystick 2, devices or settings
    uint8_t joy2[28] = {2};
    // The first byte of a joystick record is the joystick number, and it alone decides between
    // these two otherwise equal records.
    uint8_t joy1[28] = {1};
    EXPECT_TRUE(network_record_allowed(EVENT_REC_KEYBOARD_MATRIX, nullptr, 64, 3));
    EXPECT_TRUE(network_record_allowed(EVENT_REC_JOYSTICK_VALUE, joy1, 28, 3));
    EXPECT_FALSE(network_record_allowed(EVENT_REC_JOYSTICK_VALUE, joy2, 28, 3));
    EXPECT_FALSE(network_record_allowed(EVENT_REC_ATTACHIMAGE, nullptr, 10, 3));
    EXPECT_FALSE(network_record_allowed(EVENT_REC_RESOURCE, nullptr, 10, 3));
    // A sync test passes even with no rights at all, since it compares the machines and controls
    // nothing.
    EXPECT_TRUE(network_record_allowed(EVENT_REC_SYNC_TEST, nullptr, 20, 0));
}
