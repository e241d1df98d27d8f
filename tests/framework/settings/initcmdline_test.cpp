// Start-up command line: the autostart argument, extra arguments, media
// options, and the general options that act in-process (settings files,
// working directory, cycle limit).

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/initcmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "settings_test_log.h"
#include "test_argv.h"
#include "support/test_support.h"

namespace {

// Runs the start-up option handling inside the test process, on a registry with just two settings,
// Speed and DoCoreDump. A test passes a command line to check and then looks at the effects: the
// autostart mode, the cycle limit, the settings, the log, written files or the working directory.
// Effects of one check carry over to the next within a test, unless initcmdline_shutdown is called
// in between. The feature list at the end is a fixed table and needs no fixture.
int speed, core_dump;

// Accepts any value and stores it where param points, so a refusal seen in these tests does not
// come from the setting.
int set_int(int v, void *param)
{
    *static_cast<int *>(param) = v;
    return 0;
}

class InitCmdline : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_test::fresh_registry();
        const resource_int_t ints[] = {
            { "Speed", 100, RES_SHARING_LOCAL, 0, &speed, set_int, &speed },
            { "DoCoreDump", 0, RES_SHARING_LOCAL, 0, &core_dump, set_int, &core_dump },
            RESOURCE_INT_LIST_END
        };
        ASSERT_EQ(resources_register_int(ints), 0);
        resources_set_defaults();
        // The option registry has to exist before initcmdline_init, whose options the tests then
        // parse; TearDown goes the opposite way.
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(initcmdline_init(), 0);
        // This limit is a global of the CPU code and not part of the registries, so it is cleared
        // by hand here and again in TearDown.
        maincpu_cycle_limit = 0;
    }

    void TearDown() override
    {
        initcmdline_shutdown();
        cmdline_shutdown();
        settings_test::end_registry();
        maincpu_cycle_limit = 0;
    }

    // The argument count goes in by value, so nothing is learnt of leftover arguments here except
    // through the error text. That text is replaced at each call.
    int check(std::vector<std::string> args)
    {
        argv_.set("okra", std::move(args));
        testing::internal::CaptureStderr();
        int result = initcmdline_check_args(argv_.argc(), argv_.argv());
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    std::string errors;

private:
    okra_test::TestArgv argv_;
};

TEST_F(InitCmdline, AutostartArgumentAndExtraArguments)
{
    // The mode is -1 with nothing to start, 0 for autostart, which a bare file name also means,
    // and 1 for "-autoload".
    EXPECT_EQ(initcmdline_get_autostart_mode(), -1);
    EXPECT_EQ(check({ "game.d64" }), 0);
    EXPECT_EQ(initcmdline_get_autostart_mode(), 0);

    // Keeps the image named in one check from counting in the next. The options themselves stay
    // registered, as the following checks still parse them.
    initcmdline_shutdown();
    EXPECT_EQ(check({ "-autostart", "a.d64", "b.d64" }), -1);
    EXPECT_EQ(errors, "Extra arguments on command-line:  b.d64\n");

    initcmdline_shutdown();
    // The first name is taken as the image to start, so only the two after it are extra.
    EXPECT_EQ(check({ "a.d64", "b.d64", "c.d64" }), -1);
    EXPECT_EQ(errors, "Extra arguments on command-line:  b.d64 c.d64\n");

    initcmdline_shutdown();
    EXPECT_EQ(check({ "-autoload", "a.prg" }), 0);
    EXPECT_EQ(initcmdline_get_autostart_mode(), 1);
    EXPECT_EQ(check({ "-autoload", "a.prg", "-autostart", "b.prg" }), 0);
    EXPECT_EQ(initcmdline_get_autostart_mode(), 0) << "the later option wins with its mode";
}

TEST_F(InitCmdline, ParseFailureIsReported)
{
    EXPECT_EQ(check({ "-nosuchoption" }), -1);
    // The parser writes the first line, as it does when called directly; the start-up code adds
    // the second.
    EXPECT_EQ(errors,
              "Unknown option '-nosuchoption'.\n"
              "Error parsing command-line options, bailing out. For help use '-help'\n");
}

