// Shared by the files of the binary remote monitor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Error codes on the wire.
enum {
    e_MON_ERR_OK = 0x00,
    e_MON_ERR_OBJECT_MISSING = 0x01,
    e_MON_ERR_INVALID_MEMSPACE = 0x02,
    e_MON_ERR_CMD_INVALID_LENGTH = 0x80,
    e_MON_ERR_INVALID_PARAMETER = 0x81,
    e_MON_ERR_CMD_INVALID_API_VERSION = 0x82,
    e_MON_ERR_CMD_UNKNOWN = 0x83,
    e_MON_ERR_CMD_FAILURE = 0x8f,
};

#define MONITOR_BINARY_EVENT_ID 0xffffffffu

// One request as received. `body` spans the buffer past the header, which
// is zeroed beyond the body up to its full size (at least 289 bytes), so
// that fields read before the length check never see an earlier request.
struct binmon_request {
    uint8_t api_version;
    uint32_t length;
    uint32_t request_id;
    uint8_t command;
    const uint8_t *body;
};

static inline uint16_t binmon_le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static inline uint32_t binmon_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

static inline void binmon_put16(std::vector<uint8_t> &out, unsigned int v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

static inline void binmon_put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void monitor_binary_response(uint8_t type, uint8_t error, uint32_t request_id, std::span<const uint8_t> body);
void monitor_binary_error(uint8_t code, uint32_t request_id);
void monitor_binary_response_registers(uint32_t request_id, int memspace);
void monitor_binary_response_checkpoint(uint32_t request_id, int checknum, bool hit);
// Runs one request; answers it (or reports an unknown command).
void monitor_binary_dispatch(const binmon_request &request);

// Helpers of the command handlers.
#define MONITOR_BINARY_WIRE_MEMSPACES 4u  // 0 the computer, 1-4 units 8 to 11
static inline void binmon_ok(const binmon_request &r, uint8_t type, std::span<const uint8_t> body = {})
{
    monitor_binary_response(type, e_MON_ERR_OK, r.request_id, body);
}
static inline void binmon_fail(const binmon_request &r, uint8_t code)
{
    monitor_binary_error(code, r.request_id);
}
// Text of at most `len` bytes at `p`, up to a zero byte. The body is zeroed
// past its end, so up to 255 bytes beyond a short body stay in the buffer.
std::string binmon_text_at(const uint8_t *p, size_t len);
// A one-byte memspace at offset 0: false after the error was sent; `who`
// names the command in the log line of an unknown memspace (NULL: none).
bool binmon_check_memspace(const binmon_request &r, const char *who);
// The commands about the machine as a whole (snapshots, settings, keyboard,
// picture, ports, reset, autostart, banks, register names, history); false
// when the command is not one of them.
bool monitor_binary_dispatch_machine(const binmon_request &r);
