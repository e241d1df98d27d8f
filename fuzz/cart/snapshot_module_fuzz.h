// Shared harness of the cartridge snapshot targets: the machine started once
// with no reset on attach and the cartridge banks allocated, a snapshot file
// written with the crafted modules and read back, and the module bodies laid
// out from the input over zero buffers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cart/core/cartridge.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace okra_fuzz {

// Starts the machine for a cartridge target (once per process; `settings`
// sets the target's own resources before the banks are allocated) and
// returns the path of its scratch snapshot file of that name.
inline std::string start_cart_snapshot(const std::string &file, void (*settings)() = nullptr)
{
    std::string path = start_quiet(file);
    resources_set_int("CartridgeReset", 0);
    if (settings != nullptr) {
        settings();
    }
    cart_banks_alloc();
    return path;
}

// The first `count` bytes of a zero buffer that lives as long as the process.
inline std::span<const uint8_t> zeros(size_t count)
{
    static std::vector<uint8_t> buffer;
    if (buffer.size() < count) {
        buffer.resize(count);
    }
    return {buffer.data(), count};
}

// Adds a module whose version is the input's second byte (major in bits 4-7,
// minor in bits 0-3) and whose small fields are the input from byte 3 on,
// followed by `buffers` zero bytes, or that many less the low seven bits of
// the third byte when its bit 7 is set.
inline void write_fields_and_tail(snapshot_t *s, const char *name, const uint8_t *data, size_t size,
                                  uint32_t buffers)
{
    uint32_t tail = (data[2] & 0x80) ? buffers - (data[2] & 0x7f) : buffers;
    write_module(s, name, uint8_t(data[1] >> 4), uint8_t(data[1] & 15), {data + 3, size - 3}, zeros(tail));
}

// A module body of `length` zero bytes with the input from byte 2 on laid
// over its start; bit 7 of the input's second byte cuts its last byte off.
inline std::vector<uint8_t> laid_body(const uint8_t *data, size_t size, size_t length)
{
    std::vector<uint8_t> body(length, 0);
    size_t n = std::min(size - 2, body.size());
    std::copy(data + 2, data + 2 + n, body.begin());
    if (data[1] & 0x80) {
        body.resize(body.size() - 1);  // truncated
    }
    return body;
}

// Writes a snapshot file at `path` with the modules `build` adds to it, opens
// it again and hands it to `read`, then calls `done` to drop what the reader
// took. Nothing is read when the file cannot be made.
template <class Build, class Read, class Done>
void snapshot_round_trip(const std::string &path, Build &&build, Read &&read, Done &&done)
{
    crafted_snapshot(path, build, read);
    done();
}

// The same, detaching every cartridge at the end.
template <class Build, class Read>
void snapshot_round_trip(const std::string &path, Build &&build, Read &&read)
{
    snapshot_round_trip(path, build, read, [] { cartridge_detach_image(-1); });
}

}  // namespace okra_fuzz
