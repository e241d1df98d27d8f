// The whole machine, started through the program's entry points in a child
// process: boot with the original and the free ROM sets, ROM failures, the
// cycle limit, models, and machine snapshots.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

using c64machine::run_child;

namespace {

std::string roms(void)
{
    return okra_test::testdata("roms");
}

std::string open_rom(const std::string &name)
{
    return okra_test::testdata("open-roms/" + name);
}

std::vector<std::string> base_args(const std::vector<std::string> &extra)
{
    std::vector<std::string> args = {"-console", "-default", "-seed", "1234", "-directory", roms()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::string screen_line(const std::string &screen, int row)
{
    return screen.substr((size_t)row * 41, 40);
}

TEST(C64Machine, BootsToTheBasicPromptWithTheOriginalRoms)
{
    std::string dir = okra_test::make_temp_dir("boot");
    auto r = run_child("boot", dir, base_args({"-limitcycles", "3000000"}));
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_NE(r.log.find("cycle limit reached."), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Kernal rev #3 ($03) Sum: 50954 ($C70A) SHA1: "
                         "1d503e56df85a62fee696e7618dc5b4e781df1bb."),
              std::string::npos)
        << r.log;

    std::string screen = c64machine::read_screen(dir);
    ASSERT_EQ(screen.size(), 25u * 41u) << r.log;
    EXPECT_EQ(screen_line(screen, 1), "    **** COMMODORE 64 BASIC V2 ****     ") << screen;
    EXPECT_EQ(screen_line(screen, 3), " 64K RAM SYSTEM  38911 BASIC BYTES FREE ") << screen;
    EXPECT_EQ(screen_line(screen, 5).substr(0, 6), "READY.") << screen;
    // The cursor blinks in reverse video on the line below; either phase is a space.
    EXPECT_EQ(screen_line(screen, 6), std::string(40, ' ')) << screen;
}

TEST(C64Machine, BootsTheFreeRomSetAndReportsItsKernalAsUnknown)
{
    std::string dir = okra_test::make_temp_dir("openroms");
    auto r = run_child("boot", dir,
                       base_args({"-kernal", open_rom("kernal_generic.rom"), "-basic",
                                  open_rom("basic_generic.rom"), "-chargen",
                                  open_rom("chargen_openroms.rom"), "-limitcycles", "3000000"}));
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_NE(r.log.find("Unknown Kernal image.  ID: "), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Kernal rev #"), std::string::npos) << r.log;
    std::string screen = c64machine::read_screen(dir);
    EXPECT_NE(screen.find("READY."), std::string::npos) << screen;
}

struct RomFailureCase {
    const char *label;
    std::vector<std::string> extra;
    const char *message;
};

TEST(C64Machine, AMissingOrShortRomEndsStartUp)
{
    std::string dir = okra_test::make_temp_dir("romfail");
    std::string short_rom = dir + "/short.bin";
    okra_test::write_file(short_rom, std::string(4000, '\x55'));
    const RomFailureCase cases[] = {
        {"missing kernal", {"-kernal", "no-such-kernal.bin"},
         "Couldn't load kernal ROM `no-such-kernal.bin'."},
        {"short kernal", {"-kernal", short_rom}, "Couldn't load kernal ROM `"},
        {"missing basic", {"-basic", "no-such-basic.bin"},
         "Couldn't load basic ROM `no-such-basic.bin'."},
        {"short chargen", {"-chargen", dir + "/none.bin"}, "Couldn't load character ROM `"},
    };
    for (const RomFailureCase &c : cases) {
        SCOPED_TRACE(c.label);
        auto r = run_child("boot", dir, base_args(c.extra));
        EXPECT_EQ(r.status, 255) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Machine initialization failed."), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Main CPU: starting"), std::string::npos) << r.log;
    }
}

TEST(C64Machine, AMissingRomIsNamedWithTheSearchPath)
{
    std::string dir = okra_test::make_temp_dir("romguide");
    auto r = run_child("boot", dir, base_args({"-kernal", "no-such-kernal.bin"}));
    EXPECT_NE(r.log.find("ROM file `no-such-kernal.bin' not found; searched `" + roms()),
              std::string::npos)
        << r.log;
}

std::vector<std::pair<std::string, std::string>> read_settings(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string text = okra_test::read_file(dir + "/settings");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        size_t eq = line.find('=');
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        pos = end + 1;
    }
    return out;
}

