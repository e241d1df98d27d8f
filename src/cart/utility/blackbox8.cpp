// Blackbox V8: two or four banks of 16 KiB. A store anywhere in $DF00-$DFFF
// sets the register from the address: bits 0-1 the port mode, bits 2-3 the
// bank (both inverted), the value is not used.
#include "cart/utility/bankcarts.h"
#include "cart/core/cartridge.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 64;
constexpr const char *kSnapName = "CARTBB8";
int bank_count = 4;
uint8_t reg;

void blackbox8_io2_store(uint16_t addr, uint8_t value)
{
    (void)value;
    reg = addr & 0x0f;
    uint8_t mode = (addr & 3) ^ 1;
    int bank = (((addr >> 2) & 3) ^ 3) & (bank_count - 1);
    cart_set_main_config(mode, (uint8_t)(mode | (bank << CMODE_BANK_SHIFT)), CMODE_WRITE);
}

io_source_t device = {"Blackbox V8", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      blackbox8_io2_store, nullptr, nullptr, bankcart_io_dump<blackbox8_dump>, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Blackbox V8", 1, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x4000, 5, BankPacketRule::ANY};

}  // namespace

int blackbox8_dump(void)
{
    monitor_out("Bank: %d of %d, mode: %s\n", (bank_count - 1) & ((reg >> 2) ^ 3), bank_count,
                cart_config_string((reg & 3) ^ 1));
    return 0;
}

int blackbox8_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_load_raw_sizes(filename, rawcart, {0x8000, 0x10000});
    if (size < 0) {
        return -1;
    }
    bank_count = size == 0x8000 ? 2 : 4;
    return port.add();
}

// Two packets; a third that fits asks for a fourth and four banks, and a
// fifth that fits is one too many. A third or fifth that does not fit ends
// the image.
int blackbox8_crt_attach(FILE *fd, uint8_t *rawcart)
{
    if (!bankcart_read_packet(fd, rawcart, kPacket)
        || !bankcart_read_packet(fd, rawcart, kPacket)) {
        return -1;
    }
    int count = 2;
    if (bankcart_read_packet(fd, rawcart, kPacket)) {
        if (!bankcart_read_packet(fd, rawcart, kPacket)
            || bankcart_read_packet(fd, rawcart, kPacket)) {
            return -1;
        }
        count = 4;
    }
    bank_count = count;
    return port.add();
}

void blackbox8_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, (unsigned int)bank_count);
    blackbox8_config_init();
}

// Register 0 decodes as this map: the highest bank in 16k game.
void blackbox8_config_init(void)
{
    reg = 0;
    int bank = bank_count - 1;
    cart_set_main_config(CMODE_16KGAME, (uint8_t)(CMODE_16KGAME | (bank << CMODE_BANK_SHIFT)), 0);
}

void blackbox8_detach(void)
{
    port.remove();
}

int blackbox8_snapshot_write_module(snapshot_t *s)
{
    uint32_t half = (uint32_t)bank_count * 0x2000;
    return cart_write_module(s, kSnapName, 1, 1, {(uint8_t)bank_count, reg},
                             {{cart_roml_banks, half}, {cart_romh_banks, half}});
}

int blackbox8_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[2] = {0, 0};
    bool ok = r.open(s, kSnapName, 1, 1) && r.bytes(b, 2) && (b[0] == 2 || b[0] == 4)
              && r.image(cart_roml_banks, b[0] * 0x2000u)
              && r.image(cart_romh_banks, b[0] * 0x2000u);
    if (r.finish(ok && b[1] <= 0x0f) < 0 || port.add() < 0) {
        return -1;
    }
    bank_count = b[0];
    reg = b[1];
    return 0;
}
