// Crafted and damaged images: every path ends in a DOS error or an ended
// listing, never a hang, and a failing command gives back what it took.
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

// Turns a track and sector into a block number by adding up the sectors of the tracks before it.
// For 17/10 that is 16 * 21 + 10 = 346. There is no range check, so callers must pass a place that
// exists in the image.
unsigned int d64_block(unsigned int t, unsigned int s)
{
    unsigned int b = 0;
    for (unsigned int i = 1; i < t; i++) {
        b += i < 18 ? 21 : i < 25 ? 19 : i < 31 ? 18 : 17;
    }
    return b + s;
}

// Changes bytes of a block of a D64 file.
void poke(const std::string &path, unsigned int t, unsigned int s, unsigned int offset, const std::string &bytes)
{
    std::string image = okra_test::read_file(path);
    // Replaces as many bytes as it inserts, so the file keeps its size. The offset comes from
    // d64_block, so this works for D64 images and no other layout.
    image.replace(d64_block(t, s) * 256 + offset, bytes.size(), bytes);
    okra_test::write_file(path, image);
}

// Builds the string from numbers because links often contain a zero, which would end a plain C
// string early.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int v : list) {
        s.push_back((char)v);
    }
    return s;
}

// Both files take four blocks (1000 = 3 * 254 + 238) and fill the first two directory slots. The
// unit goes out of scope before the path is returned, so the tests can patch the file afterwards.
std::string disk_with_files(const std::string &dir)
{
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    EXPECT_EQ(u.save("FIRST", patterned(1000, 1)), 0);
    EXPECT_EQ(u.save("SECOND", patterned(1000, 2)), 0);
    return path;
}

TEST(VdriveCrafted, LoopingDirectoryChainEndsEverySearch)
{
    std::string dir = make_dir("loop");
    std::string path = disk_with_files(dir);
    poke(path, 18, 1, 0, bytes({18, 1}));  // the directory block links to itself
    unit_t u(path);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    // The header, the two files and the closing line: the looping block is listed once.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back().text.substr(0, 12), "BLOCKS FREE.");
    std::string back;
    EXPECT_FALSE(u.load("MISSING", &back));
    EXPECT_EQ(u.status(), "62,FILE NOT FOUND,00,00");
    // Eight entries fill the block; the ninth finds no free slot.
    for (int i = 0; i < 6; i++) {
        // Two entries exist already, so these six bring the block to its eight.
        EXPECT_EQ(u.save("F" + std::to_string(i), "x"), 0) << i;
    }
    EXPECT_EQ(u.save("NINTH", "x"), 2);
    EXPECT_EQ(u.status(), "72,DISK FULL,00,00");
    EXPECT_EQ(u.command("S:NOTHING"), "01,FILES SCRATCHED,00,00");
    std::string v = u.command("V");
    EXPECT_EQ(v.substr(0, 2), "65") << v;
}

TEST(VdriveCrafted, LinksOutOfTheImage)
{
    std::string dir = make_dir("links");
    std::string path = disk_with_files(dir);
    // FIRST: 17/0 -> 17/10 -> 17/20 -> 17/8; break the second link.
    poke(path, 17, 10, 0, bytes({50, 0}));
    // Taken after the broken link is in place, so the later comparison shows just what the
    // commands changed.
    std::string before = okra_test::read_file(path);
    unit_t u(path);
    int free_before = u.free_blocks();
    std::string back;
    ASSERT_TRUE(u.load("FIRST", &back));
    // 17/0 and 17/10 still deliver 254 bytes each. The load counts as successful with this partial
    // data, and the status alone tells of the bad link.
    EXPECT_EQ(back.size(), 508u);
    EXPECT_EQ(u.status(), "66,ILLEGAL TRACK OR SECTOR,50,00");
    // Validate stops at the block and keeps the BAM as it was.
    EXPECT_EQ(u.command("V"), "66,ILLEGAL TRACK OR SECTOR,50,00");
    EXPECT_EQ(u.free_blocks(), free_before);
    // A copy that fails midway gives its blocks back and makes no entry.
    EXPECT_EQ(u.command("C:COPY=SECOND,FIRST"), "66,ILLEGAL TRACK OR SECTOR,00,00");
    EXPECT_EQ(u.free_blocks(), free_before);
    EXPECT_FALSE(u.load("COPY", &back));
    std::string after = okra_test::read_file(path);
    // 512 bytes from 18/0 cover the BAM block and the first directory block, so neither a lost
    // block nor a half-made entry could hide.
    EXPECT_TRUE(after.substr(d64_block(18, 0) * 256, 512) == before.substr(d64_block(18, 0) * 256, 512));
    // Append follows the chain too.
    EXPECT_EQ(u.open("FIRST,P,A", 2), 2);
    EXPECT_EQ(u.status().substr(0, 2), "66");
    // A start block outside the image.
    poke(path, 18, 1, 32 + 3, bytes({40, 30}));
    u.detach(0);
    ASSERT_EQ(u.attach(path), 0);
    EXPECT_FALSE(u.load("SECOND", &back));
    EXPECT_EQ(u.status(), "66,ILLEGAL TRACK OR SECTOR,40,30");
}

TEST(VdriveCrafted, LoopingFileChainEnds)
{
    std::string dir = make_dir("fileloop");
    std::string path = disk_with_files(dir);
    poke(path, 17, 20, 0, bytes({17, 0}));
    unit_t u(path);
    std::string back;
    ASSERT_TRUE(u.load("FIRST", &back));
    // A 35-track D64 has 683 blocks with 254 data bytes each, so a chain that delivers more must
    // have visited some block twice.
    EXPECT_LE(back.size(), 683u * 254);
    EXPECT_EQ(u.status().substr(0, 2), "66");
    EXPECT_EQ(u.command("V").substr(0, 2), "65");
}

