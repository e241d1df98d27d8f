// The mouse core and the mouse devices: host motion, the stepped emulated
// position, the lines and pots each mouse shows, the host buttons and the
// snapshot modules.
#include <atomic>
#include <string>
#include <thread>

#include "c64/cpu/maincpu.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse.h"
#include "ports/joyport/mouse_internal.h"
#include "ports_fixture.h"
#include "support/test_support.h"

namespace {

tick_t fake_ticks = 0;
tick_t fake_now(void)
{
    return fake_ticks;
}

struct MouseTest : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        mouse_tick_now = fake_now;
        fake_ticks = 1000;
        // The pointer where a fresh program has it: a reset keeps the host
        // position, and an earlier test may have left it at a clamp.
        mouse_core.host_x = mouse_core.host_y = 0;
        mouse_init();
        mouse_core.acc_x = mouse_core.acc_y = 0.0f;  // left over by an earlier test
        for (int port = 0; port < 2; ++port) {
            ASSERT_EQ(joyport_set_device(port, JOYPORT_ID_NONE), 0);
        }
        ASSERT_EQ(set("Mouse", 1), 0);
    }
    void TearDown() override
    {
        for (int port = 0; port < 2; ++port) {
            joyport_set_device(port, JOYPORT_ID_NONE);
        }
        set("Mouse", 0);
        mouse_1351_buttons = 0;
        quadrature_buttons = 0;
        neos_buttons = 0;
        mouse_tick_now = tick_now;
        PortsFixture::TearDown();
    }
    // Host motion at `ticks`, then a poll at the same host time.
    // Host, target and emulated position at (x, y), nothing left to plan.
    void place(uint16_t x, uint16_t y)
    {
        fake_ticks += 100;
        mouse_host_moved(0, 0);
        mouse_poll();
        mouse_core.host_x = mouse_core.target_x = x;
        mouse_core.host_y = mouse_core.target_y = y;
        mouse_core.emu_x = x;
        mouse_core.emu_y = y;
        mouse_core.processed_time = mouse_core.latest_motion_time;
    }
    void move(float dx, float dy, tick_t ticks)
    {
        fake_ticks = ticks;
        mouse_host_moved(dx, dy);
        mouse_poll();
    }
    uint16_t emu_x()
    {
        uint16_t x = 0, y = 0;
        mouse_get_position(&x, &y);
        return x;
    }
    uint16_t emu_y()
    {
        uint16_t x = 0, y = 0;
        mouse_get_position(&x, &y);
        return y;
    }
    uint16_t host_x()
    {
        uint16_t x = 0, y = 0;
        mouse_get_host_position(&x, &y);
        return x;
    }
    uint16_t host_y()
    {
        uint16_t x = 0, y = 0;
        mouse_get_host_position(&x, &y);
        return y;
    }
};

TEST_F(MouseTest, OnePollTakesAtMost63UnitsKeepingTheDirection)
{
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    uint16_t x0 = host_x(), y0 = host_y();
    move(200, 50, 2000);
    EXPECT_EQ((uint16_t)(host_x() - x0), 63);
    EXPECT_EQ((int16_t)(host_y() - y0), -15) << "-50 scaled by 63/200, truncated";
    EXPECT_FLOAT_EQ(mouse_core.acc_x, 0.0f);
    EXPECT_FLOAT_EQ(mouse_core.acc_y, -0.75f);
    EXPECT_EQ(emu_x(), host_x()) << "the first poll after enabling takes the host position";
    EXPECT_EQ(emu_y(), host_y());
}

