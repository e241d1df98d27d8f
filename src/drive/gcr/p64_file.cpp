// The P64 file format: a header, then chunks; each "HTP" chunk holds the
// range-coded pulse list of one half track of one side.
#include <algorithm>
#include <cstring>
#include <vector>

#include "drive/gcr/p64.h"
#include "framework/core/crc32.h"

namespace {

// The table has eight lanes of 0x10000 entries, one per coded byte: lanes 0 to 3 for the position
// delta and 4 to 7 for the strength difference. The entries for the two flags follow at 0x80000
// and 0x80004.
constexpr uint32_t kModelSize = 0x80008;
constexpr uint32_t kPositionFlag = 0x80000;
constexpr uint32_t kStrengthFlag = 0x80004;
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kChunkHeaderSize = 12;
const char kMagic[8] = {'P', '6', '4', '-', '1', '5', '4', '1'};

uint32_t load_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

void store_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        out.push_back((uint8_t)(v >> (8 * i)));
    }
}

// The probability table (2 MiB) of one read or write of an image. Every half
// track starts from a fresh table; the entries a track touched are put back
// one by one while they are few, else the whole table is refilled.
class model_table {
public:
    // 2048 of 4096 is an even chance, the value every half track starts from in both directions.
    model_table() : probs_(kModelSize, 2048) {}
    // Records the index because the caller gets a reference to change. Repeated indices are
    // recorded again, so the limit counts accesses, not distinct entries.
    uint32_t &at(uint32_t index)
    {
        if (touched_.size() < kMaxTouched) {
            touched_.push_back(index);
        }
        return probs_[index];
    }
    void reset()
    {
        // A full list may have missed entries, so it cannot be trusted to undo everything and the
        // whole table is refilled.
        if (touched_.size() < kMaxTouched) {
            for (uint32_t i : touched_) {
                probs_[i] = 2048;
            }
        } else {
            std::fill(probs_.begin(), probs_.end(), 2048);
        }
        touched_.clear();
    }

private:
    static constexpr size_t kMaxTouched = 1 << 16;
    std::vector<uint32_t> probs_;
    std::vector<uint32_t> touched_;
};

// The adaptive binary range coder and its models, shared by both directions.
// Probabilities are of a 1 bit in units of 1/4096.
struct range_coder {
    // Building a coder resets the shared table, so only one coder may be at work on a table at a
    // time.
    explicit range_coder(model_table &table) : probs(table) { probs.reset(); }
    model_table &probs;
    uint32_t lo = 0, hi = 0xFFFFFFFFu, code = 0;
    uint32_t context[8] = {};
    // Encoder output.
    std::vector<uint8_t> out;
    // Decoder input.
    const uint8_t *in = nullptr;
    uint32_t in_size = 0, in_pos = 0;
    bool overrun = false;

    // Moves the estimate a sixteenth of the way towards the coded bit: from 2048, a 1 gives 2175
    // and a 0 gives 1920. The shifts stop the value at 15 and 4080, so neither bit ever gets an
    // empty range.
    static void adapt(uint32_t &p, unsigned int bit)
    {
        if (bit) {
            p += (4095 - p) >> 4;
        } else {
            p -= p >> 4;
        }
    }

    uint8_t next_input()
    {
        if (in_pos >= in_size) {
            overrun = true;  // a coder that needs more bytes than it has is corrupt
            return 0;
        }
        return in[in_pos++];
    }

    // The first four bytes, highest first, fill the code register, matching the order in which the
    // encoder emits them.
    void start_decoding(const uint8_t *data, uint32_t size)
    {
        in = data;
        in_size = size;
        for (int i = 0; i < 4; i++) {
            code = (code << 8) | next_input();
        }
    }

    // Splits lo..hi in proportion to the probability, the lower part standing for 1. At the start
    // with 2048, the bound is 0xFFFFF * 2048 = 0x7FFFF800, so a 1 lowers hi to that and a 0 raises
    // lo to 0x7FFFF801.
    void encode_bit(uint32_t index, unsigned int bit)
    {
        uint32_t &p = probs.at(index);
        uint32_t bound = lo + ((hi - lo) >> 12) * p;
        if (bit) {
            hi = bound;
        } else {
            lo = bound + 1;
        }
        adapt(p, bit);
        // Once the top bytes of lo and hi agree, later bits cannot change that byte, so it is
        // output and the range widened by 8 bits.
        while ((lo ^ hi) < 0x1000000u) {
            out.push_back((uint8_t)(hi >> 24));
            lo <<= 8;
            hi = (hi << 8) | 0xFF;
        }
    }

