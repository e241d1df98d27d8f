// The AVI writer: 500 bytes of headers reserved at the start, the "movi"
// chunks, then the index; the headers are filled in at close.
#include "video/output/avi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "video/output/gfxoutput_file.h"

namespace {

// Builds an AVI file in one forward pass and goes back to the start only at the end. avi_open
// reserves zeroed header space, add_chunk appends video and audio chunks and notes them in an
// index held in memory, and avi_close appends that index and then overwrites the reserved space
// with the output of headers(). The counters in avi_writer_s feed those headers. Writes go through
// write_bytes, whose error flag makes avi_close drop the file. avi_close and avi_abort free the
// writer, so its pointer must not be used afterwards.
constexpr size_t HEADER_BYTES = 500;
constexpr uint32_t KEY_FRAME_FLAG = 0x10;

struct bytes_t {
    std::vector<uint8_t> data;
    void u16(uint32_t v) { data.push_back((uint8_t)v), data.push_back((uint8_t)(v >> 8)); }
    void u32(uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
    void code(const char *c)
    {
        for (int i = 0; i < 4; ++i) {
            data.push_back((uint8_t)c[i]);
        }
    }
    void zeros(size_t n) { data.resize(data.size() + n, 0); }
};

}  // namespace

struct avi_writer_s {
    gfxoutput_file_t *file = nullptr;
    bytes_t index;
    int width = 0;
    int height = 0;
    double fps = 0;
    uint32_t frames = 0;
    uint64_t audio_bytes = 0;
    int audio_rate = 0;
    // Bytes written after the "movi" code, chunk heads and pad bytes included; the index offsets
    // and the LIST and RIFF sizes are derived from it.
    uint64_t movie_bytes = 0;
    bool error = false;
};

namespace {

int write_bytes(avi_writer_t *a, const void *data, size_t n)
{
    if (a->error || gfxoutput_file_write(a->file, data, n) < 0) {
        a->error = true;
        return -1;
    }
    return 0;
}

int add_chunk(avi_writer_t *a, const char *code, const uint8_t *data, size_t size, uint32_t flags)
{
    // Bad arguments are refused before anything is written, so they leave the error flag clear and
    // the file can go on.
    if (a->error || (data == nullptr && size > 0) || size > 0xfffffff0u) {
        return -1;
    }
    bytes_t head;
    head.code(code);
    head.u32((uint32_t)size);
    static const uint8_t pad = 0;
    // RIFF chunks start on even offsets, so an odd payload is followed by one zero byte that its
    // size field does not count.
    if (write_bytes(a, head.data.data(), 8) < 0 || write_bytes(a, data, size) < 0
        || ((size & 1) != 0 && write_bytes(a, &pad, 1) < 0)) {
        return -1;
    }
    a->index.code(code);
    a->index.u32(flags);
    // Offsets count from the "movi" code, hence the 4. The first chunk is entered at 4; if it
    // holds 3 bytes it takes 8 + 4 = 12, and the next one is entered at 16.
    a->index.u32((uint32_t)(a->movie_bytes + 4));
    a->index.u32((uint32_t)size);
    a->movie_bytes += ((size + 1) & ~(size_t)1) + 8;
    return 0;
}

bytes_t headers(const avi_writer_t *a)
{
    bool audio = a->audio_bytes > 0;
    // Offset at which the stream headers end. JUNK fills the space up to 488, so the 12-byte head
    // of the movi list ends at 500, equal to HEADER_BYTES, with or without sound: its payload is
    // 480 - 212 = 268 bytes, or 168 with sound. A field added below must be matched here and in
    // the list sizes, or the headers would no longer fit the reserved space.
    uint32_t header_end = audio ? 312 : 212;
    uint32_t rate = a->audio_rate > 0 ? (uint32_t)a->audio_rate : 1;
    uint32_t w = (uint32_t)a->width, h = (uint32_t)a->height;
    bytes_t b;
    b.code("RIFF");
    // File length without the 8 bytes of the RIFF head itself: 500 + movie_bytes + index - 8.
    b.u32((uint32_t)(492 + a->movie_bytes + a->index.data.size()));
    b.code("AVI ");
    b.code("LIST");
    b.u32(header_end - 20);
    b.code("hdrl");
    b.code("avih");
    b.u32(56);
    b.u32((uint32_t)std::lround(1000000.0 / a->fps));
    b.zeros(8);
    b.u32(0x110);
    b.u32(a->frames);
    b.u32(0);
    b.u32(2);
    b.u32(0);
    b.u32(w);
    b.u32(h);
    b.zeros(16);
    b.code("LIST");
    b.u32(116);
    b.code("strl");
    b.code("strh");
    b.u32(56);
    b.code("vids");
    b.code("ZMBV");
    b.zeros(12);
    b.u32(1000000);
    // Rate over scale keeps the fraction of fps: 50.125 is stored as 50125000 / 1000000, while the
    // main header has only the rounded 19950 microseconds.
    b.u32((uint32_t)std::lround(a->fps * 1000000.0));
    b.u32(0);
    b.u32(a->frames);
    b.u32(0);
    b.u32(0xffffffffu);
    b.u32(0);
    b.zeros(8);
    b.code("strf");
    b.u32(40);
    b.u32(40);
    b.u32(w);
    b.u32(h);
    b.u32(0);
    b.code("ZMBV");
    b.u32(w * h * 4);
    b.zeros(16);
    if (audio) {
        b.code("LIST");
        b.u32(92);
        b.code("strl");
        b.code("strh");
        b.u32(56);
        b.code("auds");
        b.zeros(16);
        b.u32(4);
        b.u32(rate * 4);
        b.u32(0);
        b.u32((uint32_t)(a->audio_bytes / 4));
        b.u32(0);
        b.u32(0xffffffffu);
        b.u32(4);
        b.zeros(8);
        b.code("strf");
        b.u32(16);
        b.u16(1);
        b.u16(2);
        b.u32(rate);
        b.u32(rate * 4);
        b.u16(4);
        b.u16(16);
    }
    b.code("JUNK");
    b.u32(480 - header_end);
    b.zeros(480 - header_end);
    b.code("LIST");
    b.u32((uint32_t)(a->movie_bytes + 4));
    b.code("movi");
    return b;
}

}  // namespace

avi_writer_t *avi_open(const char *filename, int width, int height, int audio_rate, double fps)
{
    // The negated range also refuses a NaN fps. The size limit keeps width * height * 4 within 32
    // bits: 16384 * 16384 * 4 is 2^30.
    if (filename == nullptr || *filename == '\0' || !(fps > 0 && fps <= 100) || width < 1
        || height < 1 || width > 16384 || height > 16384) {
        return nullptr;
    }
    gfxoutput_file_t *file = gfxoutput_file_open(filename);
    if (file == nullptr) {
        return nullptr;
    }
    auto *a = new avi_writer_s;
    a->file = file;
    a->width = width;
    a->height = height;
    a->fps = fps;
    a->audio_rate = audio_rate;
    a->index.code("idx1");
    // Placeholder for the index size, patched in avi_close.
    a->index.u32(0);
    static const uint8_t zeros[HEADER_BYTES] = {};
    if (write_bytes(a, zeros, sizeof zeros) < 0) {
        gfxoutput_file_abort(file);
        delete a;
        return nullptr;
    }
    return a;
}

void avi_set_audio_rate(avi_writer_t *a, int audio_rate)
{
    if (a != nullptr) {
        a->audio_rate = audio_rate;
    }
}

int avi_add_video_frame(avi_writer_t *a, const uint8_t *frame, size_t size)
{
    if (a == nullptr || frame == nullptr || size < 2) {
        return -1;
    }
    // Bit 0 of a ZMBV frame's first byte marks a key frame; the index flag lets players seek to
    // it.
    if (add_chunk(a, "00dc", frame, size, (frame[0] & 1) != 0 ? KEY_FRAME_FLAG : 0) < 0) {
        return -1;
    }
    ++a->frames;
    return 0;
}

int avi_add_audio(avi_writer_t *a, const uint8_t *samples, size_t bytes)
{
    if (a == nullptr) {
        return -1;
    }
    if (bytes == 0) {
        return a->error ? -1 : 0;
    }
    if (add_chunk(a, "01wb", samples, bytes, 0) < 0) {
        return -1;
    }
    // Counted only after a successful write; a total above 0 makes headers() describe a sound
    // stream.
    a->audio_bytes += bytes;
    return 0;
}

int avi_close(avi_writer_t *a)
{
    if (a == nullptr) {
        return -1;
    }
    int result = -1;
    if (a->error) {
        gfxoutput_file_abort(a->file);
    } else {
        // Leaves out the "idx1" code and the size field. Entries are 16 bytes, so two chunks give
        // 40 - 8 = 32, stored low byte first.
        uint32_t index_size = (uint32_t)(a->index.data.size() - 8);
        for (int i = 0; i < 4; ++i) {
            a->index.data[4 + (size_t)i] = (uint8_t)(index_size >> (8 * i));
        }
        bytes_t head = headers(a);
        FILE *stream = gfxoutput_file_stream(a->file);
        // The index has to go out while the stream still stands behind the last chunk; only then
        // is it rewound for the headers.
        if (write_bytes(a, a->index.data.data(), a->index.data.size()) == 0 && fflush(stream) == 0
            && fseek(stream, 0, SEEK_SET) == 0 && write_bytes(a, head.data.data(), head.data.size()) == 0) {
            result = gfxoutput_file_commit(a->file);
        } else {
            gfxoutput_file_abort(a->file);
        }
    }
    delete a;
    return result;
}

void avi_abort(avi_writer_t *a)
{
    if (a != nullptr) {
        gfxoutput_file_abort(a->file);
        delete a;
    }
}
