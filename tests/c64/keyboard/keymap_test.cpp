// Keymap files: the reader's rules and messages, "!INCLUDE", failed loads,
// the writer's round trip, default file names and the shipped keymaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "c64/keyboard/keyboard.h"
#include "c64/keyboard/keyboard_internal.h"
#include "framework/core/lib.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "keyboard_test_support.h"
#include "support/test_support.h"

using keyboard_test::key;

namespace {

const char *const all_definitions =
    "!CLEAR\n!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT RSHIFT\n!SHIFTL LSHIFT\n"
    "!LCTRL 7 2\n!VCTRL LCTRL\n!LCBM 7 5\n!VCBM LCBM\n";  // 9 lines

// Each test gets its own directory, with the C64 folder in which the keymap reader finds files by
// bare name. Shipped maps are found by bare name too, so a test can load either kind the same way.
class KeymapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = okra_test::make_temp_dir("keymap");
        mkdir((root + "/C64").c_str(), 0700);
        keyboard_test::init_modules(root);
    }

    // An existing file of the same name is overwritten. The case loops rely on this and reuse
    // t.okm for each case.
    void write(const std::string &name, const std::string &text)
    {
        okra_test::write_file(root + "/C64/" + name, text);
    }

    // Loads a file as the user symbolic map; returns the setter's result.
    int load(const std::string &name)
    {
        // The index leaves the user map first, so that setting it again below is a real change and
        // the file is read even when its name is the same as last time.
        resources_set_int("KeymapIndex", KBD_INDEX_SYM);
        int r = resources_set_string("KeymapUserSymFile", name.c_str());
        // The map is selected only if the name was accepted. Otherwise the failure of the first
        // setter is what the caller gets.
        if (r == 0) {
            r = resources_set_int("KeymapIndex", KBD_INDEX_USERSYM);
        }
        return r;
    }

    const keyboard_keyconv_t *entry(const char *name, int nth = 0)
    {
        for (int i = 0; i < keymap.count; i++) {
            // The order of the && matters: nth is counted down only on entries whose symbol
            // matches. entry("d", 1) skips the first "d" and returns the second, or null if there
            // is only one.
            if (keymap.table[i].sym == key(name) && nth-- == 0) {
                return &keymap.table[i];
            }
        }
        return nullptr;
    }

    std::string root;
};

TEST_F(KeymapTest, ShippedKeymapsLoadWithoutWarnings)
{
    for (const char *name : {"gtk3_sym.okm", "gtk3_pos.okm", "gtk3_sym_de.okm", "gtk3_pos_de.okm"}) {
        // A fresh capture for each map keeps the messages of one file out of the checks of the
        // next.
        okra_test::LogCapture log;
        ASSERT_EQ(load(name), 0) << name;
        std::string text = log.text();
        EXPECT_EQ(text.find("Warning"), std::string::npos) << name << ":\n" << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << name << ":\n" << text;
        // Shows that the capture really holds the messages of this load. With an empty log, the
        // two checks above would pass without proving anything.
        EXPECT_NE(text.find("Loading keymap"), std::string::npos) << text;
        EXPECT_GT(keymap.count, 100) << name;
        // The table has one entry more than count, with symbol 0, which marks its end.
        EXPECT_EQ(keymap.table[keymap.count].sym, 0) << "the table ends with an empty entry";
        ASSERT_NE(entry("Return"), nullptr) << name;
        EXPECT_EQ(entry("Return")->row, 0);
        EXPECT_EQ(entry("Return")->column, 1);
        // A value of -1 means that no key is assigned to RESTORE.
        EXPECT_NE(keymap.restore_1, -1) << name;
    }
}

