// Media attach in-process: settings, options, refusals, events and network
// play through stand-in hooks, and attaching images made with cc1541.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "serial_types.h"
#include "framework/settings/cmdline.h"
#include "framework/log_capture.h"
#include "framework/machine/machine_bus.h"
#include "framework/settings/resources.h"
#include "framework/test_argv.h"
#include "storage/autostart/attach.h"
#include "storage/autostart/attach_deps.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/imagecontents.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"
#include "storage/vdrive/vdrive.h"
#include "support/test_support.h"

namespace {

struct HookLog {
    bool playback = false;
    bool connected = false;
    std::vector<std::string> calls;
};
HookLog hook_log;

bool fake_playback(void)
{
    return hook_log.playback;
}

bool fake_connected(void)
{
    return hook_log.connected;
}

void fake_network_attach(unsigned int unit, const char *path)
{
    hook_log.calls.push_back("net attach " + std::to_string(unit) + " " + path);
}

// Writes the payload byte by byte in decimal, so an event of type 6 with the two bytes 8 and 0
// becomes "event 6 8 0". The text is made during the call, and nothing keeps the data pointer
// afterwards.
std::string bytes_text(const char *what, unsigned int type, void *data, unsigned int size)
{
    std::string s = std::string(what) + " " + std::to_string(type);
    for (unsigned int i = 0; i < size; ++i) {
        s += " " + std::to_string(static_cast<uint8_t *>(data)[i]);
    }
    return s;
}

void fake_network_event(unsigned int type, void *data, unsigned int size)
{
    hook_log.calls.push_back(bytes_text("net event", type, data, size));
}

void fake_event(unsigned int type, void *data, unsigned int size)
{
    hook_log.calls.push_back(bytes_text("event", type, data, size));
}

void fake_record_attach(unsigned int unit, unsigned int drive, const char *path,
                        unsigned int read_only)
{
    hook_log.calls.push_back("record attach " + std::to_string(unit) + ":" + std::to_string(drive)
                             + " ro " + std::to_string(read_only) + " " + path);
}

// The entries are matched to the members by position alone. fake_network_event and fake_event have
// the same signature, so swapping them would still compile and only show up as a wrong prefix in
// the recorded lines.
const attach_hooks_t fake_hooks = {fake_playback,      fake_connected, fake_network_attach,
                                   fake_network_event, fake_event,     fake_record_attach};

int get_int(const char *name)
{
    // Starts at -1, a value no test expects, so that a lookup which stores nothing fails the
    // comparison; the result of resources_get_int itself is not checked.
    int value = -1;
    resources_get_int(name, &value);
    return value;
}

// The settings, the bus and the attached images outlive a single test, so the fixture brings them
// up once, puts every unit on a known back end before a suite, and undoes in TearDown what a test
// left behind.
class AttachTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The settings and options again whenever a test of another file
        // has started new registries meanwhile.
        if (!resources_exists("FileSystemDevice8")) {
            okra_test::LogCapture capture;  // brings up the settings registry
            ASSERT_EQ(file_system_resources_init(), 0);
            for (int unit = 8; unit <= 11; ++unit) {
                resources_set_int_sprintf("FileSystemDevice%d", 1, unit);  // factory value
            }
        }
        // Checked apart from the settings above, because either registry may have been started
        // anew without the other; one known name stands for the whole set of options.
        if (!cmdline_option_exists("-attach8ro")) {
            ASSERT_EQ(cmdline_init(), 0);
            ASSERT_EQ(file_system_cmdline_options_init(), 0);
        }
        // AttachImageTest inherits this function, so it runs again for that suite. The flag keeps
        // the three init calls from being repeated, while the registry checks above and the unit
        // loop below run each time.
        static bool done = false;  // once per process, for every suite of this file
        if (!done) {
            done = true;
            machine_bus_init();
            serial_bus_init();
            file_system_init();
        }
        // Every unit on the filesystem device through the back-end setting
        // itself, whatever earlier tests attached or recorded on the bus.
        for (int unit = 8; unit <= 11; ++unit) {
            // Going through 0 empties the unit's bus entry first, as BackEndSetting checks on unit
            // 8, so that 1 then installs the filesystem device afresh.
            resources_set_int_sprintf("FileSystemDevice%d", 0, unit);
            resources_set_int_sprintf("FileSystemDevice%d", 1, unit);
        }
    }

    void SetUp() override
    {
        hook_log = HookLog{};
        file_system_set_hooks(&fake_hooks);
    }

    void TearDown() override
    {
        // Has to come before the detaches: a test may end with playback or connected still set, as
        // PlaybackAndNetworkPlay does, and the detach would then be refused or handed to the peer
        // with the image still in its slot.
        hook_log = HookLog{};
        for (unsigned int unit = 8; unit <= 11; ++unit) {
            file_system_detach_disk(unit, 0);
            file_system_detach_disk(unit, 1);
        }
        // Done after the detaches, since on an empty slot this only stores the flag; with an image
        // attached it would attach that image again.
        resources_set_int("AttachDevice8d0Readonly", 0);
        resources_set_int("FileSystemDevice8", 1);
        file_system_set_hooks(nullptr);
        // An attach, refused ones too, records the image back end in the
        // unit's bus entry, and a detach leaves it there.
        saved_types.restore();
    }
    storage_test::SavedSerialTypes saved_types;
};

