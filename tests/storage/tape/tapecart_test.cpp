// The tapecart's memory, TCRT images and flash operations.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/log_capture.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "storage/tape/tapecart.h"
#include "storage/tape/tapecart_protocol.h"
#include "storage/tape/tapeport.h"
#include "support/test_support.h"
#include "tape_machine.h"

namespace {

std::string tcrt(const std::string &flash, uint8_t flags = 1, uint8_t version = 1, int size_override = -1)
{
    std::string h(216, '\0');
    memcpy(h.data(), "tapecartImage\r\n\x1a", 16);
    h[16] = (char)version;
    h[18] = 0x10;          // data address $0010
    h[20] = 0x20;          // data length $0020
    h[22] = 0x00, h[23] = 0x08;  // call address $0800
    memcpy(h.data() + 24, "TESTCART        ", 16);
    h[40] = (char)flags;
    for (int i = 0; i < 171; ++i) {
        h[41 + i] = (char)i;
    }
    uint32_t n = size_override >= 0 ? (uint32_t)size_override : (uint32_t)flash.size();
    for (int i = 0; i < 4; ++i) {
        h[212 + i] = (char)(n >> (8 * i));
    }
    return h + flash;
}

class Tapecart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("DatasetteSound") && !resources_exists("TapePort1Device")) {
            resources_init("C64");
        }
        tapecart_resources_init();  // the device again, should another test have replaced it
        resources_set_int("TapecartUpdateTCRT", 1);
        resources_set_int("TapecartOptimizeTCRT", 1);
        dir = okra_test::make_temp_dir("tcrt");
    }
    void TearDown() override
    {
        tapeport_set_device(0, 0);
        resources_set_string("TapecartTCRTFilename", "");
    }
    tapecart_memory_t *enable(const std::string &file)
    {
        tapeport_set_device(0, 0);
        resources_set_string("TapecartTCRTFilename", file.c_str());
        EXPECT_EQ(tapeport_set_device(0, TAPEPORT_DEVICE_TAPECART), 0);
        return tapecart_get_memory();
    }
    std::string dir;
};

TEST_F(Tapecart, LoadsAndWritesBackImages)
{
    std::string path = dir + "/empty.tcrt";
    okra_test::write_file(path, tcrt("", 0));  // no flash, no loader of its own
    tapecart_memory_t *m = enable(path);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flash[0], 0xff);
    EXPECT_EQ(m->flash[TAPECART_FLASH_SIZE - 1], 0xff);
    EXPECT_EQ(m->loader[0], 0x6e);  // the built-in loader
    EXPECT_EQ(m->data_offset, 0x10);
    EXPECT_EQ(m->call_address, 0x800);
    m->changed = 1;
    tapeport_set_device(0, 0);  // disabling writes back
    std::string saved = okra_test::read_file(path);
    ASSERT_EQ(saved.size(), 216u);  // an all-$FF flash, optimised
    EXPECT_EQ(saved[40], 1);
    EXPECT_EQ((uint8_t)saved[41], 0x6e);

    m = enable(path);
    m->flash[TAPECART_FLASH_SIZE - 1] = 0x00;
    m->changed = 1;
    ASSERT_EQ(tapecart_flush_tcrt(), 0);
    EXPECT_EQ(okra_test::read_file(path).size(), 216u + TAPECART_FLASH_SIZE);
    resources_set_int("TapecartOptimizeTCRT", 0);
    m->flash[TAPECART_FLASH_SIZE - 1] = 0xff;
    ASSERT_EQ(tapecart_flush_tcrt(), 0);
    EXPECT_EQ(okra_test::read_file(path).size(), 216u + TAPECART_FLASH_SIZE);
}

TEST_F(Tapecart, BrokenImagesAreRefusedAndNeverOverwritten)
{
    okra_test::LogCapture log;
    tapecart_resources_init();  // the capture may have started a new settings registry
    struct Case {
        const char *what;
        std::string contents;
        const char *message;
    } cases[] = {
        {"short header", tcrt("").substr(0, 100), "could not read TCRT header."},
        {"signature", "x" + tcrt("").substr(1), "TCRT header invalid."},
        {"version", tcrt("", 1, 2), "unknown TCRT version: 2"},
        {"size", tcrt("", 1, 1, 0x200001), "invalid flash data size in TCRT header: 2097153"},
        {"cut data", tcrt("abc", 1, 1, 10), "could not read data from TCRT file."},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/bad.tcrt";
        okra_test::write_file(path, c.contents);
        tapecart_memory_t *m = enable(path);
        ASSERT_NE(m, nullptr);
        m->flash[5] = 0;  // a change that must not reach the user's file
        m->changed = 1;
        tapeport_set_device(0, 0);
        EXPECT_EQ(okra_test::read_file(path), c.contents) << c.what;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(tcrt_probe(path.c_str()), c.contents.compare(0, 16, "tapecartImage\r\n\x1a") == 0) << c.what;
    }
}

