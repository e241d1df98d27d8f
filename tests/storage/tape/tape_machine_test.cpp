// Tapes in the whole machine: T64s through the KERNAL tape traps, TAPs
// through the KERNAL's own loader and saver and the datasette, and a
// snapshot taken in the middle of a load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/tape/tap.h"
#include "support/test_support.h"
#include "tape_encoder.h"
#include "tape_machine.h"

namespace {

using tape_test::basic_print;

// The fixed options come first and the test's own follow. A run whose script never gets to its
// exit stops at the cycle limit with a nonzero status, so the tests check for status 0 before they
// look at any result.
std::vector<std::string> machine_args(const std::vector<std::string> &extra)
{
    std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-seed", "1", "-limitcycles", "200000000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Screen lines (without the '|' ends) that start with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string &screen, const std::string &prefix)
{
    std::vector<std::string> out;
    // A screen row is 40 characters and one end mark, so rows start at 0, 41, 82 and so on. A last
    // piece shorter than 40 is not looked at.
    for (size_t at = 0; at + 40 <= screen.size(); at += 41) {
        std::string line = screen.substr(at, 40);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            // Trailing blanks go. For an all-blank row the search gives npos, and npos + 1 wraps
            // to 0, which leaves an empty string.
            out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        }
    }
    return out;
}

// Built from the iterator range, so zero bytes inside a program are kept and the result compares
// directly with read_file's.
std::string bytes(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}