TEST_F(AttachTest, BackEndSetting)
{
    EXPECT_EQ(get_int("FileSystemDevice8"), 1);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_FS);

    // A real device is not available: the unit falls back to the filesystem.
    std::string log;
    {
        okra_test::LogCapture capture;
        // The call succeeds although the value is not kept: 2 is accepted and then replaced by 1,
        // unlike the values below, which are refused with a negative result.
        EXPECT_EQ(resources_set_int("FileSystemDevice8", 2), 0);
        log = capture.text();
    }
    EXPECT_EQ(get_int("FileSystemDevice8"), 1);
    EXPECT_NE(log.find("Falling back to fs device."), std::string::npos) << log;

    for (int bad : {3, 5, -1}) {
        EXPECT_LT(resources_set_int("FileSystemDevice8", bad), 0) << bad;
        EXPECT_EQ(get_int("FileSystemDevice8"), 1) << bad;
    }
    // 0 names no device: nothing may be installed on the unit.
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 0), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_NONE);
    EXPECT_EQ(serial_device_get(8)->inuse, 0);
    // 4 is the one value above 2 that is accepted, which is why the loop of bad values goes from 3
    // to 5. TearDown puts the setting back to 1.
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 4), 0);
    EXPECT_EQ(serial_device_type_get(8), SERIAL_DEVICE_VIRT);
}

TEST_F(AttachTest, OptionsSetTheirSettings)
{
    struct Case {
        std::vector<std::string> args;
        const char *setting;
        int value;
    };
    // The order of the rows matters. The second row of each pair undoes the first, which proves
    // the change in both directions and leaves units 9 and 11 as they were; TearDown resets only
    // the two settings of unit 8.
    const Case cases[] = {
        {{"-attach8ro"}, "AttachDevice8d0Readonly", 1},
        {{"-attach8rw"}, "AttachDevice8d0Readonly", 0},
        {{"-attach11d1ro"}, "AttachDevice11d1Readonly", 1},
        {{"-attach11d1rw"}, "AttachDevice11d1Readonly", 0},
        {{"-devicebackend9", "4"}, "FileSystemDevice9", 4},
        {{"-devicebackend9", "1"}, "FileSystemDevice9", 1},
    };
    for (const Case &c : cases) {
        okra_test::TestArgv argv;
        argv.set("okra", c.args);
        int argc = argv.argc();
        ASSERT_EQ(cmdline_parse(&argc, argv.argv()), 0) << c.args[0];
        EXPECT_EQ(get_int(c.setting), c.value) << c.args[0];
    }
}