TEST_F(MouseTest, StepsAreSpreadOverTheMotionTimeAboveTheMinimumInterval)
{
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    move(0, 0, 2000);  // first poll: processed from here on
    uint16_t x0 = emu_x(), y0 = emu_y();
    // 4060 ticks are 4000 cycles: 40 units in x give 100, 10 in y 400,
    // both raised to keep the 317-cycle minimum.
    move(40, -10, 6060);
    EXPECT_EQ(mouse_core.min_interval, 317);
    EXPECT_EQ(mouse_core.interval_x, 317u);
    EXPECT_EQ(mouse_core.interval_y, 1268u);
    EXPECT_EQ(mouse_get_step_direction_x(), 1);
    EXPECT_EQ(mouse_get_step_direction_y(), -1) << "the emulated y grows";
    EXPECT_EQ(emu_x(), x0) << "the first steps fall due at the planning clock";
    for (int i = 0; i < 3; ++i) {
        mouse_poll();
        EXPECT_EQ(emu_x(), (uint16_t)(x0 + 1)) << "a still pointer and clock change nothing more";
    }
    run(317 * 10 + 1);
    mouse_poll();
    EXPECT_EQ((uint16_t)(emu_x() - x0), 11);
    EXPECT_EQ((uint16_t)(emu_y() - y0), 3);
    run(1268 * 10);
    mouse_poll();
    EXPECT_EQ((uint16_t)(emu_x() - x0), 40);
    EXPECT_EQ((uint16_t)(emu_y() - y0), 10);

    move(5, 0, 8000);
    EXPECT_EQ(mouse_core.interval_y, 317u) << "an axis at rest keeps the minimum";
    EXPECT_EQ(mouse_get_step_direction_y(), 0);
}

TEST_F(MouseTest, ProportionalPotsWrapEvery128Units)
{
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    for (float dx : {63.0f, 63.0f, 4.0f}) {
        move(dx, 0, fake_ticks + 100);
    }
    mouse_reset_positions();
    EXPECT_EQ(emu_x() & 0xff, (host_x()) & 0xff);
    joyport_set_pot_select(1);
    EXPECT_EQ(joyport_read_potx(), 64 + ((mouse_core.emu_x) & 127));
    uint16_t x = emu_x();
    EXPECT_EQ((x & 127) + 64, joyport_read_potx());
    struct Case {
        int32_t emu;
        uint8_t pot;
    };
    const Case cases[] = {{130, 66}, {0, 64}, {127, 191}, {-1, 191}, {128, 64}};
    for (const Case &c : cases) {
        mouse_core.emu_x = c.emu;
        mouse_core.emu_y = c.emu;
        EXPECT_EQ(joyport_read_potx(), c.pot) << c.emu;
        EXPECT_EQ(joyport_read_poty(), c.pot) << c.emu;
    }
}

