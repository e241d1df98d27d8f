// The IEEE-488 bus with the test as the computer: the lines' wired-OR, the
// handshake machine of the virtual devices and their bus entries, against a
// recording device on number 9 and the virtual drive on unit 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "drive/ieee/ieeebus.h"
#include "drive/ieee/ieeetrap.h"
#include "framework/settings/cmdline.h"
#include "framework/log_capture.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "storage/autostart/attach.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"
#include "support/test_support.h"

namespace {

struct Recorder {
    std::vector<std::string> calls;
    int open_status = 0;
    std::string file = "HI!";  // what channel reads deliver
    size_t pos = 0;
};
Recorder rec;

std::string text(const uint8_t *name, unsigned int length)
{
    return name == nullptr ? "NULL" : "\"" + std::string((const char *)name, length) + "\"";
}

int rec_get(struct vdrive_s *, uint8_t *data, unsigned int sa)
{
    rec.calls.push_back("get " + std::to_string(sa));
    if (rec.pos >= rec.file.size()) {
        *data = 0x0d;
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
    rec.calls.push_back("open " + std::to_string(sa) + " " + text(name, length));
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

// The computer's side of the handshake, as an interface cartridge drives it.
struct Computer {
    // A byte as talker: wait for ready, data valid, accepted, done.
    void send(uint8_t b, bool eoi = false)
    {
        EXPECT_EQ(parallel_bus.nrfd, 0) << "listener not ready for " << (int)b;
        parallel_bus_set_cpu_data((uint8_t)~b);
        if (eoi) {
            parallel_bus_set_eoi(PARALLEL_BUS_CPU);
        }
        parallel_bus_set_dav(PARALLEL_BUS_CPU);
        EXPECT_EQ(parallel_bus.ndac, 0) << "byte " << (int)b << " not accepted";
        parallel_bus_clear_dav((uint8_t)~PARALLEL_BUS_CPU);
        parallel_bus_clear_eoi((uint8_t)~PARALLEL_BUS_CPU);
        parallel_bus_set_cpu_data(0xff);
    }

    // Bytes under ATN; ATN stays asserted when `keep_atn`.
    void command(std::initializer_list<uint8_t> bytes)
    {
        parallel_bus_clear_ndac((uint8_t)~PARALLEL_BUS_CPU);
        parallel_bus_clear_nrfd((uint8_t)~PARALLEL_BUS_CPU);
        parallel_bus_set_cpu_atn(1);
        for (uint8_t b : bytes) {
            send(b);
        }
    }

    void release_atn(bool as_listener = false)
    {
        if (as_listener) {  // not ready, nothing accepted yet
            parallel_bus_set_ndac(PARALLEL_BUS_CPU);
            parallel_bus_set_nrfd(PARALLEL_BUS_CPU);
        }
        parallel_bus_set_cpu_atn(0);
    }

    // Bytes as listener until the talker stops; `eoi` gets each byte's EOI.
    std::string receive(std::vector<bool> *eoi = nullptr, size_t limit = 100000)
    {
        std::string got;
        while (got.size() < limit) {
            parallel_bus_clear_nrfd((uint8_t)~PARALLEL_BUS_CPU);  // ready for data
            if (parallel_bus.dav == 0) {
                break;
            }
            parallel_bus_set_nrfd(PARALLEL_BUS_CPU);
            got += (char)(uint8_t)~parallel_bus.data;
            if (eoi != nullptr) {
                eoi->push_back(parallel_bus.eoi != 0);
            }
            parallel_bus_clear_ndac((uint8_t)~PARALLEL_BUS_CPU);  // accepted
            parallel_bus_set_ndac(PARALLEL_BUS_CPU);
        }
        parallel_bus_clear_ndac((uint8_t)~PARALLEL_BUS_CPU);
        parallel_bus_clear_nrfd((uint8_t)~PARALLEL_BUS_CPU);
        return got;
    }

    // Back to a quiet bus with the device waiting for ATN.
    void idle()
    {
        command({0x3f});
        release_atn();
        parallel_bus_clear_eoi(0);
    }
};
Computer cpu;

void set_bus_device(unsigned int unit, int value)
{
    ASSERT_EQ(resources_set_int(("BusDevice" + std::to_string(unit)).c_str(), value), 0);
}

class IeeeBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        okra_test::LogCapture capture;  // brings up the settings registry
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(file_system_resources_init(), 0);
        ASSERT_EQ(file_system_cmdline_options_init(), 0);
        ASSERT_EQ(parallel_bus_register_resources(), 0);
        ASSERT_EQ(parallel_bus_register_cmdline_options(), 0);
        machine_bus_init();
        serial_bus_init();
        file_system_init();
        machine_available_buses_test_set(2);
    }

    void SetUp() override
    {
        rec = Recorder{};
        serial_device_type_set(SERIAL_DEVICE_VIRT, 9);
        ASSERT_EQ(machine_bus_device_attach(9, "Recorder", rec_get, rec_put, rec_open,
                                            rec_close, rec_flush, rec_listen),
                  0);
        for (unsigned int u = 4; u <= 11; ++u) {
            set_bus_device(u, 0);
        }
        set_bus_device(9, 1);
        cpu.idle();
        rec.calls.clear();
    }

    void TearDown() override
    {
        machine_bus_device_detach(9);
    }

    // LISTEN 9, OPEN sa, the name, UNLISTEN.
    void open(unsigned int sa, const std::string &name)
    {
        cpu.command({0x29, (uint8_t)(0xf0 | sa)});
        cpu.release_atn();
        for (char c : name) {
            cpu.send((uint8_t)c);
        }
        cpu.command({0x3f});
        cpu.release_atn();
    }
};

TEST_F(IeeeBusTest, LinesAreTheWiredOrOfTheirSources)
{
    EXPECT_EQ(machine_available_buses() & 2, 2);
    set_bus_device(9, 0);
    // Without the virtual devices only the line bytes change.
    int before = parallel_bus_handshake_state();
    cpu.command({0x29, 0xf2});
    cpu.release_atn();
    EXPECT_EQ(parallel_bus_handshake_state(), before);
    EXPECT_TRUE(rec.calls.empty());

    // The data lines: the AND of every source, complemented on the wire.
    parallel_bus_set_cpu_data((uint8_t)~0x41);
    parallel_bus_drive_ops[1].set_data((uint8_t)~0x12);
    EXPECT_EQ((uint8_t)~parallel_bus.data, 0x53);
    parallel_bus_set_cpu_data(0xff);
    parallel_bus_drive_ops[1].set_data(0xff);
    EXPECT_EQ(parallel_bus.data, 0xff);

    // A unit's row drives its own bit; the line stays while anyone pulls it.
    parallel_bus_drive_ops[2].set_nrfd(1);
    parallel_bus_set_nrfd(PARALLEL_BUS_CPU);
    EXPECT_EQ(parallel_bus.nrfd, 0x10 | PARALLEL_BUS_CPU);
    parallel_bus_drive_ops[2].set_nrfd(0);
    EXPECT_EQ(parallel_bus.nrfd, PARALLEL_BUS_CPU);
    parallel_bus_clear_nrfd((uint8_t)~PARALLEL_BUS_CPU);
    parallel_bus_drive_ops[3].set_eoi(1);
    EXPECT_EQ(parallel_bus.eoi, 0x20);
    parallel_bus_drive_ops[3].set_eoi(0);

    // Quiet ATN changes run nothing.
    set_bus_device(9, 1);
    parallel_bus_set_atn_quiet(PARALLEL_BUS_CPU);
    EXPECT_EQ(parallel_bus.atn, PARALLEL_BUS_CPU);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "WaitATN");
    parallel_bus_clear_atn_quiet(0);
    EXPECT_EQ(parallel_bus.atn, 0);
}

