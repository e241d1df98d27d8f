// Settings and options of the true drives, per unit 8-11.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/core/drive_check.h"
#include "drive/core/drivemem.h"
#include "drive/core/driverom.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/iec/parallelexp.h"
#include "drive/core/drivesound.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "storage/autostart/attach.h"

namespace {

// Setting values per unit, mirrored into the unit records by the setters.
int type_value[NUM_DISK_UNITS];
int true_emulation_value[NUM_DISK_UNITS];
int idle_value[NUM_DISK_UNITS];
int rpm_value[NUM_DISK_UNITS];
int extend_value[NUM_DISK_UNITS];
int wobble_frequency_value[NUM_DISK_UNITS];
int wobble_amplitude_value[NUM_DISK_UNITS];
// The first index is the RAM block, 0 for $2000 up to 4 for $A000. ram_names and the flag table in
// set_ram must keep the same order.
int ram_value[5][NUM_DISK_UNITS];
// The size as the user wrote it, replaced through util_string_set and freed in
// drive_resources_shutdown.
char *fixed_size_text[NUM_DISK_UNITS];
// The same size in 512-byte blocks, rounded up. set_fixed_size writes both together, so they must
// not be changed separately.
uint32_t fixed_size_blocks[NUM_DISK_UNITS];

drive_unit_context_t *unit_of(void *param)
{
    // The parameter is no pointer to data but the unit index 0-3 cast to one; the mask keeps it
    // inside the four-entry table.
    return drive_unit_context[(intptr_t)param & 3];
}

bool known_type(int v)
{
    static const int types[] = {0, 1540, 1541, 1542, 1551, 1570, 1571, 1573, 1581, 1001,
                                2000, 2031, 2040, 3040, 4000, 4040, 4844, 8050, 8250, 9000};
    for (int t : types) {
        if (t == v) {
            return true;
        }
    }
    return false;
}

// A type the machine's buses cannot reach becomes the first model of a bus
// it has: the 1541 on the serial bus, else the 2031 on IEEE-488, else none.
int type_for_buses(int v)
{
    const int buses = machine_available_buses();
    if (drive_check_bus(v, buses)) {
        return v;
    }
    // Bit 0 stands for the serial bus and bit 1 for IEEE-488. The serial bus is asked first, so a
    // machine with both gets the 1541.
    return (buses & 1) ? DRIVE_TYPE_1541 : (buses & 2) ? DRIVE_TYPE_2031 : 0;
}

// The images of the unit's virtual drive leave with the old model; they are
// attached again to the new one by whoever changes it for a disk.
void detach_virtual_images(unsigned int dnr)
{
    if (file_system_get_vdrive(dnr + 8) != nullptr) {
        file_system_detach_disk(dnr + 8, 0);
        file_system_detach_disk(dnr + 8, 1);
    }
}

// A snapshot being read brings the unit's type back to the disks in it.
bool restoring_type = false;

// The type each unit was last given otherwise (the settings file, the
// command line, a settings page): what the settings file keeps while the
// unit runs a type whose ROM only a snapshot brought.
int chosen_type[NUM_DISK_UNITS];

std::string type_setting(unsigned int dnr)
{
    return "Drive" + std::to_string(dnr + 8) + "Type";
}

// A type taken on: a choice of the user's unless a snapshot brought it.
void type_taken(unsigned int dnr, int v)
{
    // While a snapshot is restored the user's choice stays untouched. Otherwise the new type
    // becomes that choice, and a saved value left by an earlier drive_restore_type is dropped.
    if (!restoring_type) {
        chosen_type[dnr] = v;
        resources_clear_saved_int(type_setting(dnr).c_str());
    }
}

// Works in a fixed order: check the number, map it to a bus the machine has, ask for the ROM,
// detach images, and only then change the unit through drive_change_type. drive_set_no_type in the
// drive core also comes through here by way of the type setting, so the case of 0 must not call
// back into it.
int set_type(int v, void *param)
{
    drive_unit_context_t *unit = unit_of(param);
    unsigned int dnr = unit->unit_index;
    if (!known_type(v)) {
        return -1;
    }
    // Mapping comes before the ROM test so that the test is about the model the unit will really
    // become.
    v = type_for_buses(v);
    // A model whose ROM is not there is refused before anything changes.
    if (v != 0 && drive_initialised() && !drive_rom_unit_can_take(unit, (unsigned int)v)) {
        return -1;
    }
    // Setting the same type again keeps the disks attached, and so does a restore from a snapshot.
    if ((unsigned int)v != unit->type && !restoring_type) {
        detach_virtual_images(dnr);
    }
    // No drive needs no ROM, clock or idle trap, so this case ends here without drive_change_type.
    // The type is cleared before drive_disable puts the processor to sleep and refreshes the
    // status bar.
    if (v == 0) {
        unit->type = 0;
        type_value[dnr] = 0;
        drive_disable(unit);
        machine_bus_status_drivetype_set(dnr + 8, 0);
        type_taken(dnr, 0);
        return 0;
    }
    // Read now, because drive_change_type overwrites unit->type and the test below needs the model
    // before it.
    unsigned int old = unit->type;
    if (drive_change_type((unsigned int)v, unit) < 0) {
        return -1;
    }
    type_value[dnr] = v;
    type_taken(dnr, v);
    if (old != (unsigned int)v && drive_initialised()) {
        // A really different model starts with its head at its own home position. Choosing the
        // same type again leaves the head on its half-track.
        drive_select_half_track(drive_home_half_track(v), unit->drives[0]->side, unit->drives[0]);
    }
    // The serial bus serves the unit's true drive only for a serial model.
    machine_bus_status_drivetype_set(dnr + 8, drive_check_bus(v, 1) ? 1 : 0);
    if (unit->drives[0]->true_emulation && drive_initialised()) {
        // drive_enable does not set this flag itself, and its status refresh lists only units that
        // have it, so it must be set first.
        unit->enabled = 1;
        drive_enable(unit);
    } else {
        // No drive CPU to wake: the status bar still shows the new type's
        // rows (a dual unit's second drive).
        drive_status_refresh();
    }
    drive_rom_setup_idle_trap(unit);
    // The idle method's setter runs again for the new model (and, in network
    // play, the peers hear the unit's method with its type).
    resources_reapply(("Drive" + std::to_string(dnr + 8) + "IdleMethod").c_str());
    return 0;
}

int rtc_save_value[NUM_DISK_UNITS];

int set_rtc_save(int v, void *param)
{
    drive_unit_context_t *unit = unit_of(param);
    rtc_save_value[unit->unit_index] = v ? 1 : 0;
    // Looked at when update_rtc in the drive core destroys the clock chip: it decides whether the
    // clock's data is saved then.
    unit->rtc_save = v ? 1 : 0;
    return 0;
}

int set_true_emulation(int v, void *param)
{
    unsigned int dnr = unit_of(param)->unit_index;
    true_emulation_value[dnr] = v ? 1 : 0;
    // The call goes over all four units and reads their first mechanism, so every unit context
    // must exist before this setter runs.
    drive_set_true_emulation(v, dnr);
    return 0;
}

int set_idle(int v, void *param)
{
    // 0 sets no traps, 1 skips cycles and 2 traps the idle loop. Anything else is refused with the
    // old method kept.
    if (v < 0 || v > 2) {
        return -1;
    }
    drive_unit_context_t *unit = unit_of(param);
    idle_value[unit->unit_index] = v;
    unit->idle_method = (unsigned int)v;
    // Before drive_init the method is only recorded; drive_init sets up the trap of each unit
    // itself.
    if (drive_initialised()) {
        drive_rom_setup_idle_trap(unit);
    }
    return 0;
}

// 0 is a standing spindle: the disk delivers no bits.
int set_rpm(int v, void *param)
{
    // Counted in hundredths of a turn per minute: 30000 is 300 rpm, and the upper limit of 32000
    // is 320 rpm.
    if (v < 0 || v > 32000) {
        return -1;
    }
    drive_unit_context_t *unit = unit_of(param);
    rpm_value[unit->unit_index] = v;
    // Both mechanisms of the unit get the value, also when the model uses just the first, so a
    // later change to a dual drive finds it in place.
    for (drive_t *d : unit->drives) {
        d->rpm = v;
    }
    return 0;
}

int set_extend(int v, void *param)
{
    // 0 never extends the image, 1 asks and 2 extends on access.
    if (v < 0 || v > 2) {
        return -1;
    }
    drive_unit_context_t *unit = unit_of(param);
    extend_value[unit->unit_index] = v;
    for (drive_t *d : unit->drives) {
        d->extend_image_policy = v;
    }
    return 0;
}

int set_wobble_frequency(int v, void *param)
{
    // A refused value returns before anything is written, so the setting and both mechanisms stay
    // in step.
    if (v < 0 || v > 50000) {
        return -1;
    }
    drive_unit_context_t *unit = unit_of(param);
    wobble_frequency_value[unit->unit_index] = v;
    for (drive_t *d : unit->drives) {
        d->wobble_frequency = v;
    }
    return 0;
}

int set_wobble_amplitude(int v, void *param)
{
    if (v < 0 || v > 5000) {
        return -1;
    }
    drive_unit_context_t *unit = unit_of(param);
    wobble_amplitude_value[unit->unit_index] = v;
    for (drive_t *d : unit->drives) {
        d->wobble_amplitude = v;
    }
    return 0;
}

// The setter's one parameter is already taken by the unit index, so the RAM block is a template
// argument: set_ram<0> serves $2000 and set_ram<4> serves $A000.
template <int BLOCK>
int set_ram(int v, void *param)
{
    drive_unit_context_t *unit = unit_of(param);
    unsigned int *flags[5] = {&unit->ram_2000, &unit->ram_4000, &unit->ram_6000, &unit->ram_8000,
                              &unit->ram_a000};
    ram_value[BLOCK][unit->unit_index] = v ? 1 : 0;
    *flags[BLOCK] = v ? 1 : 0;
    // The unit's memory is set up again so that the change counts at once. A unit without a type,
    // or one before drive_init, only has its flag recorded.
    if (unit->type != 0 && drive_initialised()) {
        drive_mem_init(unit);
    }
    return 0;
}

// A size text: decimal digits with an optional G, K or M, blanks around it.
bool fixed_size_well_formed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return false;
    }
    // Cuts the blanks off both ends: for " 8G " first is 1 and the last non-blank is at 2, which
    // leaves the two characters "8G".
    std::string t = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    // The text holds at least one character here, since a blank one returned above, so back() is
    // valid.
    const char last = (char)std::toupper((unsigned char)t.back());
    if (last == 'G' || last == 'K' || last == 'M') {
        t.pop_back();
    }
    // After the suffix is gone only digits may remain, so a sign, a point or a blank before the
    // suffix is refused. A lone "G" leaves nothing to check and passes; set_fixed_size then finds
    // no number in it.
    for (char c : t) {
        if (!std::isdigit((unsigned char)c)) {
            return false;
        }
    }
    return true;
}

