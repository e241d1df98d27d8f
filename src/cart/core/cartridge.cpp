// The cartridge front end: the settings "CartridgeReset", "CartridgeType" and
// "CartridgeFile", the attach options, attaching a raw image or a .crt,
// detaching, and the default cartridge attached at start-up.
#include "cart/core/cartridge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "c64/bus/c64export.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge_info.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcarts.h"
#include "cart/core/debugcart.h"
#include "cart/io/digimaxcart.h"
#include "cart/io/sfx_soundexpander.h"
#include "cart/io/sfx_soundsampler.h"
#include "cart/game/gamecarts.h"
#include "cart/utility/bankcarts.h"
#include "cart/io/aciacart.h"
#include "cart/storage/ide64.h"
#include "cart/storage/shortbus.h"
#include "cart/utility/ieee488.h"
#include "cart/ramexp/ieeeflash64.h"
#include "cart/flash/mmc64.h"
#include "cart/ramexp/ltkernal.h"
#include "cart/cpm/cpmcart.h"
#include "cart/io/ds12c887rtc.h"
#include "cart/ramexp/dqbb.h"
#include "cart/freezer/expert.h"
#include "cart/freezer/isepic.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/ramlink.h"
#include "cart/ramexp/rexramfloppy.h"
#include "cart/io/ethernetcart.h"
#include "cart/io/rrnetmk3.h"
#include "cart/freezer/supersnapshot.h"
#include "cart/ramexp/georam.h"
#include "cart/io/magicvoice.h"
#include "cart/ramexp/reu.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

// The cached extra hooks are checked against this id at every use, so a plain assignment here is
// enough to make the next cart_main_extra call look up the new module.
int cart_main_id = CARTRIDGE_NONE;
// Set as the last step of cartridge_init and cleared as the first of cartridge_shutdown. While it
// is false, attaching and detaching work but request no machine reset.
bool cart_machine_ready = false;