TEST_F(IeeeBusTest, OnlyTheFirstAssertionAndTheLastReleaseRunTheMachine)
{
    open(2, "FILE");
    cpu.command({0x29, 0x62});
    cpu.release_atn();
    rec.calls.clear();
    parallel_bus_set_cpu_data((uint8_t)~'A');
    parallel_bus_set_dav(PARALLEL_BUS_CPU);
    parallel_bus_set_dav(PARALLEL_BUS_CPU);   // already in the line byte
    parallel_bus_drive_ops[0].set_dav(1);      // another source on an asserted line
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"put 2 A"}));
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "In2");
    parallel_bus_clear_dav((uint8_t)~PARALLEL_BUS_CPU);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "In2");  // unit 8 still holds DAV
    parallel_bus_drive_ops[0].set_dav(0);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "In1");
    parallel_bus_set_cpu_data(0xff);
    cpu.command({0x3f});
    cpu.release_atn();
}

TEST_F(IeeeBusTest, SwitchesOfAllUnitsDecideTogether)
{
    set_bus_device(9, 0);
    EXPECT_EQ(parallel_bus_emulation_on(), 0);
    set_bus_device(8, 1);
    EXPECT_EQ(parallel_bus_emulation_on(), 1);
    // Turning another unit's switch off keeps unit 8 on the bus.
    set_bus_device(9, 0);
    EXPECT_EQ(parallel_bus_emulation_on(), 1);
    set_bus_device(8, 0);
    EXPECT_EQ(parallel_bus_emulation_on(), 0);

    for (unsigned int bad : {3u, 16u}) {
        EXPECT_EQ(set_ieee_device_enable(1, bad), -1) << bad;
        EXPECT_EQ(parallel_bus_emulation_on(), 0) << bad;
    }
    EXPECT_EQ(set_ieee_device_enable(1, 15), 0);
    EXPECT_EQ(parallel_bus_emulation_on(), 1);
    EXPECT_EQ(set_ieee_device_enable(0, 15), 0);
    EXPECT_EQ(parallel_bus_emulation_on(), 0);
}