    // Mirrors encode_bit step by step. Any change to the bound, the adaptation or the widening
    // must be made in both, or the two ranges drift apart and every later bit decodes wrongly.
    unsigned int decode_bit(uint32_t index)
    {
        uint32_t &p = probs.at(index);
        uint32_t bound = lo + ((hi - lo) >> 12) * p;
        unsigned int bit = code <= bound ? 1 : 0;
        if (bit) {
            hi = bound;
        } else {
            lo = bound + 1;
        }
        adapt(p, bit);
        while ((lo ^ hi) < 0x1000000u) {
            code = (code << 8) | next_input();
            lo <<= 8;
            hi = (hi << 8) | 0xFF;
        }
        return bit;
    }

    // Codes a byte from its top bit down. Each bit has its own probability, chosen by the lane,
    // the previous byte of that lane and the bits coded so far: in lane 1 after byte 2, the first
    // bit uses entry 0x10201.
    void encode_byte(unsigned int lane, uint8_t value)
    {
        uint32_t node = 1;
        for (int b = 7; b >= 0; b--) {
            unsigned int bit = (value >> b) & 1u;
            encode_bit(lane * 0x10000 + context[lane] * 256 + node, bit);
            node = node * 2 + bit;
        }
        context[lane] = value;
    }

    uint8_t decode_byte(unsigned int lane)
    {
        uint32_t node = 1;
        for (int b = 0; b < 8; b++) {
            node = node * 2 + decode_bit(lane * 0x10000 + context[lane] * 256 + node);
        }
        // After eight bits node is 0x100 plus the value, and the cast drops the leading 1.
        uint8_t value = (uint8_t)node;
        context[lane] = value;
        return value;
    }

    void encode_u32(unsigned int first_lane, uint32_t v)
    {
        for (unsigned int i = 0; i < 4; i++) {
            encode_byte(first_lane + i, (uint8_t)(v >> (8 * i)));
        }
    }

    uint32_t decode_u32(unsigned int first_lane)
    {
        uint32_t v = 0;
        for (unsigned int i = 0; i < 4; i++) {
            v |= (uint32_t)decode_byte(first_lane + i) << (8 * i);
        }
        return v;
    }

    // Writes out all of hi, a value inside the final range. These four bytes also make up for the
    // four the decoder loads ahead at its start.
    void flush()
    {
        for (int i = 3; i >= 0; i--) {
            out.push_back((uint8_t)(hi >> (8 * i)));
        }
    }
};

// The data of an "HTP" chunk: pulse count, coded size, coded pulses.
std::vector<uint8_t> encode_half_track(const p64_pulse_stream_t *ps, model_table &table)
{
    range_coder rc(table);
    uint32_t prev_pflag = 0, prev_sflag = 0, prev_position = 0, last_delta = 0;
    uint32_t last_strength = 0, count = 0;
    for (int32_t at = ps->first; at >= 0; at = ps->pulses[at].next) {
        const p64_pulse_t &p = ps->pulses[at];
        uint32_t delta = p.position - prev_position;
        uint32_t pflag = delta != last_delta ? 1 : 0;
        rc.encode_bit(kPositionFlag + prev_pflag, pflag);
        prev_pflag = pflag;
        if (pflag) {
            rc.encode_u32(0, delta);
            last_delta = delta;
        }
        uint32_t sflag = p.strength != last_strength ? 1 : 0;
        rc.encode_bit(kStrengthFlag + prev_sflag, sflag);
        prev_sflag = sflag;
        if (sflag) {
            // The difference wraps modulo 2^32 and the decoder's addition wraps back, so a falling
            // strength needs no sign.
            rc.encode_u32(4, p.strength - last_strength);
        }
        last_strength = p.strength;
        prev_position = p.position;
        count++;
    }
    // The terminator is a changed distance of 0. Real pulses cannot produce it: positions rise
    // strictly, and a first pulse at 0 equals the initial last_delta and so is coded as unchanged.
    rc.encode_bit(kPositionFlag + prev_pflag, 1);
    rc.encode_u32(0, 0);
    rc.flush();

    std::vector<uint8_t> data;
    store_u32(data, count);
    store_u32(data, (uint32_t)rc.out.size());
    data.insert(data.end(), rc.out.begin(), rc.out.end());
    return data;
}

