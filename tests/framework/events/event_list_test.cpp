// The event module in-process: its settings' rules, the records a list
// takes, the payload checks, and the timestamps the "EVENT" reader inserts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/event.h"
#include "framework/events/event_internal.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "settings_test_log.h"

namespace {

// Each test gets a new settings registry with the event module's resources at their defaults, and
// teardown shuts the module down before that registry ends. The tests then drive the module
// directly, with no emulated program running: they set resources, append to a local list, or hand
// the reader a body of hand-built bytes and look at the list it leaves in event_state.
class EventModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_test::fresh_registry();
        ASSERT_EQ(event_resources_init(), 0);
        resources_set_defaults();
    }
    void TearDown() override
    {
        event_shutdown();
        settings_test::end_registry();
    }
};

// A machine that reports 0 cycles per second falls back to 985248, so the clocks built from this
// value never collapse to zero-length seconds.
uint64_t per_second()
{
    uint64_t c = machine_get_cycles_per_second();
    return c != 0 ? c : 985248;
}

// Lowest byte first: put(out, 0x1234, 2) appends 0x34, then 0x12. At most 8 bytes, since a shift
// by 64 is undefined.
void put(std::vector<uint8_t> &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back((uint8_t)(v >> (8 * i)));
    }
}

// A record is a 16-byte header (type in 4 bytes, clock in 8, payload size in 4) followed by the
// payload.
void module_record(std::vector<uint8_t> &out, uint32_t type, uint64_t clock,
                   const std::vector<uint8_t> &data = {})
{
    put(out, type, 4);
    put(out, clock, 8);
    put(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
}

// Walks the module's own list, so the result reflects the latest event_snapshot_read_body call.
int count_type(uint32_t type)
{
    int n = 0;
    for (const event_record_t *r = event_state.list.base; r != nullptr; r = r->next) {
        n += r->type == type;
    }
    return n;
}

}  // namespace

TEST_F(EventModule, SettingsRules)
{
    const char *dir = nullptr;
    struct Row {
        const char *set;
        const char *stored;
    };
    for (const Row &row : {Row{"rec", "rec/"}, Row{"rec/", "rec/"}, Row{"", "/"}}) {
        ASSERT_EQ(resources_set_string("EventSnapshotDir", row.set), 0);
        ASSERT_EQ(resources_get_string("EventSnapshotDir", &dir), 0);
        EXPECT_STREQ(dir, row.stored) << row.set;
    }
    int mode = -5;
    // A valid 2 goes in first, so that the refused 4 and -1 can be seen to leave the stored value
    // alone.
    ASSERT_EQ(resources_set_int("EventStartMode", 2), 0);
    for (int bad : {4, -1}) {
        EXPECT_LT(resources_set_int("EventStartMode", bad), 0) << bad;
    }
    resources_get_int("EventStartMode", &mode);
    EXPECT_EQ(mode, 2);
    int include = -1;
    // Unlike the start mode, an odd value is accepted here and stored as 1.
    resources_set_int("EventImageInclude", 7);
    resources_get_int("EventImageInclude", &include);
    EXPECT_EQ(include, 1);
}

