// Both CIAs of the machine on a private main-CPU alarm context and interrupt
// status, with the glue logic's bank changes recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "support/bare_cpu.h"

struct C64CiaFixture : public ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    // Advances the main CPU clock one cycle at a time, running due alarms.
    void run(uint64_t cycles);

    static std::vector<int> banks;   // every bank the glue applied, in order

private:
    std::optional<okra_test::BareMainCpu> cpu;
};
