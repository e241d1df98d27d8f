// The command language, memory commands, checkpoints and conditions on a
// flat-RAM monitor.
#include <algorithm>
#include <cstring>

#include "framework/core/lib.h"
#include "monitor_fixture.h"
#include "ports/joyport/joyport.h"
#include "storage/tape/tape.h"
#include "support/test_support.h"

// Feeds command lines to the monitor through the fixture's run() and compares the printed text,
// the error code and the contents of ram, regs and iface. Settings made by one line, such as the
// radix, the default device and the checkpoint numbers, are still there for the next run() of the
// same test, so the order of lines matters. Checkpoint hits are simulated by calling
// monitor_checkpoint_check directly, with stdout captured around calls that print. Command files
// are started with "pb" and then driven step by step until playback is no longer active. The
// tapeoffs test differs: it starts the real program and searches its output.
TEST_F(FlatMonitor, SyntaxErrorsPrintTheLineAndACaretUnderTheToken)
{
    struct Case {
        const char *line;
        int code;
        const char *message;
        // Column in the line, counted from 0; the two blanks of indentation are added when the
        // expected text is built. In "m 1000 zz" the first z is at 7. A value equal to the line's
        // length, such as 5 for "m1000", puts the caret just behind the text.
        size_t caret;
    } cases[] = {
        {"m 1000 zz", 6, "Unexpected token:", 7},
        {"frobnicate", 1, "Wrong syntax:", 10},
        {"m1000", 1, "Wrong syntax:", 5},
        {"pb nofile", 9, "Expecting a filename:", 3},
        {"m 12345", 10, "Address too large:", 2},
        {"command 1 2", 12, "Expecting a string.", 10},
        {"bk 1000 if a ==", 8, "Conditional operation missing an operand:", 15},
        {"p (1 + 2", 7, "')' expected:", 8},
        {"en x", 5, "Checkpoint number expected:", 3},
        {"r zz=1", 1, "Wrong syntax:", 2},
        {"r q=1", 16, "Invalid register.", 2},
        {"r rl=1", 16, "Invalid register.", 2},
        {"m .nolabel", 13, "Found an undefined label.", 2},
    };
    for (const Case &c : cases) {
        int code = 0;
        std::string out = run(c.line, &code);
        EXPECT_EQ(code, c.code) << c.line;
        std::string expected = std::string("ERROR -- ") + c.message + "\n  " + c.line + "\n" +
                               std::string(c.caret, ' ') + "  ^\n";
        // The tail of the output is compared, so text printed before the error does not matter.
        // The size check keeps the unsigned subtraction from wrapping when the output is shorter
        // than expected; the whole output is then compared and the mismatch is shown.
        EXPECT_EQ(out.substr(out.size() >= expected.size() ? out.size() - expected.size() : 0), expected)
            << c.line;
    }
}

TEST_F(FlatMonitor, CommandsBeforeAnErrorOnTheLineKeepTheirEffect)
{
    int code = 0;
    // The third command fails with code 6. The two writes before it have already been done and
    // stay, while the fourth is dropped with the rest of the line.
    run("> 1000 11 ; > 1001 22 ; m 1000 zz ; > 1002 33", &code);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(ram[0x1000], 0x11);
    EXPECT_EQ(ram[0x1001], 0x22);
    EXPECT_EQ(ram[0x1002], 0x00);
    // Here the semicolon comes first, so what follows is a comment and the write inside it does
    // not happen; between commands, as above, it separates them.
    EXPECT_EQ(run("; a comment > 1003 44"), "");
    EXPECT_EQ(ram[0x1003], 0x00);
}

TEST_F(FlatMonitor, NumbersFollowTheRadixRules)
{
    // With radix "o" the digits decide: 017 has a leading zero and reads as octal 15, 101 reads as
    // binary 5, and 17 stays decimal 17. 0189 gives 1, the value of the octal digits before the 8.
    // Hexadecimal letters are understood in the decimal radix too, so ff is 255 there.
    struct Case {
        const char *radix;
        const char *text;
        int value;
    } cases[] = {
        {"h", "10", 0x10}, {"h", "$ff", 0xff}, {"h", "d", 0xd}, {"d", "10", 10}, {"d", "ff", 0xff},
        {"o", "17", 17}, {"o", "017", 15}, {"o", "101", 5}, {"o", "0189", 1}, {"b", "101", 5},
        {"d", "%101", 5}, {"d", "&17", 15}, {"h", "+10", 10},
        // "+" and digits is a decimal number only where an operand starts;
        // after an operand it is the operator, with blanks or without.
        {"h", "5+3", 8}, {"h", "5 + 3", 8}, {"h", "5 +3", 8}, {"h", "5+ 3", 8}, {"h", "5+10", 0x15},
        {"h", "1+2+3", 6}, {"h", "2*3+4", 10}, {"h", "(1+2)*3", 9}, {"h", "5-3+1", 3}, {"h", "+10+1", 11},
        {"d", "5+10", 15}, {"h", "5+$10", 0x15},
    };
    for (const Case &c : cases) {
        // The radix outlasts the line that sets it, so each case sets its own instead of
        // inheriting the one before.
        run(std::string("rad ") + c.radix);
        // "p" answers in decimal whatever the input radix is: "p 5+10" under "rad h" adds 5 and 16
        // and prints 21.
        EXPECT_EQ(run(std::string("p ") + c.text), "\t" + std::to_string(c.value) + "\n")
            << c.radix << " " << c.text;
    }
}

