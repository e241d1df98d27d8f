// Fliplists: the rings, the fliplist file (paths relative to the file, the
// working directory left alone) and the m3u reader and writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/log_capture.h"
#include "storage/autostart/fliplist.h"
#include "support/test_support.h"

namespace {

// Tests the fliplist calls and the m3u reader and writer on real files in temporary directories.
// The rings live outside the fixture and are shared by its tests, so units 8 to 11 are emptied
// before each one; a test then fills a ring by loading a list file or by noting an image and
// adding it, and compares the paths met on a walk from the head. The m3u reader hands its results
// to two callbacks, which append to vectors shared at file level, so these have to be cleared
// before a run.
std::vector<std::string> ring(unsigned int unit)
{
    std::vector<std::string> out;
    // The walk ends with null after one turn instead of going round again; a null first entry
    // gives an empty vector.
    for (fliplist_entry_t *e = fliplist_init_iterate(unit); e != nullptr; e = fliplist_next_iterate(unit)) {
        out.push_back(fliplist_get_image(e));
        EXPECT_EQ(fliplist_get_unit(e), unit);
    }
    return out;
}

// Two directories, because a list file written to dir must save the images beside it as bare names
// but the one in other with its full path.
struct Images {
    std::string dir, other;
    Images()
    {
        dir = okra_test::make_temp_dir("flip");
        other = okra_test::make_temp_dir("flipother");
        // The files have to exist, since loading leaves out names it cannot find; their content
        // does not matter, as only paths are compared.
        for (const char *n : {"a.d64", "b.d64", "c.d64"}) {
            okra_test::write_file(dir + "/" + n, "disk");
        }
        okra_test::write_file(other + "/x.d64", "disk");
    }
};

class Fliplist : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (unsigned int u = 8; u <= 11; ++u) {
            fliplist_clear_list(u);
        }
    }
};

TEST_F(Fliplist, SavesAndLoadsUnitsWithPathsBesideTheFileBare)
{
    Images img;
    // Unit 8 has names relative to the list file, unit 9 an absolute one. The blank line and the
    // comment at the end must add nothing to ring 9.
    okra_test::write_file(img.dir + "/in.ofl", "; Okra fliplist file\n;UNIT 8\na.d64\nb.d64\n;UNIT 9\n" +
                                                   img.other + "/x.d64\n\n; comment\n");
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/in.ofl").c_str(), 0), 0);
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    // The working directory belongs to the whole process, so a change left behind by the load
    // would alter how later relative paths resolve.
    EXPECT_STREQ(before, after);
    EXPECT_EQ(ring(8), (std::vector<std::string>{img.dir + "/a.d64", img.dir + "/b.d64"}));
    EXPECT_EQ(ring(9), (std::vector<std::string>{img.other + "/x.d64"}));

    ASSERT_EQ(fliplist_save_list(FLIPLIST_ALL_UNITS, (img.dir + "/out.ofl").c_str()), 0);
    // The blank line and the extra comment of the input are not carried over, and the empty units
    // 10 and 11 get no UNIT line.
    EXPECT_EQ(okra_test::read_file(img.dir + "/out.ofl"),
              "; Okra fliplist file\n;UNIT 8\na.d64\nb.d64\n;UNIT 9\n" + img.other + "/x.d64\n");

    // rotate: forward, back, and a ring of one comes back to itself
    fliplist_attach_head(8, 1);
    EXPECT_EQ(std::string(fliplist_get_head(8)), img.dir + "/b.d64");
    fliplist_attach_head(8, 0);
    EXPECT_EQ(std::string(fliplist_get_head(8)), img.dir + "/a.d64");
    fliplist_attach_head(9, 1);
    fliplist_attach_head(9, 0);
    EXPECT_EQ(std::string(fliplist_get_head(9)), img.other + "/x.d64");
    EXPECT_EQ(fliplist_attach_head(10, 1), 0);  // empty ring
    // nothing to save: no file
    for (unsigned int u = 8; u <= 11; ++u) {
        fliplist_clear_list(u);
    }
    // The call still returns 0, so success does not prove that a file was written.
    ASSERT_EQ(fliplist_save_list(FLIPLIST_ALL_UNITS, (img.dir + "/none.ofl").c_str()), 0);
    EXPECT_FALSE(okra_test::file_exists(img.dir + "/none.ofl"));
}

