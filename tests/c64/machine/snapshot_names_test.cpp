// A machine snapshot whose optional module names are damaged still loads,
// and says so: every module nothing read is named, and a missing module
// with a damaged stand-in is named together with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The snapshot with the first module called `name` renamed to `damaged`.
std::string renamed(std::string raw, const std::string &name, const std::string &damaged)
{
    for (size_t at = 58; at + 22 <= raw.size();) {
        if (raw.compare(at, name.size() + 1, name.c_str(), name.size() + 1) == 0) {
            raw.replace(at, damaged.size(), damaged);
            return raw;
        }
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = size << 8 | (uint8_t)raw[at + 18 + i];
        }
        if (size < 22) {
            break;
        }
        at += size;
    }
    ADD_FAILURE() << "no module " << name;
    return raw;
}

okra_test::RunResult run_monitor(const std::string &dir, const std::string &commands)
{
    okra_test::write_file(dir + "/cmds", commands + "x\n");
    return okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
                                "-limitcycles", "3000000", "-moncommands", dir + "/cmds"});
}

}  // namespace

TEST(SnapshotNames, ADamagedOptionalModuleNameIsNamedWithTheModuleItHides)
{
    const std::string dir = okra_test::make_temp_dir("snapnames");
    const std::string good = dir + "/good.osf";
    okra_test::RunResult r = run_monitor(dir, "dump \"" + good + "\"\nundump \"" + good + "\"\n");
    ASSERT_EQ(r.status, 1) << r.out;
    // A whole snapshot reads without a word about its modules.
    EXPECT_EQ(r.out.find("module `"), std::string::npos) << r.out;
    const std::string raw = okra_test::read_file(good);
    const struct {
        const char *module;
        const char *damaged;
    } cases[] = {
        {"DRIVE8", "DRIVK8"},     {"DRIVE9", "DRIVE)"},       {"DRIVE11", "DRIVE1!"}, {"RANDOM", "RANDOm"},
        {"DATASETTE", "DATAXETTE"}, {"FSDRIVE", "FSDRIVF"}, {"TAPEPORT", "TAPEP0RT"},
    };
    std::string commands;
    for (const auto &c : cases) {
        const std::string bad = dir + "/" + c.module + ".osf";
        okra_test::write_file(bad, renamed(raw, c.module, c.damaged));
        commands += "undump \"" + bad + "\"\n";
    }
    r = run_monitor(dir, commands);
    ASSERT_EQ(r.status, 1) << r.out;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.module);
        const std::string file = "Snapshot `" + dir + "/" + c.module + ".osf': ";
        EXPECT_NE(r.out.find(file + "module `" + c.module + "' is missing and the unknown module `" + c.damaged
                             + "' looks like it: a damaged name? Its state was not restored."),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(file + "unknown module `" + c.damaged + "' skipped."), std::string::npos) << r.out;
    }
}