TEST_F(IeeeBusTest, ListenOpenAndData)
{
    open(2, "FILE");
    // LISTEN tells the device; the open runs at UNLISTEN, which tells it again.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"listen 0", "close 2", "open 2 \"FILE\"",
                                                   "flush 2", "listen 2"}));
    EXPECT_EQ(serial_device_get(9)->isopen[2], 2);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "WaitATN");

    // A failing open leaves the channel closed and says why.
    rec.calls.clear();
    rec.open_status = 2;
    std::string log;
    {
        okra_test::LogCapture capture;
        open(3, "NOPE");
        log = capture.text();
    }
    EXPECT_EQ(serial_device_get(9)->isopen[3], 0);
    EXPECT_NE(log.find("Cannot open file. Status $02."), std::string::npos) << log;
    rec.open_status = 0;

    // Channel 15 without an OPEN: opened nameless at the secondary, each byte
    // through the device, flushed again at UNLISTEN.
    rec.calls.clear();
    cpu.command({0x29, 0x6f});
    cpu.release_atn();
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "In1");
    cpu.send('I');
    cpu.send('0', true);
    cpu.command({0x3f});
    cpu.release_atn();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"listen 0", "open 15 NULL", "flush 15", "listen 15",
                                                   "put 15 I", "put 15 0", "flush 15",
                                                   "listen 15"}));
    serial_device_get(9)->isopen[15] = 0;
}

TEST_F(IeeeBusTest, TalkSendsUntilEndWithEoiOnTheLastByte)
{
    open(2, "FILE");
    rec.calls.clear();
    cpu.command({0x49, 0x62});
    // The first byte was fetched at the secondary and is only reused later.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"listen 0", "flush 2", "get 2", "listen 2"}));
    cpu.release_atn(true);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "Out1");
    std::vector<bool> eoi;
    EXPECT_EQ(cpu.receive(&eoi), "HI!");
    EXPECT_EQ(eoi, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "get 2"), 3);
    // After the last byte every device line is free and the device waits.
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "WaitATN");
    EXPECT_EQ(parallel_bus.dav | parallel_bus.ndac | parallel_bus.nrfd | parallel_bus.eoi, 0);
    EXPECT_EQ(parallel_bus.data, 0xff);
    cpu.command({0x5f});
    cpu.release_atn();
}