// The host buttons of each mouse type on the lines of control port 1.
TEST_F(MouseTest, ButtonsReachTheLinesOfTheActiveType)
{
    struct Case {
        int id;
        void (*button)(int);
        uint8_t lines;  // the lines the button pulls low
    };
    const Case cases[] = {
        {3, mouse_button_left, 0xef},  {3, mouse_button_right, 0xfe},
        {3, mouse_button_middle, 0xff}, {9, mouse_button_middle, 0xfd},
        {8, mouse_button_left, 0xef},  {5, mouse_button_left, 0xef},
        {6, mouse_button_right, 0xff}, {7, mouse_button_left, 0xef},
        {4, mouse_button_left, 0xe0},  {10, mouse_button_left, 0xfb},
        {10, mouse_button_right, 0xf7}, {42, mouse_button_left, 0xf7},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(joyport_set_device(0, c.id), 0) << c.id;
        uint8_t idle = joyport_read_digital(0);
        c.button(1);
        EXPECT_EQ(joyport_read_digital(0), (uint8_t)(idle & c.lines)) << c.id;
        c.button(0);
        EXPECT_EQ(joyport_read_digital(0), idle) << c.id;
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
}

TEST_F(MouseTest, MicromysWheelNotchesPulseLineTwo)
{
    ASSERT_EQ(joyport_set_device(0, 9), 0);
    mouse_button_up(1);
    mouse_button_up(1);
    // Sampled every 1024 cycles: low, high, low, high, then high for good.
    std::string trace;
    char last = 0;
    for (uint64_t t = 0; t < 5 * 50176; t += 1024) {
        char c = (joyport_read_digital(0) & 0x04) ? 'H' : 'L';
        if (c != last) {
            trace += c;
            last = c;
        }
        run(1024);
    }
    EXPECT_EQ(trace, "LHLH");
    // A notch down pulls the right line.
    mouse_button_down(1);
    EXPECT_EQ(joyport_read_digital(0), 0xf7);
    run(50176);
    EXPECT_EQ(joyport_read_digital(0), 0xff);
}

TEST_F(MouseTest, NeosReturnsNibblesOfTheHalfMotionAndResumesAfterTheTimeout)
{
    mouse_set_clock_rate(985248);
    ASSERT_EQ(joyport_set_device(0, 4), 0);
    uint8_t strobe = 0x00;
    auto edge = [&]() {
        strobe ^= 0x10;
        joyport_store_digital(0, strobe, 0x10);
    };
    // Strobe low and still past the timeout: phase 0, whatever came before.
    joyport_store_digital(0, strobe, 0x10);
    run(300);
    joyport_read_digital(0);
    // Left 40 host pixels (dx +20) and up 6 (dy +3), in half pixels; the
    // fourth edge (falling, phase 3 to 0) latches them.
    move(-40, -6, 2000);
    for (int i = 0; i < 4; ++i) {
        edge();
    }
    uint8_t got[4];
    for (int i = 0; i < 4; ++i) {
        got[i] = joyport_read_digital(0) & 0x0f;
        edge();
    }
    EXPECT_EQ(got[0], 0x1);
    EXPECT_EQ(got[1], 0x4);
    EXPECT_EQ(got[2], 0x0);
    EXPECT_EQ(got[3], 0x3);
    // Interrupted after one edge: a strobe still for longer than 196 cycles
    // returns to phase 0 with fresh deltas (30 half pixels left).
    move(-60, 0, 3000);
    edge();
    run(196);
    EXPECT_EQ(joyport_read_digital(0) & 0x0f, 0x0) << "low nibble of the old dx 0";
    run(1);
    EXPECT_EQ(joyport_read_digital(0) & 0x0f, 0x1) << "high nibble of dx $1e";
    edge();  // falling: no match for phase 0
    EXPECT_EQ(joyport_read_digital(0) & 0x0f, 0x1);
    edge();
    EXPECT_EQ(joyport_read_digital(0) & 0x0f, 0xe);
    neos_right_button = 1;
    joyport_set_pot_select(1);
    EXPECT_EQ(joyport_read_potx(), 0xff);
    neos_right_button = 0;
    EXPECT_EQ(joyport_read_potx(), 0x00);
}

TEST_F(MouseTest, QuadratureMiceCycleTheirGrayCodes)
{
    struct Case {
        int id;
        const char *x_lines;  // lines 0-3 after each 2 units right
    };
    // Amiga: x on lines 1 and 3 (0, 1, 5, 4 shifted); ST: x on lines 0 and 1.
    const Case cases[] = {{5, "2 10 8 0 2"}, {7, "2 3 1 0 2"}};
    for (const Case &c : cases) {
        ASSERT_EQ(joyport_set_device(0, c.id), 0);
        std::string seen;
        for (int step = 2; step <= 10; step += 2) {
            place((uint16_t)step, 6);  // y phase 3: the y lines at rest
            uint8_t v = joyport_read_digital(0);
            EXPECT_EQ(v & 0xf0, 0xf0);
            if (!seen.empty()) {
                seen += ' ';
            }
            seen += std::to_string(v & 0x0f);
        }
        EXPECT_EQ(seen, c.x_lines) << c.id;
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
}

TEST_F(MouseTest, MouseOffReleasesAllLinesButTheSmartMouseClock)
{
    const int ids[] = {3, 9, 4, 5, 6, 7};
    mouse_1351_buttons = 0x10;
    quadrature_buttons = 0x10;
    neos_buttons = 0x10;
    ASSERT_EQ(set("Mouse", 0), 0);
    for (int id : ids) {
        ASSERT_EQ(joyport_set_device(0, id), 0);
        EXPECT_EQ(joyport_read_digital(0), 0xff) << id;
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
    ASSERT_EQ(joyport_set_device(0, 8), 0);
    EXPECT_EQ(joyport_read_digital(0), 0xef) << "the SmartMouse is not gated";
}

// The SmartMouse's clock chip: write RAM byte 5 and read it back over lines
// 1 (clock), 2 (data) and 3 (chip enable, low active).
TEST_F(MouseTest, SmartMouseClockChipKeepsRamOverTheLines)
{
    ASSERT_EQ(joyport_set_device(0, 8), 0);
    auto lines = [](int ce, int clk, int data) {
        joyport_store_digital(0, (uint8_t)((ce ? 0 : 8) | (clk << 1) | (data << 2)), 0x0e);
    };
    auto send = [&](uint8_t byte) {
        for (int b = 0; b < 8; ++b) {
            int bit = (byte >> b) & 1;
            lines(1, 0, bit);
            lines(1, 1, bit);
        }
    };
    auto transfer = [&](uint8_t cmd, int value) {
        lines(0, 0, 0);
        lines(1, 0, 0);
        send(cmd);
        int got = 0;
        if (value >= 0) {
            send((uint8_t)value);
        } else {
            for (int b = 0; b < 8; ++b) {
                lines(1, 0, 1);  // falling edge: the next bit
                got |= ((joyport_read_digital(0) >> 2) & 1) << b;
                lines(1, 1, 1);
            }
        }
        lines(0, 0, 0);
        return got;
    };
    transfer(0x8e, 0x00);           // write protect off
    transfer(0xc0 | (5 << 1), 0xa5);  // RAM 5 := $A5
    EXPECT_EQ(transfer(0xc1 | (5 << 1), -1), 0xa5);
    transfer(0xc0 | (6 << 1), 0x3c);
    EXPECT_EQ(transfer(0xc1 | (6 << 1), -1), 0x3c);
    EXPECT_EQ(transfer(0xc1 | (5 << 1), -1), 0xa5);
}

TEST_F(MouseTest, KoalaPadPotsGrowTowardTheLowerRight)
{
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_KOALAPAD), 0);
    joyport_set_pot_select(1);
    uint8_t x0 = joyport_read_potx(), y0 = joyport_read_poty();
    move(10, 0, 2000);
    EXPECT_EQ(joyport_read_potx(), (uint8_t)(x0 + 5)) << "two host pixels a step";
    move(0, -60, 3000);  // up: off the clamp at the bottom
    EXPECT_EQ(joyport_read_poty(), (uint8_t)(y0 - 30));
    move(0, 20, 4000);
    EXPECT_EQ(joyport_read_poty(), (uint8_t)(y0 - 20));
    ASSERT_EQ(set("Mouse", 0), 0);
    EXPECT_EQ(joyport_read_potx(), 0xff);
    EXPECT_EQ(joyport_read_digital(0), 0xff);
}

// Counter steps: a rising edge of line 2 with line 1 low steps it, a rising
// edge of line 1 with line 2 low resets it; step 1 latches, 2..8 give Y bits
// 1..7 and 9..15 X bits 1..7 (inverted half pixels), on line 0 (low = 1).
TEST_F(MouseTest, PowerPadShiftsOutTheLatchedPosition)
{
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_POWERPAD), 0);
    EXPECT_EQ(mouse_get_type(), 10);
    place(0x0a4 * 2, 0x1c * 2);  // latched X $5B, Y $E3
    auto store = [](uint8_t v) { joyport_store_digital(0, v, 0x06); };
    store(0x02);  // line 1 rises: counter 0
    store(0x00);
    std::string bits;
    for (int step = 1; step <= 16; ++step) {
        store(0x04);  // line 2 rises
        store(0x00);
        bits += (joyport_read_digital(0) & 1) ? '0' : '1';
    }
    // Step 1 answers 0; Y $E3 bits 1..7 = 1,0,0,0,1,1,1; X $5B = 1,0,1,1,0,1,0.
    EXPECT_EQ(bits, "0" "1000111" "1011010" "0");
    store(0x02);
    store(0x00);
    store(0x04);
    EXPECT_EQ(joyport_read_digital(0) & 1, 1) << "reset, then step 1 again";
    joyport_powerup();
}

