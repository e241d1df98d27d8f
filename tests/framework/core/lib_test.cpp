/*
 * Checks the random numbers, string helpers and allocation wrappers that other code builds on. The
 * random tests share one hidden generator state, so each of them seeds it first and does not
 * depend on test order. The allocation tests separate a request for zero bytes, which is harmless,
 * from one that cannot be met, which ends the process and therefore runs in a child.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/lib.h"

namespace {

TEST(LibRand, SeedZeroGivesTheFixedPcgSequence)
{
    // seed 0 makes the state 1; the first output of state 1 is 0
    lib_rand_seed(0);
    const uint32_t expected[] = {0x0, 0xe4c14788, 0x379c6516, 0x5c4ab3bb, 0x601d23e0, 0x1c382b8c};
    for (uint32_t e : expected) {
        EXPECT_EQ(lib_rand(), e);
    }
}

TEST(LibRand, SameSeedRepeatsTheSequence)
{
    lib_rand_seed(42);
    EXPECT_EQ(lib_rand(), 0x0c855c84u);
    uint32_t first[16];
    for (auto &v : first) {
        v = lib_rand();
    }
    lib_rand_seed(42);
    // The first output after seeding was used up by the check above, before the array was filled,
    // so it is skipped here to line the two runs up.
    lib_rand();
    for (uint32_t v : first) {
        EXPECT_EQ(lib_rand(), v);
    }
}

TEST(LibRand, UnsignedRandRange)
{
    lib_rand_seed(7);
    for (int i = 0; i < 100; i++) {
        // Both ends belong to the range, so equal ends leave a single possible result.
        EXPECT_EQ(lib_unsigned_rand(5, 5), 5u);
        unsigned int v = lib_unsigned_rand(10, 20);
        EXPECT_GE(v, 10u);
        EXPECT_LE(v, 20u);
    }
    // the full 32-bit range passes every raw output through unchanged (the
    // range size 2^32 must not wrap to 0)
    uint32_t raw[32];
    lib_rand_seed(99);
    for (auto &r : raw) {
        r = lib_rand();
    }
    lib_rand_seed(99);
    for (uint32_t r : raw) {
        EXPECT_EQ(lib_unsigned_rand(0, 4294967295u), r);
    }
}

TEST(LibRand, UnitAndFloatStayInRange)
{
    lib_rand_seed(0);  // starts with the output 0
    // The raw output 0 maps to exactly 0.0, which shows that the lower end can occur; 1.0 must
    // not.
    EXPECT_EQ(lib_rand_unit(), 0.0);
    for (int i = 0; i < 1000; i++) {
        double u = lib_rand_unit();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        float f = lib_float_rand(-2.0f, 3.0f);
        EXPECT_GE(f, -2.0f);
        // The upper end is allowed here, unlike above: a value just below it can round up to 3.0f
        // when narrowed to float.
        EXPECT_LE(f, 3.0f);
    }
}

TEST(LibString, StrdupTrimmed)
{
    // Text made only of white space gives an empty string, not NULL, and inner spaces are kept.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"  \t\r\n", ""},
        {"", ""},
        {" \tabc def\r\n", "abc def"},
        {"x", "x"},
    };
    for (const auto &c : cases) {
        char *s = lib_strdup_trimmed(c.in);
        EXPECT_STREQ(s, c.out) << "input '" << c.in << "'";
        lib_free(s);
    }
}

TEST(LibString, MsprintfFormatsIntoNewString)
{
    char *s = lib_msprintf("%s-%04x-%d", "okra", 0xbeef, -3);
    EXPECT_STREQ(s, "okra-beef--3");
    lib_free(s);

    // Long enough that a small fixed buffer would show as a short result; the 2 counts the angle
    // brackets.
    std::string big(10000, 'q');
    s = lib_msprintf("<%s>", big.c_str());
    EXPECT_EQ(strlen(s), big.size() + 2);
    lib_free(s);
}

TEST(LibAlloc, ZeroSizesDoNotEndTheProgram)
{
    // The C library may answer a zero size with NULL, which must not be mistaken for running out
    // of memory.
    lib_free(lib_malloc(0));
    lib_free(lib_calloc(0, 16));
    lib_free(nullptr);
    void *p = lib_malloc(8);
    p = lib_realloc(p, 0);
    lib_free(p);
}

// Under AddressSanitizer a huge allocation aborts inside the sanitizer unless
// it is told to hand back NULL like the C library does.
bool allocator_returns_null()
{
#if defined(__SANITIZE_ADDRESS__)
    // Looks for the option anywhere in the variable, since several options can stand there side by
    // side.
    const char *options = getenv("ASAN_OPTIONS");
    return options != nullptr && strstr(options, "allocator_may_return_null=1") != nullptr;
#else
    return true;
#endif
}

TEST(LibAllocDeathTest, FailedAllocationEndsTheProgram)
{
    if (!allocator_returns_null()) {
        GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1";
    }
    // a re-executed child has its own private home to clean up at exit
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // More than an allocator can provide. In the lib_calloc case the product with 4 does not even
    // fit into size_t.
    const size_t huge = SIZE_MAX / 2;
    EXPECT_EXIT(lib_malloc(huge), testing::ExitedWithCode(255),
                "error: lib_malloc failed");
    EXPECT_EXIT(lib_calloc(huge, 4), testing::ExitedWithCode(255),
                "error: lib_calloc failed");
    EXPECT_EXIT(lib_realloc(nullptr, huge), testing::ExitedWithCode(255),
                "error: lib_realloc failed");
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(lib_strdup(nullptr), testing::ExitedWithCode(255),
                "error: lib_strdup\\(NULL\\) not allowed.");
}

}  // namespace
