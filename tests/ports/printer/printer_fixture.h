// A printer set-up in-process: settings, the serial slots and the printer
// units with a recording driver "rec", the text output in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/serial/serial.h"

// What the recording driver saw: "open ffff", "putc 0 65" ...
extern std::vector<std::string> printer_calls;
extern int printer_flag_pulses;

struct PrinterTest : public ::testing::Test {
    std::string dir;

    void SetUp() override;
    void TearDown() override;
    int set(const char *name, const std::string &value);
    serial_t *device(unsigned int unit);
    // Opens the device and channel sa of a unit, sends the bytes, closes both.
    void print(unsigned int prnr, unsigned int sa, const std::vector<uint8_t> &bytes);
    // The text output's lines (without their newlines).
    std::vector<std::string> rows();
    // Writes a file into the temporary "PRINTER" folder.
    void write_rom(const std::string &name, const std::string &contents);
};
