// The real program's option handling: the help listing, the feature list,
// option errors and their exit status, and the settings file read at start-up
// as seen through "-dumpconfig".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/test_support.h"

namespace {

using okra_test::read_file;
using okra_test::run_okra;
using okra_test::write_file;

// Runs the real program as a separate process and judges it by its exit status, its two output
// streams and the files it writes. Many runs end with "-features", which prints a list and exits
// with status 0, so the options before it take effect and the run still ends by itself. A
// "-dumpconfig" in front of it writes the settings to a file, which the test then searches.
// Options that are refused end the program with status 255. Expected texts are mostly searched for
// within the output, since other messages may surround them.
TEST(OkraOptions, HelpListsTheOptionsOfEveryModuleAndExitsNormally)
{
    auto r = run_okra({ "-help" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nAvailable command-line options:\n\n"), std::string::npos) << r.out;
    for (const char *line : { "\n-help\n\tShow a list of the available options and exit normally\n",
                              "\n-autostart <Name>\n", "\n-8d1 <Name>\n", "\n-limitcycles <value>\n",
                              "\n+core\n\tDo not produce core dumps\n", "\n-logfile <Name>\n" }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
}

TEST(OkraOptions, FeaturesListsFortyNineRows)
{
    auto r = run_okra({ "-console", "-features" });
    EXPECT_EQ(r.status, 0) << r.err;
    // Counting starts behind the heading, so start-up messages printed before it cannot be taken
    // for rows.
    size_t at = r.out.find("Compile time options:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::istringstream rest(r.out.substr(at + strlen("Compile time options:\n")));
    int rows = 0;
    std::string line;
    while (std::getline(rest, line)) {
        // The yes or no column is padded to a fixed width. Including the blanks in the search
        // keeps a "no" or "yes" inside a description from being counted so easily.
        if (line.find(" yes  ") != std::string::npos || line.find(" no   ") != std::string::npos) {
            rows++;
        }
    }
    EXPECT_EQ(rows, 49) << r.out;
    EXPECT_NE(r.out.find("USE_OKRA_THREAD           yes  UI and emu each on different threads."),
              std::string::npos);
}

TEST(OkraOptions, BadOptionsEndStartUpWithStatus255)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    // The rows cover an unknown name, an ambiguous short form, a missing parameter and a second
    // file name after the autostart image.
    const Case cases[] = {
        { { "-console", "-nosuchoption" }, "Unknown option '-nosuchoption'.\n" },
        { { "-console", "-s" }, "Option '-s' is ambiguous.\n" },
        { { "-console", "-limitcycles" }, "Option '-limitcycles' requires a parameter.\n" },
        { { "-console", "-autostart", "a.d64", "b.d64" },
          "Extra arguments on command-line:  b.d64\n" },
    };
    for (const Case &c : cases) {
        auto r = run_okra(c.args);
        // A parent sees only the low eight bits of an exit code, so 255 is also what -1 looks
        // like. The first argument is "-console" in each row, so the second one names the case.
        EXPECT_EQ(r.status, 255) << c.args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST(OkraOptions, StartUpReadsTheSettingsFileAndReportsBadLines)
{
    // The place where the program looks for its settings when no "-config" is given, below the
    // home directory that the test support supplies.
    const std::string dir = okra_test::home_dir() + "/.config/okra";
    std::filesystem::create_directories(dir);
    const std::string rc = dir + "/okrarc";
    // DoCoreDump is 0 in the section of another machine and 1 in [C64], so the 1 in the dump shows
    // that the right section was used. The garbage is the eighth line, counting the blank ones,
    // and the setting after it must still be read.
    write_file(rc, "[Version]\nConfigVersion=3.10\n\n[C128]\nDoCoreDump=0\n\n"
                   "[C64]\nthis line is garbage\nDoCoreDump=1\n\n");
    const std::string dump = okra_test::make_temp_dir("dump") + "/dump.cfg";
    auto r = run_okra({ "-console", "-dumpconfig", dump, "-features" });
    // Removed straight after the run, so that the program runs of later tests do not pick it up
    // from the same home directory.
    std::filesystem::remove(rc);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(rc + ": Unknown resource specification at line 8."), std::string::npos)
        << r.out;
    const std::string text = read_file(dump);
    EXPECT_EQ(text.rfind("[C64]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nDoCoreDump=1\n"), std::string::npos) << text;
    // LogLimit is not in the settings file, so the dump also holds settings that the file did not
    // name.
    EXPECT_NE(text.find("\nLogLimit="), std::string::npos) << text;
}

}  // namespace

namespace {

// Settings files that were misread: each loads with its bad values refused.
TEST(OkraOptions, RobustnessSettingsFilesLoadWithBadValuesRefused)
{
    struct Case {
        const char *file;
        // The line breaks around a text tie it to a whole line: "\nSpeed=100\n" matches neither a
        // value of 1000 nor a longer name that ends in Speed.
        std::vector<std::string> in_dump;      // lines of the dump
        // A text that starts with a line break is forbidden only at the start of a line, where it
        // would be a setting of its own. Inside another setting's value it may appear.
        std::vector<std::string> not_in_dump;  // texts that must not be there
    };
    const Case cases[] = {
        { "settings-speed-intmin.rc", { "\nSpeed=100\n" }, {} },
        { "settings-dropped-on-save.rc", {}, { "VICIIColorGamma=99999999999", "VICIIColorGamma=4000" } },
        { "settings-longline-inject.rc", { "\nSpeed=77\n" }, { "\nKernalName=\"evil.bin\"" } },
        { "settings-nul-value.rc", { "\nSpeed=100\n" }, { "\nKernalName=\"x\"", "BasicName=\"\"basic" } },
        { "settings-all-empty-silent-exit.rc", { "\nLogLimit=159\n" }, {} },
    };
    const std::string dump = okra_test::make_temp_dir("robust") + "/dump.cfg";
    for (const Case &c : cases) {
        // Without this, a run that writes no dump would be judged by the one left from the row
        // before.
        std::filesystem::remove(dump);
        auto r = run_okra({ "-console", "-config", okra_test::testdata(std::string("robustness/") + c.file),
                            "-dumpconfig", dump, "-features" });
        // A bad value in the file does not stop start-up; the program still ends normally.
        EXPECT_EQ(r.status, 0) << c.file << r.err;
        const std::string text = read_file(dump);
        for (const std::string &line : c.in_dump) {
            EXPECT_NE(text.find(line), std::string::npos) << c.file << ": " << line;
        }
        for (const std::string &line : c.not_in_dump) {
            EXPECT_EQ(text.find(line), std::string::npos) << c.file << ": " << line;
        }
    }
}

TEST(OkraOptions, OptionValuesOutsideIntOrWithLineBreaksAreNotValid)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    // 2147483648 is one more than a 32-bit int can hold and must not wrap to a negative speed; the
    // empty text is no number at all. A settings file has one setting per line, so a value with a
    // line break would, once saved, turn its second half into a KernalName line.
    const Case cases[] = {
        { { "-console", "-speed", "2147483648" }, "Argument '2147483648' not valid for option `-speed'.\n" },
        { { "-console", "-speed", "" }, "not valid for option `-speed'.\n" },
        { { "-console", "-exitscreenshot", "x\nKernalName=evil.bin" }, "not valid for option `-exitscreenshot'.\n" },
    };
    for (const Case &c : cases) {
        auto r = run_okra(c.args);
        EXPECT_EQ(r.status, 255) << c.args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// A save never replaces a FIFO or a device node by a regular file.
TEST(OkraOptions, DumpconfigRefusesSpecialFiles)
{
    const std::string dir = okra_test::make_temp_dir("special");
    const std::string fifo = dir + "/fifo";
    // Opening a FIFO for writing normally waits until somebody reads from it. The program has to
    // refuse this target before opening it, or the run would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &target : { fifo, std::string("/dev/null") }) {
        auto r = run_okra({ "-console", "-dumpconfig", target, "-features" });
        EXPECT_EQ(r.status, 255) << target;
        struct stat st;
        // Looks at the path itself without following a link, so a node that had been swapped for
        // something else would show here.
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << target;
    }
}

}  // namespace

namespace {

TEST(OkraOptions, Acia1OptionsSetTheirSetting)
{
    const std::string dump = okra_test::make_temp_dir("acia") + "/dump.cfg";
    // The sign chooses the value: "-acia1" gives 1 and "+acia1" gives 0. Both runs write to the
    // same path, but as they expect different values, a dump left by the first cannot satisfy the
    // second.
    for (const char *opt : { "-acia1", "+acia1" }) {
        auto r = run_okra({ "-console", opt, "-dumpconfig", dump, "-features" });
        EXPECT_EQ(r.status, 0) << opt << r.err;
        EXPECT_NE(read_file(dump).find(std::string("\nAcia1Enable=") + (opt[0] == '-' ? "1" : "0") + "\n"),
                  std::string::npos) << opt;
    }
}

}  // namespace

namespace {

// A ROM or settings file that is a FIFO or an endless device would block
// start-up for ever: it is refused before it is opened.
TEST(OkraOptions, SpecialFilesAsRomOrSettingsAreRefused)
{
    const std::string dir = okra_test::make_temp_dir("fifo");
    const std::string fifo = dir + "/kernal";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The other ROMs come from the test data and only the kernal is the FIFO, so the refusal can
    // be traced to that one file. The cycle limit keeps the run short should the machine start
    // after all.
    auto rom = run_okra({ "-console", "-default", "-directory", okra_test::testdata("roms"), "-kernal",
                          fifo, "-limitcycles", "1000" });
    EXPECT_EQ(rom.status, 255) << rom.out << rom.err;
    // Both streams are searched together, as the message may come out on either.
    EXPECT_NE((rom.out + rom.err).find("'" + fifo + "' is not a regular file."), std::string::npos)
        << rom.out << rom.err;

    const std::string dump = dir + "/dump.cfg";
    // An unreadable settings file is treated more mildly than a ROM: it is reported, and start-up
    // goes on to a normal end, where the missing ROM gives 255.
    auto config = run_okra({ "-console", "-config", "/dev/zero", "-dumpconfig", dump, "-features" });
    EXPECT_EQ(config.status, 0) << config.err;
    EXPECT_NE(config.err.find("Cannot read configuration file `/dev/zero': not a regular file."),
              std::string::npos) << config.err;
}

}  // namespace

namespace {

// An option listed by "-help" works: each one without a parameter is taken
// (none names a setting that is not registered), but for the switches of a
// device that needs its image named first, which are refused saying how.
TEST(OkraOptions, EveryListedSwitchIsAccepted)
{
    auto help = run_okra({ "-help" });
    ASSERT_EQ(help.status, 0) << help.err;
    std::istringstream lines(help.out);
    std::vector<std::string> switches;
    for (std::string line; std::getline(lines, line);) {
        // In the listing an option with a parameter has a blank and its label behind the name, and
        // descriptions start with a tab. A line that begins with a sign and has none of these
        // characters is therefore a switch on its own.
        if (line.size() > 1 && (line[0] == '-' || line[0] == '+')
            && line.find_first_of(" <\t") == std::string::npos) {
            switches.push_back(line);
        }
    }
    // If the format of the listing changed, the filter above could find nothing and the loops
    // below would pass without testing anything.
    ASSERT_GT(switches.size(), 20u);
    // Switches that need a file another option names: refused alone, with an
    // error that tells which option gives it.
    const std::vector<std::pair<std::string, std::string>> needs_file = {
        { "-ramlink", "-ramlinkbios" },
        { "-ieeeflash64", "-cartieeeflash64" },
        { "-ieee488", "-ieee488image" },
        { "-magicvoice", "-magicvoiceimage" },
    };
    // Hundreds of short runs: several at a time, in a folder of their own
    // (a switch such as "-monlog" makes its file in the current directory).
    struct InFolder {
        // Member initialisers run before the constructor's body, so this holds the folder from
        // before the change.
        std::string before = std::filesystem::current_path();
        explicit InFolder(const std::string &dir) { std::filesystem::current_path(dir); }
        // Runs on each way out of the test, so later tests get their working directory back. The
        // directory belongs to the whole process, which is why it is set once here and not by the
        // threads.
        ~InFolder() { std::filesystem::current_path(before); }
    } in_folder(okra_test::make_temp_dir("switches"));
    // Sized before the threads start and never resized after that. Each thread writes only to the
    // elements whose index it drew, so the results need no lock.
    std::vector<okra_test::RunResult> runs(switches.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            // The atomic counter gives each index to exactly one thread. A thread that draws a
            // number past the last switch ends, so quick and slow runs spread themselves over the
            // six threads.
            for (size_t i = next++; i < switches.size(); i = next++) {
                runs[i] = run_okra({ "-console", "-default", switches[i], "-features" });
            }
        });
    }
    // All results must be in before they are read; the checks then run in one thread and report in
    // the order of the listing.
    for (std::thread &t : workers) {
        t.join();
    }
    for (size_t i = 0; i < switches.size(); ++i) {
        const std::string &opt = switches[i];
        const okra_test::RunResult &r = runs[i];
        auto need = std::find_if(needs_file.begin(), needs_file.end(),
                                 [&opt](const auto &n) { return n.first == opt; });
        if (need != needs_file.end()) {
            // For these the output has to name the option that supplies the file: "-ramlink" alone
            // must mention "-ramlinkbios".
            EXPECT_NE((r.out + r.err).find(need->second), std::string::npos) << opt << ": " << r.err;
            continue;
        }
        // "not valid" is the wording used when a setting does not take the value an option gives
        // it.
        EXPECT_EQ(r.err.find("not valid"), std::string::npos) << opt << ": " << r.err;
    }
}

}  // namespace