// However the listener stands when ATN goes (not there yet, there but not
// ready, ready at once), the talker sends the whole file and takes nothing
// back into its channel.
TEST_F(IeeeBusTest, ATalkSendsTheWholeFileWhateverTheListenerDoesAtAtnRelease)
{
    struct Case {
        const char *what;
        bool ndac, nrfd;      // held by the computer when ATN is released
        const char *state;    // the talker's state right after
    } cases[] = {
        {"no listener yet", false, false, "OldPet"},
        {"listener not ready", true, true, "Out1"},
        {"listener ready at once", true, false, "Out1a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rec.file = "HELLO IEEE";
        open(2, "FILE");
        rec.calls.clear();
        cpu.command({0x49, 0x62});
        if (c.ndac) {
            parallel_bus_set_ndac(PARALLEL_BUS_CPU);
        }
        if (c.nrfd) {
            parallel_bus_set_nrfd(PARALLEL_BUS_CPU);
        }
        parallel_bus_set_cpu_atn(0);
        EXPECT_STREQ(parallel_bus_handshake_state_name(), c.state);
        if (!c.ndac) {
            parallel_bus_set_ndac(PARALLEL_BUS_CPU);  // the listener comes
        }
        EXPECT_EQ(cpu.receive(), "HELLO IEEE");
        for (const std::string &call : rec.calls) {
            EXPECT_NE(call.rfind("put", 0), 0u) << call;
        }
        EXPECT_STREQ(parallel_bus_handshake_state_name(), "WaitATN");
        cpu.command({0x5f});
        cpu.release_atn();
        cpu.command({0x29, 0xe2});  // close the channel
        cpu.release_atn();
        cpu.command({0x3f});
        cpu.release_atn();
    }
}

TEST_F(IeeeBusTest, AttentionInterruptsATalker)
{
    open(2, "FILE");
    cpu.command({0x49, 0x62});
    // No listener holds NDAC yet: the talker waits.
    cpu.release_atn(false);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "OldPet");
    EXPECT_EQ(parallel_bus.dav, 0);
    parallel_bus_set_ndac(PARALLEL_BUS_CPU);  // a listener, ready at once
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "Out1a");
    EXPECT_EQ(parallel_bus.dav, PARALLEL_BUS_DEVICE);
    EXPECT_EQ((uint8_t)~parallel_bus.data, 'H');

    parallel_bus_set_cpu_atn(1);
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "In1");
    EXPECT_EQ(parallel_bus.ndac & PARALLEL_BUS_DEVICE, PARALLEL_BUS_DEVICE);
    EXPECT_EQ(parallel_bus.dav | parallel_bus.nrfd | parallel_bus.eoi, 0);
    EXPECT_EQ(parallel_bus.data, 0xff);
    parallel_bus_clear_ndac((uint8_t)~PARALLEL_BUS_CPU);
    cpu.send(0x5f);
    cpu.release_atn();
    EXPECT_STREQ(parallel_bus_handshake_state_name(), "WaitATN");
}

TEST_F(IeeeBusTest, EntriesAnswerWithTheDeviceByte)
{
    // Device 9 addressed: its byte rides in bits 8-15 until UNLISTEN/UNTALK.
    EXPECT_EQ(ieee_trap_attention(0x29), 0x2900);
    EXPECT_EQ(ieee_trap_attention(0x3f), 0);
    EXPECT_EQ(ieee_trap_attention(0x49), 0x4900);
    EXPECT_EQ(ieee_trap_attention(0x5f), 0);
    // Nothing installed on 5: not present under ATN, time-out for data.
    EXPECT_EQ(ieee_trap_attention(0x25), 0x2580);
    EXPECT_EQ(ieee_trap_put_byte('x'), 0x2583);
    EXPECT_EQ(ieee_trap_attention(0x3f), 0x80);
    // A byte fetched twice with keep is read from the device once.
    open(4, "F");
    rec.calls.clear();
    EXPECT_EQ(ieee_trap_attention(0x49), 0x4900);
    EXPECT_EQ(ieee_trap_attention(0x64), 0x4900);
    uint8_t b = 0;
    EXPECT_EQ(ieee_trap_get_byte(&b, 1), 0x4900);
    EXPECT_EQ(b, 'H');
    EXPECT_EQ(ieee_trap_get_byte(&b, 0), 0x4900);
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "get 4"), 1);
    EXPECT_EQ(ieee_trap_attention(0x5f), 0);

    // A one-byte file: the secondary's answer hides the end of data, the
    // byte itself carries it.
    rec.file = "X";
    open(4, "F");
    EXPECT_EQ(ieee_trap_attention(0x49), 0x4900);
    EXPECT_EQ(ieee_trap_attention(0x64), 0x4900);
    EXPECT_EQ(ieee_trap_get_byte(&b, 0), 0x4940);
    EXPECT_EQ(ieee_trap_attention(0x5f), 0);
}

