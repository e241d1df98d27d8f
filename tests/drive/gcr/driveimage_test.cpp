// Images in the true drive's mechanism: the surface of a D64 or G64, a sector
// written on the surface landing in the file at write-back, read-only images,
// growing past track 35, the second side of a 1571 on unit 9, refusals and
// the disk-change clocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/diskimage_support.h"
#include "storage/disk/gcr.h"

namespace {

using diskimage_test::image_ptr;
using diskimage_test::open_image;
using diskimage_test::quote;
using diskimage_test::run;

// Two mechanisms, for units 8 and 9, each with its own GCR slots and pulse record. Attach and
// detach take only unit and drive numbers, so the fixture puts its units into the global
// drive_unit_context table and gives the old entries back afterwards.
class DriveImageTest : public ::testing::Test {
protected:
    uint64_t clock = 5000;
    drive_t drives[2]{};
    p64_image_t p64s[2];
    drive_unit_context_t *saved[2] = {nullptr, nullptr};
    drive_unit_context_t units[2]{};
    std::string dir;

    void SetUp() override
    {
        // The table has to be set up before its entries are saved and replaced.
        drive_unit_contexts_new();
        for (int i = 0; i < 2; ++i) {
            saved[i] = drive_unit_context[i];
            drive_unit_context[i] = &units[i];
            units[i].unit_index = uint32_t(i);
            units[i].clock = &clock;
            units[i].drives[0] = &drives[i];
            // 1542 is the drive type that drive_image_type_to_drive_type gives for image types
            // 100, 200 and 1541, as the last test checks.
            units[i].type = 1542;
            drives[i].unit = &units[i];
            drives[i].gcr = gcr_image_new();
            p64_image_init(&p64s[i]);
            drives[i].p64 = &p64s[i];
            // Half tracks count two per track, so 36 is track 18, the directory track. The GCR
            // slots start at half track 2, which puts it in slot 34.
            drives[i].current_half_track = 36;
            drives[i].extend_image_policy = 1;
            drives[i].rpm = 30000;
        }
        dir = okra_test::make_temp_dir("driveimage");
        // The images are made by the cc1541 tool, which must be on the path. The second call
        // produces a.g64 along with b.d64.
        ASSERT_EQ(run("cd " + quote(dir) + " && printf 'hello from the drive' > f.prg"
                      " && cc1541 -n okra -i 64 -w f.prg a.d64"
                      " && cc1541 -n okra -i 64 -w f.prg -g a.g64 b.d64"),
                  0);
    }

    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            // Slot buffers are freed before the GCR image that points to them, and the table
            // entries are restored last.
            for (gcr_track_t &slot : drives[i].gcr->tracks) {
                lib_free(slot.data);
                slot.data = nullptr;
            }
            gcr_image_destroy(drives[i].gcr);
            p64_image_destroy(&p64s[i]);
            drive_unit_context[i] = saved[i];
        }
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    static image_ptr open(const std::string &file, int read_only = 0, unsigned int unit = 8)
    {
        // A failed open is passed on as an empty pointer, so callers check the result before they
        // attach it.
        image_ptr image = open_image(file, read_only);
        if (image) {
            image->unit = unit;
        }
        return image;
    }

    // What the DOS does to write a sector: the data block on the surface.
    static void write_on_surface(drive_t &d, unsigned int sector, uint8_t fill)
    {
        uint8_t data[256];
        // The bytes count up from fill and wrap at 256: with 0x30, byte 0 is 0x30 and byte 0xd0 is
        // 0. A shifted or partly written block therefore does not match.
        for (int i = 0; i < 256; ++i) {
            data[i] = uint8_t(fill + i);
        }
        // The track is only a view of the drive's own buffer, so the sector is changed in place on
        // the surface under the head.
        gcr_track_t track{d.track_data, d.track_size};
        ASSERT_EQ(gcr_write_sector(&track, data, sector), 1);
        // gcr_write_sector knows nothing of the drive, so the flag must be set by hand; it marks
        // the track for the next flush or detach.
        d.track_dirty = 1;
    }

    static void expect_sector(const std::string &file, unsigned int t, unsigned int s,
                              uint8_t fill)
    {
        // The file is opened afresh, so the data must really have reached it and not just the
        // surface or the attached image. Read-only keeps the check itself from changing anything.
        image_ptr image = open(file, 1);
        ASSERT_TRUE(image);
        uint8_t buf[256];
        disk_addr_t addr{t, s};
        ASSERT_EQ(disk_image_read_sector(image.get(), buf, &addr), 0);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(buf[i], uint8_t(fill + i)) << "byte " << i;
        }
    }
};

