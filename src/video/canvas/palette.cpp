// Palettes: creation, release, writing palette files and the module's log.
#include "video/canvas/palette.h"

#include <cstdio>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "video/canvas/palette_internal.h"

// Creates and frees palettes, writes them as text and holds the log channel that the palette code
// shares. A palette owns its entry array and the array's names, and palette_free releases them
// from the inside out. Messages go to the default log until palette_init or palette_log_open has
// run.
log_t palette_log = LOG_DEFAULT;

palette_t *palette_create(unsigned int num_entries, const char *const names[])
{
    palette_t *p = static_cast<palette_t *>(lib_malloc(sizeof(palette_t)));
    p->num_entries = num_entries;
    // Asks for at least one entry, so an empty palette has an array too. The zeroed memory makes
    // the colours black and the names null.
    p->entries = static_cast<palette_entry_t *>(
        lib_calloc(num_entries > 0 ? num_entries : 1, sizeof(palette_entry_t)));
    if (names != nullptr) {
        for (unsigned int i = 0; i < num_entries; i++) {
            p->entries[i].name = names[i] != nullptr ? lib_strdup(names[i]) : nullptr;
        }
    }
    return p;
}

void palette_free(palette_t *palette)
{
    if (palette == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        lib_free(palette->entries[i].name);
    }
    lib_free(palette->entries);
    lib_free(palette);
}

int palette_write_file(const char *path, const palette_t *palette)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        return -1;
    }
    fputs("#\n# OKRA Palette file\n#\n", f);
    fputs("# Syntax:\n# Red Green Blue\n#\n\n", f);
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        const palette_entry_t &e = palette->entries[i];
        // The name becomes a comment, which the loader skips. Red 255, green 0, blue 128 is
        // written as "FF 00 80".
        fprintf(f, "# %s\n%02X %02X %02X\n\n", e.name != nullptr ? e.name : "", e.red, e.green,
                e.blue);
    }
    // Buffered text may only reach the disk here, so a full disk can show up as a failed close.
    return fclose(f);
}

void palette_log_open(void)
{
    palette_log = log_open("Palette");
}

void palette_init(void)
{
    palette_log_open();
}

void palette_shutdown(void)
{
    palette_file_list_free();
}
