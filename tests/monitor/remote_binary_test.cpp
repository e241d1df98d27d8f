// The binary remote monitor of the real program, driven by a client over
// TCP: every command with good and bad requests (type, error code, request
// id and body checked byte for byte), the events, and malformed streams.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "remote_client.h"

using namespace remote_test;

namespace {

// Values of a response's error field, where 0 means success. In the tables below a refused request
// is answered with type $00 whatever its command was, so the code is what tells the reasons apart.
const uint8_t ERR_OBJECT = 0x01, ERR_MEMSPACE = 0x02, ERR_LENGTH = 0x80, ERR_PARAM = 0x81, ERR_API = 0x82,
              ERR_UNKNOWN = 0x83, ERR_FAILED = 0x8f;
// The request id carried by messages that answer no request. Session counts its ids up from 1, so
// the two do not meet.
const uint32_t EVENT = 0xffffffffu;

bytes text(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

bytes named(const std::string &s)
{
    // The length goes into a single byte, so the text may have at most 255 characters.
    return cat({{static_cast<uint8_t>(s.size())}, text(s)});
}

// memory get/set head: side effects, start, end, memspace, bank.
bytes mem_head(unsigned int start, unsigned int end, uint8_t memspace = 0, unsigned int bank = 1)
{
    // Eight bytes with the 16-bit values low byte first. The end address is inclusive: $C000 to
    // $C003 means four data bytes. Bank 1 is "ram" in the list of banks, and the leading 0 asks
    // for an access without side effects.
    return cat({{0}, le16(start), le16(end), {memspace}, le16(bank)});
}

// The 23-byte checkpoint answer.
bytes checkpoint(uint32_t num, unsigned int start, unsigned int end, uint8_t stop, uint8_t enabled, uint8_t ops,
                 uint8_t temporary, uint32_t hits = 0, uint8_t cond = 0, uint8_t hit = 0)
{
    // The order on the wire differs from the order of the parameters: the hit flag follows the
    // number directly, at offset 4, and the condition flag is at offset 21. The arguments left at
    // their defaults describe a checkpoint that was never hit and has no condition.
    return cat({le32(num), {hit}, le16(start), le16(end), {stop, enabled, ops, temporary}, le32(hits), le32(0),
                {cond, 0}});
}

bytes checkpoint_set(unsigned int start, unsigned int end, uint8_t stop, uint8_t enabled, uint8_t ops,
                     std::optional<uint8_t> memspace = std::nullopt)
{
    // Eight bytes without a memspace and nine with one; the short form means the computer. The
    // tests use 4 in ops to stop on execution and 3 for a watch on loads and stores. The last of
    // the eight is the temporary flag, fixed at 0.
    bytes b = cat({le16(start), le16(end), {stop, enabled, ops, 0}});
    if (memspace) {
        b.push_back(*memspace);
    }
    return b;
}

bytes resource_int(const std::string &name, std::initializer_list<uint8_t> value)
{
    // The leading 1 marks an integer, as 0 marks a string, and the value has its own length byte.
    // ("KeepMonitorOpen", {0}) becomes 1, 15, the fifteen characters, 1, 0.
    return cat({{1}, named(name), {static_cast<uint8_t>(value.size())}, bytes(value)});
}

// One request and what has to come back. An answer of std::nullopt leaves the body unchecked,
// except that run_table wants it empty after an error, while bytes{} demands an empty body. The
// version comes last so that most rows can leave it out.
struct Case {
    const char *what;
    uint8_t command;
    bytes body;
    uint8_t type;        // expected response type
    uint8_t error;       // expected error code
    std::optional<bytes> answer;  // expected body, when it is fixed
    uint8_t version = 2;
};

// A session: okra with the binary server on a free port, and a connected client.
struct Session {
    // Must stay declared before okra: members are initialised in the order of their declaration,
    // and cat_args reads the port while okra is being constructed.
    int port = free_port();
    BackgroundOkra okra;
    BinaryClient client;
    uint32_t next_id = 1;

    explicit Session(const std::vector<std::string> &extra = {})
        : okra(okra_args(cat_args(extra)))
    {
        EXPECT_TRUE(client.connect_to(port));
    }
    std::vector<std::string> cat_args(const std::vector<std::string> &extra)
    {
        // The cycle limit ends the program by itself if a test stops early and never sends the
        // quit command.
        std::vector<std::string> a{"-binarymonitor", "-binarymonitoraddress", address_of(port), "-limitcycles",
                                   "400000000"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    Response ask(uint8_t command, const bytes &body, uint8_t version = 2)
    {
        // A fresh id for each request lets the client pick the matching answer out of the stream.
        // Events that arrive in the meantime are kept in client.events, where the tests look for
        // them afterwards. Without an answer the failure is recorded and a default Response
        // returned.
        uint32_t id = next_id++;
        client.request(command, body, id, version);
        Response r;
        EXPECT_TRUE(client.answer(id, r)) << "no answer to command " << int(command);
        return r;
    }
    // Quits okra through the protocol; its exit status.
    int quit()
    {
        // The answer is read before the wait, so a test that calls this checks both that the
        // command was acknowledged and that the process ended.
        Response r = ask(0xbb, {});
        EXPECT_EQ(r.type, 0xbb);
        return okra.wait().status;
    }
};

void run_table(Session &s, const std::vector<Case> &cases)
{
    // The rows run in order on one session and build on each other: a row may read back what an
    // earlier one has set, so their order cannot be changed freely.
    for (const Case &c : cases) {
        // Taken before ask(), which uses this value for the request and then increments it.
        uint32_t id = s.next_id;
        Response r = s.ask(c.command, c.body, c.version);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.error, c.error);
        if (c.answer) {
            EXPECT_EQ(r.body, *c.answer);
        }
        if (c.error != 0) {
            EXPECT_TRUE(r.body.empty());
        }
    }
}

}  // namespace

TEST(BinaryMonitor, CommandsAnswerByteForByte)
{
    // The whole test shares one machine. The bytes put at $C000, the checkpoints, register A and
    // the snapshot file made by the two tables are looked at again further down.
    std::string dir = okra_test::make_temp_dir("binmon");
    std::string snap = dir + "/state.vsf";
    Session s;

    // The first request stops the machine: the register event and the
    // stopped event with the program counter come first.
    Response ping = s.ask(0x81, {});
    EXPECT_EQ(ping.type, 0x81);
    // Both events were collected while ask() waited for the ping's answer. A different number ends
    // the test, since the next line indexes the list.
    ASSERT_EQ(s.client.events.size(), 2u);
    // These refer to elements of the client's event list, so they are used only before the next
    // request, which may add to that list.
    const Response &regs = s.client.events[0], &stopped = s.client.events[1];
    EXPECT_EQ(regs.type, 0x31);
    EXPECT_EQ(regs.id, EVENT);
    EXPECT_EQ(stopped.type, 0x62);
    EXPECT_EQ(stopped.id, EVENT);
    // A register body is a 16-bit count followed by items of four bytes: the size 3, the register
    // id and a 16-bit value. The first item thus has its id at offset 3 and its value at offsets 4
    // and 5.
    ASSERT_GE(regs.body.size(), 6u);
    EXPECT_EQ(regs.body[3], 3);  // the first register is PC
    EXPECT_EQ(stopped.body, bytes(regs.body.begin() + 4, regs.body.begin() + 6));

    const bytes no_error_body;
    // Refused requests use up no checkpoint number: after two failed sets the next good one is
    // number 2. Where a request has two faults the expected code fixes the order of the checks, as
    // in the five-byte memory get whose reversed range is reported ($81) before its missing bytes
    // ($80). A condition must be one expression and nothing else, so text that closes the bracket
    // and goes on with another command fails as a whole.
    std::vector<Case> cases = {
        {"ping", 0x81, {}, 0x81, 0, bytes{}},
        {"emulator info", 0x85, {}, 0x85, 0, bytes{4, 3, 10, 0, 0, 4, 0, 0, 0, 0}},
        {"memory set", 0x02, cat({mem_head(0xc000, 0xc003), {0xde, 0xad, 0xbe, 0xef}}), 0x02, 0, bytes{}},
        {"memory get", 0x01, mem_head(0xc000, 0xc003), 0x01, 0, bytes{4, 0, 0xde, 0xad, 0xbe, 0xef}},
        {"memory get one byte", 0x01, mem_head(0xc001, 0xc001), 0x01, 0, bytes{1, 0, 0xad}},
        {"memory get: end below start before the short body", 0x01, bytes{0, 0x01, 0xc0, 0x00, 0xc0}, 0x00,
         ERR_PARAM, std::nullopt},
        {"memory get: a 1-byte body reads no range of the request before", 0x01, bytes{0}, 0x00, ERR_LENGTH,
         std::nullopt},
        {"memory get: short body", 0x01, bytes{0, 0x00, 0xc0, 0x01, 0xc0, 0, 1}, 0x00, ERR_LENGTH, std::nullopt},
        {"memory get: memspace 5", 0x01, mem_head(0xc000, 0xc003, 5), 0x00, ERR_MEMSPACE, std::nullopt},
        {"memory get: unknown bank", 0x01, mem_head(0xc000, 0xc003, 0, 9), 0x00, ERR_PARAM, std::nullopt},
        {"memory set: data short", 0x02, cat({mem_head(0xc000, 0xc003), {1, 2}}), 0x00, ERR_LENGTH, std::nullopt},
        {"memory set: end below start", 0x02, cat({mem_head(0xc003, 0xc000), {1}}), 0x00, ERR_PARAM, std::nullopt},
        {"memory set: memspace 7", 0x02, cat({mem_head(0xc000, 0xc000, 7), {1}}), 0x00, ERR_MEMSPACE,
         std::nullopt},
        {"memory set: unknown bank", 0x02, cat({mem_head(0xc000, 0xc000, 0, 77), {1}}), 0x00, ERR_PARAM,
         std::nullopt},
        {"checkpoint set, 8 bytes: the computer", 0x12, checkpoint_set(0xc000, 0xc000, 1, 1, 4), 0x11, 0,
         checkpoint(1, 0xc000, 0xc000, 1, 1, 4, 0)},
        {"checkpoint set: memspace 5", 0x12, checkpoint_set(0xc000, 0xc000, 1, 1, 4, 5), 0x00, ERR_MEMSPACE,
         std::nullopt},
        {"checkpoint set: short", 0x12, bytes{0, 0xc0, 0, 0xc0, 1, 1, 4}, 0x00, ERR_LENGTH, std::nullopt},
        {"checkpoint set disabled watch", 0x12, checkpoint_set(0xd020, 0xd020, 1, 0, 3, 0), 0x11, 0,
         checkpoint(2, 0xd020, 0xd020, 1, 0, 3, 0)},
        {"checkpoint get", 0x11, le32(2), 0x11, 0, checkpoint(2, 0xd020, 0xd020, 1, 0, 3, 0)},
        {"checkpoint get: unknown", 0x11, le32(99), 0x00, ERR_OBJECT, std::nullopt},
        {"checkpoint get: short", 0x11, bytes{2, 0, 0}, 0x00, ERR_LENGTH, std::nullopt},
        {"checkpoint toggle", 0x15, cat({le32(2), {1}}), 0x15, 0, bytes{}},
        {"checkpoint toggled on", 0x11, le32(2), 0x11, 0, checkpoint(2, 0xd020, 0xd020, 1, 1, 3, 0)},
        {"checkpoint toggle: short", 0x15, le32(2), 0x00, ERR_LENGTH, std::nullopt},
        {"checkpoint toggle: unknown", 0x15, cat({le32(42), {1}}), 0x00, ERR_OBJECT, std::nullopt},
        {"condition set", 0x22, cat({le32(1), named("a == $10")}), 0x22, 0, bytes{}},
        {"condition shown", 0x11, le32(1), 0x11, 0, checkpoint(1, 0xc000, 0xc000, 1, 1, 4, 0, 0, 1)},
        {"condition set: a second command after a separator", 0x22, cat({le32(1), named("a == 1 ) ; x ; (1")}),
         0x00, ERR_FAILED, std::nullopt},
        {"condition set: a second line", 0x22, cat({le32(1), named("a == 1 )\nx\n(1")}), 0x00, ERR_FAILED,
         std::nullopt},
        {"condition set: not a condition", 0x22, cat({le32(1), named("%%%")}), 0x00, ERR_FAILED, std::nullopt},
        {"condition set: unknown checkpoint", 0x22, cat({le32(9), named("a == 1")}), 0x00, ERR_OBJECT,
         std::nullopt},
        {"condition set: text short", 0x22, cat({le32(1), {10}, text("a ==")}), 0x00, ERR_LENGTH, std::nullopt},
        {"checkpoint set third", 0x12, checkpoint_set(0xa000, 0xa000, 1, 1, 4), 0x11, 0,
         checkpoint(3, 0xa000, 0xa000, 1, 1, 4, 0)},
    };
    run_table(s, cases);

    // The list answers each checkpoint in address order, then the count.
    uint32_t list_id = s.next_id++;
    // One request is answered by several responses with the same id, so it is sent directly and
    // answer() is called once for each; ask() would take the first and leave the rest.
    s.client.request(0x14, {}, list_id);
    // Address order differs from number order here: $A000, $C000 and $D020 belong to checkpoints
    // 3, 1 and 2. Number 1 still has its condition, which the refused ones did not remove.
    const bytes expect_list[] = {checkpoint(3, 0xa000, 0xa000, 1, 1, 4, 0),
                                 checkpoint(1, 0xc000, 0xc000, 1, 1, 4, 0, 0, 1),
                                 checkpoint(2, 0xd020, 0xd020, 1, 1, 3, 0)};
    for (const bytes &cp : expect_list) {
        Response r;
        ASSERT_TRUE(s.client.answer(list_id, r));
        EXPECT_EQ(r.type, 0x11);
        EXPECT_EQ(r.body, cp);
    }
    Response count;
    ASSERT_TRUE(s.client.answer(list_id, count));
    EXPECT_EQ(count.type, 0x14);
    EXPECT_EQ(count.body, le32(3));

    // The body starts with the 16-bit count of the entries that the loop below appends.
    bytes banks = {6, 0};
    const std::pair<const char *, int> bank_names[] = {{"default", 0}, {"cpu", 0}, {"ram", 1},
                                                       {"rom", 2},     {"io", 3},  {"cart", 4}};
    for (auto [name, no] : bank_names) {
        // The size byte does not count itself: two bytes of bank number, one of name length and
        // the name, so "default" has 7 + 3 = 10. "default" and "cpu" are two names of bank 0.
        banks = cat({banks, {static_cast<uint8_t>(strlen(name) + 3)}, le16(no), named(name)});
    }
    const std::string dflt = "ip4://127.0.0.1:6510";
    // Some rows leave something behind for later. The refused register request has already set A
    // to $42 when it meets the unknown register 99, and "dump" writes the file that is undumped
    // further down. An integer setting is always reported as type 1, length 4 and a value with the
    // low byte first, even if it was set with one byte or as text. An unknown setting gives $01
    // when set as a string but $8F as an integer.
    std::vector<Case> more = {
        {"checkpoint delete", 0x13, le32(3), 0x13, 0, bytes{}},
        {"checkpoint delete: gone", 0x13, le32(3), 0x00, ERR_OBJECT, std::nullopt},
        {"checkpoint delete: short", 0x13, bytes{3}, 0x00, ERR_LENGTH, std::nullopt},
        {"registers set: the second item unknown", 0x32,
         cat({{0}, le16(2), {3, 0}, le16(0x42), {3, 99}, le16(1)}), 0x00, ERR_OBJECT, std::nullopt},
        {"registers set: item size 2", 0x32, cat({{0}, le16(1), {2, 0}, le16(0x42)}), 0x00, ERR_LENGTH,
         std::nullopt},
        {"registers set: body short of the count", 0x32, cat({{0}, le16(2), {3, 0}, le16(0x42)}), 0x00,
         ERR_LENGTH, std::nullopt},
        {"registers set: item runs past the body", 0x32, cat({{0}, le16(1), {200, 1}, le16(0x42)}), 0x00,
         ERR_LENGTH, std::nullopt},
        {"registers set: memspace 5", 0x32, cat({{5}, le16(1), {3, 0}, le16(0x42)}), 0x00, ERR_MEMSPACE,
         std::nullopt},
        {"registers get: empty", 0x31, {}, 0x00, ERR_LENGTH, std::nullopt},
        {"registers get: memspace 7", 0x31, bytes{7}, 0x00, ERR_MEMSPACE, std::nullopt},
        {"registers available: empty", 0x83, {}, 0x00, ERR_LENGTH, std::nullopt},
        {"registers available: memspace 5", 0x83, bytes{5}, 0x00, ERR_MEMSPACE, std::nullopt},
        {"banks available", 0x82, {}, 0x82, 0, banks},
        {"resource get: string", 0x51, named("MonitorServerAddress"), 0x51, 0,
         cat({{0, static_cast<uint8_t>(dflt.size())}, text(dflt)})},
        {"resource get: int", 0x51, named("BinaryMonitorServer"), 0x51, 0, bytes{1, 4, 1, 0, 0, 0}},
        {"resource get: unknown", 0x51, named("NoSuchSetting"), 0x00, ERR_OBJECT, std::nullopt},
        {"resource get: empty name", 0x51, bytes{0, 'x'}, 0x00, ERR_LENGTH, std::nullopt},
        {"resource get: name past the body", 0x51, bytes{5, 'a', 'b'}, 0x00, ERR_LENGTH, std::nullopt},
        {"resource set: int", 0x52, resource_int("KeepMonitorOpen", {0}), 0x52, 0, bytes{}},
        {"resource set: int read back", 0x51, named("KeepMonitorOpen"), 0x51, 0, bytes{1, 4, 0, 0, 0, 0}},
        {"resource set: text into an int", 0x52, cat({{0}, named("KeepMonitorOpen"), named("1")}), 0x52, 0,
         bytes{}},
        {"resource set: text read back", 0x51, named("KeepMonitorOpen"), 0x51, 0, bytes{1, 4, 1, 0, 0, 0}},
        {"resource set: value length 3", 0x52, resource_int("KeepMonitorOpen", {1, 0, 0}), 0x00, ERR_LENGTH,
         std::nullopt},
        {"resource set: unknown string setting", 0x52, cat({{0}, named("NoSuchSetting"), named("1")}), 0x00,
         ERR_OBJECT, std::nullopt},
        {"resource set: unknown int setting", 0x52, resource_int("NoSuchSetting", {1}), 0x00, ERR_FAILED,
         std::nullopt},
        {"resource set: type 2", 0x52, cat({{2}, named("KeepMonitorOpen"), named("1")}), 0x00, ERR_PARAM,
         std::nullopt},
        {"resource set: empty name", 0x52, bytes{1, 0, 1, 1}, 0x00, ERR_LENGTH, std::nullopt},
        {"resource set: short", 0x52, cat({{1}, named("KeepMonitorOpen"), {4, 1}}), 0x00, ERR_LENGTH,
         std::nullopt},
        {"keyboard feed: API version 1", 0x72, named("x"), 0x00, ERR_API, std::nullopt, 1},
        {"keyboard feed: text past the body", 0x72, bytes{4, 'a'}, 0x00, ERR_LENGTH, std::nullopt},
        {"keyboard feed", 0x72, named(""), 0x72, 0, bytes{}},
        {"display get: API version 1", 0x84, bytes{0, 0}, 0x00, ERR_API, std::nullopt, 1},
        {"display get: short", 0x84, bytes{0}, 0x00, ERR_LENGTH, std::nullopt},
        {"display get: format 1", 0x84, bytes{0, 1}, 0x00, ERR_PARAM, std::nullopt},
        {"palette get: empty", 0x91, {}, 0x00, ERR_LENGTH, std::nullopt},
        {"cpu history: 3 bytes", 0x86, bytes{0, 1, 0}, 0x00, ERR_LENGTH, std::nullopt},
        {"cpu history: memspace 5", 0x86, bytes{5, 1, 0, 0, 0}, 0x00, ERR_MEMSPACE, std::nullopt},
        {"cpu history: count 0", 0x86, bytes{0, 0, 0, 0, 0}, 0x00, ERR_PARAM, std::nullopt},
        {"joystick set", 0xa2, cat({le16(0), le16(0)}), 0xa2, 0, bytes{}},
        {"joystick set: port 2", 0xa2, cat({le16(2), le16(1)}), 0x00, ERR_OBJECT, std::nullopt},
        {"joystick set: value 256", 0xa2, cat({le16(0), le16(256)}), 0x00, ERR_PARAM, std::nullopt},
        {"joystick set: short", 0xa2, le16(0), 0x00, ERR_LENGTH, std::nullopt},
        {"user port set", 0xb2, le16(0x5a), 0xb2, 0, bytes{}},
        {"user port set: value 256", 0xb2, le16(256), 0x00, ERR_PARAM, std::nullopt},
        {"user port set: short", 0xb2, bytes{1}, 0x00, ERR_LENGTH, std::nullopt},
        {"reset: empty", 0xcc, {}, 0x00, ERR_LENGTH, std::nullopt},
        {"advance: short", 0x71, bytes{0, 1}, 0x00, ERR_LENGTH, std::nullopt},
        {"autostart: name past the body", 0xdd, cat({{1}, le16(0), {9}, text("a")}), 0x00, ERR_LENGTH,
         std::nullopt},
        {"autostart: missing file", 0xdd, cat({{1}, le16(0), named(dir + "/none.prg")}), 0x00, ERR_FAILED,
         std::nullopt},
        {"dump: name past the body", 0x41, bytes{0, 0, 9, 'a'}, 0x00, ERR_LENGTH, std::nullopt},
        {"dump", 0x41, cat({{0, 0}, named(snap)}), 0x41, 0, bytes{}},
        {"undump: name past the body", 0x42, bytes{3, 'a', 'b'}, 0x00, ERR_LENGTH, std::nullopt},
        {"undump: missing file", 0x42, named(dir + "/none.vsf"), 0x00, ERR_FAILED, std::nullopt},
        {"unknown command", 0x55, bytes{1, 2, 3}, 0x00, ERR_UNKNOWN, std::nullopt},
    };
    run_table(s, more);

    // The CPU history: the last three instructions, each with its registers
    // in the register list's order, its clock and its bytes.
    Response history = s.ask(0x86, bytes{0, 3, 0, 0, 0});
    ASSERT_EQ(history.type, 0x86);
    // A 32-bit count, then 48 bytes for each of the three instructions.
    ASSERT_EQ(history.body.size(), 4u + 3 * 48);
    EXPECT_EQ(history.body[0], 3);
    for (size_t item = 0; item < 3; ++item) {
        const uint8_t *e = &history.body[4 + item * 48];
        // The size byte leaves itself out, hence 47. After it come a 16-bit register count, eight
        // register items of four bytes from offset 3 to 34, the clock from 35 to 42, the number of
        // instruction bytes at 43 and the bytes themselves from 44.
        EXPECT_EQ(e[0], 47);
        EXPECT_EQ(e[1], 8);
        // The ids in the order of the register list, which is checked in full below; 55 and 56
        // appear there but not in the history.
        const uint8_t order[] = {3, 0, 1, 2, 4, 5, 53, 54};
        for (size_t i = 0; i < sizeof order; ++i) {
            EXPECT_EQ(e[3 + 4 * i], 3);
            EXPECT_EQ(e[4 + 4 * i], order[i]) << item << " " << i;
        }
        // Item 6 is register 53, and + 2 skips the size and the id to reach the low byte of its
        // value.
        EXPECT_EQ(e[3 + 4 * 6 + 2], 0xff);  // LIN
        EXPECT_EQ(e[43], 4);
        // The last of the four instruction bytes. A 6502 instruction has at most three, so this
        // one is a filler.
        EXPECT_EQ(e[47], 0xff);
    }

    // Register A was set by the item before the unknown one.
    Response after = s.ask(0x31, bytes{0});
    ASSERT_EQ(after.type, 0x31);
    const uint8_t ids[] = {3, 0, 1, 2, 4, 55, 56, 5, 53, 54};
    // sizeof counts elements here because the ids are single bytes: ten registers make 2 + 4 * 10
    // = 42 bytes.
    ASSERT_EQ(after.body.size(), 2 + 4 * sizeof ids);
    EXPECT_EQ(after.body[0], sizeof ids);
    for (size_t i = 0; i < sizeof ids; ++i) {
        EXPECT_EQ(after.body[2 + 4 * i], 3);
        EXPECT_EQ(after.body[3 + 4 * i], ids[i]);
    }
    // Item 1 is register 0, the A register; the offset 2 + 4 + 2 = 8 is the low byte of its value.
    EXPECT_EQ(after.body[2 + 4 * 1 + 2], 0x42);

    // Registers available: id, width and name of each, PC first.
    Response avail = s.ask(0x83, bytes{0});
    ASSERT_EQ(avail.type, 0x83);
    ASSERT_GE(avail.body.size(), 8u);
    // Ten registers as a 16-bit count, then the first entry: the size 5 without itself, id 3, a
    // width of 16 bits, the name length 2 and the name.
    EXPECT_EQ(bytes(avail.body.begin(), avail.body.begin() + 8), (bytes{10, 0, 5, 3, 16, 2, 'P', 'C'}));

    // The snapshot written above reads back; the answer is the PC.
    Response undump = s.ask(0x42, named(snap));
    EXPECT_EQ(undump.type, 0x42);
    EXPECT_EQ(undump.error, 0);
    EXPECT_EQ(undump.body.size(), 2u);

    // All of memory: 65,538 bytes whose length field reads 0.
    Response all = s.ask(0x01, mem_head(0x0000, 0xffff));
    ASSERT_EQ(all.type, 0x01);
    // The 16-bit count in front of the data cannot hold 65,536 and wraps to 0, so a client has to
    // take the size from the 32-bit length in the response header.
    ASSERT_EQ(all.body.size(), 65538u);
    EXPECT_EQ(all.length, 65538u);
    EXPECT_EQ(all.body[0], 0);
    EXPECT_EQ(all.body[1], 0);
    // The bytes were set by the first table, before the dump, so they are in the snapshot and come
    // back with the undump. The 2 skips the count.
    EXPECT_EQ(bytes(all.body.begin() + 2 + 0xc000, all.body.begin() + 2 + 0xc004), (bytes{0xde, 0xad, 0xbe, 0xef}));

    // The picture and the palette of the video chip.
    Response shot = s.ask(0x84, bytes{0, 0});
    ASSERT_EQ(shot.type, 0x84);
    // The smallest body without pixels: a 32-bit header length, the 13 header bytes it announces
    // and a 32-bit data length, 4 + 13 + 4 = 21. The data length is therefore at offset 17 and the
    // first pixel at 21.
    ASSERT_GE(shot.body.size(), 21u);
    uint32_t width = shot.body[4] | shot.body[5] << 8, height = shot.body[6] | shot.body[7] << 8;
    EXPECT_EQ(bytes(shot.body.begin(), shot.body.begin() + 4), le32(13));
    EXPECT_EQ(width % 4, 0u);
    EXPECT_GT(width * height, 0u);
    EXPECT_EQ(bytes(shot.body.begin() + 17, shot.body.begin() + 21), le32(width * height));
    // One byte per pixel, with no padding at the end of a row and nothing after the last.
    EXPECT_EQ(shot.body.size(), 21 + width * height);
    Response pal = s.ask(0x91, bytes{0});
    ASSERT_EQ(pal.type, 0x91);
    ASSERT_GE(pal.body.size(), 2u);
    unsigned int colours = pal.body[0] | pal.body[1] << 8;
    EXPECT_EQ(colours, 16u);
    // A 16-bit count and four bytes for each colour, 66 bytes for the sixteen.
    EXPECT_EQ(pal.body.size(), 2 + 4 * colours);

    // Switching the server off closes only the listening socket: this
    // client is served on, a new one finds nobody listening.
    EXPECT_EQ(s.ask(0x52, resource_int("BinaryMonitorServer", {0})).type, 0x52);
    // The answer itself shows that the open connection outlives the listening socket, and the quit
    // at the end uses it once more.
    EXPECT_EQ(s.ask(0x51, named("BinaryMonitorServer")).body, (bytes{1, 4, 0, 0, 0, 0}));
    TcpClient late;
    EXPECT_FALSE(late.connect_to(s.port, 1));
    EXPECT_EQ(s.quit(), 0);
}

namespace {

// Waits for the next event of that type, keeping the others in order.
bool wait_event(BinaryClient &c, uint8_t type, Response &out, int timeout_ms = 30000)
{
    // Events that came in while an earlier request waited for its answer are in this list and not
    // in the socket any more, so it is searched first.
    for (auto it = c.events.begin(); it != c.events.end(); ++it) {
        if (it->type == type) {
            out = *it;
            // Drops the match and the events queued before it; those that came later stay in order
            // for the next call.
            c.events.erase(c.events.begin(), it + 1);
            return true;
        }
    }
    // Nothing suitable was queued, so the old events are forgotten and new messages are read.
    // Those of other types are passed over for good. The timeout applies to each read and not to
    // the wait as a whole.
    c.events.clear();
    while (c.next(out, timeout_ms)) {
        // The type alone is not enough: $11 and $31 are used for answers as well as for events,
        // and only events carry this id.
        if (out.type == type && out.id == EVENT) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(BinaryMonitor, EventsOnStopResumeCheckpointAndJam)
{
    // JAMAction 0: the machine asks what to do, and the client is asked.
    Session s({"-jamaction", "0"});
    ASSERT_EQ(s.ask(0x81, {}).type, 0x81);
    // The ping stopped the machine and queued a stopped event. It is removed so that the waits
    // below cannot take it for a later stop.
    s.client.events.clear();

    // A breakpoint in the KERNAL's interrupt handler, then leave: the resumed
    // event, then the hit, the registers and the stopped event at $EA31.
    Response cp = s.ask(0x12, checkpoint_set(0xea31, 0xea31, 1, 1, 4));
    ASSERT_EQ(cp.type, 0x11);
    Response left = s.ask(0xaa, {});
    EXPECT_EQ(left.type, 0xaa);
    Response ev;
    ASSERT_TRUE(wait_event(s.client, 0x63, ev));
    EXPECT_EQ(ev.body.size(), 2u);
    ASSERT_TRUE(s.client.next(ev));
    EXPECT_EQ(ev.type, 0x11);
    EXPECT_EQ(ev.id, EVENT);
    // The same checkpoint as it was set, now with one hit counted and the hit flag on.
    EXPECT_EQ(ev.body, checkpoint(1, 0xea31, 0xea31, 1, 1, 4, 0, 1, 0, 1));
    ASSERT_TRUE(s.client.next(ev));
    EXPECT_EQ(ev.type, 0x31);
    EXPECT_EQ(ev.id, EVENT);
    ASSERT_TRUE(s.client.next(ev));
    EXPECT_EQ(ev.type, 0x62);
    EXPECT_EQ(ev.body, le16(0xea31));

    // A JAM opcode at $C000 run with interrupts masked: the JAM event, and
    // the monitor opens (stopped event).
    EXPECT_EQ(s.ask(0x13, le32(1)).type, 0x13);
    EXPECT_EQ(s.ask(0x02, cat({mem_head(0xc000, 0xc000), {0x02}})).type, 0x02);
    // Register 3 is the PC and register 5 the status flags. $24 has bit 2 set, the interrupt
    // disable flag, so no interrupt can lead the CPU away from $C000. The answer to a register set
    // is the register list, type $31.
    EXPECT_EQ(s.ask(0x32, cat({{0}, le16(2), {3, 3}, le16(0xc000), {3, 5}, le16(0x24)})).type, 0x31);
    EXPECT_EQ(s.ask(0xaa, {}).type, 0xaa);
    ASSERT_TRUE(wait_event(s.client, 0x61, ev));
    ASSERT_EQ(ev.body.size(), 2u);
    // The address reported is that of the JAM opcode itself and not the one after it.
    EXPECT_EQ(ev.body, le16(0xc000));
    ASSERT_TRUE(wait_event(s.client, 0x62, ev));
    EXPECT_EQ(s.quit(), 0);
}

TEST(BinaryMonitor, MalformedStreamsNeverHangAndTheNextClientIsServed)
{
    Session s;
    BinaryClient &c = s.client;

    // Garbage before the STX is skipped.
    c.send_bytes(cat({{0x55, 0xaa, 0x00, 0xff}, BinaryClient::frame(0x81, {}, 500)}));
    Response r;
    ASSERT_TRUE(c.answer(500, r));
    EXPECT_EQ(r.type, 0x81);

    // API version 3 is not answered; the scan finds the request hidden in
    // its body.
    bytes inner = BinaryClient::frame(0x81, {}, 501);
    // The refused header holds no $02 after its start byte: the length is 11, and both the id and
    // the command avoid it. The next start byte in the stream is therefore that of the inner
    // request.
    c.send_bytes(cat({{0x02, 3}, le32(static_cast<uint32_t>(inner.size())), le32(0x11111111), {0x81}, inner}));
    // Takes whatever message comes next and does not wait for an id, so an answer to the refused
    // outer request would be noticed here.
    ASSERT_TRUE(c.next(r));
    EXPECT_EQ(r.id, 501u);
    EXPECT_EQ(r.type, 0x81);

    // A length above the largest valid request: error $80, then the client
    // is dropped.
    c.send_bytes(cat({{0x02, 2}, le32(0xfffffff0u), le32(502), {0x02}}));
    ASSERT_TRUE(c.answer(502, r));
    EXPECT_EQ(r.type, 0x00);
    EXPECT_EQ(r.error, ERR_LENGTH);
    EXPECT_TRUE(c.closed_by_peer(20000));

    // A request left half sent: dropped after a few idle seconds.
    ASSERT_TRUE(c.connect_to(s.port));
    // Announces ten body bytes and sends two. The 30 seconds allowed below are a generous upper
    // bound for the server's own timeout.
    c.send_bytes(cat({{0x02, 2}, le32(10), le32(503), {0x01}, {0, 0}}));
    EXPECT_TRUE(c.closed_by_peer(30000));

    // A truncated header, and a client that closes at once.
    ASSERT_TRUE(c.connect_to(s.port));
    // Three bytes of an eleven-byte header. That the connection made after it works shows that the
    // leftover was discarded with its client.
    c.send_bytes({0x02, 0x02, 0x01});
    c.close_now();
    ASSERT_TRUE(c.connect_to(s.port));
    c.close_now();

    // A body longer than the first buffer grows it.
    ASSERT_TRUE(c.connect_to(s.port));
    bytes data(1000, 0x5a);
    // The request body is 8 + 1000 = 1008 bytes long.
    EXPECT_EQ(s.ask(0x02, cat({mem_head(0x4000, 0x4000 + 999), data})).type, 0x02);
    Response back = s.ask(0x01, mem_head(0x4000, 0x4000 + 999));
    EXPECT_EQ(back.body, cat({le16(1000), data}));

    // The largest valid request, all 64 KiB of RAM set, is served; one
    // byte more is refused and the client dropped.
    bytes all(0x10000);
    for (size_t i = 0; i < all.size(); ++i) {
        // Neighbouring bytes differ by 7, and as 7 is odd all 256 values occur before the pattern
        // repeats, so a block that is shifted by a few bytes or cut short shows up.
        all[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    EXPECT_EQ(s.ask(0x02, cat({mem_head(0x0000, 0xffff), all})).type, 0x02);
    Response whole = s.ask(0x01, mem_head(0x0000, 0xffff));
    // The count in front is 0 once more, as 65,536 does not fit into 16 bits.
    EXPECT_EQ(whole.body, cat({le16(0), all}));
    // Eight bytes of head and 65,536 of data are the limit, so 65,545 is the first length that is
    // refused. Again the header alone is sent.
    c.send_bytes(cat({{0x02, 2}, le32(8 + 0x10000 + 1), le32(600), {0x02}}));
    ASSERT_TRUE(c.answer(600, r));
    EXPECT_EQ(r.error, ERR_LENGTH);
    EXPECT_TRUE(c.closed_by_peer(20000));
    // c is a reference to the session's own client, so this reconnects the one that quit() uses.
    ASSERT_TRUE(c.connect_to(s.port));
    EXPECT_EQ(s.quit(), 0);
}

// A client that queues many requests and leaves: the first answer that
// cannot be sent drops it with its queued requests, with one log line each
// from the socket and the monitor, and the next client is served.
TEST(BinaryMonitor, AClientThatLeavesWithQueuedRequestsIsDroppedAtOnce)
{
    Session s;
    bytes queued;
    // 2000 requests of 19 bytes, each asking for 256 bytes of memory. The client reads none of the
    // answers before it leaves, so the server finds out while it is still working through the
    // queue.
    for (uint32_t id = 1; id <= 2000; ++id) {
        bytes one = BinaryClient::frame(0x01, mem_head(0x0000, 0x00ff), id);
        queued.insert(queued.end(), one.begin(), one.end());
    }
    s.client.send_bytes(queued);
    s.client.close_now();

    ASSERT_TRUE(s.client.connect_to(s.port));
    EXPECT_EQ(s.ask(0x81, {}).type, 0x81);
    EXPECT_EQ(s.quit(), 0);
    // The process has already ended in quit(); this call is for its output.
    const okra_test::RunResult r = s.okra.wait();
    const std::string log = r.out + r.err;
    auto count_of = [&log](const std::string &needle) {
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_LE(count_of("okra_network_send"), 1u) << log.substr(0, 4000);
    // The drop may be logged in either of two wordings, so the sum is checked. A second line would
    // mean that the server went on with the queue after the first failure.
    EXPECT_EQ(count_of("closing connection") + count_of("breaking connection"), 1u) << log.substr(0, 4000);
}

// With a memory expansion in place of the 64's RAM, memory set and get work
// on what the CPU sees, in the ram bank and in the cpu bank, peeked or read.
TEST(BinaryMonitor, MemoryRequestsReachTheExpansionsRam)
{
    for (const char *hack : {"1", "3"}) {
        SCOPED_TRACE(hack);
        Session s({"-memoryexphack", hack});
        const bytes data{0x01, 0x02, 0x03};
        // Written through the ram bank at $C000 and through the cpu bank at $0400. Both places are
        // then read through both banks, so a bank that reached the plain RAM in place of the
        // expansion would return other data.
        EXPECT_EQ(s.ask(0x02, cat({mem_head(0xc000, 0xc002, 0, 1), data})).type, 0x02);
        EXPECT_EQ(s.ask(0x02, cat({mem_head(0x0400, 0x0402, 0, 0), data})).type, 0x02);
        for (unsigned int at : {0xc000u, 0x0400u}) {
            for (uint8_t sidefx : {0, 1}) {
                bytes cpu_read = mem_head(at, at + 2, 0, 0);
                // The first byte of the head is the side effects flag: 0 peeks, 1 reads as the CPU
                // would.
                cpu_read[0] = sidefx;
                EXPECT_EQ(s.ask(0x01, cpu_read).body, cat({le16(3), data})) << at << " cpu " << int(sidefx);
            }
            EXPECT_EQ(s.ask(0x01, mem_head(at, at + 2, 0, 1)).body, cat({le16(3), data})) << at << " ram";
        }
        EXPECT_EQ(s.quit(), 0);
    }
}
