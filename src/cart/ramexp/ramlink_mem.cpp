// RAMLink in the memory map: its ROM at $8000-$BFFF (DOS mapped) and
// $E000-$FFFF, the machine's lines, and the accesses it passes on to the
// cartridges behind it and to the machine's own memory.
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/ramlink_internal.h"

using ramlink::rl;

namespace {

// Depth of accesses being passed on: the tables of the configuration behind
// RAMLink reach the cartridge handlers again, which must not ask RAMLink.
int passing;

struct Passing {
    Passing() { ++passing; }
    ~Passing() { --passing; }
    Passing(const Passing &) = delete;
    Passing &operator=(const Passing &) = delete;
};

// The CPU port maps RAM at $E000 (HIRAM an output and low).
bool cpu_ram_at_e000(void)
{
    return (mem_config & 2) == 0;
}

// The first capture happens on the first ROM read after an enable.
void capture_once(void)
{
    if (rl.captured) {
        return;
    }
    bool restore = rl.pending_mapping;
    bool io = rl.io_mapped;
    bool dos = rl.dos_mapped;
    bool reu = rl.reu_pass;
    rl.pending_mapping = false;
    ramlink::io_capture();
    ramlink::io_unmap();
    if (restore) {
        if (io) {
            ramlink::io_map();
        }
        rl.dos_mapped = dos;
        rl.reu_pass = reu;
        cart_apply_slot0_config();
    }
}

// $E000-$FFFF with I/O mapped: all but the vectors' pages come from ROM bank
// $8000.
bool io_window(uint16_t addr)
{
    return rl.io_mapped && !(addr >= 0xff00 && addr <= 0xff0f) && addr < 0xfff0;
}

const uint8_t *rom_low(uint16_t addr)
{
    return &rl.rom[rl.rom_offset + (addr & 0x1fff)];
}

void set_window(uint8_t **base, uint32_t *start, uint32_t *limit, const uint8_t *at_start,
                uint32_t from, uint32_t to)
{
    // The base is "buffer minus region start"; keep the arithmetic in integers.
    *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(at_start) - from);
    *start = from;
    *limit = to;
}

}  // namespace

bool ramlink_in_front(void)
{
    return rl.enabled && rl.active && passing == 0;
}

int ramlink_get_mem_config(void)
{
    return rl.in_game * 16 + rl.in_exrom * 8 + (mem_config & 7);
}

void ramlink_set_port_lines(const cart_port_lines_t *lines)
{
    rl.in_exrom = lines->exrom;
    rl.in_game = lines->game;
    rl.active = lines->exrom || !lines->game;
    if (rl.active) {
        export_lines.game = rl.slot0_phi2 & 1;
        export_lines.exrom = (rl.slot0_phi2 & 2) ? 0 : 1;
        export_lines.ultimax_phi1 = (rl.slot0_phi1 & 3) == 3 ? 1 : 0;
        export_lines.ultimax_phi2 = (rl.slot0_phi2 & 3) == 3 ? 1 : 0;
    }
    cart_apply_slot0_config();
}

bool ramlink_roml_read(uint16_t addr, uint8_t *value)
{
    capture_once();
    if (!rl.active || !rl.dos_mapped) {
        return false;
    }
    *value = *rom_low(addr);
    return true;
}

bool ramlink_a000_read(uint16_t addr, uint8_t *value)
{
    capture_once();
    if (!rl.active || !rl.dos_mapped) {
        return false;
    }
    *value = rl.rom[rl.rom_offset + 0x2000 + (addr & 0x1fff)];
    return true;
}

bool ramlink_romh_read(uint16_t addr, uint8_t *value)
{
    capture_once();
    if (!rl.active) {
        return false;
    }
    if (io_window(addr)) {
        *value = rl.rom[0x8000 + (addr & 0x1fff)];
        return true;
    }
    if (cpu_ram_at_e000()) {
        return false;
    }
    *value = rl.rom[0xa000 + (addr & 0x1fff)];
    return true;
}

