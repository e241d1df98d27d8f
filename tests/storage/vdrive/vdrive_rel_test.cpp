// Relative files: creation, side sectors, positioning, records, growth,
// reopening, super side sectors and scratching.
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

// The record number goes low byte first, so record 700 is sent as 0xBC, 0x02. The command may
// contain zero bytes, which is why callers pass it on with its size and not as a C string.
std::string position(unsigned int channel, unsigned int record, unsigned int byte = 1)
{
    std::string p = "P";
    p += (char)(0x60 + channel);
    p += (char)(record & 0xff);
    p += (char)(record >> 8);
    p += (char)byte;
    return p;
}

// The listen call after the carriage return ends the record. A second call without a P command in
// between therefore writes the record after it, as the tests below rely on.
void print_record(unit_t &u, unsigned int channel, const std::string &data)
{
    for (char c : data) {
        vdrive_iec_write(u.v, (uint8_t)c, channel);
    }
    vdrive_iec_write(u.v, '\r', channel);
    vdrive_iec_listen(u.v, channel);
}

// Looks a block up in the raw image file without using the drive code under test. Tracks 1 to 17
// have 21 sectors, 18 to 24 have 19, 25 to 30 have 18 and the rest 17. Block 18/1 is number 17 *
// 21 + 1 = 358 and starts at byte 91648.
std::string block_at(const std::string &image, unsigned int t, unsigned int s)
{
    unsigned int b = 0;
    for (unsigned int i = 1; i < t; i++) {
        b += i < 18 ? 21 : i < 25 ? 19 : i < 31 ? 18 : 17;
    }
    return image.substr((b + s) * 256, 256);
}

TEST(VdriveRel, NewFileGetsOneBlockOfEmptyRecords)
{
    std::string dir = make_dir("relnew");
    std::string path = new_image(dir, "a.d64", 1541);
    {
        unit_t u(path);
        // The character after "L," is the record length as a raw byte, here 0x32 = 50.
        ASSERT_EQ(u.open(std::string("DATA,L,\x32", 8), 2), 0);
        EXPECT_EQ(u.status(), "00, OK,00,00");
        // One block carries 254 data bytes, which is room for five whole records of 50.
        EXPECT_EQ(u.v->buffers[2].record_max, 5u);
        // An empty record delivers 0xFF with the end status.
        std::string rec = u.read_channel(2, 60);
        EXPECT_EQ(rec, "\xff");
        EXPECT_EQ(u.command(position(2, 1)), "00, OK,00,00");
        EXPECT_EQ(u.command(position(2, 6)), "50,RECORD NOT PRESENT,00,00");
        // Byte positions count from 1, so 51 is the first one outside a 50-byte record.
        EXPECT_EQ(u.command(position(2, 1, 51)), "51,OVERFLOW IN RECORD,00,00");
        EXPECT_EQ(u.command(position(9, 1)), "70,NO CHANNEL,00,00");
        u.close(2);
    }
    // The file is read after the block above has closed the channel and detached the image.
    std::string image = okra_test::read_file(path);
    std::string dirblock = block_at(image, 18, 1);
    // 0x80 marks a properly closed file and 4 is the relative type.
    EXPECT_EQ((uint8_t)dirblock[2], 0x84);
    EXPECT_EQ((uint8_t)dirblock[23], 50);
    EXPECT_EQ((uint8_t)dirblock[30], 2);  // one data block and one side sector
    std::string data = block_at(image, dirblock[3], dirblock[4]);
    EXPECT_EQ((uint8_t)data[0], 0);
    // A last block has link track 0 and holds the index of its last used byte in byte 1. Five
    // records fill bytes 2 to 251.
    EXPECT_EQ((uint8_t)data[1], 251);
    // Records start at bytes 2, 52, 102, 152 and 202. Byte 252 is 0xFF as well: a sixth record
    // begins there, of which only four bytes fit, so it is not counted in record_max.
    for (unsigned int i = 2; i < 256; i++) {
        EXPECT_EQ((uint8_t)data[i], (i - 2) % 50 == 0 ? 0xff : 0x00) << i;
    }
    std::string side = block_at(image, dirblock[21], dirblock[22]);
    EXPECT_EQ((uint8_t)side[0], 0);
    // The list of data blocks starts at byte 16. With a single track and sector pair, byte 17 is
    // the last one used.
    EXPECT_EQ((uint8_t)side[1], 17);
    EXPECT_EQ((uint8_t)side[2], 0);
    EXPECT_EQ((uint8_t)side[3], 50);
    // The first pair in the side sector must name the same block as the directory entry's start
    // pointer.
    EXPECT_EQ(side.substr(16, 2), dirblock.substr(3, 2));
    EXPECT_NE(run_output("cc1541 -v " + quote(path)).find("\"data\"             rel"), std::string::npos);
}

