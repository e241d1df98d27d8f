// Autostart of the real program: `okra FILE` on disk images, T64, TAP,
// program files (generated disk image, filesystem device, RAM injection) and
// snapshots, checked on the exit screenshot and the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "storage/autostart/autostart_internal.h"
#include "support/test_support.h"
#include "tape_encoder.h"
#include "tape_machine.h"
#include "support/screen_text.h"

namespace {

std::vector<uint8_t> chargen()
{
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    return std::vector<uint8_t>(rom.begin(), rom.end());
}

struct Outcome {
    okra_test::RunResult result;
    std::vector<std::string> rows;
};

Outcome run(const std::vector<std::string> &extra, const char *cycles, bool random_delay = false)
{
    std::string shot = okra_test::make_temp_dir("asshot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "+drive8truedrive", "-directory", okra_test::testdata("roms"),
                                  random_delay ? "-autostart-delay-random" : "+autostart-delay-random",
                                  "-seed", "1", "-limitcycles", cycles, "-exitscreenshot", shot};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome r;
    r.result = okra_test::run_okra(args);
    okra_test::Picture picture;
    okra_test::ScreenText text;
    bool loaded = okra_test::load_png(shot, picture);
    if (loaded && okra_test::read_screen_text(picture, chargen(), text)) {
        r.rows = text.rows;
    }
    return r;
}

bool shows(const Outcome &r, const std::string &line)
{
    for (const std::string &row : r.rows) {
        if (row.compare(0, line.size(), line) == 0) {
            return true;
        }
    }
    return false;
}

// The lines appear in this order in the output.
void expect_in_order(const std::string &out, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &l : lines) {
        size_t found = out.find(l, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << out;
        at = found + l.size();
    }
}

std::string screen_dump(const Outcome &r)
{
    std::string s;
    for (const std::string &row : r.rows) {
        s += row + "\n";
    }
    return s;
}

TEST(Autostart, T64StartsItsFirstProgram)
{
    std::string dir = okra_test::make_temp_dir("ast64");
    okra_test::write_file(dir + "/two.t64",
                          tape_test::t64_file({{"FIRST", 0x0801, tape_test::basic_print("FROM T64")},
                                               {"SECOND", 0x0801, tape_test::basic_print("NOT THIS")}}));
    Outcome r = run({"-warp", dir + "/two.t64"}, "30000000");
    EXPECT_TRUE(shows(r, "FROM T64")) << screen_dump(r) << r.result.out;
    EXPECT_FALSE(shows(r, "NOT THIS"));
    expect_in_order(r.result.out, {"Resetting the machine to autostart '*'", "Loading file.",
                                   "Starting program.", "Done."});
}

// "IMAGE:NAME" loads the program of that name; "second$4g" looks for SECOND
// followed by $40.
TEST(Autostart, ImageAndProgramNameForm)
{
    const struct {
        const char *typed;
        const char *first, *second;
        const char *shown;
    } cases[] = {
        {"second", "FIRST", "SECOND", "SECOND"},
        {"second$4g", "SECOND", "SECOND@", "SECOND@"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string dir = okra_test::make_temp_dir("asname");
        okra_test::write_file(dir + "/two.t64",
                              tape_test::t64_file({{c.first, 0x0801, tape_test::basic_print("NOT THIS")},
                                                   {c.second, 0x0801, tape_test::basic_print("FROM SECOND")}}));
        Outcome r = run({"-warp", dir + "/two.t64:" + c.typed}, "40000000");
        EXPECT_TRUE(shows(r, "FROM SECOND")) << screen_dump(r) << r.result.out;
        EXPECT_NE(r.result.out.find(std::string("Resetting the machine to autostart '") + c.shown + "'"),
                  std::string::npos) << r.result.out;
    }
}

// The name after the colon: ASCII turned into PETSCII, then "$" escapes.
TEST(AutostartName, TypedNamesBecomePetsciiAndEscapesBytes)
{
    const struct {
        const char *typed;
        std::string name;
    } cases[] = {
        {"second", "SECOND"},
        {"Go", "\xc7O"},                   // an upper-case letter is a shifted one
        {"$41$42", "AB"},                  // two digits: that byte
        {"$4a", "J"},
        {"$4A", "J"},                      // the digits as typed, in either case
        {"$a0x", "\xa0X"},
        {"$4g", "@"},                      // a digit and another character: digit times 16
        {"$4$41", "@41"},                  // ... also when that character is a "$"
        {"a$4", "A$4"},                    // a digit at the end stays
        {"$", "$"},
        {"$ z", "$ Z"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(autostart_program_name_from_text(c.typed), c.name) << c.typed;
    }
}

TEST(Autostart, TapLoadsThroughTheKernalInWarp)
{
    std::string dir = okra_test::make_temp_dir("astap");
    tape_test::TapWriter w(1);
    w.cycles(200000);
    w.program("TAPED", 0x0801, tape_test::basic_print("FROM TAP"), 1, 3000, 2000);
    okra_test::write_file(dir + "/p.tap", w.file());
    Outcome r = run({"-warp", dir + "/p.tap"}, "60000000");
    EXPECT_TRUE(shows(r, "FROM TAP")) << screen_dump(r) << r.result.out;
    expect_in_order(r.result.out, {"Loading file.", "Starting program.", "Done."});
}

TEST(Autostart, ProgramFileByRamInjectionRunsOrOnlyLoads)
{
    std::string dir = okra_test::make_temp_dir("asprg");
    std::vector<uint8_t> body = tape_test::basic_print("INJECTED");
    std::string prg = std::string("\x01\x08", 2) + std::string(body.begin(), body.end());
    okra_test::write_file(dir + "/p.prg", prg);
    std::string p00 = std::string("C64File\0", 8) + std::string("P", 1) + std::string(16, '\0') + '\0' + prg;
    okra_test::write_file(dir + "/p.p00", p00);
    for (const char *file : {"/p.prg", "/p.p00"}) {
        // without -warp: the autostart switches warp on and off itself
        Outcome r = run({"-autostartprgmode", "1", dir + file}, "4000000");
        EXPECT_TRUE(shows(r, "INJECTED")) << file << "\n" << screen_dump(r) << r.result.out;
        expect_in_order(r.result.out, {"Resetting the machine to autostart '*'", "Turning Warp mode on.",
                                       "Injecting program data at $0801", "Turning Warp mode off.",
                                       "Starting program.", "Done."});
    }
    Outcome load = run({"-warp", "-autostartprgmode", "1", "-autoload", dir + "/p.prg"}, "8000000");
    EXPECT_FALSE(shows(load, "INJECTED"));
    expect_in_order(load.result.out, {"Program loaded.", "Done."});
}

TEST(Autostart, SnapshotRestoresTheMachine)
{
    std::string dir = okra_test::make_temp_dir("assnap");
    auto r0 = tape_machine::run(dir, {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                      "-warp", "-limitcycles", "100000000"},
                                {"@2500000 type \\x93PRINT\"IN SNAPSHOT\"\\r", "+500000 snap-write s.osf",
                                 "+1 exit"});
    ASSERT_EQ(r0.status, 0) << r0.log;
    Outcome r = run({"-warp", dir + "/s.osf"}, "8000000");
    EXPECT_TRUE(shows(r, "IN SNAPSHOT")) << screen_dump(r) << r.result.out;
    expect_in_order(r.result.out, {"Loading snapshot file", "Restoring snapshot."});
}

// Offset of a module's header in a snapshot file, or npos.
size_t module_at(const std::string &snap, const std::string &name)
{
    size_t off = snap.compare(37, 13, "OKRA Version\x1a") == 0 ? 58 : 37;
    while (off + 22 <= snap.size()) {
        std::string field = snap.substr(off, 16);
        uint32_t size = 0;
        memcpy(&size, snap.data() + off + 18, 4);
        if (field.substr(0, field.find('\0')) == name) {
            return off;
        }
        if (size < 22) {
            break;
        }
        off += size;
    }
    return std::string::npos;
}

TEST(Autostart, ARefusedSnapshotNamesItsReasonAndTheCycleLimitEndsAlike)
{
    std::string dir = okra_test::make_temp_dir("assnapbad");
    auto r0 = tape_machine::run(dir, {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                      "-warp", "-limitcycles", "100000000"},
                                {"@2500000 snap-write s.osf", "+1 exit"});
    ASSERT_EQ(r0.status, 0) << r0.log;
    std::string good = okra_test::read_file(dir + "/s.osf");
    size_t cpu = module_at(good, "MAINCPU"), cia = module_at(good, "CIA1");
    ASSERT_NE(cpu, std::string::npos);
    ASSERT_NE(cia, std::string::npos);
    std::string clock = good, newer = good;
    clock.replace(cpu + 22, 8, std::string(8, '\xff'));
    newer[cia + 17] = '\xff';
    okra_test::write_file(dir + "/clock.osf", clock);
    okra_test::write_file(dir + "/newer.osf", newer);
    const struct {
        const char *file;
        const char *reason;  // nullptr: loads
    } rows[] = {
        {"s.osf", nullptr},
        {"clock.osf", "Snapshot main clock 18446744073709551615 is out of range."},
        {"newer.osf", "module `CIA1' is too new for this program."},
    };
    for (const auto &row : rows) {
        std::string path = dir + "/" + row.file;
        Outcome r = run({"-warp", "-sounddev", "dummy", path}, "6000000");
        std::string out = r.result.out + r.result.err;
        // The cycle limit ends every run with the same status.
        EXPECT_EQ(r.result.status, 1) << row.file << "\n" << out;
        EXPECT_NE(out.find("Restoring snapshot."), std::string::npos) << row.file << "\n" << out;
        if (row.reason == nullptr) {
            EXPECT_EQ(out.find("not loaded"), std::string::npos) << out;
            continue;
        }
        EXPECT_NE(out.find(row.reason), std::string::npos) << row.file << "\n" << out;
        EXPECT_NE(out.find("Snapshot `" + path + "' not loaded; the machine is unchanged."), std::string::npos)
            << out;
        // What is shown is about the user's file: no backup, no temporary path.
        EXPECT_EQ(out.find("backup.osf"), std::string::npos) << row.file << "\n" << out;
        EXPECT_NE(out.find("in file '" + path + "'"), std::string::npos) << row.file << "\n" << out;
    }
}

// The tapecart plays its tape to the KERNAL, whose LOAD brings in the fast
// loader; the loader switches the tapecart to fastload and receives the
// program over the sense and write lines, then jumps to it.
TEST(Autostart, TapecartStreamsItsLoaderAndFastLoadsTheProgram)
{
    std::string code = okra_test::read_file(okra_test::fixture("storage", "tapecart_prog"));
    ASSERT_FALSE(code.empty());
    std::string flash = std::string("\x00\xc0", 2) + code;
    std::string h(216, '\0');
    memcpy(h.data(), "tapecartImage\r\n\x1a", 16);
    h[16] = 1;
    h[20] = (char)flash.size();  // data at flash offset 0
    h[22] = 0x00;
    h[23] = (char)0xc0;  // call address $C000
    memcpy(h.data() + 24, "TCTEST          ", 16);
    h[40] = 0;  // the built-in loader
    h[212] = (char)flash.size();
    std::string dir = okra_test::make_temp_dir("astcrt");
    okra_test::write_file(dir + "/t.tcrt", h + flash);
    // With the start delay of exactly 3 s the KERNAL joins the looping stream
    // where its read fails (as with the read errors in the machine tests);
    // the random delay, fixed by the seed, starts it elsewhere.
    // The tapecart logs its change of mode from log level 1 on.
    Outcome r = run({"-warp", "-tapecartloglevel", "1", dir + "/t.tcrt"}, "40000000", true);
    EXPECT_TRUE(shows(r, "TAPECART RAN")) << screen_dump(r) << r.result.out;
    EXPECT_NE(r.result.out.find("recognized as tapecart image."), std::string::npos);
    EXPECT_NE(r.result.out.find("entering fastload mode"), std::string::npos);
    // nothing changed the flash: the file stays as it was
    EXPECT_EQ(okra_test::read_file(dir + "/t.tcrt"), h + flash);
}

// A disk image with the acme program first and a BASIC program second.
std::string two_program_disk(const std::string &dir)
{
    std::vector<uint8_t> second = tape_test::basic_print("SECOND RAN");
    okra_test::write_file(dir + "/second.prg",
                          std::string("\x01\x08", 2) + std::string(second.begin(), second.end()));
    std::string image = dir + "/disk.d64";
    bool made = disk_fixture::run("cc1541 -q -n 'two' -i 'ab' -f prog -w '" +
                                  okra_test::fixture("storage", "prog") + "' -f second -w '" + dir +
                                  "/second.prg' '" + image + "'");
    return made ? image : "";
}

// The factory settings: no true drive, so the autostart switches the
// KERNAL traps on for the LOAD, and the end of the file on the bus starts
// the program.
TEST(Autostart, DiskImageLoadsAndRunsItsFirstOrNamedProgram)
{
    std::string dir = okra_test::make_temp_dir("asdisk");
    std::string image = two_program_disk(dir);
    ASSERT_FALSE(image.empty());
    struct Case {
        std::string arg, name, ran, not_ran;
    } cases[] = {
        {image, "*", "ACME PROGRAM RAN", "SECOND RAN"},
        {image + ":second", "SECOND", "SECOND RAN", "ACME PROGRAM RAN"},
    };
    for (const Case &c : cases) {
        Outcome r = run({c.arg}, "12000000", true);
        EXPECT_TRUE(shows(r, c.ran)) << c.arg << "\n" << screen_dump(r) << r.result.out;
        EXPECT_FALSE(shows(r, c.not_ran)) << c.arg;
        expect_in_order(r.result.out,
                        {"Attached file `" + image + "' as a disk image.", "mounted image is type: 1541, not changing drive.",
                         "Resetting the machine to autostart '" + c.name + "'", "Turning Warp mode on.",
                         "Loading program '" + c.name + "'", "Starting program.", "Turning virtual device traps off.",
                         "Turning Warp mode off.", "Done."});
    }
    Outcome load = run({"-autoload", image}, "12000000", true);
    EXPECT_FALSE(shows(load, "ACME PROGRAM RAN")) << screen_dump(load);
    expect_in_order(load.result.out, {"Loading program '*'", "Program loaded.", "Done."});
}

TEST(Autostart, ProgramFileThroughGeneratedDiskOrFilesystemDevice)
{
    std::string dir = okra_test::make_temp_dir("asprgdisk");
    std::string prog = okra_test::read_file(okra_test::fixture("storage", "prog"));
    ASSERT_FALSE(prog.empty());
    okra_test::write_file(dir + "/game.prg", prog);
    // the filesystem device gives a long host name its short form
    okra_test::write_file(dir + "/a-very-long-program-name.prg", prog);
    std::string p00 = std::string("C64File\0", 8) + "FROMP00" + std::string(10, '\0') + '\0' + prog;
    okra_test::write_file(dir + "/x.p00", p00);
    std::string generated = dir + "/cache/sub/auto.d64";
    struct Case {
        std::vector<std::string> args;
        std::string name, way;
    } cases[] = {
        // factory mode: the program written into a fresh disk image
        {{"-autostartprgdiskimage", generated, dir + "/game.prg"}, "GAME", "with autostart disk image."},
        {{"-autostartprgdiskimage", generated, dir + "/x.p00"}, "FROMP00", "with autostart disk image."},
        {{"-autostartprgmode", "0", dir + "/game.prg"}, "GAME.PRG", "with virtual FS on unit #8:0."},
        {{"-autostartprgmode", "0", dir + "/a-very-long-program-name.prg"}, "A-VERY-LONG-PR1/",
         "with virtual FS on unit #8:0."},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args, "12000000", true);
        EXPECT_TRUE(shows(r, "ACME PROGRAM RAN")) << c.args.back() << "\n" << screen_dump(r) << r.result.out;
        expect_in_order(r.result.out, {c.way, "Resetting the machine to autostart '" + c.name + "'",
                                       "Loading program '" + c.name + "'", "Starting program.", "Done."});
        if (c.way.find("disk image") != std::string::npos) {
            // the generated image holds the program under its name, as cc1541 reads it
            ASSERT_TRUE(disk_fixture::run("(cc1541 -v '" + generated + "' > '" + dir + "/list.txt')"));
            std::string list = okra_test::read_file(dir + "/list.txt");
            std::string lower = c.name;
            for (char &ch : lower) {
                ch = (char)tolower((unsigned char)ch);
            }
            EXPECT_NE(list.find("\"" + lower + "\""), std::string::npos) << list;
            EXPECT_NE(list.find("autostart"), std::string::npos) << list;
        }
    }
}

TEST(Autostart, TheFilesystemDeviceModeSaysWhenTheTrueDriveHoldsTheUnit)
{
    std::string dir = okra_test::make_temp_dir("asprgtde");
    okra_test::write_file(dir + "/game.prg", okra_test::read_file(okra_test::fixture("storage", "prog")));
    const char *message = "True drive emulation is still enabled.";
    const struct {
        std::vector<std::string> options;
        bool told;
    } rows[] = {
        {{"-drive8truedrive"}, true},                             // the factory true drive
        {{"-drive8truedrive", "-autostart-handle-tde"}, false},  // switched off for the load
        {{"-drive8truedrive", "-drive8type", "0"}, false},       // no drive on the unit
        {{}, false},                                             // true drive off
    };
    for (const auto &row : rows) {
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"-warp", "-sounddev", "dummy", "-autostartprgmode", "0", dir + "/game.prg"});
        Outcome r = run(args, "4000000");
        std::string out = r.result.out + r.result.err;
        EXPECT_NE(out.find("with virtual FS on unit #8:0."), std::string::npos) << out;
        EXPECT_EQ(out.find(message) != std::string::npos, row.told) << row.options.size() << "\n" << out;
    }
}