TEST_F(DriveImageTest, AD64SurfaceFollowsTheHeadAndAWrittenSectorLandsInTheFile)
{
    image_ptr image = open(path("a.d64"));
    ASSERT_TRUE(image);
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    drive_t &d = drives[0];
    EXPECT_EQ(d.image, image.get());
    EXPECT_EQ(d.gcr_image_loaded, 1);
    EXPECT_EQ(d.complicated_image_loaded, 0);
    EXPECT_EQ(d.read_only, 0);
    EXPECT_EQ(d.attach_clk, clock);
    EXPECT_EQ(d.track_size, 7142u);  // track 18: 19 sectors
    ASSERT_NE(d.track_data, nullptr);
    // The directory sector decodes from the surface.
    gcr_track_t track{d.track_data, d.track_size};
    uint8_t bam[256];
    ASSERT_EQ(gcr_read_sector(&track, bam, 0), 1);
    // The disk name starts at 0x90 in sector 0 of track 18. The name okra is stored in PETSCII,
    // where unshifted letters have the codes of ASCII capitals.
    EXPECT_EQ(std::memcmp(bam + 0x90, "OKRA", 4), 0);

    write_on_surface(d, 7, 0x30);
    // The half track is still 36, so the flush puts the sectors back on track 18 while the image
    // stays attached.
    drive_track_flush(&d);
    EXPECT_EQ(d.track_dirty, 0);
    expect_sector(path("a.d64"), 18, 7, 0x30);

    // A dirty track goes back at detach too.
    write_on_surface(d, 8, 0x60);
    clock += 100;
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    EXPECT_EQ(d.image, nullptr);
    EXPECT_EQ(d.detach_clk, clock);
    EXPECT_EQ(d.track_data, nullptr);
    EXPECT_EQ(d.gcr_image_loaded, 0);
    expect_sector(path("a.d64"), 18, 8, 0x60);

    // Attached again after the detach: the disk-change sequence.
    clock += 100;
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    EXPECT_EQ(d.attach_detach_clk, clock);
}

TEST_F(DriveImageTest, AReadOnlyImageStaysAsItWas)
{
    // The whole file is kept for comparison, since a stray write could land in any sector.
    const std::string before = okra_test::read_file(path("a.d64"));
    image_ptr image = open(path("a.d64"), 1);
    ASSERT_TRUE(image);
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    EXPECT_EQ(drives[0].read_only, 1);
    // The surface itself still takes the write; it is the flush and the detach that must not carry
    // it to the file.
    write_on_surface(drives[0], 3, 0x11);
    drive_track_flush(&drives[0]);
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    // Closed before the comparison, so a write made at close would show as well.
    image.reset();
    EXPECT_EQ(okra_test::read_file(path("a.d64")), before);
}

TEST_F(DriveImageTest, AG64RoundTrip)
{
    image_ptr image = open(path("a.g64"));
    ASSERT_TRUE(image);
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    drive_t &d = drives[0];
    EXPECT_EQ(d.complicated_image_loaded, 1);
    const std::vector<uint8_t> before(d.track_data, d.track_data + d.track_size);
    write_on_surface(d, 5, 0x44);
    const std::vector<uint8_t> written(d.track_data, d.track_data + d.track_size);
    // Makes sure the write changed the track, as the final comparison would otherwise prove
    // nothing.
    EXPECT_NE(before, written);
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    image.reset();
    expect_sector(path("a.g64"), 18, 5, 0x44);
    // The half track comes back bit for bit.
    image = open(path("a.g64"));
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    // The raw track is compared, not decoded sectors, so the sync marks and gaps have to survive
    // too.
    EXPECT_EQ(std::vector<uint8_t>(d.track_data, d.track_data + d.track_size), written);
}

