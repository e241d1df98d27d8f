// Serial-bus devices on the IEC lines: a program-side model of the KERNAL's
// serial routines drives ATN, CLK and DATA through the bus handlers, and a
// recording device behind the device table shows what arrived.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/iec/iec.h"
#include "framework/core/log.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "storage/serial/iecdevice.h"
#include "serial_types.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"

namespace {

// The callbacks below write gets, puts, opens and closes to one shared log, so a test can compare
// the order of calls that traffic on the lines produced. Computer makes that traffic: command()
// sends bytes under ATN, send() and receive() move single bytes, and waiting advances its clock.
// The fixture joins the two by attaching the callbacks to units 8 and 9. A transfer has to keep
// the bus order: command, then release_atn() or turn_around(), then the data.
struct Recorder {
    std::vector<std::string> calls;
    std::string file = "HELLO";
    size_t pos = 0;
};
Recorder rec;

// Returns 0x40 together with the last byte, not after it: with HELLO the fifth call delivers O and
// moves pos to 5, which equals the size. Reads beyond that give 0 and 0x40 again.
int rec_get(struct vdrive_s *, uint8_t *data, unsigned int sa)
{
    rec.calls.push_back("get " + std::to_string(sa));
    *data = rec.pos < rec.file.size() ? (uint8_t)rec.file[rec.pos++] : 0;
    return rec.pos >= rec.file.size() ? 0x40 : 0;
}

int rec_put(struct vdrive_s *, uint8_t data, unsigned int sa)
{
    rec.calls.push_back("put " + std::to_string(sa) + " " + std::string(1, (char)data));
    return 0;
}

int rec_open(struct vdrive_s *, const uint8_t *name, unsigned int length, unsigned int sa,
             struct cbmdos_cmd_parse_plus_s *)
{
    rec.calls.push_back("open " + std::to_string(sa) + " "
                        + (name ? std::string((const char *)name, length) : "NULL"));
    rec.pos = 0;
    return 0;
}

int rec_close(struct vdrive_s *, unsigned int sa)
{
    rec.calls.push_back("close " + std::to_string(sa));
    return 0;
}

// Flush and listen leave no entry, so the expected lists in these tests hold only opens, closes,
// gets and puts.
void rec_flush(struct vdrive_s *, unsigned int) {}
void rec_listen(struct vdrive_s *, unsigned int) {}

// The computer's side: the lines it pulls, a clock in cycles, and the
// KERNAL's handshakes. Every poll reads the bus, which runs the devices.
struct Computer {
    uint64_t clock = 1000;
    bool atn = false, clk = false, data = false;

    // A pulled line is a cleared bit: ATN and CLK together give 0xff & ~0x08 & ~0x10 = 0xe7. The
    // three lines go out in one write, so changes made before one put() reach the bus at the same
    // clock value.
    void put()
    {
        uint8_t v = 0xff;
        v = atn ? (uint8_t)(v & ~0x08) : v;
        v = clk ? (uint8_t)(v & ~0x10) : v;
        v = data ? (uint8_t)(v & ~0x20) : v;
        iec_cpu_write(v, clock);
    }
    bool data_high() { return (iec_cpu_read(clock) & 0x80) != 0; }
    bool clk_high() { return (iec_cpu_read(clock) & 0x40) != 0; }
    void wait(unsigned int cycles)
    {
        for (unsigned int t = 0; t < cycles; t += 5) {
            clock += 5;
            iec_cpu_read(clock);
        }
    }
    // Tests f before moving the clock and once more at the full limit, so a condition that already
    // holds costs no cycles. With limit 1000 the checks fall at 0, 5 and so on up to 1000.
    template <class F>
    bool until(F f, unsigned int limit)
    {
        for (unsigned int t = 0; t < limit; t += 5) {
            if (f()) {
                return true;
            }
            clock += 5;
        }
        return f();
    }

