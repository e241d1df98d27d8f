// Images of the bank-switching utility cartridges for the tests: every 8 KiB
// chunk is filled with its marker (ROML bank n: 0x20 + n, ROMH bank n:
// 0x80 + n), and one chunk may hold the checker program of
// fixtures/bankcart.a with its table of steps.
#pragma once

#include <cstdint>
#include <vector>

#include "crt_builder.h"
#include "support/test_support.h"

namespace bankcart_test {

using crt_test::Bytes;

constexpr uint8_t L(int n)
{
    return (uint8_t)(0x20 + n);
}

constexpr uint8_t H(int n)
{
    return (uint8_t)(0x80 + n);
}

// Chunks in raw order for the usual layouts.
inline std::vector<uint8_t> roml_banks(int count)
{
    std::vector<uint8_t> tags;
    for (int n = 0; n < count; n++) {
        tags.push_back(L(n));
    }
    return tags;
}

// 16 KiB units: ROML bank n, then ROMH bank n.
inline std::vector<uint8_t> units_16k(int count)
{
    std::vector<uint8_t> tags;
    for (int n = 0; n < count; n++) {
        tags.push_back(L(n));
        tags.push_back(H(n));
    }
    return tags;
}

inline Bytes marked(const std::vector<uint8_t> &tags)
{
    Bytes b;
    for (uint8_t t : tags) {
        b.insert(b.end(), 0x2000, t);
    }
    return b;
}

// One step of the checker: op 1 store, 2 read, 3 the checkpoint at $0803;
// the bytes expected at $9800, $B800 and $F800 and from a read, -1 where
// not looked at.
struct Step {
    uint8_t op;
    uint16_t addr;
    uint8_t value;
    int at9800 = -1;
    int atb800 = -1;
    int atf800 = -1;
    int read = -1;
};

inline Step store(uint16_t addr, uint8_t value, int a, int b, int f)
{
    return {1, addr, value, a, b, f, -1};
}

inline Step load(uint16_t addr, int a, int b, int f, int read = -1)
{
    return {2, addr, (uint8_t)(read < 0 ? 0 : read), a, b, f, read};
}

inline Step checkpoint(void)
{
    return {3, 0x0803, 0};
}

// The checker in chunk `at` of the image, its table filled from the steps
// with the checkpoint in their middle.
inline Bytes with_checker(Bytes image, size_t at, std::vector<Step> steps)
{
    steps.insert(steps.begin() + (long)(steps.size() / 2), checkpoint());
    std::string code = okra_test::read_file(okra_test::fixture("cart", "bankcart"));
    uint8_t *chunk = image.data() + at * 0x2000;
    std::copy(code.begin(), code.end(), chunk);
    uint8_t *t = chunk + 0x200;
    for (const Step &s : steps) {
        uint8_t flags = (s.at9800 >= 0 ? 1 : 0) | (s.atb800 >= 0 ? 2 : 0) | (s.atf800 >= 0 ? 4 : 0)
                        | (s.read >= 0 ? 8 : 0);
        const uint8_t row[8] = {s.op, (uint8_t)s.addr, (uint8_t)(s.addr >> 8), s.value, flags,
                                (uint8_t)s.at9800, (uint8_t)s.atb800, (uint8_t)s.atf800};
        std::copy(row, row + 8, t);
        t += 8;
    }
    return image;
}

// A .crt of the image cut into packets of `size` bytes, packet n with bank n
// and load address $8000.
inline Bytes as_crt(uint16_t type, const Bytes &image, size_t size, uint8_t subtype = 0)
{
    crt_test::Crt c;
    c.type = type;
    c.subtype = subtype;
    for (size_t at = 0; at < image.size(); at += size) {
        auto from = image.begin() + (long)at;
        c.chips.push_back({.bank = (uint16_t)(at / size), .data = Bytes(from, from + (long)size)});
    }
    return crt_test::build(c);
}

}  // namespace bankcart_test
