// The Silverrock 128 cartridge: up to 33 banks of 8 KiB at $8000. The high
// nibble of the value written, rotated left by one, names a bank; the low
// address byte must be 0 or that bank for the choice to stand.
#include "cart/crt.h"
#include "cart/gamecart_common.h"
#include "cart/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// Maps one 8 KiB ROM bank at $8000 and lets stores to $DE00-$DEFF choose it. An attach function
// fills the raw buffer and registers the port, silverrock_attach_setup then copies the buffer into
// cart_roml_banks, and silverrock_config_init sets the 8 KiB game mode at bank 0. After that the
// I/O-1 store handler moves cart_roml_bank, and keeps the bank and the raw value for the monitor
// and the snapshot.
constexpr int kId = 55;
constexpr uint32_t kSize = 0x42000;
constexpr uint32_t kSaved = 0x40000;
constexpr const char *kSnapName = "CARTSILVERROCK128";
uint8_t reg;
int bank;

void silverrock_io1_store(uint16_t addr, uint8_t value)
{
    // Indexed by the high nibble. A store of 0x90 has nibble 9 (1001), which rotates to 0011, so
    // bank 3.
    static const uint8_t rotated[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    int n = rotated[value >> 4];
    unsigned int a = addr & 0xff;
    if (a == 0) {
        bank = n;
    } else if (a <= 15) {
        // Value 0x10 names bank 2: stored at $DE02 it selects bank 2, stored at $DE03 it selects
        // bank 0.
        bank = (int)a == n ? (int)a : 0;
    } else {
        bank = 0;
    }
    cart_roml_bank = bank;
    reg = value;
}

uint8_t silverrock_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int silverrock_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return silverrock_dump();
}

io_source_t device = {"Silverrock 128KiB Cartridge", IO_DETACH_CART, nullptr, 0xde00, 0xdeff,
                      0xff, 0, silverrock_io1_store, nullptr, silverrock_io1_peek,
                      silverrock_io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Silverrock 128KiB Cartridge", 1, 0, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int silverrock_dump(void)
{
    monitor_out("Currently selected EPROM bank: %d, cart status: %s\n", bank,
                (reg & 0x80) ? "Disabled" : "Enabled");
    return 0;
}

int silverrock_bin_attach(const char *filename, uint8_t *rawcart)
{
    memset(rawcart, 0xff, kSize);
    // Tries 33 banks first, then one bank less each time; the first size that cart_load_raw
    // accepts ends the search.
    for (uint32_t size = kSize; size >= 0x2000; size -= 0x2000) {
        if (cart_load_raw(filename, rawcart, size) == 0) {
            return port.add();
        }
    }
    return -1;
}

int silverrock_crt_attach(FILE *fd, uint8_t *rawcart)
{
    memset(rawcart, 0xff, kSize);
    crt_chip_header_t chip;
    int count = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // Bank 32 is the last that fits: 32 * 0x2000 + 0x2000 is exactly kSize.
        if (chip.bank > 32 || chip.size != 0x2000
            || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        count++;
    }
    // An image without a single chip is refused, and the port is not added.
    return count == 0 ? -1 : port.add();
}

void silverrock_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    silverrock_config_init();
}

void silverrock_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    cart_roml_bank = 0;
}

void silverrock_detach(void)
{
    port.remove();
}

int silverrock_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {reg, (uint8_t)bank}, {{cart_roml_banks, kSaved}});
}

int silverrock_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    bool with_reg = !snapshot_version_is_smaller(major, minor, 0, 1);
    uint8_t b[2] = {0, 0};
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSaved)};
    // A module older than 0.1 has no register byte: its one field goes to b[1], the bank, and b[0]
    // stays 0.
    int bad = with_reg ? cart_read_module_fields(m, b, 2, rom)
                       : cart_read_module_fields(m, b + 1, 1, rom);
    snapshot_module_close(m);
    if (bad < 0 || b[1] > 32) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kSaved);
    reg = b[0];
    bank = b[1];
    return port.add();
}
