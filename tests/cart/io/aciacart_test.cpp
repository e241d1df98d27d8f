// The ACIA cartridge in-process on a clock of the test's own: bit rates and
// character times of the three wirings, the register windows, the
// interrupt lines and the snapshot module's checks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/io/aciacart.h"
#include "cart/io/aciacart_internal.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/rs232/rs232drv.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

// Drives the emulated ACIA through C64 I/O stores and reads, with resources choosing its wiring,
// base, interrupt line and RS232 device. The fixture registers those resources if they are missing
// and inserts a Swiftlink on NMI at $DE00. The tests then write registers, let `cpu` run a counted
// number of cycles where an alarm matters, and look at the registers, the interrupt status or the
// shared `acia` state. Resources and `acia` outlive a test, so anything changed beyond what
// SetUp() sets again has to be put back by the test itself.
class Acia : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources belong to the process, so they are registered only if an earlier test has not
        // done so. LogLimit and MachineVideoStandard show that the resource system itself is
        // already up.
        if (!resources_exists("Acia1Enable")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(aciacart_resources_init(), 0);
        }
        if (!resources_exists("RsDevice1")) {
            ASSERT_EQ(rs232drv_resources_init(), 0);
            rs232drv_init();
        }
        uint64_t cps = machine_get_cycles_per_second();
        // The cycle counts expected below are worked out from the PAL clock; another clock rate
        // would make them wrong.
        ASSERT_TRUE(cps == 0 || cps == 985248) << cps;  // PAL or no machine: PAL
        aciacart_init();
        ASSERT_EQ(resources_set_int("Acia1Mode", 1), 0);
        ASSERT_EQ(resources_set_int("Acia1Irq", 1), 0);
        ASSERT_EQ(resources_set_int("Acia1Base", 0xde00), 0);
        // Enabled last, so that the cartridge goes in with its mode, line and base already
        // settled.
        ASSERT_EQ(resources_set_int("Acia1Enable", 1), 0);
    }
    void TearDown() override
    {
        // This runs before the fixture's members are destroyed, so the cartridge is out while
        // `cpu` still exists.
        resources_set_int("Acia1Enable", 0);
        resources_set_int("Acia1Mode", 1);
        resources_set_int("Acia1Irq", 1);
    }
    okra_test::BareMainCpu cpu;
    std::string snapshot_path = okra_test::make_temp_dir("acia") + "/s.vsf";
};

TEST_F(Acia, BitRatesAndCharacterTimes)
{
    struct Case {
        int mode;
        uint8_t control, command, enhanced;
        double bps;
        int cycles;
    };
    // Cycles are 985248 * bits / bps, rounded down. 8N1 takes 10 bits with the start bit: 9852480
    // / 38400 = 256.6, giving 256. Parity and a second stop bit make 12 bits and 307; seven data
    // bits make 9 and 230.
    const Case cases[] = {
        {1, 0x1f, 0x00, 0, 38400, 256},    // Swiftlink, 8N1
        {0, 0x1a, 0x00, 0, 2400, 4105},    // plain ACIA
        {0, 0x10, 0x00, 0, 10, 985248},    // selector 0
        {1, 0x9f, 0x20, 0, 38400, 307},    // parity and two stop bits
        {1, 0x3f, 0x00, 0, 38400, 230},    // seven data bits
        {2, 0x10, 0x00, 0, 230400, 42},    // Turbo232 enhanced speeds
        {2, 0x10, 0x00, 3, 28800, 342},
        {2, 0x1e, 0x00, 0, 19200, 513},    // Turbo232 selectors double as the Swiftlink's
    };
    for (const Case &c : cases) {
        ASSERT_EQ(resources_set_int("Acia1Mode", c.mode), 0);
        // A command write alone does not recompute the timing: it comes first.
        c64io_store(0xde02, c.command);
        // The enhanced register takes a value only while the selector, the low four bits, is 0.
        // Clearing it first lets the last row replace the 3 left by the row before; the full
        // control value then follows.
        c64io_store(0xde03, c.control & 0xf0);
        c64io_store(0xde07, c.enhanced);
        c64io_store(0xde03, c.control);
        EXPECT_DOUBLE_EQ(acia_get_bps(), c.bps) << c.mode << " " << std::hex << int(c.control);
        EXPECT_EQ(acia.cycles_per_char, c.cycles) << c.mode << " " << std::hex << int(c.control);
        // Testing this one bit is enough for 8 and 7 data bits, the only lengths in the table. A
        // row with 5 or 6 would need its own mask.
        EXPECT_EQ(acia.word_mask, c.control & 0x20 ? 0x7f : 0xff);
    }
    // The first value past each range is refused: modes and lines run from 0 to 2, devices from 0
    // to 3.
    EXPECT_EQ(resources_set_int("Acia1Mode", 3), -1);
    EXPECT_EQ(resources_set_int("Acia1Irq", 3), -1);
    EXPECT_EQ(resources_set_int("Acia1Dev", 4), -1);
    EXPECT_EQ(resources_set_int("Acia1Base", 0xde80), -1);
}

