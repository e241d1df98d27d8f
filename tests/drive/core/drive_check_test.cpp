// What each drive type can do: the per-type checks, the monitor's I/O
// blocks and the 1571CR's VIA mirrors, which types a unit can take on a
// machine whose ROMs are missing, and what a change of "Drive%iType" does
// to the unit's images and to the serial bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "drive/core/drive_check.h"
#include "drive/core/drivemem.h"
#include "drive/iec/iec.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "storage/autostart/attach.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

// Only the idle-method test walks this list, so a type left out here goes unchecked there. 0 is in
// it too, and is expected to have no idle method.
const int all_types[] = {0,    1540, 1541, 1542, 1551, 1570, 1571, 1573, 1581, 2000,
                         4000, 4844, 2031, 2040, 3040, 4040, 1001, 8050, 8250, 9000};

TEST(DriveCheck, IdleMethodsAreOfferedForTheGcrDrivesOnly)
{
    // Each entry of all_types that is not in this list must be refused, so a type added only to
    // all_types is expected to have no idle method.
    const std::vector<int> with = {1540, 1541, 1542, 1551, 1570, 1571, 1573, 2031};
    for (int type : all_types) {
        SCOPED_TRACE(type);
        bool expected = false;
        for (int t : with) {
            expected = expected || t == type;
        }
        // The result is compared with a bool, so a yes has to equal 1 and not merely be non-zero.
        EXPECT_EQ(drive_check_idle_method(type), expected);
    }
}

TEST(DriveCheck, EachTypeSitsOnItsBus)
{
    // buses is a bit mask: 1 is the serial bus, 2 is IEEE-488 and 4 is the bus of the 1551. A type
    // fits when its own bit is among those set: the 2031 fails with 1 but passes with 3, which is
    // 1 + 2.
    struct Row {
        int type, buses;
        bool fits;
    };
    // Type 0 needs no bus and so fits even an empty mask, while the unknown types 1234 and -1 are
    // refused although all three bits (7) are set.
    const Row rows[] = {
        {0, 0, true},        {1541, 1, true},  {1581, 2, false}, {4844, 1, true},
        {2031, 1, false},    {2031, 3, true},  {8050, 2, true},  {1551, 1, false},
        {1551, 4, true},     {1234, 7, false}, {-1, 7, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " on " + std::to_string(r.buses));
        EXPECT_EQ(drive_check_bus(r.type, r.buses), r.fits);
    }
}

// The I/O blocks the monitor's io command lists, as "NAME start-end" joined
// by spaces.
std::string ioregs(unsigned int type)
{
    // make_unique value-initialises the context and no drive set-up runs on it, so the list has to
    // come from the type alone.
    auto unit = std::make_unique<drive_unit_context_t>();
    unit->type = type;
    // Eight entries leave room to spare: the longest list expected below, that of the 1570, 1571
    // and 1573, has four.
    drive_mem_ioreg_t blocks[8];
    const int n = drive_mem_ioreg_list(unit.get(), blocks, 8);
    std::string out;
    for (int i = 0; i < n; ++i) {
        char text[40];
        // The separator goes before each block but the first, so the result has no space at either
        // end and a type with no blocks gives an empty string. snprintf cuts an overlong name
        // short, which then shows up as a mismatch.
        snprintf(text, sizeof text, "%s%s %04x-%04x", i ? " " : "", blocks[i].name, blocks[i].start,
                 blocks[i].end);
        out += text;
    }
    return out;
}