TEST_F(EventModule, ListsTakeKnownTypesAndPayloadsAreChecked)
{
    event_list_t list;
    event_list_init(&list);
    uint8_t data[64] = {1, 2, 3};
    for (unsigned int bad : {9u, 11u, 17u, 1000u}) {
        event_record_in_list(&list, bad, data, 4);
    }
    // None of the four refused types moved the current record away from the base.
    EXPECT_EQ(list.base, list.current);
    event_record_in_list(&list, EVENT_REC_KEYBOARD_MATRIX, data, 64);
    event_record_in_list(&list, EVENT_REC_KEYBOARD_CLEAR, data, 64);  // carries no data
    EXPECT_EQ(list.base->size, 64u);
    EXPECT_EQ(list.base->next->size, 0u);
    EXPECT_EQ(list.base->next->data, nullptr);
    event_clear_list(&list);
    EXPECT_EQ(list.base, nullptr);

    struct Row {
        unsigned int type;
        std::string payload;
        bool network;
        bool valid;
    };
    // The explicit lengths keep embedded zeros and leave out a literal's own terminator, so a name
    // counts as terminated only where the row spells out \0. "\x08" stands apart from "a.d64"
    // because the hex escape would otherwise swallow the a. In the last two rows the file name is
    // empty, and four bytes and a second, terminated name must follow.
    const std::vector<Row> rows = {
        {EVENT_REC_KEYBOARD_MATRIX, std::string(63, 'a'), false, false},
        {EVENT_REC_KEYBOARD_MATRIX, std::string(64, 'a'), false, true},
        {EVENT_REC_JOYSTICK_VALUE, std::string(22, 'a'), false, true},
        {EVENT_REC_JOYSTICK_VALUE, std::string(22, 'a'), true, false},
        {EVENT_REC_JOYSTICK_VALUE, std::string(28, 'a'), true, true},
        {EVENT_REC_SYNC_TEST, std::string(19, 'a'), true, false},
        {EVENT_REC_RESOURCE, "Speed", true, false},
        {EVENT_REC_RESOURCE, std::string("Speed\0\1\0\0\0", 10), true, true},
        {EVENT_REC_ATTACHDISK, std::string("\x08" "a.d64", 6), false, false},
        {EVENT_REC_ATTACHDISK, std::string("\x08\0", 2), false, true},
        {EVENT_REC_ATTACHIMAGE, std::string("\x08\0\0a.d64", 8), false, false},
        {EVENT_REC_ATTACHIMAGE, std::string("\x08\0\0a.d64\0bytes", 14), false, true},
        {EVENT_REC_ATTACHIMAGE, std::string("\x08\0\0\0\1\2\3\4", 8), false, false},
        {EVENT_REC_ATTACHIMAGE, std::string("\x08\0\0\0\1\2\3\4a\0", 10), false, true},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(event_payload_valid(row.type, (const uint8_t *)row.payload.data(),
                                      (unsigned int)row.payload.size(), row.network),
                  row.valid)
            << "type " << row.type << ", " << row.payload.size() << " bytes";
    }
}

// A recording that ends a little more than N seconds after its start gets
// N + 1 timestamps and a total of N; a reset moves the next timestamp back
// by its clock.
TEST_F(EventModule, ReaderInsertsTimestampsAcrossAReset)
{
    const uint64_t cps = per_second();
    const uint64_t start = 1000;
    std::vector<uint8_t> plain;
    module_record(plain, EVENT_REC_INITIAL, start, {0, 's', 0});
    // The extra cycle puts the end just past the third full second: timestamps fall at start plus
    // 0, 1, 2 and 3 seconds.
    module_record(plain, EVENT_REC_LIST_END, start + 3 * cps + 1);
    ASSERT_EQ(event_snapshot_read_body(plain.data(), plain.size()), 0);
    EXPECT_EQ(count_type(EVENT_REC_TIMESTAMP), 4);
    EXPECT_EQ(event_state.timestamp_total, 3u);

    std::vector<uint8_t> reset;
    module_record(reset, EVENT_REC_INITIAL, 0, {0, 's', 0});
    module_record(reset, EVENT_REC_RESETCPU, cps + cps / 2, {1, 0, 0, 0});
    // This clock counts from the reset. The timestamp due at 2 seconds moves to 0.5 after the
    // reset at 1.5, so an end at 0.7 still takes it in.
    module_record(reset, EVENT_REC_LIST_END, cps * 7 / 10);
    ASSERT_EQ(event_snapshot_read_body(reset.data(), reset.size()), 0);
    // at 0 and cps before the reset, then at 2 cps - 1.5 cps after it
    EXPECT_EQ(count_type(EVENT_REC_TIMESTAMP), 3);
    EXPECT_EQ(event_state.timestamp_total, 2u);

    // cut short: a record that runs past the body, and no end record
    std::vector<uint8_t> cut(plain.begin(), plain.end() - 1);
    // The end record has no payload, so the dropped byte is the last one of its size field.
    EXPECT_EQ(event_snapshot_read_body(cut.data(), cut.size()), -1);
    std::vector<uint8_t> no_end;
    // This record is complete in itself; only the missing end record makes the read fail.
    module_record(no_end, EVENT_REC_INITIAL, 0, {2});
    EXPECT_EQ(event_snapshot_read_body(no_end.data(), no_end.size()), -1);
    // a clock far in the future does not fill memory
    std::vector<uint8_t> far;
    module_record(far, EVENT_REC_INITIAL, 0, {0, 's', 0});
    // At 985248 cycles per second this clock would ask for about 1.9e13 timestamps. The read must
    // still succeed, with at most 1048576 of them in the list.
    module_record(far, EVENT_REC_LIST_END, ~(uint64_t)0);
    EXPECT_EQ(event_snapshot_read_body(far.data(), far.size()), 0);
    EXPECT_LE(count_type(EVENT_REC_TIMESTAMP), 1 << 20);
}