TEST_F(IeeeBusTest, UnitsOfTrueDrivesAreLeftToThem)
{
    drive_unit_context_t fake{};
    fake.enabled = 1;
    drive_unit_context_t *saved = drive_unit_context[1];
    drive_unit_context[1] = &fake;  // unit 9 runs a true drive
    EXPECT_EQ(ieee_trap_attention(0x2a), 0x2a80);  // nothing on 10
    // LISTEN 9 leaves the previous device addressed.
    EXPECT_EQ(ieee_trap_attention(0x29), 0x2a80);
    EXPECT_EQ(ieee_trap_attention(0x3f), 0x80);
    EXPECT_EQ(ieee_trap_attention(0x29), 0);
    EXPECT_EQ(ieee_trap_put_byte('x'), 0x83);  // no device addressed: nothing there
    drive_unit_context[1] = saved;
    EXPECT_TRUE(rec.calls.empty());
}

// The virtual drive on unit 8 through the bus: LOAD"$" as an IEEE-488
// computer sends it.
TEST_F(IeeeBusTest, DirectoryOfAD64)
{
    std::string dir = okra_test::make_temp_dir("ieee");
    std::string image = dir + "/t.d64";
    ASSERT_EQ(std::system(("cd '" + dir + "' && printf 'abc' > f.prg && cc1541 -q -n ieee -i 88"
                           " -f file -w f.prg t.d64 > /dev/null").c_str()),
              0);
    ASSERT_EQ(resources_set_int("FileSystemDevice8", 4), 0);
    ASSERT_EQ(file_system_attach_disk(8, 0, image.c_str()), 0);
    set_bus_device(9, 0);
    set_bus_device(8, 1);

    cpu.command({0x28, 0xf0});
    cpu.release_atn();
    cpu.send('$', true);
    cpu.command({0x3f});
    cpu.release_atn();
    EXPECT_EQ(serial_device_get(8)->isopen[0], 2);

    cpu.command({0x48, 0x60});
    cpu.release_atn(true);
    std::vector<bool> eoi;
    std::string listing = cpu.receive(&eoi);
    cpu.command({0x5f});
    cpu.release_atn();
    cpu.command({0x28, 0xe0, 0x3f});
    cpu.release_atn();

    ASSERT_GT(listing.size(), 40u);
    EXPECT_EQ((uint8_t)listing[0], 0x01);  // load address $0401
    EXPECT_EQ((uint8_t)listing[1], 0x04);
    EXPECT_NE(listing.find("\"IEEE            \" 88"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"FILE\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("BLOCKS FREE."), std::string::npos) << listing;
    EXPECT_EQ(listing.substr(listing.size() - 2), std::string(2, '\0'));  // end of program
    ASSERT_EQ(eoi.size(), listing.size());
    EXPECT_TRUE(eoi.back());
    EXPECT_EQ(std::count(eoi.begin(), eoi.end(), true), 1);
    EXPECT_EQ(serial_device_get(8)->isopen[0], 0);

    file_system_detach_disk(8, 0);
    resources_set_int("FileSystemDevice8", 1);
}

}  // namespace