struct ModelCase {
    const char *option;
    const char *video;
    const char *mains;
    const char *cia;
    const char *board;
    const char *iec_reset;
    const char *chargen;
    const char *kernal_rev;
};

// Every row's settings, applied with "-model" at start-up.  KERNAL revisions
// whose ROM files are not in the test set cannot be loaded: the option still
// sets everything else.
TEST(C64Machine, ModelOptionSetsEveryModelSetting)
{
    const ModelCase cases[] = {
        {"c64", "1", "50", "0", "0", "1", "chargen-901225-01.bin", "3"},
        {"c64c", "1", "50", "1", "0", "0", "chargen-901225-01.bin", "3"},
        {"ntsc", "2", "60", "0", "0", "1", "chargen-901225-01.bin", "3"},
        {"c64cntsc", "2", "60", "1", "0", "0", "chargen-901225-01.bin", "3"},
        {"drean", "4", "50", "0", "0", "1", "chargen-901225-01.bin", "3"},
        {"max", "2", "60", "0", "1", "1", "chargen-901225-01.bin", "-2"},
    };
    for (const ModelCase &c : cases) {
        SCOPED_TRACE(c.option);
        std::string dir = okra_test::make_temp_dir("model");
        okra_test::write_file(dir + "/names",
                              "MachineVideoStandard\nMachinePowerFrequency\nCIA1Model\nCIA2Model\n"
                              "BoardType\nIECReset\nChargenName\nKernalRev\n");
        auto r = run_child("settings", dir, base_args({"-model", c.option}));
        ASSERT_EQ(r.status, 0) << r.log;
        auto s = read_settings(dir);
        ASSERT_EQ(s.size(), 8u);
        EXPECT_EQ(s[0].second, c.video);
        EXPECT_EQ(s[1].second, c.mains);
        EXPECT_EQ(s[2].second, c.cia);
        EXPECT_EQ(s[3].second, c.cia);
        EXPECT_EQ(s[4].second, c.board);
        EXPECT_EQ(s[5].second, c.iec_reset);
        EXPECT_EQ(s[6].second, c.chargen);
        EXPECT_EQ(s[7].second, c.kernal_rev);
    }
}

TEST(C64Machine, ModelNamesAreLowerCase)
{
    std::string dir = okra_test::make_temp_dir("modelcase");
    okra_test::write_file(dir + "/names", "MachineVideoStandard\n");
    auto r = run_child("settings", dir, base_args({"-model", "Drean"}));
    EXPECT_NE(r.status, 0) << r.log;
}

struct TimingCase {
    const char *option;
    const char *cycles_per_second;
    const char *cycles_per_frame;
    const char *timing;  // cycles per line, lines, frames per second, mains
};

TEST(C64Machine, TimingFollowsTheVideoStandard)
{
    const TimingCase cases[] = {
        {"-pal", "985248", "19656", "63 312 50.124542124542124 50"},
        {"-ntsc", "1022730", "17095", "65 263 59.826264989763089 50"},
        {"-ntscold", "1022730", "16768", "64 262 60.992962786259547 50"},
        {"-paln", "1023440", "20280", "65 312 50.465483234714 50"},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(c.option);
        std::string dir = okra_test::make_temp_dir("timing");
        okra_test::write_file(dir + "/names",
                              "@cycles_per_second\n@cycles_per_frame\n@timing\n");
        auto r = run_child("settings", dir, base_args({c.option}));
        ASSERT_EQ(r.status, 0) << r.log;
        auto s = read_settings(dir);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].second, c.cycles_per_second);
        EXPECT_EQ(s[1].second, c.cycles_per_frame);
        EXPECT_EQ(s[2].second, c.timing);
    }
}

