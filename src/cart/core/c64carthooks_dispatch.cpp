// Per-id dispatch of the cartridge hooks, the life-cycle fan-out and the
// "C64CART" snapshot module. The cartridge modules are reached by id only.
#include <algorithm>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/debugcart.h"
#include "cart/io/digimaxcart.h"
#include "cart/io/sfx_soundexpander.h"
#include "cart/io/sfx_soundsampler.h"
#include "cart/game/gamecarts.h"
#include "cart/game/generic.h"
#include "cart/io/aciacart.h"
#include "cart/freezer/finalcart.h"
#include "cart/ramexp/ltkernal.h"
#include "cart/cpm/cpmcart.h"
#include "cart/io/ds12c887rtc.h"
#include "cart/ramexp/dqbb.h"
#include "cart/freezer/expert.h"
#include "cart/freezer/isepic.h"
#include "cart/utility/ieee488.h"
#include "cart/ramexp/ieeeflash64.h"
#include "cart/flash/mmc64.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/rexramfloppy.h"
#include "cart/io/ethernetcart.h"
#include "cart/io/rrnetmk3.h"
#include "cart/ramexp/georam.h"
#include "cart/io/magicvoice.h"
#include "cart/ramexp/reu.h"
#include "cart/cpm/z80.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"

namespace {

// The reader accepts only an exact match of both numbers, so any change to the order or size of
// the fields written below needs a new number here, and snapshots saved under the old number are
// then refused.
constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "C64CART";
// Both directions apply this limit: the writer refuses to save more distinct ids than this, and
// the reader rejects a larger count before it reads the list.
constexpr unsigned int kMaxIds = 16;
// Banks of 8 KiB in a 2 MiB bank buffer.
constexpr uint32_t kBanks = CART_BANK_BUFFER_SIZE / 0x2000;

}  // namespace

// Decides by exclusion: an id not named here counts as a main-slot type, even one no table knows.
// A new cartridge that does not belong in the main slot must therefore be added here, unless its
// id already falls in the range below.
int cart_is_main_slot_type(int id)
{
    switch (id) {
        case 6: case 37: case 41: case 49: case 73: case 75: case -116: case -117:
            return 0;
        default:
            // Both ends are included: -100 and -113 give 0, while -99 and -114 give 1. The ids
            // -116 and -117 lie outside the range and so need their own cases above.
            return (id <= -100 && id >= -113) ? 0 : 1;
    }
}

// The ids named here have a branch of their own in cart_crt_attach; any other id qualifies by
// having a row in the hooks table. The row alone is enough, so an id can pass here and still get
// -1 from cart_crt_attach if the row's crt_attach is null.
int cart_has_reader(int id)
{
    return id == CARTRIDGE_CRT || id == 6 || id == -103 || id == CARTRIDGE_IEEEFLASH64 || id == 41 || id == 73
           || id == CARTRIDGE_MAGIC_VOICE || id == 37 || cart_hooks_of(id) != nullptr;
}

int cart_bin_attach(int id, const char *filename, uint8_t *rawcart)
{
    // The hooks table goes first and its bin_attach is called without a null test, so each row
    // there has to supply one. An id without a row goes to the enable-only table, which answers -1
    // when it has no loader for it.
    const cart_hooks_t *h = cart_hooks_of(id);
    return h != nullptr ? h->bin_attach(filename, rawcart)
                        : cart_enabled_bin_attach(id, filename, rawcart);
}

