// MMC64. The card sits behind the SD card core; card select, SPI speed and
// trigger mode live there. While active the MMC64 drives the machine's
// lines itself (slot 0); while inactive it passes the lines of the
// cartridge behind it through and answers nothing but the wake-up sequence.
#include "cart/flash/mmc64.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/clockport.h"
#include "cart/core/crt.h"
#include "cart/flash/flashcart_common.h"
#include "cart/core/gamecart_common.h"
#include "chips/storage/sdcard.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

// Ties the pieces together: it tags the I/O sources and the export entry, selects the matching
// .crt type in set_enabled, and doubles as the attach type for a raw BIOS.
constexpr int kId = 37;
constexpr const char *kName = "MMC64";
constexpr const char *kSnapName = "CARTMMC64";
constexpr size_t kBiosSize = 0x2000;
constexpr uint16_t kPortLow = 0xde02, kPortHigh = 0xdf22;

// Holds the default log until mmc64_init opens the MMC64's own one.
log_t mmc64_log = LOG_DEFAULT;
int enabled = 0;
char *bios_filename = nullptr;
char *image_filename = nullptr;
int read_only = 0;
int flash_jumper = 0;
int revision = 0;
int bios_write = 0;
int sd_type = 0;
int clockport_id = 0;

// Control register bits 0, 3, 4, 5 and 7 (the others live in the card core).
uint8_t bios_off = 0, port_high = 0, flash_mode = 0, bit5 = 0, inactive = 0;
// id_before and id_last hold the last two bytes stored to register 3, so a two-byte sequence
// counts only when its bytes arrive back to back.
uint8_t id_flag = 0, unlocked = 0, id_before = 0, id_last = 0;
uint8_t pass_exrom = 0, pass_game = 0;
// Two bytes larger than the ROM so that a raw file's load address can stay in front of it. Code
// that wants the ROM itself must add bios_offset (0 or 2); with offset 2 the last ROM byte is
// bios[0x2001], the final element.
std::array<uint8_t, kBiosSize + 2> bios{};
int bios_offset = 0;
int bios_kind = 0;  // 1 raw, 2 .crt
// Set by mmc64_roml_store when a byte really changes; write_back saves nothing unless it is set.
int bios_changed = 0;
int clockport_enabled = 1;
uint16_t clockport_address = kPortLow;
clockport_device_t *clockport = nullptr;
std::string clockport_help;

// Declared ahead because the I/O source tables below store pointers to these handlers.
uint8_t mmc64_reg_read(uint16_t addr);
uint8_t mmc64_io1_read(uint16_t addr);
uint8_t mmc64_reg_peek(uint16_t addr);
void mmc64_io2_store(uint16_t addr, uint8_t value);
void mmc64_io1_store(uint16_t addr, uint8_t value);
void mmc64_clockport_enable_store(uint16_t addr, uint8_t value);
uint8_t mmc64_clockport_enable_peek(uint16_t addr);
void mmc64_clockport_store(uint16_t addr, uint8_t value);
uint8_t mmc64_clockport_read(uint16_t addr);
uint8_t mmc64_clockport_peek(uint16_t addr);
int mmc64_dump(void *context, uint16_t addr);
int mmc64_clockport_dump(void *context, uint16_t addr);

