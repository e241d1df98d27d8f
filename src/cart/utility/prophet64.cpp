// Prophet64: 32 banks of 8 KiB at $8000. The register at $DF00-$DFFF selects
// the bank by bits 0-4 and switches the cartridge off with bit 5.
#include "cart/utility/bankcarts.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 43;
constexpr const char *kSnapName = "CARTP64";
constexpr uint32_t kSize = 0x40000;
uint8_t reg;
int bank;

void prophet64_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    reg = value;
    uint8_t mode = (value & 0x20) ? CMODE_RAM : CMODE_8KGAME;
    cart_set_main_config(mode, mode, 0);
    bank = value & 0x1f;
    cart_set_main_roml_bank(bank);
}

uint8_t prophet64_io2_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

io_source_t device = {"Prophet64", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      prophet64_io2_store, nullptr, prophet64_io2_peek,
                      bankcart_io_dump<prophet64_dump>, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Prophet64", 0, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x2000, 32, BankPacketRule::ANY};

}  // namespace

int prophet64_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    return 0;
}

int prophet64_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

// Up to 32 packets; whatever follows the 32nd is not read.
int prophet64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return bankcart_read_packets(fd, rawcart, kPacket, 32) <= 0 ? -1 : port.add();
}

void prophet64_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    prophet64_config_init();
}

// Register 0 decodes as this map: bank 0 in 8k game.
void prophet64_config_init(void)
{
    reg = 0;
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void prophet64_detach(void)
{
    port.remove();
}

int prophet64_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)bank, reg}, {{cart_roml_banks, kSize}});
}

// Version 0.0 had no bank and register bytes.
int prophet64_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[2] = {0, 0};
    bool ok = r.open(s, kSnapName, 0, 1) && (r.older(0, 1) || r.bytes(b, 2))
              && r.image(cart_roml_banks, kSize);
    if (r.finish(ok && b[0] <= 0x1f) < 0 || port.add() < 0) {
        return -1;
    }
    bank = b[0];
    reg = b[1];
    return 0;
}
