// The WiC64 in the real program: a PRG talks to it through CIA2 (PC2 and
// FLAG) and checks its replies; the web and echo servers run in a private
// network namespace, so that nothing leaves 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// One exchange of the runner program: the bytes to send and the reply to expect. The expected
// bytes may be fewer than the total, in which case only the start of the reply is compared; the
// local-time test relies on this.
struct Step {
    std::string command;
    char framing;
    int flags;
    int total;  // header and payload, -1: any
    std::string expect;
};

// The low byte comes first and higher bits are dropped, so 0x1234 gives 34 12 and 0x10000 would
// give 00 00.
std::string le16(size_t n)
{
    return {(char)(n & 0xff), (char)((n >> 8) & 0xff)};
}

// The length counts just the payload, so a command without one sends 00 00.
std::string revised(uint8_t cmd, const std::string &payload = "")
{
    return "R" + std::string(1, (char)cmd) + le16(payload.size()) + payload;
}

// The extended length has four bytes. The upper two are fixed at zero, which limits payloads built
// here to 65535 bytes.
std::string extended(uint8_t cmd, const std::string &payload = "")
{
    return "E" + std::string(1, (char)cmd) + le16(payload.size()) + le16(0) + payload;
}

// The legacy length also counts its four header bytes: "!t.prg" has 6 characters and is announced
// as 10.
std::string legacy(uint8_t cmd, const std::string &payload = "")
{
    return "W" + le16(payload.size() + 4) + std::string(1, (char)cmd) + payload;
}

// A revised reply header.
std::string ok_header(size_t len, uint8_t status = 0)
{
    // The status defaults to 0 but may be an error code, and then the length is usually 0.
    return std::string(1, (char)status) + le16(len);
}

std::string nul(const std::string &s)
{
    // The terminator is added as a counted character, because appending a "\0" literal would add
    // nothing.
    return s + std::string(1, '\0');
}

// What WIC64_CMD_GET_STATUS_MESSAGE makes of an ASCII text.
std::string petscii(const std::string &s)
{
    std::string out;
    // Lower case moves to 0x41-0x5a and upper case to 0xc1-0xda, so 'M' (0x4d) becomes 0xcd.
    // Digits, spaces and punctuation stay as they are.
    for (char c : s) {
        if (c >= 'a' && c <= 'z') {
            c = (char)(c - 'a' + 0x41);
        } else if (c >= 'A' && c <= 'Z') {
            c = (char)(c - 'A' + 0xc1);
        }
        out += c;
    }
    return out;
}

// Builds the step that asks the modem for the text of the preceding command's result, so it
// belongs directly behind the step it checks. "Malformed URL" has 13 characters; with its
// terminator and the 3-byte header the reply is 17 bytes.
Step status_message(const std::string &text)
{
    std::string t = nul(petscii(text));
    return {revised(0x2a, std::string(1, '\0')), 'R', 0, (int)(3 + t.size()), ok_header(t.size()) + t};
}

// The runner with its table at $2000.
std::string program(const std::vector<Step> &steps)
{
    std::string prg = okra_test::read_file(okra_test::fixture("ports", "wic64_runner"));
    // A PRG begins with its two-byte load address, so for a program at $0801 the file's offset 0
    // stands for $07ff. A runner reaching $2000 would be cut off by the resize below.
    EXPECT_LT(prg.size(), 0x2000u - 0x07ffu);
    // Zeros fill the gap, so the next byte appended lands at exactly $2000.
    prg.resize(0x2000 - 0x07ff, '\0');
    // Each record is an 8-byte header (command length, framing, flags, total, expected length)
    // followed by the command and the expected bytes. The runner reads this layout, so both must
    // change together.
    for (const Step &s : steps) {
        prg += le16(s.command.size());
        prg += s.framing;
        prg += (char)s.flags;
        // A negative total means any length and is stored as 0xffff.
        prg += le16(s.total < 0 ? 0xffff : s.total);
        prg += le16(s.expect.size());
        prg += s.command + s.expect;
    }
    // A command length of zero ends the table.
    prg += le16(0);
    return prg;
}

