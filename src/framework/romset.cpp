// ROM sets. Only the module's start is in place so far: the files and the
// archive are not read or written yet, and every such request fails.
#include "framework/romset.h"

#include <cstddef>

#include "framework/lib.h"
#include "framework/log.h"
#include "framework/machine.h"

namespace {

// Messages go to the default log until romset_resources_init has opened this module's own.
log_t romset_log = LOG_DEFAULT;

}  // namespace

int romset_resources_init(void)
{
    romset_log = log_open("Romset");
    return 0;
}

int romset_cmdline_options_init(void)
{
    return 0;
}

// Leaves the whole work to the machine layer; no state of this module is involved.
void romset_init(void)
{
    machine_romset_init();
}

void romset_shutdown(void)
{
}

// A NULL name is caught first because it must not reach the %s below. Both paths return -1.
int romset_file_load(const char *filename)
{
    if (filename == nullptr) {
        log_error(romset_log, "ROM set filename is NULL!");
        return -1;
    }
    log_warning(romset_log, "Could not open file '%s' for reading (%s)!", filename,
                "ROM set files are not supported yet");
    return -1;
}

int romset_file_save(const char *filename, const char **resource_list)
{
    (void)resource_list;
    // An empty string replaces a NULL name, since %s needs a valid pointer.
    log_warning(romset_log, "Could not open file '%s' for writing (%s)!",
                filename != nullptr ? filename : "", "ROM set files are not supported yet");
    return -1;
}

// Returns an allocated empty string instead of nullptr, so a caller can print and free the result
// without a special case. The caller owns it.
char *romset_file_list(const char **resource_list)
{
    (void)resource_list;
    return lib_strdup("");
}

int romset_archive_load(const char *filename, int autostart)
{
    (void)autostart;
    log_warning(romset_log, "Could not open file '%s' for reading!", filename != nullptr ? filename : "");
    return -1;
}

int romset_archive_save(const char *filename)
{
    log_warning(romset_log, "Could not open file '%s' for writing!", filename != nullptr ? filename : "");
    return -1;
}

char *romset_archive_get_text(void)
{
    return lib_strdup("");
}

// Fails for any name, in keeping with an archive that reports 0 items.
int romset_archive_item_select(const char *romset_name)
{
    (void)romset_name;
    return -1;
}

void romset_archive_item_create(const char *romset_name, const char **resource_list)
{
    (void)romset_name;
    (void)resource_list;
}

int romset_archive_item_save(const char *filename, const char *romset_name)
{
    (void)filename;
    (void)romset_name;
    return -1;
}

int romset_archive_item_delete(const char *romset_name)
{
    (void)romset_name;
    return -1;
}

void romset_archive_clear(void)
{
}

int romset_archive_get_number_of_items(void)
{
    return 0;
}

// A loop bounded by the item count of 0 never gets here; a direct call must be ready for nullptr.
const char *romset_archive_get_item_name(int romset_number)
{
    (void)romset_number;
    return nullptr;
}
