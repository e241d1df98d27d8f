// The user interface's settings that work without a window.
#include <gtest/gtest.h>

#include "support/test_support.h"

// The settings file is looked for at okra/okrarc below XDG_CONFIG_HOME, which points at a
// temporary directory, so what is read back comes from this run.
TEST(UiSettings, SaveResourcesOnExitWritesTheChangedSettings)
{
    std::string config = okra_test::make_temp_dir("cfg");
    auto r = okra_test::run_okra({"-console", "-default", "-saveres", "-speed", "50", "-warp",
                                  "-limitcycles", "100000"},
                                 {"XDG_CONFIG_HOME=" + config});
    // A run bounded by -limitcycles is expected to end with status 1, not 0.
    EXPECT_EQ(r.status, 1) << r.out;
    std::string saved = okra_test::read_file(config + "/okra/okrarc");
    EXPECT_NE(saved.find("[C64]"), std::string::npos) << saved;
    // The switch that asks for saving is itself a setting, so it is saved too.
    EXPECT_NE(saved.find("SaveResourcesOnExit=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Speed=50"), std::string::npos) << saved;
}

TEST(UiSettings, WithoutSaveresNothingIsWritten)
{
    std::string config = okra_test::make_temp_dir("cfg");
    auto r = okra_test::run_okra({"-console", "-default", "-speed", "50", "-warp", "-limitcycles",
                                  "100000"},
                                 {"XDG_CONFIG_HOME=" + config});
    // Same run as above without -saveres, so the status stays 1 and only the file is absent.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(okra_test::file_exists(config + "/okra/okrarc"));
}
