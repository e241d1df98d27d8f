// The "EVENT" snapshot module: every record of the recording list except
// timestamps, each as type (dword), clock (qword), size (dword) and data.
// The reader inserts one timestamp per emulated second again.
#include <cstring>
#include <vector>

#include "framework/events/event_internal.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Saves the event list as a flat run of records in a snapshot module and rebuilds it from there.
// Writing leaves out timestamps, and reading generates them from the record clocks, so the stored
// form does not depend on them. event_snapshot_read checks the version and fetches the bytes;
// event_snapshot_read_body parses them and replaces the module's current lists. The blank tail of
// a list is written like other records and serves as the end record the reader requires.
event_state_t &st = event_state;

constexpr const char MODULE_NAME[] = "EVENT";
constexpr uint8_t MODULE_MAJOR = 0;
constexpr uint8_t MODULE_MINOR = 1;
// Type 4 bytes, clock 8 and size 4, as written by event_snapshot_write.
constexpr size_t HEADER_SIZE = 16;
// Timestamps inserted at most (twelve days of emulated seconds): a clock far
// in the future must not make the reader fill memory.
constexpr unsigned int MAX_TIMESTAMPS = 1u << 20;

// Each byte is widened before the shift, since shifting a promoted int by 24 could run into its
// sign bit.
uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Appends a record with its own clock to the module's list.
void store(uint32_t type, uint64_t clock, const uint8_t *data, uint32_t size)
{
    event_record_t *r = st.list.current;
    r->type = type;
    r->clock = clock;
    r->size = size;
    r->data = nullptr;
    if (size > 0) {
        r->data = (uint8_t *)lib_malloc(size);
        memcpy(r->data, data, size);
    }
    r->next = new event_record_t{};
    st.list.current = r->next;
}

}  // namespace

// The old lists are dropped before parsing, so after a failure the module holds the records read
// up to that point, not its former content.
int event_snapshot_read_body(const uint8_t *data, size_t size)
{
    event_lists_renew();
    st.timestamp_total = 0;
    st.next_timestamp_unset = true;
    uint64_t per_second = machine_get_cycles_per_second();
    if (per_second == 0) {
        // Any nonzero value keeps the timestamp loop moving; with 0 it would insert records at one
        // clock until the limit.
        per_second = 985248;
    }
    unsigned int inserted = 0;
    size_t pos = 0;
    // pos cannot pass size because each payload length is checked against the rest, so the
    // unsigned difference does not wrap. Fewer than 16 remaining bytes end the loop and count as a
    // missing end record.
    while (size - pos >= HEADER_SIZE) {
        uint32_t type = le32(data + pos);
        uint64_t clock = (uint64_t)le32(data + pos + 4) | ((uint64_t)le32(data + pos + 8) << 32);
        uint32_t n = le32(data + pos + 12);
        pos += HEADER_SIZE;
        if (n > size - pos) {
            log_error(st.log, "Event module: record of %u bytes runs past the module.", n);
            return -1;
        }
        const uint8_t *payload = data + pos;
        pos += n;
        if (type == EVENT_REC_TIMESTAMP) {
            continue;
        }
        if (st.next_timestamp_unset) {
            st.next_timestamp_clk = clock;
            st.next_timestamp_unset = false;
        }
        if (type == EVENT_REC_INITIAL) {
            // After a start by reset the clock counts from 0, whatever clock the start record
            // bears; otherwise the seconds count from the start record itself.
            st.next_timestamp_clk = n > 0 && payload[0] == EVENT_START_MODE_RESET ? 0 : clock;
        } else {
            // Inserts the timestamps due before this record, keeping the list in clock order.
            // Starting at 0 with 985,248 cycles per second, a record at 2,500,000 is preceded by
            // timestamps at 0, 985,248 and 1,970,496, and the next is due at 2,955,744. Once the
            // limit is reached, records are still stored but without timestamps.
            while (st.next_timestamp_clk < clock && inserted < MAX_TIMESTAMPS) {
                store(EVENT_REC_TIMESTAMP, st.next_timestamp_clk, nullptr, 0);
                st.next_timestamp_clk += per_second;
                ++inserted;
            }
        }
        store(type, clock, payload, n);
        if (type == EVENT_REC_RESETCPU) {
            // Clocks behind a reset start over, so the due time is moved to the new base:
            // 2,955,744 less 2,500,000 leaves 455,744.
            st.next_timestamp_clk -= clock;
        }
        if (type == EVENT_REC_LIST_END) {
            // The first timestamp marks second 0, so three of them span a total of 2 seconds.
            st.timestamp_total = inserted > 0 ? inserted - 1 : 0;
            return 0;
        }
    }
    log_error(st.log, "Event module ends without an end record.");
    return -1;
}

int event_snapshot_write(struct snapshot_s *s, int event_mode)
{
    if (event_mode == 0) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, MODULE_NAME, MODULE_MAJOR, MODULE_MINOR);
    if (m == nullptr) {
        return -1;
    }
    for (event_record_t *r = st.list.base; r != nullptr; r = r->next) {
        if (r->type == EVENT_REC_TIMESTAMP) {
            continue;
        }
        if (snapshot_module_write_dword(m, r->type) < 0
            || snapshot_module_write_qword(m, r->clock) < 0
            || snapshot_module_write_dword(m, r->size) < 0
            || (r->size > 0 && snapshot_module_write_byte_array(m, r->data, r->size) < 0)) {
            snapshot_module_close(m);
            return -1;
        }
    }
    return snapshot_module_close(m);
}

int event_snapshot_read(struct snapshot_s *s, int event_mode)
{
    if (event_mode == 0) {
        return 0;
    }
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, MODULE_NAME, &major, &minor);
    if (m == nullptr) {
        // A snapshot without this module is acceptable, so the error left by the failed open is
        // cleared and the current lists stay as they are.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    if (major > MODULE_MAJOR || (major == MODULE_MAJOR && minor > MODULE_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    std::vector<uint8_t> body(snapshot_module_bytes_left(m));
    if (!body.empty()
        && snapshot_module_read_byte_array(m, body.data(), (unsigned int)body.size()) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // The result is held back until the module is closed, so that a malformed body does not leave
    // it open.
    int result = event_snapshot_read_body(body.data(), body.size());
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    return result;
}
