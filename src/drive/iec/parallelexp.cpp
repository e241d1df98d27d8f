// Parallel cable settings and the DOS expansion ROMs of the 1541 and 1571
// families.
#include "drive/iec/parallelexp.h"

#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "chips/io/mc6821core.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivemem.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"

namespace {

// Keeps the per-unit settings for parallel cables and DOS expansions, and puts the chosen ROMs and
// the Dolphin DOS 3 port into the drive's memory map. A setter stores its value in a static array
// and copies it to the unit if there is one; some then have the map rebuilt, and
// parallelexp_mem_init adds pages according to the flags and the drive type. The ROM images are
// shared by the units, while the ProfDOS bank latch and the 6821 port exist once per unit. Read
// handlers also update the drive CPU's bus value, which the peek handlers leave alone.
constexpr int USERPORT_DEVICE_PARALLEL_CABLE = 21;

// The name is owned here and freed by parallelexp_resources_shutdown. The data stays in place when
// the name is emptied or a load fails.
struct rom_image_t {
    char *name;
    uint8_t data[PARALLELEXP_ROM_SIZE];
};
rom_image_t profdos_rom, stardos_rom, supercard_rom;

// Four-bit bank number that supplies address bits 4 to 7 of the next banked read.
uint8_t profdos_latch[NUM_DISK_UNITS];

// The Dolphin DOS 3 parallel port of each unit.
mc6821_state_t dd3_pia[NUM_DISK_UNITS];
bool peeking = false;  // a look at the port moves no handshake

// Backing store of the settings, separate from the units so that a value is kept even while a unit
// has no context.
int cable_value[NUM_DISK_UNITS], profdos_value[NUM_DISK_UNITS], supercard_value[NUM_DISK_UNITS],
    stardos_value[NUM_DISK_UNITS], dd3_value[NUM_DISK_UNITS];

// The setting's parameter is the unit number cast to a pointer, not an address. The result may be
// null, so callers check it.
drive_unit_context_t *unit_of(void *param)
{
    return drive_unit_context[(intptr_t)param & 3];
}

void rebuild_map(drive_unit_context_t *unit)
{
    // Lets setters run during start-up: nothing is rebuilt until the drives are initialised and
    // the unit has a type and CPU memory.
    if (unit != nullptr && unit->type != 0 && unit->cpu_memory != nullptr && drive_initialised()) {
        drive_mem_init(unit);
    }
}

// The user port carries the standard cable as its device 21: choosing a
// cable selects it there, dropping the last cable frees the port again.
void userport_rule(int cable)
{
    int current = 0;
    if (resources_get_int("UserportDevice", &current) < 0) {
        return;  // no user port devices to choose from
    }
    if (cable == 0) {
        if (current != USERPORT_DEVICE_PARALLEL_CABLE) {
            return;
        }
        // Another unit may still use the cable. With units 8 and 9 both on a cable, dropping unit
        // 8's finds unit 9's value non-zero and keeps the port. This relies on set_cable storing
        // the new value first.
        for (int i = 0; i < NUM_DISK_UNITS; ++i) {
            if (cable_value[i] != 0) {
                return;
            }
        }
        resources_set_int("UserportDevice", 0);
    } else if (current != USERPORT_DEVICE_PARALLEL_CABLE) {
        // A free port is taken over; a port in use is left alone, with a warning only once
        // start-up is over.
        if (current == 0) {
            resources_set_int("UserportDevice", USERPORT_DEVICE_PARALLEL_CABLE);
        } else if (init_is_done()) {
            ui_message("Warning: the user port is already being used for another device.\n"
                       "To be able to use the parallel cable, you must also set up the user port accordingly.");
        }
    }
}

// An out-of-range value is refused before anything changes.
int set_cable(int value, void *param)
{
    if (value < 0 || value > PARALLEL_CABLE_KIND4) {
        return -1;
    }
    int dnr = (int)((intptr_t)param & 3);
    cable_value[dnr] = value;
    drive_unit_context_t *unit = unit_of(param);
    if (unit != nullptr) {
        unit->parallel_cable = (unsigned int)value;
        if (unit->type != DRIVE_TYPE_CMDHD) {
            rebuild_map(unit);
        }
    }
    // Must come after cable_value is updated, since the rule looks through that array for
    // remaining cables.
    userport_rule(value);
    return 0;
}

// One setter for the four on/off expansions: FIELD is the unit's flag, VALUES the array behind the
// setting. Any non-zero value becomes 1. Without REMAP the flag is stored but the pages change
// only when the map is next built.
template <unsigned int drive_unit_context_t::*FIELD, int *VALUES, bool REMAP>
int set_flag(int value, void *param)
{
    int dnr = (int)((intptr_t)param & 3);
    VALUES[dnr] = value ? 1 : 0;
    drive_unit_context_t *unit = unit_of(param);
    if (unit != nullptr) {
        unit->*FIELD = (unsigned int)VALUES[dnr];
        if (REMAP) {
            rebuild_map(unit);
        }
    }
    return 0;
}

// An empty name loads nothing; otherwise exactly 8192 bytes, or 8194 with a
// load address in front.
int set_rom_name(const char *value, void *param)
{
    rom_image_t *rom = static_cast<rom_image_t *>(param);
    // Setting the same name again does not reload the file.
    if (rom->name != nullptr && value != nullptr && strcmp(rom->name, value) == 0) {
        return 0;
    }
    util_string_set(&rom->name, value);
    if (rom->name == nullptr || rom->name[0] == '\0') {
        return 0;
    }
    // Loading goes through a local buffer so that a failed or short read leaves the previous image
    // whole.
    uint8_t buffer[PARALLELEXP_ROM_SIZE];
    if (util_file_load(rom->name, buffer, sizeof buffer, UTIL_FILE_LOAD_SKIP_ADDRESS) < 0) {
        return -1;
    }
    memcpy(rom->data, buffer, sizeof buffer);
    return 0;
}

// Each row passes its own image as the parameter, which is how set_rom_name knows where to load.
const resource_string_t resources_string[] = {
    {"DriveProfDOS1571Name", "", RES_SHARING_LOCAL, nullptr, &profdos_rom.name, set_rom_name, &profdos_rom},
    {"DriveSuperCardName", "", RES_SHARING_LOCAL, nullptr, &supercard_rom.name, set_rom_name, &supercard_rom},
    {"DriveStarDosName", "", RES_SHARING_LOCAL, nullptr, &stardos_rom.name, set_rom_name, &stardos_rom},
    RESOURCE_STRING_LIST_END
};

// ---- memory pages ----

uint8_t profdos_low_read(drive_unit_context_t *unit, uint16_t addr)
{
    // The mask turns the address into an image offset: $6123 reads offset 0x0123, so these pages
    // show the first 4 KB.
    return unit->cpu->bus_value = profdos_rom.data[addr & 0x1fff];
}

uint8_t profdos_low_peek(drive_unit_context_t *, uint16_t addr)
{
    return profdos_rom.data[addr & 0x1fff];
}

// Not a plain lookup: each read also moves the bank latch, so the order of reads matters.
uint8_t profdos_high_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = parallelexp_profdos_banked_read(unit->unit_index, addr);
}

