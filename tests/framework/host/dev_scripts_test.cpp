// The developer scripts on a checkout without the shared test data beside
// it: scripts/test.sh stops first and says what it needs and where; the fuzz
// seed scripts whose seeds need a started machine leave those out, say so,
// and succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A copy of the given files of the source tree in tree/ of a fresh folder
// that has no shared/ beside tree/.
std::string bare_tree(const std::vector<std::string> &files)
{
    const std::string tree = okra_test::make_temp_dir("bare") + "/tree";
    for (const std::string &f : files) {
        fs::create_directories(fs::path(tree + "/" + f).parent_path());
        fs::copy_file(std::string(OKRA_SOURCE_DIR) + "/" + f, tree + "/" + f);
    }
    return tree;
}

TEST(DevScripts, TestScriptNamesTheMissingTestData)
{
    const std::string tree = bare_tree({"scripts/test.sh"});
    auto r = okra_test::run_program("/bin/bash", {tree + "/scripts/test.sh"}, {}, 60);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    const std::string where = fs::path(tree).parent_path().string() + "/shared/testdata";
    EXPECT_NE(r.err.find("the tests need the shared test data in " + where), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(where + "/roms/C64 is missing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tree + "/build")) << "nothing is built";
}

TEST(DevScripts, FuzzSeedsOfAStartedMachineAreLeftOutWithoutTheRoms)
{
    struct Case {
        const char *script;
        std::vector<std::string> made;  // the seeds that need no machine
    };
    const Case cases[] = {
        {"fuzz/c64/machine/seeds_snapshot.sh", {}},
        {"fuzz/drive/core/seeds_drivesnapshot.sh", {"IMAGE0_d81", "IMAGE0_d90"}},
        {"fuzz/framework/events/seeds_netplay.sh", {}},
        {"fuzz/storage/vdrive/seeds_cmdfd.sh", {}},
    };
    for (const Case &c : cases) {
        const std::string tree = bare_tree({c.script, "fuzz/test_roms.sh"});
        const std::string out = fs::path(tree).parent_path().string() + "/seeds";
        fs::create_directories(out);
        const std::string testdata = fs::path(tree).parent_path().string() + "/shared/testdata";
        // The target would start the machine: here it fails at once.
        auto r = okra_test::run_program("/bin/bash",
                                        {tree + "/" + c.script, out, "/bin/false", testdata}, {},
                                        60);
        EXPECT_EQ(r.status, 0) << c.script << "\n" << r.err;
        EXPECT_NE(r.err.find("no test ROMs in " + testdata + "/roms: "), std::string::npos)
            << c.script << "\n" << r.err;
        std::vector<std::string> made;
        for (const auto &e : fs::directory_iterator(out)) {
            made.push_back(e.path().filename().string());
        }
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.made) << c.script;
    }
}

// Listing the tests (what CTest's discovery does) reads no test data: every
// test program lists its tests in a private mount namespace whose test data
// folder is empty.
TEST(DevScripts, TestProgramsListTheirTestsWithoutTheTestData)
{
    auto probe = okra_test::run_program("/usr/bin/unshare", {"-m", "true"}, {}, 30);
    if (probe.status != 0) {
        GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    }
    const fs::path tests = fs::path(OKRA_BINARY).parent_path().parent_path() / "tests";
    int listed = 0;
    for (const auto &e : fs::directory_iterator(tests)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("okra_test_", 0) != 0 || name.find('.') != std::string::npos
            || name.find('[') != std::string::npos || !e.is_regular_file()) {
            continue;
        }
        const std::string hide = fs::is_directory(OKRA_TESTDATA)
                                     ? "mount -t tmpfs none '" + std::string(OKRA_TESTDATA) + "' && "
                                     : "";
        const std::string script = hide + "exec '" + e.path().string() + "' --gtest_list_tests";
        auto r = okra_test::run_program(
            "/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script}, {},
            60);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        EXPECT_NE(r.out.find('.'), std::string::npos) << name << " listed nothing";
        ++listed;
    }
    EXPECT_GT(listed, 5);
}

}  // namespace
