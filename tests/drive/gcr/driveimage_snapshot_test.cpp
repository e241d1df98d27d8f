// Disk surfaces in snapshots: a G71's 168 slots and layout survive, crafted
// modules (too many slots, a slot or a P64 length beyond the module, newer
// versions) are refused and leave the mechanism as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "storage/disk/gcr.h"
#include "support/test_support.h"

namespace {

// A mechanism put together by hand, without a disk image: the GCR slots and the pulse record
// belong to the fixture, and the drive only points at them. The snapshot functions get the same
// index, 2, as the unit.
class DriveImageSnapshotTest : public ::testing::Test {
protected:
    uint64_t clock = 0;
    drive_unit_context_t unit{};
    drive_t drive{};
    p64_image_t p64;
    std::string file;

    void SetUp() override
    {
        unit.unit_index = 2;
        unit.clock = &clock;
        drive.unit = &unit;
        drive.gcr = gcr_image_new();
        p64_image_init(&p64);
        drive.p64 = &p64;
        file = okra_test::make_temp_dir("gcrsnap") + "/s.osf";
    }

    void TearDown() override
    {
        // The slot buffers must go while the GCR image that holds their pointers still exists.
        clear_slots();
        gcr_image_destroy(drive.gcr);
        p64_image_destroy(&p64);
    }

    void clear_slots()
    {
        // Also used in the middle of a test to blank the surface, so pointer and size are reset
        // along with the free.
        for (gcr_track_t &slot : drive.gcr->tracks) {
            lib_free(slot.data);
            slot.data = nullptr;
            slot.size = 0;
        }
    }

    void fill_slots()
    {
        // Size and contents both depend on the slot number, so a slot restored in the wrong place
        // or shifted by a byte shows up. Slot 5 has 6005 bytes, and its byte 17 is 5 * 3 + 17 =
        // 32.
        for (unsigned int k = 0; k < MAX_GCR_TRACKS; ++k) {
            gcr_track_t &slot = drive.gcr->tracks[k];
            slot.size = 6000 + k;
            slot.data = static_cast<uint8_t *>(lib_malloc(slot.size));
            for (unsigned int i = 0; i < slot.size; ++i) {
                slot.data[i] = uint8_t(k * 3 + i);
            }
        }
    }

    // A module written by hand: its name, version and body.
    int write_raw(const char *name, uint8_t major, uint8_t minor,
                  const std::vector<uint32_t> &dwords, size_t extra_bytes = 0)
    {
        // The body is the dwords followed by extra_bytes filler bytes of 0x5A. Nothing checks that
        // a length in the dwords matches what follows, which lets the tests build modules that lie
        // about their size.
        return okra_test::write_snapshot(file, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
            for (uint32_t v : dwords) {
                snapshot_module_write_dword(m, v);
            }
            std::vector<uint8_t> pad(extra_bytes, 0x5A);
            if (!pad.empty()) {
                snapshot_module_write_byte_array(m, pad.data(), unsigned(pad.size()));
            }
            return snapshot_module_close(m);
        });
    }

    int read_gcr()
    {
        // Gives 0 for a module taken over, -1 for one refused and 1 when the snapshot has no such
        // module.
        return okra_test::read_snapshot(
            file, [&](snapshot_t *s) { return drive_image_snapshot_read_gcr(s, &drive, 2); });
    }
    int read_p64()
    {
        return okra_test::read_snapshot(
            file, [&](snapshot_t *s) { return drive_image_snapshot_read_p64(s, &drive, 2); });
    }
};

TEST_F(DriveImageSnapshotTest, AG71SurfaceComesBackWhole)
{
    fill_slots();
    drive_image_set_restored_layout(&drive, 84);
    ASSERT_EQ(okra_test::write_snapshot(file, [&](snapshot_t *s) {
                  return drive_image_snapshot_write_gcr(s, &drive, 2);
              }),
              0);
    clear_slots();
    // A different layout is set before reading, so the 84 expected below can only come from the
    // module.
    drive_image_set_restored_layout(&drive, 70);
    ASSERT_EQ(read_gcr(), 0);
    for (unsigned int k = 0; k < MAX_GCR_TRACKS; ++k) {
        const gcr_track_t &slot = drive.gcr->tracks[k];
        ASSERT_EQ(slot.size, 6000 + k) << "slot " << k;
        ASSERT_EQ(slot.data[17], uint8_t(k * 3 + 17)) << "slot " << k;
    }
    EXPECT_EQ(drive_image_half_tracks_per_side(&drive), 84u);
    EXPECT_EQ(drive.gcr_image_loaded, 1);
    EXPECT_EQ(drive.complicated_image_loaded, 1);
    EXPECT_EQ(drive.image, nullptr);
}