uint8_t profdos_high_peek(drive_unit_context_t *unit, uint16_t addr)
{
    uint8_t latch = profdos_latch[unit->unit_index & 3];
    uint8_t v = parallelexp_profdos_banked_read(unit->unit_index, addr);
    profdos_latch[unit->unit_index & 3] = latch;  // looking does not move the bank
    return v;
}

uint8_t stardos_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = stardos_rom.data[addr & 0x1fff];
}

uint8_t stardos_peek(drive_unit_context_t *, uint16_t addr)
{
    return stardos_rom.data[addr & 0x1fff];
}

// Only the first 2 KB of the 8 KB image are reachable, as the offset is cut to 11 bits.
uint8_t supercard_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = supercard_rom.data[addr & 0x7ff];
}

uint8_t supercard_peek(drive_unit_context_t *, uint16_t addr)
{
    return supercard_rom.data[addr & 0x7ff];
}

// Works only after dd3_install has set the owner.
unsigned int pia_unit(mc6821_state_t *pia)
{
    return static_cast<drive_unit_context_t *>(pia->owner)->unit_index;
}

void dd3_store_pa(mc6821_state_t *pia)
{
    parallel_cable_drive_write(PARALLEL_CABLE_DD3, pia->data_a, 0, pia_unit(pia));
}