TEST(Autostart, ProgramFilesAreReadRawOrFromP00)
{
    std::string dir = okra_test::make_temp_dir("asread");
    std::string p00_header = std::string("C64File\0", 8) + std::string(18, '\0');
    struct Case {
        const char *what;
        std::string contents;
        int result;
        uint16_t load;
        size_t size;
    } cases[] = {
        {"raw", std::string("\x00\xc0\x01\x02\x03", 5), 0, 0xc000, 3},
        {"p00", p00_header + std::string("\x01\x08\xaa", 3), 0, 0x0801, 1},
        {"address only", std::string("\x00\x10", 2), 0, 0x1000, 0},
        {"one byte", std::string("\x01", 1), -1, 0, 0},
        {"p00 without address", p00_header, -1, 0, 0},
        {"past $FFFF", std::string("\xff\xff\x01\x02", 4), -1, 0, 0},
        {"up to $FFFF", std::string("\xfe\xff\x01\x02", 4), 0, 0xfffe, 2},
    };
    for (const Case &c : cases) {
        okra_test::write_file(dir + "/f", c.contents);
        uint16_t load = 0;
        std::vector<uint8_t> data;
        ASSERT_EQ(autostart_prg_read((dir + "/f").c_str(), &load, &data), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(load, c.load) << c.what;
            EXPECT_EQ(data.size(), c.size) << c.what;
        }
    }
}

