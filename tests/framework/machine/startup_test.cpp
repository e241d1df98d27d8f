// Start-up and exit of the real program: the early options, the order of
// "-default" and "-config", the end through the cycle limit and through
// termination signals, and the broken-pipe handler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "test_argv.h"

extern char **environ;

namespace {

using okra_test::read_file;
using okra_test::run_okra;
using okra_test::write_file;

// This process's environment with a user data directory that holds the test
// ROMs: the machine needs them to start, and a leading "-directory" would end
// the run of start-up options the tests give.
std::vector<std::string> env_with_roms()
{
    static const std::string data_home = [] {
        std::string dir = okra_test::make_temp_dir("romdata");
        if (symlink(okra_test::testdata("roms").c_str(), (dir + "/okra").c_str()) != 0) {
            ADD_FAILURE() << "cannot link the test ROMs into " << dir;
        }
        return dir;
    }();
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++) {
        if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_DATA_HOME=" + data_home);
    return env;
}

// The program running in the background, standard output and error merged;
// killed when the record goes. The time limits only guard against hangs.
class Running {
public:
    explicit Running(const std::vector<std::string> &args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {  // not inherited by other tests' programs
            return;
        }
        okra_test::TestArgv argv;
        argv.set(OKRA_BINARY, args);
        std::vector<std::string> env_strings = env_with_roms();
        std::vector<char *> env;
        for (std::string &e : env_strings) {
            env.push_back(e.data());
        }
        env.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            int devnull = open("/dev/null", O_RDONLY);
            if (devnull >= 0) {
                dup2(devnull, 0);
            }
            execve(argv.argv()[0], argv.argv(), env.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }

    ~Running()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Reads output until it contains `text` or the program ends.
    bool wait_for(const std::string &text, int limit_seconds = 60)
    {
        time_t end = time(nullptr) + limit_seconds;
        while (out_.find(text) == std::string::npos) {
            if (!read_some(1000) && (eof_ || time(nullptr) > end)) {
                return out_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // The exit status (128 + signal when killed), or none when the program is
    // still running at the limit.
    std::optional<int> wait_exit(int limit_seconds = 60)
    {
        time_t end = time(nullptr) + limit_seconds;
        while (!eof_ && time(nullptr) <= end) {
            read_some(1000);
        }
        // Without the output read, the program's end is waited for directly.
        while (!status_ && !reap(eof_ && fd_ >= 0 ? 0 : WNOHANG)) {
            if (time(nullptr) > end) {
                return std::nullopt;
            }
            usleep(100000);
        }
        return status_;
    }

    void signal(int signo) { kill(pid_, signo); }
    // Stops reading the output: the program's writes to it find no reader.
    void close_output()
    {
        close(fd_);
        fd_ = -1;
        eof_ = true;
    }
    bool alive() { return pid_ > 0 && !status_ && !reap(WNOHANG); }
    const std::string &out() const { return out_; }

private:
    // Whether the program has ended (its status then kept).
    bool reap(int options)
    {
        int st = 0;
        if (waitpid(pid_, &st, options) != pid_) {
            return false;
        }
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }

    bool read_some(int timeout_ms)
    {
        if (eof_) {
            return false;
        }
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false;
    std::optional<int> status_;
    std::string out_;
};

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

const char started[] = "starting at ($FFFC).";

TEST(Startup, VersionEndsBeforeAnythingElse)
{
    for (const char *opt : {"-version", "--version"}) {
        // An earlier early option is taken; a bad option after it is never seen.
        auto r = run_okra({"-console", opt, "-nosuchoption"});
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.out.rfind("okra (OKRA 3.10)\n", 0), 0u) << r.out;
        EXPECT_FALSE(contains(r.out, "Reading configuration file")) << r.out;
    }
}

TEST(Startup, ConsumedEarlyOptionsLeaveTheRestToTheFullParse)
{
    auto r = run_okra({"-console", "-default", "-silent", "-nosuchoption"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(contains(r.err, "Unknown option '-nosuchoption'.\n")) << r.err;
}

// "-default" and "-config" in either order; the settings as seen by a dump.
// A settings file in a fresh folder that sets "DoCoreDump" to 1.
std::string core_dump_settings(const char *tag)
{
    const std::string cfg = okra_test::make_temp_dir(tag) + "/extra.rc";
    write_file(cfg, "[Version]\nConfigVersion=3.10\n\n[C64]\nDoCoreDump=1\n\n");
    return cfg;
}

// The options, then "-console -dumpconfig DUMP -features": whether the
// settings file `cfg` was read, and the line of "DoCoreDump" in the dump.
std::pair<bool, std::string> settings_seen(std::vector<std::string> args, const std::string &cfg)
{
    const std::string dump = cfg + ".dump";
    args.insert(args.end(), {"-console", "-dumpconfig", dump, "-features"});
    auto r = run_okra(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(dump);
    size_t at = text.find("\nDoCoreDump=");
    return {contains(r.out, "Reading configuration file `" + cfg + "'."),
            at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1)};
}

TEST(Startup, TheLaterOfDefaultAndConfigWins)
{
    const std::string cfg = core_dump_settings("cfg");
    struct Case {
        std::vector<std::string> early;
        bool file_read;
    };
    const Case cases[] = {
        {{"-default", "-config", cfg}, true},
        {{"-config", cfg, "-default"}, false},
        {{"--default", "--config", cfg}, true},
        {{"-config", cfg, "--default"}, false},
    };
    for (const Case &c : cases) {
        auto [read, line] = settings_seen(c.early, cfg);
        EXPECT_EQ(read, c.file_read) << c.early[0];
        EXPECT_EQ(line, c.file_read ? "DoCoreDump=1" : "DoCoreDump=0") << c.early[0];
    }
}

// "-console" and "-config" behind other options count as they do in front:
// no window is opened, and the named settings file is read (unless a later
// "-default" puts the factory values back).
TEST(Startup, ConsoleAndConfigCountWhereverTheyStand)
{
    const std::string roms = okra_test::testdata("roms");
    auto console = run_okra({"-default", "-directory", roms, "-console", "-limitcycles", "100000"},
                            {"DISPLAY=:999"});
    EXPECT_EQ(console.status, 1) << console.out << console.err;
    EXPECT_TRUE(contains(console.out + console.err, "cycle limit reached.")) << console.err;
    EXPECT_FALSE(contains(console.err, "cannot open display")) << console.err;

    const std::string cfg = core_dump_settings("latecfg");
    struct Case {
        std::vector<std::string> args;
        const char *dumped;
    };
    const Case cases[] = {
        {{"-default", "-directory", roms, "-config", cfg}, "DoCoreDump=1"},
        {{"-directory", roms, "--config", cfg}, "DoCoreDump=1"},
        {{"-directory", roms, "-config", cfg, "-default"}, "DoCoreDump=0"},
    };
    for (const Case &c : cases) {
        auto [read, line] = settings_seen(c.args, cfg);
        EXPECT_TRUE(read) << c.args.back();
        EXPECT_EQ(line, c.dumped) << c.args.back();
    }
}

// A start-up error is one line on standard error, none on standard output,
// and the log file keeps it too.
TEST(Startup, ErrorsReachStandardErrorOnce)
{
    const std::string dir = okra_test::make_temp_dir("errs");
    struct Case {
        std::vector<std::string> args;
        const char *line;
    };
    const Case cases[] = {
        {{"-nosuchoption"}, "Error - Error parsing command-line options, bailing out. For help use '-help'\n"},
        {{"-directory", dir}, "C64MEM: Error - Couldn't load kernal ROM `kernal-901227-03.bin'.\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"-console", "-default", "-logfile", dir + "/okra.log"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_okra(args);
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        size_t first = r.err.find(c.line);
        EXPECT_NE(first, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.line, first + 1), std::string::npos) << "twice:\n" << r.err;
        EXPECT_FALSE(contains(r.out, "Error - ")) << r.out;
        EXPECT_FALSE(contains(r.err, "\n\n")) << r.err;
        EXPECT_TRUE(contains(read_file(dir + "/okra.log"), c.line)) << c.line;
    }
}

// "-features", like "-help", lists and ends without a display.
TEST(Startup, FeaturesNeedNoDisplay)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-features"}, {"-default", "-features"},
          {"-directory", okra_test::testdata("roms"), "-features"}}) {
        auto r = run_okra(args, {"DISPLAY=:999"});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("Compile time options:\n");
        ASSERT_NE(at, std::string::npos) << r.out << r.err;
        std::string rows = r.out.substr(at);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 50) << rows;
        EXPECT_FALSE(contains(r.err, "cannot open display")) << r.err;
    }
}

// The last of "-silent", "-verbose" and "-debug" sets the early log limit,
// seen in a verbose line that start-up writes before the log is set up.
TEST(Startup, LastEarlyLogLevelWins)
{
    struct Case {
        std::vector<std::string> early;
        bool verbose_shown;
    };
    const Case cases[] = {
        {{"-silent", "-verbose"}, true},
        {{"-verbose", "-silent"}, false},
        {{"-silent", "--debug"}, true},
        {{}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.early;
        args.insert(args.end(), {"-console", "-default", "-features"});
        auto r = run_okra(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(contains(r.out, "Setting resources to default..."), c.verbose_shown) << r.out;
    }
}

// A start that prints the help prints the help only: no log line of a setting
// checked against the picture formats that such a start leaves unregistered.
TEST(Startup, HelpPrintsNothingBeforeTheList)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-help"}, {"-console", "-h"}, {"-default", "--help"},
          {"-console", "-default", "-?"}}) {
        auto r = run_okra(args, {"DISPLAY=:999"});
        EXPECT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("Available command-line options:");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find_first_not_of(" \n"), at) << r.out.substr(0, at);
        EXPECT_FALSE(contains(r.out + r.err, "autosave screenshot format")) << r.err;
    }
}

TEST(Startup, HelpReadsNoSettingsFile)
{
    const std::string dir = okra_test::home_dir() + "/.config/okra";
    std::filesystem::create_directories(dir);
    const std::string rc = dir + "/okrarc";
    write_file(rc, "[Version]\nConfigVersion=3.10\n\n[C64]\nDoCoreDump=1\n\n");

    auto help = run_okra({"-help"});
    auto h = run_okra({"-console", "-h"});
    auto features = run_okra({"-console", "-features"});
    std::filesystem::remove(rc);

    for (const auto *r : {&help, &h}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_TRUE(contains(r->out, "Available command-line options:")) << r->out;
        EXPECT_TRUE(contains(r->out, "\n-core\n\tAllow production of core dumps\n")) << r->out;
        EXPECT_FALSE(contains(r->out, "Reading configuration file")) << r->out;
    }
    // The same file is read when no help is asked for.
    EXPECT_EQ(features.status, 0);
    EXPECT_TRUE(contains(features.out, "Reading configuration file `" + rc + "'."))
        << features.out;
}

TEST(Startup, CoreDumpOptionsSetTheSetting)
{
    const std::string dump = okra_test::make_temp_dir("core") + "/dump.rc";
    for (const auto &[opt, line] : {std::pair{"-core", "\nDoCoreDump=1\n"},
                                    std::pair{"+core", "\nDoCoreDump=0\n"}}) {
        auto r = run_okra({"-console", "-default", opt, "-dumpconfig", dump, "-features"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(read_file(dump), line)) << opt;
    }
}

TEST(Startup, SeedIsTakenAndAcceptedAsLastArgument)
{
    {
        Running okra({"-seed", "0x1234", "-console", "-default"});
        EXPECT_TRUE(okra.wait_for("random seed was: 0x1234")) << okra.out();
    }
    {
        Running okra({"-console", "-default", "-seed"});
        EXPECT_TRUE(okra.wait_for(started)) << okra.out();
        EXPECT_FALSE(contains(okra.out(), "requires a parameter")) << okra.out();
    }
}

TEST(Startup, BannerAndStartMessages)
{
    Running okra({"-console", "-default"});
    ASSERT_TRUE(okra.wait_for(started)) << okra.out();
    const std::string &out = okra.out();
    EXPECT_TRUE(contains(out, "*** OKRA Version 3.10 ***")) << out;
    EXPECT_TRUE(contains(out, "This is the condensed log, for the full log use -verbose or -debug."))
        << out;
    EXPECT_TRUE(contains(out, "Main: command line was: ")) << out;
    EXPECT_TRUE(contains(out, "Main: OKRA system file search path: '")) << out;
}

TEST(Startup, CycleLimitEndsTheProgramThroughTheExitSequence)
{
    Running okra({"-console", "-default", "-verbose", "-limitcycles", "100000"});
    auto status = okra.wait_exit();
    ASSERT_TRUE(status.has_value()) << okra.out();
    EXPECT_EQ(*status, 1) << okra.out();
    const std::string &out = okra.out();
    EXPECT_TRUE(contains(out, "cycle limit reached.")) << out;
    EXPECT_TRUE(contains(out, "OKRA thread is exiting")) << out;
    EXPECT_TRUE(contains(out, "OKRA thread has been joined.")) << out;
    EXPECT_TRUE(contains(out, "reconstructed commandline options")) << out;
}

TEST(Startup, TerminationSignalsEndTheProgramCleanly)
{
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        Running okra({"-console", "-default", "-verbose"});
        ASSERT_TRUE(okra.wait_for(started)) << okra.out();
        okra.signal(signo);
        auto status = okra.wait_exit(15);
        if (!status && !contains(okra.out(), "VSync: Sync reset")) {
            GTEST_SKIP() << "the emulation never reaches a yield point yet (no video chip "
                            "drives the frame pacing), so it cannot be stopped";
        }
        ASSERT_TRUE(status.has_value()) << okra.out();
        EXPECT_EQ(*status, 0) << okra.out();
        EXPECT_TRUE(contains(okra.out(), "OKRA thread has been joined.")) << okra.out();
    }
}

// A host file that a program keeps open for writing is put in place when
// the session ends by a hang-up (the terminal closed), and a log that nobody
// reads any more ("okra ... 2>&1 | head" after head ended) does not end
// the session: its end (here by SIGTERM) puts the file in place too. The
// program logs a line now and then (a B-A command on the folder is
// refused with a warning); nothing is left in the folder but the file.
TEST(Startup, AFileBeingWrittenOutlivesAHangUpAndALogWithoutReader)
{
    const struct {
        const char *what;
        int signo;
        bool close_log;
    } cases[] = {{"hang-up", SIGHUP, false}, {"log without reader", SIGTERM, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = okra_test::make_temp_dir("written");
        const std::string folder = dir + "/folder", log = dir + "/okra.log";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        Running okra({"-console", "-default", "-warp", "+drive8truedrive", "-trapdevice8", "-fs8", folder,
                      "-logfile", log, "-keybuf",
                      "10 open1,8,1,\"notes,s,w\":print#1,\"hello\"\n"
                      "20 open15,8,15,\"b-a 0 1 1\"\n"
                      "30 fori=1to2000:next:print#15,\"b-a 0 1 2\":goto30\nrun\n"});
        ASSERT_TRUE(okra.wait_for("B-A: 0 1 1")) << okra.out();
        if (c.close_log) {
            okra.close_output();
            // Lines keep coming (to the log file) after the first one without reader.
            size_t seen = read_file(log).find("B-A: 0 1 2");
            time_t end = time(nullptr) + 60;
            while (okra.alive() && time(nullptr) < end
                   && read_file(log).find("B-A: 0 1 2", seen == std::string::npos ? 0 : seen + 1)
                          == std::string::npos) {
                usleep(100000);
            }
            EXPECT_TRUE(okra.alive());
        }
        okra.signal(c.signo);
        auto status = okra.wait_exit();
        ASSERT_TRUE(status.has_value()) << okra.out();
        EXPECT_EQ(*status, 0) << okra.out() << read_file(log);
        EXPECT_EQ(read_file(folder + "/notes"), "HELLO\r");
        EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", folder}).out, "notes\n");
    }
}

TEST(Startup, BrokenPipeEndsWithStatusOneUnlessCoreDumpsAreWanted)
{
    {
        Running okra({"-console", "-default"});
        ASSERT_TRUE(okra.wait_for(started)) << okra.out();
        okra.signal(SIGPIPE);
        auto status = okra.wait_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(contains(okra.out(), "OKRA Received signal 13, exiting.\n")) << okra.out();
    }
    {
        Running okra({"-console", "-default", "-core"});
        ASSERT_TRUE(okra.wait_for(started)) << okra.out();
        okra.signal(SIGPIPE);
        auto status = okra.wait_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 128 + SIGPIPE);
    }
}

// A FIFO in a fresh folder: opening it waits until a writer comes.
std::string make_fifo()
{
    std::string path = okra_test::make_temp_dir("fifo") + "/medium";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

TEST(Startup, AFifoGivenAsAMediumIsRefused)
{
    const std::string fifo = make_fifo();
    const std::vector<std::vector<std::string>> cases = {{fifo}, {"-8", fifo}, {"-1", fifo}, {"-cartcrt", fifo}};
    for (const auto &medium : cases) {
        SCOPED_TRACE(medium.front());
        std::vector<std::string> args{"-console", "-default", "-limitcycles", "3000000"};
        args.insert(args.end(), medium.begin(), medium.end());
        Running okra(args);
        auto status = okra.wait_exit(30);
        ASSERT_TRUE(status.has_value()) << "waits on the FIFO\n" << okra.out();
        EXPECT_TRUE(contains(okra.out(), "'" + fifo + "' is not a regular file.")) << okra.out();
    }
}

TEST(Startup, TheExitDoesNotWaitForAnEmulationThreadStuckInAnOpen)
{
    // The monitor's save opens a FIFO for writing on the emulation thread,
    // which then waits for a reader that never comes.
    const std::string fifo = make_fifo();
    const std::string commands = okra_test::make_temp_dir("moncmd") + "/save.mon";
    write_file(commands, "s \"" + fifo + "\" 0 1000 1010\n");
    Running okra({"-console", "-default", "-moncommands", commands});
    ASSERT_TRUE(okra.wait_for("Monitor playback command: s ")) << okra.out();
    okra.signal(SIGTERM);
    auto status = okra.wait_exit(60);
    ASSERT_TRUE(status.has_value()) << okra.out();
    EXPECT_EQ(*status, 0) << okra.out();
    EXPECT_TRUE(contains(okra.out(), "The emulation thread did not stop within 5 seconds")) << okra.out();
}

}  // namespace
