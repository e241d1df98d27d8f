// Joystick adapters and pads: MultiJoy, Spaceballs, the SNES pads and the
// Protopad, read back through the port lines for given joystick values.
#include <string>

#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports_fixture.h"
#include "support/test_support.h"

namespace {

// Plugs adapters and pads into ten joystick ports, feeds them joystick values and checks what the
// port lines read back. The fixture adds ports 4 to 9 to those of its base, because an adapter's
// own joysticks sit on higher port indexes. A test sets the device, calls hold() to latch a value,
// then stores select, latch or clock lines and reads the result. The lines are active low, so a
// pressed bit reads as 0. The last test writes forged snapshot modules and expects the reader to
// refuse them.
struct AdapterTest : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        // The rest of the eight adapter ports, for the adapters that use them.
        for (int port = 4; port < 10; ++port) {
            // The port entry is given a pointer into this string, so the names live in the fixture
            // and last as long as the registration. Port 4 becomes "Joystick adapter port 3".
            names[port] = "Joystick adapter port " + std::to_string(port - 1);
            joyport_port_t p{names[port].c_str(), 0, 0, 0, 1, 0, 0};
            ASSERT_EQ(joyport_port_register(port, &p), 0);
        }
    }
    void TearDown() override
    {
        // Devices come off all ten ports before ports 4 to 9 are registered again with a zeroed
        // entry, which no longer refers to the fixture's names.
        for (int port = 0; port < 10; ++port) {
            joyport_set_device(port, JOYPORT_ID_NONE);
        }
        for (int port = 4; port < 10; ++port) {
            joyport_port_t none{};
            joyport_port_register(port, &none);
        }
        PortsFixture::TearDown();
    }
    // Joystick values latch within a frame.
    void hold(int port, uint16_t value)
    {
        // The value replaces the whole earlier one, so buttons left out of it are released. A PAL
        // C64 frame has 312 lines of 63 cycles, 19656 in all, and one cycle more gets past it.
        joystick_set_value_absolute(port, value);
        run(19657);
    }
    std::string names[10];
};

TEST_F(AdapterTest, MultiJoyHalvesComeAndGoTogetherAndSelectAPort)
{
    // Only id 34 is set here; its partner, id 35, appears in the other control port by itself,
    // whichever of the two ports 34 goes into.
    ASSERT_EQ(joyport_set_device(1, 34), 0);
    EXPECT_EQ(joyport_get_device(0), 35) << "the Logic half joins in control port 1";
    EXPECT_EQ(joystick_adapter_get_id(), 6);
    ASSERT_EQ(joyport_set_device(7, JOYPORT_ID_JOYSTICK), 0);
    hold(7, 0x11);
    // Selection 5 is added to the first adapter port, 2, which gives 7. The held 0x11 then reads
    // as 0xff - 0x11 = 0xee. Selection 4 leads to port 6, where nothing is plugged in, so all
    // lines stay high.
    joyport_store_digital(0, 5, 0x07);   // joystick 6 of 8: adapter port index 7
    EXPECT_EQ(joyport_read_digital(1), 0xee);
    joyport_store_digital(0, 4, 0x07);
    EXPECT_EQ(joyport_read_digital(1), 0xff);
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    EXPECT_EQ(joyport_get_device(1), JOYPORT_ID_NONE) << "removing either half removes both";
    EXPECT_EQ(joystick_adapter_get_id(), 0);
    ASSERT_EQ(joyport_set_device(0, 34), 0);
    EXPECT_EQ(joyport_get_device(1), 35);
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    EXPECT_EQ(joyport_get_device(1), JOYPORT_ID_NONE);
}

TEST_F(AdapterTest, SpaceballsReadsNothingUntilTheUserPortSelects)
{
    ASSERT_EQ(joyport_set_device(0, 32), 0);
    EXPECT_EQ(joystick_adapter_get_id(), 5);
    ASSERT_EQ(joyport_set_device(2, JOYPORT_ID_JOYSTICK), 0);
    // Were this joystick selected, its fire bit would read as 0xef, so the 0xff below shows that
    // it is not.
    hold(2, 0x10);
    EXPECT_EQ(joyport_read_digital(0), 0xff) << "select byte $FF";
}

