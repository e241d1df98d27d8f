// The hotkeys file reader on growing input: a condition of one long run of
// tokens, and files of many lines. Reading must grow with the input, not with
// its square: each row prints the time for N and for 4N and their ratio (4 for
// linear reading, 16 for quadratic), the best of five runs each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "ui/actions/uihotkeys_bexpr.h"
#include "ui/actions/uihotkeys_parse.h"

namespace {

bool bind(int, uint32_t, uint32_t)
{
    return true;
}
void clear_all(void)
{
}
int find(uint32_t, uint32_t)
{
    return -1;
}
void clear(int)
{
}

const ui_hotkeys_parse_ops_t ops = {bind, clear_all, find, clear, LOG_DEFAULT};

double best_time(const std::function<void()> &f)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// A condition of n "true&&" runs without a blank, read token by token.
void tokenize(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += "true&&";
    }
    text += "true";
    bexpr_reset();
    for (const char *s = text.c_str(); *s != '\0';) {
        const char *end = nullptr;
        if (bexpr_token_parse(s, &end) < 0) {
            break;
        }
        s = end;
    }
}

// A file of count lines, half of them conditions, in the temporary folder.
std::string lines_file(size_t count)
{
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/hotkeys_bench_" + std::to_string(getpid()) + "_"
                       + std::to_string(count) + ".ohk";
    FILE *f = fopen(path.c_str(), "w");
    for (size_t i = 0; f && i < count; ++i) {
        fputs(i % 2 ? "quit <control>q\n" : "!if ((C64)) && !!true\n!endif\n", f);
    }
    if (f) {
        fclose(f);
    }
    return path;
}

void row(const char *what, size_t n, const std::function<void(size_t)> &run)
{
    double small = best_time([&] { run(n); });
    double large = best_time([&] { run(4 * n); });
    printf("%-34s N=%-6zu %8.3f ms  4N %8.3f ms  ratio %5.2f\n", what, n, small * 1e3, large * 1e3, large / small);
}

}  // namespace

int main(void)
{
    log_set_limit_early(0);
    ui_hotkeys_bexpr_symbols_init();
    row("condition tokens (true&&...)", 4000, tokenize);
    const size_t n = 5000;
    std::string small = lines_file(n), large = lines_file(4 * n);
    row("file lines (!if/!endif, binds)", n, [&](size_t count) {
        ui_hotkeys_parse((count == n ? small : large).c_str(), &ops);
    });
    unlink(small.c_str());
    unlink(large.c_str());
    ui_hotkeys_bexpr_symbols_shutdown();
    return 0;
}
