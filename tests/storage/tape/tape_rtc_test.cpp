// The tape-port clock as the machine reaches it: the 6510 port's motor bit
// drives the PCF8583's data line, its write bit the clock line, and the chip
// answers on the sense bit; selecting, deselecting and its snapshot module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/memory/mem.h"
#include "c64/mem_test_support.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "storage/tape/tape_rtc.h"
#include "storage/tape/tapeport.h"
#include "support/test_support.h"

namespace {

constexpr uint8_t MOTOR = 0x20, SENSE = 0x10, WRITE = 0x08;

// An I2C master on the CPU port, as a program would bit-bang it: the data
// line is high while the motor bit is 1 (motor off), the clock line follows
// the write bit, and a 1 from the chip pulls the sense bit low.
struct PortBus {
    int sda = 1, scl = 1;
    void put()
    {
        mem_store(0x0001, (uint8_t)(0x07 | (sda ? MOTOR : 0) | (scl ? WRITE : 0)));
    }
    void data(int v)
    {
        sda = v;
        put();
    }
    void clk(int v)
    {
        scl = v;
        put();
    }
    int read() const
    {
        return (mem_read(0x0001) & SENSE) ? 0 : 1;
    }
    void start()
    {
        data(1);
        clk(1);
        data(0);
        clk(0);
    }
    void stop()
    {
        data(0);
        clk(1);
        data(1);
    }
    void bit(int b)
    {
        data(b);
        clk(1);
        clk(0);
    }
    bool send(uint8_t v)
    {
        for (int i = 7; i >= 0; --i) {
            bit((v >> i) & 1);
        }
        data(1);
        bool ack = read() == 0;
        clk(1);
        clk(0);
        return ack;
    }
    uint8_t receive(bool ack)
    {
        uint8_t v = 0;
        data(1);
        for (int i = 0; i < 8; ++i) {
            v = (uint8_t)((v << 1) | read());
            clk(1);
            clk(0);
        }
        bit(ack ? 0 : 1);
        data(1);
        return v;
    }
    // The clock's alarm registers from 9 on, which hold what is written.
    bool write_regs(const std::vector<uint8_t> &bytes)
    {
        start();
        bool ok = send(0xa0) && send(9);
        for (uint8_t b : bytes) {
            ok = send(b) && ok;
        }
        stop();
        return ok;
    }
    // The tape clock answers a read with its registers as a bit table: nine
    // levels a register, the first level and the ninth not part of it.
    std::vector<uint8_t> read_regs(size_t n)
    {
        start();
        bool ok = send(0xa0) && send(9);
        start();
        ok = send(0xa1) && ok;
        data(1);
        std::vector<uint8_t> v(n, 0);
        for (size_t level = 0; ok && level < 9 * n + 1; ++level) {
            size_t at = level >= 1 ? level - 1 : 0;
            if (level >= 1 && at % 9 < 8) {
                v[at / 9] = (uint8_t)((v[at / 9] << 1) | read());
            }
            clk(1);
            clk(0);
        }
        stop();
        return v;
    }
};

class TapeRtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_test::build_memory();  // first: it may set up a fresh registry
        if (!resources_exists("TapePort1Device")) {
            // Another test may have left some of the port's devices in the
            // registry without the port: start from a fresh one.
            resources_init("C64");
            mem_test::build_memory();
            ASSERT_EQ(tapeport_resources_init(1), 0);
        } else {
            tape_rtc_resources_init();  // the device again, should another test have replaced it
        }
        tapeport_set_device(0, 0);
        mem_store(0x0000, 0x2f);  // bit 4 (sense) in, the others out
        bus.put();
        char *p = rtc_get_file_path();
        clock_file = p;
        lib_free(p);
        remove(clock_file.c_str());
    }
    void TearDown() override
    {
        resources_set_int("CPClockF83Save", 0);
        tapeport_set_device(0, 0);
        remove(clock_file.c_str());
    }
    PortBus bus;
    std::string clock_file;
    const std::vector<uint8_t> bytes{0x5a, 0xc3, 0x01};
};

