// The WiC64 in-process: the receiver's three framings, the reply framing,
// PA2 and the time-outs, the commands that need no network, the settings,
// the clock commands, the URL helpers and the snapshot module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "c64/machine/c64_internal.h"
#include "chips/rtc/rtc.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/userport/userport.h"
#include "ports/userport/wic64.h"
#include "ports/userport/wic64_internal.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

// Counts the pulses the modem sends on FLAG; the fixture sets it back to zero for each test.
int flags = 0;

void count_flag(uint8_t)
{
    flags++;
}

// The fixture registers this object by address, so it has to outlive every test and can't be a
// local variable.
userport_port_props_t props = {1, 1, count_flag, 1, 1, 1};

// Takes ints so that zeros and values above 0x7f can be written plainly. A string literal would
// end at the first zero.
std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) {
        s += (char)v;
    }
    return s;
}

std::string le16(size_t n)
{
    return bytes({(int)(n & 0xff), (int)((n >> 8) & 0xff)});
}

std::string revised(uint8_t cmd, const std::string &payload = "")
{
    return "R" + std::string(1, (char)cmd) + le16(payload.size()) + payload;
}

// The length includes the four header bytes, so "abcde" is announced as 9.
std::string legacy(uint8_t cmd, const std::string &payload = "")
{
    return "W" + le16(payload.size() + 4) + std::string(1, (char)cmd) + payload;
}

std::string nul(const std::string &s)
{
    return s + std::string(1, '\0');
}

struct Wic64 : public ::testing::Test {
    void SetUp() override
    {
        // The CPU is created first because the modem's alarms and time-outs run on its clock.
        cpu.emplace();
        // Time-outs in seconds are turned into cycles with this rate, which is why the tests below
        // use 985248 cycles as one second.
        machine_timing.cycles_per_second = 985248;
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(userport_resources_init(), 0);
        userport_port_register(&props);
        userport_enable(1);
        // The settings are made before the modem is plugged in, so it starts with them. DHCP is
        // off so that it uses the fixed address.
        ASSERT_EQ(resources_set_int("WIC64DHCP", 0), 0);
        ASSERT_EQ(resources_set_string("WIC64IPAddress", "10.0.0.7"), 0);
        ASSERT_EQ(resources_set_string("WIC64MACAddress", "08:d1:f9:01:02:03"), 0);
        ASSERT_EQ(resources_set_string("WIC64SecToken", "s3cr3tTok"), 0);
        ASSERT_EQ(resources_set_int("WIC64Timezone", 2), 0);
        ASSERT_EQ(resources_set_int("UserportDevice", USERPORT_DEVICE_WIC64), 0);
        // Cleared last, so pulses from plugging in the modem don't count towards a test.
        flags = 0;
    }
    void TearDown() override
    {
        // The modem is unplugged while its resources and the CPU still exist; the CPU goes last.
        resources_set_int("UserportDevice", 0);
        userport_resources_shutdown();
        resources_shutdown();
        cpu.reset();
    }
    void run(uint64_t cycles)
    {
        cpu->run(cycles);
    }
    // The machine's side: PA2 high, each byte written with its PC2 strobe.
    void send(const std::string &block)
    {
        // PA2 high makes the machine the sender. Raising it also drops what is left of the
        // previous reply, so tests can send at any time.
        userport_store_pa2(1);
        for (char c : block) {
            // The byte is put on the port without a strobe first, then stored again with one, so
            // the data is already stable when the modem takes it.
            userport_store_pbx((uint8_t)c, 0);
            userport_store_pbx((uint8_t)c, 1);
            // Gives the modem time to acknowledge before the next byte is put on the port.
            run(8);
        }
        run(16);
    }
    // A port-B read with the strobe that follows it.
    uint8_t read_byte()
    {
        // The value is taken before the strobe, because the strobe makes the modem move on to its
        // next byte.
        uint8_t v = userport_read_pbx(0xff);
        userport_store_pbx(0xff, 1);
        run(4);
        return v;
    }
    // PA2 low, the dummy read, then `n` bytes.
    std::string receive(size_t n)
    {
        userport_store_pa2(0);
        run(8);
        // The first read after the change of direction carries no reply data and is thrown away.
        read_byte();
        std::string out;
        for (size_t i = 0; i < n; i++) {
            out += (char)read_byte();
        }
        return out;
    }
    // A revised reply: status, then the payload its header announces.
    std::pair<int, std::string> revised_reply()
    {
        std::string h = receive(3);
        // The casts matter where char is signed: a length byte of 0x80 or more would otherwise
        // turn negative and spoil the sum. The bytes 80 01 give 0x180 = 384.
        size_t len = (uint8_t)h[1] | ((uint8_t)h[2] << 8);
        std::string p;
        // The rest is read byte by byte and not through receive(), whose dummy read would swallow
        // the first payload byte.
        for (size_t i = 0; i < len; i++) {
            p += (char)read_byte();
        }
        return {(uint8_t)h[0], p};
    }
    // Sends a revised command and returns its status and payload. PA2 stays low afterwards until
    // the next send raises it.
    std::pair<int, std::string> command(uint8_t cmd, const std::string &payload = "")
    {
        send(revised(cmd, payload));
        return revised_reply();
    }
    std::string status_message()
    {
        // Asks about the result of the last command, so nothing else may be sent in between.
        return command(0x2a, std::string(1, '\0')).second;
    }