io_source_t io2_device = {kName, IO_DETACH_RESOURCE, "MMC64", 0xdf10, 0xdf13, 0x03, 0,
                          mmc64_io2_store, mmc64_reg_read, mmc64_reg_peek, mmc64_dump, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io1_device = {kName, IO_DETACH_RESOURCE, "MMC64", 0xde10, 0xde13, 0x03, 0,
                          mmc64_io1_store, mmc64_io1_read, mmc64_reg_peek, mmc64_dump, kId,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
// Has no read handler, so the enable bit can be stored by the program but is shown only through
// the peek handler.
io_source_t enable_device = {"MMC64 Clockport enable", IO_DETACH_RESOURCE, "MMC64", 0xde01, 0xde01,
                             0x01, 0, mmc64_clockport_enable_store, nullptr,
                             mmc64_clockport_enable_peek, mmc64_dump, kId, IO_PRIO_NORMAL, 0,
                             IO_MIRROR_NONE};
// The address ranges given here and in enable_device are only starting values: map_clockport
// rewrites both before each registration.
io_source_t port_device = {"MMC64 Clockport", IO_DETACH_RESOURCE, "MMC64ClockPort", 0xde02, 0xde0f,
                           0x0f, 0, mmc64_clockport_store, mmc64_clockport_read,
                           mmc64_clockport_peek, mmc64_clockport_dump, kId, IO_PRIO_NORMAL, 0,
                           IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};

// Registration handles; null means not registered, which is what lets unregister run repeatedly.
io_source_list_t *io1_item = nullptr, *io2_item = nullptr, *enable_item = nullptr,
                 *port_item = nullptr;

bool named(const char *name)
{
    return name != nullptr && *name != '\0';
}

// Takes the handle by reference and nulls it, so a second call does nothing. map_clockport relies
// on this the first time it runs, when neither handle exists yet.
void unregister(io_source_list_t *&item)
{
    if (item != nullptr) {
        io_source_unregister(item);
        item = nullptr;
    }
}

// The clock-port window and its enable register at $DF22/$DF21 or $DE02/$DE01.
void map_clockport(void)
{
    // Both sources are taken out before their addresses change and put back afterwards, so the
    // tables are never edited while registered.
    unregister(enable_item);
    unregister(port_item);
    clockport_address = port_high ? kPortHigh : kPortLow;
    port_device.start_address = clockport_address;
    // The window is 14 bytes, offsets 2 to 15: 0xde02 + 13 = 0xde0f, or 0xdf22 + 13 = 0xdf2f. The
    // enable register sits one byte below, at 0xde01 or 0xdf21.
    port_device.end_address = (uint16_t)(clockport_address + 13);
    enable_device.start_address = enable_device.end_address = (uint16_t)(clockport_address - 1);
    enable_item = io_source_register(&enable_device);
    port_item = io_source_register(&port_device);
}

void register_sources(void)
{
    map_clockport();
    io1_item = io_source_register(&io1_device);
    io2_item = io_source_register(&io2_device);
}

void unregister_sources(void)
{
    unregister(enable_item);
    unregister(port_item);
    unregister(io1_item);
    unregister(io2_item);
}

// Only the I/O-2 registers change priority. They are raised while the MMC64 is active and drop to
// normal when it goes inactive and its reads stop answering.
void set_priority(bool exclusive)
{
    io2_device.io_source_prio = exclusive ? IO_PRIO_HIGH : IO_PRIO_NORMAL;
}

// Builds a mode number from the lines of the cartridge behind: GAME gives bit 0 and an inactive
// EXROM gives bit 1. For example exrom 1, game 0 gives 0, while exrom 0, game 1 gives 1 + 2 = 3.
uint8_t passthrough_mode(void)
{
    return (uint8_t)(pass_game + 2 * (1 - pass_exrom));
}

// Returns the control bits to their start state, which also makes an inactive MMC64 active again.
// With the flash jumper set the BIOS starts hidden, so ROML is not answered until a control store
// clears bit 0.
void clear_control(void)
{
    inactive = bit5 = flash_mode = port_high = 0;
    id_flag = id_before = id_last = 0;
    bios_off = flash_jumper ? 1 : 0;
}

// Keeps a private copy of the combined lines, used for the status register and for passing the
// lines through; it must be refreshed whenever the cartridge behind changes them.
void take_passthrough(void)
{
    pass_exrom = cart_combined_lines.exrom;
    pass_game = cart_combined_lines.game;
}

// The attached device is reset only if the program had switched the clock port off; a port still
// enabled is left as it is.
void reset_clockport(void)
{
    if (!clockport_enabled) {
        clockport_enabled = 1;
        if (clockport != nullptr && clockport->reset != nullptr) {
            clockport->reset(clockport->device_context);
        }
    }
}

void close_clockport(void)
{
    clockport_device_close(&clockport);
}

// The one test for whether the BIOS answers ROML, shared by reads and stores so that both agree.
bool active_with_bios(void)
{
    return enabled && !inactive && !bios_off;
}

/* ------------------------------------------------------------------------ */
/* Registers */

void control_store(uint8_t value)
{
    bios_off = value & 0x01;
    bit5 = (value >> 5) & 1;
    sdcard_set_card_select((value & 0x02) ? 0 : 1);
    sdcard_set_spi_speed((value >> 2) & 1);
    port_high = (value >> 3) & 1;
    // Without the jumper, bit 4 is ignored and flash_mode keeps its value, so a program cannot
    // reach the Ultimax mapping that flashing uses.
    if (flash_jumper) {
        flash_mode = (value >> 4) & 1;
    }
    sdcard_set_trigger_mode((value >> 6) & 1);
    inactive = (value >> 7) & 1;
    if (inactive) {
        log_message(mmc64_log, "disabling MMC64 (exrom:%d game:%d) mmc64_active: %d", pass_exrom,
                    pass_game, inactive);
        // Inactive: the slot takes on the mode of the cartridge behind, as if the MMC64 were not
        // there.
        uint8_t mode = passthrough_mode();
        cart_set_slot0_config(mode, mode, 0);
        set_priority(false);
    } else {
        // A hidden BIOS wins over flash mode, so 0x11 gives the RAM mode even with the jumper set,
        // while 0x10 gives Ultimax.
        uint8_t mode = bios_off ? CMODE_RAM : flash_mode ? CMODE_ULTIMAX : CMODE_8KGAME;
        cart_set_slot0_config(CMODE_RAM, mode, 0);
        set_priority(true);
    }
    // Has to follow the update of port_high, from which the new window address is derived.
    map_clockport();
}

// Shifts each byte through a two-entry history and compares the pair. Storing 0x0a, 0x1c wakes the
// MMC64, but 0x0a, 0x00, 0x1c does not, since the middle byte pushes 0x0a out.
void identification_store(uint8_t value)
{
    id_before = id_last;
    id_last = value;
    if (id_before == 0x55 && id_last == 0xaa) {
        unlocked = 1;
    }
    if (id_before == 0x0a && id_last == 0x1c) {
        inactive = 0;
        cart_set_slot0_exrom(1);
        cart_apply_slot0_config();
        set_priority(true);
        // The memory pointers are refreshed only once the machine is ready, because this can
        // change what the processor sees at ROML.
        if (cart_machine_ready) {
            machine_update_memory_ptrs();
        }
    }
}

// Common store path for both register blocks. With always set, the data and control registers work
// even while inactive; register 3 takes bytes in either case, otherwise the wake-up sequence could
// never arrive. Register 2 is status only and ignores stores.
void register_store(uint16_t reg, uint8_t value, bool always)
{
    switch (reg & 3) {
        case 0:
            if (always || !inactive) {
                sdcard_write_byte(value);
            }
            break;
        case 1:
            if (always || !inactive) {
                control_store(value);
            }
            break;
        case 3:
            identification_store(value);
            break;
        default:
            break;
    }
}

// A peek must not disturb the card, so the data register gives 0 instead of clocking out a byte;
// the other registers are composed from state and read the same either way.
uint8_t register_value(uint16_t reg, bool peek)
{
    switch (reg & 3) {
        case 0:
            return peek ? 0 : sdcard_read_byte();
        case 1:
            return (uint8_t)(bios_off | (sdcard_get_card_select() << 1) | (sdcard_get_spi_speed() << 2)
                             | (port_high << 3) | (flash_mode << 4) | (bit5 << 5)
                             | (sdcard_get_trigger_mode() << 6) | (inactive << 7));
        case 2:
            // Several bits are inverted: bits 1 and 2 are set when EXROM and GAME behind are
            // inactive, bit 3 when a card is present, bit 4 when it is write protected. An idle,
            // writable card with no lines asserted and no jumper gives 0x02 + 0x04 + 0x08 = 0x0e.
            return (uint8_t)(sdcard_is_busy() | (pass_exrom ? 0 : 0x02) | (pass_game ? 0 : 0x04)
                             | (sdcard_is_card_missing() ? 0 : 0x08)
                             | (sdcard_is_writable() ? 0 : 0x10) | (flash_jumper ? 0x20 : 0));
        default:
            // Revision 0 shows as 1 and revision 1 as 2 while id_flag is set; otherwise the
            // register reads 0x64.
            return id_flag ? (uint8_t)(revision + 1) : 0x64;
    }
}

void mmc64_io2_store(uint16_t addr, uint8_t value)
{
    register_store(addr, value, false);
}

// Without the flash jumper the mirror ignores stores altogether; with it, stores get through even
// when the MMC64 is inactive.
void mmc64_io1_store(uint16_t addr, uint8_t value)
{
    if (flash_jumper) {
        register_store(addr, value, true);
    }
}

uint8_t mmc64_reg_read(uint16_t addr)
{
    // The valid flag tells the I/O layer whether this source drove the bus. It is cleared before
    // the inactive test so that an inactive MMC64 leaves the address to others.
    io2_device.io_source_valid = 0;
    if (inactive) {
        return 0;
    }
    io2_device.io_source_valid = 1;
    return register_value(addr, false);
}

// The mirror never drives the bus, but reading its data register still
// clocks a byte out of the card.
uint8_t mmc64_io1_read(uint16_t addr)
{
    io1_device.io_source_valid = 0;
    if (flash_jumper && !inactive && (addr & 3) == 0) {
        sdcard_read_byte();
    }
    return 0;
}

uint8_t mmc64_reg_peek(uint16_t addr)
{
    return register_value(addr, true);
}

void mmc64_clockport_enable_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    clockport_enabled = value & 1;
}

uint8_t mmc64_clockport_enable_peek(uint16_t addr)
{
    (void)addr;
    return (uint8_t)clockport_enabled;
}

void mmc64_clockport_store(uint16_t addr, uint8_t value)
{
    // Masking makes both windows look alike to the device: 0xde02 and 0xdf22 each arrive as offset
    // 2. Offsets 0 and 1 lie outside the window and are dropped.
    if (clockport != nullptr && (addr & 0x0f) >= 2) {
        clockport->store((uint16_t)(addr & 0x0f), value, clockport->device_context);
    }
}

uint8_t mmc64_clockport_read(uint16_t addr)
{
    port_device.io_source_valid = 0;
    // With no device attached the read still counts as answered and gives 0; with one, the device
    // itself decides whether the value is valid.
    if (clockport == nullptr) {
        port_device.io_source_valid = 1;
        return 0;
    }
    int valid = 0;
    uint8_t value = clockport->read((uint16_t)(addr & 0x0f), &valid, clockport->device_context);
    port_device.io_source_valid = valid;
    return value;
}

uint8_t mmc64_clockport_peek(uint16_t addr)
{
    return clockport != nullptr ? clockport->peek((uint16_t)(addr & 0x0f), clockport->device_context)
                                : 0;
}

int mmc64_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("Clockport is %s.\n", clockport_enabled ? "enabled" : "disabled");
    monitor_out("Clockport mapped to $%04x.\n", clockport_address);
    monitor_out("Clockport device %s\n", clockport_get_device_name(clockport_id));
    return 0;
}

