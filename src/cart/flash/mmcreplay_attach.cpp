// MMC Replay: settings and options, raw and .crt attach, the write-back of
// the flash in the loaded format, detach, and the refused snapshot.
#include <algorithm>
#include <cstring>
#include <string>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/flash/mmcreplay.h"
#include "cart/flash/mmcreplay_internal.h"
#include "chips/memory/i2c_eeprom.h"
#include "chips/storage/sdcard.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"

using namespace mmcr;

namespace {

// Both names are heap strings that util_string_set replaces and mmcreplay_resources_shutdown
// frees.
char *card_image = nullptr;
char *eeprom_image = nullptr;
int image_write = 0;
int card_rw = 1;
int sd_type = 0;
int eeprom_rw = 1;
// True from common_attach to detach. The setters open image files only in that time; otherwise
// they keep the name or flag for the next attach.
bool enabled = false;
export_t entry = {kName, 1, 1, nullptr, nullptr, kId};
std::string clockport_help;

bool named(const char *name)
{
    return name != nullptr && *name != '\0';
}

void open_card(void)
{
    if (named(card_image)) {
        sdcard_open_image(card_image, card_rw);
    } else {
        sdcard_close_image();
    }
}

void close_clockport(void)
{
    clockport_device_close(&clockport);
}

/* -------- settings -------- */

// A new file name must be reachable; while attached the image is reopened.
int set_file(const char *name, char **variable)
{
    const char *next = name != nullptr ? name : "";
    // An unchanged name succeeds without looking at the file again. Null counts as empty, and on
    // -1 the old name is untouched.
    if (*variable != nullptr && strcmp(*variable, next) == 0) {
        return 0;
    }
    if (*next != '\0' && util_check_filename_access(next) < 0) {
        return -1;
    }
    util_string_set(variable, next);
    return 0;
}

int set_card_image(const char *name, void *)
{
    // Copied before set_file replaces the string, so that a card that fails to open can be undone
    // with the old name. While detached only the name is stored, and common_attach opens it.
    std::string before = card_image != nullptr ? card_image : "";
    bool same = before == (name != nullptr ? name : "");
    if (set_file(name, &card_image) < 0) {
        return -1;
    }
    if (same || !enabled) {
        return 0;
    }
    if (!named(card_image)) {
        sdcard_close_image();
        return 0;
    }
    if (sdcard_open_image(card_image, card_rw) != 0) {
        // Refused: the old card goes back in.
        util_string_set(&card_image, before.c_str());
        if (named(card_image)) {
            sdcard_open_image(card_image, card_rw);
        }
        return -1;
    }
    return 0;
}

int set_eeprom_image(const char *name, void *)
{
    std::string before = eeprom_image != nullptr ? eeprom_image : "";
    bool same = before == (name != nullptr ? name : "");
    if (set_file(name, &eeprom_image) < 0) {
        return -1;
    }
    // Unlike the card, an empty name is also handed to the EEPROM core instead of being treated as
    // a close here.
    if (!same && enabled && i2c_eeprom_open_image(eeprom_image, eeprom_rw) < 0) {
        // Refused: the old image is opened again.
        util_string_set(&eeprom_image, before.c_str());
        i2c_eeprom_open_image(eeprom_image, eeprom_rw);
        return -1;
    }
    return 0;
}

// param is the variable to set. Nothing is reopened or remapped at once: the rescue map waits for
// the next config_changed, image_write for detach and eeprom_rw for the next opening or closing of
// its image.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int set_card_rw(int value, void *)
{
    card_rw = value ? 1 : 0;
    // The access mode is given when the image is opened, so an attached card must be reopened to
    // change it.
    if (enabled) {
        open_card();
    }
    return 0;
}

int set_sd_type(int value, void *)
{
    if (value < SDCARD_TYPE_AUTO || value > SDCARD_TYPE_SDHC) {
        return -1;
    }
    sd_type = value;
    sdcard_set_card_type(value);
    return 0;
}

int set_clockport(int value, void *)
{
    return clockport_set_owner_device(value, &clockport_id, &clockport, enabled, kName);
}

// For the plain flags the variable appears twice, as the stored value and as the param that
// set_flag writes through; the other setters know their variable and also act on the device.
const resource_int_t resources_int[] = {
    {"MMCRRescueMode", 0, RES_SHARING_LOCAL, 0, &rescue_mode, set_flag, &rescue_mode},
    {"MMCRImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, set_flag, &image_write},
    {"MMCRCardRW", 1, RES_SHARING_LOCAL, 0, &card_rw, set_card_rw, nullptr},
    {"MMCRSDType", 0, RES_SHARING_LOCAL, 0, &sd_type, set_sd_type, nullptr},
    {"MMCREEPROMRW", 1, RES_SHARING_LOCAL, 0, &eeprom_rw, set_flag, &eeprom_rw},
    {"MMCRClockPort", 0, RES_SHARING_LOCAL, 0, &clockport_id, set_clockport, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"MMCRCardImage", "", RES_SHARING_LOCAL, nullptr, &card_image, set_card_image, nullptr},
    {"MMCREEPROMImage", "", RES_SHARING_LOCAL, nullptr, &eeprom_image, set_eeprom_image, nullptr},
    RESOURCE_STRING_LIST_END};

// A switch carries its value in the table, while a parameter option takes it from the command
// line.
#define SWITCH_OPTION(name, setting, value, text)                                              \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,                 \
     (resource_value_t)(value), nullptr, text, nullptr}
#define PARAM_OPTION(name, setting, label, text)                                               \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, label,  \
     text, nullptr}

