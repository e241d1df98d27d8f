// Tape images. No tape image format is supported yet: every attach fails.
#include "storage/tape.h"

#include "framework/log.h"

namespace {

log_t tape_log = LOG_DEFAULT;

}  // namespace

int tape_init(const tape_init_t *init)
{
    (void)init;
    tape_log = log_open("Tape");
    return 0;
}

void tape_shutdown(void)
{
}

int tape_image_attach(unsigned int unit, const char *name)
{
    log_error(tape_log, "Cannot attach tape image `%s' to tape port %u.",
              name != nullptr ? name : "", unit);
    return -1;
}

int tape_image_detach(unsigned int unit)
{
    (void)unit;
    return 0;
}

void tape_image_detach_all(void)
{
}

void tape_image_event_playback(unsigned int unit, const char *filename)
{
    if (filename != nullptr && filename[0] != '\0') {
        tape_image_attach(unit, filename);
    } else {
        tape_image_detach(unit);
    }
}

// No tape image is attached yet: the KERNAL routines run.
int tape_trap_find_header(void)
{
    return 0;
}

int tape_trap_receive(void)
{
    return 0;
}