    // An optional lets SetUp and TearDown decide when the CPU is created and destroyed in relation
    // to the resources.
    std::optional<okra_test::BareMainCpu> cpu;
};

TEST_F(Wic64, RevisedCommandsWithoutNetwork)
{
    struct Row {
        uint8_t cmd;
        std::string payload;
        int status;
        std::string reply;
    };
    // The rows run in order on one modem, so earlier ones leave their mark: after two refused
    // values, 0x2d sets the transfer time-out to 3, and 0x32 sets the remote one to 7, which is
    // checked behind the loop.
    const Row rows[] = {
        {0x00, "", 0, nul("2.1.0 (okra; 3.10)")},
        {0x26, "", 0, bytes({2, 1, 0, 0})},
        {0x06, "", 0, nul("10.0.0.7")},
        {0x14, "", 0, nul("08:d1:f9:01:02:03")},
        {0x10, "", 0, nul("okra-emulation")},
        {0x11, "", 0, nul("-65dBm")},
        {0x0c, "", 0, nul("0") + nul("okra-emulation") + nul("65") + "\xff"},
        {0x2f, "", 0, std::string(1, '\0')},
        {0x31, "", 0, ""},
        {0x2d, "", 2, ""},
        {0x2d, std::string(1, '\0'), 2, ""},
        {0x2d, "\x03", 0, ""},
        {0x32, "\x07", 0, ""},
        {0xfd, "", 1, ""},
        {0xfe, "abc", 0, "abc"},
        {0x40, "", 2, ""},
        {0x19, "", 1, "okra"},
        {0x13, "", 0, "0.0.0.0"},
        {0x02, "x", 0, ""},
    };
    for (const Row &r : rows) {
        auto [status, reply] = command(r.cmd, r.payload);
        EXPECT_EQ(status, r.status) << std::hex << (int)r.cmd;
        EXPECT_EQ(reply, r.reply) << std::hex << (int)r.cmd;
    }
    EXPECT_EQ(wic64.transfer_timeout, 3);
    EXPECT_EQ(wic64.remote_timeout, 7);
    // The status message of the last answers, lower-case ASCII as PETSCII.
    command(0x40);
    // 'U' (0x55) becomes 0xd5 and the lower-case letters become 0x41-0x5a, which read as capitals
    // in the source. So "0x40" turns into "0X40".
    EXPECT_EQ(status_message(), nul("\xd5NDEFINED COMMAND ID 0X40"));
    command(0x2d, std::string(1, '\0'));
    EXPECT_EQ(status_message(), nul("\xd4IMEOUT MUST BE >= 1 SECOND"));
    EXPECT_EQ(wic64.transfer_timeout, 3) << "a refused value changes nothing";
}

