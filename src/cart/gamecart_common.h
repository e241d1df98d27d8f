// Small pieces the game cartridge modules share: the export entry with its
// I/O source, and writing a module of bytes and ROM images.
#pragma once

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "c64/c64io.h"
#include "cart/cart_internal.h"
#include "framework/snapshot.h"

// The export entry and I/O source of one cartridge.
struct CartPort {
    export_t *entry;
    io_source_t *device;
    io_source_list_t *item = nullptr;

    int add(void)
    {
        if (export_add(entry) < 0) {
            return -1;
        }
        item = device != nullptr ? io_source_register(device) : nullptr;
        return 0;
    }
    void remove(void)
    {
        export_remove(entry);
        if (item != nullptr) {
            io_source_unregister(item);
        }
        item = nullptr;
    }
};

// Writes a module of the given bytes followed by the given buffers.
inline int cart_write_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                             std::initializer_list<uint8_t> bytes,
                             std::initializer_list<std::pair<const uint8_t *, uint32_t>> buffers)
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr) {
        return -1;
    }
    bool bad = false;
    for (uint8_t b : bytes) {
        bad = bad || snapshot_module_write_byte(m, b) < 0;
    }
    for (const auto &buf : buffers) {
        bad = bad || snapshot_module_write_byte_array(m, buf.first, buf.second) < 0;
    }
    if (bad) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// Reads `count` bytes and then buffers of the given sizes; 0 when all were
// there. Nothing of the machine is touched.
inline int cart_read_module_fields(snapshot_module_t *m, uint8_t *bytes, unsigned int count,
                                   std::vector<std::vector<uint8_t>> &buffers)
{
    for (unsigned int i = 0; i < count; i++) {
        if (snapshot_module_read_byte(m, &bytes[i]) < 0) {
            return -1;
        }
    }
    for (auto &buf : buffers) {
        if (snapshot_module_read_byte_array(m, buf.data(), (unsigned int)buf.size()) < 0) {
            return -1;
        }
    }
    return 0;
}

// Splits 16 KiB units of the raw buffer into ROML and ROMH banks.
inline void cart_split_16k(const uint8_t *rawcart, unsigned int units)
{
    for (unsigned int n = 0; n < units; n++) {
        memcpy(cart_roml_banks + n * 0x2000, rawcart + n * 0x4000, 0x2000);
        memcpy(cart_romh_banks + n * 0x2000, rawcart + n * 0x4000 + 0x2000, 0x2000);
    }
}

inline void cart_set_main_lines(uint8_t exrom, uint8_t game)
{
    cart_main_lines.exrom = exrom;
    cart_main_lines.game = game;
    cart_combine_port_lines();
    cart_apply_main_config();
}
