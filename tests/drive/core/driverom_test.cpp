// Drive DOS ROMs on a whole machine in a child process: the ROM carried in
// a snapshot runs the drive where the search path has none, a snapshot
// brings back the unit's idle method, map and released cable, the idle trap
// of the IEEE-488 controller drives, and the ROM settings that refuse a
// file they cannot load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "drive/core/drivemem.h"
#include "drive/cpu/drivecpu.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "storage/autostart/attach.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

// FNV-1a of a part of the unit's ROM, kept to 31 bits for a "key=value" line.
long rom_hash(const drive_unit_context_t *unit, unsigned int offset, unsigned int size)
{
    return (long)(okra_test::fnv1a(std::string((const char *)unit->rom + offset, size)) & 0x7fffffff);
}

// Unit 8 (a 1541-II) writes one snapshot with its ROM and one without;
// unit 9, a 1541, runs the 1541-II's ROM.
void scenario_romsnap_write(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    put_value("unit9", resources_set_int("Drive9Type", 1541));
    run_machine(2000000);
    put_value("with", machine_write_snapshot((dir + "/with.vsf").c_str(), 1, 0, 0));
    put_value("without", machine_write_snapshot((dir + "/without.vsf").c_str(), 0, 0, 0));
    put_value("with_module", machine_child::snapshot_has_module(dir + "/with.vsf", "DRIVEROM0"));
    put_value("without_module", machine_child::snapshot_has_module(dir + "/without.vsf", "DRIVEROM0"));
    put_value("rom", rom_hash(unit, 0, 0x8000));
}

// A machine without drive ROMs reads the two snapshots.
void scenario_romsnap_read(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    put_value("type_before", unit->type);
    put_value("without", machine_read_snapshot((dir + "/without.vsf").c_str(), 0));
    put_value("with", machine_read_snapshot((dir + "/with.vsf").c_str(), 0));
    int type = -1;
    resources_get_int("Drive8Type", &type);
    put_value("type", type);
    put_value("enabled", unit->enabled);
    put_value("rom", rom_hash(unit, 0, 0x8000));
    run_machine(1000000);
    put_value("jammed", unit->cpu->is_jammed);
    put_value("pc_in_rom", unit->cpu->regs.pc >= 0xc000);
}

TEST(DriveRomSnapshot, ASnapshotWithTheRomRunsTheDriveWithoutRomFiles)
{
    const std::string dir = okra_test::make_temp_dir("romsnap");
    const std::string rom1541ii = okra_test::testdata("roms/DRIVES/dos1541ii-251968-03.bin");
    machine_child::Result w = machine_child::run("romsnap_write", {"-dos1541", rom1541ii}, dir);
    ASSERT_EQ(w.status, 0) << w.log;
    EXPECT_EQ(w.values["unit9"], "0");
    // Not the known 1541 image: its sum is told when a snapshot brings it.
    unsigned long sum = 0;
    for (unsigned char b : okra_test::read_file(rom1541ii)) {
        sum += b;
    }
    const std::string warning = "Unknown 1541 ROM image.  Sum: " + std::to_string(sum) + ".";
    EXPECT_EQ(w.log.find("Unknown 1541 ROM image."), std::string::npos) << w.log;
    EXPECT_EQ(w.values["with"], "0");
    EXPECT_EQ(w.values["without"], "0");
    EXPECT_EQ(w.values["with_module"], "1");
    EXPECT_EQ(w.values["without_module"], "0");

    // The machine ROMs without "DRIVES".
    const std::string bare = dir + "/bare";
    ASSERT_EQ(mkdir(bare.c_str(), 0755), 0);
    ASSERT_EQ(symlink(okra_test::testdata("roms/C64").c_str(), (bare + "/C64").c_str()), 0);
    machine_child::Result r = machine_child::run("romsnap_read", {"-directory", bare}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values["type_before"], "0");  // no ROM: no drive at start-up
    EXPECT_EQ(r.values["without"], "-1");
    EXPECT_EQ(r.values["with"], "0");
    EXPECT_EQ(r.values["type"], "1542");
    EXPECT_EQ(r.values["enabled"], "1");
    EXPECT_EQ(r.values["rom"], w.values["rom"]);  // both halves of the 16 KiB ROM
    EXPECT_EQ(r.values["jammed"], "0");
    EXPECT_EQ(r.values["pc_in_rom"], "1");
    // no 1541 file was loaded here, so nothing to sum over
    EXPECT_NE(r.log.find("Unknown 1541 ROM image.  Sum: 0."), std::string::npos) << r.log;
    machine_child::Result again = machine_child::run("romsnap_read", {"-dos1541", rom1541ii}, dir);
    ASSERT_EQ(again.status, 0) << again.log;
    EXPECT_NE(again.log.find(warning), std::string::npos) << again.log;
}