TEST(C64Machine, MachineQuestions)
{
    std::string dir = okra_test::make_temp_dir("questions");
    okra_test::write_file(dir + "/set", "MachinePowerFrequency=55\n");
    okra_test::write_file(dir + "/names", "MachinePowerFrequency\n@line_cycle\n@addr_in_ram\n");
    auto r = run_child("settings", dir, base_args({}));
    ASSERT_EQ(r.status, 0) << r.log;
    auto s = read_settings(dir);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].second, "50");  // 55 Hz is refused
    EXPECT_EQ(s[1].second, "5 7 -1");
    // $0080 (KERNAL work area), $0072, $9000, $A000 (BASIC), $C000, $E000 (KERNAL)
    EXPECT_EQ(s[2].second, "011010");
}

// The reading process may run with another seed than the writing one: up to
// the snapshot its random sequence then differs (CPU port fading, TOD tick
// jitter), and the snapshot must bring all of that back.
void expect_same_state_after_restore(const std::string &interval,
                                     const std::vector<std::string> &reader_extra = {})
{
    std::string dir = okra_test::make_temp_dir("snap");
    okra_test::write_file(dir + "/interval", interval);
    auto a = run_child("snap-write", dir, base_args({}));
    ASSERT_EQ(a.status, 0) << a.log;
    auto b = run_child("snap-read", dir, base_args(reader_extra));
    ASSERT_EQ(b.status, 0) << b.log;

    std::string s = okra_test::read_file(dir + "/s.osf");
    ASSERT_EQ(s.substr(0, 18), "OKRA Snapshot File");
    for (const char *module : {"MAINCPU", "C64MEM", "CIA1", "CIA2", "GLUE"}) {
        EXPECT_NE(s.find(module), std::string::npos) << module;
    }
    EXPECT_EQ(s.find("C64ROM"), std::string::npos);
    std::string end = okra_test::read_file(dir + "/end.osf");
    std::string end2 = okra_test::read_file(dir + "/end2.osf");
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.size(), end2.size());
    EXPECT_TRUE(end == end2) << "RAM, registers or chip state differ after the restore";
    EXPECT_FALSE(end == s);
}

// Within one CIA1 timer period the restored machine matches the run that
// never stopped in every byte of every module.
TEST(C64Machine, SnapshotResumesExactlyWhereTheRunWas)
{
    expect_same_state_after_restore("10000");
}

// A million cycles on: the KERNAL's timer interrupts, the TOD ticks and the
// CPU port's fading all go on exactly as in the run that never stopped, also
// when the reading process had another random sequence before the restore.
TEST(C64Machine, SnapshotResumesExactlyAfterAMillionCycles)
{
    {
        SCOPED_TRACE("same seed");
        expect_same_state_after_restore("1000000");
    }
    {
        SCOPED_TRACE("reader with another seed");
        expect_same_state_after_restore("1000000", {"-seed", "987654321"});
    }
}

// Nothing of the host's speed reaches the machine: in warp, a run whose host
// clock never moves (the pacing never has time to show a frame) and one whose
// clock runs a second ahead at every look (it shows every frame it may)
// write the same snapshots as a run on the real clock, byte for byte, the
// VIC-II's picture of a screen that scrolls all the time included.
TEST(C64Machine, ARunInWarpIsTheSameOnAHostOfAnySpeed)
{
    std::vector<std::string> args = base_args({"-keybuf", "10 print \"host\";:goto 10\\nrun\\n"});
    std::string snapshots[3];
    const char *hosts[3] = {"", "frozen", "racing"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(*hosts[i] ? hosts[i] : "real clock");
        std::string dir = okra_test::make_temp_dir("hostspeed");
        okra_test::write_file(dir + "/interval", "400000");
        if (*hosts[i]) {
            okra_test::write_file(dir + "/host", hosts[i]);
        }
        auto r = run_child("snap-write", dir, args);
        ASSERT_EQ(r.status, 0) << r.log;
        snapshots[i] = okra_test::read_file(dir + "/s.osf") + okra_test::read_file(dir + "/end.osf");
        ASSERT_GT(snapshots[i].size(), 200000u);
    }
    EXPECT_TRUE(snapshots[1] == snapshots[0]) << "a host clock that never moves";
    EXPECT_TRUE(snapshots[2] == snapshots[0]) << "a host clock that races";
}

