// The DS12C887 cartridge in-process (TZ=UTC, host clock pinned): its window
// at every base, the expansion-port record, the run mode and the write-back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/io/ds12c887rtc.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

class ClockCart : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        rtc_set_host_time(946734330);  // 2000-01-01 13:45:30
        if (!resources_exists("DS12C887RTC")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ds12c887rtc_resources_init(), 0);
        }
        char *p = rtc_get_file_path();
        file = p;
        lib_free(p);
        remove(file.c_str());
        resources_set_int("DS12C887RTCSave", 0);
        resources_set_int("DS12C887RTCRunMode", 1);
        ASSERT_EQ(resources_set_int("DS12C887RTCbase", 0xde00), 0);
    }
    void TearDown() override
    {
        resources_set_int("DS12C887RTC", 0);
        resources_set_int("DS12C887RTCSave", 0);
        rtc_set_host_time(0);
        remove(file.c_str());
    }
    static const export_t *record(void)
    {
        for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
            if (e->device->cart_id == -113) {
                return e->device;
            }
        }
        return nullptr;
    }
    std::string file;
};

TEST_F(ClockCart, WindowAtEveryBase)
{
    for (int base : {0xd500, 0xd600, 0xd700, 0xde00, 0xdf00}) {
        ASSERT_EQ(resources_set_int("DS12C887RTCbase", base), 0) << std::hex << base;
        ASSERT_EQ(resources_set_int("DS12C887RTC", 1), 0);
        uint16_t b = (uint16_t)base;
        c64io_store(b, 10);
        EXPECT_EQ(c64io_read(b + 1), 0x20) << std::hex << base;  // register A
        EXPECT_EQ(c64io_read(b), vicii_read_phi1()) << "the address register is not answered";
        c64io_store(b, 0x40);
        c64io_store(b + 1, 0x5a);
        EXPECT_EQ(c64io_read(b + 1), 0x5a);
        const export_t *e = record();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->io1 != nullptr, base == 0xde00) << std::hex << base;
        EXPECT_EQ(e->io2 != nullptr, base == 0xdf00) << std::hex << base;
        ASSERT_EQ(resources_set_int("DS12C887RTC", 0), 0);
        EXPECT_EQ(record(), nullptr);
    }
    // An invalid base is refused and leaves the cartridge off.
    ASSERT_EQ(resources_set_int("DS12C887RTC", 1), 0);
    EXPECT_EQ(resources_set_int("DS12C887RTCbase", 0xde80), -1);
    EXPECT_EQ(ds12c887rtc_cart_enabled(), 0);
}

// (A clock that starts stopped is seen in the program's tests: the flag that
// the program touched the clock stays set for the rest of a process.)
TEST_F(ClockCart, ATouchedClockIsCreatedRunningInTheHaltedRunMode)
{
    ASSERT_EQ(resources_set_int("DS12C887RTC", 1), 0);
    c64io_store(0xde00, 10);
    EXPECT_EQ(c64io_read(0xde01), 0x20);
    ASSERT_EQ(resources_set_int("DS12C887RTCRunMode", 0), 0);
    c64io_store(0xde00, 10);
    EXPECT_EQ(c64io_read(0xde01), 0x20);
    c64io_store(0xde00, 0);
    EXPECT_EQ(c64io_read(0xde01), 0x30);
    rtc_set_host_time(946734330 + 20);
    EXPECT_EQ(c64io_read(0xde01), 0x50);
}

// The monitor's peek of the data register is the read the program makes: a
// peek of register C hands its flags over and clears them. The address
// register reads nothing either way.
TEST_F(ClockCart, PeekReadsTheClockAsTheProgramDoes)
{
    ASSERT_EQ(resources_set_int("DS12C887RTC", 1), 0);
    c64io_store(0xde00, 12);
    c64io_read(0xde01);
    rtc_set_host_time(946734330 + 1);
    EXPECT_EQ(c64io_peek(0xde01), 0x90);  // the update-ended flag
    EXPECT_EQ(c64io_read(0xde01), 0x00);
    rtc_set_host_time(946734330 + 2);
    EXPECT_EQ(c64io_read(0xde01), 0x90);
    EXPECT_EQ(c64io_peek(0xde01), 0x00);
    EXPECT_EQ(c64io_peek(0xde00), 0x00);
    c64io_store(0xde00, 10);
    EXPECT_EQ(c64io_peek(0xde01), 0x20);  // register A
}

TEST_F(ClockCart, RunModeChangeWritesTheChangedClockBack)
{
    ASSERT_EQ(resources_set_int("DS12C887RTCSave", 1), 0);
    ASSERT_EQ(resources_set_int("DS12C887RTC", 1), 0);
    c64io_store(0xde00, 0x30);
    c64io_store(0xde01, 0x77);
    ASSERT_EQ(resources_set_int("DS12C887RTCRunMode", 0), 0);
    std::string text = okra_test::read_file(file);
    EXPECT_NE(text.find("(DS12C887)"), std::string::npos) << text;
    c64io_store(0xde00, 0x30);
    EXPECT_EQ(c64io_read(0xde01), 0x77);  // created again from the file
}

}  // namespace
