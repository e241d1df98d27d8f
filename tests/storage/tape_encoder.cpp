/*
 * Builds tape images in memory, so that tests need no recorded files. The TapWriter methods break
 * blocks down into bytes and bytes into pulses, all appended to one buffer in call order; file()
 * then puts a header in front of that buffer. Nothing empties the buffer, so successive programs
 * or blocks follow each other on the same tape. The version given at construction decides how each
 * pulse is stored. The free functions build header blocks, T64 archives and a small BASIC program
 * without a writer.
 */
#include "tape_encoder.h"

#include <cstring>

namespace tape_test {

void TapWriter::pulse(uint32_t units)
{
    // The second half takes the remainder, so an odd length keeps its total: 67 units become 33
    // and 34.
    if (version_ == 2) {
        data_.push_back((uint8_t)(units / 2));
        data_.push_back((uint8_t)(units - units / 2));
    } else {
        // Only the low byte is kept, and a zero byte is what starts a record in cycles(). Lengths
        // therefore have to be 1 to 255 here.
        data_.push_back((uint8_t)units);
    }
}

void TapWriter::cycles(uint32_t count)
{
    if (version_ == 2) {  // two half waves
        // Each half is a zero byte and 24 bits, low byte first. 100000 cycles give 50000 (0xC350)
        // twice, each stored as 00 50 C3 00.
        for (uint32_t half : {count / 2, count - count / 2}) {
            for (int i = 0; i < 4; ++i) {
                data_.push_back(i == 0 ? 0 : (uint8_t)(half >> (8 * (i - 1))));
            }
        }
        return;
    }
    // Version 0 stores just this zero, so the count is lost. From version 1 on, 100000 (0x0186A0)
    // becomes 00 A0 86 01.
    data_.push_back(0);
    if (version_ >= 1) {
        data_.push_back((uint8_t)count);
        data_.push_back((uint8_t)(count >> 8));
        data_.push_back((uint8_t)(count >> 16));
    }
}

void TapWriter::pilot(int count)
{
    for (int i = 0; i < count; ++i) {
        pulse(SHORT);
    }
}

// Writes 20 pulses: a long-medium marker, eight data bits from the lowest up, and a check bit. A
// one is medium then short, a zero short then medium. The check bit makes the number of ones odd:
// for 0x01 it goes from 1 to 0.
void TapWriter::byte(uint8_t value, bool bad_check)
{
    pulse(LONG);
    pulse(MEDIUM);
    int check = 1;
    for (int bit = 0; bit < 8; ++bit) {
        int v = (value >> bit) & 1;
        check ^= v;
        // The check bit has already taken in the real value of bit 3, so the missing pair is the
        // byte's only damage.
        if (bad_dipole_ && bad_check && bit == 3) {
            pulse(SHORT);  // a dropout: the pair is no bit at all
            pulse(SHORT);
            continue;
        }
        pulse(v ? MEDIUM : SHORT);
        pulse(v ? SHORT : MEDIUM);
    }
    if (bad_check && !bad_dipole_) {
        check ^= 1;
    }
    pulse(check ? MEDIUM : SHORT);
    pulse(check ? SHORT : MEDIUM);
}

void TapWriter::tt_byte(uint8_t value)
{
    for (int bit = 7; bit >= 0; --bit) {
        pulse(((value >> bit) & 1) ? 44 : 20);
    }
}

void TapWriter::tt_block(uint8_t kind, const std::vector<uint8_t> &data, int pilot_bytes)
{
    // Turbotape bytes carry no marker of their own. The single set bit in each pilot byte shows a
    // reader where bytes begin.
    for (int i = 0; i < pilot_bytes; ++i) {
        tt_byte(2);
    }
    for (int i = 9; i >= 1; --i) {
        tt_byte((uint8_t)i);
    }
    tt_byte(kind);
    uint8_t sum = 0;
    for (uint8_t b : data) {
        tt_byte(b);
        sum ^= b;
    }
    if (kind == 0) {
        tt_byte(sum);
    }
}

void TapWriter::end_mark()
{
    pulse(LONG);
    pulse(SHORT);
}

void TapWriter::block_copy(const std::vector<uint8_t> &data, bool repeat, int bad_at)
{
    for (int i = 9; i >= 1; --i) {
        // Bit 7 tells the copies apart: the first counts 0x89 down to 0x81, the repeat 0x09 down
        // to 0x01.
        byte((uint8_t)(i | (repeat ? 0 : 0x80)));
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        byte(data[i], (int)i == bad_at);
        // The sum takes the intended value even for a spoiled byte, so the block checksum still
        // matches the original data.
        sum ^= data[i];
    }
    byte(sum);
    end_mark();
}

void TapWriter::block(const std::vector<uint8_t> &data, int pilot_count, int bad_first, int bad_repeat)
{
    pilot(pilot_count);
    block_copy(data, false, bad_first);
    pilot(79);
    block_copy(data, true, bad_repeat);
    pilot(78);
}

std::vector<uint8_t> header_block(uint8_t type, uint16_t start, uint16_t end, const std::string &name)
{
    std::vector<uint8_t> h(192, 0x20);
    h[0] = type;
    h[1] = (uint8_t)start;
    h[2] = (uint8_t)(start >> 8);
    h[3] = (uint8_t)end;
    h[4] = (uint8_t)(end >> 8);
    for (size_t i = 0; i < 16; ++i) {
        h[5 + i] = i < name.size() ? (uint8_t)name[i] : 0x20;
    }
    return h;
}

void TapWriter::program(const std::string &name, uint16_t start, const std::vector<uint8_t> &body,
                        uint8_t type, int header_pilot, int data_pilot)
{
    // The recorded end is one past the last byte: 14 bytes at 0x0801 give 0x080F.
    block(header_block(type, start, (uint16_t)(start + body.size()), name), header_pilot);
    // a silent gap between the blocks
    cycles(100000);
    block(body, data_pilot);
    cycles(100000);
}

std::string TapWriter::file(const char *magic, uint8_t system) const
{
    // Takes exactly 12 characters, without looking for a terminator. With version, system, two
    // zeros and the length, the header has 20 bytes.
    std::string f(magic, 12);
    f += (char)version_;
    f += (char)system;
    f += '\0';
    f += '\0';
    uint32_t n = (uint32_t)data_.size();
    for (int i = 0; i < 4; ++i) {
        f += (char)(n >> (8 * i));
    }
    f.append(data_.begin(), data_.end());
    return f;
}

namespace {

void put16(std::string &s, size_t at, uint32_t v)
{
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}

}  // namespace

std::string t64_file(const std::vector<T64Entry> &entries, int used_override, int max_entries)
{
    // A given max_entries sizes the directory and must be no smaller than the number of entries,
    // since each one fills its 32-byte slot by index.
    int max = max_entries >= 0 ? max_entries : (int)entries.size();
    std::string f(64 + 32 * (size_t)max, '\0');
    memcpy(f.data(), "C64 tape image file", 19);
    put16(f, 32, 0x0101);
    put16(f, 34, (uint32_t)max);
    put16(f, 36, (uint32_t)(used_override >= 0 ? used_override : (int)entries.size()));
    memcpy(f.data() + 40, "TESTTAPE                ", 24);
    // Bodies start right after the directory, at 128 for two slots. The last loop has to append
    // them in the same order for these offsets to hold.
    uint32_t offset = (uint32_t)f.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const T64Entry &e = entries[i];
        size_t at = 64 + 32 * i;
        f[at] = 1;
        f[at + 1] = (char)0x82;
        put16(f, at + 2, e.start);
        put16(f, at + 4, e.end_override >= 0 ? (uint32_t)e.end_override : e.start + (uint32_t)e.body.size());
        put16(f, at + 8, offset);
        put16(f, at + 10, offset >> 16);
        std::string name = e.name;
        name.resize(16, ' ');
        memcpy(f.data() + at + 16, name.data(), 16);
        offset += (uint32_t)e.body.size();
    }
    for (const T64Entry &e : entries) {
        f.append(e.body.begin(), e.body.end());
    }
    return f;
}

std::vector<uint8_t> basic_print(const std::string &text)
{
    std::vector<uint8_t> line = {0x99, '"'};
    line.insert(line.end(), text.begin(), text.end());
    line.push_back('"');
    line.push_back(0);
    // The link points just past this line: "HI" makes 6 bytes after the 4 of link and line number,
    // so 0x080B. The two zeros at the end are the null link that closes the program.
    uint16_t next = (uint16_t)(0x0801 + 4 + line.size());
    std::vector<uint8_t> p;
    for (uint8_t b : {(uint8_t)next, (uint8_t)(next >> 8), (uint8_t)10, (uint8_t)0}) {
        p.push_back(b);
    }
    for (uint8_t b : line) {
        p.push_back(b);
    }
    p.push_back(0);
    p.push_back(0);
    return p;
}

}  // namespace tape_test
