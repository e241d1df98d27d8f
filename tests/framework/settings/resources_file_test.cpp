// Settings file: loading this machine's section, keeping other machines'
// sections when saving, writing only changed values, reporting bad lines, and
// never leaving a half-written file behind.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "settings_test_log.h"
#include "support/test_support.h"

namespace {

using okra_test::read_file;
using okra_test::write_file;

// The tests drive the registry's load, save and dump calls against real files and then compare
// whole file texts, return codes and log lines. Before each test the fixture binds four settings
// to the variables below, brings them to their factory values and picks a path for a settings file
// that does not exist yet. Loaded values reach these variables through the two setters, so a test
// reads the variables directly to see what a load did. They outlive the fixture object, so its
// tear-down has to leave them ready for the next test.
int speed, sound;
char *model_name = NULL;
char *palette_name = NULL;
int speed_limit = 1000;

// Serves both Speed and Sound, with `param` telling which variable to write. The limit is checked
// before the store, so a refused value leaves the old one. There is no lower bound: even
// -2147483648 is accepted.
int set_speed(int v, void *param)
{
    if (v > speed_limit) {
        return -1;
    }
    *static_cast<int *>(param) = v;
    return 0;
}

// Keeps NULL as NULL instead of turning it into "", a difference the save test relies on. The old
// string is released before `v` is copied, so `v` must not be the text the variable holds.
int set_string(const char *v, void *param)
{
    char **var = static_cast<char **>(param);
    lib_free(*var);
    *var = v != NULL ? lib_strdup(v) : NULL;
    return 0;
}

bool is_root()
{
    // The effective user id counts here, because file permission checks go by it and not by the
    // real one.
    return geteuid() == 0;
}

// Names in a directory other than the one given (left-over temporary files).
int other_files_in(const std::string &dir, const std::string &keep)
{
    int n = 0;
    // Counts entries of any kind, subdirectories included, but does not descend into them. A
    // directory holding nothing but `keep` gives 0.
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() != keep) {
            n++;
        }
    }
    return n;
}

class SettingsFile : public ::testing::Test {
protected:
    std::string dir;
    std::string file;

    void SetUp() override
    {
        settings_test::fresh_registry();
        speed_limit = 1000;
        // Each row holds the name, factory value, network-play rule, event-safe value, variable,
        // setter and the setter's `param`. The END row stops the registration loop, so it has to
        // stay last.
        const resource_int_t ints[] = {
            { "Speed", 100, RES_SHARING_LOCAL, 0, &speed, set_speed, &speed },
            { "Sound", 1, RES_SHARING_LOCAL, 0, &sound, set_speed, &sound },
            RESOURCE_INT_LIST_END
        };
        const resource_string_t strings[] = {
            { "ModelName", "C64", RES_SHARING_LOCAL, NULL, &model_name, set_string, &model_name },
            { "PaletteFile", "", RES_SHARING_LOCAL, NULL, &palette_name, set_string,
              &palette_name },
            RESOURCE_STRING_LIST_END
        };
        ASSERT_EQ(resources_register_int(ints), 0);
        ASSERT_EQ(resources_register_string(strings), 0);
        // Registering does not call the setters, so this call is what gives the variables their
        // starting values: 100, 1, "C64" and "".
        resources_set_defaults();
        dir = okra_test::make_temp_dir("settings");
        file = dir + "/okrarc";
    }

    void TearDown() override
    {
        // Makes the directory writable again even if a test that took the permission away ended
        // early.
        chmod(dir.c_str(), 0755);
        settings_test::end_registry();  // also frees config_file_path
        lib_free(model_name);
        lib_free(palette_name);
        // The next SetUp() calls set_string() through the factory values, and that frees whatever
        // pointer it finds here. A stale pointer would be freed twice.
        model_name = palette_name = NULL;
    }
};

// This machine is C64, with a foreign section on either side. Speed has a different value in each
// section (50, 75, 20), so reading the wrong one shows at once. The odd line has no "=" and has
// outer spaces, so it survives only if foreign lines are copied as raw text.
const char *const three_sections =
    "[Version]\n"
    "ConfigVersion=3.9\n"
    "\n"
    "[C128]\n"
    "Speed=50\n"
    "Model128=\"keep me\"\n"
    "\n"
    "[C64]\n"
    "Speed=75\n"
    "ModelName=\"C64C\"\n"
    "\n"
    "[VIC20]\n"
    "  Odd line kept as it is  \n"
    "Speed=20\n";

