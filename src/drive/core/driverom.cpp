// Drive DOS ROMs. Files are found along the system-file path in "DRIVES". A
// missing ROM switches the units of its type off: they have no true drive
// and their images stay with the virtual drive.
#include "drive/core/driverom.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "drive/ieee/ieeedrive.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"

namespace {

// Keeps a record for each DOS ROM setting, checks that its file can be used and copies the image
// into the units of that type. Until drive_rom_load_all sets loading_enabled, names are only
// stored; after that a new name is tested, loaded and followed by a drive reset.
// drive_rom_setup_image fills rom, and drive_rom_setup_idle_trap must run after it because it
// copies rom to exec_rom and patches the copy. Types that ieeedrive_is_ieee accepts are passed on
// to the IEEE-488 code. A snapshot can supply the ROM instead, in which case
// drive_rom_snapshot_expect has to be called before the image is set up.
struct rom_t {
    const char *setting;
    const char *factory;
    unsigned int type;
    // The accepted file sizes in bytes. A range of 0x4000 to 0x8000 also tells
    // drive_rom_setup_image that a 16 KiB file has to be doubled.
    int min_size;
    int max_size;
    const char *message_name;
    char *name;
    // Means little before loading_enabled is set: drive_rom_type_loaded and
    // drive_rom_type_available then answer yes for any type in the table.
    bool found;
    // The size drive_rom_setup_image loaded last, which checksum_1541 uses to decide how many
    // bytes to add up.
    int loaded_size;
};

// The order is fixed by resources_string, which refers to these rows by index both for the name
// pointer and for the setter's parameter. A row inserted in the middle shifts both.
rom_t roms[] = {
    {"DosName1540", "dos1540-325302+3-01.bin", 1540, 0x4000, 0x8000, "1540", nullptr, false, 0},
    {"DosName1541", "dos1541-325302-01+901229-05.bin", 1541, 0x4000, 0x8000, "1541", nullptr, false, 0},
    {"DosName1541ii", "dos1541ii-251968-03.bin", 1542, 0x4000, 0x8000, "1541-II", nullptr, false, 0},
    {"DosName1570", "dos1570-315090-01.bin", 1570, 0x8000, 0x8000, "1570", nullptr, false, 0},
    {"DosName1571", "dos1571-310654-05.bin", 1571, 0x8000, 0x8000, "1571", nullptr, false, 0},
    {"DosName1581", "dos1581-318045-02.bin", 1581, 0x8000, 0x8000, "1581", nullptr, false, 0},
    {"DosName2000", "dos2000-cs-33cc6f.bin", 2000, 0x8000, 0x8000, "2000", nullptr, false, 0},
    {"DosName4000", "dos4000-fd-350022.bin", 4000, 0x8000, 0x8000, "4000", nullptr, false, 0},
    {"DosNameCMDHD", "bootromCMDHD-v2-80.bin", 4844, 0x4000, 0x4000, "CMDHD", nullptr, false, 0},
};

log_t rom_log = LOG_DEFAULT;
// Set by drive_rom_load_all. While it is false no file is looked for and no unit is touched, so
// settings can be read in any order at startup.
bool loading_enabled = false;

// Describes one JMP in a DOS ROM: where it stands and where it leads. Both are needed, since the
// target is compared with the ROM before anything is patched.
struct trap_t {
    unsigned int type;
    uint16_t address;
    uint16_t target;
};

const trap_t idle_traps[] = {
    {1540, 0xec9b, 0xebff}, {1541, 0xec9b, 0xebff}, {1542, 0xec9b, 0xebff},
    {1570, 0xec9b, 0xebff}, {1571, 0xec9b, 0xebff}, {1573, 0xec9b, 0xebff},
    {1551, 0xead9, 0xeabd}, {1581, 0xb158, 0xb105}, {2000, 0xf3c0, 0xf368},
    {2031, 0xece9, 0xec4d}, {2040, 0xe2d3, 0xe27e}, {3040, 0xd508, 0xd4b8},
    {4000, 0xf3ec, 0xf394}, {4040, 0xd507, 0xd4b7},
};

// Gives nullptr for a type that has no row, so callers have to test the result unless they know
// that the row exists.
rom_t *rom_of_type(unsigned int type)
{
    for (rom_t &r : roms) {
        if (r.type == type) {
            return &r;
        }
    }
    return nullptr;
}

// Leaves every unit of this type without a drive. Slots of drive_unit_context can be null and are
// skipped.
void switch_off_units(const rom_t &r)
{
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr && unit->type == r.type) {
            drive_set_no_type(unit);
        }
    }
}