// Twelve clock pulses after the latch walk B, Y, Select, Start, Up, Down,
// Left, Right, A, X and the bumpers; the counter stops at 16.
TEST_F(AdapterTest, SnesPadsShiftOutTheButtonsInOrder)
{
    // Both pads must give the same button order; they differ in the line that carries the data, in
    // the value after the last bit and in the port the buttons come from.
    struct Case {
        int id;
        int pad_port;   // where the pressed buttons are held
        uint8_t pressed, released, end;  // the line value of a pressed bit, at 16
        const char *seen;  // P pressed, . released, E the end value
    };
    // B, Start and the right bumper held; Trapthem's end value is its pressed one.
    const Case cases[] = {{31, 3, 0xfd, 0xff, 0xf8, "P..P.......P....EEE"},
                          {30, 0, 0xfb, 0xff, 0x00, "P..P.......P....PPP"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(joyport_set_device(0, c.id), 0);
        // Device 31 takes its buttons from a joystick in port 3, while device 30 uses the value
        // held on its own port.
        if (c.id == 31) {
            ASSERT_EQ(joyport_set_device(c.pad_port, JOYPORT_ID_JOYSTICK), 0);
        }
        // 0x0020 is B, 0x0800 Start and 0x0200 the right bumper.
        hold(c.pad_port, 0x0a20);
        auto store = [](uint8_t v) { joyport_store_digital(0, v, 0x18); };
        store(0x10);
        store(0x00);  // latch falls: counter 0
        std::string seen;
        // Each read comes before its pulse, so the first shows B at counter 0. Start follows at 3
        // and the right bumper at 11. Nineteen reads cover counters 0 to 15 once and then 16 three
        // times, which shows that the counter does not wrap.
        for (int pulse = 0; pulse <= 18; ++pulse) {
            uint8_t v = joyport_read_digital(0);
            // The pressed value is compared first, so a pad that ends on that value shows P there,
            // not E.
            seen += v == c.pressed ? 'P' : v == c.released ? '.' : v == c.end ? 'E' : '?';
            store(0x08);
            store(0x00);
        }
        EXPECT_EQ(seen, c.seen);
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_NONE), 0);
    }
}

TEST_F(AdapterTest, ProtopadNativeModeWalksTheButtonGroups)
{
    ASSERT_EQ(joyport_set_device(1, 36), 0);
    // The bits are 0x01 + 0x08 + 0x10, so compatible mode reads 0xff - 0x19 = 0xe6.
    hold(1, 0x0019);  // Up, Right, A
    EXPECT_EQ(joyport_read_digital(1), 0xe6) << "compatible: up, right and fire";
    joyport_store_digital(1, 0x00, 0x1f);   // lines 0-4 low: native mode (whatever was stored before)
    std::string groups;
    uint8_t line3 = 0;
    for (int step = 0; step <= 5; ++step) {
        groups += std::to_string(joyport_read_digital(1)) + " ";
        line3 ^= 0x08;
        joyport_store_digital(1, line3, 0x18);
    }
    // 0: $F8; 1: Right, A, B -> lines 0, 1; 2: Up; 3, 4: none; 5: 255.
    EXPECT_EQ(groups, "248 252 254 255 255 255 ");
    joyport_store_digital(1, 0x10, 0x18);
    EXPECT_EQ(joyport_read_digital(1), 0xe6) << "line 4 high: compatible again";
    hold(1, 0x0020);
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_potx(), 0x00) << "B pulls pot X";
    EXPECT_EQ(joyport_read_poty(), 0xff);
}

