// Picture files are saved atomically: through a symbolic link the link's
// target gets the new file, and nothing but a regular file is replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "video/output/gfxoutput_file.h"

namespace {

// Saves text through open, write and commit, and checks where it lands: a save through a symbolic
// link must reach the target and leave the link in place, while a save onto a fifo or device must
// fail. A null handle and a non-zero commit both count as failure.
bool save(const std::string &path, const std::string &text)
{
    gfxoutput_file_t *f = gfxoutput_file_open(path.c_str());
    if (f == nullptr) {
        return false;
    }
    gfxoutput_file_write(f, text.data(), text.size());
    return gfxoutput_file_commit(f) == 0;
}

TEST(GfxoutputFile, SavesFollowLinksAndReplaceOnlyRegularFiles)
{
    const std::string dir = okra_test::make_temp_dir("gfxfile");
    const std::string target = dir + "/shot.png";
    okra_test::write_file(target, "old");
    const std::string link = dir + "/link.png";
    // The link text is relative, so it resolves in the link's own folder, not in the working
    // directory.
    ASSERT_EQ(symlink("shot.png", link.c_str()), 0);
    EXPECT_TRUE(save(link, "new"));
    EXPECT_EQ(okra_test::read_file(target), "new");
    struct stat st;
    // lstat reports on the link itself, where stat would follow it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const std::string fifo = dir + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &special : { fifo, std::string("/dev/null") }) {
        EXPECT_FALSE(save(special, "x")) << special;
        ASSERT_EQ(lstat(special.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << special;
    }
}

}  // namespace
