// DOS helpers: status texts, name patterns and the two name parsers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "storage/disk/cbmdos.h"

namespace {

// Runs the DOS helpers over tables of input and expected result: status texts, wildcard matches on
// 16-byte name slots, and the two name parsers. Names are cut or filled with 0xa0 to 16 bytes
// before matching. The command parser is run in mode 1 for the command channel and in mode 2 for
// names opened on a drive. Parser inputs are passed as pointer and length, so they may hold any
// byte, and their strings have to outlive the parsed result.
std::string pad16(const std::string &s)
{
    std::string out = s;
    out.resize(16, '\xa0');
    return out;
}

// The pattern is padded as well, so its end counts: "AB" fails on "ABC" because 0xa0 meets C in
// the third place, unless a * has ended the comparison before.
bool matches(const std::string &pattern, const std::string &name)
{
    std::string p = pad16(pattern), n = pad16(name);
    return cbmdos_name_matches((const uint8_t *)p.data(), (const uint8_t *)n.data()) == 1;
}

cbmdos_command_t parse(const std::string &text, int mode, int secondary = 0, int *rc = nullptr)
{
    // cmd.full points into this string, so it is static to stay valid after the return; the next
    // call overwrites it.
    static std::string keep;
    keep = text;
    cbmdos_command_t cmd;
    cmd.full = (const uint8_t *)keep.data();
    cmd.fulllength = (unsigned int)keep.size();
    cmd.mode = mode;
    cmd.secondary = secondary;
    int r = cbmdos_parse_command(&cmd);
    if (rc) {
        *rc = r;
    }
    return cmd;
}

TEST(CbmdosMessages, TextsByCode)
{
    // Codes without a text of their own, such as 99 and 255, share one fallback string.
    struct {
        int code;
        const char *text;
    } cases[] = {
        {0, " OK"}, {1, "FILES SCRATCHED"}, {26, "WRITE PROTECT ON"}, {34, "SYNTAX ERROR"},
        {62, "FILE NOT FOUND"}, {73, "VIRTUAL DRIVE EMULATION V3.5"}, {77, "SELECTED PARTITION ILLEGAL"},
        {99, "UNKNOWN ERROR NUMBER"}, {255, "UNKNOWN ERROR NUMBER"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(cbmdos_error_message(c.code), c.text) << c.code;
    }
    EXPECT_STREQ(cbmdos_file_type_name(6), "DIR");
    EXPECT_STREQ(cbmdos_file_type_name(7), "???");
}

TEST(CbmdosNames, PatternsAndSlots)
{
    EXPECT_TRUE(matches("A?C", "ABC"));
    EXPECT_FALSE(matches("A?C", "AB"));
    EXPECT_TRUE(matches("A*", "ANYTHING"));
    EXPECT_TRUE(matches("A*", "A"));
    EXPECT_FALSE(matches("AB", "ABC"));
    EXPECT_TRUE(matches("*", ""));
    EXPECT_EQ(cbmdos_name_has_wildcards((const uint8_t *)"AB?", 3), 1);
    // The length limits the search: the ? at index 2 lies outside the first two bytes.
    EXPECT_EQ(cbmdos_name_has_wildcards((const uint8_t *)"AB?", 2), 0);
    // The 17th letter is dropped. The slot belongs to the caller, who releases it with lib_free().
    uint8_t *slot = cbmdos_name_slot_new((const uint8_t *)"SEVENTEEN-LETTERS", 17);
    EXPECT_EQ(memcmp(slot, "SEVENTEEN-LETTER", 16), 0);
    lib_free(slot);
    slot = cbmdos_name_slot_new((const uint8_t *)"AB", 2);
    EXPECT_EQ(slot[2], 0xa0);
    EXPECT_EQ(slot[15], 0xa0);
    lib_free(slot);
}

TEST(CbmdosParse, FileNamesForTheFilesystemDevice)
{
    struct {
        std::string name;
        // The channel can overrule the name: "X,W" on 0 still gives readmode 0, while plain "PRG"
        // on 1 gives 1.
        int secondary;
        // The byte after ",L," is the record length itself: 0x14 gives 20, while 1 and 255 are
        // refused with 51.
        int rc, drive, readmode, type, reclen;
        std::string parsed;
    } cases[] = {
        {"0:GAME,S,W", 2, 0, 0, 1, 1, 0, "GAME"},
        {"$", 0, 0, -1, 0, 2, 0, ""},
        {"$1", 0, 0, 1, 0, 2, 0, ""},
        {"$0:*", 0, 0, 0, 0, 2, 0, "*"},
        {"$1:", 0, 0, 1, 0, 2, 0, ""},  // nothing after the colon: the whole listing
        {std::string("REL,L,\x14", 7), 2, 0, -1, 0, 4, 20, "REL"},
        {std::string("REL,L,\x01", 7), 2, 51, -1, 0, 4, 0, "REL"},
        {std::string("REL,L,\xff", 7), 2, 51, -1, 0, 4, 0, "REL"},
        {"NAME,", 2, 31, -1, 0, 0, 0, "NAME"},
        {"PRG", 1, 0, -1, 1, 2, 0, "PRG"},
        {"X,W", 0, 0, -1, 0, 2, 0, "X"},
    };
    for (const auto &c : cases) {
        cbmdos_file_spec_t spec = {};
        spec.cmd = (const uint8_t *)c.name.data();
        spec.cmdlength = (unsigned int)c.name.size();
        spec.secondary = c.secondary;
        // A name without a drive number, such as "PRG", has to come out with this -1, apart from
        // an explicit drive 0.
        spec.drive = -1;
        int rc = cbmdos_parse_file_name(&spec);
        EXPECT_EQ(rc, c.rc) << c.name;
        // After an error only the code counts; the remaining columns of such a row are not
        // compared.
        if (rc == 0) {
            EXPECT_EQ(spec.drive, c.drive) << c.name;
            EXPECT_EQ(spec.readmode, c.readmode) << c.name;
            EXPECT_EQ(spec.filetype, c.type) << c.name;
            EXPECT_EQ(spec.recordlength, c.reclen) << c.name;
            EXPECT_EQ(std::string((const char *)spec.parsecmd, (size_t)spec.parselength), c.parsed) << c.name;
        }
        // Runs after failed parses too.
        cbmdos_file_spec_free(&spec);
    }
    // A spec without a name gives 34, the syntax error of the table of texts.
    cbmdos_file_spec_t empty = {};
    EXPECT_EQ(cbmdos_parse_file_name(&empty), 34);
}

TEST(CbmdosParse, CommandChannel)
{
    struct {
        std::string text;
        int rc;
        // "S2//A/:F*" splits into command S, drive 2, path //A/ and file F*. In "R0:NEW=OLD" the
        // file ends at the equals sign, and more keeps it: "=OLD". Long names are shortened in
        // abbrv, so BLOCK-POINTER gives B-P. UJ, M-R and P keep all their bytes in command and
        // leave abbrv empty.
        std::string command, abbrv, path, file, more;
        // Without a number the drive is 0 here, not -1; "I999" gives 99.
        int drive;
    } cases[] = {
        {"S0:OLD*", 0, "S", "S", "", "OLD*", "", 0},
        {"SCRATCH1:X", 0, "SCRATCH", "S", "", "X", "", 1},
        {"R0:NEW=OLD", 0, "R", "R", "", "NEW", "=OLD", 0},
        {"U1: 2 0 18 0", 0, "U1", "U1", "", " 2 0 18 0", "", 0},
        {"BLOCK-POINTER 2 0", 0, "BLOCK-POINTER", "B-P", "", "0", "", 2},
        {"R-H:NAME", 0, "R-H", "R-H", "", "NAME", "", 0},
        {"N:DISK,AB", 0, "N", "N", "", "DISK", ",AB", 0},
        {"C:ALL=A,B", 0, "C", "C", "", "ALL", "=A,B", 0},
        {"CD//", 0, "CD", "CD", "", "//", "", 0},
        {"CD_", 0, "CD", "CD", "", "_", "", 0},
        {"MD:SUB", 0, "MD", "MD", "", "SUB", "", 0},
        {"CP12", 0, "CP", "CP", "", "", "", 12},
        {"S2//A/:F*", 0, "S", "S", "//A/", "F*", "", 2},
        {"I999", 0, "I", "I", "", "", "", 99},
        {"UJ", 0, "UJ", "", "", "", "", 0},
        {"M-R\x01\x02", 0, "M-R\x01\x02", "", "", "", "", 0},
        {"U", 31, "", "", "", "", "", 0},
        {"M", 31, "", "", "", "", "", 0},
        {"P\x62\x01", 0, "P\x62\x01", "", "", "", "", 0},
    };
    for (const auto &c : cases) {
        // No row expects -1, so a code that was never filled in cannot pass.
        int rc = -1;
        cbmdos_command_t cmd = parse(c.text, 1, 15, &rc);
        EXPECT_EQ(rc, c.rc) << c.text;
        if (rc == 0) {
            EXPECT_EQ(cmd.command, c.command) << c.text;
            EXPECT_EQ(cmd.abbrv, c.abbrv) << c.text;
            EXPECT_EQ(cmd.path, c.path) << c.text;
            EXPECT_EQ(cmd.file, c.file) << c.text;
            EXPECT_EQ(cmd.more, c.more) << c.text;
            EXPECT_EQ(cmd.drive, c.drive) << c.text;
        }
    }
}

TEST(CbmdosParse, OpenNamesForTheVirtualDrive)
{
    struct {
        std::string text;
        int secondary, rc;
        // A leading @, $ or # goes to command, not to file. Behind $ a comma does not start a
        // type: "$0:A*,B*" keeps both patterns in file, whereas "FILE,A" is cut to FILE with
        // readmode 2.
        std::string command, file;
        int drive, readmode, type, reclen;
    } cases[] = {
        {"0:GAME,S,W", 2, 0, "", "GAME", 0, 1, 1, 0},
        {"GAME", 0, 0, "", "GAME", -1, 0, 2, 0},
        {"@0:GAME", 1, 0, "@", "GAME", 0, 1, 2, 0},
        {"$", 0, 0, "$", "", -1, 0, 2, 0},
        {"$1", 0, 0, "$", "", 1, 0, 2, 0},
        {"$0:A*,B*", 0, 0, "$", "A*,B*", 0, 0, 2, 0},
        {"$=P", 0, 0, "$=P", "", -1, 0, 2, 0},
        {"#", 2, 0, "#", "", -1, 0, 0, 0},
        {std::string("DATA,L,\x32", 8), 3, 0, "", "DATA", -1, 0, 4, 50},
        {"FILE,X", 2, 31, "", "", -1, 0, 0, 0},
        {"FILE,A", 2, 0, "", "FILE", -1, 2, 0, 0},
    };
    for (const auto &c : cases) {
        static std::string keep;
        keep = c.text;
        cbmdos_command_t cmd;
        cmd.full = (const uint8_t *)keep.data();
        cmd.fulllength = (unsigned int)keep.size();
        cmd.mode = 2;
        // Set before the call, which parse() does not do: in this mode a name without a drive
        // number has to give -1.
        cmd.drive = -1;
        cmd.secondary = c.secondary;
        int rc = cbmdos_parse_command(&cmd);
        EXPECT_EQ(rc, c.rc) << c.text;
        if (rc == 0) {
            EXPECT_EQ(cmd.command, c.command) << c.text;
            EXPECT_EQ(cmd.file, c.file) << c.text;
            EXPECT_EQ(cmd.drive, c.drive) << c.text;
            EXPECT_EQ(cmd.readmode, c.readmode) << c.text;
            EXPECT_EQ(cmd.filetype, c.type) << c.text;
            EXPECT_EQ(cmd.recordlength, c.reclen) << c.text;
        }
    }
}

}  // namespace
