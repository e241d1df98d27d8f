// The datasette on tape port 1.
#pragma once

#include <cstdint>

void datasette_init(void);
void datasette_reset(void);
void datasette_sound_init(void);
// Replays a recorded datasette command (the first 32-bit value of the data).
void datasette_event_playback(uint64_t offset, void *data);
