/*
 * Implements the event interface without recording anything: the set-up calls report success with
 * 0, the record calls drop their arguments and playback is reported as inactive, so callers need
 * no special case of their own.
 */
#include "framework/event.h"

int event_resources_init(void)
{
    return 0;
}

int event_cmdline_options_init(void)
{
    return 0;
}

void event_init(void)
{
}

void event_shutdown(void)
{
}

void event_record(unsigned int type, void *data, unsigned int size)
{
    (void)type;
    (void)data;
    (void)size;
}

void event_record_in_list(event_list_t *list, unsigned int type, void *data, unsigned int size)
{
    (void)list;
    (void)type;
    (void)data;
    (void)size;
}

bool event_playback_active(void)
{
    return false;
}

void event_reset_ack(void)
{
}

void event_record_attach_image(unsigned int unit, unsigned int drive, const char *path,
                               unsigned int read_only)
{
    (void)unit;
    (void)drive;
    (void)path;
    (void)read_only;
}
