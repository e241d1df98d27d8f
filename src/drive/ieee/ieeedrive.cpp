// The IEEE-488 drive family.
#include "drive/ieee/ieeedrive.h"

#include <cstring>

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "drive/core/driverom.h"
#include "drive/ieee/fdc.h"
#include "chips/io/via.h"
#include "drive/ieee/ieeebus.h"
#include "drive/ieee/riotd.h"
#include "drive/ieee/via2031.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"

namespace {

struct ieee_rom_t {
    const char *setting;
    const char *option;
    const char *help;
    const char *label;
    // Exact file size in bytes, used as both the lower and upper limit when loading. It must not
    // exceed half of the ROM buffer, because ieeedrive_rom_setup_image copies the image from the
    // start of the buffer to its end with memcpy, which does not allow overlap.
    int size;
    // Owned string, set through util_string_set and freed in ieeedrive_resources_shutdown; null
    // until a name is set.
    char *name;
    bool found;
};

// Indexes the roms table and the factory names, and travels as the parameter of set_rom_name, so
// the three orders must stay the same.
enum { ROM_2031, ROM_2040, ROM_3040, ROM_4040, ROM_1001, ROM_9000, ROM_COUNT };

ieee_rom_t roms[ROM_COUNT] = {
    {"DosName2031", "-dos2031", "Specify name of 2031 DOS ROM image", "2031", 0x4000, nullptr, false},
    {"DosName2040", "-dos2040", "Specify name of 2040 DOS ROM image", "2040", 0x2000, nullptr, false},
    {"DosName3040", "-dos3040", "Specify name of 3040 DOS ROM image", "3040", 0x3000, nullptr, false},
    {"DosName4040", "-dos4040", "Specify name of 4040 DOS ROM image", "4040", 0x3000, nullptr, false},
    {"DosName1001", "-dos1001", "Specify name of 1001/8050/8250 DOS ROM image", "1001/8050/8250", 0x4000,
     nullptr, false},
    {"DosName9000", "-dos9000", "Specify name of D9090/D9060 DOS ROM image", "D9090/9060", 0x4000, nullptr,
     false},
};

bool roms_loaded = false;  // start-up has looked for the files
log_t rom_log = LOG_DEFAULT;
// Writable copies of the bus operations, one per unit. They live here because the units keep
// pointers to them.
parallel_bus_drive_ops_t bus_ops[NUM_DISK_UNITS];

int rom_of_type(unsigned int type)
{
    switch (type) {
        case 2031: return ROM_2031;
        case 2040: return ROM_2040;
        case 3040: return ROM_3040;
        case 4040: return ROM_4040;
        // These three types share one ROM, so a new DosName1001 affects units of any of them.
        case 1001: case 8050: case 8250: return ROM_1001;
        case 9000: return ROM_9000;
        default: return -1;
    }
}

void report_missing(const ieee_rom_t &r)
{
    drive_rom_report_missing(rom_log, r.label, r.name);
}

// Tests that the file can be found, without reading it. The path that comes back is not needed and
// is freed at once; a null or empty name counts as not found.
bool locate(ieee_rom_t &r)
{
    char *full = nullptr;
    r.found = r.name != nullptr && *r.name != '\0' && sysfile_locate(r.name, "DRIVES", &full) == 0;
    lib_free(full);
    return r.found;
}

bool type_in_use(int rom)
{
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr && unit->type != 0 && rom_of_type(unit->type) == rom) {
            return true;
        }
    }
    return false;
}

