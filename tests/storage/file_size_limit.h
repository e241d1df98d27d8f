// Files may not grow beyond `bytes` while a FileSizeLimit lives (SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG as on a full
// disk); the limit and the signal's handling are put back at its end.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace storage_test {

struct FileSizeLimit {
    struct rlimit saved {};
    struct sigaction saved_action {};
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_action);
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &saved_action, nullptr);
    }
};

}  // namespace storage_test
