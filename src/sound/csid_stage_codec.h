// The packed form of a model's solved filter stages, as the build makes it
// (tools/csid_stagegen.cpp) and the program unpacks it (csid_stages.cpp).
//
// The summer, mixer, volume and resonance tables, in that order, are one run
// of 16-bit entries; each entry is the difference to the one before (a
// signed byte, the first entry's predecessor being 0), or, where the
// difference does not fit, the escape byte followed by the entry itself, low
// byte first. The repeat byte and a count stand for that many entries equal
// to the one before (a repeat stays within its table). The byte stream is
// deflated (raw, without zlib's header and
// checksum: the stream's length and the tables' sizes are checked instead).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/csid.h"

namespace csid {

constexpr uint8_t STAGE_ESCAPE = 0x80;  // as a difference: -128
constexpr uint8_t STAGE_REPEAT = 0x81;  // -127

// One model's packed stages: the deflated bytes and the length of the byte
// stream they inflate to.
struct stage_blob {
    const unsigned char *data;
    size_t size;
    size_t stream_bytes;
};
extern const stage_blob stage_blobs[2];

inline std::array<std::vector<uint16_t> *, 4> stage_tables(csid_model_tables &t)
{
    return {&t.summer, &t.mixer, &t.volume, &t.resonance};
}

// Sizes the stage tables for solving or unpacking: the summer, volume and
// resonance cleared, the mixer keeping its entry for no inputs.
inline void size_stage_tables(csid_model_tables &t)
{
    t.summer.assign(20 * 65536, 0);
    t.mixer.resize(1 + 28 * 65536);
    t.volume.assign(16 * 65536, 0);
    t.resonance.assign(16 * 65536, 0);
}

}  // namespace csid