void report_missing(const rom_t &r)
{
    drive_rom_report_missing(rom_log, r.message_name, r.name);
}

// The unit whose ROM the snapshot being read carries, with its type (0 none).
unsigned int snapshot_rom_type[NUM_DISK_UNITS];

// Only tests that the file can be located; its size and content are checked when it is loaded. A
// missing file is reported before the units are switched off, and the result is then -1.
int check_file(rom_t &r)
{
    if (!loading_enabled) {
        return 0;
    }
    r.found = false;
    r.loaded_size = 0;
    char *full = nullptr;
    // An empty name counts as missing without a search along the path.
    if (r.name != nullptr && *r.name != '\0' && sysfile_locate(r.name, "DRIVES", &full) == 0) {
        lib_free(full);
        r.found = true;
        return 0;
    }
    report_missing(r);
    switch_off_units(r);
    return -1;
}

// Before the drive core starts the name is only kept (the search path may
// not be set yet). Afterwards the same name changes nothing, the empty name
// unloads the ROM (its units have no drive then), and a file that cannot be
// loaded is refused: the name and the ROM in use stay.
int set_rom_name(const char *val, void *param)
{
    // The parameter is the row number in roms, stored as a pointer in resources_string.
    rom_t &r = roms[(intptr_t)param];
    const char *name = val != nullptr ? val : "";
    if (loading_enabled && strcmp(name, r.name != nullptr ? r.name : "") == 0) {
        return 0;
    }
    // The file is tried before the name is stored, so a refusal leaves the name, the found flag
    // and the units as they were. drive_rom_file_fits has already logged the reason by then.
    if (loading_enabled && *name != '\0'
        && !drive_rom_file_fits(rom_log, r.message_name, name, r.min_size, r.max_size)) {
        return -1;
    }
    util_string_set(&r.name, name);
    if (!loading_enabled) {
        return 0;
    }
    // A name that is not empty has just passed the test above, so the flag needs no second look at
    // the file.
    r.found = *name != '\0';
    if (!r.found) {
        switch_off_units(r);
        return 0;
    }
    for (drive_unit_context_t *unit : drive_unit_context) {
        if (unit != nullptr && unit->type == r.type && loading_enabled) {
            // drive_rom_setup_image returns at once when the loaded type equals the unit's type.
            // Setting it to 0 forces the new file in, then the executable copy is rebuilt from it,
            // and the reset comes last so that the CPU starts in the new ROM.
            unit->rom_loaded_type = 0;
            drive_rom_setup_image(unit);
            drive_rom_setup_idle_trap(unit);
            drive_cpu_trigger_reset(unit->unit_index);
        }
    }
    return 0;
}

// Each entry must use the same number in the name pointer and in the parameter. If they differed,
// the setter would change one row while the setting showed another.
resource_string_t resources_string[] = {
    {"DosName1540", "dos1540-325302+3-01.bin", RES_SHARING_LOCAL, nullptr, &roms[0].name, set_rom_name, (void *)0},
    {"DosName1541", "dos1541-325302-01+901229-05.bin", RES_SHARING_LOCAL, nullptr, &roms[1].name, set_rom_name, (void *)1},
    {"DosName1541ii", "dos1541ii-251968-03.bin", RES_SHARING_LOCAL, nullptr, &roms[2].name, set_rom_name, (void *)2},
    {"DosName1570", "dos1570-315090-01.bin", RES_SHARING_LOCAL, nullptr, &roms[3].name, set_rom_name, (void *)3},
    {"DosName1571", "dos1571-310654-05.bin", RES_SHARING_LOCAL, nullptr, &roms[4].name, set_rom_name, (void *)4},
    {"DosName1581", "dos1581-318045-02.bin", RES_SHARING_LOCAL, nullptr, &roms[5].name, set_rom_name, (void *)5},
    {"DosName2000", "dos2000-cs-33cc6f.bin", RES_SHARING_LOCAL, nullptr, &roms[6].name, set_rom_name, (void *)6},
    {"DosName4000", "dos4000-fd-350022.bin", RES_SHARING_LOCAL, nullptr, &roms[7].name, set_rom_name, (void *)7},
    {"DosNameCMDHD", "bootromCMDHD-v2-80.bin", RES_SHARING_LOCAL, nullptr, &roms[8].name, set_rom_name, (void *)8},
    RESOURCE_STRING_LIST_END
};