int mmc64_clockport_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return clockport != nullptr && clockport->dump != nullptr
               ? clockport->dump(clockport->device_context) : 0;
}

/* ------------------------------------------------------------------------ */
/* Enabling and write-back */

int open_card(void)
{
    // An empty name means no card and is not an error. The result of opening is not passed on, so
    // callers always see 0.
    if (named(image_filename)) {
        sdcard_open_image(image_filename, read_only ? 0 : 1);
    }
    return 0;
}

int save_raw(const char *filename)
{
    if (!named(filename)) {
        return -1;
    }
    // Writes 0x2000 or 0x2002 bytes, so a file that came with a load address gets it back.
    return flashcart_raw_save(filename, bios.data(), kBiosSize + (size_t)bios_offset);
}

// Closes the card and writes a reprogrammed BIOS back in its own format;
// a failure is logged and shown, and the BIOS stays marked changed.
void write_back(void)
{
    sdcard_close_image();
    // Saving needs all three: changed contents, the user's permission to write the BIOS, and a
    // file name to write to. The card is closed in any case.
    if (!bios_changed || !bios_write || !named(bios_filename)) {
        return;
    }
    int result = bios_kind == 2 ? mmc64_crt_save(bios_filename) : save_raw(bios_filename);
    if (result < 0) {
        log_error(mmc64_log, "MMC64: writing the BIOS %s failed.", bios_filename);
        ui_error("MMC64: writing the BIOS %s failed.", bios_filename);
        return;
    }
    bios_changed = 0;
}

