// A drive unit on flat 64 KiB RAM for the drive CPU tests: every access
// through the page tables is logged with its kind and the unit clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"

namespace okra_test {

struct DriveAccess {
    char kind;       // 'R' read, 'r' dummy read, 'W' store, 'w' dummy store
    uint16_t addr;
    uint64_t clk;    // unit clock minus the instruction's start
    uint8_t value;
    bool operator==(const DriveAccess &o) const
    {
        return kind == o.kind && addr == o.addr && clk == o.clk && value == o.value;
    }
};

inline void PrintTo(const DriveAccess &a, std::ostream *os)
{
    *os << a.kind << " $" << std::hex << a.addr << " @T+" << std::dec << a.clk << " =$" << std::hex
        << (int)a.value;
}

class DriveCpuRig {
public:
    // kind 0: NMOS 6502, 1: 65C02. fetch_window: opcodes straight from RAM
    // instead of through the read handlers.
    explicit DriveCpuRig(int kind = 0, bool fetch_window = true);
    ~DriveCpuRig();
    DriveCpuRig(const DriveCpuRig &) = delete;
    DriveCpuRig &operator=(const DriveCpuRig &) = delete;

    void load(uint16_t addr, std::initializer_list<uint8_t> bytes);
    void load(uint16_t addr, const std::vector<uint8_t> &bytes);
    // Runs one instruction (or interrupt entry plus instruction) and returns
    // the cycles it took.
    uint64_t step();
    // Runs instructions until PC is at addr or the budget of cycles is spent.
    bool run_to(uint16_t addr, uint64_t budget);
    // The accesses of the last step, the clocks relative to its start.
    std::vector<DriveAccess> accesses() const;

    mos6510_regs_t &regs();
    drivecpu_context_t *cpu() const { return unit->cpu; }
    uint64_t &clock() { return clk; }

    drive_unit_context_t *unit = nullptr;
    drive_t mech[2] = {};
    int kind;
    uint64_t clk = 0;
    uint64_t step_start = 0;
    std::vector<DriveAccess> log;
};

}  // namespace okra_test