TEST_F(TapeRtc, TheSelectedClockAnswersOnTheCassetteLines)
{
    // Nothing on the port: the bytes do not come back.
    bus.write_regs(bytes);
    EXPECT_NE(bus.read_regs(3), bytes);
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    bus.put();
    ASSERT_TRUE(bus.write_regs(bytes));
    EXPECT_EQ(bus.read_regs(3), bytes);
    // With the motor on the machine holds the data line low: sense reads 0.
    bus.start();
    ASSERT_TRUE(bus.send(0xa0));
    ASSERT_TRUE(bus.send(0x10));
    bus.start();
    ASSERT_TRUE(bus.send(0xa1));
    bus.data(0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bus.read(), 0) << i;
        bus.clk(1);
        EXPECT_EQ(bus.read(), 0) << i;
        bus.clk(0);
    }
    bus.stop();
}

TEST_F(TapeRtc, SelectingTwiceKeepsTheClockAndDeselectingSavesItWhenAsked)
{
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    bus.put();
    ASSERT_TRUE(bus.write_regs(bytes));
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    EXPECT_EQ(bus.read_regs(3), bytes);
    // Off without saving: nothing written, the next clock starts empty.
    ASSERT_EQ(tapeport_set_device(0, 0), 0);
    EXPECT_FALSE(okra_test::file_exists(clock_file));
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    bus.put();
    EXPECT_NE(bus.read_regs(3), bytes);
    // Off with "CPClockF83Save": the registers go to the clock file and come back.
    ASSERT_TRUE(bus.write_regs(bytes));
    ASSERT_EQ(resources_set_int("CPClockF83Save", 1), 0);
    ASSERT_EQ(tapeport_set_device(0, 0), 0);
    std::string text = okra_test::file_exists(clock_file) ? okra_test::read_file(clock_file) : "";
    EXPECT_NE(text.find("(TAPERTC)"), std::string::npos) << text;
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    bus.put();
    EXPECT_EQ(bus.read_regs(3), bytes);
}

// Writes a snapshot of the tape port as it stands, the clock's module with
// the given version, or none.
void write_snapshot(const std::string &path, int minor)
{
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "TAPEPORT", 1, 0);
    ASSERT_NE(m, nullptr);
    snapshot_module_write_byte(m, 1);
    snapshot_module_write_byte(m, TAPEPORT_DEVICE_TAPE_RTC);
    snapshot_module_close(m);
    if (minor >= 0) {
        m = snapshot_module_create(s, "TP_CP_CLOCK_F83", 0, (uint8_t)minor);
        ASSERT_NE(m, nullptr);
        snapshot_module_write_byte(m, 0);
        snapshot_module_close(m);
    }
    ASSERT_EQ(snapshot_close(s), 0);
}

int read_snapshot(const std::string &path)
{
    uint8_t major = 0, minor = 0;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (s == nullptr) {
        return -100;
    }
    int rc = tapeport_snapshot_read_module(s);
    snapshot_close(s);
    return rc;
}

TEST_F(TapeRtc, SnapshotKeepsTheClockAndRefusesAMissingOrNewerModule)
{
    std::string dir = okra_test::make_temp_dir("taperts");
    ASSERT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPE_RTC), 0);
    bus.put();
    ASSERT_TRUE(bus.write_regs(bytes));
    std::string good = dir + "/good.osf";
    snapshot_t *s = snapshot_create(good.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(tapeport_snapshot_write_module(s, 0), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    ASSERT_TRUE(bus.write_regs({0, 0, 0}));
    EXPECT_EQ(read_snapshot(good), 0);
    EXPECT_EQ(bus.read_regs(3), bytes);

    const struct {
        const char *name;
        int minor;
        int error;
    } bad[] = {{"missing", -1, -1}, {"newer", 2, SNAPSHOT_MODULE_HIGHER_VERSION}};
    for (const auto &row : bad) {
        std::string path = dir + "/" + row.name + ".osf";
        write_snapshot(path, row.minor);
        EXPECT_EQ(read_snapshot(path), -1) << row.name;
        if (row.error >= 0) {
            EXPECT_EQ(snapshot_get_error(), row.error) << row.name;
        }
    }
}

}  // namespace