TEST_F(Wic64, TheThreeFramings)
{
    // Extended: a 5-byte header.
    send("E" + bytes({0, 0, 0, 0, 0}));
    // The header is the status and four length bytes, low byte first; the payload is the same as
    // in the revised framing.
    EXPECT_EQ(receive(5 + 19), bytes({0, 19, 0, 0, 0}) + nul("2.1.0 (okra; 3.10)"));
    // Legacy: a big-endian length and no status byte; the length counts the
    // 4 header bytes.
    send(legacy(0x14));
    // The reply's length has its high byte first, unlike the length in the request. It counts the
    // 17 characters of the MAC and the terminator.
    EXPECT_EQ(receive(2 + 18), bytes({0, 18}) + nul("08:d1:f9:01:02:03"));
    send(legacy(0x07));
    EXPECT_EQ(receive(22), bytes({0, 20}) + "\xceOV  1 2026 23:13:51");
    send(legacy(0x0c));
    // Here the fields end in 0x01, not in zero as in the revised reply. The literal is split
    // because "\x0165" would be read as one escape.
    EXPECT_EQ(receive(22), bytes({0, 20}) + "0\x01okra-emulation\x01" "65\x01");
    send(legacy(0x10));
    // The legacy reply leaves out the terminator that the revised one has, so the name takes 14
    // bytes and not 15.
    EXPECT_EQ(receive(16), bytes({0, 14}) + "okra-emulation");
    // A legacy length below 4 counts as 4: the command runs at once.
    send("W" + bytes({2, 0, 0}));
    EXPECT_EQ(receive(21), bytes({0, 19}) + nul("2.1.0 (okra; 3.10)"));
    // An unknown protocol byte leaves the modem answering 0xFF.
    send("X");
    EXPECT_EQ(wic64.protocol, 'U');
    // Passing 0 as the original value shows that the 0xff comes from the modem and is not just
    // handed back.
    EXPECT_EQ(userport_read_pbx(0), 0xff);
    EXPECT_GT(flags, 0);
}

TEST_F(Wic64, TwoLengthBytesAnnounceAtMost65535)
{
    // A complete revised command comes first, so the reply built by hand below gets that framing's
    // 3-byte header.
    command(0x00);
    std::vector<uint8_t> big(70000, 'x');
    wic64_send_reply(0, "Success", big.data(), big.size(), nullptr);
    // The 70000 bytes are cut to 65535, the largest length two bytes can hold, and the header is
    // added to that. The amount sent and the amount announced therefore agree.
    ASSERT_EQ(wic64.reply.size(), 3u + 0xffff);
    EXPECT_EQ(wic64.reply[1], 0xff);
    EXPECT_EQ(wic64.reply[2], 0xff);
    userport_store_pa2(1);
}

// A POST is answered once, also without a body; the transfer is faked.
TEST_F(Wic64, APostEndsAtItsAnswer)
{
    // The switch is global, so it must be off again at the end of the test. All checks before that
    // are EXPECTs, which do not leave the function early.
    wic64_fake_network = true;
    EXPECT_EQ(command(0x2b, "x").first, 2) << "no URL yet";
    EXPECT_EQ(command(0x28, "http://h/post").first, 0);
    // The answer waits for the POST's alarm.
    send(revised(0x2b, ""));
    // About 30 ms of machine time, enough for the alarm to fire and the answer to be ready before
    // it is read.
    run(30000);
    auto [status, reply] = revised_reply();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, "");
    // Raising PA2 empties the reply buffer, so anything found in it two seconds later would be a
    // second answer.
    userport_store_pa2(1);
    run(2 * 985248);
    EXPECT_TRUE(wic64.reply.empty()) << "no second answer";
    send(revised(0x2b, "abc"));
    run(30000);
    // The faked transfer returns the body it was given, so the reply also shows that the payload
    // arrived whole.
    EXPECT_EQ(revised_reply().second, "abc");
    wic64_fake_network = false;
}

TEST_F(Wic64, RaisingPa2DropsTheRestOfAReply)
{
    send(revised(0x00));
    // Takes 4 of the reply's 22 bytes, the header and the first character, so 18 are still waiting
    // when PA2 goes up.
    EXPECT_EQ(receive(4), bytes({0, 19, 0, '2'}));
    userport_store_pa2(1);
    EXPECT_TRUE(wic64.reply.empty());
    // The next command must get its own reply from the start and nothing left over from the
    // broken-off one.
    auto [status, reply] = command(0x10);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, nul("okra-emulation"));
}

