// HES Turtle Graphics II: two banks of 8 KiB at $8000. Any access to
// $DE00-$DEFF switches to the second bank until the next reset.
#include "cart/utility/bankcarts.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 76;
constexpr const char *kSnapName = "CARTSTB";
// 0 after a reset, 1 after any I/O access; there is no off state to record.
int bank;

// Records the bank and maps it in one step, so the dump and the snapshot agree with the memory
// map. map(1) passes CMODE_8KGAME with a 1 shifted up by CMODE_BANK_SHIFT.
void map(int which)
{
    bank = which;
    uint8_t mode = (uint8_t)(CMODE_8KGAME | (bank << CMODE_BANK_SHIFT));
    cart_set_main_config(mode, mode, 0);
}

void turtle2_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    // Neither address nor value matters, and repeating the access just maps bank 1 again.
    map(1);
}

uint8_t turtle2_io1_read(uint16_t addr)
{
    (void)addr;
    map(1);
    return 0;
}

io_source_t device = {"HES Turtle Graphics II", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x01, 0,
                      turtle2_io1_store, turtle2_io1_read, bankcart_peek_zero,
                      bankcart_io_dump<turtle2_dump>, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"HES Turtle Graphics II", 1, 0, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int turtle2_dump(void)
{
    monitor_out("bank: %d\n", bank);
    return 0;
}

int turtle2_bin_attach(const char *filename, uint8_t *rawcart)
{
    return stb_load_raw(filename, rawcart) < 0 ? -1 : port.add();
}

int turtle2_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return bankcart_read_packets(fd, rawcart, stb_packet_rule) <= 0 ? -1 : port.add();
}

void turtle2_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x4000);
    turtle2_config_init();
}

void turtle2_config_init(void)
{
    // The I/O handlers only ever pass 1, so this is the call that brings bank 0 back.
    map(0);
}

void turtle2_detach(void)
{
    port.remove();
}

int turtle2_snapshot_write_module(snapshot_t *s)
{
    // One state byte precedes the ROM where Structured BASIC writes two, so the other reader would
    // take the first ROM byte for its enabled flag.
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)bank}, {{cart_roml_banks, 0x4000}});
}

// Structured BASIC writes a module of this name with another layout.
int turtle2_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    uint8_t value = 0;
    bool ok = r.open(s, kSnapName, 0, 1) && r.bytes(&value, 1) && r.image(cart_roml_banks, 0x4000);
    // A bank above 1 is refused before the port is added, and bank changes only once both have
    // succeeded.
    if (r.finish(ok && value <= 1) < 0 || port.add() < 0) {
        return -1;
    }
    bank = value;
    return 0;
}