TEST_F(SettingsFile, LoadReadsOnlyThisMachinesSection)
{
    write_file(file, three_sections);
    EXPECT_EQ(resources_load(file.c_str()), 0);
    EXPECT_EQ(speed, 75);
    EXPECT_STREQ(model_name, "C64C");
    // The section has no Sound line, so the factory value must still stand.
    EXPECT_EQ(sound, 1);
    EXPECT_TRUE(settings_test::logged("Reading configuration file `" + file + "'."));
}

TEST_F(SettingsFile, SaveRewritesOnlyThisSectionAndKeepsTheOthers)
{
    write_file(file, three_sections);
    ASSERT_EQ(resources_load(file.c_str()), 0);
    resources_set_int("Sound", 0);
    resources_set_string("ModelName", "C64");  // back to its factory value
    EXPECT_EQ(resources_save(file.c_str()), 0);
    // Speed stays because 75 differs from the factory value 100, Sound=0 is new, and ModelName
    // drops out because it is "C64" again. The version line is rewritten from 3.9 to 3.10, while
    // the foreign sections must match byte for byte.
    EXPECT_EQ(read_file(file),
              "[Version]\n"
              "ConfigVersion=3.10\n"
              "\n"
              "[C128]\n"
              "Speed=50\n"
              "Model128=\"keep me\"\n"
              "\n"
              "[C64]\n"
              "Speed=75\n"
              "Sound=0\n"
              "\n"
              "[VIC20]\n"
              "  Odd line kept as it is  \n"
              "Speed=20\n");
    EXPECT_EQ(other_files_in(dir, "okrarc"), 0) << "no temporary file left behind";
}

TEST_F(SettingsFile, SaveOfDefaultsWritesAnEmptySectionAndLoadsBack)
{
    EXPECT_EQ(resources_save(file.c_str()), 0);
    // The section header and its closing blank line are written even with nothing to list, so a
    // later load still finds the section.
    EXPECT_EQ(read_file(file), "[Version]\nConfigVersion=3.10\n\n[C64]\n\n");

    resources_set_int("Speed", 150);
    resources_set_string("PaletteFile", "pepto \"pal\"");
    // Goes straight to the variable, past the registry, to put a NULL in place.
    set_string(NULL, &model_name);  // a NULL string differs from "C64"
    ASSERT_EQ(resources_save(file.c_str()), 0);
    // NULL is written as a bare "ModelName=", without quotes. Quotes inside a value are not
    // escaped, so the reader has to strip only the outer pair to get the text back.
    EXPECT_EQ(read_file(file),
              "[Version]\nConfigVersion=3.10\n\n[C64]\n"
              "Speed=150\nModelName=\nPaletteFile=\"pepto \"pal\"\"\n\n");

    // Back to factory values first, so that what is checked below can only have come from the
    // file.
    resources_set_defaults();
    ASSERT_EQ(resources_load(file.c_str()), 0);
    EXPECT_EQ(speed, 150);
    EXPECT_STREQ(palette_name, "pepto \"pal\"");
    // A NULL does not survive the round trip: it comes back as an empty string. It is not "C64"
    // either, which shows that the bare line was read.
    EXPECT_STREQ(model_name, "");
}

