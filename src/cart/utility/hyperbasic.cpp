// Hyper-BASIC: two ROMs of four 8 KiB banks each at $8000. The register at
// $DE00-$DEFF selects a ROM by bits 0-1 (active low), the bank by bits 4-5,
// and switches the cartridge off with bits 6 and 7 both set.
#include <cstdio>

#include "cart/utility/bankcarts.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 79;
constexpr const char *kSnapName = "CARTHYPERBASIC";
// The four values below are worked out from this one at each store, so the snapshot needs to save
// only the register.
uint8_t reg;
uint8_t disabled;
uint8_t rom1_selected;
uint8_t rom2_selected;
uint8_t bank;

uint8_t hyperbasic_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

io_source_t device = {"Hyper-BASIC", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      hyperbasic_io1_store, nullptr, hyperbasic_io1_peek,
                      bankcart_io_dump<hyperbasic_dump>, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Hyper-BASIC", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x2000, 8, BankPacketRule::AT_8000_OR_A000};

void hyperbasic_reset(void)
{
    // Undoes the software switch-off by asserting EXROM again; reg and bank are not touched.
    disabled = 0;
    cart_set_main_exrom(1);
}

}  // namespace

const cart_extra_hooks_t hyperbasic_extra_hooks = {.reset = hyperbasic_reset};

void hyperbasic_io1_store(uint16_t addr, uint8_t value)
{
    reg = value;
    // Both bits must be set: $40 or $80 alone leaves the cartridge on.
    disabled = (value & 0xc0) == 0xc0;
    rom1_selected = (value & 2) == 0;
    rom2_selected = (value & 1) == 0;
    bank = (value >> 4) & 3;
    // Equal flags mean low bits 00, both ROMs selected, or 11, neither. No single bank can answer,
    // so EXROM is released and the ROML bank stays as it was.
    if (rom1_selected == rom2_selected) {
        if (rom1_selected) {
            log_message(LOG_DEFAULT, "Hyper-BASIC: WARNING! both ROMs are selected!");
        }
        cart_set_main_exrom(0);
        cart_apply_main_config();
        return;
    }
    if (rom2_selected) {
        // The second ROM's banks follow the first's in the image. $12 has bit 0 clear and bank
        // bits 1, giving bank 5; $21 selects the first ROM and gives bank 2.
        bank += 4;
    }
    printf("hyperbasic_io1_store %04x %02x (disabled:%d rom1CE:%d rom2CE:%d bank:%d)\n", addr,
           value, disabled, rom1_selected, rom2_selected, bank);
    // The line and the bank are set first and applied together, so the map is worked out from the
    // finished pair.
    cart_set_main_exrom(disabled ? 0 : 1);
    cart_set_main_roml_bank(bank);
    cart_apply_main_config();
}

int hyperbasic_dump(void)
{
    monitor_out("Register: %02x\n", reg);
    monitor_out("Cartridge is %s\n", disabled ? "disabled" : "enabled");
    monitor_out("ROM1: %s ROM2: %s (Bank: %d of 8)\n", rom1_selected ? "selected" : "deselected",
                rom2_selected ? "selected" : "deselected", bank);
    return 0;
}

int hyperbasic_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x10000) < 0 ? -1 : port.add();
}

int hyperbasic_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int highest = -1;
    // A complete image is required: exactly eight packets, with bank 7 among them.
    if (bankcart_read_packets(fd, rawcart, kPacket, 0, &highest) != 8 || highest != 7) {
        return -1;
    }
    return port.add();
}

void hyperbasic_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x10000);
    hyperbasic_config_init();
}

void hyperbasic_config_init(void)
{
    disabled = 0;
    // Starts with bank 3, the last bank of the first ROM, mapped as 8k game.
    cart_set_main_config(CMODE_8KGAME, (uint8_t)(CMODE_8KGAME | (3 << CMODE_BANK_SHIFT)), 0);
}

void hyperbasic_detach(void)
{
    port.remove();
}

int hyperbasic_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {reg}, {{cart_roml_banks, 0x10000}});
}

// The register is stored again, which maps the ROM it selects.
int hyperbasic_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t value = 0;
    bool ok = r.open(s, kSnapName, 0, 0) && r.bytes(&value, 1) && r.image(cart_roml_banks, 0x10000);
    if (r.finish(ok) < 0 || port.add() < 0) {
        return -1;
    }
    // The port must already be added and the module accepted. The address serves only the trace
    // output, so any address in the page would do.
    hyperbasic_io1_store(0xde00, value);
    return 0;
}
