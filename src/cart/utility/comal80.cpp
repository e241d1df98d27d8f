// Comal 80: four banks of 16 KiB, eight with the extra EPROM. The register
// at $DE00 selects the bank and the port mode; the black (Commodore) board
// decodes bits 0-2 and 6, the grey one bits 0-1 and 5-6.
#include <cstring>

#include "cart/utility/bankcarts.h"
#include "cart/core/gamecart_common.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 21;
constexpr const char *kSnapName = "CARTCOMAL";
// Holds the value last stored, cut to the bits the board decodes. The mode and bank are not kept
// apart from it: the peek, the dump and the snapshot all work from this one byte.
uint8_t reg;
int extra_eprom;
// Read at each $DE00 store, so a changed setting decodes the next store and does not remap by
// itself.
int revision = 1;  // 0 grey, 1 black

void comal80_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    uint8_t mode;
    int bank;
    // Black board: $42 keeps reg $42, picks bank 2 and maps the ROM out through bit 6. Bits 3-5
    // and 7 are dropped.
    if (revision) {
        reg = value & 0x47;
        mode = (value & 0x40) ? CMODE_RAM : CMODE_16KGAME;
        bank = value & 7;
    } else {
        // Indexed by bits 5-6 as a number: $22 gives index 1, so Ultimax with bank 2, and $60
        // gives index 3, ROM out.
        static const uint8_t grey_modes[4] = {CMODE_16KGAME, CMODE_ULTIMAX, CMODE_8KGAME,
                                              CMODE_RAM};
        reg = value & 0x63;
        mode = grey_modes[(value >> 5) & 3];
        bank = value & 3;
    }
    cart_set_main_config(CMODE_8KGAME, (uint8_t)(mode | (bank << CMODE_BANK_SHIFT)), 0);
}

uint8_t comal80_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

io_source_t device = {"Comal 80", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      comal80_io1_store, nullptr, comal80_io1_peek, bankcart_io_dump<comal80_dump>,
                      kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Comal 80", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

const BankPacketRule kPacket = {0x4000, 8, BankPacketRule::AT_8000};

int set_revision(int value, void *param)
{
    (void)param;
    // Folds any nonzero setting to 1, since the snapshot reader refuses a revision above 1.
    revision = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"Comal80Revision", 1, RES_SHARING_LOCAL, 0, &revision, set_revision, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-comal80rev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Comal80Revision",
     nullptr, "<Revision>", "Set Comal 80 Revision (0: Grey, 1: Commodore/Black)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int comal80_resources_init(void)
{
    return resources_register_int(resources_int);
}

int comal80_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

int comal80_dump(void)
{
    monitor_out("Cartridge variant: %s", revision ? "black" : "grey");
    monitor_out("Extra eprom is installed: %s\n", extra_eprom ? "yes" : "no");
    monitor_out("Register value: $%02x\n", reg);
    monitor_out(" bank: %d/%d\n", reg & 7, extra_eprom ? 8 : 4);
    return 0;
}

int comal80_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_load_raw_sizes(filename, rawcart, {0x20000, 0x10000});
    if (size < 0) {
        return -1;
    }
    // 128 KiB is eight banks of 16 KiB, 64 KiB is four. The flag changes only after a successful
    // load and must be right before comal80_attach_setup, which splits the image by it.
    extra_eprom = size == 0x20000;
    return port.add();
}

// The subtype names the board: 1 grey, anything else black. It is written
// into the setting's value as it is, without the setter.
int comal80_crt_attach(FILE *fd, uint8_t *rawcart, int subtype)
{
    int highest = -1;
    // Zero packets is refused like a read error. One packet for any of banks 4-7 is enough to
    // count as the extra EPROM.
    if (bankcart_read_packets(fd, rawcart, kPacket, 0, &highest) <= 0) {
        return -1;
    }
    extra_eprom = highest > 3;
    revision = subtype == 1 ? 0 : 1;
    return port.add();
}

void comal80_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, extra_eprom ? 8 : 4);
    // The black board's register can still select banks 4-7 without the EPROM. Filling their 8 KiB
    // halves, from 4 * 0x2000 = 0x8000 on, with $ff keeps an earlier cartridge's bytes from
    // showing there.
    if (!extra_eprom) {
        memset(cart_roml_banks + 0x8000, 0xff, 0x8000);
        memset(cart_romh_banks + 0x8000, 0xff, 0x8000);
    }
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void comal80_config_init(void)
{
    // On either board a register of 0 decodes as bank 0 in 16k game, so reg and the map set here
    // agree.
    reg = 0;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void comal80_detach(void)
{
    // A raw image does not name its board and takes the revision that stands, so a grey board
    // chosen by a .crt must not carry over. A grey chosen through the setting is dropped here too.
    revision = 1;
    port.remove();
}

int comal80_snapshot_write_module(snapshot_t *s)
{
    uint32_t half = extra_eprom ? 0x10000 : 0x8000;
    return cart_write_module(s, kSnapName, 0, 2, {reg, (uint8_t)extra_eprom, (uint8_t)revision},
                             {{cart_roml_banks, half}, {cart_romh_banks, half}});
}

int comal80_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[3] = {0, 0, 0};
    // The EPROM flag is checked before it sizes the images: 0x8000 bytes for each half with four
    // banks, 0x10000 with eight. The state variables change only once the module is read and the
    // port entry accepted.
    bool ok = r.open(s, kSnapName, 0, 2) && r.bytes(b, 3) && b[1] <= 1;
    uint32_t half = b[1] ? 0x10000 : 0x8000;
    ok = ok && r.image(cart_roml_banks, half) && r.image(cart_romh_banks, half);
    if (r.finish(ok && b[2] <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    reg = b[0];
    extra_eprom = b[1];
    revision = b[2];
    return 0;
}