// A value that holds for the run only: the settings file records the one
// given in its place (and leaves it out when that is the factory value),
// while the setting itself, a dump and the log show the current one.
TEST_F(SettingsFile, ASavedValueStandsInForTheCurrentOneInTheFileOnly)
{
    resources_set_int("Speed", 150);
    const struct {
        const char *what;
        int saved;  // -1: none
        const char *section;
    } cases[] = {
        {"none", -1, "Speed=150\n"},
        {"another value", 75, "Speed=75\n"},
        {"the factory value", 100, ""},
    };
    // All rounds share one registry, and a saved value stays in force until it is replaced or
    // cleared. The round without one therefore has to come first.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.saved >= 0) {
            ASSERT_EQ(resources_set_saved_int("Speed", c.saved), 0);
        }
        ASSERT_EQ(resources_save(file.c_str()), 0);
        EXPECT_EQ(read_file(file), std::string("[Version]\nConfigVersion=3.10\n\n[C64]\n") + c.section + "\n");
        int value = 0;
        resources_get_int("Speed", &value);
        EXPECT_EQ(value, 150);
        ASSERT_EQ(resources_dump((dir + "/dump").c_str()), 0);
        // The leading line break ties the match to the start of a line, so a longer name ending in
        // "Speed" cannot satisfy it.
        EXPECT_NE(read_file(dir + "/dump").find("\nSpeed=150\n"), std::string::npos);
    }
    // The saved value 100 from the last round is still in force here and keeps the line out of the
    // file. Once it is cleared, the current 150 is written again.
    resources_clear_saved_int("Speed");
    ASSERT_EQ(resources_save(file.c_str()), 0);
    EXPECT_EQ(read_file(file), "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=150\n\n");
    // A saved int is refused both for a string setting and for a name that is not registered.
    EXPECT_EQ(resources_set_saved_int("ModelName", 1), -1);
    EXPECT_EQ(resources_set_saved_int("NoSuchSetting", 1), -1);
}

TEST_F(SettingsFile, BadLinesAreReportedWithFileAndLineAndTheRestLoads)
{
    write_file(file,
               "[Version]\nConfigVersion=3.10\n\n"
               "[C64]\n"            // line 4
               "JustSomeText\n"     // 5: no "="
               "Speed=\"42\"\n"     // 6: quoted int
               "NoSuchSetting=3\n"  // 7
               "Sound=5000\n"       // 8: refused by the setter
               "\n"
               "ModelName=\"SX-64\"\n");
    // Bad lines are logged but do not make the load fail, and the blank line does not end the
    // section: ModelName after it is still read.
    EXPECT_EQ(resources_load(file.c_str()), 0);
    EXPECT_EQ(speed, 42);
    // 5000 is above `speed_limit` (1000), so set_speed() returns -1 and Sound keeps its factory
    // value.
    EXPECT_EQ(sound, 1);
    EXPECT_STREQ(model_name, "SX-64");
    EXPECT_TRUE(settings_test::logged(file + ": Unknown resource specification at line 5."));
    EXPECT_TRUE(settings_test::logged(file + ": Unknown resource specification at line 7."));
    EXPECT_TRUE(settings_test::logged("Unknown resource `NoSuchSetting'."));
    EXPECT_TRUE(settings_test::logged("Cannot assign value `5000' to resource `Sound'."));
}

TEST_F(SettingsFile, ItemReaderResults)
{
    // The reader takes one line per call from the current position and looks for no section header
    // first. The calls below must therefore follow the order of these lines.
    write_file(file, "Speed=1\n\nnoequals\nUnknown=1\nSound=99999\n[Next]\nSpeed=2\n");
    FILE *f = fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(resources_read_item_from_file(f), 1);
    // This call consumes the blank line, which counts as success just like an assignment.
    EXPECT_EQ(resources_read_item_from_file(f), 1);
    EXPECT_EQ(resources_read_item_from_file(f), -1);
    EXPECT_EQ(resources_read_item_from_file(f), RESERR_UNKNOWN_RESOURCE);
    // Sound=99999 has a known name but is refused by the setter, which gives -1, the same as a
    // line without "=". Only an unknown name has a code of its own.
    EXPECT_EQ(resources_read_item_from_file(f), -1);
    EXPECT_EQ(resources_read_item_from_file(f), 0) << "a section header ends the section";
    fclose(f);
    EXPECT_EQ(speed, 1);
}

TEST_F(SettingsFile, MissingFileOrSectionChangesNothing)
{
    EXPECT_EQ(resources_load((dir + "/absent").c_str()), RESERR_FILE_NOT_FOUND);
    write_file(file, "[Version]\nConfigVersion=3.10\n\n[C128]\nSpeed=5\n");
    // The file exists but has no [C64] section, which is told apart from a file that is absent.
    EXPECT_EQ(resources_load(file.c_str()), RESERR_FILE_INVALID);
    EXPECT_EQ(speed, 100);
}

