// The I/O sources of the built-in VIC-II and SID: the chips and their mirrors
// across $D000-$D3FF and $D400-$D7FF, registered at machine start. A memory
// expansion that gives the VIC-II its own view takes the four standard VIC-II
// sources away and puts them back.
#pragma once

void c64_io_sources_init(void);
void c64_io_sources_shutdown(void);
// The four standard VIC-II sources of $D000-$D3FF.
void c64_io_vicii_sources_register(void);
void c64_io_vicii_sources_unregister(void);