TEST_F(Acia, RegisterWindowsOfTheWirings)
{
    // Swiftlink: four registers, mirrored nowhere else in the page.
    c64io_store(0xde03, 0x1f);
    c64io_store(0xde02, 0xef);
    EXPECT_EQ(c64io_read(0xde03), 0x1f);
    EXPECT_EQ(c64io_read(0xde02), 0xef);
    for (uint16_t a = 0xde04; a <= 0xde07; a++) {
        // An address nobody answers reads as the byte the VIC-II has on the bus. No cycles pass
        // between the two reads, so they can be compared.
        EXPECT_EQ(c64io_read(a), vicii_read_phi1()) << std::hex << a;
    }
    c64io_store(0xde01, 0);  // programmed reset keeps the parity bits
    EXPECT_EQ(c64io_read(0xde02), 0xe0);

    // Turbo232: $DE00-$DE03 and $DE07 answer, $DE04-$DE06 are left alone.
    ASSERT_EQ(resources_set_int("Acia1Mode", 2), 0);
    c64io_store(0xde03, 0x10);
    c64io_store(0xde07, 0x02);
    // Bit 2 reads back as set while the selector is 0 and the enhanced speed applies: 0x02 gives
    // 0x06. With selector 15 below, the same stored 2 reads as plain 0x02.
    EXPECT_EQ(c64io_read(0xde07), 0x06);
    EXPECT_DOUBLE_EQ(acia_get_bps(), 57600);
    c64io_store(0xde03, 0x1f);
    c64io_store(0xde07, 0x03);  // refused while a selector is set
    EXPECT_EQ(c64io_read(0xde07), 0x02);
    for (uint16_t a = 0xde04; a <= 0xde06; a++) {
        EXPECT_EQ(c64io_read(a), vicii_read_phi1()) << std::hex << a;
    }
    EXPECT_EQ(c64io_read(0xde03), 0x1f);

    // At $DF00 the page of $DE00 is free again.
    ASSERT_EQ(resources_set_int("Acia1Base", 0xdf00), 0);
    EXPECT_EQ(c64io_read(0xde03), vicii_read_phi1());
    c64io_store(0xdf03, 0x1a);
    EXPECT_EQ(c64io_read(0xdf03), 0x1a);
    ASSERT_EQ(resources_set_int("Acia1Base", 0xde00), 0);
}

