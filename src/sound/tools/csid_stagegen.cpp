// csid_stagegen OUT: solves both models' filter stages and writes them,
// packed (csid_stage_codec.h), as a C++ source file OUT for the program.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/csid_stage_codec.h"

namespace {

// Turns the tables into one byte stream of differences and run codes, then deflates it. The result
// is empty on failure, and stream_bytes gets the size before deflating.
std::vector<unsigned char> pack(csid::csid_model_tables &t, size_t &stream_bytes)
{
    std::vector<unsigned char> stream;
    // Carried over from one table to the next, so a decoder must not reset it between tables.
    int prev = 0;
    for (std::vector<uint16_t> *table : csid::stage_tables(t)) {
        size_t same = 0;  // entries equal to the one before, not yet written
        // A run of 3 or more becomes two-byte codes of at most 255 entries, and a shorter rest
        // becomes plain zero differences. A run of 600 gives codes for 255, 255 and 90; a run of
        // 257 gives one code and two zeros.
        auto repeat = [&] {
            for (; same >= 3; same -= std::min<size_t>(same, 255)) {
                stream.insert(stream.end(), {csid::STAGE_REPEAT, uint8_t(std::min<size_t>(same, 255))});
            }
            stream.insert(stream.end(), same, 0);
            same = 0;
        };
        for (uint16_t v : *table) {
            int d = int(v) - prev;
            prev = v;
            if (d == 0) {
                ++same;
                continue;
            }
            // The waiting run comes before this value in the table, so it has to be written first.
            repeat();
            // Differences of -128 and -127 are kept out of the one-byte form, so the bytes 0x80
            // and 0x81 never stand for a difference.
            if (d >= -126 && d <= 127) {
                stream.push_back(uint8_t(int8_t(d)));
            } else {
                // Holds the value itself, low byte first, not the difference: 1000 is written as
                // 0xE8, 0x03.
                stream.insert(stream.end(), {csid::STAGE_ESCAPE, uint8_t(v), uint8_t(v >> 8)});
            }
        }
        // Writes the run that reaches the table's end, as the counter starts again for the next
        // table.
        repeat();
    }
    stream_bytes = stream.size();
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib header or checksum, so the
    // reader must inflate it as raw data too.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // With a buffer of the bound's size, a single deflate call with Z_FINISH can complete the
    // stream.
    std::vector<unsigned char> packed(deflateBound(&z, uLong(stream.size())));
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    int r = deflate(&z, Z_FINISH);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    return r == Z_STREAM_END ? packed : std::vector<unsigned char>{};
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: csid_stagegen OUT.cpp\n");
        return 2;
    }
    std::string out = argv[1];
    // Written under another name and renamed at the end, so a failed run leaves no partial OUT.
    std::string part = out + ".part";
    FILE *f = std::fopen(part.c_str(), "w");
    if (f == nullptr) {
        std::perror(part.c_str());
        return 1;
    }
    std::fprintf(f, "// Made by csid_stagegen: the solved filter stages of both models.\n"
                    "#include \"sound/csid_stage_codec.h\"\n\nnamespace csid {\n\nnamespace {\n\n");
    size_t stream_bytes[2] = {};
    for (int m = 0; m < 2; ++m) {
        csid::csid_model_tables t;
        csid::build_model_constants(t, m);
        csid::solve_model_stages(t, m);
        std::vector<unsigned char> packed = pack(t, stream_bytes[m]);
        if (packed.empty()) {
            std::fprintf(stderr, "csid_stagegen: deflate failed\n");
            std::fclose(f);
            std::remove(part.c_str());
            return 1;
        }
        std::fprintf(f, "const unsigned char model%d[] = {", m);
        for (size_t i = 0; i < packed.size(); ++i) {
            std::fprintf(f, "%s%u,", i % 24 ? "" : "\n", packed[i]);
        }
        std::fprintf(f, "\n};\n\n");
    }
    // Each blob carries its packed size and its stream size before deflating, so a reader can know
    // the unpacked size in advance.
    std::fprintf(f, "}  // namespace\n\nconst stage_blob stage_blobs[2] = {\n"
                    "    {model0, sizeof model0, %zu},\n    {model1, sizeof model1, %zu},\n};\n\n"
                    "}  // namespace csid\n",
                 stream_bytes[0], stream_bytes[1]);
    // fclose is checked because buffered output may fail only when it is flushed there. The rename
    // happens only after a clean close.
    if (std::fclose(f) != 0 || std::rename(part.c_str(), out.c_str()) != 0) {
        std::perror(out.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
