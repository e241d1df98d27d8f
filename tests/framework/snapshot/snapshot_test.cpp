/*
 * Exercises the snapshot library by writing files, reading them back and damaging them on purpose.
 * A snapshot is created or opened first, its modules are then opened, used and closed, and the
 * snapshot is closed last. The file starts with a 58-byte header, and each module adds a 22-byte
 * header before its data; many tests compute byte offsets from these two sizes. Failures are
 * reported through a return value plus an error code held by the library, which the tests reset
 * where an older code could mislead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "framework/snapshot/snapshot_internal.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace {

// Gives the tests a temporary directory with one snapshot path, and helpers to write and reopen
// that file.
class SnapshotTest : public ::testing::Test {
protected:
    std::string dir;
    std::string path;

    void SetUp() override
    {
        dir = okra_test::make_temp_dir("snap");
        path = dir + "/test.osf";
        // The error code outlives a single snapshot, so one left by an earlier test is cleared
        // here.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
    }

    // Writes a snapshot with the given modules, each holding its name's
    // length as a byte followed by that many 0x55 bytes.
    void write_modules(const std::vector<std::string> &names)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
        ASSERT_NE(s, nullptr);
        for (const std::string &n : names) {
            snapshot_module_t *m = snapshot_module_create(s, n.c_str(), 1, 0);
            ASSERT_NE(m, nullptr);
            // The leading length byte lets a test tell which module it opened: "CIA2" gives 4,
            // then four filler bytes, five bytes of data in all.
            ASSERT_EQ(snapshot_module_write_byte(m, (uint8_t)n.size()), 0);
            for (size_t i = 0; i < n.size(); i++) {
                ASSERT_EQ(snapshot_module_write_byte(m, 0x55), 0);
            }
            ASSERT_EQ(snapshot_module_close(m), 0);
        }
        ASSERT_EQ(snapshot_close(s), 0);
    }

    // Drops the version numbers, for tests that care only about success. The machine name must
    // match the one in the file, and the result is null on failure.
    snapshot_t *open(const char *machine = "C64")
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        return snapshot_open(path.c_str(), &major, &minor, machine);
    }

    // Opens the named module of an open snapshot; NULL when it fails.
    static snapshot_module_t *open_module(snapshot_t *s, const char *name)
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        return snapshot_module_open(s, name, &major, &minor);
    }
};

// Values carry no type tags that the reader could check, so the reads below must follow the order
// and widths of the writes.
TEST_F(SnapshotTest, RoundTripOfEveryTypedValue)
{
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "TESTMOD", 1, 2);
    ASSERT_NE(m, nullptr);
    const uint16_t words[3] = { 0x1234, 0, 0xffff };
    const uint32_t dwords[2] = { 0xdeadbeef, 7 };
    const uint8_t bytes[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(snapshot_module_write_byte(m, 0xab), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0xbeef), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0x01020304), 0);
    EXPECT_EQ(snapshot_module_write_qword(m, 0x1122334455667788ull), 0);
    EXPECT_EQ(snapshot_module_write_double(m, -2.5), 0);
    // Writes exactly five bytes, "ab" and three spaces, without a length. It is therefore read
    // back as a plain byte array.
    EXPECT_EQ(snapshot_module_write_padded_string(m, "ab", 0x20, 5), 0);
    EXPECT_EQ(snapshot_module_write_byte_array(m, bytes, 4), 0);
    EXPECT_EQ(snapshot_module_write_word_array(m, words, 3), 0);
    EXPECT_EQ(snapshot_module_write_dword_array(m, dwords, 2), 0);
    EXPECT_EQ(snapshot_module_write_string(m, "hello"), 0);
    EXPECT_EQ(snapshot_module_write_string(m, nullptr), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);
    // A name of 16 characters fills the name field completely and leaves no room for a terminator.
    m = snapshot_module_create(s, "ABCDEFGHIJKLMNOP", 0, 9);  // exactly 16 characters
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_write_byte(m, 0x42), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    // The header is 58 bytes; the first module's name follows it.
    std::string raw = okra_test::read_file(path);
    // The smallest file that could hold a module has the 58-byte file header and a 22-byte module
    // header.
    ASSERT_GT(raw.size(), 58u + 22u);
    EXPECT_EQ(raw.substr(0, 19), std::string("OKRA Snapshot File\x1a"));
    EXPECT_EQ(raw[19], 2);
    // The explicit length keeps the zero byte in the comparison. The machine name field runs from
    // 21 to 36, which puts the version block at 37.
    EXPECT_EQ(raw.substr(21, 4), std::string("C64\0", 4));
    EXPECT_EQ(raw.substr(37, 13), std::string("OKRA Version\x1a"));
    EXPECT_EQ((uint8_t)raw[50], 3);
    EXPECT_EQ((uint8_t)raw[51], 10);
    EXPECT_EQ(raw.substr(58, 8), std::string("TESTMOD\0", 8));
    // The last module is a 22-byte header and one data byte, so its name begins 23 bytes before
    // the end.
    EXPECT_EQ(raw.substr(raw.size() - 23, 16), "ABCDEFGHIJKLMNOP");

    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);

    // Modules can be opened in any order.
    m = snapshot_module_open(s, "ABCDEFGHIJKLMNOP", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 9);
    uint8_t b = 0;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x42);
    EXPECT_EQ(snapshot_module_close(m), 0);

    m = snapshot_module_open(s, "TESTMOD", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    uint16_t w = 0;
    uint32_t dw = 0;
    uint64_t qw = 0;
    double d = 0;
    char padded[5];
    uint8_t bytes_back[4];
    uint16_t words_back[3];
    uint32_t dwords_back[2];
    // Starts as a heap string to show that a read replaces an existing value. The null string read
    // later leaves the pointer null, so nothing remains to be freed.
    char *str = lib_strdup("old");
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), 0);
    EXPECT_EQ(snapshot_module_read_qword(m, &qw), 0);
    EXPECT_EQ(snapshot_module_read_double(m, &d), 0);
    EXPECT_EQ(snapshot_module_read_byte_array(m, (uint8_t *)padded, 5), 0);
    EXPECT_EQ(snapshot_module_read_byte_array(m, bytes_back, 4), 0);
    EXPECT_EQ(snapshot_module_read_word_array(m, words_back, 3), 0);
    EXPECT_EQ(snapshot_module_read_dword_array(m, dwords_back, 2), 0);
    EXPECT_EQ(snapshot_module_read_string(m, &str), 0);
    // Checked at once because the next read overwrites str.
    EXPECT_STREQ(str, "hello");
    EXPECT_EQ(snapshot_module_read_string(m, &str), 0);
    EXPECT_EQ(str, nullptr);
    // b still held 0x42 from the other module before this module was read, so 0xab proves a fresh
    // read.
    EXPECT_EQ(b, 0xab);
    EXPECT_EQ(w, 0xbeef);
    EXPECT_EQ(dw, 0x01020304u);
    EXPECT_EQ(qw, 0x1122334455667788ull);
    EXPECT_EQ(d, -2.5);
    EXPECT_EQ(std::string(padded, 5), "ab   ");
    EXPECT_EQ(std::memcmp(bytes_back, bytes, 4), 0);
    EXPECT_EQ(words_back[0], 0x1234);
    EXPECT_EQ(words_back[2], 0xffff);
    EXPECT_EQ(dwords_back[0], 0xdeadbeefu);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);
}

TEST_F(SnapshotTest, LittleEndianEncodingsAndNullString)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "M", 0, 0);
    // The digits are chosen so that the lowest byte is 1 and the highest 8; stored low byte first,
    // they appear in the file as 1 to 8.
    snapshot_module_write_qword(m, 0x0807060504030201ull);
    snapshot_module_write_string(m, nullptr);
    snapshot_module_write_string(m, "x");
    snapshot_module_close(m);
    snapshot_close(s);

    std::string raw = okra_test::read_file(path);
    // Skips the file header and the only module's header, leaving just the data.
    std::string data = raw.substr(58 + 22);
    // Eight bytes for the number, two for the null string, four for "x", 14 together. A null
    // string is stored as length 0, while the length 2 of "x" counts its terminator.
    EXPECT_EQ(data, std::string("\x01\x02\x03\x04\x05\x06\x07\x08" "\0\0" "\x02\0x\0", 14));
    // The size field counts the header.
    EXPECT_EQ((uint8_t)raw[58 + 18], 22 + 14);
}

TEST_F(SnapshotTest, NamePrefixDoesNotMatchLongerName)
{
    // Both names start with "CIA", so a comparison limited to the length of the requested name
    // would wrongly accept the first module.
    write_modules({ "CIA1", "CIA2" });
    snapshot_t *s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(open_module(s, "CIA"), nullptr);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HEADER_READ_ERROR);
    snapshot_module_t *m = open_module(s, "CIA2");  // the search starts over
    ASSERT_NE(m, nullptr);
    uint8_t len = 0;
    snapshot_module_read_byte(m, &len);
    EXPECT_EQ(len, 4);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, ReadsStopAtTheEndOfTheModule)
{
    // "NEXT" follows directly, so a read without a bound would quietly take its fourth byte from
    // that module's header.
    write_modules({ "AB", "NEXT" });  // "AB" holds 3 bytes
    snapshot_t *s = open();
    snapshot_module_t *m = open_module(s, "AB");
    ASSERT_NE(m, nullptr);
    // A recognisable value shows that the failed read leaves the caller's variable untouched.
    uint32_t dw = 0x12345678;
    EXPECT_EQ(snapshot_module_read_dword(m, &dw), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR);
    EXPECT_EQ(dw, 0x12345678u);
    // Nothing was consumed: the three bytes are still there.
    uint8_t b[3];
    EXPECT_EQ(snapshot_module_read_byte_array(m, b, 3), 0);
    // The first byte is the length of "AB", so reading did start at the beginning of the data.
    EXPECT_EQ(b[0], 2);
    // All three bytes are used up now, and even a single byte more must be refused.
    EXPECT_EQ(snapshot_module_read_byte(m, b), -1);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, AnArrayCutShortByTheModuleEndReadsNothing)
{
    write_modules({ "ABCDEF", "NEXT" });  // "ABCDEF" holds 7 bytes
    snapshot_t *s = open();
    snapshot_module_t *m = open_module(s, "ABCDEF");
    ASSERT_NE(m, nullptr);
    // Four words need 8 bytes and the module has 7. The preset values show that the first three
    // words are not delivered either.
    uint16_t words[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(snapshot_module_read_word_array(m, words, 4), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[2], 3);
    uint32_t dwords[2] = { 5, 6 };
    // Two double words also need 8 bytes, so the failed word read must not have moved the position
    // or changed this outcome.
    EXPECT_EQ(snapshot_module_read_dword_array(m, dwords, 2), -1);
    EXPECT_EQ(dwords[0], 5u);
    // Nothing was consumed: three words still fit.
    EXPECT_EQ(snapshot_module_read_word_array(m, words, 3), 0);
    // The first two data bytes are 0x06, the length, and 0x55; low byte first they make 0x5506.
    EXPECT_EQ(words[0], 0x5506);
    EXPECT_EQ(words[2], 0x5555);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, HeaderErrors)
{
    struct Case {
        const char *what;
        std::string contents;
        const char *machine;
        int error;
    };
    // Holds the 19-byte magic text and major version 2, but no minor version. The cases append
    // that byte themselves, which lets them cut the header at a chosen point.
    std::string good = "OKRA Snapshot File\x1a\x02";
    std::string name(16, '\0');
    name.replace(0, 3, "C64");
    // The cases follow the header from front to back, each stopping or differing at a later field.
    // "C64DTV" guards against matching a machine by prefix, and the last case has the version text
    // without all the bytes that belong after it.
    std::vector<Case> cases = {
        { "empty file", "", "C64", SNAPSHOT_MAGIC_STRING_MISMATCH_ERROR },
        { "wrong magic", "ABCD Snapshot File\x1a\x02\x00" + name, "C64", SNAPSHOT_MAGIC_STRING_MISMATCH_ERROR },
        { "no version", good.substr(0, 19), "C64", SNAPSHOT_CANNOT_READ_VERSION_ERROR },
        { "short name", good + std::string("\0C6", 3), "C64", SNAPSHOT_CANNOT_READ_MACHINE_NAME_ERROR },
        { "other machine", good + std::string(1, '\0') + name, "C128", SNAPSHOT_MACHINE_MISMATCH_ERROR },
        { "longer name", good + std::string(1, '\0') + "C64DTV" + std::string(10, '\0'), "C64",
          SNAPSHOT_MACHINE_MISMATCH_ERROR },
        { "truncated version block", good + std::string(1, '\0') + name + "OKRA Version\x1a\x03",
          "C64", SNAPSHOT_CANNOT_READ_VERSION_ERROR },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        okra_test::write_file(path, c.contents);
        // Cleared for each case, so the code compared below comes from this file and not from the
        // one before.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(open(c.machine), nullptr);
        EXPECT_EQ(snapshot_get_error(), c.error);
    }

    snapshot_set_error(SNAPSHOT_NO_ERROR);
    uint8_t major;
    uint8_t minor;
    EXPECT_EQ(snapshot_open((dir + "/missing.osf").c_str(), &major, &minor, "C64"), nullptr);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_CANNOT_OPEN_FOR_READ_ERROR);

    // This file ends right after the machine name, so the machine mismatch is what stops it. The
    // message must name both machines.
    okra_test::write_file(path, good + std::string(1, '\0') + name);
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    snapshot_t *s = open("C128");
    EXPECT_EQ(s, nullptr);
    // The text is allocated for the caller, who releases it with lib_free.
    char *text = snapshot_error_text(snapshot_get_error());
    EXPECT_STREQ(text, ("Wrong machine type in snapshot " + path
                        + ", snapshot type: C64, current machine: C128").c_str());
    lib_free(text);
}

TEST_F(SnapshotTest, FileWithoutVersionBlockOpens)
{
    std::string name(16, '\0');
    name.replace(0, 3, "C64");
    // A module built by hand: 22 header bytes and one data byte. Fields not set below stay zero,
    // including the minor version and the upper size bytes.
    std::string module(22 + 1, '\0');
    module[0] = 'M';
    module[16] = 1;     // version 1.0
    module[18] = 23;    // size, header included
    module[22] = (char)0x99;
    // The length 21 covers the magic text, major version 1 and a minor version of zero, which a
    // plain C string would lose. The module starts straight after the machine name, at 37 instead
    // of 58.
    okra_test::write_file(path, std::string("OKRA Snapshot File\x1a\x01\x00", 21) + name + module);

    snapshot_t *s = open();
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = open_module(s, "M");
    ASSERT_NE(m, nullptr);
    uint8_t b = 0;
    EXPECT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x99);
    snapshot_module_close(m);
    snapshot_close(s);

    // The wording depends on the snapshot opened last. That one had no version block, so its
    // writer can only be described as an old version.
    std::string text = snapshot_version_error_text("Snapshot %s is incompatible (too old)", "x.osf");
    EXPECT_EQ(text, "Snapshot x.osf is incompatible (too old)\n\n"
                    "Snapshot was created by OKRA Version 2.4.30 or older.");

    // A file written by the library itself has the block, and the same call must now give an exact
    // version.
    write_modules({ "A" });
    s = open();
    ASSERT_NE(s, nullptr);
    snapshot_close(s);
    text = snapshot_version_error_text("%s", "f");
    EXPECT_EQ(text, "f\n\nSnapshot was created by OKRA Version 3.10.0.");
}

// A module header whose size is smaller than a header or reaches past the end
// of the file ends the search with the header error instead of looping.
TEST_F(SnapshotTest, BogusOrTruncatedModulesAreRefused)
{
    write_modules({ "FIRST", "SECOND" });
    const std::string good = okra_test::read_file(path);
    // The size field is 18 bytes into a module header, after 16 bytes of name and two of version.
    const size_t first_size_field = 58 + 18;
    // "FIRST" has six data bytes, its length and five fillers, so the next module begins at 58 +
    // 22 + 6 = 86.
    const size_t second = 58 + 22 + 6;

    struct Case {
        const char *what;
        std::string contents;
        const char *module;
    };
    // Returns a copy of the intact file with the four size bytes at the given offset replaced, low
    // byte first.
    auto with_size = [&](size_t at, uint32_t size) {
        std::string c = good;
        for (int i = 0; i < 4; i++) {
            c[at + i] = (char)((size >> (8 * i)) & 0xff);
        }
        return c;
    };
    // The intact file is 115 bytes long, so a size of 1000 reaches past its end. Sizes 0 and 21
    // would send the search back into a header it has already read. In the last case the second
    // header is whole but two of its data bytes are gone.
    std::vector<Case> cases = {
        { "size 0", with_size(first_size_field, 0), "SECOND" },
        { "size below the header", with_size(first_size_field, 21), "SECOND" },
        { "size past the end", with_size(first_size_field, 0x7fffffff), "SECOND" },
        { "size of the wanted module past the end", with_size(first_size_field, 1000), "FIRST" },
        { "cut inside the second header", good.substr(0, second + 10), "SECOND" },
        { "cut inside the second module's data", good.substr(0, good.size() - 2), "SECOND" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        okra_test::write_file(path, c.contents);
        snapshot_t *s = open();
        // Opening still succeeds, because the file header is intact; the damage has to show when a
        // module is searched for.
        ASSERT_NE(s, nullptr);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(open_module(s, c.module), nullptr);
        EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HEADER_READ_ERROR);
        snapshot_close(s);
    }

    // The message shows the position in hexadecimal.
    okra_test::write_file(path, good);
    snapshot_t *s = open();
    EXPECT_EQ(open_module(s, "MISSING"), nullptr);
    char *text = snapshot_error_text(SNAPSHOT_MODULE_HEADER_READ_ERROR);
    // A search that finds nothing stops at the end of the file, so the position expected is the
    // file's size, 115 or 0x73.
    std::string expected_pos = "0x" + [&] {
        char buf[32];
        snprintf(buf, sizeof(buf), "%zx", good.size());
        return std::string(buf);
    }();
    EXPECT_STREQ(text, ("Error while reading module header (after module 'MISSING' at pos "
                        + expected_pos + ") in snapshot " + path).c_str());
    lib_free(text);
    snapshot_close(s);
}

TEST_F(SnapshotTest, NewerModuleIsRefused)
{
    struct Case {
        uint8_t major, minor;
        int result;
    };
    // Compared with a reader for version 1.2. Version 0.9 passes although its minor number is
    // larger, because the major number decides first.
    const Case cases[] = {
        { 1, 2, 0 }, { 1, 1, 0 }, { 0, 9, 0 }, { 1, 3, -1 }, { 2, 0, -1 },
    };
    for (const Case &c : cases) {
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(snapshot_module_check_version(c.major, c.minor, 1, 2), c.result)
            << (int)c.major << "." << (int)c.minor;
        EXPECT_EQ(snapshot_get_error(), c.result ? SNAPSHOT_MODULE_HIGHER_VERSION : SNAPSHOT_NO_ERROR);
    }
    // A minor number of 255 must not outweigh a higher major number, as it could if the two were
    // simply added.
    EXPECT_TRUE(snapshot_version_is_bigger(2, 0, 1, 255));
    EXPECT_TRUE(snapshot_version_is_smaller(1, 255, 2, 0));
    EXPECT_TRUE(snapshot_version_is_equal(1, 2, 1, 2));
    EXPECT_FALSE(snapshot_version_is_equal(1, 2, 1, 3));
}

// The check before a machine reads anything: every module whole up to the
// end of the file, none newer than its reader, every needed one there.
TEST_F(SnapshotTest, ModuleCheckFindsDamagedNewerAndMissingModules)
{
    write_modules({ "FIRST", "SECOND" });  // both written as version 1.0
    const std::string good = okra_test::read_file(path);
    const size_t second = 58 + 22 + 6;
    // Overwrites bytes in a copy of the intact file. The replacement has the same length as what
    // it covers, so offsets and file size stay valid.
    auto patched = [&](size_t at, const std::string &bytes) {
        std::string c = good;
        c.replace(at, bytes.size(), bytes);
        return c;
    };
    // A null name ends the table. The numbers are the newest version the reader accepts, and the
    // flag says whether the module must be present.
    const snapshot_module_version_t known[] = {
        { "FIRST", 1, 0, true }, { "SECOND", 1, 0, false }, { nullptr, 0, 0, false }
    };
    const snapshot_module_version_t third_needed[] = {
        { "FIRST", 1, 0, true }, { "THIRD", 1, 0, true }, { nullptr, 0, 0, false }
    };
    struct Case {
        const char *what;
        std::string contents;
        const snapshot_module_version_t *known;
        int error;
    };
    // Cutting at the start of the second module removes it cleanly, which is allowed while it is
    // optional. One byte less or one byte extra leaves something that is not a whole module. The
    // version patches hit offset 16 or 17 of a module header, the major and minor numbers.
    const Case cases[] = {
        { "intact", good, known, SNAPSHOT_NO_ERROR },
        { "optional module missing", good.substr(0, second), known, SNAPSHOT_NO_ERROR },
        { "needed module missing", good, third_needed, SNAPSHOT_MODULE_NOT_FOUND_ERROR },
        { "size 0", patched(second + 18, std::string(4, '\0')), known, SNAPSHOT_MODULE_HEADER_READ_ERROR },
        { "cut inside a module", good.substr(0, good.size() - 1), known, SNAPSHOT_MODULE_HEADER_READ_ERROR },
        { "bytes after the last module", good + "x", known, SNAPSHOT_MODULE_HEADER_READ_ERROR },
        { "newer minor", patched(58 + 17, std::string(1, '\xff')), known, SNAPSHOT_MODULE_HIGHER_VERSION },
        { "newer major", patched(second + 16, std::string(1, '\x02')), known, SNAPSHOT_MODULE_HIGHER_VERSION },
        { "older is fine", patched(58 + 16, std::string(1, '\x00')), known, SNAPSHOT_NO_ERROR },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        okra_test::write_file(path, c.contents);
        snapshot_t *s = open();
        ASSERT_NE(s, nullptr);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        // Success needs both a result of 0 and an untouched error code, so the two are checked
        // together.
        EXPECT_EQ(snapshot_check_modules(s, c.known), c.error == SNAPSHOT_NO_ERROR ? 0 : -1);
        EXPECT_EQ(snapshot_get_error(), c.error);
        // The check leaves the file where the module reads begin.
        EXPECT_NE(open_module(s, "FIRST"), nullptr);
        snapshot_close(s);
    }
}

// Written through a link, the link's target gets the snapshot; a FIFO is
// never replaced.
TEST_F(SnapshotTest, ModulesNoReaderOpenedAreNamedAndADamagedNameWithTheOneItHides)
{
    // Lists what the file holds, what a reader asks for and what the log should then say. "DRIVK8"
    // is one character away from "DRIVE8" and is reported as a possible damaged name; "DRXXX8"
    // differs in three and is not. An unprintable character in a name is shown as a question mark.
    const struct {
        std::vector<std::string> in_file;
        std::vector<std::string> asked;
        std::vector<std::string> logged;  // in this order
        int skipped;
    } cases[] = {
        {{"CPU", "DRIVE8", "RANDOM"}, {"CPU", "DRIVE8", "RANDOM"}, {}, 0},
        // Asked for and not there: an older file, nothing to say.
        {{"CPU"}, {"CPU", "RANDOM"}, {}, 0},
        {{"CPU", "NEWTHING"}, {"CPU"}, {"unknown module `NEWTHING' skipped."}, 1},
        {{"CPU", "DRIVK8", "RANDOM"},
         {"CPU", "DRIVE8", "DRIVE9", "RANDOM"},
         {"module `DRIVE8' is missing and the unknown module `DRIVK8' looks like it: a damaged name? Its state "
          "was not restored.",
          "unknown module `DRIVK8' skipped."},
         1},
        // Too far from any name asked for to be taken for one.
        {{"CPU", "DRXXX8"}, {"CPU", "DRIVE8"}, {"unknown module `DRXXX8' skipped."}, 1},
        {{"CPU", std::string("RAN\x01OM")},
         {"CPU", "RANDOM"},
         {"module `RANDOM' is missing and the unknown module `RAN?OM' looks like it", "unknown module `RAN?OM'"},
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in_file.back());
        write_modules(c.in_file);
        snapshot_t *s = open();
        ASSERT_NE(s, nullptr);
        okra_test::LogCapture log;
        // Requests that fail matter too: the report can name the missing "DRIVE8" only because it
        // was asked for here.
        for (const std::string &name : c.asked) {
            snapshot_module_t *m = open_module(s, name.c_str());
            if (m != nullptr) {
                snapshot_module_close(m);
            }
        }
        // The result counts the modules in the file that no request opened, not the requested ones
        // that are missing.
        EXPECT_EQ(snapshot_log_unread(s, "f.osf"), c.skipped);
        std::string text = log.text();
        size_t at = 0;
        for (const std::string &line : c.logged) {
            // Searching from the previous match makes the order of the messages part of the check.
            size_t found = text.find("Snapshot `f.osf': " + line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << text;
            // After a miss the position stays put, so the remaining messages are still looked for.
            at = found == std::string::npos ? at : found;
        }
        if (c.logged.empty()) {
            EXPECT_EQ(text.find("Snapshot"), std::string::npos) << text;
        }
        snapshot_close(s);
    }
}

TEST_F(SnapshotTest, WritingFollowsLinksAndRefusesSpecialFiles)
{
    const std::string link = dir + "/link.osf";
    // The link's target is relative to its own directory, so it leads to the fixture's path.
    ASSERT_EQ(symlink("test.osf", link.c_str()), 0);
    snapshot_t *s = snapshot_create(link.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(snapshot_close(s), 0);
    struct stat st;
    // lstat looks at the link itself, which shows that saving did not put a regular file in its
    // place.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(okra_test::read_file(path).rfind("OKRA Snapshot File", 0), 0u);

    const std::string fifo = dir + "/fifo.osf";
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so creation
    // must refuse it without getting stuck.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(snapshot_create(fifo.c_str(), 2, 0, "C64"), nullptr);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_CANNOT_CREATE_SNAPSHOT_ERROR);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SnapshotTest, GzipCompressedSnapshotOpens)
{
    write_modules({ "ZMOD" });
    std::string plain = okra_test::read_file(path);
    std::string gz = dir + "/packed.osf.gz";
    gzFile g = gzopen(gz.c_str(), "wb9");
    ASSERT_NE(g, nullptr);
    // gzwrite returns the number of uncompressed bytes it took, hence the comparison with the
    // plain size.
    ASSERT_EQ(gzwrite(g, plain.data(), (unsigned)plain.size()), (int)plain.size());
    // Closing writes out the remaining compressed data, so it has to happen before the snapshot is
    // opened.
    gzclose(g);

    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_t *s = snapshot_open(gz.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(major, 2);
    snapshot_module_t *m = open_module(s, "ZMOD");
    ASSERT_NE(m, nullptr);
    uint8_t len = 0;
    EXPECT_EQ(snapshot_module_read_byte(m, &len), 0);
    EXPECT_EQ(len, 4);
    snapshot_module_close(m);
    EXPECT_EQ(snapshot_close(s), 0);
}

TEST_F(SnapshotTest, FailedWriteKeepsTheOlderSnapshot)
{
    write_modules({ "OLD" });
    const std::string old = okra_test::read_file(path);

    // Starts a second snapshot on the same path while the first is still wanted. Its data must not
    // reach the old file before a successful close.
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "NEW", 1, 0);
    snapshot_module_write_byte(m, 1);
    snapshot_module_close(m);
    // Discarding takes the place of closing: it ends the snapshot and gives up what was written.
    snapshot_discard(s);
    EXPECT_EQ(okra_test::read_file(path), old);

    // Nothing else is left behind in the directory.
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(e.path().filename(), "test.osf");
        entries++;
    }
    EXPECT_EQ(entries, 1);

    // Closing without error replaces it.
    s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(snapshot_close(s), 0);
    // No module was added, so the new file is just the 58-byte header.
    EXPECT_EQ(okra_test::read_file(path).size(), 58u);

    EXPECT_EQ(snapshot_create((dir + "/no/such/dir.osf").c_str(), 2, 0, "C64"), nullptr);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_CANNOT_CREATE_SNAPSHOT_ERROR);
}

TEST_F(SnapshotTest, ErrorTextsNameModuleWhenOneIsOpen)
{
    write_modules({ "AB" });
    snapshot_t *s = open();
    snapshot_module_t *m = open_module(s, "AB");
    uint64_t q;
    // Eight bytes are asked of a module that holds three.
    EXPECT_EQ(snapshot_module_read_qword(m, &q), -1);
    char *text = snapshot_error_text(snapshot_get_error());
    // The module is still open here, so the message includes its name. The later message, made
    // after closing, has the path alone.
    EXPECT_STREQ(text, ("Out of bounds reading error in module AB in snapshot " + path).c_str());
    lib_free(text);
    snapshot_module_close(m);
    snapshot_close(s);

    text = snapshot_error_text(SNAPSHOT_READ_EOF_ERROR);
    EXPECT_STREQ(text, ("EOF while reading from snapshot " + path).c_str());
    lib_free(text);
    // Numbers without a message, including 0 for no error, give null and leave nothing to free.
    EXPECT_EQ(snapshot_error_text(31), nullptr);
    EXPECT_EQ(snapshot_error_text(0), nullptr);
}

TEST_F(SnapshotTest, DisplayErrorShowsTheTextAndLogsThePosition)
{
    write_modules({ "AB" });
    snapshot_t *s = open();
    snapshot_module_t *m = open_module(s, "AB");
    ASSERT_NE(m, nullptr);
    // A reader meets a module newer than it knows.
    EXPECT_EQ(snapshot_module_check_version(1, 1, 1, 0), -1);
    {
        okra_test::LogCapture capture;
        snapshot_display_error();
        std::string out = capture.text();
        EXPECT_NE(out.find("Snapshot " + path + " has a higher version than what your current emulator "
                           "supports, please upgrade OKRA"), std::string::npos) << out;
        EXPECT_NE(out.find("Snapshot was created by OKRA Version 3.10.0."), std::string::npos) << out;
        // 0x3a is 58, the offset just past the file header, where module "AB" begins.
        EXPECT_NE(out.find("snapshot error at position 0x3a module 'AB' in file '" + path + "'"),
                  std::string::npos) << out;
    }
    snapshot_module_close(m);
    snapshot_close(s);

    // No error: nothing at all.
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    // A new capture starts empty, so output from the error above cannot be mistaken for output of
    // this call.
    okra_test::LogCapture capture;
    snapshot_display_error();
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
