// The Magic Voice's memory map. The machine stays in Ultimax mode and every
// cartridge-space access comes here; each area shows the Magic Voice's ROM,
// is passed on to the cartridge behind it (through the tables of the
// configuration the behind lines and the CPU port give), or shows the machine
// without cartridge. Two 4 KiB windows can show the behind cartridge's ROM.
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/magicvoice.h"
#include "cart/io/magicvoice_internal.h"
#include "framework/machine/machine.h"

namespace magicvoice {

MapInputs inputs;

namespace {

enum Area : uint8_t { kNone, kPass, kOwnLow, kOwnHigh, kBehindRomh };

struct Map {
    Area r8000 = kNone, ra000 = kNone, re000 = kNone;
    bool windows = false;
};

Map map;
// Non-zero while an access is handed to the cartridge behind: the cartridge
// handlers then answer as without the Magic Voice.
int passing = 0;

// The mapping by CB-low, CA, PB5 and PB6.
Map compute(const MapInputs &in)
{
    unsigned int key = (in.cb_low ? 8u : 0u) | (in.ca ? 4u : 0u) | (in.pb5 ? 2u : 0u)
                       | (in.pb6 ? 1u : 0u);
    switch (key) {
        case 0x0: return {kPass, kOwnLow, kPass, true};
        case 0x6: return {kPass, kBehindRomh, kPass, false};
        case 0xa:
        case 0xe: return {kPass, kBehindRomh, kNone, false};
        case 0x7:
        case 0x8:
        case 0xb:
        case 0xf: return {kNone, kOwnLow, kOwnHigh, false};
        default: return {};
    }
}

// The configuration the machine would have with the cartridge behind alone.
unsigned int behind_config(void)
{
    return (unsigned int)(mem_config & 7) | (inputs.behind.exrom ? 8u : 0u)
           | (inputs.behind.game ? 16u : 0u);
}

struct Pass {
    Pass() { passing++; }
    ~Pass() { passing--; }
};

Area area_of(uint16_t addr)
{
    switch (addr >> 12) {
        case 0x8: case 0x9: return map.r8000;
        case 0xa: case 0xb: return map.ra000;
        case 0xe: case 0xf: return map.re000;
        default: return kNone;
    }
}

bool in_window(uint16_t addr)
{
    return map.windows && ((addr >> 12) == 0x3 || (addr >> 12) == 0xb);
}

uint8_t window_read(uint16_t addr)
{
    const uint8_t *banks = inputs.window < 0xa000 ? cart_roml_banks : cart_romh_banks;
    if (banks == nullptr) {
        return mem_read_without_cart(addr);
    }
    return banks[(inputs.window & 0x1fff) | (addr & 0x0fff)];
}

uint8_t own(Area a, uint16_t addr)
{
    return rom[(a == kOwnHigh ? 0x2000u : 0u) | (addr & 0x1fffu)];
}

}  // namespace

void map_update(bool apply)
{
    Map next = compute(inputs);
    bool changed = next.r8000 != map.r8000 || next.ra000 != map.ra000 || next.re000 != map.re000
                   || next.windows != map.windows;
    map = next;
    bool ultimax = export_lines.exrom == 0 && export_lines.game == 1 && export_lines.ultimax_phi1
                   && export_lines.ultimax_phi2;
    if (!apply) {
        export_lines = {0, 1, 1, 1};
    } else if (!ultimax) {
        cart_set_slot0_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
    } else if (changed) {
        // The lines stay; only the fetch windows and the VIC-II's view
        // change. This runs inside the chip's steps too (the sound core
        // runs them), so no alarms are handled here.
        cart_apply_slot0_config();
        if (cart_machine_ready) {
            machine_update_memory_ptrs();
        }
    }
}

}  // namespace magicvoice

using namespace magicvoice;

bool magicvoice_active(void)
{
    return enabled && passing == 0;
}

uint8_t magicvoice_read(uint16_t addr)
{
    if (in_window(addr)) {
        return window_read(addr);
    }
    Area a = area_of(addr);
    switch (a) {
        case kOwnLow:
        case kOwnHigh: return own(a, addr);
        case kPass: {
            Pass p;
            return mem_get_read_tab(behind_config(), addr >> 8)(addr);
        }
        case kBehindRomh: {
            Pass p;
            return cart_romh_read(addr);
        }
        default: return mem_read_without_cart(addr);
    }
}

void magicvoice_store(uint16_t addr, uint8_t value)
{
    Area a = in_window(addr) ? kNone : area_of(addr);
    switch (a) {
        case kOwnLow:
        case kOwnHigh: return;  // ROM
        case kPass:
        case kBehindRomh: {
            Pass p;
            mem_get_store_tab((unsigned int)mem_vbank, behind_config(), addr >> 8)(addr, value);
            return;
        }
        default: mem_store_without_cart(addr, value); return;
    }
}

uint8_t magicvoice_peek(uint16_t addr)
{
    Area a = area_of(addr);
    switch (a) {
        case kOwnLow:
        case kOwnHigh: return own(a, addr);
        case kPass: {
            Pass p;
            return mem_peek_with_config((int)behind_config(), addr, nullptr);
        }
        case kBehindRomh: {
            Pass p;
            return cart_romh_peek(addr);
        }
        default: return mem_peek_with_config(mem_config & 7, addr, nullptr);
    }
}

uint8_t *magicvoice_vic_ptr(uint16_t addr, uint8_t *(*fetch)(uint16_t))
{
    bool behind_ultimax = inputs.behind.game && !inputs.behind.exrom;
    if (!behind_ultimax || map.re000 != kPass) {
        return nullptr;
    }
    Pass p;
    return fetch(addr);
}

void magicvoice_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start,
                              uint32_t *limit)
{
    *base = nullptr;
    *start = 0;
    *limit = 0;
    addr &= 0xffff;
    Area a = area_of((uint16_t)addr);
    if ((a != kOwnLow && a != kOwnHigh) || in_window((uint16_t)addr)) {
        return;  // every fetch through the handlers
    }
    unsigned int first = addr & 0xe000;
    // Indexed by the full address: the pointer lies below the ROM, computed
    // as an integer to stay well defined.
    uintptr_t half = reinterpret_cast<uintptr_t>(rom.data()) + (a == kOwnHigh ? 0x2000u : 0u);
    *base = reinterpret_cast<uint8_t *>(half - first);
    *start = first;
    // With the windows open, $B000-$BFFF is not the ROM's.
    *limit = (first == 0xa000 && map.windows) ? 0xaffd : first + 0x1ffd;
}

void magicvoice_passthrough_changed(const cart_port_lines_t *behind)
{
    inputs.behind = *behind;
    map_update(false);
}
