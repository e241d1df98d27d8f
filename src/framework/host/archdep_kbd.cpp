// Host layer: the keyboard layout that goes with the host's locale.

#include "framework/host/archdep.h"

#include <clocale>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace {

struct locale_layout {
    const char *prefix;
    int layout;
};

// First match by prefix wins, so the country forms come before the bare
// language codes they begin with.
const locale_layout locale_layouts[] = {
    { "nl_BE", 12 },  // Belgian (dutch)
    { "de_CH", 11 },  // Swiss
    { "fr_CH", 11 },
    { "it_CH", 11 },
    { "en_GB", 1 },   // British
    { "en_UK", 1 },
    { "de", 6 },      // German
    { "da", 2 },      // Danish
    { "no", 8 },      // Norwegian
    { "nb", 8 },
    { "nn", 8 },
    { "fi", 4 },      // Finnish
    { "fr", 5 },      // French
    { "it", 7 },      // Italian
    { "nl", 3 },      // Dutch
    { "es", 9 },      // Spanish
    { "se", 10 },     // Swedish
    { "sv", 10 },
    { "ch", 11 },     // Swiss
    { "tr", 13 },     // Turkish
};

}  // namespace

int archdep_kbd_layout_for_locale(const char *name)
{
    if (name == nullptr || strlen(name) < 2) {
        return 0;
    }
    for (const locale_layout &row : locale_layouts) {
        if (strncmp(name, row.prefix, strlen(row.prefix)) == 0) {
            return row.layout;
        }
    }
    return 0;  // American
}

int archdep_kbd_get_host_mapping(void)
{
    if (setlocale(LC_ALL, "") == nullptr) {
        // The locale is not installed here; its name still tells the layout.
        for (const char *var : { "LC_ALL", "LC_CTYPE", "LANG" }) {
            const char *value = getenv(var);
            if (value != nullptr && *value != '\0') {
                return archdep_kbd_layout_for_locale(value);
            }
        }
    }
    return archdep_kbd_layout_for_locale(setlocale(LC_CTYPE, nullptr));
}