TEST_F(DriveImageTest, AP64SurfaceIsPulsesAndGoesBackWhole)
{
    ASSERT_EQ(cbmimage_create_image(path("a.p64").c_str(), DISK_IMAGE_TYPE_P64), 0);
    image_ptr image = open(path("a.p64"));
    ASSERT_TRUE(image);
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    drive_t &d = drives[0];
    EXPECT_EQ(d.p64_image_loaded, 1);
    EXPECT_EQ(d.gcr_image_loaded, 0);
    EXPECT_EQ(d.complicated_image_loaded, 1);
    // Pulse streams are indexed by the half track itself, so track 18 is 36 here, while in the GCR
    // slots it is 34.
    ASSERT_GE(p64s[0].pulse_streams[0][36].first, 0);  // track 18 has flux
    // Not written: detaching leaves the file alone.
    const std::string before = okra_test::read_file(path("a.p64"));
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    EXPECT_TRUE(okra_test::read_file(path("a.p64")) == before);
    // Written: the whole file once, at detach.
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    // The pulse goes straight into the record at half track 40, track 20. This call sees only the
    // stream, so p64_dirty has to be set separately for the detach to write the file.
    p64_pulse_stream_set_pulse(&p64s[0].pulse_streams[0][40], 1000, 0xFFFFFFFFu);
    d.p64_dirty = 1;
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    EXPECT_EQ(d.p64_dirty, 0);
    EXPECT_TRUE(okra_test::read_file(path("a.p64")) != before);
}

// A P64 with no half tracks, only its 24-byte header; flags bit 0 is the
// write-protect tab.
std::string bare_p64(uint8_t flags)
{
    // The header is 8 bytes of signature, 4 zero bytes, 4 of flags with the low byte first, and 8
    // for size and CRC: 24 in all. The zeros are added by count because a plain string literal
    // would end at the first one.
    std::string file("P64-1541", 8);
    file += std::string(4, '\0');
    file += std::string(1, char(flags)) + std::string(3, '\0');
    file += std::string(8, '\0');  // body size and CRC
    return file;
}

TEST_F(DriveImageTest, AP64sTabShowsAtTheSenseLineAndAnUntouchedFileStaysAsItWas)
{
    const struct {
        uint8_t flags;
        int read_only;
        uint8_t line;
    } cases[] = {{1, 0, 0}, {0, 0, 0x10}, {0, 1, 0}, {1, 1, 0}};
    // The line reads 0x10 only if neither the tab nor a read-only attach protects the disk; either
    // one alone pulls it to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " read-only " << c.read_only);
        const std::string file = bare_p64(c.flags);
        okra_test::write_file(path("bare.p64"), file);
        image_ptr image = open(path("bare.p64"), c.read_only);
        ASSERT_TRUE(image);
        drive_t &d = drives[0];
        ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
        EXPECT_EQ(d.p64_image_loaded, 1);
        // Just after an attach the sense line follows the disk change and not the tab, so the
        // clock is moved on before it is read.
        clock += 2000000;  // past the disk-change phases
        EXPECT_EQ(drive_write_protect_line(&d), c.line);
        ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
        image.reset();
        EXPECT_TRUE(okra_test::read_file(path("bare.p64")) == file);
        // Moves past the detach as well, so the next round does not start inside this one's disk
        // change.
        clock += 2000000;
    }
}

// A new P64 in drive 8's mechanism, which lends the image its pulse record.
image_ptr attached_p64(const std::string &file)
{
    // Any failure, be it create, open or attach, ends in an empty pointer, so one check in the
    // caller is enough.
    if (cbmimage_create_image(file.c_str(), DISK_IMAGE_TYPE_P64) != 0) {
        return nullptr;
    }
    image_ptr image = open_image(file);
    if (image) {
        image->unit = 8;
        if (drive_image_attach(image.get(), 8, 0) != 0) {
            image.reset();
        }
    }
    return image;
}

// What the virtual drive does to write a sector: into the pulse record.
void write_through_image(disk_image_t *image, unsigned int t, unsigned int s, uint8_t fill)
{
    uint8_t block[256];
    for (int i = 0; i < 256; ++i) {
        block[i] = uint8_t(fill + i);
    }
    disk_addr_t addr{t, s};
    // This goes through the image layer and leaves the drive's track buffer and its dirty flags
    // alone, unlike write_on_surface.
    ASSERT_EQ(disk_image_write_sector(image, block, &addr), 0);
}

TEST_F(DriveImageTest, ASectorWrittenIntoTheDrivesP64GoesBackAtClose)
{
    image_ptr image = attached_p64(path("a.p64"));
    ASSERT_TRUE(image);
    write_through_image(image.get(), 18, 5, 0x40);
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    // The file is checked only after the image is closed, by which time the sector must have been
    // written back.
    image.reset();
    expect_sector(path("a.p64"), 18, 5, 0x40);
}