cmdline_option_t cmdline_options[] = {
    SWITCH_OPTION("-mmcrrescue", "MMCRRescueMode", 1, "Enable MMC Replay rescue mode"),
    SWITCH_OPTION("+mmcrrescue", "MMCRRescueMode", 0, "Disable MMC Replay rescue mode"),
    SWITCH_OPTION("-mmcrimagerw", "MMCRImageWrite", 1, "Allow writing to MMC Replay image"),
    SWITCH_OPTION("+mmcrimagerw", "MMCRImageWrite", 0, "Do not write to MMC Replay image"),
    PARAM_OPTION("-mmcrcardimage", "MMCRCardImage", "<filename>", "Specify MMC Replay card image filename"),
    SWITCH_OPTION("-mmcrcardrw", "MMCRCardRW", 1, "Enable writes to MMC Replay card image"),
    SWITCH_OPTION("+mmcrcardrw", "MMCRCardRW", 0, "Disable writes to MMC Replay card image"),
    PARAM_OPTION("-mmcreepromimage", "MMCREEPROMImage", "<filename>",
                 "Specify MMC Replay EEPROM image filename"),
    SWITCH_OPTION("-mmcreepromrw", "MMCREEPROMRW", 1, "Enable writes to MMC Replay EEPROM image"),
    SWITCH_OPTION("+mmcreepromrw", "MMCREEPROMRW", 0, "Disable writes to MMC Replay EEPROM image"),
    PARAM_OPTION("-mmcrsdtype", "MMCRSDType", "<Type>",
                 "Specify MMC Replay SD type (0: auto, 1: MMC, 2: SD, 3: SDHC)"),
    PARAM_OPTION("-mmcrclockportdevice", "MMCRClockPort", "<device>", nullptr),
    CMDLINE_LIST_END};

#undef SWITCH_OPTION
#undef PARAM_OPTION

/* -------- attach -------- */

int common_attach(void)
{
    // The two steps that can refuse come first: a failed export ends the attach at once, and a
    // clock port that does not open gives the export back. Later results are ignored, so a missing
    // card or EEPROM image does not stop the cartridge.
    if (export_add(&entry) < 0) {
        return -1;
    }
    if (!enabled && clockport_id != 0 && clockport == nullptr) {
        clockport = clockport_device_open(clockport_id, kName);
        if (clockport == nullptr) {
            export_remove(&entry);
            return -1;
        }
    }
    register_sources();
    enabled = true;
    sdcard_set_card_type(sd_type);
    open_card();
    i2c_eeprom_open_image(eeprom_image, eeprom_rw);
    return 0;
}

bool erased(const uint8_t *p, size_t size)
{
    return std::all_of(p, p + size, [](uint8_t v) { return v == 0xff; });
}

// Only the last 64 KiB hold data: the image a 64 KiB file gave.
bool top_only(void)
{
    // The lower 448 KiB must be erased and the top must not be. A wholly erased flash fails the
    // second test and is saved at full size.
    return erased(cart_roml_banks, kFlashSize - kTopSize) && !erased(cart_roml_banks + kFlashSize - kTopSize, kTopSize);
}

// The EEPROM's image is written back by its core; a failure is shown.
void close_eeprom(void)
{
    if (i2c_eeprom_close_image(eeprom_rw) < 0) {
        const char *name = named(eeprom_image) ? eeprom_image : "";
        log_error(mmcr_log, "%s: writing the EEPROM image %s failed.", kName, name);
        ui_error("%s: writing the EEPROM image %s failed.", kName, name);
    }
}

void chip_down(void)
{
    flashcart_chip_down(&flash, flash_ready);
}

}  // namespace

int mmcreplay_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int mmcreplay_cmdline_options_init(void)
{
    clockport_option_help(cmdline_options, "-mmcrclockportdevice", clockport_help);
    return cmdline_register_options(cmdline_options);
}

void mmcreplay_resources_shutdown(void)
{
    lib_free(card_image);
    card_image = nullptr;
    lib_free(eeprom_image);
    eeprom_image = nullptr;
}

