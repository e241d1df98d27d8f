/*
 * Checks the rawfile calls on real files: which modes open an existing name, a missing one or a
 * directory, what reads, seeks, renames and removals return, and when written data becomes
 * visible. The tests work in temporary folders and pass either a name with its folder or a full
 * path with a null folder. Contents are prepared and read back mostly through the test helpers, so
 * a mistake in rawfile cannot hide itself. For writing, the order is open, write, destroy:
 * rawfile_destroy puts the file in place, and its result tells whether that worked.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/files/rawfile.h"
#include "support/test_support.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each gets its own empty folder and no
// test sees another's files.
class Rawfile : public testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("raw");
    std::string path(const char *name) const { return dir + "/" + name; }
};

TEST_F(Rawfile, ExistenceRulesOfTheModes)
{
    okra_test::write_file(path("old"), "contents");
    // The existing file separates the causes of a refusal: create-new fails because "old" is
    // there, and 7 fails although it is there, as no known mode.
    struct {
        unsigned int mode;
        const char *name;
        bool opens;
    } cases[] = {
        {FILEIO_COMMAND_READ, "old", true},
        {FILEIO_COMMAND_READ, "missing", false},
        {FILEIO_COMMAND_READ_WRITE, "missing", false},
        {FILEIO_COMMAND_CREATE_NEW, "old", false},
        {FILEIO_COMMAND_APPEND, "missing", false},
        {FILEIO_COMMAND_APPEND_READ, "missing", false},
        {FILEIO_COMMAND_READ_OR_DIR, "missing", false},
        {7, "old", false},
    };
    for (const auto &c : cases) {
        rawfile_t *f = rawfile_open(c.name, dir.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens) << "mode " << c.mode << " " << c.name;
        // Most rows end with a null file, so rawfile_destroy has to accept null.
        rawfile_destroy(f);
    }
    EXPECT_EQ(okra_test::read_file(path("old")), "contents");  // mode 2 left it alone
}

TEST_F(Rawfile, CreateNewWriteAndTruncate)
{
    rawfile_t *f = rawfile_open("fresh", dir.c_str(), FILEIO_COMMAND_CREATE_NEW);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "fresh");
    // The path field holds the folder alone; the file's name is kept apart in name.
    EXPECT_EQ(std::string(f->path), dir);
    EXPECT_EQ(rawfile_write(f, "hello", 5), 5);
    rawfile_destroy(f);
    EXPECT_EQ(okra_test::read_file(path("fresh")), "hello");

    // Opening for writing and closing without a write still replaces the old five bytes with an
    // empty file.
    f = rawfile_open("fresh", dir.c_str(), FILEIO_COMMAND_WRITE);
    ASSERT_NE(f, nullptr);
    rawfile_destroy(f);
    EXPECT_EQ(okra_test::read_file(path("fresh")), "");
}

// A file being written has no name in the folder until it is closed whole:
// a program killed meanwhile leaves the folder as it was.
TEST_F(Rawfile, AFileBeingWrittenShowsNothingUntilItIsInPlace)
{
    // O_TMPFILE makes a file without a name, and not every file system supports it. Without it the
    // promise tested here cannot be expected, so the test is skipped.
    int probe = open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "the file system of " << dir << " makes no unnamed files: " << strerror(errno);
    }
    close(probe);
    okra_test::write_file(path("old"), "old contents");
    chmod(path("old").c_str(), 0640);
    // -A also lists names that begin with a dot, so a hidden temporary file would be noticed.
    auto listing = [this] { return okra_test::run_program("/bin/ls", {"-A", dir}).out; };
    for (unsigned int mode : {FILEIO_COMMAND_CREATE_NEW, FILEIO_COMMAND_WRITE}) {
        SCOPED_TRACE(mode);
        // Create-new needs a name that is still free, while plain writing is tried on a file that
        // exists.
        const char *name = mode == FILEIO_COMMAND_CREATE_NEW ? "fresh" : "old";
        const std::string before = listing();
        pid_t pid = fork();
        if (pid == 0) {
            rawfile_t *f = rawfile_open(name, dir.c_str(), mode);
            // The flush moves the bytes from the stdio buffer to the kernel, so there really is a
            // half-written file when the child dies. _exit leaves without running the test
            // program's own exit work in the child.
            if (f == nullptr || rawfile_write(f, "partial", 7) != 7 || fflush(f->fd) != 0) {
                _exit(3);
            }
            // SIGKILL cannot be caught, so no handler or destructor gets a chance to tidy up.
            raise(SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that left with status 3 never reached the kill, and the checks below would then
        // prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << WEXITSTATUS(status);
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(okra_test::read_file(path("old")), "old contents");

        rawfile_t *f = rawfile_open(name, dir.c_str(), mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(rawfile_write(f, "whole", 5), 5);
        // Even a finished write stays out of the listing; the name appears only with
        // rawfile_destroy.
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(rawfile_destroy(f), 0);
        EXPECT_EQ(okra_test::read_file(path(name)), "whole");
    }
    EXPECT_EQ(listing(), "fresh\nold\n");
    struct stat st {};
    ASSERT_EQ(stat(path("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
    // A new file made meanwhile is not replaced by a create-new.
    rawfile_t *f = rawfile_open("late", dir.c_str(), FILEIO_COMMAND_CREATE_NEW);
    ASSERT_NE(f, nullptr);
    okra_test::write_file(path("late"), "first");
    // The name was free at open time, so the clash shows only here, where the file would be put in
    // place. The result is -1 with EEXIST, and the newcomer keeps its contents.
    EXPECT_EQ(rawfile_destroy(f), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(okra_test::read_file(path("late")), "first");
}

TEST_F(Rawfile, ReadSeekAndBytesLeft)
{
    okra_test::write_file(path("data"), "0123456789");
    rawfile_t *f = rawfile_open(path("data").c_str(), nullptr, FILEIO_COMMAND_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rawfile_get_bytes_left(f), 10);
    EXPECT_EQ(rawfile_seek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(rawfile_get_bytes_left(f), 6);
    EXPECT_EQ(rawfile_tell(f), 4);  // kept by the size query
    char buf[8] = {};
    // Eight bytes are asked for and six are left. The short count is the whole signal: reaching
    // the end does not set the error state.
    EXPECT_EQ(rawfile_read(f, buf, 8), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(rawfile_ferror(f), 0);
    rawfile_destroy(f);
}

TEST_F(Rawfile, AppendKeepsContents)
{
    okra_test::write_file(path("log"), "ab");
    rawfile_t *f = rawfile_open("log", dir.c_str(), FILEIO_COMMAND_APPEND);
    ASSERT_NE(f, nullptr);
    rawfile_write(f, "cd", 2);
    rawfile_destroy(f);
    EXPECT_EQ(okra_test::read_file(path("log")), "abcd");
}

TEST_F(Rawfile, DirectoryOnlyInListingMode)
{
    std::string sub = okra_test::make_temp_dir("rawsub");
    // In this mode a directory opens as an object without a stream: fd is null and isdir is 1, so
    // reads and writes have to fail with -1 instead of using fd.
    rawfile_t *d = rawfile_open(sub.c_str(), nullptr, FILEIO_COMMAND_READ_OR_DIR);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fd, nullptr);
    EXPECT_EQ(d->isdir, 1u);
    char buf[4];
    EXPECT_EQ(rawfile_read(d, buf, 4), -1);
    EXPECT_EQ(rawfile_write(d, buf, 4), -1);
    rawfile_destroy(d);

    for (unsigned int mode : {FILEIO_COMMAND_READ, FILEIO_COMMAND_CREATE_NEW, FILEIO_COMMAND_WRITE}) {
        EXPECT_EQ(rawfile_open(sub.c_str(), nullptr, mode), nullptr) << "mode " << mode;
    }
}

TEST_F(Rawfile, RenameAndRemove)
{
    okra_test::write_file(path("a"), "first");
    okra_test::write_file(path("b"), "second");
    // A rename never replaces its target. RAWFILE_EXISTS tells this case from RAWFILE_FAILED,
    // which a missing source gives below.
    EXPECT_EQ(rawfile_rename("a", "b", dir.c_str()), RAWFILE_EXISTS);
    EXPECT_EQ(okra_test::read_file(path("a")), "first");
    EXPECT_EQ(okra_test::read_file(path("b")), "second");

    EXPECT_EQ(rawfile_rename("a", "c", dir.c_str()), RAWFILE_OK);
    EXPECT_FALSE(okra_test::file_exists(path("a")));
    EXPECT_EQ(okra_test::read_file(path("c")), "first");
    EXPECT_EQ(rawfile_rename("missing", "d", dir.c_str()), RAWFILE_FAILED);

    EXPECT_EQ(rawfile_remove("c", dir.c_str()), RAWFILE_REMOVED);
    EXPECT_FALSE(okra_test::file_exists(path("c")));
    // Removing the same name again fails, so a caller can tell a removal from a file that was not
    // there.
    EXPECT_EQ(rawfile_remove("c", dir.c_str()), RAWFILE_FAILED);
}

}  // namespace