// Turns the cartridge on once its file has been read. The steps that can fail, opening the
// clock-port device and adding the export, come before the card, flags and I/O sources are
// touched, so a failure leaves enabled at 0. If already on, it changes nothing.
int switch_on(void)
{
    if (enabled) {
        return 0;
    }
    if (clockport_id != 0 && clockport == nullptr) {
        clockport = clockport_device_open(clockport_id, kName);
        if (clockport == nullptr) {
            return -1;
        }
    }
    cart_trigger_reset_on_change();
    if (export_add(&entry) < 0) {
        // Gives back the clock-port device opened above, so that a failed start does not keep it.
        close_clockport();
        return -1;
    }
    bios_changed = 0;
    open_card();
    enabled = 1;
    // Must come before register_sources, since it sets port_high to 0 and the window address is
    // taken from that.
    clear_control();
    register_sources();
    reset_clockport();
    set_priority(true);
    take_passthrough();
    cart_set_slot0_exrom(1);
    cart_apply_slot0_config();
    return 0;
}

// Undoes switch_on. The BIOS is written back first, while its file name and contents are still
// those of the running cartridge; a repeated call returns at once.
void switch_off(void)
{
    if (!enabled) {
        return;
    }
    write_back();
    close_clockport();
    cart_trigger_reset_on_change();
    export_remove(&entry);
    enabled = 0;
    unregister_sources();
    // Drops the MMC64's own EXROM, then recombines the remaining lines so that the other
    // cartridges decide the memory configuration again.
    cart_set_slot0_exrom(0);
    cart_combine_port_lines();
    cart_apply_main_config();
    if (cart_machine_ready) {
        machine_update_memory_ptrs();
    }
}