void dd3_store_nothing(mc6821_state_t *) {}

// The cable's lines: a handshake when CA2 is in its read-strobe mode
// (control bits 3 and 5).
uint8_t dd3_read_pa(mc6821_state_t *pia)
{
    // Input bits go out as 1 so that this unit does not drive them low: with direction 0x0F and
    // data 0x05 the cable gets 0xF5.
    parallel_cable_drive_write(PARALLEL_CABLE_DD3, (uint8_t)(~pia->ddr_a | pia->data_a), 0, pia_unit(pia));
    // Both bits must be set: control 0x2C gives a handshake, 0x08 does not.
    int handshake = !peeking && (pia->ctrl_a & 0x28) == 0x28 ? 1 : 0;
    return parallel_cable_drive_read(PARALLEL_CABLE_DD3, handshake);
}

// Port B has nothing connected, so its inputs read high.
uint8_t dd3_read_pb(mc6821_state_t *)
{
    return 0xff;
}

// Sets only the callbacks and the owner, not the port's registers, so it can be repeated on each
// map rebuild without losing their contents.
void dd3_install(drive_unit_context_t *unit)
{
    mc6821_state_t &pia = dd3_pia[unit->unit_index & 3];
    pia.store_pa = dd3_store_pa;
    pia.store_pb = dd3_store_nothing;
    pia.set_ca2 = dd3_store_nothing;
    pia.set_cb2 = dd3_store_nothing;
    pia.read_pa = dd3_read_pa;
    pia.read_pb = dd3_read_pb;
    pia.owner = unit;
}

// Address bit 1 picks the port, bit 0 the control register.
int dd3_port(uint16_t addr)
{
    return (addr & 2) ? MC6821_PORT_B : MC6821_PORT_A;
}

int dd3_reg(uint16_t addr)
{
    return (addr & 1) ? MC6821_CTRL_REG : 0;
}

// The four registers repeat through $5000-$5FFF: $5000 is port A, $5001 its control register, and
// $5003 the control register of port B.
uint8_t dd3_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = mc6821_read(&dd3_pia[unit->unit_index & 3], dd3_port(addr), dd3_reg(addr));
}

void dd3_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    mc6821_store(&dd3_pia[unit->unit_index & 3], dd3_port(addr), dd3_reg(addr), value);
}

uint8_t dd3_peek(drive_unit_context_t *unit, uint16_t addr)
{
    // Raised only around the call, so that dd3_read_pa asks for no handshake if the port is read
    // from there.
    peeking = true;
    uint8_t v = mc6821_peek(&dd3_pia[unit->unit_index & 3], dd3_port(addr), dd3_reg(addr));
    peeking = false;
    return v;
}

bool is_1541(unsigned int type)
{
    return type == DRIVE_TYPE_1540 || type == DRIVE_TYPE_1541 || type == DRIVE_TYPE_1542;
}

// The two family tests decide which expansions a drive can map; a type in neither family, such as
// the 1581, gets no pages from here.
bool is_1571(unsigned int type)
{
    return type == DRIVE_TYPE_1570 || type == DRIVE_TYPE_1571 || type == DRIVE_TYPE_1573;
}

}  // namespace

