// Shared by the files of the binary remote monitor.
#pragma once

#include <cstdint>
#include <span>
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