// The CMD HD's fixed size in 512-byte blocks. A size whose block count does
// not fit the 32-bit block address is refused rather than wrapped.
int set_fixed_size(const char *val, void *param)
{
    const unsigned int dnr = (unsigned int)(intptr_t)param & 3;
    const std::string s = val != nullptr ? val : "";
    // An empty or null text is let through here and becomes size 0 below.
    if (!s.empty() && !fixed_size_well_formed(s)) {
        return -1;
    }
    char *end = nullptr;
    // strtoull reports a range error only through errno and does not clear it on success, so an
    // old error must be wiped first.
    errno = 0;
    const unsigned long long number = std::strtoull(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str()) {
        fixed_size_blocks[dnr] = 0;
        // A text without a number, such as an empty one, is accepted and stored as "0", so that
        // the text, the block count and the CMD HD agree.
        util_string_set(&fixed_size_text[dnr], "0");
        cmdhd_set_fixed_size(0, dnr + 8);
        return 0;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    // The suffix becomes a power of two: 8G is 8 shifted left by 30, which is 8589934592 bytes or
    // 16777216 blocks. Without a suffix the number counts bytes.
    unsigned int shift = 0;
    switch (std::toupper((unsigned char)*end)) {
        case 'G': shift = 30; break;
        case 'M': shift = 20; break;
        case 'K': shift = 10; break;
        default: break;
    }
    constexpr unsigned long long max_bytes = 0xFFFFFFFFull * 512;
    // The limit is shifted down instead of the number up, so the test itself cannot overflow. For
    // G the limit comes to 2047: 2047G is taken and 2048G refused.
    if (number > (max_bytes >> shift)) {
        return -1;
    }
    const unsigned long long bytes = number << shift;
    util_string_set(&fixed_size_text[dnr], s.c_str());
    // Rounds up to whole blocks: 512 bytes need one block, 513 need two.
    fixed_size_blocks[dnr] = (uint32_t)((bytes + 511) / 512);
    cmdhd_set_fixed_size(fixed_size_blocks[dnr], dnr + 8);
    return 0;
}

const char *const ram_names[5] = {"2000", "4000", "6000", "8000", "A000"};

// Names of the per-unit rows; they live for the run.
}  // namespace

