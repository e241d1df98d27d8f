// IDE64: the ROM window and its bank and configuration registers, the RAM,
// the ATA data path with its 16-bit latches, the DS1302 port and the clock
// port; settings, attach, detach and the "CARTIDE" snapshot module.
#include "cart/storage/ide64.h"

#include <cstring>
#include <string>
#include <vector>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/clockport.h"
#include "cart/core/crt.h"
#include "cart/storage/ide64_internal.h"
#include "cart/storage/shortbus.h"
#include "chips/rtc/ds1202_1302.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Emulates an IDE cartridge whose parts answer in $DE00-$DEFF, with ROM and RAM mapped into C64
// memory through ide64_extra_hooks. Register stores change the bank, the configuration or the
// latches, and bank changes reach the memory map through apply_config. Attaching builds the clock
// and the drives and registers the I/O devices; the images go into the drives later, in
// ide64_config_init, for slots marked pending. The board version decides which devices exist and
// which addresses select banks, so it must be settled before io_register runs.
constexpr int kId = 39;
constexpr uint32_t kRamSize = 0x8000;
constexpr uint32_t kMaxRom = 0x80000;
constexpr const char *kSnapName = "CARTIDE";
constexpr const char *kClockportOwner = "IDE64 Clockport";

// One drive with its settings. The cylinders, heads and sectors are what the user asked for, while
// type and geometry are the result of the last probe. pending means the image still has to be
// attached to the drive, which ide64_config_init does.
struct Slot {
    ata_drive_t *drive = nullptr;
    char *image = nullptr;
    int cylinders = 256, heads = 4, sectors = 16;
    int autodetect = 1;
    int type = ATA_DRIVE_NONE;
    ata_drive_geometry_t geometry = {0, 0, 0, 0};
    bool pending = false;
};

// Slots 0 and 1 share one interface, 2 and 3 the other.
Slot slots[4];
// 0 is a V3 board; 1 and 2 are V4 boards with 8 and 32 ROM banks.
int version = 1;
int rtc_save;
int clockport_id;
clockport_device_t *clockport;
rtc_ds1202_1302_t *rtc;

int rom_bank;
// An index into kConfigNames, 0 to 3; 3 is the open (Ultimax) configuration.
int config;
// The last value stored at $DEFB: bit 0 switches the register window off, bit 1 is the clock
// chip's enable line.
uint8_t control;
// 0 or 2, the first slot of the selected pair. The other drive of the pair is interface ^ 1, so
// any other value would break the slot arithmetic.
int interface;
// in_latch keeps the 16-bit word of the last drive read and out_latch the word the next drive
// store sends. bus is the value a drive read starts from, and so what it yields when the interface
// has no drive.
uint16_t in_latch, out_latch, bus;
// Set only when io_register has succeeded completely. Settings that change while it is false are
// just stored.
bool enabled;

constexpr const char *kConfigNames[4] = {"8k", "16k", "stnd", "open"};

uint32_t rom_size_of(int v)
{
    // 64, 128 or 512 KiB, which is 4, 8 or 32 banks of 16 KiB and must agree with bank_mask.
    return v == 0 ? 0x10000 : v == 1 ? 0x20000 : kMaxRom;
}

int bank_mask(int v)
{
    return v == 0 ? 3 : v == 1 ? 7 : 31;
}

uint8_t *ram(void)
{
    return cart_export_ram;
}

void apply_config(void)
{
    // The bank travels in the same byte as the configuration: bank 5 in configuration 2 gives 2 |
    // (5 << CMODE_BANK_SHIFT). Code that assigns rom_bank or config directly must call this
    // afterwards, as the snapshot reader does.
    cart_set_main_config(0, uint8_t(config | (rom_bank << CMODE_BANK_SHIFT)), CMODE_PHI2_RAM);
}

void set_bank_config(int new_bank, int new_config)
{
    // Programs may store to the same bank address again and again; the memory map is only rebuilt
    // for a real change.
    if (new_bank != rom_bank || new_config != config) {
        rom_bank = new_bank;
        config = new_config;
        apply_config();
    }
}

/* ------------------------------------------------------------------------ */
/* ATA registers $DE20-$DE2F */

uint8_t ide_read(uint16_t addr);
void ide_store(uint16_t addr, uint8_t value);
uint8_t ide_peek(uint16_t addr);
int ide_dump(void *, uint16_t);
uint8_t io_read(uint16_t addr);
void io_store(uint16_t addr, uint8_t value);
uint8_t io_peek(uint16_t addr);
int io_dump(void *, uint16_t);
uint8_t ft245_read(uint16_t addr);
void ft245_store(uint16_t addr, uint8_t value);
uint8_t ft245_peek(uint16_t addr);
uint8_t rtc_read(uint16_t addr);
void rtc_store(uint16_t addr, uint8_t value);
uint8_t rtc_peek(uint16_t addr);
int rtc_dump(void *, uint16_t);
uint8_t rom_read(uint16_t addr);
void rom_store(uint16_t addr, uint8_t value);
uint8_t rom_peek(uint16_t addr);
uint8_t cp_read(uint16_t addr);
void cp_store(uint16_t addr, uint8_t value);
uint8_t cp_peek(uint16_t addr);
int cp_dump(void *, uint16_t);