TEST_F(Acia, TransmitterInterruptEveryCharacterOnTheChosenLine)
{
    struct Case {
        int type;
        bool nmi, irq;
    };
    for (const Case &c : {Case{1, true, false}, Case{2, false, true}, Case{0, false, false}}) {
        ASSERT_EQ(resources_set_int("Acia1Irq", c.type), 0);
        c64io_store(0xde01, 0);
        c64io_store(0xde03, 0x1f);
        c64io_store(0xde02, 0x04);  // RTS with the transmitter interrupt, nothing to send
        for (int character = 0; character < 3; character++) {
            // A character takes 256 cycles, so alarms fall at 256, 512 and 768 after the command
            // write. The runs end at 257, 514 and 771, which puts exactly one alarm in each.
            cpu.run(257);
            EXPECT_EQ(interrupt_get_nmi(cpu.status, acia.int_num) != 0, c.nmi) << c.type;
            EXPECT_EQ(interrupt_get_irq(cpu.status, acia.int_num) != 0, c.irq) << c.type;
            // Bit 7 is set even with no line chosen. The first read clears it and releases the
            // line, so the line checks have to come before it.
            EXPECT_EQ(c64io_read(0xde01) & 0x80, 0x80) << c.type;
            EXPECT_EQ(c64io_read(0xde01) & 0x80, 0) << c.type;
            EXPECT_EQ(interrupt_get_nmi(cpu.status, acia.int_num), 0);
            EXPECT_EQ(interrupt_get_irq(cpu.status, acia.int_num), 0);
        }
        // Moving the line takes a pending interrupt along.
        cpu.run(257);
        ASSERT_EQ(resources_set_int("Acia1Irq", 2), 0);
        EXPECT_EQ(interrupt_get_nmi(cpu.status, acia.int_num), 0);
        EXPECT_NE(interrupt_get_irq(cpu.status, acia.int_num), 0);
        // Stops the transmitter interrupt and clears the pending one, so the next line type starts
        // clean.
        c64io_store(0xde02, 0x00);
        c64io_read(0xde01);
    }
}

TEST_F(Acia, DtrOffAndResetCloseTheDeviceUnlessItSpeaksIp232)
{
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (struct sockaddr *)&a, sizeof a), 0);
    // Nothing calls accept(): the kernel completes the connections, and the backlog leaves room
    // for the reopenings in the loop.
    ASSERT_EQ(listen(server, 8), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(server, (struct sockaddr *)&a, &len), 0);
    std::string device = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ASSERT_EQ(resources_set_string("RsDevice3", device.c_str()), 0);
    // Acia1Dev counts from 0, so 2 stands for RsDevice3.
    ASSERT_EQ(resources_set_int("Acia1Dev", 2), 0);
    for (int ip232 : {0, 1}) {
        ASSERT_EQ(resources_set_int("RsDevice3ip232", ip232), 0);
        c64io_store(0xde02, 0x09);
        ASSERT_GE(acia.fd, 0) << ip232;
        // A change of device waits for the next open.
        EXPECT_EQ(resources_set_int("Acia1Dev", 3), 0);
        EXPECT_EQ(acia.device, 3);
        ASSERT_EQ(resources_set_int("Acia1Dev", 2), 0);
        c64io_store(0xde02, 0x08);  // DTR off
        EXPECT_EQ(acia.fd >= 0, ip232 == 1) << ip232;
        // Without IP232 the device was just closed; it is opened again so that the programmed
        // reset has something to close.
        c64io_store(0xde02, 0x09);
        c64io_store(0xde01, 0);  // programmed reset
        EXPECT_EQ(acia.fd >= 0, ip232 == 1) << ip232;
        // A machine reset closes even an IP232 connection.
        aciacart_reset();
        EXPECT_EQ(acia.fd, -1) << ip232;
    }
    // TearDown() does not cover these two resources.
    resources_set_int("RsDevice3ip232", 0);
    resources_set_int("Acia1Dev", 1);
    close(server);
}