TEST_F(DriveImageTest, OfferingTheP64AgainKeepsASectorNotYetInTheFile)
{
    image_ptr image = attached_p64(path("a.p64"));
    ASSERT_TRUE(image);
    write_through_image(image.get(), 17, 3, 0x70);
    // As switching true drive emulation on does: the surface is read anew.
    ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
    uint8_t back[256];
    disk_addr_t addr{17, 3};
    ASSERT_EQ(disk_image_read_sector(image.get(), back, &addr), 0);
    EXPECT_EQ(back[0], 0x70);
    // The sum wraps: 0x70 + 255 is 0x16f, so the last byte is 0x6f.
    EXPECT_EQ(back[255], uint8_t(0x70 + 255));
    ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
    image.reset();
    expect_sector(path("a.p64"), 17, 3, 0x70);
}

// Offered again while it is in the mechanism (as switching true drive
// emulation back on does), an image keeps what the drive itself wrote: the
// dirty track and a written P64 surface reach the file before it is read anew.
TEST_F(DriveImageTest, OfferingTheImageAgainKeepsWhatTheDriveWrote)
{
    image_ptr d64 = open(path("a.d64"));
    ASSERT_TRUE(d64);
    drive_t &d = drives[0];
    ASSERT_EQ(drive_image_attach(d64.get(), 8, 0), 0);
    write_on_surface(d, 9, 0x21);
    // The second attach has to flush the dirty track before it rebuilds the surface, or sector 9
    // would come back with its old contents.
    ASSERT_EQ(drive_image_attach(d64.get(), 8, 0), 0);
    EXPECT_EQ(d.track_dirty, 0);
    uint8_t back[256];
    // Taken after the second attach, because track_data and track_size may have changed with the
    // new surface.
    gcr_track_t track{d.track_data, d.track_size};
    ASSERT_EQ(gcr_read_sector(&track, back, 9), 1);
    EXPECT_EQ(back[0], 0x21);
    ASSERT_EQ(drive_image_detach(d64.get(), 8, 0), 0);
    d64.reset();
    expect_sector(path("a.d64"), 18, 9, 0x21);

    image_ptr p64 = attached_p64(path("a.p64"));
    ASSERT_TRUE(p64);
    const std::string before = okra_test::read_file(path("a.p64"));
    // The same for pulses: the changed record must be written to the file before that file is read
    // again.
    p64_pulse_stream_set_pulse(&p64s[0].pulse_streams[0][40], 1000, 0xFFFFFFFFu);
    d.p64_dirty = 1;
    ASSERT_EQ(drive_image_attach(p64.get(), 8, 0), 0);
    EXPECT_EQ(d.p64_dirty, 0);
    const std::string written = okra_test::read_file(path("a.p64"));
    EXPECT_TRUE(written != before);
    // Nothing changed since: detaching writes nothing more.
    ASSERT_EQ(drive_image_detach(p64.get(), 8, 0), 0);
    p64.reset();
    // The image was already clean after the second attach, so the file must stay byte for byte as
    // that attach left it.
    EXPECT_TRUE(okra_test::read_file(path("a.p64")) == written);
}

