/*
 * c64export_internal.h - Pieces of the expansion-port listing, for tests.
 */

#ifndef OKRA_C64_C64EXPORT_INTERNAL_H
#define OKRA_C64_C64EXPORT_INTERNAL_H

#include <string>

#include "c64/bus/c64export.h"

/* One device line of the listing, with its "\n". */
std::string export_dump_line(const export_t *device);
/* The closing line with the current port mode and line levels. */
std::string export_dump_mode_line(void);

#endif