// The device records need the handlers' addresses, and the read handlers set io_source_valid in
// these records, hence the declarations above. A read handler clears that flag when the cartridge
// does not drive the bus.
io_source_t ide_device = {"IDE64 IDE", IO_DETACH_CART, nullptr, 0xde20, 0xde2f, 0x0f, 0, ide_store, ide_read,
                          ide_peek, ide_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io_device = {"IDE64 I/O", IO_DETACH_CART, nullptr, 0xde30, 0xde37, 0x07, 0, io_store, io_read,
                         io_peek, io_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t ft245_device = {"IDE64 FT245", IO_DETACH_CART, nullptr, 0xde5d, 0xde5e, 0x01, 0, ft245_store,
                            ft245_read, ft245_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t rtc_device = {"IDE64 DS1302", IO_DETACH_CART, nullptr, 0xde5f, 0xde5f, 0x00, 0, rtc_store, rtc_read,
                          rtc_peek, rtc_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t rom_device = {"IDE64 ROM", IO_DETACH_CART, nullptr, 0xde60, 0xdeff, 0xff, 0, rom_store, rom_read,
                          rom_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t cp_device = {"IDE64Clockport", IO_DETACH_RESOURCE, "IDE64ClockPort", 0xde00, 0xde0f, 0x0f, 0,
                         cp_store, cp_read, cp_peek, cp_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};

export_t ide_export = {"IDE64 IDE", 1, 1, &ide_device, nullptr, kId};
export_t io_export = {"IDE64 I/O", 1, 1, &io_device, nullptr, kId};
export_t ft245_export = {"IDE64 FT245", 1, 1, &ft245_device, nullptr, kId};
export_t rtc_export = {"IDE64 DS1302", 1, 1, &rtc_device, nullptr, kId};
export_t rom_export = {"IDE64 ROM", 1, 1, &rom_device, nullptr, kId};
export_t cp_export = {"IDE64 ClockPort", 1, 1, &cp_device, nullptr, kId};

// Tracks how far registration got: item is non-null while the I/O source is registered, exported
// is true while the export entry is listed. io_unregister relies on both to undo a half-finished
// io_register.
struct Source {
    export_t *entry;
    io_source_t *device;
    bool v4_only;
    io_source_list_t *item;
    bool exported;
};

Source sources[] = {{&ide_export, &ide_device, false, nullptr, false},
                    {&io_export, &io_device, false, nullptr, false},
                    {&ft245_export, &ft245_device, true, nullptr, false},
                    {&rtc_export, &rtc_device, false, nullptr, false},
                    {&rom_export, &rom_device, false, nullptr, false},
                    {&cp_export, &cp_device, true, nullptr, false}};

ata_drive_t *drive_at(int n)
{
    return slots[n].drive;
}

// Sends a 16-bit word to the drives. On a V4 board the high byte comes from an earlier store to
// $DE31 and the low byte from this store: 0x12 to $DE31 and then 0x34 to $DE20 writes 0x1234 to
// register 0. On V3 the value is ignored and the low byte must have been put into the latch
// through $DE30.
void ide_store(uint16_t addr, uint8_t value)
{
    uint8_t reg = addr & 0x0f;
    if (reg == 8 || reg == 9) {
        // Register 8 selects slots 0 and 1, register 9 slots 2 and 3. This happens before the
        // loop, so the store already goes to the newly selected pair.
        interface = (reg & 1) ? 2 : 0;
    }
    if (version != 0) {
        out_latch = uint16_t((out_latch & 0xff00) | value);
    }
    // Both drives on an ATA cable see every register write, including the one that selects between
    // them.
    for (int n : {interface, interface ^ 1}) {
        if (drive_at(n) != nullptr) {
            ata_register_store(drive_at(n), reg, out_latch);
        }
    }
    bus = out_latch;
}

// Reads a drive register into in_latch. On V4 the low byte is returned at once and the high byte
// waits at $DE31. On V3 the access only fills the latch, and the program fetches the halves from
// $DE30 and $DE31.
uint8_t ide_read(uint16_t addr)
{
    uint8_t reg = addr & 0x0f;
    uint16_t x = bus;
    // The word is handed through both drives, each getting the other's result as its input, with
    // the first drive of the pair last.
    for (int n : {interface ^ 1, interface}) {
        if (drive_at(n) != nullptr) {
            x = ata_register_read(drive_at(n), reg, x);
        }
    }
    in_latch = x;
    if (version == 0) {
        bus = x;
        ide_device.io_source_valid = 0;
        return 0;
    }
    // After a V4 read the low half of the bus holds the byte fetched by the VIC-II, so only the
    // high half carries over into the next read.
    bus = uint16_t((x & 0xff00) | vicii_read_phi1());
    ide_device.io_source_valid = 1;
    return uint8_t(x);
}

uint8_t ide_peek(uint16_t addr)
{
    if (version == 0) {
        return 0;
    }
    // The monitor must not disturb the transfer: the latches, the bus value and the valid flag
    // stay as they are, and the two drives' answers are combined with OR.
    uint16_t v = 0;
    for (int n : {interface, interface ^ 1}) {
        if (drive_at(n) != nullptr) {
            v |= ata_register_peek(drive_at(n), addr & 0x0f);
        }
    }
    return uint8_t(v);
}

int ide_dump(void *, uint16_t)
{
    ata_drive_t *d = drive_at(interface);
    if (d == nullptr) {
        return 0;
    }
    // Shows the selected drive of the pair: the partner is taken when the first one is not
    // selected.
    if (!d->selected && drive_at(interface ^ 1) != nullptr) {
        d = drive_at(interface ^ 1);
    }
    return ata_register_dump(d);
}

/* ------------------------------------------------------------------------ */
/* Latch, V3 bank and status $DE30-$DE37 */

uint8_t status_byte(void)
{
    // Bits 0-1 encode the configuration: 0 gives 2, 1 gives 0, 2 gives 3 and 3 gives 1. The bank
    // starts at bit 2 and the board's marker bit sits right above the bank field of that board, so
    // they cannot overlap. A version 1 board with bank 5 in configuration 2 reads 0x14 | 0x03 |
    // 0x20 = 0x37.
    uint8_t lines = uint8_t(((config == 0 || config == 2) ? 2 : 0) | ((config == 2 || config == 3) ? 1 : 0));
    switch (version) {
        case 0: return uint8_t(lines | (rom_bank << 2) | 0x10);
        case 1: return uint8_t(lines | (rom_bank << 2) | 0x20);
        default: return uint8_t(lines | (rom_bank << 2) | 0x80);
    }
}

uint8_t io_value(uint16_t addr, bool *answered)
{
    *answered = true;
    // Shared by read and peek, so it changes no state; the caller decides what to do with the
    // answered flag.
    switch (addr & 7) {
        case 0:
            *answered = version == 0;
            // A V4 board leaves $DE30 unanswered, because the drive read itself already delivered
            // the low byte.
            return *answered ? uint8_t(in_latch) : 0;
        case 1: return uint8_t(in_latch >> 8);
        case 2: return status_byte();
        default: *answered = false; return 0;
    }
}

uint8_t io_read(uint16_t addr)
{
    bool answered = false;
    uint8_t v = io_value(addr, &answered);
    io_device.io_source_valid = answered ? 1 : 0;
    return v;
}

uint8_t io_peek(uint16_t addr)
{
    bool answered = false;
    return io_value(addr, &answered);
}

void io_store(uint16_t addr, uint8_t value)
{
    unsigned int reg = addr & 7;
    if (reg == 0 && version == 0) {
        out_latch = uint16_t((out_latch & 0xff00) | value);
    } else if (reg == 1) {
        // The high byte goes through $DE31 on both boards and has to be stored before the drive
        // register, which sends the whole latch.
        out_latch = uint16_t((out_latch & 0x00ff) | (value << 8));
    } else if (reg >= 2 && reg <= 5 && version == 0) {
        // The address alone picks the V3 bank and the value is ignored: $DE32 gives (2 ^ 2) = 0,
        // $DE33 gives 1, $DE34 gives 2 and $DE35 gives 3.
        set_bank_config(int((reg & 3) ^ 2), config);
    }
}

int io_dump(void *, uint16_t)
{
    monitor_out("Version: %d, Mode: %s, ", version == 0 ? 3 : 4, (control & 1) ? "Disabled" : "Enabled");
    monitor_out("ROM bank: %d, Config: %s, Interface: %d\n", rom_bank, kConfigNames[config & 3], interface / 2);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* USB FIFO $DE5D-$DE5E */

uint8_t ft245_read(uint16_t addr)
{
    int answered = 0;
    // Only address bit 0 is passed on, so $DE5D is register 1 and $DE5E is register 0.
    uint8_t v = version != 0 ? ide64_usb_read(addr & 1, &answered) : 0;
    ft245_device.io_source_valid = answered;
    return v;
}

void ft245_store(uint16_t addr, uint8_t value)
{
    if (version != 0) {
        ide64_usb_store(addr & 1, value);
    }
}

uint8_t ft245_peek(uint16_t addr)
{
    return version != 0 ? ide64_usb_peek(addr & 1) : 0;
}

/* ------------------------------------------------------------------------ */
/* DS1302 $DE5F */

unsigned int ce_line(void)
{
    // Derived from the control register on each use, so a new value in control reaches the chip
    // only with the next ds1202_1302_set_lines call.
    return (control >> 1) & 1;
}

void rtc_store(uint16_t, uint8_t value)
{
    if ((control & 1) || rtc == nullptr) {
        return;
    }
    // One store shifts one bit into the chip: the clock goes low, then high with value bit 0 on
    // the data line. A whole byte takes eight stores.
    ds1202_1302_set_lines(rtc, ce_line(), 0, 1);
    ds1202_1302_set_lines(rtc, ce_line(), 1, value & 1);
}

uint8_t rtc_read(uint16_t)
{
    if ((control & 1) || rtc == nullptr) {
        rtc_device.io_source_valid = 0;
        return 0;
    }
    // One read shifts one bit out: clock low, sample the data line, clock high again. Only bit 0
    // comes from the chip; the other seven bits are what the VIC-II left on the bus.
    ds1202_1302_set_lines(rtc, ce_line(), 0, 1);
    uint8_t bit = ds1202_1302_read_data_line(rtc) & 1;
    ds1202_1302_set_lines(rtc, ce_line(), 1, 1);
    rtc_device.io_source_valid = 1;
    return uint8_t((vicii_read_phi1() & 0xfe) | bit);
}

uint8_t rtc_peek(uint16_t)
{
    // Looking at the real data bit would need a clock pulse and so advance the chip, therefore the
    // monitor gets 0.
    return 0;
}

int rtc_dump(void *, uint16_t)
{
    if (rtc != nullptr) {
        ds1202_1302_dump(rtc);
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* ROM window, bank and configuration $DE60-$DEFF */

uint8_t rom_byte(uint16_t addr)
{
    // The window shows the same bytes as $9Exx of the current bank: $DE60 in bank 2 is offset 2 *
    // 0x4000 + 0x1e00 + 0x60 = 0x9e60.
    return cart_roml_banks[uint32_t(rom_bank) * 0x4000 + 0x1e00 + (addr & 0xff)];
}

uint8_t rom_read(uint16_t addr)
{
    if (control & 1) {
        rom_device.io_source_valid = 0;
        return 0;
    }
    rom_device.io_source_valid = 1;
    return rom_byte(addr);
}

uint8_t rom_peek(uint16_t addr)
{
    // Unlike a read by the CPU, this shows the ROM even while control bit 0 has the window
    // switched off.
    return rom_byte(addr);
}

void rom_store(uint16_t addr, uint8_t value)
{
    // Once bit 0 is set the window also ignores $DEFB, so a program cannot switch it back on;
    // ide64_config_init clears control.
    if (control & 1) {
        return;
    }
    uint8_t low = addr & 0xff;
    // The device starts at $DE60, so this covers $DE60-$DE67 and selects banks 0-7.
    if (low <= 0x67 && version != 0) {
        set_bank_config(low & 7, config);
    } else if (low >= 0x68 && low <= 0x7f && version == 2) {
        // Continues the range above: $DE68 gives 0x68 & 0x1f = 8 and $DE7F gives 31, which reaches
        // all 32 banks of the large board.
        set_bank_config(low & 0x1f, config);
    } else if (low == 0xfb) {
        // The one address in this window whose value matters. control must be assigned first,
        // since ce_line reads the chip enable from it.
        control = value;
        if (rtc != nullptr) {
            ds1202_1302_set_lines(rtc, ce_line(), 1, 1);
        }
        if (value & 1) {
            // Switching the cartridge off also forces the "stnd" configuration; the bank is kept.
            set_bank_config(rom_bank, 2);
        }
    } else if (low >= 0xfc) {
        // $DEFC selects 16k (0 ^ 1 = 1), $DEFD 8k, $DEFE open and $DEFF stnd.
        set_bank_config(rom_bank, (low & 3) ^ 1);
    }
}

/* ------------------------------------------------------------------------ */
/* Clock port $DE00-$DE0F */

uint8_t cp_read(uint16_t addr)
{
    int valid = 0;
    uint8_t v = 0;
    if (clockport != nullptr) {
        // The attached device decides whether the address answers; without a device valid stays 0.
        v = clockport->read(addr & 0x0f, &valid, clockport->device_context);
    }
    cp_device.io_source_valid = valid;
    return v;
}

void cp_store(uint16_t addr, uint8_t value)
{
    if (clockport != nullptr) {
        clockport->store(addr & 0x0f, value, clockport->device_context);
    }
}

uint8_t cp_peek(uint16_t addr)
{
    return clockport != nullptr ? clockport->peek(addr & 0x0f, clockport->device_context) : 0;
}

int cp_dump(void *, uint16_t)
{
    return clockport != nullptr ? clockport->dump(clockport->device_context) : 0;
}

/* ------------------------------------------------------------------------ */
/* I/O registration */

void io_unregister(void)
{
    // Undoes just what the flags in each entry record, so it also serves as the clean-up for a
    // registration that failed halfway.
    for (Source &src : sources) {
        if (src.item != nullptr) {
            io_source_unregister(src.item);
            src.item = nullptr;
        }
        if (src.exported) {
            export_remove(src.entry);
            src.exported = false;
        }
    }
    clockport_device_close(&clockport);
    enabled = false;
}

int io_register(void)
{
    if (enabled) {
        return 0;
    }
    // Exports are added in a pass of their own because they can be refused. No I/O source is
    // registered until all of them are accepted.
    for (Source &src : sources) {
        if (src.v4_only && version == 0) {
            continue;
        }
        if (export_add(src.entry) < 0) {
            io_unregister();
            return -1;
        }
        src.exported = true;
    }
    for (Source &src : sources) {
        if (src.exported) {
            src.item = io_source_register(src.device);
        }
    }
    // The clock port device is opened last, and only for a V4 board with a device chosen. If it
    // cannot be opened, the whole registration is taken back.
    if (clockport == nullptr && clockport_id != 0 && version != 0) {
        clockport = clockport_device_open(clockport_id, kClockportOwner);
        if (clockport == nullptr) {
            io_unregister();
            return -1;
        }
    }
    enabled = true;
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Drives */

// `restoring`: a snapshot brings the drives before the cartridge is on.
void update_geometry(int n, bool restoring = false)
{
    Slot &s = slots[n];
    // With the cartridge off the image is not probed and the slot counts as having no drive type;
    // attach_now probes again when the image is really needed.
    if (!enabled && !restoring) {
        s.type = ATA_DRIVE_NONE;
        return;
    }
    ide64_geometry_result_t r =
        ide64_probe_geometry(s.image != nullptr ? s.image : "", s.autodetect != 0, s.cylinders, s.heads, s.sectors);
    s.type = r.type;
    s.geometry = r.geometry;
}

const char *image_of(int n)
{
    return slots[n].image != nullptr ? slots[n].image : "";
}

void change_image(int n, bool recompute)
{
    Slot &s = slots[n];
    if (s.drive == nullptr) {
        return;
    }
    // Without recompute the drive is offered the type and geometry of the last probe.
    if (recompute) {
        update_geometry(n);
    }
    // A non-zero result means the change did not take place now; the slot stays pending and is
    // attached by the next ide64_config_init.
    s.pending = ata_image_change(s.drive, image_of(n), s.type, s.geometry) != 0;
}

void attach_now(int n)
{
    Slot &s = slots[n];
    s.pending = false;
    // Probed again here because settings may have changed since the slot was marked pending, and
    // because the cartridge is now enabled. The drive must exist.
    update_geometry(n);
    ata_image_attach(s.drive, image_of(n), s.type, s.geometry);
}

void clear_ram(void)
{
    std::memset(ram(), 0, kRamSize);
}

// The shared last step of attaching a binary, a CRT image or a snapshot. detect is false for a
// snapshot, which brings its own version.
int common_attach(const uint8_t *rom, bool detect)
{
    bus = 0;
    // A clock left from an earlier attach is closed first, with the user's choice about saving its
    // data.
    if (rtc != nullptr) {
        ds1202_1302_destroy(rtc, rtc_save);
    }
    rtc = ds1202_1302_init("IDE64", 1302);
    if (detect) {
        // Looks for the instruction STA $DExx in the part of bank 0 that shows at $DE60-$DEFC. A
        // store to a V3 bank register, such as 8D 33 DE for $DE33, means version 0; one to
        // $DE60-$DE67 means version 1. The first match wins over the IDE64version setting, and
        // without a match the setting stands.
        for (uint32_t i = 0x1e60; i <= 0x1efc; i++) {
            if (rom[i] != 0x8d || rom[i + 2] != 0xde) {
                continue;
            }
            if (rom[i + 1] >= 0x32 && rom[i + 1] <= 0x35) {
                version = 0;
                break;
            }
            if ((rom[i + 1] & 0xf8) == 0x60) {
                version = 1;
                break;
            }
        }
    }
    for (int n = 0; n < 4; n++) {
        if (slots[n].drive == nullptr) {
            slots[n].drive = ata_drive_new(n);
        }
        // Marked even for a drive that already existed, so that the image is probed and attached
        // when the configuration is initialised.
        slots[n].pending = true;
    }
    shortbus_register();
    // Runs after the detection, because the version decides which devices are registered.
    if (io_register() < 0) {
        shortbus_unregister();
        return -1;
    }
    ide64_usb_server_setup(ide64_usb_server_setting());
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Settings */

int set_image(const char *name, void *param)
{
    int n = int(intptr_t(param));
    util_string_set(&slots[n].image, name != nullptr ? name : "");
    // Has no effect while there is no drive; the stored name is then used at the next attach.
    change_image(n, true);
    return 0;
}

enum Field { kCyl, kHeads, kSec, kAuto };

int set_geometry(int value, void *param)
{
    // Undoes the packing of param(): slot 2 with kSec is 2 | (2 << 2) = 10, and 10 & 3 gives slot
    // 2, 10 >> 2 gives field 2.
    int n = int(intptr_t(param)) & 3;
    int field = int(intptr_t(param)) >> 2;
    Slot &s = slots[n];
    switch (field) {
        case kCyl:
            if (value < 1 || value > 65535) {
                return -1;
            }
            s.cylinders = value;
            break;
        case kHeads:
            if (value < 1 || value > 16) {
                return -1;
            }
            s.heads = value;
            break;
        case kSec:
            if (value < 1 || value > 63) {
                return -1;
            }
            s.sectors = value;
            break;
        default:
            s.autodetect = value ? 1 : 0;
            // Switching detection on or off changes what the probe returns, so the image is probed
            // again at once.
            change_image(n, true);
            return 0;
    }
    change_image(n, false);
    return 0;
}

int set_version(int value, void *)
{
    if (value != 1 && value != 2) {
        value = 0;
    }
    // With the cartridge off there is nothing to rebuild, so the number is only stored for the
    // next attach.
    if (!enabled || value == version) {
        version = value;
        return 0;
    }
    int before = version;
    // Must come before the new version is set and before io_register: it clears enabled, without
    // which io_register would return at once and keep the old board's devices.
    io_unregister();
    version = value;
    if (io_register() < 0) {
        // Refused (the new board's clock-port device cannot be had): the
        // board stays the one it was.
        version = before;
        io_register();
        return -1;
    }
    ide64_usb_server_setup(ide64_usb_server_setting());
    // The bank registers sit at other addresses on the other board, so the running program cannot
    // simply go on.
    machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    return 0;
}

int set_rtc_save(int value, void *)
{
    rtc_save = value ? 1 : 0;
    return 0;
}

// A V3 board has no clock port: the id is only kept for a V4 board.
int set_clockport(int value, void *)
{
    return clockport_set_owner_device(value, &clockport_id, &clockport, enabled && version != 0,
                                      kClockportOwner);
}

void *param(int n, int field)
{
    return (void *)intptr_t(n | (field << 2));
}

// Setting names count the slots from 1, the array and the param value from 0.
#define IDE64_STRING(n, factory) \
    {"IDE64Image" #n, factory, RES_SHARING_LOCAL, nullptr, &slots[n - 1].image, set_image, (void *)intptr_t(n - 1)}

const resource_string_t resources_string[] = {IDE64_STRING(1, "ide.cfa"), IDE64_STRING(2, ""),
                                              IDE64_STRING(3, ""), IDE64_STRING(4, ""),
                                              RESOURCE_STRING_LIST_END};

#define IDE64_SLOT_INTS(n)                                                                                   \
    {"IDE64Cylinders" #n, 256, RES_SHARING_LOCAL, 0, &slots[n - 1].cylinders, set_geometry, param(n - 1, kCyl)}, \
        {"IDE64Heads" #n, 4, RES_SHARING_LOCAL, 0, &slots[n - 1].heads, set_geometry, param(n - 1, kHeads)},    \
        {"IDE64Sectors" #n, 16, RES_SHARING_LOCAL, 0, &slots[n - 1].sectors, set_geometry, param(n - 1, kSec)}, \
        {"IDE64AutodetectSize" #n, 1, RES_SHARING_LOCAL, 0, &slots[n - 1].autodetect, set_geometry,           \
         param(n - 1, kAuto)}

const resource_int_t resources_int[] = {
    IDE64_SLOT_INTS(1),
    IDE64_SLOT_INTS(2),
    IDE64_SLOT_INTS(3),
    IDE64_SLOT_INTS(4),
    {"IDE64version", 1, RES_SHARING_LOCAL, 0, &version, set_version, nullptr},
    {"IDE64RTCSave", 0, RES_SHARING_LOCAL, 0, &rtc_save, set_rtc_save, nullptr},
    {"IDE64ClockPort", 0, RES_SHARING_LOCAL, 0, &clockport_id, set_clockport, nullptr},
    RESOURCE_INT_LIST_END};

#define IDE64_OPTION(opt, setting, help) \
    {opt, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, "<value>", help, nullptr}
#define IDE64_SLOT_OPTIONS(n)                                                                                     \
    {"-IDE64image" #n, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "IDE64Image" #n, nullptr,       \
     "<Name>", "Specify name of IDE64 image file", nullptr},                                                       \
        IDE64_OPTION("-IDE64cyl" #n, "IDE64Cylinders" #n,                                                          \
                     "Set number of cylinders for the IDE64 emulation. (1..65535)"),                              \
        IDE64_OPTION("-IDE64hds" #n, "IDE64Heads" #n, "Set number of heads for the IDE64 emulation. (1..16)"),   \
        IDE64_OPTION("-IDE64sec" #n, "IDE64Sectors" #n, "Set number of sectors for the IDE64 emulation. (1..63)"), \
        {"-IDE64autosize" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64AutodetectSize" #n, \
         (resource_value_t)1, nullptr, "Autodetect image size", nullptr},                                           \
        {"+IDE64autosize" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64AutodetectSize" #n, \
         (resource_value_t)0, nullptr, "Do not autodetect geometry of formatted images", nullptr}

const cmdline_option_t cmdline_options[] = {
    IDE64_SLOT_OPTIONS(1),
    IDE64_SLOT_OPTIONS(2),
    IDE64_SLOT_OPTIONS(3),
    IDE64_SLOT_OPTIONS(4),
    IDE64_OPTION("-IDE64version", "IDE64version", "IDE64 cartridge version"),
    {"-IDE64USB", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64USBServer",
     (resource_value_t)1, nullptr, "Enable IDE64 USB server", nullptr},
    {"+IDE64USB", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64USBServer",
     (resource_value_t)0, nullptr, "Disable IDE64 USB server", nullptr},
    {"-IDE64USBAddress", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "IDE64USBServerAddress",
     nullptr, "<Name>", "IDE64 USB server address", nullptr},
    {"-IDE64rtcsave", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64RTCSave",
     (resource_value_t)1, nullptr, "Enable saving of IDE64 RTC data when changed.", nullptr},
    {"+IDE64rtcsave", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "IDE64RTCSave",
     (resource_value_t)0, nullptr, "Disable saving of IDE64 RTC data when changed.", nullptr},
    CMDLINE_LIST_END};

#undef IDE64_STRING
#undef IDE64_SLOT_INTS
#undef IDE64_OPTION
#undef IDE64_SLOT_OPTIONS

std::string clockport_help;
// Kept apart from the constant table because clockport_option_help has to complete it before it is
// registered.
cmdline_option_t clockport_option[] = {
    {"-ide64clockportdevice", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "IDE64ClockPort",
     nullptr, "<device>", nullptr, nullptr},
    CMDLINE_LIST_END};

/* ------------------------------------------------------------------------ */
/* Memory */

uint32_t rom_offset(uint16_t addr)
{
    // Folds the three ROM areas onto one 16 KiB bank: $8000 is offset 0, and both $A000 and $E000
    // are offset 0x2000.
    return uint32_t(cart_roml_bank) * 0x4000 + (addr & 0x3fff);
}

uint8_t rom_mem_read(uint16_t addr)
{
    return cart_roml_banks[rom_offset(addr)];
}

// The hook table needs a handler for stores to the ROM areas; such stores are dropped.
void rom_mem_store(uint16_t, uint8_t)
{
}

void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // base is moved down by the window's first address so that base + addr points at the right
    // byte. The limit lies two bytes before the end of the area, so three bytes read from $9FFD
    // still end at $9FFF.
    auto window = [&](const uint8_t *buffer, unsigned int first, unsigned int last) {
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(buffer) - first);
        *start = first;
        *limit = last;
    };
    uint8_t *bank = cart_roml_banks + uint32_t(cart_roml_bank) * 0x4000;
    if (addr >= 0x1000 && addr <= 0x7fff) {
        window(ram() + 0x1000, 0x1000, 0x7ffd);
    } else if (addr >= 0x8000 && addr <= 0x9fff) {
        window(bank, 0x8000, 0x9ffd);
    } else if (addr >= 0xa000 && addr <= 0xbfff) {
        window(bank + 0x2000, 0xa000, 0xbffd);
    } else if (addr >= 0xc000 && addr <= 0xcfff) {
        // $C123 maps to RAM offset 0x4123, the same byte that ide64_c000_read returns. The offset
        // must follow any change there.
        window(ram() + 0x4000, 0xc000, 0xcffd);
    } else if (addr >= 0xe000) {
        window(bank + 0x2000, 0xe000, 0xfffd);
    } else {
        *base = nullptr;
        *start = 0;
        *limit = 0;
    }
}

// Ultimax ("open") accesses: RAM at $1000-$7fff and $c000-$cfff (as
// $4000-$4fff), the ROM bank at $a000-$bfff.
uint8_t ide64_ram_read(uint16_t addr)
{
    if (addr >= 0xa000 && addr <= 0xbfff) {
        return rom_mem_read(addr);
    }
    return ram()[addr & 0x7fff];
}

void ide64_ram_store(uint16_t addr, uint8_t value)
{
    // $A000-$BFFF shows ROM, so a store there is dropped and does not reach the RAM.
    if (addr < 0xa000 || addr > 0xbfff) {
        ram()[addr & 0x7fff] = value;
    }
}

// The monitor's view of the areas the open configuration maps.
int peek_mem(uint16_t addr, uint8_t *value)
{
    bool mapped = (addr >= 0x1000 && addr <= 0x7fff) || (addr >= 0xa000 && addr <= 0xcfff);
    // 0 tells the caller that no value was supplied, which holds for the other configurations and
    // for addresses outside the mapped areas.
    if (config != 3 || !mapped) {
        return 0;
    }
    *value = ide64_ram_read(addr >= 0xc000 ? uint16_t(addr - 0x8000) : addr);
    return 1;
}

}  // namespace

// $C000-$CFFF in the open configuration is the RAM's $4000-$4FFF.
static uint8_t ide64_c000_read(uint16_t addr)
{
    return ide64_ram_read(uint16_t(addr - 0x8000));
}

static void ide64_c000_store(uint16_t addr, uint8_t value)
{
    ide64_ram_store(uint16_t(addr - 0x8000), value);
}

// The entry points for memory accesses, the monitor and reset. One ROM reader serves both the low
// and the high area, since rom_offset takes the half from the address.
const cart_extra_hooks_t ide64_extra_hooks = {
    .roml_read = rom_mem_read,
    .romh_read = rom_mem_read,
    .ultimax_roml_store = rom_mem_store,
    .ultimax_romh_store = rom_mem_store,
    .peek_mem = peek_mem,
    .mmu_translate = mmu_translate,
    .reset = ide64_reset,
    .ultimax_1000_7fff_read = ide64_ram_read,
    .ultimax_1000_7fff_store = ide64_ram_store,
    .ultimax_a000_bfff_read = ide64_ram_read,
    .ultimax_a000_bfff_store = ide64_ram_store,
    .ultimax_c000_cfff_read = ide64_c000_read,
    .ultimax_c000_cfff_store = ide64_c000_store};

int ide64_version_value(void)
{
    return version;
}

bool ide64_enabled(void)
{
    return enabled;
}

int ide64_resources_init(void)
{
    if (resources_register_string(resources_string) < 0 || resources_register_int(resources_int) < 0) {
        return -1;
    }
    return ide64_usb_resources_init() < 0 ? -1 : shortbus_resources_init();
}

void ide64_resources_shutdown(void)
{
    for (Slot &s : slots) {
        lib_free(s.image);
        s.image = nullptr;
    }
    ide64_usb_resources_shutdown();
    shortbus_resources_shutdown();
}

int ide64_cmdline_options_init(void)
{
    if (shortbus_cmdline_options_init() < 0 || cmdline_register_options(cmdline_options) < 0) {
        return -1;
    }
    clockport_option_help(clockport_option, "-ide64clockportdevice", clockport_help);
    return cmdline_register_options(clockport_option);
}

int ide64_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_file_size(filename);
    // Only the three ROM sizes a board can have are accepted. The size does not choose the
    // version; common_attach does that from the contents.
    if (size != 0x10000 && size != 0x20000 && size != long(kMaxRom)) {
        return -1;
    }
    FILE *f = std::fopen(filename, "rb");
    if (f == nullptr) {
        return -1;
    }
    // The buffer is 512 KiB for each board, so the banks beyond a smaller image read as 0xff.
    std::memset(rawcart, 0xff, kMaxRom);
    bool ok = std::fread(rawcart, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        return -1;
    }
    return common_attach(rawcart, true);
}

int ide64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    std::memset(rawcart, 0xff, kMaxRom);
    int count = 0;
    crt_chip_header_t chip;
    while (count < 32) {
        if (crt_read_chip_header(&chip, fd) != 0) {
            break;
        }
        // Each chip must be a full 16 KiB bank at $8000; the bank number limit keeps the write
        // inside the 512 KiB buffer.
        if (chip.start != 0x8000 || chip.size != 0x4000 || chip.bank >= 32
            || crt_read_chip(rawcart, uint32_t(chip.bank) * 0x4000, &chip, fd) != 0) {
            return -1;
        }
        count++;
    }
    // 4, 8 or 32 chips are the 64, 128 and 512 KiB images that ide64_bin_attach accepts.
    if (count != 4 && count != 8 && count != 32) {
        return -1;
    }
    return common_attach(rawcart, true);
}

void ide64_config_setup(const uint8_t *rawcart)
{
    std::memcpy(cart_roml_banks, rawcart, kMaxRom);
    clear_ram();
}

void ide64_config_init(void)
{
    // Bank 0 in the 8k configuration. rom_bank and config are set to match right after, otherwise
    // set_bank_config would compare with stale values and might skip a needed change.
    cart_set_main_config(0, 0, CMODE_PHI2_RAM);
    rom_bank = 0;
    config = 0;
    control = 0;
    interface = 0;
    for (int n = 0; n < 4; n++) {
        if (slots[n].drive == nullptr) {
            continue;
        }
        // Done on each initialisation so that the drives follow the machine's current clock rate.
        ata_update_timing(slots[n].drive, machine_get_cycles_per_second());
        // A drive whose image is already attached is left alone, and the RAM is cleared only when
        // an image goes in, so it keeps its contents otherwise.
        if (slots[n].pending) {
            attach_now(n);
            clear_ram();
        }
    }
}

void ide64_reset(void)
{
    shortbus_reset();
    if (clockport != nullptr && enabled) {
        clockport->reset(clockport->device_context);
    }
}

// Takes down everything common_attach built. The image names stay in the slots, so the next attach
// uses them again; ide64_resources_shutdown frees them.
void ide64_detach(void)
{
    if (rtc != nullptr) {
        ds1202_1302_destroy(rtc, rtc_save);
        rtc = nullptr;
    }
    for (Slot &s : slots) {
        if (s.drive != nullptr) {
            // The image has to be detached while the drive still exists.
            ata_image_detach(s.drive);
            ata_drive_destroy(s.drive);
            s.drive = nullptr;
        }
        s.pending = false;
    }
    ide64_usb_close();
    io_unregister();
    shortbus_unregister();
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTIDE" */

int ide64_snapshot_write_module(snapshot_t *s)
{
    // The drives write modules of their own ahead of this one, and the short bus and the clock
    // follow it.
    for (Slot &sl : slots) {
        if (sl.drive != nullptr && ata_snapshot_write(sl.drive, s) < 0) {
            return -1;
        }
    }
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The order is the file format and must match read_stored. The version comes first because it
    // fixes the length of the ROM block.
    bool bad = snapshot_module_write_dword(m, uint32_t(version)) < 0
               || snapshot_module_write_byte_array(m, cart_roml_banks, rom_size_of(version)) < 0
               || snapshot_module_write_byte_array(m, ram(), kRamSize) < 0
               || snapshot_module_write_dword(m, uint32_t(rom_bank)) < 0
               || snapshot_module_write_dword(m, uint32_t(config)) < 0
               || snapshot_module_write_byte(m, control) < 0
               || snapshot_module_write_dword(m, uint32_t(interface)) < 0
               || snapshot_module_write_word(m, in_latch) < 0 || snapshot_module_write_word(m, out_latch) < 0;
    // The module is closed first in the condition, so this also happens after a failed write.
    if (snapshot_module_close(m) < 0 || bad || shortbus_write_snapshot(s) < 0) {
        return -1;
    }
    return rtc != nullptr ? ds1202_1302_snapshot_write(rtc, s) : 0;
}

namespace {

// Holds a snapshot's values until the whole module has been read, so that a truncated module
// leaves the cartridge as it was.
struct Stored {
    uint32_t version = 0;
    std::vector<uint8_t> rom;
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    uint32_t bank = 0, config = 0, interface = 0;
    uint8_t control = 0;
    uint16_t in_latch = 0, out_latch = 0;
};

int read_stored(snapshot_module_t *m, Stored &st)
{
    if (snapshot_module_read_dword(m, &st.version) < 0) {
        return -1;
    }
    // The same rule as in set_version. It must precede the resize, as the ROM length depends on
    // it.
    if (st.version != 1 && st.version != 2) {
        st.version = 0;
    }
    st.rom.resize(rom_size_of(int(st.version)));
    if (snapshot_module_read_byte_array(m, st.rom.data(), uint32_t(st.rom.size())) < 0
        || snapshot_module_read_byte_array(m, st.ram.data(), kRamSize) < 0
        || snapshot_module_read_dword(m, &st.bank) < 0 || snapshot_module_read_dword(m, &st.config) < 0
        || snapshot_module_read_byte(m, &st.control) < 0 || snapshot_module_read_dword(m, &st.interface) < 0
        || snapshot_module_read_word(m, &st.in_latch) < 0 || snapshot_module_read_word(m, &st.out_latch) < 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int ide64_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    Stored st;
    int bad = read_stored(m, st);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    // The drives' modules (found by name) before anything of the cartridge changes.
    for (int n = 0; n < 4; n++) {
        // Without a cartridge attached there are no drives yet. They are created and given their
        // images first, so that the stored drive state has something to apply to. restoring is
        // needed because enabled is still false.
        if (slots[n].drive == nullptr) {
            slots[n].drive = ata_drive_new(n);
            ata_update_timing(slots[n].drive, machine_get_cycles_per_second());
            update_geometry(n, true);
            ata_image_attach(slots[n].drive, image_of(n), slots[n].type, slots[n].geometry);
        }
        if (ata_snapshot_read(slots[n].drive, s) < 0) {
            return -1;
        }
    }
    // Removes the devices of the old board before the version changes, and clears enabled so that
    // common_attach registers those of the stored board.
    io_unregister();
    version = int(st.version);
    std::memset(cart_roml_banks, 0xff, kMaxRom);
    std::memcpy(cart_roml_banks, st.rom.data(), st.rom.size());
    std::memcpy(ram(), st.ram.data(), kRamSize);
    // Limits the bank to the board's ROM, so a stored 6 on a version 0 board becomes 6 & 3 = 2.
    // The next lines bring the configuration and the interface into range in the same way, since
    // they serve as array indexes.
    rom_bank = int(st.bank) & bank_mask(version);
    config = int(st.config & 3);
    control = st.control;
    interface = st.interface != 0 ? 2 : 0;
    in_latch = st.in_latch;
    out_latch = st.out_latch;
    // Makes a fresh clock chip and resets the bus value, neither of which comes from this module.
    if (common_attach(cart_roml_banks, false) < 0) {
        return -1;
    }
    // The variables were assigned directly, so the memory map has not heard of them yet.
    apply_config();
    if (shortbus_read_snapshot(s) < 0) {
        return -1;
    }
    // Comes after common_attach, which replaces the clock; state read earlier would be lost with
    // the old one.
    return rtc != nullptr ? ds1202_1302_snapshot_read(rtc, s) : 0;
}