// Does not set enabled itself: turning on goes through the normal attach path, which reads the
// BIOS and ends in switch_on. With no BIOS name set, the request is accepted but the cartridge
// stays off.
int set_enabled(int value, void *param)
{
    (void)param;
    if (!value) {
        switch_off();
        return 0;
    }
    if (enabled || !named(bios_filename)) {
        return 0;
    }
    // A separate copy is needed because attach_loaded sets bios_filename again while the name
    // passed in is still in use.
    std::string name = bios_filename;
    // A .crt of the right type is tried first; if that does not end with the cartridge enabled,
    // the same file is tried as a raw image.
    if (crt_is_type(name.c_str(), kId) && cartridge_attach_image(CARTRIDGE_CRT, name.c_str()) == 0
        && enabled) {
        return 0;
    }
    return (cartridge_attach_image(kId, name.c_str()) == 0 && enabled) ? 0 : -1;
}

int set_bios_filename(const char *name, void *param)
{
    (void)param;
    // An empty name is accepted and clears the setting; a name that cannot be accessed is refused
    // and the old one stays.
    if (named(name) && util_check_filename_access(name) < 0) {
        return -1;
    }
    util_string_set(&bios_filename, name != nullptr ? name : "");
    return 0;
}

int set_image_filename(const char *name, void *param)
{
    (void)param;
    const char *now = image_filename != nullptr ? image_filename : "";
    const char *next = name != nullptr ? name : "";
    if (strcmp(now, next) == 0) {
        return 0;
    }
    if (named(next) && util_check_filename_access(next) < 0) {
        return -1;
    }
    // While running, write_back closes the old card image before the name changes and the new one
    // is opened. While off, only the name is kept, for switch_on to open.
    if (enabled) {
        write_back();
        util_string_set(&image_filename, next);
        bios_changed = 0;
        open_card();
    } else {
        util_string_set(&image_filename, next);
    }
    return 0;
}

// An image that cannot be opened leaves the card missing; the card core
// reports it.
int set_read_only(int value, void *param)
{
    (void)param;
    read_only = value ? 1 : 0;
    return open_card();
}

// Generic setter: param points at the flag to change, and any nonzero value is stored as 1. A
// change of the jumper affects register access at once, but the BIOS start state only at the next
// clear_control.
int set_flag(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int set_revision(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 1) {
        return -1;
    }
    revision = value;
    return 0;
}

int set_sd_type(int value, void *param)
{
    (void)param;
    if (value < SDCARD_TYPE_AUTO || value > SDCARD_TYPE_SDHC) {
        return -1;
    }
    sd_type = value;
    sdcard_set_card_type(value);
    return 0;
}

// Passes on whether the MMC64 is enabled; when it is off and only an id is held, switch_on opens
// the device later.
int set_clockport(int value, void *param)
{
    (void)param;
    return clockport_set_owner_device(value, &clockport_id, &clockport, enabled != 0, kName);
}

const resource_int_t resources_int[] = {
    {"MMC64", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"MMC64_RO", 0, RES_SHARING_LOCAL, 0, &read_only, set_read_only, nullptr},
    {"MMC64_flashjumper", 0, RES_SHARING_LOCAL, 0, &flash_jumper, set_flag, &flash_jumper},
    {"MMC64_revision", 0, RES_SHARING_LOCAL, 0, &revision, set_revision, nullptr},
    {"MMC64_bios_write", 0, RES_SHARING_LOCAL, 0, &bios_write, set_flag, &bios_write},
    {"MMC64_sd_type", 0, RES_SHARING_LOCAL, 0, &sd_type, set_sd_type, nullptr},
    {"MMC64ClockPort", 0, RES_SHARING_LOCAL, 0, &clockport_id, set_clockport, nullptr},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"MMC64BIOSfilename", "", RES_SHARING_LOCAL, nullptr, &bios_filename, set_bios_filename, nullptr},
    {"MMC64imagefilename", "", RES_SHARING_LOCAL, nullptr, &image_filename, set_image_filename,
     nullptr},
    RESOURCE_STRING_LIST_END};

#define SWITCH_OPTION(name, setting, value, text)                                              \
    {name, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, setting,                 \
     (resource_value_t)(value), nullptr, text, nullptr}
#define PARAM_OPTION(name, setting, label, text)                                               \
    {name, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, label,  \
     text, nullptr}

