// CMD FD images and 1581 disks: partitions, subdirectories and
// sub-partitions, the partition listing, G-P and D-P.
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

// The expected values for one image type. system_units is the offset of the system partition in
// units of two blocks, and g_p_bit is combined with 0xe0 to give the second byte of the G-P reply.
struct cmd_image_t {
    const char *file;
    unsigned int type;
    unsigned int system_units;
    char g_p_bit;
};

const cmd_image_t cmd_images[] = {
    {"a.d1m", 1000, 1600, 1},
    {"a.d2m", 2000, 3200, 2},
    {"a.d4m", 4000, 6400, 4},
};

// Runs the same checks on a new image of each type. Within a pass the order matters: the save and
// the G-P without a number rely on partition 1 still being selected, and the CP commands that
// change the selection come last.
TEST(VdrivePartitions, CreatedImagesListPartitionsAndServeFiles)
{
    std::string dir = make_dir("cmdfd");
    for (const auto &c : cmd_images) {
        std::string path = new_image(dir, c.file, c.type, "FD,01");
        unit_t u(path);
        EXPECT_EQ(u.v->has_part_table, 1) << c.file;
        EXPECT_EQ(u.v->sys_offset, (int)c.system_units) << c.file;
        EXPECT_EQ(u.v->image_format, (unsigned int)VDRIVE_IMAGE_FORMAT_4000) << c.file;
        // "$=P": the partition table as a listing.
        std::string program;
        ASSERT_TRUE(u.load("$=P", &program)) << c.file;
        auto lines = listing_lines(program);
        ASSERT_GE(lines.size(), 3u) << c.file;
        EXPECT_EQ(lines[0].number, 255u);
        EXPECT_EQ(lines[0].text, "\x12\"CMD FD          \" FD 1H") << c.file;
        EXPECT_NE(lines[1].text.find("\"SYSTEM\""), std::string::npos) << c.file;
        EXPECT_NE(lines[1].text.find("SYS"), std::string::npos) << c.file;
        EXPECT_EQ(lines[2].number, 1u);
        EXPECT_NE(lines[2].text.find("\"PARTITION 1\""), std::string::npos) << c.file;
        EXPECT_NE(lines[2].text.find("NAT"), std::string::npos) << c.file;
        ASSERT_TRUE(u.load("$=P:*=8", &program));
        // No partition matches this type filter, so the header line is left alone.
        EXPECT_EQ(listing_lines(program).size(), 1u) << c.file;
        // Files live in partition 1.
        ASSERT_EQ(u.save("FILE", patterned(1000)), 0) << c.file;
        std::string back;
        ASSERT_TRUE(u.load("1:FILE", &back));
        EXPECT_TRUE(back == patterned(1000)) << c.file;
        ASSERT_TRUE(u.load("$", &program));
        lines = listing_lines(program);
        ASSERT_EQ(lines.size(), 3u) << c.file;
        EXPECT_EQ(lines[0].number, 1u);
        // 1000 bytes are 3 * 254 + 238, so four blocks.
        EXPECT_EQ(lines[1].number, 4u);
        // G-P: type, number, name, start and size of partition 1.
        u.send(std::string("G-P\x01\r", 5));
        std::string info = u.reply();
        ASSERT_EQ(info.size(), 31u) << c.file;
        EXPECT_EQ(info[0], 1);
        EXPECT_EQ((uint8_t)info[1], 0xe0 | c.g_p_bit);
        EXPECT_EQ(info[2], 1);
        EXPECT_EQ(info.substr(3, 11), "PARTITION 1");
        // The size is stored high byte first in bytes 27 to 29. The casts to uint8_t keep a byte
        // above 0x7f from being sign-extended into the sum.
        unsigned int size = ((uint8_t)info[27] << 16) | ((uint8_t)info[28] << 8) | (uint8_t)info[29];
        EXPECT_EQ(size, u.v->part_size[1]) << c.file;
        EXPECT_EQ(info[30], '\r');
        // With nothing but a carriage return after it, G-P reports the selected partition. The
        // three letters alone are a syntax error.
        u.send("G-P\r");
        EXPECT_EQ(u.reply()[2], 1);
        EXPECT_EQ(u.command("G-P"), "31,SYNTAX ERROR,00,00");
        // CP: the decimal, shifted and illegal forms.
        EXPECT_EQ(u.command("CP"), "02,SELECTED PARTITION,01,00");
        EXPECT_EQ(u.command("CP1"), "02,SELECTED PARTITION,01,00");
        EXPECT_EQ(u.command("CP3"), "77,SELECTED PARTITION ILLEGAL,03,00");
        EXPECT_EQ(u.command("CP224"), "77,SELECTED PARTITION ILLEGAL,224,00");
        EXPECT_EQ(u.command("CP0"), "77,SELECTED PARTITION ILLEGAL,00,00");
        // With the shifted P (0xd0) the number follows as one binary byte. A second byte after it
        // is refused, as the next check shows.
        EXPECT_EQ(u.command(std::string("C\xd0\x01", 3)), "02,SELECTED PARTITION,01,00");
        EXPECT_EQ(u.command(std::string("C\xd0\x01\x01", 4)), "77,SELECTED PARTITION ILLEGAL,00,00");
        // The system partition by its binary 0 only, never by its number.
        EXPECT_EQ(u.command(std::string("C\xd0\xff", 3)), "77,SELECTED PARTITION ILLEGAL,255,00");
        EXPECT_EQ(u.command(std::string("C\xd0\xe0", 3)), "77,SELECTED PARTITION ILLEGAL,224,00");
        EXPECT_EQ(u.command("CP255"), "77,SELECTED PARTITION ILLEGAL,255,00");
        // This really selects the system partition, reported as 255, so CP1 has to bring the unit
        // back to partition 1.
        EXPECT_EQ(u.command(std::string("C\xd0\x00", 3)), "02,SELECTED PARTITION,255,00");
        EXPECT_EQ(u.command("CP1"), "02,SELECTED PARTITION,01,00");
        EXPECT_EQ(u.command("D-P"), "31,SYNTAX ERROR,00,00");
    }
}

