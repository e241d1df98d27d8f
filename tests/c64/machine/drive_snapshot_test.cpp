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