// Motion and buttons from another thread while the emulation side polls:
// no motion is lost while each poll takes less than its limit.
TEST_F(MouseTest, HostMotionFromAnotherThreadIsNeverSeenHalfDone)
{
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    move(0, 0, 2000);
    uint16_t x0 = host_x();
    std::atomic<int> sent{0};
    std::atomic<int> polled{0};
    std::thread ui([&] {
        for (int i = 0; i < 2000; ++i) {
            while (i - polled.load() >= 32) {
                std::this_thread::yield();  // stay within one poll's 63 units
            }
            mouse_host_moved(1.0f, 0.0f);
            mouse_button_left(i & 1);
            sent.store(i + 1);
        }
    });
    while (polled.load() < 2000) {
        int now = sent.load();
        mouse_poll();
        (void)joyport_read_digital(0);
        polled.store(now);
    }
    ui.join();
    mouse_poll();
    EXPECT_EQ((uint16_t)(host_x() - x0), 2000);
    mouse_button_left(0);
}

TEST_F(MouseTest, SavedClocksComeBackNearTheRestoredClock)
{
    const uint64_t span = uint64_t(1) << 32;
    struct Case {
        uint32_t low;
        uint64_t now;
        uint64_t clock;
    };
    const Case cases[] = {
        {100, 5 * span + 50, 5 * span + 100},
        {0xffffff00u, 5 * span + 50, 4 * span + 0xffffff00u},
        {50, 5 * span + 0xffffff00u, 6 * span + 50},
        {7, 3, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mouse_extend_clock(c.low, c.now), c.clock) << c.low;
    }
}