TEST_F(Tapecart, ChangingTheFileWritesTheOldOneFirst)
{
    std::string a = dir + "/a.tcrt", b = dir + "/b.tcrt";
    okra_test::write_file(a, tcrt(std::string(16, '\x11')));
    okra_test::write_file(b, tcrt(std::string(16, '\x22')));
    tapecart_memory_t *m = enable(a);
    uint8_t data[2] = {0x00, 0x01};
    tapecart_flash_write(100, data, 2);
    ASSERT_EQ(resources_set_string("TapecartTCRTFilename", b.c_str()), 0);
    EXPECT_EQ(okra_test::read_file(a).size(), 216u + 102u);
    EXPECT_EQ(m->flash[0], 0x22);
    EXPECT_EQ(m->changed, 0);
    EXPECT_LT(resources_set_string("TapecartTCRTFilename", (dir + "/none.tcrt").c_str()), 0);
}

TEST_F(Tapecart, FlashOperations)
{
    tapecart_memory_t *m = enable("");
    ASSERT_NE(m, nullptr);
    // programming only turns erased bytes; crossing a page is fine
    std::vector<uint8_t> data(300, 0x5a);
    tapecart_flash_write(0x10f0, data.data(), 300);
    EXPECT_EQ(m->flash[0x10f0], 0x5a);
    EXPECT_EQ(m->flash[0x10f0 + 299], 0x5a);
    uint8_t other = 0x00;
    tapecart_flash_write(0x10f0, &other, 1);
    EXPECT_EQ(m->flash[0x10f0], 0x5a);
    EXPECT_TRUE(m->changed);
    // CRC-32 as zlib computes it
    EXPECT_EQ(tapecart_flash_crc32(0x10f0, 300), crc32(0, m->flash + 0x10f0, 300));
    EXPECT_EQ(tapecart_flash_crc32(0, 0), 0u);
    EXPECT_EQ(tapecart_flash_crc32(0x1ffff0, 0x20), crc32(0, m->flash, 1));  // beyond: one byte at 0
    EXPECT_EQ(tapecart_flash_read_address(0x1ffff0, 0x20), 0u);
    EXPECT_EQ(tapecart_flash_read_address(0x1000, 0x20), 0x1000u);
    // 4 KiB and 64 KiB erases by their blocks
    uint8_t mark = 0x5a;
    tapecart_flash_write(0x2033, &mark, 1);
    tapecart_flash_erase_4k(0x1234);
    EXPECT_EQ(m->flash[0x10f0], 0xff);
    EXPECT_EQ(m->flash[0x2000 + 0x33], 0x5a);
    tapecart_flash_erase_64k(0x1234);
    EXPECT_EQ(m->flash[0x2033], 0xff);
    m->flash[0x200000 - 1] = 0;
    tapecart_flash_erase_64k(0x200000);  // beyond: nothing
    EXPECT_EQ(m->flash[0x200000 - 1], 0);

    // directory: entries of 4 name and 2 data bytes from $3000
    const uint8_t entries[] = {'A', 'B', 'C', 'D', 1, 2, 'W', 'X', 'Y', 'Z', 3, 4};
    memcpy(m->flash + 0x3000, entries, sizeof entries);
    const uint8_t params[] = {0x00, 0x30, 0x00, 2, 0, 4, 2};
    tapecart_dir_setparams(params);
    uint8_t reply[8];
    ASSERT_EQ(tapecart_dir_lookup((const uint8_t *)"WXYZ", reply, sizeof reply, nullptr), 3u);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(tapecart_dir_lookup((const uint8_t *)"NONE", reply, sizeof reply, nullptr), 1u);
    EXPECT_EQ(reply[0], 1);
    const uint8_t no_name[] = {0x00, 0x30, 0x00, 2, 0, 0, 2};
    tapecart_dir_setparams(no_name);
    ASSERT_EQ(tapecart_dir_lookup(nullptr, reply, sizeof reply, nullptr), 3u);
    EXPECT_EQ(reply[1], 'A');

    const uint8_t info[22] = {0x34, 0x12, 0x00, 0x01, 0x00, 0x08, 'N', 'A', 'M', 'E'};
    tapecart_write_loadinfo(info);
    EXPECT_EQ(m->data_offset, 0x1234);
    EXPECT_EQ(m->data_length, 0x100);
    EXPECT_EQ(m->filename[0], 'N');
}