TEST_F(DriveImageSnapshotTest, OlderModulesStillRead)
{
    // 3.1: two slots, no layout field.
    ASSERT_EQ(write_raw("GCRIMAGE2", 3, 1, {2, 4, 0x11223344, 0}), 0);
    // The body reads as a count of 2, a slot of 4 bytes, its data and an empty slot. Dwords are
    // stored low byte first, so 0x11223344 puts 0x44 at data[0]. Without a layout field the result
    // is 70 half tracks per side.
    ASSERT_EQ(read_gcr(), 0);
    EXPECT_EQ(drive.gcr->tracks[0].size, 4u);
    EXPECT_EQ(drive.gcr->tracks[0].data[0], 0x44);
    EXPECT_EQ(drive.gcr->tracks[1].data, nullptr);
    EXPECT_EQ(drive_image_half_tracks_per_side(&drive), 70u);
}

TEST_F(DriveImageSnapshotTest, CraftedModulesAreRefused)
{
    // The surface is filled first so that a refused read has something to destroy; slot 5 must
    // still have its 6005 bytes after each case.
    fill_slots();
    const struct {
        const char *name;
        uint8_t major, minor;
        std::vector<uint32_t> body;
        int error;
    } cases[] = {
        {"GCRIMAGE2", 3, 3, {0, 70}, SNAPSHOT_MODULE_HIGHER_VERSION},
        {"GCRIMAGE2", 3, 0, {0}, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"GCRIMAGE2", 3, 2, {169}, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"GCRIMAGE2", 3, 2, {1, 65537}, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"GCRIMAGE2", 3, 2, {1, 3000}, SNAPSHOT_MODULE_INCOMPATIBLE},  // beyond the module
        {"GCRIMAGE2", 3, 2, {0, 71}, SNAPSHOT_MODULE_INCOMPATIBLE},    // no such layout
        {"GCRIMAGE2", 3, 2, {1, 0}, SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR},  // cut short
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << int(c.minor) << " " << c.body[0]);
        ASSERT_EQ(write_raw(c.name, c.major, c.minor, c.body), 0);
        // Cleared for each case, so an error left by the one before cannot pass for this one's.
        snapshot_set_error(0);
        EXPECT_EQ(read_gcr(), -1);
        EXPECT_EQ(snapshot_get_error(), c.error);
        EXPECT_EQ(drive.gcr->tracks[5].size, 6005u);
    }
    ASSERT_EQ(write_raw("OTHER", 1, 0, {}), 0);
    // A missing module is reported as 1, which callers can tell from a refused one.
    EXPECT_EQ(read_gcr(), 1);
}

TEST_F(DriveImageSnapshotTest, PulseStreamsRoundTripAndLengthsAreBounded)
{
    p64_pulse_stream_set_pulse(&p64.pulse_streams[0][36], 1234, 0xFFFFFFFFu);
    p64_pulse_stream_set_pulse(&p64.pulse_streams[1][50], 777, 0x80000000u);
    // Pulses were put on both sides, so the record is marked two-sided before it is written.
    p64.sides = 2;
    ASSERT_EQ(okra_test::write_snapshot(file, [&](snapshot_t *s) {
                  return drive_image_snapshot_write_p64(s, &drive, 2);
              }),
              0);
    // An empty record replaces the old one, so pulses found after the read must come from the
    // snapshot.
    p64_image_destroy(&p64);
    p64_image_init(&p64);
    ASSERT_EQ(read_p64(), 0);
    EXPECT_EQ(drive.p64_image_loaded, 1);
    // first is the index of a stream's first pulse and is negative when the stream is empty, so it
    // is checked before it is used as an index.
    ASSERT_GE(p64.pulse_streams[0][36].first, 0);
    EXPECT_EQ(p64.pulse_streams[0][36].pulses[p64.pulse_streams[0][36].first].position, 1234u);
    ASSERT_GE(p64.pulse_streams[1][50].first, 0);

    // A length far beyond the module is refused before anything is allocated.
    for (uint32_t len : {0xFFFFFFF0u, 100u}) {
        // Only 20 bytes follow either length. 100 is plainly too long, while 0xFFFFFFF0 is so near
        // the 32-bit limit that adding 16 to it gives 0, which would slip past a bounds check done
        // by such a sum.
        ASSERT_EQ(write_raw("P64IMAGE2", 3, 1, {len}, 20), 0);
        EXPECT_EQ(read_p64(), -1);
        EXPECT_GE(p64.pulse_streams[0][36].first, 0);
    }
    // Bytes that are no P64 file.
    ASSERT_EQ(write_raw("P64IMAGE2", 3, 1, {8}, 8), 0);
    EXPECT_EQ(read_p64(), -1);
    EXPECT_GE(p64.pulse_streams[0][36].first, 0);
    ASSERT_EQ(write_raw("P64IMAGE2", 3, 2, {0}), 0);
    snapshot_set_error(0);
    EXPECT_EQ(read_p64(), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
