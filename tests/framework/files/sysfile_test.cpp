// System files: the "Directory" search path with "$$", search order along it,
// the ROM size rules of sysfile_load and the name normalisation of findpath.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "lib_string.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "support/test_support.h"

namespace {

using okra_test::make_temp_dir;
using okra_test::write_file;

using framework_test::cwd;
using framework_test::take;

// Makes bytes that show a shifted read. Each is 13 more than the one before, modulo 256, and as 13
// is odd the sequence repeats only after 256 bytes. With seed 1 it begins 1, 14, 27.
std::string pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = static_cast<char>((i * 13 + seed) & 0xff);
    }
    return s;
}

// Gives each test an empty root folder and initialised system files. The settings registry is
// shared by the whole test program and outlives the fixture.
class SysfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are registered only if an earlier test has not done so already. "LogLimit"
        // serves as the sign that the registry itself exists, which must be set up before the
        // sysfile settings are added to it.
        if (!resources_exists("Directory")) {
            if (!resources_exists("LogLimit")) {
                resources_init("C64");
                log_resources_init();
            }
            ASSERT_EQ(sysfile_resources_init(), 0);
        }
        ASSERT_EQ(sysfile_init("C64"), 0);
        root_ = make_temp_dir("sys");
    }
    // A failed ASSERT leaves only this helper, not the calling test, but it still marks that test
    // as failed.
    void set_directory(const std::string &value)
    {
        ASSERT_EQ(resources_set_string("Directory", value.c_str()), 0);
    }
    // Creates the folder along with missing parents, so "a/C64/isdir" works in one call.
    std::string mkdir_in(const std::string &rel)
    {
        std::string path = root_ + "/" + rel;
        archdep_mkdir_recursive(path.c_str(), 0755);
        return path;
    }
    std::string root_;
};

TEST_F(SysfileTest, DirectoryExpandsDollarsAndRelativeEntries)
{
    const std::string defaults = archdep_default_sysfile_pathlist();
    const std::string here = cwd();
    EXPECT_EQ(std::string(sysfile_get_path()), defaults);  // after sysfile_init

    // Entries are separated by colons. "$$" stands for the default list, a relative entry gets the
    // working directory in front, and an empty entry becomes the working directory with a slash.
    // So "/a::b" has three entries, and an empty string has one.
    struct Case {
        std::string value;
        std::string expanded;
    } cases[] = {
        { "$$", defaults },
        { "$$:roms", defaults + ":" + here + "/roms" },
        { "/a:$$:/b", "/a:" + defaults + ":/b" },
        { "/a::b", "/a:" + here + "/:" + here + "/b" },
        { "", here + "/" },
    };
    for (const Case &c : cases) {
        set_directory(c.value);
        EXPECT_EQ(std::string(sysfile_get_path()), c.expanded) << c.value;
        // The setting and the expanded path are kept apart: reading "Directory" gives back the
        // text as set, with "$$" still in it.
        const char *as_set = nullptr;
        ASSERT_EQ(resources_get_string("Directory", &as_set), 0);
        EXPECT_EQ(std::string(as_set), c.value);  // kept as given
    }
}

TEST_F(SysfileTest, SearchOrderAndSubdirectories)
{
    std::string a = mkdir_in("a");
    std::string b = mkdir_in("b");
    mkdir_in("b/C64");
    write_file(a + "/both", "from a");
    write_file(b + "/both", "from b");
    write_file(a + "/plain", "top level");
    write_file(b + "/C64/plain", "machine dir");
    mkdir_in("a/C64/isdir");
    write_file(b + "/C64/isdir", "file behind a directory");
    // Folder a comes first, so "both" must be found there although b has it too.
    set_directory(a + ":" + b);

    struct Case {
        const char *name;
        const char *subdir;
        std::string found;  // "" when not found
    } cases[] = {
        { "both", nullptr, a + "/both" },
        { "plain", nullptr, a + "/plain" },
        { "plain", "C64", b + "/C64/plain" },  // the element itself is not tried
        { "both", "C64", "" },
        { "isdir", "C64", "" },  // a directory is refused, later files are not tried
        { "missing", nullptr, "" },
        { "", nullptr, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + (c.subdir ? c.subdir : "-"));
        // Starts as null, and a failed search must leave it so.
        char *full = nullptr;
        int r = sysfile_locate(c.name, c.subdir, &full);
        if (c.found.empty()) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(full, nullptr);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(take(full), c.found);
        }
    }
    char *full = nullptr;
    // sysfile_open follows the same search and hands back the path it chose along with the stream.
    FILE *fp = sysfile_open("both", nullptr, &full, "rb");
    ASSERT_NE(fp, nullptr);
    char buf[16] = {};
    // The buffer is larger than the file, so the count of 6 is the file's whole length. The zeroed
    // rest ends the string for the next check.
    EXPECT_EQ(fread(buf, 1, sizeof buf, fp), 6u);
    EXPECT_STREQ(buf, "from a");
    fclose(fp);
    EXPECT_EQ(take(full), a + "/both");
}

