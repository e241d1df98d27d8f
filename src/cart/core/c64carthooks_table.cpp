// The hook records of the main-slot cartridge modules, found by id.
#include "cart/core/c64carthooks_table.h"

#include "cart/freezer/actionreplay.h"
#include "cart/utility/bankcarts.h"
#include "cart/core/cart_internal.h"
#include "cart/game/drean.h"
#include "cart/flash/easyflash.h"
#include "cart/game/epromboards.h"
#include "cart/utility/fastloaders.h"
#include "cart/freezer/freezers.h"
#include "cart/freezer/finalcart.h"
#include "cart/freezer/formel.h"
#include "cart/game/gamecarts.h"
#include "cart/game/generic.h"
#include "cart/flash/gmod2.h"
#include "cart/flash/gmod3.h"
#include "cart/storage/ide64.h"
#include "cart/ramexp/ltkernal.h"
#include "cart/game/magicdesk.h"
#include "cart/flash/megabyter.h"
#include "cart/flash/mmcreplay.h"
#include "cart/game/ocean.h"
#include "cart/freezer/retroreplay.h"
#include "cart/ramexp/rexramfloppy.h"
#include "cart/utility/romcarts.h"
#include "cart/io/rrnetmk3.h"
#include "cart/flash/sdbox.h"
#include "cart/freezer/smallfreezers.h"
#include "cart/flash/uc.h"
#include "cart/freezer/supersnapshot.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Adapters for the modules whose operations take no subtype or take the id.
template <int (*F)(FILE *, uint8_t *)>
int crt(FILE *fd, uint8_t *rawcart, int subtype)
{
    (void)subtype;
    // F is a template argument, so each reader gets an adapter of its own with the three-argument
    // signature that crt_attach needs, and no reader pointer has to be stored. The readers of
    // retroreplay, rgcd and comal80 take the subtype themselves and stand in the table without
    // this wrapper.
    return F(fd, rawcart);
}

// The hook signatures carry no id, while the generic functions serve several ids and need one. The
// id is therefore fixed at compile time: generic_bin<CARTRIDGE_GENERIC_8KB> calls
// generic_bin_attach with -3.
template <int ID>
int generic_bin(const char *filename, uint8_t *rawcart)
{
    return generic_bin_attach(ID, filename, rawcart);
}

// Gets the filled image buffer after a successful load; the id tells the shared set-up code which
// of the generic layouts to use.
template <int ID>
void generic_setup(const uint8_t *rawcart)
{
    generic_attach_setup(ID, rawcart);
}

template <int ID>
void generic_config(void)
{
    generic_config_init(ID);
}

// The id is bound here too, so a detach through the record of -3 cannot be taken for one of -2 or
// -6.
template <int ID>
void generic_remove(void)
{
    generic_detach(ID);
}

// Writer and reader are bound to the same id within one record, so a snapshot module written for
// an id is read back under that id.
template <int ID>
int generic_write(snapshot_t *s)
{
    return generic_snapshot_write_module(ID, s);
}

template <int ID>
int generic_read(snapshot_t *s)
{
    return generic_snapshot_read_module(ID, s);
}

// One constant record per generic id. The initializers are positional and must follow the field
// order of cart_hooks_t; the null in third place is crt_attach. The extra field is not given and
// so keeps its default of null, which leaves memory accesses to the core's own handlers.
template <int ID>
constexpr cart_hooks_t generic_hooks = {ID,
                                        generic_bin<ID>,
                                        nullptr,
                                        generic_setup<ID>,
                                        generic_config<ID>,
                                        generic_remove<ID>,
                                        generic_write<ID>,
                                        generic_read<ID>};