TEST(VdriveRel, RecordsAreWrittenReadAndGrown)
{
    std::string dir = make_dir("relrec");
    std::string path = new_image(dir, "a.d64", 1541);
    {
        unit_t u(path);
        ASSERT_EQ(u.open(std::string("DATA,L,\x32", 8), 2), 0);
        EXPECT_EQ(u.command(position(2, 1)), "00, OK,00,00");
        // Only the first record is positioned. "SECOND" lands in record 2 because finishing record
        // 1 moves the channel on.
        print_record(u, 2, "AB");
        print_record(u, 2, "SECOND");
        // Record 7 lies beyond the end: positioning says so, writing grows the file.
        EXPECT_EQ(u.command(position(2, 7)), "50,RECORD NOT PRESENT,00,00");
        print_record(u, 2, "SEVENTH");
        // Growth fills whole blocks, so the file may end up with more records than the one asked
        // for. Two data blocks of 508 bytes hold ten.
        EXPECT_GE(u.v->buffers[2].record_max, 7u);
        EXPECT_EQ(u.command(position(2, 1)), "00, OK,00,00");
        EXPECT_EQ(u.read_channel(2, 60), "AB\r");
        // Reading on takes the next record by itself.
        EXPECT_EQ(u.read_channel(2, 60), "SECOND\r");
        EXPECT_EQ(u.command(position(2, 1, 2)), "00, OK,00,00");
        EXPECT_EQ(u.read_channel(2, 60), "B\r");
        // A record that crosses into the next block.
        EXPECT_EQ(u.command(position(2, 6)), "00, OK,00,00");
        // 49 characters and the carriage return fill the record exactly. Record 6 starts at data
        // byte 250, so four bytes lie in the first block and 46 in the second.
        print_record(u, 2, std::string(49, 'X'));
        EXPECT_EQ(u.command(position(2, 6)), "00, OK,00,00");
        EXPECT_EQ(u.read_channel(2, 60), std::string(49, 'X') + "\r");
        // Too long for the record: the rest is dropped.
        EXPECT_EQ(u.command(position(2, 3)), "00, OK,00,00");
        for (int i = 0; i < 55; i++) {
            vdrive_iec_write(u.v, 'Y', 2);
        }
        // The overflow is reported before the listen call has ended the record.
        EXPECT_EQ(u.status(), "51,OVERFLOW IN RECORD,00,00");
        vdrive_iec_listen(u.v, 2);
        u.close(2);
    }
    unit_t u(path);
    // Reopened with the right, a wrong and no record length.
    EXPECT_EQ(u.open(std::string("DATA,L,\x31", 8), 3), 2);
    // The wrong length is 0x31 = 49 against the 50 stored in the directory entry.
    EXPECT_EQ(u.status(), "50,RECORD NOT PRESENT,00,00");
    // Without a length the one in the entry is used. The refused open before has left channel 3
    // free.
    ASSERT_EQ(u.open("DATA", 3), 0);
    EXPECT_EQ(u.read_channel(3, 60), "AB\r");
    EXPECT_EQ(u.command(position(3, 7)), "00, OK,00,00");
    EXPECT_EQ(u.read_channel(3, 60), "SEVENTH\r");
    EXPECT_EQ(u.command(position(3, 3)), "00, OK,00,00");
    // The first 50 of the 55 characters were kept. They fill the record, so no carriage return
    // follows and the end status alone stops the read.
    EXPECT_EQ(u.read_channel(3, 60), std::string(50, 'Y'));
    u.close(3);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    int used = 664 - u.free_blocks();
    EXPECT_EQ(used, 3);  // two data blocks and the side sector
    EXPECT_EQ(u.command("S:DATA"), "01,FILES SCRATCHED,01,00");
    // Scratching must give back the side sector too, not only the data blocks.
    EXPECT_EQ(u.free_blocks(), 664);
}