bool ramlink_peek_mem(uint16_t addr, uint8_t *value)
{
    if (!rl.active) {
        return false;
    }
    if (addr >= 0x8000 && addr <= 0xbfff) {
        if (!rl.dos_mapped) {
            return false;
        }
        *value = rl.rom[rl.rom_offset + (addr & 0x3fff)];
        return true;
    }
    if (addr >= 0xe000) {
        if (io_window(addr)) {
            *value = rl.rom[addr & 0x9fff];
            return true;
        }
        if (cpu_ram_at_e000()) {
            return false;
        }
        *value = rl.rom[addr & 0xbfff];
        return true;
    }
    return false;
}

bool ramlink_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    if (!rl.active) {
        return false;
    }
    if (!rl.captured) {
        // Before the first capture every fetch goes through the read hooks.
        *base = nullptr;
        *start = *limit = 0;
        return true;
    }
    if (addr >= 0x8000 && addr <= 0xbfff) {
        if (!rl.dos_mapped) {
            return false;
        }
        uint32_t from = addr < 0xa000 ? 0x8000 : 0xa000;
        set_window(base, start, limit, &rl.rom[rl.rom_offset + (from - 0x8000)], from,
                   from + 0x1ffd);
        return true;
    }
    if (addr < 0xe000) {
        return false;
    }
    if (rl.io_mapped) {
        if (io_window((uint16_t)addr)) {
            uint32_t from = addr < 0xff00 ? 0xe000 : 0xff10;
            uint32_t to = addr < 0xff00 ? 0xfefd : 0xffed;
            set_window(base, start, limit, &rl.rom[0x8000 + (from & 0x1fff)], from, to);
        } else {
            // The vectors' pages: through the read hooks, the window of the
            // page around them would show the other bank.
            *base = nullptr;
            *start = *limit = 0;
        }
        return true;
    }
    if (cpu_ram_at_e000()) {
        return false;
    }
    set_window(base, start, limit, &rl.rom[0xa000], 0xe000, 0xfffd);
    return true;
}

/* ------------------------------------------------------------------------ */
/* What RAMLink passes on */

uint8_t ramlink_behind_read(uint16_t addr)
{
    Passing p;
    return mem_get_read_tab((unsigned int)ramlink_get_mem_config(), addr >> 8)(addr);
}

void ramlink_behind_store(uint16_t addr, uint8_t value)
{
    Passing p;
    mem_get_store_tab((unsigned int)mem_vbank, (unsigned int)ramlink_get_mem_config(),
                      addr >> 8)(addr, value);
}

uint8_t ramlink_behind_peek(uint16_t addr)
{
    Passing p;
    return mem_peek_with_config(ramlink_get_mem_config(), addr, nullptr);
}

void ramlink_behind_translate(unsigned int addr, uint8_t **base, uint32_t *start,
                              uint32_t *limit)
{
    Passing p;
    unsigned int config = (unsigned int)ramlink_get_mem_config();
    unsigned int page = (addr >> 8) & 0xff;
    uint8_t *b = mem_get_read_base_tab(config, page);
    uint32_t from = 0;
    uint32_t to = 0;
    if (b != nullptr) {
        uint32_t word = mem_get_read_limit_tab(config, page);
        from = word >> 16;
        to = word & 0xffff;
    } else {
        cart_mmu_translate(addr, &b, &from, &to);
    }
    // The window must not reach into an area RAMLink answers itself.
    static const uint32_t areas[][2] = {
        {0x0000, 0x7fff}, {0x8000, 0x9fff}, {0xa000, 0xbfff}, {0xc000, 0xdfff}, {0xe000, 0xffff}};
    for (const auto &area : areas) {
        if (addr >= area[0] && addr <= area[1]) {
            from = from > area[0] ? from : area[0];
            to = to < area[1] - 2 ? to : area[1] - 2;
        }
    }
    if (b == nullptr || from > to || addr < from || addr > to || (addr >= 0xe000 && rl.io_mapped)) {
        *base = nullptr;
        *start = *limit = 0;
        return;
    }
    *base = b;
    *start = from;
    *limit = to;
}