// Each device's module round trip, and the refusals that leave the state.
TEST_F(MouseTest, SnapshotModulesRoundTripAndRefuseBadOrNewer)
{
    const int ids[] = {3, 9, 8, 4, 5, 6, 7, JOYPORT_ID_PADDLES, JOYPORT_ID_KOALAPAD,
                       JOYPORT_ID_POWERPAD};
    for (int id : ids) {
        SCOPED_TRACE(id);
        ASSERT_EQ(joyport_set_device(0, id), 0);
        move(0, 0, 2000);
        move(30, -20, 4000);
        run(1000);
        mouse_poll();
        int32_t ex = mouse_core.emu_x, ey = mouse_core.emu_y;
        uint64_t nx = mouse_core.next_x;
        std::string file = dir + "/mouse.vsf";
        ASSERT_EQ(okra_test::write_snapshot(file, [](snapshot_t *s) {
                      return joyport_snapshot_write_port(s, 0);
                  }),
                  0);
        mouse_core.emu_x = 7;
        mouse_core.emu_y = 9;
        mouse_core.next_x = 0;
        ASSERT_EQ(okra_test::read_snapshot(file, [](snapshot_t *s) {
                      return joyport_snapshot_read_port(s, 0);
                  }),
                  0);
        EXPECT_EQ(joyport_get_device(0), id);
        if (id != JOYPORT_ID_POWERPAD) {
            EXPECT_EQ(mouse_core.emu_x, ex);
            EXPECT_EQ(mouse_core.emu_y, ey);
            EXPECT_EQ(mouse_core.next_x, nx);
        }
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
}

// A module whose bytes the step loops cannot run with, or a newer one.
TEST_F(MouseTest, SnapshotRefusesSpinningStepsAndNewerModules)
{
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    struct Case {
        const char *what;
        uint8_t major, minor;
        int32_t dir_x;
        uint32_t interval_x;
        int error;
    };
    const Case cases[] = {
        {"newer", 1, 1, 1, 317, SNAPSHOT_MODULE_HIGHER_VERSION},
        {"direction 2", 1, 0, 2, 317, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"direction 0 off target", 1, 0, 0, 317, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"interval 0 off target", 1, 0, 1, 0, SNAPSHOT_MODULE_INCOMPATIBLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = dir + "/bad.vsf";
        static const Case *cur;
        cur = &c;
        ASSERT_EQ(okra_test::write_snapshot(file, [](snapshot_t *s) {
                      snapshot_module_t *j = snapshot_module_create(s, "JOYPORT0", 0, 0);
                      snapshot_module_write_byte(j, 3);
                      snapshot_module_close(j);
                      snapshot_module_t *m =
                          snapshot_module_create(s, "MOUSE_1351", cur->major, cur->minor);
                      snapshot_module_write_word(m, 10);   // target x
                      snapshot_module_write_word(m, 0);
                      snapshot_module_write_dword(m, 0);   // emulated x off target
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, (uint32_t)cur->dir_x);
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, 317);
                      snapshot_module_write_dword(m, 5);
                      snapshot_module_write_double(m, 0.985248);
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, 0);
                      snapshot_module_write_dword(m, cur->interval_x);
                      snapshot_module_write_dword(m, 317);
                      snapshot_module_write_byte(m, 0);
                      return snapshot_module_close(m);
                  }),
                  0);
        mouse_core.emu_x = 77;
        mouse_core.target_x = 77;
        snapshot_set_error(0);
        EXPECT_EQ(okra_test::read_snapshot(file, [](snapshot_t *s) {
                      return joyport_snapshot_read_port(s, 0);
                  }),
                  -1);
        EXPECT_EQ(snapshot_get_error(), c.error);
        EXPECT_EQ(mouse_core.emu_x, 77) << "nothing applied";
        EXPECT_EQ(mouse_core.target_x, 77);
    }
}

}  // namespace
