// ROSS: one or two banks of 16 KiB. A read of $DE00-$DEFF selects the second
// bank of a 32 KiB cartridge; a read of $DF00-$DFFF takes the ROM out of the
// map until the next reset. Neither answers: the value is the open bus.
#include "cart/utility/bankcarts.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 23;
constexpr const char *kSnapName = "CARTROSS";
int is_32k;
int bank;

uint8_t ross_io1_read(uint16_t addr)
{
    (void)addr;
    if (is_32k) {
        bank = 1;
        cart_set_main_roml_bank(1);
        cart_set_main_romh_bank(1);
    }
    return 0;
}

uint8_t ross_io2_read(uint16_t addr)
{
    (void)addr;
    cart_set_main_lines(0, 0);
    return 0;
}

io_source_t device1 = {"ROSS", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, nullptr,
                       ross_io1_read, bankcart_peek_zero, bankcart_io_dump<ross_dump>, kId,
                       IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t device2 = {"ROSS", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, nullptr,
                       ross_io2_read, bankcart_peek_zero, bankcart_io_dump<ross_dump>, kId,
                       IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"ROSS", 1, 1, &device1, &device2, kId};
CartPort2 port = {&entry, &device1, &device2};

const BankPacketRule kPacket = {0x4000, 2, BankPacketRule::AT_8000};

}  // namespace

int ross_dump(void)
{
    monitor_out("Size: %s, bank: %d\n", is_32k ? "32KiB" : "16KiB", bank);
    return 0;
}

int ross_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_load_raw_sizes(filename, rawcart, {0x8000, 0x4000});
    if (size < 0) {
        return -1;
    }
    is_32k = size == 0x8000;
    return port.add();
}

int ross_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int count = bankcart_read_packets(fd, rawcart, kPacket);
    if (count <= 0) {
        return -1;
    }
    is_32k = count != 1;
    return port.add();
}

void ross_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 2);
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

// The bank recorded follows the bank the reset maps.
void ross_config_init(void)
{
    bank = 0;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void ross_detach(void)
{
    port.remove();
}

int ross_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)is_32k, (uint8_t)bank},
                             {{cart_roml_banks, 0x4000}, {cart_romh_banks, 0x4000}});
}

// Version 0.0 had no size flag.
int ross_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[2] = {0, 0};
    bool ok = r.open(s, kSnapName, 0, 1) && (r.older(0, 1) ? r.bytes(b + 1, 1) : r.bytes(b, 2))
              && r.image(cart_roml_banks, 0x4000) && r.image(cart_romh_banks, 0x4000);
    if (r.finish(ok && b[0] <= 1 && b[1] <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    is_32k = b[0];
    bank = b[1];
    return 0;
}