TEST_F(SysfileTest, LoadSizeRules)
{
    std::string dir = mkdir_in("roms");
    mkdir_in("roms/C64");
    set_directory(dir);
    // The maximum is 8192 in each row. A file of 8194 bytes is taken as a ROM with a two-byte load
    // address, which is skipped. A file of 8000 goes to the end of the buffer, at 8192 - 8000 =
    // 192. With a negative minimum a short file starts at 0: 4096 bytes land there and not at
    // 4096.
    struct Case {
        const char *what;
        size_t file_size;
        int min;
        int result;
        size_t dest_offset;  // where the file's first loaded byte lands
        size_t file_offset;  // first byte of the file that is loaded
    } cases[] = {
        { "exact", 8192, 8192, 8192, 0, 0 },
        { "load address", 8194, 8192, 8192, 0, 2 },
        { "short file, minimum met", 8000, 8000, 8000, 192, 0 },
        { "long file", 9000, 8192, 8192, 0, 0 },
        { "negative minimum", 4096, -4096, 4096, 0, 0 },
        { "too short", 100, 8192, -1, 0, 0 },
        { "too short for negative minimum", 100, -4096, -1, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The size doubles as the seed, so rows of different length mostly differ in their bytes
        // too, and data left from the row before is likely to be noticed.
        std::string content = pattern(c.file_size, static_cast<unsigned>(c.file_size));
        write_file(dir + "/C64/rom.bin", content);
        // The filler makes it visible which bytes the load left alone.
        std::vector<uint8_t> buf(8192, 0xee);
        int r = sysfile_load("rom.bin", "C64", buf.data(), c.min, 8192);
        EXPECT_EQ(r, c.result);
        if (r <= 0) {
            continue;
        }
        std::string loaded(reinterpret_cast<const char *>(buf.data()) + c.dest_offset,
                           static_cast<size_t>(r));
        EXPECT_EQ(loaded, content.substr(c.file_offset, static_cast<size_t>(r)));
        for (size_t i = 0; i < c.dest_offset; i++) {
            ASSERT_EQ(buf[i], 0xee) << i;  // untouched below a short ROM
        }
    }
    uint8_t buf[16];
    EXPECT_EQ(sysfile_load("nothing.bin", "C64", buf, 16, 16), -1);
}

TEST_F(SysfileTest, LoadFallsBackToWorkingDirectory)
{
    // The search path leads to a folder without the file, so only the fallback can find it. The
    // file lies directly in the working directory, not in a C64 folder below it.
    set_directory(mkdir_in("empty"));
    std::string here = mkdir_in("here");
    write_file(here + "/local.bin", pattern(16, 1));
    char *old = archdep_current_dir();
    ASSERT_EQ(archdep_chdir(here.c_str()), 0);
    uint8_t buf[16];
    EXPECT_EQ(sysfile_load("local.bin", "C64", buf, 16, 16), 16);
    // The working directory belongs to the whole process, so it is put back before the contents
    // are checked; later tests would otherwise start in the wrong place.
    ASSERT_EQ(archdep_chdir(old), 0);
    lib_free(old);
    EXPECT_EQ(memcmp(buf, pattern(16, 1).data(), 16), 0);
}

TEST_F(SysfileTest, RealRomsThroughDirectoryOption)
{
    std::string roms = okra_test::testdata("roms");
    // The ROM images may be absent from the test data; then there is nothing to check, and the
    // test is skipped.
    if (!archdep_file_exists((roms + "/C64/kernal-901227-03.bin").c_str())) {
        GTEST_SKIP() << "no ROM images at " << roms;
    }
    // The command line has to be set up first, then the sysfile options are added, and only then
    // can -directory be parsed.
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(sysfile_cmdline_options_init(), 0);
    std::string opt = "-directory";
    std::string prog = "okra";
    // The parser takes writable strings, hence the std::string copies instead of literals.
    char *argv[] = { prog.data(), opt.data(), roms.data(), nullptr };
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    // The parser removes what it has used, so only the program name remains of the three
    // arguments.
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(std::string(sysfile_get_path()), roms);

    struct Rom {
        const char *name;
        int size;
    } roms_wanted[] = {
        { "kernal-901227-03.bin", 8192 },
        { "basic-901226-01.bin", 8192 },
        { "chargen-901225-01.bin", 4096 },
    };
    for (const Rom &r : roms_wanted) {
        std::vector<uint8_t> buf(static_cast<size_t>(r.size));
        // Minimum and maximum are both the ROM's size, so a file that is too short would be
        // refused.
        EXPECT_EQ(sysfile_load(r.name, "C64", buf.data(), r.size, r.size), r.size) << r.name;
    }
    std::vector<uint8_t> kernal(8192);
    ASSERT_EQ(sysfile_load("kernal-901227-03.bin", "C64", kernal.data(), 8192, 8192), 8192);
    // The KERNAL starts at $E000, so offset $1FFC is address $FFFC, where the 6502 finds its reset
    // vector, low byte first.
    EXPECT_EQ(kernal[0x1ffc], 0xe2);  // reset vector $FCE2
    EXPECT_EQ(kernal[0x1ffd], 0xfc);
    cmdline_shutdown();
}

TEST(Findpath, NormalisesNamesWithASlash)
{
    std::string dir = make_temp_dir("fp");
    char *old = archdep_current_dir();
    ASSERT_EQ(archdep_chdir(dir.c_str()), 0);
    const std::string here = cwd();
    // The names contain a slash, so the search path "/nowhere" plays no part. The folder is empty,
    // which shows that such names are only rewritten, not looked up. Extra ".." steps stop at the
    // root, and names such as "..x" or ".y" are ordinary.
    struct Case {
        const char *name;
        std::string result;
    } cases[] = {
        { "rom/../basic", here + "/basic" },
        { "/../x", "/x" },
        { "a//b", here + "/a/b" },
        { "./a/./b", here + "/a/b" },
        { "/a/b/../../../c", "/c" },
        { "a/..x/.y/z", here + "/a/..x/.y/z" },
        { "a/b/..", here + "/a/b/.." },  // a last ".." stays
        { "a/.", here + "/a/." },
        { "/abs//dir///f", "/abs/dir/f" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(findpath_locate(c.name, "/nowhere", nullptr, ARCHDEP_R_OK)), c.result)
            << c.name;
    }
    ASSERT_EQ(archdep_chdir(old), 0);
    lib_free(old);
}

TEST(Findpath, SearchesElementsInOrder)
{
    std::string a = make_temp_dir("fpa");
    std::string b = make_temp_dir("fpb");
    write_file(b + "/f", "");
    mkdir((b + "/sub").c_str(), 0755);
    write_file(b + "/sub/g", "");
    // The first folder is empty, so the search has to move on to the second. The slash at its end
    // must not appear twice in the result.
    std::string path = a + ":" + b + "/";
    EXPECT_EQ(take(findpath_locate("f", path.c_str(), nullptr, ARCHDEP_R_OK)), b + "/f");
    EXPECT_EQ(take(findpath_locate("g", path.c_str(), "sub", ARCHDEP_R_OK)), b + "/sub/g");
    // Without the subdirectory "g" is not found: the search does not descend on its own.
    EXPECT_EQ(take(findpath_locate("g", path.c_str(), nullptr, ARCHDEP_R_OK)), "<null>");
    // The file is there but not executable, and the access mode is part of the match.
    EXPECT_EQ(take(findpath_locate("f", path.c_str(), nullptr, ARCHDEP_X_OK)), "<null>");
    // backslashes in an element read as slashes
    std::string dos = b;
    for (char &c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    EXPECT_EQ(take(findpath_locate("f", dos.c_str(), nullptr, ARCHDEP_R_OK)), b + "/f");
    // an overlong element is skipped, the next one still counts
    std::string longpath = "/" + std::string(1100, 'x') + ":" + b;
    EXPECT_EQ(take(findpath_locate("f", longpath.c_str(), nullptr, ARCHDEP_R_OK)), b + "/f");
}

}  // namespace