TEST_F(KeymapTest, EachBadLineIsReportedAndChangesNothing)
{
    struct bad_case {
        bool definitions;
        const char *line;
        const char *message;
    };
    // Flag values add up. In "a 1 2 6", 6 is 2 + 4, left and right shift together; 2049 is 2048 +
    // 1, virtual CBM with virtual shift. The cases at 1 7, 6 4, 7 5 and 7 2 put an ordinary key on
    // a position that the block gave to a modifier.
    const bad_case cases[] = {
        {true, "a 16 2 0", "Error - t.okm:10: Bad row/column value (16/2) for keysym `a'."},
        {true, "a 1 8 0", "t.okm:10: Bad row/column value (1/8) for keysym `a'."},
        {true, "a -6 0", "t.okm:10: Bad row/column value (-6/0) for keysym `a'."},
        {true, "nosuchkey 1 2 0", "Could not find key `nosuchkey'!"},
        {true, "!FOO 1 2", "t.okm:10: unknown keyword (FOO)."},
        {true, "!LSHIFT 1", "t.okm:10: Bad keyword (LSHIFT)."},
        {true, "!LCBM 3 9", "t.okm:10: Bad keyword (LCBM)."},
        {true, "!VSHIFT", "t.okm:10: Bad keyword (VSHIFT)."},
        {true, "!VCBM LSHIFT", "t.okm:10: Bad keyword (VCBM)."},
        {true, "!INCLUDE", "t.okm:10: Bad keyword (INCLUDE)."},
        {true, "a 1 2 6", "t.okm:10: only one of \"right shift\", \"left shift\" or \"shift lock\" flags should be used."},
        {true, "a 1 2 2049", "t.okm:10: only one of \"virtual shift\", \"virtual ctrl\" or \"virtual cbm\" flags should be used."},
        {true, "a 1 2 2", "t.okm:10: SHIFT flag used but row and/or col differs from !LSHIFT definition"},
        {true, "a 1 2 4", "t.okm:10: SHIFT flag used but row and/or col differs from !RSHIFT definition"},
        {true, "a 1 2 64", "t.okm:10: SHIFT-lock flag used but row and/or col differs from !LSHIFT definition"},
        {true, "a 1 7 0", "t.okm:10: !LSHIFT defined but key does not use SHIFT flag"},
        {true, "a 1 7 1", "t.okm:10: !SHIFTL defined but key does not use SHIFT-lock flag"},
        {true, "a 6 4 2", "t.okm:10: !RSHIFT defined but key does not use SHIFT flag"},
        {true, "a 1 2 8192", "t.okm:10: CBM flag used but row and/or col differs from !LCBM definition"},
        {true, "a 7 5 0", "t.okm:10: !LCBM defined but key does not use CBM flag"},
        {true, "a 1 2 16384", "t.okm:10: CTRL flag used but row and/or col differs from !LCTRL definition"},
        {true, "a 7 2 0", "t.okm:10: !LCTRL defined but key does not use CTRL flag"},
        {false, "a 1 2 1", "t.okm:2: virtual shift flag used but no !VSHIFT defined"},
        {false, "a 1 2 2", "t.okm:2: SHIFT flag used but no !LSHIFT defined"},
        {false, "a 1 2 4", "t.okm:2: SHIFT flag used but no !RSHIFT defined"},
        {false, "a 1 2 64", "t.okm:2: SHIFT-lock flag used but no !SHIFTL defined"},
        {false, "a 1 2 2048", "t.okm:2: virtual CBM flag used but no !VCBM defined"},
        {false, "a 1 2 8192", "t.okm:2: CBM flag used but no !LCBM defined"},
        {false, "a 1 2 4096", "t.okm:2: virtual CTRL flag used but no !VCTRL defined"},
        {false, "a 1 2 16384", "t.okm:2: CTRL flag used but no !LCTRL defined"},
    };
    for (const auto &c : cases) {
        // A good line for "b" follows the tested one, to show that reading goes on after it.
        std::string text = std::string(c.definitions ? all_definitions : "!CLEAR\n") + c.line
                           + "\nb 3 4 8\n";
        write("t.okm", text);
        okra_test::LogCapture log;
        // A bad line is only logged; the load as a whole still returns 0.
        ASSERT_EQ(load("t.okm"), 0) << c.line;
        std::string out = log.text();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.line << ":\n" << out;
        ASSERT_NE(entry("b"), nullptr) << "the lines after a bad one still count: " << c.line;
        // Sorts errors from warnings. Bad values, keyword lines and the unknown key must leave "a"
        // out of the table; for the flag warnings nothing is checked about "a".
        bool is_error = std::string(c.message).find("Bad") != std::string::npos
                        || c.line[0] == '!' || c.line[0] == 'n';
        if (is_error) {
            EXPECT_EQ(entry("a"), nullptr) << c.line;
        }
    }
}

