// Kingsoft: 8 KiB at $8000 and two 8 KiB ROMH banks. A store to $DE00-$DEFF
// switches to Ultimax, where the second ROMH bank is seen at $E000; a read
// returns to 16k game with the first at $A000.
#include "cart/utility/bankcarts.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 54;
constexpr const char *kSnapName = "CARTKINGSOFT";
int mode;  // 0 16k game, 1 Ultimax

// Both phases get the same port mode, so mode is the single state behind the memory map, and each
// path that changes it calls this afterwards.
void apply(void)
{
    uint8_t m = mode ? CMODE_ULTIMAX : CMODE_16KGAME;
    cart_set_main_config(m, m, 0);
}

void kingsoft_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    mode = 1;
    apply();
}

// A read switches as a side effect, whatever its address in the page, and the byte returned is a
// constant 0. Code that only wants to look must use the peek below, which reports the mode and
// leaves the map alone.
uint8_t kingsoft_io1_read(uint16_t addr)
{
    (void)addr;
    mode = 0;
    apply();
    return 0;
}

uint8_t kingsoft_io1_peek(uint16_t addr)
{
    (void)addr;
    return (uint8_t)mode;
}

io_source_t device = {"Kingsoft", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      kingsoft_io1_store, kingsoft_io1_read, kingsoft_io1_peek,
                      bankcart_io_dump<kingsoft_dump>, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Kingsoft", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x2000, 4, BankPacketRule::AT_8000};

uint8_t kingsoft_roml_read(uint16_t addr)
{
    return cart_roml_banks[addr & 0x1fff];
}

// $A000 in 16k game, $E000 in Ultimax.
uint8_t kingsoft_romh_read(uint16_t addr)
{
    // The mode doubles as the ROMH bank number. In 16k game $A123 gives offset $0123, in Ultimax
    // $E123 gives $0123 + $2000 = $2123.
    return cart_romh_banks[(addr & 0x1fff) + mode * 0x2000];
}

int kingsoft_peek_mem(uint16_t addr, uint8_t *value)
{
    // Only the Ultimax window at $E000 is answered here; 0 tells the caller that no byte was
    // given.
    if (mode == 1 && addr >= 0xe000) {
        *value = kingsoft_romh_read(addr);
        return 1;
    }
    return 0;
}

}  // namespace

const cart_extra_hooks_t kingsoft_extra_hooks = {.roml_read = kingsoft_roml_read,
                                                 .romh_read = kingsoft_romh_read,
                                                 .peek_mem = kingsoft_peek_mem};

int kingsoft_dump(void)
{
    monitor_out("mode: %s\n", mode ? "ultimax" : "16k");
    return 0;
}

int kingsoft_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x6000) < 0 ? -1 : port.add();
}

int kingsoft_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return bankcart_read_packets(fd, rawcart, kPacket) <= 0 ? -1 : port.add();
}

void kingsoft_attach_setup(const uint8_t *rawcart)
{
    // The $6000 byte image holds the ROML bank first, then both ROMH banks back to back.
    memcpy(cart_roml_banks, rawcart, 0x2000);
    memcpy(cart_romh_banks, rawcart + 0x2000, 0x4000);
    kingsoft_config_init();
}

void kingsoft_config_init(void)
{
    mode = 0;
    apply();
}

void kingsoft_detach(void)
{
    port.remove();
}

int kingsoft_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)mode},
                             {{cart_roml_banks, 0x2000}, {cart_romh_banks, 0x4000}});
}

int kingsoft_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t value = 0;
    bool ok = r.open(s, kSnapName, 0, 0) && r.bytes(&value, 1) && r.image(cart_roml_banks, 0x2000)
              && r.image(cart_romh_banks, 0x4000);
    // The saved byte must be 0 or 1 because it scales the ROMH offset: a 2 would index from $4000,
    // past the two banks. The port is added only after the module passed.
    if (r.finish(ok && value <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    // Set only once nothing can fail any more, then applied so that the port mode matches the
    // restored value.
    mode = value;
    apply();
    return 0;
}