// A cartridge's loader that runs from ROML (or its I/O pages) is part of the
// load: the disk autostart waits for it and types RUN.
TEST(Autostart, ACartridgeLoaderInRomlKeepsTheAutostartGoing)
{
    std::string dir = okra_test::make_temp_dir("ascart");
    std::vector<uint8_t> body = tape_test::basic_print("CARTLOADED");
    okra_test::write_file(dir + "/p.prg", std::string("\x01\x08", 2) + std::string(body.begin(), body.end()));
    Outcome r = run({"-warp", "-cart8", okra_test::fixture("storage", "romlloader"), dir + "/p.prg"}, "40000000");
    EXPECT_EQ(r.result.out.find("Left ROM for"), std::string::npos) << r.result.out;
    EXPECT_TRUE(shows(r, "CARTLOADED")) << screen_dump(r) << r.result.out;
    expect_in_order(r.result.out, {"Starting program.", "Done."});
}

// A program loaded with ",1" over the KERNAL's vectors starts itself: the
// first character BASIC prints after the LOAD jumps to $0801. The autostart
// waiting for "READY." sees the program counter leave ROM there and ends
// without typing RUN, switching off the warp it switched on: through the
// filesystem device and from a disk image on the true drive.
TEST(Autostart, AProgramThatStartsItselfBeforeReadyEndsTheAutostartWithoutRun)
{
    std::string dir = okra_test::make_temp_dir("asself");
    std::string prog = okra_test::read_file(okra_test::fixture("storage", "vectorstart"));
    ASSERT_FALSE(prog.empty());
    okra_test::write_file(dir + "/self.prg", prog);
    std::string d64 = dir + "/self.d64";
    ASSERT_TRUE(disk_fixture::run("cc1541 -q -n self -i sf -f self -w '" + dir + "/self.prg' '" + d64 + "'"));
    const struct {
        std::vector<std::string> args;
        const char *cycles;
    } rows[] = {
        {{"-autostartprgmode", "0", dir + "/self.prg"}, "6000000"},
        {{"-drive8truedrive", d64}, "12000000"},
    };
    for (const auto &row : rows) {
        Outcome r = run(row.args, row.cycles);
        const std::string &out = r.result.out;
        EXPECT_TRUE(shows(r, "STARTED ITSELF")) << row.args.back() << "\n" << screen_dump(r) << out;
        EXPECT_FALSE(shows(r, "RUN")) << row.args.back() << "\n" << screen_dump(r);
        expect_in_order(out, {"Turning Warp mode on.", "Loading", "Entered ROM at $", "Left ROM for $0801",
                              "aborting.", "Turning Warp mode off.", "Done."});
        EXPECT_EQ(out.find("Starting program."), std::string::npos) << out;
        EXPECT_EQ(out.find("Turned off."), std::string::npos) << out;
    }
}

