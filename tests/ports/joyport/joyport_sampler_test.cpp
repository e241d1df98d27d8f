// The control-port samplers over a fake sampler driver: the top bits of the
// sample on the lines, active low, and one owner at a time.
#include <string>

#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports_fixture.h"
#include "sound/sampler.h"
#include "support/test_support.h"

namespace {

// Tests the control-port samplers against a fake host driver whose callbacks share two variables.
// A test sets fake_sample to choose the next reading, and opened records the channel count the
// input was opened with, 0 meaning closed. The fixture registers the driver as device 0 and
// empties both ports before a test attaches anything, then detaches them again ahead of the base
// teardown.
uint8_t fake_sample = 128;
int opened = 0;

void fake_open(int channels)
{
    opened = channels;
}

void fake_close(void)
{
    opened = 0;
}

uint8_t fake_get(int channel)
{
    (void)channel;
    return fake_sample;
}

struct SamplerPortTest : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        ASSERT_EQ(sampler_resources_init(), 0);
        sampler_device_t fake{"fake input", fake_open, fake_close, fake_get,
                              nullptr, nullptr, nullptr, nullptr};
        sampler_device_register(&fake, 0);
        ASSERT_EQ(set("SamplerDevice", 0), 0);
        ASSERT_EQ(set("SamplerGain", 100), 0);
        for (int port = 0; port < 2; ++port) {
            ASSERT_EQ(joyport_set_device(port, JOYPORT_ID_NONE), 0);
        }
    }
    void TearDown() override
    {
        for (int port = 0; port < 2; ++port) {
            joyport_set_device(port, JOYPORT_ID_NONE);
        }
        PortsFixture::TearDown();
    }
};

TEST_F(SamplerPortTest, TopBitsOfTheSampleShowActiveLow)
{
    struct Case {
        int id;
        uint8_t sample;
        uint8_t lines;
    };
    const Case cases[] = {
        {18, 0xff, 0xfc}, {18, 0x00, 0xff}, {18, 0x80, 0xfd}, {18, 0x7f, 0xfe},
        {19, 0xff, 0xf0}, {19, 0x00, 0xff}, {19, 0xa5, 0xf5}, {19, 0x3c, 0xfc},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(joyport_set_device(1, c.id), 0);
        EXPECT_EQ(opened, 1) << "claimed for one channel";
        fake_sample = c.sample;
        EXPECT_EQ(read(0xdc00), c.lines) << c.id << " " << (int)c.sample;
        ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
        EXPECT_EQ(opened, 0) << "released";
    }
}

TEST_F(SamplerPortTest, OneSamplerOwnsTheHostInput)
{
    ASSERT_EQ(joyport_set_device(0, 18), 0);
    int result = 0;
    std::string out = okra_test::captured_stdout([&] { result = joyport_set_device(1, 19); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("uses same host input resource (host sampler (audio input device))"),
              std::string::npos)
        << out;
    fake_sample = 0xff;
    EXPECT_EQ(joyport_read_digital(0), 0xfc) << "the first keeps working";
    // The refused device must not stay half attached, so port 1 reads as empty with its lines
    // high.
    EXPECT_EQ(joyport_read_digital(1), 0xff);
}

TEST_F(SamplerPortTest, RefusedSamplerLeavesTheOtherHoldAlone)
{
    // a user-port sampler holds the input before the control-port one comes
    ASSERT_EQ(sampler_start(SAMPLER_OPEN_STEREO, "8bit userport stereo sampler"), 0);
    ASSERT_EQ(opened, 2);
    // The attach itself succeeds although the input is taken; only the printed message tells that
    // no sampling was started.
    std::string out = okra_test::captured_stdout([&] { ASSERT_EQ(joyport_set_device(1, 18), 0); });
    EXPECT_NE(out.find("Sampler system already in use by 8bit userport stereo sampler."),
              std::string::npos)
        << out;
    // Detaching must not stop an input this device never got, or opened would drop to 0 under the
    // user-port sampler.
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    EXPECT_EQ(opened, 2) << "the other device's input stays open";
    out = okra_test::captured_stdout([&] { EXPECT_EQ(sampler_start(SAMPLER_OPEN_MONO, "x"), -1); });
    EXPECT_NE(out.find("in use by 8bit userport stereo sampler."), std::string::npos) << out;
    sampler_stop();
    EXPECT_EQ(opened, 0);
}

}  // namespace