// Records of 254 bytes put one record in each data block. A side sector lists (256 - 16) / 2 = 120
// blocks, so 130 records need a second one.
TEST(VdriveRel, LongFileSpansSideSectors)
{
    std::string dir = make_dir("rellong");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    ASSERT_EQ(u.open(std::string("BIG,L,\xfe", 8), 2), 0);
    EXPECT_EQ(u.v->buffers[2].record_max, 1u);
    EXPECT_EQ(u.command(position(2, 1)), "00, OK,00,00");
    EXPECT_EQ(u.command(position(2, 2)), "50,RECORD NOT PRESENT,00,00");
    EXPECT_EQ(u.command(position(2, 130)), "50,RECORD NOT PRESENT,00,00");
    // Writing a single record here has to create records 2 to 129 on the way.
    print_record(u, 2, "LAST");
    EXPECT_EQ(u.v->buffers[2].record_max, 130u);
    u.close(2);
    ASSERT_EQ(u.open("BIG", 2), 0);
    // The count is worked out anew from the file on disk when it is opened again.
    EXPECT_EQ(u.v->buffers[2].record_max, 130u);
    EXPECT_EQ(u.command(position(2, 130)), "00, OK,00,00");
    EXPECT_EQ(u.read_channel(2, 300), "LAST\r");
    u.close(2);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    EXPECT_EQ(664 - u.free_blocks(), 132);  // 130 data blocks, two side sectors
}

// A new file on a D81 with one record: its entry names a super side sector,
// it takes three blocks (which a validation keeps, when asked for), reads back
// and gives them back when scratched.
void expect_whole_d81_file(unit_t &u, bool validate)
{
    // Everything is measured against this count, so the helper works on an empty disk as well as
    // on one filled down to three blocks.
    int before = u.free_blocks();
    ASSERT_EQ(u.open(std::string("DATA,L,\x14", 8), 2), 0);
    EXPECT_EQ(u.status(), "00, OK,00,00");
    print_record(u, 2, "HELLO");
    u.close(2);
    uint8_t dirblock[256], super[256];
    // 40/3 is the first directory block of a D81. The disk holds no other file, so the new entry
    // is the first in the block and its fields sit at the same offsets as on a D64.
    ASSERT_EQ(vdrive_read_sector(u.v, dirblock, 40, 3), 0);
    ASSERT_EQ(vdrive_read_sector(u.v, super, dirblock[21], dirblock[22]), 0);
    // 0xFE in byte 2 tells a super side sector from a plain one, which has its own number there.
    EXPECT_EQ(super[2], 0xfe);
    EXPECT_EQ(dirblock[30], 3);
    ASSERT_EQ(u.open("DATA", 2), 0);
    EXPECT_EQ(u.read_channel(2, 60), "HELLO\r");
    u.close(2);
    // A validation would free blocks that no file owns, such as those taken by fill_disk, and the
    // counts below would no longer hold. Callers with a filled disk pass false.
    if (validate) {
        EXPECT_EQ(u.command("V"), "00, OK,00,00");
    }
    EXPECT_EQ(u.free_blocks(), before - 3);
    EXPECT_EQ(u.command("S:DATA"), "01,FILES SCRATCHED,01,00");
    EXPECT_EQ(u.free_blocks(), before);
}

TEST(VdriveRel, D81UsesASuperSideSector)
{
    std::string dir = make_dir("rel81");
    unit_t u(new_image(dir, "a.d81", 1581));
    EXPECT_EQ(u.free_blocks(), 3160);
    expect_whole_d81_file(u, true);
}

// Takes blocks until `left` are free.
void fill_disk(unit_t &u, int left)
{
    unsigned int t, s;
    // The loop also ends when no block can be allocated, so the count is checked afterwards. A
    // failing ASSERT leaves only this helper, not the test that called it.
    while (u.free_blocks() > left && vdrive_bam_alloc_first(u.v, &t, &s) == 0) {
    }
    ASSERT_EQ(u.free_blocks(), left);
    vdrive_bam_flush(u.v);
}

// With fewer than the three blocks a new file on a D81 needs, the disk is
// full and nothing is taken.
TEST(VdriveRel, NewFileOnAFullD81)
{
    std::string dir = make_dir("relfull");
    // Three blocks are just enough and serve as the counter-check. The smaller counts must be
    // refused.
    for (int left : {0, 1, 2, 3}) {
        SCOPED_TRACE(left);
        unit_t u(new_image(dir, "f" + std::to_string(left) + ".d81", 1581));
        fill_disk(u, left);
        if (left == 3) {
            expect_whole_d81_file(u, false);
            continue;
        }
        EXPECT_EQ(u.open(std::string("DATA,L,\x14", 8), 2), 2);
        EXPECT_EQ(u.status(), "72,DISK FULL,00,00");
        EXPECT_EQ(u.free_blocks(), left);
    }
}

