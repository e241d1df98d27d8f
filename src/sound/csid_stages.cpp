// The filter's per-model tables as the chips use them: the constants built
// on first use; for the models a chip clocks, the 6581's resistor and the
// solved stages, these unpacked from the data the build made with the solver
// (csid_stage_codec.h). Read-only once built.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sound/csid.h"
#include "sound/csid_stage_codec.h"

namespace csid {

namespace {

csid_model_tables tables[2];
std::once_flag constants_built[2], stages_built[2];

// Unpacks one table's entries from `in` (ending at `end`), the entry before
// being `prev`; returns where it stopped: at the table's end, or before an
// entry or run that is cut off at the end of the input; nullptr for a run
// past the table's end.
const uint8_t *unpack(const uint8_t *in, const uint8_t *end, uint16_t *&out, uint16_t *out_end,
                      uint16_t &prev)
{
    uint16_t v = prev;
    uint16_t *o = out;
    while (o != out_end && in != end) {
        uint8_t b = *in;
        if (b == STAGE_REPEAT) {
            if (end - in < 2) {
                break;
            }
            size_t n = in[1];
            if (n > size_t(out_end - o)) {
                return nullptr;
            }
            o = std::fill_n(o, n, v);
            in += 2;
            continue;
        }
        if (b != STAGE_ESCAPE) {
            v = uint16_t(v + int8_t(b));
            ++in;
        } else if (end - in >= 3) {
            v = uint16_t(in[1] | in[2] << 8);
            in += 3;
        } else {
            break;
        }
        *o++ = v;
    }
    out = o;
    prev = v;
    return in;
}

}  // namespace

bool load_model_stages(csid_model_tables &t, int model)
{
    const stage_blob &blob = stage_blobs[model & 1];
    size_stage_tables(t);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        return false;
    }
    z.next_in = const_cast<Bytef *>(blob.data);
    z.avail_in = uInt(blob.size);
    std::array<std::vector<uint16_t> *, 4> parts = stage_tables(t);
    size_t part = 0;
    uint16_t *out = parts[0]->data();
    uint16_t prev = 0;
    size_t streamed = 0;
    uint8_t buf[1 << 16];
    size_t held = 0;  // bytes of a cut-off entry kept at the front
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = buf + held;
        z.avail_out = uInt(sizeof buf - held);
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            break;
        }
        size_t have = sizeof buf - z.avail_out;
        streamed += have - held;
        const uint8_t *in = buf, *end = buf + have;
        while (in != end && part < parts.size()) {
            uint16_t *out_end = parts[part]->data() + parts[part]->size();
            in = unpack(in, end, out, out_end, prev);
            if (in == nullptr) {
                inflateEnd(&z);
                return false;
            }
            if (out != out_end) {
                break;  // the input ends, or ends inside an entry
            }
            if (++part < parts.size()) {
                out = parts[part]->data();
            }
        }
        held = size_t(end - in);
        std::memmove(buf, in, held);
    }
    inflateEnd(&z);
    return r == Z_STREAM_END && part == parts.size() && held == 0 && streamed == blob.stream_bytes;
}

const csid_model_tables &model_constants(int model)
{
    int m = model & 1;
    std::call_once(constants_built[m], [m] { build_model_constants(tables[m], m); });
    return tables[m];
}

const csid_model_tables &model_tables(int model)
{
    int m = model & 1;
    model_constants(m);
    std::call_once(stages_built[m], [m] {
        build_model_resistor(tables[m], m);
        if (!load_model_stages(tables[m], m)) {
            solve_model_stages(tables[m], m);
        }
    });
    return tables[m];
}

}  // namespace csid