TEST_F(DriveImageTest, PastTrack35ThePolicyDecides)
{
    // Policy 0 refuses to grow the image whatever the answer, policy 1 goes by extend_answer, and
    // policy 2 grows it without using the answer. Under policy 1 an answer of 1 becomes 2 once the
    // image has grown, while an answer of 0 stays and keeps the image at 35 tracks.
    const struct {
        int policy, answer;
        unsigned int tracks;
        int answer_after;
    } cases[] = {{0, 1, 35, 1}, {1, 0, 35, 0}, {1, 1, 40, 2}, {2, 1, 40, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " answer " << c.answer);
        ASSERT_EQ(run("cd " + quote(dir) + " && cp a.d64 x.d64"), 0);
        image_ptr image = open(path("x.d64"));
        ASSERT_TRUE(image);
        drive_t &d = drives[0];
        // The round before left the head at 72, so it returns to track 18 before the attach.
        d.current_half_track = 36;
        ASSERT_EQ(drive_image_attach(image.get(), 8, 0), 0);
        d.extend_image_policy = c.policy;
        d.extend_answer = c.answer;
        // The head on the blank track 36, written.
        d.current_half_track = 72;
        // Half track 72 is track 36, and 72 - 2 gives slot 70. The three drive fields are set by
        // hand here to stand for a head step and a write.
        gcr_track_t &slot = d.gcr->tracks[70];
        d.track_data = slot.data;
        d.track_size = slot.size;
        d.track_dirty = 1;
        drive_track_flush(&d);
        EXPECT_EQ(d.track_dirty, 0);
        EXPECT_EQ(d.extend_answer, c.answer_after);
        EXPECT_EQ(image->tracks, c.tracks);
        ASSERT_EQ(drive_image_detach(image.get(), 8, 0), 0);
        image.reset();
        const size_t size = okra_test::read_file(path("x.d64")).size();
        if (c.tracks == 35) {
            // 35 tracks hold 683 sectors of 256 bytes, which makes 174848. Five more tracks of 17
            // sectors bring that to 768, or 196608 bytes; the other branch takes that as a
            // minimum.
            EXPECT_EQ(size, 174848u);
        } else {
            EXPECT_GE(size, 196608u);
        }
    }
}

TEST_F(DriveImageTest, TheAttachingUnitsTypeBuildsTheSurface)
{
    // Only unit 9 becomes a 1571, so the same file can be tried on both kinds of drive.
    units[1].type = 1571;
    image_ptr image = open(path("a.d64"), 0, 9);
    ASSERT_TRUE(image);
    ASSERT_EQ(drive_image_attach(image.get(), 9, 0), 0);
    // A 1571 sees a blank second side on a single-sided image.
    EXPECT_GT(drives[1].gcr->tracks[70 + 34].size, 0u);
    ASSERT_EQ(drive_image_detach(image.get(), 9, 0), 0);
    // On unit 8's 1541 the same image has one side.
    image_ptr again = open(path("a.d64"), 0, 8);
    ASSERT_EQ(drive_image_attach(again.get(), 8, 0), 0);
    EXPECT_EQ(drives[0].gcr->tracks[70 + 34].size, 0u);
}

TEST_F(DriveImageTest, RefusalsLeaveTheMechanismAlone)
{
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -n okra -i 81 -w f.prg a.d81"), 0);
    image_ptr d81 = open(path("a.d81"));
    ASSERT_TRUE(d81);
    // The image opens without trouble; it is the mechanism that refuses it, and it must stay
    // empty.
    EXPECT_EQ(drive_image_attach(d81.get(), 8, 0), -1);
    EXPECT_EQ(drives[0].image, nullptr);
    EXPECT_EQ(drives[0].gcr_image_loaded, 0);
    image_ptr d64 = open(path("a.d64"));
    // Unit 12, drive 2 and unit 7 are out of range, and each must give -1 even though the image
    // itself is fine.
    EXPECT_EQ(drive_image_attach(d64.get(), 12, 0), -1);
    EXPECT_EQ(drive_image_attach(d64.get(), 8, 2), -1);
    EXPECT_EQ(drive_image_detach(d64.get(), 7, 0), -1);

    const struct {
        unsigned int image;
        int drive;
    } wanted[] = {{100, 1542}, {200, 1542}, {1541, 1542}, {101, 1571}, {1571, 1571},
                  {1581, 1581}, {2040, 2040}, {4844, 4844}, {8250, 8250}, {1234, 0}};
    // Several image types share a drive type, and an unknown one such as 1234 gives 0.
    for (const auto &w : wanted) {
        EXPECT_EQ(drive_image_type_to_drive_type(w.image), w.drive) << w.image;
    }
    // The check goes by the unit's type at the time of the call, so changing it between calls is
    // enough: the 1571 accepts D64 and G71, and the 1541 turns down D71 and D81.
    units[0].type = 1571;
    EXPECT_EQ(drive_check_image_format(DISK_IMAGE_TYPE_D64, 0), 0);
    EXPECT_EQ(drive_check_image_format(DISK_IMAGE_TYPE_G71, 0), 0);
    units[0].type = 1541;
    EXPECT_EQ(drive_check_image_format(DISK_IMAGE_TYPE_D71, 0), -1);
    EXPECT_EQ(drive_check_image_format(DISK_IMAGE_TYPE_D81, 0), -1);
}

}  // namespace