TEST_F(KeymapTest, MissingDefinitionsAreNamedAtTheEndOfTheFile)
{
    // !LCTRL and !LCBM are present but !VCTRL and !VCBM are not, so the virtual modifiers are not
    // derived from the real ones. One warning names both.
    write("t.okm", "!CLEAR\n!LSHIFT 1 7\n!RSHIFT 6 4\n!VSHIFT RSHIFT\n!SHIFTL LSHIFT\n"
                   "!LCTRL 7 2\n!LCBM 7 5\n");
    okra_test::LogCapture log;
    ASSERT_EQ(load("t.okm"), 0);
    EXPECT_NE(log.text().find("Warning - t.okm: !VCBM !VCTRL not defined."), std::string::npos)
        << log.text();
}

TEST_F(KeymapTest, KeyLineRulesForFlagsAndRepeatedKeys)
{
    write("t.okm", std::string(all_definitions)
                       + "a 1 2\n"          // no flags token: ignored
                       + "b 1 2 0\n"
                       + "c:3,4 0x8\n"      // colon and comma separators, hex flags
                       + "d 2 2 0x20\n"     // another definition follows
                       + "d 2 3 010\n"      // octal flags
                       + "e 2 2 0\n"
                       + "e 2 3 0\n"        // replaces the first
                       + "Page_Up -3 0\n"); // negative row without flags
    ASSERT_EQ(load("t.okm"), 0);
    EXPECT_EQ(entry("a"), nullptr);
    ASSERT_NE(entry("b"), nullptr);
    ASSERT_NE(entry("c"), nullptr);
    EXPECT_EQ(entry("c")->row, 3);
    EXPECT_EQ(entry("c")->column, 4);
    EXPECT_EQ(entry("c")->flags, 8u);
    ASSERT_NE(entry("d", 1), nullptr) << "both definitions of d stay";
    // A leading 0 makes the number octal, so 010 is 8. The first "d" carries 0x20, which is why
    // this second one is added and does not replace it.
    EXPECT_EQ(entry("d", 1)->flags, 8u);
    EXPECT_EQ(entry("e", 1), nullptr);
    EXPECT_EQ(entry("e")->column, 3);
    EXPECT_EQ(keymap.restore_1, key("Page_Up"));
    // A line without flags is dropped for an ordinary key such as "a", but is accepted for a
    // special row and then gets this default.
    EXPECT_EQ(keymap.restore_1_flags, (uint32_t)KEYBOARD_FLAG_NO_TOGGLE);
}

TEST_F(KeymapTest, UndefMovesTheLastEntryIntoThePlace)
{
    write("t.okm", std::string(all_definitions) + "a 1 2 0\nb 3 4 0\n!UNDEF a\n!UNDEF nosuchkey\n");
    ASSERT_EQ(load("t.okm"), 0);
    // Removing "a" leaves a gap at index 0 that "b", the last entry, fills, and the end marker
    // moves to index 1. Removing an unknown name changes nothing and does not fail the load.
    ASSERT_EQ(keymap.count, 1);
    EXPECT_EQ(keymap.table[0].sym, key("b"));
    EXPECT_EQ(keymap.table[1].sym, 0);
}

TEST_F(KeymapTest, ClearResetsSpecialKeysButKeepsJoystickKeySets)
{
    // Negative rows are not matrix positions: -3 sets the RESTORE key, -1 a key of joystick key
    // set 1, and -5 a key of the joystick keypad.
    write("t.okm", std::string(all_definitions) + "Page_Up -3 0 1\nx -1 7\nKP_1 -5 3\n");
    ASSERT_EQ(load("t.okm"), 0);
    // The file gives the flags as 1; the loader adds the bit of the default flag to them.
    EXPECT_EQ(keymap.restore_1_flags, 0x8001u);
    EXPECT_EQ(keymap.joy_keypad[3], key("KP_1"));
    write("u.okm", "!CLEAR\n");
    ASSERT_EQ(load("u.okm"), 0);
    EXPECT_EQ(keymap.restore_1, -1);
    EXPECT_EQ(keymap.restore_1_flags, (uint32_t)KEYBOARD_FLAG_NO_TOGGLE);
    EXPECT_EQ(keymap.joy_keypad[3], -1);
    EXPECT_EQ(keymap.lshift_row, -1);
    EXPECT_EQ(keymap_joykey_get(1, 7), key("x")) << "key sets belong to the joystick layer";
    // !CLEAR does not touch the key sets, so the key is removed by hand, or it would still be set
    // for later tests.
    keymap_joykey_set(1, 7, 0);
}

