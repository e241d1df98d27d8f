// Test-side writers of tape images: TAP files in the ROM loader's encoding
// (pilot, countdown, bytes with their check bit, end mark, every block
// twice), and T64 archives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tape_test {

// Pulse lengths in TAP units (8 cycles).
constexpr uint8_t SHORT = 0x30, MEDIUM = 0x42, LONG = 0x56;

class TapWriter {
public:
    explicit TapWriter(int version = 1) : version_(version) {}
    // Bad bytes get a pair of two short pulses (a dropout) instead of a
    // wrong check bit.
    void bad_as_dropout(bool on) { bad_dipole_ = on; }
    void pulse(uint32_t units);        // one pulse (two half waves for version 2)
    void cycles(uint32_t count);        // a pulse given in cycles (a zero record in v1/v2)
    void pilot(int count);              // short pulses
    void byte(uint8_t value, bool bad_check = false);
    void end_mark();
    // One copy of a block: countdown, data, checksum, end mark. `bad_at`
    // spoils the check bit of that data byte (-1 none).
    void block_copy(const std::vector<uint8_t> &data, bool repeat, int bad_at = -1);
    // Both copies with the pilots of the ROM saver (shortened).
    void block(const std::vector<uint8_t> &data, int pilot_count, int bad_first = -1,
               int bad_repeat = -1);
    // A program: header (type 1 or 3) and data block.
    void program(const std::string &name, uint16_t start, const std::vector<uint8_t> &body,
                 uint8_t type = 3, int header_pilot = 2000, int data_pilot = 1000);
    // Turbotape: a byte as eight pulses, most significant bit first; a block
    // as a pilot of bytes 2, the sync bytes 9 to 1, its kind byte (1 header,
    // 0 data), the bytes and, for data, their exclusive-or.
    void tt_byte(uint8_t value);
    void tt_block(uint8_t kind, const std::vector<uint8_t> &data, int pilot_bytes = 300);
    std::string file(const char *magic = "C64-TAPE-RAW", uint8_t system = 0) const;
    const std::vector<uint8_t> &data() const { return data_; }

private:
    int version_;
    bool bad_dipole_ = false;
    std::vector<uint8_t> data_;
};

// A 192-byte header block.
std::vector<uint8_t> header_block(uint8_t type, uint16_t start, uint16_t end, const std::string &name);

struct T64Entry {
    std::string name;
    uint16_t start;
    std::vector<uint8_t> body;
    int end_override = -1;  // recorded end address when set
};
std::string t64_file(const std::vector<T64Entry> &entries, int used_override = -1,
                     int max_entries = -1);

// 10 PRINT"TEXT" as a tokenised BASIC program at $0801.
std::vector<uint8_t> basic_print(const std::string &text);

}  // namespace tape_test