// A type whose ROM the machine has no file of would be refused at the next
// start: the settings file goes on recording the user's own choice.
int drive_restore_type(unsigned int dnr, int type)
{
    const std::string name = type_setting(dnr);
    // set_type reads this flag while resources_set_int runs, so it must be raised just before the
    // call and dropped right after it, whether the call succeeds or not.
    restoring_type = true;
    const int r = resources_set_int(name.c_str(), type);
    restoring_type = false;
    // Asks about type_value and not the type passed in, because set_type may have put another
    // model in its place for the machine's buses. If that model's ROM is not loaded, the settings
    // file is given the user's own choice instead of the running type.
    if (r == 0 && !drive_rom_type_loaded((unsigned int)type_value[dnr])) {
        resources_set_saved_int(name.c_str(), chosen_type[dnr]);
    } else if (r == 0) {
        // The ROM is there, so the running type itself may be recorded and no separate saved value
        // is needed.
        resources_clear_saved_int(name.c_str());
    }
    return r;
}

int drive_resources_init(void)
{
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        std::string u = std::to_string(dnr + 8);
        // Travels as the setter's parameter; unit_of turns it back into the index.
        void *p = (void *)(intptr_t)dnr;
        resource_int_t rows[] = {
            {lib_keep_string("Drive" + u + "TrueEmulation"), 1, RES_SHARING_FIXED, 0, &true_emulation_value[dnr], set_true_emulation, p},
            {lib_keep_string("Drive" + u + "ExtendImagePolicy"), 1, RES_SHARING_SHARED, 0, &extend_value[dnr], set_extend, p},
            {lib_keep_string("Drive" + u + "IdleMethod"), 0, RES_SHARING_SHARED, 0, &idle_value[dnr], set_idle, p},
            {lib_keep_string("Drive" + u + "RPM"), 30000, RES_SHARING_SHARED, 0, &rpm_value[dnr], set_rpm, p},
            {lib_keep_string("Drive" + u + "WobbleFrequency"), 75, RES_SHARING_SHARED, 0, &wobble_frequency_value[dnr], set_wobble_frequency, p},
            {lib_keep_string("Drive" + u + "WobbleAmplitude"), 200, RES_SHARING_SHARED, 0, &wobble_amplitude_value[dnr], set_wobble_amplitude, p},
            {lib_keep_string("Drive" + u + "RAM2000"), 0, RES_SHARING_SHARED, 0, &ram_value[0][dnr], set_ram<0>, p},
            {lib_keep_string("Drive" + u + "RAM4000"), 0, RES_SHARING_SHARED, 0, &ram_value[1][dnr], set_ram<1>, p},
            {lib_keep_string("Drive" + u + "RAM6000"), 0, RES_SHARING_SHARED, 0, &ram_value[2][dnr], set_ram<2>, p},
            {lib_keep_string("Drive" + u + "RAM8000"), 0, RES_SHARING_SHARED, 0, &ram_value[3][dnr], set_ram<3>, p},
            {lib_keep_string("Drive" + u + "RAMA000"), 0, RES_SHARING_SHARED, 0, &ram_value[4][dnr], set_ram<4>, p},
            {lib_keep_string("Drive" + u + "RTCSave"), 0, RES_SHARING_LOCAL, 0, &rtc_save_value[dnr], set_rtc_save, p},
            RESOURCE_INT_LIST_END
        };
        if (resources_register_int(rows) < 0) {
            return -1;
        }
    }
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        resource_string_t rows[] = {
            {lib_keep_string("Drive" + std::to_string(dnr + 8) + "FixedSize"), "8G", RES_SHARING_SHARED, nullptr,
             &fixed_size_text[dnr], set_fixed_size, (void *)(intptr_t)dnr},
            RESOURCE_STRING_LIST_END
        };
        if (resources_register_string(rows) < 0) {
            return -1;
        }
    }
    // These groups register settings of their own, and a failure in one of them fails the whole
    // setup.
    if (drive_sound_resources_init() < 0 || drive_rom_resources_init() < 0
        || parallelexp_resources_init() < 0 || ieeedrive_resources_init() < 0) {

        return -1;
    }
    // The types come last because set_type asks the ROM code about the model and applies the
    // unit's IdleMethod setting again, and both are registered above. Unit 8 starts as type 1542,
    // the others without a drive.
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        resource_int_t rows[] = {
            {lib_keep_string(type_setting((unsigned int)dnr)), dnr == 0 ? 1542 : 0, RES_SHARING_SHARED, 0,
             &type_value[dnr], set_type, (void *)(intptr_t)dnr},
            RESOURCE_INT_LIST_END
        };
        if (resources_register_int(rows) < 0) {
            return -1;
        }
    }
    return 0;
}

