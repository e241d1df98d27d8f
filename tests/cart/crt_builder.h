// Builds .crt files for the tests, byte by byte, independent of the
// program's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crt_test {

using Bytes = std::vector<uint8_t>;

struct Chip {
    uint16_t bank = 0;
    uint16_t load = 0x8000;
    Bytes data;
    uint32_t padding = 0;     // extra bytes behind the data
    uint16_t type = 0;        // 0 ROM
    const char *magic = "CHIP";
    int64_t length = -1;      // packet length field; -1: 16 + data + padding
    int64_t size = -1;        // image size field; -1: data size
};

struct Crt {
    std::string signature = "C64 CARTRIDGE   ";
    uint32_t header_length = 0x40;
    uint16_t version = 0x0100;
    uint16_t type = 0;
    uint8_t exrom = 0;
    uint8_t game = 1;
    uint8_t subtype = 0;
    std::string name = "TEST";
    std::vector<Chip> chips;
};

inline void be32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back((uint8_t)(v >> s));
    }
}

inline void be16(Bytes &b, uint16_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

inline Bytes build(const Crt &c)
{
    Bytes b(c.signature.begin(), c.signature.end());
    b.resize(16, 0);
    be32(b, c.header_length);
    be16(b, c.version);
    be16(b, c.type);
    b.push_back(c.exrom);
    b.push_back(c.game);
    b.push_back(c.subtype);
    b.resize(0x20, 0);
    b.insert(b.end(), c.name.begin(), c.name.end());
    b.resize(c.header_length > 0x40 ? c.header_length : 0x40, 0);
    for (const Chip &ch : c.chips) {
        b.insert(b.end(), ch.magic, ch.magic + 4);
        be32(b, ch.length >= 0 ? (uint32_t)ch.length
                               : (uint32_t)(16 + ch.data.size() + ch.padding));
        be16(b, ch.type);
        be16(b, ch.bank);
        be16(b, ch.load);
        be16(b, ch.size >= 0 ? (uint16_t)ch.size : (uint16_t)ch.data.size());
        b.insert(b.end(), ch.data.begin(), ch.data.end());
        b.resize(b.size() + ch.padding, 0);
    }
    return b;
}

// A bank of `size` bytes whose every byte is the marker.
inline Bytes bank(uint8_t marker, size_t size = 0x2000)
{
    return Bytes(size, marker);
}

inline std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

}  // namespace crt_test
