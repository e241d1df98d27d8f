// Test harness for the 6510: a flat 64 KiB memory installed in the memory
// map's page tables, whose handlers log every access with its table, address,
// value and clock, so that the access sequence of an instruction can be checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cpu_test {

// Which table an access went through.
enum class Bus : char { R = 'R', DR = 'r', W = 'W', DW = 'w' };

struct Access {
    Bus bus;
    uint16_t addr;
    uint8_t value;
    uint64_t clk;  // clock at the access minus the clock at the start of the instruction

    bool operator==(const Access &o) const = default;
};

std::string to_string(const Access &a);
std::string to_string(const std::vector<Access> &v);

extern uint8_t mem[0x10000];
extern std::vector<Access> log;

// Fixture: fresh interrupt status and alarm context, test tables, registers
// cleared, clock at 1000, memory zeroed; by default the fetch comes from the
// direct-read window so that only the instruction's own accesses are logged.
class CpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fetch through the read table (logged) instead of the window.
    void use_slow_fetch();

    void load(uint16_t addr, std::initializer_list<uint8_t> bytes);
    // Runs n loop iterations and returns the cycles they took.
    uint64_t run(uint64_t n = 1);
    // Accesses logged by the last run, clocks relative to its start.
    std::vector<Access> accesses() const;

    uint64_t start_clk = 0;
};

uint8_t status_of_regs();

}  // namespace cpu_test
