// Host layer: start-up and shutdown of the layer, the user directories,
// start-up errors, log support and the empty host hooks.

#include "framework/host/archdep.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep_internal.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "ui/core/ui.h"

namespace {

char *argv0_copy = nullptr;

// Creates "<home>/<parent>" (errors ignored), then the user directory; a
// failure other than "exists" ends the program with status 1.
void create_user_dir(const char *parent, const char *path, const char *what)
{
    if (parent != nullptr) {
        std::string dot = std::string(archdep_home_path()) + "/" + parent;
        mkdir(dot.c_str(), 0755);
    }
    if (archdep_mkdir(path, 0755) == 0 || errno == EEXIST) {
        return;
    }
    int err = errno;
    // The XDG base directory itself may be missing: make the whole chain.
    if (err == ENOENT && archdep_mkdir_recursive(path, 0755) == 0) {
        return;
    }
    log_error(LOG_DEFAULT, "failed to create user %s dir '%s': %d: %s.", what, path, err,
              strerror(err));
    archdep_okra_exit(1);
}

}  // namespace

int archdep_init(int *argc, char **argv)
{
    lib_free(argv0_copy);
    argv0_copy = (argv != nullptr && argv[0] != nullptr) ? lib_strdup(argv[0]) : nullptr;
    archdep_set_argv0(argv0_copy);
    archdep_create_user_cache_dir();
    archdep_create_user_config_dir();
    archdep_create_user_state_dir();
    log_early_init(*argc, argv);
    return 0;
}

void archdep_shutdown(void)
{
    archdep_network_shutdown();
    archdep_paths_shutdown();
    archdep_program_shutdown();
    lib_free(argv0_copy);
    argv0_copy = nullptr;
    archdep_set_argv0(nullptr);
}

void archdep_create_user_cache_dir(void)
{
    create_user_dir(".cache", archdep_user_cache_path(), "cache");
}

void archdep_create_user_config_dir(void)
{
    create_user_dir(".config", archdep_user_config_path(), "config");
}

void archdep_create_user_state_dir(void)
{
    const char *path = archdep_user_state_path();
    if (archdep_mkdir_recursive(path, 0755) != 0) {
        log_error(LOG_DEFAULT, "failed to create user state dir '%s': %d: %s.", path, errno,
                  strerror(errno));
        archdep_okra_exit(1);
    }
}

void archdep_startup_gui(void)
{
    archdep_record_ui_thread();
    setenv("GDK_BACKEND", "x11", 1);
    // X11 thread support, when the X library is present at all.
    static void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 != nullptr) {
        static bool done = false;
        if (!done) {
            done = true;
            if (auto init_threads = reinterpret_cast<int (*)(void)>(dlsym(x11, "XInitThreads"))) {
                init_threads();
            }
        }
    }
}

void archdep_set_openmp_wait_policy(void)
{
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
}

void archdep_startup_log_error(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    if (text == nullptr) {
        return;
    }
    // One line in the log and on standard error, the dialog besides.
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == '\n') {
        text[--len] = '\0';
    }
    if (ui_gtk_active()) {
        ui_error("%s", text);
    }
    log_error(LOG_DEFAULT, "%s", text);
    if (!log_errors_reach_terminal()) {
        fprintf(stderr, "%s\n", text);
    }
    lib_free(text);
}

void archdep_thread_init(void)
{
}

void archdep_thread_shutdown(void)
{
}

void archdep_early_init(void)
{
}

void archdep_sound_init_hook(void)
{
}

int archdep_network_init(void)
{
    return 0;
}

void archdep_network_shutdown(void)
{
}

int archdep_sound_prefers_alsa(void)
{
    return 1;
}

namespace {

// Standard output and error whose reader went away (now writing to nothing).
bool reader_gone[3];

bool same_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The reader of a standard stream went away (the other end of its pipe was
// closed, as by "| head"): the broken-pipe signal the write raised on this
// thread is taken back unseen, and the stream, with the other one when it
// is the same pipe ("2>&1"), writes to /dev/null from now on, so that no
// later write of anyone's raises it again.
void drop_reader(int fd, const sigset_t *pipe_set, const sigset_t *old_mask)
{
    sigset_t pending;
    if (!sigismember(old_mask, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
        struct timespec now = {0, 0};
        sigtimedwait(pipe_set, nullptr, &now);
    }
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) {
        return;
    }
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return;
    }
    int other = fd == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
    if (same_file(fd, other)) {
        dup2(null, other);
        reader_gone[other] = true;
    }
    dup2(null, fd);
    reader_gone[fd] = true;
    close(null);
}

// Whether a standard stream took its buffered text; a reader that went
// away is dropped.
bool flushed(FILE *stream, bool wrote, const sigset_t *pipe_set, const sigset_t *old_mask)
{
    if (wrote && fflush(stream) == 0) {
        return true;
    }
    if (errno == EPIPE) {
        drop_reader(fileno(stream), pipe_set, old_mask);
        clearerr(stream);
    }
    return false;
}

// A log line must not end the session when nobody reads it any more: it is
// written with the broken-pipe signal held back on this thread. `before`
// (may be NULL) is flushed first, so that its text stays before the line.
int write_line(FILE *stream, FILE *before, const char *level_string, const char *txt)
{
    sigset_t pipe_set, old_mask;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    if (before != nullptr) {
        flushed(before, true, &pipe_set, &old_mask);
    }
    bool wrote = fputs(level_string, stream) != EOF && fputs(txt, stream) != EOF && fputc('\n', stream) != EOF;
    bool ok = flushed(stream, wrote, &pipe_set, &old_mask);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok ? 0 : -1;
}

bool is_terminal(int fd)
{
    struct stat st;
    if (reader_gone[fd] || fstat(fd, &st) != 0) {
        return false;
    }
    return !S_ISFIFO(st.st_mode) && !S_ISREG(st.st_mode);
}

}  // namespace

int archdep_default_logger(const char *level_string, const char *txt)
{
    return write_line(stdout, nullptr, level_string, txt);
}

int archdep_error_logger(const char *level_string, const char *txt)
{
    // What went to standard output before stays before it on a shared terminal.
    return write_line(stderr, stdout, level_string, txt);
}

bool archdep_default_logger_is_terminal(void)
{
    return is_terminal(STDOUT_FILENO);
}

bool archdep_error_logger_is_terminal(void)
{
    return is_terminal(STDERR_FILENO);
}

FILE *archdep_open_default_log_file(void)
{
    char *path = archdep_default_logfile();
    FILE *fp = fopen(path, "w");
    if (fp == nullptr) {
        log_error(LOG_DEFAULT, "failed to open log file '%s' for writing.", path);
    }
    lib_free(path);
    return fp;
}