TEST_F(Fliplist, LoadingOddFiles)
{
    Images img;
    // Must exist before the load, whose warnings are checked further down.
    okra_test::LogCapture log;
    // Without a header and a UNIT line the names go to unit 8. The missing image costs only its
    // own entry: the load still returns 0 and c.d64 follows a.d64.
    okra_test::write_file(img.dir + "/plain.ofl", "a.d64\nmissing.d64\nc.d64\n");
    ASSERT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/plain.ofl").c_str(), 0), 0);
    EXPECT_EQ(ring(8), (std::vector<std::string>{img.dir + "/a.d64", img.dir + "/c.d64"}));
    std::string text = log.text();
    EXPECT_NE(text.find("is not a fliplist file created by OKRA, continuing anyway..."), std::string::npos);
    EXPECT_NE(text.find("could not be added to flip list"), std::string::npos);

    okra_test::write_file(img.dir + "/twelve.ofl", "; Okra fliplist file\n;UNIT 12\na.d64\n");
    EXPECT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/twelve.ofl").c_str(), 0), -1);
    // An explicit unit overrides the UNIT lines: the same file that fails with unit 12 loads into
    // ring 10.
    EXPECT_EQ(fliplist_load_file(10, (img.dir + "/twelve.ofl").c_str(), 0), 0);
    EXPECT_EQ(ring(10), (std::vector<std::string>{img.dir + "/a.d64"}));

    okra_test::write_file(img.dir + "/empty.ofl", "; Okra fliplist file\n");
    // A valid header without any image is a failure, just like a missing file or an empty name.
    EXPECT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/empty.ofl").c_str(), 0), -1);
    EXPECT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/nofile.ofl").c_str(), 0), -1);
    EXPECT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, "", 0), -1);
    // An overlong line must leave no entry behind, and reading has to pick up again at the next
    // line.
    std::string long_line(3000, 'z');
    okra_test::write_file(img.dir + "/long.ofl", long_line + "\nb.d64\n");
    ASSERT_EQ(fliplist_load_file(11, (img.dir + "/long.ofl").c_str(), 0), 0);
    EXPECT_EQ(ring(11), (std::vector<std::string>{img.dir + "/b.d64"}));
}

// Lines end with LF, CR or both: a file from any system reads the same.
TEST_F(Fliplist, LinesEndWithLfOrCr)
{
    Images img;
    for (const char *end : {"\n", "\r", "\r\n"}) {
        // For a single-character ending, end[1] is the string's terminating zero, so LF shows as
        // "10 0" and CR LF as "13 10".
        SCOPED_TRACE(testing::Message() << (int)end[0] << " " << (int)end[1]);
        std::string text = "; Okra fliplist file";
        for (const char *line : {";UNIT 9", "a.d64", "b.d64", ";UNIT 10", "c.d64"}) {
            text += std::string(end) + line;
        }
        okra_test::write_file(img.dir + "/ends.ofl", text + end);
        // The rings are not cleared between the passes, so the exact lists below also require a
        // load to replace what units 9 and 10 held.
        ASSERT_EQ(fliplist_load_file(FLIPLIST_ALL_UNITS, (img.dir + "/ends.ofl").c_str(), 0), 0);
        EXPECT_EQ(ring(9), (std::vector<std::string>{img.dir + "/a.d64", img.dir + "/b.d64"}));
        EXPECT_EQ(ring(10), (std::vector<std::string>{img.dir + "/c.d64"}));
    }
}

// A saved list replaces the file it names as a whole: an existing file keeps
// its permissions, and through a link the link's target is written.
TEST_F(Fliplist, SavingReplacesTheNamedFileInPlace)
{
    Images img;
    // Noting comes first: fliplist_add_image() gets only the unit and takes the image from the
    // note.
    fliplist_note_attached(8, (img.dir + "/a.d64").c_str());
    fliplist_add_image(8);
    const std::string expected = "; Okra fliplist file\n;UNIT 8\na.d64\n";
    std::string path = img.dir + "/kept.ofl";
    okra_test::write_file(path, "old");
    // A file newly created under a common umask would be more widely readable, so the mode check
    // below can tell a lost permission.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(fliplist_save_list(FLIPLIST_ALL_UNITS, path.c_str()), 0);
    EXPECT_EQ(okra_test::read_file(path), expected);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string link = img.dir + "/link.ofl";
    // The target is relative to the link's own directory, not to the working directory.
    ASSERT_EQ(symlink("kept.ofl", link.c_str()), 0);
    // Puts the old content back, so that the next comparison can only pass if the save through the
    // link wrote the target.
    okra_test::write_file(path, "old");
    ASSERT_EQ(fliplist_save_list(FLIPLIST_ALL_UNITS, link.c_str()), 0);
    EXPECT_EQ(okra_test::read_file(path), expected);
    // lstat() looks at the link itself; stat() would follow it and report a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Nothing else is left in the folder.
    size_t entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(img.dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 5u);  // the three images, the file and the link
}

