// A monitor over a flat 64 KiB RAM and a 6502 register set, without a
// machine: commands run through parse_and_execute_line and their output is
// captured.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "c64/cpu/mos6510.h"
#include "monitor/mon_internal.h"

class FlatMonitor : public ::testing::Test {
protected:
    static uint8_t ram[0x10000];
    mos6510_regs_t regs{};
    monitor_interface_t iface{};
    monitor_cpu_type_t cpu6502{};

    void SetUp() override;
    void TearDown() override;

    // Runs one line; returns everything it printed.
    std::string run(const std::string &line, int *code = nullptr);
};
