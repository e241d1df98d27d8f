// The expansion-port lines of the main slot and their combination into the
// machine's lines, and the memory handlers of cartridge space: each access goes
// to the main-slot cartridge by id and falls back to RAM, to the machine's map
// without cartridge or to the VIC-II's open bus.
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/dqbb.h"
#include "cart/freezer/expert.h"
#include "cart/freezer/isepic.h"
#include "cart/utility/ieee488.h"
#include "cart/ramexp/ieeeflash64.h"
#include "cart/flash/mmc64.h"
#include "cart/ramexp/ltkernal.h"
#include "cart/io/magicvoice.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/rexramfloppy.h"
#include "cart/io/rrnetmk3.h"
#include "cart/game/ocean.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/machine.h"
#include "video/vicii/vicii.h"

// In these line sets 1 means the cartridge pulls the line, which is active low on the port. An 8k
// game is therefore exrom 1 and game 0, and no cartridge at all is 0 and 0.
cart_port_lines_t cart_main_lines;
cart_port_lines_t cart_slot1_lines;
// The OR of slot 1 and the main slot, kept even when slot 0 overrides it in export_lines.
cart_port_lines_t cart_combined_lines;
cart_port_lines_t cart_slot0_lines;
// Bank numbers for ROML and ROMH. cart_set_main_config sets both to the same value; the two bank
// setters further down can then move them apart.
int cart_roml_bank;
int cart_romh_bank;
// Follows CMODE_EXPORT_RAM of the last cart_set_main_config call; configuring slot 0 or slot 1
// leaves it alone.
int cart_export_ram_enabled;

namespace {

constexpr int CARTRIDGE_ZAXXON = 18;
constexpr int CARTRIDGE_EXOS = 44;
constexpr int CARTRIDGE_MAX_BASIC = 61;
constexpr int CARTRIDGE_MULTIMAX = 70;
constexpr int CARTRIDGE_PAGEFOX = 53;
constexpr int CARTRIDGE_PROFIDOS = 84;
constexpr int CARTRIDGE_PARTNER64 = 78;

// The VIC-II's Ultimax fetches of $1000-$1FFF: one byte slot per address and
// the pointer last handed out for it.
struct UltimaxCache {
    uint8_t bytes[0x1000];
    // Points into bytes at the same index where the cartridge drives the fetch, and is null where
    // RAM shows through.
    uint8_t *ptr[0x1000];
    // False at start-up, since the caches have static storage, so the first fetch in each phase
    // fills the whole window.
    bool valid;
    // Value of the phase's export line when the window was last filled.
    uint8_t line;
};
UltimaxCache cache_phi1;
UltimaxCache cache_phi2;

void check_ultimax_caches(void)
{
    if (cache_phi1.line != export_lines.ultimax_phi1) {
        cache_phi1.valid = false;
    }
    if (cache_phi2.line != export_lines.ultimax_phi2) {
        cache_phi2.valid = false;
    }
}

// On the C64 a CPU read that nothing answers picks up the byte the VIC-II left on the bus in the
// preceding phase, so the result changes with what is being displayed.
uint8_t open_bus(void)
{
    return vicii_read_phi1();
}

}  // namespace

// Settles export_lines after a slot changed. The pulled lines of slot 1 and the main slot are
// ORed, as on a shared wire: one slot with exrom 1, game 0 and another with exrom 0, game 1 give 1
// and 1, the 16k setting. Slot 0 then has the last word, with RAMLink, Magic Voice and IEEE-488
// tried in that order before a plain slot-0 cartridge. The memory map itself is not rebuilt here;
// callers do that through the apply functions.
void cart_combine_port_lines(void)
{
    cart_port_lines_t c = {0, 0, 0, 0};
    auto add = [&c](const cart_port_lines_t &l) {
        c.exrom |= l.exrom;
        c.game |= l.game;
        c.ultimax_phi1 |= l.ultimax_phi1;
        c.ultimax_phi2 |= l.ultimax_phi2;
    };
    // Lines of an empty slot are skipped, so values left over from a detached cartridge cannot
    // leak into the result.
    if (cart_get_slot1_id() != CARTRIDGE_NONE) {
        add(cart_slot1_lines);
    }
    if (cart_main_id != CARTRIDGE_NONE) {
        add(cart_main_lines);
    }
    cart_combined_lines = c;
    // export_lines gets the combination before the hook runs, so that anything the hook writes to
    // it stands.
    if (ramlink_cart_enabled()) {
        export_lines = c;
        ramlink_set_port_lines(&c);
    } else if (magicvoice_cart_enabled()) {
        // a pass-through cartridge in slot 0 decides the machine's lines itself
        export_lines = c;
        magicvoice_passthrough_changed(&c);
    } else if (ieee488_cart_enabled()) {
        // Here export_lines is not written first: what the machine sees in this branch is left to
        // the IEEE-488 code.
        ieee488_passthrough_lines(&c);
    } else {
        export_lines = cart_get_slot0_id() != CARTRIDGE_NONE ? cart_slot0_lines : c;
    }
    // Tested apart from the chain above, because the MMC64 is told whichever branch ran, and only
    // after that branch has finished with the lines.
    if (mmc64_cart_enabled()) {
        mmc64_passthrough_changed();
    }
}

// Until this is set, configuration changes record the lines and drop the fetch caches but do not
// signal the PLA.
bool cart_tables_ready = false;

void cart_apply_main_config(void)
{
    if (cart_tables_ready) {
        mem_pla_config_changed();
    }
    check_ultimax_caches();
    // The VIC-II keeps the returned pointers as bases of the whole window,
    // so a bank switch must refill every byte, not only the one asked for.
    cart_clear_ultimax_caches();
}