TEST_F(Fliplist, AddAndRemove)
{
    Images img;
    for (const char *n : {"a.d64", "b.d64", "c.d64"}) {
        fliplist_note_attached(8, (img.dir + "/" + n).c_str());
        fliplist_add_image(8);
    }
    // Takes an entry out of the middle; the head stays a.d64, the first image added, which the
    // null call then removes.
    fliplist_remove(8, (img.dir + "/b.d64").c_str());
    EXPECT_EQ(ring(8), (std::vector<std::string>{img.dir + "/a.d64", img.dir + "/c.d64"}));
    fliplist_remove(8, nullptr);  // the head
    EXPECT_EQ(ring(8), (std::vector<std::string>{img.dir + "/c.d64"}));
    // A path that is not in the ring is accepted without harm, and an emptied ring has a null
    // head.
    fliplist_remove(8, "/not/there");
    fliplist_remove(8, nullptr);
    EXPECT_EQ(fliplist_get_head(8), nullptr);
}

// The callbacks get no context argument, so they collect here.
std::vector<std::string> entries, directives;

bool on_entry(const char *path, size_t)
{
    entries.push_back(path);
    return true;
}

// Keeps the number with the text: "#EXTINF:123,Title" arrives as id 1 and is stored as
// "1:123,Title".
bool on_directive(m3u_ext_type_t id, const char *text, size_t)
{
    directives.push_back(std::to_string(id) + ":" + text);
    return true;
}

TEST(M3u, ReadsEntriesDirectivesAndBaseDirectoriesToTheLastLine)
{
    Images img;
    char real[PATH_MAX];
    // The string copies the buffer, so real can be reused for the next call. The reader reports
    // resolved paths, hence realpath() on both directories.
    std::string other = realpath(img.other.c_str(), real);
    std::string dir = realpath(img.dir.c_str(), real);
    // A line naming a directory becomes the base for the entries after it: x.d64 is found in
    // other, then dir switches back for c.d64. The ninth and last line has no line end and must
    // still be read.
    okra_test::write_file(img.dir + "/list.m3u", "#EXTM3U\r\n#EXTINF:123,Title\n#COMMENT\n\n  a.d64  \n" +
                                                     other + "\nx.d64\n" + dir + "\nc.d64");
    entries.clear();
    directives.clear();
    ASSERT_TRUE(m3u_reader_open((img.dir + "/list.m3u").c_str(), on_entry, on_directive));
    EXPECT_TRUE(m3u_reader_run());
    EXPECT_EQ(m3u_reader_line_number(), 9);
    m3u_file_close();
    // The unknown "#COMMENT" reaches no callback, while the header arrives as id 0 with an empty
    // text.
    EXPECT_EQ(directives, (std::vector<std::string>{"0:", "1:123,Title"}));
    EXPECT_EQ(entries, (std::vector<std::string>{dir + "/a.d64", other + "/x.d64", dir + "/c.d64"}));
    EXPECT_FALSE(m3u_reader_open("", on_entry, nullptr));
    EXPECT_FALSE(m3u_reader_open((img.dir + "/none.m3u").c_str(), on_entry, nullptr));
    EXPECT_FALSE(m3u_reader_run());
}

// A directive's text follows a colon right after its name; a colon later on
// belongs to the text.
TEST(M3u, DirectiveTextsKeepTheirColons)
{
    std::string dir = okra_test::make_temp_dir("m3udir");
    // The blank after EXTALB ends the name, so its later colon stays in the text. Names match in
    // lower case too, blanks around the first colon are dropped, and a name alone gives an empty
    // text. No #EXTM3U line is needed.
    okra_test::write_file(dir + "/d.m3u", "#PLAYLIST: A: B\n#EXTALB Best of: Vol 1\n#extart:X\n"
                                          "#EXTINF : 1,T\n#EXTART\n");
    directives.clear();
    ASSERT_TRUE(m3u_reader_open((dir + "/d.m3u").c_str(), on_entry, on_directive));
    EXPECT_TRUE(m3u_reader_run());
    m3u_file_close();
    EXPECT_EQ(directives, (std::vector<std::string>{"2:A: B", "3:Best of: Vol 1", "4:X", "1:1,T", "4:"}));
}

TEST(M3u, WritesHeaderTitleOnceEntriesAndComments)
{
    std::string path = okra_test::make_temp_dir("m3u") + "/out.m3u";
    ASSERT_TRUE(m3u_writer_create(path.c_str()));
    EXPECT_TRUE(m3u_write_title("Disks"));
    // The refused second title must leave no line in the file.
    EXPECT_FALSE(m3u_write_title("Again"));
    EXPECT_TRUE(m3u_write_entry("  /x/a.d64"));
    EXPECT_TRUE(m3u_write_comment("#note"));
    EXPECT_TRUE(m3u_write_blank_line());
    // Closing comes before the read, so that all output is in the file; afterwards writing fails.
    m3u_file_close();
    EXPECT_EQ(okra_test::read_file(path), "#EXTM3U\n#PLAYLIST: Disks\n/x/a.d64\n# note\n\n");
    EXPECT_FALSE(m3u_write_line("closed"));
    EXPECT_STREQ(m3u_directive_name(4), "EXTART");
    EXPECT_EQ(m3u_directive_name(5), nullptr);
}

}  // namespace
