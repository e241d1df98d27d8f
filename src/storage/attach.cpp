// Attaching disk images. No image format is supported yet: every attach fails.
#include "storage/attach.h"

#include "framework/log.h"

namespace {

// Messages go to the default log until file_system_init opens one for this module.
log_t attach_log = LOG_DEFAULT;

}  // namespace

int file_system_resources_init(void)
{
    return 0;
}

int file_system_cmdline_options_init(void)
{
    return 0;
}

void file_system_init(void)
{
    attach_log = log_open("Attach");
}

void file_system_shutdown(void)
{
}

int file_system_attach_disk(unsigned int unit, unsigned int drive, const char *filename)
{
    // A null name is printed as an empty one, because %s must not be given a null pointer.
    log_error(attach_log, "Cannot attach file `%s' to unit %u drive %u.",
              filename != nullptr ? filename : "", unit, drive);
    return -1;
}

void file_system_detach_disk_all(void)
{
}

void file_system_detach_disk_shutdown(void)
{
}

void file_system_event_playback(unsigned int unit, unsigned int drive, const char *filename)
{
    // A missing or empty name means a detach, which needs no work because no image is ever
    // attached here.
    if (filename != nullptr && filename[0] != '\0') {
        file_system_attach_disk(unit, drive, filename);
    }
}