// Decodes a mode into the main slot's lines. Bit 0 is game and bit 1 is exrom inverted, so mode 0
// gives exrom 1, game 0 (8k), 1 gives 1, 1 (16k), 2 gives 0, 0 (off) and 3 gives 0, 1 (Ultimax).
// The bits from CMODE_BANK_SHIFT up carry the bank. The lines must be combined before the map is
// applied, since the map follows export_lines.
void cart_set_main_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags)
{
    // Pending alarms are handled before any line changes, so they still meet the old
    // configuration. A store counts as one write cycle plus maincpu_rmw_active, because
    // read-modify-write instructions write twice. Before the machine is ready there is nothing to
    // catch up with.
    if (cart_machine_ready) {
        machine_handle_pending_alarms((flags & CMODE_WRITE) ? maincpu_rmw_active + 1 : 0);
    }
    cart_main_lines.game = phi2_mode & 1;
    cart_main_lines.exrom = (phi2_mode & 2) ? 0 : 1;
    // Six bits, so banks 0 to 63; a larger number wraps, 65 becoming bank 1. A cartridge that
    // needs different ROML and ROMH banks must call the bank setters after this function, as each
    // call here overwrites both.
    cart_roml_bank = cart_romh_bank = (phi2_mode >> CMODE_BANK_SHIFT) & 0x3f;
    cart_main_lines.ultimax_phi1 = (phi1_mode & 3) == 3 ? 1 : 0;
    cart_export_ram_enabled = (flags & CMODE_EXPORT_RAM) ? 1 : 0;
    // CMODE_PHI2_RAM clears this flag alone: game and exrom still describe Ultimax, while the phi2
    // fetches are not marked as such.
    cart_main_lines.ultimax_phi2 = ((phi2_mode & 3) == 3 && !(flags & CMODE_PHI2_RAM)) ? 1 : 0;
    cart_combine_port_lines();
    cart_apply_main_config();
    // Release comes before assert, so a call with both flags ends with the NMI asserted.
    if (flags & CMODE_RELEASE_FREEZE) {
        cart_nmi_release();
    }
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
    // The freeze NMI is raised last, once the lines, the map and the memory pointers all describe
    // the new configuration that the NMI handler will run in.
    if (flags & CMODE_TRIGGER_FREEZE_NMI_ONLY) {
        cart_nmi_assert();
    }
}

// Same decoding and order of steps as cart_set_main_config, but the bank numbers and the export
// RAM flag are left alone, as they belong to the main slot.
void cart_set_slot1_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags)
{
    if (cart_machine_ready) {
        machine_handle_pending_alarms((flags & CMODE_WRITE) ? maincpu_rmw_active + 1 : 0);
    }
    cart_slot1_lines.game = phi2_mode & 1;
    cart_slot1_lines.exrom = (phi2_mode & 2) ? 0 : 1;
    cart_slot1_lines.ultimax_phi1 = (phi1_mode & 3) == 3 ? 1 : 0;
    cart_slot1_lines.ultimax_phi2 = ((phi2_mode & 3) == 3 && !(flags & CMODE_PHI2_RAM)) ? 1 : 0;
    cart_combine_port_lines();
    cart_apply_slot1_config();
    if (flags & CMODE_RELEASE_FREEZE) {
        cart_nmi_release();
    }
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
    if (flags & CMODE_TRIGGER_FREEZE_NMI_ONLY) {
        cart_nmi_assert();
    }
}

// Slot 0 overrides the combination: the machine's lines are written directly
// and the NMI is left alone.
void cart_set_slot0_config(uint8_t phi1_mode, uint8_t phi2_mode, unsigned int flags)
{
    if (cart_machine_ready) {
        machine_handle_pending_alarms((flags & CMODE_WRITE) ? maincpu_rmw_active + 1 : 0);
    }
    cart_slot0_lines.game = phi2_mode & 1;
    cart_slot0_lines.exrom = (phi2_mode & 2) ? 0 : 1;
    cart_slot0_lines.ultimax_phi1 = (phi1_mode & 3) == 3 ? 1 : 0;
    cart_slot0_lines.ultimax_phi2 = (phi2_mode & 3) == 3 ? 1 : 0;
    // Written without going through cart_combine_port_lines, so cart_combined_lines keeps the
    // value of the slots behind. Of the flags, only CMODE_WRITE has an effect in this function.
    export_lines = cart_slot0_lines;
    cart_apply_slot0_config();
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
}

// Slot 1 and slot 0 need the same work as the main slot: the map and the fetch caches depend on
// the exported lines, not on which slot changed them.
void cart_apply_slot1_config(void)
{
    cart_apply_main_config();
}

void cart_apply_slot0_config(void)
{
    cart_apply_main_config();
}

namespace {

// Reduces any nonzero value to 1, then recombines. It does not call cart_apply_main_config, so a
// caller that needs the PLA map and the fetch caches to follow has to apply the configuration
// itself.
void set_line(uint8_t &line, uint8_t value)
{
    line = value ? 1 : 0;
    cart_combine_port_lines();
}

}  // namespace

void cart_set_main_exrom(uint8_t value)
{
    set_line(cart_main_lines.exrom, value);
}

void cart_set_main_game(uint8_t value)
{
    set_line(cart_main_lines.game, value);
}

void cart_set_main_ultimax_phi1(uint8_t value)
{
    set_line(cart_main_lines.ultimax_phi1, value);
}

void cart_set_main_ultimax_phi2(uint8_t value)
{
    set_line(cart_main_lines.ultimax_phi2, value);
}