// The switch comes last, after the BIOS it needs and the card's settings: the
// command line logged at exit lists the options in this order.
cmdline_option_t cmdline_options[] = {
    PARAM_OPTION("-mmc64bios", "MMC64BIOSfilename", "<Name>", "Specify name of MMC64 BIOS image"),
    PARAM_OPTION("-mmc64image", "MMC64imagefilename", "<Name>", "Specify name of MMC64 image"),
    SWITCH_OPTION("-mmc64readonly", "MMC64_RO", 1, "Set the MMC64 card to read-only"),
    SWITCH_OPTION("-mmc64readwrite", "MMC64_RO", 0, "Set the MMC64 card to read/write"),
    SWITCH_OPTION("-mmc64bioswrite", "MMC64_bios_write", 1, "Save the MMC64 bios when changed"),
    SWITCH_OPTION("-mmc64biosreadonly", "MMC64_bios_write", 0,
                  "Do not save the MMC64 bios when changed"),
    SWITCH_OPTION("-mmc64flash", "MMC64_flashjumper", 1, "Set the MMC64 Flash Jumper"),
    SWITCH_OPTION("+mmc64flash", "MMC64_flashjumper", 0, "Remove the MMC64 Flash Jumper"),
    PARAM_OPTION("-mmc64rev", "MMC64_revision", "<Revision>",
                 "Specify MMC64 revision (0: Rev A, 1: Rev B)"),
    PARAM_OPTION("-mmc64sdtype", "MMC64_sd_type", "<Type>",
                 "Specify MMC64 SD type (0: auto, 1: MMC, 2: SD, 3: SDHC)"),
    PARAM_OPTION("-mmc64clockportdevice", "MMC64ClockPort", "<device>", nullptr),
    SWITCH_OPTION("-mmc64", "MMC64", 1, "Enable the MMC64 expansion"),
    SWITCH_OPTION("+mmc64", "MMC64", 0, "Disable the MMC64 expansion"),
    CMDLINE_LIST_END};

#undef SWITCH_OPTION
#undef PARAM_OPTION

// Takes the loaded BIOS's file as the BIOS setting and turns the cartridge on.
int attach_loaded(const char *filename)
{
    if (!named(filename) || util_check_filename_access(filename) == 0) {
        util_string_set(&bios_filename, filename != nullptr ? filename : "");
    }
    return switch_on();
}

}  // namespace

int mmc64_resources_init(void)
{
    if (resources_register_string(resources_string) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int mmc64_cmdline_options_init(void)
{
    // The clock-port option has no description in the table, so this help step has to run before
    // the options are registered.
    clockport_option_help(cmdline_options, "-mmc64clockportdevice", clockport_help);
    return cmdline_register_options(cmdline_options);
}

void mmc64_resources_shutdown(void)
{
    // Pointers are nulled after freeing, so mmc64_get_file_name gives an empty string afterwards
    // instead of a dangling one.
    lib_free(bios_filename);
    bios_filename = nullptr;
    lib_free(image_filename);
    image_filename = nullptr;
}

void mmc64_init(void)
{
    mmc64_log = log_open(kName);
}

int mmc64_cart_enabled(void)
{
    return enabled;
}

// Uses the same path as the MMC64 setting, so it also reads the BIOS file and does nothing without
// a name.
int mmc64_enable(void)
{
    return enabled ? 0 : set_enabled(1, nullptr);
}

int mmc64_disable(void)
{
    switch_off();
    return 0;
}

void mmc64_detach(void)
{
    switch_off();
}

const char *mmc64_get_file_name(void)
{
    return bios_filename != nullptr ? bios_filename : "";
}

// A raw BIOS is 8 KiB, with or without a two-byte load address that a
// write-back keeps; a file of any other size is refused whole.
int mmc64_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_file_size(filename);
    // Accepts exactly 8192 or 8194 bytes; the two extra bytes are the load address and become
    // bios_offset.
    if (size != (long)kBiosSize && size != (long)kBiosSize + 2) {
        return -1;
    }
    FILE *fd = fopen(filename, "rb");
    if (fd == nullptr) {
        return -1;
    }
    size_t got = fread(rawcart, 1, (size_t)size, fd);
    fclose(fd);
    if (got != (size_t)size) {
        return -1;
    }
    // Offset and kind are set before mmc64_config_setup runs, because that copies 0x2000 plus the
    // offset and the kind later picks the format for saving.
    bios_offset = size == (long)kBiosSize ? 0 : 2;
    bios_kind = 1;
    return attach_loaded(filename);
}

int mmc64_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    crt_chip_header_t chip;
    // Reads a single 8 KiB chip to the start of rawcart. A .crt has no load address, so the offset
    // is 0.
    if (crt_read_chip_header(&chip, fd) != 0 || chip.bank > 1 || chip.size != kBiosSize
        || crt_read_chip(rawcart, 0, &chip, fd) != 0) {
        return -1;
    }
    bios_offset = 0;
    bios_kind = 2;
    return attach_loaded(filename);
}

// Copies the image as loaded, load address included, so rawcart must hold 0x2002 bytes when the
// offset is 2. An attach must have set bios_offset first.
void mmc64_config_setup(const uint8_t *rawcart)
{
    memcpy(bios.data(), rawcart, kBiosSize + (size_t)bios_offset);
}