namespace {

// The expanded path of the main-slot image, filled once an attach has succeeded and cleared by
// cart_detach_main.
std::string main_filename;
// The type the attach was asked for, not the resulting id: 0 for a .crt, the cartridge id for a
// raw image. cartridge_set_default needs this difference.
int main_attach_type = CARTRIDGE_NONE;

int cartridge_reset_setting = 1;
int cartridge_type_setting = CARTRIDGE_NONE;
// Heap string owned by this file. It is null before the first set_cartridge_file and after
// cartridge_shutdown_resources, so readers must allow for null.
char *cartridge_file_setting = nullptr;

// Follows links and accepts regular files alone; a null name or a directory gives false.
bool file_exists(const char *name)
{
    struct stat st;
    return name != nullptr && stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// The LT.Kernal (72) is never a default cartridge.
bool type_accepted(int value)
{
    // Besides -6 this takes -3 to 62 and 64 to 85 without 72. The values -1 (no cartridge) and 0
    // (.crt) lie inside the first range and pass, while -4 or 63 is refused.
    return value == CARTRIDGE_ULTIMAX || (value >= -3 && value <= 62)
           || (value >= 64 && value <= 85 && value != CARTRIDGE_LT_KERNAL);
}

int set_cartridge_reset(int value, void *param)
{
    (void)param;
    cartridge_reset_setting = value ? 1 : 0;
    return 0;
}

// The type used to attach the default file: 0 for a .crt, else the type
// setting; -1 when the file is not to be attached.
int default_type(const char *name)
{
    // A valid .crt header outranks the type setting: with the setting at 5 and a .crt as file, the
    // answer is still 0 and the header decides the module.
    if (crt_has_c64_signature(name) && crt_getid(name) != -1) {
        return CARTRIDGE_CRT;
    }
    // A raw image does not say what it is, so without a concrete id in the setting it cannot be
    // attached.
    if (cartridge_type_setting == CARTRIDGE_NONE || cartridge_type_setting == CARTRIDGE_CRT) {
        return CARTRIDGE_NONE;
    }
    return cartridge_type_setting;
}

// Changing the type attaches the default file at once when there is one, so this setter can detach
// the current cartridge and reset the machine.
int set_cartridge_type(int value, void *param)
{
    (void)param;
    if (!type_accepted(value)) {
        return -1;
    }
    // An unchanged value must stop here, or writing the same setting again would attach the image
    // anew and reset the machine.
    if (value == cartridge_type_setting) {
        return 0;
    }
    int old_type = cartridge_type_setting;
    // Stored before default_type is called, because that function reads the setting for raw
    // images.
    cartridge_type_setting = value;
    if (cartridge_file_setting != nullptr && file_exists(cartridge_file_setting)) {
        int type = default_type(cartridge_file_setting);
        // Nothing to attach, for instance when -1 is set for a raw image. The new value stays and
        // the attached cartridge is left alone.
        if (type == CARTRIDGE_NONE) {
            return 0;
        }
        // May differ from the value asked for: 5 set with a .crt file ends up as 0.
        cartridge_type_setting = type;
        // A type the file does not attach as is refused.
        if (cartridge_attach_image(type, cartridge_file_setting) < 0) {
            cartridge_type_setting = old_type;
            return -1;
        }
    }
    return 0;
}

int set_cartridge_file(const char *name, void *param)
{
    (void)param;
    // The first call finds a null pointer; an empty string lets the comparison below work and
    // makes an initial empty value count as unchanged.
    if (cartridge_file_setting == nullptr) {
        cartridge_file_setting = lib_strdup("");
    }
    // Besides skipping a needless attach, this keeps store from being handed the very string it
    // frees, as a name pointing at the setting always compares equal.
    if (name != nullptr && strcmp(name, cartridge_file_setting) == 0) {
        return 0;
    }
    // Frees the old string before copying the new one, so value must not point into
    // cartridge_file_setting.
    auto store = [](const char *value) {
        lib_free(cartridge_file_setting);
        cartridge_file_setting = lib_strdup(value);
    };
    // Clearing the name takes out every cartridge, not just the default one, and returns the port
    // to RAM mode.
    if (name == nullptr || *name == '\0') {
        cart_detach_all();
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
        cart_trigger_reset_on_change();
        store("");
        return 0;
    }
    // A missing file is not an error: both settings are emptied and the call succeeds, so a stale
    // name in a saved configuration does not stop start-up. The attached cartridge is not touched.
    if (!file_exists(name)) {
        store("");
        cartridge_type_setting = CARTRIDGE_NONE;
        return 0;
    }
    // A copy, since store frees the string the setting points to and the old name may be needed
    // again.
    std::string old_name = cartridge_file_setting;
    int old_type = cartridge_type_setting;
    store(name);
    int type = default_type(name);
    // A raw image with no type yet keeps its name. When the type is set afterwards,
    // set_cartridge_type finds the file and attaches it, so the two settings may arrive in either
    // order.
    if (type == CARTRIDGE_NONE) {
        return 0;
    }
    cartridge_type_setting = type;
    // A file that does not attach is refused: the settings keep the old one.
    if (cartridge_attach_image(type, name) < 0) {
        store(old_name.c_str());
        cartridge_type_setting = old_type;
        return -1;
    }
    return 0;
}

// The setters do more than store: a write to CartridgeType may attach an image through
// set_cartridge_type.
const resource_int_t resources_int[] = {
    {"CartridgeReset", 1, RES_SHARING_LOCAL, 0, &cartridge_reset_setting, set_cartridge_reset,
     nullptr},
    {"CartridgeType", CARTRIDGE_NONE, RES_SHARING_FIXED, CARTRIDGE_NONE, &cartridge_type_setting,
     set_cartridge_type, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"CartridgeFile", "", RES_SHARING_LOCAL, nullptr, &cartridge_file_setting, set_cartridge_file,
     nullptr},
    RESOURCE_STRING_LIST_END};

// The id travels inside the pointer argument. Going through intptr_t in both directions preserves
// negative ids such as -3.
int attach_option(const char *param, void *extra)
{
    return cartridge_attach_or_detach(param, (int)(intptr_t)extra);
}

int detach_option(const char *param, void *extra)
{
    (void)param;
    (void)extra;
    // The null name is what selects detaching; the type is not looked at in that case.
    return cartridge_attach_or_detach(nullptr, CARTRIDGE_NONE);
}

const cmdline_option_t common_options[] = {
    {"-cartreset", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "CartridgeReset",
     (resource_value_t)1, nullptr, "Reset machine if a cartridge is attached or detached",
     nullptr},
    {"+cartreset", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "CartridgeReset",
     (resource_value_t)0, nullptr, "Do not reset machine if a cartridge is attached or detached",
     nullptr},
    {"+cart", CMDLINE_CALL_HANDLER, CMDLINE_ATTRIB_NONE, detach_option, nullptr, nullptr, nullptr,
     nullptr, "Disable default cartridge", nullptr},
    CMDLINE_LIST_END};

// Turns the list of attach options, which ends at a null name, into command line options that
// share one handler and differ in the id they carry. The first failure ends the registration.
int register_attach_options(void)
{
    for (const cart_attach_option_t *o = cart_attach_option_list(); o->name != nullptr; o++) {
        // The row lives for one pass of the loop, so the registration has to take what it needs
        // from it during the call.
        const cmdline_option_t row[] = {
            {o->name, CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, attach_option,
             (void *)(intptr_t)o->crtid, nullptr, nullptr, "<Name>", o->description, nullptr},
            CMDLINE_LIST_END};
        if (cmdline_register_options(row) < 0) {
            return -1;
        }
    }
    return 0;
}

// Ends an attach that failed after the raw buffer was taken.
int attach_failed(uint8_t *rawcart, const char *name)
{
    // Takes over the buffer, so the caller must not use it afterwards. An open file remains the
    // caller's to close before coming here.
    lib_free(rawcart);
    log_message(LOG_DEFAULT, "CART: could not attach '%s'.", name);
    return -1;
}

}  // namespace

/* ------------------------------------------------------------------------ */

int cart_load_raw(const char *filename, uint8_t *dest, size_t size)
{
    return util_file_load(filename, dest, size, UTIL_FILE_LOAD_SKIP_ADDRESS);
}

// An empty regular file gives 0, which keeps it apart from the -1 of a name that is null, missing
// or not a regular file.
long cart_file_size(const char *filename)
{
    struct stat st;
    if (filename == nullptr || stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return (long)st.st_size;
}

int cart_get_main_id(void)
{
    return cart_main_id;
}

// An id that does not belong to the main slot is ignored without an error. Only the id changes: no
// module is set up, and the file name and port lines stay as they are.
void cart_set_main_id(int id)
{
    if (cart_is_main_slot_type(id)) {
        cart_main_id = id;
    }
}

int cartridge_get_id(int slot)
{
    (void)slot;
    return cart_main_id;
}

// Null when no file is known, whereas cartridge_get_file_name returns an empty string for the main
// slot. The pointer holds until the next attach or detach changes main_filename.
const char *cartridge_get_filename_by_slot(int slot)
{
    (void)slot;
    return main_filename.empty() ? nullptr : main_filename.c_str();
}

// The main slot is compared first, then the debug cartridge, whose state lives in a setting; the
// remaining ids go to the enable-only modules.
int cartridge_type_enabled(int crtid)
{
    if (crtid == cart_main_id) {
        return 1;
    }
    if (crtid == CARTRIDGE_DEBUGCART) {
        int value = 0;
        resources_get_int("DebugCartEnable", &value);
        return value;
    }
    return cart_is_enabled_by_id(crtid);
}

const char *cartridge_get_file_name(int crtid)
{
    if (crtid == cart_main_id) {
        return main_filename.c_str();
    }
    return cart_get_filename_by_id(crtid);
}

const char *cartridge_get_secondary_filename_by_slot(int slot)
{
    (void)slot;
    log_error(LOG_DEFAULT, "FIXME: cartridge_get_secondary_filename_by_slot not implemented yet");
    return nullptr;
}

void cart_trigger_reset_on_change(void)
{
    // Both conditions are needed: the user's setting, and a machine that exists. Attaching a
    // default cartridge before cartridge_init thus asks for no reset.
    if (cartridge_reset_setting && cart_machine_ready) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
}

// Does nothing on an empty slot, so repeated calls request no further reset.
void cart_detach_main(void)
{
    if (cart_main_id == CARTRIDGE_NONE) {
        return;
    }
    // The module is detached while its id is still in cart_main_id; the id, type and name are
    // forgotten afterwards.
    cart_detach(cart_main_id);
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    cart_trigger_reset_on_change();
    cart_main_id = CARTRIDGE_NONE;
    main_attach_type = CARTRIDGE_NONE;
    main_filename.clear();
    // Runs last so that the combined lines are worked out with the main id already cleared.
    cart_combine_port_lines();
}

// Resolves the path and the id, takes out what is in the way, loads the image into a temporary
// buffer and hands that to the module's set-up. Returns 0 on success and -1 on failure; no type or
// an empty name counts as success with nothing done.
int cartridge_attach_image(int type, const char *filename)
{
    if (filename == nullptr) {
        return -1;
    }
    if (type == CARTRIDGE_NONE || *filename == '\0') {
        return 0;
    }
    char *expanded = nullptr;
    if (archdep_expand_path(&expanded, filename) < 0 || expanded == nullptr) {
        return -1;
    }
    // Copied so the heap string can be freed right here, before the several early returns below.
    std::string abs = expanded;
    lib_free(expanded);
    const char *name = abs.c_str();
    if (util_file_is_special(name)) {
        log_error(LOG_DEFAULT, "'%s' is not a regular file.", name);
        return -1;
    }

    // From here type says how the file is read (0 for a .crt) and carttype which module gets it.
    int carttype = type;
    if (type == CARTRIDGE_CRT) {
        carttype = crt_getid(name);
        if (carttype == -1) {
            log_message(LOG_DEFAULT, "CART: '%s' is not a valid CRT file.", name);
            return -1;
        }
    }
    // The id the log names: the one asked for, or the .crt header's.
    const int logged_id = carttype;
    // Has to be released on every path from here on: attach_failed does so for the failures, the
    // end of the function for success.
    uint8_t *rawcart = static_cast<uint8_t *>(lib_malloc(CRT_RAW_BUFFER_SIZE));
    if (rawcart == nullptr) {
        return -1;
    }
    // What an image leaves of the largest set-up copy (2 MiB) reads 0xff.
    memset(rawcart, 0xff, 0x200000);

    // The old cartridge leaves before the new image is read. With 19 attached and 5 asked for, 19
    // is detached here, and if loading then fails the slot stays empty.
    if (cart_is_main_slot_type(carttype) && cart_main_id != CARTRIDGE_NONE) {
        int old = cart_main_id;
        cartridge_detach_image(old);
        if (old != carttype) {
            cartridge_detach_image(carttype);
        }
    } else {
        // Reached with an empty main slot or with an id of another slot; a cartridge such as the
        // REU then replaces its own earlier attachment and the main one stays.
        cartridge_detach_image(carttype);
    }

    if (type != CARTRIDGE_CRT) {
        if (cart_bin_attach(carttype, name, rawcart) < 0) {
            return attach_failed(rawcart, name);
        }
    } else {
        crt_header_t header;
        FILE *fd = crt_open(name, &header);
        if (fd == nullptr) {
            return attach_failed(rawcart, name);
        }
        // The cast reads the low 16 bits as signed, so a type of 0xfffd becomes -3.
        carttype = (int16_t)header.type;
        cartridge_detach_image(carttype);
        // Checked before cart_crt_attach, so a header naming an id without a reader ends here with
        // the file closed and the buffer freed.
        if (!cart_has_reader(carttype)) {
            archdep_startup_log_error("unknown CRT ID: %d\n", carttype);
            fclose(fd);
            return attach_failed(rawcart, name);
        }
        int result = cart_crt_attach(carttype, fd, rawcart, name, header.subtype);
        // Closed before the result is examined, so success and failure share one close.
        fclose(fd);
        // The test is for exactly -1. The reader of type 0 returns the generic id it decided on,
        // and those are negative too: -3 for 8 KiB must not be taken for a failure.
        if (result == -1) {
            return attach_failed(rawcart, name);
        }
        // Type 0 is no module of its own; the generic id found by the reader takes its place for
        // the set-up below.
        if (carttype == CARTRIDGE_CRT) {
            carttype = result;
        }
    }

    // Id and banks are set before cart_attach, so the module's set-up starts from banks 0 under
    // its own id and may select others.
    if (cart_is_main_slot_type(carttype)) {
        cart_main_id = carttype;
        cart_roml_bank = cart_romh_bank = 0;
    }
    cart_attach(carttype, rawcart);
    cart_trigger_reset_on_change();
    if (cart_is_main_slot_type(carttype)) {
        // Stores type rather than carttype: a .crt is remembered as 0 and is later read by its
        // header again.
        main_attach_type = type;
        main_filename = abs;
    }
    // The image buffer ends here, so the set-up must have copied what the module keeps.
    lib_free(rawcart);
    log_message(LOG_DEFAULT, "CART: attached '%s' as ID %d.", name, logged_id);
    return 0;
}

int cartridge_attach_add_image(int type, const char *filename)
{
    (void)type;
    (void)filename;
    // Adding a second image to a slot is not supported, and the caller is told so by -1 whatever
    // it passes.
    return -1;
}

void cartridge_detach_image(int type)
{
    // A detach that finds nothing to take away leaves the machine running
    // (machine shutdown detaches everything too).
    if (cart_main_id == CARTRIDGE_NONE && type == CARTRIDGE_NONE) {
        // Enable-only cartridges may still be on although the main slot is empty. They are
        // detached without touching the port configuration or asking for a reset.
        cart_detach_all();
        return;
    }
    if (cart_main_id == CARTRIDGE_NONE && (type == CARTRIDGE_CRT || cart_is_main_slot_type(type))
        && type != CARTRIDGE_DEBUGCART) {
        return;
    }
    if (type == CARTRIDGE_NONE) {
        cart_detach_all();
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    } else if (type == CARTRIDGE_CRT || cart_is_main_slot_type(type)) {
        // Takes out whatever sits in the main slot; the type only selects the slot and is not
        // compared with the attached id. Type 0 works the same way.
        cart_detach_main();
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    } else {
        // the main slot's cartridge stays as it is
        cart_detach(type);
    }
    cart_trigger_reset_on_change();
}

// The name alone decides between the two: with a null name every cartridge is detached, whatever
// type was given.
int cartridge_attach_or_detach(const char *filename, int type)
{
    if (filename != nullptr) {
        return cartridge_attach_image(type, filename);
    }
    cartridge_detach_image(CARTRIDGE_NONE);
    return 0;
}

// Makes the attached main cartridge the default. The variables are written directly instead of
// through the setters, which would attach the image again and reset the machine.
void cartridge_set_default(void)
{
    int type = CARTRIDGE_NONE;
    std::string name;
    if (!main_filename.empty() && file_exists(main_filename.c_str())) {
        // A file with a .crt header and an id above 0 is stored as type 0. Others keep the type
        // they were attached with, so a raw image attached as 5 stays 5, and a generic .crt, whose
        // header id is 0, still gets 0 from main_attach_type.
        type = crt_has_c64_signature(main_filename.c_str()) && crt_getid(main_filename.c_str()) > 0
                   ? CARTRIDGE_CRT
                   : main_attach_type;
        name = type == CARTRIDGE_NONE ? "" : main_filename;
    }
    cartridge_type_setting = type;
    lib_free(cartridge_file_setting);
    cartridge_file_setting = lib_strdup(name.c_str());
}

// Clears the settings alone; an attached cartridge stays in the machine.
void cartridge_unset_default(void)
{
    cartridge_type_setting = CARTRIDGE_NONE;
    lib_free(cartridge_file_setting);
    cartridge_file_setting = lib_strdup("");
}

int cartridge_resources_init(void)
{
    // The chain stops at the first registration that fails. CartridgeFile follows after all the
    // modules, so their settings are registered before the setting whose setter can attach an
    // image.
    if (resources_register_int(resources_int) < 0 || debugcart_resources_init() < 0
        || rgcd_resources_init() < 0 || reu_resources_init() < 0
        || comal80_resources_init() < 0
        || georam_resources_init() < 0 || ramcart_resources_init() < 0
        || dqbb_resources_init() < 0 || expert_resources_init() < 0 || isepic_resources_init() < 0 || rexramfloppy_resources_init() < 0 || cpmcart_resources_init() < 0
        || flashcarts_resources_init() < 0 || ds12c887rtc_resources_init() < 0
        || aciacart_resources_init() < 0 || ethernetcart_resources_init() < 0
        || rrnetmk3_resources_init() < 0
        || ltkernal_resources_init() < 0 || ieeeflash64_resources_init() < 0
        || ieee488_resources_init() < 0
        || ramlink_resources_init() < 0
        || digimax_resources_init() < 0 || sfx_soundexpander_resources_init() < 0
        || sfx_soundsampler_resources_init() < 0
        || magicvoice_resources_init() < 0
        || ide64_resources_init() < 0
        || mmc64_resources_init() < 0
        || ss5_resources_init() < 0) {
        return -1;
    }
    return resources_register_string(resources_string);
}

int cartridge_cmdline_options_init(void)
{
    monitor_cartridge_commands.cartridge_attach_image = cartridge_attach_image;
    monitor_cartridge_commands.cartridge_detach_image = cartridge_detach_image;
    monitor_cartridge_commands.cartridge_trigger_freeze = cartridge_trigger_freeze;
    // Unlike cartridge_trigger_freeze, this asserts the NMI at once, without the random delay and
    // without asking cart_freeze_allowed.
    monitor_cartridge_commands.cartridge_trigger_freeze_nmi_only = cart_trigger_nmi;
    monitor_cartridge_commands.export_dump = export_dump;
    if (debugcart_cmdline_options_init() < 0 || rgcd_cmdline_options_init() < 0
        || comal80_cmdline_options_init() < 0
        || reu_cmdline_options_init() < 0 || georam_cmdline_options_init() < 0
        || ramcart_cmdline_options_init() < 0 || dqbb_cmdline_options_init() < 0 || expert_cmdline_options_init() < 0 || isepic_cmdline_options_init() < 0
        || rexramfloppy_cmdline_options_init() < 0 || flashcarts_cmdline_options_init() < 0
        || cpmcart_cmdline_options_init() < 0
        || ds12c887rtc_cmdline_options_init() < 0 || aciacart_cmdline_options_init() < 0
        || ethernetcart_cmdline_options_init() < 0 || rrnetmk3_cmdline_options_init() < 0
        || ltkernal_cmdline_options_init() < 0 || ieeeflash64_cmdline_options_init() < 0
        || ieee488_cmdline_options_init() < 0
        || ramlink_cmdline_options_init() < 0
        || digimax_cmdline_options_init() < 0 || sfx_soundexpander_cmdline_options_init() < 0
        || sfx_soundsampler_cmdline_options_init() < 0
        || magicvoice_cmdline_options_init() < 0
        || ide64_cmdline_options_init() < 0
        || mmc64_cmdline_options_init() < 0
        || ss5_cmdline_options_init() < 0
        || register_attach_options() < 0) {
        return -1;
    }
    return cmdline_register_options(common_options);
}

void cartridge_shutdown_resources(void)
{
    lib_free(cartridge_file_setting);
    // Reset to null so that a later set_cartridge_file starts afresh instead of comparing with
    // freed memory.
    cartridge_file_setting = nullptr;
    main_filename.clear();
    reu_resources_shutdown();
    georam_resources_shutdown();
    ramcart_resources_shutdown();
    dqbb_resources_shutdown();
    expert_resources_shutdown();
    isepic_resources_shutdown();
    rexramfloppy_resources_shutdown();
    flashcarts_resources_shutdown();
    ds12c887rtc_resources_shutdown();
    aciacart_resources_shutdown();
    ethernetcart_resources_shutdown();
    ltkernal_resources_shutdown();
    ieeeflash64_resources_shutdown();
    ieee488_resources_shutdown();
    ramlink_resources_shutdown();
    digimax_resources_shutdown();
    sfx_soundexpander_resources_shutdown();
    sfx_soundsampler_resources_shutdown();
    magicvoice_resources_shutdown();
    ide64_resources_shutdown();
    mmc64_resources_shutdown();
}

void cartridge_setup_context(struct machine_context_s *machine_context)
{
    magicvoice_setup_context(machine_context);
    ieee488_setup_context(machine_context);
}

void cartridge_init(void)
{
    // Makes its alarms and interrupt source only if the main CPU's alarm context and interrupt
    // status exist, so those must be set up before this call.
    cart_freeze_init();
    reu_init();
    georam_init();
    ramcart_init();
    aciacart_init();
    ethernetcart_init();
    magicvoice_init();
    mmc64_init();
    ieee488_init();
    // Last, so that no reset is requested while the modules above are still being initialised.
    cart_machine_ready = true;
}

void cartridge_shutdown(void)
{
    // First, so that anything detached during the teardown no longer asks for a reset.
    cart_machine_ready = false;
    cart_freeze_shutdown();
    dqbb_shutdown();
    expert_shutdown();
    isepic_shutdown();
    magicvoice_shutdown();
    ieee488_shutdown();
}

void cartridge_sound_chip_init(void)
{
    digimax_sound_chip_init();
    shortbus_digimax_sound_chip_init();
    sfx_soundexpander_sound_chip_init();
    sfx_soundsampler_sound_chip_init();
    magicvoice_sound_chip_init();
}

// The order of the list matters, since the first fit ends the search. With sizes 0x4000 and 0x2000
// and a file of 8194 bytes, the first load fails, the second skips the two-byte load address, and
// 8192 is returned.
long cart_load_raw_sizes(const char *filename, uint8_t *dest, std::initializer_list<uint32_t> sizes)
{
    for (uint32_t size : sizes) {
        if (cart_load_raw(filename, dest, size) == 0) {
            return size;
        }
    }
    return -1;
}

snapshot_module_t *cart_snapshot_open(snapshot_t *s, const char *name, uint8_t major,
                                      uint8_t minor, bool exact, uint8_t *found_major,
                                      uint8_t *found_minor)
{
    uint8_t vmajor, vminor;
    snapshot_module_t *m = snapshot_module_open(s, name, &vmajor, &vminor);
    if (m == nullptr) {
        return nullptr;
    }
    // Handed out before the version checks, so a caller learns the version found even when the
    // module is refused. If the module is missing, both outputs stay unwritten.
    if (found_major != nullptr) {
        *found_major = vmajor;
    }
    if (found_minor != nullptr) {
        *found_minor = vminor;
    }
    // With 1.2 supported, a 1.3 module is refused here and a 1.1 module goes on. The module is
    // closed because the caller gets null and could not close it.
    if (snapshot_version_is_bigger(vmajor, vminor, major, minor)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return nullptr;
    }
    // Newer versions are already gone, so this refuses older ones: 1.1 against 1.2 fails with
    // exact set and opens without it.
    if (exact && (vmajor != major || vminor != minor)) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        snapshot_module_close(m);
        return nullptr;
    }
    // The module is still open and the caller has to close it.
    return m;
}
