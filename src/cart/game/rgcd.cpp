// The RGCD cartridge: eight banks of 8 KiB at $8000. Bits 0-2 of the register
// select the bank (inverted on the RGCD-B board), bit 3 switches the cartridge
// off until the next reset.
#include <cstdio>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"

namespace {

// Selects one of up to eight 8 KiB banks and can switch itself off through a latch. Attaching
// loads the ROM and sets bank_mask, and rgcd_config_init brings register, latch and bank to their
// starting values. Register stores and snapshot restores both go through apply_reg, which combines
// the value with revision, bank_mask and disabled to set the ROML bank and the port lines.
constexpr int kId = 57;
constexpr uint32_t kSize = 0x10000;
constexpr const char *kSnapName = "CARTRGCD";
uint8_t reg;
uint8_t disabled;
uint8_t bank_mask = 7;
int revision;

void apply_reg(uint8_t value)
{
    reg = value & 0x0f;
    cart_main_lines.game = 0;
    // The OR makes this a latch: a later store with bit 3 clear cannot switch the cartridge back
    // on, and while it is off the bank does not change either.
    disabled |= (value & 0x08) ? 1 : 0;
    if (disabled) {
        cart_main_lines.exrom = 0;
    } else {
        // The inversion comes before the mask, so small images work too: on the inverted board
        // with mask 1, value 0 becomes 7 and then bank 1.
        cart_roml_bank = (revision ? (value ^ 7) : value) & bank_mask;
        cart_main_lines.exrom = 1;
    }
    cart_set_main_lines(cart_main_lines.exrom, 0);
}

void rgcd_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    apply_reg(value);
}

uint8_t rgcd_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int rgcd_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return rgcd_dump();
}

io_source_t device = {"RGCD", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, rgcd_io1_store,
                      nullptr, rgcd_io1_peek, rgcd_io1_dump, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};
export_t entry = {"RGCD", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

int set_revision(int value, void *param)
{
    (void)param;
    // Reduced to 0 or 1, the range rgcd_snapshot_read_module accepts. The bank in use does not
    // change until the next register store or rgcd_config_init.
    revision = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"RGCDrevision", 0, RES_SHARING_LOCAL, 0, &revision, set_revision, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rgcdrev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "RGCDrevision",
     nullptr, "<Revision>", "Set RGCD Revision (0: RGCD 64K, 1: RGCD-B)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int rgcd_resources_init(void)
{
    return resources_register_int(resources_int);
}

int rgcd_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int rgcd_dump(void)
{
    monitor_out("Reg: %02x (Bank: %d of %d, %s)\n", reg, reg & bank_mask, bank_mask + 1,
                disabled ? "disabled" : "enabled");
    return 0;
}

int rgcd_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kSize) < 0) {
        return -1;
    }
    bank_mask = 7;
    return port.add();
}

int rgcd_crt_attach(FILE *fd, uint8_t *rawcart, int subtype)
{
    crt_chip_header_t chip;
    // Stays at -1 when no packet is read, which both branches below reject.
    int highest = -1;
    while (crt_read_chip_header(&chip, fd) == 0) {
        printf("bank %d %04x %04x\n", chip.bank, chip.start, chip.size);
        if (chip.bank > 7 || (chip.start != 0x8000 && chip.start != 0xa000)
            || chip.size != 0x2000 || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        highest = chip.bank > highest ? chip.bank : highest;
    }
    if (subtype != 0) {
        // The highest bank number becomes the mask, so it must be all ones in binary: 3 means four
        // banks, while 4 would make banks 1 to 3 unreachable.
        if (highest != 0 && highest != 1 && highest != 3 && highest != 7) {
            return -1;
        }
        resources_set_int("RGCDrevision", 1);
        // Sets the variable directly as well, so the result does not depend on the resource call,
        // whose return value is ignored. For subtype 0 the configured revision is kept.
        revision = 1;
    } else if (highest != 7) {
        return -1;
    }
    bank_mask = (uint8_t)highest;
    return port.add();
}

void rgcd_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void rgcd_config_init(void)
{
    disabled = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    reg = 0;
    // The same bank apply_reg would choose for value 0: with the inversion this is the last bank,
    // 7 & bank_mask.
    cart_roml_bank = revision ? (bank_mask & 7) : 0;
    cart_set_main_lines(1, 0);
}

void rgcd_reset(void)
{
    // Releases the latch, which apply_reg can set but not clear. The register and the bank keep
    // their values here.
    disabled = 0;
    cart_main_lines.exrom = 1;
}

void rgcd_detach(void)
{
    port.remove();
}

int rgcd_snapshot_write_module(snapshot_t *s)
{
    // The byte order matters, since older versions hold just the leading ones; a new field belongs
    // at the end with a higher version.
    return cart_write_module(s, kSnapName, 0, 4, {reg, disabled, (uint8_t)revision, bank_mask},
                             {{cart_roml_banks, kSize}});
}

int rgcd_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 4, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // 0.2 added the disabled byte, 0.3 the revision, 0.4 the mask.
    unsigned int count = snapshot_version_is_smaller(major, minor, 0, 2)   ? 1
                         : snapshot_version_is_smaller(major, minor, 0, 3) ? 2
                         : snapshot_version_is_smaller(major, minor, 0, 4) ? 3
                                                                            : 4;
    // These defaults stand in for bytes an older module lacks: not disabled, revision 0 and all
    // eight banks.
    uint8_t b[4] = {0, 0, 0, 7};
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    int bad = cart_read_module_fields(m, b, count, rom);
    snapshot_module_close(m);
    if (bad < 0 || b[1] > 1 || b[2] > 1 || (b[3] != 0 && b[3] != 1 && b[3] != 3 && b[3] != 7)) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kSize);
    disabled = b[1];
    revision = b[2];
    bank_mask = b[3];
    if (port.add() < 0) {
        return -1;
    }
    // Must come last, because it derives the bank and lines from the three values restored above.
    // A saved latch survives the OR, and in a module without that byte, bit 3 of the register sets
    // it again.
    apply_reg(b[0]);
    return 0;
}