TEST_F(SettingsFile, VersionCheckWarnsAboutMissingOrOtherVersions)
{
    write_file(file, "[C64]\nSpeed=5\n");
    resources_check_config_version(file.c_str());
    EXPECT_TRUE(settings_test::logged("No version tag found in config file."));

    // Drops the earlier warning, so that the next check sees only what the next call logs.
    settings_test::log_lines().clear();
    write_file(file, "[Version]\nConfigVersion=3.9\n\n[C64]\n");
    resources_check_config_version(file.c_str());
    EXPECT_TRUE(settings_test::logged("Config file version mismatch (is '3.9', expected '3.10')."));

    settings_test::log_lines().clear();
    write_file(file, "[Version]\nConfigVersion=3.10\n\n[C64]\n");
    resources_check_config_version(file.c_str());
    // Both warnings above contain this word, so its absence rules out either of them.
    EXPECT_FALSE(settings_test::logged("version"));
}

TEST_F(SettingsFile, DefaultFileIsTheConfigOptionFileThenHomeThenConfigDir)
{
    const std::string xdg = okra_test::home_dir() + "/.config/okra";
    std::filesystem::create_directories(xdg);
    const std::string home_rc = okra_test::home_dir() + "/.okrarc";
    // The files are added from lowest to highest precedence, and the earlier ones stay in place.
    // The distinct speeds 22, 11 and 33 tell which file a load without a name picked.
    write_file(xdg + "/okrarc", "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=22\n");
    EXPECT_EQ(resources_load(NULL), 0);
    EXPECT_EQ(speed, 22);

    write_file(home_rc, "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=11\n");
    EXPECT_EQ(resources_load(NULL), 0);
    EXPECT_EQ(speed, 11);

    // Has to come from lib_strdup(), since end_registry() frees it.
    config_file_path = lib_strdup(file.c_str());
    write_file(file, "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=33\n");
    EXPECT_EQ(resources_load(NULL), 0);
    EXPECT_EQ(speed, 33);
    resources_set_int("Sound", 0);
    EXPECT_EQ(resources_save(NULL), 0);
    EXPECT_NE(read_file(file).find("Sound=0"), std::string::npos);
    // The save went to the file from the option alone; the one in the home directory is still
    // there and must not change.
    EXPECT_EQ(read_file(home_rc).find("Sound=0"), std::string::npos);

    std::filesystem::remove(home_rc);
    std::filesystem::remove(xdg + "/okrarc");
}

TEST_F(SettingsFile, SaveFollowsASymbolicLink)
{
    const std::string target = dir + "/real-okrarc";
    write_file(target, "[C128]\nSpeed=1\n");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    resources_set_int("Speed", 7);
    EXPECT_EQ(resources_save(file.c_str()), 0);
    struct stat st;
    // lstat() looks at the link itself, where stat() would follow it. A save that renamed its new
    // file over the link would leave a regular file here.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The old file had neither section: [Version] goes to the top, the foreign lines are kept, and
    // [C64] is appended at the end.
    EXPECT_EQ(read_file(target),
              "[Version]\nConfigVersion=3.10\n\n[C128]\nSpeed=1\n[C64]\nSpeed=7\n\n");
}

TEST_F(SettingsFile, ValuesOutsideIntEmptyNumbersAndNulLinesAreRefused)
{
    struct Case {
        std::string line;
        int speed;  // after the load; 100 is the factory value
        const char *log;
    };
    const Case cases[] = {
        { "Speed=2147483648", 100, "Cannot assign value `2147483648' to resource `Speed'." },
        { "Speed=-2147483649", 100, "Cannot assign value `-2147483649' to resource `Speed'." },
        { "Speed=99999999999", 100, "Cannot assign value `99999999999' to resource `Speed'." },
        { "Speed=", 100, "Cannot assign value `' to resource `Speed'." },
        { "Speed=12x", 100, "Cannot assign value `12x' to resource `Speed'." },
        { std::string("Speed=5\0\0ModelName=x", 20), 100, ": Unknown resource specification at line 2." },
        { "Speed=-2147483648", -2147483648, nullptr },
        { "Speed=0x20", 32, nullptr },
    };
    for (const Case &c : cases) {
        resources_set_defaults();
        settings_test::log_lines().clear();
        write_file(file, "[C64]\n" + c.line + "\n");
        EXPECT_EQ(resources_load(file.c_str()), 0);
        EXPECT_EQ(speed, c.speed) << c.line;
        // Guards the line with NULs: the ModelName=x behind them must not take effect as a
        // setting.
        EXPECT_STREQ(model_name, "C64") << c.line;
        if (c.log != nullptr) {
            EXPECT_TRUE(settings_test::logged(c.log)) << c.line;
        }
    }
}