// The options only name a setting, so the strings have to match those in resources_string exactly.
const cmdline_option_t cmdline_options[] = {
    {"-dos1540", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1540", nullptr, "<Name>", "Specify name of 1540 DOS ROM image", nullptr},
    {"-dos1541", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1541", nullptr, "<Name>", "Specify name of 1541 DOS ROM image", nullptr},
    {"-dos1541II", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1541ii", nullptr, "<Name>", "Specify name of 1541-II DOS ROM image", nullptr},
    {"-dos1570", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1570", nullptr, "<Name>", "Specify name of 1570 DOS ROM image", nullptr},
    {"-dos1571", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1571", nullptr, "<Name>", "Specify name of 1571 DOS ROM image", nullptr},
    {"-dos1581", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName1581", nullptr, "<Name>", "Specify name of 1581 DOS ROM image", nullptr},
    {"-dos2000", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName2000", nullptr, "<Name>", "Specify name of 2000 DOS ROM image", nullptr},
    {"-dos4000", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosName4000", nullptr, "<Name>", "Specify name of 4000 DOS ROM image", nullptr},
    {"-dosCMDHD", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DosNameCMDHD", nullptr, "<Name>", "Specify name of CMD HD Boot ROM image", nullptr},
    CMDLINE_LIST_END
};

}  // namespace

int drive_rom_resources_init(void)
{
    return resources_register_string(resources_string);
}

int drive_rom_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// The pointers are cleared after freeing, so a later call or a late look at a name does not meet
// freed memory.
void drive_rom_resources_shutdown(void)
{
    for (rom_t &r : roms) {
        lib_free(r.name);
        r.name = nullptr;
    }
}

void drive_rom_load_all(void)
{
    rom_log = log_open("DriveROM");
    // This has to be set before the loop, because check_file returns without looking while it is
    // false.
    loading_enabled = true;
    bool any = false;
    for (rom_t &r : roms) {
        bool used = false;
        for (drive_unit_context_t *unit : drive_unit_context) {
            used = used || (unit != nullptr && unit->type == r.type);
        }
        // Only the ROMs of the configured types are reported when missing.
        if (used) {
            // May switch units off, since a configured type without its file cannot run.
            check_file(r);
        } else {
            // A ROM that no unit uses is looked up quietly; only its found flag is kept, for later
            // questions about which types could be chosen.
            char *full = nullptr;
            r.found = r.name != nullptr && sysfile_locate(r.name, "DRIVES", &full) == 0;
            lib_free(full);
        }
        any = any || r.found;
    }
    ieeedrive_rom_load();
    any = any || ieeedrive_rom_check_loaded(9999) == 0;
    // One ROM anywhere, here or among the IEEE-488 drives, is enough to suppress this message.
    if (!any) {
        log_error(rom_log, "No ROM image found at all!  Hardware-level emulation is not available.");
    }
}

// Reads the file again on each call once loading is enabled, so it costs disk access, may log and
// renews the found flag. Type 0 is accepted, a type without a row is not, and before the start a
// type with a row counts as loaded.
int drive_rom_type_loaded(unsigned int type)
{
    if (type == 0) {
        return 1;
    }
    if (ieeedrive_is_ieee(type)) {
        return ieeedrive_rom_type_loaded(type);
    }
    rom_t *r = rom_of_type(type);
    if (r == nullptr) {
        return 0;
    }
    if (!loading_enabled) {
        return 1;
    }
    // Looked at again: the file may have gone or changed since it was found.
    r->found = drive_rom_file_fits(rom_log, r->message_name, r->name, r->min_size, r->max_size);
    return r->found ? 1 : 0;
}

// Answers from the remembered found flag without reading a file, which makes it the cheap
// counterpart of drive_rom_type_loaded. The two can differ if the file has changed since.
int drive_rom_type_available(unsigned int type)
{
    if (type == 0) {
        return 1;
    }
    if (ieeedrive_is_ieee(type)) {
        return ieeedrive_rom_check_loaded(type) == 0 ? 1 : 0;
    }
    const rom_t *r = rom_of_type(type);
    return r != nullptr && (!loading_enabled || r->found) ? 1 : 0;
}

// A type whose ROM arrives with the snapshot is accepted even if no file for it exists. Type 0 is
// kept out of that comparison because 0 in the table means that nothing is expected.
int drive_rom_unit_can_take(const drive_unit_context_t *unit, unsigned int type)
{
    return (type != 0 && snapshot_rom_type[unit->unit_index & 3] == type) || drive_rom_type_loaded(type);
}

// Stricter than drive_rom_type_available: before loading is enabled the answer is 0, and only the
// types in this table are considered.
int drive_rom_type_found(unsigned int type)
{
    const rom_t *r = rom_of_type(type);
    return loading_enabled && r != nullptr && r->found ? 1 : 0;
}

void drive_rom_report_missing(log_t log, const char *label, const char *name)
{
    // A null path or name is printed as an empty string, since %s must not be given a null
    // pointer.
    const char *path = sysfile_get_path();
    log_error(log, "%s ROM image not found. Hardware-level %s emulation is not available.", label, label);
    log_error(log, "%s: \"%s\" is not in \"DRIVES\" of the search path \"%s\".", label,
              name != nullptr ? name : "", path != nullptr ? path : "");
}

bool drive_rom_file_fits(log_t log, const char *label, const char *name, int min_size, int max_size)
{
    // Only a place to load into; the bytes are dropped and the result of the load is what counts.
    static uint8_t scratch[DRIVE_ROM_SIZE];
    // The test of max_size against the buffer keeps a larger range from being loaded past its end.
    if (name != nullptr && *name != '\0' && max_size <= DRIVE_ROM_SIZE
        && sysfile_load(name, "DRIVES", scratch, min_size, max_size) >= 0) {
        return true;
    }
    // The size report is tried first. It returns false without logging when the file cannot be
    // located, and only then is the ROM reported as missing, so one failure gives one kind of
    // message.
    if (!drive_rom_report_wrong_size(log, label, name, min_size, max_size)) {
        drive_rom_report_missing(log, label, name);
    }
    return false;
}

bool drive_rom_report_wrong_size(log_t log, const char *label, const char *name, int min_size,
                                 int max_size)
{
    char *full = nullptr;
    if (name == nullptr || *name == '\0' || sysfile_locate(name, "DRIVES", &full) != 0) {
        return false;
    }
    FILE *f = fopen(full, "rb");
    // Stays -1 when the file was located but cannot be opened, and the message then shows that
    // number as the size.
    long long size = f != nullptr ? (long long)archdep_file_size(f) : -1;
    if (f != nullptr) {
        fclose(f);
    }
    // A range prints as "16384 to 32768", equal bounds as the single number "32768".
    std::string wanted = std::to_string(min_size);
    if (max_size != min_size) {
        wanted += " to " + std::to_string(max_size);
    }
    log_error(log, "%s ROM image \"%s\" has the wrong size (%lld bytes, not %s). "
                   "Hardware-level %s emulation is not available.",
              label, full, size, wanted.c_str(), label);
    lib_free(full);
    return true;
}

void drive_rom_setup_image(drive_unit_context_t *unit)
{
    // The loaded type serves as a marker: a unit that already holds the ROM of its type is left
    // alone, so repeated calls do not read the file again.
    if (!loading_enabled || unit->type == (unsigned int)unit->rom_loaded_type) {
        return;
    }
    // The snapshot being read brings this ROM along.
    if (unit->type != 0 && snapshot_rom_type[unit->unit_index & 3] == unit->type) {
        // Marked as loaded with rom left untouched; drive_rom_snapshot_read puts the bytes in
        // later.
        unit->rom_loaded_type = (int)unit->type;
        return;
    }
    if (ieeedrive_is_ieee(unit->type)) {
        ieeedrive_rom_setup_image(unit);
        return;
    }
    rom_t *r = rom_of_type(unit->type);
    // Noted before the row is checked, so a type without a row also counts as done and is not
    // looked up again on the next call.
    unit->rom_loaded_type = (int)unit->type;
    if (r == nullptr) {
        return;
    }
    // Clears the image of the previous type, so a shorter file does not leave old bytes around it.
    memset(unit->rom, 0, sizeof unit->rom);
    int n = r->name != nullptr ? sysfile_load(r->name, "DRIVES", unit->rom, r->min_size, r->max_size) : -1;
    if (n < 0) {
        if (!drive_rom_report_wrong_size(rom_log, r->message_name, r->name, r->min_size, r->max_size)) {
            report_missing(*r);
        }
        // Back to 0, so that the next call tries the file again instead of taking the zeroed image
        // for a loaded one.
        unit->rom_loaded_type = 0;
        return;
    }
    r->loaded_size = n;
    // A 16 KiB image is held in the upper half, at $C000-$FFFF, and is copied down so that
    // $8000-$BFFF shows the same bytes. Ranges with equal bounds do not qualify, which leaves the
    // CMD HD's ROM in the lower half.
    if (r->max_size == 0x8000 && r->min_size == 0x4000 && n <= 0x4000) {
        memcpy(unit->rom, unit->rom + 0x4000, 0x4000);
    }
}

void drive_rom_setup_idle_trap(drive_unit_context_t *unit)
{
    // A fresh copy each time removes a trap byte left from an earlier setting before a new one is
    // considered.
    memcpy(unit->exec_rom, unit->rom, sizeof unit->rom);
    // All ones lies outside the 16-bit address space, so no program address can equal it while the
    // trap is off.
    unit->idle_trap_address = unit->idle_trap_target = 0xffffffffu;
    if (unit->idle_method != DRIVE_IDLE_TRAP_IDLE) {
        return;
    }
    for (const trap_t &t : idle_traps) {
        if (t.type != unit->type) {
            continue;
        }
        unsigned int a = t.address & 0x7fff;
        // The patch is made only if the known JMP really stands there. For the 1541, $EC9B becomes
        // offset 0x6C9B, which must hold 4C FF EB: the opcode, then $EBFF with its low byte first.
        // A replacement DOS with other code at that spot runs unpatched.
        if (unit->exec_rom[a] == 0x4c && unit->exec_rom[a + 1] == (t.target & 0xff)
            && unit->exec_rom[a + 2] == (t.target >> 8)) {
            unit->idle_trap_address = t.address;
            unit->idle_trap_target = t.target;
            // Replaces the JMP opcode in the executable copy alone. rom keeps 4C, so data reads
            // and snapshots do not contain the trap.
            unit->exec_rom[a] = 0x02;
        }
    }
}

namespace {

constexpr uint8_t ROM_SNAP_MAJOR = 1;
constexpr uint8_t ROM_SNAP_MINOR = 0;

// The part of `rom` a snapshot carries for the type: false for types
// without a DOS ROM. A CMD HD's ROM sits in the lower half.
bool snapshot_span(unsigned int type, unsigned int *offset, unsigned int *size)
{
    switch (type) {
        // The 16 KiB at $C000-$FFFF. Offsets count from $8000, where the image starts.
        case 1001: case 1540: case 1541: case 1542: case 2031: case 8050: case 8250: case 9000:
            *offset = 0x4000;
            *size = 0x4000;
            return true;
        case 1551: case 4844:
            *offset = 0;
            *size = 0x4000;
            return true;
        case 1570: case 1571: case 1573: case 1581: case 2000: case 4000:
            *offset = 0;
            *size = 0x8000;
            return true;
        // 8 KiB ending at the top of the image: offset 0x6000 is $E000.
        case 2040:
            *offset = 0x6000;
            *size = 0x2000;
            return true;
        // 12 KiB ending at the top of the image: offset 0x5000 is $D000, and 0x5000 + 0x3000 makes
        // 0x8000.
        case 3040: case 4040:
            *offset = 0x5000;
            *size = 0x3000;
            return true;
        default:
            return false;
    }
}

// A 1541 ROM taken from a snapshot is checked against the byte sum of the
// known image, over the size of the 1541 file loaded last.
void checksum_1541(const drive_unit_context_t *unit)
{
    if (unit->type != DRIVE_TYPE_1541) {
        return;
    }
    const int n = rom_of_type(DRIVE_TYPE_1541)->loaded_size;
    unsigned long sum = 0;
    if (n >= 1 && n <= DRIVE_ROM_SIZE) {
        // Adds up the last n bytes, because a shorter image sits at the end. If no 1541 file has
        // been loaded, n is 0, the sum stays 0 and the warning appears.
        for (int i = DRIVE_ROM_SIZE - n; i < DRIVE_ROM_SIZE; ++i) {
            sum += unit->rom[i];
        }
    }
    // An unknown image is only warned about; the restore goes on with it.
    if (sum != 0x1e641ful) {
        static log_t log = log_open("IECDriveROM");
        log_warning(log, "Unknown 1541 ROM image.  Sum: %lu.", sum);
    }
}

// One module per unit, such as "DRIVEROM0" for index 0. Writing and reading both take the name
// from here, so they cannot drift apart.
std::string snapshot_rom_name(const drive_unit_context_t *unit)
{
    return "DRIVEROM" + std::to_string(unit->unit_index);
}

}  // namespace

// Passing type 0 withdraws the announcement. A number past the last unit is ignored.
void drive_rom_snapshot_expect(unsigned int dnr, unsigned int type)
{
    if (dnr < NUM_DISK_UNITS) {
        snapshot_rom_type[dnr] = type;
    }
}

int drive_rom_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s)
{
    unsigned int offset = 0, size = 0;
    if (!snapshot_span(unit->type, &offset, &size)) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, snapshot_rom_name(unit).c_str(), ROM_SNAP_MAJOR, ROM_SNAP_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // Saves from rom and not from exec_rom, so a patched idle loop does not get into the snapshot.
    // The module is closed on failure as well.
    if (snapshot_module_write_byte_array(m, unit->rom + offset, size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    // A failure while closing counts as a failed write.
    return snapshot_module_close(m) < 0 ? -1 : 0;
}

// A 16 KiB ROM taken from a snapshot alone shows in both halves, as one
// loaded from a 16 KiB file does.
int drive_rom_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, snapshot_rom_name(unit).c_str(), &major, &minor);
    // A snapshot without this module is not an error; the ROM the unit already has stays in use.
    if (m == nullptr) {
        return 0;
    }
    // A module newer than this format is refused before any ROM byte is changed.
    if (snapshot_version_is_bigger(major, minor, ROM_SNAP_MAJOR, ROM_SNAP_MINOR)) {
        log_error(rom_log, "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                  ROM_SNAP_MAJOR, ROM_SNAP_MINOR);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    unsigned int offset = 0, size = 0;
    if (!snapshot_span(unit->type, &offset, &size)
        || snapshot_module_read_byte_array(m, unit->rom + offset, size) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // The copy is made only if the snapshot was announced as the source, for then
    // drive_rom_setup_image loaded nothing into the lower half. Otherwise that half keeps what the
    // file brought.
    if (snapshot_rom_type[unit->unit_index & 3] == unit->type && offset == 0x4000 && size == 0x4000) {
        memcpy(unit->rom, unit->rom + 0x4000, 0x4000);
    }
    checksum_1541(unit);
    // rom has just changed, so exec_rom and the trap addresses have to be derived from it again.
    drive_rom_setup_idle_trap(unit);
    return 0;
}