// Unit 8 (a 1571, whose CIA does not put its port back on the cable) saved
// with idle method 1 and the standard cable; then the method set back, the
// ROM pages spoilt and the cable held low before the read.
void scenario_snapstate(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    put_value("type", resources_set_int("Drive8Type", 1571));
    resources_set_int("Drive8IdleMethod", 1);
    resources_set_int("Drive8ParallelCable", 1);
    run_machine(2000000);
    put_value("write", machine_write_snapshot((dir + "/s.vsf").c_str(), 0, 0, 0));
    resources_set_int("Drive8IdleMethod", 0);
    drive_mem_set_pages(unit->cpu_memory, 0xc0, 0x100,
                        [](drive_unit_context_t *, uint16_t) -> uint8_t { return 0x5a; },
                        nullptr, nullptr, nullptr, 0);
    parallel_cable_drive_write(1, 0x00, 0, 0);
    put_value("cable_held", parallel_cable_cpu_read(1, 0xff));
    put_value("read", machine_read_snapshot((dir + "/s.vsf").c_str(), 0));
    int idle = -1;
    resources_get_int("Drive8IdleMethod", &idle);
    put_value("idle_setting", idle);
    put_value("idle_unit", unit->idle_method);
    put_value("c000", drive_mem_peek(unit, 0xc000));
    put_value("rom_c000", unit->rom[0x4000]);
    put_value("differs", unit->rom[0x4000] != 0x5a);
    put_value("cable", parallel_cable_cpu_read(1, 0xff));
}

TEST(DriveSnapshotRead, TheUnitComesBackWithItsIdleMethodMapAndAFreeCable)
{
    const std::string dir = okra_test::make_temp_dir("snapstate");
    machine_child::Result r = machine_child::run("snapstate", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values["type"], "0");
    EXPECT_EQ(r.values["write"], "0");
    EXPECT_EQ(r.values["cable_held"], "0");
    EXPECT_EQ(r.values["read"], "0");
    EXPECT_EQ(r.values["idle_setting"], "1");
    EXPECT_EQ(r.values["idle_unit"], "1");
    EXPECT_EQ(r.values["c000"], r.values["rom_c000"]);
    EXPECT_EQ(r.values["differs"], "1");
    EXPECT_EQ(r.values["cable"], "255");
}

// Unit 8 saved as a 1571 without its disk; before the read it is a 1541-II
// with a D64 in it.
void scenario_snapkeepdisk(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    put_value("type", resources_set_int("Drive8Type", 1571));
    run_machine(1000000);
    put_value("write", machine_write_snapshot((dir + "/s.vsf").c_str(), 0, 0, 0));
    put_value("back", resources_set_int("Drive8Type", 1542));
    put_value("attach", file_system_attach_disk(8, 0, (dir + "/t.d64").c_str()));
    put_value("read", machine_read_snapshot((dir + "/s.vsf").c_str(), 0));
    put_value("unit_type", unit->type);
    put_value("attached", file_system_get_image(8, 0) != nullptr);
    put_value("on_drive", unit->drives[0]->image != nullptr);
}

