// RAMLink: settings and options, enable and disable through the attach of its
// ROM, the RAM card's activation and image file, and memory init.
#include "cart/ramexp/ramlink.h"

#include <cstring>

#include "c64/bus/c64export.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/ramexp/ramimage.h"
#include "cart/ramexp/ramlink_internal.h"
#include "drive/cmd/cmdbus.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"

namespace ramlink {

State rl;

namespace {

constexpr const char *kNoBios =
    "RAMLINK: no BIOS image to enable the RAMLink with: name one with -ramlinkbios <Name> "
    "(before -ramlink) or attach one with -cartramlink <Name>.";

const char *card_name(void)
{
    // The setting is null until it is first set, so callers get "" and need no null test.
    return rl.card_filename != nullptr ? rl.card_filename : "";
}

int save_card(const char *name)
{
    if (ramimage_save(name, rl.card.data(), rl.card.size()) < 0) {
        log_error(LOG_DEFAULT, "RAMLINK: Writing RAMLINK memory image %s failed.", name);
        return -1;
    }
    return 0;
}

// The machine's lines after RAMLink left or joined them.
void lines_changed(void)
{
    // The lines are combined before slot 0's configuration is applied on top of them, and the
    // memory pointers are rebuilt last from the result. Before the machine is ready there are no
    // pointers to refresh.
    cart_combine_port_lines();
    cart_apply_slot0_config();
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
}

}  // namespace

bool size_valid(int size_mib)
{
    // set_block_map counts on this list: its mirroring handles a fifth, ninth and thirteenth MiB,
    // and a size such as 6 would leave holes at blocks 6 and 7.
    switch (size_mib) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 12: case 13: case 16:
            return true;
        default:
            return false;
    }
}

// Entries for address bits 20-25: up to 4 MiB a group of four repeats, from
// 5 MiB a group of sixteen; a partly filled 4 MiB half mirrors its last MiB.
void set_block_map(int size_mib)
{
    // One repeat of the pattern, with -1 where no RAM answers. With 5 MiB, blocks 0-4 map to
    // themselves, 5-7 to block 4 and 8-15 to nothing. With 3 MiB, block 3 is empty and block 4 is
    // block 0 again.
    int8_t group[16];
    unsigned int len = size_mib <= 4 ? 4 : 16;
    for (unsigned int b = 0; b < len; b++) {
        int s = size_mib;
        int8_t e = -1;
        if ((int)b < s) {
            e = (int8_t)b;
        } else if ((s == 5 && b < 8) || (s == 9 && b < 12) || (s == 13 && b < 16)) {
            e = (int8_t)(s - 1);
        }
        group[b] = e;
    }
    for (unsigned int b = 0; b < 64; b++) {
        rl.block_map[b] = size_mib == 0 ? (int8_t)-1 : group[b % len];
    }
}

// Builds the card from the current size and file name. It returns -1 when a missing image file
// cannot be created; a file that exists but does not load still gives a working card, which is
// just not owned.
int activate(void)
{
    i8255a_reset(&rl.ppi);
    // A clock that already exists is kept, so calling this twice does not leak one.
    if (rl.rtc == nullptr) {
        rl.rtc = rtc72421_init("RAMLINKRTC");
    }
    // Cleared before any early return, so ownership from an earlier activation cannot let a
    // write-back reach a file that was not loaded this time.
    rl.card_owned = false;
    if (rl.size_mib == 0) {
        // Swapping with an empty vector gives the memory back, which clear() need not do. The
        // window is an offset into the card, so it has to be worked out again whenever the card
        // changes.
        std::vector<uint8_t>().swap(rl.card);
        card_window_update();
        return 0;
    }
    rl.card.assign((size_t)rl.size_mib * kMiB, 0);
    // The pattern is what the card holds without an image file, and also what a newly created file
    // receives.
    ramimage_pattern(rl.card.data(), rl.card.size());
    card_window_update();
    const char *name = card_name();
    if (*name == '\0') {
        return 0;
    }
    if (util_file_load(name, rl.card.data(), rl.card.size(), UTIL_FILE_LOAD_RAW) == 0) {
        rl.card_owned = true;
        return 0;
    }
    log_error(LOG_DEFAULT, "RAMLINK: Reading RAMLINK memory image %s failed.", name);
    if (util_file_exists(name)) {
        return 0;  // left untouched, and never written back
    }
    if (ramimage_save(name, rl.card.data(), rl.card.size()) < 0) {
        log_error(LOG_DEFAULT, "RAMLINK: Creating RAMLINK memory image %s failed.", name);
        std::vector<uint8_t>().swap(rl.card);
        card_window_update();
        return -1;
    }
    rl.card_owned = true;
    return 0;
}

