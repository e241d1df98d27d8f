// Event recording and playback: input and media events stamped with the
// machine clock, for recordings and network play. Until recording exists
// nothing is ever recorded or played back.
#pragma once

#include "framework/resources.h"  // event_list_t

int event_resources_init(void);
int event_cmdline_options_init(void);
void event_init(void);
void event_shutdown(void);

// Records one event of the given type (while recording).
void event_record(unsigned int type, void *data, unsigned int size);
// Appends one event to a list that is sent to the network peer.
void event_record_in_list(event_list_t *list, unsigned int type, void *data, unsigned int size);
bool event_playback_active(void);
// Records a disk attach so that playback attaches the image again.
void event_record_attach_image(unsigned int unit, unsigned int drive, const char *path,
                               unsigned int read_only);
// The machine acknowledges a reset that an event asked for.
void event_reset_ack(void);