TEST_F(FlatMonitor, CompactRangeOnlyInTheHexadecimalRadix)
{
    for (int i = 0; i < 0x20; ++i) {
        ram[0x1000 + i] = static_cast<uint8_t>(i);
    }
    // Eight hexadecimal digits without a blank are split into two addresses, here $1000 and $1010.
    // The end is inclusive, which is why the second row holds the single byte 10.
    std::string out = run("m 10001010");
    EXPECT_NE(out.find(">C:1000  00 01 02 03  04 05 06 07"), std::string::npos) << out;
    EXPECT_NE(out.find(">C:1010  10"), std::string::npos) << out;
    run("rad d");
    int code = 0;
    // In the decimal radix the same form is one number, ten million and more, which does not fit
    // an address and gives code 10.
    out = run("m 10002000", &code);
    EXPECT_EQ(code, 10) << out;
}

TEST_F(FlatMonitor, MemoryCommands)
{
    // The end address belongs to the range, so five bytes are filled and the two-byte pattern is
    // cut off in its third round: 1 2 1 2 1. The byte at $2005 must stay 0.
    run("f 2000 2004 1 2");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x2000]), 5), std::string("\1\2\1\2\1"));
    EXPECT_EQ(ram[0x2005], 0);

    for (int i = 0; i < 0x100; ++i) {
        ram[0x1000 + i] = static_cast<uint8_t>(i);
    }
    // The target starts one byte above the source. A plain upward copy would read back bytes it
    // had just written and spread the first 00 over the whole range, so this passes only if the
    // overlap is handled.
    run("t 1000 10ff 1001");
    bool shifted = true;
    for (int i = 0; i < 0x100; ++i) {
        shifted &= ram[0x1001 + i] == static_cast<uint8_t>(i);
    }
    EXPECT_TRUE(shifted) << "overlapping move smeared its source";

    // A range compared with itself has no differences and prints nothing.
    EXPECT_EQ(run("c 1001 1010 1001"), "");
    // After the move $1001 to $1003 hold 00 01 02. Setting 01 at $3000 and 55 at $3002, with 00
    // between them, makes all three pairs differ, so each one is listed.
    ram[0x3000] = 0x01;
    ram[0x3002] = 0x55;
    EXPECT_EQ(run("c 1001 1003 3000"), "$1001 $3000: 00 01\n$1002 $3001: 01 00\n$1003 $3002: 02 55\n");

    // Bytes, a string and a word may be mixed. The first six bytes fill $4000 to $4005, "AB" goes
    // to $4006 and $4007, and 1234 is stored low byte first at $4008 and $4009.
    run("> 4000 a9 01 8d a9 07 8d \"AB\" 1234");
    EXPECT_EQ(ram[0x4006], 'A');
    EXPECT_EQ(ram[0x4008], 0x34);
    EXPECT_EQ(ram[0x4009], 0x12);
    // xx matches any byte, so a9 01 8d at $4000 and a9 07 8d at $4003 are both found.
    EXPECT_EQ(run("h 4000 4008 a9 xx 8d"), "4000\n4003\n");
    // Two bytes cannot hold a pattern of three, and such a range is refused instead of being
    // reported as no match.
    EXPECT_EQ(run("h 4000 4001 a9 xx 8d"), "Invalid range.\n");
    EXPECT_EQ(run("h 4000 400f \"AB\""), "4006\n");
}

