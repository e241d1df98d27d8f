/*
 * Sends lines through the log and compares the exact text that reaches its targets: standard
 * output and error, a file and the monitor. A test usually opens a LogCapture, changes log
 * settings through the resources, writes lines and reads the result with text(). Settings, the
 * monitor function and the channel table are shared by the whole process, so tests put back what
 * they change, and scenarios that would end or permanently alter the process run in a child.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/host/signals.h"
#include "framework/settings/resources.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace {

using okra_test::LogCapture;

// Lines written at every level on channel `log`.
void log_every_level(log_t log)
{
    // Each text is the level's name followed by "line", which is what LimitSelectsLevels searches
    // for.
    log_fatal(log, "fatal line");
    log_error(log, "error line");
    log_warning(log, "warning line");
    log_message(log, "message line");
    log_verbose(log, "verbose line");
    log_debug(log, "debug line");
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(Log, LimitSelectsLevels)
{
    // A limit lets through the levels up to and including its number. The cases sit on the last
    // number of a level: 95 still shows errors and 159 still shows messages, while 0 hides even
    // fatal lines.
    struct {
        int limit;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    } cases[] = {
        {95, {"fatal", "error"}, {"warning", "message", "verbose", "debug"}},
        {159, {"fatal", "error", "warning", "message"}, {"verbose", "debug"}},
        {191, {"fatal", "error", "warning", "message", "verbose"}, {"debug"}},
        {255, {"fatal", "error", "warning", "message", "verbose", "debug"}, {}},
        {0, {}, {"fatal", "error", "warning", "message", "verbose", "debug"}},
    };
    for (const auto &c : cases) {
        std::string out;
        {
            LogCapture cap;
            EXPECT_EQ(resources_set_int("LogLimit", c.limit), 0);
            log_every_level(LOG_DEFAULT);
            out = cap.text();
        }
        for (const auto &s : c.shown) {
            EXPECT_TRUE(contains(out, s + " line")) << "limit " << c.limit << " hides " << s;
        }
        for (const auto &s : c.hidden) {
            EXPECT_FALSE(contains(out, s + " line")) << "limit " << c.limit << " shows " << s;
        }
    }
}

TEST(Log, LimitSettingRefusesOutOfRange)
{
    LogCapture cap;
    // A known valid value goes in first, so the check after the two refused ones can tell that
    // they left it alone.
    ASSERT_EQ(resources_set_int("LogLimit", 100), 0);
    EXPECT_LT(resources_set_int("LogLimit", 256), 0);
    EXPECT_LT(resources_set_int("LogLimit", -1), 0);
    EXPECT_EQ(log_get_limit(), 100);
    // The comparison includes the limit itself: 100 passes and 101 does not.
    log_out(LOG_DEFAULT, 100, "at the limit");
    log_out(LOG_DEFAULT, 101, "above the limit");
    std::string out = cap.text();
    EXPECT_TRUE(contains(out, "at the limit"));
    EXPECT_FALSE(contains(out, "above the limit"));
}

TEST(Log, PrefixWordsAndChannelHeader)
{
    std::string out;
    {
        LogCapture cap;
        log_t ch = log_open("Drive");
        log_every_level(ch);
        log_message(LOG_DEFAULT, "plain");
        log_close(ch);
        out = cap.text();
    }
    // Only the three most severe levels carry a word before the text, and the default channel adds
    // no header at all.
    EXPECT_EQ(out,
              "Drive: Fatal - fatal line\n"
              "Drive: Error - error line\n"
              "Drive: Warning - warning line\n"
              "Drive: message line\n"
              "Drive: verbose line\n"
              "Drive: debug line\n"
              "plain\n");
}

// On the terminal, the lines that carry "Fatal" or "Error" are written to
// standard error, once, and every other line to standard output.
TEST(Log, ErrorLinesGoToStandardErrorOnly)
{
    LogCapture cap;
    log_t ch = log_open("Drive");
    // The two streams are captured apart from each other, so a line written to both would show up
    // as an extra line in one of them.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    log_every_level(ch);
    // 95 and 96 are the two sides of the border: the first still says "Error" and goes to standard
    // error, the second says "Warning" and goes to standard output.
    log_out(ch, 95, "last error level");
    log_out(ch, 96, "first warning level");
    // Standard output is buffered when it is not a terminal, so the lines must be flushed before
    // the captured text is fetched.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    log_close(ch);
    EXPECT_EQ(err,
              "Drive: Fatal - fatal line\n"
              "Drive: Error - error line\n"
              "Drive: Error - last error level\n");
    EXPECT_EQ(out,
              "Drive: Warning - warning line\n"
              "Drive: message line\n"
              "Drive: verbose line\n"
              "Drive: debug line\n"
              "Drive: Warning - first warning level\n");
}

// A log whose reader went away ("okra ... 2>&1 | head" after head ended)
// does not end the program through the broken-pipe handler: the line fails,
// and later lines and writes of anyone's to the two streams go nowhere.
TEST(Log, ALogPipeWithoutReaderDoesNotEndTheProgram)
{
    // An error line fails on standard error and a message on standard output, so both streams get
    // their turn at hitting the broken pipe first.
    for (bool error_line : {false, true}) {
        SCOPED_TRACE(error_line ? "error line" : "message line");
        LogCapture cap;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Closed before the fork, so the child does not inherit a read end either. With one still
        // open somewhere, the write would succeed.
        close(fds[0]);  // the reader is gone before the first line
        pid_t pid = fork();
        if (pid == 0) {
            // Without a handler that ends the program the test would prove little, so the child
            // installs the real one before it writes.
            signals_init(0);  // the broken-pipe handler that ends the program
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);  // 2>&1
            close(fds[1]);
            // This is the write that meets the broken pipe, and the caller is told so by -1.
            int first = error_line ? log_error(LOG_DEFAULT, "nobody reads this") : log_message(LOG_DEFAULT, "nor this");
            // After the first failure the line is dropped without an error, so 0 is expected, not
            // a second -1.
            int later = log_message(LOG_DEFAULT, "a later line");
            // Output that does not pass through the log has to work too, which it could not do if
            // the descriptors still led to the broken pipe.
            bool written = printf("and some text\n") > 0 && fflush(stdout) == 0
                           && fprintf(stderr, "on both streams\n") > 0;
            // _exit skips the exit handlers and buffers copied from the test process. Code 3 means
            // that one of the three results was wrong.
            _exit(first == -1 && later == 0 && written ? 0 : 3);
        }
        close(fds[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Tells a child killed by a signal from one that ended by itself; the exit code is only
        // meaningful in the second case.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A secret shows as "****" in every line, also after its owner replaced it,
// until the owner forgets its texts.
TEST(Log, SecretsAreMaskedInEveryLine)
{
    std::string out;
    {
        LogCapture cap;
        log_set_secret("Test", "pa55");
        log_message(LOG_DEFAULT, "a pa55 b");
        // A new text is added to the ones to mask and does not replace them, so lines that still
        // carry the old one stay covered. Only the null call further down forgets them.
        log_set_secret("Test", "w0rd");
        log_set_secret("Test", "");
        log_message(LOG_DEFAULT, "pa55 w0rd pa55w0rd");
        log_set_secret("Test", nullptr);
        log_message(LOG_DEFAULT, "pa55");
        out = cap.text();
    }
    // Each hidden text turns into four stars on its own, so two of them written together become
    // eight. The last line is plain because the owner has given its texts up by then.
    EXPECT_EQ(out, "a **** b\n**** **** ********\npa55\n");
}

TEST(Log, MultiLineTextGetsHeaderPerLine)
{
    std::string out;
    {
        LogCapture cap;
        log_t ch = log_open("Test");
        // The newline at the end opens one more, empty line. Empty lines get no header, here as
        // well as between "a" and "b".
        log_message(ch, "first\nsecond\n");
        log_message(ch, "a\n\nb");
        log_close(ch);
        out = cap.text();
    }
    EXPECT_EQ(out, "Test: first\nTest: second\n\nTest: a\n\nTest: b\n");
}

TEST(Log, NoEscapeCodesWhenStdoutIsAFile)
{
    // Runs once with the log file off and once with it on, because a second target must not change
    // what standard output gets.
    for (int to_file : {0, 1}) {
        std::string out;
        std::string dir = okra_test::make_temp_dir("logfile");
        {
            LogCapture cap;
            if (to_file) {
                resources_set_string("LogFileName", (dir + "/okra.log").c_str());
                resources_set_int("LogToFile", 1);
            }
            log_t ch = log_open("Colour");
            // The escape codes come from the caller's own text, so the log has to strip them and
            // not merely refrain from adding its own.
            log_error(ch, "text with \033[1mbold\033[0m inside");
            log_close(ch);
            out = cap.text();
            resources_set_int("LogToFile", 0);
            resources_set_string("LogFileName", "");
        }
        EXPECT_EQ(out, "Colour: Error - text with bold inside\n") << "LogToFile " << to_file;
    }
}

TEST(Log, ColoursOnlyOnATerminal)
{
    std::string coloured;
    std::string plain;
    {
        LogCapture cap(LogCapture::to_terminal);
        log_t ch = log_open("Tty");
        log_error(ch, "boom");
        coloured = cap.text();
        resources_set_int("LogColorize", 0);
        log_error(ch, "quiet");
        // text() returns everything captured so far, so the coloured part is cut off the front.
        plain = cap.text().substr(coloured.size());
        log_close(ch);
    }
    // The channel name and the level word are each wrapped in a colour and a reset; the separators
    // and the message stay in the terminal's own colours.
    EXPECT_EQ(coloured, "\033[97;40mTty\033[0m: \033[91;40mError\033[0m - boom\n");
    EXPECT_EQ(plain, "Tty: Error - quiet\n");
}

TEST(Log, LogFileIsPlainAndWholeText)
{
    std::string dir = okra_test::make_temp_dir("logfile");
    std::string path = dir + "/named.log";
    std::string out;
    {
        LogCapture cap(LogCapture::to_terminal);
        resources_set_int("LogToStdout", 0);
        resources_set_int("LogToFile", 1);
        ASSERT_EQ(resources_set_string("LogFileName", path.c_str()), 0);
        log_t ch = log_open("File");
        // A file gets the text in one piece: the header appears once, and "lines" follows without
        // one, unlike on standard output.
        log_warning(ch, "two\nlines");
        // opening the log at start-up keeps what the named file already holds
        EXPECT_EQ(log_init(), 0);
        log_message(ch, "after init");
        log_close(ch);
        out = cap.text();
        resources_set_int("LogToFile", 0);
        resources_set_string("LogFileName", "");
    }
    EXPECT_EQ(out, "");
    // The line from before log_init is still there, so the file was not truncated when it was
    // opened again.
    EXPECT_EQ(okra_test::read_file(path), "File: Warning - two\nlines\nFile: after init\n");
}

TEST(Log, DefaultFileInTheUserStateDirectory)
{
    std::string state_dir = okra_test::home_dir() + "/.local/state/okra";
    // The directory is made here so that the test does not depend on the log creating it.
    ASSERT_EQ(system(("mkdir -p '" + state_dir + "'").c_str()), 0);
    std::string dir = okra_test::make_temp_dir("logfile");
    std::string out;
    {
        LogCapture cap;
        resources_set_int("LogToFile", 1);
        resources_set_int("LogToStdout", 0);
        // a named file first, then back to the default one
        resources_set_string("LogFileName", (dir + "/other.log").c_str());
        resources_set_string("LogFileName", "");
        EXPECT_EQ(log_init(), 0);
        log_message(LOG_DEFAULT, "in the default file");
        out = cap.text();
        resources_set_int("LogToFile", 0);
    }
    EXPECT_EQ(out, "");
    // The named file was given up before the first message, so nothing was written to it.
    EXPECT_EQ(okra_test::read_file(dir + "/other.log"), "");
    // Searches for the line instead of comparing the whole file, so text already in the default
    // file does no harm.
    EXPECT_NE(okra_test::read_file(state_dir + "/okra.log").find("in the default file\n"),
              std::string::npos);
}

TEST(Log, FileNameDashMeansStandardOutput)
{
    LogCapture cap;
    // Both switches start the opposite way round from what the dash should produce, so the checks
    // below cannot pass by accident.
    resources_set_int("LogToStdout", 0);
    resources_set_int("LogToFile", 1);
    EXPECT_EQ(resources_set_string("LogFileName", "-"), 0);
    // Starts at a value the setting does not take, so a failed read would be noticed.
    int to_stdout = -1;
    int to_file = -1;
    resources_get_int("LogToStdout", &to_stdout);
    resources_get_int("LogToFile", &to_file);
    EXPECT_EQ(to_stdout, 1);
    EXPECT_EQ(to_file, 0);
    resources_set_string("LogFileName", "");
}

TEST(Log, UnopenableNamedFileIsNotFatal)
{
    std::string dir = okra_test::make_temp_dir("logfile");
    std::string path = dir + "/later/okra.log";
    std::string out;
    {
        LogCapture cap;
        resources_set_int("LogToFile", 1);
        // The directory does not exist, so the file cannot be opened, yet the setting is accepted
        // and keeps the name for a later attempt.
        EXPECT_EQ(resources_set_string("LogFileName", path.c_str()), 0);
        // A file target that could not be opened does not count as a failed write: the line
        // reaches standard output and the call returns 0.
        EXPECT_EQ(log_message(LOG_DEFAULT, "still here"), 0);
        // the start-up opening of the log tries a failed named file again
        ASSERT_EQ(mkdir((dir + "/later").c_str(), 0700), 0);
        EXPECT_EQ(log_init(), 0);
        log_message(LOG_DEFAULT, "now in the file");
        out = cap.text();
        resources_set_int("LogToFile", 0);
        resources_set_string("LogFileName", "");
    }
    EXPECT_EQ(out, "still here\nnow in the file\n");
    // The earlier line is not caught up on; the file holds only what was logged after it could be
    // opened.
    EXPECT_EQ(okra_test::read_file(path), "now in the file\n");
}

TEST(Log, ClosedChannelNumberIsReused)
{
    LogCapture cap;
    log_t a = log_open("First");
    log_t b = log_open("Second");
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(log_close(a), 0);
    // The slot is already free, so closing it again is refused.
    EXPECT_EQ(log_close(a), -1);
    log_t c = log_open("Third");
    // A caller that keeps a number after closing it would therefore write under the new owner's
    // name.
    EXPECT_EQ(c, a);
    log_message(c, "hello");
    EXPECT_EQ(cap.text(), "Third: hello\n");
    log_close(b);
    log_close(c);
    // A number without a channel is refused, and so is LOG_DEFAULT, which was not obtained from
    // log_open.
    EXPECT_EQ(log_close(12345), -1);
    EXPECT_EQ(log_close(LOG_DEFAULT), -1);
}

TEST(Log, EarlyLimitSurvivesTheFactoryValue)
{
    LogCapture cap;
    // The early limit works at once and also waits for the next change of the setting, which is
    // how a level given at program start outlasts the defaults.
    log_set_limit_early(191);
    EXPECT_EQ(log_get_limit(), 191);
    // applying the factory value 159 takes the pending early limit instead
    EXPECT_EQ(resources_set_int("LogLimit", 159), 0);
    EXPECT_EQ(log_get_limit(), 191);
    // only once
    EXPECT_EQ(resources_set_int("LogLimit", 120), 0);
    EXPECT_EQ(log_get_limit(), 120);
}

TEST(Log, EarlyScanTakesTheFirstLevelOption)
{
    // One and two dashes are both accepted. In the second case "--silent" stands before "-debug",
    // so the result is 95 and not 255.
    struct {
        std::vector<std::string> args;
        int limit;
    } cases[] = {
        {{"okra", "-verbose"}, 191},
        {{"okra", "--silent", "-debug"}, 95},
        {{"okra", "-config", "x", "--debug"}, 255},
        {{"okra", "-autostart", "x.d64"}, 77},  // unchanged
        {{"-silent"}, 77},                        // argv[0] is not scanned
    };
    for (const auto &c : cases) {
        LogCapture cap;
        // None of the options sets 77, so finding it afterwards means that the scan changed
        // nothing.
        log_set_limit_early(77);
        std::vector<char *> argv;
        for (const auto &a : c.args) {
            // The pointers lead into the strings of c.args, which live longer than argv. The
            // closing null makes the array look like the one main() gets and is not counted in
            // argc.
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        log_early_init(static_cast<int>(c.args.size()), argv.data());
        EXPECT_EQ(log_get_limit(), c.limit) << c.args.back();
    }
}

TEST(Log, CommandLineOptions)
{
    struct {
        std::vector<std::string> args;
        int limit;
    } cases[] = {
        {{"okra", "-silent"}, 95},
        {{"okra", "-verbose"}, 191},
        {{"okra", "-debug"}, 255},
        {{"okra", "-loglimit", "42"}, 42},
    };
    for (const auto &c : cases) {
        LogCapture cap;
        // The option table is built and torn down in each round, so the log options are registered
        // into an empty one every time.
        cmdline_init();
        ASSERT_EQ(log_cmdline_options_init(), 0);
        // Starts from a limit that no case expects, so an option without effect would fail.
        resources_set_int("LogLimit", 159);
        std::vector<char *> argv;
        for (const auto &a : c.args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        // The parser takes the address of argc, so it needs a variable of its own.
        int argc = static_cast<int>(c.args.size());
        EXPECT_EQ(cmdline_parse(&argc, argv.data()), 0) << c.args[1];
        EXPECT_EQ(log_get_limit(), c.limit) << c.args[1];
        cmdline_shutdown();
    }
}

// "-logfile" fixes the file name for the rest of the process, so it runs in a
// child process of its own.
void logfile_option_scenario(const std::string &dir)
{
    LogCapture cap;
    cmdline_init();
    log_cmdline_options_init();
    resources_set_int("LogToFile", 1);
    std::string named = dir + "/option.log";
    std::vector<std::string> args = {"okra", "-logfile", named};
    std::vector<char *> argv;
    for (const auto &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    int argc = 3;
    // Each step leaves with its own code, so a failed run tells where it stopped: 2 for parsing, 3
    // for the later setting, 4 for the name and 5 for the files.
    if (cmdline_parse(&argc, argv.data()) != 0) {
        exit(2);
    }
    // later changes of the setting are ignored
    if (resources_set_string("LogFileName", (dir + "/later.log").c_str()) != 0) {
        exit(3);
    }
    const char *name = nullptr;
    resources_get_string("LogFileName", &name);
    // Compares the characters, not the pointers, as one side is a std::string.
    if (name == nullptr || named != name) {
        exit(4);
    }
    log_message(LOG_DEFAULT, "by option");
    // Two things must hold: the message is in the file named by the option, and the file named
    // later was not even created.
    if (okra_test::read_file(named) != "by option\n" || okra_test::file_exists(dir + "/later.log")) {
        exit(5);
    }
    exit(0);
}

TEST(LogDeathTest, LogfileOptionFixesTheName)
{
    // a re-executed child has its own private home to clean up at exit
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child starts the test program again and runs this test from its
    // top, so it makes a directory of its own.
    std::string dir = okra_test::make_temp_dir("logopt");
    EXPECT_EXIT(logfile_option_scenario(dir), testing::ExitedWithCode(0), "");
}

// Collects what the monitor functions below receive. It is global because the log calls them as
// plain functions, without a data pointer.
std::string monitor_text;

// Stands in for the monitor's print function. The formatted string is newly allocated and must be
// freed here; returning 0 reports success.
int capture_monitor(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *s = lib_mvsprintf(format, ap);
    va_end(ap);
    monitor_text += s;
    lib_free(s);
    return 0;
}

// A monitor that logs back into the log from inside the target.
int reentrant_monitor(const char *format, ...)
{
    // The nested message reaches this function again. The flag lets only the outer call log, so
    // the recursion stops after one level, and both calls add a star.
    static bool inside = false;
    if (!inside) {
        inside = true;
        log_message(LOG_DEFAULT, "nested");
        inside = false;
    }
    monitor_text += "*";
    return 0;
}

// Reports a failed write without storing anything.
int failing_monitor(const char *format, ...)
{
    return -1;
}

TEST(Log, MonitorTarget)
{
    std::string out;
    int failed_result = 0;
    {
        LogCapture cap;
        monitor_text.clear();
        log_set_monitor_output(capture_monitor);
        resources_set_int("LogToMonitor", 1);
        log_t ch = log_open("Mon");
        log_error(ch, "to the monitor");
        // standard output is not a terminal, so the monitor gets plain text too
        log_set_monitor_output(reentrant_monitor);
        // The log has to stay usable while it is calling a target, or the nested message would
        // hang or get lost.
        log_message(LOG_DEFAULT, "outer");
        log_set_monitor_output(failing_monitor);
        failed_result = log_message(LOG_DEFAULT, "lost");
        log_close(ch);
        resources_set_int("LogToMonitor", 0);
        log_set_monitor_output(nullptr);
        out = cap.text();
    }
    // One star comes from the nested line and one from the outer line, and nothing from the
    // failing function.
    EXPECT_EQ(monitor_text, "Mon: Error - to the monitor\n**");
    // "outer" stands before "nested" because standard output is written before the monitor is
    // called. "lost" is there as well: a failing monitor does not keep the line from the other
    // target.
    EXPECT_EQ(out, "Mon: Error - to the monitor\nouter\nnested\nlost\n");
    // One failed target is enough to make the whole call return -1.
    EXPECT_EQ(failed_result, -1);
}

TEST(Log, AllTargetsOffWritesNothing)
{
    LogCapture cap;
    resources_set_int("LogToStdout", 0);
    // Having nowhere to write is not a failure, so even an error line returns 0.
    EXPECT_EQ(log_error(LOG_DEFAULT, "nowhere"), 0);
    resources_set_int("LogToStdout", 1);
    EXPECT_EQ(cap.text(), "");
}

TEST(Log, ConcurrentLinesStayWhole)
{
    constexpr int threads = 4;
    constexpr int lines = 200;
    std::string out;
    {
        LogCapture cap;
        // Filled before the first thread starts and not changed until all have been joined, so the
        // threads can read it without a lock.
        std::vector<log_t> channels;
        for (int t = 0; t < threads; t++) {
            channels.push_back(log_open(("T" + std::to_string(t)).c_str()));
        }
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            // t is copied because the loop goes on changing it while the threads run.
            workers.emplace_back([t, &channels] {
                for (int i = 0; i < lines; i++) {
                    log_message(channels[static_cast<size_t>(t)], "line %d of thread %d", i, t);
                }
            });
        }
        for (auto &w : workers) {
            w.join();
        }
        for (log_t ch : channels) {
            log_close(ch);
        }
        out = cap.text();
    }
    std::istringstream in(out);
    std::string line;
    // The number of the next line expected from each thread. Lines of different threads may mix in
    // any order, but those of one thread must count up from 0.
    std::vector<int> next(threads, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1;
        int i = -1;
        int t2 = -2;
        // The thread number appears in the header and again at the end of the text, so a line
        // pieced together from two threads gives different numbers or does not parse at all.
        ASSERT_EQ(sscanf(line.c_str(), "T%d: line %d of thread %d", &t, &i, &t2), 3) << line;
        ASSERT_EQ(t, t2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << line;  // each thread's lines in order
        count++;
    }
    // 4 threads with 200 lines each make 800, so a lost or doubled line is noticed.
    EXPECT_EQ(count, threads * lines);
}

}  // namespace
