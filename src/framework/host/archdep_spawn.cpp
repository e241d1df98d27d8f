// Host layer: temporary files and external programs.
//
// Programs are started with fork and execvp on an argument vector; no shell
// ever sees the arguments, so names taken from files or archives cannot
// change what runs.

#include "framework/host/archdep.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host/archdep_internal.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// "<tmp>/okra.XXXXXX" as a writable buffer for mkstemp / mkdtemp.
std::vector<char> tmp_template(void)
{
    std::string templ = archdep_tmp_dir() + "/okra.XXXXXX";
    // The extra 1 copies the terminating zero too, since mkostemp and mkdtemp need a C string they
    // can overwrite in place.
    return std::vector<char>(templ.c_str(), templ.c_str() + templ.size() + 1);
}

// A new temporary file; its descriptor (close-on-exec) and name, or -1.
int make_temp_file(std::string &name)
{
    std::vector<char> templ = tmp_template();
    int fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) {
        // The X's have been replaced by now, so this is the real file name; on failure the
        // caller's string is left untouched.
        name = templ.data();
    }
    return fd;
}

// In the child: standard output and error as asked, then the program.
[[noreturn]] void run_child(const char *name, char **argv, int stdout_fd,
                            const char *stdout_name, const char *stderr_name)
{
    // An open descriptor wins over the name. archdep_spawn passes both when it made the temporary
    // file itself, and the file must not be opened a second time.
    if (stdout_fd < 0 && stdout_name != nullptr) {
        stdout_fd = open(stdout_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (stdout_fd < 0) {
            _exit(255);
        }
    }
    // The temporary file's descriptor is close-on-exec, but the copy dup2 makes is not, so the
    // program keeps its standard output while the original goes away.
    if (stdout_fd >= 0 && dup2(stdout_fd, STDOUT_FILENO) < 0) {
        _exit(255);
    }
    if (stderr_name != nullptr) {
        int fd = open(stderr_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
            _exit(255);
        }
    }
    execvp(name, argv);
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, which would otherwise run or be written twice. The caller sees 255, just as
    // if the program itself had returned it.
    _exit(255);
}

}  // namespace

std::string archdep_tmp_dir(void)
{
    const char *tmp = getenv("TMPDIR");
    if (tmp == nullptr || *tmp == '\0') {
        return "/tmp";
    }
    // At most 1011 characters are kept; with the 12 of "/okra.XXXXXX" the template is no longer
    // than 1023 plus its terminating zero.
    return std::string(tmp, strnlen(tmp, 1011));
}

char *archdep_tmpnam(void)
{
    std::string name;
    int fd = make_temp_file(name);
    if (fd < 0) {
        // Failure gives an allocated empty string, not NULL, so callers must test the first
        // character.
        return lib_strdup("");
    }
    // The empty file stays on disk and so keeps the name taken until the caller removes it.
    close(fd);
    return lib_strdup(name.c_str());
}

FILE *archdep_mkstemp_fd(char **filename, const char *mode)
{
    std::string name;
    int fd = make_temp_file(name);
    if (fd < 0) {
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it. On failure both descriptor
    // and file are removed here and *filename is not set.
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    *filename = lib_strdup(name.c_str());
    return fp;
}

char *archdep_private_tmpnam(const char *leaf)
{
    std::vector<char> templ = tmp_template();
    if (mkdtemp(templ.data()) == nullptr) {
        return nullptr;
    }
    // Only the directory exists at this point, open to the current user alone; the caller creates
    // the leaf file. archdep_private_tmpnam_remove undoes both.
    return lib_msprintf("%s/%s", templ.data(), leaf);
}

int archdep_private_tmpnam_remove(const char *name)
{
    int result = 0;
    // A file that was never created is no error, as the directory still has to go.
    if (unlink(name) != 0 && errno != ENOENT) {
        result = -1;
    }
    std::string dir(name);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // "/tmp/okra.Ab12Cd/out" becomes "/tmp/okra.Ab12Cd". rmdir takes only an empty directory,
        // so any other file left in it makes the result -1.
        dir.resize(slash);
        if (rmdir(dir.c_str()) != 0) {
            result = -1;
        }
    }
    return result;
}

int archdep_spawn(const char *name, char **argv, char **pstdout_redir, const char *stderr_redir)
{
    int stdout_fd = -1;
    const char *stdout_name = nullptr;
    if (pstdout_redir != nullptr) {
        // A NULL name asks for a new temporary file, whose name is handed back to the caller; a
        // given name is opened and truncated in the child instead.
        if (*pstdout_redir == nullptr) {
            // The program writes through the descriptor that made the file.
            std::string temp;
            stdout_fd = make_temp_file(temp);
            if (stdout_fd < 0) {
                log_error(LOG_DEFAULT, "Spawn: cannot create a temporary file: %s.",
                          strerror(errno));
                return -1;
            }
            *pstdout_redir = lib_strdup(temp.c_str());
        }
        stdout_name = *pstdout_redir;
    }

    log_message(LOG_DEFAULT, "Spawn: forking process '%s'", name);
    pid_t child = fork();
    if (child < 0) {
        log_error(LOG_DEFAULT, "fork() failed: %s.", strerror(errno));
        if (stdout_fd >= 0) {
            close(stdout_fd);
        }
        return -1;
    }
    if (child == 0) {
        run_child(name, argv, stdout_fd, stdout_name, stderr_redir);
    }
    if (stdout_fd >= 0) {
        // The child has its own copy of the descriptor, so the parent's can be closed without
        // waiting.
        close(stdout_fd);
    }

    int status = 0;
    pid_t got;
    // A signal handled during the wait interrupts waitpid; without the retry the exit status would
    // be lost and the child left unreaped.
    do {
        got = waitpid(child, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != child) {
        log_error(LOG_DEFAULT, "waitpid(%d) got pid %d (%d): %s", static_cast<int>(child),
                  static_cast<int>(got), errno, strerror(errno));
        return -1;
    }
    // A program killed by a signal has no exit status and gives -1, like a failed start; a normal
    // exit gives 0 to 255.
    if (!WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
