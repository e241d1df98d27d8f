// The VIA 6522 core: what other modules call before the drives use it.
#pragma once

#include <cstdint>

struct via_context_s;

// A byte shifted in from outside into the serial register.
void viacore_set_sr(struct via_context_s *via_context, uint8_t data);
// An edge on one of the control lines CA1, CA2, CB1, CB2.
void viacore_signal(struct via_context_s *via_context, int line, int edge);