struct decoded_pulse {
    uint32_t position;
    uint32_t strength;
};

// Inserts decoded pulses as p64_pulse_stream_set_pulse one by one would (a
// later pulse at a taken position only sets its strength), without walking
// the list for each: a crafted file may place its pulses in any order.
void merge_pulses(p64_pulse_stream_t *ps, std::vector<decoded_pulse> &pulses)
{
    if (pulses.empty()) {
        return;
    }
    std::vector<decoded_pulse> all;
    all.reserve(pulses.size() + ps->used);
    for (int32_t at = ps->first; at >= 0; at = ps->pulses[at].next) {
        all.push_back({ps->pulses[at].position, ps->pulses[at].strength});
    }
    // New pulses go after the existing ones and the sort is stable, so among equal positions the
    // last in the vector is the latest. Pulses {100, A}, {50, B}, {100, C} end as {50, B}, {100,
    // C}.
    all.insert(all.end(), pulses.begin(), pulses.end());
    std::stable_sort(all.begin(), all.end(), [](const decoded_pulse &a, const decoded_pulse &b) {
        return a.position < b.position;
    });
    // Cleared only after its pulses were copied above. The loop then adds them in ascending order,
    // which takes the append path of p64_pulse_stream_set_pulse each time.
    p64_pulse_stream_clear(ps);
    for (size_t i = 0; i < all.size(); i++) {
        if (i + 1 < all.size() && all[i + 1].position == all[i].position) {
            continue;  // the later one wins
        }
        p64_pulse_stream_set_pulse(ps, all[i].position, all[i].strength);
    }
}

// True only if exactly the announced number of pulses was decoded from the bytes given. On a
// failure during decoding, the pulses read until then are still merged, so the caller must discard
// the image.
bool decode_half_track(p64_pulse_stream_t *ps, const uint8_t *data, uint32_t size,
                       model_table &table)
{
    std::vector<decoded_pulse> decoded;
    if (size < 8) {
        return false;
    }
    const uint32_t count = load_u32(data);
    const uint32_t coded_size = load_u32(data + 4);
    // Bounds both the decoding loop and the memory for its pulses, whatever count the file gives.
    if (count > P64_MAX_PULSES) {
        return false;
    }
    if (coded_size == 0) {
        return count == 0;
    }
    if (size - 8 < coded_size) {
        return false;
    }
    // An empty half track as encode_half_track writes it still carries a coded terminator, which
    // need not be read.
    if (count == 0) {
        return true;
    }
    range_coder rc(table);
    rc.start_decoding(data + 8, coded_size);
    uint32_t prev_pflag = 0, prev_sflag = 0, prev_position = 0, last_delta = 0;
    uint32_t strength = 0, inserted = 0;
    while (inserted < count && !rc.overrun) {
        uint32_t pflag = rc.decode_bit(kPositionFlag + prev_pflag);
        prev_pflag = pflag;
        uint32_t delta = last_delta;
        if (pflag) {
            delta = rc.decode_u32(0);
            if (delta == 0) {
                break;  // terminator
            }
            last_delta = delta;
        }
        uint32_t sflag = rc.decode_bit(kStrengthFlag + prev_sflag);
        prev_sflag = sflag;
        if (sflag) {
            strength += rc.decode_u32(4);
        }
        // Bytes past the end read as 0, so a pulse decoded with their help is dropped.
        if (rc.overrun) {
            break;
        }
        uint32_t position = prev_position + delta;
        // The running position is kept unreduced, and only the stored copy is wrapped into one
        // rotation.
        prev_position = position;
        decoded.push_back({position % P64_PULSE_SAMPLES_PER_ROTATION, strength});
        inserted++;
    }
    merge_pulses(ps, decoded);
    return inserted == count && !rc.overrun;
}

// Layout is signature, data size, CRC, data. Empty data gets CRC 0 by rule, which the reader
// checks in the same way.
void append_chunk(std::vector<uint8_t> &body, const char sig[4], const std::vector<uint8_t> &data)
{
    body.insert(body.end(), sig, sig + 4);
    store_u32(body, (uint32_t)data.size());
    store_u32(body, data.empty() ? 0 : crc32_buf(data.data(), data.size()));
    body.insert(body.end(), data.begin(), data.end());
}

}  // namespace

