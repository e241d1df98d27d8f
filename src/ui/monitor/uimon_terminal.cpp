// The terminal console's line editor over libedit's readline-compatible
// calls: line editing, a history of the last 100 lines, Tab inserts itself.
#include "ui/monitor/uimon_terminal.h"

#include <cstdio>
#include <cstdlib>

#include <editline/readline.h>

#include "framework/core/lib.h"

namespace {

const int HISTORY_LINES = 100;
bool ready = false;

}  // namespace

void uimon_terminal_init(void)
{
    if (ready) {
        return;
    }
    ready = true;
    rl_readline_name = "okra";
    using_history();
    stifle_history(HISTORY_LINES);
    // No completion: Tab is an ordinary character.
    rl_bind_key('\t', rl_insert);
}

char *uimon_terminal_read(const char *prompt)
{
    uimon_terminal_init();
    char *line = readline(prompt);
    if (line == nullptr) {
        return nullptr;
    }
    if (*line != '\0') {
        add_history(line);
    }
    char *copy = lib_strdup(line);
    std::free(line);
    return copy;
}

void uimon_terminal_shutdown(void)
{
    if (ready) {
        clear_history();
        ready = false;
    }
}
