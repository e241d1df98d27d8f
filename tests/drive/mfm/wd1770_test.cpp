// The MFM mechanism and the WD1770 on a cc1541 D81: the track layout built
// from image sectors, write-back, stepping, and the controller's commands,
// timing and status, down to a drive program reading a sector into RAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/core/drivemem.h"
#include "drive/mfm/fdd.h"
#include "drive/mfm/wd1770.h"
#include "drivecpu_rig.h"
#include "framework/snapshot/snapshot.h"
#include "storage/disk/diskimage_support.h"

using diskimage_test::image_ptr;
using diskimage_test::open_image;
using okra_test::DriveCpuRig;

namespace {

// A cc1541 D81 with one file.
std::string make_d81(const std::string &tag)
{
    std::string dir = okra_test::make_temp_dir(tag);
    // The 3004 bytes fill twelve blocks, as a block holds 254 bytes of file data.
    okra_test::write_file(dir + "/f.bin", std::string(3000, 'x') + "tail");
    std::string path = dir + "/t.d81";
    // The function returns a value, so it can't use a fatal assertion; callers stop at their own
    // check of the opened image.
    EXPECT_EQ(diskimage_test::run("cc1541 -q -n WDTEST -f DATA -w '" + dir + "/f.bin' '" + path + "'"), 0);
    return path;
}

// Tracks count from 1 here while the mechanism counts cylinders from 0, so cylinder 39 is track
// 40. A failed read is reported, yet the zero-filled buffer is still returned.
std::vector<uint8_t> block(disk_image_t *image, unsigned int track, unsigned int sector)
{
    std::vector<uint8_t> b(256);
    disk_addr_t a = {track, sector};
    EXPECT_EQ(disk_image_read_sector(image, b.data(), &a), 0);
    return b;
}

// One revolution of 9-bit values from the index on.
std::vector<uint16_t> revolution(fd_drive_t *fdd)
{
    // Each read moves the disk on by one byte. Turning to position 0 first makes index i of the
    // result the same as position i on the track, which the write-back test relies on to find its
    // byte again.
    while (fdd->position != 0) {
        fdd_read(fdd);
    }
    std::vector<uint16_t> out;
    for (int i = 0; i < fdd->track_size; i++) {
        out.push_back(fdd_read(fdd));
    }
    return out;
}

// The four bytes stand in the order in which the ID field holds them after its mark.
struct Sector {
    uint8_t cylinder, side, number, size;
    std::vector<uint8_t> data;
};

// The sectors of a revolution, parsed from the sync marks.
std::vector<Sector> sectors_of(const std::vector<uint16_t> &r)
{
    std::vector<Sector> out;
    for (size_t i = 3; i + 8 < r.size(); i++) {
        // An ID field is a sync mark followed by 0xfe. Both are compared as full 16-bit values,
        // before any cast drops the ninth bit.
        if (r[i - 1] == FDD_MARK_A1 && r[i] == 0xfe) {
            Sector s{(uint8_t)r[i + 1], (uint8_t)r[i + 2], (uint8_t)r[i + 3], (uint8_t)r[i + 4], {}};
            // With the ID mark at i, the four ID bytes are at i + 1 to i + 4 and the CRC at i + 5
            // and i + 6, so the search for the data mark starts at i + 7. The bound keeps the last
            // data byte, j + 512, inside the revolution.
            for (size_t j = i + 7; j + 512 < r.size(); j++) {
                if (r[j - 1] == FDD_MARK_A1 && r[j] == 0xfb) {
                    for (size_t k = 0; k < 512; k++) {
                        s.data.push_back((uint8_t)r[j + 1 + k]);
                    }
                    break;
                }
            }
            out.push_back(s);
        }
    }
    return out;
}

// Owns a bare drive mechanism without a controller. The tests declare it after the image, so it is
// shut down before the image closes.
struct Mechanism {
    fd_drive_t *fdd = fdd_init(0, nullptr);
    ~Mechanism() { fdd_shutdown(fdd); }
    // Goes one track per pulse with the motor on. The loop ends only when the track is reached, so
    // c must be a cylinder the mechanism can step to.
    void to_cylinder(int c)
    {
        fdd_set_motor(fdd, 1);
        while (fdd->track != c) {
            fdd_seek_pulse(fdd, c > fdd->track);
        }
    }
};

TEST(Fdd, TrackLayoutFollowsTheD81Blocks)
{
    image_ptr image = open_image(make_d81("fdd"));
    ASSERT_TRUE(image);
    Mechanism m;
    fdd_image_attach(m.fdd, image.get());
    // Cylinder 39 is track 40, where a D81 keeps its header, block maps and directory, so the
    // blocks compared are not just empty ones.
    m.to_cylinder(39);
    for (int head : {1, 0}) {
        fdd_select_head(m.fdd, head);
        std::vector<Sector> secs = sectors_of(revolution(m.fdd));
        ASSERT_EQ(secs.size(), 10u) << "head " << head;
        // Head 1 reads blocks 0 to 19 and head 0 blocks 20 to 39, two blocks to a sector. Under
        // head 0, s = 3 is sector 4 and holds blocks 20 + 6 = 26 and 27.
        unsigned int first = head == 1 ? 0 : 20;
        for (unsigned int s = 0; s < 10; s++) {
            EXPECT_EQ(secs[s].cylinder, 39);
            // The side byte on the disk is the inverse of the selected head.
            EXPECT_EQ(secs[s].side, head ^ 1);
            EXPECT_EQ(secs[s].number, s + 1);
            // Size code 2 means 128 << 2 = 512 bytes.
            EXPECT_EQ(secs[s].size, 2);
            std::vector<uint8_t> want = block(image.get(), 40, first + 2 * s);
            std::vector<uint8_t> second = block(image.get(), 40, first + 2 * s + 1);
            want.insert(want.end(), second.begin(), second.end());
            EXPECT_EQ(secs[s].data, want) << "head " << head << " sector " << s + 1;
        }
    }
    // At another data rate nothing is read; the index covers 16 byte times.
    fdd_set_rate(m.fdd, 0);
    std::vector<uint16_t> r = revolution(m.fdd);
    EXPECT_EQ(std::count(r.begin(), r.end(), 0), (long)r.size());
    fdd_set_rate(m.fdd, 2);
    int index_bytes = 0;
    // The index is sampled before each read, thus once for each byte position of the turn.
    for (int i = 0; i < m.fdd->track_size; i++) {
        index_bytes += fdd_index(m.fdd) ? 1 : 0;
        fdd_read(m.fdd);
    }
    EXPECT_EQ(index_bytes, 16);
}

TEST(Fdd, AChangedByteWritesBackOnlyItsSector)
{
    std::string path = make_d81("fddw");
    std::vector<std::vector<uint8_t>> before;
    {
        image_ptr image = open_image(path);
        ASSERT_TRUE(image);
        // All 40 blocks of track 3 are kept, both sides, so that a stray change anywhere on the
        // cylinder shows up later.
        for (unsigned int s = 0; s < 40; s++) {
            before.push_back(block(image.get(), 3, s));
        }
        Mechanism m;
        fdd_image_attach(m.fdd, image.get());
        m.to_cylinder(2);
        fdd_select_head(m.fdd, 1);
        std::vector<uint16_t> r = revolution(m.fdd);
        // The data field of sector 3: its 11th byte gets a new value.
        size_t at = 0;
        int found = 0;
        for (size_t i = 1; i < r.size(); i++) {
            // The counter goes up only when both mark tests hold. Sectors lie in the order 1 to
            // 10, so the third data mark belongs to sector 3.
            if (r[i - 1] == FDD_MARK_A1 && r[i] == 0xfb && ++found == 3) {
                // i + 1 is the first data byte and 10 more give the eleventh. A position found
                // this way is never 0, so 0 can stand for "not found".
                at = i + 1 + 10;
                break;
            }
        }
        ASSERT_NE(at, 0u);
        // Reading turns the disk up to the byte; the write then replaces the value at that very
        // position.
        while ((size_t)m.fdd->position != at) {
            fdd_read(m.fdd);
        }
        fdd_write(m.fdd, (uint8_t)(r[at] ^ 0xff));
        fdd_seek_pulse(m.fdd, 1);
        fdd_read(m.fdd);   // the next track is built, the old one flushed
        // The mechanism has to let go of the image before it is closed. Closing it also lets the
        // check below read the file afresh.
        fdd_image_detach(m.fdd);
        EXPECT_EQ(diskimage_test::close_image(image), 0);
    }
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    for (unsigned int s = 0; s < 40; s++) {
        std::vector<uint8_t> now = block(image.get(), 3, s);
        std::vector<uint8_t> want = before[s];
        if (s == 4) {   // sector 3 of side byte 0 holds blocks 4 and 5
            // Byte 10 of the 512 falls in the first 256, so block 4 changes and block 5 must stay
            // as it was.
            want[10] ^= 0xff;
        }
        EXPECT_EQ(now, want) << "block " << s;
    }
}

TEST(Fdd, SteppingBeyondTheImageWarnsOfTheExtension)
{
    image_ptr image = open_image(make_d81("fddx"));
    ASSERT_TRUE(image);
    Mechanism m;
    fdd_image_attach(m.fdd, image.get());
    // Attaching an image raises the disk change signal; stepping clears it, as the check after the
    // move shows.
    EXPECT_TRUE(fdd_disk_change(m.fdd));
    okra_test::LogCapture log;
    // Cylinder 80 is the 81st track, one past the 80 of a D81. Cylinder 79 is passed on the way
    // and must not warn.
    m.to_cylinder(80);
    EXPECT_FALSE(fdd_disk_change(m.fdd));
    std::string text = log.text();
    EXPECT_NE(text.find("disk image will get extended (81 tracks)"), std::string::npos) << text;
    EXPECT_EQ(text.find("(80 tracks)"), std::string::npos) << text;
}

// A unit with a WD1770 on flat drive RAM; the controller at $6000.
struct Controller {
    // Members are destroyed in reverse order after the destructor body has run, so the image
    // outlives the controller and the rig outlives both.
    DriveCpuRig rig{0, false};
    image_ptr image;
    wd1770_t *wd = nullptr;
    Controller(const std::string &path, int read_only = 0)
    {
        // The init call creates the controller in the unit, so the pointer can be fetched only
        // after it.
        wd1770_init(rig.unit);
        wd = rig.unit->wd1770;
        wd1770_reset(wd);
        image = open_image(path, read_only);
        EXPECT_TRUE(image);
        image->type = DISK_IMAGE_TYPE_D81;
        fdd_image_attach(wd->fdd, image.get());
        wd1770_set_motor(rig.unit, 1);
    }
    ~Controller()
    {
        // Detaching comes first, while the image is still open and the mechanism still exists.
        // Clearing the unit's pointer at the end keeps it from naming a freed controller while the
        // rig is taken down.
        fdd_image_detach(wd->fdd);
        wd1770_shutdown(wd);
        rig.unit->wd1770 = nullptr;
    }
    // Register 0 gives the status when read and takes a command when written; 1 is the track, 2
    // the sector and 3 the data register. A status read has effects: it brings the controller up
    // to the drive clock and clears the interrupt.
    uint8_t status() { return wd1770_read(rig.unit, 0); }
    void command(uint8_t c) { wd1770_store(rig.unit, 0, c); }
    // Runs the drive clock on until the command is done (or the budget ends).
    uint64_t until_idle(uint64_t budget)
    {
        uint64_t start = rig.clock();
        rig.clock() += 200;
        // The result is 200 clocks plus 64 for each poll that found the command busy, so it is
        // slightly coarse. A result at or above the budget means that polling gave up.
        while (rig.clock() - start < budget && (status() & WD1770_BUSY)) {
            rig.clock() += 64;
        }
        return rig.clock() - start;
    }
};

TEST(Wd1770, RestoreWithVerifyEndsOnTrackZero)
{
    Controller c(make_d81("wdr"));
    // SEEK takes its target from the data register, so that is loaded before the command.
    wd1770_store(c.rig.unit, 3, 10);
    c.command(0x18);   // SEEK to 10
    c.until_idle(10'000'000);
    EXPECT_EQ(c.wd->fdd->track, 10);
    c.command(0x04);   // RESTORE, verify
    c.until_idle(10'000'000);
    // The status is read once and kept, because every bit below has to come from the same moment.
    uint8_t st = c.status();
    EXPECT_EQ(c.wd->fdd->track, 0);
    EXPECT_EQ(wd1770_read(c.rig.unit, 1), 0);
    // With verify on, a clear RNF bit tells that a matching ID field was found on track 0.
    EXPECT_EQ(st & (WD1770_BUSY | WD1770_RNF | WD1770_CRC), 0);
    EXPECT_TRUE(st & WD1770_TRACK0);
    EXPECT_TRUE(st & WD1770_MOTOR);
    EXPECT_TRUE(c.wd->intrq == 0);   // the status read took it
}

TEST(Wd1770, MissingSectorEndsWithRecordNotFoundAfterFiveTurns)
{
    Controller c(make_d81("wdm"));
    wd1770_store(c.rig.unit, 2, 30);   // there are 10 sectors a track
    // READ SECTOR with the spin-up turned off by bit 3, so the time measured is the search alone.
    c.command(0x88);
    uint64_t took = c.until_idle(20'000'000);
    EXPECT_TRUE(c.status() & WD1770_RNF);
    // Five revolutions of 200 ms at 2 MHz, and not much more.
    EXPECT_GE(took, 5u * 400000u);
    // The limit is 2,410,000 clocks against a least time of 2,000,000, which leaves room for the
    // turn in progress and the polling step.
    EXPECT_LT(took, 6u * 400000u + 10000u);
}

TEST(Wd1770, UnreadDataIsLostAndAnIdleMotorBitGoesAfterTenTurns)
{
    Controller c(make_d81("wdl"));
    wd1770_store(c.rig.unit, 2, 1);
    c.command(0x88);
    // This polls the status only and never reads the data register, so the bytes of the sector
    // overrun each other.
    c.until_idle(5'000'000);
    EXPECT_TRUE(c.status() & WD1770_LOST);
    EXPECT_TRUE(c.status() & WD1770_MOTOR);
    c.rig.clock() += 9 * 400000;
    EXPECT_TRUE(c.status() & WD1770_MOTOR);
    // Eleven idle turns have now passed, 4,400,000 clocks. The status reads in between must not
    // restart the count, or the bit would still be set.
    c.rig.clock() += 2 * 400000;
    EXPECT_FALSE(c.status() & WD1770_MOTOR);
}

// Feeds or takes the data register whenever it asks, until the command ends.
void serve(Controller &c, std::vector<uint8_t> &bytes, bool writing, uint64_t budget)
{
    uint64_t end = c.rig.clock() + budget;
    size_t at = 0;
    c.rig.clock() += 200;
    while (c.rig.clock() < end) {
        // One status value decides the whole pass. DRQ is tested before BUSY, so a last byte still
        // waiting when the command ends is taken too.
        uint8_t st = c.status();
        if (st & WD1770_DRQ) {
            if (writing) {
                // Once the bytes run out, zeros are fed, so a short buffer does not cause lost
                // data.
                wd1770_store(c.rig.unit, 3, at < bytes.size() ? bytes[at] : 0);
                at++;
            } else {
                bytes.push_back(wd1770_read(c.rig.unit, 3));
            }
        } else if (!(st & WD1770_BUSY)) {
            return;
        }
        // At 2 MHz a double density byte passes every 64 clocks, so a poll every 40 comes in time
        // for each one.
        c.rig.clock() += 40;
    }
}

TEST(Wd1770, WriteSectorReachesTheImageAndReadAddressNamesTheSector)
{
    std::string path = make_d81("wdw");
    std::vector<uint8_t> pattern(512);
    for (size_t i = 0; i < pattern.size(); i++) {
        // The cast wraps at 256: index 36 gives 255 and index 37 gives 262 - 256 = 6.
        pattern[i] = (uint8_t)(i * 7 + 3);
    }
    {
        Controller c(path);
        wd1770_set_side(c.rig.unit, 1);
        wd1770_store(c.rig.unit, 2, 2);
        c.command(0xa8);   // WRITE SECTOR, no spin-up
        serve(c, pattern, true, 4'000'000);
        EXPECT_EQ(c.status() & (WD1770_LOST | WD1770_RNF | WD1770_WPROT), 0);
        // The written sector reads back through the controller.
        std::vector<uint8_t> back;
        // The sector register still holds 2, so this reads the sector just written.
        c.command(0x88);
        serve(c, back, false, 4'000'000);
        EXPECT_EQ(back, pattern);
        // READ ADDRESS gives the next ID field: cylinder 0, side byte 0, size 2.
        std::vector<uint8_t> id;
        c.command(0xc8);
        serve(c, id, false, 4'000'000);
        // The six bytes are cylinder, side, number, size and two CRC bytes. The number is left
        // unchecked, as it depends on where the disk has turned to.
        ASSERT_EQ(id.size(), 6u);
        EXPECT_EQ(id[0], 0);
        EXPECT_EQ(id[1], 0);
        EXPECT_EQ(id[3], 2);
        EXPECT_EQ(wd1770_read(c.rig.unit, 2), 0);   // the track byte went to the sector register
        EXPECT_EQ(c.status() & WD1770_CRC, 0);
        // Stepping away writes the track back.
        wd1770_store(c.rig.unit, 3, 5);
        c.command(0x18);
        c.until_idle(10'000'000);
    }
    image_ptr image = open_image(path);
    ASSERT_TRUE(image);
    // Sector 2 of side byte 0 holds blocks 2 and 3, and cylinder 0 is track 1.
    std::vector<uint8_t> got = block(image.get(), 1, 2);
    std::vector<uint8_t> second = block(image.get(), 1, 3);
    got.insert(got.end(), second.begin(), second.end());
    EXPECT_EQ(got, pattern);
}

TEST(Wd1770, WriteProtectedDiskRefusesWrites)
{
    std::string path = make_d81("wdp");
    std::string before = okra_test::read_file(path);
    {
        Controller c(path, 1);
        std::vector<uint8_t> data(512, 0x55);
        c.command(0xa8);
        serve(c, data, true, 2'000'000);
        EXPECT_TRUE(c.status() & WD1770_WPROT);
        EXPECT_FALSE(c.status() & WD1770_BUSY);
    }
    // The file is compared after the controller has gone, so a write made on detaching or closing
    // would be noticed as well.
    EXPECT_EQ(okra_test::read_file(path), before);
}

TEST(Wd1770, OnlyD81AndD1mImagesAttach)
{
    DriveCpuRig rig;
    wd1770_init(rig.unit);
    // Attaching by device number 8 looks the unit up in the global table. The rig's unit takes
    // slot 0 for this test, and the old entry goes back before the rig disappears.
    drive_unit_context_t *saved = drive_unit_context[0];
    drive_unit_context[0] = rig.unit;
    std::string dir = okra_test::make_temp_dir("wdd");
    ASSERT_EQ(diskimage_test::run("cc1541 -q -n X '" + dir + "/t.d64'"), 0);
    image_ptr d64 = open_image(dir + "/t.d64");
    ASSERT_TRUE(d64);
    EXPECT_EQ(wd1770_attach_image(d64.get(), 8), -1);
    image_ptr d81 = open_image(make_d81("wdd81"));
    ASSERT_TRUE(d81);
    EXPECT_EQ(wd1770_attach_image(d81.get(), 8), 0);
    EXPECT_EQ(wd1770_detach_image(d81.get(), 8), 0);
    drive_unit_context[0] = saved;
    wd1770_shutdown(rig.unit->wd1770);
}

TEST(Wd1770, DriveProgramReadsASectorIntoRam)
{
    std::string bin = okra_test::read_file(okra_test::fixture("drive", "wd1770_read"));
    ASSERT_FALSE(bin.empty());
    Controller c(make_d81("wdp"));
    wd1770_set_side(c.rig.unit, 1);
    drivecpu_memory_t *mem = c.rig.unit->cpu_memory;
    // The tables have one entry for each 256-byte page, so entry 0x60 puts the registers at $6000
    // and up.
    mem->read_tab[0x60] = wd1770_read;
    mem->store_tab[0x60] = wd1770_store;
    c.rig.load(0x0300, std::vector<uint8_t>(bin.begin(), bin.end()));
    ASSERT_TRUE(c.rig.run_to(0x0340, 4'000'000));
    // The program leaves its final status at $0380 and the 512 sector bytes at $0400 to $05FF.
    EXPECT_EQ(c.rig.unit->ram[0x0380] & (WD1770_BUSY | WD1770_LOST | WD1770_CRC | WD1770_RNF), 0);
    std::vector<uint8_t> want = block(c.image.get(), 40, 0);
    std::vector<uint8_t> second = block(c.image.get(), 40, 1);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(std::vector<uint8_t>(c.rig.unit->ram + 0x400, c.rig.unit->ram + 0x600), want);
    // The test never steps the head itself, so track 39 shows that the program did the seek.
    EXPECT_EQ(c.wd->fdd->track, 39);
}

TEST(Wd1770, SnapshotMidCommandFinishesTheSameWay)
{
    std::string path = okra_test::make_temp_dir("wds") + "/s.vsf";
    std::string d81 = make_d81("wds");
    uint8_t track_then;
    {
        Controller c(d81);
        wd1770_store(c.rig.unit, 3, 20);
        c.command(0x18);
        c.rig.clock() += 100000;   // part of the way
        // The clock alone moves nothing; this read makes the controller catch up before its track
        // register is looked at.
        c.status();
        track_then = c.wd->track;
        EXPECT_GT(track_then, 0);
        // A track strictly between 0 and 20 proves that the snapshot is taken in the middle of the
        // seek.
        EXPECT_LT(track_then, 20);
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      return wd1770_snapshot_write_module(c.wd, s);
                  }),
                  0);
    }
    Controller fresh(d81);
    ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) {
                  return wd1770_snapshot_read_module(fresh.wd, s);
              }),
              0);
    EXPECT_EQ(fresh.wd->track, track_then);
    // The fresh rig has a clock of its own. It is set to the time the restored controller last
    // ran, so the remaining steps are timed from there.
    fresh.rig.clock() = fresh.wd->last_clock;
    fresh.until_idle(10'000'000);
    EXPECT_EQ(fresh.wd->track, 20);
    EXPECT_EQ(fresh.wd->fdd->track, 20);
    // Newer modules are refused.
    std::string newer = okra_test::make_temp_dir("wds") + "/n.vsf";
    ASSERT_EQ(okra_test::write_snapshot(newer, [&](snapshot_t *s) {
                  // The module has the right name but version 1.2 and no contents, so the version
                  // has to be refused before any field is read.
                  snapshot_module_t *m = snapshot_module_create(s, "WD17700", 1, 2);
                  return snapshot_module_close(m);
              }),
              0);
    EXPECT_EQ(okra_test::read_snapshot(newer, [&](snapshot_t *s) {
                  return wd1770_snapshot_read_module(fresh.wd, s);
              }),
              -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