// Before start-up has looked for the ROMs this just stores the name. Afterwards it checks the file
// first, then stores the name, then brings the units that use this ROM up to date.
int set_rom_name(const char *value, void *param)
{
    ieee_rom_t &r = roms[(intptr_t)param];
    if (r.name != nullptr && value != nullptr && strcmp(r.name, value) == 0) {
        return 0;  // the same file: nothing to load again
    }
    // Once the ROMs are looked for, the empty name unloads the ROM (its units
    // have no drive then) and a file that cannot be loaded is refused: the
    // name and the ROM in use stay.
    const bool empty = value == nullptr || *value == '\0';
    // Must come before the name is stored, so that a refusal leaves the old setting untouched.
    if (roms_loaded && !empty && !drive_rom_file_fits(rom_log, r.label, value, r.size, r.size)) {
        return -1;
    }
    util_string_set(&r.name, value);
    if (!roms_loaded) {
        return 0;
    }
    r.found = !empty;
    if (empty) {
        for (drive_unit_context_t *unit : drive_unit_context) {
            if (unit != nullptr && unit->type != 0 && rom_of_type(unit->type) == (int)(intptr_t)param) {
                drive_set_no_type(unit);
            }
        }
        return 0;
    }
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr && unit->type != 0 && rom_of_type(unit->type) == (int)(intptr_t)param) {
            unit->rom_loaded_type = 0;
            // The order matters: setting up the image overwrites exec_rom, so the idle trap has to
            // be put in after it, and the reset then starts the DOS from the new ROM.
            ieeedrive_rom_setup_image(unit);
            drive_rom_setup_idle_trap(unit);
            drive_cpu_trigger_reset(unit->unit_index);
        }
    }
    return 0;
}

// The mask repeats 256 bytes over the pages mapped here. On a controller drive $0000 and $0100 are
// therefore the same cell. bus_value keeps the last byte the drive CPU saw on its data bus.
uint8_t ram_low_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[addr & 0xff];
}

void ram_low_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[addr & 0xff] = value;
}

// Unlike a read, a peek leaves bus_value alone, so looking at memory does not disturb the running
// drive.
uint8_t ram_low_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[addr & 0xff];
}

// The 2031's RAM from $0100 to $07FF; page zero is mapped to ram_low_read, which reaches the same
// array.
uint8_t ram2k_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[addr & 0x7ff];
}

void ram2k_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[addr & 0x7ff] = value;
}

uint8_t ram2k_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[addr & 0x7ff];
}

// The shared RAM: bank k of $1000-$4FFF at ram[0x100 + 0x400 k].
unsigned int bank_offset(uint16_t addr)
{
    // Address bit 15 drops out with & 7, so $9000 is the same cell as $1000. Bits 10 and 11 are
    // ignored, so 1K repeats four times in its 4K: $2C10 is bank 1, offset 0x10, which is
    // ram[0x510]. The highest index is 0x10ff, for $4FFF.
    unsigned int bank = ((addr >> 12) & 7) - 1;
    return 0x100 + 0x400 * bank + (addr & 0x3ff);
}

uint8_t bank_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = unit->ram[bank_offset(addr)];
}

void bank_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    unit->ram[bank_offset(addr)] = value;
}

uint8_t bank_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->ram[bank_offset(addr)];
}

uint8_t rom_read(drive_unit_context_t *unit, uint16_t addr)
{
    // Address bit 15 is dropped, so $6000 and $E000 both read rom[0x6000].
    return unit->cpu->bus_value = unit->rom[addr & 0x7fff];
}

void rom_store(drive_unit_context_t *unit, uint16_t, uint8_t value)
{
    unit->cpu->bus_value = value;  // writes to the ROM go nowhere
}

uint8_t rom_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->rom[addr & 0x7fff];
}

uint8_t via2_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = viacore_read(unit->via2, addr);
}

void via2_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via2, addr, value);
}

uint8_t via2_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return viacore_peek(unit->via2, addr);
}

// $0000-$4FFF of a controller drive, placed at base.
void map_controller_low(drivecpu_memory_t *m, unsigned int base)
{
    // The pattern of two RAM pages and two RIOT pages repeats four times up to base + 0x0f. With
    // base 0x80, block 1 puts RAM at $8400-$85FF and the RIOTs at $8600-$87FF.
    for (unsigned int block = 0; block < 4; ++block) {
        unsigned int page = base + block * 4;
        drive_mem_set_pages(m, page, page + 2, ram_low_read, ram_low_store, ram_low_peek, nullptr, 0);
        drive_mem_set_pages(m, page + 2, page + 4, riotd_read, riotd_store, riotd_peek, nullptr, 0);
    }
    drive_mem_set_pages(m, base + 0x10, base + 0x50, bank_read, bank_store, bank_peek, nullptr, 0);
}