TEST_F(SettingsFile, LongLinesAreReadWholeAndRoundTrip)
{
    // Longer than any line buffer: the tail must not act as a setting.
    const std::string value = std::string(5000, 'A') + "Speed=7";
    ASSERT_EQ(resources_set_string("PaletteFile", value.c_str()), 0);
    ASSERT_EQ(resources_save(file.c_str()), 0);
    resources_set_defaults();
    ASSERT_EQ(resources_load(file.c_str()), 0);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(std::string(palette_name), value);
}

TEST_F(SettingsFile, StringsWithLineBreaksAreRefusedSoNoSavedLineIsInjected)
{
    for (const char *bad : { "x\nSpeed=7", "x\rSpeed=7", "\n" }) {
        // Both ways to set a string must refuse it. Only the sign is checked, so the exact error
        // code is left open.
        EXPECT_LT(resources_set_string("PaletteFile", bad), 0);
        EXPECT_LT(resources_set_value_string("PaletteFile", bad), 0);
        EXPECT_STREQ(palette_name, "");
    }
    // A carriage return that is already inside a quoted value in the file is turned down too,
    // though the load as a whole still succeeds.
    write_file(file, "[C64]\nPaletteFile=\"a\rb\"\n");
    EXPECT_EQ(resources_load(file.c_str()), 0);
    EXPECT_STREQ(palette_name, "");
}

TEST_F(SettingsFile, SavesRefuseAnythingButRegularFilesAndFollowLinks)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string subdir = dir + "/sub";
    std::filesystem::create_directory(subdir);
    // A relative link whose target does not exist yet: the file is made there.
    const std::string rel = dir + "/rel";
    // A relative target is resolved from the directory of the link, not from the working
    // directory, so the file has to appear as sub/made under `dir`.
    ASSERT_EQ(symlink("sub/made", rel.c_str()), 0);
    const std::string to_fifo = dir + "/to-fifo";
    ASSERT_EQ(symlink("fifo", to_fifo.c_str()), 0);
    const std::string loop = dir + "/loop";
    // Points to itself, so following links has to end with an error instead of going round for
    // ever.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);

    for (const std::string &bad : { fifo, subdir, to_fifo, loop, std::string("/dev/null") }) {
        EXPECT_EQ(resources_save(bad.c_str()), RESERR_CANNOT_CREATE_FILE) << bad;
        EXPECT_EQ(resources_dump(bad.c_str()), RESERR_CANNOT_CREATE_FILE) << bad;
    }
    struct stat st;
    // A refusal code alone is not enough: the FIFO and the device must still be there, not
    // replaced by a regular file.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    EXPECT_EQ(resources_dump(rel.c_str()), 0);
    ASSERT_EQ(lstat(rel.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(read_file(subdir + "/made").find("[C64]\n"), std::string::npos);
}

TEST_F(SettingsFile, SpecialFilesAreNotRead)
{
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Neither blocks on the FIFO nor reads the endless device.
    EXPECT_EQ(resources_load(fifo.c_str()), RESERR_FILE_INVALID);
    EXPECT_EQ(resources_load("/dev/zero"), RESERR_FILE_INVALID);
    EXPECT_TRUE(settings_test::logged("Cannot read configuration file `/dev/zero': not a regular file."));
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileIntact)
{
    // A file size limit makes the writes fail part-way, as a full disk would.
    std::string old(4000, '#');
    // The 4000-character line belongs to a foreign section, so a save has to copy it. That alone
    // takes the output past the 1024 bytes allowed below.
    old = "[C128]\n" + old + "\n[C64]\nSpeed=75\n";
    write_file(file, old);
    for (int i = 0; i < 200; i++) {
        resources_set_string("PaletteFile", std::string(100 + i, 'p').c_str());
    }
    resources_set_int("Speed", 9);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // an error that the save can handle.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the old one can be restored without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = resources_save(file.c_str());
    // The limit covers the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_LT(result, 0);
    EXPECT_EQ(read_file(file), old);
    EXPECT_EQ(other_files_in(dir, "okrarc"), 0) << "the temporary file is removed";
}

TEST_F(SettingsFile, UnwritableDirectoryLeavesTheOldFileIntact)
{
    if (is_root()) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    write_file(file, three_sections);
    // The file itself stays writable, but no new file can be created beside it. The save must
    // report that and not fall back to overwriting the old file in place.
    chmod(dir.c_str(), 0555);
    resources_set_int("Speed", 9);
    EXPECT_EQ(resources_save(file.c_str()), RESERR_CANNOT_CREATE_FILE);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_file(file), three_sections);
}

