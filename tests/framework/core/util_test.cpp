/*
 * Pins down the results of the string, path, buffer and file helpers, including null, empty and
 * failing input. Many tests run a table of inputs against expected outputs. Returned strings pass
 * through take, and split results through take_split, where a null result reads as "<null>" and so
 * differs from an empty one. The file tests write their inputs into a temporary directory that
 * belongs to the fixture, then check return codes and contents.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "lib_string.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace {

using framework_test::take;

// Copies the null-terminated array before freeing it. A null array becomes the single piece
// "<null>", so it cannot be mistaken for an array without pieces, which gives an empty vector.
std::vector<std::string> take_split(char **pieces)
{
    std::vector<std::string> out;
    if (pieces == nullptr) {
        return {"<null>"};
    }
    for (char **p = pieces; *p != nullptr; p++) {
        out.emplace_back(*p);
    }
    util_free_split(pieces);
    return out;
}

using strings = std::vector<std::string>;

TEST(UtilSplit, Pieces)
{
    // A positive max limits the cuts, not the pieces: "a b c d" with 2 gives "a", "b" and the
    // uncut rest "c d". Zero and -1 set no limit. Empty pieces are dropped, but separators inside
    // the uncut rest stay, as in "b  c d". An empty or null separator returns the whole string.
    // "///" gives an array without pieces, while an empty or null string gives null.
    struct {
        const char *str;
        const char *sep;
        int max;
        strings pieces;
    } cases[] = {
        {"a/b/c", "/", 0, {"a", "b", "c"}},
        {"/usr//local/", "/", 0, {"usr", "local"}},
        {"a::b::::c", "::", -1, {"a", "b", "c"}},
        {"a b c d", " ", 2, {"a", "b", "c d"}},
        {"a b  c d", " ", 1, {"a", "b  c d"}},
        {"x y", " ", 5, {"x", "y"}},
        {"no separators", ",", 0, {"no separators"}},
        {"keep, it", "", 0, {"keep, it"}},
        {"keep, it", nullptr, 0, {"keep, it"}},
        {"///", "/", 0, {}},
        {"", "/", 0, {"<null>"}},
        {nullptr, "/", 0, {"<null>"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take_split(util_split_string(c.str, c.sep, c.max)), c.pieces)
            << (c.str ? c.str : "NULL") << " max " << c.max;
    }
}

TEST(UtilSplit, NoMaximumTakesAnyNumberOfPieces)
{
    // a deep path has far more than 15 components
    std::string path;
    strings expected;
    for (int i = 0; i < 40; i++) {
        expected.push_back("d" + std::to_string(i));
        path += "/" + expected.back();
    }
    EXPECT_EQ(take_split(util_split_string(path.c_str(), "/", 0)), expected);
}

TEST(UtilString, ConcatAndJoin)
{
    // The null ends the argument list; an empty string in the middle does not.
    EXPECT_EQ(take(util_concat("a", "bc", "", "d", nullptr)), "abcd");
    EXPECT_EQ(take(util_concat("", nullptr)), "");

    const char *three[] = {"x", "y", "z", nullptr};
    const char *one[] = {"only", nullptr};
    const char *none[] = {nullptr};
    EXPECT_EQ(take(util_join_strings(three, ", ")), "x, y, z");
    EXPECT_EQ(take(util_join_strings(three, nullptr)), "xyz");
    EXPECT_EQ(take(util_join_strings(three, "")), "xyz");
    EXPECT_EQ(take(util_join_strings(one, "/")), "only");
    // Joining no strings gives null, not an empty string.
    EXPECT_EQ(take(util_join_strings(none, "/")), "<null>");

    EXPECT_EQ(take(util_join_paths("/home", "user", ".config", nullptr)), "/home/user/.config");
    // Exactly one slash is left at the joint, whether both sides bring one, one does or neither.
    EXPECT_EQ(take(util_join_paths("/state/", "/okra", nullptr)), "/state/okra");
    EXPECT_EQ(take(util_join_paths("a", "/b", nullptr)), "a/b");
    EXPECT_EQ(take(util_join_paths("/", "okra", nullptr)), "/okra");
    EXPECT_EQ(take(util_join_paths("alone", nullptr)), "alone");
    // A null first part fails the whole call, though more arguments follow.
    EXPECT_EQ(take(util_join_paths(nullptr, "x", nullptr)), "<null>");
}

TEST(UtilString, AddLineAndNullCheck)
{
    char *text = lib_strdup("first\n");
    // The pointer is passed by address because appending may move the text. The added line is
    // handed over and not freed here.
    util_addline_free(&text, lib_strdup("second\n"));
    EXPECT_EQ(take(text), "first\nsecond\n");
    EXPECT_EQ(util_check_null_string(nullptr), -1);
    EXPECT_EQ(util_check_null_string(""), -1);
    EXPECT_EQ(util_check_null_string("x"), 0);
}

TEST(UtilString, StringSet)
{
    char *s = nullptr;
    // Returns 0 when the value changed and -1 when it was already the same, null against null
    // included.
    EXPECT_EQ(util_string_set(&s, nullptr), -1);
    EXPECT_EQ(util_string_set(&s, "abc"), 0);
    char *kept = s;
    EXPECT_EQ(util_string_set(&s, "abc"), -1);
    EXPECT_EQ(s, kept);  // same text: the old allocation stays
    // An empty string is a value of its own, distinct from null. Setting null at the end leaves
    // nothing to free.
    EXPECT_EQ(util_string_set(&s, ""), 0);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(util_string_set(&s, nullptr), 0);
    EXPECT_EQ(s, nullptr);
}

TEST(UtilString, SubstAndSpaces)
{
    // Inserted text is not searched again, otherwise a replacement that contains the pattern would
    // never finish.
    EXPECT_EQ(take(util_subst("a-b-c", "-", "--")), "a--b--c");
    // Matches do not overlap: "aaaa" holds two of "aa", not three.
    EXPECT_EQ(take(util_subst("aaaa", "aa", "b")), "bb");
    EXPECT_EQ(take(util_subst("$$:/x", "$$", "/usr/share")), "/usr/share:/x");
    EXPECT_EQ(take(util_subst("none", "zz", "y")), "none");
    EXPECT_EQ(take(util_subst("keep", "", "y")), "keep");

    // A writable array is needed because the string is trimmed in place. Only spaces at the ends
    // go, so trimming stops at the tabs.
    char buf[] = "  \tin side \t ";
    util_remove_spaces(buf);
    EXPECT_STREQ(buf, "\tin side \t");
    char blanks[] = "    ";
    util_remove_spaces(blanks);
    EXPECT_STREQ(blanks, "");

    const char *s = " \t x y \n";
    EXPECT_EQ(util_skip_whitespace(s), s + 3);
    // Points at the last character that is not blank, the y at index 5, rather than one past it. A
    // string of blanks gives its start.
    EXPECT_EQ(util_skip_whitespace_trailing(s), s + 5);
    const char *blank = "   ";
    EXPECT_EQ(util_skip_whitespace_trailing(blank), blank);
}

TEST(UtilString, CaseInsensitiveCompare)
{
    EXPECT_EQ(util_strcasecmp("LogLimit", "LOGLIMIT"), 0);
    EXPECT_LT(util_strcasecmp("abc", "ABD"), 0);
    EXPECT_GT(util_strcasecmp("abcd", "ABC"), 0);
    // The first 5 characters are "Drive" in both; the sixth is 8 against 9.
    EXPECT_EQ(util_strncasecmp("Drive8Type", "DRIVE9", 5), 0);
    EXPECT_NE(util_strncasecmp("Drive8Type", "DRIVE9", 6), 0);
    EXPECT_EQ(util_toupper('q'), 'Q');
    // A value beyond the character range comes back whole, not cut to a byte.
    EXPECT_EQ(util_tolower(0x1234), 0x1234);
}

TEST(UtilString, HexAddressList)
{
    // The end address is exclusive, so 0xE000 is not listed. An empty range or a step of 0 gives
    // null.
    EXPECT_EQ(take(util_gen_hex_address_list(0xde00, 0xe000, 0x100)), "0xDE00/0xDF00");
    EXPECT_EQ(take(util_gen_hex_address_list(0xd400, 0xd401, 0x20)), "0xD400");
    EXPECT_EQ(take(util_gen_hex_address_list(0xe000, 0xe000, 0x100)), "<null>");
    EXPECT_EQ(take(util_gen_hex_address_list(0, 10, 0)), "<null>");
}

TEST(UtilFileName, Extensions)
{
    EXPECT_STREQ(util_get_extension("game.tar.gz"), "gz");
    EXPECT_EQ(util_get_extension("noext"), nullptr);
    EXPECT_EQ(util_get_extension(nullptr), nullptr);

    // The comparison ignores case and needs no dot, but the name must be long enough: one
    // character before the extension, as in "xd64", is too few, while the four of "gamed64"
    // suffice. An empty or null extension changes nothing.
    struct {
        const char *name;
        const char *ext;
        const char *out;
    } cases[] = {
        {"game", "d64", "game.d64"},
        {"game.D64", "d64", "game.D64"},
        {"gamed64", "d64", "gamed64"},   // ends with it, no dot needed
        {"d64", "d64", "d64.d64"},       // too short to count as having it
        {"xd64", "d64", "xd64.d64"},
        {"name", "", "name"},
        {"name", nullptr, "name"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take(util_add_extension_const(c.name, c.ext)), c.out) << c.name;
        char *n = lib_strdup(c.name);
        // This variant replaces the string through its pointer, so n is read only after the call;
        // the const one returns a new string.
        util_add_extension(&n, c.ext);
        EXPECT_EQ(take(n), c.out) << c.name;
    }
}

TEST(UtilFileName, Split)
{
    // A path without a slash gets "." as its directory, while a file directly under the root gets
    // an empty one. A trailing slash leaves the name empty.
    struct {
        const char *path;
        const char *dir;
        const char *name;
    } cases[] = {
        {"file.prg", ".", "file.prg"},
        {"/file.prg", "", "file.prg"},
        {"a/b/c.d64", "a/b", "c.d64"},
        {"dir/", "dir", ""},
        {nullptr, ".", ""},
    };
    for (const auto &c : cases) {
        char *dir = nullptr;
        char *name = nullptr;
        util_fname_split(c.path, &dir, &name);
        EXPECT_EQ(take(dir), c.dir) << (c.path ? c.path : "NULL");
        EXPECT_EQ(take(name), c.name) << (c.path ? c.path : "NULL");
    }
    char *only_name = nullptr;
    // A null output pointer skips that half of the result.
    util_fname_split("x/y", nullptr, &only_name);
    EXPECT_EQ(take(only_name), "y");
}

TEST(UtilBuffer, BufcatGrowsInPagesOf4096)
{
    size_t pos = 0;
    size_t capacity = 0;
    uint8_t *buf = nullptr;
    std::vector<uint8_t> chunk(3000, 0xab);
    // Starts from a null buffer. The result must replace buf, since growing may move the block.
    // 3000 bytes fit in one page of 4096; the 6000 after the second call need two, 8192.
    buf = util_bufcat(buf, &pos, &capacity, chunk.data(), chunk.size());
    EXPECT_EQ(pos, 3000u);
    EXPECT_EQ(capacity, 4096u);
    buf = util_bufcat(buf, &pos, &capacity, chunk.data(), chunk.size());
    EXPECT_EQ(pos, 6000u);
    EXPECT_EQ(capacity, 8192u);
    EXPECT_EQ(buf[5999], 0xab);
    lib_free(buf);
}

TEST(UtilBuffer, ByteOrder)
{
    uint8_t b[4];
    util_dword_to_be_buf(b, 0x12345678);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[3], 0x78);
    EXPECT_EQ(util_be_buf_to_dword(b), 0x12345678u);
    // The same bytes 12 34 56 78 read from the other end.
    EXPECT_EQ(util_le_buf_to_dword(b), 0x78563412u);
    // -2 is 0xfffffffe, so the lowest byte fe comes first and the rest are ff.
    util_int_to_le_buf(b, -2);
    EXPECT_EQ(b[0], 0xfe);
    EXPECT_EQ(b[3], 0xff);
    EXPECT_EQ(util_le_buf_to_int(b), -2);
    util_int_to_be_buf(b, -300);
    EXPECT_EQ(util_be_buf_to_int(b), -300);
    // Stored as de c0, which reads back as 0xdec0 in big-endian order.
    util_word_to_le_buf(b, 0xc0de);
    EXPECT_EQ(b[0], 0xde);
    EXPECT_EQ(util_le_buf_to_word(b), 0xc0de);
    EXPECT_EQ(util_be_buf_to_word(b), 0xdec0);
}

class UtilFile : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this call runs once per test.
    std::string dir = okra_test::make_temp_dir("util");
    std::string path(const char *name) const { return dir + "/" + name; }
};

TEST_F(UtilFile, LoadExactSizeOrSkippedLoadAddress)
{
    // The bytes count up and wrap at 256, so a load that starts at the wrong offset shows in the
    // comparison.
    std::string rom(8192, '\0');
    for (size_t i = 0; i < rom.size(); i++) {
        rom[i] = static_cast<char>(i);
    }
    okra_test::write_file(path("exact"), rom);
    // The explicit length 2 is needed because the first byte is zero and would end the literal at
    // once.
    okra_test::write_file(path("prg"), std::string("\x00\xa0", 2) + rom);
    okra_test::write_file(path("short"), rom.substr(0, 8191));
    okra_test::write_file(path("odd"), rom + "123");

    std::vector<uint8_t> buf(8192);
    // Skipping applies only when the file is exactly two bytes longer than the buffer. The "exact"
    // file therefore loads with either flag, while one byte short or three too many fails.
    struct {
        const char *name;
        unsigned int flags;
        int result;
    } cases[] = {
        {"exact", UTIL_FILE_LOAD_RAW, 0},
        {"exact", UTIL_FILE_LOAD_SKIP_ADDRESS, 0},
        {"prg", UTIL_FILE_LOAD_SKIP_ADDRESS, 0},
        {"prg", UTIL_FILE_LOAD_RAW, -1},
        {"short", UTIL_FILE_LOAD_SKIP_ADDRESS, -1},
        {"odd", UTIL_FILE_LOAD_SKIP_ADDRESS, -1},
        {"missing", UTIL_FILE_LOAD_RAW, -1},
    };
    for (const auto &c : cases) {
        // Wipes the previous case's data, so a load that reports success without filling the
        // buffer is caught.
        std::fill(buf.begin(), buf.end(), 0xee);
        EXPECT_EQ(util_file_load(path(c.name).c_str(), buf.data(), buf.size(), c.flags), c.result)
            << c.name << " flags " << c.flags;
        if (c.result == 0) {
            EXPECT_EQ(std::string(buf.begin(), buf.end()), rom) << c.name;
        }
    }
}

TEST_F(UtilFile, NoFileNameIsLogged)
{
    uint8_t b[4];
    std::string out;
    int load = 0;
    int save = 0;
    {
        // The text is fetched while the capture is still alive, and the checks run after it has
        // ended.
        okra_test::LogCapture cap;
        load = util_file_load("", b, sizeof b, 0);
        save = save_file(nullptr, b, sizeof b);
        out = cap.text();
    }
    EXPECT_EQ(load, -1);
    EXPECT_EQ(save, -1);
    EXPECT_NE(out.find("No file name given for util_file_load()."), std::string::npos);
    EXPECT_NE(out.find("No file name given for save_file()."), std::string::npos);
}

TEST_F(UtilFile, SaveFile)
{
    EXPECT_EQ(save_file(path("data").c_str(), "abc", 3), 0);
    EXPECT_EQ(okra_test::read_file(path("data")), "abc");
    // an empty block is a successful write of an empty file
    EXPECT_EQ(save_file(path("data").c_str(), "", 0), 0);
    EXPECT_TRUE(okra_test::file_exists(path("data")));
    EXPECT_EQ(okra_test::read_file(path("data")), "");
    // Missing parent directories are not created, so the save fails.
    EXPECT_EQ(save_file(path("no/such/dir").c_str(), "abc", 3), -1);
}

TEST_F(UtilFile, LoadStringFromCurrentPosition)
{
    okra_test::write_file(path("text"), "skip:the rest\n");
    FILE *f = fopen(path("text").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Moves past the 5 characters of "skip:"; loading goes on from there to the end and keeps the
    // newline.
    fseek(f, 5, SEEK_SET);
    char *s = nullptr;
    EXPECT_EQ(util_file_load_string(f, &s), 0);
    EXPECT_EQ(take(s), "the rest\n");
    fclose(f);
}

TEST_F(UtilFile, GetLine)
{
    okra_test::write_file(path("lines"), "  first line  \r\n\n last\r\r\n");
    FILE *f = fopen(path("lines").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[64];
    // Returns the length after blanks and line ends are trimmed from both sides. An empty line
    // therefore gives 0, and only the end of the file gives -1.
    EXPECT_EQ(util_get_line(buf, sizeof buf, f), 10);
    EXPECT_STREQ(buf, "first line");
    EXPECT_EQ(util_get_line(buf, sizeof buf, f), 0);
    EXPECT_EQ(util_get_line(buf, sizeof buf, f), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(util_get_line(buf, sizeof buf, f), -1);
    fclose(f);
}

TEST_F(UtilFile, ReadWriteAt)
{
    okra_test::write_file(path("blk"), "0123456789");
    FILE *f = fopen(path("blk").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    char buf[4] = {};
    // The size comes before the offset: 3 bytes from offset 4.
    EXPECT_EQ(util_file_read_at(f, buf, 3, 4), 0);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(util_file_write_at(f, "ab", 2, 8), 0);
    // Only 2 of the 4 bytes exist at offset 8, and a partial read counts as a failure.
    EXPECT_EQ(util_file_read_at(f, buf, 4, 8), -1);  // past the end
    // Closing flushes the write before the file is read back by name.
    fclose(f);
    EXPECT_EQ(okra_test::read_file(path("blk")), "01234567ab");
}

TEST_F(UtilFile, ExistsAndAccess)
{
    okra_test::write_file(path("there"), "x");
    EXPECT_EQ(util_file_exists(path("there").c_str()), 1);
    EXPECT_EQ(util_file_exists(path("missing").c_str()), 0);
    EXPECT_EQ(util_check_filename_access(path("there").c_str()), 0);
    // A name that does not exist yet passes if the file could be created; a missing directory
    // makes it fail.
    EXPECT_EQ(util_check_filename_access(path("new").c_str()), 0);
    EXPECT_FALSE(okra_test::file_exists(path("new")));  // the test file is removed
    EXPECT_EQ(util_check_filename_access(path("no/dir/file").c_str()), -1);
}

}  // namespace