int cart_crt_attach(int id, FILE *fd, uint8_t *rawcart, const char *filename, int subtype)
{
    // The ids tested by hand come before the table because their readers have another signature:
    // most take the filename, which the table's crt_attach does not receive. The table readers get
    // the subtype instead.
    if (id == CARTRIDGE_CRT) {
        return generic_crt_attach(fd, rawcart);
    }
    if (id == 6) {
        return expert_crt_attach(fd, rawcart, filename);
    }
    if (id == -103) {
        return isepic_crt_attach(fd, rawcart, filename);
    }
    if (id == CARTRIDGE_MAGIC_VOICE) {
        return magicvoice_crt_attach(fd, rawcart, filename);
    }
    if (id == 73) {
        return ramlink_crt_attach(fd, rawcart, filename);
    }
    if (id == CARTRIDGE_IEEEFLASH64) {
        return ieeeflash64_crt_attach(fd, rawcart, filename);
    }
    if (id == 37) {
        return mmc64_crt_attach(fd, rawcart, filename);
    }
    if (id == 41) {
        return ieee488_crt_attach(fd, rawcart, filename);
    }
    if (id == CARTRIDGE_RRNETMK3) {
        return rrnetmk3_crt_attach(fd, rawcart, filename);
    }
    const cart_hooks_t *h = cart_hooks_of(id);
    // An id without a row and a row without a reader end alike in -1, so a caller can't tell the
    // two cases apart.
    return (h != nullptr && h->crt_attach != nullptr) ? h->crt_attach(fd, rawcart, subtype) : -1;
}

void cart_attach(int id, uint8_t *rawcart)
{
    // Conflicting cartridges go before the new one is set up, so that two members of one group are
    // not configured at once. The id itself is skipped, which means attaching it again does not
    // detach it here.
    cart_detach_conflicting(id);
    // A true result means the enable-only table has handled the id, and the hooks table must then
    // not set it up a second time.
    if (cart_enabled_attach_setup(id, rawcart)) {
        return;
    }
    if (const cart_hooks_t *h = cart_hooks_of(id)) {
        h->attach_setup(rawcart);
    }
}

// Tries three owners in turn: the debug cartridge by name, the enable-only table, then the hooks
// table. cart_detach_enabled returns true whenever the id has a detach hook, whether or not the
// cartridge is on, so the last branch sees only ids without such a hook. An id nobody owns is
// ignored.
void cart_detach(int id)
{
    if (id == CARTRIDGE_DEBUGCART) {
        debugcart_detach();
    } else if (cart_detach_enabled(id)) {
        return;
    } else if (const cart_hooks_t *h = cart_hooks_of(id)) {
        h->detach();
    }
}

void cart_detach_all(void)
{
    debugcart_detach();
    cart_detach_all_enabled();
    cart_detach_main();
}