// Returns the reason for skipping, or an empty string if the runs can go ahead.
std::string why_no_namespace()
{
    if (geteuid() != 0) {
        return "the WiC64 runs need root for a private network namespace (unshare -n)";
    }
    // Being root is not always enough, for instance in a container, so a harmless command is tried
    // in a new namespace first.
    auto r = okra_test::run_program("/usr/bin/unshare", {"-n", "true"}, {}, 30);
    if (r.status != 0) {
        return "unshare -n fails here: " + r.err;
    }
    return "";
}

// The later members have defaults, so a test can give just the steps and options and then replace
// what it needs to.
struct OkraRun {
    std::vector<Step> steps;
    std::vector<std::string> args;
    std::vector<std::string> env{};
    std::vector<std::string> wrap{};       // before okra (faketime)
    std::vector<std::string> server_args{};
    std::vector<std::string> unshare{"-n"};
};

// Nests the programs: unshare starts the server script, which is handed the okra command line
// behind "--", with an optional wrapper in front of okra. The exit status that comes back is the
// runner's verdict.
okra_test::RunResult run(const OkraRun &r)
{
    std::string dir = okra_test::make_temp_dir("wic64");
    std::string prg = dir + "/wic64.prg";
    okra_test::write_file(prg, program(r.steps));
    std::vector<std::string> args = r.unshare;
    args.insert(args.end(), {"/usr/bin/python3", OKRA_SOURCE_DIR "/tests/ports/userport/wic64_servers.py"});
    args.insert(args.end(), r.server_args.begin(), r.server_args.end());
    args.push_back("--");
    args.insert(args.end(), r.wrap.begin(), r.wrap.end());
    // The debug cartridge lets the program end okra with an exit code, and the cycle limit ends a
    // run whose program hangs.
    args.insert(args.end(), {OKRA_BINARY, "-console", "-default", "-directory",
                             okra_test::testdata("roms"), "-debugcart", "-limitcycles", "200000000",
                             "-sounddev", "dummy", "-wic64server", "http://127.0.0.1:8064/"});
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.insert(args.end(), {"-userportdevice", "wic64", prg});
    return okra_test::run_program("/usr/bin/unshare", args, r.env, 180);
}

// With DHCP off the modem reports this fixed address and does not ask the server for one, so the
// replies are predictable.
const std::vector<std::string> kNoDhcp{"+wic64DHCP", "-wic64ipaddress", "10.0.0.7"};

// "Unhandled http response 0, received 0 bytes" as the status message keeps
// it: its first 39 characters.
const std::string kNoResponse = std::string("Unhandled http response 0, received 0 bytes").substr(0, 39);

struct Case {
    const char *name;
    OkraRun run;
};