TEST_F(KeymapTest, IncludeReadsIntoTheSameTableAndStopsAtItsDepthLimit)
{
    write("inner.okm", "b 3 4 0\n");
    write("t.okm", std::string(all_definitions) + "!INCLUDE inner.okm\n!INCLUDE missing.okm\na 1 2 0\n");
    {
        okra_test::LogCapture log;
        ASSERT_EQ(load("t.okm"), 0);
        std::string out = log.text();
        EXPECT_NE(out.find(" including keymap `" + root + "/C64/inner.okm'."), std::string::npos) << out;
        EXPECT_NE(out.find("Error loading keymap `missing.okm'->`<empty/null>'."), std::string::npos) << out;
        EXPECT_NE(entry("b"), nullptr);
        EXPECT_NE(entry("a"), nullptr) << "reading goes on after a missing include";
    }
    // The reader knows the files it is in the middle of reading, so a self-include is refused the
    // first time and never reaches the depth limit. The "a" line before it stays in force.
    write("self.okm", std::string(all_definitions) + "a 1 2 0\n!INCLUDE self.okm\n");
    okra_test::LogCapture log;
    ASSERT_EQ(load("self.okm"), 0);
    std::string out = log.text();
    EXPECT_NE(out.find("Keymap `" + root + "/C64/self.okm' is already being read; not included again."),
              std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(entry("a"), nullptr);

    // A chain deeper than the limit stops at its limit.
    for (int i = 0; i < 20; i++) {
        // Each file includes only the next one, so none repeats and only the depth can stop the
        // chain. d0 is the file loaded; d16 is 16 levels down, and its own include is the one
        // refused.
        write("d" + std::to_string(i) + ".okm", "!INCLUDE d" + std::to_string(i + 1) + ".okm\n");
    }
    okra_test::LogCapture deep;
    ASSERT_EQ(load("d0.okm"), 0);
    EXPECT_NE(deep.text().find("d16.okm:1: !INCLUDE nested more than 16 levels deep (d17.okm)."),
              std::string::npos) << deep.text().substr(0, 2000);
}

// Includes that fan out (each file including others twice) end after a
// bounded number of files, with an error line.
TEST_F(KeymapTest, FanningIncludesAreBounded)
{
    // Twelve levels stay under the depth limit of 16, and no file includes itself or one above it.
    // Each level doubles the includes, 2 + 4 + ... + 4096 = 8190 in all, so only a limit on the
    // total number can end this early.
    for (int i = 0; i < 12; i++) {
        std::string next = "f" + std::to_string(i + 1) + ".okm";
        write("f" + std::to_string(i) + ".okm", "!INCLUDE " + next + "\n!INCLUDE " + next + "\n");
    }
    write("f12.okm", "a 1 2 0\n");
    okra_test::LogCapture log;
    ASSERT_EQ(load("f0.okm"), 0);
    std::string out = log.text();
    EXPECT_NE(out.find("!INCLUDE of more than 64 files"), std::string::npos) << out.substr(0, 2000);
    size_t opens = 0;
    // The step past each match lets the next search begin behind it. f0 itself is loaded and not
    // included, so the 64 lines are all includes.
    for (size_t at = 0; (at = out.find(" including keymap", at)) != std::string::npos; ++at) {
        opens++;
    }
    EXPECT_EQ(opens, 64u);
}

// Files that once misread: long lines read whole, numbers out of range and
// short lines reported and skipped; the self-including maps end at once.
TEST_F(KeymapTest, RobustnessKeymapsReadAsWritten)
{
    for (const char *name : { "keymap-longcomment-clear.okm", "keymap-hugerow.okm", "k2.okm", "k3.okm" }) {
        // The files are copied into the test's own folder so that load finds them by bare name,
        // and any include of a file's own name leads back to the copy.
        write(name, okra_test::read_file(okra_test::testdata(std::string("robustness/") + name)));
    }
    {
        okra_test::LogCapture log;
        ASSERT_EQ(load("keymap-longcomment-clear.okm"), 0);
        EXPECT_GT(keymap.count, 0) << "the tail of the long comment cleared the map";
        EXPECT_EQ(log.text().find("unknown keyword"), std::string::npos) << log.text();
    }
    {
        okra_test::LogCapture log;
        ASSERT_EQ(load("keymap-hugerow.okm"), 0);
        std::string out = log.text();
        EXPECT_NE(out.find("Bad keyword (LSHIFT)."), std::string::npos) << out;
        EXPECT_NE(out.find("Bad key line for keysym `b'."), std::string::npos) << out;
        EXPECT_NE(out.find("Bad key line for keysym `c'."), std::string::npos) << out;
    }
    for (const char *name : { "k2.okm", "k3.okm" }) {
        okra_test::LogCapture log;
        ASSERT_EQ(load(name), 0);
        std::string out = log.text();
        EXPECT_NE(out.find("is already being read; not included again."), std::string::npos) << out;
        // The refusal comes before the file is opened, so not a single include line may be logged.
        EXPECT_EQ(out.find(" including keymap"), std::string::npos) << out.substr(0, 2000);
    }
}

TEST_F(KeymapTest, RowsColumnsAndFlagsOutOfRangeAreReported)
{
    struct Case {
        const char *line;
        const char *message;
    };
    // The large numbers are valid once cut to 32 bits: 4294967298 is 2^32 + 2 and would become 2,
    // and 4294967303 would become 7, the usual CBM row. Range checks therefore have to come before
    // any narrowing. In the messages an oversized column shows as 2147483647, and a row too big
    // for 64 bits as 9223372036854775807.
    const Case cases[] = {
        { "a 4294967298 3 0", "t.okm:10: Bad row/column value (4294967298/3) for keysym `a'." },
        { "a 1 4294967298 0", "t.okm:10: Bad row/column value (1/2147483647) for keysym `a'." },
        { "a 99999999999999999999 3 0", "t.okm:10: Bad row/column value (9223372036854775807/3) for keysym `a'." },
        { "a 1 2 4294967296", "t.okm:10: Bad flags value (4294967296) for keysym `a'." },
        { "a 1 2 -1", "t.okm:10: Bad flags value (-1) for keysym `a'." },
        { "!LCBM 4294967303 5", "t.okm:10: Bad keyword (LCBM)." },
    };
    for (const Case &c : cases) {
        write("t.okm", std::string(all_definitions) + c.line + "\n");
        okra_test::LogCapture log;
        ASSERT_EQ(load("t.okm"), 0) << c.line;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.line << ":\n" << log.text();
        EXPECT_EQ(entry("a"), nullptr) << c.line;
    }
}

TEST_F(KeymapTest, FailedLoadKeepsThePreviousTable)
{
    ASSERT_EQ(load("gtk3_sym.okm"), 0);
    int count = keymap.count;
    okra_test::LogCapture log;
    // The user map is in use after the load above, so setting its file name reads the new file at
    // once and a failed read comes back from the setter.
    EXPECT_LT(resources_set_string("KeymapUserSymFile", "nosuchmap.okm"), 0);
    EXPECT_NE(log.text().find("Error - Cannot load keymap `nosuchmap.okm'."), std::string::npos)
        << log.text();
    EXPECT_EQ(keymap.count, count);
    ASSERT_NE(entry("a"), nullptr);
    const char *name = nullptr;
    // The resource must keep the old name too, or the setting and the table in memory would no
    // longer agree.
    ASSERT_EQ(resources_get_string("KeymapUserSymFile", &name), 0);
    EXPECT_STREQ(name, "gtk3_sym.okm") << "the setting names the map in use";

    // A FIFO would block the reader for ever: it is refused unopened.
    ASSERT_EQ(mkfifo((root + "/C64/fifo.okm").c_str(), 0644), 0);
    okra_test::LogCapture fifo_log;
    EXPECT_LT(resources_set_string("KeymapUserSymFile", "fifo.okm"), 0);
    EXPECT_NE(fifo_log.text().find("/C64/fifo.okm' is not a regular file."), std::string::npos)
        << fifo_log.text();
    EXPECT_EQ(keymap.count, count);
}

TEST_F(KeymapTest, WrittenMapReadsBackIntoTheSameState)
{
    // Starts from a shipped map and adds what it may lack: a key with two definitions, a keypad
    // joystick key, two keys on row -4 and a joystick key set entry, so that the writer has each
    // kind to put out.
    write("t.okm", "!INCLUDE gtk3_sym.okm\nd 2 2 0x20\nd 2 3 0x80\nKP_4 -5 7\n"
                   "F9 -4 0 0x12\nF10 -4 1 3\nF11 -2 4\n");
    ASSERT_EQ(load("t.okm"), 0);
    // The entries get their own copy, with the end marker, because the loads below rewrite the
    // table. The saved state serves for the single fields.
    std::vector<keyboard_keyconv_t> table(keymap.table, keymap.table + keymap.count + 1);
    keymap_state_t before = keymap;
    std::string path = root + "/written.okm";
    ASSERT_EQ(keyboard_keymap_dump(path.c_str()), 0);

    std::string text = okra_test::read_file(path);
    // Searching backwards from position 0 can only match at the very start, so this tests what the
    // file begins with.
    EXPECT_EQ(text.rfind("# OKRA keyboard mapping file\n", 0), 0u);
    size_t clear = text.find("!CLEAR\n");
    ASSERT_EQ(clear, 3109u) << "the header is 3109 bytes";
    EXPECT_EQ(std::count(text.begin(), text.begin() + (long)clear, '\n'), 77);

    write("u.okm", "!CLEAR\n");  // forget everything first
    ASSERT_EQ(load("u.okm"), 0);
    ASSERT_EQ(keymap.count, 0);
    okra_test::LogCapture log;
    // The written file lies outside the C64 folder and is given by its full path, which the
    // setting accepts as well as a bare name.
    ASSERT_EQ(load(path), 0);
    EXPECT_EQ(log.text().find("Warning"), std::string::npos) << log.text();
    ASSERT_EQ(keymap.count, before.count);
    // Runs up to and including count, so the end marker is compared too.
    for (int i = 0; i <= keymap.count; i++) {
        EXPECT_EQ(keymap.table[i].sym, table[i].sym) << i;
        EXPECT_EQ(keymap.table[i].row, table[i].row) << i;
        EXPECT_EQ(keymap.table[i].column, table[i].column) << i;
        EXPECT_EQ(keymap.table[i].flags, table[i].flags) << i;
    }
    EXPECT_EQ(keymap.lshift_row, before.lshift_row);
    EXPECT_EQ(keymap.rshift_col, before.rshift_col);
    EXPECT_EQ(keymap.vshift, before.vshift);
    EXPECT_EQ(keymap.shiftl, before.shiftl);
    EXPECT_EQ(keymap.vcbm, before.vcbm);
    EXPECT_EQ(keymap.vctrl, before.vctrl);
    EXPECT_EQ(keymap.lcbm_row, before.lcbm_row);
    EXPECT_EQ(keymap.lctrl_col, before.lctrl_col);
    EXPECT_EQ(keymap.shiftlock_defined, 1);
    EXPECT_EQ(keymap.restore_1, before.restore_1);
    EXPECT_EQ(keymap.restore_2, before.restore_2);
    // On row -4 the column picks the key: 0 is this one and 1 the caps key. Their flags, 0x12 and
    // 3, must come back unchanged.
    EXPECT_EQ(keymap.key_4080, key("F9"));
    EXPECT_EQ(keymap.key_4080_flags, 0x12u);
    EXPECT_EQ(keymap.key_caps_flags, 3u);
    EXPECT_EQ(keymap.joy_keypad[7], key("KP_4"));
    EXPECT_NE(text.find("F11 -2 4\n"), std::string::npos);
    // The key set entry from the F11 line outlives the keymap, so it is taken out again here.
    keymap_joykey_set(2, 4, 0);
}

TEST_F(KeymapTest, DumpFailureLeavesAnExistingFileAlone)
{
    EXPECT_EQ(keyboard_keymap_dump(nullptr), -1);
    EXPECT_EQ(keyboard_keymap_dump((root + "/no/such/dir/x.okm").c_str()), -1);
    std::string path = root + "/keep.okm";
    okra_test::write_file(path, "old");
    // 0600 is narrower than what a newly made file usually gets, so a dump that lost the old
    // permissions would show in the check below.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(keyboard_keymap_dump(path.c_str()), 0);
    EXPECT_NE(okra_test::read_file(path), "old");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";

    // Through a link the link's target is written; a FIFO is never replaced.
    std::string link = root + "/link.okm";
    ASSERT_EQ(symlink("keep.okm", link.c_str()), 0);
    // The old text is put back, so the check after the second dump shows that writing through the
    // link reached this file.
    okra_test::write_file(path, "old");
    ASSERT_EQ(keyboard_keymap_dump(link.c_str()), 0);
    EXPECT_NE(okra_test::read_file(path), "old");
    // lstat looks at the link itself where stat would follow it. If the dump had replaced the link
    // with a plain file, this would show it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::string fifo = root + "/fifo.okm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(keyboard_keymap_dump(fifo.c_str()), -1);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(KeymapTest, DefaultFileNamesAndLayouts)
{
    auto name = [](int kind, int mapping) {
        // The caller owns the returned string, so it is copied and then released with lib_free.
        char *n = keyboard_keymap_file_name(kind, mapping, 0);
        std::string s(n);
        lib_free(n);
        return s;
    };
    EXPECT_EQ(name(0, 0), "gtk3_sym.okm");
    EXPECT_EQ(name(1, 0), "gtk3_pos.okm");
    EXPECT_EQ(name(1, 6), "gtk3_pos_de.okm");
    EXPECT_EQ(name(0, 12), "gtk3_sym_be.okm");
    // A layout number outside the list gives the name with no layout suffix, the same as layout 0.
    EXPECT_EQ(name(0, 99), "gtk3_sym.okm");
    EXPECT_EQ(keyboard_get_num_mappings(), 14);
    EXPECT_STREQ(keyboard_get_info_list()[13].name, "Turkish (tr)");
    // The list has one entry after the 14 layouts, with a null name, so it can be walked without
    // knowing the count.
    EXPECT_EQ(keyboard_get_info_list()[14].name, nullptr);
    EXPECT_EQ(keyboard_is_mapping_available(0), 0);
    EXPECT_EQ(keyboard_is_mapping_available(6), 0);
    EXPECT_EQ(keyboard_is_mapping_available(1), -1);
}

TEST_F(KeymapTest, LayoutChangeFindsTheLayoutsFileOrFallsBack)
{
    const char *file = nullptr;
    // The positional map is selected first, so the layout change looks for a positional file and
    // updates KeymapPosFile.
    ASSERT_EQ(resources_set_int("KeymapIndex", KBD_INDEX_POS), 0);
    ASSERT_EQ(resources_set_int("KeyboardMapping", 6), 0);
    ASSERT_EQ(resources_get_string("KeymapPosFile", &file), 0);
    EXPECT_STREQ(file, "gtk3_pos_de.okm");
    EXPECT_EQ(entry("y")->row, 1) << "German y sits where the 64 has Z";

    // No British maps: the American symbolic map is the last resort.
    ASSERT_EQ(resources_set_int("KeyboardMapping", 1), 0);
    int value = -1;
    resources_get_int("KeymapIndex", &value);
    EXPECT_EQ(value, KBD_INDEX_SYM);
    resources_get_int("KeyboardMapping", &value);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(resources_get_string("KeymapSymFile", &file), 0);
    EXPECT_STREQ(file, "gtk3_sym.okm");
    // An index of 4 is out of range and is refused.
    EXPECT_EQ(resources_set_int("KeymapIndex", 4), -1);
}

}  // namespace