// A ROM block: data reads see `rom`, opcodes are fetched straight from
// `exec_rom`, where the DOS's idle loop may be patched into the idle trap.
void set_rom(drive_unit_context_t *unit, unsigned int first, unsigned int end)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    // The fetch pointer drops address bit 15 just as rom_read does, so pages 0xe0 up to 0x100
    // start at exec_rom + 0x6000. The last argument packs the first address into the upper half
    // and the end less 3 into the lower: 0xe000fffd for that block.
    drive_mem_set_pages(m, first, end, rom_read, rom_store, rom_peek,
                        unit->exec_rom + ((first << 8) & 0x7fff), (first << 24) | ((end << 8) - 3));
    for (unsigned int page = first; page < end; ++page) {
        m->fetch_bus_tab[page] = 1;  // the ROM handler leaves each byte on the bus
    }
}

}  // namespace

bool ieeedrive_is_controller(unsigned int type)
{
    switch (type) {
        case 1001: case 2040: case 3040: case 4040: case 8050: case 8250: case 9000:
            return true;
        default:
            return false;
    }
}

bool ieeedrive_is_ieee(unsigned int type)
{
    return type == 2031 || ieeedrive_is_controller(type);
}

int ieeedrive_resources_init(void)
{
    static const char *const factory[ROM_COUNT] = {
        "dos2031-901484-03+05.bin", "dos2040-901468-06+07.bin", "dos3040-901468-11-13.bin",
        "dos4040-901468-14-16.bin", "dos1001-901887+8-01.bin",  "dos9000-300516+7-revC.bin"};
    for (int i = 0; i < ROM_COUNT; ++i) {
        // One row and its end mark per ROM, so that the table index can go along as the setter's
        // parameter.
        const resource_string_t rows[] = {
            {roms[i].setting, factory[i], RES_SHARING_LOCAL, nullptr, &roms[i].name, set_rom_name,
             (void *)(intptr_t)i},
            RESOURCE_STRING_LIST_END};
        if (resources_register_string(rows) < 0) {
            return -1;
        }
    }
    return 0;
}

void ieeedrive_resources_shutdown(void)
{
    for (ieee_rom_t &r : roms) {
        lib_free(r.name);
        // Cleared so that nothing can use or free the old string again.
        r.name = nullptr;
    }
}

int ieeedrive_cmdline_options_init(void)
{
    for (const ieee_rom_t &r : roms) {
        const cmdline_option_t rows[] = {
            {r.option, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, r.setting, nullptr, "<Name>",
             r.help, nullptr},
            CMDLINE_LIST_END};
        if (cmdline_register_options(rows) < 0) {
            return -1;
        }
    }
    return 0;
}

void ieeedrive_setup_context(drive_unit_context_t *unit)
{
    // Units 8 to 11 have indexes 0 to 3; the mask keeps the index inside the four rows of
    // parallel_bus_drive_ops.
    unsigned int u = unit->unit_index & 3;
    bus_ops[u] = parallel_bus_drive_ops[u];
    unit->ieee_bus_ops = &bus_ops[u];
    via2031_setup_context(unit);
    riot1_setup_context(unit);
    riot2_setup_context(unit);
}

void ieeedrive_init(drive_unit_context_t *unit)
{
    via2031_init(unit);
    fdc_init(unit);
    riot1_init(unit);
    riot2_init(unit);
}

void ieeedrive_shutdown(drive_unit_context_t *unit)
{
    via2031_shutdown(unit);
    riotd_shutdown(unit);
    fdc_shutdown(unit->unit_index);
}