uint8_t parallelexp_profdos_banked_read(unsigned int unit_index, uint16_t a)
{
    uint8_t &latch = profdos_latch[unit_index & 3];
    // With address bit 11 set, the low nibble comes from address bits 4 to 7; otherwise from bits
    // 0 to 3, and bits 4 to 7 are blanked to make room for the latch.
    unsigned int b = (a & 0x0800) ? ((a & 0xff00u) | ((a >> 4) & 0x0fu)) : (a & 0xf70fu);
    b |= (unsigned int)latch << 4;
    // The low nibble becomes the bank for the next read. With latch 2, reading $7835 gives 0x7803
    // | 0x20 = 0x7823, so the byte at offset 0x1823 is returned and the latch becomes 3. Reading
    // $7135 next gives 0x7105 | 0x30 = 0x7135, offset 0x1135, and leaves the latch at 5.
    latch = (uint8_t)(b & 0x0f);
    return profdos_rom.data[b & 0x1fff];
}

int parallelexp_resources_init(void)
{
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        std::string s = "Drive" + std::to_string(dnr + 8);
        // The unit number travels inside the pointer and is taken out again by the setters and
        // unit_of.
        void *p = (void *)(intptr_t)dnr;
        // The names are built from s, which ends with each pass of the loop, so they go through
        // lib_keep_string. Unit 0 gets names such as Drive8ParallelCable.
        const resource_int_t rows[] = {
            {lib_keep_string(s + "ParallelCable"), 0, RES_SHARING_SHARED, 0, &cable_value[dnr], set_cable, p},
            {lib_keep_string(s + "ProfDOS"), 0, RES_SHARING_SHARED, 0, &profdos_value[dnr],
             set_flag<&drive_unit_context_t::profdos, profdos_value, true>, p},
            {lib_keep_string(s + "SuperCard"), 0, RES_SHARING_SHARED, 0, &supercard_value[dnr],
             set_flag<&drive_unit_context_t::supercard, supercard_value, true>, p},
            {lib_keep_string(s + "StarDos"), 0, RES_SHARING_SHARED, 0, &stardos_value[dnr],
             set_flag<&drive_unit_context_t::stardos, stardos_value, false>, p},
            {lib_keep_string(s + "DolphinDos3"), 0, RES_SHARING_SHARED, 0, &dd3_value[dnr],
             set_flag<&drive_unit_context_t::dolphindos3, dd3_value, false>, p},
            RESOURCE_INT_LIST_END
        };
        // A failure stops at once; settings registered for earlier units are not taken back.
        if (resources_register_int(rows) < 0) {
            return -1;
        }
    }
    return resources_register_string(resources_string);
}

int parallelexp_cmdline_options_init(void)
{
    for (int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        std::string u = std::to_string(dnr + 8);
        std::string s = "Drive" + u;
        // Makes an option pair for one setting: -drive8profdos stores 1 in Drive8ProfDOS and
        // +drive8profdos stores 0.
        auto toggle = [&](const char *opt, const char *setting, const char *what) {
            const cmdline_option_t rows[] = {
                {lib_keep_string("-drive" + u + opt), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
                 lib_keep_string(s + setting), (resource_value_t)1, nullptr, lib_keep_string(std::string("Enable ") + what), nullptr},
                {lib_keep_string("+drive" + u + opt), CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
                 lib_keep_string(s + setting), (resource_value_t)0, nullptr, lib_keep_string(std::string("Disable ") + what), nullptr},
                CMDLINE_LIST_END
            };
            return cmdline_register_options(rows);
        };
        const cmdline_option_t cable[] = {
            {lib_keep_string("-parallel" + u), CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
             lib_keep_string(s + "ParallelCable"), nullptr, "<Type>",
             "Set parallel cable type (0: none, 1: standard, 2: Dolphin DOS 3, 3: Formel 64)", nullptr},
            CMDLINE_LIST_END
        };
        // The chain stops at the first registration that fails.
        if (cmdline_register_options(cable) < 0 || toggle("profdos", "ProfDOS", "Professional DOS") < 0
            || toggle("supercard", "SuperCard", "Supercard+") < 0 || toggle("stardos", "StarDos", "StarDOS") < 0
            || toggle("dd3", "DolphinDos3", "DolphinDOS3") < 0) {
            return -1;
        }
    }
    const cmdline_option_t roms[] = {
        {"-profdos1571", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DriveProfDOS1571Name",
         nullptr, "<Name>", "Specify name of Professional DOS 1571 ROM image", nullptr},
        {"-supercard", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DriveSuperCardName",
         nullptr, "<Name>", "Specify name of Supercard+ ROM image", nullptr},
        {"-stardos", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DriveStarDosName",
         nullptr, "<Name>", "Specify name of StarDOS ROM image", nullptr},
        CMDLINE_LIST_END
    };
    return cmdline_register_options(roms);
}