// The write-back comes first: when it fails nothing is taken away, the card
// and the clock stay and the caller keeps RAMLink as it is.
int deactivate(void)
{
    const char *name = card_name();
    // The write-back needs a card, the write setting, a file owned by this activation and a name.
    // If one is missing, the card's contents are dropped without an error.
    if (!rl.card.empty() && rl.image_write && rl.card_owned && *name != '\0'
        && save_card(name) < 0) {
        return -1;
    }
    if (rl.rtc != nullptr) {
        // The clock takes the save setting as it stands now. Clearing the pointer makes the next
        // activate() create a new one, and the register handlers ignore a null clock meanwhile.
        rtc72421_destroy(rl.rtc, rl.rtc_save);
        rl.rtc = nullptr;
    }
    std::vector<uint8_t>().swap(rl.card);
    rl.card_owned = false;
    card_window_update();
    return 0;
}

// The last step of each attach, run once the ROM has been read. When RAMLink is already on, the
// card, clock and captured sources stay as they are and no reset is asked for.
int attach_finish(bool reset)
{
    // Harmless when repeated: sources and exports that are already registered are skipped.
    io_register_all();
    if (rl.enabled) {
        return 0;
    }
    if (reset) {
        cart_trigger_reset_on_change();
    }
    if (activate() < 0) {
        // Takes back the registration above, so a failed enable leaves no RAMLink source on the
        // I/O pages.
        io_unregister_all();
        return -1;
    }
    rl.enabled = 1;
    // The flag, the list and the three indexes into it belong together. A stale index would point
    // past the emptied list.
    rl.captured = false;
    rl.others.clear();
    rl.georam_io1 = rl.georam_io2 = rl.reu_io2 = -1;
    cart_apply_slot0_config();
    return 0;
}

namespace {

int disable(void)
{
    if (!rl.enabled) {
        return 0;
    }
    cart_trigger_reset_on_change();
    // When the write-back fails RAMLink stays enabled with its sources registered, and the
    // setting's setter reports the failure.
    if (deactivate() < 0) {
        return -1;
    }
    // Other devices may have their handlers set to null by RAMLink; without this step they would
    // stay silent after it has gone.
    io_restore_captured();
    io_unregister_all();
    rl.enabled = 0;
    // The flags are cleared before the lines are recombined, so that the recombination finds
    // RAMLink switched off.
    rl.active = false;
    rl.pending_mapping = false;
    lines_changed();
    return 0;
}

// Enabling means attaching: the attach loads the ROM and ends in attach_finish(), which sets
// rl.enabled. A result of 0 alone is not enough, since a .crt of another cartridge can attach
// without switching RAMLink on, so both tries test the flag as well.
int enable_from_bios(void)
{
    const char *name = rl.bios_filename != nullptr ? rl.bios_filename : "";
    if (*name == '\0') {
        log_error(LOG_DEFAULT, "%s", kNoBios);
        return -1;
    }
    // The signature is checked first so that a raw ROM gives no .crt error.
    if (crt_has_c64_signature(name) && cartridge_attach_image(CARTRIDGE_CRT, name) == 0
        && rl.enabled) {
        return 0;
    }
    // Reached for a raw ROM, and also after a .crt attach that did not enable RAMLink.
    if (cartridge_attach_image(kId, name) == 0 && rl.enabled) {
        return 0;
    }
    return -1;
}

int set_enabled(int value, void *param)
{
    (void)param;
    if (!value) {
        return disable();
    }
    // Switching on twice does nothing, so the ROM is not attached again and the card keeps its
    // contents.
    return rl.enabled ? 0 : enable_from_bios();
}

int set_bios_filename(const char *name, void *param)
{
    (void)param;
    // An empty name is accepted and clears the setting. A new name does not touch the running ROM;
    // it is used at the next enable.
    if (name != nullptr && *name != '\0' && util_check_filename_access(name) < 0) {
        return -1;
    }
    util_string_set(&rl.bios_filename, name != nullptr ? name : "");
    return 0;
}

// Deactivates, runs the change and activates again while RAMLink is on; a
// write-back that fails refuses the change.
template <class F>
int with_card_off(F change)
{
    // While RAMLink is off there is no card to write back, so the change is made directly.
    if (!rl.enabled) {
        change();
        return 0;
    }
    if (deactivate() < 0) {
        return -1;
    }
    change();
    activate();
    // Whether $DE00 shows the card depends on there being one, so after a size change from 0 or to
    // 0 the page may have to pass between RAMLink and the devices behind it.
    if (rl.captured && rl.io_mapped) {
        io_update_io1();
    }
    return 0;
}

int set_card_filename(const char *name, void *param)
{
    (void)param;
    const char *value = name != nullptr ? name : "";
    // A null setting compares equal to "" through card_name(), so the null test lets the first ""
    // through to allocate the string.
    if (strcmp(value, card_name()) == 0 && rl.card_filename != nullptr) {
        return 0;
    }
    if (*value != '\0' && util_check_filename_access(value) < 0) {
        return -1;
    }
    // The name changes between the two halves: the old card is written to the old file, then the
    // new file is loaded.
    return with_card_off([value] { util_string_set(&rl.card_filename, value); });
}

int set_image_write(int value, void *param)
{
    (void)param;
    // Nothing is written here; deactivate() looks at the setting when the card is released.
    rl.image_write = value ? 1 : 0;
    return 0;
}

int set_size(int value, void *param)
{
    (void)param;
    if (!size_valid(value)) {
        return -1;
    }
    if (value == rl.size_mib) {
        return 0;
    }
    // Size and block map change together while the card is released, because activate() allocates
    // by the size and then looks up the window in the map.
    return with_card_off([value] {
        rl.size_mib = value;
        set_block_map(value);
    });
}

int set_mode(int value, void *param)
{
    (void)param;
    // Takes effect at the next io_unmap(), which decides there whether the GEO-RAM and the REU
    // show.
    rl.mode = value ? 1 : 0;
    return 0;
}

int set_rtc_save(int value, void *param)
{
    (void)param;
    rl.rtc_save = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"RAMLINK", 0, RES_SHARING_FIXED, 0, &rl.enabled, set_enabled, nullptr},
    {"RAMLINKImageWrite", 0, RES_SHARING_LOCAL, 0, &rl.image_write, set_image_write, nullptr},
    {"RAMLINKsize", 16, RES_SHARING_LOCAL, 0, &rl.size_mib, set_size, nullptr},
    {"RAMLINKmode", 1, RES_SHARING_LOCAL, 0, &rl.mode, set_mode, nullptr},
    {"RAMLINKRTCSave", 0, RES_SHARING_LOCAL, 0, &rl.rtc_save, set_rtc_save, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"RAMLINKBIOSfilename", "", RES_SHARING_LOCAL, nullptr, &rl.bios_filename, set_bios_filename,
     nullptr},
    {"RAMLINKfilename", "", RES_SHARING_LOCAL, nullptr, &rl.card_filename, set_card_filename,
     nullptr},
    RESOURCE_STRING_LIST_END};

