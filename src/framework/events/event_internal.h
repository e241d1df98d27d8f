// State shared by the event module's files (event*.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "framework/events/event.h"
#include "framework/core/log.h"

struct alarm_s;

// One entry of the image-name list: a recorded file name and the local file
// that stands for it during playback (a temporary file of an included image,
// removed with the list, or a file the user gave).
struct event_image_t {
    std::string orig;
    std::string local;
    bool temporary = false;
};

struct event_state_t {
    event_list_t list{nullptr, nullptr};
    bool recording = false;
    bool playback = false;
    uint64_t next_timestamp_clk = 0;
    bool next_timestamp_unset = false;
    unsigned int current_timestamp = 0;
    unsigned int timestamp_total = 0;
    uint64_t milestone_timestamp_clk = 0;
    unsigned int milestone_timestamp = 0;
    bool wait_for_reset = false;
    std::string playback_version;
    struct alarm_s *alarm = nullptr;
    log_t log = LOG_DEFAULT;
    // settings
    char *snapshot_dir = nullptr;
    char *start_snapshot = nullptr;
    char *end_snapshot = nullptr;
    int start_mode = 0;
    int image_include = 1;
};

extern event_state_t event_state;

// The text written behind a start record's mode part.
#define EVENT_VERSION_TEXT "3.10"

// EventSnapshotDir followed by the name.
std::string event_snapshot_path(const char *name);
// Frees the module's list and image-name list and makes new empty ones.
void event_lists_renew(void);
// Applies one record (playback alarm); late is the alarm's lateness.
void event_apply_record(const event_record_t *r, uint64_t late);
// Adds every included image name of the list to the image-name list and
// makes the first end record the append position.
void event_walk_loaded_list(void);
// Makes sure the list starts with a start record carrying the version text.
void event_record_version(void);
void event_image_list_add(const std::string &orig, const std::string &local, bool temporary);
event_image_t *event_image_list_find(const std::string &orig);