void cart_set_slot1_exrom(uint8_t value)
{
    set_line(cart_slot1_lines.exrom, value);
}

void cart_set_slot1_game(uint8_t value)
{
    set_line(cart_slot1_lines.game, value);
}

// Stored in both places: export_lines makes the change visible now, cart_slot0_lines lets the next
// cart_combine_port_lines reproduce it. The Ultimax flags are not derived again from the new
// value.
void cart_set_slot0_exrom(uint8_t value)
{
    export_lines.exrom = cart_slot0_lines.exrom = value ? 1 : 0;
}

void cart_set_slot0_game(uint8_t value)
{
    export_lines.game = cart_slot0_lines.game = value ? 1 : 0;
}

void cart_set_main_roml_bank(int bank)
{
    cart_roml_bank = bank;
}

void cart_set_main_romh_bank(int bank)
{
    cart_romh_bank = bank;
}

// Only marks the windows stale. Pointers already handed out stay valid, because the byte arrays
// are static; the next fetch in each phase refills them in place.
void cart_clear_ultimax_caches(void)
{
    cache_phi1.valid = false;
    cache_phi2.valid = false;
}

// Looks only at the low two bits, so a mode that still carries bank bits gives the same text. The
// strings are static and must not be freed.
const char *cart_config_string(uint8_t mode)
{
    static const char *const names[4] = {"8k game", "16k game", "Off", "Ultimax"};
    return names[mode & 3];
}

/* ------------------------------------------------------------------------ */
/* ROML and ROMH */

static uint8_t cart_roml_read_main(uint16_t addr)
{
    switch (cart_main_id) {
        case CARTRIDGE_NONE:
            return open_bus();
        case CARTRIDGE_ZAXXON:
            return zaxxon_roml_read(addr);
        case CARTRIDGE_EXOS:
        case CARTRIDGE_PROFIDOS:
            // These two have nothing at ROML, so the read shows what the machine would have there
            // without a cartridge.
            return mem_read_without_cart(addr);
        case CARTRIDGE_MULTIMAX:
            return multimax_roml_read(addr);
        case CARTRIDGE_PAGEFOX:
            return pagefox_roml_read(addr);
        case CARTRIDGE_REX_RAMFLOPPY:
            return rexramfloppy_roml_read(addr);
        case CARTRIDGE_LT_KERNAL:
            return ltkernal_roml_read(addr);
        case CARTRIDGE_RRNETMK3:
            return rrnetmk3_roml_read(addr);
        default: {
            const cart_extra_hooks_t *x = cart_main_extra();
            // Both the hook table and the single hook may be missing; either way the generic ROML
            // image answers.
            return (x != nullptr && x->roml_read != nullptr) ? x->roml_read(addr) : generic_roml_read(addr);
        }
    }
}

// ROMH as the CPU reads it, or, with peek set, as the monitor sees it; EXOS,
// Profi-DOS and Pagefox answer the two differently.
static uint8_t cart_romh_main(uint16_t addr, bool peek)
{
    switch (cart_main_id) {
        case CARTRIDGE_NONE:
            return open_bus();
        case CARTRIDGE_OCEAN:
            return ocean_romh_read(addr);
        case CARTRIDGE_EXOS:
            return peek ? exos_romh_peek(addr) : mem_ram_read(addr);
        case CARTRIDGE_PROFIDOS:
            return peek ? profidos_romh_read(addr) : mem_ram_read(addr);
        case CARTRIDGE_MULTIMAX:
            return multimax_romh_read(addr);
        case CARTRIDGE_PAGEFOX:
            return peek ? generic_romh_read(addr) : pagefox_romh_read(addr);
        case CARTRIDGE_LT_KERNAL:
            return ltkernal_romh_read(addr);
        default: {
            const cart_extra_hooks_t *x = cart_main_extra();
            // Without a romh_peek hook a peek falls through to romh_read. A cartridge whose ROMH
            // read changes its state therefore needs romh_peek, or the monitor and the VIC-II
            // window fill would trigger that change.
            if (peek && x != nullptr && x->romh_peek != nullptr) {
                return x->romh_peek(addr);
            }
            return (x != nullptr && x->romh_read != nullptr) ? x->romh_read(addr) : generic_romh_read(addr);
        }
    }
}

// The main ids whose Ultimax mode leaves the machine's own map showing in an
// area they do not serve (most use the mode only to replace the KERNAL), by
// area and direction; every other id without a handler of its own leaves the
// area open (reads see the open bus, stores are lost). The slot-0 IEEE Flash!
// 64 (75) is asked before the main slot.
namespace ultimax_shows {
// These lists are consulted after the cartridge's own hook, so an entry has no effect in an area
// for which the id has one. 44, 78 and 84 are CARTRIDGE_EXOS, CARTRIDGE_PARTNER64 and
// CARTRIDGE_PROFIDOS from above.
constexpr int read_1000[] = {14, 29, 31, 42, 44, 54, 56, 60, 62, 72, 75, 78, 84};
constexpr int store_1000[] = {14, 29, 31, 42, 44, 54, 56, 60, 62, 72, 78, 84};
// Reads and stores are listed apart because they can differ. Id 60 is here but not in store_a000,
// so by the lists its reads show the machine's map and its stores are lost; for id 29 it is the
// other way round. 78 is in neither, having its own $A000 handlers.
constexpr int read_a000[] = {14, 31, 34, 42, 44, 56, 60, 62, 72, 84};
constexpr int store_a000[] = {14, 29, 31, 34, 42, 44, 56, 62, 72, 84};
constexpr int read_c000[] = {14, 29, 31, 34, 42, 44, 54, 56, 60, 62, 72, 75, 78, 84};
constexpr int store_c000[] = {14, 29, 31, 34, 42, 44, 54, 56, 62, 72, 78, 84};
// $D000-$DFFF: the machine's map instead of the I/O area.
constexpr int io[] = {14, 29, 31, 34, 44, 47, 54, 56, 62, 72, 84};
// The Final Cartridge Plus (29) lets ROML stores reach RAM, the Formel 64
// (56) ROMH stores.
constexpr int store_roml[] = {14, 29, 31, 34, 42, 44, 56, 62, 84};
// $E000-$FFFF: the RAM underneath.
constexpr int store_romh[] = {14, 29, 31, 44, 47, 56, 62, 84};
}  // namespace ultimax_shows