TEST_F(AttachTest, RefusalsAndMessages)
{
    std::string log;
    int no_name = 0, no_file = 0;
    vdrive_t *unit7 = nullptr;
    {
        okra_test::LogCapture capture;
        no_name = file_system_attach_disk(8, 0, nullptr);
        unit7 = file_system_get_vdrive(7);
        no_file = file_system_attach_disk(8, 0, "/no/such/file.d64");
        // A detach outside units 8 to 11 is refused and still recorded.
        file_system_detach_disk(12, 0);
        log = capture.text();
    }
    EXPECT_EQ(no_name, -1);
    EXPECT_EQ(no_file, -1);
    EXPECT_EQ(unit7, nullptr);
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);
    EXPECT_NE(log.find("No name, cannot attach floppy image."), std::string::npos) << log;
    EXPECT_NE(log.find("Wrong unit 7 for vdrive"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot detach unit 12 drive 0."), std::string::npos) << log;
    // The whole list is compared, so this also proves that neither refused attach reached a hook.
    EXPECT_EQ(hook_log.calls, (std::vector<std::string>{"event 6 12 0"}));

    // An empty slot only stores the read-only flag.
    EXPECT_EQ(resources_set_int("AttachDevice9d1Readonly", 1), 0);
    EXPECT_EQ(get_int("AttachDevice9d1Readonly"), 1);
    EXPECT_EQ(resources_set_int("AttachDevice9d1Readonly", 0), 0);
}

TEST_F(AttachTest, PlaybackAndNetworkPlay)
{
    hook_log.playback = true;
    EXPECT_EQ(file_system_attach_disk(8, 0, "x.d64"), -1);
    file_system_detach_disk(8, 0);
    EXPECT_TRUE(hook_log.calls.empty());

    hook_log.playback = false;
    hook_log.connected = true;
    // x.d64 does not exist, so the 0 shows that the file is not opened on this side.
    EXPECT_EQ(file_system_attach_disk(8, 0, "x.d64"), 0);  // the peer carries it out
    file_system_detach_disk(9, 1);
    EXPECT_EQ(hook_log.calls,
              (std::vector<std::string>{"net attach 8 x.d64", "net event 6 9 0"}));
    // Drive 1 is attached locally.
    EXPECT_EQ(file_system_attach_disk(8, 1, nullptr), -1);
}

}  // namespace

// ---------------------------------------------------------------------------
// With images.

namespace {

class AttachImageTest : public AttachTest {
protected:
    std::string dir = okra_test::make_temp_dir("img");

    // The name is used for both the file and the disk, and goes into the shell command unquoted,
    // so keep it to plain letters. A failure is only noted with EXPECT, because ASSERT cannot be
    // used in a function that returns a value; the path comes back either way.
    std::string make(const std::string &name, const std::string &ext = "d64")
    {
        std::string path = dir + "/" + name + "." + ext;
        EXPECT_TRUE(disk_fixture::run("cc1541 -q -n " + name + " '" + path + "'"));
        return path;
    }
};

TEST_F(AttachImageTest, SameFileOnTwoSlotsIsRefused)
{
    std::string a = make("a");
    ASSERT_EQ(file_system_attach_disk(9, 1, a.c_str()), 0);
    std::string log;
    int again_elsewhere = 0;
    {
        okra_test::LogCapture capture;
        again_elsewhere = file_system_attach_disk(8, 0, a.c_str());
        log = capture.text();
    }
    EXPECT_EQ(again_elsewhere, -1);
    EXPECT_NE(log.find("`" + a + "' is already mounted on drive 9:1"), std::string::npos) << log;
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);
    // The slot that holds it may take it again: the image is replaced.
    disk_image_s *before = file_system_get_image(9, 1);
    EXPECT_EQ(file_system_attach_disk(9, 1, a.c_str()), 0);
    // Tested for presence only: the new image may be given the address of the one just released,
    // so comparing the pointers would prove nothing.
    EXPECT_NE(file_system_get_image(9, 1), nullptr);
    EXPECT_STREQ(file_system_get_disk_name(9, 1), a.c_str());
    (void)before;
    EXPECT_EQ(serial_device_get(9)->inuse, 1);
    EXPECT_STREQ(serial_device_get(9)->name, "CBM Disk Drive");
    EXPECT_EQ(hook_log.calls.back(), "record attach 9:1 ro 0 " + a);
}

