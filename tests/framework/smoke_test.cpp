/*
 * Runs the program without arguments and expects exit status 0.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(Smoke, ProgramRuns)
{
    auto r = okra_test::run_okra({});
    EXPECT_EQ(r.status, 0);
}
