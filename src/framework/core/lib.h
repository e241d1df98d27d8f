// Base library: allocation wrappers that never hand back NULL, string helpers
// built on them, and the program's deterministic random number generator.
#pragma once

#include <string>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "framework/core/log.h"

// Allocation. A failed allocation prints "error: lib_xxx failed" to stderr and
// ends the program with status 255; callers never check for NULL.
// lib_malloc(0) and lib_calloc with a zero total may return NULL.
void *lib_malloc(size_t size);
void *lib_calloc(size_t nmemb, size_t size);
void *lib_realloc(void *ptr, size_t size);
void lib_free(const void *ptr);

// A copy of the string; NULL ends the program.
char *lib_strdup(const char *str);
// A copy of a generated name (a setting or option) that lives for the whole run.
const char *lib_keep_string(const std::string &s);
// A copy without leading/trailing blanks, tabs, CR and LF; NULL ends the program.
char *lib_strdup_trimmed(const char *str);

// printf into a new string (free with lib_free); NULL on a formatting error.
char *lib_msprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
char *lib_mvsprintf(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Creates the allocation lock and seeds the generator from the time of day.
void lib_init(void);

// Random numbers (PCG32, XSH RR). Not locked: used on the emulation thread
// or under the main lock.
void lib_rand_seed(uint64_t seed);
void lib_rand_printseed(log_t log);
// The next raw 32-bit output of the generator.
uint32_t lib_rand(void);
// A value from min to max (both included).
unsigned int lib_unsigned_rand(unsigned int min, unsigned int max);
float lib_float_rand(float min, float max);
// A value in [0, 1).
double lib_rand_unit(void);
// The generator's state, so that a machine snapshot can carry on the random
// sequence exactly where the saved run was (the seed is not changed).
uint64_t lib_rand_get_state(void);
void lib_rand_set_state(uint64_t state);