TEST_F(SettingsFile, ReadOnlyFileIsNotReplaced)
{
    if (is_root()) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    write_file(file, three_sections);
    // Replacing a file by renaming needs write permission on the directory only, so the file's own
    // read-only mode has to be checked separately.
    chmod(file.c_str(), 0444);
    EXPECT_EQ(resources_save(file.c_str()), RESERR_WRITE_PROTECTED);
    EXPECT_EQ(read_file(file), three_sections);
}

TEST_F(SettingsFile, MissingDirectoryFailsCleanly)
{
    EXPECT_EQ(resources_save((dir + "/no/such/dir/okrarc").c_str()), RESERR_CANNOT_CREATE_FILE);
    EXPECT_EQ(resources_dump((dir + "/no/such/dir/dump").c_str()), RESERR_CANNOT_CREATE_FILE);
}

TEST_F(SettingsFile, DumpWritesEverySetting)
{
    resources_set_int("Speed", 5);
    EXPECT_EQ(resources_dump(file.c_str()), 0);
    const std::string text = read_file(file);
    // A search from the end limited to position 0 matches only a prefix: the dump starts with the
    // section itself, without [Version].
    EXPECT_EQ(text.rfind("[C64]\n", 0), 0u);
    // Unlike a save, a dump also lists settings at their factory values, such as Sound=1. LogLimit
    // is not among the four registered by this fixture.
    for (const char *line : { "\nSpeed=5\n", "\nSound=1\n", "\nModelName=\"C64\"\n",
                              "\nPaletteFile=\"\"\n", "\nLogLimit=255\n" }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    EXPECT_TRUE(settings_test::logged("resources to file `" + file + "'."));

    // A dump loads back as a settings file section.
    resources_set_defaults();
    EXPECT_EQ(resources_load(file.c_str()), 0);
    EXPECT_EQ(speed, 5);
}

TEST_F(SettingsFile, ResetAndLoadStartsFromFactoryValues)
{
    write_file(file, "[Version]\nConfigVersion=3.10\n\n[C64]\nSpeed=60\n");
    resources_set_int("Sound", 0);
    EXPECT_EQ(resources_reset_and_load(file.c_str()), 0);
    EXPECT_EQ(speed, 60);
    // The file does not mention Sound, so a plain load would have left it at 0.
    EXPECT_EQ(sound, 1);
}

}  // namespace

namespace {

// A file that holds a secret (a security token) is readable by its owner
// only, also when it replaces a file others could read; without one the old
// permissions stay.
TEST_F(SettingsFile, AFileWithASecretIsKeptPrivate)
{
    write_file(file, three_sections);
    // Set explicitly, since the mode of a new file depends on the umask.
    chmod(file.c_str(), 0644);
    ASSERT_EQ(resources_load(file.c_str()), 0);
    ASSERT_EQ(resources_save(file.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    log_set_secret("ModelName", "token-1234");
    // Differs from the factory value "C64", so the secret really ends up in the saved file.
    resources_set_string("ModelName", "token-1234");
    ASSERT_EQ(resources_save(file.c_str()), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Only the group and other bits are checked, which leaves the owner's bits open.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The settings file replaced an existing one; the dump is newly created and has to be private
    // as well.
    std::string dump = dir + "/dump";
    ASSERT_EQ(resources_dump(dump.c_str()), 0);
    ASSERT_EQ(stat(dump.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Takes the secret back, so that it does not carry over into tests that run later.
    log_set_secret("ModelName", NULL);
}

}  // namespace