// While events are recorded (as while they are played back) an autostart
// is refused before anything is looked at; without the recording the same
// request starts.
TEST(Autostart, RefusedWhileEventsAreRecorded)
{
    std::string dir = okra_test::make_temp_dir("asrec");
    std::vector<uint8_t> body = tape_test::basic_print("RECORDED");
    okra_test::write_file(dir + "/p.prg", std::string("\x01\x08", 2) + std::string(body.begin(), body.end()));
    std::vector<std::string> request{"-warp", "-eventsnapshotdir", dir, "-testmon", "3000000",
                                     "autostart \"" + dir + "/p.prg\""};
    std::vector<std::string> recording{"-testop", "1", "recstart"};
    recording.insert(recording.end(), request.begin(), request.end());
    Outcome refused = run(recording, "8000000");
    EXPECT_NE(refused.result.out.find("test switch: recstart at frame 1 gave 0"), std::string::npos)
        << refused.result.out;
    EXPECT_EQ(refused.result.out.find("Autodetecting image type"), std::string::npos) << refused.result.out;
    EXPECT_FALSE(shows(refused, "RECORDED")) << screen_dump(refused);
    Outcome started = run(request, "8000000");
    EXPECT_NE(started.result.out.find("Autodetecting image type"), std::string::npos) << started.result.out;
}