TEST_F(FlatMonitor, MemoryDisplayFormsAndContinuation)
{
    ram[0x1000] = 0x41;
    ram[0x1001] = 0xff;
    // The row is padded so that the character column stays in place: 14 missing bytes of three
    // columns each, plus 3 for the gaps between the four groups.
    EXPECT_EQ(run("m 1000 1001"), ">C:1000  41 ff " + std::string(14 * 3 + 3, ' ') + "  A.\n");
    // The decimal form has eight bytes to a row at four columns each. Six are missing, and one
    // column is for the gap between the two groups.
    EXPECT_EQ(run("m D 1000 1001"), ">C:1000   65 255 " + std::string(6 * 4 + 1, ' ') + "  A.\n");
    // A lone lower-case d is the number $D.
    EXPECT_EQ(run("m d 1000 1001").rfind("ERROR -- Unexpected token:", 0), 0u);
    // Character data is shown in whole groups of eight lines.
    EXPECT_EQ(run("mc 1000 1001").rfind(">C:1000 .#.....# 41\n>C:1001 ######## ff\n>C:1002 ........ 00\n", 0), 0u);
    // A second m continues after the first; nine lines of 16 by default.
    run("m 2000 200f");
    // Nine rows from $2010 end with the one at $2090, so $2080 has to appear as well.
    std::string out = run("m");
    EXPECT_EQ(out.rfind(">C:2010", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
    EXPECT_NE(out.find(">C:2080"), std::string::npos) << out;
    EXPECT_NE(run("m 8:1000 1000").find("True drive emulation not supported for this machine.\n"), std::string::npos);
}

TEST_F(FlatMonitor, CheckpointNumberingListingAndIgnore)
{
    EXPECT_EQ(run("bk"), "No breakpoints are set\n");
    EXPECT_EQ(run("bk 1000"), "BREAK: 1  C:$1000  (Stop on exec)\n");
    EXPECT_EQ(run("w 2000 2010"), "WATCH: 2  C:$2000-$2010  (Stop on load store)\n");
    EXPECT_EQ(run("tr exec 3000"), "TRACE: 3  C:$3000  (Trace exec)\n");
    // Deleting one checkpoint does not free its number: the next one becomes 4, not 2.
    run("del 2");
    // The operations decide the kind of checkpoint, not the command: "bk" with load and store
    // makes a WATCH.
    EXPECT_EQ(run("bk load store 4000"), "WATCH: 4  C:$4000  (Stop on load store)\n");
    EXPECT_EQ(run("del 9"), "#9 not a valid checkpoint\n");
    EXPECT_EQ(run("dis 1"), "");
    EXPECT_EQ(run("bk"), "BREAK: 1  C:$1000  (Stop on exec) disabled\n"
                         "TRACE: 3  C:$3000  (Trace exec)\n"
                         "WATCH: 4  C:$4000  (Stop on load store)\n");
    EXPECT_EQ(run("del"), "Deleting all checkpoints\n");
    // Once the list is empty, numbering starts at 1 again. The range runs over the top of memory,
    // so $ffff and $0005 lie inside it and $0100 outside.
    EXPECT_EQ(run("bk fff0 0010"), "BREAK: 1  C:$fff0-$0010  (Stop on exec)\n");
    EXPECT_TRUE(monitor_checkpoint_check(1, 0xffff, 0, 4));
    EXPECT_TRUE(monitor_checkpoint_check(1, 0x0005, 0, 4));
    EXPECT_FALSE(monitor_checkpoint_check(1, 0x0100, 0, 4));

    // "ignore" without a count skips the next hit only.
    EXPECT_EQ(run("ignore 1"), "Will ignore the next 1 hits of checkpoint #1\n");
    // A hit that stops also prints, and the capture keeps that text out of the test's own output.
    // The first call uses up the ignored hit, the next two stop.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(monitor_checkpoint_check(1, 0xfff0, 0, 4));
    EXPECT_TRUE(monitor_checkpoint_check(1, 0xfff0, 0, 4));
    EXPECT_TRUE(monitor_checkpoint_check(1, 0xfff0, 0, 4));
    testing::internal::GetCapturedStdout();
}

TEST_F(FlatMonitor, ConditionsGroupLeftToRightAndGuardTheIgnoreCount)
{
    regs.a = 1;
    regs.x = 2;
    EXPECT_EQ(run("bk 1000 if a == 1 && x == 2"),
              "BREAK: 1  C:$1000  (Stop on exec)\nSetting checkpoint 1 condition to: A == $01 && X == $02\n");
    // ((A == 1) && X) == 2 is false here.
    testing::internal::CaptureStdout();
    // Worked through from the left: A == 1 gives 1, 1 && 2 gives 1, and 1 == 2 gives 0, so there
    // is no stop although both comparisons hold when read separately. The parentheses in the next
    // condition give the intended grouping.
    EXPECT_FALSE(monitor_checkpoint_check(1, 0x1000, 0, 4));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("cond 1 if (a == 1) && (x == 2)"),
              "Setting checkpoint 1 condition to: ( A == $01 ) && ( X == $02 )\n");
    // The condition is looked at before the count. With X at 3 the first check leaves the count at
    // 2, the next two checks use it up, and the fourth stops.
    run("ignore 1 2");
    testing::internal::CaptureStdout();
    regs.x = 3;
    EXPECT_FALSE(monitor_checkpoint_check(1, 0x1000, 0, 4));  // condition false: count kept
    regs.x = 2;
    EXPECT_FALSE(monitor_checkpoint_check(1, 0x1000, 0, 4));
    EXPECT_FALSE(monitor_checkpoint_check(1, 0x1000, 0, 4));
    EXPECT_TRUE(monitor_checkpoint_check(1, 0x1000, 0, 4));
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 tests for a prefix. The output has to begin with the hit
    // that stopped, which also shows that the three checks before it printed nothing.
    EXPECT_EQ(out.rfind("#1 (Stop on  exec 1000) \n.C:1000  00          BRK", 0), 0u) << out;

    regs.a = 0;
    EXPECT_EQ(mon_evaluate_conditional(nullptr), 0);
    // With A at 0 this divides 0 by 0. In a condition the quotient is 0, whereas "p 8 / 0" prints
    // 1 in the table of miscellaneous commands, so the two evaluators must not be assumed to
    // agree.
    run("cond 1 if a / a == 0");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(monitor_checkpoint_check(1, 0x1000, 0, 4));  // x/0 gives 0, 0 == 0
    testing::internal::GetCapturedStdout();
}

TEST_F(FlatMonitor, TemporaryPointGoesAfterItsHitAndCommandsRun)
{
    EXPECT_EQ(run("un 1000"), "UNTIL: 1  C:$1000  (Stop on exec)\n");
    testing::internal::CaptureStdout();
    // The hit itself removes the temporary point. The list is then empty, and the following "bk
    // 2000" gets number 1 again.
    EXPECT_TRUE(monitor_checkpoint_check(1, 0x1000, 0, 4));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("bk"), "No breakpoints are set\n");
    EXPECT_EQ(run("bk 2000"), "BREAK: 1  C:$2000  (Stop on exec)\n");
    EXPECT_EQ(run("command 1 \"> 3000 42\""), "Setting checkpoint 1 command to: > 3000 42\n");
    testing::internal::CaptureStdout();
    // The attached command runs inside the check, so the write to $3000 is done when the call
    // returns. The result of the check is of no interest here.
    monitor_checkpoint_check(1, 0x2000, 0, 4);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Executing: > 3000 42\n"), std::string::npos);
    EXPECT_EQ(ram[0x3000], 0x42);
}

