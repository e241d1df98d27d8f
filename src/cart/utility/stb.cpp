// Structured BASIC: two banks of 8 KiB at $8000. Any access to $DE00-$DEFF
// decodes address bits 0-1: 0 and 1 select bank 0, 2 bank 1, 3 switches the
// cartridge off.
#include "cart/utility/bankcarts.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 22;
constexpr const char *kSnapName = "CARTSTB";
// Bank 0 or 1, kept along with enabled to mirror the last mapping set by select. The snapshot
// reader rejects larger values.
int bank;
int enabled;

// Stores, reads and the reset all switch through here, so the flags and the memory map change
// together. The choice is not latched: after an access to $DE03 has switched the ROM off, one to
// $DE00 maps bank 0 again.
void select(uint16_t addr)
{
    switch (addr & 3) {
        case 3:
            // Off also records bank 1, and returns early so that the tail below does not set
            // enabled again.
            bank = 1;
            enabled = 0;
            cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
            return;
        case 2:
            bank = 1;
            break;
        default:
            bank = 0;
            break;
    }
    enabled = 1;
    // The bank travels in the mode byte above CMODE_BANK_SHIFT: $DE02 gives CMODE_8KGAME with a 1
    // shifted in.
    uint8_t mode = (uint8_t)(CMODE_8KGAME | (bank << CMODE_BANK_SHIFT));
    cart_set_main_config(mode, mode, 0);
}

void stb_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    select(addr);
}

uint8_t stb_io1_read(uint16_t addr)
{
    select(addr);
    return 0;
}

io_source_t device = {"Structured BASIC", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x03, 0,
                      stb_io1_store, stb_io1_read, bankcart_peek_zero, bankcart_io_dump<stb_dump>,
                      kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Structured BASIC", 1, 0, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

// Kept outside the unnamed namespace because HES Turtle Graphics II reads its packets by the same
// rule.
const BankPacketRule stb_packet_rule = {0x2000, 2, BankPacketRule::AT_8000};

int stb_load_raw(const char *filename, uint8_t *rawcart)
{
    return util_file_load(filename, rawcart, 0x4000, UTIL_FILE_LOAD_RAW);
}

int stb_dump(void)
{
    monitor_out("$8000-$9FFF ROM: %s\n", enabled ? "enabled" : "disabled");
    if (enabled) {
        monitor_out("bank: %d\n", bank);
    }
    return 0;
}

int stb_bin_attach(const char *filename, uint8_t *rawcart)
{
    return stb_load_raw(filename, rawcart) < 0 ? -1 : port.add();
}

int stb_crt_attach(FILE *fd, uint8_t *rawcart)
{
    // A count of 0 fails too, so an image without packets never registers the I/O device.
    return bankcart_read_packets(fd, rawcart, stb_packet_rule) <= 0 ? -1 : port.add();
}

void stb_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x4000);
    stb_config_init();
}

void stb_config_init(void)
{
    // Address 0 decodes as bank 0 with the ROM on.
    select(0);
}

void stb_detach(void)
{
    port.remove();
}

int stb_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)bank, (uint8_t)enabled},
                             {{cart_roml_banks, 0x4000}});
}

// Version 0.0 had no bank and enabled bytes. HES Turtle Graphics II writes
// a module of this name with another layout: the id of the cartridge
// snapshot picks this reader.
int stb_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t b[2] = {0, 0};
    bool ok = r.open(s, kSnapName, 0, 1) && (r.older(0, 1) || r.bytes(b, 2))
              && r.image(cart_roml_banks, 0x4000);
    // The port is added only after the module has proved good, and bank and enabled are assigned
    // only after both steps succeed.
    if (r.finish(ok && b[0] <= 1 && b[1] <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    bank = b[0];
    enabled = b[1];
    return 0;
}
