// Light pens and light guns: the button lines and pot Y for given host
// buttons, and where (and whether) the video chip is asked to latch.
#include <string>
#include <vector>

#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/lightpen.h"
#include "ports_fixture.h"
#include "support/test_support.h"

namespace {

// The light pen callbacks are plain functions without a context argument, so what they receive is
// kept at file scope. Both lists must be emptied before a check, or entries from an earlier update
// would count.
std::vector<std::pair<int, int>> asked;
std::vector<uint64_t> latched;

// Stands in for the video chip's timing: (50, 60) gives 1000 + 60 * 63 + 50 / 8 = 4786. Positions
// within the same 8 pixels share a clock, which is why the tests compare the recorded coordinates
// as well.
uint64_t fake_clock_for(int x, int y)
{
    asked.emplace_back(x, y);
    return (uint64_t)(1000 + y * 63 + x / 8);
}

void fake_trigger(uint64_t clk)
{
    latched.push_back(clk);
}

struct LightpenTest : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        // Must come before the registrations, because it drops callbacks that are already set.
        lightpen_init();
        ASSERT_EQ(lightpen_register_timing_callback(fake_clock_for, 0), 0);
        ASSERT_EQ(lightpen_register_trigger_callback(fake_trigger), 0);
        asked.clear();
        latched.clear();
    }
    void TearDown() override
    {
        joyport_set_device(0, JOYPORT_ID_NONE);
        PortsFixture::TearDown();
    }
};

TEST_F(LightpenTest, EachPenShowsItsButtonsAndTriggersWhereItShould)
{
    struct Case {
        int id;
        int x, y, buttons;   // pointer and host buttons (bit 0 left, bit 2 right)
        uint8_t lines;       // $DC01 (port 1) after the frame
        uint8_t pot_y;       // with the pot lines of port 1 selected
        int asked_x, asked_y;  // -1: no trigger
    };
    const Case cases[] = {
        {11, 50, 60, 1, 0xfe, 0xff, -1, -1},   // up trigger, left only: line 0
        {11, 50, 60, 4, 0xff, 0xff, 50, 60},   // right button triggers
        {12, 50, 60, 5, 0xfb, 0xff, 50, 60},
        {13, 5, 3, 4, 0xff, 0xff, -1, -1},     // Datel: (25, -2) is off the screen
        {13, 5, 10, 4, 0xff, 0xff, 25, 5},
        {14, 50, 60, 1, 0xff, 0x00, 80, 50},   // Magnum: pot Y, every frame
        {14, 50, 60, 0, 0xff, 0xff, 80, 50},
        {15, 50, 60, 1, 0xfb, 0xff, 70, 60},   // Stack rifle
        {16, 50, 60, 1, 0xfb, 0xff, 70, 60},   // Inkwell: left on line 2
        {16, 50, 60, 4, 0xff, 0x00, 70, 60},   // right on pot Y
        {16, -1, 60, 1, 0xfb, 0xff, -1, -1},   // outside: lines only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.buttons);
        ASSERT_EQ(joyport_set_device(0, c.id), 0);
        asked.clear();
        latched.clear();
        lightpen_update(0, c.x, c.y, c.buttons);
        EXPECT_EQ(joyport_read_digital(0), c.lines);
        joyport_set_pot_select(1);
        EXPECT_EQ(joyport_read_poty(), c.pot_y);
        // Without a trigger neither callback may run, while the lines and pot Y checked above
        // still have to follow the buttons.
        if (c.asked_x < 0) {
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(latched.empty());
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], std::make_pair(c.asked_x, c.asked_y));
            ASSERT_EQ(latched.size(), 1u);
            // The trigger has to receive the clock the timing callback returned, unchanged: (80,
            // 50) gives 1000 + 3150 + 10 = 4160.
            EXPECT_EQ(latched[0], (uint64_t)(1000 + c.asked_y * 63 + c.asked_x / 8));
        }
        // Moves the pointer outside and lets go of the buttons while the pen is still attached, so
        // the next case starts from rest.
        lightpen_update(0, -1, -1, 0);
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
    // Index 0 is accepted in SetUp; 2 is out of range and must be refused.
    EXPECT_EQ(lightpen_register_timing_callback(fake_clock_for, 2), -1);
}

TEST_F(LightpenTest, NoPenOrNoCallbackMeansNoTrigger)
{
    lightpen_update(0, 50, 60, 5);
    EXPECT_TRUE(asked.empty()) << "no pen attached";
    ASSERT_EQ(joyport_set_device(0, 16), 0);
    EXPECT_TRUE(lightpen_enabled());
    lightpen_init();
    lightpen_update(0, 50, 60, 5);
    EXPECT_TRUE(asked.empty()) << "callbacks cleared";
    EXPECT_EQ(joyport_read_digital(0), 0xff) << "the buttons wait for a working pen";
}

TEST_F(LightpenTest, SnapshotKeepsTheButtonsAndRefusesAForeignType)
{
    ASSERT_EQ(joyport_set_device(0, 12), 0);
    lightpen_update(0, 50, 60, 1);
    std::string file = dir + "/pen.vsf";
    ASSERT_EQ(okra_test::write_snapshot(file, [](snapshot_t *s) {
                  return joyport_snapshot_write_port(s, 0);
              }),
              0);
    // Released after saving, so the $fb read after loading can come from the snapshot alone.
    lightpen_update(0, 50, 60, 0);
    ASSERT_EQ(joyport_read_digital(0), 0xff);
    ASSERT_EQ(okra_test::read_snapshot(file, [](snapshot_t *s) {
                  return joyport_snapshot_read_port(s, 0);
              }),
              0);
    EXPECT_EQ(joyport_read_digital(0), 0xfb);

    for (uint8_t type : {uint8_t(0), uint8_t(6), uint8_t(255)}) {
        // Static, because the lambda below captures nothing and could not read the loop variable.
        static uint8_t bad_type;
        bad_type = type;
        ASSERT_EQ(okra_test::write_snapshot(file, [](snapshot_t *s) {
                      // The port module comes first and names device 12, the pen already attached,
                      // so the refusal has to come from the type byte in the pen's own module.
                      snapshot_module_t *j = snapshot_module_create(s, "JOYPORT0", 0, 0);
                      snapshot_module_write_byte(j, 12);
                      snapshot_module_close(j);
                      snapshot_module_t *m = snapshot_module_create(s, "LIGHTPEN", 0, 0);
                      snapshot_module_write_byte(m, 0);
                      snapshot_module_write_byte(m, bad_type);
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, 0);
                      return snapshot_module_close(m);
                  }),
                  0);
        EXPECT_EQ(okra_test::read_snapshot(file, [](snapshot_t *s) {
                      return joyport_snapshot_read_port(s, 0);
                  }),
                  -1)
            << (int)type;
        EXPECT_EQ(joyport_read_digital(0), 0xfb) << "unchanged";
    }
    // Pulled out and plugged in again, the pen holds no button.
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    ASSERT_EQ(joyport_set_device(0, 12), 0);
    EXPECT_EQ(joyport_read_digital(0), 0xff);
}

}  // namespace