TEST_F(FlatMonitor, RegistersAssignAndPrint)
{
    // Values without a prefix follow the default hexadecimal radix, so c000 and ff need no dollar
    // sign. Several assignments may share one line, separated by commas.
    run("r a=1, x=$20, pc=c000, fl=ff");
    EXPECT_EQ(regs.a, 1);
    EXPECT_EQ(regs.x, 0x20);
    EXPECT_EQ(regs.pc, 0xc000u);
    EXPECT_EQ(cpu6502.register_get(1, e_FLAGS), 0xffu);
    run("r fl=0");
    EXPECT_EQ(cpu6502.register_get(1, e_FLAGS), 0x00u);
    // The 00 and 01 columns of the register line are read from these two memory bytes.
    ram[0] = 0x2f;
    ram[1] = 0x37;
    // The flags were set to 0 and read back as 0, yet the line shows 00100000: bit 5 is displayed
    // as set without being stored.
    EXPECT_EQ(run("r"), "  ADDR A  X  Y  SP 00 01 NV-BDIZC  STOPWATCH\n"
                        ".;c000 01 20 00 00 2f 37 00100000          0\n");
    EXPECT_EQ(run("r c: a=1").rfind("ERROR -- Wrong syntax:", 0), 0u);
}

TEST_F(FlatMonitor, CommandFilesNestAndRefuseRunawayDepth)
{
    std::string dir = okra_test::make_temp_dir("moncmdnest");
    std::string inner = dir + "/mon_inner.txt", outer = dir + "/mon_outer.txt", self = dir + "/mon_self.txt";
    FILE *f = fopen(inner.c_str(), "w");
    fputs("> 1001 02\n> 1002 03", f);  // the last line has no line end
    fclose(f);
    f = fopen(outer.c_str(), "w");
    // The nested file runs between the first and the third line of this one. The bad third line
    // reports its error and leaves $1003 at 0, and the fourth still runs, so one mistake does not
    // end the playback.
    fprintf(f, "> 1000 01\npb \"%s\"\n> 1003 zz\n> 1004 05\n", inner.c_str());
    fclose(f);
    run("pb \"" + outer + "\"");
    testing::internal::CaptureStdout();
    // "pb" starts the playback and the steps carry it out, so the memory is checked after the loop
    // has ended.
    while (monitor_playback_active()) {
        monitor_playback_step();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The length is given because the expected bytes contain a zero, at which a plain C string
    // would end.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&ram[0x1000]), 5), std::string("\1\2\3\0\5", 5));
    EXPECT_NE(out.find("ERROR -- Wrong syntax:\n  > 1003 zz\n"), std::string::npos);

    f = fopen(self.c_str(), "w");
    // Each level opens the file again before reaching its second line. The nesting ends when a
    // further open is refused with "Cannot open", after which the write to $2000 can run.
    fprintf(f, "pb \"%s\"\n> 2000 ee\n", self.c_str());
    fclose(f);
    run("pb \"" + self + "\"");
    testing::internal::CaptureStdout();
    while (monitor_playback_active()) {
        monitor_playback_step();
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot open '" + self + "'.\n"), std::string::npos);
    EXPECT_EQ(ram[0x2000], 0xee);
}

// A command-file line is run whole or not at all: one longer than the reader
// holds is refused with a message (no piece of it runs) and the file goes on.
TEST_F(FlatMonitor, CommandFileLinesLongerThanTheReaderHoldsAreRefusedWhole)
{
    std::string file = okra_test::make_temp_dir("moncmd") + "/cmds";
    struct Case {
        size_t length;  // of the line "> 3000 aa ;" and "> 3001 bb" with blanks between
        // The line end does not count towards the length: 1023 characters followed by either "\n"
        // or "\r\n" still run, and one character more is refused.
        const char *end;
        bool runs;
    } cases[] = {
        {1023, "\n", true}, {1023, "\r\n", true}, {1024, "\n", false}, {5050, "\n", false}, {5050, "", false},
    };
    for (const Case &c : cases) {
        ram[0x3000] = 0;
        ram[0x3001] = 0;
        std::string line = "> 3000 aa ;";
        // Blanks fill the line to its exact length, and the second command then replaces the last
        // nine characters. A reader that cut the line in pieces would lose or split that command.
        line.resize(c.length, ' ');
        // A piece cut off the line's end would run as a command of its own.
        line.replace(c.length - 9, 9, "> 3001 bb");
        // A line without its end is the file's last.
        std::string other = "> 3002 cc\n";
        okra_test::write_file(file, *c.end != '\0' ? line + c.end + other : other + line);
        ram[0x3002] = 0;
        run("pb \"" + file + "\"");
        testing::internal::CaptureStdout();
        while (monitor_playback_active()) {
            monitor_playback_step();
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ram[0x3000], c.runs ? 0xaa : 0x00) << c.length << " " << c.end;
        EXPECT_EQ(ram[0x3001], c.runs ? 0xbb : 0x00) << c.length;
        EXPECT_EQ(ram[0x3002], 0xcc) << c.length;
        std::string refusal = std::string("Line ") + (*c.end != '\0' ? "1" : "2") + " of '" + file + "' is longer than 1023 characters: skipped.\n";
        EXPECT_EQ(out.find(refusal) != std::string::npos, !c.runs) << c.length << "\n" << out;
    }
}

TEST_F(FlatMonitor, AddressRangesAcrossTheTop)
{
    MON_ADDR s = 0xfff0, e = 0x000f;
    // The range wraps: $fff0 to $ffff are 16 bytes and $0000 to $000f another 16, together 32. The
    // start comes back through the pointer with a 1 above its 16 address bits, as $1fff0.
    EXPECT_EQ(mon_evaluate_address_range(&s, &e, true, 0), 32);
    EXPECT_EQ(s, 0x1fff0u);
    s = BAD_ADDR;
    e = BAD_ADDR;
    // With neither end given there is no length to return, and the result is -1.
    EXPECT_EQ(mon_evaluate_address_range(&s, &e, true, 0), -1);
}

TEST_F(FlatMonitor, MiscellaneousCommandTexts)
{
    // The rows run in order and build on each other. "rad d", "sfx toggle" and "dummy on" show in
    // the query after them, "rad h" restores the radix for the later numbers, and "dev" returns to
    // the computer after "dev 8:", without which the second "bt" would be refused like the first.
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"~ $1234", "+4660\n$1234\n0011064\n%00010010 00110100\n"},
        {"~ 200", "+512\n$0200\n0001000\n%0010 00000000\n"},
        {"~ $c8", "+200\n$c8\n0310\n%11001000\n"},
        {"p 2 + 3 * 4", "\t14\n"},
        {"p 8 / 0", "\t1\n"},
        {"rad", "Default radix is Hexadecimal\n"},
        {"rad d", ""},
        {"rad", "Default radix is Decimal\n"},
        {"rad h", ""},
        {"sfx", "I/O side effects are disabled\n"},
        {"sfx toggle", ""},
        {"sfx", "I/O side effects are enabled\n"},
        {"dummy", "Checkpoints will not trigger on dummy accesses.\n"},
        {"dummy on", ""},
        {"dummy", "Checkpoints will trigger on dummy accesses.\n"},
        {"dummy off", ""},
        {"maincpu_trace on", "Not compiled with CPU tracing.\n"},
        {"sw", "Stopwatch:          0\n"},
        {"dev 8:", "Setting default device to `Disk8'\n"},
        {"dev", "Setting default device to `Computer'\n"},
        {"cpu 65816", "Unknown CPU type `65816'\nThis device (Computer) supports the following CPU types: 6502\n"},
        {"bank", "Banks not available in this memspace\n"},
        {"resget \"NoSuchSetting\"", "Unknown resource \"NoSuchSetting\".\n"},
        {"ressave \"/nonexistent/folder/okrarc\"", "Writing configuration file `/nonexistent/folder/okrarc'.\nFailed.\n"},
        {"resload \"/nonexistent/folder/okrarc\"", "Failed.\n"},
        {"stop", "No file is currently being recorded.\n"},
        {"jpdb 2 5", "Illegal port.\n"},
        {"jpdb 1 100", "Illegal value.\n"},
        {"updb 300", "Illegal value.\n"},
        {"tapectrl 7", "Unknown command.\n"},
        {"tapeoffs", "No tape attached.\n"},
        {"dev 8:", "Setting default device to `Disk8'\n"},
        {"bt", "Sorry, backtrace is only implemented for computer memspace.\n"},
        {"dev", "Setting default device to `Computer'\n"},
        {"bt", "             PC        .C:0000   00          BRK\n"},
        {"attach \"x\" +32", "Unsupported.\n"},
        {"export", "Unsupported.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line), c.out) << c.line;
    }
}

TEST_F(FlatMonitor, JpdbSetsTheSimulatedJoystickLines)
{
    // $3f has six bits set, and the lowest five are kept, giving $1f. Setting port 0 afterwards
    // must leave port 1 as it was.
    EXPECT_EQ(run("jpdb 1 3f"), "");
    EXPECT_EQ(joyport_io_sim_get_in_lines(1), 0x1f);  // five lines
    EXPECT_EQ(run("jpdb 0 5"), "");
    EXPECT_EQ(joyport_io_sim_get_in_lines(0), 5);
    EXPECT_EQ(joyport_io_sim_get_in_lines(1), 0x1f);
}

// "tapeoffs" in the real program, with a TAP on datasette 1.
TEST(MonitorTape, TapeoffsShowsAndSetsTheTapPosition)
{
    std::string dir = okra_test::make_temp_dir("montap");
    std::string tap = dir + "/t.tap";
    ASSERT_EQ(tape_image_create(tap.c_str(), TAPE_TYPE_TAP), 0);
    // Under the hexadecimal default 100 is 256 and 40 is 64. The last command, with 0-1, reports
    // the position instead of setting it, so 64 must still be there.
    okra_test::write_file(dir + "/cmds", "tapeoffs 100\ntapeoffs\ntapeoffs , 40\ntapeoffs 0-1\nq\n");
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-1", tap, "-moncommands", dir + "/cmds"});
    // Numbers are hexadecimal by default.
    const char *lines[] = {"Setting tape to offset: 256\n", "Current tape offset is: 256\n",
                           "Setting tape to offset: 64\n", "Current tape offset is: 64\n"};
    size_t at = 0;
    for (const char *l : lines) {
        // Each search starts where the last text was found, so the four answers must come in this
        // order. After a miss the position is npos, and the later searches fail too.
        at = r.out.find(l, at);
        EXPECT_NE(at, std::string::npos) << l << r.out;
    }
}

TEST_F(FlatMonitor, HelpFindsCommandsExactlyOrByPrefix)
{
    std::string mem = run("help m");
    EXPECT_EQ(mem.rfind("\nSyntax: mem [<data_type>] [<address_opt_range>]\nAbbreviation: m\n", 0), 0u) << mem;
    // A full name matches in either case, but a prefix has to be in lower case: "me" lists several
    // commands while "ME" finds none.
    EXPECT_EQ(run("help MEM"), mem);
    EXPECT_EQ(run("help ME"), "\nNo help available for 'ME'. Use \"help\" to get the full list.\n");
    std::string me = run("help me");
    for (const char *name : {"mem (m)", "memchar (mc)", "memmapsave (mmsave)", "memsprite (ms)"}) {
        EXPECT_NE(me.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(me.find("move"), std::string::npos);
    EXPECT_NE(me.find("\nUse \"help <command>\" for details.\n"), std::string::npos);
    std::string all = run("help");
    EXPECT_EQ(all.rfind("Available commands are:\n\n", 0), 0u);
    EXPECT_NE(all.find("\nMonitor state commands:\n"), std::string::npos);
    EXPECT_EQ(run("help q"), "\nSyntax: quit \nAbbreviation: q\nExit the emulator immediately.\n");

    // Every command of the table is a word the command language knows.
    const char *name, *abbrev;
    int file;
    for (int i = 0; monitor_command_get(i, &name, &abbrev, &file); ++i) {
        // Those that need the whole machine are run by the program tests.
        static const char *const machine_commands[] = {"quit", "exit", "screen", "i", "ii", "reset", "keybuf",
                                                       "warp", "dump", "undump", "screenshot", "cartfreeze"};
        bool skip = *name == '\0';
        for (const char *m : machine_commands) {
            skip |= !strcmp(name, m);
        }
        if (skip) {
            continue;
        }
        std::string out = run(name);
        EXPECT_EQ(out.find("ERROR -- Wrong syntax:\n  " + std::string(name) + "\n  ^"), std::string::npos)
            << name;
        // Both values outlive run(), and a command from the table may have changed them. They are
        // reset so that each name starts from the same state.
        asm_mode = false;
        exit_mon = 0;
    }
}

// The terminal shows the printable ASCII range as it stands, so that no
// byte breaks the line or vanishes; the rest takes the character set's look.
TEST_F(FlatMonitor, TerminalShowsEachByteAsOneCharacter)
{
    const struct {
        uint8_t byte;
        char shown;
    } cases[] = {
        {0x41, 'A'}, {0x61, 'a'}, {0x20, ' '}, {0x7e, '~'}, {0x00, '@'}, {0x0d, '.'}, {0x0a, '.'},
        {0x09, '.'}, {0x01, 'a'}, {0x1a, 'z'}, {0xc1, 'A'}, {0xa0, ' '}, {0x7f, '.'}, {0xff, '.'},
    };
    for (const auto &c : cases) {
        ram[0x1000] = c.byte;
        std::string out = run("m 1000 1000");
        // The row ends in two blanks, the character column and a line end. With one byte shown,
        // that column is a single character.
        EXPECT_EQ(out.substr(out.size() - 4), std::string("  ") + c.shown + "\n") << int(c.byte);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << int(c.byte);
    }
}

TEST_F(FlatMonitor, BufferingConsoleGetsTheTextAtTheFlush)
{
    console_t buffering = {80, 25, 0, 1};
    console_log = &buffering;
    // Nothing is printed yet: the buffering console collects the text of both commands until the
    // flush, which then delivers them in order.
    EXPECT_EQ(run("p 7 ; p 8"), "");
    testing::internal::CaptureStdout();
    monitor_console_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t7\n\t8\n");
    // Text of another character set flushes what was collected first.
    ram[0x1000] = 0x41;
    std::string out = run("m 1000 1000");
    EXPECT_EQ(out.rfind(">C:1000  41 ", 0), 0u) << out;
    // The row's character column has come out, but the line end behind it has been collected anew.
    // The next flush delivers just that newline.
    EXPECT_EQ(out.substr(out.size() - 3), "  A");
    testing::internal::CaptureStdout();
    monitor_console_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

TEST_F(FlatMonitor, DeeplyNestedParenthesesAreRefused)
{
    int code = 0;
    run("p " + std::string(600, '(') + "1" + std::string(600, ')'), &code);
    EXPECT_EQ(code, 1);
    // The parentheses are also left open here. Code 1 instead of 7, the code for a missing ")",
    // shows that the depth stopped the parser.
    run("bk 1000 if " + std::string(600, '(') + "a", &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(run("p ((((1 + 2))))"), "\t3\n");
}

namespace {
// Runs in parallel with bank_numbers: the same index gives a bank's name and number. The names end
// with a null pointer and the numbers with -1, so a bank has to be added to both at the same
// place.
const char *bank_names[] = {"cpu", "ram", "ram00", "ram01", "ram02", "io", nullptr};
const int bank_numbers[] = {0, 1, 10, 11, 12, 2, -1};

// Searches the names for an exact match and returns the number at the same index: "io" is at index
// 5 and gives 2. An unknown name gives -1, which the monitor reports as an unknown bank.
int bank_from_name(const char *name)
{
    for (int i = 0; bank_names[i]; ++i) {
        if (!strcmp(name, bank_names[i])) {
            return bank_numbers[i];
        }
    }
    return -1;
}
}  // namespace

TEST_F(FlatMonitor, BankListingGroupsIndexedBanks)
{
    iface.mem_bank_list = [] { return bank_names; };
    iface.mem_bank_list_nos = [] { return bank_numbers; };
    iface.mem_bank_from_name = bank_from_name;
    // Banks 10 to 12 get the indexes 0 to 2, and the others have none, shown by -1. Together with
    // the flags this lets the listing fold the three banks into one entry, ram00-02.
    iface.mem_bank_index_from_bank = [](int bank) { return bank >= 10 ? bank - 10 : -1; };
    iface.mem_bank_flags_from_bank = [](int bank) {
        return bank == 10 ? 3 : bank == 11 ? 1 : bank == 12 ? 5 : 0;
    };
    EXPECT_EQ(run("bank"), "Available banks (some may be equivalent to others):\n"
                           "*cpu \tram \tram00-02 \tio \t\n");
    EXPECT_EQ(run("bank ram01"), "");
    EXPECT_EQ(iface.current_bank, 11);
    EXPECT_EQ(iface.current_bank_index, 1);
    // The star marks the current bank. When that is one of a group, the star stands at the group
    // and the index follows in parentheses.
    EXPECT_EQ(run("bank"), "Available banks (some may be equivalent to others):\n"
                           "cpu \tram \t*ram00-02(01) \tio \t\n");
    EXPECT_EQ(run("bank nosuch"), "Unknown bank name `nosuch'\n");
    iface.current_bank = 0;
    EXPECT_EQ(run("bk 1000 if @io:$d020 == 1"),
              "BREAK: 1  C:$1000  (Stop on exec)\nSetting checkpoint 1 condition to: @io:$d020 == $01\n");
}

// Every help text is written for the user, and the examples of the
// condition help are lines the command language takes as they stand.
TEST_F(FlatMonitor, HelpTextsAreWrittenOutAndTheirExamplesRun)
{
    const char *name, *abbrev;
    int file;
    for (int i = 0; monitor_command_get(i, &name, &abbrev, &file); ++i) {
        if (*name == '\0') {
            continue;
        }
        std::string help = run(std::string("help ") + name);
        for (const char *note : {"Long text", "long text", "Explains ", "One line per sub-command"}) {
            EXPECT_EQ(help.find(note), std::string::npos) << help;
        }
    }

    iface.mem_bank_list = [] { return bank_names; };
    iface.mem_bank_from_name = bank_from_name;
    // The examples set conditions, so a checkpoint has to exist before they are run.
    run("bk 1000");
    std::string help = run("help cond");
    size_t at = help.find("\nExamples:\n");
    ASSERT_NE(at, std::string::npos) << help;
    // 11 is the length of the heading with its two line ends, so the text starts at the first
    // example.
    std::string examples = help.substr(at + 11);
    int count = 0;
    for (size_t from = 0, end; (end = examples.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = examples.substr(from, end - from);
        std::string out = run(line);
        EXPECT_NE(out.find("condition to: "), std::string::npos) << line << "\n" << out;
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << line << "\n" << out;
        ++count;
    }
    // The count also guards the loop: with no example found it would run zero times and check
    // nothing.
    EXPECT_EQ(count, 3) << examples;
}

TEST_F(FlatMonitor, RegisterHelpersByIdAndName)
{
    regs.a = 0x42;
    ram[1] = 0x37;
    run("r fl=0");
    EXPECT_EQ(monitor_register_get_by_id(1, e_A), 0x42);
    EXPECT_EQ(monitor_register_get_by_name(1, "A"), 0x42);
    EXPECT_EQ(monitor_register_get_by_name(1, "a"), -1);  // names compare exactly
    EXPECT_EQ(monitor_register_get_by_id(1, 55), -1);     // memory-mapped entries are no registers
    EXPECT_EQ(monitor_register_get_by_id(1, 7), -1);
    EXPECT_TRUE(monitor_register_valid(1, e_Rasterline));
    EXPECT_TRUE(monitor_register_name_valid(1, "NV-BDIZC"));
    // The list ends with an entry whose name is null. The caller owns it and gives it back with
    // lib_free.
    monitor_register_info_t *list = mon_register_list_get(1);
    int seen = 0;
    for (monitor_register_info_t *r = list; r->name; ++r) {
        if (!strcmp(r->name, "NV-BDIZC")) {
            // With the flags at 0 the two views differ: this entry has bit 5 set, as in the
            // register line, while FL gives the plain 0.
            EXPECT_EQ(r->val, 0x20u);
            ++seen;
        } else if (!strcmp(r->name, "FL")) {
            EXPECT_EQ(r->val, 0x00u);
            ++seen;
        } else if (!strcmp(r->name, "01")) {
            EXPECT_EQ(r->val, 0x37u);
            ++seen;
        }
    }
    lib_free(list);
    EXPECT_EQ(seen, 3);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(monitor_unit_has_interface(8));
    EXPECT_FALSE(monitor_unit_has_interface(12));
    // Both units are refused, but the message is expected once for the two calls together.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "True drive emulation not supported for this machine.\n");
    EXPECT_EQ(monitor_register_get_by_id(2, e_A), -1);
}
