// The virtual drive core: sector mapping per layout, attach rules, the disk
// ID services, host-side format and GCR images.
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

// Bundles the return code with the mapped place, so a test line can check one field straight from
// a call to map().
struct mapped_t {
    int rc;
    unsigned int track, sector;
};

// The outputs start at 0 and the return code is kept beside them, so a refused address shows as rc
// -1. Read track and sector only where rc is 0.
mapped_t map(vdrive_t *v, unsigned int t, unsigned int s)
{
    mapped_t m = {0, 0, 0};
    m.rc = vdrive_map_sector(v, &m.track, &m.sector, t, s);
    return m;
}

// Works on a unit built by hand around an empty image struct, with no file behind it. The cases
// run in order on the same unit, and a field keeps its value until a later case sets it.
TEST(VdriveCore, SectorMappingOfEveryAddressing)
{
    init_once();
    disk_image_t image = {};
    vdrive_t *v = (vdrive_t *)lib_calloc(1, sizeof(vdrive_t));
    vdrive_setup_unit(v, 9);
    v->image = &image;
    v->images[0] = &image;
    // Ordinary images map unchanged; a G71 folds its second side.
    image.type = 1571;
    EXPECT_EQ(map(v, 53, 7).track, 53u);
    image.type = 101;
    // The second side starts at track 43 of the G71: 36 moves up by seven, while 35, the last
    // track of the first side, stays. Track 71 is past the 70 logical tracks.
    EXPECT_EQ(map(v, 36, 2).track, 43u);
    EXPECT_EQ(map(v, 35, 2).track, 35u);
    EXPECT_EQ(map(v, 71, 0).rc, -1);
    // CMD FD: block 5 of the system partition of a D1M.
    image.type = 1000;
    v->has_part_table = 1;
    v->image_format = VDRIVE_IMAGE_FORMAT_SYS;
    // Offsets count units of two 256-byte blocks. 1600 units are 3200 blocks, plus block 5 gives
    // 3205, and 3205 = 12 * 256 + 133, hence track 13, sector 133.
    v->part_offset = 1600;
    mapped_t m = map(v, 0, 5);
    EXPECT_EQ(m.rc, 0);
    EXPECT_EQ(m.track, 13u);
    EXPECT_EQ(m.sector, 133u);
    EXPECT_EQ(map(v, 0, 8).rc, -1);
    EXPECT_EQ(map(v, 1, 32).rc, -1);
    // A native partition of 2048 units has 16 tracks.
    v->image_format = VDRIVE_IMAGE_FORMAT_4000;
    // A native track has 256 sectors, which is 128 units, so 2048 units give tracks 1 to 16. Track
    // 0 is refused here, although the system partition above accepts it.
    v->num_tracks = 2048 / 128;
    v->part_offset = 0;
    EXPECT_EQ(map(v, 16, 255).rc, 0);
    EXPECT_EQ(map(v, 17, 0).rc, -1);
    EXPECT_EQ(map(v, 0, 0).rc, -1);
    // 1541 and 1581 partitions count their blocks from the partition start.
    v->image_format = VDRIVE_IMAGE_FORMAT_1541;
    // 100 units are 200 blocks, and 17 tracks of 21 sectors put 18/0 at block 357. Block 557 is 2
    // * 256 + 45, so track 3, sector 45. num_tracks is still 16 here, yet track 18 maps, and so
    // does track 80 below.
    v->part_offset = 100;
    m = map(v, 18, 0);
    EXPECT_EQ(m.track, (357u + 200) / 256 + 1);
    EXPECT_EQ(m.sector, (357u + 200) % 256);
    EXPECT_EQ(map(v, 18, 19).rc, -1);
    EXPECT_EQ(map(v, 36, 0).rc, -1);
    v->image_format = VDRIVE_IMAGE_FORMAT_1581;
    EXPECT_EQ(map(v, 80, 39).rc, 0);
    EXPECT_EQ(map(v, 81, 0).rc, -1);
    // DHD: a partition at 40000 units.
    image.type = 4844;
    v->image_format = VDRIVE_IMAGE_FORMAT_4000;
    v->num_tracks = 255;
    // 40000 units are 80000 blocks. A DHD track takes 65536 of them, which leaves 14464 on track
    // 2.
    v->part_offset = 40000;
    m = map(v, 1, 0);
    EXPECT_EQ(m.track, 2u);
    EXPECT_EQ(m.sector, 14464u);
    // Nothing selected.
    v->part_offset = -1;
    EXPECT_EQ(map(v, 1, 0).rc, -1);
    // The image lives on this function's stack, so both pointers are cleared before the unit is
    // released.
    v->image = nullptr;
    v->images[0] = nullptr;
    vdrive_release_unit(v);
    lib_free(v);
}

