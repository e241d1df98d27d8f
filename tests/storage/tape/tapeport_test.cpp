// The tape port's device registry: selection, the option's values, the
// device list and the order of the enable calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "storage/tape/tapeport.h"

namespace {

// The enable and motor callbacks append here in call order, so a test can check both which calls
// came and their sequence. An entry is the device letter, the port index and the value: "a01" is
// device a, port 0, switched on.
std::vector<std::string> calls;

int enable_a(int port, int value)
{
    calls.push_back("a" + std::to_string(port) + std::to_string(value));
    return 0;
}

int enable_b(int port, int value)
{
    calls.push_back("b" + std::to_string(port) + std::to_string(value));
    return 0;
}

void motor_b(int port, int flag)
{
    calls.push_back("motor" + std::to_string(port) + std::to_string(flag));
}

// The descriptor starts zeroed, so a callback that isn't set here stays null. The caller adds what
// it needs, as SetUp does with set_motor.
tapeport_device_t device(const char *name, int kind, int ports, int (*enable)(int, int))
{
    tapeport_device_t d{};
    d.name = name;
    d.device_type = kind;
    d.machine_mask = TAPEPORT_MACHINE_ALL;
    d.port_mask = ports;
    d.enable = enable;
    return d;
}

class TapePort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // There is no teardown, and the registry outlives a fixture. This check keeps later tests
        // in the same process from initialising the resources again.
        if (!resources_exists("TapePort1Device")) {
            resources_init("C64");
            ASSERT_EQ(tapeport_resources_init(1), 0);
        }
        // Drops whatever the previous test left selected on port 0 before the devices are
        // registered again.
        tapeport_set_device(0, 0);
        tapeport_device_t a = device("Alpha deck", TAPEPORT_DEVICE_TYPE_TAPE, TAPEPORT_PORT_ALL_MASK, enable_a);
        tapeport_device_t b = device("Beta clock", TAPEPORT_DEVICE_TYPE_RTC, TAPEPORT_PORT_ALL_MASK, enable_b);
        b.set_motor = motor_b;
        // The mask names only the first port, so id 6 can be selected on index 0 but is refused on
        // index 1.
        tapeport_device_t c = device("Cart", TAPEPORT_DEVICE_TYPE_STORAGE, TAPEPORT_PORT_1_MASK, nullptr);
        ASSERT_EQ(tapeport_device_register(1, &a), 0);
        ASSERT_EQ(tapeport_device_register(2, &b), 0);
        ASSERT_EQ(tapeport_device_register(6, &c), 0);
        // An empty descriptor has a null name. Id 5 has to count as unregistered, which
        // SelectionErrors relies on.
        tapeport_device_t none{};
        tapeport_device_register(5, &none);
        // Cleared last, so enable calls caused by the deselection above don't show up in a test's
        // log.
        calls.clear();
    }
};

TEST_F(TapePort, RegistrationRefusesIdsOutsideTheTable)
{
    tapeport_device_t d = device("X", 1, 1, nullptr);
    EXPECT_EQ(tapeport_device_register(0, &d), -1);
    EXPECT_EQ(tapeport_device_register(8, &d), -1);
    EXPECT_EQ(tapeport_device_register(9, &d), -1);
}

TEST_F(TapePort, SwitchingDisablesTheOldDeviceBeforeEnablingTheNew)
{
    ASSERT_EQ(tapeport_set_device(0, 1), 0);
    ASSERT_EQ(tapeport_set_device(0, 1), 0);  // the same: no calls
    ASSERT_EQ(tapeport_set_device(0, 2), 0);
    // The first selection gives "a01", the repeated one nothing, and the third "a00" followed by
    // "b01".
    EXPECT_EQ(calls, (std::vector<std::string>{"a01", "a00", "b01"}));
    tapeport_set_motor(0, 1);
    tapeport_set_motor(1, 1);  // nothing on port 2
    EXPECT_EQ(calls.back(), "motor01");
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(TapePort, SelectionErrors)
{
    okra_test::LogCapture log;
    EXPECT_EQ(tapeport_set_device(0, 5), -1);
    EXPECT_EQ(tapeport_set_device(1, 6), -1);
    EXPECT_EQ(tapeport_set_device(0, 8), -1);
    // A refused selection leaves the port at 0, its state before the three attempts.
    EXPECT_EQ(tapeport_get_device(0), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Selected tapeport device 5 is not registered"), std::string::npos) << text;
    EXPECT_NE(text.find("Selected tapoport device 6 is not valid for port 1"), std::string::npos) << text;
}

TEST_F(TapePort, OptionTakesNamesAndNumbers)
{
    struct Case {
        const char *text;
        int result, device;
    } cases[] = {
        {"datasette", 0, 1}, {"1", 0, 1}, {"casette", 0, 1}, {"tape", 0, 1}, {"rtc", 0, 2},
        {"tapecart", 0, 6},  {"none", 0, 0}, {"", 0, 0},     {"1x", -1, 0}, {"Datasette", -1, 0},
        {"2", 0, 2},
    };
    for (const Case &c : cases) {
        // Without this reset a failing case would show the device of the case before it instead of
        // 0.
        tapeport_set_device(0, 0);
        EXPECT_EQ(tapeport_device_option(c.text, 0), c.result) << c.text;
        EXPECT_EQ(tapeport_get_device(0), c.device) << c.text;
    }
    EXPECT_EQ(tapeport_device_option(nullptr, 0), -1);
}

TEST_F(TapePort, DeviceListSortsByKindThenName)
{
    // The list ends at the entry with a null name. The names are copied into strings before the
    // list, which the caller owns, is freed.
    auto names = [](int port, int sort) {
        tapeport_device_list_t *list = tapeport_get_device_list(port, sort);
        std::vector<std::string> out;
        for (tapeport_device_list_t *p = list; p->name != nullptr; ++p) {
            out.push_back(p->name);
        }
        lib_free(list);
        return out;
    };
    EXPECT_EQ(names(0, 0), (std::vector<std::string>{"None", "Alpha deck", "Beta clock", "Cart"}));
    // Sorting puts the storage kind ahead of the clock, so "Cart" moves before "Beta clock". Index
    // 1 then lacks "Cart" because of its port mask.
    EXPECT_EQ(names(0, 1), (std::vector<std::string>{"None", "Alpha deck", "Cart", "Beta clock"}));
    EXPECT_EQ(names(1, 1), (std::vector<std::string>{"None", "Alpha deck", "Beta clock"}));
    EXPECT_STREQ(tapeport_get_device_kind_name(3), "Real-time clock");
    EXPECT_EQ(tapeport_get_device_kind_name(5), nullptr);
}

}  // namespace