// The array length is deduced, so ids can be added to a list without keeping a count in step.
template <size_t N>
static bool main_id_in(const int (&ids)[N])
{
    for (int id : ids) {
        if (cart_main_id == id) {
            return true;
        }
    }
    return false;
}

// The slot cartridges before the main slot in the Ultimax areas: with the
// IEEE Flash! 64 or the Expert enabled the machine's map shows.
static bool slot_shows_machine(void)
{
    return ieeeflash64_cart_enabled() || expert_cart_enabled();
}

// Slot 0's RAMLink, while it holds the machine in ultimax, answers or passes
// the access to the configuration behind it.
#define RAMLINK_READ(hook, addr)                                                     \
    if (ramlink_in_front()) {                                                        \
        uint8_t byte;                                                                \
        return hook(addr, &byte) ? byte : ramlink_behind_read(addr);                 \
    }
// For areas where RAMLink has nothing of its own to answer with. Like its neighbours, the macro
// returns from the function that uses it, so the code after it runs only while RAMLink is not in
// front.
#define RAMLINK_PASS_READ(addr)                                                      \
    if (ramlink_in_front()) {                                                        \
        return ramlink_behind_read(addr);                                            \
    }
// Returns without a value, so it fits only handlers that return void.
#define RAMLINK_PASS_STORE(addr, value)                                              \
    if (ramlink_in_front()) {                                                        \
        ramlink_behind_store(addr, value);                                           \
        return;                                                                      \
    }

// The handlers below ask the slot-0 and slot-1 cartridges before the main
// slot. Each lists its export entry while it is enabled (it adds the entry
// before it is enabled and takes it away after), so while none of these ids
// is listed none of them needs asking: the main slot answers at once. A
// cartridge asked in the chains below must be in one of the slot orders.
static bool is_front_id(int id)
{
    for (int front : cart_slot0_order) {
        if (id == front) {
            return true;
        }
    }
    for (int front : cart_slot1_order) {
        if (id == front) {
            return true;
        }
    }
    return false;
}

// Tells whether any cartridge ahead of the main slot is listed. The export list is walked only
// when its generation number has moved, which keeps the usual cost of a memory read to one
// comparison. This relies on the number changing with each entry added or removed. The store
// handlers do not use this shortcut and go through their chains each time.
static bool front_listed(void)
{
    // Chosen to differ from a generation counted up from a small number, so the first call walks
    // the list. Should they ever match, listed is true and the full chain is asked, which is
    // slower but gives the same answer.
    static uint64_t seen = ~0ull;
    static bool listed = true;
    if (seen != export_list_generation) {
        seen = export_list_generation;
        listed = false;
        for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
            listed = listed || is_front_id(e->device->cart_id);
        }
    }
    return listed;
}

