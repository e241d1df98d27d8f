// ROM loading and KERNAL identification through the machine's start-up: the
// ROM sets are copied to scratch directories (with renamed or changed files)
// and the machine is started on them in a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "support/test_support.h"

using c64machine::run_child;

namespace {

const char *const KERNAL3 = "kernal-901227-03.bin";
const char *const BASIC = "basic-901226-01.bin";
const char *const CHARGEN = "chargen-901225-01.bin";

// Returns the image as a string, so tests alter a copy and the shared test data stays as it is.
std::string original(const char *name)
{
    return okra_test::read_file(okra_test::testdata(std::string("roms/C64/") + name));
}

// A ROM directory with BASIC and the character ROM and the given KERNAL files.
std::string rom_dir(const std::vector<std::pair<std::string, std::string>> &kernals)
{
    // The images go in a C64 subdirectory while the parent is returned, because the parent is what
    // -directory receives. With an empty list the set has no KERNAL file at all.
    std::string dir = okra_test::make_temp_dir("roms");
    mkdir((dir + "/C64").c_str(), 0755);
    okra_test::write_file(dir + "/C64/" + BASIC, original(BASIC));
    okra_test::write_file(dir + "/C64/" + CHARGEN, original(CHARGEN));
    for (const auto &k : kernals) {
        okra_test::write_file(dir + "/C64/" + k.first, k.second);
    }
    return dir;
}

struct RomRun {
    c64machine::ChildResult result;
    std::string settings;
};

// Talks to the child through files in a scratch directory: "set" carries changes to apply, "names"
// lists the settings to report, and "settings" brings them back as name=value lines in that order.
RomRun run_settings(const std::string &roms, const std::vector<std::string> &extra,
                    const std::string &changes = "")
{
    std::string dir = okra_test::make_temp_dir("run");
    if (!changes.empty()) {
        okra_test::write_file(dir + "/set", changes);
    }
    okra_test::write_file(dir + "/names", "KernalName\nKernalRev\n");
    std::vector<std::string> args = {"-console", "-default", "-directory", roms};
    args.insert(args.end(), extra.begin(), extra.end());
    RomRun run;
    run.result = run_child("settings", dir, args);
    if (okra_test::file_exists(dir + "/settings")) {
        run.settings = okra_test::read_file(dir + "/settings");
    }
    return run;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

TEST(C64Rom, AKernalChosenByFileNameIsIdentifiedButKeepsItsName)
{
    std::string roms = rom_dir({{"my-kernal.bin", original(KERNAL3)}});
    RomRun r = run_settings(roms, {"-kernal", "my-kernal.bin"});
    // The file name says nothing about the revision, so the 3 has to come from the image's
    // content.
    ASSERT_EQ(r.result.status, 0) << r.result.log;
    EXPECT_EQ(r.settings, "KernalName=my-kernal.bin\nKernalRev=3\n");
    EXPECT_EQ(count(r.result.log, "Kernal rev #3"), 1u) << r.result.log;
}

// The revision 1 file holds a revision 3 image.  Choosing revision 1 loads
// that file once and reports the revision it really holds; the file keeps its
// name, so the revision and name setters do not chase each other.
TEST(C64Rom, AMislabelledKernalFileEndsTheRevisionExchange)
{
    std::string roms =
        rom_dir({{"kernal-901227-01.bin", original(KERNAL3)}, {KERNAL3, original(KERNAL3)}});
    // An empty second field means the revision is given as an option; otherwise the field is the
    // text for the "set" file.
    const char *const cases[][2] = {{"on the command line", ""}, {"while running", "KernalRev=1\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        RomRun r = *c[1] ? run_settings(roms, {}, c[1]) : run_settings(roms, {"-kernalrev", "1"});
        ASSERT_EQ(r.result.status, 0) << r.result.log;
        EXPECT_EQ(r.settings, "KernalName=kernal-901227-01.bin\nKernalRev=3\n");
        EXPECT_EQ(count(r.result.log, "/C64/kernal-901227-01.bin'"), 1u) << r.result.log;
        // In the running case the start loads the revision 3 file before the change asks for
        // revision 1, hence one mention. With the option, the revision 3 file must not turn up in
        // the log.
        EXPECT_EQ(count(r.result.log, "/C64/kernal-901227-03.bin'"), *c[1] ? 1u : 0u)
            << r.result.log;
    }
}

TEST(C64Rom, TheNoKernalImageIsAllZero)
{
    std::string roms = rom_dir({});
    // The directory holds no file called kernal-none.bin, yet the start succeeds and reports
    // revision -2.
    RomRun r = run_settings(roms, {"-kernal", "kernal-none.bin"});
    ASSERT_EQ(r.result.status, 0) << r.result.log;
    EXPECT_EQ(r.settings, "KernalName=kernal-none.bin\nKernalRev=-2\n");
    EXPECT_NE(r.result.log.find("No Kernal image. No hash calculated."), std::string::npos)
        << r.result.log;
}

TEST(C64Rom, AnUnknownKernalIsReportedAndKeepsItsName)
{
    std::string image = original(KERNAL3);
    // Flipping one bit is enough to make the image unknown, which gives revision -1. The ID byte
    // lies elsewhere, so the log still shows ID 3.
    image[0x100] ^= 0x01;
    std::string roms = rom_dir({{"patched.bin", image}});
    RomRun r = run_settings(roms, {"-kernal", "patched.bin"});
    ASSERT_EQ(r.result.status, 0) << r.result.log;
    EXPECT_EQ(r.settings, "KernalName=patched.bin\nKernalRev=-1\n");
    EXPECT_NE(r.result.log.find("Unknown Kernal image.  ID: 3 ($03) Sum: 50953 ($C709) SHA1: "),
              std::string::npos)
        << r.result.log;
}

TEST(C64Rom, AnUnknownBasicIsUsedWithOneWarning)
{
    std::string roms = rom_dir({{KERNAL3, original(KERNAL3)}});
    std::string basic = original(BASIC);
    // Adding one to a byte alters the sum, so the image is no longer recognised. The run must
    // still end with status 0.
    basic[0x10] = (char)(basic[0x10] + 1);
    okra_test::write_file(roms + "/C64/" + BASIC, basic);
    RomRun r = run_settings(roms, {});
    ASSERT_EQ(r.result.status, 0) << r.result.log;
    EXPECT_EQ(count(r.result.log, "Unknown Basic image.  Sum: 15703 ($3D57)."), 1u) << r.result.log;
}

TEST(C64Rom, KernalRevisionOptionNames)
{
    std::string roms = rom_dir({{KERNAL3, original(KERNAL3)}});
    // "sx" selects the SX-64 KERNAL, whose file this set does not have.
    RomRun sx = run_settings(roms, {"-kernalrev", "sx"});
    // The name is accepted and turned into a file name; the failure comes from loading that file.
    EXPECT_EQ(sx.result.status, 255) << sx.result.log;
    EXPECT_NE(sx.result.log.find("Couldn't load kernal ROM `kernal-251104-04.bin'."),
              std::string::npos)
        << sx.result.log;

    // Option names are case-sensitive: "SX" is not recognised, becomes -1 and is rejected as a
    // revision.
    RomRun bad = run_settings(roms, {"-kernalrev", "SX"});
    EXPECT_NE(bad.result.status, 0);
    EXPECT_NE(bad.result.log.find("invalid kernal revision (-1)"), std::string::npos)
        << bad.result.log;
}

}  // namespace