    // One byte as talker; true when the listener acknowledged the frame.
    bool send(uint8_t byte, bool eoi = false)
    {
        clk = false;
        put();
        if (!until([&] { return data_high(); }, 10000)) {
            return false;
        }
        // For the last byte CLK stays released until the listener pulls DATA and lets go again;
        // pulling CLK at once would make it an ordinary byte.
        if (eoi) {
            EXPECT_TRUE(until([&] { return !data_high(); }, 1000)) << "no end-or-identify answer";
            until([&] { return data_high(); }, 1000);
        }
        clk = true;
        put();
        for (int n = 0; n < 8; ++n) {
            // Bits go out lowest first and a 0 bit pulls DATA: for 0x28 only n = 3 and n = 5 leave
            // it released. DATA is set while CLK is pulled and kept through the release.
            data = ((byte >> n) & 1) == 0;
            put();
            wait(20);
            clk = false;
            put();
            wait(20);
            clk = true;
            put();
        }
        // Bit 7 of 0x28 is 0 and leaves DATA pulled by the computer itself; without this release
        // the check below could take that for the listener's acknowledge.
        data = false;
        put();
        return until([&] { return !data_high(); }, 1000);
    }

    // Asserts ATN and sends the command bytes; the acknowledges of each.
    std::vector<bool> command(std::initializer_list<uint8_t> bytes)
    {
        atn = clk = true;
        data = false;
        put();
        EXPECT_TRUE(until([&] { return !data_high(); }, 1000)) << "device not present";
        wait(1000);  // the KERNAL's pause before the first command byte
        std::vector<bool> acks;
        for (uint8_t b : bytes) {
            acks.push_back(send(b));
        }
        return acks;
    }

    void release_atn()
    {
        atn = false;
        put();
        wait(100);
    }

    // After TALK: the computer turns round and becomes listener.
    bool turn_around()
    {
        // DATA is pulled in the same write that releases ATN and CLK, so the computer is a
        // listener from that moment; the turn is complete once the talker pulls CLK.
        data = true;
        atn = false;
        clk = false;
        put();
        return until([&] { return !clk_high(); }, 1000);
    }

    // One byte as listener; false on a time-out.
    bool receive(uint8_t &byte, bool &eoi)
    {
        eoi = false;
        if (!until([&] { return clk_high(); }, 10000)) {
            return false;
        }
        data = false;
        put();
        // A talker that leaves CLK released for 200 cycles after DATA went free marks its last
        // byte. The 60-cycle pulse on DATA answers it, and DATA must be free again before the bits
        // are sampled.
        if (!until([&] { return !clk_high(); }, 200)) {
            eoi = true;
            data = true;
            put();
            wait(60);
            data = false;
            put();
            if (!until([&] { return !clk_high(); }, 1000)) {
                return false;
            }
        }
        byte = 0;
        for (int n = 0; n < 8; ++n) {
            if (!until([&] { return clk_high(); }, 1000)) {
                return false;
            }
            byte |= (uint8_t)((data_high() ? 1 : 0) << n);
            if (!until([&] { return !clk_high(); }, 1000)) {
                return false;
            }
        }
        data = true;
        put();
        return true;
    }
};

class IecDeviceTest : public ::testing::Test {
protected:
    storage_test::SavedSerialTypes saved_types;  // taken before SetUp sets its own
    Computer c64;

    void SetUp() override
    {
        // Resources outlive a test, so they are registered only when an earlier test in the
        // process has not done so.
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("BusDevice4")) {
            ASSERT_EQ(serial_bus_device_resources_init(iec_device_enable), 0);
        }
        rec = Recorder{};
        serial_bus_init();
        machine_bus_init();
        for (unsigned int d : {8u, 9u}) {
            serial_device_type_set(SERIAL_DEVICE_VIRT, d);
            ASSERT_EQ(machine_bus_device_attach(d, "Recorder", rec_get, rec_put, rec_open,
                                                rec_close, rec_flush, rec_listen),
                      0);
        }
        iec_bus_init();
        iec_device_init();
        iec_device_set_clock_rate(1000000);
        // Unit 9 is in the device table too but stays off the bus until a test sets BusDevice9.
        ASSERT_EQ(resources_set_int("BusDevice8", 1), 0);
        c64.put();
    }

    void TearDown() override
    {
        resources_set_int("BusDevice8", 0);
        resources_set_int("BusDevice9", 0);
        serial_devices_detach_all();
        saved_types.restore();
    }

