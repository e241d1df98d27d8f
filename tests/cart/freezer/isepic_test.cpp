// The ISEPIC's settings in-process: the values network play forces.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "cart/freezer/isepic.h"
#include "framework/settings/resources.h"

namespace {

// 0 when the values forced for network play are the switch on, the cartridge
// off and no write-back.
int forced_values(void)
{
    resources_set_event_safe();
    int on = -1;
    int enabled = -1;
    int write = -1;
    resources_get_int("IsepicSwitch", &on);
    resources_get_int("IsepicCartridgeEnabled", &enabled);
    resources_get_int("IsepicImageWrite", &write);
    return on == 1 && enabled == 0 && write == 0 ? 0 : 1;
}

// The values network play forces: the switch on, the cartridge off and no
// image write-back. They are set in a child process, which leaves this one's
// settings alone.
TEST(Isepic, NetworkPlayForcesTheSwitchOn)
{
    if (!resources_exists("IsepicCartridgeEnabled")) {
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        ASSERT_EQ(isepic_resources_init(), 0);
    }
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(forced_values()), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
