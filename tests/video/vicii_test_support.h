// A small machine around the VIC-II for its tests: 64 KiB of RAM with the
// chip's registers at $D000-$D3FF and the colour RAM at $D800, the character
// ROM, the 6510 running from the test's memory tables, and the chip on its
// own alarm context and interrupt status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vicii_test {

// One CPU store into the chip's registers, with its clock.
struct RegisterStore {
    uint16_t addr;
    uint8_t value;
    uint64_t clk;
};

class ViciiMachine : public ::testing::Test {
public:
    static std::vector<RegisterStore> &stores();

protected:
    void SetUp() override;
    void TearDown() override;

    // Clock of the given line and cycle of the frame after `frame` whole
    // frames (from clock 0).
    uint64_t clock_at(unsigned int frame, unsigned int line, unsigned int cycle) const;
    // Lets the clock and the chip's alarms run to the clock (no CPU).
    void idle_to(uint64_t clk);
    // Runs the CPU until its clock has reached the clock.
    void run_to(uint64_t clk);
    // Runs n instructions; returns the cycles they took.
    uint64_t run_instructions(uint64_t n);
    // Loads an assembled fixture and starts the CPU at its first byte.
    void load_fixture(const std::string &name, uint16_t start);
    void load(uint16_t addr, std::initializer_list<uint8_t> bytes);

    // Register store at the current clock, as the CPU would make it.
    void poke(uint16_t addr, uint8_t value);
    uint8_t peek(uint16_t addr);

    // Pixel of a raster line in the draw buffer (0 = first pixel of the left
    // border), and the whole line.
    uint8_t pixel(unsigned int line, int x) const;
    std::vector<uint8_t> line_pixels(unsigned int line) const;
    std::vector<uint8_t> frame_pixels() const;
    int screen_width() const;
    int left_border() const;
};

}  // namespace vicii_test