TEST(VdrivePartitions, RenameHeaderPartitionAndReread)
{
    std::string dir = make_dir("renames");
    std::string path = new_image(dir, "a.d1m", 1000, "FD,01");
    unit_t u(path);
    EXPECT_EQ(u.command("R-H:NEWNAME"), "00, OK,00,00");
    EXPECT_EQ(u.command("R-H:BAD*"), "30,SYNTAX ERROR,00,00");
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    EXPECT_EQ(listing_lines(program)[0].text.substr(2, 16), "NEWNAME         ");
    EXPECT_EQ(u.command("R-P:WORK=PARTITION 1"), "00, OK,00,00");
    EXPECT_EQ(u.command("R-P:OTHER=MISSING"), "62,FILE NOT FOUND,00,00");
    // WORK was given to partition 1 two commands earlier. The new name is taken, so the answer is
    // 63 even though SYSTEM exists as a source.
    EXPECT_EQ(u.command("R-P:WORK=SYSTEM"), "63,FILE EXISTS,00,00");
    EXPECT_EQ(u.command("R-P:X"), "30,SYNTAX ERROR,00,00");
    ASSERT_TRUE(u.load("$=P", &program));
    EXPECT_NE(listing_lines(program)[2].text.find("\"WORK\""), std::string::npos);
    // UJP reads the table again and selects its default partition.
    EXPECT_EQ(u.command("UJP"), "73,VIRTUAL DRIVE EMULATION V3.5,00,00");
    // The reset must leave partition 1 selected, and the G-P that follows shows that the new name
    // was stored in the table and not just kept in memory.
    EXPECT_EQ(u.v->current_part, 1);
    u.send(std::string("G-P\x01\r", 5));
    EXPECT_EQ(u.reply().substr(3, 4), "WORK");
    // A listing with dates: one 42-byte line per file.
    ASSERT_EQ(u.save("DATED", "x"), 0);
    ASSERT_TRUE(u.load("$=T", &program));
    auto lines = listing_lines(program);
    ASSERT_EQ(lines.size(), 3u);
    // The text leaves out the two link bytes, the two number bytes and the closing zero, so a
    // 42-byte line gives 37 characters. The type letter is at column 22 and the slash of the date
    // at column 26.
    EXPECT_EQ(lines[1].text.size(), 41u - 4);
    EXPECT_EQ(lines[1].text[22], 'P');
    EXPECT_EQ(lines[1].text[26], '/');
    ASSERT_TRUE(u.load("$:*=L", &program));
    lines = listing_lines(program);
    ASSERT_EQ(lines.size(), 3u);
    // The long form is counted the same way: 59 characters of text, with the type written out as
    // three letters.
    EXPECT_EQ(lines[1].text.size(), 63u - 4);
    EXPECT_EQ(lines[1].text.substr(22, 3), "PRG");
}