// Builds the whole body first, because the header in front of it holds its size and CRC. Every
// half track gets a chunk, even one without pulses.
int p64_image_write_to_stream(const p64_image_t *image, p64_memory_stream_t *stream)
{
    std::vector<uint8_t> body;
    model_table table;
    const uint32_t sides = image->sides >= 2 ? 2 : 1;
    for (uint32_t side = 0; side < sides; side++) {
        for (uint32_t ht = P64_FIRST_HALF_TRACK; ht <= P64_LAST_HALF_TRACK; ht++) {
            // The last signature byte holds the side in bit 7 and the half track below: side 1,
            // half track 36 gives 164. The reader splits it with 0x7F and a shift by 7.
            const char sig[4] = {'H', 'T', 'P', (char)(side * 128 + ht)};
            append_chunk(body, sig, encode_half_track(&image->pulse_streams[side][ht], table));
        }
    }
    append_chunk(body, "DONE", {});
    if (body.size() > 0x7FFFFFF0u) {
        return 0;
    }

    std::vector<uint8_t> header(kMagic, kMagic + 8);
    store_u32(header, 0);
    store_u32(header, (image->write_protected ? 1u : 0u) | (sides == 2 ? 2u : 0u));
    store_u32(header, (uint32_t)body.size());
    store_u32(header, crc32_buf(body.data(), body.size()));
    return p64_memory_stream_write(stream, header.data(), (uint32_t)header.size())
                   == header.size()
               && p64_memory_stream_write(stream, body.data(), (uint32_t)body.size())
                      == body.size()
               ? 1
               : 0;
}

// Reads from the start of the buffer whatever the stream's position is. The image must be
// initialised, since its old pulse arrays are freed first, and after a 0 it may hold part of the
// file.
int p64_image_read_from_stream(p64_image_t *image, p64_memory_stream_t *stream)
{
    for (auto &side : image->pulse_streams) {
        for (auto &ps : side) {
            p64_pulse_stream_clear(&ps);
        }
    }
    image->write_protected = 0;

    const uint8_t *data = stream->data;
    const uint32_t size = stream->size;
    if (size < 9 || std::memcmp(data, kMagic, 8) != 0 || size < kHeaderSize) {
        return 0;
    }
    if (load_u32(data + 8) != 0) {
        return 0;
    }
    const uint32_t flags = load_u32(data + 12);
    const uint32_t body_size = load_u32(data + 16);
    image->write_protected = flags & 1u;
    image->sides = (flags & 2u) ? 2 : 1;
    // Subtracting from the known size avoids the overflow that adding to a length from the file
    // could cause. The chunk check below is written the same way.
    if (size - kHeaderSize < body_size) {
        return 0;
    }
    const uint8_t *body = data + kHeaderSize;
    if (body_size == 0) {
        return load_u32(data + 20) == 0 ? 1 : 0;
    }
    if (crc32_buf(body, body_size) != load_u32(data + 20)) {
        return 0;
    }
    model_table table;
    uint32_t at = 0;
    while (at < body_size) {
        // Fewer bytes than a chunk header at the end are ignored, not treated as an error.
        if (body_size - at < kChunkHeaderSize) {
            break;
        }
        const uint8_t *chunk = body + at;
        const uint32_t chunk_size = load_u32(chunk + 4);
        const uint32_t chunk_crc = load_u32(chunk + 8);
        if (body_size - at - kChunkHeaderSize < chunk_size) {
            return 0;
        }
        const uint8_t *chunk_data = chunk + kChunkHeaderSize;
        if (chunk_size == 0 ? chunk_crc != 0 : crc32_buf(chunk_data, chunk_size) != chunk_crc) {
            return 0;
        }
        // Chunks with another signature or a half track out of range are skipped once their CRC
        // has matched. "DONE" is skipped like these, so the loop ends by size and not by that
        // chunk.
        const uint32_t half_track = chunk[3] & 0x7Fu;
        if (std::memcmp(chunk, "HTP", 3) == 0 && half_track >= P64_FIRST_HALF_TRACK
            && half_track <= P64_LAST_HALF_TRACK) {
            // A second chunk for the same half track adds to the first, with its own strength
            // winning where positions meet.
            if (!decode_half_track(&image->pulse_streams[chunk[3] >> 7][half_track], chunk_data,
                                   chunk_size, table)) {
                return 0;
            }
        }
        at += kChunkHeaderSize + chunk_size;
    }
    return 1;
}
