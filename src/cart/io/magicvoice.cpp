// Magic Voice module: the settings and options, the raw and .crt attach
// paths, enabling and disabling, reset and the snapshot refusal. The chips
// behind its registers are in magicvoice_chips.cpp, its map in
// magicvoice_mem.cpp.
#include "cart/io/magicvoice.h"

#include <cstring>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/io/magicvoice_internal.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"

namespace magicvoice {

// Keeps the cartridge's ROM and its on/off state and connects both to the settings and the bus.
// The two attach functions fill the caller's buffer and end in switch_on, which sizes the ROM;
// magicvoice_config_setup then copies the buffer into it, so it has to run after a successful
// attach. Enabling by setting takes the general attach route with the stored image name and checks
// afterwards that the cartridge came on. The memory map depends on the shared inputs structure, so
// changes to it here are followed by map_update.
std::vector<uint8_t> rom;
int enabled;

namespace {

constexpr int kId = 49;

char *image_setting;
log_t mv_log = LOG_DEFAULT;
io_source_list_t *io_item;
export_t entry = {"Magic Voice", 1, 1, nullptr, &io_device, kId};

/* ------------------------------------------------------------------------ */
/* Enabling */

void reset_inputs(void)
{
    // Starting levels for the map. The TPI callbacks set_ca, set_cb and store_pb change them
    // later; the window and the lines of the cartridges behind are left as they are.
    inputs.cb_low = true;
    inputs.ca = inputs.pb5 = inputs.pb6 = false;
}

int switch_on(void)
{
    // Attaching another image while the cartridge is on therefore keeps the registrations, and
    // magicvoice_config_setup simply overwrites the ROM.
    if (enabled) {
        return 0;
    }
    // The ROM reads as 0xff until the image is copied in. Its being non-empty is also what allows
    // magicvoice_config_setup to copy.
    rom.assign(kRomSize, 0xff);
    cart_trigger_reset_on_change();
    if (export_add(&entry) < 0) {
        // Emptying the ROM again undoes the only state set so far, so a later
        // magicvoice_config_setup does nothing.
        rom.clear();
        return -1;
    }
    io_item = io_source_register(&io_device);
    enabled = 1;
    chips_enabled(true);
    reset_inputs();
    // The lines behind must be current before map_update works out the map from inputs.
    inputs.behind = cart_combined_lines;
    map_update(true);
    return 0;
}

void switch_off(void)
{
    if (!enabled) {
        return;
    }
    cart_trigger_reset_on_change();
    export_remove(&entry);
    if (io_item != nullptr) {
        io_source_unregister(io_item);
        io_item = nullptr;
    }
    enabled = 0;
    chips_enabled(false);
    rom.clear();
    // clear() keeps the capacity, so this asks for the 16 KiB to be given back.
    rom.shrink_to_fit();
    // The machine's lines are the combination of the other slots again.
    cart_combine_port_lines();
    cart_apply_main_config();
    // The memory pointers are refreshed only once the machine is ready.
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
}

int attach_image(const char *name)
{
    // A .crt file of type 49 goes through the .crt loader; any other file is tried as a raw image
    // under id 49.
    int type = crt_is_type(name, kId) ? CARTRIDGE_CRT : kId;
    // The whole or-expression is the condition of the ?: operator. An attach that reports success
    // but leaves the cartridge off also counts as a failure.
    return cartridge_attach_image(type, name) < 0 || !enabled ? -1 : 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    if (!value) {
        switch_off();
        return 0;
    }
    if (enabled) {
        return 0;
    }
    // The pointer is null until a name has been set, so it is tested before its first character.
    if (image_setting == nullptr || *image_setting == '\0') {
        log_error(mv_log, "No Magic Voice image set: \"-magicvoiceimage\" names one.");
        return -1;
    }
    std::string name = image_setting;  // the attach may set the setting again
    return attach_image(name.c_str());
}

int set_image(const char *name, void *param)
{
    (void)param;
    // An empty or null name is accepted and clears the setting; any other must be accessible. Only
    // the name changes here, so a cartridge that is on keeps its present ROM.
    if (name != nullptr && *name != '\0' && util_check_filename_access(name) < 0) {
        return -1;
    }
    util_string_set(&image_setting, name != nullptr ? name : "");
    return 0;
}

const resource_int_t resources_int[] = {
    {"MagicVoiceCartridgeEnabled", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"MagicVoiceImage", "", RES_SHARING_LOCAL, nullptr, &image_setting, set_image, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-magicvoiceimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
     "MagicVoiceImage", nullptr, "<Name>", "Specify name of Magic Voice ROM image", nullptr},
    {"-magicvoice", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MagicVoiceCartridgeEnabled", (resource_value_t)1, nullptr,
     "Enable the Magic Voice cartridge", nullptr},
    {"+magicvoice", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "MagicVoiceCartridgeEnabled", (resource_value_t)0, nullptr,
     "Disable the Magic Voice cartridge", nullptr},
    CMDLINE_LIST_END};

// Enables the cartridge for an image that was read; the name is kept when
// it can be opened again.
int attached(const char *filename)
{
    if (filename != nullptr && util_check_filename_access(filename) == 0) {
        util_string_set(&image_setting, filename);
    }
    return switch_on();
}

}  // namespace

}  // namespace magicvoice