TEST_F(Wic64, StalledCommandsTimeOutOnlyOutsideLegacy)
{
    const uint64_t second = 985248;
    ASSERT_EQ(command(0x2d, "\x01").first, 0) << "one second";
    // Revised: 2 of 5 payload bytes, then a second of silence.
    send("R" + bytes({0xfe, 5, 0}) + "ab");
    // The extra 100 cycles put the clock safely past the moment the alarm is due.
    run(second + 100);
    EXPECT_EQ(wic64.input_state, 0) << "dropped after the transfer time-out";
    auto [status, reply] = command(0x10);
    EXPECT_EQ(reply, nul("okra-emulation"));
    // Legacy: the receiver waits for ever.
    send(legacy(0xfe, "abcde").substr(0, 6));
    // The six bytes sent are the header and "ab", so three are missing. Three seconds is well past
    // the one-second time-out set above.
    run(3 * second);
    // State 6 is the receiver waiting for payload bytes, and state 0 is the one in which it waits
    // for a new command.
    EXPECT_EQ(wic64.input_state, 6);
    // The missing bytes complete the old command, and its echo returns all five characters.
    send("cde");
    EXPECT_EQ(receive(7), bytes({0, 5}) + "abcde");
    // A forced time-out (2 s) resets the receiver without an answer.
    send(revised(0xfc, "\x02"));
    EXPECT_TRUE(wic64.reply.empty());
    run(2 * second + 100);
    EXPECT_EQ(wic64.input_state, 0);
}

TEST_F(Wic64, SettingsRefuseBadAddressesAndTakeGoodOnesAtReset)
{
    // The first address has a last group that is not hexadecimal, and the second has five groups
    // where six are needed.
    EXPECT_EQ(resources_set_string("WIC64MACAddress", "08:d1:f9:0a:0b:zz"), -1);
    EXPECT_EQ(resources_set_string("WIC64MACAddress", "08:d1:f9:0a:0b"), -1);
    EXPECT_EQ(resources_set_string("WIC64MACAddress", "08:d1:f9:0a:0b:0c"), 0);
    EXPECT_EQ(resources_set_string("WIC64IPAddress", "256.1.1.1"), -1);
    EXPECT_EQ(resources_set_string("WIC64IPAddress", "1.2.3"), -1);
    EXPECT_EQ(resources_set_string("WIC64IPAddress", "10.0.0.8"), 0);
    EXPECT_EQ(resources_set_int("WIC64Timezone", 32), -1);
    ASSERT_EQ(resources_set_int("WIC64RemoteTimeout", 1000), 0);
    int v = 0;
    // Unlike a bad address or timezone, a remote time-out that is too large is accepted and
    // limited to 255.
    resources_get_int("WIC64RemoteTimeout", &v);
    EXPECT_EQ(v, 255);
    // The modem takes over changed addresses at a reset, so it has to come before the two queries.
    userport_wic64_reset();
    EXPECT_EQ(command(0x14).second, nul("08:d1:f9:0a:0b:0c"));
    EXPECT_EQ(command(0x06).second, nul("10.0.0.8"));

    // The factory MAC is replaced by a generated one.
    ASSERT_EQ(resources_set_string("WIC64MACAddress", "FF:FF:FF:FF:FF:FF"), 0);
    userport_wic64_reset();
    const char *mac = nullptr;
    resources_get_string("WIC64MACAddress", &mac);
    EXPECT_EQ(std::string(mac).substr(0, 9), "08:d1:f9:");

    // The factory reset keeps MAC and token unless "WIC64Resetuser" is set.
    resources_set_int("WIC64Timezone", 15);
    // A copy is needed because the pointer is fetched again after the reset and the two addresses
    // are then compared.
    std::string before = mac;
    userport_wic64_factory_reset();
    const char *token = nullptr;
    resources_get_string("WIC64SecToken", &token);
    resources_get_string("WIC64MACAddress", &mac);
    resources_get_int("WIC64Timezone", &v);
    // The timezone goes back to 2 even though the MAC and the token are kept.
    EXPECT_EQ(v, 2);
    EXPECT_STREQ(token, "s3cr3tTok");
    EXPECT_EQ(before, mac);
    resources_set_int("WIC64Resetuser", 1);
    userport_wic64_factory_reset();
    resources_get_string("WIC64SecToken", &token);
    EXPECT_STREQ(token, "f3a7c1e90d2b");
    resources_set_int("WIC64Resetuser", 0);
}