// Snapshots written before the random generator's module existed are read
// as before: the generator just goes on from where it is.
TEST(C64Machine, ASnapshotWithoutTheRandomModuleIsRead)
{
    std::string dir = okra_test::make_temp_dir("snaprandom");
    okra_test::write_file(dir + "/interval", "1000");
    auto a = run_child("snap-write", dir, base_args({}));
    ASSERT_EQ(a.status, 0) << a.log;
    std::string s = okra_test::read_file(dir + "/s.osf");
    const size_t random = s.rfind("RANDOM");
    ASSERT_NE(random, std::string::npos);
    ASSERT_EQ(s.size(), random + 22 + 8) << "the module is the last one";
    okra_test::write_file(dir + "/s.osf", s.substr(0, random));
    auto b = run_child("snap-read", dir, base_args({}));
    EXPECT_EQ(b.status, 0) << b.log;
    EXPECT_FALSE(okra_test::read_file(dir + "/end2.osf").empty());
}

// Offsets in a snapshot written by this program.
size_t module_offset(const std::string &file, const std::string &name)
{
    return file.find(name);
}

TEST(C64Machine, ABadSnapshotIsRefusedAndTheMachineRunsOn)
{
    std::string dir = okra_test::make_temp_dir("snapbad");
    auto a = run_child("snap-write", dir, base_args({}));
    ASSERT_EQ(a.status, 0) << a.log;
    std::string good = okra_test::read_file(dir + "/s.osf");
    size_t mem = module_offset(good, "C64MEM");
    ASSERT_NE(mem, std::string::npos);

    std::string newer = good;
    newer[mem + 17] = 2;  // module version 0.2
    std::string other_version = good;
    other_version[other_version.find("OKRA Snapshot File") + 20] = 1;  // file version 2.1

    struct Case {
        const char *label;
        std::string contents;
    };
    const Case cases[] = {
        {"truncated", good.substr(0, mem + 30000)},
        {"newer module", newer},
        {"file version 2.1", other_version},
        {"not a snapshot", std::string(200, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        okra_test::write_file(dir + "/bad.osf", c.contents);
        auto r = run_child("snap-bad", dir, base_args({}));
        ASSERT_EQ(r.status, 0) << r.log;
        std::string result = okra_test::read_file(dir + "/result");
        EXPECT_EQ(result.substr(0, 3), "-1 ") << result;
        EXPECT_NE(result, "-1 0");
        std::string before = okra_test::read_file(dir + "/before.osf");
        std::string after = okra_test::read_file(dir + "/after.osf");
        EXPECT_TRUE(before == after) << "the running machine was changed";
    }
}

}  // namespace

namespace {


// Snapshots that once loaded wrongly or hung the loader, made like the
// reproducers of the shared test data: each is refused with its error and
// the running machine goes on unchanged.
TEST(C64Machine, DamagedMachineSnapshotsAreRefusedWithTheirErrors)
{
    std::string dir = okra_test::make_temp_dir("snaprobust");
    auto a = run_child("snap-write", dir, base_args({}));
    ASSERT_EQ(a.status, 0) << a.log;
    const std::string good = okra_test::read_file(dir + "/s.osf");
    const size_t cpu = good.find("MAINCPU");
    const size_t cia1 = good.find("CIA1");
    const size_t kbd = good.find("KEYBOARD");
    ASSERT_NE(kbd, std::string::npos);

    std::string clock_ffff = good;
    clock_ffff.replace(cpu + 22, 8, std::string(8, '\xff'));
    std::string clock_far = good;  // beyond what a machine can have run
    clock_far[cpu + 22 + 7] = 0x01;
    std::string kbd_size0 = good;
    kbd_size0.replace(kbd + 18, 4, std::string(4, '\0'));
    std::string cia_minor = good;
    cia_minor[cia1 + 17] = (char)255;

    // The shared reproducer itself, as the fuzzer found it.
    std::string repro;
    gzFile gz = gzopen(okra_test::testdata("robustness/snap-clock-ffff.osf.gz").c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    char buf[4096];
    for (int n; (n = gzread(gz, buf, sizeof buf)) > 0;) {
        repro.append(buf, (size_t)n);
    }
    gzclose(gz);

    struct Case {
        const char *label;
        std::string contents;
        int error;
    };
    const Case cases[] = {
        {"clock all ones", clock_ffff, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"clock out of reach", clock_far, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"shared reproducer", repro, SNAPSHOT_MODULE_INCOMPATIBLE},
        {"keyboard module of size 0", kbd_size0, SNAPSHOT_MODULE_HEADER_READ_ERROR},
        {"cut at the keyboard module", good.substr(0, kbd), SNAPSHOT_MODULE_NOT_FOUND_ERROR},
        {"CIA minor version 255", cia_minor, SNAPSHOT_MODULE_HIGHER_VERSION},
        {"trailing bytes", good + "xx", SNAPSHOT_MODULE_HEADER_READ_ERROR},
    };
    // The children keep their temporary files in a directory of this test.
    std::filesystem::create_directory(dir + "/tmp");
    const char *old_tmp = getenv("TMPDIR");
    const std::string saved_tmp = old_tmp != nullptr ? old_tmp : "";
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        okra_test::write_file(dir + "/bad.osf", c.contents);
        auto r = run_child("snap-bad", dir, base_args({}));
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(okra_test::read_file(dir + "/result"), "-1 " + std::to_string(c.error));
        std::string before = okra_test::read_file(dir + "/before.osf");
        std::string after = okra_test::read_file(dir + "/after.osf");
        EXPECT_TRUE(before == after) << "the running machine was changed";
    }
    if (old_tmp != nullptr) {
        setenv("TMPDIR", saved_tmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // The backup of the running machine is gone, also after a failed load
    // (each child test program keeps its own scratch root there).
    for (const auto &e : std::filesystem::directory_iterator(dir + "/tmp")) {
        if (e.path().filename().string().rfind("okra-test.", 0) != 0) {
            ADD_FAILURE() << "left behind: " << e.path();
        }
    }
}

}  // namespace
namespace {

// The program itself: the cycle limit and a missing ROM end the run with
// their statuses.
TEST(C64Machine, TheProgramEndsAtTheCycleLimitOrOnAMissingRom)
{
    auto run = okra_test::run_okra(base_args({"-warp", "-limitcycles", "3000000"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("cycle limit reached."), std::string::npos);
    EXPECT_NE(run.out.find("Kernal rev #3"), std::string::npos) << run.out;

    auto missing = okra_test::run_okra(base_args({"-kernal", "no-such-kernal.bin"}));
    EXPECT_EQ(missing.status, 255) << missing.out << missing.err;
    std::string all = missing.out + missing.err;
    EXPECT_NE(all.find("Couldn't load kernal ROM `no-such-kernal.bin'."), std::string::npos) << all;
    EXPECT_NE(all.find("Machine initialization failed."), std::string::npos) << all;
}

}  // namespace

namespace {

// A memory module of version 0.0 has no fading fields: it is read with bits
// 6 and 7 of the port not fading, and everything else as saved.
TEST(C64Machine, AnOldMemoryModuleIsReadWithoutFading)
{
    std::string dir = okra_test::make_temp_dir("snapold");
    auto a = run_child("snap-write", dir, base_args({}));
    ASSERT_EQ(a.status, 0) << a.log;
    std::string good = okra_test::read_file(dir + "/s.osf");
    size_t mem = good.find("C64MEM");
    ASSERT_NE(mem, std::string::npos);
    const size_t header = 22;
    const size_t fade = mem + header + 4 + 65536 + 3;  // the two clocks, values and flags
    const size_t fade_size = 12;
    std::string old = good.substr(0, fade) + good.substr(fade + fade_size);
    old[mem + 17] = 0;  // version 0.0
    uint32_t size = 65577 - fade_size;
    for (int i = 0; i < 4; ++i) {
        old[mem + 18 + i] = (char)((size >> (8 * i)) & 0xff);
    }
    okra_test::write_file(dir + "/bad.osf", old);

    auto r = run_child("snap-bad", dir, base_args({}));
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(okra_test::read_file(dir + "/result"), "0 0");
    std::string before = okra_test::read_file(dir + "/before.osf");
    std::string after = okra_test::read_file(dir + "/after.osf");
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(after.substr(fade, fade_size), std::string(fade_size, '\0'));
    EXPECT_TRUE(before.substr(0, fade) == after.substr(0, fade));
    EXPECT_TRUE(before.substr(fade + fade_size) == after.substr(fade + fade_size));
}

}  // namespace