TEST(Autostart, OtherFilesAreNotValid)
{
    std::string dir = okra_test::make_temp_dir("asbad");
    okra_test::write_file(dir + "/x.bin", "x");
    for (const std::string &f : {dir + "/x.bin", dir + "/missing.prg"}) {
        Outcome r = run({"-warp", f}, "3000000");
        EXPECT_NE(r.result.err.find("`" + f + "' is not a valid file."), std::string::npos) << r.result.err;
    }
}

TEST(Autostart, ProbesOnTheWayLogNoErrorsAndARefusalNamesItsCause)
{
    std::string dir = okra_test::make_temp_dir("asprobe");
    std::string d64 = dir + "/whole.d64";
    ASSERT_EQ(std::system(("cc1541 -q -n 'probe' -i 'pr' '" + d64 + "' >/dev/null 2>&1").c_str()), 0);
    okra_test::write_file(dir + "/trunc.d64", okra_test::read_file(d64).substr(0, 100000));
    okra_test::write_file(dir + "/notes.txt", "some words of text\n");
    okra_test::write_file(dir + "/p.prg", std::string("\x01\x08\x0b\x08\x0a\x00\x99\x22\x48\x49\x22\0\0\0", 14));
    std::string cart(8192, '\xea');
    cart.replace(0, 9, "\x09\x80\x09\x80\xc3\xc2\xcd\x38\x30");
    okra_test::write_file(dir + "/raw.bin", cart);
    const char *noise[] = {"Filesystem Image Probe: Error", "Import GCR", "no CRT header found.",
                           "could not read CRT header.", "Tape: Error"};
    const struct {
        std::vector<std::string> args;
        std::string outcome;
    } rows[] = {
        {{dir + "/notes.txt"}, "recognized as program/p00 file."},
        {{dir + "/p.prg"}, "recognized as program/p00 file."},
        {{dir + "/raw.bin"}, "recognized as program/p00 file."},
        {{dir + "/trunc.d64"}, "is not a valid file. `" + dir + "/trunc.d64' has 100000 bytes, which is no size of a D64 image."},
        {{"-8", dir + "/trunc.d64"}, "Cannot attach disk image `" + dir + "/trunc.d64' to unit 8. `" + dir
                                         + "/trunc.d64' has 100000 bytes, which is no size of a D64 image."},
    };
    for (const auto &row : rows) {
        std::vector<std::string> args{"-warp", "-sounddev", "dummy"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        Outcome r = run(args, "2000000");
        std::string out = r.result.out + r.result.err;
        EXPECT_NE(out.find(row.outcome), std::string::npos) << row.args.back() << "\n" << out;
        for (const char *text : noise) {
            EXPECT_EQ(out.find(text), std::string::npos) << row.args.back() << ": " << text << "\n" << out;
        }
    }
}

}  // namespace