TEST_F(AdapterTest, ProtopadSelectAndStartToggleUpAndPermanentFire)
{
    ASSERT_EQ(joyport_set_device(1, 36), 0);
    // Select is already released when up is pressed on the next line, so the suppression has to
    // outlast the button.
    hold(1, 0x0400);  // Select: suppress up
    hold(1, 0x0001);
    EXPECT_EQ(joyport_read_digital(1), 0xff) << "up suppressed";
    hold(1, 0x0800);  // Start: permanent fire, blinking
    hold(1, 0x0000);
    std::string blink;
    // 985248 is the PAL C64 clock rate, so the four samples are a quarter of a second apart. The
    // phase of the blinking is left open: both levels just have to turn up.
    for (int i = 0; i < 4; ++i) {
        blink += (joyport_read_digital(1) & 0x10) ? 'H' : 'L';
        run(985248 / 4);
    }
    EXPECT_TRUE(blink.find('H') != std::string::npos && blink.find('L') != std::string::npos)
        << blink;
}

TEST_F(AdapterTest, SnapshotsRefuseCountersPastTheirEnd)
{
    struct Case {
        int port, id;
        const char *module;
        uint8_t major, minor;
        uint8_t bytes[6];
        int count;
    };
    // Each row spoils one thing. MultiJoy selects 0 to 7, so 8 is refused; the SNES counters end
    // at 16, so 17 and 200 are; the Protopad step ends at 5, so 6 is. The last row has acceptable
    // bytes but a minor version of 1.
    const Case cases[] = {
        {0, 34, "MULTIJOY", 0, 0, {8}, 1},
        {0, 31, "NINJASNESPAD", 0, 0, {17, 0, 0}, 3},
        {0, 30, "TRAPTHEMSNESPAD", 0, 1, {200, 0, 0}, 3},
        {1, 36, "PROTOPAD", 0, 0, {6, 0, 1, 0, 0, 0}, 6},
        {1, 36, "PROTOPAD", 0, 0, {0, 0, 1, 0, 0, 5}, 6},
        {1, 36, "PROTOPAD", 0, 1, {0, 0, 1, 0, 0, 0}, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_EQ(joyport_set_device(c.port, c.id), 0);
        std::string file = dir + "/pad.vsf";
        // The device's own snapshot has to load first, so that the later refusal comes from the
        // forged module and not from the setup.
        ASSERT_EQ(okra_test::write_snapshot(file, [&](snapshot_t *s) {
                      return joyport_snapshot_write_port(s, c.port);
                  }),
                  0);
        ASSERT_EQ(okra_test::read_snapshot(file, [&](snapshot_t *s) {
                      return joyport_snapshot_read_port(s, c.port);
                  }),
                  0)
            << "round trip";
        ASSERT_EQ(okra_test::write_snapshot(file, [&](snapshot_t *s) {
                      // The forged file names the device in JOYPORTn and puts the row's bytes into
                      // the device's module.
                      char name[16];
                      snprintf(name, sizeof name, "JOYPORT%d", c.port);
                      snapshot_module_t *j = snapshot_module_create(s, name, 0, 0);
                      snapshot_module_write_byte(j, (uint8_t)c.id);
                      snapshot_module_close(j);
                      snapshot_module_t *m = snapshot_module_create(s, c.module, c.major, c.minor);
                      snapshot_module_write_byte_array(m, c.bytes, (unsigned)c.count);
                      return snapshot_module_close(m);
                  }),
                  0);
        // Cleared so that a non-zero error afterwards belongs to this read.
        snapshot_set_error(0);
        EXPECT_EQ(okra_test::read_snapshot(file, [&](snapshot_t *s) {
                      return joyport_snapshot_read_port(s, c.port);
                  }),
                  -1);
        EXPECT_NE(snapshot_get_error(), 0);
        // MultiJoy in port 0 also fills port 1, so both are emptied before the next row.
        joyport_set_device(0, JOYPORT_ID_NONE);
        joyport_set_device(1, JOYPORT_ID_NONE);
    }
}

}  // namespace
