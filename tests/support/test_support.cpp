/*
 * Gives test programs a private home directory, starts child programs and collects their output,
 * and cuts that output into pieces that tests can compare. The home is made on the first call of
 * home_dir(), which also exports it into the process environment; run_program copies that
 * environment, so it calls home_dir() before building the child's. Temporary directories lie below
 * the home and go with it when the process exits. The port lock files must be visible to other
 * test programs, so they lie in the common temporary directory instead.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include "framework/host/archdep.h"
#include "framework/host/signals.h"
#include "framework/machine/main.h"
#include "framework/snapshot/snapshot.h"
#include "ui/core/uimainloop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace okra_test {
namespace {

// Owns one directory tree for the life of the process: the constructor makes it and points the
// environment at it, the destructor deletes it.
struct Home {
    std::string path;
    Home()
    {
        // A test program started by another one (a machine run in a child)
        // makes its home inside its parent's, which removes it: the child may
        // end without running its destructors.
        const char *parent = std::getenv("OKRA_TEST_HOME");
        const char *tmp = std::getenv("TMPDIR");
        // An empty variable counts as unset. With no OKRA_TEST_HOME and TMPDIR=/var/tmp the
        // template becomes /var/tmp/okra-test.XXXXXX.
        std::string base = parent && *parent ? parent : tmp && *tmp ? tmp : "/tmp";
        std::string templ = base + "/okra-test.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable copy that ends in a
        // null byte.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = buf.data();
        // From here on a child test program nests its home inside this one, through the lookup
        // above.
        setenv("OKRA_TEST_HOME", path.c_str(), 1);
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (path + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (path + "/.local/state").c_str(), 1);
        link_roms(path + "/.local/share/okra");
    }

    // The user data directory is on the default system-file search path: the
    // shared test ROMs are linked there, so a plain run finds its ROMs.
    static void link_roms(const std::string &datadir)
    {
        // Passing an error code keeps these calls from throwing. When a ROM directory is missing,
        // the iterator starts at its end and nothing is linked.
        std::error_code ec;
        for (const char *sub : {"C64", "DRIVES"}) {
            std::filesystem::path from = std::filesystem::path(OKRA_TESTDATA) / "roms" / sub;
            std::filesystem::path to = std::filesystem::path(datadir) / sub;
            std::filesystem::create_directories(to, ec);
            for (const auto &entry : std::filesystem::directory_iterator(from, ec)) {
                std::filesystem::create_symlink(entry.path(), to / entry.path().filename(), ec);
            }
        }
    }
    ~Home()
    {
        // remove_all deletes the ROM links themselves and does not follow them, so the shared ROM
        // files stay.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Does one read of at most 4096 bytes. End of file and errors add nothing, and run_program takes
// the unchanged length as the sign that the stream is over.
void drain(int fd, std::string &into)
{
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

// The static is built once even when threads race for it, and is destroyed at normal exit. A
// process that ends through _exit or a signal leaves the directory behind.
const std::string &home_dir()
{
    static Home home;
    return home.path;
}

// The tag is only a readable prefix; mkdtemp makes the name unique, so the same tag can be used
// again.
std::string make_temp_dir(const std::string &tag)
{
    std::string templ = home_dir() + "/" + tag + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return buf.data();
}

// A file that cannot be opened reads as an empty string, the same as an empty file; use
// file_exists to tell them apart.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Directories count as existing too. stat follows links, so a link whose target is gone does not.
bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

RunResult run_okra(const std::vector<std::string> &args,
                   const std::vector<std::string> &extra_env, int timeout_seconds)
{
    return run_program(OKRA_BINARY, args, extra_env, timeout_seconds);
}

// Takes the arguments by value because argv needs writable strings; they live until this function
// returns. The closing null pointer is not counted in the argument count.
int setup_program(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    archdep_thread_init();
    archdep_startup_gui();
    ui_main_loop_init();
    signals_exit_init();
    return main_program_setup((int)args.size(), argv.data()) < 0 ? -1 : 0;
}

// Forks, runs the program with its output on two pipes, and reads both until they end or the time
// is up. When the pipes cannot be made, the result keeps its initial status of -1.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &extra_env, int timeout_seconds)
{
    RunResult r;
    home_dir();  // the child's environment names this program's home
    int out_pipe[2], err_pipe[2];
    // Close-on-exec: a program that another thread starts meanwhile must not
    // hold these pipes open (their reader would wait for it to end).
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        return r;
    }
    // The extra entries replace inherited ones of the same name.
    auto overridden = [&extra_env](const std::string &entry) {
        // The name keeps its '=', so an extra "HOME=/x" replaces HOME but leaves a variable such
        // as HOMEPAGE alone.
        std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto &e : extra_env) {
            if (e.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        if (!overridden(*e)) {
            env_strings.emplace_back(*e);
        }
    }
    for (const auto &e : extra_env) {
        env_strings.push_back(e);
    }
    // Pointers are taken once the list of strings is complete, since a growing vector would move
    // the strings they point to.
    std::vector<char *> envp;
    for (auto &e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argv_strings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // All argument and environment memory is ready before the fork: in a child of a threaded
    // process, allocating could block on a lock held by a thread that does not exist there.
    pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 lack the close-on-exec flag, so descriptors 1 and 2 survive
        // execve while the original pipe ends close.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
        }
        close(out_pipe[0]);
        close(err_pipe[0]);
        execve(argv[0], argv.data(), envp.data());
        // Reached when execve fails, and reported as status 127. _exit skips the static
        // destructors, which would otherwise delete the parent's home.
        _exit(127);
    }
    // The parent must drop its own write ends, or the reads below would not see end of file after
    // the child ends.
    close(out_pipe[1]);
    close(err_pipe[1]);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // The 200 ms limit lets the loop check the clock even when the child prints nothing.
        int n = poll(fds, 2, 200);
        if (n > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    std::string &dest = i == 0 ? r.out : r.err;
                    size_t before = dest.size();
                    drain(fds[i].fd, dest);
                    // poll ignores negative descriptors, so a finished stream drops out while the
                    // other is still read.
                    if (dest.size() == before) {
                        fds[i].fd = -1;
                    }
                }
            }
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Compares whole seconds: with a limit of 120 the difference must reach 121, so the child
        // gets at least its full time.
        if (now.tv_sec - start.tv_sec > timeout_seconds) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    // Also collects a child killed above, whose status then becomes 128 + 9 = 137.
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.status = 128 + WTERMSIG(status);
    }
    return r;
}

// The callback is not called when the file cannot be made. It must not close the snapshot, which
// is closed here whatever it returns.
int write_snapshot(const std::string &path, const std::function<int(snapshot_t *)> &write)
{
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    if (!s) {
        return -1;
    }
    int rc = write(s);
    snapshot_close(s);
    return rc;
}

// The version numbers are read because snapshot_open asks for them; they are not compared with
// anything here.
int read_snapshot(const std::string &path, const std::function<int(snapshot_t *)> &read)
{
    uint8_t major, minor;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    if (!s) {
        return -1;
    }
    int rc = read(s);
    snapshot_close(s);
    return rc;
}

std::string testdata(const std::string &relative)
{
    return std::string(OKRA_TESTDATA) + "/" + relative;
}

std::string fixture(const std::string &folder, const std::string &name)
{
    return std::string(OKRA_FIXTURE_DIR) + "/" + folder + "/" + name + ".bin";
}

std::string captured_stdout(const std::function<void()> &f)
{
    // One file on both descriptors keeps the lines in the order written.
    fflush(stdout);
    // Text buffered before the switch has to leave through the old descriptors, or it would turn
    // up in the capture.
    fflush(stderr);
    const std::string path = make_temp_dir("captured") + "/terminal";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    f();
    // Flushes while the descriptors still lead to the file; later, the buffered end of f's output
    // would go to the real terminal.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    close(fd);
    return read_file(path);
}

namespace {

// Test programs run side by side and draw at random: each claims its ports
// with a lock on a file named after the port, held until the process ends.
bool claim_port(int port)
{
    // Lies outside the private home, as a lock there would be unknown to other test programs.
    std::string name = (std::filesystem::temp_directory_path() /
                        ("okra-test-port-" + std::to_string(port) + ".lock"))
                           .string();
    // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
    // lock beyond this process's end.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return true;  // no lock to be had: fall back to the bind probe alone
    }
    // The lock belongs to this one opening of the file, so a second claim of the same port fails
    // even within this process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the lock lasts as long as the process
}

}  // namespace

int free_port()
{
    // Threads of one test draw at the same time: one generator under a lock,
    // and no port handed out twice in a process.
    static std::mutex lock;
    static std::mt19937 pick(std::random_device{}() ^ (unsigned)getpid());
    static std::set<int> given;
    std::lock_guard<std::mutex> hold(lock);
    // Both ends are included, so the highest port drawn is 32000.
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        int port = range(pick);
        if (given.count(port) != 0 || !claim_port(port)) {
            continue;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        // The bind only probes and the socket is closed at once: the port was free at this moment
        // but is not reserved against programs that take no lock.
        bool free = bind(fd, (sockaddr *)&a, sizeof a) == 0;
        close(fd);
        if (free) {
            given.insert(port);
            return port;
        }
    }
    return -1;
}

uint64_t fnv1a(const std::string &bytes)
{
    uint64_t h = 1469598103934665603ull;
    // The bytes are taken as unsigned, so that values from 0x80 up are not sign-extended into the
    // upper bits. The product wraps modulo 2^64.
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

std::string monitor_section(const std::string &out, const std::string &from, const std::string &to)
{
    size_t a = out.find("command: " + from);
    if (a == std::string::npos) {
        return "";
    }
    // Searching from a + 1 skips the opening marker itself, so `from` and `to` may be the same
    // command. Both match as prefixes: "m" also finds "command: mem".
    size_t b = out.find("command: " + to, a + 1);
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::vector<std::string> log_channel_lines(const std::string &out, const std::string &channel, const std::string &dir)
{
    const std::string prefix = channel + ": ";
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        l.erase(0, prefix.size());
        // With dir "/tmp/a", the line "NAME: open /tmp/a/x" is kept as "open DIR/x".
        for (size_t at; !dir.empty() && (at = l.find(dir)) != std::string::npos;) {
            l.replace(at, dir.size(), "DIR");
        }
        lines.push_back(l);
    }
    return lines;
}

}  // namespace okra_test