TEST(VdriveCrafted, BamGarbage)
{
    std::string dir = make_dir("bam");
    struct {
        const char *file;
        unsigned int type;
    } cases[] = {{"a.d64", 1541}, {"a.d71", 1571}, {"a.d81", 1581}, {"a.d80", 8050}, {"a.d82", 8250}};
    for (const auto &c : cases) {
        std::string path = new_image(dir, c.file, c.type);
        {
            unit_t u(path);
            // The inner scope ends the unit before the file is read back as raw bytes.
            ASSERT_EQ(u.save("FILE", patterned(3000)), 0) << c.file;
        }
        // Every BAM block full of noise (directory links and names kept).
        std::string image = okra_test::read_file(path);
        unit_t probe(path);
        // The probe is attached just to learn where this format keeps its BAM blocks. A negative
        // track ends the list, which has at most 33 entries.
        for (unsigned int k = 0; k < 33 && probe.v->bam_tracks[k] >= 0; k++) {
            unsigned int it, is;
            ASSERT_EQ(vdrive_map_sector(probe.v, &it, &is, (unsigned int)probe.v->bam_tracks[k],
                                        (unsigned int)probe.v->bam_sectors[k]), 0);
            int block = disk_image_check_sector(probe.images[0].get(), it, is);
            ASSERT_GE(block, 0);
            // The first block keeps bytes 0 to 3 and everything from 140 on, the later ones just
            // their link in bytes 0 and 1.
            for (unsigned int i = k == 0 ? 4 : 2; i < 256; i++) {
                if (k == 0 && i >= 140) {
                    break;
                }
                // The noise is a fixed formula cut to one byte, so a failure can be repeated. Byte
                // 4 of the first block becomes 4 * 37 + 5 = 153.
                image[(size_t)block * 256 + i] = (char)(i * 37 + k * 11 + 5);
            }
        }
        probe.detach(0);
        okra_test::write_file(path, image);
        unit_t u(path);
        std::string program;
        ASSERT_TRUE(u.load("$", &program)) << c.file;
        EXPECT_FALSE(listing_lines(program).empty()) << c.file;
        std::string back;
        // Reading follows the links of the file, so it must work whatever the BAM says.
        EXPECT_TRUE(u.load("FILE", &back)) << c.file;
        // What these commands answer depends on the noise, so their results are not checked. They
        // have to return and leave a free count that is not negative.
        u.save("NEW", patterned(5000, 5));
        u.command("B-A 0 1 0");
        u.command("V");
        u.command("S:*");
        EXPECT_GE(u.free_blocks(), 0) << c.file;
    }
}

TEST(VdriveCrafted, GeosBorderConflictRestoresTheBam)
{
    std::string dir = make_dir("geos");
    std::string path = disk_with_files(dir);
    // A GEOS disk whose border block claims the directory block.
    poke(path, 18, 0, 171, bytes({18, 1}));
    poke(path, 18, 0, 173, "GEOS format V1.");
    std::string before = okra_test::read_file(path);
    unit_t u(path);
    int free_before = u.free_blocks();
    EXPECT_EQ(u.command("V"), "65,NO BLOCK,18,01");
    EXPECT_EQ(u.free_blocks(), free_before);
    // Writes out a BAM that validate might have left changed in memory, so the comparison with the
    // file would reveal it.
    vdrive_bam_flush(u.v);
    EXPECT_TRUE(okra_test::read_file(path) == before);
}

TEST(VdriveCrafted, SideSectorsOutOfRange)
{
    std::string dir = make_dir("side");
    std::string path = new_image(dir, "a.d64", 1541);
    {
        unit_t u(path);
        // Creates a relative file with records of 10 bytes (0x0a). Its entry holds the place of
        // the side sector in bytes 21 and 22, which are read below.
        ASSERT_EQ(u.open(std::string("R,L,\x0a", 6), 2), 0);
        u.close(2);
    }
    std::string image = okra_test::read_file(path);
    std::string entry = image.substr(d64_block(18, 1) * 256, 64);
    unsigned int st = (uint8_t)entry[21], ss = (uint8_t)entry[22];
    struct {
        const char *what;
        unsigned int t, s, offset;
        std::string value;
    } cases[] = {
        {"side sector link", 18, 1, 21, bytes({60, 0})},
        {"side sector number", st, ss, 2, bytes({3})},
        {"data pointer", st, ss, 16, bytes({77, 99})},
    };
    for (const auto &c : cases) {
        // Starts again from the good image, so a case has just its own defect and not the
        // scratched file of the case before.
        okra_test::write_file(path, image);
        poke(path, c.t, c.s, c.offset, c.value);
        unit_t u(path);
        // Both outcomes are accepted: an open that works but reads at most 11 bytes, one more than
        // a record, or a refusal with 2 and an error status.
        int st_open = u.open("R", 2);
        if (st_open == 0) {
            // Opened on a broken pointer: records are not there.
            std::string rec = u.read_channel(2, 20);
            EXPECT_LE(rec.size(), 11u) << c.what;
            u.close(2);
        } else {
            EXPECT_EQ(st_open, 2) << c.what;
            EXPECT_NE(u.status().substr(0, 2), "00") << c.what;
        }
        EXPECT_NE(u.command("V").substr(0, 2), "") << c.what;
        u.command("S:R");
    }
}

}  // namespace
