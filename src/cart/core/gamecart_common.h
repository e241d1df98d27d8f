// Small pieces the game cartridge modules share: the export entry with its
// I/O source, and writing a module of bytes and ROM images.
#pragma once

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "framework/snapshot/snapshot.h"

// The export entry and I/O source of one cartridge.
struct CartPort {
    export_t *entry;
    io_source_t *device;
    io_source_list_t *item = nullptr;

    // Idempotent: a snapshot read onto the attached cartridge adds it again,
    // and a second entry would stay on the port after the detach.
    int add(void)
    {
        remove();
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

// The export entry and the I/O sources of a cartridge with devices at both
// $DE00 and $DF00.
struct CartPort2 {
    export_t *entry;
    io_source_t *io1;
    io_source_t *io2;
    io_source_list_t *item1 = nullptr;
    io_source_list_t *item2 = nullptr;

    int add(void)
    {
        remove();
        if (export_add(entry) < 0) {
            return -1;
        }
        item1 = io_source_register(io1);
        item2 = io_source_register(io2);
        return 0;
    }
    void remove(void)
    {
        export_remove(entry);
        for (io_source_list_t **item : {&item1, &item2}) {
            if (*item != nullptr) {
                io_source_unregister(*item);
            }
            *item = nullptr;
        }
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

// Opens a module of at most version major.minor, reads its fields as
// cart_read_module_fields does and closes it; 0 when it was there and whole.
inline int cart_read_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                            uint8_t *bytes, unsigned int count, std::vector<std::vector<uint8_t>> &buffers)
{
    snapshot_module_t *m = cart_snapshot_open(s, name, major, minor, false);
    if (m == nullptr) {
        return -1;
    }
    int bad = cart_read_module_fields(m, bytes, count, buffers);
    snapshot_module_close(m);
    return bad;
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

// Raw images of up to `size` bytes in steps of 8 KiB: the largest step the
// file holds (see cart_load_raw), the rest of the buffer 0xff. 0 on success.
int cart_load_raw_8k_steps(const char *filename, uint8_t *rawcart, uint32_t size);

// .crt chips of 8 KiB numbered 0 to max_bank, each at its bank's offset in
// the raw buffer (`size` bytes, 0xff first). 0 when at least one was read.
int cart_crt_read_8k_banks(FILE *fd, uint8_t *rawcart, uint32_t size, unsigned int max_bank);

// A module of a register byte, a bank byte and the first bytes of the ROML
// banks; versions before 0.1 have no register byte.
struct CartRegBankModule {
    const char *name;
    uint8_t minor;          // the version written is 0.minor
    uint32_t rom_size;      // ROML bytes written
    int max_bank;           // the highest bank a module may hold
    uint32_t rom_size_before_0_2 = 0;  // ROML bytes of older versions, 0: the same

    int write(snapshot_t *s, uint8_t reg, int bank) const;
    // Reads and checks the module and fills the ROML banks; 0 on success,
    // with reg and bank set. Nothing is touched on failure.
    int read(snapshot_t *s, uint8_t *reg, int *bank) const;
};

// Bank registers of the Magic Desk kind: the low bits (`mask`, one less than
// a power of two) select the bank, `off_bit` releases the cartridge.
// The smallest such mask, at least `least`, that covers bank `highest`.
uint8_t cart_bank_mask_covering(int highest, uint8_t least);
// Whether a mask read from a snapshot is one less than a power of two up to 127.
bool cart_bank_mask_valid(uint8_t mask);
// Keeps the register's bits in *reg and sets its 8 KiB ROML bank in 8k game
// mode, or EXROM off.
void cart_apply_8k_bank_reg(uint8_t *reg, uint8_t value, uint8_t mask, uint8_t off_bit);
// The monitor line of such a register.
int cart_dump_bank_reg(uint8_t reg, uint8_t mask, uint8_t off_bit);
// .crt chips of `chip_size` bytes at $8000 (or, with a000_too, $A000), banks
// below bank_count, each at its bank's offset in the raw buffer; the highest
// bank read, -1 when none was or a chip is bad.
int cart_crt_read_banks(FILE *fd, uint8_t *rawcart, unsigned int bank_count, uint16_t chip_size,
                        bool a000_too);

// Fills a cartridge's RAM with the power-up pattern of its chips.
void cart_ram_powerup(uint8_t *ram, uint32_t size);

// One .crt chip of exactly `size` bytes into dest (of bank 0 when
// bank0_only is set): 0, or -1.
int cart_crt_read_one_chip(FILE *fd, uint8_t *dest, size_t size, bool bank0_only);

// The Ultimax fetch hook of a cartridge the VIC-II never sees: RAM shows.
inline int cart_ultimax_fetch_none(uint16_t, uint8_t *)
{
    return 0;
}

// Two .crt chips of 8 KiB, the first for ROML and the second for ROMH (in
// the raw buffer at 0 and $2000), both of bank 0 when bank0_only is set.
int cart_crt_read_roml_romh(FILE *fd, uint8_t *rawcart, bool bank0_only);

// A module of version 0.0 of `count` bytes, then `half` bytes each of the
// ROML and ROMH banks and `ram` bytes of the export RAM.
struct CartRomRamModule {
    const char *name;
    uint32_t half;
    uint32_t ram;

    int write(snapshot_t *s, std::initializer_list<uint8_t> bytes) const;
    // Reads `count` bytes into bytes; with `accept`, they must pass it. The
    // banks and the RAM are filled only when all is well; 0 then.
    int read(snapshot_t *s, uint8_t *bytes, unsigned int count,
             bool (*accept)(const uint8_t *bytes) = nullptr) const;
};