TEST_F(Wic64, TimezonesAndLocalTime)
{
    // The payload holds the zone's decimal digits, lowest first: 5, 1 means 15, and 3, 3 below
    // means 33.
    EXPECT_EQ(command(0x16, bytes({5, 1})).first, 0);
    int v = 0;
    resources_get_int("WIC64Timezone", &v);
    EXPECT_EQ(v, 15) << "Australia Eastern Time";
    EXPECT_EQ(command(0x16, bytes({3, 3})).first, 0) << "33: out of range, still status 0";
    // The refused number leaves the old zone in place, so the setting and not the status shows
    // what happened.
    resources_get_int("WIC64Timezone", &v);
    EXPECT_EQ(v, 15);
    resources_set_int("WIC64Timezone", 28);
    userport_wic64_reset();
    EXPECT_EQ(command(0x17).second, nul("-9000"));
    int count = 0;
    const tzones_t *zones = userport_wic64_get_timezones(&count);
    EXPECT_EQ(count, 32);
    EXPECT_STREQ(zones[15].tz_name, "Australia Eastern Time");

    // European Central Time: one hour more while the host keeps summer time.
    const char *old_tz = getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_tz != nullptr ? old_tz : "";
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C library take up the changed variable; the same is needed after it is put
    // back.
    tzset();
    resources_set_int("WIC64Timezone", 2);
    userport_wic64_reset();
    struct {
        time_t utc;
        const char *text;
    } const times[] = {
        {1784116800, "14:00:00 15-07-2026"},  // 2026-07-15 12:00 UTC
        {1768478400, "13:00:00 15-01-2026"},  // 2026-01-15 12:00 UTC
    };
    // The modem is not reset between the two times, so the summer hour must follow from the time
    // asked for: 12:00 UTC gives 14:00 in July and 13:00 in January.
    for (const auto &t : times) {
        rtc_set_host_time(t.utc);
        EXPECT_EQ(command(0x15).second, nul(t.text));
    }
    rtc_set_host_time(0);
    // An unset TZ has to be removed again and not set to an empty string, which would mean UTC and
    // not the host's zone.
    if (old_tz != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(Wic64, UrlsAreExpandedAndChecked)
{
    struct Row {
        std::string payload;
        bool ok;
        std::string result;  // the URL, or the error message
    };
    const std::string server = "http://example.test/base/";
    // A leading "!" stands for the server's address, "%ser" inserts that address anywhere, and
    // "%mac" gives the MAC without colons followed by the token. A host without a path gets a
    // closing slash.
    const Row rows[] = {
        {"!t.prg", true, "http://example.test/base/t.prg"},
        {"http://h/x?m=%mac&y", true, "http://h/x?m=08d1f9010203TOKEN&y"},
        {"http://h/%ser", true, "http://h/http://example.test/base/"},
        {"https://h", true, "https://h/"},
        {"http://h/a\0ignored", true, "http://h/a"},
        {"http://h/x&pid=\x01\x02", true, "http://h/x&pid=XY"},
        {"ftp://h/x", false, "Malformed URL"},
        {"", false, "Malformed URL"},
        {"http://h/\x7f", false, "Malformed URL"},
        {"http://h/" + std::string(8200, 'a'), false, "URL too long (max 2000 bytes)"},
    };
    for (const Row &r : rows) {
        wic64_url_t u;
        bool ok = wic64_expand_url(reinterpret_cast<const uint8_t *>(r.payload.data()),
                                   r.payload.size(), server, "08:d1:f9:01:02:03", "TOKEN", &u);
        EXPECT_EQ(ok, r.ok) << r.payload.substr(0, 40);
        // Success fills the URL and failure the error text, so one column of the table serves
        // both.
        EXPECT_EQ(ok ? u.url : u.error, r.result) << r.payload.substr(0, 40);
    }
    // "<$" is followed by a two-byte length, low byte first, and that many raw bytes, which come
    // out as lower-case hex digits. The second escape announces 9 bytes but just one is left, so
    // it yields "01".
    std::string enc = "A<$" + bytes({2, 0, 0xab, 0xcd}) + "Z<$" + bytes({9, 0}) + "\x01";
    auto e = wic64_encode_escapes(reinterpret_cast<const uint8_t *>(enc.data()), enc.size());
    EXPECT_EQ(std::string(e.begin(), e.end()), "AabcdZ01") << "a length past the end is cut";

    struct Pref {
        std::string body, key, value, ret;
    };
    // Fields are separated by 0x01, and missing ones come back empty. A key of 31 or a value of 40
    // characters is too long and is emptied, while the other fields are kept.
    const Pref prefs[] = {
        {"key\x01value\x01return", "key", "value", "return"},
        {"key\x01value", "key", "value", ""},
        {"keyonly", "keyonly", "", ""},
        {std::string(31, 'k') + "\x01v\x01r", "", "v", "r"},
        {"k\x01" + std::string(40, 'v') + "\x01r", "k", "", "r"},
    };
    for (const Pref &p : prefs) {
        std::string b = std::string(1, '\0') + p.body;  // the first byte is skipped
        auto got = wic64_parse_prefs(reinterpret_cast<const uint8_t *>(b.data()), b.size());
        EXPECT_EQ(got.key, p.key);
        EXPECT_EQ(got.value, p.value);
        EXPECT_EQ(got.ret, p.ret);
    }
}

TEST_F(Wic64, TheTokenIsMaskedInTraces)
{
    // Tracing must be switched on, or the two trace calls could print nothing and there would be
    // no mask to find.
    resources_set_int("WIC64LogLevel", 4);
    std::string log = okra_test::captured_stdout([] {
        wic64_trace(0, WIC64_NONE, "url http://h/x?m=08d1f9010203s3cr3tTok");
        const std::string body = "....s3cr3tTok....";
        wic64_hexdump(0, reinterpret_cast<const uint8_t *>(body.data()), body.size());
        // An ordinary log message is included because the masking has to cover all log output and
        // not just the modem's own traces.
        log_message(LOG_DEFAULT, "plain s3cr3tTok");
    });
    resources_set_int("WIC64LogLevel", 0);
    EXPECT_EQ(log.find("s3cr3tTok"), std::string::npos) << log;
    EXPECT_NE(log.find("08d1f9010203****"), std::string::npos) << log;
}

TEST_F(Wic64, SnapshotModule)
{
    std::string path = okra_test::make_temp_dir("wic64snap") + "/s.vsf";
    // The header announces nine payload bytes and none follow, so the snapshot catches the
    // receiver in the middle of a command.
    send("R" + bytes({0x23, 9, 0}));
    ASSERT_EQ(wic64.input_state, 6);
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) { return userport_snapshot_write_module(s); }), 0);
    // The reset clears the receiver, so the state found after reading can only come from the
    // snapshot.
    userport_wic64_reset();
    EXPECT_EQ(wic64.input_state, 0);
    ASSERT_EQ(okra_test::read_snapshot(path, [](snapshot_t *s) { return userport_snapshot_read_module(s); }), 0);
    EXPECT_EQ(wic64.input_state, 6);
    EXPECT_EQ(wic64.command, 0x23);

    struct Bad {
        uint8_t major, minor, state;
    };
    // The first two cases have a version the reader refuses, 0.2 and 1.0. The third has version
    // 0.1 but a receiver state of 7, one past the payload state 6.
    for (Bad b : {Bad{0, 2, 0}, Bad{1, 0, 0}, Bad{0, 1, 7}}) {
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
            // The outer module is valid and names the modem as its device, so the refusal must
            // come from the modem's own module.
            snapshot_module_t *u = snapshot_module_create(s, "USERPORT", 1, 0);
            snapshot_module_write_byte(u, 1);
            snapshot_module_write_byte(u, USERPORT_DEVICE_WIC64);
            snapshot_module_close(u);
            snapshot_module_t *m = snapshot_module_create(s, "UPWIC64", b.major, b.minor);
            snapshot_module_write_byte(m, b.state);
            snapshot_module_write_byte(m, 1);
            return snapshot_module_close(m);
        }), 0);
        userport_wic64_reset();
        EXPECT_EQ(okra_test::read_snapshot(path, [](snapshot_t *s) { return userport_snapshot_read_module(s); }),
                  -1) << (int)b.major << "." << (int)b.minor << " state " << (int)b.state;
        // The receiver must still be as the reset left it, which shows that a refused state is not
        // taken over.
        EXPECT_EQ(wic64.input_state, 0);
    }
}

}  // namespace