// An option without a parameter: it stores a fixed value, so each setting has a "-" form with 1
// and a "+" form with 0.
#define RL_FLAG(name, setting, value, help)                                                      \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,                  \
     (resource_value_t)(value), nullptr, help, nullptr}
#define RL_PARAM(name, setting, label, help)                                                     \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, label,  \
     help, nullptr}

// The switch comes last, after the BIOS it needs and the card's settings: the
// command line logged at exit lists the options in this order.
const cmdline_option_t cmdline_options[] = {
    RL_PARAM("-ramlinkbios", "RAMLINKBIOSfilename", "<Name>", "Specify name of RAMLink BIOS image"),
    RL_PARAM("-ramlinkmode", "RAMLINKmode", "<Mode>", "RAMPort Mode (1=Normal, 0=Direct)"),
    RL_FLAG("-ramlinkrtcsave", "RAMLINKrtcsave", 1, "Enable saving of the RTC data when changed."),
    RL_FLAG("+ramlinkrtcsave", "RAMLINKrtcsave", 0, "Disable saving of the RTC data when changed."),
    RL_PARAM("-ramlinksize", "RAMLINKsize", "<value>", "RAMLink RAMCARD size in MiB (0=Disabled)"),
    RL_PARAM("-ramlinkimage", "RAMLINKfilename", "<Name>", "Specify name of RAMLink image"),
    RL_FLAG("-ramlinkimagerw", "RAMLINKImageWrite", 1, "Allow writing to RAMLink image"),
    RL_FLAG("+ramlinkimagerw", "RAMLINKImageWrite", 0, "Do not write to RAMLink image"),
    RL_FLAG("-ramlink", "RAMLINK", 1, "Enable the RAMLink Unit"),
    RL_FLAG("+ramlink", "RAMLINK", 0, "Disable the RAMLink Unit"),
    CMDLINE_LIST_END};

#undef RL_FLAG
#undef RL_PARAM

// The attach remembers an accessible ROM file as the BIOS setting.
void remember(const char *filename)
{
    if (filename != nullptr && util_check_filename_access(filename) == 0) {
        resources_set_string("RAMLINKBIOSfilename", filename);
    }
}

}  // namespace

}  // namespace ramlink

using namespace ramlink;

