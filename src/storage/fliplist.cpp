// Fliplists. No list is kept yet.
#include "storage/fliplist.h"

int fliplist_resources_init(void)
{
    return 0;
}

int fliplist_cmdline_options_init(void)
{
    return 0;
}

void fliplist_resources_shutdown(void)
{
}

void fliplist_shutdown(void)
{
}

// Neither argument is stored, so the path need not stay valid after the call.
void fliplist_note_attached(unsigned int unit, const char *path)
{
    (void)unit;
    (void)path;
}
