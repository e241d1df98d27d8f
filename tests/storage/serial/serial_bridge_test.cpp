// The bridge between the bus and the device table, against a recording
// device on number 9 (no virtual drive behind it) and device 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/machine/machine_bus.h"
#include "framework/snapshot/snapshot.h"
#include "storage/serial/fsdrive.h"
#include "serial_types.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"
#include "support/test_support.h"

namespace {

// Feeds command bytes straight to the serial_bus functions, with no lines or clock involved, and
// compares the log of the callbacks with the expected sequence. Flush and listen are logged here
// too, so the calls around an open can be checked in order. A test may change open_status or file
// before it acts. SetUp starts with an empty log, but calls made to prepare a test stay in it
// until the test clears it. The snapshot tests build on the same fixture to show that a half-sent
// name survives saving and loading.
struct Recorder {
    std::vector<std::string> calls;
    int open_status = 0;
    std::string file = "HELLO";  // what channel reads deliver
    size_t pos = 0;
};
Recorder rec;

// A null name and an empty one must read differently: channel 15 opens with "" and channel 6 with
// NULL.
std::string name_text(const uint8_t *name, unsigned int length)
{
    return name == nullptr ? "NULL" : "\"" + std::string((const char *)name, length) + "\"";
}

int rec_get(struct vdrive_s *, uint8_t *data, unsigned int sa)
{
    rec.calls.push_back("get " + std::to_string(sa));
    // An exhausted or empty file gives a 0 byte with 0x40. Otherwise 0x40 comes with the last byte
    // itself: the fifth read of HELLO moves pos to 5.
    if (rec.pos >= rec.file.size()) {
        *data = 0;
        return 0x40;
    }
    *data = (uint8_t)rec.file[rec.pos++];
    return rec.pos == rec.file.size() ? 0x40 : 0;
}

int rec_put(struct vdrive_s *, uint8_t data, unsigned int sa)
{
    rec.calls.push_back("put " + std::to_string(sa) + " " + std::string(1, (char)data));
    return 0;
}

int rec_open(struct vdrive_s *, const uint8_t *name, unsigned int length, unsigned int sa,
             struct cbmdos_cmd_parse_plus_s *)
{
    rec.calls.push_back("open " + std::to_string(sa) + " " + name_text(name, length));
    rec.pos = 0;
    return rec.open_status;
}

int rec_close(struct vdrive_s *, unsigned int sa)
{
    rec.calls.push_back("close " + std::to_string(sa));
    return 0;
}

void rec_flush(struct vdrive_s *, unsigned int sa)
{
    rec.calls.push_back("flush " + std::to_string(sa));
}

void rec_listen(struct vdrive_s *, unsigned int sa)
{
    rec.calls.push_back("listen " + std::to_string(sa));
}

int last_status = 0;
// Status bits pile up over several callbacks, so a test that looks at one operation has to set
// last_status to 0 first.
void status(int st)
{
    last_status |= st;
}

class SerialBridgeTest : public ::testing::Test {
protected:
    storage_test::SavedSerialTypes saved_types;  // taken before SetUp sets its own
    void SetUp() override
    {
        rec = Recorder{};
        last_status = 0;
        serial_bus_init();
        machine_bus_init();
        for (unsigned int d : {4u, 9u}) {
            serial_device_type_set(SERIAL_DEVICE_VIRT, d);
            ASSERT_EQ(machine_bus_device_attach(d, "Recorder", rec_get, rec_put, rec_open,
                                                rec_close, rec_flush, rec_listen),
                      0);
        }
    }

    void TearDown() override
    {
        serial_devices_detach_all();
        saved_types.restore();
    }