TEST_F(AttachImageTest, ReadOnlySettingReattachesAndPlaybackKeepsTheFlag)
{
    std::string a = make("a");
    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    // Drops the record of the first attach, so that the list below holds only what the setting
    // causes: a detach, then an attach with the new flag.
    hook_log.calls.clear();
    EXPECT_EQ(resources_set_int("AttachDevice8d0Readonly", 1), 0);
    ASSERT_NE(file_system_get_image(8, 0), nullptr);
    EXPECT_EQ(file_system_get_image(8, 0)->read_only, 1);
    EXPECT_EQ(hook_log.calls,
              (std::vector<std::string>{"event 6 8 0", "record attach 8:0 ro 1 " + a}));

    // A recording being played back: refused, flag and image unchanged.
    disk_image_s *held = file_system_get_image(8, 0);
    hook_log.playback = true;
    EXPECT_LT(resources_set_int("AttachDevice8d0Readonly", 0), 0);
    EXPECT_EQ(get_int("AttachDevice8d0Readonly"), 1);
    // The same pointer, together with the unchanged flag, shows that the image was not detached
    // and attached again.
    EXPECT_EQ(file_system_get_image(8, 0), held);
    EXPECT_EQ(held->read_only, 1);
    // Needed before the detach below, which does nothing during playback.
    hook_log.playback = false;

    // Detach puts the filesystem device back on the unit's slot.
    file_system_detach_disk(8, 0);
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);
    EXPECT_EQ(serial_device_get(8)->inuse, 1);
    EXPECT_STREQ(serial_device_get(8)->name, "FS Drive");
}

TEST_F(AttachImageTest, ImageNoConsumerTakesFailsAfterTheOldOneIsGone)
{
    std::string a = make("a");
    std::string b = make("b");
    std::string d81 = make("c", "d81");
    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    ASSERT_EQ(file_system_attach_disk(8, 1, b.c_str()), 0);
    // Drive 0 holds a D64: a D81 in drive 1 is refused by the virtual drive.
    EXPECT_EQ(file_system_attach_disk(8, 1, d81.c_str()), -1);
    // b was released before the D81 was tried and is not put back, so a failed attach leaves this
    // slot empty while drive 0 keeps its image.
    EXPECT_EQ(file_system_get_image(8, 1), nullptr);
    EXPECT_NE(file_system_get_image(8, 0), nullptr);
}

TEST_F(AttachImageTest, ListingsOfAnAttachedImage)
{
    std::string a = make("a");
    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    // Over the bus, as "$" loaded from the unit.
    image_contents_t *unit = image_contents_read_unit(8);
    ASSERT_NE(unit, nullptr);
    // The name is a field of 16 characters padded with spaces, so it is compared by length and not
    // as a terminated string.
    EXPECT_EQ(std::string((const char *)unit->name, 16), "A" + std::string(15, ' '));
    // An empty 1541 disk: 683 blocks less the 19 of track 18, which holds the BAM and the
    // directory.
    EXPECT_EQ(unit->blocks_free, 664);
    image_contents_destroy(unit);
    // The same file through a private drive leaves unit 8 as it was.
    vdrive_t *vdrive = file_system_get_vdrive(8);
    // The buffer modes of unit 8's drive are noted before the file is listed, so that a channel
    // opened or closed on the wrong drive shows as a difference.
    int modes[16];
    for (int i = 0; i < 16; ++i) {
        modes[i] = vdrive->buffers[i].mode;
    }
    image_contents_t *file = image_contents_read_disk(a.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->blocks_free, 664);
    image_contents_destroy(file);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(vdrive->buffers[i].mode, modes[i]) << i;
    }
    EXPECT_EQ(file_system_get_image(8, 0), vdrive_get_image(vdrive, 0));
    // No device there: nothing.
    EXPECT_EQ(image_contents_read_unit(12), nullptr);
}