int ramlink_resources_init(void)
{
    // The buffer gets its full size once, here; ramlink_config_setup() copies into it without
    // checking. Until a ROM is attached it reads as 0xff.
    rl.rom.assign(kRomSize, 0xff);
    // Needed even though the size setting has a setter: rl.size_mib starts at 16, the default, and
    // set_size() returns early for an unchanged value, so the map would stay all zero.
    set_block_map(rl.size_mib);
    ppi_install();
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int ramlink_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ramlink_resources_shutdown(void)
{
    lib_free(rl.bios_filename);
    // The pointers are set to null after freeing, so the name getters return "" instead of reading
    // freed memory.
    rl.bios_filename = nullptr;
    lib_free(rl.card_filename);
    rl.card_filename = nullptr;
}

int ramlink_cart_enabled(void)
{
    return rl.enabled;
}

int ramlink_enable(void)
{
    // Going through the setting runs set_enabled(), which attaches the BIOS image.
    return rl.enabled ? 0 : resources_set_int("RAMLINK", 1);
}

int ramlink_disable(void)
{
    return resources_set_int("RAMLINK", 0);
}

void ramlink_detach(void)
{
    resources_set_int("RAMLINK", 0);
}

int ramlink_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The name is remembered after a successful load, so a file of the wrong form does not replace
    // the BIOS setting.
    if (cart_load_raw(filename, rawcart, kRomSize) < 0) {
        return -1;
    }
    remember(filename);
    return attach_finish(true);
}

// Reads CHIP packets until the file ends, each 8 KiB and placed by its bank number. A bank that
// comes twice keeps the later data, and a bank that is absent keeps what the caller had in
// rawcart.
int ramlink_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    int packets = 0;
    for (; packets < 9; packets++) {
        // One byte is read and pushed back to tell a clean end of file from another packet;
        // reading a header at the end would fail and refuse a good file.
        int c = fgetc(fd);
        if (c == EOF) {
            break;
        }
        ungetc(c, fd);
        crt_chip_header_t chip;
        // These limits keep the copy inside the 64 KiB buffer: bank 7 starts at 0xe000 and its
        // 0x2000 bytes end exactly at kRomSize.
        if (crt_read_chip_header(&chip, fd) < 0 || chip.bank > 7 || chip.size != 0x2000
            || crt_read_chip(rawcart, (uint32_t)chip.bank * 0x2000, &chip, fd) < 0) {
            return -1;
        }
    }
    if (packets == 0) {
        return -1;
    }
    remember(filename);
    return attach_finish(true);
}

void ramlink_config_setup(const uint8_t *rawcart)
{
    // rawcart must hold all 64 KiB.
    memcpy(rl.rom.data(), rawcart, kRomSize);
    rl.slot0_phi1 = 2;
    rl.slot0_phi2 = 3;
    cart_set_slot0_config(2, 3, 0);
    // The lines were last combined before this ROM was in place, so they are handed over once more
    // for RAMLink to take its position in front.
    ramlink_set_port_lines(&cart_combined_lines);
}

void ramlink_config_init(void)
{
    // The lines of the cartridges behind are kept separately, since RAMLink sets its own mode for
    // the machine.
    rl.in_exrom = cart_combined_lines.exrom;
    rl.in_game = cart_combined_lines.game;
    rl.slot0_phi1 = 2;
    rl.slot0_phi2 = 3;
    cart_set_slot0_config(2, 3, 0);
    for (uint32_t i = 0; i < kIntRamSize; i++) {
        // Each byte gets the number of its page: 0x1234 holds 0x12, and the last page holds 0x1f.
        rl.int_ram[i] = (uint8_t)(i >> 8);
    }
    for (unsigned int i = 0; i < 3; i++) {
        rl.ppi_in[i] = rl.ppi_out[i] = 0xff;
    }
    // The callbacks are in place before the chip is reset, and the bus is brought up to date last,
    // from the state the reset leaves.
    ppi_install();
    i8255a_reset(&rl.ppi);
    cmdbus_update();
}

const char *ramlink_get_file_name(void)
{
    return rl.bios_filename != nullptr ? rl.bios_filename : "";
}

int ramlink_can_flush_ram_image(void)
{
    return rl.card_filename != nullptr && *rl.card_filename != '\0';
}

// An explicit request, so unlike deactivate() it asks neither for the write setting nor for
// ownership.
int ramlink_flush_ram_image(void)
{
    if (rl.card.empty() || rl.card_filename == nullptr) {
        return -1;
    }
    if (*rl.card_filename == '\0') {
        return 0;
    }
    if (save_card(rl.card_filename) < 0) {
        return -1;
    }
    // The file now holds this card's contents, so later write-backs to it are allowed even if it
    // did not load at activation.
    rl.card_owned = true;
    return 0;
}

int ramlink_save_ram_image(const char *filename)
{
    if (rl.card.empty() || filename == nullptr || *filename == '\0') {
        return -1;
    }
    // Ownership is left alone, because it concerns the configured image and not this file.
    return save_card(filename);
}
