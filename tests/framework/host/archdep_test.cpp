// Host layer: user directories, paths, listings, temporary files, external
// programs, the keyboard layout of the locale and the exit lock.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "lib_string.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace {

using okra_test::file_exists;
using okra_test::home_dir;
using okra_test::make_temp_dir;
using okra_test::read_file;
using okra_test::write_file;

// Sets environment variables for one test and puts them back afterwards; the
// layer's cached paths are dropped both times.
class ScopedEnv {
public:
    // Each call saves the value it replaces, so one name may be set several times in a test. A
    // null value removes the variable. The shutdown comes after the change, so that the next path
    // asked for is worked out from the new environment.
    void set(const char *name, const char *value)
    {
        const char *old = getenv(name);
        // The old text is copied into a string because the pointer from getenv may no longer be
        // valid once setenv has run.
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
        archdep_shutdown();
    }
    ~ScopedEnv()
    {
        // Going backwards puts the oldest value back last. If TMPDIR was set twice, the first step
        // restores the test's own first value and the second the one from before the test;
        // forwards, the test's value would remain.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->was_set) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
        archdep_shutdown();
    }

private:
    struct Saved {
        std::string name;
        // Keeps a variable that was not set apart from one that was set but empty, so that the
        // destructor can remove the former.
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

using framework_test::cwd;
using framework_test::take;

bool is_dir(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
    // examined gives false.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ArchdepUserDirs, FollowXdgVariablesAndTheirDefaults)
{
    const std::string home = home_dir();
    struct Case {
        const char *variable;
        // These functions return a const pointer, which is compared directly, whereas the results
        // of functions that hand over a string go through take().
        const char *(*user_dir)(void);
        std::string fallback;
    } cases[] = {
        { "XDG_CONFIG_HOME", archdep_user_config_path, home + "/.config/okra" },
        { "XDG_CACHE_HOME", archdep_user_cache_path, home + "/.cache/okra" },
        { "XDG_STATE_HOME", archdep_user_state_path, home + "/.local/state/okra" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        {
            // The inner block ends the change before the next part starts, so every case begins
            // with the original environment.
            ScopedEnv env;
            env.set(c.variable, "/elsewhere/xdg");
            EXPECT_EQ(c.user_dir(), std::string("/elsewhere/xdg/okra"));
        }
        // The cast gives both list entries the same type; with a bare nullptr the element type of
        // the list could not be deduced.
        for (const char *unset_value : { "", static_cast<const char *>(nullptr) }) {
            ScopedEnv env;
            env.set(c.variable, unset_value);  // empty counts as unset
            EXPECT_EQ(c.user_dir(), c.fallback);
        }
    }
    ScopedEnv env;
    env.set("XDG_DATA_HOME", "");
    // The data home is returned without the "/okra" part that the three paths above carry. Callers
    // have to add it themselves.
    EXPECT_EQ(take(archdep_xdg_data_home()), home + "/.local/share");
}

TEST(ArchdepUserDirs, DefaultFileNamesAndCreation)
{
    ScopedEnv env;
    std::string base = make_temp_dir("xdg");
    env.set("XDG_CONFIG_HOME", (base + "/config").c_str());
    env.set("XDG_CACHE_HOME", (base + "/deep/cache").c_str());  // parent missing
    env.set("XDG_STATE_HOME", (base + "/state").c_str());

    // The names are asked for before the directories exist. Asking for a name does not depend on
    // its directory, so a caller who wants to write there has to create the directory first.
    EXPECT_EQ(take(archdep_default_resource_file_name()), base + "/config/okra/okrarc");
    EXPECT_EQ(take(archdep_default_logfile()), base + "/state/okra/okra.log");
    EXPECT_EQ(take(archdep_home_resource_file_name()), home_dir() + "/.okrarc");

    // The create functions give no result here, so success is read from the file system. For the
    // cache two missing levels, "deep" and "deep/cache", have to be made as well as "okra".
    archdep_create_user_config_dir();
    archdep_create_user_cache_dir();
    archdep_create_user_state_dir();
    EXPECT_TRUE(is_dir(base + "/config/okra"));
    EXPECT_TRUE(is_dir(base + "/deep/cache/okra"));
    EXPECT_TRUE(is_dir(base + "/state/okra"));
    // a second time finds them there
    archdep_create_user_config_dir();
    EXPECT_TRUE(is_dir(base + "/config/okra"));
}

// The list is joined with colons in a fixed order: the user's data home with "/okra" added, the
// program directory, then the data directory. The last one must really exist on the machine that
// runs the test.
TEST(ArchdepUserDirs, SysfilePathListHasDataHomeProgramDirAndDataDir)
{
    ScopedEnv env;
    env.set("XDG_DATA_HOME", "/data/home");
    std::string list = archdep_default_sysfile_pathlist();
    std::string datadir = take(archdep_get_okra_datadir());
    EXPECT_EQ(list, std::string("/data/home/okra:") + archdep_program_dir() + ":" + datadir);
    EXPECT_TRUE(is_dir(datadir)) << datadir;
}

// Only a tilde directly followed by a slash stands for the home directory. "~user/roms" and a lone
// "~" are ordinary relative names and get the current directory in front. An absolute path comes
// back unchanged.
TEST(ArchdepPaths, ExpandPath)
{
    const std::string home = home_dir();
    const std::string here = cwd();
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        { "~/roms", home + "/roms" },
        { "~user/roms", here + "/~user/roms" },
        { "~", here + "/~" },
        { "/abs/file", "/abs/file" },
        { "rel/file", here + "/rel/file" },
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(archdep_expand_path(&out, c.in), 0) << c.in;
        EXPECT_EQ(take(out), c.out) << c.in;
    }
    // A null path counts as relative, so a caller cannot take the answer "relative" as proof that
    // there is a path.
    EXPECT_TRUE(archdep_path_is_relative(nullptr));
    EXPECT_TRUE(archdep_path_is_relative("a/b"));
    EXPECT_FALSE(archdep_path_is_relative("/a"));
}

TEST(ArchdepPaths, QuotingAndBackupNames)
{
    // Only the opening bracket gets a backslash. Without it a closing bracket has no special
    // meaning in a pattern, so it stays as it is.
    EXPECT_EQ(take(archdep_quote_parameter("a[1]b[")), "a\\[1]b\\[");
    EXPECT_EQ(take(archdep_quote_unzip("[x")), "\\[x");
    EXPECT_EQ(take(archdep_make_backup_filename("/d/disk.d64.gz")), "/d/disk.d64.gz~");
}

TEST(ArchdepFiles, StatSizeAndRealPath)
{
    std::string dir = make_temp_dir("stat");
    write_file(dir + "/f", "12345");
    size_t len = 0;
    // Starts at a value that is neither 0 nor 1, so that a call which leaves it untouched is
    // noticed.
    unsigned int isdir = 7;
    EXPECT_EQ(archdep_stat((dir + "/f").c_str(), &len, &isdir), 0);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(isdir, 0u);
    // The length pointer may be null when only the kind of the path matters.
    EXPECT_EQ(archdep_stat(dir.c_str(), nullptr, &isdir), 0);
    EXPECT_EQ(isdir, 1u);
    EXPECT_EQ(archdep_stat((dir + "/missing").c_str(), &len, &isdir), -1);
    // On failure the length becomes the largest size_t and the directory flag 0. The flag alone
    // therefore looks the same for a missing path as for a file; the return value has to be
    // checked.
    EXPECT_EQ(len, static_cast<size_t>(-1));
    EXPECT_EQ(isdir, 0u);

    FILE *fp = fopen((dir + "/f").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // Moves the position to 1, so that the checks below can tell whether finding the size brought
    // the stream back to where it was.
    fgetc(fp);
    EXPECT_EQ(archdep_file_size(fp), 5);
    EXPECT_EQ(archdep_ftello(fp), 1);  // the position is kept
    fclose(fp);

    // The two names differ as text but lead to the same file, so the comparison has to resolve the
    // paths first.
    EXPECT_TRUE(archdep_real_path_equal((dir + "/f").c_str(), (dir + "/./f").c_str()));
    EXPECT_FALSE(archdep_real_path_equal((dir + "/f").c_str(), dir.c_str()));
    EXPECT_EQ(archdep_file_exists((dir + "/f").c_str()), 1);
    EXPECT_EQ(archdep_file_exists((dir + "/g").c_str()), 0);
    EXPECT_EQ(archdep_access((dir + "/f").c_str(), ARCHDEP_R_OK | ARCHDEP_W_OK), 0);
    EXPECT_EQ(archdep_access((dir + "/f").c_str(), ARCHDEP_X_OK), -1);
}

TEST(ArchdepFiles, MkdirRecursive)
{
    std::string dir = make_temp_dir("mkdir");
    // The doubled slash and the one at the end make no empty components; the result is the same as
    // for "a/b/c".
    EXPECT_EQ(archdep_mkdir_recursive((dir + "/a/b//c/").c_str(), 0755), 0);
    EXPECT_TRUE(is_dir(dir + "/a/b/c"));
    // more components than a split with a fixed piece count would hold
    std::string deep = dir;
    for (int i = 0; i < 20; i++) {
        deep += "/d" + std::to_string(i);
    }
    EXPECT_EQ(archdep_mkdir_recursive(deep.c_str(), 0755), 0);
    EXPECT_TRUE(is_dir(deep));

    write_file(dir + "/file", "x");
    // The capture has to exist before the call, because the message is logged during it. The log
    // names the component that stands in the way, "file", and not the whole path asked for.
    okra_test::LogCapture log;
    EXPECT_EQ(archdep_mkdir_recursive((dir + "/file/sub").c_str(), 0755), -1);
    EXPECT_NE(log.text().find("path " + dir + "/file exists but is not a directory."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(read_file(dir + "/file"), "x");
    EXPECT_EQ(archdep_mkdir_recursive("", 0755), -1);
    EXPECT_EQ(archdep_mkdir_recursive(nullptr, 0755), -1);
}

// Directories come before files, each group in byte order, which puts "B" before "a". Hiding dot
// files drops ".hidden" and ".dotdir" but keeps ".", ".." and "..x", so a name starting with two
// dots stays visible. That leaves 3 directories and 4 files.
TEST(ArchdepDir, ListsDirectoriesFirstSortedAndHidesDotFiles)
{
    std::string dir = make_temp_dir("list");
    for (const char *f : { "b", "a", "B", ".hidden", "..x" }) {
        write_file(dir + "/" + f, "");
    }
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/.dotdir").c_str(), 0755);

    archdep_dir_t *d = archdep_opendir(dir.c_str(), ARCHDEP_OPENDIR_NO_DOTFILES);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (const char *n = archdep_readdir(d)) {
        names.emplace_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{ ".", "..", "sub", "..x", "B", "a", "b" }));
    EXPECT_EQ(archdep_readdir_num_dirs(d), 3);
    EXPECT_EQ(archdep_readdir_num_files(d), 4);
    // After the last entry the position is -1 and not the number of entries.
    EXPECT_EQ(archdep_telldir(d), -1);
    // Entry 3 is the first one after the three directories. Reading it moves the position to 4,
    // and the seek to 99 must leave it there.
    archdep_seekdir(d, 3);
    EXPECT_EQ(archdep_telldir(d), 3);
    EXPECT_STREQ(archdep_readdir(d), "..x");
    archdep_seekdir(d, 99);  // outside: ignored
    EXPECT_EQ(archdep_telldir(d), 4);
    archdep_rewinddir(d);
    EXPECT_STREQ(archdep_readdir(d), ".");
    // The index counts files only: file 3 is entry 6 of the whole list. The counts 4 and 7 are one
    // past the end of their ranges and give null.
    EXPECT_STREQ(archdep_readdir_get_file(d, 3), "b");
    EXPECT_EQ(archdep_readdir_get_file(d, 4), nullptr);
    EXPECT_EQ(archdep_readdir_get_entry(d, 7), nullptr);
    archdep_closedir(d);

    d = archdep_opendir(dir.c_str(), ARCHDEP_OPENDIR_ALL_FILES);
    ASSERT_NE(d, nullptr);
    // The 7 entries from before plus ".hidden" and ".dotdir".
    EXPECT_EQ(archdep_readdir_num_entries(d), 9);
    archdep_closedir(d);
    EXPECT_EQ(archdep_opendir((dir + "/none").c_str(), 0), nullptr);
}

// Asking for a name also creates the file, empty and readable by its owner alone, so no second
// call can return the same name. The caller has to delete it.
TEST(ArchdepTemp, TemporaryNamesAreNewFilesInTmpdir)
{
    ScopedEnv env;
    std::string tmp = make_temp_dir("tmp");
    env.set("TMPDIR", tmp.c_str());

    std::string a = take(archdep_tmpnam());
    std::string b = take(archdep_tmpnam());
    EXPECT_NE(a, b);
    for (const std::string &name : { a, b }) {
        EXPECT_EQ(name.rfind(tmp + "/okra.", 0), 0u) << name;
        // "/okra." takes 6 characters and the varying part another 6, which makes 12 after the
        // directory.
        EXPECT_EQ(name.size(), tmp.size() + 12);
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    char *name = nullptr;
    // Returns the open stream and hands the name over through the pointer, so the file is not
    // opened a second time by name.
    FILE *fp = archdep_mkstemp_fd(&name, "w+b");
    ASSERT_NE(fp, nullptr);
    std::string path = take(name);
    fputs("data", fp);
    fclose(fp);
    EXPECT_EQ(read_file(path), "data");

    // The second set drops the cached paths again. With a directory that does not exist there is
    // neither a name nor a stream.
    env.set("TMPDIR", (tmp + "/missing").c_str());
    EXPECT_EQ(take(archdep_tmpnam()), "");
    name = nullptr;
    EXPECT_EQ(archdep_mkstemp_fd(&name, "wb"), nullptr);
}

// For programs that want to create the output file themselves under a given name. The new
// directory is open only to its owner and the file does not exist yet, so the name stays exactly
// "image" and cannot clash with another one.
TEST(ArchdepTemp, PrivateNameLiesInItsOwnDirectory)
{
    ScopedEnv env;
    std::string tmp = make_temp_dir("priv");
    env.set("TMPDIR", tmp.c_str());
    char *name = archdep_private_tmpnam("image");
    ASSERT_NE(name, nullptr);
    std::string path = take(name);
    std::string dir = path.substr(0, path.rfind('/'));
    EXPECT_EQ(dir.rfind(tmp + "/okra.", 0), 0u);
    EXPECT_EQ(path.substr(dir.size()), "/image");
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(file_exists(path));

    write_file(path, "img");
    // Takes the path of the file, not of the directory, and removes both.
    EXPECT_EQ(archdep_private_tmpnam_remove(path.c_str()), 0);
    EXPECT_FALSE(is_dir(dir));
}

// A normal end gives the program's own exit code, an end by signal gives -1, and a program that
// cannot be started gives 255. Callers who need success should compare with 0, since failures lie
// on both sides of it.
TEST(ArchdepSpawn, ExitStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        { { "sh", "-c", "exit 0" }, 0 },
        { { "sh", "-c", "exit 3" }, 3 },
        { { "sh", "-c", "kill -9 $$" }, -1 },  // ended by a signal
        { { "okra-no-such-program" }, 255 },
    };
    // The reference is not const because argv needs pointers to writable characters. They point
    // into the strings of the case, which live until the loop ends.
    for (Case &c : cases) {
        std::vector<char *> argv;
        for (std::string &a : c.args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(archdep_spawn(argv[0], argv.data(), nullptr, nullptr), c.status) << c.args.back();
    }
}

TEST(ArchdepSpawn, RedirectsOutputAndPassesArgumentsLiterally)
{
    std::string dir = make_temp_dir("spawn");
    // shell syntax in an argument is only text: no shell is involved
    std::string text = "a b; touch " + dir + "/pwned $(touch " + dir + "/pwned2) `id`";
    char *argv[] = { const_cast<char *>("printf"), const_cast<char *>("%s"), text.data(),
                     nullptr };
    // A null name asks for a new temporary file. Its name comes back through the pointer, and the
    // caller has to delete the file, as the unlink below does.
    char *out = nullptr;
    ASSERT_EQ(archdep_spawn("printf", argv, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    std::string out_name = take(out);
    EXPECT_EQ(read_file(out_name), text);
    EXPECT_FALSE(file_exists(dir + "/pwned"));
    EXPECT_FALSE(file_exists(dir + "/pwned2"));
    unlink(out_name.c_str());

    // named files for both streams; an existing output file is replaced
    std::string named = dir + "/out.txt";
    std::string err = dir + "/err.txt";
    write_file(named, "old contents that are longer");
    // A name that is already set is used as the output file. Standard output goes through a
    // pointer to the name because it may be filled in; the name for the error stream is only
    // passed in.
    char *named_out = named.data();
    char *argv2[] = { const_cast<char *>("sh"), const_cast<char *>("-c"),
                      const_cast<char *>("echo out; echo err >&2"), nullptr };
    ASSERT_EQ(archdep_spawn("sh", argv2, &named_out, err.c_str()), 0);
    EXPECT_EQ(read_file(named), "out\n");
    EXPECT_EQ(read_file(err), "err\n");

    // an output file that cannot be opened ends the child with 255
    std::string bad = dir + "/nodir/out";
    char *bad_out = bad.data();
    EXPECT_EQ(archdep_spawn("sh", argv2, &bad_out, nullptr), 255);
}

TEST(ArchdepKbd, LocaleNamesGiveLayouts)
{
    // The country can matter more than the language: German, French and Italian names all give 11
    // with CH, and nl_BE gives 12 where nl_NL gives 3. A character set after the dot changes
    // nothing. Names without a known layout, an empty name and null give 0, the same as en_US.
    struct Case {
        const char *locale;
        int layout;
    } cases[] = {
        { "de_CH.UTF-8", 11 }, { "fr_CH", 11 },  { "it_CH.UTF-8", 11 }, { "de_DE.UTF-8", 6 },
        { "de_AT", 6 },        { "en_GB.UTF-8", 1 }, { "en_UK", 1 },    { "en_US.UTF-8", 0 },
        { "nl_BE.UTF-8", 12 }, { "nl_NL", 3 },   { "sv_SE.UTF-8", 10 }, { "se", 10 },
        { "nb_NO.UTF-8", 8 },  { "nn_NO", 8 },   { "no_NO", 8 },        { "da_DK", 2 },
        { "fi_FI", 4 },        { "fr_FR", 5 },   { "it_IT", 7 },        { "es_ES", 9 },
        { "tr_TR", 13 },       { "C", 0 },       { "", 0 },             { "POSIX", 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(archdep_kbd_layout_for_locale(c.locale), c.layout) << c.locale;
    }
    EXPECT_EQ(archdep_kbd_layout_for_locale(nullptr), 0);
}

TEST(ArchdepKbd, UninstalledLocaleStillNamesTheLayout)
{
    ScopedEnv env;
    // LC_ALL outranks the other locale variables, so the result does not depend on the host's
    // settings. No such locale is installed, so the layout has to come from the name itself.
    env.set("LC_ALL", "sv_SE.ISO-8859-15@okra-not-installed");
    EXPECT_EQ(archdep_kbd_get_host_mapping(), 10);
    env.set("LC_ALL", "C");
    EXPECT_EQ(archdep_kbd_get_host_mapping(), 0);
}

TEST(ArchdepTime, TickArithmetic)
{
    EXPECT_EQ(tick_per_second(), 1000000u);
    tick_t before = tick_now();
    tick_sleep(0);
    // At a million ticks per second the bound is one minute. A difference that wrapped below zero
    // would be a huge unsigned number and fail here.
    EXPECT_LT(tick_now_delta(before), 60u * 1000000u);  // no wrap between two readings
    // the previous reading counts when the clock reads one below it
    tick_t future = tick_now() + 1000000000u;
    EXPECT_NE(tick_now_after(future), future);
}

TEST(ArchdepExit, OtherThreadHandsTheExitOver)
{
    EXPECT_FALSE(archdep_is_exiting());
    // Has to run before the exit test, since it records the calling thread as the one that carries
    // out exits. The child process below takes over that state.
    archdep_startup_gui();  // this thread is the UI thread
    EXPECT_STREQ(getenv("GDK_BACKEND"), "x11");
    // Run in a child process: the handed-over exit stays queued for the UI loop.
    EXPECT_EXIT(
        {
            std::thread worker([] { archdep_okra_exit(7); });
            worker.join();
            // still running: the exit was handed to the UI thread, not carried out
            _exit(archdep_is_exiting() ? 1 : 42);  // no static destructors in the child
        },
        ::testing::ExitedWithCode(42), "");
}

// Runs inside the exit of the test below (the last atexit handler runs
// first): a second exit request only logs and returns.
void exit_again(void)
{
    // Code 5 would be the child's status if this second request were carried out instead of
    // ignored.
    archdep_okra_exit(5);
    // reached: the recursive call returned; leave before the static destructors
    fflush(stdout);
    // _exit does not write out buffered output, hence the flush before it. Status 43 says that the
    // exit was still marked as running when the second call returned, 41 that it was not.
    _exit(archdep_is_exiting() ? 43 : 41);
}

TEST(ArchdepExit, SecondExitOnTheUiThreadOnlyLogs)
{
    // The first call, with 3, runs the atexit handlers and so reaches exit_again, which ends the
    // child with 43. The other codes tell what went wrong: 3 means the handler never ended the
    // child, 1 that the first call returned. Registering the handler after the GUI start makes it
    // run before handlers registered there.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the log line, where the death test reads
            archdep_startup_gui();
            atexit(exit_again);
            archdep_okra_exit(3);
            _exit(1);  // not reached
        },
        ::testing::ExitedWithCode(43), "Ignoring recursive call to archdep_okra_exit\\(\\)");
}

}  // namespace