// The tape lines driven by hand on an alarm context of the test's, the
// machine clock moved by hand. No pulse reaches a CIA: the bench never lets
// the stream play (the motor is off whenever an alarm could send one) and
// ends command mode's start-up pulses at once.
class TapecartBench : public Tapecart {
protected:
    void SetUp() override
    {
        Tapecart::SetUp();
        // One context for every bench: the device keeps its alarms in it
        // across disable and enable.
        static alarm_context_t *bench_context = alarm_context_new("TapecartBench");
        context = bench_context;
        saved_context = maincpu_alarm_context;
        maincpu_alarm_context = context;
        maincpu_clock = 1000;
    }
    void TearDown() override
    {
        Tapecart::TearDown();
        maincpu_alarm_context = saved_context;
    }
    // Runs the alarms due within `cycles`.
    void run(uint64_t cycles)
    {
        uint64_t end = maincpu_clock + cycles;
        for (uint64_t at = alarm_context_next_pending_clk(context); at <= end;
             at = alarm_context_next_pending_clk(context)) {
            maincpu_clock = at;
            alarm_context_dispatch(context, at);
        }
        maincpu_clock = end;
    }
    void motor(int level) { tapecart_set_motor(0, level); }
    void write(int level) { tapecart_toggle_write_bit(0, level); }
    void sense(int level) { tapecart_set_sense_out(0, level); }

    // Stream mode from any mode, then the command magic shifted in on the
    // motor and write lines; command mode waits for the first command.
    void enter_command_mode()
    {
        motor(0);
        tapecart_set_mode(3);
        motor(1);  // a rising motor: stream mode
        motor(0);
        for (int bit = 15; bit >= 0; --bit) {
            write((0xfce2 >> bit) & 1);
            motor(1);
            if (bit > 0) {
                motor(0);
            }
        }
        run(3 * machine_get_cycles_per_second() / 1000);
        ASSERT_EQ(tapecart_get_mode(), 3);
        write(1);
        write(0);  // before the first start-up pulse
    }
    // A byte to the device, most significant bit first, each bit inverted
    // on the sense line and taken at a rising write line; the device then
    // acknowledges it (and acts on it) by its alarm.
    void send_bits(uint8_t byte)
    {
        for (int bit = 7; bit >= 0; --bit) {
            sense(!((byte >> bit) & 1));
            write(1);
            write(0);
        }
        sense(0);
        sense(1);
        acknowledged = maincpu_clock;
    }
    void send(uint8_t byte)
    {
        send_bits(byte);
        run(100);
    }
    void send(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            send(b);
        }
    }
    // A reply byte clocked out of the device (its bits are not looked at).
    void take_byte()
    {
        write(1);
        for (int bit = 0; bit < 8; ++bit) {
            write(0);
            write(1);
        }
        write(0);
        run(100);
    }
    // Cycles from the last acknowledgement to the last alarm that ran.
    uint64_t last_alarm_after_ack()
    {
        uint64_t last = maincpu_clock;
        for (uint64_t at = alarm_context_next_pending_clk(context); at != ALARM_CLOCK_NEVER;
             at = alarm_context_next_pending_clk(context)) {
            maincpu_clock = last = at;
            alarm_context_dispatch(context, at);
        }
        return last - acknowledged;
    }

    alarm_context_t *context = nullptr;
    alarm_context_t *saved_context = nullptr;
    uint64_t acknowledged = 0;
};

