// Machine snapshots with a true 1541-II on unit 8 in the middle of a LOAD:
// the drive modules restore in a fresh process and the run goes on exactly
// as the unbroken one; damaged or foreign drive modules are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "support/test_support.h"

namespace {

// The header offset of the module, npos when none.
size_t module_at(const std::string &raw, const std::string &name)
{
    size_t offset = 58;
    while (offset + 22 <= raw.size()) {
        uint32_t size = (uint8_t)raw[offset + 18] | (uint8_t)raw[offset + 19] << 8
                        | (uint8_t)raw[offset + 20] << 16 | (uint32_t)(uint8_t)raw[offset + 21] << 24;
        if (raw.substr(offset, 16).c_str() == name) {
            return offset;
        }
        if (size < 22) {
            break;
        }
        offset += size;
    }
    return std::string::npos;
}

class DriveSnapshot : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("drivesnap");
    std::vector<std::string> args;

    void SetUp() override
    {
        std::string d64 = dir + "/disk.d64";
        ASSERT_EQ(std::system(("cc1541 -q -n 'snap disk' -i 'sd' -f one -w '"
                               + okra_test::fixture("storage", "prog") + "' '" + d64 + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        args = {"-console", "-default", "-seed", "1234", "-directory", okra_test::testdata("roms"),
                "-8", d64, "-keybuf", "load\"$\",8\\n"};
    }
    void expect_same_run(const std::vector<std::string> &run_args);
};

// Also without a disk in the drive, where the DOS keeps searching.
TEST_F(DriveSnapshot, ALoadGoesOnExactlyAfterTheRestore)
{
    for (bool disk : {true, false}) {
        SCOPED_TRACE(disk ? "during a LOAD" : "without a disk");
        expect_same_run(disk ? args : std::vector<std::string>(args.begin(), args.begin() + 6));
    }

}

// A 1571 in its own mode (its own serial and rotation timing, both sides)
// loading a file from side 2 of a D71: snapshots inside the LOAD.
TEST_F(DriveSnapshot, A1571InItsOwnModeGoesOnExactlyAfterTheRestore)
{
    std::string d71 = dir + "/disk.d71";
    ASSERT_EQ(std::system(("cc1541 -q -n 'snap71' -i 's7' -r 36 -f far -w '" + okra_test::fixture("storage", "prog")
                           + "' '" + d71 + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::vector<std::string> run_args = {"-console", "-default", "-seed", "1234", "-directory",
                                         okra_test::testdata("roms"), "-drive8type", "1571", "-8", d71,
                                         "-keybuf", "open15,8,15,\"u0>m1\":close15:load\"far\",8\\n"};
    // While the DOS seeks to side 2, reads the file there, and sends it.
    for (const char *start : {"3300000", "3500000", "3700000"}) {
        SCOPED_TRACE(start);
        okra_test::write_file(dir + "/start", start);
        expect_same_run(run_args);
    }
    std::remove((dir + "/start").c_str());
}

void DriveSnapshot::expect_same_run(const std::vector<std::string> &run_args)
{
    okra_test::write_file(dir + "/interval", "400000");
    auto a = c64machine::run_child("snap-write", dir, run_args);
    ASSERT_EQ(a.status, 0) << a.log;
    auto b = c64machine::run_child("snap-read", dir, run_args);
    ASSERT_EQ(b.status, 0) << b.log;
    std::string s = okra_test::read_file(dir + "/s.osf");
    for (const char *module : {"DRIVE8", "DRIVE9", "DRIVECPU0", "1541VIA1D0", "VIA2D0"}) {
        EXPECT_NE(module_at(s, module), std::string::npos) << module;
    }
    std::string end = okra_test::read_file(dir + "/end.osf");
    std::string end2 = okra_test::read_file(dir + "/end2.osf");
    ASSERT_FALSE(end.empty());
    EXPECT_TRUE(end == end2) << "RAM, drive RAM, registers or chip state differ after the restore";
}

TEST_F(DriveSnapshot, NewerOlderOrCutDriveModulesAreRefused)
{
    okra_test::write_file(dir + "/interval", "1000");
    auto a = c64machine::run_child("snap-write", dir, args);
    ASSERT_EQ(a.status, 0) << a.log;
    std::string raw = okra_test::read_file(dir + "/s.osf");
    size_t drive8 = module_at(raw, "DRIVE8");
    ASSERT_NE(drive8, std::string::npos);
    struct Case {
        const char *what;
        int major, minor;
        int cut;  // bytes taken from the module's size
        const char *result;
    };
    const Case cases[] = {
        {"2.1", 2, 1, 0, "-1 24"},
        {"1.9", 1, 9, 0, "-1 25"},
        {"3.0", 3, 0, 0, "-1 24"},
    };
    for (const Case &c : cases) {
        std::string bad = raw;
        bad[drive8 + 16] = (char)c.major;
        bad[drive8 + 17] = (char)c.minor;
        okra_test::write_file(dir + "/bad.osf", bad);
        auto r = c64machine::run_child("snap-bad", dir, args);
        ASSERT_EQ(r.status, 0) << c.what << r.log;
        EXPECT_EQ(okra_test::read_file(dir + "/result"), c.result) << c.what;
    }
    // A module cut short inside its mechanism record.
    std::string cut = raw.substr(0, drive8 + 22 + 30);
    cut[drive8 + 18] = (char)(22 + 30);
    cut[drive8 + 19] = cut[drive8 + 20] = cut[drive8 + 21] = 0;
    okra_test::write_file(dir + "/bad.osf", cut);
    auto r = c64machine::run_child("snap-bad", dir, args);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(okra_test::read_file(dir + "/result").substr(0, 2), "-1");
}

// The body of a module (after its 22-byte header), empty when it is missing.
std::string module_body(const std::string &raw, const std::string &name)
{
    size_t at = module_at(raw, name);
    if (at == std::string::npos) {
        return "";
    }
    uint32_t size = (uint8_t)raw[at + 18] | (uint8_t)raw[at + 19] << 8 | (uint8_t)raw[at + 20] << 16
                    | (uint32_t)(uint8_t)raw[at + 21] << 24;
    return raw.substr(at + 22, size - 22);
}

// A 1581 holds its D81 in its controller: the snapshot carries the disk's
// sectors, and a fresh process without a disk gets it back on unit 8. A
// unit without a disk records that, and its restore takes the disk away.
TEST_F(DriveSnapshot, TheDiskOfA1581GoesWithTheSnapshot)
{
    okra_test::write_file(dir + "/f.bin", std::string(3000, 'z'));
    std::string d81 = dir + "/t.d81";
    ASSERT_EQ(std::system(("cc1541 -q -n SNAP81 -f DATA -w '" + dir + "/f.bin' '" + d81 + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::vector<std::string> unit = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                     "-drive8type", "1581", "-dos1581",
                                     okra_test::fixture("drive", "rom1581_read")};
    std::vector<std::string> with_disk = unit;
    with_disk.insert(with_disk.end(), {"-8", d81});
    auto a = c64machine::run_child("snap-disks", dir, with_disk);
    ASSERT_EQ(a.status, 0) << a.log;
    std::string raw = okra_test::read_file(dir + "/s.osf");
    EXPECT_EQ(module_at(raw, "NOIMAGE0"), std::string::npos);
    const std::string image = okra_test::read_file(d81);
    const std::string want = std::string("\x2d\x06", 2) + image;  // type code 1581, then every sector
    std::string body = module_body(raw, "IMAGE0");
    ASSERT_EQ(body.size(), want.size());
    EXPECT_TRUE(body == want);

    auto b = c64machine::run_child("snap-disks-read", dir, unit);
    ASSERT_EQ(b.status, 0) << b.log;
    std::string again = okra_test::read_file(dir + "/again.osf");
    EXPECT_TRUE(module_body(again, "IMAGE0") == want) << "the restored unit holds another disk";
    EXPECT_EQ(okra_test::read_file(d81), image);

    // Saved without a disk: the restore detaches the one it finds.
    auto c = c64machine::run_child("snap-disks", dir, unit);
    ASSERT_EQ(c.status, 0) << c.log;
    EXPECT_NE(module_at(okra_test::read_file(dir + "/s.osf"), "NOIMAGE0"), std::string::npos);
    auto d = c64machine::run_child("snap-disks-read", dir, with_disk);
    ASSERT_EQ(d.status, 0) << d.log;
    again = okra_test::read_file(dir + "/again.osf");
    EXPECT_NE(module_at(again, "NOIMAGE0"), std::string::npos);
    EXPECT_EQ(module_at(again, "IMAGE0"), std::string::npos);
}

}  // namespace


namespace {

// The snapshot with its KEYBOARD module emptied (a header alone): it is found
// and checked like any other, and fails only as it is read, after the drives
// and the tape have taken the snapshot's disks and tape.
std::string with_empty_keyboard(const std::string &raw)
{
    size_t at = module_at(raw, "KEYBOARD");
    if (at == std::string::npos) {
        return "";
    }
    uint32_t size = (uint8_t)raw[at + 18] | (uint8_t)raw[at + 19] << 8 | (uint8_t)raw[at + 20] << 16
                    | (uint32_t)(uint8_t)raw[at + 21] << 24;
    std::string bad = raw.substr(0, at + 22) + raw.substr(at + size);
    bad[at + 18] = 22;
    bad[at + 19] = bad[at + 20] = bad[at + 21] = 0;
    return bad;
}

// A TAP file of a few pulses.
void make_tap(const std::string &path, char pulse)
{
    std::string data(256, pulse);
    std::string tap = std::string("C64-TAPE-RAW") + std::string("\x01\0\0\0", 4) + std::string("\x00\x01\0\0", 4) + data;
    okra_test::write_file(path, tap);
}

// The names of the files in a D64's directory.
std::vector<std::string> d64_files(const std::string &image)
{
    static const int per_track[] = {21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
                                    19, 19, 19, 19, 19, 19, 19, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17};
    auto offset = [&](int track, int sector) {
        size_t n = 0;
        for (int t = 1; t < track; ++t) {
            n += (size_t)per_track[t - 1];
        }
        return (n + (size_t)sector) * 256;
    };
    std::vector<std::string> names;
    int track = 18, sector = 1;
    for (int blocks = 0; track != 0 && blocks < 20 && offset(track, sector) + 256 <= image.size(); ++blocks) {
        std::string block = image.substr(offset(track, sector), 256);
        for (int e = 0; e < 8; ++e) {
            if (block[(size_t)e * 32 + 2] != 0) {
                std::string name = block.substr((size_t)e * 32 + 5, 16);
                names.push_back(name.substr(0, name.find('\xa0')));
            }
        }
        track = (uint8_t)block[0];
        sector = (uint8_t)block[1];
    }
    return names;
}

}  // namespace

// A snapshot that carries disks and a tape and fails at a module read after
// them: the disks and the tape the machine had are in their drives again,
// attached to their files, and the mechanism reads its image file again.
TEST_F(DriveSnapshot, ARefusedSnapshotGivesTheDisksAndTheTapeBack)
{
    std::string d81a = dir + "/a.d81", d81b = dir + "/b.d81";
    for (const std::string &d81 : {d81a, d81b}) {
        ASSERT_EQ(std::system(("cc1541 -q -n SNAP81 '" + d81 + "' >/dev/null 2>&1").c_str()), 0);
    }
    std::string other = dir + "/other.d64";
    ASSERT_EQ(std::system(("cc1541 -q -n other -i ot '" + other + "' >/dev/null 2>&1").c_str()), 0);
    make_tap(dir + "/a.tap", 0x30);
    make_tap(dir + "/b.tap", 0x40);
    const std::vector<std::string> base = {"-console", "-default", "-seed", "1234", "-directory",
                                           okra_test::testdata("roms")};
    const std::vector<std::string> r1581 = {"-drive8type", "1581", "-dos1581",
                                            okra_test::fixture("drive", "rom1581_read")};
    auto with = [&](std::vector<std::string> a, const std::vector<std::string> &more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const struct {
        const char *what;
        std::vector<std::string> writer, reader;
    } cases[] = {
        {"another D64 in the 1541-II", with(base, {"-8", dir + "/disk.d64"}), with(base, {"-8", other})},
        {"no disk in the 1541-II", with(base, {"-8", dir + "/disk.d64"}), base},
        {"another D81 in the 1581", with(with(base, r1581), {"-8", d81a}), with(with(base, r1581), {"-8", d81b})},
        {"another tape", with(base, {"-1", dir + "/a.tap"}), with(base, {"-1", dir + "/b.tap"})},
        {"no tape", with(base, {"-1", dir + "/a.tap"}), base},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = c64machine::run_child("snap-disks", dir, c.writer);
        ASSERT_EQ(w.status, 0) << w.log;
        std::string bad = with_empty_keyboard(okra_test::read_file(dir + "/s.osf"));
        ASSERT_FALSE(bad.empty());
        okra_test::write_file(dir + "/bad.osf", bad);
        auto r = c64machine::run_child("snap-bad", dir, c.reader);
        ASSERT_EQ(r.status, 0) << r.log;
        EXPECT_EQ(okra_test::read_file(dir + "/result").substr(0, 3), "-1 ");
        EXPECT_NE(r.log.find("not loaded; the machine is unchanged."), std::string::npos) << r.log;
        EXPECT_EQ(okra_test::read_file(dir + "/media_after"), okra_test::read_file(dir + "/media_before"));
        EXPECT_TRUE(okra_test::read_file(dir + "/before.osf") == okra_test::read_file(dir + "/after.osf"))
            << "the running machine was changed";
    }
}

// The whole program: after a refused snapshot with the disk of another D64,
// a SAVE reaches the D64 in the drive. When no backup of the running machine
// can be written (no temporary folder), the refusal says that the machine's
// state was lost.
TEST_F(DriveSnapshot, AfterARefusedSnapshotASaveReachesTheDiskInTheDrive)
{
    auto w = c64machine::run_child("snap-disks", dir, std::vector<std::string>(args.begin(), args.begin() + 8));
    ASSERT_EQ(w.status, 0) << w.log;
    std::string bad = with_empty_keyboard(okra_test::read_file(dir + "/s.osf"));
    ASSERT_FALSE(bad.empty());
    okra_test::write_file(dir + "/bad.osf", bad);
    okra_test::write_file(dir + "/cmds", "undump \"" + dir + "/bad.osf\"\nx\n");
    const std::string disk = okra_test::read_file(dir + "/disk.d64");
    const struct {
        const char *what;
        std::vector<std::string> env;
        const char *says;
    } cases[] = {
        {"with a backup", {}, "not loaded; the machine is unchanged."},
        {"without a backup", {"TMPDIR=" + dir + "/none"}, "not loaded; the machine's state was lost"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string other = dir + "/other.d64";
        std::remove(other.c_str());
        ASSERT_EQ(std::system(("cc1541 -q -n other -i ot '" + other + "' >/dev/null 2>&1").c_str()), 0);
        okra_test::RunResult r = okra_test::run_okra(
            {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"), "-8", other, "-initbreak",
             "0xfce2", "-moncommands", dir + "/cmds", "-keybuf", "save\"x\",8\\n", "-limitcycles", "30000000"},
            c.env);
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        if (c.env.empty()) {
            std::vector<std::string> files = d64_files(okra_test::read_file(other));
            EXPECT_EQ(files, std::vector<std::string>{"X"}) << r.out;
        }
        EXPECT_TRUE(okra_test::read_file(dir + "/disk.d64") == disk) << "the snapshot's disk file is left alone";
    }
}
