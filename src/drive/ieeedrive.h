// The IEEE-488 drives of units 8 to 11 as seen from the bus.
#pragma once

// An ATN edge of the IEEE-488 bus (state 1 asserted, 0 released) for unit
// index 0..3; units that are not IEEE-488 drives ignore it.
void ieeedrive_parallel_set_atn(int state, unsigned int unit);
