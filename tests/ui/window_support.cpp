// Helpers of the window tests (see window_support.h).
#include "ui/window_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/private_display.h"
#include "support/test_support.h"
#include "ui/core/ui.h"

// Runs the program under test as a child process and lets a test watch and drive it from outside
// through shell tools. A test constructs an Okra, gets an X id from window() and hands that id to
// capture(), wait_for_row(), wait_for_text() or close_window(). A picture comes from xwd as raw
// pixels, is scaled back by sampling, turned upright when asked, and read as text against the
// character set. ScreenOfSize and PrivateDisplay change state of the whole test process (DISPLAY,
// GDK's default display) and restore it in their destructors, so their lifetimes must nest.
extern char **environ;

namespace okra_window {

namespace {

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// An empty DISPLAY counts as none, the same as an unset one.
bool have_display()
{
    const char *d = getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// Builds arguments and environment before the fork, so the child only has to redirect its streams
// and exec. The constructor does not wait for a window; window() does that.
Okra::Okra(const std::vector<std::string> &args, const std::vector<std::string> &env,
           const std::string &start_file)
{
    std::string dir = okra_test::make_temp_dir("win");
    out_path_ = dir + "/out.txt";
    err_path_ = dir + "/err.txt";
    std::vector<std::string> envs;
    for (char **e = environ; *e != nullptr; e++) {
        envs.emplace_back(*e);
    }
    // Order decides here: the inherited environment comes first, then these defaults, then the
    // caller's entries, and the last of a name wins. With fatal-criticals a GLib critical warning
    // kills the program, which a test then sees as a status above 128.
    envs.insert(envs.end(), {"GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
                             "G_DEBUG=fatal-criticals"});
    envs.insert(envs.end(), env.begin(), env.end());
    // The test machines have no sound card: a failing playback device would put an
    // error dialog over the picture.
    std::vector<std::string> argv_s{OKRA_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    argv_s.insert(argv_s.end(), {"-sounddev", "dummy"});
    if (!start_file.empty()) {
        argv_s.push_back(start_file);
    }
    pid_ = fork();
    if (pid_ == 0) {
        int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Output and errors go to separate files so that err() can return the errors alone.
        dup2(out, 1);
        dup2(err, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        std::vector<char *> argv, envp;
        for (auto &a : argv_s) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto &e : envs) {
            // A later entry replaces an earlier one of the same name.
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // putenv() keeps the pointer instead of copying, which is fine here because envs lives
        // until execv() replaces the process. execv() passes on environ, so these changes reach
        // the program.
        for (size_t i = 0; envp[i] != nullptr; i++) {
            putenv(envp[i]);
        }
        execv(argv[0], argv.data());
        // Reached only when execv() fails. _exit() skips the exit handlers and stdio buffers
        // inherited from the test process; 127 is the shell's status for a command that was not
        // found.
        _exit(127);
    }
}

// A killed child still has to be waited for, or it would stay behind as a zombie.
Okra::~Okra()
{
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Polls without blocking and collects the child as soon as it has ended; wait(), signal(),
// window() and the destructor all go through here. An exit code is stored as it is, a death by
// signal as 128 plus its number: SIGKILL (9) gives 137.
bool Okra::running()
{
    // After the child is collected its pid may belong to another process, so a stored status ends
    // the matter. The pid test covers a failed fork: waitpid() and kill() given -1 would act on
    // any child or on many processes.
    if (status_ >= 0 || pid_ <= 0) {
        return false;
    }
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

void Okra::signal(int signo)
{
    if (running()) {
        kill(pid_, signo);
    }
}

// Looks 20 times a second, so 60 seconds are 1200 polls. A timeout of 0 makes no poll and returns
// -1 at once.
int Okra::wait(int timeout_seconds)
{
    for (int i = 0; i < timeout_seconds * 20; i++) {
        if (!running()) {
            return status_;
        }
        sleep_ms(50);
    }
    return -1;
}

// Searches about ten times a second, plus the time xdotool itself takes, and gives up early when
// the program ends. --all demands that pid and title both match, and ^ and $ demand the whole
// title.
std::string Okra::window(const char *title, int timeout_seconds)
{
    std::string cmd = "xdotool search --all --onlyvisible --pid " + std::to_string(pid_) + " --name '^"
                      + std::string(title) + "$' 2>/dev/null | head -1";
    // xdotool's names are regular expressions.
    std::string escaped;
    // Only parentheses are escaped: "OKRA (C64)" becomes "OKRA \(C64\)". Other regular expression
    // characters in a title keep their special meaning. The single quotes in the command carry the
    // backslashes through the shell unchanged.
    for (char c : cmd) {
        if (c == '(' || c == ')') {
            escaped += '\\';
        }
        escaped += c;
    }
    for (int i = 0; i < timeout_seconds * 10 && running(); i++) {
        std::string id = sh(escaped);
        // The id is pasted into further shell commands, where a trailing newline would cut the
        // command in two.
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
            id.pop_back();
        }
        if (!id.empty()) {
            return id;
        }
        sleep_ms(100);
    }
    return "";
}

std::string Okra::log() const
{
    return okra_test::read_file(out_path_) + okra_test::read_file(err_path_);
}

std::string Okra::err() const
{
    return okra_test::read_file(err_path_);
}

// Reads to end of file before pclose(), which then waits for the command. The exit status is
// dropped, so a caller that needs it must have the command print it, as driver_step() does. An
// empty result can mean no output or a failed popen().
std::string sh(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

namespace {

// The main window's picture is its canvas, the largest window below it (the
// menu bar above is drawn into the toplevel itself); a window without such
// a child is taken whole.
std::string canvas_of(const std::string &window)
{
    std::string tree = sh("xwininfo -tree -id " + window + " 2>/dev/null");
    std::string best = window;
    unsigned long best_area = 1;
    size_t at = 0;
    // Each pass starts behind a newline, so the first line of the output is never looked at. Lines
    // whose first word is not a hexadecimal id, such as the headings, are passed over.
    while ((at = tree.find("\n", at)) != std::string::npos) {
        ++at;
        char id[32];
        unsigned w = 0, h = 0;
        const char *line = tree.c_str() + at;
        if (sscanf(line, " %31s", id) == 1 && strncmp(id, "0x", 2) == 0) {
            // The size follows the closing parenthesis of the window's class and two blanks, as in
            // `("okra" "Okra")  384x272+0+0`; size + 3 steps over those three characters.
            const char *size = strstr(line, ")  ");
            // With >= the later of two equally large windows wins, which picks the inner one when
            // a child fills its parent, since xwininfo lists children after their parent.
            if (size != nullptr && sscanf(size + 3, "%ux%u", &w, &h) == 2
                && (unsigned long)w * h >= best_area) {
                best_area = (unsigned long)w * h;
                best = id;
            }
        }
    }
    // A child of 1x1 passes the test above but leaves the area at 1, so the window itself is
    // returned.
    return best_area > 1 ? best : window;
}

}  // namespace

// Reads xwd's dump, converted to binary PPM, into one 0xRRGGBB value per pixel. If a tool fails,
// the output is empty or short and the result is false, with the caller's picture untouched.
bool capture(const std::string &window, okra_test::Picture &picture)
{
    std::string ppm =
        sh("xwd -silent -id " + canvas_of(window) + " 2>/dev/null | xwdtopnm 2>/dev/null");
    unsigned w = 0, h = 0, maxval = 0;
    int consumed = 0;
    if (sscanf(ppm.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) {
        return false;
    }
    // Exactly one whitespace byte separates the header from the pixels. For "P6\n384 272\n255\n"
    // the scan consumes 14 bytes and the data starts at 15. Letting sscanf() skip whitespace
    // instead could swallow pixel bytes that look like blanks.
    size_t at = (size_t)consumed + 1;
    if (ppm.size() < at + (size_t)w * h * 3) {
        return false;
    }
    picture.width = w;
    picture.height = h;
    picture.pixels.resize((size_t)w * h);
    const unsigned char *d = reinterpret_cast<const unsigned char *>(ppm.data() + at);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        picture.pixels[i] = (uint32_t)d[3 * i] << 16 | (uint32_t)d[3 * i + 1] << 8 | d[3 * i + 2];
    }
    return true;
}

// Samples near the middle of each block, away from its edges: step 3 reads columns 1, 4, 7. A
// remainder at the right or bottom is dropped, so 385 pixels at step 2 give 192. The step must not
// be 0.
okra_test::Picture downscale(const okra_test::Picture &p, unsigned step)
{
    okra_test::Picture out;
    out.width = p.width / step;
    out.height = p.height / step;
    out.pixels.resize((size_t)out.width * out.height);
    for (unsigned y = 0; y < out.height; y++) {
        for (unsigned x = 0; x < out.width; x++) {
            out.pixels[(size_t)y * out.width + x] = p.at(x * step + step / 2, y * step + step / 2);
        }
    }
    return out;
}

okra_test::Picture mirror_x(const okra_test::Picture &p)
{
    okra_test::Picture out = p;
    for (unsigned y = 0; y < p.height; y++) {
        for (unsigned x = 0; x < p.width; x++) {
            out.pixels[(size_t)y * p.width + x] = p.at(p.width - 1 - x, y);
        }
    }
    return out;
}

okra_test::Picture mirror_y(const okra_test::Picture &p)
{
    okra_test::Picture out = p;
    for (unsigned y = 0; y < p.height; y++) {
        for (unsigned x = 0; x < p.width; x++) {
            out.pixels[(size_t)y * p.width + x] = p.at(x, p.height - 1 - y);
        }
    }
    return out;
}

// Width and height change places. A 272x384 picture becomes 384x272, and its top left pixel comes
// from the input's top right one, at (271, 0).
okra_test::Picture turn_back_clockwise(const okra_test::Picture &p)
{
    okra_test::Picture out;
    out.width = p.height;
    out.height = p.width;
    out.pixels.resize((size_t)out.width * out.height);
    for (unsigned y = 0; y < out.height; y++) {
        for (unsigned x = 0; x < out.width; x++) {
            out.pixels[(size_t)y * out.width + x] = p.at(p.width - 1 - y, x);
        }
    }
    return out;
}

// The file is read on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::vector<uint8_t> &chargen()
{
    static std::vector<uint8_t> rom = [] {
        std::string s = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    return rom;
}

// Tries four times per second of timeout; captures take time of their own, so the real wait can be
// longer. A failed capture or an unreadable screen just means another try, since the window may
// still be starting. `screen` is written only on a match.
bool wait_for_row(const std::string &window, const std::function<bool(const std::string &)> &match,
                  unsigned step, okra_test::ScreenText &screen, int timeout_seconds,
                  okra_test::Picture (*undo)(const okra_test::Picture &))
{
    for (int i = 0; i < timeout_seconds * 4; i++) {
        okra_test::Picture p;
        if (capture(window, p)) {
            okra_test::Picture small = downscale(p, step);
            // Undoing comes after scaling, so `undo` works on the small picture.
            if (undo != nullptr) {
                small = undo(small);
            }
            okra_test::ScreenText s;
            if (okra_test::read_screen_text(small, chargen(), s)) {
                for (const std::string &row : s.rows) {
                    if (match(row)) {
                        screen = s;
                        return true;
                    }
                }
            }
        }
        sleep_ms(250);
    }
    return false;
}

bool wait_for_text(const std::string &window, const std::string &text, unsigned step,
                   okra_test::ScreenText &screen, int timeout_seconds,
                   okra_test::Picture (*undo)(const okra_test::Picture &))
{
    // Compares only the start of the row; a row shorter than the text does not match, and an empty
    // text matches any row.
    return wait_for_row(
        window, [&](const std::string &row) { return row.compare(0, text.size(), text) == 0; },
        step, screen, timeout_seconds, undo);
}

// Takes the id in decimal, as window() returns it, because the script's int() refuses the 0x form.
// The message asks the program to close and does not wait for it; Okra::wait() can follow.
void close_window(const std::string &window)
{
    std::string script =
        "import sys\n"
        "from Xlib import display, X, protocol\n"
        "d = display.Display()\n"
        "w = d.create_resource_object('window', int(sys.argv[1]))\n"
        "p = d.intern_atom('WM_PROTOCOLS')\n"
        "dw = d.intern_atom('WM_DELETE_WINDOW')\n"
        "e = protocol.event.ClientMessage(window=w, client_type=p, data=(32, [dw, X.CurrentTime, "
        "0, 0, 0]))\n"
        "w.send_event(e, event_mask=X.NoEventMask)\n"
        "d.flush()\n";
    std::string dir = okra_test::make_temp_dir("close");
    okra_test::write_file(dir + "/close.py", script);
    sh("/usr/bin/python3 " + dir + "/close.py " + window + " 2>&1");
}

namespace {

int lock_depth = 0;  // the lock is taken once per process

}  // namespace

FocusLock::FocusLock()
{
    // Only the outermost object opens the file. flock() locks belong to the open file, so a second
    // open in this process would wait for the first forever. Inner objects keep fd_ at -1 and must
    // go before the outer one.
    if (lock_depth++ > 0) {
        return;
    }
    const char *d = getenv("DISPLAY");
    // The display's name is part of the path, so tests on different displays do not wait for each
    // other.
    std::string path = std::string("/tmp/okra-focus-lock") + (d != nullptr ? d : "");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd_ >= 0) {
        flock(fd_, LOCK_EX);
    }
}

FocusLock::~FocusLock()
{
    --lock_depth;
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

// DISPLAY is changed only when the server started; otherwise the destructor has nothing to
// restore.
ScreenOfSize::ScreenOfSize(const char *screen)
{
    display_ = okra_test::start_xvfb(2, screen, &pid_);
    if (!display_.empty()) {
        const char *was = getenv("DISPLAY");
        saved_ = was != nullptr ? was : "";
        setenv("DISPLAY", display_.c_str(), 1);
    }
}

ScreenOfSize::~ScreenOfSize()
{
    if (pid_ > 0) {
        setenv("DISPLAY", saved_.c_str(), 1);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

PrivateXServer::PrivateXServer()
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) {
        return;
    }
    display_ = okra_test::start_xvfb(1, "640x480x24", &pid_);
}

// Terminates the server and waits for it, so that no zombie is left.
PrivateXServer::~PrivateXServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Needs the private server first, then an initialised GTK, and only then switches the default
// display. Any step that fails leaves ok_ false and the default display as it was before the
// switch.
PrivateDisplay::PrivateDisplay()
{
    PrivateXServer &server = private_x_server();
    if (!server.available()) {
        return;
    }
    if (gdk_display_get_default() == nullptr) {
        // GTK on the test display when there is one, so that the other
        // in-process tests stay there; else on the private server alone.
        if (getenv("DISPLAY") == nullptr) {
            std::string arg = "--display=" + server.display();
            static char name[] = "okra_test_ui";
            char *argv[] = {name, arg.data(), nullptr};
            char **args = argv;
            int argc = 2;
            if (!gtk_init_check(&argc, &args)) {
                return;
            }
        } else if (!gtk_init_check(nullptr, nullptr)) {
            return;
        }
    }
    GdkDisplay *current = gdk_display_get_default();
    // GTK already runs on the private server, so nothing is switched and previous_ stays null,
    // which tells the destructor to leave the default alone.
    if (server.display() == gdk_display_get_name(current)) {
        ok_ = true;
        return;
    }
    GdkDisplay *mine = gdk_display_open(server.display().c_str());
    if (mine == nullptr) {
        return;
    }
    previous_ = current;
    gdk_display_manager_set_default_display(gdk_display_manager_get(), mine);
    ok_ = true;
}

PrivateDisplay::~PrivateDisplay()
{
    if (previous_ != nullptr) {
        gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
    }
}

PrivateXServer &private_x_server()
{
    static PrivateXServer server;  // one per process: GTK keeps its connection to the end
    return server;
}

void start_toolkit()
{
    static bool started = false;
    if (started) {
        return;
    }
    static char name[] = "okra_test_ui";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    ui_init(&argc, argv);
    // The program's resource file, built beside the program.
    std::string path = std::string(OKRA_BINARY);
    // Replaces the program's file name: "/b/src/okra" leads to "/b/src/common/okra.gresource". A
    // file that cannot be loaded is passed over without an error.
    path = path.substr(0, path.rfind('/')) + "/common/okra.gresource";
    GResource *resource = g_resource_load(path.c_str(), nullptr);
    if (resource != nullptr) {
        g_resources_register(resource);
    }
    started = true;
}

// Turns each output line into nine fields: role, name, x, y, width, height, sensitive, keys,
// checked. A line without exactly eight bars is dropped, and a failed script gives an empty list.
std::vector<ShownNode> shown_nodes(const std::string &bus_env, pid_t pid)
{
    std::string out = sh(bus_env + " /usr/bin/python3 "
                         + quote(OKRA_SOURCE_DIR "/tests/ui/statusbar_atspi.py") + " "
                         + std::to_string(pid) + " 2>/dev/null");
    std::vector<ShownNode> result;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        std::vector<std::string> f;
        size_t from = 0;
        for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
            f.push_back(line.substr(from, bar - from));
        }
        // The last field has no bar behind it; it is added even when empty, so the count of nine
        // holds.
        f.push_back(line.substr(from));
        if (f.size() == 9) {
            result.push_back(ShownNode{f[0], f[1], atoi(f[2].c_str()), atoi(f[3].c_str()),
                                       atoi(f[4].c_str()), atoi(f[5].c_str()), f[6] == "1", f[7],
                                       f[8] == "1"});
        }
    }
    return result;
}

DriverStep driver_step(const Bus &bus, const std::string &driver, pid_t pid,
                       const std::vector<std::string> &args)
{
    std::string cmd = bus.env() + " /usr/bin/python3 "
                      + quote(std::string(OKRA_SOURCE_DIR "/tests/ui/") + driver) + " "
                      + std::to_string(pid);
    for (const std::string &a : args) {
        cmd += " " + quote(a);
    }
    // sh() drops the exit status, so the shell prints it as a last line. The output "ok\nrc=2\n"
    // comes back as status 2 and "ok\n".
    std::string out = sh(cmd + " 2>&1; echo \"rc=$?\"");
    usleep(300000);
    // Searching from the end keeps an "rc=" in the driver's own output from being taken for the
    // status.
    size_t rc = out.rfind("rc=");
    int status = rc != std::string::npos ? atoi(out.c_str() + rc + 3) : -1;
    return {status, out.substr(0, rc)};
}

}  // namespace okra_window
