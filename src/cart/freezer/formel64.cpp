// Formel 64: 32 KiB of ROM in four 8 KiB banks at $E000-$FFFF in Ultimax
// mode and a 6821 PIA at $DF00-$DF03 (mirrored through I/O-2). Port B picks
// the bank (bits 1-2) and switches the ROM on (any of bits 3-7); port A is
// the computer's side of parallel drive cable 3, each store a strobe to the
// drives. A reset clears port B: the computer's own KERNAL shows until the
// software maps the ROM.
#include <cstring>
#include <vector>

#include "c64/bus/c64bus.h"
#include "c64/memory/mem.h"
#include "cart/core/crt.h"
#include "cart/freezer/formel.h"
#include "cart/core/gamecart_common.h"
#include "cart/core/cart_pia.h"
#include "chips/io/mc6821core.h"

namespace {

constexpr int kId = 56;
constexpr const char *kName = "Formel 64";
constexpr const char *kSnapName = "CARTF64";
constexpr uint32_t kRom = 0x8000;

mc6821_state_t pia;
int rom_on = 1;
bool peeking = false;  // a look at port A leaves the cable alone

uint8_t rom_byte(uint16_t addr)
{
    return cart_romh_banks[(uint32_t)cart_romh_bank * 0x2000 + (addr & 0x1fff)];
}

void store_pa(mc6821_state_t *st)
{
    parallel_cable_cpu_pulse(PARALLEL_CABLE_FORMEL64);
    parallel_cable_cpu_write(PARALLEL_CABLE_FORMEL64, st->data_a);
}

// Reading lets go of the cable first, so the drives' byte shows.
uint8_t read_pa(mc6821_state_t *)
{
    if (!peeking) {
        parallel_cable_cpu_write(PARALLEL_CABLE_FORMEL64, 0xff);
    }
    return parallel_cable_cpu_read(PARALLEL_CABLE_FORMEL64, 0xff);
}

void store_pb(mc6821_state_t *st)
{
    cart_romh_bank = (st->data_b >> 1) & 3;
    rom_on = (st->data_b >> 3) != 0 ? 1 : 0;
}

uint8_t read_pb(mc6821_state_t *)
{
    return 0;
}

void wire_pia(void)
{
    pia.store_pa = store_pa;
    pia.store_pb = store_pb;
    pia.read_pa = read_pa;
    pia.read_pb = read_pb;
}

// RS1 is A1, RS0 is A0.
void io2_store(uint16_t addr, uint8_t value)
{
    cart_pia_store(&pia, addr, value);
}

uint8_t io2_read(uint16_t addr)
{
    return cart_pia_read(&pia, addr);
}

uint8_t io2_peek(uint16_t addr)
{
    peeking = true;
    uint8_t value = cart_pia_peek(&pia, addr);
    peeking = false;
    return value;
}

io_source_t io2 = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store,
                   io2_read, io2_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, nullptr, &io2, kId};
CartPort port = {&entry, &io2};

uint8_t romh_read(uint16_t addr)
{
    return rom_on ? rom_byte(addr) : mem_read_without_cart(addr);
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    *value = addr >= 0xe000 ? rom_byte(addr) : mem_ram[addr];
    return 1;
}

void reset(void)
{
    mc6821_reset(&pia);
}

}  // namespace

const cart_extra_hooks_t formel64_extra_hooks = {
    .roml_read = mem_read_without_cart,
    .romh_read = romh_read,
    .peek_mem = peek_mem,
    .reset = reset};

int formel64_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : port.add();
}

// Exactly four 8 KiB packets.
int formel64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    for (int i = 0; i < 4; i++) {
        if (crt_read_chip_header(&chip, fd) != 0 || chip.bank > 15 || chip.size != 0x2000
            || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) != 0) {
            return -1;
        }
    }
    if (crt_read_chip_header(&chip, fd) == 0) {
        return -1;
    }
    return port.add();
}

void formel64_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_romh_banks, rawcart, kRom);
}

void formel64_config_init(void)
{
    rom_on = 1;
    wire_pia();
    cart_set_main_config(CMODE_RAM, (uint8_t)(CMODE_ULTIMAX | (2 << CMODE_BANK_SHIFT)), 0);
}

void formel64_detach(void)
{
    port.remove();
}

int formel64_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, (uint8_t)rom_on) < 0
        || snapshot_module_write_byte_array(m, cart_romh_banks, kRom) < 0
        || mc6821_snapshot_write_data(&pia, m) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int formel64_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t on = 0;
    std::vector<std::vector<uint8_t>> rom = {std::vector<uint8_t>(kRom)};
    mc6821_state_t chip = pia;
    int bad = cart_read_module_fields(m, &on, 1, rom) < 0 || mc6821_snapshot_read_data(&chip, m) < 0;
    snapshot_module_close(m);
    if (bad || port.add() < 0) {
        return -1;
    }
    memcpy(cart_romh_banks, rom[0].data(), kRom);
    rom_on = on != 0 ? 1 : 0;
    pia = chip;
    wire_pia();
    parallel_cable_cpu_undump(PARALLEL_CABLE_FORMEL64, pia.data_a);
    return 0;
}
