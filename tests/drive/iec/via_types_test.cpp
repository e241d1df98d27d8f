// The serial-bus VIA of the 1540 to 1573 and the disk-controller VIA of the
// GCR drives (those and the 2031) are reset and saved only for the types that
// have them: elsewhere their timers stand still and a snapshot has no
// "1541VIA1D%u" or "VIA2D%u" module, while one that an older program wrote
// for such a type is read and not applied.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "chips/io/via.h"
#include "drive/core/drive.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;

// The whole module of that name in a snapshot file, empty when none.
std::string module_bytes(const std::string &raw, const std::string &name)
{
    size_t offset = 58;
    while (offset + 22 <= raw.size()) {
        uint32_t size = (uint8_t)raw[offset + 18] | (uint8_t)raw[offset + 19] << 8
                        | (uint8_t)raw[offset + 20] << 16 | (uint32_t)(uint8_t)raw[offset + 21] << 24;
        if (size < 22) {
            break;
        }
        if (raw.substr(offset, 16).c_str() == name) {
            return raw.substr(offset, size);
        }
        offset += size;
    }
    return "";
}

void put_vias(const std::string &when)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    put_value("via1_running" + when, unit->via1->enabled);
    put_value("via1_ddrb" + when, unit->via1->regs[VIA_DDRB]);
    put_value("via2_running" + when, unit->via2->enabled);
}

// Unit 8 of the type in "type" after a reset, its snapshot without and with
// the VIA modules of a running 1541-II (as older programs wrote them), both
// read back.
void scenario_viatypes(void)
{
    const std::string &dir = machine_child::dir();
    int type = std::atoi(okra_test::read_file(dir + "/type").c_str());
    machine_available_buses_test_set(3);
    machine_child::run_machine(300000);
    std::string plain = dir + "/plain.vsf";
    put_value("write_1542", machine_write_snapshot(plain.c_str(), 0, 0, 0));
    put_value("set", resources_set_int("Drive8Type", type));
    machine_child::run_machine(300000);
    put_vias("");
    std::string snap = dir + "/s.vsf";
    put_value("write", machine_write_snapshot(snap.c_str(), 0, 0, 0));
    put_value("has_via1", machine_child::snapshot_has_module(snap, "1541VIA1D0"));
    put_value("has_via2", machine_child::snapshot_has_module(snap, "VIA2D0"));
    put_value("read", machine_read_snapshot(snap.c_str(), 0));
    put_value("type_read", drive_unit_context[0]->type);
    put_vias("_read");
    std::string older = okra_test::read_file(snap);
    for (const char *name : {"1541VIA1D0", "VIA2D0"}) {
        if (module_bytes(older, name).empty()) {
            older += module_bytes(okra_test::read_file(plain), name);
        }
    }
    okra_test::write_file(dir + "/older.vsf", older);
    put_value("older_has_via1", machine_child::snapshot_has_module(dir + "/older.vsf", "1541VIA1D0"));
    put_value("older_has_via2", machine_child::snapshot_has_module(dir + "/older.vsf", "VIA2D0"));
    put_value("older_read", machine_read_snapshot((dir + "/older.vsf").c_str(), 0));
    put_vias("_older");
    // Read while the unit runs a 1541-II again.
    put_value("plain_read", machine_read_snapshot(plain.c_str(), 0));
    machine_child::run_machine(300000);
    put_value("back_read", machine_read_snapshot(snap.c_str(), 0));
    put_vias("_back");
}

const bool registered = machine_child::add_scenario("viatypes", scenario_viatypes);

struct Row {
    const char *what;
    int type;
    std::vector<std::string> rom;
    bool via1;
    bool via2;
};

TEST(DriveViaTypes, OnlyTheDrivesWithTheChipResetAndSaveIt)
{
    const Row rows[] = {
        {"1541-II", 1542, {}, true, true},
        {"1571", 1571, {}, true, true},
        {"2031", 2031, {"-dos2031", okra_test::fixture("drive", "dos2031test")}, false, true},
        {"1581", 1581, {"-dos1581", okra_test::fixture("drive", "rom1581_read")}, false, false},
        {"FD-2000", 2000, {"-dos2000", okra_test::fixture("drive", "fdtest2000")}, false, false},
        {"CMD HD", 4844, {"-dosCMDHD", okra_test::fixture("drive", "cmdhdtest")}, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string dir = okra_test::make_temp_dir("viatypes");
        okra_test::write_file(dir + "/type", std::to_string(row.type));
        machine_child::Result r = machine_child::run("viatypes", row.rom, dir);
        ASSERT_EQ(r.status, 0) << r.log;
        auto v = [&](const std::string &k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
        EXPECT_EQ(v("write_1542"), 0) << r.log;
        EXPECT_EQ(v("set"), 0) << r.log;
        EXPECT_EQ(v("write"), 0) << r.log;
        EXPECT_EQ(v("has_via1"), row.via1 ? 1 : 0);
        EXPECT_EQ(v("has_via2"), row.via2 ? 1 : 0);
        EXPECT_EQ(v("read"), 0) << r.log;
        EXPECT_EQ(v("type_read"), row.type);
        EXPECT_EQ(v("older_has_via1"), 1);
        EXPECT_EQ(v("older_has_via2"), 1);
        EXPECT_EQ(v("older_read"), 0) << r.log;
        // After the reset, the read and the read of a snapshot with both
        // modules for a type without the chip: that chip stays still and
        // cleared (the 1541-II's DOS had set VIA1's port B directions).
        EXPECT_EQ(v("plain_read"), 0) << r.log;
        EXPECT_EQ(v("back_read"), 0) << r.log;
        for (const char *when : {"", "_read", "_older", "_back"}) {
            SCOPED_TRACE(when);
            EXPECT_EQ(v(std::string("via1_running") + when), row.via1 ? 1 : 0);
            EXPECT_EQ(v(std::string("via2_running") + when), row.via2 ? 1 : 0);
            if (!row.via1) {
                EXPECT_EQ(v(std::string("via1_ddrb") + when), 0);
            }
        }
        EXPECT_EQ(r.log.find("1541VIA1D0' skipped"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("VIA2D0' skipped"), std::string::npos) << r.log;
    }
}

TEST(DriveViaTypes, TheDosSetsVia1PortBDirectionsOnA1541)
{
    std::string dir = okra_test::make_temp_dir("viatypes");
    okra_test::write_file(dir + "/type", "1541");
    machine_child::Result r = machine_child::run("viatypes", {}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(r.values.at("via1_ddrb_older"), "26") << r.log;
}

}  // namespace
