// The virtual drive DOS over its bus channels: status, format, files,
// listings, file commands, validate and write protection.
#include <functional>

#include "storage/file_size_limit.h"
#include "storage/vdrive/vdrive_support.h"

namespace {

using namespace vdrive_test;

// The power-up message is still waiting after an image has been attached, and reading it once
// clears it.
TEST(VdriveStatus, PowerUpMessageThenOk)
{
    std::string dir = make_dir("status");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    EXPECT_EQ(u.status(), "73,VIRTUAL DRIVE EMULATION V3.5,00,00");
    EXPECT_EQ(u.status(), "00, OK,00,00");
}

// command() reads the answer each time, so no case sees the message of the one before it.
TEST(VdriveStatus, SimpleCommandsAnswerAsTheDriveDoes)
{
    std::string dir = make_dir("simple");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    // Strings rather than char pointers, because the M-X case has a zero byte in the middle and is
    // built with an explicit length of 6.
    struct {
        std::string command, status;
    } cases[] = {
        {"UJ", "73,VIRTUAL DRIVE EMULATION V3.5,00,00"},
        {"U:", "73,VIRTUAL DRIVE EMULATION V3.5,00,00"},
        {"U9", "73,VIRTUAL DRIVE EMULATION V3.5,00,00"},
        {"UI+", "00, OK,00,00"},
        {"U0", "00, OK,00,00"},
        {"U0X", "74,DRIVE NOT READY,00,00"},
        {"U3", "74,DRIVE NOT READY,00,00"},
        {"U3X", "00, OK,00,00"},
        {"UZ", "74,DRIVE NOT READY,00,00"},
        {"U", "31,SYNTAX ERROR,00,00"},
        {"XYZZY", "00, OK,00,00"},
        {std::string(129, 'S'), "32,SYNTAX ERROR,00,00"},
        {"P\x02", "70,NO CHANNEL,00,00"},
        {"P", "70,NO CHANNEL,00,00"},
        {"I", "00, OK,00,00"},
        {"I0\r", "00, OK,00,00"},
        {"T-RX", "31,SYNTAX ERROR,00,00"},
        {"T-", "31,SYNTAX ERROR,00,00"},
        {"D-P", "31,SYNTAX ERROR,00,00"},
        {"G-P\r", "31,SYNTAX ERROR,00,00"},
        {"CP3", "31,SYNTAX ERROR,00,00"},
        {"M-", "31,SYNTAX ERROR,00,00"},
        {std::string("M-X\x00\x03\x01", 6), "31,SYNTAX ERROR,00,00"},
        {"M-R\x01", "30,SYNTAX ERROR,00,00"},
        {"B-X", "31,SYNTAX ERROR,00,00"},
        {"/", "00, OK,00,00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(u.command(c.command), c.status) << c.command;
    }
}

// The clock replies are fetched with send() and reply(), since status() would strip a carriage
// return that belongs to the expected length.
TEST(VdriveClock, RepliesInTheThreeForms)
{
    std::string dir = make_dir("clock");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    u.send("T-RA");
    std::string a = u.reply();
    // 25 characters of text ending in AM or PM, and the carriage return.
    ASSERT_EQ(a.size(), 26u) << a;
    EXPECT_EQ(a.back(), '\r');
    EXPECT_EQ(a[7], '/');
    EXPECT_EQ(a[24], 'M');
    u.send("T-RD");
    std::string d = u.reply();
    ASSERT_EQ(d.size(), 9u);
    // The day of the week counts from 0 to 6. The cast matters where char is signed, as a byte
    // from 0x80 up would pass as negative.
    EXPECT_LE((uint8_t)d[0], 6);
    EXPECT_GE((uint8_t)d[4], 1);
    EXPECT_LE((uint8_t)d[4], 12);  // 12-hour clock
    u.send("T-RB");
    std::string b = u.reply();
    ASSERT_EQ(b.size(), 9u);
    // In BCD each half of a byte is one decimal digit, so the low half cannot exceed 9.
    EXPECT_LE((uint8_t)b[2] & 0x0f, 9);  // BCD month
}

// The free count is checked twice, once from the BAM and once from the last line of the directory
// listing, so the two have to agree for each layout.
TEST(VdriveFormat, FreshImagesOfEveryLayoutCountTheirFreeBlocks)
{
    std::string dir = make_dir("format");
    struct {
        const char *file;
        unsigned int type;
        int free;
    } cases[] = {
        {"a.d64", 1541, 664}, {"a.d71", 1571, 1328}, {"a.d81", 1581, 3160},
        {"a.d80", 8050, 2052}, {"a.d82", 8250, 4133}, {"a.d67", 2040, 670}, {"a.d90", 9000, 29162},
    };
    for (const auto &c : cases) {
        std::string path = new_image(dir, c.file, c.type);
        unit_t u(path);
        EXPECT_EQ(u.free_blocks(), c.free) << c.file;
        std::string program;
        ASSERT_TRUE(u.load("$", &program)) << c.file;
        auto lines = listing_lines(program);
        ASSERT_FALSE(lines.empty()) << c.file;
        // The text starts with the reverse-on code 0x12 and a quote, followed by the name padded
        // to 16 characters.
        EXPECT_EQ(lines.front().text.substr(0, 8), "\x12\"TEST  ") << c.file;
        EXPECT_EQ(lines.back().number, (unsigned int)c.free) << c.file;
        EXPECT_EQ(lines.back().text.substr(0, 12), "BLOCKS FREE.") << c.file;
    }
}

TEST(VdriveFormat, ListingBytesOfAFreshDisk)
{
    std::string dir = make_dir("listing");
    std::string path = new_image(dir, "a.d64", 1541, "TEST,01");
    unit_t u(path);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    // Two bytes of load address, 30 for the header line with its zero, 30 for the free-blocks line
    // with its zero, and the two zero bytes that end the program.
    ASSERT_EQ(program.size(), 64u);
    // The length 31 is given because the line number 0 puts zero bytes in the string. The zero
    // that ends the line is added after it.
    std::string header = std::string("\x01\x04\x01\x01\x00\x00\x12\"TEST            \" 01 2A", 31) + '\0';
    EXPECT_EQ(program.substr(0, 32), header);
    // The literal is split in two because the B of BLOCKS would otherwise be read as another hex
    // digit of \x02. 0x98, 0x02 is 664.
    EXPECT_EQ(program.substr(32, 16), std::string("\x01\x01\x98\x02" "BLOCKS FREE.", 16));
    // Byte 61 ends the line's text, and 62 and 63 are the empty link that ends the program.
    EXPECT_EQ(program.substr(61, 3), std::string(3, '\0'));
    // cc1541 reads the same disk.
    EXPECT_NE(run_output("cc1541 -v " + quote(path)).find("664 blocks free"), std::string::npos);
}

TEST(VdriveFormat, QuickFormatKeepsTheIdAndFullFormatZeroesTheDisk)
{
    std::string dir = make_dir("quick");
    std::string path = new_image(dir, "a.d64", 1541, "ONE,AB");
    {
        unit_t u(path);
        // Leaves data on track 17, which the full format further down has to wipe.
        ASSERT_EQ(u.save("FILE", patterned(3000)), 0);
        // Without an ID only the directory and the BAM are made new, and the disk keeps its old
        // ID.
        EXPECT_EQ(u.command("N:EMPTY"), "00, OK,00,00");
        EXPECT_EQ(u.free_blocks(), 664);
        std::string program;
        ASSERT_TRUE(u.load("$", &program));
        // The name follows load address, link, line number, the reverse code and the quote: 2 + 2
        // + 2 + 1 + 1 = 8.
        EXPECT_EQ(program.substr(8, 5), "EMPTY");
        // The 16 characters of the name, the closing quote and a space put the ID at 8 + 18 = 26.
        EXPECT_EQ(program.substr(26, 5), "AB 2A");
        // Giving an ID asks for the full format.
        EXPECT_EQ(u.command("N:DISK,XY"), "00, OK,00,00");
    }
    std::string image = okra_test::read_file(path);
    // Track 17 sector 0 held the file; a full format zeroed it.
    size_t t17 = (16 * 21) * 256;
    EXPECT_EQ(image.substr(t17, 256), std::string(256, '\0'));
    // 357 blocks lie before track 18 (17 * 21), so this is block 18/0, with the ID at byte 162.
    EXPECT_EQ(image.substr(357 * 256 + 162, 2), "XY");
}

// A quick format takes the ID it keeps from the header block, wherever the
// layout puts it (39/0 beside the BAM on 38/0 of the 8050 and 8250, the
// header named by block 0/0 of the 9000, the root header of a native
// partition).
TEST(VdriveFormat, QuickFormatKeepsTheIdOfEveryLayout)
{
    std::string dir = make_dir("quickid");
    const struct {
        const char *file;
        unsigned int type;
    } cases[] = {
        {"a.d64", 1541}, {"a.d71", 1571}, {"a.d81", 1581}, {"a.d80", 8050},
        {"a.d82", 8250}, {"a.d67", 2040}, {"a.d90", 9000}, {"a.d1m", 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = new_image(dir, c.file, c.type, "DISK,AB");
        unit_t u(path);
        // The native partition image comes ready from its creator, so this is the first format the
        // drive does on it. For the other types it repeats the one in new_image.
        ASSERT_EQ(u.command("N:DISK,AB"), "00, OK,00,00");
        // No ID this time, so "AB" can only come from the header already on the disk.
        ASSERT_EQ(u.command("N:SECOND"), "00, OK,00,00");
        std::string program;
        ASSERT_TRUE(u.load("$", &program));
        EXPECT_EQ(program.substr(8, 6), "SECOND");
        EXPECT_EQ(program.substr(26, 2), "AB");
        uint8_t id[2] = {0, 0};
        // Asks the BAM code directly as well, so a listing that happens to look right is not
        // enough.
        EXPECT_EQ(vdrive_bam_copy_disk_id(u.v, id), 0);
        EXPECT_EQ(std::string((const char *)id, 2), "AB");
    }
    // The header of the 8050 is block 39/0 (tracks 1 to 39 hold 29 sectors).
    std::string image = okra_test::read_file(dir + "/a.d80");
    // 38 full tracks of 29 sectors lie before 39/0, and the ID is at byte 24 of that block.
    EXPECT_EQ(image.substr((38 * 29) * 256 + 24, 2), "AB");
}

TEST(VdriveFiles, SaveLoadAndAllocationOrder)
{
    std::string dir = make_dir("files");
    std::string path = new_image(dir, "a.d64", 1541);
    // Four full blocks and 17 bytes in a fifth.
    std::string data = patterned(254 * 4 + 17);
    {
        unit_t u(path);
        ASSERT_EQ(u.save("PROG", data), 0);
        EXPECT_EQ(u.status(), "00, OK,00,00");
        std::string back;
        ASSERT_TRUE(u.load("PROG", &back));
        EXPECT_TRUE(back == data);
        // 664 less the five blocks of PROG. The directory entry costs nothing, as track 18 is not
        // counted.
        EXPECT_EQ(u.free_blocks(), 659);
        // A file of exactly 254 data bytes has one sector with byte 1 = 255.
        ASSERT_EQ(u.save("ONE", patterned(254, 3)), 0);
        ASSERT_TRUE(u.load("ONE", &back));
        EXPECT_EQ(back.size(), 254u);
        // One byte of the last sector.
        ASSERT_EQ(u.save("TAIL", patterned(255, 4)), 0);
        ASSERT_TRUE(u.load("TAIL", &back));
        EXPECT_TRUE(back == patterned(255, 4));
    }
    std::string image = okra_test::read_file(path);
    // Works on the image as read from the file, so the chain is checked without the drive's own
    // reading code.
    auto block = [&](unsigned int t, unsigned int s) {
        unsigned int b = 0;
        for (unsigned int i = 1; i < t; i++) {
            b += i < 18 ? 21 : i < 25 ? 19 : i < 31 ? 18 : 17;
        }
        return image.substr((b + s) * 256, 256);
    };
    // 17/0 -> 17/10 -> 17/20 -> 17/8 -> 17/18.
    EXPECT_EQ((uint8_t)block(17, 0)[0], 17);
    EXPECT_EQ((uint8_t)block(17, 0)[1], 10);
    EXPECT_EQ((uint8_t)block(17, 10)[1], 20);
    // The interleave is 10. 20 + 10 = 30 goes beyond the 21 sectors of the track: 30 - 21 = 9, and
    // one less gives 8.
    EXPECT_EQ((uint8_t)block(17, 20)[1], 8);
    EXPECT_EQ((uint8_t)block(17, 8)[1], 18);
    // Link track 0 marks the last block. Its 17 data bytes sit at 2 to 18, so byte 1 is 18.
    EXPECT_EQ((uint8_t)block(17, 18)[0], 0);
    EXPECT_EQ((uint8_t)block(17, 18)[1], 18);
    // The other tools see the same files, byte for byte.
    std::string out = run_output("cc1541 -v " + quote(path));
    EXPECT_NE(out.find("5    \"prog\"             prg"), std::string::npos) << out;
    // ONE took one more block and TAIL two, which leaves 659 - 3 = 656.
    EXPECT_NE(out.find("656 blocks free"), std::string::npos) << out;
    std::string xdir = make_dir("extract");
    // The extraction goes to a directory of its own so that the tool's files do not mix with the
    // image.
    ASSERT_EQ(run("cd " + quote(xdir) + " && cbmconvert -d -N " + quote(path)), 0);
    EXPECT_TRUE(okra_test::read_file(xdir + "/prog.prg") == data);
}

// A growing directory takes its next block 3 sectors on, wrapped as the
// drive wraps file blocks: reaching the end of the track (of its 32-sector
// group on the 9000) gives sector 0, going beyond it one less than the
// overshoot. On the 9000 the block after N/31 is N/1, not N/34.
TEST(VdriveFiles, TheDirectoryGrowsWithItsInterleaveWrappedAsFileBlocksAre)
{
    std::string dir = make_dir("dirgrow");
    // On the D64, 16 + 3 reaches the end of the 19-sector track, which gives sector 0. Sectors 0
    // and 1 are in use, so the chain goes on at 2. On the 9000, 31 + 3 = 34 is 2 beyond the group
    // of 32, which gives 1.
    const struct {
        const char *file;
        unsigned int type;
        std::vector<unsigned int> sectors;  // the directory blocks in chain order
    } cases[] = {
        {"a.d64", 1541, {1, 4, 7, 10, 13, 16, 2, 5, 8, 11, 14}},
        {"a.d80", 8050, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 2}},
        {"a.d90", 9000, {10, 13, 16, 19, 22, 25, 28, 31, 1, 4, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = new_image(dir, c.file, c.type);
        unit_t u(path);
        // Eight entries a block: 81 files need 11 blocks.
        for (int i = 0; i < 81; i++) {
            // One byte per file, so each takes a single data block and the directory is what
            // grows.
            ASSERT_EQ(u.save("F" + std::to_string(i), "x"), 0) << i;
        }
        std::vector<unsigned int> chain;
        unsigned int t = u.v->dir_track, s = u.v->dir_sector;
        uint8_t block[256];
        // The limit of 20 stops the walk if the chain should loop.
        while (t != 0 && chain.size() < 20) {
            // The directory must stay on its own track, whatever the data blocks do.
            EXPECT_EQ(t, u.v->dir_track);
            chain.push_back(s);
            ASSERT_EQ(vdrive_read_sector(u.v, block, t, s), 0);
            t = block[0];
            s = block[1];
        }
        EXPECT_EQ(chain, c.sectors);
        std::string program;
        ASSERT_TRUE(u.load("$", &program));
        EXPECT_EQ(listing_lines(program).size(), 83u);  // header, 81 files, free blocks
    }
}

// The steps share one file and build on one another: written, appended to, replaced, then opened
// in ways that must fail.
TEST(VdriveFiles, OpenModesAndTheirErrors)
{
    std::string dir = make_dir("modes");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    ASSERT_EQ(u.save("DATA,S,W", "HELLO", 2), 0);
    std::string back;
    ASSERT_TRUE(u.load("DATA,S,R", &back, 2));
    EXPECT_EQ(back, "HELLO");
    // Append, then read the joined file.
    ASSERT_EQ(u.save("DATA,S,A", " WORLD", 2), 0);
    ASSERT_TRUE(u.load("DATA,S", &back, 2));
    EXPECT_EQ(back, "HELLO WORLD");
    // An existing name refuses a new write; "@" replaces it.
    EXPECT_EQ(u.open("DATA,S,W", 2), 2);
    // The refused open leaves the existing file as it was, which the replacement below then starts
    // from.
    EXPECT_EQ(u.status(), "63,FILE EXISTS,00,00");
    ASSERT_EQ(u.save("@0:DATA,S,W", "NEW", 2), 0);
    ASSERT_TRUE(u.load("DATA,S", &back, 2));
    EXPECT_EQ(back, "NEW");
    // Only the one block of the new file is in use. The block of the replaced file has been given
    // back.
    EXPECT_EQ(u.free_blocks(), 663);
    // Missing files, wrong types and busy channels.
    EXPECT_FALSE(u.load("NOPE", &back));
    EXPECT_EQ(u.status(), "62,FILE NOT FOUND,00,00");
    // The name exists, but as a sequential file, so asking for a program does not find it.
    EXPECT_FALSE(u.load("DATA,P", &back, 2));
    EXPECT_EQ(u.open("DATA,S", 3), 0);
    // A channel has to be closed before it can be opened again. The first open on channel 3 stays
    // valid.
    EXPECT_EQ(u.open("DATA,S", 3), 2);
    EXPECT_EQ(u.status(), "70,NO CHANNEL,00,00");
    // Writing to a read channel changes nothing.
    EXPECT_EQ(vdrive_iec_write(u.v, 'X', 3), 2);
    u.close(3);
    // An empty name is answered with its own status, not with the 2 of a DOS error.
    EXPECT_EQ(u.open("", 4), 0x80);
    EXPECT_EQ(u.open("X,Q", 4), 2);
    EXPECT_EQ(u.status(), "31,SYNTAX ERROR,00,00");
}

TEST(VdriveFiles, ListingShowsLockedAndUnclosedFiles)
{
    std::string dir = make_dir("cc1541");
    std::string prg = dir + "/a.prg";
    okra_test::write_file(prg, patterned(600));
    std::string path = dir + "/t.d64";
    // The image comes from another tool because the DOS itself would close its files. -P locks the
    // second file and -O leaves the third unclosed.
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -q -n test -i 01 -f prog -w a.prg -f locked -P -w a.prg"
                  " -f open -O -T SEQ -w a.prg t.d64"),
              0);
    unit_t u(path);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    // The header, three files and the free blocks.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].number, 3u);
    EXPECT_EQ(lines[1].text, "   \"PROG\"             PRG  ");
    // "<" marks a locked file, and "*" before the type on the next line one that was never closed.
    EXPECT_EQ(lines[2].text, "   \"LOCKED\"           PRG< ");
    EXPECT_EQ(lines[3].text, "   \"OPEN\"            *SEQ  ");
    // Each file has 600 bytes in three blocks, and 664 - 9 = 655.
    EXPECT_EQ(lines[4].number, 655u);
    // Patterns and type filters.
    ASSERT_TRUE(u.load("$:L*", &program));
    // A filtered listing keeps the header and the free-blocks line around the one entry that
    // matches.
    EXPECT_EQ(listing_lines(program).size(), 3u);
    ASSERT_TRUE(u.load("$:*=S", &program));
    EXPECT_EQ(listing_lines(program).size(), 3u);
    ASSERT_TRUE(u.load("$:", &program));
    // An empty pattern matches no file, so just the header and the free blocks are left.
    EXPECT_EQ(listing_lines(program).size(), 2u);
    // Reading the directory as a file on another channel.
    ASSERT_TRUE(u.load("$", &program, 2));
    // On a channel other than 0 the directory comes as raw data and not as a BASIC program: two
    // blocks of 254 bytes.
    EXPECT_EQ(program.size(), 508u);
    // A locked file is loadable; the unclosed one is not.
    std::string back;
    EXPECT_TRUE(u.load("LOCKED", &back));
    EXPECT_TRUE(back == patterned(600));
    EXPECT_FALSE(u.load("OPEN,S", &back, 2));
}

// The commands run in table order on one disk, and most answers depend on what the earlier ones
// left. Moving a row changes the results after it.
TEST(VdriveCommands, ScratchRenameCopyLock)
{
    std::string dir = make_dir("cmds");
    std::string path = new_image(dir, "a.d64", 1541);
    unit_t u(path);
    ASSERT_EQ(u.save("A1", "first"), 0);
    ASSERT_EQ(u.save("A2", patterned(600, 2)), 0);
    ASSERT_EQ(u.save("B1", "third"), 0);
    ASSERT_EQ(u.save("SEQA,S,W", "seq", 2), 0);
    // Once B1 is locked, scratching it reports 00 files. "S:A*=S" finds none either, as the files
    // starting with A are programs. "S:A*,X*" then takes A2, ALL and X1.
    struct {
        std::string command, status;
    } cases[] = {
        {"R:A1=B1", "63,FILE EXISTS,00,00"},
        {"R:Z=NONE", "62,FILE NOT FOUND,00,00"},
        {"R:Z*=A1", "30,SYNTAX ERROR,00,00"},
        {"R:Z", "30,SYNTAX ERROR,00,00"},
        {"R0:X1=A1", "00, OK,00,00"},
        {"C:ALL=X1,A2", "00, OK,00,00"},
        {"C:ALL=X1", "63,FILE EXISTS,00,00"},
        {"C:NEW=MISSING", "62,FILE NOT FOUND,00,00"},
        {"C:N*=X1", "30,SYNTAX ERROR,00,00"},
        {"L:B1", "00, OK,00,00"},
        {"L:NONE", "62,FILE NOT FOUND,00,00"},
        {"S:B1", "01,FILES SCRATCHED,00,00"},
        {"S:A*=S", "01,FILES SCRATCHED,00,00"},
        {"S:*=S", "01,FILES SCRATCHED,01,00"},
        {"S:A*,X*", "01,FILES SCRATCHED,03,00"},
        {"S:NOTHING", "01,FILES SCRATCHED,00,00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(u.command(c.command), c.status) << c.command;
        // Checked in the middle of the run, because a later row scratches ALL. The copy must hold
        // both sources joined in the order they were named.
        if (c.command == "C:ALL=X1,A2") {
            std::string back;
            ASSERT_TRUE(u.load("ALL", &back));
            EXPECT_TRUE(back == std::string("first") + patterned(600, 2));
        }
    }
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    // Only the locked B1 has survived, between the header and the free-blocks line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].text.find("\"B1\""), std::string::npos);
    EXPECT_NE(lines[1].text.find("PRG<"), std::string::npos);
    // L works as a toggle: the same command that locked the file unlocks it, and the scratch that
    // follows succeeds.
    EXPECT_EQ(u.command("L:B1"), "00, OK,00,00");
    EXPECT_EQ(u.command("S:*"), "01,FILES SCRATCHED,01,00");
    EXPECT_EQ(u.free_blocks(), 664);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    // Validation finds nothing to correct, so the scratches had already freed every block.
    EXPECT_EQ(u.free_blocks(), 664);
}

TEST(VdriveCommands, ValidateRepairsTheBamAndDropsUnclosedFiles)
{
    std::string dir = make_dir("validate");
    std::string prg = dir + "/a.prg";
    okra_test::write_file(prg, patterned(2000));
    std::string path = dir + "/t.d64";
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -q -f keep -w a.prg -f open -O -w a.prg t.d64"), 0);
    unit_t u(path);
    // 2000 bytes take eight blocks (7 * 254 = 1778, and 222 in the last), and both files count,
    // closed or not.
    EXPECT_EQ(u.free_blocks(), 664 - 16);
    // Free a used block behind the DOS's back, then let V put it right.
    EXPECT_EQ(u.command("B-A 0 35 16"), "00, OK,00,00");
    // B-A has marked block 35/16 as taken although no file uses it, hence one more than 16.
    EXPECT_EQ(u.free_blocks(), 664 - 17);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    // Only the eight blocks of KEEP are left in use. The eight of the unclosed file and the stray
    // block are free again.
    EXPECT_EQ(u.free_blocks(), 664 - 8);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    // The entry of the unclosed file is gone from the directory as well.
    EXPECT_EQ(listing_lines(program).size(), 3u);
    std::string back;
    ASSERT_TRUE(u.load("KEEP", &back));
    EXPECT_TRUE(back == patterned(2000));
}

TEST(VdriveCommands, WriteProtectedImageRefusesEveryChange)
{
    std::string dir = make_dir("ro");
    std::string path = new_image(dir, "a.d64", 1541);
    {
        unit_t u(path);
        ASSERT_EQ(u.save("FILE", "data"), 0);
    }
    // Taken after the first unit has detached the image, to compare the whole file at the end.
    std::string before = okra_test::read_file(path);
    unit_t u(path, 1);
    const char *commands[] = {"S:FILE", "N:X,YY", "R:Y=FILE", "C:Y=FILE", "L:FILE", "V", "B-A 0 1 0", "B-F 0 17 0"};
    for (const char *c : commands) {
        std::string expect = std::string(c) == "S:FILE" ? "26,WRITE PROTECT ON,00,00" : "26,WRITE PROTECT ON,00,00";
        EXPECT_EQ(u.command(c), expect) << c;
    }
    EXPECT_EQ(u.save("NEW", "x"), 2);
    EXPECT_EQ(u.status(), "26,WRITE PROTECT ON,00,00");
    // A direct-access channel only needs a buffer in the drive, so it opens on a protected disk.
    // Writing the buffer to a block is what gets refused.
    EXPECT_EQ(u.open("#", 2), 0);
    // This answer carries the track and sector of the block that was to be written, unlike the
    // commands above.
    EXPECT_EQ(u.command("U2 2 0 18 0"), "26,WRITE PROTECT ON,18,00");
    std::string back;
    EXPECT_TRUE(u.load("FILE", &back));
    // Not a single byte of the image may have changed, including the BAM and the directory.
    EXPECT_TRUE(okra_test::read_file(path) == before);
}

using storage_test::FileSizeLimit;

// Each case gets a fresh image with one file. The change is then made under a file size limit that
// cuts off track 18, and the old file has to come through unharmed.
TEST(VdriveFiles, AWriteThatDoesNotReachTheImageIsAWriteError)
{
    // Below 80 KiB lie tracks 1 to 15: the directory, the BAM and the
    // sectors the DOS allocates first cannot be written.
    struct Case {
        const char *what;
        std::function<std::string(unit_t &)> change;  // the error channel after it
    };
    // Makes a case out of a file name: saves under it, checks the status on the bus and returns
    // the message from the error channel.
    auto saved = [](const char *name) {
        return [name](unit_t &u) {
            EXPECT_EQ(u.save(name, patterned(300)), 2) << "the bus status of a failed close";
            return u.status();
        };
    };
    const Case cases[] = {
        {"a new file", saved("NEW")},
        {"a file replaced", saved("@0:OLD")},
        {"scratch", [](unit_t &u) { return u.command("S:OLD"); }},
        {"rename", [](unit_t &u) { return u.command("R:NEW=OLD"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = make_dir("full");
        std::string path = new_image(dir, "lim.d64", 1541);
        {
            unit_t u(path);
            ASSERT_EQ(u.save("OLD", "old"), 0);
        }
        const std::string before = okra_test::read_file(path);
        std::string status;
        std::string log = okra_test::captured_stdout([&] {
            // Declared before the unit, so it is lifted after the unit is gone. Whatever is
            // written while detaching is still held back by it.
            FileSizeLimit limit(80 * 1024);
            unit_t u(path);
            status = c.change(u);
        });
        // Only the start is compared, since the track and sector that follow differ from case to
        // case.
        EXPECT_EQ(status.rfind("25,WRITE ERROR,", 0), 0u) << status;
        EXPECT_NE(log.find("Writing disk image '" + path + "' failed: File too large."), std::string::npos)
            << log;
        EXPECT_TRUE(okra_test::read_file(path) == before);
        // A new unit without the limit reads what is really in the file, not what the failed one
        // still had in memory.
        unit_t u(path);
        std::string back;
        EXPECT_TRUE(u.load("OLD", &back));
        EXPECT_EQ(back, "old");
        EXPECT_FALSE(u.load("NEW", &back));
    }
}

// The opposite of the test above: here the directory can be written and the data cannot. An entry
// made for the file must therefore be taken back, and the listing must end up as it was.
TEST(VdriveFiles, AFileWhoseDataDoesNotReachTheImageLeavesNoEntryAndTheErrorWaits)
{
    // Tracks 1 to 17 are taken, so a file's data goes to track 19 and on,
    // which lie beyond the limit; the directory and the BAM on track 18 can
    // still be written.
    const struct {
        const char *what;
        const char *name;
        size_t bytes;
    } cases[] = {
        {"a one-block file, failing at the close", "NEW", 100},
        {"a longer file, failing on the way", "NEW", 2000},
        {"a file replaced", "@0:OLD", 2000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = new_image(make_dir("dirfull"), "f.d64", 1541);
        int free_before = 0;
        std::string listing_before;
        {
            unit_t u(path);
            // With all 17 tracks below the directory taken, the next free blocks are on track 19.
            for (unsigned int t = 1; t <= 17; ++t) {
                for (unsigned int s = 0; s < 21; ++s) {
                    u.command("B-A 0 " + std::to_string(t) + " " + std::to_string(s));
                }
            }
            // Saved without a limit, so its block on track 19 is really in the image.
            ASSERT_EQ(u.save("OLD", "old"), 0);
            free_before = u.free_blocks();
            ASSERT_TRUE(u.load("$", &listing_before));
        }
        std::string status;
        std::string log = okra_test::captured_stdout([&] {
            // 17 tracks of 21 sectors and the 19 of track 18 make 376 blocks, so the limit falls
            // exactly where track 19 begins.
            FileSizeLimit limit((17 * 21 + 19) * 256);
            unit_t u(path);
            EXPECT_EQ(u.save(c.name, patterned(c.bytes)), 2);
            // Closing the command channel does not take the unread error away.
            u.close(15);
            status = u.status();
        });
        // The message names track 19, which shows that a data block failed and not the directory.
        EXPECT_EQ(status.rfind("25,WRITE ERROR,19,", 0), 0u) << status << "\n" << log;
        unit_t u(path);
        std::string back;
        EXPECT_FALSE(u.load("NEW", &back));
        EXPECT_TRUE(u.load("OLD", &back));
        EXPECT_EQ(back, "old");
        EXPECT_EQ(u.free_blocks(), free_before) << "the blocks the file took are free again";
        std::string listing;
        ASSERT_TRUE(u.load("$", &listing));
        // Names, types, block counts and the free blocks are all compared at once, byte for byte.
        EXPECT_EQ(listing, listing_before);
    }
}

TEST(VdriveImages, FortyTrackD64UsesItsExtraTracks)
{
    std::string dir = make_dir("forty");
    std::string prg = dir + "/a.prg";
    okra_test::write_file(prg, patterned(2));
    std::string path = dir + "/t.d64";
    // -4 makes an image of 40 tracks in place of 35.
    ASSERT_EQ(run("cd " + quote(dir) + " && cc1541 -q -4 -f x -w a.prg t.d64"), 0);
    unit_t u(path);
    EXPECT_EQ(u.v->num_tracks, 40u);
    // Five more tracks of 17 sectors add 85 blocks, and the two-byte file uses one: 664 + 85 - 1 =
    // 748.
    EXPECT_EQ(u.free_blocks(), 664 + 5 * 17 - 1);
    EXPECT_EQ(u.command("V"), "00, OK,00,00");
    // Validation rebuilds the BAM and must not lose the extra tracks while doing so.
    EXPECT_EQ(u.free_blocks(), 664 + 5 * 17 - 1);
    // The last sector of the last track, which proves that the BAM can be changed right to the
    // end.
    EXPECT_EQ(u.command("B-A 0 40 16"), "00, OK,00,00");
    EXPECT_EQ(u.free_blocks(), 664 + 5 * 17 - 2);
}

TEST(VdriveImages, DualDriveUnitListsBothDrives)
{
    std::string dir = make_dir("dual");
    std::string a = new_image(dir, "a.d64", 1541, "ZERO,00");
    std::string b = new_image(dir, "b.d64", 1541, "ONE,11");
    std::string c = new_image(dir, "c.d81", 1581, "OTHER,22");
    unit_t u(a);
    ASSERT_EQ(u.attach(b, 1), 0);
    EXPECT_EQ(u.attach(c, 1), -1);  // every image of a unit has one type
    // The refused attach has left slot 1 empty, so the second image is attached again.
    ASSERT_EQ(u.attach(b, 1), 0);
    // "1:" in front of the name selects the drive.
    ASSERT_EQ(u.save("1:ONFIRST", "x"), 0);
    std::string program;
    ASSERT_TRUE(u.load("$", &program));
    auto lines = listing_lines(program);
    // Header and free blocks of drive 0, then header, file and free blocks of drive 1.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text.substr(2, 4), "ZERO");
    EXPECT_EQ(lines[2].text.substr(2, 3), "ONE");
    // The number on a header line is the drive's.
    EXPECT_EQ(lines[2].number, 1u);
    EXPECT_NE(lines[3].text.find("ONFIRST"), std::string::npos);
    ASSERT_TRUE(u.load("$0", &program));
    // With a drive number only that disk is listed, and drive 0 has no files.
    EXPECT_EQ(listing_lines(program).size(), 2u);
}

}  // namespace