// Builds a record by pasting the prefix onto the usual function names: CART_HOOKS(5, ocean, ...)
// yields ocean_bin_attach, ocean_attach_setup and so on down to ocean_snapshot_read_module. The
// reader is a separate argument because it may come wrapped in crt<> or bare. A module that
// departs from this naming, such as ide64 with ide64_config_setup, has its record written out in
// the table.
#define CART_HOOKS(id, prefix, crt_reader)                                                      \
    {                                                                                           \
        id, prefix##_bin_attach, crt_reader, prefix##_attach_setup, prefix##_config_init,       \
            prefix##_detach, prefix##_snapshot_write_module, prefix##_snapshot_read_module      \
    }

// As CART_HOOKS, with the address of the module's extra hooks as ninth initializer. The choice
// between the two macros matters: a module entered with CART_HOOKS has a null extra field, so its
// own memory handlers, reset or write-back would compile but never be reached through the record.
#define CART_HOOKS_EXTRA(id, prefix, crt_reader)                                                \
    {                                                                                           \
        id, prefix##_bin_attach, crt_reader, prefix##_attach_setup, prefix##_config_init,       \
            prefix##_detach, prefix##_snapshot_write_module, prefix##_snapshot_read_module,     \
            &prefix##_extra_hooks                                                              \
    }

