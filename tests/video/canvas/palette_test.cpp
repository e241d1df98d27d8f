// Palettes: palette files read and written, the loader's refusals and
// messages, and the list of palette files in the machine directories.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/files/sysfile.h"
#include "support/test_support.h"
#include "video/canvas/palette.h"
#include "video_test_support.h"

namespace {

using okra_test::make_temp_dir;
using okra_test::write_file;
using video_test::logged;

// Checks palette loading, writing and listing against small files made in a temporary machine
// directory. The fixture points the "Directory" resource at that directory, each test puts files
// there and calls the palette functions by name, and the captured log shows which message came
// out. Most files are built from colour_lines(), whose line i holds i, 2i and 255 - i in
// hexadecimal, so entry 5 reads 05 0A FA and a swapped channel or shifted line shows. The last
// test turns to the palettes in the program's own data directory.
std::string colour_lines(int count)
{
    std::string s;
    for (int i = 0; i < count; i++) {
        char line[32];
        snprintf(line, sizeof line, "%02X %02X %02X\n", i, 2 * i, 255 - i);
        s += line;
    }
    return s;
}

// Gives each test a fresh registry and an empty C64 directory of its own, so neither files nor
// settings carry over between tests.
class PaletteFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_test::fresh_registry();
        ASSERT_EQ(sysfile_resources_init(), 0);
        ASSERT_EQ(sysfile_init("C64"), 0);
        palette_log_open();
        root_ = make_temp_dir("pal");
        archdep_mkdir((root_ + "/C64").c_str(), 0755);
        ASSERT_EQ(resources_set_string("Directory", root_.c_str()), 0);
    }
    void TearDown() override
    {
        // Takes things down in reverse: the file list, then the system file search, and the
        // registry last. GoogleTest runs this also after a failed ASSERT in the test body.
        palette_file_list_free();
        sysfile_shutdown();
        video_test::end_registry();
    }
    // Writes a file into the machine directory.
    void put(const std::string &name, const std::string &text)
    {
        write_file(root_ + "/C64/" + name, text);
    }
    std::string root_;
};

TEST_F(PaletteFiles, LoadsExactlyTheExpectedNumberOfColours)
{
    // The comment and the blank line must not count as colours: with 16 colour lines after them
    // the file has exactly the expected number.
    put("good.opl", "# a comment\n\n" + colour_lines(16));
    palette_t *p = palette_create(16, nullptr);
    ASSERT_EQ(palette_load("good.opl", "C64", p), 0);
    EXPECT_EQ(p->entries[5].red, 5);
    EXPECT_EQ(p->entries[5].green, 10);
    EXPECT_EQ(p->entries[5].blue, 250);
    EXPECT_TRUE(logged("Loading palette `" + root_ + "/C64/good.opl'."));
    palette_free(p);
}