// Compares block counts with free0, taken before the first directory is made, so a block lost or
// freed twice on the way shows up at the end.
TEST(VdrivePartitions, NativeSubdirectories)
{
    std::string dir = make_dir("subdirs");
    std::string path = new_image(dir, "a.d1m", 1000, "FD,01");
    unit_t u(path);
    int free0 = u.free_blocks();
    // The rows run in order on one unit and depend on each other: CD:SUB comes before MD:DEEP,
    // which puts DEEP inside SUB. The first CD_ then climbs to the root and the next two stay
    // there.
    struct {
        std::string command, status;
    } cases[] = {
        {"MD:SUB", "00, OK,00,00"},
        {"MD:SUB", "63,FILE EXISTS,00,00"},
        {"MD:S*", "30,SYNTAX ERROR,00,00"},
        {"CD:NONE", "39,FILE NOT FOUND,00,00"},
        {"CD:SUB", "00, OK,00,00"},
        {"MD:DEEP", "00, OK,00,00"},
        {"CD_", "00, OK,00,00"},
        {"CD_", "00, OK,00,00"},
        {"CD_", "00, OK,00,00"},  // the root is its own parent
        {"CD//SUB/DEEP", "00, OK,00,00"},
        {"CD//", "00, OK,00,00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(u.command(c.command), c.status) << c.command;
    }
    // The last row, CD//, leads back to the root directory, whose header is at 1/1.
    EXPECT_EQ(u.v->header_track, 1u);
    EXPECT_EQ(u.v->header_sector, 1u);
    // A new directory costs two blocks, and two were made. The refused MD commands took nothing.
    EXPECT_EQ(u.free_blocks(), free0 - 4);
    // A file in a subdirectory, by path and after CD.
    ASSERT_EQ(u.save("//SUB/:INNER", "inner data"), 0);
    std::string back;
    EXPECT_FALSE(u.load("INNER", &back));
    EXPECT_TRUE(u.load("//SUB/:INNER", &back));
    EXPECT_EQ(back, "inner data");
    EXPECT_EQ(u.command("CD:SUB"), "00, OK,00,00");
    EXPECT_TRUE(u.load("INNER", &back));
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    // The header, DEEP, INNER and the closing line. With the type filter D below, INNER drops out
    // and three lines remain.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text.substr(2, 3), "SUB");
    EXPECT_NE(lines[1].text.find("DIR"), std::string::npos);
    EXPECT_NE(lines[2].text.find("INNER"), std::string::npos);
    ASSERT_TRUE(u.load("$:*=D", &program));
    EXPECT_EQ(listing_lines(program).size(), 3u);
    // RD refuses a directory with entries, removes an empty one.
    EXPECT_EQ(u.command("CD//"), "00, OK,00,00");
    // Refusing a directory that still has entries is no error here: the answer is 01 with a count
    // of 00. Just a missing name gives 62.
    EXPECT_EQ(u.command("RD:SUB"), "01,FILES SCRATCHED,00,00");
    EXPECT_EQ(u.command("RD:NONE"), "62,FILE NOT FOUND,00,00");
    // SUB has to be emptied from the inside and left again before it can be removed: first DEEP,
    // then INNER, then CD_ and RD.
    EXPECT_EQ(u.command("CD:SUB"), "00, OK,00,00");
    EXPECT_EQ(u.command("RD:DEEP"), "01,FILES SCRATCHED,01,00");
    EXPECT_EQ(u.command("S:INNER"), "01,FILES SCRATCHED,01,00");
    EXPECT_EQ(u.command("CD_"), "00, OK,00,00");
    EXPECT_EQ(u.command("RD:SUB"), "01,FILES SCRATCHED,01,00");
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    EXPECT_EQ(u.free_blocks(), free0);
}

TEST(VdrivePartitions, WriteOnAFullNativePartitionAnswersDosError)
{
    std::string dir = make_dir("full");
    std::string path = new_image(dir, "a.d1m", 1000, "FD,01");
    unit_t u(path);
    // Must come before the memset, which changes the BAM in memory. A part that was loaded later
    // would bring free blocks back.
    ASSERT_EQ(vdrive_bam_load_all(u.v), 0);
    // Mark every block used.
    memset(u.v->bam + 288, 0, u.v->bam_size - 288);
    EXPECT_EQ(u.free_blocks(), 0);
    // The same full bitmap gives two answers: opening a file for writing reports 67 with a place,
    // while MD reports 72.
    EXPECT_EQ(u.open("FULL", 1), 2);
    EXPECT_EQ(u.status(), "67,ILLEGAL SYSTEM T OR S,13,01");
    EXPECT_EQ(u.command("MD:X"), "72,DISK FULL,00,00");
}

// Follows one file through a format, the deletion of the partition before it and a new attach, so
// it shows that the data moves together with the table entry.
TEST(VdrivePartitions, MediaFormatAndDeletePacksPartitions)
{
    std::string dir = make_dir("dp");
    std::string path = new_image(dir, "a.d2m", 2000, "FD,01");
    unit_t u(path);
    EXPECT_EQ(u.command("N:TWO,22,S8"), "00, OK,00,00");
    EXPECT_EQ(u.v->part_type[1], 4);
    EXPECT_EQ(u.v->part_type[2], 4);
    // Partition 2 starts where partition 1 ends, after 1600 units or 3200 blocks. One 40-sector
    // track goes to the directory, which leaves the 3160 free blocks checked below.
    EXPECT_EQ(u.v->part_start[2], 1600u);
    EXPECT_EQ(u.command("CP2"), "02,SELECTED PARTITION,02,00");
    EXPECT_EQ(u.free_blocks(), 3160);
    ASSERT_EQ(u.save("KEEP", patterned(5000, 9)), 0);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    // The name is padded to 15 characters and the 16th is the partition number, because partition
    // 2 is selected.
    EXPECT_EQ(listing_lines(program)[0].text.substr(2, 16), "TWO            2");
    EXPECT_EQ(u.command("N:X,1,ZZ"), "75,FORMAT ERROR,00,00");
    EXPECT_EQ(u.command("N:X,1,ED8"), "75,FORMAT ERROR,00,00");
    // Delete partition 1: partition 2 moves to the start and keeps its files.
    EXPECT_EQ(u.command(std::string("D-P\x01\x01\r\r", 7)), "00, OK,00,00");
    EXPECT_EQ(u.v->part_type[1], 0);
    // Moved down by 1600 units into the space of the deleted partition. It keeps its number, so
    // CP2 still finds it.
    EXPECT_EQ(u.v->part_start[2], 0u);
    EXPECT_EQ(u.command("CP2"), "02,SELECTED PARTITION,02,00");
    std::string back;
    ASSERT_TRUE(u.load("KEEP", &back));
    EXPECT_TRUE(back == patterned(5000, 9));
    EXPECT_EQ(u.command(std::string("D-P\x01\x20\r\r", 7)), "31,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.command(std::string("D-P\x02\x01\r\r", 7)), "31,SYNTAX ERROR,00,00");
    // The table on the disk says the same after a fresh attach.
    u.detach(0);
    ASSERT_EQ(u.attach(path), 0);
    EXPECT_EQ(u.v->part_start[2], 0u);
    EXPECT_EQ(u.command("CP2"), "02,SELECTED PARTITION,02,00");
    ASSERT_TRUE(u.load("KEEP", &back));
    EXPECT_TRUE(back == patterned(5000, 9));
}

TEST(VdrivePartitions, PackingKeepsAPartitionItCannotRead)
{
    std::string dir = make_dir("dpfail");
    std::string path = new_image(dir, "a.d1m", 1000, "FD,01");
    unit_t u(path);
    EXPECT_EQ(u.command("N:ONE,11,S8"), "00, OK,00,00");
    // A partition reaching past the end of the image cannot be read whole.
    u.v->part_type[2] = 1;
    u.v->part_start[2] = 1600 + 100;
    u.v->part_size[2] = 400;
    ASSERT_EQ(vdrive_write_partition_table(u.v), 0);
    // The error comes from the packing, not from the deletion: after the new attach partition 1 is
    // gone from the table, while partition 2 still starts at 1700 and was not moved to 0.
    EXPECT_EQ(u.command(std::string("D-P\x01\x01\r\r", 7)), "31,SYNTAX ERROR,00,00");
    EXPECT_EQ(u.v->part_type[2], 1);
    EXPECT_EQ(u.v->part_start[2], 1700u);
    u.detach(0);
    ASSERT_EQ(u.attach(path), 0);
    EXPECT_EQ(u.v->part_type[1], 0);
    EXPECT_EQ(u.v->part_start[2], 1700u);
}

TEST(VdrivePartitions, SubPartitionsOfA1581Disk)
{
    std::string dir = make_dir("sub81");
    std::string path = new_image(dir, "a.d81", 1581, "BIG,81");
    unit_t u(path);
    // A plain slash selects the whole disk and reports its first and last track, 1 and 80.
    EXPECT_EQ(u.command("/"), "02,SELECTED PARTITION,01,80");
    // The bytes after the name are start track 10, start sector 0 and the size, low byte first:
    // 0x78 = 120 blocks, or tracks 10 to 12. They are added one at a time because a zero inside a
    // literal would cut it short.
    std::string make = std::string("/0:PART,") + '\x0a' + '\x00' + '\x78' + '\x00' + ",C";
    EXPECT_EQ(u.command(make), "00, OK,00,00");
    EXPECT_EQ(u.free_blocks(), 3160 - 120);
    EXPECT_EQ(u.command(make), "63,FILE EXISTS,00,00");
    // Asks for 40 blocks from 11/0, which lies inside PART. The answer names that first block
    // already in use.
    std::string overlap = std::string("/0:OTHER,") + '\x0b' + '\x00' + '\x28' + '\x00' + ",C";
    EXPECT_EQ(u.command(overlap), "67,ILLEGAL SYSTEM T OR S,11,00");
    EXPECT_EQ(u.command("/0:NONE"), "62,FILE NOT FOUND,00,00");
    EXPECT_EQ(u.command("/0:PART"), "02,SELECTED PARTITION,10,12");
    EXPECT_EQ(u.command("N:INNER"), "73,VIRTUAL DRIVE EMULATION V3.5,00,00");  // no 1581 header yet
    // Giving an ID makes this a full format, which writes the header that the short form above
    // needs. It covers the selected partition, so the rest of the disk keeps its files.
    EXPECT_EQ(u.command("N:INNER,II"), "00, OK,00,00");
    ASSERT_EQ(u.save("INSIDE", "x"), 0);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text.substr(2, 5), "INNER");
    EXPECT_EQ(lines[2].number, 80u - 1);  // tracks 11 and 12; the directory track is not counted
    EXPECT_EQ(u.command("/"), "02,SELECTED PARTITION,01,80");
    ASSERT_TRUE(u.load("$", &program));
    lines = listing_lines(program);
    // The header, PART with type CBM and the closing line. INSIDE belongs to the sub-partition and
    // does not appear here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].text.find("CBM"), std::string::npos);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    // Validate rebuilds the BAM and must keep the 120 blocks of PART in use, although they are a
    // fixed range and not a linked chain.
    EXPECT_EQ(u.free_blocks(), 3160 - 120);
    EXPECT_EQ(u.command("S:PART"), "01,FILES SCRATCHED,01,00");
    // Scratching the entry frees the whole range: 3040 + 120 = 3160.
    EXPECT_EQ(u.free_blocks(), 3160);
}

}  // namespace