void parallelexp_resources_shutdown(void)
{
    for (rom_image_t *rom : {&profdos_rom, &stardos_rom, &supercard_rom}) {
        lib_free(rom->name);
        // Cleared so that neither a second shutdown nor a later set_rom_name touches the freed
        // string.
        rom->name = nullptr;
    }
}

void parallelexp_init(drive_unit_context_t *unit)
{
    if (unit->dolphindos3) {
        dd3_install(unit);
    }
}

void parallelexp_reset(drive_unit_context_t *unit)
{
    if (unit->dolphindos3) {
        mc6821_reset(&dd3_pia[unit->unit_index & 3]);
    }
    if (unit->profdos) {
        // Bank reads start again from bank 0, because the first one after a reset uses the latch
        // left here.
        profdos_latch[unit->unit_index & 3] = 0;
    }
}

// Pages are given by the high address byte with the end left out: 0x50 to 0x60 is $5000-$5FFF. The
// four expansions use separate ranges, so several can be mapped together. The family is taken from
// the type argument, not from unit->type.
void parallelexp_mem_init(drive_unit_context_t *unit, unsigned int type)
{
    drivecpu_memory_t *m = unit->cpu_memory;
    if (unit->dolphindos3 && (is_1541(type) || is_1571(type))) {
        dd3_install(unit);
        drive_mem_set_pages(m, 0x50, 0x60, dd3_read, dd3_store, dd3_peek, nullptr, 0);
    }
    if (unit->profdos && is_1571(type)) {
        drive_mem_set_pages(m, 0x60, 0x70, profdos_low_read, nullptr, profdos_low_peek, profdos_rom.data,
                            0x60006ffd);
        // No data pointer is given, unlike for the lower half, because the byte depends on the
        // latch and each read must go through the handler.
        drive_mem_set_pages(m, 0x70, 0x80, profdos_high_read, nullptr, profdos_high_peek, nullptr, 0);
    }
    // StarDOS is limited to the 1541 family and ProfDOS to the 1571 family, while the other two
    // fit both.
    if (unit->stardos && is_1541(type)) {
        drive_mem_set_pages(m, 0xa0, 0xc0, stardos_read, nullptr, stardos_peek, stardos_rom.data, 0xa000bffd);
    }
    if (unit->supercard && (is_1541(type) || is_1571(type))) {
        drive_mem_set_pages(m, 0x10, 0x18, supercard_read, nullptr, supercard_peek, supercard_rom.data,
                            0x100017fd);
    }
}

void dolphindos3_parallel_cable_strobe(drive_unit_context_t *unit)
{
    // Depends on the cable setting, not on the dolphindos3 flag; with another cable the strobe is
    // ignored.
    if (unit->parallel_cable == PARALLEL_CABLE_DD3) {
        mc6821_set_signal(&dd3_pia[unit->unit_index & 3], MC6821_SIG_CA1);
    }
}

// The pointer stays the same while the program runs, but loading another image replaces the bytes
// behind it. The same holds for the two getters below.
const uint8_t *parallelexp_profdos_rom(void)
{
    return profdos_rom.data;
}

const uint8_t *parallelexp_stardos_rom(void)
{
    return stardos_rom.data;
}

const uint8_t *parallelexp_supercard_rom(void)
{
    return supercard_rom.data;
}