TEST_F(PaletteFiles, RefusesBadFilesAndKeepsThePalette)
{
    struct Case {
        const char *what;
        std::string text;
        std::string message;
    } cases[] = {
        {"15 colours", colour_lines(15), "bad.opl: too few entries, 15 found, 16 expected."},
        {"17 colours", colour_lines(17), "bad.opl: too many entries, 16 expected."},
        {"above FF", "# x\n100 00 00\n" + colour_lines(15), "bad.opl, 2: invalid value 100."},
        {"negative", colour_lines(3) + "10 -1 00\n" + colour_lines(12),
         "bad.opl, 4: invalid value -1."},
        {"missing number", "10 20\n" + colour_lines(15), "bad.opl, 1: number expected."},
        {"not a number", "10 zz 30\n" + colour_lines(15), "bad.opl, 1: number expected."},
        {"empty file", "", "Could not read from palette file."},
        // Read whole, the long comment's tail is no sixteenth colour.
        {"long comment", "#" + std::string(1100, 'x') + " 10 20 30\n" + colour_lines(15),
         "bad.opl: too few entries, 15 found, 16 expected."},
        {"beyond long", "1" + std::string(20, 'F') + " 00 00\n" + colour_lines(15),
         "bad.opl, 1: invalid value 7fffffffffffffff."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put("bad.opl", c.text);
        // Two cases expect the same "too few entries" message, so a line left from an earlier case
        // could make a later one pass.
        video_test::log_lines().clear();
        palette_t *p = palette_create(16, nullptr);
        for (unsigned int i = 0; i < 16; i++) {
            // 0x77 appears as a red value in none of the files, so even a partly copied palette
            // would be noticed.
            p->entries[i].red = 0x77;
        }
        EXPECT_EQ(palette_load("bad.opl", "C64", p), -1);
        EXPECT_TRUE(logged(c.message)) << video_test::log_lines();
        for (unsigned int i = 0; i < 16; i++) {
            EXPECT_EQ(p->entries[i].red, 0x77);
        }
        palette_free(p);
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here. A loader
// that opened it without checking its type first would hang the test.
TEST_F(PaletteFiles, AFifoIsNotRead)
{
    ASSERT_EQ(mkfifo((root_ + "/C64/fifo.opl").c_str(), 0644), 0);
    palette_t *p = palette_create(16, nullptr);
    EXPECT_EQ(palette_load("fifo.opl", "C64", p), -1);
    EXPECT_TRUE(logged("/C64/fifo.opl' is not a regular file.")) << video_test::log_lines();
    palette_free(p);
}

TEST_F(PaletteFiles, GarbageAfterTheColourIsOnlyAWarning)
{
    // The third line fills entry 2, and 2 + 1 + 13 lines make the 16 colours. The rest behind the
    // third number is logged but does not cost the colour.
    put("trail.opl", colour_lines(2) + "0A 0B 0C ; sky\n" + colour_lines(13));
    palette_t *p = palette_create(16, nullptr);
    ASSERT_EQ(palette_load("trail.opl", "C64", p), 0);
    EXPECT_TRUE(logged("trail.opl, 3: garbage at end of line."));
    EXPECT_EQ(p->entries[2].red, 0x0a);
    EXPECT_EQ(p->entries[2].blue, 0x0c);
    palette_free(p);
}

// A name that already has a dot still gets the extension: "odd.pal" finds odd.pal.opl. When
// nothing is found, the message quotes the name as it was asked for.
TEST_F(PaletteFiles, NamesAreTriedWithTheExtensionAppended)
{
    put("plain.opl", colour_lines(2));
    put("odd.pal.opl", colour_lines(2));
    palette_t *p = palette_create(2, nullptr);
    EXPECT_EQ(palette_load("plain", "C64", p), 0);
    EXPECT_EQ(palette_load("odd.pal", "C64", p), 0);
    EXPECT_EQ(palette_load("PLAIN.OPL", "C64", p), -1);  // file names keep their case
    EXPECT_EQ(palette_load("missing", "C64", p), -1);
    EXPECT_TRUE(logged("Palette not found: `missing'."));
    palette_free(p);
}

TEST_F(PaletteFiles, WrittenFileHasTheFormatAndLoadsBack)
{
    const char *names[] = {"Black", "Light Red"};
    palette_t *p = palette_create(2, names);
    // Entry 0 is left as created, so the "00 00 00" expected below also checks that a new palette
    // starts out black.
    p->entries[1].red = 0xb2;
    p->entries[1].green = 0x68;
    p->entries[1].blue = 0x07;
    std::string path = root_ + "/C64/written.opl";
    ASSERT_EQ(palette_write_file(path.c_str(), p), 0);
    EXPECT_EQ(okra_test::read_file(path),
              "#\n# OKRA Palette file\n#\n# Syntax:\n# Red Green Blue\n#\n\n"
              "# Black\n00 00 00\n\n# Light Red\nB2 68 07\n\n");

    // Loaded by its bare name, the file also passes through the directory search and the added
    // extension.
    palette_t *back = palette_create(2, nullptr);
    ASSERT_EQ(palette_load("written", "C64", back), 0);
    EXPECT_EQ(back->entries[1].red, 0xb2);
    EXPECT_EQ(back->entries[1].green, 0x68);
    EXPECT_EQ(back->entries[1].blue, 0x07);
    EXPECT_EQ(back->entries[1].name, nullptr);  // names are not read
    // The directory does not exist, so the file cannot be created and the writer has to report it.
    EXPECT_EQ(palette_write_file((root_ + "/no/such/dir.opl").c_str(), p), -1);
    palette_free(back);
    palette_free(p);
}

// The search path names two directories, separated by a colon. For b.opl, present in both, the
// first directory's file counts. The extension matches in either case, notes.txt and the FIFO stay
// out, a missing NAME falls back to the file name without extension and a missing TYPE to VICII.
// The blank after "TYPE:" in a.OPL is kept, hence " VICII".
TEST_F(PaletteFiles, ListReadsHeadersAndSkipsDuplicates)
{
    std::string second = make_temp_dir("pal2");
    archdep_mkdir((second + "/C64").c_str(), 0755);
    ASSERT_EQ(resources_set_string("Directory", (root_ + ":" + second).c_str()), 0);
    put("b.opl", "# TYPE:VICII\n# NAME:Bright colours\n" + colour_lines(16));
    put("a.OPL", "# TYPE: VICII\n" + colour_lines(16));
    put("notes.txt", "not a palette");
    write_file(second + "/C64/b.opl", "# NAME:From the second directory\n");
    write_file(second + "/C64/c.opl", colour_lines(16));
    ASSERT_EQ(mkfifo((second + "/C64/d.opl").c_str(), 0644), 0);  // never opened

    const palette_file_entry_t *list = palette_file_list_build();
    std::vector<std::vector<std::string>> rows;
    // An entry with a null file ends the list. The test does not free the list; TearDown does.
    for (; list->file != nullptr; list++) {
        rows.push_back({list->type, list->name, list->file});
    }
    std::vector<std::vector<std::string>> expected = {
        {" VICII", "a", "a.OPL"},
        {"VICII", "Bright colours", "b.opl"},
        {"VICII", "c", "c.opl"},
    };
    EXPECT_EQ(rows, expected);
}

// Exactly 60 files must fit without a warning; the 61st brings the warning and is left out. Empty
// files are enough, since the list needs no headers or colours.
TEST_F(PaletteFiles, ListHoldsAtMostSixtyFiles)
{
    for (int i = 0; i < PALETTE_FILE_LIST_MAX; i++) {
        char name[32];
        snprintf(name, sizeof name, "p%02d.opl", i);
        put(name, "");
    }
    const palette_file_entry_t *list = palette_file_list_build();
    EXPECT_NE(list[PALETTE_FILE_LIST_MAX - 1].file, nullptr);
    // The end mark sits behind the last possible entry, at index 60, so a full list still ends
    // properly.
    EXPECT_EQ(list[PALETTE_FILE_LIST_MAX].file, nullptr);
    EXPECT_FALSE(logged("too many palette files"));

    put("p60.opl", "");
    list = palette_file_list_build();
    EXPECT_TRUE(logged("too many palette files found (max is 60)"));
    // p59.opl stays last and p60.opl is the one dropped, whatever order the directory returns the
    // files in.
    EXPECT_EQ(std::string(list[PALETTE_FILE_LIST_MAX - 1].file), "p59.opl");
    EXPECT_EQ(list[PALETTE_FILE_LIST_MAX].file, nullptr);
}

// The palette files that come with the program load as VIC-II palettes.
TEST_F(PaletteFiles, ShippedVicIIPaletteLoads)
{
    // Replaces the fixture's temporary directory, so the search finds the files that come with the
    // source.
    ASSERT_EQ(resources_set_string("Directory", OKRA_SOURCE_DIR "/data"), 0);
    palette_t *p = palette_create(16, nullptr);
    ASSERT_EQ(palette_load("mirel-pal", "C64", p), 0) << video_test::log_lines();
    EXPECT_EQ(p->entries[0].red, 0);      // black
    EXPECT_EQ(p->entries[1].green, 255);  // white
    EXPECT_EQ(p->entries[11].red, p->entries[11].blue);  // dark grey has no colour

    // The default search path reaches the program's data directory, also when
    // running from the build tree.
    ASSERT_EQ(resources_set_string("Directory", "$$"), 0);
    EXPECT_EQ(palette_load("mirel-pal", "C64", p), 0) << video_test::log_lines();
    palette_free(p);
}

}  // namespace