TEST(DriveSnapshotRead, ASnapshotWithoutDisksKeepsTheDiskInAUnitItChangesTheTypeOf)
{
    const std::string dir = okra_test::make_temp_dir("snapkeepdisk");
    ASSERT_EQ(std::system(("cd '" + dir + "' && cc1541 -q -n one -i 01 t.d64 > /dev/null").c_str()), 0);
    machine_child::Result r = machine_child::run("snapkeepdisk", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    machine_child::expect_values(r, {
        {"type", "0"}, {"write", "0"}, {"back", "0"}, {"attach", "0"},
        {"read", "0"}, {"unit_type", "1571"}, {"attached", "1"}, {"on_drive", "1"},
    });
}

// Unit 8 of the type in "type" runs a DOS whose idle loop counts its passes,
// with the idle method in "method".
void scenario_idletrap(void)
{
    const std::string &dir = machine_child::dir();
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    put_value("idle", resources_set_int("Drive8IdleMethod", std::atoi(okra_test::read_file(dir + "/method").c_str())));
    put_value("set", resources_set_int("Drive8Type", std::atoi(okra_test::read_file(dir + "/type").c_str())));
    run_machine(200000);
    auto passes = [&]() { return (unsigned int)(unit->ram[0x40] | unit->ram[0x41] << 8); };
    unsigned int before = passes();
    run_machine(100000);
    put_value("passes", (long)((passes() - before) & 0xffff));
    put_value("trap", (long)unit->idle_trap_address);
}

TEST(DriveIdleTrap, TheIeeeControllerDrivesTakeTheTrap)
{
    struct Row {
        const char *type, *option, *fixture;
        long trap;
    };
    const Row rows[] = {
        {"2040", "-dos2040", "idletrap2040", 0xe2d3},
        {"3040", "-dos3040", "idletrap3040", 0xd508},
        {"4040", "-dos4040", "idletrap4040", 0xd507},
    };
    for (const Row &row : rows) {
        for (int method : {0, 2}) {
            SCOPED_TRACE(std::string(row.type) + " method " + std::to_string(method));
            const std::string dir = okra_test::make_temp_dir("idletrap");
            okra_test::write_file(dir + "/type", row.type);
            okra_test::write_file(dir + "/method", std::to_string(method));
            machine_child::Result r =
                machine_child::run("idletrap", {row.option, okra_test::fixture("drive", row.fixture)}, dir);
            ASSERT_EQ(r.status, 0) << r.log;
            EXPECT_EQ(r.values["idle"], "0");
            EXPECT_EQ(r.values["set"], "0");
            const long passes = std::stol(r.values["passes"]);
            if (method == 2) {
                // the loop runs once each time the drive is caught up
                EXPECT_EQ(std::stol(r.values["trap"]), row.trap);
                EXPECT_LT(passes, 200);
            } else {
                EXPECT_EQ(std::stol(r.values["trap"]), 0xffffffffl);
                EXPECT_GT(passes, 3000);  // about one pass per 12 cycles
            }
        }
    }
}

// Every drive ROM setting of "names" (one "setting size" a line): a missing
// file, a short one and one that fits, each with the value afterwards; the
// same name again, and the empty name that unloads the ROM.
void scenario_romnames(void)
{
    const std::string &dir = machine_child::dir();
    std::string rows = okra_test::read_file(dir + "/names");
    size_t at = 0;
    while (at < rows.size()) {
        size_t end = rows.find('\n', at);
        std::string line = rows.substr(at, end - at);
        at = end == std::string::npos ? rows.size() : end + 1;
        std::string setting = line.substr(0, line.find(' '));
        size_t size = std::stoul(line.substr(line.find(' ') + 1));
        std::string shortfile = dir + "/" + setting + "-short.bin";
        std::string good = dir + "/" + setting + "-good.bin";
        okra_test::write_file(shortfile, std::string(size - 1, '\xea'));
        okra_test::write_file(good, std::string(size, '\xea'));
        auto value = [&]() {
            const char *v = nullptr;
            resources_get_string(setting.c_str(), &v);
            return std::string(v != nullptr ? v : "(null)");
        };
        const std::string old = value();
        put_value(setting + "_missing", resources_set_string(setting.c_str(), (dir + "/none.bin").c_str()));
        put_value(setting + "_missing_kept", value() == old);
        put_value(setting + "_short", resources_set_string(setting.c_str(), shortfile.c_str()));
        put_value(setting + "_short_kept", value() == old);
        put_value(setting + "_good", resources_set_string(setting.c_str(), good.c_str()));
        put_value(setting + "_good_taken", value() == good);
        put_value(setting + "_again", resources_set_string(setting.c_str(), good.c_str()));
        put_value(setting + "_unload", resources_set_string(setting.c_str(), ""));
        put_value(setting + "_unloaded", value().empty());
    }
    put_value("type", drive_unit_context[0]->type);  // its ROM unloaded
}

TEST(DriveRomSettings, ARomFileThatCannotBeLoadedIsRefusedAndTheOldNameKept)
{
    struct Row {
        const char *setting;
        int size;  // the smallest size the setting takes
    };
    const Row rows[] = {
        {"DosName1540", 16384}, {"DosName1541", 16384}, {"DosName1541ii", 16384},
        {"DosName1570", 32768}, {"DosName1571", 32768}, {"DosName1581", 32768},
        {"DosName2000", 32768}, {"DosName4000", 32768}, {"DosNameCMDHD", 16384},
        {"DosName2031", 16384}, {"DosName2040", 8192},  {"DosName3040", 12288},
        {"DosName4040", 12288}, {"DosName1001", 16384}, {"DosName9000", 16384},
    };
    const std::string dir = okra_test::make_temp_dir("romnames");
    std::string names;
    for (const Row &row : rows) {
        names += std::string(row.setting) + " " + std::to_string(row.size) + "\n";
    }
    names.pop_back();
    okra_test::write_file(dir + "/names", names);
    machine_child::Result r = machine_child::run("romnames", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.setting);
        const std::string s = row.setting;
        EXPECT_EQ(r.values[s + "_missing"], "-1");
        EXPECT_EQ(r.values[s + "_missing_kept"], "1");
        EXPECT_EQ(r.values[s + "_short"], "-1");
        EXPECT_EQ(r.values[s + "_short_kept"], "1");
        EXPECT_EQ(r.values[s + "_good"], "0");
        EXPECT_EQ(r.values[s + "_good_taken"], "1");
        EXPECT_EQ(r.values[s + "_again"], "0");
        EXPECT_EQ(r.values[s + "_unload"], "0");
        EXPECT_EQ(r.values[s + "_unloaded"], "1");
    }
    EXPECT_EQ(r.values["type"], "0");
    EXPECT_NE(r.log.find("has the wrong size"), std::string::npos) << r.log;
}