void mmc64_config_init(void)
{
    clear_control();
    take_passthrough();
    if (enabled) {
        set_priority(true);
        cart_set_slot0_config(pass_game, pass_game, 0);
    } else {
        set_priority(false);
    }
}

// A reset wakes an inactive MMC64, since clear_control clears that bit; the EXROM line and
// priority are therefore set back to the active state too.
void mmc64_reset(void)
{
    clear_control();
    reset_clockport();
    if (enabled) {
        set_priority(true);
        cart_set_slot0_exrom(1);
        cart_apply_slot0_config();
    }
}

// While inactive, both lines of the cartridge behind decide the slot mode. While active, only its
// GAME line is taken over and the MMC64 keeps its own EXROM.
void mmc64_passthrough_changed(void)
{
    take_passthrough();
    if (inactive) {
        uint8_t mode = passthrough_mode();
        cart_set_slot0_config(mode, mode, 0);
    } else {
        cart_set_slot0_game(pass_game);
        cart_apply_slot0_config();
    }
}

// Address 0x8000 maps to bios[bios_offset] and 0x9fff to bios[bios_offset + 0x1fff]. While hidden
// or inactive it returns 0 and leaves *value untouched.
int mmc64_roml_read(uint16_t addr, uint8_t *value)
{
    if (!active_with_bios()) {
        return 0;
    }
    *value = bios[(size_t)bios_offset + (addr & 0x1fff)];
    return 1;
}

int mmc64_peek_mem(uint16_t addr, uint8_t *value)
{
    // Can reuse the normal read because that has no side effects; outside ROML it reports no
    // answer.
    return (addr >= 0x8000 && addr <= 0x9fff) ? mmc64_roml_read(addr, value) : 0;
}

int mmc64_roml_store(uint16_t addr, uint8_t value)
{
    if (!active_with_bios()) {
        return 0;
    }
    // Flashing needs both the jumper and flash mode. In any other case the store is still claimed,
    // by returning 1, but the BIOS is left alone.
    if (flash_jumper && flash_mode) {
        uint8_t &cell = bios[(size_t)bios_offset + (addr & 0x1fff)];
        // Storing the byte already there does not mark the BIOS changed, which avoids a needless
        // write-back.
        if (cell != value) {
            cell = value;
            bios_changed = 1;
        }
    }
    return 1;
}

int mmc64_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // Returning 0 lets other cartridges decide the window. Once active, the MMC64 returns 1 even
    // with its BIOS hidden, and the empty window set below then means no direct fetching.
    if (!enabled || inactive) {
        return 0;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
    // The window ends at 0x9ffd, so 0x9ffe and 0x9fff get an empty window although mmc64_roml_read
    // serves them.
    if (!bios_off && addr >= 0x8000 && addr <= 0x9ffd) {
        // Indexed by the full address: computed as an integer to stay defined.
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(bios.data()) + bios_offset
                                            - 0x8000);
        *start = 0x8000;
        *limit = 0x9ffd;
    }
    return 1;
}

// Saves in the format the BIOS was loaded from, whether or not it has changed; with nothing loaded
// yet, kind 0 fails.
int mmc64_flush_image(void)
{
    if (bios_kind == 2) {
        return mmc64_crt_save(bios_filename);
    }
    if (bios_kind == 1 && save_raw(bios_filename) == 0) {
        bios_changed = 0;
        return 0;
    }
    return -1;
}

int mmc64_bin_save(const char *filename)
{
    return save_raw(filename);
}

