// The start-up banner in the log, with the team list shared with the about box.
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/machine/credits.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"

namespace {

// Writes the team members ", "-separated (the last one ending in "."),
// filling lines that stay below 78 characters.
void log_team_members(void)
{
    // Holds the text gathered so far but not yet logged.
    std::string line;
    for (int i = 0; credits_team_members[i] != nullptr; ++i) {
        const char *name = credits_team_members[i];
        // An overlong name ends the whole list, not just its own entry; the names gathered before
        // it are still logged below.
        if (strlen(name) > 77) {
            log_warning(LOG_DEFAULT, "team member name too long: '%s'", name);
            break;
        }
        std::string item = name;
        // Looking one entry ahead stays within the list, since the current entry is not the
        // closing NULL.
        item += credits_team_members[i + 1] != nullptr ? ", " : ".";
        // The separator counts: after 70 characters an item of 7 still fits (77), while one of 8
        // (78) starts a new line.
        if (line.size() + item.size() < 78) {
            line += item;
        } else {
            log_message(LOG_DEFAULT, "%s", line.c_str());
            line = item;
        }
    }
    // The loop logs a line only when the next item overflows it, so the last one is written here.
    if (!line.empty()) {
        log_message(LOG_DEFAULT, "%s", line.c_str());
    }
}

}  // namespace

void main_log_banner(void)
{
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "\033[97;40m*** OKRA Version %s ***\033[0m", "3.10");
    log_message(LOG_DEFAULT, " ");
    // Of the limits main.cpp sets early, 159 (the default) and 95 ("-silent") stop at the short
    // form, while 191 and 255 go on to the full text.
    if (log_get_limit() < 160) {
        log_message(LOG_DEFAULT, "This is the condensed log, for the full log use "
                                 "\033[97;40m-verbose\033[0m or \033[97;40m-debug\033[0m.");
        log_message(LOG_DEFAULT, " ");
        return;
    }
    log_message(LOG_DEFAULT, "Welcome to %s, the free portable %s Emulator.",
                archdep_program_name(), "C64");
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "Current OKRA team members:");
    log_team_members();
    log_message(LOG_DEFAULT, " ");
    log_message(LOG_DEFAULT, "\033[97;40m\033[0m");
    log_message(LOG_DEFAULT, "\033[97;40mSee the \"About OKRA\" command for more info.\033[0m");
    log_message(LOG_DEFAULT, " ");
}