int drive_cmdline_options_init(void)
{
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        std::string u = std::to_string(dnr + 8);
        std::string s = "Drive" + u;
        const char *type_help = lib_keep_string(
            "Set drive type (0: no drive, 1540: CBM 1540, 1541: CBM 1541, 1542: CBM 1541-II, 1570: CBM "
            "1570, 1571: CBM 1571, 1581: CBM 1581, 2000: CMD FD-2000, 4000: CMD FD-4000, 4844: CMD HD, "
            "2031: CBM 2031, 2040: CBM 2040, 3040: CBM 3040, 4040: CBM 4040, 1001: CBM 1001, 8050: CBM "
            "8050, 8250: CBM 8250, 9000: CBM D9090/D9060)");
        // An option with a minus sets its on/off setting to 1, the one with a plus sets it to 0.
        // Options that need a parameter hand its text to the setting named in the row.
        std::vector<cmdline_option_t> rows = {
            {lib_keep_string("-drive" + u + "type"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "Type"), nullptr, "<Type>", type_help, nullptr},
            {lib_keep_string("-drive" + u + "extend"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "ExtendImagePolicy"), nullptr, "<method>", "Set drive 40 track extension policy (0: never, 1: ask, 2: on access)", nullptr},
            {lib_keep_string("-drive" + u + "idle"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "IdleMethod"), nullptr, "<method>", "Set drive idling method (0: no traps, 1: skip cycles, 2: trap idle)", nullptr},
            {lib_keep_string("-drive" + u + "rpm"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "RPM"), nullptr, "<RPM>", "Set drive rpm (30000 = 300rpm)", nullptr},
            {lib_keep_string("-drive" + u + "wobblefrequency"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "WobbleFrequency"), nullptr, "<Frequency>", "Set drive wobble frequency", nullptr},
            {lib_keep_string("-drive" + u + "wobbleamplitude"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "WobbleAmplitude"), nullptr, "<Amplitude>", "Set drive wobble amplitude", nullptr},
            {lib_keep_string("-drive" + u + "truedrive"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "TrueEmulation"), (resource_value_t)1, nullptr, "Enable hardware-level emulation of disk drive", nullptr},
            {lib_keep_string("+drive" + u + "truedrive"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "TrueEmulation"), (resource_value_t)0, nullptr, "Disable hardware-level emulation of disk drive", nullptr},
            {lib_keep_string("-drive" + u + "rtcsave"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "RTCSave"), (resource_value_t)1, nullptr, "Enable saving of FD2000/4000 RTC data when changed.", nullptr},
            {lib_keep_string("+drive" + u + "rtcsave"), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "RTCSave"), (resource_value_t)0, nullptr, "Disable saving of FD2000/4000 RTC data when changed.", nullptr},
        };
        for (const char *ram : ram_names) {
            // The option is spelled in lower case while the setting keeps its capital:
            // -drive8rama000 sets Drive8RAMA000.
            std::string lower = ram;
            for (char &ch : lower) {
                ch = (char)tolower((unsigned char)ch);
            }
            // An 8 KiB block covers two values of the top digit, so the range ends one digit
            // higher: 6000 gives $6000-$7FFF.
            std::string range = std::string("$") + ram + "-$" + (std::string(ram) == "A000" ? "BFFF" : std::string(1, (char)(ram[0] + 1)) + "FFF");
            rows.push_back({lib_keep_string("-drive" + u + "ram" + lower), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "RAM" + ram), (resource_value_t)1, nullptr, lib_keep_string("Enable 8KiB RAM expansion at " + range), nullptr});
            rows.push_back({lib_keep_string("+drive" + u + "ram" + lower), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, lib_keep_string(s + "RAM" + ram), (resource_value_t)0, nullptr, lib_keep_string("Disable 8KiB RAM expansion at " + range), nullptr});
        }
        rows.push_back({lib_keep_string("-drive" + u + "fixedsize"), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, lib_keep_string(s + "FixedSize"), nullptr, "<Size>", "Fixed Disk Size", nullptr});
        // The end mark must be the last row, after the RAM and size options were added to the
        // list.
        rows.push_back(CMDLINE_LIST_END);
        if (cmdline_register_options(rows.data()) < 0) {
            return -1;
        }
    }
    if (drive_sound_cmdline_options_init() < 0 || parallelexp_cmdline_options_init() < 0
        || ieeedrive_cmdline_options_init() < 0) {
        return -1;
    }
    return drive_rom_cmdline_options_init();
}

void drive_resources_shutdown(void)
{
    drive_rom_resources_shutdown();
    parallelexp_resources_shutdown();
    ieeedrive_resources_shutdown();
    // Taken by reference so that the table itself is cleared and no freed text stays in it.
    for (char *&text : fixed_size_text) {
        lib_free(text);
        text = nullptr;
    }
}

uint32_t drive_fixed_size_blocks(unsigned int dnr)
{
    // An index outside the four units reads as size 0 and never reaches the table.
    return dnr < NUM_DISK_UNITS ? fixed_size_blocks[dnr] : 0;
}