// Unit 8 a 1571: a snapshot with its ROM.
void scenario_romsnap1571(void)
{
    const std::string &dir = machine_child::dir();
    put_value("type", resources_set_int("Drive8Type", 1571));
    run_machine(2000000);
    put_value("write", machine_write_snapshot((dir + "/s.vsf").c_str(), 1, 0, 0));
}

// The program without a 1571 ROM file runs a 1571 snapshot that carries its
// ROM and saves its settings on exit into a fresh file: the file keeps the
// type the user had, so that the next start has unit 8 as before instead of
// refusing the 1571 and saving "no drive".
TEST(DriveRomSnapshot, ATypeWhoseRomOnlyTheSnapshotBroughtIsNotSavedAsTheUsersChoice)
{
    const std::string dir = okra_test::make_temp_dir("romsnap71");
    machine_child::Result w = machine_child::run("romsnap1571", {}, dir);
    ASSERT_EQ(w.status, 0) << w.log;
    ASSERT_EQ(w.values["type"], "0");
    ASSERT_EQ(w.values["write"], "0");
    // The machine ROMs and the 1541-II's, no 1571 ROM.
    const std::string roms = dir + "/roms";
    ASSERT_EQ(mkdir(roms.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((roms + "/DRIVES").c_str(), 0755), 0);
    ASSERT_EQ(symlink(okra_test::testdata("roms/C64").c_str(), (roms + "/C64").c_str()), 0);
    const std::string ii = "dos1541ii-251968-03.bin";
    ASSERT_EQ(symlink(okra_test::testdata("roms/DRIVES/" + ii).c_str(), (roms + "/DRIVES/" + ii).c_str()), 0);
    const std::string rc = dir + "/okrarc";
    okra_test::write_file(dir + "/cmds", "undump \"" + dir + "/s.vsf\"\nresourceget \"Drive8Type\"\nx\n");
    const std::vector<std::string> base = {"-console", "-config", rc, "-directory", roms, "-warp",
                                           "-initbreak", "0xfce2", "-limitcycles", "3000000"};
    for (const char *how : {"-saveres", "SaveResourcesOnExit"}) {
        SCOPED_TRACE(how);
        std::remove(rc.c_str());
        std::vector<std::string> args = base;
        if (std::string(how) == "-saveres") {
            args.push_back("-saveres");
        } else {
            okra_test::write_file(rc, "[C64]\nSaveResourcesOnExit=1\n");
        }
        args.insert(args.end(), {"-moncommands", dir + "/cmds"});
        okra_test::RunResult r = okra_test::run_okra(args);
        EXPECT_EQ(r.out.find("Cannot read snapshot"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Drive8Type=1571"), std::string::npos) << "the snapshot's drive runs\n" << r.out;
        std::string saved = okra_test::read_file(rc);
        ASSERT_NE(saved.find("[C64]"), std::string::npos) << saved << r.out << r.err;
        EXPECT_EQ(saved.find("Drive8Type="), std::string::npos) << saved << r.out << r.err;

        okra_test::write_file(dir + "/cmds2", "resourceget \"Drive8Type\"\nx\n");
        args = base;
        args.insert(args.end(), {"-moncommands", dir + "/cmds2"});
        okra_test::RunResult next = okra_test::run_okra(args);
        EXPECT_NE(next.out.find("Drive8Type=1542"), std::string::npos) << next.out << next.err;
    }
}

const bool registered = machine_child::add_scenario("romsnap_write", scenario_romsnap_write)
                        && machine_child::add_scenario("romsnap1571", scenario_romsnap1571)
                        && machine_child::add_scenario("romsnap_read", scenario_romsnap_read)
                        && machine_child::add_scenario("snapstate", scenario_snapstate)
                        && machine_child::add_scenario("idletrap", scenario_idletrap)
                        && machine_child::add_scenario("romnames", scenario_romnames)
                        && machine_child::add_scenario("snapkeepdisk", scenario_snapkeepdisk);

}  // namespace
