// Directory listings: the text lines, the parser of a loaded "$" file, and
// listings of crafted images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "storage/disk/imagecontents.h"

namespace {

// Takes ownership of a string the library returned: the text is copied before the buffer goes to
// lib_free. A null becomes "(null)", so an unexpected null shows up as a failed comparison and
// never reaches the std::string constructor.
std::string take(char *s)
{
    std::string out = s != nullptr ? s : "(null)";
    lib_free(s);
    return out;
}

image_contents_file_list_t entry(const char *name, unsigned int size, const char *type)
{
    // Zeroing the entry leaves it outside any list. The name field is filled with 0xa0 first and
    // the name copied over it without its NUL, so the padding follows directly; the name must fit
    // in IMAGE_CONTENTS_NAME_LEN bytes.
    image_contents_file_list_t e{};
    std::memset(e.name, 0xa0, IMAGE_CONTENTS_NAME_LEN);
    std::memcpy(e.name, name, std::strlen(name));
    std::strcpy(reinterpret_cast<char *>(e.type), type);
    e.size = size;
    return e;
}

TEST(ImageContents, TextLines)
{
    image_contents_file_list_t hello = entry("HELLO", 3, " PRG ");
    // The size is padded to 5 columns, the quoted name to 18 (7 for "HELLO" with its quotes, then
    // 11 blanks), and the type brings its own leading blank.
    EXPECT_EQ(take(image_contents_file_to_string(&hello, 0)),
              "3    \"HELLO\"            PRG ");
    EXPECT_EQ(take(image_contents_filename_to_string(hello.name, 0)), "\"HELLO\"           ");

    struct Case {
        const char *what;
        unsigned char name[16];
        const char *field;
    };
    // Both fields are 18 wide: an opening quote, 16 name bytes and one more place. In the second
    // case the first 0xa0 turns into the closing quote, "C" stays visible behind it, and 11
    // paddings plus the last place give 12 blanks.
    const Case cases[] = {
        {"sixteen characters, closing quote at 17",
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'},
         "\"ABCDEFGHIJKLMNOP\""},
        {"NUL shows as '?', later $A0 as blanks",
         {'A', 0, 'B', 0xa0, 'C', 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0, 0xa0},
         "\"A?B\"C            "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(image_contents_filename_to_string(c.name, 0)), c.field) << c.what;
    }

    image_contents_t *contents = image_contents_new();
    EXPECT_EQ(contents->blocks_free, -1);
    std::memcpy(contents->name, "DISK\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0", 16);
    std::memcpy(contents->id, "AB 2A", 5);
    // Unlike a file name, the disk name keeps its 0xa0 bytes as they are, and its closing quote
    // comes after all 16.
    EXPECT_EQ(take(image_contents_header_to_string(contents, 0)),
              "0 \"DISK\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\" AB 2A");
    image_contents_destroy(contents);
}

// A "$" file as a drive sends it: load address, then BASIC lines.
std::string listing_line(unsigned int blocks, const std::string &text)
{
    // A BASIC line starts with a two-byte link, which only has to be nonzero here because a zero
    // link ends the program. The line number follows, low byte first, and carries the block count:
    // 664 is 0x0298, so 0x98 then 0x02.
    std::string line("\x01\x01", 2);
    line += (char)(blocks & 0xff);
    line += (char)(blocks >> 8);
    line += text;
    line += '\0';
    return line;
}

TEST(ImageContents, UnitListingParser)
{
    std::string dollar = std::string("\x01\x04", 2) + listing_line(0, "\x12\"TEST DISK       \" AB 2A")
                         + listing_line(3, "   \"HELLO\"            PRG ")
                         + listing_line(1, "   \"X\"                SEQ<")
                         + listing_line(664, "BLOCKS FREE.") + std::string("\0\0", 2);
    image_contents_t *c =
        image_contents_from_listing(reinterpret_cast<const unsigned char *>(dollar.data()),
                                    (unsigned int)dollar.size());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string((const char *)c->name, 9), "TEST DISK");
    EXPECT_EQ(c->blocks_free, 664);
    // Files are numbered from 1, so with two files both 0 and 3 give null.
    EXPECT_EQ(take(image_contents_filename_by_number(c, 1)).substr(0, 5), "HELLO");
    EXPECT_EQ(take(image_contents_filename_by_number(c, 2)).substr(0, 1), "X");
    EXPECT_EQ(image_contents_filename_by_number(c, 3), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(c, 0), nullptr);
    ASSERT_NE(c->file_list, nullptr);
    EXPECT_EQ(c->file_list->size, 3u);
    EXPECT_EQ(c->file_list->type[0], 0);  // unit listings carry no type text
    EXPECT_EQ(c->file_list->next->prev, c->file_list);
    image_contents_destroy(c);