namespace {

// The main-slot ids whose freeze button works (while attached).
bool main_can_freeze(int id)
{
    switch (id) {
        case 1: case 2: case 3: case 9: case 13: case 14: case 20: case 29: case 30: case 34:
        case 35: case 40: case 42: case 45: case 46: case 47: case 50: case 52: case 72: case 77:
        case 78:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Expert and ISEPIC are asked first and can allow the freeze whatever sits in the main slot. After
// that a freeze_allowed hook of the main cartridge has the final say, even when it says no; the id
// list serves only main cartridges without that hook.
bool cart_freeze_allowed(void)
{
    if (expert_freeze_allowed() || isepic_cart_enabled()) {
        return true;
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->freeze_allowed) {
        return x->freeze_allowed() != 0;
    }
    return main_can_freeze(cart_main_id);
}

void cart_freeze(void)
{
    // This does not end the function: after Expert has frozen, the main cartridge still gets its
    // own freeze call below.
    if (expert_freeze_allowed()) {
        expert_freeze();
    }
    if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->freeze) {
        x->freeze();
    } else if (cart_main_id == 78) {
        partner64_freeze();
    } else if (cart_main_id == 72) {
        ltkernal_freeze();
    } else {
        // Reached for any other main id, including those main_can_freeze rejects, since
        // cart_freeze does not check the id itself. Callers should ask cart_freeze_allowed first.
        freezer_freeze(cart_main_id);
    }
}

// With no cartridge the main lines are left as they are. An id without a table row, such as one
// whose module is driven by name elsewhere, gets the plain RAM configuration with bank 0, so no
// lines of an earlier cartridge linger.
void cart_config_init_main(int id)
{
    if (id == CARTRIDGE_NONE) {
        return;
    }
    if (const cart_hooks_t *h = cart_hooks_of(id)) {
        h->config_init();
    } else {
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    }
}

void cartridge_init_config(void)
{
    // Set before any config_init below runs, so code that tests the flag already sees the tables
    // as ready during this pass.
    cart_tables_ready = true;
    cart_config_init_main(cart_main_id);
    if (ramcart_cart_enabled()) {
        ramcart_config_init();
    }
    if (dqbb_cart_enabled()) {
        dqbb_config_init();
    }
    // Unlike its neighbours this call has no enabled test, and neither does the Magic Voice one
    // below, so both functions also run while their cartridge is off.
    expert_config_init();
    if (ramlink_cart_enabled()) {
        ramlink_config_init();
    }
    if (ieeeflash64_cart_enabled()) {
        ieeeflash64_config_init();
    }
    if (ieee488_cart_enabled()) {
        ieee488_passthrough_config_init(&cart_combined_lines);
    }
    magicvoice_config_init(&cart_combined_lines);
    if (mmc64_cart_enabled()) {
        mmc64_config_init();
    }
    // Has to follow all the config_init calls, since it merges the lines they have set. The memory
    // configuration is told last, so that it works from the merged result and not from
    // half-updated lines.
    cart_combine_port_lines();
    mem_pla_config_changed();
}

namespace {

// The I/O cartridges that are on, in their order.
void reset_io_carts(void)
{
    if (digimax_cart_enabled()) {
        digimax_reset();
    }
    if (ds12c887rtc_cart_enabled()) {
        ds12c887rtc_reset();
    }
    if (georam_cart_enabled()) {
        georam_reset();
    }
    if (reu_cart_enabled()) {
        reu_reset();
    }
    if (sfx_soundexpander_cart_enabled()) {
        sfx_soundexpander_reset();
    }
    if (sfx_soundsampler_cart_enabled()) {
        sfx_soundsampler_reset();
    }
    // The controller may belong to another holder (a clock port, the RR-Net
    // MK3), which resets it itself.
    if (ethernetcart_cart_enabled()) {
        ethernetcart_reset();
    }
    if (aciacart_cart_enabled()) {
        aciacart_reset();
    }
}

// At most one branch runs. The ids tested by name come first, so a reset hook in the extra table
// would not be called for them. A main cartridge with neither is left alone.
void reset_main_cart(void)
{
    if (cart_main_id == 57) {
        rgcd_reset();
    } else if (cart_main_id == 84) {
        profidos_reset();
    } else if (cart_main_id == CARTRIDGE_REX_RAMFLOPPY) {
        rexramfloppy_reset();
    } else if (cart_main_id == CARTRIDGE_RRNETMK3) {
        rrnetmk3_reset();
    } else if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->reset) {
        x->reset();
    }
}

// Slot 1, then slot 0 (the IEEE Flash! 64 has nothing to reset).
void reset_slot_carts(void)
{
    if (dqbb_cart_enabled()) {
        dqbb_reset();
    }
    if (expert_cart_enabled()) {
        expert_reset();
    }
    if (ramcart_cart_enabled()) {
        ramcart_reset();
    }
    if (isepic_cart_enabled()) {
        isepic_reset();
    }
    if (ieee488_cart_enabled()) {
        ieee488_reset();
    }
    if (magicvoice_cart_enabled()) {
        magicvoice_reset();
    }
    if (mmc64_cart_enabled()) {
        mmc64_reset();
    }
}

}  // namespace

void cartridge_reset(void)
{
    // Alarms and caches are cleared before any module resets, so whatever a module sets up during
    // its own reset survives.
    cart_freeze_alarms_unset();
    cart_clear_ultimax_caches();
    reset_io_carts();
    reset_main_cart();
    reset_slot_carts();
    // the Z80 restarts at its address 0 and keeps the bus
    if (cpmcart_cart_enabled()) {
        z80_reset();
    }
}

// Puts memory contents into their power-on state, where cartridge_reset deals with the running
// state. Modules without a power-up function are not touched.
void cartridge_powerup(void)
{
    if (georam_cart_enabled()) {
        georam_powerup();
    }
    if (reu_cart_enabled()) {
        reu_powerup();
    }
    // The buffer may not be allocated, hence the test. When it is, all 0x8000 bytes (32 KiB) are
    // filled before the main cartridge's own power-up below, so a module that wants another
    // pattern can write over the 0xff.
    if (cart_export_ram != nullptr) {
        for (unsigned int i = 0; i < 0x8000; i++) {
            cart_export_ram[i] = 0xff;
        }
    }
    if (cart_main_id == 61) {
        maxbasic_powerup();
    } else if (cart_main_id == 70) {
        multimax_powerup();
    } else if (cart_main_id == 53) {
        pagefox_powerup();
    } else if (cart_main_id == 78) {
        partner64_powerup();
    } else if (cart_main_id == 72) {
        ltkernal_powerup();
    } else if (const cart_extra_hooks_t *x = cart_main_extra(); x != nullptr && x->powerup) {
        x->powerup();
    }
    if (dqbb_cart_enabled()) {
        dqbb_powerup();
    }
    // These two are called whether or not their cartridge is on, in contrast to the tests above.
    expert_powerup();
    isepic_powerup();
}

// Picks the module writer for one id. Each branch needs its twin in cart_snapshot_read_id, because
// the reader goes by the same id list; an id handled on one side only would save and then fail to
// load.
int cart_snapshot_write_id(int id, snapshot_t *s)
{
    if (id == CARTRIDGE_DEBUGCART) {
        // Counts as success although nothing is written. The reader skips the id in the same way,
        // so no module is looked for.
        return 0;
    }
    if (id == CARTRIDGE_REU) {
        return reu_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_GEORAM) {
        return georam_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_CPM) {
        return cpmcart_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_DS12C887RTC) {
        return ds12c887rtc_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_TURBO232) {
        return aciacart_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_RAMCART) {
        return ramcart_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_DQBB) {
        return dqbb_snapshot_write_module(s);
    }
    if (id == 6) {
        return expert_snapshot_write_module(s);
    }
    if (id == -103) {
        return isepic_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_MAGIC_VOICE) {
        return magicvoice_snapshot_write_module(s);
    }
    switch (id) {
        case -100: return digimax_snapshot_write_module(s);
        case -106: return sfx_soundexpander_snapshot_write_module(s);
        case -107: return sfx_soundsampler_snapshot_write_module(s);
        // Leaves the switch only; the tests below still get their turn.
        default: break;
    }
    if (id == 73) {
        return ramlink_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_IEEEFLASH64) {
        return ieeeflash64_snapshot_write_module(s);
    }
    if (id == 37) {
        return mmc64_snapshot_write_module(s);
    }
    if (id == 41) {
        return ieee488_snapshot_write_module(s);
    }
    if (id == CARTRIDGE_ETHERNET) {
        return ethernetcart_snapshot_write_module(s);
    }
    const cart_hooks_t *h = cart_hooks_of(id);
    // An id without any writer gives -1, which makes cartridge_snapshot_write_modules fail as a
    // whole instead of leaving the cartridge out silently.
    return h != nullptr ? h->snapshot_write(s) : -1;
}

// The mirror of cart_snapshot_write_id. The id comes from the snapshot, so it can be any number;
// one that nobody knows falls through to the -1 at the end, and cartridge_snapshot_read_modules
// then detaches everything.
int cart_snapshot_read_id(int id, snapshot_t *s)
{
    if (id == CARTRIDGE_DEBUGCART) {
        return 0;
    }
    if (id == CARTRIDGE_REU) {
        return reu_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_GEORAM) {
        return georam_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_CPM) {
        return cpmcart_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_DS12C887RTC) {
        return ds12c887rtc_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_TURBO232) {
        return aciacart_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_RAMCART) {
        return ramcart_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_DQBB) {
        return dqbb_snapshot_read_module(s);
    }
    if (id == 6) {
        return expert_snapshot_read_module(s);
    }
    if (id == -103) {
        return isepic_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_MAGIC_VOICE) {
        return magicvoice_snapshot_read_module(s);
    }
    switch (id) {
        case -100: return digimax_snapshot_read_module(s);
        case -106: return sfx_soundexpander_snapshot_read_module(s);
        case -107: return sfx_soundsampler_snapshot_read_module(s);
        default: break;
    }
    if (id == 73) {
        return ramlink_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_IEEEFLASH64) {
        return ieeeflash64_snapshot_read_module(s);
    }
    if (id == 37) {
        return mmc64_snapshot_read_module(s);
    }
    if (id == 41) {
        return ieee488_snapshot_read_module(s);
    }
    if (id == CARTRIDGE_ETHERNET) {
        return ethernetcart_snapshot_read_module(s);
    }
    const cart_hooks_t *h = cart_hooks_of(id);
    return h != nullptr ? h->snapshot_read(s) : -1;
}

/* ------------------------------------------------------------------------ */
/* "C64CART" */

namespace {

// The module's fields as stored; committed only when read whole and checked.
struct Stored {
    int main_id = CARTRIDGE_NONE;
    cart_port_lines_t machine = {}, slot1 = {}, main = {}, combined = {};
    uint32_t romh_bank = 0, roml_bank = 0;
    uint8_t export_ram = 0;
    uint64_t freeze_clk = ~0ull, nmi_clk = ~0ull;
    std::vector<int> ids;
};

// The order game, exrom, phi1, phi2 is part of the format and has to match read_lines. The chain
// stops at the first failed write.
int write_lines(snapshot_module_t *m, const cart_port_lines_t &l)
{
    return (snapshot_module_write_byte(m, l.game) < 0 || snapshot_module_write_byte(m, l.exrom) < 0
            || snapshot_module_write_byte(m, l.ultimax_phi1) < 0
            || snapshot_module_write_byte(m, l.ultimax_phi2) < 0) ? -1 : 0;
}

int read_lines(snapshot_module_t *m, cart_port_lines_t &l)
{
    return (snapshot_module_read_byte(m, &l.game) < 0 || snapshot_module_read_byte(m, &l.exrom) < 0
            || snapshot_module_read_byte(m, &l.ultimax_phi1) < 0
            || snapshot_module_read_byte(m, &l.ultimax_phi2) < 0) ? -1 : 0;
}

// Each line is stored as a whole byte but has just two states, so values from 2 to 255 mark a
// damaged module.
bool lines_valid(const cart_port_lines_t &l)
{
    return l.game <= 1 && l.exrom <= 1 && l.ultimax_phi1 <= 1 && l.ultimax_phi2 <= 1;
}

// Reads the fields in the order cartridge_snapshot_write_modules stores them. The machine lines
// are split around the bank numbers there, which is why read_lines can't fetch them. No global is
// changed here, so on -1 the caller can simply drop the partly filled struct. The caller has
// already checked count against kMaxIds.
int read_stored(snapshot_module_t *m, uint8_t count, Stored &st)
{
    uint32_t main_id;
    uint32_t reserved;
    if (snapshot_module_read_dword(m, &main_id) < 0
        || snapshot_module_read_byte(m, &st.machine.game) < 0
        || snapshot_module_read_byte(m, &st.machine.exrom) < 0
        || snapshot_module_read_dword(m, &st.romh_bank) < 0
        || snapshot_module_read_dword(m, &st.roml_bank) < 0
        || snapshot_module_read_byte(m, &st.export_ram) < 0
        || snapshot_module_read_byte(m, &st.machine.ultimax_phi1) < 0
        || snapshot_module_read_byte(m, &st.machine.ultimax_phi2) < 0
        || snapshot_module_read_qword(m, &st.freeze_clk) < 0
        || snapshot_module_read_qword(m, &st.nmi_clk) < 0 || read_lines(m, st.slot1) < 0
        || read_lines(m, st.main) < 0 || read_lines(m, st.combined) < 0) {
        return -1;
    }
    // Four reserved dwords, written as 0. They are read only to move on to the id list, and their
    // values are not checked.
    for (int i = 0; i < 4; i++) {
        if (snapshot_module_read_dword(m, &reserved) < 0) {
            return -1;
        }
    }
    for (unsigned int i = 0; i < count; i++) {
        uint32_t id;
        if (snapshot_module_read_dword(m, &id) < 0) {
            return -1;
        }
        // Each cartridge is listed once: a second read of its module would
        // register its I/O sources and export entry again, and the detach
        // would leave the first ones on the port.
        if (std::find(st.ids.begin(), st.ids.end(), (int32_t)id) != st.ids.end()) {
            return -1;
        }
        // The cast brings negative ids back: -103 is stored as 0xFFFFFF99 and becomes -103 again
        // here.
        st.ids.push_back((int32_t)id);
    }
    st.main_id = (int32_t)main_id;
    // The banks are unsigned, so one test covers both ends: with 256 banks the highest valid
    // number is 255, and a bank of -1 at save time arrives as 0xFFFFFFFF and is refused.
    if (st.romh_bank >= kBanks || st.roml_bank >= kBanks || st.export_ram > 1
        || !lines_valid(st.machine) || !lines_valid(st.slot1) || !lines_valid(st.main)
        || !lines_valid(st.combined)) {
        return -1;
    }
    return 0;
}

void detach_for_restore(void)
{
    int reset = 0;
    int debug = 0;
    resources_get_int("CartridgeReset", &reset);
    resources_get_int("DebugCartEnable", &debug);
    // Kept at 0 only while cartridges are detached, so that the detach doesn't act on this setting
    // in the middle of a restore. The value read above is put back afterwards.
    resources_set_int("CartridgeReset", 0);
    cartridge_detach_image(-1);
    // Detaching leaves the CP/M cartridge on; a snapshot without it must not
    // find its Z80 still owning the bus.
    resources_set_int("CPMCart", 0);
    resources_set_int("CartridgeReset", reset);
    // The debug cartridge is the test harness, not machine state: it stays.
    resources_set_int("DebugCartEnable", debug);
}

}  // namespace

// Writes the common module first and then one module for each cartridge. The reader restores the
// cartridges in the order of this id list, which is the order of the export list.
int cartridge_snapshot_write_modules(snapshot_t *s)
{
    std::vector<int> ids;
    for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
        int id = e->device->cart_id;
        // A cartridge may own several export entries with the same id. Entries 5, 5, -105 give the
        // list 5, -105, which also satisfies the reader's refusal of duplicates.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    if (ids.size() > kMaxIds) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // Without cartridges this zero byte is the whole module, and the reader then expects nothing
    // after it.
    int bad = snapshot_module_write_byte(m, (uint8_t)ids.size()) < 0;
    if (!bad && !ids.empty()) {
        bad = snapshot_module_write_dword(m, (uint32_t)cart_main_id) < 0
              || snapshot_module_write_byte(m, export_lines.game) < 0
              || snapshot_module_write_byte(m, export_lines.exrom) < 0
              || snapshot_module_write_dword(m, (uint32_t)cart_romh_bank) < 0
              || snapshot_module_write_dword(m, (uint32_t)cart_roml_bank) < 0
              || snapshot_module_write_byte(m, (uint8_t)cart_export_ram_enabled) < 0
              || snapshot_module_write_byte(m, export_lines.ultimax_phi1) < 0
              || snapshot_module_write_byte(m, export_lines.ultimax_phi2) < 0
              || snapshot_module_write_qword(m, cart_freeze_alarm_clk()) < 0
              || snapshot_module_write_qword(m, cart_nmi_alarm_clk()) < 0 || write_lines(m, cart_slot1_lines) < 0
              || write_lines(m, cart_main_lines) < 0 || write_lines(m, cart_combined_lines) < 0;
        // Space reserved in the format; read_stored skips the same four dwords.
        for (int i = 0; i < 4 && !bad; i++) {
            bad = snapshot_module_write_dword(m, 0) < 0;
        }
        for (size_t i = 0; i < ids.size() && !bad; i++) {
            bad = snapshot_module_write_dword(m, (uint32_t)ids[i]) < 0;
        }
    }
    // The close stands first in the condition so that it also runs when a write has failed. With
    // the operands swapped, a failed module would stay open.
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    for (int id : ids) {
        // A failure here comes after the common module and perhaps some cartridges are already in
        // the snapshot, so the caller has to treat the whole snapshot as failed.
        if (cart_snapshot_write_id(id, s) < 0) {
            return -1;
        }
    }
    return 0;
}

// Works in two stages: the common module is read and checked in full into a local struct, then the
// present cartridges are detached and the stored ones restored. Once the module has been opened,
// every failure ends with the cartridges detached and a main id of none.
int cartridge_snapshot_read_modules(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = snapshot_module_open(s, kSnapName, &major, &minor);
    // The one failure that leaves the attached cartridges as they were, since nothing has been
    // detached yet.
    if (m == nullptr) {
        return -1;
    }
    // Older versions are refused too, not just newer ones. A stored 0.0 simply returns -1, while
    // 0.2 also sets the higher-version error.
    if (major != kSnapMajor || minor != kSnapMinor) {
        snapshot_module_close(m);
        // Refused as any other bad module: no cartridge stays attached
        // behind a main id of none.
        detach_for_restore();
        cart_main_id = CARTRIDGE_NONE;
        if (snapshot_version_is_bigger(major, minor, kSnapMajor, kSnapMinor)) {
            snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        }
        return -1;
    }
    uint8_t count;
    Stored st;
    // The comparison runs only if the read succeeded, and count is not used below when bad is set,
    // so it is never looked at uninitialised.
    int bad = snapshot_module_read_byte(m, &count) < 0 || count > kMaxIds;
    if (!bad && count > 0) {
        bad = read_stored(m, count, st) < 0;
    }
    snapshot_module_close(m);
    // Done for good and bad modules alike, and before any cartridge module is read, because those
    // reads bring in the new cartridges and a later detach would remove them again.
    detach_for_restore();
    if (bad) {
        cart_main_id = CARTRIDGE_NONE;
        return -1;
    }
    for (int id : st.ids) {
        if (cart_snapshot_read_id(id, s) < 0) {
            cartridge_detach_image(-1);
            cart_main_id = CARTRIDGE_NONE;
            return -1;
        }
        // Only provisional: it runs for each listed id, and the main id stored in the snapshot
        // replaces the result below.
        cart_set_main_id(id);
    }
    // An empty snapshot holds no lines or banks, so the state that the detach left behind is the
    // restored state.
    if (count == 0) {
        return 0;
    }
    // The stored main id must be none or one of the cartridges just restored. With only -105
    // listed and a main id of 3, the globals would name a cartridge that was never loaded, so the
    // snapshot is refused.
    bool main_listed = st.main_id == CARTRIDGE_NONE;
    for (int id : st.ids) {
        main_listed = main_listed || id == st.main_id;
    }
    if (!main_listed) {
        cartridge_detach_image(-1);
        cart_main_id = CARTRIDGE_NONE;
        return -1;
    }
    // Committed after the module reads so that the stored values win over whatever those reads did
    // to the same globals.
    cart_main_id = st.main_id;
    export_lines = st.machine;
    cart_slot1_lines = st.slot1;
    cart_main_lines = st.main;
    cart_combined_lines = st.combined;
    cart_romh_bank = (int)st.romh_bank;
    cart_roml_bank = (int)st.roml_bank;
    cart_export_ram_enabled = st.export_ram;
    // These calls work on the globals assigned above and must stay below them: caches filled from
    // the old mapping are dropped before the main configuration is applied again.
    ramlink_snapshot_lines_restored();
    cart_clear_ultimax_caches();
    cart_apply_main_config();
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
    // The clocks have to be in place before the alarms are restored from them.
    cart_freeze_alarms_set_clocks(st.freeze_clk, st.nmi_clk);
    cart_freeze_alarms_restore();
    return 0;
}