// The motor line's messages by log level: "switching ..." at 1, the magic
// value at 2, every shift at 3; "entering command mode" from level 1 on.
TEST_F(TapecartBench, MotorLineMessagesFollowTheLogLevel)
{
    const struct {
        int level;
        bool switching, entering, found, shift;
    } cases[] = {
        {0, false, false, false, false},
        {1, true, true, false, false},
        {2, true, true, true, false},
        {3, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        okra_test::LogCapture log;
        tapecart_resources_init();
        resources_set_int("TapecartLogLevel", c.level);
        ASSERT_NE(enable(""), nullptr);
        enter_command_mode();
        const std::string text = log.text();
        auto has = [&text](const char *line) { return text.find(line) != std::string::npos; };
        EXPECT_EQ(has("switching to stream mode because motor is active"), c.switching) << text;
        EXPECT_EQ(has("entering command mode"), c.entering) << text;
        EXPECT_EQ(has("found command mode magic value in shift register"), c.found) << text;
        EXPECT_EQ(has("shift contents now $fce2"), c.shift) << text;
        EXPECT_EQ(has("shift contents now $7e71"), c.shift) << text;
        tapeport_set_device(0, 0);
    }
}

// $41 answers after a cycle for every byte of the entries it compared.
TEST_F(TapecartBench, DirectoryLookupTakesTheTimeOfTheEntriesCompared)
{
    tapecart_memory_t *m = enable("");
    ASSERT_NE(m, nullptr);
    enter_command_mode();
    // 1000 entries of 4 name and 2 data bytes from $3000; "ABCD" is the
    // first, "WXYZ" the third.
    memcpy(m->flash + 0x3000, "ABCD\x01\x02" "EFGH\x03\x04" "WXYZ\x05\x06", 18);
    send({0x40, 0x00, 0x30, 0x00, 0xe8, 0x03, 4, 2});
    const uint64_t ack = 9 + 5;  // 10 us, then 5 cycles until the answer
    const struct {
        const char *name;
        uint64_t entries;
        int reply_bytes;
    } cases[] = {{"ABCD", 1, 3}, {"WXYZ", 3, 3}, {"NONE", 1000, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        send({0x41, (uint8_t)c.name[0], (uint8_t)c.name[1], (uint8_t)c.name[2]});
        send_bits((uint8_t)c.name[3]);
        EXPECT_EQ(last_alarm_after_ack(), ack + c.entries * 6);
        for (int i = 0; i < c.reply_bytes; ++i) {
            take_byte();
        }
    }
}

// $12 beyond the flash logs the request once and programs from address 0.
TEST_F(TapecartBench, AWriteBeyondTheFlashIsLoggedOnceAndGoesToAddressZero)
{
    okra_test::LogCapture log;
    tapecart_resources_init();
    resources_set_int("TapecartLogLevel", 2);
    tapecart_memory_t *m = enable("");
    ASSERT_NE(m, nullptr);
    enter_command_mode();
    send({0x12, 0xf0, 0xff, 0x1f, 0x20, 0x00});
    run(machine_get_cycles_per_second() / 1000);  // 700 us before the data
    for (int i = 0; i < 32; ++i) {
        send((uint8_t)(0x40 + i));
    }
    run(machine_get_cycles_per_second() / 1000);
    EXPECT_EQ(m->flash[0], 0x40);
    EXPECT_EQ(m->flash[31], 0x5f);
    EXPECT_EQ(m->flash[32], 0xff);
    EXPECT_EQ(m->flash[0x1ffff0], 0xff);
    const std::string text = log.text();
    EXPECT_NE(text.find("write attempt beyond end of flash memory: address 0x1FFFF0 length 0x0020"),
              std::string::npos) << text;
    EXPECT_NE(text.find("writing 32 byte to flash address 0x0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("writing 0 byte"), std::string::npos) << text;
    EXPECT_EQ(text.find("1-bit-receive"), std::string::npos) << text;
    size_t first = text.find("writing ");
    EXPECT_EQ(text.find("writing ", first + 1), std::string::npos) << text;  // one line per command
}

// Command mode on the tape lines, driven by a 64 program: command $01
// answers the identification text and a zero byte, $14 erases, $16 answers
// zlib's CRC-32, and the change is written back at exit.
TEST(TapecartLines, CommandModeAnswersTheIdentification)
{
    std::string dir = okra_test::make_temp_dir("tccmd");
    okra_test::write_file(dir + "/t.tcrt", tcrt(std::string(16, '\x42')));
    auto r = tape_machine::run(
        dir,
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp", "-limitcycles",
         "8000000", "-tapeport1device", "tapecart", "-tcrt", dir + "/t.tcrt", "-tapecartloglevel", "1"},
        {"@2500000 load " + okra_test::fixture("storage", "tapecart_cmd") + " c000", "+1 type SYS49152\\r",
         "+3000000 ram reply c7ff 37"});
    // the run ends at its cycle limit: the machine shuts down and writes back
    EXPECT_EQ(r.status, 1) << r.log;
    std::string reply = okra_test::read_file(dir + "/reply");
    ASSERT_EQ(reply.size(), 37u);
    EXPECT_EQ(reply.substr(0, 25), std::string("\x55TAPECART V1.0 W25QFLASH\0", 25)) << r.log;
    std::string ff(16, '\xff');
    uint32_t crc = crc32(0, (const Bytef *)ff.data(), 16);
    EXPECT_EQ(reply.substr(33, 4), std::string({(char)crc, (char)(crc >> 8), (char)(crc >> 16), (char)(crc >> 24)}));
    EXPECT_NE(r.log.find("received command 0x01"), std::string::npos) << r.log;
    // the erased flash is all $FF: the optimised image is the header alone
    EXPECT_EQ(okra_test::read_file(dir + "/t.tcrt").size(), 216u) << r.log;
}

}  // namespace