// Brings the chips in line with the unit's type: those the type has are reset and the others
// disabled, so a change of type leaves no chip of the former drive running. The disk controller is
// given the type in either case.
void ieeedrive_reset(drive_unit_context_t *unit)
{
    if (unit->via1_2031 != nullptr && unit->via1_2031->alarm_context != nullptr) {
        if (unit->type == DRIVE_TYPE_2031) {
            via2031_reset(unit);
        } else {
            via2031_disable(unit);
        }
    }
    fdc_reset(unit->unit_index, unit->type);
    // Without its RIOTs set up the unit has nothing left to reset or disable.
    if (unit->riot1 == nullptr) {
        return;
    }
    if (ieeedrive_is_controller(unit->type)) {
        riotd_reset(unit);
    } else {
        riotd_disable(unit);
    }
}

void ieeedrive_mem_init(drive_unit_context_t *unit, unsigned int type)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    if (type == 2031) {
        // Page zero is mapped apart from the rest of the 2K RAM so that its accesses stay within
        // 256 bytes.
        drive_mem_set_pages(m, 0x00, 0x01, ram_low_read, ram_low_store, ram_low_peek, nullptr, 0);
        drive_mem_set_pages(m, 0x01, 0x08, ram2k_read, ram2k_store, ram2k_peek, nullptr, 0);
        drive_mem_set_pages(m, 0x18, 0x1c, via2031_read, via2031_store, via2031_peek, nullptr, 0);
        drive_mem_set_pages(m, 0x1c, 0x20, via2_read, via2_store, via2_peek, nullptr, 0);
        set_rom(unit, 0x80, 0x100);
        // The 2031 has a stack page of its own at $0100, inside its 2K.
        unit->cpu->page_one = unit->ram + 0x100;
        return;
    }
    if (!ieeedrive_is_controller(type)) {
        return;
    }
    // Here the stack shares its 256 bytes with page zero, matching the way ram_low_read folds
    // $0100 onto $0000.
    unit->cpu->page_one = unit->ram;
    map_controller_low(m, 0x00);
    switch (type) {
        case 2040:
            // The ROM is 8K, so it takes $6000-$7FFF and again $E000-$FFFF, and the low area
            // repeats at $8000. Pages 0x50-0x5f and 0xd0-0xdf are not set here.
            set_rom(unit, 0x60, 0x80);
            set_rom(unit, 0xe0, 0x100);
            map_controller_low(m, 0x80);
            break;
        case 3040:
        case 4040:
            // With a 12K ROM the map has no gap: low area to $4FFF, ROM to $7FFF, then the same
            // again with address bit 15 set.
            set_rom(unit, 0x50, 0x80);
            set_rom(unit, 0xd0, 0x100);
            map_controller_low(m, 0x80);
            break;
        default:
            // A 16K image fills this 32K range twice, as it sits at both the start and the end of
            // the ROM buffer.
            set_rom(unit, 0x80, 0x100);
            break;
    }
}

void ieeedrive_rom_load(void)
{
    rom_log = log_open("IEEEDriveROM");
    // From here on set_rom_name checks files and reloads units, and the queries below stop
    // answering yes for any ROM they know.
    roms_loaded = true;
    for (int i = 0; i < ROM_COUNT; ++i) {
        // The files are just located here; ieeedrive_rom_setup_image reads them for each unit. A
        // missing one is reported only if a unit's type needs it.
        if (!locate(roms[i]) && type_in_use(i)) {
            report_missing(roms[i]);
        }
    }
}