// Slot 0 is asked first, then slot 1 (RamCart, then the DQBB).
uint8_t cart_roml_read(uint16_t addr)
{
    if (!front_listed()) {
        return cart_roml_read_main(addr);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    uint8_t bios = 0;
    // Hooks that return a flag, here and for IEEE-488 below, may decline, and the read moves on to
    // the next cartridge. Those without a flag, such as the Expert or the RamCart, end the chain
    // whenever they are enabled.
    if (mmc64_cart_enabled() && mmc64_roml_read(addr, &bios)) {
        return bios;
    }
    // Ends the chain with the machine's own map, so slot 1 and the main slot are not reached while
    // this cartridge is enabled.
    if (ieeeflash64_cart_enabled()) {
        return mem_read_without_cart(addr);
    }
    if (uint8_t v; ieee488_cart_enabled() && ieee488_roml_read(addr, &v)) {
        return v;
    }
    RAMLINK_READ(ramlink_roml_read, addr)
    if (isepic_active()) {
        return isepic_page_read(addr);
    }
    if (expert_cart_enabled()) {
        return expert_roml_read(addr);
    }
    if (ramcart_cart_enabled()) {
        return ramcart_roml_read(addr);
    }
    if (dqbb_cart_enabled()) {
        return dqbb_roml_read(addr);
    }
    return cart_roml_read_main(addr);
}

// RAM mapped at $8000 while a cartridge is present: the Expert and the
// cartridges with RAM of their own there see the stores too.
void cart_roml_ram_store(uint16_t addr, uint8_t value)
{
    // The Expert does not consume the store here; it continues to the main slot and to RAM. When
    // the call comes from cart_roml_store this branch is never taken, since the Expert has already
    // ended that path.
    if (expert_cart_enabled()) {
        expert_roml_store(addr, value);
    }
    // After pagefox_ram_watch the byte still goes to RAM. A roml_ram_watch hook that returns true
    // has taken the store, and RAM is left untouched.
    if (cart_main_id == CARTRIDGE_PAGEFOX) {
        pagefox_ram_watch(addr, value);
    } else if (const cart_extra_hooks_t *x = cart_main_extra();
               x != nullptr && x->roml_ram_watch && x->roml_ram_watch(addr, value)) {
        return;
    }
    mem_ram_store(addr, value);
}

// Stores to ROML outside Ultimax mode. Magic Voice, the DQBB, the Expert and the REX RAM-Floppy
// take the store completely; the RR-Net MK3 and the roml_store hooks may return false, and the
// byte then falls through to the RAM beneath the ROM.
void cart_roml_store(uint16_t addr, uint8_t value)
{
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    if (dqbb_cart_enabled()) {
        dqbb_roml_store(addr, value);
        return;
    }
    if (expert_cart_enabled()) {
        expert_roml_store(addr, value);
        return;
    }
    if (cart_main_id == CARTRIDGE_REX_RAMFLOPPY) {
        rexramfloppy_roml_store(addr, value);
        return;
    }
    if (cart_main_id == CARTRIDGE_RRNETMK3 && rrnetmk3_roml_store(addr, value)) {
        return;
    }
    if (const cart_extra_hooks_t *x = cart_main_extra();
        x != nullptr && x->roml_store && x->roml_store(addr, value)) {
        return;
    }
    cart_roml_ram_store(addr, value);
}

uint8_t cart_romh_read(uint16_t addr)
{
    if (!front_listed()) {
        return cart_romh_main(addr, false);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    if (ieeeflash64_cart_enabled()) {
        return mem_read_without_cart(addr);
    }
    RAMLINK_READ(ramlink_romh_read, addr)
    if (isepic_active()) {
        return isepic_romh_read(addr);
    }
    if (expert_cart_enabled()) {
        return expert_romh_read(addr);
    }
    if (dqbb_cart_enabled()) {
        return dqbb_romh_read(addr);
    }
    return cart_romh_main(addr, false);
}

// Must keep the same order of cartridges as cart_romh_read. Only the main slot is asked
// differently, with peek set; the slots ahead of it answer through the same handlers as for the
// CPU.
uint8_t cart_romh_peek(uint16_t addr)
{
    if (!front_listed()) {
        return cart_romh_main(addr, true);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    if (ieeeflash64_cart_enabled()) {
        return mem_read_without_cart(addr);
    }
    RAMLINK_READ(ramlink_romh_read, addr)
    if (isepic_active()) {
        return isepic_romh_read(addr);
    }
    if (expert_cart_enabled()) {
        return expert_romh_read(addr);
    }
    if (dqbb_cart_enabled()) {
        return dqbb_romh_read(addr);
    }
    return cart_romh_main(addr, true);
}

void cart_romh_store(uint16_t addr, uint8_t value)
{
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    if (dqbb_cart_enabled()) {
        dqbb_romh_store(addr, value);
        return;
    }
    // No return here: the store goes on to the hook or to RAM after the watch.
    if (cart_main_id == CARTRIDGE_PAGEFOX) {
        pagefox_ram_watch(addr, value);
    }
    // This hook cannot decline. It replaces the RAM store, so a cartridge that wants the byte in
    // RAM as well has to write it there itself.
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->romh_store) {
        x->romh_store(addr, value);
        return;
    }
    mem_store_all_ram(addr, value);
}

void cart_romh_ram_store(uint16_t addr, uint8_t value)
{
    if (cart_main_id == CARTRIDGE_PAGEFOX) {
        pagefox_ram_watch(addr, value);
    }
    mem_ram_store(addr, value);
}

// In Ultimax mode there is no general fallback to RAM: a store that no cartridge takes is dropped
// unless the main id is in store_roml. mmc64_roml_store can decline by returning false; the other
// slot cartridges end the chain.
void cart_ultimax_roml_store(uint16_t addr, uint8_t value)
{
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    if (mmc64_cart_enabled() && mmc64_roml_store(addr, value)) {
        return;
    }
    if (ieeeflash64_cart_enabled()) {
        mem_store_without_cart(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (isepic_active()) {
        isepic_page_store(addr, value);
        return;
    }
    if (expert_cart_enabled()) {
        expert_roml_store(addr, value);
        return;
    }
    if (ramcart_cart_enabled()) {
        ramcart_roml_store(addr, value);
        return;
    }
    if (cart_main_id == CARTRIDGE_LT_KERNAL) {
        ltkernal_roml_store(addr, value);
    } else if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_roml_store) {
        x->ultimax_roml_store(addr, value);
    } else if (main_id_in(ultimax_shows::store_roml)) {
        mem_store_without_cart(addr, value);
    }
}

// Where the machine shows through, the store goes straight to RAM, because on a C64 writes to
// $E000-$FFFF land in the RAM under the KERNAL whatever is banked in for reading.
void cart_ultimax_romh_store(uint16_t addr, uint8_t value)
{
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (isepic_active()) {
        isepic_romh_store(addr, value);
    } else if (ieeeflash64_cart_enabled()) {
        mem_ram_store(addr, value);
    } else if (cart_main_id == CARTRIDGE_LT_KERNAL) {
        ltkernal_romh_store(addr, value);
    } else if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_romh_store) {
        x->ultimax_romh_store(addr, value);
    } else if (main_id_in(ultimax_shows::store_romh)) {
        mem_ram_store(addr, value);
    }
}

/* ------------------------------------------------------------------------ */
/* The areas an Ultimax cartridge leaves unmapped: open bus for reads, stores
   go nowhere, $D000-$DFFF is the I/O area. */

uint8_t cart_ultimax_0800_read(uint16_t addr)
{
    RAMLINK_PASS_READ(addr)
    switch (cart_main_id) {
        case CARTRIDGE_MAX_BASIC:
            return maxbasic_0800_read(addr);
        case CARTRIDGE_MULTIMAX:
            return multimax_0800_read(addr);
        default:
            return open_bus();
    }
}

void cart_ultimax_0800_store(uint16_t addr, uint8_t value)
{
    RAMLINK_PASS_STORE(addr, value)
    if (cart_main_id == CARTRIDGE_MAX_BASIC) {
        maxbasic_0800_store(addr, value);
    } else if (cart_main_id == CARTRIDGE_MULTIMAX) {
        multimax_0800_store(addr, value);
    }
}

// The ISEPIC is asked before Magic Voice in this area and in those at $A000 and $C000, while the
// ROML and ROMH handlers ask Magic Voice first.
uint8_t cart_ultimax_1000_7fff_read(uint16_t addr)
{
    if (isepic_active()) {
        return isepic_page_read(addr);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    RAMLINK_PASS_READ(addr)
    if (slot_shows_machine()) {
        return mem_read_without_cart(addr);
    }
    // The hook settles the read by itself; it has no way to decline and fall back to the list
    // below.
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_1000_7fff_read) {
        return x->ultimax_1000_7fff_read(addr);
    }
    return main_id_in(ultimax_shows::read_1000) ? mem_read_without_cart(addr) : open_bus();
}

void cart_ultimax_1000_7fff_store(uint16_t addr, uint8_t value)
{
    if (isepic_active()) {
        isepic_page_store(addr, value);
        return;
    }
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (slot_shows_machine()) {
        mem_store_without_cart(addr, value);
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_1000_7fff_store) {
        x->ultimax_1000_7fff_store(addr, value);
    } else if (main_id_in(ultimax_shows::store_1000)) {
        mem_store_without_cart(addr, value);
    }
}

uint8_t cart_ultimax_a000_bfff_read(uint16_t addr)
{
    if (isepic_active()) {
        return isepic_page_read(addr);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    // The one area left open by Ultimax where RAMLink may answer a read itself; in the others it
    // passes reads straight to the configuration behind it. Stores to this area are passed on too.
    RAMLINK_READ(ramlink_a000_read, addr)
    if (slot_shows_machine()) {
        return mem_read_without_cart(addr);
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_a000_bfff_read) {
        return x->ultimax_a000_bfff_read(addr);
    }
    // Served by its own functions, which is why id 78 is missing from read_a000 and store_a000.
    if (cart_main_id == CARTRIDGE_PARTNER64) {
        return partner64_a000_read(addr);
    }
    return main_id_in(ultimax_shows::read_a000) ? mem_read_without_cart(addr) : open_bus();
}

void cart_ultimax_a000_bfff_store(uint16_t addr, uint8_t value)
{
    if (isepic_active()) {
        isepic_page_store(addr, value);
        return;
    }
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (slot_shows_machine()) {
        mem_store_without_cart(addr, value);
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_a000_bfff_store) {
        x->ultimax_a000_bfff_store(addr, value);
    } else if (cart_main_id == CARTRIDGE_PARTNER64) {
        partner64_a000_store(addr, value);
    } else if (main_id_in(ultimax_shows::store_a000)) {
        mem_store_without_cart(addr, value);
    }
}

uint8_t cart_ultimax_c000_cfff_read(uint16_t addr)
{
    if (isepic_active()) {
        return isepic_page_read(addr);
    }
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    RAMLINK_PASS_READ(addr)
    if (slot_shows_machine()) {
        return mem_read_without_cart(addr);
    }
    // Only a hook or the list can make something other than the open bus appear here; no main
    // cartridge is named directly for this area.
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_c000_cfff_read) {
        return x->ultimax_c000_cfff_read(addr);
    }
    return main_id_in(ultimax_shows::read_c000) ? mem_read_without_cart(addr) : open_bus();
}

void cart_ultimax_c000_cfff_store(uint16_t addr, uint8_t value)
{
    if (isepic_active()) {
        isepic_page_store(addr, value);
        return;
    }
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (slot_shows_machine()) {
        mem_store_without_cart(addr, value);
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_c000_cfff_store) {
        x->ultimax_c000_cfff_store(addr, value);
    } else if (main_id_in(ultimax_shows::store_c000)) {
        mem_store_without_cart(addr, value);
    }
}

// The ISEPIC and the main slot's hooks are not asked here. The choice is between plain I/O and the
// machine's map, which differ when the CPU port has banked I/O out: an id in the io list then
// reads the RAM or character ROM selected at $D000, another id still reads the I/O chips.
uint8_t cart_ultimax_d000_dfff_read(uint16_t addr)
{
    if (magicvoice_active()) {
        return magicvoice_read(addr);
    }
    RAMLINK_PASS_READ(addr)
    return (slot_shows_machine() || main_id_in(ultimax_shows::io)) ? mem_read_without_cart(addr)
                                                                    : mem_io_read(addr);
}

void cart_ultimax_d000_dfff_store(uint16_t addr, uint8_t value)
{
    if (magicvoice_active()) {
        magicvoice_store(addr, value);
        return;
    }
    RAMLINK_PASS_STORE(addr, value)
    if (slot_shows_machine() || main_id_in(ultimax_shows::io)) {
        mem_store_without_cart(addr, value);
    } else {
        mem_io_store(addr, value);
    }
}

/* ------------------------------------------------------------------------ */
/* VIC-II fetches in Ultimax mode */

// 1 when the cartridge drives the byte of a fetch at $1000-$1FFF, 0 when RAM
// shows through.
static int cart_ultimax_read(uint16_t addr, uint8_t *value)
{
    if (ieeeflash64_cart_enabled()) {
        return 0;
    }
    // Slot 1 (its switch does not matter to the ISEPIC): 1 drives the byte,
    // -1 lets RAM show, 0 leaves it to the main slot.
    int slot1 = expert_cart_enabled()   ? expert_ultimax_fetch(addr, value)
                : isepic_cart_enabled() ? isepic_ultimax_fetch(addr, value) : 0;
    // Turns the three-way answer into the two-way one: 1 stays 1 and -1 becomes 0, while a 0 moves
    // on to the main slot.
    if (slot1 != 0) {
        return slot1 == 1 ? 1 : 0;
    }
    switch (cart_main_id) {
        case CARTRIDGE_ULTIMAX:
            *value = generic_romh_read(addr);
            return 1;
        case CARTRIDGE_GENERIC_8KB:
        case CARTRIDGE_GENERIC_16KB:
        case CARTRIDGE_EXOS:
        case CARTRIDGE_PROFIDOS:
            // With these cartridges the fetch sees RAM, even if an Ultimax line is set.
            return 0;
        case CARTRIDGE_NONE:
            *value = open_bus();
            // An empty main slot counts as driving the byte: the VIC-II gets the open bus, not
            // RAM.
            return 1;
        default:
            // The hook's result is passed on unchanged and cache_fetch treats any nonzero value as
            // driven, so a hook must return 0, not -1, to let RAM show.
            if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->ultimax_fetch) {
                return x->ultimax_fetch(addr, value);
            }
            *value = cart_romh_peek(addr);
            // Uses the peek path, so filling the window does not run the side effects a CPU read
            // of ROMH may have.
            return 1;
    }
}

// Returns the window slot for addr, or null when RAM should show. Only the low 12 bits count:
// $3A5C gives slot $A5C, and the cartridge is asked for $1A5C.
static uint8_t *cache_fetch(UltimaxCache &cache, uint8_t line, uint16_t addr)
{
    unsigned int pos = addr & 0xfff;
    // The requested byte is read again on each call, even with a valid cache, and written into its
    // slot, so a changing value such as the open bus stays current there.
    uint8_t *fresh = cart_ultimax_read((uint16_t)(0x1000 + pos), &cache.bytes[pos]) ?
                         &cache.bytes[pos] : nullptr;
    // The pointers can differ only if this address switched between cartridge and RAM, which calls
    // for a full refill. A bank switch leaves the pointer equal and goes unnoticed here; it is
    // caught by cart_clear_ultimax_caches instead.
    if (cache.valid && fresh == cache.ptr[pos]) {
        return fresh;
    }
    for (unsigned int i = 0; i < 0x1000; i++) {
        cache.ptr[i] = cart_ultimax_read((uint16_t)(0x1000 + i), &cache.bytes[i]) ?
                           &cache.bytes[i] : nullptr;
    }
    cache.valid = true;
    cache.line = line;
    return cache.ptr[pos];
}

// RAMLink never drives these fetches: the VIC-II sees the machine's RAM.
uint8_t *cartridge_ultimax_phi1_ptr(uint16_t addr)
{
    // The function hands itself over as the callback. A call back while magicvoice_active() still
    // holds would end in this same branch again.
    if (magicvoice_active()) {
        return magicvoice_vic_ptr(addr, cartridge_ultimax_phi1_ptr);
    }
    if (ramlink_in_front()) {
        return nullptr;
    }
    // Each phase has its own cache, as the two lines are set independently and a pointer handed
    // out for one phase must not be refilled on behalf of the other.
    return cache_fetch(cache_phi1, export_lines.ultimax_phi1, addr);
}

uint8_t *cartridge_ultimax_phi2_ptr(uint16_t addr)
{
    if (magicvoice_active()) {
        return magicvoice_vic_ptr(addr, cartridge_ultimax_phi2_ptr);
    }
    if (ramlink_in_front()) {
        return nullptr;
    }
    return cache_fetch(cache_phi2, export_lines.ultimax_phi2, addr);
}

/* ------------------------------------------------------------------------ */
/* Monitor and direct-read window */

uint8_t cartridge_peek_mem(uint16_t addr)
{
    if (magicvoice_active()) {
        return magicvoice_peek(addr);
    }
    uint8_t value = 0;
    if (mmc64_cart_enabled() && mmc64_peek_mem(addr, &value) == 1) {
        return value;
    }
    if (ieeeflash64_cart_enabled() && ieeeflash64_peek_mem(addr, &value) == 1) {
        return value;
    }
    if (ieee488_cart_enabled() && ieee488_peek_mem(addr, &value) == 1) {
        return value;
    }
    if (ramlink_in_front()) {
        return ramlink_peek_mem(addr, &value) ? value : ramlink_behind_peek(addr);
    }
    if (dqbb_cart_enabled()) {
        return dqbb_peek_mem(addr, &value) == 1 ? value : mem_ram[addr];
    }
    // Three-way answer: 1 supplies the byte, 0 passes on to the next cartridge, and any other
    // value ends the search with RAM.
    if (int got = isepic_active() ? isepic_peek_mem(addr, &value) : 0; got != 0) {
        return got == 1 ? value : mem_ram[addr];
    }
    if (expert_cart_enabled() && expert_peek_mem(addr, &value) == 1) {
        return value;
    }
    if (ramcart_cart_enabled()) {
        return ramcart_peek_mem(addr, &value) == 1 ? value : mem_ram[addr];
    }
    switch (cart_main_id) {
        case CARTRIDGE_NONE:
            return mem_ram[addr];
        case CARTRIDGE_GENERIC_8KB:
        case CARTRIDGE_GENERIC_16KB:
        case CARTRIDGE_ULTIMAX:
            return generic_peek_mem(&cart_main_lines, addr, &value) == 1 ? value : mem_ram[addr];
        case CARTRIDGE_EXOS:
            // Only the KERNAL area belongs to these two cartridges; below $E000 the monitor sees
            // RAM.
            return addr >= 0xe000 ? exos_romh_peek(addr) : mem_ram[addr];
        case CARTRIDGE_PROFIDOS:
            return addr >= 0xe000 ? profidos_peek(addr) : mem_ram[addr];
        case CARTRIDGE_LT_KERNAL:
            return ltkernal_peek_mem(addr, &value) == 1 ? value : mem_ram[addr];
        case CARTRIDGE_ZAXXON:
            if (addr >= 0x8000 && addr <= 0x9fff) {
                // Taken from the ROML image rather than through zaxxon_roml_read, the handler for
                // CPU reads. The mask gives the offset in the 8k window: $9234 becomes $1234.
                return cart_roml_banks[addr & 0x1fff];
            }
            return addr >= 0xa000 && addr <= 0xbfff ? generic_romh_read(addr) : mem_ram[addr];
        default:
            if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->peek_mem) {
                // A hook that does not return 1 has not settled the matter: control leaves the
                // switch and the mode decides below.
                if (x->peek_mem(addr, &value) == 1) {
                    return value;
                }
            }
            break;
    }
    // Rebuilds the mode from the lines, the reverse of cart_set_main_config: exrom 0 and game 1
    // give 2 | 1 = 3, Ultimax. The main slot's own lines are used rather than export_lines, so the
    // result does not depend on what slot 0 or slot 1 pull.
    uint8_t mode = (uint8_t)((cart_main_lines.exrom ? 0 : 2) | (cart_main_lines.game ? 1 : 0));
    // ROML is visible in all modes but off, while ROMH sits at $A000 in 16k mode and at $E000 in
    // Ultimax mode. Addresses outside these windows show RAM.
    if (addr >= 0x8000 && addr <= 0x9fff && mode != CMODE_RAM) {
        return cart_roml_read_main(addr);
    }
    if (addr >= 0xa000 && addr <= 0xbfff && mode == CMODE_16KGAME) {
        return cart_romh_main(addr, false);
    }
    if (addr >= 0xe000 && mode == CMODE_ULTIMAX) {
        return cart_romh_main(addr, true);
    }
    return mem_ram[addr];
}