// 512 KiB, or 64 KiB for the last 64 KiB with the rest erased.
int mmcreplay_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Forgotten first, so a failed attach cannot leave an earlier file as the target of a
    // write-back; the new one is recorded only after everything has worked.
    image.forget();
    long size = cart_file_size(filename);
    // The fill leaves whatever a 64 KiB file does not cover as erased flash. Its data lands at
    // 0x70000, the start of bank 56, where the Retro Replay modes look.
    std::memset(rawcart, 0xff, kFlashSize);
    if (size == long(kFlashSize)) {
        if (util_file_load(filename, rawcart, kFlashSize, UTIL_FILE_LOAD_RAW) < 0) {
            return -1;
        }
    } else if (size != long(kTopSize)
               || util_file_load(filename, rawcart + kFlashSize - kTopSize, kTopSize, UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    if (common_attach() < 0) {
        return -1;
    }
    image.attached_raw();
    return 0;
}

// 64 packets, or 8 for the last 64 KiB (saved as banks 0-7).
int mmcreplay_crt_attach(FILE *fd, uint8_t *rawcart)
{
    image.forget();
    std::memset(rawcart, 0xff, kFlashSize);
    flashcart_crt_read_t got;
    if (flashcart_crt_read_8k(fd, rawcart, 64, 64, false, &got) < 0 || (got.packets != 8 && got.packets != 64)) {
        return -1;
    }
    // Eight packets in banks 0-7 go to the top; placed elsewhere they stay.
    if (got.packets == 8 && erased(rawcart + kTopSize, kFlashSize - kTopSize)) {
        // Banks 0-7 move from 0x00000 to 0x70000, which is banks 56-63, and their old place is
        // erased again. If the packets already sit in banks 56-63 and hold data, the test above
        // fails and nothing moves.
        std::memcpy(rawcart + kFlashSize - kTopSize, rawcart, kTopSize);
        std::memset(rawcart, 0xff, kTopSize);
    }
    if (common_attach() < 0) {
        return -1;
    }
    image.attached_crt(got);
    return 0;
}

void mmcreplay_config_setup(const uint8_t *rawcart)
{
    // The image must be in cart_roml_banks before the flash core starts on that array, and an
    // earlier core is shut down before flash is initialised again. The RAM is sized before
    // fill_ram, which skips an empty one.
    std::memcpy(cart_roml_banks, rawcart, kFlashSize);
    chip_down();
    flash040core_init(&flash, maincpu_alarm_context, FLASH040_TYPE_NORMAL, cart_roml_banks);
    flash_ready = true;
    ram.resize(kRamSize);
    fill_ram();
    // a new cartridge starts unfrozen, in the Retro Replay modes
    regs = Regs{};
    config_changed(false, false);
}

void mmcreplay_config_init(void)
{
    // Unlike reset, this leaves DF11.0 as it is. Only the config_changed call after it turns the
    // restored bits into a map.
    initial_state();
    config_changed(false, false);
    if (flash_ready) {
        flash040core_reset(&flash);
    }
}

void mmcreplay_detach(void)
{
    // The write-back comes first: it needs the remembered file, which forget drops, and the
    // running chip's dirty flag. It happens only if the setting allows writing and the flash was
    // changed.
    if (image_write && flash_ready && flash.dirty) {
        image.write_back(mmcreplay_crt_save, mmcreplay_bin_save);
    }
    image.forget();
    chip_down();
    ram.clear();
    ram.shrink_to_fit();
    sdcard_close_image();
    close_eeprom();
    export_remove(&entry);
    close_clockport();
    unregister_sources();
    enabled = false;
}

int mmcreplay_flush_image(void)
{
    // Unlike detach, a flush does not test MMCRImageWrite or the dirty flag here. Both savers are
    // handed over because the loaded format decides which one is used.
    return image.flush(mmcreplay_crt_save, mmcreplay_bin_save, -1);
}

// Written through a temporary file beside the old one.
int mmcreplay_bin_save(const char *filename)
{
    if (!named(filename)) {
        return -1;
    }
    // The short file loads back to the same place, because mmcreplay_bin_attach puts 64 KiB at
    // 0x70000. Once anything below that address is programmed, the full 512 KiB is written.
    if (top_only()) {
        return util_file_save_atomic(filename, cart_roml_banks + kFlashSize - kTopSize, kTopSize);
    }
    return util_file_save_atomic(filename, cart_roml_banks, kFlashSize);
}

int mmcreplay_crt_save(const char *filename)
{
    // The top is written as banks 0-7, and mmcreplay_crt_attach moves eight such packets back to
    // banks 56-63, so saving and loading agree.
    if (top_only()) {
        return flashcart_crt_save(filename, kId, kName, cart_roml_banks + kFlashSize - kTopSize, 8, false);
    }
    return flashcart_crt_save(filename, kId, kName, cart_roml_banks, 64, false);
}

int mmcreplay_save_eeprom(const char *filename)
{
    (void)filename;
    log_error(mmcr_log, "FIXME: mmcreplay_save_eeprom not implemented");
    return -1;
}

int mmcreplay_flush_eeprom(void)
{
    log_error(mmcr_log, "FIXME: mmcreplay_flush_eeprom not implemented");
    return -1;
}

int mmcreplay_snapshot_write_module(snapshot_t *s)
{
    // The result is -1 in either case; the not-implemented error is set here only when the module
    // could be created, and after it has been closed.
    snapshot_module_t *m = snapshot_module_create(s, "CARTMMCR", 0, 0);
    if (m == nullptr) {
        return -1;
    }
    snapshot_module_close(m);
    snapshot_set_error(SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    return -1;
}

int mmcreplay_snapshot_read_module(snapshot_t *s)
{
    (void)s;
    return -1;
}