TEST_F(Acia, MonitorDumpShowsTheLineFormat)
{
    struct Case {
        uint8_t command, control;
        const char *format;
    };
    // The top control bit means two stop bits for 8-N, but is shown as 1.5 with five data bits and
    // as 1 with eight plus parity.
    const Case cases[] = {
        {0x00, 0x1f, "Speed/format: 38400 bps / 8-N-1\n"},
        {0x00, 0x9f, "Speed/format: 38400 bps / 8-N-2\n"},
        {0x00, 0xff, "Speed/format: 38400 bps / 5-N-1.5\n"},
        {0x20, 0x9f, "Speed/format: 38400 bps / 8-O-1\n"},
        {0x60, 0x3a, "Speed/format: 4800 bps / 7-E-1\n"},
    };
    for (const Case &c : cases) {
        c64io_store(0xde02, c.command);
        c64io_store(0xde03, c.control);
        std::string dump = okra_test::captured_stdout([] { acia_dump(nullptr, 0); });
        EXPECT_NE(dump.find(c.format), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Receive Interrupt: on\nDR Rx: 00 Status: [Not Full]"), 0u) << dump;
        EXPECT_NE(dump.find("DR Tx: 00 Status: [Empty]\n"), std::string::npos) << dump;
    }
}

TEST_F(Acia, SnapshotModuleComesBackAndBadOnesAreRefused)
{
    c64io_store(0xde03, 0x1a);
    c64io_store(0xde02, 0x04);
    cpu.run(100);
    ASSERT_EQ(okra_test::write_snapshot(snapshot_path,
                                        [](snapshot_t *s) { return aciacart_snapshot_write_module(s); }),
              0);
    // With the cartridge out, only the module read can bring it and its registers back.
    resources_set_int("Acia1Enable", 0);
    ASSERT_EQ(okra_test::read_snapshot(snapshot_path,
                                       [](snapshot_t *s) { return aciacart_snapshot_read_module(s); }),
              0);
    EXPECT_EQ(aciacart_cart_enabled(), 1);
    EXPECT_EQ(c64io_read(0xde03), 0x1a);
    EXPECT_EQ(c64io_read(0xde02), 0x04);
    // The transmitter's alarm was 100 cycles into a character (4800 bps).
    cpu.run(2052 - 101);
    EXPECT_EQ(interrupt_get_nmi(cpu.status, acia.int_num), 0);
    cpu.run(2);
    EXPECT_NE(interrupt_get_nmi(cpu.status, acia.int_num), 0);

    struct Case {
        const char *what;
        uint8_t major, minor, in_tx;
        bool whole;
    };
    // The last two rows keep to version 1.1, so that the version number is not what gets them
    // refused.
    const Case cases[] = {
        {"version 1.2", 1, 2, 0, true},
        {"version 2.0", 2, 0, 0, true},
        {"transmitter state 3", 1, 1, 3, true},
        {"truncated", 1, 1, 0, false},
    };
    for (const Case &c : cases) {
        // A refused module leaves the cartridge disabled, so it is enabled anew for each row;
        // otherwise the check for 0 below would prove nothing.
        ASSERT_EQ(resources_set_int("Acia1Enable", 1), 0);
        okra_test::write_snapshot(snapshot_path, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, "Acia1", c.major, c.minor);
            for (uint8_t b : {0x41, 0x42, 0x10, 0x09, 0x1f}) {
                snapshot_module_write_byte(m, b);
            }
            snapshot_module_write_byte(m, c.in_tx);
            snapshot_module_write_qword(m, 5);
            // Leaving out the second qword makes the module end too early.
            if (c.whole) {
                snapshot_module_write_qword(m, 0);
            }
            return snapshot_module_close(m);
        });
        EXPECT_EQ(okra_test::read_snapshot(snapshot_path,
                                           [](snapshot_t *s) { return aciacart_snapshot_read_module(s); }),
                  -1)
            << c.what;
        EXPECT_EQ(aciacart_cart_enabled(), 0) << c.what;
        EXPECT_EQ(acia.fd, -1) << c.what;
    }
}

}  // namespace
