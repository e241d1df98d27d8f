// The datasette. No tape can be played yet.
#include "storage/datasette.h"

void datasette_init(void)
{
}

void datasette_reset(void)
{
}

void datasette_sound_init(void)
{
}

void datasette_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
}