void ieeedrive_rom_setup_image(drive_unit_context_t *unit)
{
    if (!roms_loaded || (int)unit->type == unit->rom_loaded_type) {
        return;
    }
    int i = rom_of_type(unit->type);
    if (i < 0) {
        unit->rom_loaded_type = 0;
        return;
    }
    ieee_rom_t &r = roms[i];
    unit->rom_loaded_type = (int)unit->type;
    memset(unit->rom, 0, sizeof unit->rom);
    if (r.name == nullptr || sysfile_load(r.name, "DRIVES", unit->rom, r.size, r.size) < 0) {
        // A file of the wrong size gets its own message; the general one is used when that report
        // does not apply.
        if (!drive_rom_report_wrong_size(rom_log, r.label, r.name, r.size, r.size)) {
            report_missing(r);
        }
        unit->rom_loaded_type = 0;
        return;
    }
    // The ROM ends at 0x8000; its first bytes stay at the start too.
    memcpy(unit->rom + DRIVE_ROM_SIZE - r.size, unit->rom, (size_t)r.size);
    // Opcodes come from this second copy, so a patched idle loop does not show up in data reads or
    // a ROM checksum. Copying it anew also drops an earlier patch. An 8K image ends up at 0x6000,
    // where $E000 & 0x7fff looks for it.
    memcpy(unit->exec_rom, unit->rom, sizeof unit->rom);
    unit->rom_loaded_type = 0;
}

int ieeedrive_rom_check_loaded(unsigned int type)
{
    if (type == 0) {
        return 0;
    }
    // 9999 asks whether any ROM of the family is there. Before start-up has looked, the answer is
    // yes.
    if (type == 9999) {
        for (const ieee_rom_t &r : roms) {
            if (r.found) {
                return 0;
            }
        }
        return roms_loaded ? -1 : 0;
    }
    int i = rom_of_type(type);
    if (i < 0) {
        return -1;
    }
    if (!roms_loaded) {
        return 0;
    }
    // A ROM not found earlier is looked for once more, so a file added since start-up is accepted.
    if (!roms[i].found && !locate(roms[i])) {
        report_missing(roms[i]);
        return -1;
    }
    return 0;
}

int ieeedrive_rom_type_loaded(unsigned int type)
{
    int i = rom_of_type(type);
    if (i < 0) {
        return 0;
    }
    // Nothing is known yet, so a type of this family counts as available until the files have been
    // looked for.
    if (!roms_loaded) {
        return 1;
    }
    // Looked at again: the file may have gone or changed since it was found.
    ieee_rom_t &r = roms[i];
    r.found = drive_rom_file_fits(rom_log, r.label, r.name, r.size, r.size);
    return r.found ? 1 : 0;
}

int ieeedrive_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s)
{
    if (unit->type == DRIVE_TYPE_2031) {
        return via2031_snapshot_write(unit, s);
    }
    if (ieeedrive_is_controller(unit->type)) {
        // RIOTs first, then the disk controller; reading goes in the same order. A failure of the
        // first stops before the second. Types outside the family store nothing here and succeed.
        if (riotd_snapshot_write(unit, s) < 0 || fdc_snapshot_write(s, unit->unit_index) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieeedrive_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s)
{
    if (unit->type == DRIVE_TYPE_2031) {
        return via2031_snapshot_read(unit, s);
    }
    if (ieeedrive_is_controller(unit->type)) {
        if (riotd_snapshot_read(unit, s) < 0 || fdc_snapshot_read(s, unit->unit_index) < 0) {
            return -1;
        }
    }
    return 0;
}

int ieeedrive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    // The unit is the device number 8-11 here, and the controller's -1 for an image it does not
    // take is passed on.
    return fdc_attach_image(image, unit, drive);
}

int ieeedrive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    return fdc_detach_image(image, unit, drive);
}

void ieeedrive_parallel_set_atn(int state, unsigned int unit)
{
    // Takes the unit index 0-3, not the device number; an index out of range or an empty slot is
    // ignored.
    drive_unit_context_t *u = unit < NUM_DISK_UNITS ? drive_unit_context[unit] : nullptr;
    if (u == nullptr) {
        return;
    }
    // The test is for the chip, not the drive type, so a unit that has both chips passes the level
    // to both.
    if (u->via1_2031 != nullptr) {
        via2031_set_atn(u, state);
    }
    if (u->riot2 != nullptr) {
        riot2_set_atn(u, state);
    }
}
