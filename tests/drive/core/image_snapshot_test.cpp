// Disks that a drive's controller reads by sectors go into a machine snapshot
// with save_disks set: every such image type comes back whole on the unit
// after its disk was taken away, and a dual unit brings back both disks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "storage/autostart/attach.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

// The restored disk of unit 8's drive holds the bytes of the original file.
void put_restored(const std::string &key, unsigned int drive, const std::string &original)
{
    disk_image_t *image = drive_image_snapshot_unit_image(drive_unit_context[0], drive);
    put_value(key + "_attached", image != nullptr);
    // Without an image the other keys stay unwritten, and the test reads them as -1.
    if (image == nullptr) {
        return;
    }
    put_value(key + "_type", image->type);
    const char *name = disk_image_fsimage_name_get(image);
    // The restored disk has to live in a file of its own. Otherwise the comparison below would
    // hold the original against itself and prove nothing.
    put_value(key + "_other_file", name != nullptr && original != name);
    put_value(key + "_same", name != nullptr && okra_test::read_file(name) == okra_test::read_file(original));
}

// Unit 8 of the type in "type" with the image named in "a" (and the one in
// "b" in drive 1 when it is there): a snapshot with the disks, the disks taken away, the snapshot read.
void scenario_imagesnap(void)
{
    // The test hands its parameters over as small files in this directory: "type" holds a number,
    // "a" and "b" hold file names relative to the directory.
    const std::string &dir = machine_child::dir();
    int type = std::atoi(okra_test::read_file(dir + "/type").c_str());
    machine_available_buses_test_set(3);
    put_value("set", resources_set_int("Drive8Type", type));
    std::string a = dir + "/" + okra_test::read_file(dir + "/a");
    put_value("attach0", file_system_attach_disk(8, 0, a.c_str()));
    // The presence of "b" alone decides whether drive 1 gets a disk and whether its keys are
    // reported.
    bool second = okra_test::file_exists(dir + "/b");
    std::string b = second ? dir + "/" + okra_test::read_file(dir + "/b") : "";
    if (second) {
        put_value("attach1", file_system_attach_disk(8, 1, b.c_str()));
    }
    run_machine(200000);
    put_value("dual", drive_unit_is_dual(8));
    std::string snap = dir + "/s.vsf";
    // Disks are saved but the ROM is not, so the read relies on the ROM this same process was
    // started with.
    put_value("write", machine_write_snapshot(snap.c_str(), 0, 1, 0));
    // Both drives are emptied before the read, so that an image found afterwards can only come
    // from the snapshot. The "gone" value confirms this for drive 0.
    file_system_detach_disk(8, 0);
    file_system_detach_disk(8, 1);
    put_value("gone", drive_image_snapshot_unit_image(drive_unit_context[0], 0) == nullptr);
    put_value("read", machine_read_snapshot(snap.c_str(), 0));
    put_value("type_restored", drive_unit_context[0]->type);
    put_restored("d0", 0, a);
    if (second) {
        put_restored("d1", 1, b);
    }
}

// Registered during static initialisation, so the name is known before a test asks for the
// scenario.
const bool registered = machine_child::add_scenario("imagesnap", scenario_imagesnap);

// A new image of the type with a pattern in its sectors past the first 64 KiB,
// named in the file `key` beside it.
void make_image(const std::string &dir, const std::string &key, const std::string &file,
                unsigned int image_type, unsigned int seed)
{
    // The image is written under file, while the file called key only holds that name; the
    // scenario looks up key to find the image.
    const std::string path = dir + "/" + file;
    okra_test::write_file(dir + "/" + key, file);
    // The three CMD FD types have a creation function of their own, which also takes the disk's
    // name and id.
    int made = image_type == DISK_IMAGE_TYPE_D1M || image_type == DISK_IMAGE_TYPE_D2M
                       || image_type == DISK_IMAGE_TYPE_D4M
                   ? cbmimage_create_cmdfd_image(path.c_str(), "snap,01", image_type)
                   : cbmimage_create_image(path.c_str(), image_type);
    // A fatal assertion needs a function that returns void, which is why the path is handed on
    // through the key file and not returned.
    ASSERT_EQ(made, 0) << path;
    std::string bytes = okra_test::read_file(path);
    // Each 256-byte page starts one higher than the page before, so a page restored to the wrong
    // place shows. With seed 7 byte 65536 is 0, byte 65537 is 7 and byte 65792 is 1. The 32768
    // bytes make 128 pages with different starts; a shorter image ends the loop early.
    for (size_t i = 65536; i < 65536 + 32768 && i < bytes.size(); ++i) {
        bytes[i] = (char)(i * seed + i / 256);
    }
    okra_test::write_file(path, bytes);
}