static void cart_mmu_translate_main(unsigned int addr, uint8_t **base, uint32_t *start,
                                    uint32_t *limit);

// Offers the CPU a direct window for reading around addr, asking the slots ahead before the main
// one. All three results must be set on each path. A null base with start and limit 0 means no
// window. A cartridge may offer one only where plain memory reads give the same bytes as its read
// handlers.
void cart_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    if (!front_listed()) {
        cart_mmu_translate_main(addr, base, start, limit);
        return;
    }
    if (magicvoice_active()) {
        magicvoice_mmu_translate(addr, base, start, limit);
        return;
    }
    if (mmc64_cart_enabled() && mmc64_mmu_translate(addr, base, start, limit)) {
        return;
    }
    if (ieeeflash64_cart_enabled()) {
        ieeeflash64_mmu_translate(addr, base, start, limit);
        return;
    }
    if (ieee488_cart_enabled() && ieee488_mmu_translate(addr, base, start, limit)) {
        return;
    }
    if (ramlink_in_front()) {
        // When RAMLink has no window of its own, the configuration behind it is asked through
        // RAMLink's function, so the main slot's translation below is not reached while RAMLink is
        // in front.
        if (!ramlink_mmu_translate(addr, base, start, limit)) {
            ramlink_behind_translate(addr, base, start, limit);
        }
        return;
    }
    if (ramcart_cart_enabled()) {
        ramcart_mmu_translate(addr, base, start, limit);
        return;
    }
    if (expert_cart_enabled()) {
        expert_mmu_translate(addr, base, start, limit);
        return;
    }
    if (isepic_active()) {
        *base = nullptr;
        *start = 0;
        *limit = 0;
        return;
    }
    if (dqbb_cart_enabled()) {
        // no direct window: every fetch goes through the handlers
        *base = nullptr;
        *start = 0;
        *limit = 0;
        return;
    }
    cart_mmu_translate_main(addr, base, start, limit);
}

static void cart_mmu_translate_main(unsigned int addr, uint8_t **base, uint32_t *start,
                                    uint32_t *limit)
{
    // A cartridge with neither a case here nor an mmu_translate hook gets no window. Its code
    // still runs correctly, only slower, since each byte then passes through the read handlers.
    switch (cart_main_id) {
        case CARTRIDGE_GENERIC_8KB:
        case CARTRIDGE_GENERIC_16KB:
        case CARTRIDGE_ULTIMAX:
            generic_mmu_translate(addr, base, start, limit);
            return;
        case CARTRIDGE_RRNETMK3:
            rrnetmk3_mmu_translate(addr, base, start, limit);
            return;
        case CARTRIDGE_LT_KERNAL:
            ltkernal_mmu_translate(addr, base, start, limit);
            return;
        default:
            if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->mmu_translate) {
                x->mmu_translate(addr, base, start, limit);
                return;
            }
            *base = nullptr;
            *start = 0;
            *limit = 0;
            return;
    }
}

#undef RAMLINK_READ
#undef RAMLINK_PASS_READ
#undef RAMLINK_PASS_STORE