    // With sa 2 the secondary is 0xf2. Only the last character carries end-or-identify (i = 3 for
    // FILE), and no UNLISTEN follows, so the caller decides when the open takes place.
    void open_file(uint8_t sa, const std::string &name)
    {
        EXPECT_EQ(c64.command({0x28, (uint8_t)(0xf0 | sa)}), (std::vector<bool>{true, true}));
        c64.release_atn();
        for (size_t i = 0; i < name.size(); ++i) {
            EXPECT_TRUE(c64.send((uint8_t)name[i], i + 1 == name.size())) << i;
        }
    }

    void unlisten()
    {
        EXPECT_EQ(c64.command({0x3f}), std::vector<bool>{true});
        c64.release_atn();
        // command() ends with CLK pulled, so it has to be released here to leave the bus idle.
        c64.clk = false;
        c64.put();
        c64.wait(100);
    }
};

TEST_F(IecDeviceTest, ListenOpenAndNameOpenTheChannelAtUnlisten)
{
    open_file(2, "FILE");
    EXPECT_TRUE(rec.calls.empty());
    unlisten();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"close 2", "open 2 FILE"}));
    EXPECT_EQ(serial_device_get(8)->isopen[2], 2);
    // Both lines are free again.
    EXPECT_EQ(iec_bus.device_lines[8], 0xc0);
}

TEST_F(IecDeviceTest, TalkerHoldsTheLastByteForEndOrIdentify)
{
    open_file(2, "FILE");
    unlisten();
    rec.calls.clear();
    EXPECT_EQ(c64.command({0x48, 0x62}), (std::vector<bool>{true, true}));
    ASSERT_TRUE(c64.turn_around());
    std::string got;
    std::vector<bool> eois;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = 0;
        bool eoi = false;
        ASSERT_TRUE(c64.receive(b, eoi)) << i;
        got += (char)b;
        eois.push_back(eoi);
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(eois, (std::vector<bool>{false, false, false, false, true}));
    // After the last byte the talker lets go of both lines.
    c64.wait(200);
    EXPECT_EQ(iec_bus.device_lines[8], 0xc0);
    // Status 0x40 came with O, so the talker asks for no sixth byte.
    EXPECT_EQ(rec.calls.size(), 5u);
}

TEST_F(IecDeviceTest, BytesForAnotherDeviceAreNotAcknowledged)
{
    // LISTEN 9 and its secondary: device 8 lets both frames go unanswered.
    EXPECT_EQ(c64.command({0x29, 0x62}), (std::vector<bool>{false, false}));
    c64.release_atn();
    EXPECT_EQ(iec_bus.device_lines[8], 0xc0);
    // The next ATN sequence is its own again.
    EXPECT_EQ(c64.command({0x28, 0x6f}), (std::vector<bool>{true, true}));
    c64.release_atn();
    unlisten();
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(IecDeviceTest, SwitchingOffATalkerReleasesItsLinesAtOnce)
{
    ASSERT_EQ(resources_set_int("BusDevice9", 1), 0);
    EXPECT_EQ(c64.command({0x49, 0x60}), (std::vector<bool>{true, true}));
    ASSERT_TRUE(c64.turn_around());
    EXPECT_EQ(iec_bus.device_lines[9] & 0x40, 0) << "the talker holds CLK";
    ASSERT_EQ(resources_set_int("BusDevice9", 0), 0);
    // No cycles pass between the setting and this check, so the release must happen inside the
    // setting itself.
    EXPECT_EQ(iec_bus.device_lines[9], 0xc0);
    EXPECT_EQ(iec_bus.bus_lines & 0x40, 0x40);
    int value = -1;
    ASSERT_EQ(resources_get_int("BusDevice9", &value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(IecDeviceTest, SettingsOutsideTheDeviceRangeAreRefused)
{
    EXPECT_EQ(serial_bus_device_set(1, 3), -1);
    EXPECT_EQ(serial_bus_device_set(1, 16), -1);
    EXPECT_EQ(iec_device_enable(1, 2), -1);
    // The non-zero 7 is stored as 1. TearDown clears units 8 and 9 only, so this test switches
    // unit 11 off itself.
    EXPECT_EQ(resources_set_int("BusDevice11", 7), 0);
    int value = -1;
    ASSERT_EQ(resources_get_int("BusDevice11", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(resources_set_int("BusDevice11", 0), 0);
}

}  // namespace
