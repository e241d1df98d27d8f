// Both CIAs of the machine on a private main-CPU alarm context and interrupt
// status, with the glue logic's bank changes recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct C64CiaFixture : public ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    // Advances the main CPU clock one cycle at a time, running due alarms.
    void run(uint64_t cycles);

    static std::vector<int> banks;   // every bank the glue applied, in order

private:
    struct alarm_context_s *saved_alarms = nullptr;
    struct interrupt_status_s *saved_status = nullptr;
    struct alarm_context_s *alarms = nullptr;
    struct interrupt_status_s *status = nullptr;
    uint64_t saved_clock = 0;
    uint32_t opcode_info = 0;
};