TEST(Wic64Run, ProgramsGetTheirRepliesOverPc2AndFlag)
{
    if (std::string why = why_no_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::string version = nul("2.1.0 (okra; 3.10)");
    std::string body;
    // The pattern must equal what the server script sends for t.prg. As 7 is odd, it runs through
    // every byte value before repeating, so lost or altered bytes are noticed.
    for (int i = 0; i < 1000; i++) {
        body += (char)((i * 7) & 0xff);
    }
    // The totals are header plus payload: the version has 18 characters and a terminator, so a
    // revised reply is 3 + 19 = 22 bytes and an extended one 5 + 19 = 24. The legacy GET announces
    // 0x03e6 = 998 but delivers all 1000 bytes behind its 2-byte header, 1002 in total.
    const Case cases[] = {
        {"version, revised and extended",
         {{{revised(0x00), 'R', 0, 22, ok_header(19) + version},
           {extended(0x00), 'E', 0, 24, std::string("\x00\x13\x00\x00\x00", 5) + version},
           {revised(0x06), 'R', 0, 12, ok_header(9) + nul("10.0.0.7")}},
          kNoDhcp}},
        {"legacy GET of a .prg: two less reported, all sent",
         {{{legacy(0x01, "!t.prg"), 'P', 0, 1002, "\x03\xe6" + body}}, kNoDhcp}},
        {"404, ftp and an unknown server",
         {{{revised(0x01, "!missing"), 'R', 0, 3, ok_header(0, 5)},
           status_message("http response: 404"),
           {revised(0x01, "ftp://127.0.0.1/x"), 'R', 0, 3, ok_header(0, 2)},
           status_message("Malformed URL")},
          kNoDhcp}},
        {"a GET that gets no connection has no response code",
         {{{revised(0x01, "http://127.0.0.1:9/x"), 'R', 0, 3, ok_header(0, 1)},
           status_message(kNoResponse)},
          kNoDhcp}},
        {"POST reaches the field data",
         {{{revised(0x28, "!post"), 'R', 0, 3, ok_header(0)},
           {revised(0x2b, "hello wic"), 'R', 0, 17, ok_header(14) + "data=hello wic"}},
          kNoDhcp}},
        {"TCP open, write, read, close with the echo server",
         {{{revised(0x30), 'R', 0, 3, ok_header(0, 4)},
           {revised(0x21, "127.0.0.1:6400"), 'R', 0, 3, ok_header(0)},
           {revised(0x23, "ECHO!"), 'R', 0, 3, ok_header(0)},
           {revised(0x22), 'R', 1, 8, ok_header(5) + "ECHO!"},
           {revised(0x2e), 'R', 0, 3, ok_header(0)},
           {revised(0x22), 'R', 0, 3, ok_header(0, 4)}},
          kNoDhcp}},
        {"timezone 28",
         {{{revised(0x17), 'R', 0, 9, ok_header(6) + nul("-9000")}},
          {"+wic64DHCP", "-wic64ipaddress", "10.0.0.7", "-wic64timezone", "28"}}},
        {"a slow server runs into the remote time-out",
         {{{revised(0x01, "!slow"), 'R', 0, 3, ok_header(0, 4)}, status_message("Remote timeout")},
          {"+wic64DHCP", "-wic64ipaddress", "10.0.0.7", "-wic64remotetimeout", "2"}}},
    };
    for (const Case &c : cases) {
        // Each case is a fresh okra, so an open connection or a stored URL carries over between
        // the steps of one case but not into the next.
        auto res = run(c.run);
        // A status of 17, for example, splits into step 2 and kind 1.
        EXPECT_EQ(res.status, 0) << c.name << " (step * 8 + kind)\n" << res.out << res.err;
    }
}

// "-wic64reset" renews MAC and token even with "WIC64Resetuser" 0 and puts
// the timezone back; the token given before it shows nowhere in the log.
TEST(Wic64Run, FactoryResetOptionRenewsTheIdentity)
{
    std::string dump = okra_test::make_temp_dir("wic64reset") + "/dump.cfg";
    // Token, MAC and timezone are given ahead of the reset option so that it has something to
    // replace. The dumped configuration then shows the values left behind.
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-wic64token", "Zq9Vt4Rw", "-wic64macaddress", "08:d1:f9:0a:0b:0c",
                                  "-wic64timezone", "15", "-wic64reset", "-dumpconfig", dump,
                                  "-limitcycles", "1000"});
    std::string log = r.out + r.err;
    EXPECT_NE(log.find("WiC64: cmdline option: factory reset"), std::string::npos) << log;
    EXPECT_EQ(log.find("Zq9Vt4Rw"), std::string::npos) << log;
    std::string cfg = okra_test::read_file(dump);
    EXPECT_NE(cfg.find("WIC64SecToken=\"f3a7c1e90d2b\""), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("WIC64Timezone=2"), std::string::npos) << cfg;
    // The new MAC keeps the prefix of the old one, so two checks are needed: the full old address
    // is gone, and an address with that prefix is still there.
    EXPECT_EQ(cfg.find("08:d1:f9:0a:0b:0c"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("WIC64MACAddress=\"08:d1:f9:"), std::string::npos) << cfg;
}

