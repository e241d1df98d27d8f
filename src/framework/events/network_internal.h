// Network play internals shared with the tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/events/event.h"

// The largest frame a peer may announce: well above any snapshot or image.
#define NETWORK_FRAME_LIMIT (64u * 1024u * 1024u)

// Serialises a list up to and including its first end record.
std::vector<uint8_t> network_list_body(const event_list_t *list);
// Builds a new list from a frame body: 0, or -1 when a record runs past the
// body, the body has no end record, or bytes follow the end record. The list
// is initialised in every case; free it with event_clear_list.
int network_parse_body(const uint8_t *data, size_t size, event_list_t *list);
// True when a record of the type may come from a side with these rights
// (the side's byte of NetworkControl).
bool network_record_allowed(unsigned int type, const uint8_t *data, unsigned int size,
                            unsigned int rights);
// Parses "-netplayctrl" text into a mask; -1 when malformed.
int network_control_mask(const char *text);
