// The control ports of the machine with the joystick emulation, CIA1 and the
// keyboard on a private main-CPU alarm context, PAL timing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/bare_cpu.h"

struct PortsFixture : public ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    // Advances the main CPU clock one cycle at a time, running due alarms.
    void run(uint64_t cycles);
    // Runs until $DC00 (port A) or $DC01 (port B) reads `value`; the cycles
    // it took, or -1 after `limit` cycles.
    int64_t run_until(uint16_t addr, uint8_t value, uint64_t limit);
    uint8_t read(uint16_t addr);
    void press(const char *key);
    void release(const char *key);
    int set(const char *name, int value);

    std::string dir;

private:
    std::optional<okra_test::BareMainCpu> cpu;
};