// One image type with the drive type that reads it; rom holds the command line options that give
// the child process a DOS for that drive.
struct Row {
    const char *what;
    const char *ext;
    unsigned int image_type;
    int drive_type;
    std::vector<std::string> rom;
};

TEST(ImageSnapshot, EverySectorImageOfAControllerComesBack)
{
    const std::string fd2000 = okra_test::fixture("drive", "fdtest2000");
    const std::string fd4000 = okra_test::fixture("drive", "fdtest4000");
    const std::string dos8050 = okra_test::fixture("drive", "dos8050test");
    // The 8050 and the 8250 both get their DOS through -dos1001, and the 9000 runs the same test
    // DOS through its own option.
    const Row rows[] = {
        {"D1M", "d1m", DISK_IMAGE_TYPE_D1M, 2000, {"-dos2000", fd2000}},
        {"D2M", "d2m", DISK_IMAGE_TYPE_D2M, 2000, {"-dos2000", fd2000}},
        {"D4M", "d4m", DISK_IMAGE_TYPE_D4M, 4000, {"-dos4000", fd4000}},
        {"D80", "d80", DISK_IMAGE_TYPE_D80, 8050, {"-dos1001", dos8050}},
        {"D82", "d82", DISK_IMAGE_TYPE_D82, 8250, {"-dos1001", dos8050}},
        {"D90", "d90", DISK_IMAGE_TYPE_D90, 9000, {"-dos9000", dos8050}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh directory for each row has no "b" in it, so the scenario stays with drive 0.
        std::string dir = okra_test::make_temp_dir("imagesnap");
        make_image(dir, "a", std::string("a.") + row.ext, row.image_type, 7);
        okra_test::write_file(dir + "/type", std::to_string(row.drive_type));
        machine_child::Result r = machine_child::run("imagesnap", row.rom, dir);
        ASSERT_EQ(r.status, 0) << r.log;
        // A key the child never wrote reads as -1, which matches none of the values expected
        // below, so the check fails with a message instead of an exception from at().
        auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
        EXPECT_EQ(v("set"), 0);
        EXPECT_EQ(v("attach0"), 0) << r.log;
        EXPECT_EQ(v("write"), 0) << r.log;
        EXPECT_EQ(v("gone"), 1);
        EXPECT_EQ(v("read"), 0) << r.log;
        EXPECT_EQ(v("type_restored"), row.drive_type);
        EXPECT_EQ(v("d0_attached"), 1) << r.log;
        EXPECT_EQ(v("d0_type"), (long)row.image_type);
        EXPECT_EQ(v("d0_other_file"), 1);
        EXPECT_EQ(v("d0_same"), 1);
    }
}

TEST(ImageSnapshot, ADual8050KeepsBothDisks)
{
    std::string dir = okra_test::make_temp_dir("imagesnap");
    make_image(dir, "a", "a.d80", DISK_IMAGE_TYPE_D80, 7);
    // Another seed than for the first disk: byte 65537 is 11 here and 7 there. Disks that came
    // back swapped would fail both "same" checks.
    make_image(dir, "b", "b.d80", DISK_IMAGE_TYPE_D80, 11);
    okra_test::write_file(dir + "/type", "8050");
    machine_child::Result r =
        machine_child::run("imagesnap", {"-dos1001", okra_test::fixture("drive", "dos8050test")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("attach0"), 0) << r.log;
    EXPECT_EQ(v("attach1"), 0) << r.log;
    // Only a unit with two drives can show that each disk returns to its own drive, so this has to
    // hold for the d1 checks to mean anything.
    EXPECT_EQ(v("dual"), 1);
    EXPECT_EQ(v("read"), 0) << r.log;
    EXPECT_EQ(v("d0_attached"), 1) << r.log;
    EXPECT_EQ(v("d0_same"), 1);
    EXPECT_EQ(v("d1_attached"), 1) << r.log;
    EXPECT_EQ(v("d1_type"), DISK_IMAGE_TYPE_D80);
    EXPECT_EQ(v("d1_same"), 1);
}

}  // namespace