TEST_F(InitCmdline, MediaNamesAreKeptPerUnitAndDrive)
{
    const std::string dir = okra_test::make_temp_dir("media");
    // Unit 8 is named twice for drive 0 and once for drive 1, and these must be kept apart. The
    // "-1" names the tape.
    EXPECT_EQ(check({ "-8", dir + "/first.d64", "-8", dir + "/second.d64", "-8d1",
                      dir + "/drive1.d64", "-11", dir + "/eleven.d64", "-1", dir + "/tape.tap" }),
              0);
    // Naming media only attaches them; it does not ask for an autostart.
    EXPECT_EQ(initcmdline_get_autostart_mode(), -1);

    // None of the files exists, so every attachment fails and is logged in
    // order: drive 0 of units 8 to 11, then drive 1, then the tape.
    initcmdline_check_attach();
    const std::string &log = settings_test::log_lines();
    size_t a = log.find("Cannot attach disk image `" + dir + "/second.d64' to unit 8.");
    size_t b = log.find("Cannot attach disk image `" + dir + "/eleven.d64' to unit 11.");
    size_t c = log.find("Cannot attach disk image `" + dir + "/drive1.d64' to unit 8 drive 1.");
    size_t d = log.find("Cannot attach tape image `" + dir + "/tape.tap'.");
    // A message that is not found gives npos, the largest size_t, which could pass as a later
    // position. The order is therefore compared only once all four are known to be there.
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    ASSERT_NE(d, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(log.find("first.d64"), std::string::npos) << "the second -8 replaced the first";
}

TEST_F(InitCmdline, UnexpectedUnitIsReported)
{
    testing::internal::CaptureStderr();
    // 11 is the highest unit used above. A unit outside the range is reported on stderr, yet the
    // call still returns 0.
    EXPECT_EQ(cmdline_attach("x.d64", 12), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cmdline_attach(): unexpected unit number 12?!\n");
}

TEST_F(InitCmdline, CycleLimitAndSeedTakeNumbersOnly)
{
    // Hexadecimal is accepted: 0x100 is 256.
    EXPECT_EQ(check({ "-limitcycles", "0x100" }), 0);
    EXPECT_EQ(maincpu_cycle_limit, 256u);
    EXPECT_EQ(check({ "-limitcycles", "0" }), 0);
    EXPECT_EQ(maincpu_cycle_limit, 0u);
    EXPECT_EQ(check({ "-limitcycles", "many" }), -1);
    EXPECT_NE(errors.find("Argument 'many' not valid for option `-limitcycles'."),
              std::string::npos);
    EXPECT_EQ(check({ "-seed", "0x1234" }), 0);
    // A number with trailing letters is refused as a whole, not read as 12.
    EXPECT_EQ(check({ "-seed", "12x" }), -1);
}

TEST_F(InitCmdline, SettingsFileOptions)
{
    const std::string dir = okra_test::make_temp_dir("cfg");
    const std::string dump = dir + "/dump.cfg";
    // A round trip: 77 is saved to the dump, "-default" brings back 100, and adding the dump sets
    // 77 again. The step through 100 proves that the last value came from the file.
    resources_set_int("Speed", 77);
    EXPECT_EQ(check({ "-dumpconfig", dump }), 0);
    EXPECT_NE(okra_test::read_file(dump).find("\nSpeed=77\n"), std::string::npos);

    EXPECT_EQ(check({ "-default" }), 0);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(check({ "-addconfig", dump }), 0);
    EXPECT_EQ(speed, 77);

    EXPECT_EQ(check({ "-addconfig", dir + "/missing.cfg" }), -1);
    // The folder does not exist, and saving does not create it.
    EXPECT_EQ(check({ "-dumpconfig", dir + "/no/dir/dump.cfg" }), -1);
    EXPECT_EQ(check({ "-config", dir + "/anything" }), 0) << "taken by the early scan";

    EXPECT_EQ(check({ "-core" }), 0);
    EXPECT_EQ(core_dump, 1);
    EXPECT_EQ(check({ "+core" }), 0);
    EXPECT_EQ(core_dump, 0);
}

TEST_F(InitCmdline, ChdirChangesTheWorkingDirectory)
{
    // The working directory is shared by the whole process, so it is kept here and restored at the
    // end for the tests that follow.
    char old[PATH_MAX];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    const std::string dir = okra_test::make_temp_dir("cwd");
    EXPECT_EQ(check({ "-chdir", dir }), 0);
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    char want[PATH_MAX];
    // getcwd returns a path with its links resolved, and the temporary folder may be reached
    // through one, so the expected path is resolved as well.
    ASSERT_NE(realpath(dir.c_str(), want), nullptr);
    EXPECT_STREQ(now, want);
    // A folder that does not exist makes the option fail.
    EXPECT_EQ(check({ "-chdir", dir + "/missing" }), -1);
    ASSERT_EQ(chdir(old), 0);
}

TEST(FeatureList, HasTheFortyNineRowsInOrder)
{
    const feature_list_t *f = feature_list_get();
    int n = 0, enabled = 0;
    // The table ends at a row without a name, so n is the number of rows and the valid indexes run
    // from 0 to 48.
    for (; f[n].name != NULL; n++) {
        enabled += f[n].enabled ? 1 : 0;
        EXPECT_NE(f[n].description, nullptr);
    }
    EXPECT_EQ(n, 49);
    EXPECT_EQ(enabled, 23);
    // Four fixed positions, from the first row to the last, catch a row that was moved or swapped
    // while the count stayed right.
    EXPECT_STREQ(f[0].name, "DEBUG");
    EXPECT_STREQ(f[2].name, "FEATURE_CPUMEMHISTORY");
    EXPECT_STREQ(f[46].name, "USE_OKRA_THREAD");
    EXPECT_STREQ(f[48].name, "HAVE_DEBUG_GTK3UI");
}

}  // namespace