TEST(VdriveCore, AttachRulesAndDetach)
{
    std::string dir = make_dir("attach");
    std::string d64 = new_image(dir, "a.d64", 1541);
    std::string d81 = new_image(dir, "a.d81", 1581);
    std::string d1m = new_image(dir, "a.d1m", 1000);
    unit_t u;
    auto image = diskimage_test::open_image(d64);
    EXPECT_EQ(vdrive_attach_image(image.get(), 8, 2, u.v), -1);
    EXPECT_EQ(vdrive_attach_image(image.get(), 9, 0, u.v), -1);
    EXPECT_EQ(vdrive_attach_image(nullptr, 8, 0, u.v), -1);
    ASSERT_EQ(u.attach(d81, 0), 0);
    // With a D81 in drive 0, neither a D64 nor a D1M may go into drive 1. The checks that follow
    // show that the refused attaches left the 1581 format and its 80 tracks in place.
    EXPECT_EQ(u.attach(d64, 1), -1);
    EXPECT_EQ(u.attach(d1m, 1), -1);
    EXPECT_EQ(u.v->image_format, (unsigned int)VDRIVE_IMAGE_FORMAT_1581);
    EXPECT_EQ(u.v->num_tracks, 80u);
    u.detach(0);
    EXPECT_EQ(u.v->image, nullptr);
    std::string back;
    EXPECT_FALSE(u.load("$", &back));
    EXPECT_EQ(u.status(), "74,DRIVE NOT READY,40,00");  // the last header's place
    EXPECT_EQ(u.command("V"), "74,DRIVE NOT READY,00,00");
    ASSERT_EQ(u.attach(d1m, 0), 0);
    EXPECT_EQ(u.v->current_part, 1);
    EXPECT_EQ(u.v->default_part, 1);
}

TEST(VdriveCore, DiskIdAndHostFormat)
{
    std::string dir = make_dir("id");
    std::string path = dir + "/a.d64";
    ASSERT_EQ(cbmimage_create_image(path.c_str(), 1541), 0);
    unit_t u(path);
    EXPECT_EQ(vdrive_command_format(u.v, nullptr), 30);
    EXPECT_EQ(vdrive_command_format(u.v, "HOST,77"), 0);
    uint8_t id[2] = {0, 0};
    EXPECT_EQ(vdrive_bam_get_disk_id(8, 0, id), 0);
    EXPECT_EQ(id[0], '7');
    const uint8_t next[2] = {'Q', 'R'};
    EXPECT_EQ(vdrive_bam_set_disk_id(8, 0, next), 0);
    EXPECT_EQ(vdrive_bam_get_disk_id(12, 0, id), -1);
    EXPECT_EQ(vdrive_bam_get_disk_id(8, 1, id), -1);
    EXPECT_EQ(vdrive_command_format(u.v, ""), 0);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    EXPECT_EQ(program.substr(8, 4), "    ");
    EXPECT_EQ(program.substr(26, 2), "  ");
    // Block 357 is 18/0 and byte 162 holds the disk ID. Reading the host file while the unit is
    // still attached proves that the format has reached the disk.
    EXPECT_EQ(okra_test::read_file(path).substr(357 * 256 + 162, 2), "  ");
}

TEST(VdriveCore, RefreshRereadsTheDiskAndLastReadIsKept)
{
    std::string dir = make_dir("refresh");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    ASSERT_EQ(u.save("ONE", patterned(300)), 0);
    std::string back;
    ASSERT_TRUE(u.load("ONE", &back));
    unsigned int t = 0, s = 0;
    uint8_t *last = nullptr;
    vdrive_get_last_read(&t, &s, &last);
    // 300 bytes need two blocks, 254 + 46. The second lies ten sectors after 17/0, and its link
    // track of 0 marks the end of the file.
    EXPECT_EQ(t, 17u);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(last[0], 0);
    // A change behind the drive's back (as a true drive makes it) is seen
    // after a refresh: here the BAM block is rewritten with track 1 used.
    uint8_t bam[256];
    ASSERT_EQ(vdrive_read_sector(u.v, bam, 18, 0), 0);
    // Bytes 4 to 7 describe track 1: the free count, then three bytes of sector bits. Both parts
    // are cleared so that they agree.
    bam[4] = 0;
    bam[5] = bam[6] = bam[7] = 0;
    ASSERT_EQ(vdrive_write_sector(u.v, bam, 18, 0), 0);
    vdrive_flush_unit(8);
    vdrive_refresh_unit(8);
    EXPECT_EQ(u.v->current_part, -1);
    ASSERT_TRUE(u.load("$", &back));
    // 664 blocks less 2 for ONE and 21 for track 1 gives 641.
    EXPECT_EQ(listing_lines(back).back().number, 662u - 21);
    vdrive_refresh_unit(12);
}

TEST(VdriveCore, GcrImageReadsLikeItsD64)
{
    std::string dir = make_dir("g64");
    okra_test::write_file(dir + "/a.prg", patterned(3000));
    // One cc1541 run writes both images from the same file, so the two listings can be compared
    // byte for byte.
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -q -n gcr -i 64 -f prog -w a.prg -g t.g64 t.d64"), 0);
    unit_t d64(dir + "/t.d64");
    unit_t g64(dir + "/t.g64");
    std::string a, b;
    ASSERT_TRUE(d64.load("$", &a));
    ASSERT_TRUE(g64.load("$", &b));
    EXPECT_EQ(a, b);
    ASSERT_TRUE(g64.load("PROG", &b));
    EXPECT_TRUE(b == patterned(3000));
}

}  // namespace