    // LISTEN 9, OPEN sa with the name, UNLISTEN: as the KERNAL's OPEN does.
    void open_with_name(unsigned int sa, const std::string &name)
    {
        // For sa 2 the pair is 0x29, 0xf2. An empty name sends no byte between OPEN and UNLISTEN.
        serial_bus_open(0x29, (uint8_t)(0xf0 | sa));
        for (char c : name) {
            serial_bus_write(0x29, (uint8_t)(0xf0 | sa), (uint8_t)c, status);
        }
        serial_bus_unlisten(0x29, (uint8_t)(0xf0 | sa), status);
    }
};

TEST_F(SerialBridgeTest, OpenSequences)
{
    struct Case {
        const char *what;
        unsigned int sa;
        std::string name;
        std::vector<std::string> calls;
    };
    const std::string long_name(300, 'X');
    const std::vector<Case> cases = {
        // Channel 15 is opened even with an empty name.
        {"command channel without name", 15, "", {"close 15", "open 15 \"\"", "flush 15"}},
        // Other channels wait for the first data secondary.
        {"data channel without name", 6, "", {"flush 6"}},
        {"named file", 2, "PROG", {"close 2", "open 2 \"PROG\"", "flush 2"}},
        {"name past 255 bytes", 3, long_name,
         {"close 3", "open 3 \"" + std::string(255, 'X') + "\"", "flush 3"}},
    };
    // The cases share one fixture, so channels keep their state from one to the next: 6 stays at
    // 1, waiting, and the others at 2, open. The check after the loop relies on channel 6 still
    // waiting.
    for (const Case &c : cases) {
        rec.calls.clear();
        open_with_name(c.sa, c.name);
        EXPECT_EQ(rec.calls, c.calls) << c.what;
        EXPECT_EQ(serial_device_get(9)->isopen[c.sa], c.sa == 6 ? 1 : 2) << c.what;
    }
    // The nameless channel opens at its first data secondary, with no name.
    rec.calls.clear();
    serial_bus_listen(0x29, 0x66, status);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"open 6 NULL", "flush 6", "listen 6"}));
    EXPECT_EQ(serial_device_get(9)->isopen[6], 2);
}

TEST_F(SerialBridgeTest, FailedOpenClosesTheChannelAndReportsWithoutTimeoutBit)
{
    rec.open_status = 0x42;
    std::string log;
    {
        okra_test::LogCapture capture;
        open_with_name(2, "NOPE");
        log = capture.text();
    }
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"close 2", "open 2 \"NOPE\"", "close 2",
                                                   "flush 2"}));
    EXPECT_EQ(serial_device_get(9)->isopen[2], 0);
    // 0x42 without bit 0x02 is 0x40; the log message keeps the full $42.
    EXPECT_EQ(last_status, 0x40);
    EXPECT_NE(log.find("Cannot open file 'NOPE'. Status $42."), std::string::npos) << log;
}

TEST_F(SerialBridgeTest, BytesReadsCommandsAndReset)
{
    open_with_name(2, "F");
    rec.calls.clear();

    // Data bytes to an open channel, then the file's bytes with EOI on the last.
    serial_bus_listen(0x29, 0x62, status);
    serial_bus_write(0x29, 0x62, 'A', status);
    serial_bus_unlisten(0x29, 0x62, status);
    serial_bus_talk(0x49, 0x62, status);
    std::string got;
    int st = 0;
    // Clearing last_status before each read keeps an earlier bit from ending the loop. O arrives
    // together with 0x40 and is appended before the loop stops, so five reads give HELLO.
    while (st == 0) {
        last_status = 0;
        got += (char)serial_bus_read(0x49, 0x62, status);
        st = last_status;
    }
    EXPECT_EQ(got, "HELLO");
    EXPECT_EQ(st, 0x40);
    EXPECT_EQ(rec.calls.front(), "flush 2");
    EXPECT_EQ(rec.calls[1], "listen 2");
    EXPECT_EQ(rec.calls[2], "put 2 A");
    EXPECT_EQ(rec.calls[3], "listen 2");  // UNLISTEN of a data channel

    // A device that is not installed answers a byte with 0x83.
    last_status = 0;
    serial_bus_write(0x2a, 0x60, 'A', status);
    EXPECT_EQ(last_status, 0x83);

    // Bytes that are no command are logged and ignored.
    std::string log;
    {
        okra_test::LogCapture capture;
        serial_bus_listen(0x29, 0x75, status);
        log = capture.text();
    }
    EXPECT_NE(log.find("Unknown command 75."), std::string::npos) << log;

    // A reset closes what is open on every installed device.
    open_with_name(5, "G");
    // Unit 4 gets channel 1 open as well; with channel 2 of unit 9 still open from the start, the
    // reset has three channels on two units to close.
    serial_bus_open(0x24, 0xf1);
    serial_bus_write(0x24, 0xf1, 'P', status);
    serial_bus_unlisten(0x24, 0xf1, status);
    rec.calls.clear();
    serial_bus_reset();
    // Units go in rising order, and channels within them: close 1 belongs to unit 4, the other two
    // to unit 9.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"close 1", "close 2", "close 5"}));
    EXPECT_EQ(serial_device_get(9)->isopen[2], 0);
}

