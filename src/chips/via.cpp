#include "chips/via.h"

// No VIA exists in the machine yet (the drives bring the first ones), so
// there is nothing to shift into or signal.
void viacore_set_sr(struct via_context_s *via_context, uint8_t data)
{
    (void)via_context;
    (void)data;
}

void viacore_signal(struct via_context_s *via_context, int line, int edge)
{
    (void)via_context;
    (void)line;
    (void)edge;
}