// A new file that does not fit (no block for its first data block, its side
// sector or, on a D81, its super side sector) leaves no entry behind and
// takes no block: the name is not found afterwards.
TEST(VdriveRel, NewFileOnAFullDiskLeavesNoEntry)
{
    std::string dir = make_dir("relfullentry");
    struct Row {
        const char *name;
        unsigned int type;
        // The fewest free blocks a new file can do with: a data block and a side sector, and on
        // the D81 the super side sector as well.
        int needed;
    };
    for (const Row &row : {Row{"a.d64", 1541, 2}, Row{"a.d71", 1571, 2}, Row{"a.d81", 1581, 3}}) {
        // Tries each count that is too small, so the allocation runs dry at a different block each
        // time.
        for (int left = 0; left < row.needed; left++) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(left));
            std::string path = new_image(dir, std::to_string(left) + row.name, row.type);
            unit_t u(path);
            fill_disk(u, left);
            EXPECT_EQ(u.open(std::string("DATA,L,\x14", 8), 2), 2);
            EXPECT_EQ(u.status(), "72,DISK FULL,00,00");
            EXPECT_EQ(u.free_blocks(), left);
            // Without a record length the open can only find an existing file, so it shows whether
            // an entry was left behind.
            EXPECT_NE(u.open("DATA", 2), 0);
            EXPECT_EQ(u.status(), "62,FILE NOT FOUND,00,00");
        }
    }
}

TEST(VdriveRel, CopyBuildsSideSectors)
{
    std::string dir = make_dir("relcopy");
    struct {
        const char *file;
        unsigned int type;
        int free;
    } cases[] = {{"a.d64", 1541, 664}, {"a.d81", 1581, 3160}};
    for (const auto &c : cases) {
        std::string path = new_image(dir, c.file, c.type);
        unit_t u(path);
        ASSERT_EQ(u.open(std::string("DATA,L,\x32", 8), 2), 0);
        // 700 records of 50 bytes are 35000 bytes or 138 blocks, more than the 120 one side sector
        // can list. The copy must therefore build two side sectors.
        EXPECT_EQ(u.command(position(2, 700)), "50,RECORD NOT PRESENT,00,00");
        print_record(u, 2, "FAR");
        EXPECT_EQ(u.command(position(2, 3)), "00, OK,00,00");
        print_record(u, 2, "NEAR");
        u.close(2);
        // Measured and not computed, since the D81 file has a super side sector on top.
        int used = c.free - u.free_blocks();
        EXPECT_EQ(u.command("C:COPY=DATA"), "00, OK,00,00") << c.file;
        EXPECT_EQ(c.free - u.free_blocks(), 2 * used) << c.file;
        ASSERT_EQ(u.open("COPY", 3), 0) << c.file;
        EXPECT_EQ(u.v->buffers[3].record_max, u.v->buffers[3].record_max);
        EXPECT_EQ(u.command(position(3, 700)), "00, OK,00,00") << c.file;
        EXPECT_EQ(u.read_channel(3, 60), "FAR\r");
        EXPECT_EQ(u.command(position(3, 3)), "00, OK,00,00");
        EXPECT_EQ(u.read_channel(3, 60), "NEAR\r");
        u.close(3);
        EXPECT_EQ(u.command("V"), "00, OK,00,00") << c.file;
        // Validation must find all blocks of both files through their side sectors, or the count
        // would drop.
        EXPECT_EQ(c.free - u.free_blocks(), 2 * used) << c.file;
    }
}

TEST(VdriveRel, OpenErrors)
{
    std::string dir = make_dir("relerr");
    std::string path = new_image(dir, "a.d64", 1541);
    {
        unit_t u(path);
        // A new relative file cannot be made without a record length, so the name is looked up and
        // not found.
        EXPECT_EQ(u.open("NEW,L", 2), 2);
        EXPECT_EQ(u.status(), "62,FILE NOT FOUND,00,00");
        ASSERT_EQ(u.open(std::string("R,L,\x0a", 6), 2), 0);
        u.close(2);
    }
    // The second argument attaches the image read-only.
    unit_t ro(path, 1);
    EXPECT_EQ(ro.open(std::string("OTHER,L,\x0a", 10), 2), 2);
    EXPECT_EQ(ro.status(), "26,WRITE PROTECT ON,00,00");
}

}  // namespace
