// The REX 256K EPROM cartridge: an 8 KiB base ROM and eight sockets of 8, 16
// or 32 KiB EPROMs. A store at $DFA0 selects socket and sub-bank; reads of
// $DFC0 and $DFE0 switch the cartridge off and on.
#include "cart/core/crt.h"
#include "cart/game/epromboards.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Shows one 8 KiB bank at a time, taken from a base ROM followed by up to 256 KiB of EPROM data. A
// .crt attach packs the EPROMs one after another and records size and first bank per socket; the
// store handler uses these two tables to turn a socket and sub-bank into a ROML bank. The read
// handler works on the EXROM line instead and leaves the bank as it is. Snapshots save the tables
// with the ROM, since the image alone does not tell where a socket begins.
constexpr int kId = 27;
constexpr uint32_t kSize = 0x42000;
constexpr const char *kSnapName = "CARTREXEP256";
uint8_t reg;
uint16_t socket_size[8];
uint8_t socket_start[8];

void rexep256_io2_store(uint16_t addr, uint8_t value)
{
    if ((addr & 0xff) != 0xa0) {
        return;
    }
    // The register keeps values that select nothing, such as 0x08 or 0x40, but the bank then stays
    // as it was.
    reg = value;
    if ((value & 0x0f) < 8 && value < 0x40) {
        int entry = value & 7;
        int sub = value >> 4;
        // Smaller EPROMs repeat within the four sub-banks: a 16 KiB one uses just the low bit, so
        // sub-bank 3 shows 1, and an 8 KiB one stays at 0.
        int offset = socket_size[entry] == 0x8000 ? sub
                     : socket_size[entry] == 0x4000 ? (sub & 1) : 0;
        // Bank 0 is the base ROM, hence the 1 added. A 32 KiB EPROM starting at 4 in socket 2 with
        // value 0x32 gives 4 + 3 + 1 = bank 8.
        cart_set_main_roml_bank(socket_start[entry] + offset + 1);
    }
}

// Here the access itself is the command: the line must be changed first, then combined with the
// port lines, and then applied to the memory map. Other addresses in the page return 0 and change
// nothing.
uint8_t rexep256_io2_read(uint16_t addr)
{
    if ((addr & 0xff) == 0xc0) {
        cart_main_lines.exrom = 0;
    } else if ((addr & 0xff) == 0xe0) {
        cart_main_lines.exrom = 1;
    } else {
        return 0;
    }
    cart_combine_port_lines();
    cart_apply_main_config();
    return 0;
}

// Returns the register without touching EXROM, so that inspecting $DFC0 or $DFE0 does not switch
// the cartridge.
uint8_t rexep256_io2_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int rexep256_io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return rexep256_dump();
}

io_source_t device = {"REX 256K EPROM Cart", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      rexep256_io2_store, rexep256_io2_read, rexep256_io2_peek,
                      rexep256_io2_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"REX 256K EPROM Cart", 0, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

}  // namespace

int rexep256_dump(void)
{
    monitor_out("Socket: %d, bank: %d\n", reg & 7, (reg >> 4) & 3);
    return 0;
}

int rexep256_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The base ROM alone; the sockets read 0xff.
    memset(rawcart, 0xff, kSize);
    return cart_load_raw(filename, rawcart, 0x2000) < 0 ? -1 : port.add();
}

int rexep256_crt_attach(FILE *fd, uint8_t *rawcart)
{
    memset(rawcart, 0xff, kSize);
    // The tables are built in locals and copied at the end, so a failing file leaves the live ones
    // intact.
    uint16_t sizes[8];
    uint8_t starts[8];
    for (int i = 0; i < 8; i++) {
        sizes[i] = 0x2000;
        // An empty socket points at the last 8 KiB of the image, 31 + 1 = bank 32, which still
        // holds the 0xff fill unless the EPROMs take up the whole 256 KiB.
        starts[i] = 31;
    }
    crt_chip_header_t chip;
    // The first packet has to be the base ROM and goes to offset 0 whatever its bank number says.
    if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x2000
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    uint32_t offset = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The packet's size field is 16 bits: a 32 KiB EPROM is stored as 0x8000.
        if ((chip.size != 0x2000 && chip.size != 0x4000 && chip.size != 0x8000)
            || chip.bank < 1 || chip.bank > 8 || 0x2000 + offset + chip.size > kSize) {
            return -1;
        }
        sizes[chip.bank - 1] = chip.size;
        // Starts count 8 KiB banks behind the base: after a 16 KiB EPROM, the next one starts at
        // 2.
        starts[chip.bank - 1] = (uint8_t)(offset / 0x2000);
        if (crt_read_chip(rawcart, 0x2000 + offset, &chip, fd) < 0) {
            return -1;
        }
        offset += chip.size;
    }
    memcpy(socket_size, sizes, sizeof sizes);
    memcpy(socket_start, starts, sizeof starts);
    return port.add();
}

void rexep256_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    rexep256_config_init();
}

void rexep256_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    // Starts on the base ROM, which chooses sockets by writing the register.
    cart_set_main_roml_bank(0);
}

void rexep256_detach(void)
{
    port.remove();
}

int rexep256_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 1);
    if (m == nullptr) {
        return -1;
    }
    bool bad = snapshot_module_write_byte(m, reg) < 0;
    for (int i = 0; i < 8; i++) {
        // Once a write has failed, the || skips the remaining ones, and the module is closed in a
        // single place below.
        bad = bad || snapshot_module_write_word(m, socket_size[i]) < 0;
    }
    bad = bad || snapshot_module_write_byte_array(m, socket_start, 8) < 0
          || snapshot_module_write_byte_array(m, cart_roml_banks, kSize) < 0;
    if (bad) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int rexep256_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t new_reg = 0;
    uint16_t sizes[8];
    uint8_t starts[8];
    std::vector<uint8_t> rom(kSize);
    // Modules before 0.1 have no register byte; the test short-circuits, nothing is consumed and
    // new_reg stays 0.
    bool bad = !snapshot_version_is_smaller(major, minor, 0, 1)
               && snapshot_module_read_byte(m, &new_reg) < 0;
    for (int i = 0; i < 8 && !bad; i++) {
        bad = snapshot_module_read_word(m, &sizes[i]) < 0;
    }
    bad = bad || snapshot_module_read_byte_array(m, starts, 8) < 0
          || snapshot_module_read_byte_array(m, rom.data(), kSize) < 0;
    snapshot_module_close(m);
    // Every socket's banks must lie inside the 32 banks behind the base. A
    // socket no .crt described (size 0: a raw image carries the base alone,
    // and its attach leaves the tables as they are) maps its first bank only.
    for (int i = 0; i < 8 && !bad; i++) {
        int banks = sizes[i] == 0 ? 1 : sizes[i] / 0x2000;
        bad = (sizes[i] != 0 && sizes[i] != 0x2000 && sizes[i] != 0x4000 && sizes[i] != 0x8000)
              || starts[i] + banks > 32;
    }
    if (bad) {
        return -1;
    }
    // Live state is replaced only after the sizes and bank ranges have passed, because the store
    // handler uses the tables without checks of its own.
    memcpy(cart_roml_banks, rom.data(), kSize);
    reg = new_reg;
    memcpy(socket_size, sizes, sizeof sizes);
    memcpy(socket_start, starts, sizeof starts);
    return port.add();
}