// Searched from the top by cart_hooks_of, where the first match wins, so an id may appear once and
// the order of the rows has no other effect. Some rows share functions: 80, 81 and 82 all use
// uc2_detach and uc2_extra_hooks, and 81 also takes the set-up, configuration and snapshot writer
// of 82. A change to one of those functions therefore reaches several ids.
const cart_hooks_t hooks[] = {
    generic_hooks<CARTRIDGE_GENERIC_8KB>,
    generic_hooks<CARTRIDGE_GENERIC_16KB>,
    generic_hooks<CARTRIDGE_ULTIMAX>,
    CART_HOOKS(3, final3, crt<final3_crt_attach>),
    CART_HOOKS(5, ocean, crt<ocean_crt_attach>),
    CART_HOOKS(7, funplay, crt<funplay_crt_attach>),
    CART_HOOKS(8, supergames, crt<supergames_crt_attach>),
    CART_HOOKS(13, final1, crt<final1_crt_attach>),
    CART_HOOKS(15, c64gs, crt<c64gs_crt_attach>),
    CART_HOOKS(17, dinamic, crt<dinamic_crt_attach>),
    CART_HOOKS(18, zaxxon, crt<zaxxon_crt_attach>),
    CART_HOOKS(19, magicdesk, crt<magicdesk_crt_attach>),
    CART_HOOKS_EXTRA(20, ss5, crt<ss5_crt_attach>),
    CART_HOOKS_EXTRA(29, fcplus, crt<fcplus_crt_attach>),
    CART_HOOKS_EXTRA(40, ss4, crt<ss4_crt_attach>),
    CART_HOOKS(24, delaep64, crt<delaep64_crt_attach>),
    CART_HOOKS(25, delaep7x8, crt<delaep7x8_crt_attach>),
    CART_HOOKS(26, delaep256, crt<delaep256_crt_attach>),
    CART_HOOKS(27, rexep256, crt<rexep256_crt_attach>),
    {39, ide64_bin_attach, crt<ide64_crt_attach>, ide64_config_setup, ide64_config_init, ide64_detach,
     ide64_snapshot_write_module, ide64_snapshot_read_module, &ide64_extra_hooks},
    {32, easyflash_bin_attach, crt<easyflash_crt_attach>, easyflash_config_setup, easyflash_config_init,
     easyflash_detach, easyflash_snapshot_write_module, easyflash_snapshot_read_module, &easyflash_extra_hooks},
    CART_HOOKS_EXTRA(36, retroreplay, retroreplay_crt_attach),
    CART_HOOKS(44, exos, crt<exos_crt_attach>),
    CART_HOOKS_EXTRA(45, freezeframe, crt<freezeframe_crt_attach>),
    CART_HOOKS_EXTRA(46, freezemachine, crt<freezemachine_crt_attach>),
    CART_HOOKS(53, pagefox, crt<pagefox_crt_attach>),
    CART_HOOKS(55, silverrock, crt<silverrock_crt_attach>),
    CART_HOOKS(57, rgcd, rgcd_crt_attach),
    CART_HOOKS(67, rexramfloppy, crt<rexramfloppy_crt_attach>),
    CART_HOOKS_EXTRA(60, gmod2, crt<gmod2_crt_attach>),
    CART_HOOKS(61, maxbasic, crt<maxbasic_crt_attach>),
    CART_HOOKS_EXTRA(62, gmod3, crt<gmod3_crt_attach>),
    // the .crt reader keeps the file name (cart_crt_attach calls it)
    {CARTRIDGE_RRNETMK3, rrnetmk3_bin_attach, nullptr, rrnetmk3_config_setup, rrnetmk3_config_init,
     rrnetmk3_detach, rrnetmk3_snapshot_write_module, rrnetmk3_snapshot_read_module},
    CART_HOOKS_EXTRA(69, sdbox, crt<sdbox_crt_attach>),
    CART_HOOKS(70, multimax, crt<multimax_crt_attach>),
    {72, ltkernal_bin_attach, crt<ltkernal_crt_attach>, ltkernal_config_setup, ltkernal_config_init,
     ltkernal_detach, ltkernal_snapshot_write_module, ltkernal_snapshot_read_module},
    CART_HOOKS(74, drean, crt<drean_crt_attach>),
    CART_HOOKS(78, partner64, crt<partner64_crt_attach>),
    CART_HOOKS(84, profidos, crt<profidos_crt_attach>),
    CART_HOOKS(85, magicdesk16, crt<magicdesk16_crt_attach>),
    {80, uc1_bin_attach, crt<uc1_crt_attach>, uc1_config_setup, uc1_config_init, uc2_detach,
     uc1_snapshot_write_module, uc1_snapshot_read_module, &uc2_extra_hooks},
    {81, uc15_bin_attach, crt<uc15_crt_attach>, uc2_config_setup, uc2_config_init, uc2_detach,
     uc2_snapshot_write_module, uc15_snapshot_read_module, &uc2_extra_hooks},
    {82, uc2_bin_attach, crt<uc2_crt_attach>, uc2_config_setup, uc2_config_init, uc2_detach,
     uc2_snapshot_write_module, uc2_snapshot_read_module, &uc2_extra_hooks},
    CART_HOOKS_EXTRA(77, freezeframe2, crt<freezeframe2_crt_attach>),
    CART_HOOKS_EXTRA(86, megabyter, crt<megabyter_crt_attach>),
    {38, mmcreplay_bin_attach, crt<mmcreplay_crt_attach>, mmcreplay_config_setup, mmcreplay_config_init,
     mmcreplay_detach, mmcreplay_snapshot_write_module, mmcreplay_snapshot_read_module, &mmcreplay_extra_hooks},
    CART_HOOKS_EXTRA(1, actionreplay, crt<actionreplay_crt_attach>),
    CART_HOOKS_EXTRA(9, atomicpower, crt<atomicpower_crt_attach>),
    CART_HOOKS_EXTRA(30, actionreplay4, crt<actionreplay4_crt_attach>),
    CART_HOOKS_EXTRA(35, actionreplay3, crt<actionreplay3_crt_attach>),
    CART_HOOKS_EXTRA(50, actionreplay2, crt<actionreplay2_crt_attach>),
    CART_HOOKS_EXTRA(14, magicformel, crt<magicformel_crt_attach>),
    CART_HOOKS_EXTRA(56, formel64, crt<formel64_crt_attach>),
    CART_HOOKS(65, blackbox3, crt<blackbox3_crt_attach>),
    CART_HOOKS(66, blackbox4, crt<blackbox4_crt_attach>),
    CART_HOOKS(68, bisplus, crt<bisplus_crt_attach>),
    CART_HOOKS_EXTRA(83, bmpdataturbo, crt<bmpdataturbo_crt_attach>),
    CART_HOOKS(51, mach5, crt<mach5_crt_attach>),
    CART_HOOKS_EXTRA(16, warpspeed, crt<warpspeed_crt_attach>),
    CART_HOOKS(4, simon, crt<simon_crt_attach>),
    CART_HOOKS(11, westermann, crt<westermann_crt_attach>),
    CART_HOOKS(12, rexutil, crt<rexutil_crt_attach>),
    CART_HOOKS_EXTRA(63, zippcode48, crt<zippcode48_crt_attach>),
    CART_HOOKS(28, mikroass, crt<mikroass_crt_attach>),
    CART_HOOKS_EXTRA(34, capture, crt<capture_crt_attach>),
    CART_HOOKS_EXTRA(2, kcs, crt<kcs_crt_attach>),
    CART_HOOKS_EXTRA(47, snapshot64, crt<snapshot64_crt_attach>),
    CART_HOOKS_EXTRA(42, gamekiller, crt<gamekiller_crt_attach>),
    CART_HOOKS_EXTRA(52, diashowmaker, crt<diashowmaker_crt_attach>),
    CART_HOOKS_EXTRA(10, epyxfastload, crt<epyxfastload_crt_attach>),
    CART_HOOKS_EXTRA(31, stardos, crt<stardos_crt_attach>),
    CART_HOOKS_EXTRA(48, superexplode5, crt<superexplode5_crt_attach>),
    CART_HOOKS(64, blackbox8, crt<blackbox8_crt_attach>),
    CART_HOOKS(71, blackbox9, crt<blackbox9_crt_attach>),
    CART_HOOKS(21, comal80, comal80_crt_attach),
    CART_HOOKS(59, easycalc, crt<easycalc_crt_attach>),
    CART_HOOKS_EXTRA(79, hyperbasic, crt<hyperbasic_crt_attach>),
    CART_HOOKS_EXTRA(54, kingsoft, crt<kingsoft_crt_attach>),
    CART_HOOKS(43, prophet64, crt<prophet64_crt_attach>),
    CART_HOOKS(23, ross, crt<ross_crt_attach>),
    CART_HOOKS(22, stb, crt<stb_crt_attach>),
    CART_HOOKS(76, turtle2, crt<turtle2_crt_attach>),
};