int mmc64_crt_save(const char *filename)
{
    // Starts past any load address, so a BIOS loaded from an 8194-byte raw file can also be saved
    // as a clean 8 KiB .crt chip.
    return flashcart_crt_save(filename, kId, kName, bios.data() + bios_offset, 1, false);
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTMMC64" */

namespace {

// The module's fields as stored, in order.
struct Stored {
    uint8_t port_enabled, bios_write, unlocked, id_before, id_last, changed, jumper, ro, inactive,
        bit5, flash_mode, port_high, id_flag, bios_off, exrom, game, revision, sd_type, offset, kind;
    uint16_t port_address;
    std::array<uint8_t, kBiosSize + 2> bios;
};

// Rejects values the rest of the code could not handle. The offset matters most: it is added to a
// ROML index of up to 0x1fff, and only 0 or 2 keeps that inside the array. id_before and id_last
// are not checked, since any byte is legal there.
bool flags_valid(const Stored &st)
{
    for (uint8_t f : {st.port_enabled, st.bios_write, st.unlocked, st.changed, st.jumper, st.ro,
                      st.inactive, st.bit5, st.flash_mode, st.port_high, st.id_flag, st.bios_off,
                      st.exrom, st.game}) {
        if (f > 1) {
            return false;
        }
    }
    // The window may only sit where the hardware puts it, in the I/O pages.
    return (st.port_address == kPortLow || st.port_address == kPortHigh) && st.revision <= 1
           && st.sd_type <= SDCARD_TYPE_SDHC && (st.offset == 0 || st.offset == 2) && st.kind <= 2;
}

}  // namespace

int mmc64_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The byte order is the module format and has to match the reader: 1 byte, a word, 20 bytes,
    // the 8194-byte BIOS, then 2 bytes. The literal zeros in mid are placeholders that the reader
    // takes into reserved.
    const uint8_t head[] = {(uint8_t)clockport_enabled};
    const uint8_t mid[] = {(uint8_t)bios_write, unlocked, id_before, id_last, (uint8_t)bios_changed,
                           (uint8_t)flash_jumper, (uint8_t)read_only, inactive, 0, bit5, flash_mode,
                           port_high, 0, id_flag, bios_off, pass_exrom, pass_game, (uint8_t)revision,
                           (uint8_t)sd_type, 0};
    const uint8_t tail[] = {(uint8_t)bios_offset, (uint8_t)bios_kind};
    bool bad = snapshot_module_write_byte_array(m, head, sizeof head) < 0
               || snapshot_module_write_word(m, clockport_address) < 0
               || snapshot_module_write_byte_array(m, mid, sizeof mid) < 0
               || snapshot_module_write_byte_array(m, bios.data(), (unsigned int)bios.size()) < 0
               || snapshot_module_write_byte_array(m, tail, sizeof tail) < 0;
    // The close comes first in the condition so that the module is closed even when a write has
    // failed.
    if (snapshot_module_close(m) < 0 || bad) {
        return -1;
    }
    return 0;
}

int mmc64_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    Stored st{};
    uint8_t reserved[3];
    auto b = [m](uint8_t &v) { return snapshot_module_read_byte(m, &v) < 0; };
    // The chain of || fixes the read order and stops at the first failure; reordering the terms
    // would change the format.
    bool bad = b(st.port_enabled) || snapshot_module_read_word(m, &st.port_address) < 0
               || b(st.bios_write) || b(st.unlocked) || b(st.id_before) || b(st.id_last)
               || b(st.changed) || b(st.jumper) || b(st.ro) || b(st.inactive) || b(reserved[0])
               || b(st.bit5) || b(st.flash_mode) || b(st.port_high) || b(reserved[1])
               || b(st.id_flag) || b(st.bios_off) || b(st.exrom) || b(st.game) || b(st.revision)
               || b(st.sd_type) || b(reserved[2])
               || snapshot_module_read_byte_array(m, st.bios.data(), (unsigned int)st.bios.size()) < 0
               || b(st.offset) || b(st.kind);
    snapshot_module_close(m);
    // The stored address must agree with port_high, because register_sources works the address out
    // again from that flag. So 0xdf22 with port_high 0 is refused.
    if (bad || !flags_valid(st) || (st.port_address == kPortHigh) != (st.port_high != 0)) {
        return -1;
    }
    // Removes the running cartridge's export and sources before the restored ones are added, so
    // that nothing is registered twice.
    if (enabled) {
        export_remove(&entry);
        unregister_sources();
        enabled = 0;
    }
    clockport_enabled = st.port_enabled;
    bios_write = st.bios_write;
    unlocked = st.unlocked;
    id_before = st.id_before;
    id_last = st.id_last;
    bios_changed = st.changed;
    flash_jumper = st.jumper;
    read_only = st.ro;
    inactive = st.inactive;
    bit5 = st.bit5;
    flash_mode = st.flash_mode;
    port_high = st.port_high;
    id_flag = st.id_flag;
    bios_off = st.bios_off;
    pass_exrom = st.exrom;
    pass_game = st.game;
    revision = st.revision;
    sd_type = st.sd_type;
    bios = st.bios;
    bios_offset = st.offset;
    bios_kind = st.kind;
    // If the export cannot be added, enabled is still 0 here and no I/O sources have been
    // registered.
    if (export_add(&entry) < 0) {
        return -1;
    }
    enabled = 1;
    register_sources();
    // Restores lines and priority for the saved active or inactive state, using the same mode
    // choice as control_store.
    set_priority(!inactive);
    if (inactive) {
        uint8_t mode = passthrough_mode();
        cart_set_slot0_config(mode, mode, 0);
    } else {
        uint8_t mode = bios_off ? CMODE_RAM : flash_mode ? CMODE_ULTIMAX : CMODE_8KGAME;
        cart_set_slot0_config(CMODE_RAM, mode, 0);
    }
    return 0;
}