// A BASIC program whose first statement prints the jiffy clock and CIA 1's
// timer A: together they pin the cycle at which RUN started it.
std::vector<uint8_t> basic_clock_print()
{
    const std::string text = std::string("\x99TI;\xc2(56324);\xc2(56325)");
    const uint16_t next = uint16_t(0x0801 + 4 + text.size() + 1);
    std::string line = std::string(1, char(next & 0xff)) + char(next >> 8) + char(10) + char(0) + text;
    line += std::string(3, '\0');  // the line's end and the program's
    return std::vector<uint8_t>(line.begin(), line.end());
}

// The cycle at which RUN is typed and every line autostart logs stay as they
// were before its step learnt to skip the screen comparison while nothing it
// reads can answer, and to sleep until a store, the typed-text queue, the
// CPU's registers or the program counter change what it reads: a program
// file injected into RAM, a disk image on the true drive and on the virtual
// drive, and a tape through the Kernal. The left-ROM check tests the program
// counter before the instruction it runs at: it enters ROM in the Kernal's
// keyboard loop ($E5D4) while the typed LOAD waits, and after "LOADING" or
// "PRESS PLAY ON TAPE" just behind the store of their last character ($EA21).
TEST(Autostart, RunIsTypedOnTheSameCycleWithTheSameLog)
{
    std::string dir = okra_test::make_temp_dir("ascycle");
    std::vector<uint8_t> body = basic_clock_print();
    std::string prg = std::string("\x01\x08", 2) + std::string(body.begin(), body.end());
    okra_test::write_file(dir + "/clock.prg", prg);
    std::string d64 = dir + "/clock.d64";
    std::string make = "cc1541 -q -n clock -i ck -f clock -w '" + dir + "/clock.prg' '" + d64 + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    tape_test::TapWriter w(1);
    w.cycles(200000);
    w.program("CLOCK", 0x0801, body, 1, 3000, 2000);
    okra_test::write_file(dir + "/clock.tap", w.file());
    struct Case {
        std::vector<std::string> args;
        const char *cycles;
        std::string printed;  // the jiffy clock and timer A, low and high
        std::vector<std::string> log;  // DIR for the folder
    } cases[] = {
        {{"-autostartprgmode", "1", dir + "/clock.prg"}, "6000000", "56 249 55",
         {"Autodetecting image type of `DIR/clock.prg'.",
          "Loading PRG file `DIR/clock.prg' with direct RAM injection.",
          "Resetting the machine to autostart '*'",
          "Turning Warp mode on.",
          "`DIR/clock.prg' recognized as program/p00 file.",
          "Injecting program data at $0801 (size $001c)",
          "Ready",
          "Turning Warp mode off.",
          "Starting program."}},
        {{"-drive8truedrive", d64}, "60000000", "63 62 22",
         {"Autodetecting image type of `DIR/clock.d64'.",
          "Attached file `DIR/clock.d64' as a disk image.",
          "mounted image is type: 1541, not changing drive.",
          "Resetting drive 8",
          "Resetting the machine to autostart '*'",
          "Turning Warp mode on.",
          "`DIR/clock.d64' recognized as disk image.",
          "Loading program '*'",
          "Entered ROM at $e5d4",
          "Searching for ...",
          "Loading",
          "Entered ROM at $ea21",
          "Ready",
          "Turning Warp mode off.",
          "Starting program."}},
        {{d64}, "12000000", "60 147 58",
         {"Autodetecting image type of `DIR/clock.d64'.",
          "Attached file `DIR/clock.d64' as a disk image.",
          "mounted image is type: 1541, not changing drive.",
          "Resetting the machine to autostart '*'",
          "Turning Warp mode on.",
          "`DIR/clock.d64' recognized as disk image.",
          "Loading program '*'",
          "Entered ROM at $e5d4",
          "Searching for ...",
          "Loading",
          "Entered ROM at $ea21",
          "Starting program.",
          "Turning virtual device traps off.",
          "Turning Warp mode off."}},
        {{"-warp", dir + "/clock.tap"}, "60000000", "770 186 2",
         {"Autodetecting image type of `DIR/clock.tap'.",
          "Attached file `DIR/clock.tap' as a tape image on unit #1.",
          "Resetting the machine to autostart '*'",
          "`DIR/clock.tap' recognized as tape image.",
          "Loading file.",
          "Entered ROM at $ea21",
          "Starting program."}},
    };
    // every run ends with the device settings put back
    const std::vector<std::string> restored = {"Restoring FileSystemDevice8 to 1.",
                                               "Restoring FSDevice8ConvertP00 to 1.",
                                               "Restoring FSDeviceLongNames to 0.", "Done."};
    for (Case &c : cases) {
        c.log.insert(c.log.end(), restored.begin(), restored.end());
        Outcome r = run(c.args, c.cycles);
        std::string printed;
        for (size_t i = 0; i + 1 < r.rows.size(); ++i) {
            if (r.rows[i].compare(0, 3, "RUN") == 0) {
                std::istringstream words(r.rows[i + 1]);
                for (std::string w; words >> w;) {
                    printed += (printed.empty() ? "" : " ") + w;
                }
            }
        }
        EXPECT_EQ(printed, c.printed) << c.args.back() << "\n" << screen_dump(r);
        EXPECT_EQ(okra_test::log_channel_lines(r.result.out, "AUTOSTART", dir), c.log) << c.args.back();
    }
}