// A snapshot taken by the monitor between two commands, read into a fresh
// okra without the option, brings the modem back: the program goes on.
TEST(Wic64Run, MonitorDumpAndUndumpCarryTheModem)
{
    std::string version = nul("2.1.0 (okra; 3.10)");
    std::string prg = program({{revised(0x00), 'R', 0, 22, ok_header(19) + version},
                               {revised(0x06), 'R', 0, 12, ok_header(9) + nul("10.0.0.7")}});
    // The runner's "jsr send" of each step: before "lda framing; cmp #'N'".
    size_t at = prg.find("\xa5\x06\xc9\x4e");
    // The search pattern is machine code, with the zero-page address of the framing byte in it. If
    // the runner is built differently, the test stops here instead of setting a wrong breakpoint.
    ASSERT_NE(at, std::string::npos);
    char bk[16];
    // Adding 0x07ff turns the file offset into an address, and 3 is the length of the jsr before
    // the pattern: offset 0x100 gives $08fc.
    snprintf(bk, sizeof bk, "%04x", (unsigned)(0x07ff + at - 3));
    std::string dir = okra_test::make_temp_dir("wic64dump");
    okra_test::write_file(dir + "/w.prg", prg);
    // The first "g" stops before step one is sent; the second lets it finish and stops before step
    // two. The breakpoint is deleted before the dump, so it can't stop the program later on.
    okra_test::write_file(dir + "/first", std::string("bk ") + bk + "\ng\ng\ndel\ndump \"" + dir
                                              + "/s.vsf\"\nq\n");
    okra_test::write_file(dir + "/second", "undump \"" + dir + "/s.vsf\"\n");
    // Both runs share these options, and neither the program nor the modem is among them.
    std::vector<std::string> base{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-debugcart", "-limitcycles", "60000000", "-sounddev", "dummy"};
    base.insert(base.end(), kNoDhcp.begin(), kNoDhcp.end());
    std::vector<std::string> first = base;
    first.insert(first.end(), {"-userportdevice", "wic64", "-moncommands", dir + "/first", dir + "/w.prg"});
    auto r = okra_test::run_okra(first);
    // Without the snapshot file the second run would prove nothing, so the test ends here.
    ASSERT_TRUE(okra_test::file_exists(dir + "/s.vsf")) << r.out << r.err;
    std::vector<std::string> second = base;
    // This run names neither a PRG nor a user-port device; both have to come out of the snapshot.
    second.insert(second.end(), {"-moncommands", dir + "/second"});
    r = okra_test::run_okra(second);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The exit line shows that the program reached its end and was not stopped by the cycle limit.
    EXPECT_NE(r.out.find("DBGCART: exit(0)"), std::string::npos) << r.out;
}

// HTTPS checks the server against the host's certificate store: a
// self-signed server fails, and succeeds once the store's bundle holds its
// certificate (bind-mounted in a mount namespace of the run's own).
TEST(Wic64Run, HttpsVerifiesAgainstTheHostStore)
{
    if (std::string why = why_no_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const char *bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (!okra_test::file_exists(bundle)) {
        GTEST_SKIP() << "no certificate bundle at " << bundle;
    }
    std::string dir = okra_test::make_temp_dir("wic64tls");
    // The URL names the server by its IP address, so the certificate needs that address as a
    // subject alternative name. "-nodes" leaves the key without a passphrase, so the server can
    // load it unattended.
    auto made = okra_test::run_program(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
         dir + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1"},
        {}, 60);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::string> tls{"--tls", dir + "/cert.pem", dir + "/key.pem"};
    const std::string url = "https://127.0.0.1:8443/hello";

    // A failed certificate check ends before any HTTP answer, so the program sees the same status
    // 1 and "response 0" text as for a server that can't be reached. The run itself still exits
    // with 0, since this refusal is what its steps expect.
    OkraRun refused{{{revised(0x01, url), 'R', 0, 3, ok_header(0, 1)},
                     status_message(kNoResponse)},
                    kNoDhcp};
    refused.server_args = tls;
    auto res = run(refused);
    EXPECT_EQ(res.status, 0) << res.out << res.err;

    OkraRun trusted{{{revised(0x01, url), 'R', 0, 8, ok_header(5) + "hello"}}, kNoDhcp};
    trusted.server_args = tls;
    // The new certificate is mounted over the host's bundle, which makes it the only one that the
    // bundle offers to this run.
    trusted.server_args.insert(trusted.server_args.end(), {"--bind", dir + "/cert.pem", bundle});
    // The mount namespace ("-m") keeps that mount inside the run; without it the host's own bundle
    // would be covered.
    trusted.unshare = {"-n", "-m"};
    res = run(trusted);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
}

// GET_LOCAL_TIME in European Central Time while the host is in summer
// time: UTC plus two hours (faketime starts the host clock at 12:00 UTC).
TEST(Wic64Run, LocalTimeFollowsTheHostsDaylightSavingTime)
{
    if (std::string why = why_no_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The whole text is 19 characters and a terminator, so 3 + 20 = 23 bytes. Comparing just
    // "14:0" leaves the run ten minutes of clock time before the check could fail.
    OkraRun r{{{revised(0x15), 'R', 0, 23, ok_header(20) + "14:0"}}, kNoDhcp};
    r.args.insert(r.args.end(), {"-wic64timezone", "2"});
    // faketime reads its start time in this zone, so 14:00 in July is 12:00 UTC. Leaving the
    // monotonic clock alone shifts the calendar time without disturbing interval timing.
    r.env = {"TZ=Europe/Berlin", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    // The wrapper stands directly before okra, so the server script keeps the real time.
    r.wrap = {"/usr/bin/faketime", "2026-07-15 14:00:00"};
    auto res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
}

// The security token goes into "%mac" URLs but never into the log, not even
// at the highest trace level with libcurl's own lines and the 201 dump.
TEST(Wic64Run, TheTokenReachesTheServerButNotTheLog)
{
    if (std::string why = why_no_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string token = "Tq7Zk3Xw";
    // In both requests "%mac" is replaced by the MAC without colons followed by the token, so the
    // token really travels in a URL. The highest trace level and a hexdump without a line limit
    // then give it many chances to show up.
    OkraRun r{{{revised(0x01, "!p201?m=%mac&want=08d1f9010203"), 'R', 0, 6, ok_header(3) + "yes"},
           {revised(0x01, "!p201?m=%ser%mac&want=x"), 'R', 0, 5, ok_header(2) + "no"}},
          {"+wic64DHCP", "-wic64ipaddress", "10.0.0.7", "-wic64macaddress", "08:d1:f9:01:02:03",
           "-wic64tracelevel", "4", "-wic64hexdumplines", "0", "-wic64token", token}};
    r.server_args = {"--token", token};
    auto res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string log = res.out + res.err;
    // The text searched for stops right after the MAC, where the token would begin.
    size_t at = log.find("SERVER GET /p201?m=08d1f9010203");
    ASSERT_NE(at, std::string::npos) << log;
    // The servers' own lines are the only place the token may show.
    std::string okra_log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches at the start of the line only, so an okra line that merely
        // mentions "SERVER " is still kept and checked.
        if (line.rfind("SERVER ", 0) != 0) {
            okra_log += line + "\n";
        }
    }
    EXPECT_EQ(okra_log.find(token), std::string::npos) << okra_log;
    // The mask must be present. Otherwise the check above would also pass if nothing with a token
    // had been traced at all.
    EXPECT_NE(okra_log.find("****"), std::string::npos) << okra_log;
    EXPECT_NE(okra_log.find("user-pref 'sectokenname'"), std::string::npos) << okra_log;
}

// The address probe reaches the default server only from a plugged-in modem
// with DHCP on.
TEST(Wic64Run, OnlyAnEnabledModemWithDhcpAsksForItsAddress)
{
    if (std::string why = why_no_namespace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // No options are given, so DHCP keeps its default and the modem has to ask. The reply is 3 +
    // 10 bytes: nine characters and a terminator.
    OkraRun r{{{revised(0x06), 'R', 0, 13, ok_header(10) + nul("127.0.0.1")}}, {}};
    auto res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    // The line break after the slash rules out requests for longer paths.
    EXPECT_NE(res.out.find("SERVER GET /\n"), std::string::npos) << res.out;

    // Without the modem the program never ends through it: a short run.
    std::string dir = okra_test::make_temp_dir("wic64none");
    // DHCP is on here but no user-port device is selected. The cycle limit ends the run, about
    // three seconds of machine time, so its status is not checked.
    auto none = okra_test::run_program(
        "/usr/bin/unshare",
        {"-n", "/usr/bin/python3", OKRA_SOURCE_DIR "/tests/ports/userport/wic64_servers.py", "--", OKRA_BINARY,
         "-console", "-default", "-directory", okra_test::testdata("roms"), "-limitcycles",
         "3000000", "-sounddev", "dummy", "-wic64server", "http://127.0.0.1:8064/", "-wic64dhcp"},
        {}, 120);
    EXPECT_EQ(none.out.find("SERVER GET"), std::string::npos) << none.out;
}

}  // namespace