TEST_F(SerialBridgeTest, LibraryDirectoryLoadsTheWholeFile)
{
    // The length 4 is needed because the text holds zero bytes; without it the string would end
    // after 0x04. With LIST the file is 8 bytes, the count expected below.
    rec.file = std::string("\x01\x04\x00\x00", 4) + "LIST";
    uint8_t *buf = nullptr;
    int n = serial_lib_directory(9, "$", &buf);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::string((char *)buf, 8), rec.file);
    // The loaded buffer belongs to the caller.
    lib_free(buf);
    EXPECT_EQ(rec.calls.front(), "close 0");
    EXPECT_EQ(rec.calls[1], "open 0 \"$\"");
    EXPECT_EQ(rec.calls.back(), "close 0");

    // Nothing installed: nothing loaded.
    EXPECT_EQ(serial_lib_directory(10, "$", &buf), 0);
    // buf still held the freed address before the call, so a null here shows that the function
    // clears it when nothing is loaded.
    EXPECT_EQ(buf, nullptr);
}

TEST_F(SerialBridgeTest, SlotsOfTypeNoneTakeNoDevice)
{
    serial_device_type_set(SERIAL_DEVICE_NONE, 10);
    machine_bus_device_attach(10, "Recorder", rec_get, rec_put, rec_open, rec_close, rec_flush,
                              rec_listen);
    EXPECT_EQ(serial_device_get(10)->inuse, 0);
    EXPECT_EQ(serial_device_type_get(10), SERIAL_DEVICE_NONE);
    EXPECT_EQ(serial_realdevice_enable(), -1);
}

// ---------------------------------------------------------------------------
// The "FSDRIVE" module.

class FsdriveSnapshotTest : public SerialBridgeTest {
protected:
    // Each test object makes its own folder, and the snapshots within a test all go to this one
    // path, so read_back() sees the latest.
    std::string path = okra_test::make_temp_dir("fsdrive") + "/s.osf";

    // Goes round fsdrive_snapshot_write_module() so that version and length can be wrong on
    // purpose. A failed ASSERT in here leaves only this helper, not the calling test.
    void write_raw_module(uint8_t major, uint8_t minor, unsigned int bytes)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "FSDRIVE", major, minor);
        std::vector<uint8_t> data(bytes, 'Q');
        snapshot_module_write_byte_array(m, data.data(), bytes);
        snapshot_module_close(m);
        snapshot_close(s);
    }

    int read_back()
    {
        uint8_t major = 0, minor = 0;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        int result = fsdrive_snapshot_read_module(s);
        snapshot_close(s);
        return result;
    }
};

TEST_F(FsdriveSnapshotTest, NameBufferRoundTrip)
{
    // A half-collected name: OPEN sent, two bytes of name, no UNLISTEN yet.
    serial_bus_open(0x29, 0xf2);
    serial_bus_write(0x29, 0xf2, 'A', status);
    serial_bus_write(0x29, 0xf2, 'B', status);
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(fsdrive_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    std::string raw = okra_test::read_file(path);
    // The count 8 keeps the zero after the name in the search; a plain literal would stop at
    // FSDRIVE.
    EXPECT_NE(raw.find(std::string("FSDRIVE\0", 8)), std::string::npos);

    // The buffer must no longer hold AB at this point, or the open at UNLISTEN would prove nothing
    // about the file.
    serial_bus_open(0x29, 0xf2);  // starts the name afresh
    ASSERT_EQ(read_back(), 0);
    serial_bus_unlisten(0x29, 0xf2, status);
    EXPECT_EQ(rec.calls.back(), "flush 2");
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], "open 2 \"AB\"");
}

TEST_F(FsdriveSnapshotTest, NewerOrShortModulesAreRefused)
{
    write_raw_module(0, 1, 258);
    // The error is kept between calls, so it is cleared here for the later check to show what this
    // read set.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    std::string log;
    int result = 0;
    {
        okra_test::LogCapture capture;
        result = read_back();
        log = capture.text();
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    EXPECT_NE(log.find("Snapshot module version (0.1) newer than 0.0."), std::string::npos)
        << log;

    // Version 0.0 passes the check that stopped the first module, so here it is the length of 100
    // bytes that makes the read fail.
    write_raw_module(0, 0, 100);
    EXPECT_EQ(read_back(), -1);

    // A snapshot without the module (written before it existed) reads.
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    EXPECT_EQ(read_back(), 0);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_NO_ERROR);
}

}  // namespace