TEST(DriveMemIoregs, EveryTypeListsItsChips)
{
    const std::string riots = "RIOT1 0200-021f RIOT2 0280-029f";
    const std::string vias = "VIA1 1800-180f VIA2 1c00-1c0f";
    struct Row {
        unsigned int type;
        std::string blocks;
    };
    // The strings are compared whole, so the order of the blocks counts as well as their names and
    // ranges.
    const Row rows[] = {
        {1001, riots}, {2040, riots}, {3040, riots}, {4040, riots}, {8050, riots}, {8250, riots},
        {9000, riots}, {1540, vias},  {1541, vias},  {1542, vias},  {2031, vias},
        {1570, vias + " WD1770 2000-2003 CIA 4000-400f"},
        {1571, vias + " WD1770 2000-2003 CIA 4000-400f"},
        {1573, vias + " WD1770 2000-2003 MOS5710 4000-401f"},
        {1581, "CIA 4000-400f WD1770 6000-6003"},
        {2000, "VIA 4000-400f DP8473 4e00-4e07"},
        {4000, "VIA 4000-400f PC8477 4e00-4e07"},
        {4844, "VIA 8000-800f VIA 8400-840f I8255A 8800-8803"},
        {0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(ioregs(r.type), r.blocks);
    }
}

// Unit 8's tables as a 1571 and as a 1571CR: whether $1000 and $1400 reach
// the handlers of $1800 (VIA1) and $1C00 (VIA2).
void scenario_map1573(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    for (unsigned int type : {1571u, 1573u}) {
        unit->type = type;
        // The type must be set before this call, as the tables compared below are built for the
        // type the unit has at that moment.
        drive_mem_init(unit);
        // The tables are indexed by the high byte of the address: entry 0x10 serves $1000-$10ff
        // and entry 0x18 serves $1800-$18ff.
        const drivecpu_memory_t *m = unit->cpu_memory;
        const std::string t = std::to_string(type);
        // Reads are sampled at the first page of the mirror, stores and peeks at its last, $1300.
        // The terms are joined with &&, so a 1 needs all three to match, while a 0 shows only that
        // at least one differs.
        put_value("via1_" + t, m->read_tab[0x10] == m->read_tab[0x18] && m->store_tab[0x13] == m->store_tab[0x1b]
                                   && m->peek_tab[0x13] == m->peek_tab[0x18]);
        put_value("via2_" + t, m->read_tab[0x14] == m->read_tab[0x1c] && m->store_tab[0x17] == m->store_tab[0x1f]);
    }
}

TEST(DriveMemMap, The1571CrMirrorsItsVias)
{
    const std::string dir = okra_test::make_temp_dir("map1573");
    machine_child::Result r = machine_child::run("map1573", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values["via1_1571"], "0");
    EXPECT_EQ(r.values["via2_1571"], "0");
    EXPECT_EQ(r.values["via1_1573"], "1");
    EXPECT_EQ(r.values["via2_1573"], "1");
}

// drive_check_type on a machine whose 1581 and 4040 ROM files are missing.
void scenario_checktype(void)
{
    // Bit 2 makes IEEE-488 drives possible. Bit 4 is not set, which rules out the 1551.
    machine_available_buses_test_set(2);
    for (int type : {0, 1542, 1571, 1581, 1573, 1551, 4040, 2031}) {
        put_value("type_" + std::to_string(type), drive_check_type(type, 0));
    }
}

TEST(DriveCheck, ATypeWhoseRomIsMissingIsNotOffered)
{
    // The 2031 gets a ROM from the fixtures and the 4040 a file name that does not exist, so of
    // two IEEE-488 drives on the same bus only the one with a ROM may be offered.
    const std::string dir = okra_test::make_temp_dir("checktype");
    machine_child::Result r = machine_child::run(
        "checktype",
        {"-dos1581", "none1581.bin", "-dos4040", "none4040.bin", "-dos2031", okra_test::fixture("drive", "dos2031test")},
        dir);
    ASSERT_EQ(r.status, 0) << r.log;
    machine_child::expect_values(r, {
        {"type_0", "1"},    {"type_1542", "1"}, {"type_1571", "1"}, {"type_1581", "0"},
        {"type_1573", "0"}, {"type_1551", "0"}, {"type_4040", "0"}, {"type_2031", "1"},
    });
}

bool attached(void)
{
    return file_system_get_image(8, 0) != nullptr;
}

// Unit 8 with a disk: the same type set again, another serial type, a
// refused type, an IEEE-488 type.
void scenario_typeset(void)
{
    // The steps build on each other: each type change starts from the type and the image that the
    // step before left behind.
    const std::string &dir = machine_child::dir();
    machine_available_buses_test_set(2);
    const std::string d64 = dir + "/t.d64";
    put_value("attach", file_system_attach_disk(8, 0, d64.c_str()));
    put_value("same", resources_set_int("Drive8Type", 1542));
    put_value("same_attached", attached());
    put_value("iec_1542", iec_device_is_true_drive(8));
    // The 1581 has no ROM here, so the call must return -1 and leave the disk attached.
    put_value("refused", resources_set_int("Drive8Type", 1581));
    put_value("refused_attached", attached());
    put_value("other", resources_set_int("Drive8Type", 1571));
    put_value("other_attached", attached());
    put_value("iec_1571", iec_device_is_true_drive(8));
    // The change to a 1571 took the disk away; without a new one the check after the 2031 would
    // pass with nothing to detach.
    put_value("reattach", file_system_attach_disk(8, 0, d64.c_str()));
    put_value("ieee", resources_set_int("Drive8Type", 2031));
    put_value("ieee_attached", attached());
    put_value("iec_2031", iec_device_is_true_drive(8));
    run_machine(10000);
}

TEST(DriveTypeSetting, AChangedTypeTakesTheImagesAwayAndTellsTheBusItsKind)
{
    const std::string dir = okra_test::make_temp_dir("typeset");
    // This needs cc1541 on the path. The scenario attaches the t.d64 made here, so the directory
    // must be the one handed to run.
    ASSERT_EQ(std::system(("cd '" + dir + "' && cc1541 -q -n one -i 01 t.d64 > /dev/null").c_str()), 0);
    machine_child::Result r = machine_child::run(
        "typeset", {"-dos1581", "none1581.bin", "-dos2031", okra_test::fixture("drive", "dos2031test")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    machine_child::expect_values(r, {
        {"attach", "0"},          {"same", "0"},   {"same_attached", "1"},  {"iec_1542", "1"},
        {"refused", "-1"},        {"refused_attached", "1"},                {"other", "0"},
        {"other_attached", "0"},  {"iec_1571", "1"},                        {"reattach", "0"},
        {"ieee", "0"},            {"ieee_attached", "0"},                   {"iec_2031", "0"},
    });
}

// Unit 8 changed to an 8050, after its restored idle method was left off
// the setting's, then to a 2031 while the 2031 ROM is there, back, and to
// a 2031 again once the ROM file is gone.
void scenario_typeafter(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(3);
    put_value("idle", resources_set_int("Drive8IdleMethod", 2));
    // Written straight to the unit, past the setting, so that the two disagree: 0 here, 2 in the
    // setting. The type change must bring back the 2.
    unit->idle_method = 0;
    put_value("set8050", resources_set_int("Drive8Type", 8050));
    // The position counts half tracks, two to a track: the 76 expected for the 8050 is track 38,
    // and the 36 for the 2031 is track 18.
    put_value("head8050", unit->drives[0]->current_half_track);
    put_value("idle8050", unit->idle_method);
    put_value("set2031", resources_set_int("Drive8Type", 2031));
    put_value("head2031", unit->drives[0]->current_half_track);
    // Leaving the 2031 makes the last request a real change of type again.
    put_value("back", resources_set_int("Drive8Type", 1542));
    std::remove((dir + "/gone2031.bin").c_str());
    // This ROM was found a moment ago, so the -1 expected here shows that an earlier success is
    // not relied on. The unit must stay a 1542.
    put_value("gone2031", resources_set_int("Drive8Type", 2031));
    put_value("type", unit->type);
    run_machine(10000);
}

TEST(DriveTypeSetting, ANewTypeRestsItsHeadAtHomeRunsTheIdleSettingAndFindsItsRomAgain)
{
    const std::string dir = okra_test::make_temp_dir("typeafter");
    const std::string rom = dir + "/gone2031.bin";
    // The scenario deletes this ROM, so it gets a copy and the shared fixture survives.
    ASSERT_EQ(std::system(("cp '" + okra_test::fixture("drive", "dos2031test") + "' '" + rom + "'").c_str()), 0);
    machine_child::Result r = machine_child::run(
        "typeafter", {"-dos2031", rom, "-dos1001", okra_test::fixture("drive", "dos8050test")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    machine_child::expect_values(r, {
        {"idle", "0"},     {"set8050", "0"},  {"head8050", "76"}, {"idle8050", "2"},
        {"set2031", "0"},  {"head2031", "36"}, {"back", "0"},     {"gone2031", "-1"},
        {"type", "1542"},
    });
}

// The scenarios are added during static initialisation, before a test can ask for one by name, and
// the names must match those given to run. && stops at the first failure, so the scenarios after
// it would not be added.
const bool registered = machine_child::add_scenario("map1573", scenario_map1573)
                        && machine_child::add_scenario("checktype", scenario_checktype)
                        && machine_child::add_scenario("typeset", scenario_typeset)
                        && machine_child::add_scenario("typeafter", scenario_typeafter);

}  // namespace
