// What media attach calls in the event recorder, network play and the user
// interface, as one record of operations so that tests can stand in for a
// recording, a playback or a connected peer. Private to the attach files.
#pragma once

typedef struct attach_hooks_s {
    bool (*playback_active)(void);
    bool (*network_connected)(void);
    // Network play: an attach of the unit's drive 0 goes to the peer.
    void (*network_attach_image)(unsigned int unit, const char *path);
    void (*network_event_record)(unsigned int type, void *data, unsigned int size);
    void (*event_record)(unsigned int type, void *data, unsigned int size);
    void (*event_record_attach_image)(unsigned int unit, unsigned int drive, const char *path,
                                      unsigned int read_only);
} attach_hooks_t;

// The hooks in use; `hooks` NULL puts the real ones back.
void file_system_set_hooks(const attach_hooks_t *hooks);
