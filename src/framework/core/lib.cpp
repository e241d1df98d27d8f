// Base library: allocation that ends the program on failure, string helpers
// and the PCG32 random number generator.

#include "framework/core/lib.h"

#include <deque>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "framework/host/archdep.h"

namespace {

// Created on first use and never destroyed, so that allocations made while
// static objects are torn down still find it.
std::recursive_mutex &alloc_lock()
{
    // The lock is recursive because fail() runs with it held: exit code on the same thread that
    // allocates or frees can take it again instead of blocking.
    static std::recursive_mutex *lock = new std::recursive_mutex;
    return *lock;
}

[[noreturn]] void fail(const char *message)
{
    fputs(message, stderr);
    fflush(stderr);
    archdep_okra_exit(-1);
    // The exit request may be queued for another thread; this caller must not
    // go on with a NULL pointer.
    _Exit(255);
}

// The state steps by state * multiplier + increment modulo 2^64. The increment has to stay odd, or
// the state no longer runs through all 2^64 values.
constexpr uint64_t pcg_multiplier = 6364136223846793005ULL;
constexpr uint64_t pcg_increment = 1;

// These start values equal lib_rand_seed(0): 0 * pcg_multiplier + 1 gives state 1. Without a seed
// the sequence is therefore fixed.
uint64_t rand_state = 1;
uint64_t rand_seed_value = 0;

bool is_trim_char(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void *lib_malloc(size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(alloc_lock());
    void *p = malloc(size);
    if (p == nullptr && size > 0) {
        fail("error: lib_malloc failed\n");
    }
    return p;
}

void *lib_calloc(size_t nmemb, size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(alloc_lock());
    void *p = calloc(nmemb, size);
    if (p == nullptr && nmemb > 0 && size > 0) {
        fail("error: lib_calloc failed\n");
    }
    return p;
}

void *lib_realloc(void *ptr, size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(alloc_lock());
    void *p = realloc(ptr, size);
    if (p == nullptr) {
        // realloc(p, 0) may free p and give NULL; that is not a failure.
        if (size == 0) {
            return nullptr;
        }
        fail("error: lib_realloc failed\n");
    }
    return p;
}

void lib_free(const void *ptr)
{
    std::lock_guard<std::recursive_mutex> guard(alloc_lock());
    free(const_cast<void *>(ptr));
}

char *lib_strdup(const char *str)
{
    if (str == nullptr) {
        fail("error: lib_strdup(NULL) not allowed.\n");
    }
    size_t len = strlen(str);
    char *copy = static_cast<char *>(lib_malloc(len + 1));
    memcpy(copy, str, len + 1);
    return copy;
}

// The start is moved first, then the end is walked back, never past the start. " a b\n" becomes "a
// b", and a string of blanks gives an empty string, not NULL.
char *lib_strdup_trimmed(const char *str)
{
    if (str == nullptr) {
        fail("error: lib_strdup(NULL) not allowed.\n");
    }
    const char *start = str;
    while (is_trim_char(*start)) {
        start++;
    }
    const char *end = start + strlen(start);
    while (end > start && is_trim_char(end[-1])) {
        end--;
    }
    size_t len = static_cast<size_t>(end - start);
    char *copy = static_cast<char *>(lib_malloc(len + 1));
    memcpy(copy, start, len);
    copy[len] = '\0';
    return copy;
}

char *lib_mvsprintf(const char *fmt, va_list args)
{
    // The measuring pass uses up its va_list, so it works on a copy and leaves args for the second
    // pass. The caller must not read args again afterwards.
    va_list measure;
    va_copy(measure, args);
    int len = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (len < 0) {
        return nullptr;
    }
    char *buf = static_cast<char *>(lib_malloc(static_cast<size_t>(len) + 1));
    if (vsnprintf(buf, static_cast<size_t>(len) + 1, fmt, args) < 0) {
        lib_free(buf);
        return nullptr;
    }
    return buf;
}

char *lib_msprintf(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char *s = lib_mvsprintf(fmt, args);
    va_end(args);
    return s;
}

void lib_init(void)
{
    (void)alloc_lock();
    lib_rand_seed(static_cast<uint64_t>(time(nullptr)));
}

void lib_rand_seed(uint64_t seed)
{
    rand_seed_value = seed;
    // The C library's rand() is seeded as well, from the low bits of the same seed.
    srand(static_cast<unsigned int>(seed));
    rand_state = seed * pcg_multiplier + pcg_increment;
}

void lib_rand_printseed(log_t log)
{
    log_message(log, "random seed was: 0x%lx", static_cast<unsigned long>(rand_seed_value));
}

uint64_t lib_rand_get_state(void)
{
    return rand_state;
}

void lib_rand_set_state(uint64_t state)
{
    rand_state = state;
}

uint32_t lib_rand(void)
{
    uint64_t s = rand_state;
    rand_state = s * pcg_multiplier + pcg_increment;
    // The output comes from the old state s; the stored state has already moved on. Truncation
    // keeps 32 bits of the mix, and the top five bits of s choose a right rotation of 0 to 31.
    uint32_t xorshifted = static_cast<uint32_t>((s >> 45) ^ (s >> 27));
    uint32_t rot = static_cast<uint32_t>(s >> 59);
    // The & 31 matters when rot is 0: a shift by 32 would be undefined, while (32 - 0) & 31 gives
    // 0 and the value stays as it is.
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

unsigned int lib_unsigned_rand(unsigned int min, unsigned int max)
{
    // Scales the 32-bit output by the range and keeps the upper half. For 1 to 6 the range is 6,
    // and an output of 0x80000000 gives 3, so the result is 4. The 64-bit type also holds the full
    // range of 2^32. min must not exceed max.
    uint64_t range = static_cast<uint64_t>(max - min) + 1;
    return min + static_cast<unsigned int>((range * lib_rand()) >> 32);
}

float lib_float_rand(float min, float max)
{
    // The divisor is 2^32 - 1, so the largest output gives exactly 1.0 and max itself can be
    // returned. lib_rand_unit divides by 2^32 and stays below 1.
    return static_cast<float>(lib_rand() / 4294967295.0 * (max - min) + min);
}

double lib_rand_unit(void)
{
    return lib_rand() * (1.0 / 4294967296.0);
}

const char *lib_keep_string(const std::string &s)
{
    // A deque never moves its elements, so the texts stay where they are.
    static std::deque<std::string> kept;
    kept.push_back(s);
    return kept.back().c_str();
}
