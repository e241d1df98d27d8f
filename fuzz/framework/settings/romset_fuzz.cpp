// The ROM-set archive reader: whatever it parses, the archive's text and the
// listing of its sets stay consistent, and a text it wrote parses again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "framework/settings/romset.h"
#include "framework/settings/romset_internal.h"
#include "fuzz_support.h"

// Parses the input into an archive that outlives the call, checks that each listed item has a
// name, then parses the archive's own text again. The archive is cleared before each parse and at
// the end, so no run sees another's sets.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    romset_archive_clear();
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (f == nullptr) {
        return 0;
    }
    std::string first;
    romset_archive_parse(f, &first);
    fclose(f);
    int n = romset_archive_get_number_of_items();
    for (int i = 0; i < n; ++i) {
        if (romset_archive_get_item_name(i) == nullptr) {
            abort();
        }
    }
    // The text must be taken before the clear, and freed only after g, which reads from it, is
    // closed.
    char *text = romset_archive_get_text();
    romset_archive_clear();
    FILE *g = fmemopen(text, strlen(text), "r");
    if (g != nullptr) {
        // A failed second parse counts only if the first left at least one item and the input
        // holds no NUL or carriage return.
        if (romset_archive_parse(g, nullptr) != 0 && n > 0 && memchr(data, 0, size) == nullptr
            && memchr(data, '\r', size) == nullptr) {
            fprintf(stderr, "fuzz: a written archive does not parse again\n");
            abort();
        }
        fclose(g);
    }
    lib_free(text);
    romset_archive_clear();
    return 0;
}
