/*
 * Checks the conversions between ASCII, PETSCII, screen codes and UTF-8, and the expansion of hex
 * escapes. Strings go through two helpers, one for the form that edits its buffer and one for the
 * form that returns a new string; single characters are converted directly. The two kinds do not
 * agree everywhere, for instance on line ends, so the expected values differ from test to test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "log_capture.h"

namespace {

std::string convert_in_place(std::string s, int rule)
{
    std::string buf = s;
    charset_convert_string(buf.data(), rule);
    // The result can be shorter than the input, so the copy stops at the new terminator instead of
    // keeping the old length.
    return std::string(buf.c_str());
}

std::string convert_new(const std::string &s, int rule)
{
    char *out = charset_convert_string_new(s.c_str(), rule);
    std::string r = out;
    // The converted string belongs to the caller and is freed once copied.
    lib_free(out);
    return r;
}

TEST(Charset, AsciiToPetsciiString)
{
    // CR LF becomes a single 0x0D, so seven characters give six. The capital H becomes 0xC8, while
    // the small letters take the codes 0x41 to 0x5A.
    EXPECT_EQ(convert_in_place("Hello\r\n", CONVERT_TO_PETSCII), "\xC8\x45\x4C\x4C\x4F\x0D");
    EXPECT_EQ(convert_in_place("a\nb\rc", CONVERT_TO_PETSCII), "A\rB\rC");
    // A backquote turns into an apostrophe, and characters with no counterpart become question
    // marks.
    EXPECT_EQ(convert_in_place("`{~\x7f @[_", CONVERT_TO_PETSCII), "'??? @[_");
    EXPECT_EQ(convert_new("Hello\r\n", CONVERT_TO_PETSCII), "\xC8\x45\x4C\x4C\x4F\x0D");
}

TEST(Charset, AsciiToPetsciiSingleCharacter)
{
    // unlike the string form, LF and CR are exchanged here
    struct {
        uint8_t in, out;
    } cases[] = {
        {'\n', 13}, {'\r', 10}, {0x01, '?'}, {'`', '\''}, {'a', 'A'}, {'Z', 0xDA},
        {'@', '@'}, {'_', '_'}, {'{', '?'}, {0xC1, '?'},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(charset_ascii_to_petscii(c.in), c.out) << "input " << int(c.in);
    }
}

TEST(Charset, PetsciiToAscii)
{
    struct {
        uint8_t in, out;
    } cases[] = {
        {0xC1, 'A'}, {0x41, 'a'}, {0xA0, ' '}, {0x0D, '\n'}, {0x0A, '\r'}, {0x05, '.'},
        {0x61, 'A'},   // folded into the shifted letters
        {0xE0, ' '},   // folded to 0xA0
        {0x31, '1'}, {0x9F, '.'},
    };
    // Each value goes through both the character and the string form, which have to agree in this
    // direction.
    for (const auto &c : cases) {
        EXPECT_EQ(charset_petscii_to_ascii(c.in, 0), c.out) << "input " << int(c.in);
        const char s[2] = {static_cast<char>(c.in), 0};
        std::string conv = convert_in_place(s, CONVERT_TO_ASCII);
        ASSERT_EQ(conv.size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(conv[0]), c.out);
    }
}

TEST(Charset, ScreenCodesToAscii)
{
    EXPECT_EQ(convert_in_place("\x01\x20\x1a\x31", CONVERT_SCREENCODE_TO_ASCII), "a z1");
    EXPECT_EQ(charset_petscii_to_ascii(0x01, 1), 'a');
    EXPECT_EQ(charset_petscii_to_ascii(charset_screencode_to_petscii(0x81), 1), 'a');
}

TEST(Charset, ScreenCodeAndPetsciiRoundTrip)
{
    EXPECT_EQ(charset_petscii_to_screencode(0xFF, 0), 0x5E);
    // A second argument of 1 sets bit 7 of the screen code: 0x5E | 0x80 = 0xDE.
    EXPECT_EQ(charset_petscii_to_screencode(0xFF, 1), 0xDE);
    EXPECT_EQ(charset_petscii_to_screencode(0x41, 0), 0x01);
    EXPECT_EQ(charset_petscii_to_screencode(0xC1, 0), 0x41);
    EXPECT_EQ(charset_petscii_to_screencode(0x20, 1), 0xA0);
    EXPECT_EQ(charset_screencode_to_petscii(0x01), 0x41);
    EXPECT_EQ(charset_screencode_to_petscii(0x41), 0x61);
    EXPECT_EQ(charset_screencode_to_petscii(0xA0), 0x20);
    // letters survive PETSCII -> screen code -> PETSCII
    for (int c = 0x41; c <= 0x5A; c++) {
        // The letters are converted with bit 7 set, so the way back has to drop it.
        EXPECT_EQ(charset_screencode_to_petscii(charset_petscii_to_screencode(c, 1)), c);
    }
}

TEST(Charset, PetsciiToUtf8)
{
    // PETSCII has a pound sign at 0x5C, and arrows at 0x5E and 0x5F.
    EXPECT_EQ(convert_new("\x5c", CONVERT_TO_UTF8), "\xC2\xA3");
    EXPECT_EQ(convert_new("\x5e\x5f", CONVERT_TO_UTF8), "\xE2\x86\x91\xE2\x86\x90");
    EXPECT_EQ(convert_new("\xC1\x42\xFF\x05", CONVERT_TO_UTF8), "Ab\xCF\x80.");
    // a long string that grows by a factor of three
    std::string arrows(300, '\x5e');
    std::string expected;
    for (int i = 0; i < 300; i++) {
        expected += "\xE2\x86\x91";
    }
    EXPECT_EQ(convert_new(arrows, CONVERT_TO_UTF8), expected);
}

TEST(Charset, UcsToUtf8)
{
    // The fill value makes it visible whether a call wrote anything.
    uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The return value is the length needed, 3, even though there is room for only 1 byte.
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x2190, 1), 3u);
    EXPECT_EQ(buf[0], 0xEE);  // nothing written without room
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x2190, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "\xE2\x86\x90");
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x41, 4), 1u);
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x7FF, 4), 2u);
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x1F600, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "\xF0\x9F\x98\x80");

    okra_test::LogCapture log;
    // 0x10FFFF is the last valid code point; the one after it gives length 0 and a log message.
    EXPECT_EQ(charset_ucs_to_utf8(buf, 0x110000, 4), 0u);
    EXPECT_NE(log.text().find("Out-of-range code point U+110000."), std::string::npos);
}

TEST(Charset, HexEscapes)
{
    // In the first case $41 gives 0x41. In $4g the bad second digit counts as 0 and is used up,
    // giving 0x40, and the final $ stays. An escape with a bad first digit or one cut off by the
    // end is copied as it is.
    struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"$41$4g$", "\x41\x40$"},
        {"A$", "A$"},
        {"$x1", "$x1"},
        {"$4", "$4"},
        {"ab$7e!", "ab~!"},
        {"$2A$2a", "**"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char *out = charset_expand_hex_escapes(c.in);
        EXPECT_EQ(std::string(out), c.out) << "input " << c.in;
        lib_free(out);
    }
    // A null input still gives an allocated empty string, which has to be freed.
    char *out = charset_expand_hex_escapes(nullptr);
    EXPECT_STREQ(out, "");
    lib_free(out);
}

TEST(Charset, UnknownRule)
{
    okra_test::LogCapture log;
    std::string s = "Hello";
    // An unknown rule leaves the string untouched and only logs.
    charset_convert_string(s.data(), 7);
    EXPECT_EQ(s, "Hello");
    EXPECT_NE(log.text().find("Unkown conversion rule."), std::string::npos);

    // the new-string form has no screen-code rule
    EXPECT_EQ(convert_new("Hello", CONVERT_SCREENCODE_TO_ASCII), "");
}

}  // namespace
