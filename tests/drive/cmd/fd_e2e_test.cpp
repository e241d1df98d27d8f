// The whole program with a CMD FD-2000 or FD-4000 on unit 8 running a test
// ROM built with acme: through the PC8477 it specifies, recalibrates, seeks,
// reads a sector and writes the next one; then it reads the DS1216E in the
// ROM socket. The monitor shows what the drive stored in its RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmimage.h"
#include "support/screen_text.h"
#include "storage/disk/diskimage.h"
#include "support/test_support.h"

namespace {

// The bytes of the monitor's ">8:xxxx" lines from `from` on, 16 a line,
// each line found by its address (the text column may hold line breaks).
std::vector<uint8_t> dumped(const std::string &out, unsigned int from, unsigned int count)
{
    std::vector<uint8_t> bytes;
    for (unsigned int a = from; a < from + count; a += 16) {
        char key[16];
        snprintf(key, sizeof key, ">8:%04x", a);
        size_t at = out.find(key);
        if (at == std::string::npos) {
            break;
        }
        std::istringstream line(out.substr(at + 7, 60));
        std::string tok;
        for (unsigned int n = 0; n < 16 && n < from + count - a && line >> tok; n++) {
            bytes.push_back((uint8_t)std::stoi(tok, nullptr, 16));
        }
    }
    return bytes;
}

int bcd(int v)
{
    return (v / 10) * 16 + v % 10;
}

struct Format {
    const char *type_option;
    const char *ext;
    unsigned int image_type;
    const char *rom;
    int sectors;       // per track and side
};

struct FdRun {
    std::string image;
    std::string before;
    std::string after;
    okra_test::RunResult r;
    std::vector<uint8_t> results;  // $0300-$033f
    std::vector<uint8_t> buffer;   // $0400-$07ff
    struct tm start_time {};
};

FdRun run_fd(const Format &f, const std::string &tag, const std::string &extra_cmds = "",
            const std::vector<std::string> &extra_args = {})
{
    FdRun run;
    std::string dir = okra_test::make_temp_dir(tag);
    run.image = dir + "/t." + f.ext;
    EXPECT_EQ(cbmimage_create_cmdfd_image(run.image.c_str(), "fdtest,01", f.image_type), 0);
    // Cylinder 2 gets a pattern the read must bring back.
    std::string bytes = okra_test::read_file(run.image);
    size_t first = (size_t)2 * 2 * f.sectors * 1024, last = first + (size_t)2 * f.sectors * 1024;
    for (size_t i = first; i < last && i < bytes.size(); i++) {
        bytes[i] = (char)(i * 7 + i / 1024);
    }
    okra_test::write_file(run.image, bytes);
    run.before = bytes;
    std::string cmds = "m 8:0300 8:033f\nm 8:0380 8:0380\nm 8:0400 8:07ff\n";
    if (!extra_cmds.empty()) {
        cmds += "dump \"" + dir + "/s.osf\"\nundump \"" + dir + "/s.osf\"\n" + extra_cmds;
    }
    okra_test::write_file(dir + "/cmds", cmds + "q\n");
    time_t now = time(nullptr);
    gmtime_r(&now, &run.start_time);
    std::vector<std::string> args = {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                     "-drive8type", f.type_option, f.rom,
                                     okra_test::fixture("drive", f.type_option[0] == '2' ? "fdtest2000" : "fdtest4000"),
                                     "-8", run.image, "-initbreak", "0xe5cd", "-moncommands", dir + "/cmds"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    run.r = okra_test::run_okra(args, {"TZ=UTC"});
    run.results = dumped(run.r.out, 0x300, 64);
    run.buffer = dumped(run.r.out, 0x400, 1024);
    run.after = okra_test::read_file(run.image);
    return run;
}

void check_run(const Format &f, const FdRun &run)
{
    ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err;
    std::vector<uint8_t> done = dumped(run.r.out, 0x380, 1);
    ASSERT_FALSE(done.empty()) << run.r.out;
    ASSERT_EQ(done[0], 0x40) << run.r.out;
    ASSERT_EQ(run.results.size(), 64u);
    const std::vector<uint8_t> &res = run.results;
    // SENSE INTERRUPT after the reset, after RECALIBRATE and after SEEK 2.
    EXPECT_EQ(std::vector<uint8_t>(res.begin(), res.begin() + 6),
              (std::vector<uint8_t>{0xc0, 0x00, 0x21, 0x00, 0x21, 0x02}));
    // READ ID: cylinder 2, 1024-byte sectors.
    EXPECT_EQ(res[0x08] & 0xc0, 0x00);
    EXPECT_EQ(res[0x0b], 2);
    EXPECT_EQ(res[0x0e], 3);
    int h = res[0x0c];
    // READ DATA and WRITE DATA end at their EOT: ST0 abnormal end, ST1 end of
    // cylinder, no other error.
    EXPECT_EQ(std::vector<uint8_t>(res.begin() + 0x10, res.begin() + 0x17),
              (std::vector<uint8_t>{0x41, 0x80, 0x00, 2, (uint8_t)h, 1, 3}));
    EXPECT_EQ(std::vector<uint8_t>(res.begin() + 0x18, res.begin() + 0x1f),
              (std::vector<uint8_t>{0x41, 0x80, 0x00, 2, (uint8_t)h, 2, 3}));
    EXPECT_EQ(res[0x20], 0x21);
    EXPECT_EQ(res[0x21], 5);

    // What it read is the image's sector 1 of cylinder 2 on that side.
    size_t sector1 = ((size_t)(h + 4) * f.sectors) * 1024;
    ASSERT_EQ(run.buffer.size(), 1024u) << run.r.out.substr(run.r.out.find(">8:0400"), 1500);
    EXPECT_EQ(std::string(run.buffer.begin(), run.buffer.end()), run.before.substr(sector1, 1024));
    // What it wrote is in the file, and nothing else changed.
    ASSERT_EQ(run.after.size(), run.before.size());
    std::string written(1024, '\0');
    for (int i = 0; i < 1024; i++) {
        written[(size_t)i] = (char)((i & 0xff) ^ (8 + i / 256) ^ 0xa5);
    }
    EXPECT_EQ(run.after.substr(sector1 + 1024, 1024), written);
    EXPECT_EQ(run.after.substr(0, sector1 + 1024), run.before.substr(0, sector1 + 1024));
    EXPECT_EQ(run.after.substr(sector1 + 2048), run.before.substr(sector1 + 2048));

    // The clock: host date in BCD, 12-hour mode.
    const uint8_t *clock = res.data() + 0x28;
    const struct tm &t = run.start_time;
    EXPECT_EQ(clock[7], bcd(t.tm_year % 100));
    EXPECT_EQ(clock[6], bcd(t.tm_mon + 1));
    if (t.tm_hour != 23) {
        EXPECT_EQ(clock[5], bcd(t.tm_mday));
    }
    EXPECT_EQ(clock[3] & 0x80, 0x80);
    EXPECT_LT(clock[1] & 0x0f, 10);
}

TEST(FdDrive, Fd2000ReadsAndWritesAD2mThroughThePc8477)
{
    const Format f{"2000", "d2m", DISK_IMAGE_TYPE_D2M, "-dos2000", 10};
    FdRun run = run_fd(f, "fd2000");
    check_run(f, run);
}

TEST(FdDrive, Fd4000RunsAt4MhzForAD4m)
{
    // At 1000 kbit/s the test ROM's byte loops keep up only at 4 MHz.
    const Format f{"4000", "d4m", DISK_IMAGE_TYPE_D4M, "-dos4000", 20};
    FdRun run = run_fd(f, "fd4000");
    check_run(f, run);
}

TEST(FdDrive, SnapshotRoundTripKeepsTheDriveState)
{
    const Format f{"2000", "d2m", DISK_IMAGE_TYPE_D2M, "-dos2000", 10};
    FdRun run = run_fd(f, "fdsnap", "m 8:0000 8:07ff\n");
    check_run(f, run);
    // One restore, no roll-back to the running machine.
    size_t first = run.r.out.find("RESET (For undump)");
    ASSERT_NE(first, std::string::npos) << run.r.out;
    EXPECT_EQ(run.r.out.find("RESET (For undump)", first + 1), std::string::npos) << run.r.out;
    // The RAM after the restore is the RAM before it.
    std::string after = run.r.out.substr(first);
    EXPECT_EQ(dumped(after, 0x300, 64), run.results);
    EXPECT_EQ(dumped(after, 0x400, 1024), run.buffer);
}

TEST(FdDrive, RtcSaveKeepsTheClockInTheDataFile)
{
    char *p = rtc_get_file_path();
    std::string rtc_file = p;
    lib_free(p);
    const Format f{"2000", "d2m", DISK_IMAGE_TYPE_D2M, "-dos2000", 10};
    const struct {
        const char *option;
        bool saved;
    } rows[] = {{"+drive8rtcsave", false}, {"-drive8rtcsave", true}};
    for (const auto &row : rows) {
        remove(rtc_file.c_str());
        FdRun run = run_fd(f, "fdrtc", "", {row.option});
        ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err;
        std::string text = okra_test::file_exists(rtc_file) ? okra_test::read_file(rtc_file) : "";
        EXPECT_EQ(text.find("(FD8)") != std::string::npos, row.saved) << row.option << "\n" << text;
    }
    remove(rtc_file.c_str());
}

TEST(FdDrive, MissingRomIsReportedAndTheImageStaysWithTheVirtualDrive)
{
    std::string dir = okra_test::make_temp_dir("fdnorom");
    std::string image = dir + "/t.d2m";
    ASSERT_EQ(cbmimage_create_cmdfd_image(image.c_str(), "NODOSDISK,01", DISK_IMAGE_TYPE_D2M), 0);
    std::string shot = dir + "/screen.png";
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"), "-drive8type", "2000",
         "-trapdevice8", "-8", image, "-limitcycles", "40000000", "-exitscreenshot", shot, "-keybuf",
         "load\"$\",8\\nlist\\n"});
    std::string log = r.out + r.err;
    EXPECT_NE(log.find("ROM image not found. Hardware-level 2000 emulation is not available."), std::string::npos)
        << log;
    EXPECT_NE(log.find("dos2000-cs-33cc6f.bin"), std::string::npos) << log;
    okra_test::Picture picture;
    ASSERT_TRUE(okra_test::load_png(shot, picture)) << log;
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text));
    std::string screen;
    for (const std::string &row : text.rows) {
        screen += row + "|";
    }
    EXPECT_NE(screen.find("NODOSDISK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("BLOCKS FREE."), std::string::npos) << screen;
    EXPECT_EQ(okra_test::read_file(image).size(), 1658880u);
}

}  // namespace
