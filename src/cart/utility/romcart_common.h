// What the utility cartridges with one fixed ROM share: loading a raw image
// or the packets of a .crt, copying it into the bank buffers, the export
// entry with its I/O sources on $DE00-$DEFF and $DF00-$DFFF, the register
// switches, the monitor lines and a snapshot module of the register bytes
// followed by ROM images. A module describes itself in one RomCart record
// (handlers of its own only where a switch is more than "this access sets
// this mode") and defines its entry points with ROMCART_ENTRIES.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "framework/snapshot/snapshot.h"

// Which .crt packets a cartridge accepts.
struct RomCartCrtRule {
    unsigned int packets = 1;     // read exactly this many, ignore what follows
    int bank = -1;                // the bank every packet must carry, -1: any
    uint16_t start = 0;           // the load address every packet must carry, 0: any
    // each packet is stored at its load address - $8000 (which must be $8000 or $A000)
    bool at_start = false;
    std::array<uint16_t, 3> sizes = {};  // accepted packet sizes, 0 ends the list
};

// The snapshot module: `bytes` register bytes (the enabled flag, stored as 0
// or 1, then for a second byte the ROM size in KiB, 2, 4 or 8), `roml` bytes
// of the ROML bank buffer and `romh` of the ROMH bank buffer. With
// older_without_bytes, versions before major.minor lack the bytes (they read
// as 0); else they have the same layout.
struct RomCartModule {
    const char *name;
    uint8_t major;
    uint8_t minor;
    unsigned int bytes;
    uint32_t roml;
    uint32_t romh;
    bool older_without_bytes;
};

// What an access does: the enabled flag it sets and the port mode it
// selects for both phases, with the flags of cart_set_main_config.
struct RomCartSwitch {
    int8_t enabled = -1;  // -1: the access switches nothing
    uint8_t mode = CMODE_RAM;
    unsigned int flags = 0;
};

// One I/O page of a cartridge.
struct RomCartPage {
    RomCartSwitch store = {};
    RomCartSwitch read = {};
    bool answers = false;        // reads show ROML byte $1E00/$1F00 + low byte
    bool peek_switches = false;  // a monitor peek switches as a read does
    // handlers of the module's own, instead of the switches above
    void (*own_store)(uint16_t addr, uint8_t value) = nullptr;
    uint8_t (*own_read)(uint16_t addr) = nullptr;
};

// The monitor lines: an optional fixed head, "ROM Size: %dKiB" where the
// module notes a size, then "<label>: <state>" (no lines without a label).
struct RomCartDump {
    const char *label = nullptr;
    bool capital = false;        // "Enabled"/"Disabled", else lower case
    const char *head = nullptr;
    bool size = false;
};

struct RomCart {
    const char *name;            // of the export entry and the I/O sources
    int id;
    int game;                    // the export entry's GAME use (EXROM: always)
    std::array<uint32_t, 3> raw_sizes;  // tried in this order, 0 ends the list
    RomCartCrtRule crt;
    bool split_16k;              // else the image goes to ROML bank 0 only
    RomCartSwitch initial;       // set-up, config_init and (where listed) reset
    std::array<RomCartPage, 2> pages;  // I/O-1, I/O-2
    RomCartModule module;
    RomCartDump dump = {};
    void (*on_init)(void) = nullptr;  // what config_init adds

    // Registers, saved in the snapshot module.
    int enabled = 0;
    int size_kib = 0;

    // The size of the image loaded; an image smaller than 8 KiB is repeated
    // to fill ROML bank 0.
    uint32_t size = 0;
    export_t entry = {};
    io_source_t io[2] = {};
    io_source_list_t *items[2] = {nullptr, nullptr};

    int bin_attach(const char *filename, uint8_t *rawcart);
    int crt_attach(FILE *fd, uint8_t *rawcart);
    void attach_setup(const uint8_t *rawcart);
    void config_init(void);
    void detach(void);
    int snapshot_write(snapshot_t *s) const;
    int snapshot_read(snapshot_t *s);
    void set(const RomCartSwitch &sw);

private:
    int add(void);
};

// The page byte of ROML bank 0 that the I/O windows show: $1E00 for I/O-1,
// $1F00 for I/O-2, plus the low address byte.
inline uint8_t romcart_page_byte(unsigned int page, uint16_t addr)
{
    return cart_roml_banks[0x1e00 + page * 0x100 + (addr & 0xff)];
}

// The entry points of the dispatch table, forwarded to the module's record.
#define ROMCART_ENTRIES(prefix, cart)                                                  \
    int prefix##_bin_attach(const char *filename, uint8_t *rawcart)                    \
    {                                                                                  \
        return (cart).bin_attach(filename, rawcart);                                   \
    }                                                                                  \
    int prefix##_crt_attach(FILE *fd, uint8_t *rawcart)                                \
    {                                                                                  \
        return (cart).crt_attach(fd, rawcart);                                         \
    }                                                                                  \
    void prefix##_attach_setup(const uint8_t *rawcart)                                 \
    {                                                                                  \
        (cart).attach_setup(rawcart);                                                  \
    }                                                                                  \
    void prefix##_config_init(void)                                                    \
    {                                                                                  \
        (cart).config_init();                                                          \
    }                                                                                  \
    void prefix##_detach(void)                                                         \
    {                                                                                  \
        (cart).detach();                                                               \
    }                                                                                  \
    int prefix##_snapshot_write_module(snapshot_t *s)                                  \
    {                                                                                  \
        return (cart).snapshot_write(s);                                               \
    }                                                                                  \
    int prefix##_snapshot_read_module(snapshot_t *s)                                   \
    {                                                                                  \
        return (cart).snapshot_read(s);                                                \
    }