TEST(TapeMachine, ThreeLoadsFromATwoProgramT64GiveTheFirstTheSecondAndTheFirst)
{
    std::string dir = okra_test::make_temp_dir("t64load");
    // Both programs load to $0801, so each load overwrites the one before and memory has to be
    // dumped between them.
    okra_test::write_file(dir + "/two.t64", tape_test::t64_file({{"FIRST", 0x0801, basic_print("ONE")},
                                                                {"SECOND", 0x0801, basic_print("TWO")}}));
    // The dumps take 13 bytes, the whole program: link 2, line number 2, PRINT token 1, quoted
    // text 5, line end 1, program end 2.
    auto r = tape_machine::run(
        dir, machine_args({"-trapdevice1", "-1", dir + "/two.t64"}),
        {"@2500000 play", "+1 type LOAD\\r", "+15000000 ram m1 801 13", "+1 type LOAD\\r",
         "+15000000 ram m2 801 13", "+1 type LOAD\\r", "+15000000 ram m3 801 13", "+1 exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(okra_test::read_file(dir + "/m1"), bytes(basic_print("ONE")));
    EXPECT_EQ(okra_test::read_file(dir + "/m2"), bytes(basic_print("TWO")));
    EXPECT_EQ(okra_test::read_file(dir + "/m3"), bytes(basic_print("ONE")));
}

// The KERNAL's own loader reads the pulses the datasette plays; the tape
// traps are out while a TAP is attached (with them the header search would
// end at once with "end of tape"). A dropout in a block's first copy is
// mended from the repeat.
TEST(TapeMachine, KernalLoadsATapThroughTheDatasette)
{
    // The numbers go to TapWriter::block as the spot to spoil; -1 leaves that block whole.
    struct Case {
        const char *what;
        int bad_header, bad_data;
    } cases[] = {{"clean", -1, -1}, {"header dropout", 7, -1}, {"data dropout", -1, 5}};
    for (const Case &c : cases) {
        std::string dir = okra_test::make_temp_dir("tapload");
        std::vector<uint8_t> body = basic_print("FROM TAPE");
        tape_test::TapWriter w(1);
        w.bad_as_dropout(true);
        w.cycles(200000);
        // The end address in the header is exclusive, one past the program's last byte.
        w.block(tape_test::header_block(1, 0x0801, (uint16_t)(0x0801 + body.size()), "TAPED"), 3000,
                c.bad_header);
        w.cycles(100000);
        w.block(body, 2000, c.bad_data);
        w.cycles(100000);
        okra_test::write_file(dir + "/p.tap", w.file());
        // The clear-screen code ahead of LOAD wipes the start-up READY., so the wait for READY. is
        // met by the end of the load and RUN is not typed too early.
        auto r = tape_machine::run(dir, machine_args({"-trapdevice1", "-1", dir + "/p.tap"}),
                                   {"@2500000 type \\x93LOAD\\r", "?PRESS_PLAY play", "?READY. type RUN\\r",
                                    "+500000 ram mem 801 " + std::to_string(body.size()), "+1 exit"});
        std::string screen = tape_machine::screen(dir);
        ASSERT_EQ(r.status, 0) << c.what << r.log << screen;
        EXPECT_EQ(lines_starting(screen, "FOUND"), (std::vector<std::string>{"FOUND TAPED"})) << c.what << screen;
        EXPECT_EQ(lines_starting(screen, "FROM TAPE").size(), 1u) << c.what << screen;
        EXPECT_EQ(okra_test::read_file(dir + "/mem"), bytes(body)) << c.what;
    }
}

// The archive shrinks on disk after its directory was read (past what the
// stream had buffered): the load takes what is there and reports the short
// file.
TEST(TapeMachine, ATruncatedT64ProgramLoadsWhatIsThereWithStatus10)
{
    std::string dir = okra_test::make_temp_dir("t64cut");
    std::vector<uint8_t> body;
    for (int i = 0; i < 6000; ++i) {
        body.push_back((uint8_t)(i ^ 0x5a));
    }
    std::string t64 = tape_test::t64_file({{"CUT", 0x3000, body}});
    okra_test::write_file(dir + "/cut.t64", t64);
    // This counts the whole file. With 64 bytes of header and a 32-byte directory entry in front,
    // about 2904 program bytes remain, so the check below compares 2900.
    size_t keep = 3000;
    // The cut has to come after the attach and before LOAD. Secondary address 1 loads to the
    // file's own address, $3000, where the dump looks.
    auto r = tape_machine::run(dir, machine_args({"-trapdevice1", "-1", dir + "/cut.t64"}),
                               {"@2500000 play", "+1 truncate cut.t64 " + std::to_string(keep),
                                "+1 type \\x93LOAD\"\",1,1\\r", "+15000000 ram mem 3000 6000", "+1 exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.log.find("Unexpected end of tape: file may be truncated."), std::string::npos) << r.log;
    std::string mem = okra_test::read_file(dir + "/mem");
    EXPECT_EQ(mem.substr(0, 2900), std::string(body.begin(), body.begin() + 2900));
    EXPECT_NE(tape_machine::screen(dir).find("?LOAD  ERROR"), std::string::npos) << tape_machine::screen(dir);
}

TEST(TapeMachine, SaveOnABlankTapRecordsWhatTheDecoderAndTheLoaderRead)
{
    std::string dir = okra_test::make_temp_dir("tapsave");
    std::string tap = dir + "/blank.tap";
    ASSERT_EQ(tap_create(tap.c_str()), 0);
    // The program is 15 bytes, so a dump of 17 covers it. The tape is detached before exit, and
    // the file on disk is then read by the decoder.
    auto r = tape_machine::run(dir, machine_args({"-1", tap}),
                               {"@2500000 type \\x93NEW\\r", "+100000 type 10 PRINT\"SAVED\"\\r",
                                "+300000 type \\x93SAVE\"KEPT\"\\r", "?PRESS_RECORD record", "?READY. detach",
                                "+1 ram mem 801 17", "+1 exit"});
    ASSERT_EQ(r.status, 0) << r.log << tape_machine::screen(dir);
    std::string saved = okra_test::read_file(dir + "/mem");
    std::string program = bytes(basic_print("SAVED"));
    // The typed line must tokenise to exactly these bytes, since the checks on the recorded file
    // below compare with the same program.
    ASSERT_EQ(saved.substr(0, program.size()), program);

    int ro = 1;
    tap_t *t = tap_open(tap.c_str(), &ro);
    ASSERT_NE(t, nullptr);
    // Seeking makes the first file current; the record and the read below both refer to it.
    ASSERT_EQ(tap_seek_to_file(t, 0), 0) << t->size << r.log << tape_machine::screen(dir);
    tape_file_record_t *rec = tap_get_current_file_record(t);
    EXPECT_EQ(std::string((const char *)rec->name, 4), "KEPT");
    EXPECT_EQ(rec->start_addr, 0x0801);
    // Exclusive again: $0801 + 15 = $0810.
    EXPECT_EQ(rec->end_addr, 0x0801 + program.size());
    // Larger than the program, so the count returned by tap_read shows where the recorded file
    // really ends.
    std::vector<uint8_t> contents(200);
    int n = tap_read(t, contents.data(), contents.size());
    ASSERT_EQ(n, (int)program.size());
    EXPECT_EQ(std::string(contents.begin(), contents.begin() + n), program);
    tap_close(t);

    // A new directory keeps the first run's screen from passing for this one's.
    std::string again = okra_test::make_temp_dir("tapsave2");
    r = tape_machine::run(again, machine_args({"-1", tap}),
                          {"@2500000 type \\x93LOAD\\r", "?PRESS_PLAY play", "?READY. type RUN\\r",
                           "+500000 exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(lines_starting(tape_machine::screen(again), "SAVED").size(), 1u)
        << tape_machine::screen(again);
}

TEST(TapeMachine, SnapshotTakenMidLoadRestoresAndTheLoadEndsWithTheSameBytes)
{
    std::string dir = okra_test::make_temp_dir("tapsnap");
    std::vector<uint8_t> body;
    for (int i = 0; i < 300; ++i) {
        // The step of 7 is odd, so 256 values pass before one repeats: 3, 10, 17, and at i = 37
        // 262 wraps to 6. A lost or shifted byte shows.
        body.push_back((uint8_t)(i * 7 + 3));
    }
    tape_test::TapWriter w(1);
    w.cycles(200000);
    w.program("DATA", 0x2000, body, 3, 3000, 2000);
    okra_test::write_file(dir + "/d.tap", w.file());
    // The delay after LOADING puts the snapshot inside the data. This run then finishes its own
    // load, which shows that writing the snapshot did not disturb it.
    auto r = tape_machine::run(dir, machine_args({"-1", dir + "/d.tap"}),
                               {"@2500000 type \\x93LOAD\"DATA\",1,1\\r", "?PRESS_PLAY play",
                                "?LOADING +2000000", "+1 snap-write mid.osf", "?READY. ram mem 2000 300",
                                "+1 exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(okra_test::read_file(dir + "/mem"), bytes(body));

    okra_test::write_file(dir + "/d.tap", "");  // the snapshot carries its own copy
    // The directory must be the same one, as it holds mid.osf. No tape is attached here, and the
    // restored screen was cleared before LOAD, so READY. marks the end of the resumed load.
    r = tape_machine::run(dir, machine_args({}),
                          {"@2500000 snap-read mid.osf", "?READY. ram mem2 2000 300", "+1 exit"});
    ASSERT_EQ(r.status, 0) << r.log;
    // The dump has its own name, so the first run's file cannot stand in for it.
    EXPECT_EQ(okra_test::read_file(dir + "/mem2"), bytes(body));
}

}  // namespace
