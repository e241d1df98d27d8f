// Network-play wire helpers: event-list bodies and the rights of each record.
#include <cstring>

#include "framework/events/network_internal.h"
#include "framework/core/util.h"

namespace {

// Lowest byte first on any host: 0x31D goes out as 1D 03 00 00.
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back((uint8_t)(v >> (8 * i)));
    }
}

// Rights bits of one side's byte.
constexpr unsigned int RIGHT_KEYBOARD = 1;
constexpr unsigned int RIGHT_JOY1 = 2;
constexpr unsigned int RIGHT_JOY2 = 4;
constexpr unsigned int RIGHT_DEVICES = 8;
// The client's rights use the same bits eight places higher in the control mask, so this one
// appears there as 4096.
constexpr unsigned int RIGHT_SETTINGS = 16;

}  // namespace

// Each record becomes type, clock and size, 12 bytes in all, followed by its data. A list with
// nothing but its end record gives 12 bytes.
std::vector<uint8_t> network_list_body(const event_list_t *list)
{
    std::vector<uint8_t> out;
    for (const event_record_t *r = list->base; r != nullptr; r = r->next) {
        put32(out, r->type);
        put32(out, (uint32_t)r->clock);
        put32(out, r->size);
        if (r->size > 0) {
            out.insert(out.end(), r->data, r->data + r->size);
        }
        if (r->type == EVENT_REC_LIST_END) {
            break;
        }
    }
    return out;
}

// Returns 0 only if an end record closes the data exactly. On -1 the list may already hold
// records, so the caller has to clear it in either case.
int network_parse_body(const uint8_t *data, size_t size, event_list_t *list)
{
    event_list_init(list);
    size_t pos = 0;
    // pos stays at or below size, so the unsigned difference cannot wrap. The check of n is a
    // subtraction too, because pos + n could wrap where size_t has 32 bits.
    while (size - pos >= 12) {
        uint32_t type = util_le_buf_to_dword(data + pos);
        uint32_t n = util_le_buf_to_dword(data + pos + 8);
        pos += 12;
        if (n > size - pos) {
            return -1;
        }
        if (type == EVENT_REC_LIST_END || type == EVENT_REC_KEYBOARD_CLEAR) {
            // these carry nothing
            if (n != 0) {
                return -1;
            }
            if (type == EVENT_REC_LIST_END) {
                event_record_in_list(list, EVENT_REC_LIST_END, nullptr, 0);
                return pos == size ? 0 : -1;
            }
        }
        // The upper bound also keeps the IGNORED mark from arriving as a type from the peer.
        if (type == EVENT_REC_TIMESTAMP || type == EVENT_REC_OVERFLOW || type == EVENT_REC_INITIAL
            || type > EVENT_REC_RESOURCE) {
            return -1;
        }
        event_record_in_list(list, type, n > 0 ? (void *)(data + pos) : nullptr, n);
        pos += n;
    }
    return -1;
}

bool network_record_allowed(unsigned int type, const uint8_t *data, unsigned int size,
                            unsigned int rights)
{
    // Asked on both sides: network_event_record passes its own rights, filter_peer_list those of
    // the peer.
    switch (type) {
        case EVENT_REC_KEYBOARD_MATRIX:
        case EVENT_REC_KEYBOARD_RESTORE:
        case EVENT_REC_KEYBOARD_DELAY:
        case EVENT_REC_KEYBOARD_CLEAR:
            return (rights & RIGHT_KEYBOARD) != 0;
        case EVENT_REC_JOYSTICK_VALUE: {
            // The port is a 16-bit little-endian number: bytes 02 00 mean port 2, which needs
            // RIGHT_JOY2.
            unsigned int port = size >= 2 && data != nullptr ? (unsigned int)(data[0] | (data[1] << 8)) : 0;
            if (port == 1) {
                return (rights & RIGHT_JOY1) != 0;
            }
            if (port == 2) {
                return (rights & RIGHT_JOY2) != 0;
            }
            return true;
        }
        case EVENT_REC_DATASETTE:
        case EVENT_REC_ATTACHDISK:
        case EVENT_REC_ATTACHTAPE:
        case EVENT_REC_ATTACHIMAGE:
            return (rights & RIGHT_DEVICES) != 0;
        case EVENT_REC_RESETCPU:
        case EVENT_REC_RESOURCE:
            return (rights & RIGHT_SETTINGS) != 0;
        default:
            return true;
    }
}

// Expects five digits separated by commas. "3,2,1,1,1" gives 1 + 256 for the keyboard, 512 and 4
// for the joysticks, 8 for devices and 16 for settings, together 797.
int network_control_mask(const char *text)
{
    if (text == nullptr || strlen(text) != 9) {
        return -1;
    }
    for (int i = 1; i < 9; i += 2) {
        if (text[i] != ',') {
            return -1;
        }
    }
    int mask = 0;
    for (int item = 0; item < 4; ++item) {
        char c = text[2 * item];
        if (c < '0' || c > '3') {
            return -1;
        }
        int v = c - '0';
        if (v & 1) {
            mask |= 1 << item;
        }
        if (v & 2) {
            mask |= 256 << item;
        }
    }
    char c = text[8];
    // The settings right can go to one side only, hence no 3 here.
    if (c < '0' || c > '2') {
        return -1;
    }
    if (c == '1') {
        mask |= 16;
    } else if (c == '2') {
        mask |= 4096;
    }
    return mask;
}
