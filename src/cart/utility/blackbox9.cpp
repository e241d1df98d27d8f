// Blackbox V9: two banks of 16 KiB, decoded from the address of an access to
// $DE00-$DEFF: bit 7 the bank, bits 6 and 0 the port mode. A store sees bit
// 7 inverted; a read of $DE41 switches the register off until the next
// reset. Reads answer with the page at $9E00 of the ROML bank in force.
#include "cart/utility/bankcarts.h"
#include "cart/core/cartridge.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 71;
constexpr const char *kSnapName = "CARTBLACKBOX9";
int mode;
int bank;
uint8_t io_enabled;

uint8_t mode_of(uint16_t addr)
{
    return (uint8_t)((((addr >> 6) & 1) * 2 + (addr & 1)) ^ 1);
}

void apply(unsigned int flags)
{
    cart_set_main_config(CMODE_RAM, (uint8_t)(mode | (bank << CMODE_BANK_SHIFT)), flags);
}

void blackbox9_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    if (!io_enabled) {
        return;
    }
    bank = (addr & 0x80) ? 0 : 1;
    mode = mode_of(addr);
    apply(CMODE_WRITE);
}

uint8_t blackbox9_io1_peek(uint16_t addr)
{
    return cart_roml_banks[cart_roml_bank * 0x2000 + 0x1e00 + (addr & 0xff)];
}

uint8_t blackbox9_io1_read(uint16_t addr)
{
    if (!io_enabled) {
        return vicii_read_phi1();
    }
    bank = (addr & 0x80) ? 1 : 0;
    mode = mode_of(addr);
    if (mode != CMODE_ULTIMAX) {
        apply(0);
    }
    if ((addr & 0xff) == 0x41) {
        io_enabled = 0;
    }
    return blackbox9_io1_peek(addr);
}

io_source_t device = {"Blackbox V9", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1,
                      blackbox9_io1_store, blackbox9_io1_read, blackbox9_io1_peek,
                      bankcart_io_dump<blackbox9_dump>, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Blackbox V9", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x4000, 3, BankPacketRule::ANY};

}  // namespace

int blackbox9_dump(void)
{
    monitor_out("current mode: %s\n", cart_config_string((uint8_t)mode));
    monitor_out("IO  at $DE00-$DEFF: %s\n", io_enabled ? "enabled" : "disabled");
    monitor_out("ROM at $8000-$BFFF: %s\n", mode == CMODE_RAM ? "disabled" : "enabled");
    monitor_out("ROM bank: %d\n", bank);
    return 0;
}

int blackbox9_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x8000) < 0 ? -1 : port.add();
}

// Two packets; a third that fits the rule is one too many, any other third
// packet is left alone.
int blackbox9_crt_attach(FILE *fd, uint8_t *rawcart)
{
    if (!bankcart_read_packet(fd, rawcart, kPacket) || !bankcart_read_packet(fd, rawcart, kPacket)
        || bankcart_read_packet(fd, rawcart, kPacket)) {
        return -1;
    }
    return port.add();
}

void blackbox9_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 3);
    blackbox9_config_init();
}

void blackbox9_config_init(void)
{
    mode = CMODE_ULTIMAX;
    bank = 1;
    io_enabled = 1;
    apply(0);
}

void blackbox9_detach(void)
{
    port.remove();
}

// Version 0.2 holds both banks and the I/O switch; 0.1 held bank 0 only.
int blackbox9_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 2, {(uint8_t)mode, (uint8_t)bank, io_enabled},
                             {{cart_roml_banks, 0x4000}, {cart_romh_banks, 0x4000}});
}

int blackbox9_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[3] = {0, 0, 1};
    bool ok = r.open(s, kSnapName, 0, 2);
    uint32_t half = ok && r.older(0, 2) ? 0x2000 : 0x4000;
    ok = ok && r.bytes(b, half == 0x2000 ? 2 : 3) && r.image(cart_roml_banks, half)
         && r.image(cart_romh_banks, half);
    if (r.finish(ok && b[0] <= 3 && b[1] <= 1 && b[2] <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    mode = b[0];
    bank = b[1];
    io_enabled = b[2];
    return 0;
}