using namespace magicvoice;

int magicvoice_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int magicvoice_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void magicvoice_resources_shutdown(void)
{
    lib_free(image_setting);
    // With the pointer cleared, magicvoice_get_filename returns an empty string instead of freed
    // memory.
    image_setting = nullptr;
}

void magicvoice_init(void)
{
    // A repeated call keeps the log that is already open.
    if (mv_log == LOG_DEFAULT) {
        mv_log = log_open("TPI");
    }
    inputs.behind = {0, 0, 0, 0};
}

int magicvoice_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The size must match exactly, so a 16 KiB image with a two-byte load address in front is
    // refused before anything is loaded.
    if (cart_file_size(filename) != (long)kRomSize
        || util_file_load(filename, rawcart, kRomSize, UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    return attached(filename);
}

int magicvoice_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    crt_chip_header_t packet;
    int count = 0;
    while (crt_read_chip_header(&packet, fd) == 0) {
        uint32_t offset;
        if (packet.start == 0x8000 && packet.size == 0x4000) {
            offset = 0;
        } else if ((packet.start == 0x8000 || packet.start == 0xa000) && packet.size == 0x2000) {
            // Address bit 13 and the bank together choose the 8 KiB half: $A000 in bank 0 and
            // $8000 in bank 1 both give 0x2000. $A000 in bank 1 gives 0x4000, which the size check
            // below refuses.
            offset = (packet.start & 0x2000u) + packet.bank * 0x2000u;
        } else {
            return -1;
        }
        // Everything must land inside the 16 KiB.
        if (++count > 2 || offset + packet.size > kRomSize
            || crt_read_chip(rawcart, offset, &packet, fd) < 0) {
            return -1;
        }
    }
    // A file without any chip packet ends the loop at once and must not enable the cartridge.
    if (count == 0) {
        return -1;
    }
    return attached(filename);
}

void magicvoice_config_setup(const uint8_t *rawcart)
{
    if (!rom.empty()) {
        memcpy(rom.data(), rawcart, kRomSize);
    }
}

const char *magicvoice_get_filename(void)
{
    return image_setting != nullptr ? image_setting : "";
}

int magicvoice_enable(void)
{
    return resources_set_int("MagicVoiceCartridgeEnabled", 1) < 0 ? -1 : 0;
}

int magicvoice_disable(void)
{
    return resources_set_int("MagicVoiceCartridgeEnabled", 0);
}

void magicvoice_detach(void)
{
    // Bypasses the setting's callback, but the setting reads the same enabled variable and so
    // shows 0 afterwards. The image name is kept for enabling it again.
    switch_off();
}

int magicvoice_cart_enabled(void)
{
    return enabled;
}

void magicvoice_config_init(const cart_port_lines_t *behind)
{
    // Stored even while the cartridge is off; switch_on later replaces it with the combined lines
    // of that moment. Unlike magicvoice_reset, this leaves the chips alone.
    inputs.behind = *behind;
    if (enabled) {
        reset_inputs();
        map_update(true);
    }
}

void magicvoice_reset(void)
{
    if (!enabled) {
        return;
    }
    reset_inputs();
    chips_reset();
    // Rebuilt last, so that the map matches the inputs after the chips have been reset. The ROM
    // contents survive a reset.
    map_update(true);
}

int magicvoice_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "CARTMAGICVOICE", 0, 0);
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    // The error is set and -1 returned whether or not the module could be created.
    snapshot_set_error(SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    return -1;
}

int magicvoice_snapshot_read_module(snapshot_t *s)
{
    (void)s;
    return -1;
}