TEST_F(AttachImageTest, BackEndChangesAndDetachAll)
{
    std::string a = make("a");
    std::string b = make("b");
    // The extension is right but 1234 bytes is no size of a D64 image, so the refusal has to come
    // from looking at the file.
    okra_test::write_file(dir + "/junk.d64", std::string(1234, 'x'));
    std::string log;
    int junk = 0;
    {
        okra_test::LogCapture capture;
        junk = file_system_attach_disk(8, 0, (dir + "/junk.d64").c_str());
        log = capture.text();
    }
    EXPECT_EQ(junk, -1);
    EXPECT_NE(log.find("Unknown disk image `" + dir + "/junk.d64'."), std::string::npos) << log;

    // Choosing the filesystem back end releases the unit's images.
    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 4), 0);
    // Moving from the filesystem device to the virtual one keeps the image; only the way back to 1
    // releases it.
    EXPECT_NE(file_system_get_image(8, 0), nullptr);
    EXPECT_EQ(resources_set_int("FileSystemDevice8", 1), 0);
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);

    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    ASSERT_EQ(file_system_attach_disk(11, 1, b.c_str()), 0);
    hook_log.calls.clear();
    file_system_detach_disk_all();
    EXPECT_EQ(file_system_get_image(8, 0), nullptr);
    EXPECT_EQ(file_system_get_image(11, 1), nullptr);
    // Four units with two drives each give 8 events, although only two slots held an image:
    // detaching an empty slot is recorded too.
    EXPECT_EQ(hook_log.calls.size(), 8u);  // every unit, both drives
    EXPECT_EQ(hook_log.calls.front(), "event 6 8 0");
    EXPECT_EQ(hook_log.calls.back(), "event 6 11 0");
}

TEST_F(AttachImageTest, BlocksThroughTheBusLibrary)
{
    std::string a = make("a");
    ASSERT_EQ(file_system_attach_disk(8, 0, a.c_str()), 0);
    uint8_t bam[256];
    ASSERT_EQ(serial_lib_read_sector(8, 18, 0, bam), 0);
    EXPECT_EQ(bam[0], 18);  // the BAM links to the first directory block
    EXPECT_EQ(bam[1], 1);
    EXPECT_EQ(bam[2], 0x41);

    uint8_t block[256];
    for (int i = 0; i < 256; ++i) {
        // Gives each of the 256 bytes a different value, starting 0x5a, 0x5b, 0x58, so a shifted
        // or shortened transfer cannot match. The byte at index 0x5a is zero, hence the
        // comparisons with an explicit length.
        block[i] = (uint8_t)(i ^ 0x5a);
    }
    ASSERT_EQ(serial_lib_write_sector(8, 1, 0, block), 0);
    uint8_t back[256] = {};
    ASSERT_EQ(serial_lib_read_sector(8, 1, 0, back), 0);
    EXPECT_EQ(std::string((char *)back, 256), std::string((char *)block, 256));
    // Track 1 sector 0 is the first block of a D64, at offset 0. Reading the file while the image
    // is still attached shows that the write does not wait for the detach.
    EXPECT_EQ(okra_test::read_file(a).substr(0, 256), std::string((char *)block, 256));

    EXPECT_EQ(serial_lib_read_sector(8, 99, 0, back), -1);  // no such track
    EXPECT_EQ(serial_lib_read_sector(10, 18, 0, back), -1);  // nothing on unit 10
}

}  // namespace