    EXPECT_EQ(image_contents_from_listing(nullptr, 0), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(nullptr, 1), nullptr);

    // Truncated anywhere, an overlong name or line tail: what was built so far.
    for (size_t cut = 0; cut < dollar.size(); ++cut) {
        image_contents_t *part = image_contents_from_listing(
            reinterpret_cast<const unsigned char *>(dollar.data()), (unsigned int)cut);
        if (part != nullptr) {
            int n = 0;
            for (auto *e = part->file_list; e != nullptr; e = e->next) {
                ++n;
            }
            // The listing names two files; a third entry would mean that the "BLOCKS FREE." line
            // was taken for a file.
            EXPECT_LE(n, 2) << cut;
        }
        image_contents_destroy(part);
    }
    // Seventeen characters are one more than a name holds. The parser stops at that line, so the
    // well-formed "AFTER" is not listed either and only the header remains.
    std::string longname = std::string("\x01\x04", 2) + listing_line(0, "\"HEAD\"")
                           + listing_line(1, "\"" + std::string(17, 'N') + "\" PRG")
                           + listing_line(2, "\"AFTER\" PRG") + std::string("\0\0", 2);
    c = image_contents_from_listing(reinterpret_cast<const unsigned char *>(longname.data()),
                                    (unsigned int)longname.size());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->file_list, nullptr);
    image_contents_destroy(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Listings of image files, made with cc1541 and then crafted.

#include "disk_fixture.h"
#include "storage/vdrive/vdrive_internal_image.h"
#include "support/test_support.h"

namespace {

// Tracks 1 to 17 have 21 sectors each, so track 18 starts at block 17 * 21 = 357; one more block
// leads to sector 1, where the directory entries begin.
const size_t kDirSector = 357 * 256 + 256;  // track 18 sector 1 of a D64

// Puts four one-block files, A to D, into the first four directory slots, all from the same 4-byte
// file. The paths stand in single quotes on the command line, so `dir` must not contain one.
std::string make_abc(const std::string &dir)
{
    std::string path = dir + "/abc.d64";
    okra_test::write_file(dir + "/f.bin", std::string("\x01\x08\x00\x00", 4));
    std::string f = " -w '" + dir + "/f.bin'";
    EXPECT_TRUE(disk_fixture::run("cc1541 -q -n listing -i 'xy 2a' -f a" + f + " -f b -T SEQ" + f
                                  + " -f c" + f + " -f d" + f + " '" + path + "'"));
    return path;
}

// Overwrites bytes in place and keeps the file's length; the whole range must lie inside the file,
// as the index is not checked.
void patch(const std::string &path, size_t offset, std::initializer_list<uint8_t> bytes)
{
    std::string raw = okra_test::read_file(path);
    for (uint8_t b : bytes) {
        raw[offset++] = (char)b;
    }
    okra_test::write_file(path, raw);
}

std::vector<std::string> entries(const image_contents_t *c)
{
    std::vector<std::string> out;
    for (auto *e = c->file_list; e != nullptr; e = e->next) {
        out.push_back(take(image_contents_file_to_string(e, 0)));
    }
    return out;
}

TEST(ImageContentsDisk, TypesMarksDeletedEntriesAndLoopingChains)
{
    std::string dir = okra_test::make_temp_dir("list");
    std::string path = make_abc(dir);
    // Entries are 32 bytes apart with the type at offset 2. Bit 0x80 marks a closed file and 0x40
    // a locked one: 0x01 is SEQ without the closed bit, shown as "*", and 0xc2 is 0x80 + 0x40 + 2,
    // a PRG shown with "<".
    patch(path, kDirSector + 32 * 1 + 2, {0x01});  // b: an unclosed SEQ
    patch(path, kDirSector + 32 * 2 + 2, {0xc2});  // c: a locked PRG
    patch(path, kDirSector + 32 * 3 + 2, {0x00});  // d: deleted

    const std::vector<std::string> expected = {
        "1    \"A\"                PRG ",
        "1    \"B\"               *SEQ ",
        "1    \"C\"                PRG<",
    };
    image_contents_t *c = image_contents_read_disk(path.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(entries(c), expected);
    EXPECT_EQ(std::string((const char *)c->name, 7), "LISTING");
    EXPECT_EQ(std::string((const char *)c->id), "XY 2A");
    // 664 - 4 = 660: clearing D's type byte does not touch the block map, so its block still
    // counts as used.
    EXPECT_EQ(c->blocks_free, 660);
    image_contents_destroy(c);

    // A chain that comes back to a block already listed ends there.
    for (std::initializer_list<uint8_t> link : {std::initializer_list<uint8_t>{18, 1},
                                                std::initializer_list<uint8_t>{18, 250},
                                                std::initializer_list<uint8_t>{99, 0}}) {
        // The first two bytes of the sector link to the next one. Besides the loop, the links
        // tried are a sector that track 18 lacks and a track beyond the disk; each must end the
        // listing without losing entries.
        patch(path, kDirSector, link);
        c = image_contents_read_disk(path.c_str());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(entries(c), expected);
        image_contents_destroy(c);
    }

    EXPECT_EQ(image_contents_read_disk((dir + "/none.d64").c_str()), nullptr);
    okra_test::write_file(dir + "/short.d64", std::string(1000, '\0'));
    EXPECT_EQ(image_contents_read_disk((dir + "/short.d64").c_str()), nullptr);
    EXPECT_EQ(image_contents_read_tape((dir + "/none.tap").c_str()), nullptr);
}

TEST(ImageContentsDisk, CreatedImagesCarryNameAndId)
{
    std::string dir = okra_test::make_temp_dir("create");
    struct Case {
        unsigned int type;
        const char *ext;
        int free_blocks;
    };
    // The directory tracks are not counted as free: 683 - 19 = 664 on a D64, 3200 - 40 = 3160 on a
    // D81, and 1366 - 2 * 19 = 1328 on a D71.
    for (const Case &k : {Case{1541, "d64", 664}, Case{1581, "d81", 3160}, Case{1571, "d71", 1328}}) {
        std::string path = dir + "/new." + k.ext;
        ASSERT_EQ(vdrive_internal_create_format_disk_image(path.c_str(), "OKRA,AB", k.type), 0)
            << k.ext;
        image_contents_t *c = image_contents_read_disk(path.c_str());
        ASSERT_NE(c, nullptr) << k.ext;
        // The comma in "OKRA,AB" separates name from ID, and the fifth byte shows that the name is
        // padded with 0xa0.
        EXPECT_EQ(std::string((const char *)c->name, 5), "OKRA\xa0") << k.ext;
        EXPECT_EQ(std::string((const char *)c->id, 2), "AB") << k.ext;
        EXPECT_EQ(c->blocks_free, k.free_blocks) << k.ext;
        EXPECT_EQ(c->file_list, nullptr) << k.ext;
        image_contents_destroy(c);
    }
}

}  // namespace
