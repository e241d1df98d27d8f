// The cartridges that are enabled by a setting rather than attached: slot 0
// (pass-through cartridges with a port of their own), slot 1 (cartridges
// between the machine and the main slot) and the I/O cartridges, their
// conflicts, enabling and disabling, and the write-back of images.
#include <cstring>
#include <initializer_list>
#include <span>

#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/aciacart.h"
#include "cart/cpm/cpmcart.h"
#include "cart/io/ds12c887rtc.h"
#include "cart/io/digimaxcart.h"
#include "cart/io/sfx_soundexpander.h"
#include "cart/io/sfx_soundsampler.h"
#include "cart/ramexp/dqbb.h"
#include "cart/freezer/expert.h"
#include "cart/freezer/isepic.h"
#include "cart/flash/gmod2.h"
#include "cart/flash/mmcreplay.h"
#include "cart/utility/ieee488.h"
#include "cart/ramexp/ieeeflash64.h"
#include "cart/flash/mmc64.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/rexramfloppy.h"
#include "cart/io/ethernetcart.h"
#include "cart/ramexp/georam.h"
#include "cart/io/magicvoice.h"
#include "cart/ramexp/reu.h"
#include "framework/core/log.h"

namespace {

// The operations of one enable-only cartridge module.
struct cart_slot_hooks_t {
    // The key for hooks_of, which returns the first match, so an id may appear in just one row.
    int id;
    int (*is_enabled)(void);
    int (*enable)(void);
    int (*disable)(void);
    // Null when the module can't be detached this way, as for -123. cart_detach_enabled then
    // returns false and cart_detach goes on to the hooks table.
    void (*detach)(void);
    const char *(*get_filename)(void);
    // Null for modules that have no write-back of their main image, for example 41 and 73.
    // cartridge_flush_image then tries the main cartridge's hooks and finally logs an error;
    // bin_save works alike.
    int (*flush)(void);
    int (*bin_save)(const char *filename);
    int (*bin_attach)(const char *filename, uint8_t *rawcart);
    // Null for modules set up without an image; cart_enabled_attach_setup reports those as not
    // handled.
    void (*attach_setup)(const uint8_t *rawcart);
};

// The enable-only modules this machine has.
const cart_slot_hooks_t slot_hook_table[] = {
    {-102, georam_cart_enabled, georam_enable, georam_disable, georam_detach,
     georam_get_file_name, georam_flush_image, georam_bin_save, georam_bin_attach,
     georam_config_setup},
    {-105, reu_cart_enabled, reu_enable, reu_disable, reu_detach, reu_get_file_name,
     reu_flush_image, reu_bin_save, reu_bin_attach, reu_config_setup},
    {-104, ramcart_cart_enabled, ramcart_enable, ramcart_disable, ramcart_detach,
     ramcart_get_file_name, ramcart_flush_image, ramcart_bin_save, ramcart_bin_attach,
     ramcart_config_setup},
    {-101, dqbb_cart_enabled, dqbb_enable, dqbb_disable, dqbb_detach, dqbb_get_file_name,
     dqbb_flush_image, dqbb_bin_save, dqbb_bin_attach, dqbb_config_setup},
    {6, expert_cart_enabled, expert_enable, expert_disable, expert_detach, expert_get_file_name,
     expert_flush_image, expert_bin_save, expert_bin_attach, expert_config_setup},
    {-103, isepic_cart_enabled, isepic_enable, isepic_disable, isepic_detach, isepic_get_file_name,
     isepic_flush_image, isepic_bin_save, isepic_bin_attach, isepic_config_setup},
    {-113, ds12c887rtc_cart_enabled, ds12c887rtc_enable, ds12c887rtc_disable, ds12c887rtc_detach,
     nullptr, nullptr, nullptr, nullptr, nullptr},
    {-117, aciacart_cart_enabled, aciacart_enable, aciacart_disable, aciacart_detach, nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {37, mmc64_cart_enabled, mmc64_enable, mmc64_disable, mmc64_detach, mmc64_get_file_name,
     mmc64_flush_image, mmc64_bin_save, mmc64_bin_attach, mmc64_config_setup},
    {75, ieeeflash64_cart_enabled, ieeeflash64_enable, ieeeflash64_disable, ieeeflash64_detach,
     ieeeflash64_get_file_name, nullptr, nullptr, ieeeflash64_bin_attach, ieeeflash64_config_setup},
    {41, ieee488_cart_enabled, ieee488_enable, ieee488_disable, ieee488_detach,
     ieee488_get_file_name, nullptr, nullptr, ieee488_bin_attach, ieee488_config_setup},
    {73, ramlink_cart_enabled, ramlink_enable, ramlink_disable, ramlink_detach,
     ramlink_get_file_name, nullptr, nullptr, ramlink_bin_attach, ramlink_config_setup},
    {49, magicvoice_cart_enabled, magicvoice_enable, magicvoice_disable, magicvoice_detach,
     magicvoice_get_filename, nullptr, nullptr, magicvoice_bin_attach, magicvoice_config_setup},
    {-123, cpmcart_cart_enabled, cpmcart_enable, cpmcart_disable, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {CARTRIDGE_ETHERNET, ethernetcart_cart_enabled, ethernetcart_enable, ethernetcart_disable,
     ethernetcart_detach, nullptr, nullptr, nullptr, nullptr, nullptr},
    {-100, digimax_cart_enabled, digimax_enable, digimax_disable, digimax_detach, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {-106, sfx_soundexpander_cart_enabled, sfx_soundexpander_enable, sfx_soundexpander_disable,
     sfx_soundexpander_detach, nullptr, nullptr, nullptr, nullptr, nullptr},
    {-107, sfx_soundsampler_cart_enabled, sfx_soundsampler_enable, sfx_soundsampler_disable,
     sfx_soundsampler_detach, nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr std::span<const cart_slot_hooks_t> slot_hooks{slot_hook_table};

// The groups whose members exclude each other, in their detach order.
constexpr int kSlot0Group[] = {41, 75, 49, 37};
// The id 73 is in neither group, so RAMLink can stay on beside any of these, and attaching it
// detaches nothing.
constexpr int kSlot1Group[] = {6, -103, -101, -104};
// Detach everything: this order, then the main slot.
constexpr int kDetachOrder[] = {41,   49,   37,   75,   73,   -101, 6,    -103, -104,
                                -100, -113, -102, -105, -106, -107, -116, -117};
// The ids with a second image (MMC Replay, GMod2, REX RAM-Floppy, RAMLink).
constexpr int kSecondaryIds[] = {38, 60, 67, 73};

// Returns null for an id without a row, which is the normal case for main-slot cartridges, so
// callers test the result before using a hook.
const cart_slot_hooks_t *hooks_of(int id)
{
    for (const cart_slot_hooks_t &h : slot_hooks) {
        if (h.id == id) {
            return &h;
        }
    }
    return nullptr;
}

// Taking the array by reference lets the compiler deduce its length, so the id lists can grow
// without a count to keep in step.
template <size_t N>
bool listed(const int (&ids)[N], int id)
{
    for (int i : ids) {
        if (i == id) {
            return true;
        }
    }
    return false;
}

// The order of the array is the priority: if several cartridges are on, the earliest one listed is
// returned.
template <size_t N>
int first_enabled(const int (&ids)[N])
{
    for (int id : ids) {
        if (cart_is_enabled_by_id(id)) {
            return id;
        }
    }
    return CARTRIDGE_NONE;
}

// An id outside the group changes nothing. For an id inside it, every other member that is on gets
// detached: with -103 on, attaching -101 detaches -103 and leaves -101 itself alone.
template <size_t N>
void detach_others(const int (&group)[N], int id)
{
    if (!listed(group, id)) {
        return;
    }
    for (int other : group) {
        if (other != id && cart_is_enabled_by_id(other)) {
            cartridge_detach_image(other);
        }
    }
}

bool attached_or_enabled(int crtid)
{
    // The test for none comes first, so an empty main slot can't count as an attached cartridge.
    return crtid != CARTRIDGE_NONE && cartridge_type_enabled(crtid) != 0;
}

}  // namespace

// Covers only the enable-only table: a cartridge attached in the main slot without a row here
// gives 0. The result is always 0 or 1, whatever non-zero value the module returns.
int cart_is_enabled_by_id(int id)
{
    const cart_slot_hooks_t *h = hooks_of(id);
    return h != nullptr && h->is_enabled != nullptr && h->is_enabled() != 0;
}

int cart_get_slot0_id(void)
{
    return first_enabled(cart_slot0_order);
}

int cart_get_slot1_id(void)
{
    return first_enabled(cart_slot1_order);
}

const char *cart_get_filename_by_id(int id)
{
    const cart_slot_hooks_t *h = hooks_of(id);
    const char *name = (h != nullptr && h->get_filename != nullptr) ? h->get_filename() : nullptr;
    // A missing row, a missing hook and a null name all become an empty string, so callers can
    // read the result without a null test.
    return name != nullptr ? name : "";
}

int cart_enabled_bin_attach(int id, const char *filename, uint8_t *rawcart)
{
    const cart_slot_hooks_t *h = hooks_of(id);
    return (h != nullptr && h->bin_attach != nullptr) ? h->bin_attach(filename, rawcart) : -1;
}

// The result says only whether the id has a setup hook here. It does not tell whether the setup
// worked, because the hook returns nothing.
bool cart_enabled_attach_setup(int id, const uint8_t *rawcart)
{
    const cart_slot_hooks_t *h = hooks_of(id);
    if (h == nullptr || h->attach_setup == nullptr) {
        return false;
    }
    h->attach_setup(rawcart);
    return true;
}

// The two groups share no id, so at most one of these calls does anything.
void cart_detach_conflicting(int id)
{
    detach_others(kSlot0Group, id);
    detach_others(kSlot1Group, id);
}

// Does not ask whether the cartridge is on: true means that a detach hook exists and has been
// called. cart_detach_all_enabled makes the enabled test itself.
bool cart_detach_enabled(int id)
{
    const cart_slot_hooks_t *h = hooks_of(id);
    if (h == nullptr || h->detach == nullptr) {
        return false;
    }
    h->detach();
    return true;
}

void cart_detach_all_enabled(void)
{
    // Walks the fixed order and not the hook table, so a new row is detached here only if its id
    // is added to kDetachOrder too. The state is asked again at each step, so a module that an
    // earlier detach has already switched off is skipped.
    for (int id : kDetachOrder) {
        if (cart_is_enabled_by_id(id)) {
            cart_detach_enabled(id);
        }
    }
}

// The hook's return value is not used; success is judged by asking the module for its state at the
// end. Conflicting cartridges go after the enable here, whereas cart_attach removes them before
// the setup. An id without a row, such as a plain main-slot cartridge, ends in the logged error.
int cartridge_enable(int crtid)
{
    const cart_slot_hooks_t *h = hooks_of(crtid);
    if (h != nullptr && h->enable != nullptr) {
        h->enable();
    }
    cart_detach_conflicting(crtid);
    if (cart_is_enabled_by_id(crtid)) {
        return 0;
    }
    log_error(LOG_DEFAULT, "Failed to enable cartridge with ID %d.", crtid);
    return -1;
}

// Judged by the resulting state as well, so an id without a row counts as disabled and gives 0.
int cartridge_disable(int crtid)
{
    const cart_slot_hooks_t *h = hooks_of(crtid);
    if (h != nullptr && h->disable != nullptr) {
        h->disable();
    }
    if (cart_is_enabled_by_id(crtid)) {
        log_error(LOG_DEFAULT, "Failed to disable cartridge with ID %d.", crtid);
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Write-back */

int cartridge_can_flush_image(int crtid)
{
    // Flushing writes back to the file the image came from, so a name is needed as well; saving
    // asks for a new name and does without this test. The name is dereferenced directly, so
    // cartridge_get_file_name must not return null.
    return attached_or_enabled(crtid) && *cartridge_get_file_name(crtid) != '\0';
}

int cartridge_can_save_image(int crtid)
{
    return attached_or_enabled(crtid);
}

int cartridge_can_save_secondary_image(int crtid)
{
    return attached_or_enabled(crtid) && listed(kSecondaryIds, crtid);
}

int cartridge_can_flush_secondary_image(int crtid)
{
    if (!cartridge_can_save_secondary_image(crtid)) {
        return 0;
    }
    // Reached only for ids in kSecondaryIds that are attached or enabled; the module then decides
    // whether its second image can be written back.
    switch (crtid) {
        case CARTRIDGE_REX_RAMFLOPPY: return rexramfloppy_can_flush();
        case 60: return gmod2_can_flush_eeprom();
        case 73: return ramlink_can_flush_ram_image();
        default: return 0;
    }
}

// The write-back hooks of the attached main-slot module, when crtid is it.
static const cart_extra_hooks_t *main_extra_of(int crtid)
{
    // cart_main_extra describes whatever is in the main slot now. Without this comparison, a
    // request for one id would write out the image of a different cartridge.
    return crtid == cart_main_id ? cart_main_extra() : nullptr;
}

// The enable-only table comes first, then the attached main cartridge. An id that neither can
// serve is logged and gives -1.
int cartridge_flush_image(int crtid)
{
    const cart_slot_hooks_t *h = hooks_of(crtid);
    if (h != nullptr && h->flush != nullptr) {
        return h->flush();
    }
    if (const cart_extra_hooks_t *x = main_extra_of(crtid); x != nullptr && x->flush) {
        return x->flush();
    }
    log_error(LOG_DEFAULT, "Failed flushing cartridge image for cartridge ID %d.", crtid);
    return -1;
}

int cartridge_flush_secondary_image(int crtid)
{
    if (crtid == CARTRIDGE_REX_RAMFLOPPY) {
        return rexramfloppy_flush_image();
    }
    if (crtid == 73) {
        return ramlink_flush_ram_image();
    }
    // 60 and 38 are accepted only while they are the main cartridge, since their modules are
    // reached by name and not through main_extra_of, which would check that. The two ids above go
    // straight to their modules.
    if (crtid == 60 && crtid == cart_main_id) {
        return gmod2_flush_eeprom();
    }
    if (crtid == 38 && crtid == cart_main_id) {
        return mmcreplay_flush_eeprom();
    }
    log_error(LOG_DEFAULT, "Failed flushing secondary image for cartridge ID %d.", crtid);
    return -1;
}

int cartridge_bin_save(int crtid, const char *filename)
{
    const cart_slot_hooks_t *h = hooks_of(crtid);
    if (h != nullptr && h->bin_save != nullptr) {
        return h->bin_save(filename);
    }
    if (const cart_extra_hooks_t *x = main_extra_of(crtid); x != nullptr && x->bin_save) {
        return x->bin_save(filename);
    }
    log_error(LOG_DEFAULT, "Failed saving binary cartridge image for cartridge ID %d.", crtid);
    return -1;
}

// Follows the same id rules as cartridge_flush_secondary_image, but writes to the given file.
int cartridge_save_secondary_image(int crtid, const char *filename)
{
    if (crtid == CARTRIDGE_REX_RAMFLOPPY) {
        return rexramfloppy_save_image(filename);
    }
    if (crtid == 73) {
        return ramlink_save_ram_image(filename);
    }
    if (crtid == 60 && crtid == cart_main_id) {
        return gmod2_save_eeprom(filename);
    }
    if (crtid == 38 && crtid == cart_main_id) {
        return mmcreplay_save_eeprom(filename);
    }
    log_error(LOG_DEFAULT, "Failed saving secondary image for cartridge ID %d.", crtid);
    return -1;
}

int cartridge_crt_save(int crtid, const char *filename)
{
    // While the MMC64 is off this branch is passed over, and the request goes on to the main-slot
    // hooks and then to the error.
    if (crtid == 37 && mmc64_cart_enabled()) {
        return mmc64_crt_save(filename);
    }
    if (crtid == 6) {
        return expert_crt_save(filename);
    }
    if (crtid == -103) {
        return isepic_crt_save(filename);
    }
    if (const cart_extra_hooks_t *x = main_extra_of(crtid); x != nullptr && x->crt_save) {
        return x->crt_save(filename);
    }
    log_error(LOG_DEFAULT, "Failed saving .crt cartridge image for cartridge ID %d.", crtid);
    return -1;
}

int cartridge_save_image(int type, const char *filename)
{
    // Only the text after the last dot decides, and case matters: "game.crt" is saved as .crt,
    // while "game.CRT", "game.crt.bin" and a name without a dot are saved as binary. A null
    // filename also takes the binary path and is handed on as null.
    const char *dot = filename != nullptr ? strrchr(filename, '.') : nullptr;
    if (dot != nullptr && strcmp(dot + 1, "crt") == 0) {
        return cartridge_crt_save(type, filename);
    }
    return cartridge_bin_save(type, filename);
}