#undef CART_HOOKS
#undef CART_HOOKS_EXTRA

}  // namespace

// The id for which cart_main_extra_hooks was looked up. It starts equal to the initial
// cart_main_id, so with an empty slot the inline cart_main_extra answers null without a search.
int cart_main_extra_id = CARTRIDGE_NONE;
// Null is a valid kept answer here, meaning a module without extra hooks. Whether the answer is
// current is told by cart_main_extra_id, not by this pointer.
const cart_extra_hooks_t *cart_main_extra_hooks = nullptr;

// The slow path of cart_main_extra, taken when the main id has changed since the last question.
// After a change from -1 to 5 it finds the ocean record, whose extra field is null, and keeps null
// together with 5; the next access compares 5 with 5 and does not search.
const cart_extra_hooks_t *cart_main_extra_lookup(void)
{
    // Null when the slot is empty or the id has no row, hence the test before extra is read.
    const cart_hooks_t *h = cart_hooks_of(cart_main_id);
    cart_main_extra_hooks = h != nullptr ? h->extra : nullptr;
    // Kept even when no hooks were found. Without this, a cartridge lacking extra hooks would
    // cause a table search at every memory access.
    cart_main_extra_id = cart_main_id;
    return cart_main_extra_hooks;
}

// A linear search, which is affordable because the frequent caller keeps its answer. The pointer
// leads into a constant static table, so it stays valid for the whole run and must not be freed.
const cart_hooks_t *cart_hooks_of(int id)
{
    for (const cart_hooks_t &h : hooks) {
        if (h.id == id) {
            return &h;
        }
    }
    return nullptr;
}
