// The ZMBV encoder. Frames live in buffers with a 16-pixel margin on every
// side so that a block moved by up to 10 pixels never leaves the buffer.
#include "video/output/zmbv.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Encodes pixel lines as ZMBV frames, each either a full picture or the difference from the frame
// before. A codec is created and set up once; then every frame goes through prepare, add lines and
// finish, in that order. Frame data is gathered in a work buffer and at the end deflated, or
// copied, behind a short header in the caller's buffer. The previous picture, the palette and the
// zlib history carry over between frames, so a delta frame can only be decoded after those before
// it, back to a key frame.
constexpr int MAX_SIZE = 16384;
constexpr int BLOCK = 16;
constexpr int MARGIN = 16;
constexpr int PALETTE_BYTES = 768;
// Limits the full comparisons per block; vectors thrown out by the quick test do not count.
constexpr int MAX_VECTORS_TESTED = 64;

struct block_t {
    int start;   // in pixels from the buffer's start
    int width;
    int height;
};

struct vector_t {
    int x;
    int y;
};

// Lists the vectors in square rings of growing radius, so near movements are tried before the test
// limit is reached. Ring 1 adds 8 vectors, and all rings with the zero vector make 21 x 21 = 441.
std::vector<vector_t> make_vectors()
{
    std::vector<vector_t> v{{0, 0}};
    for (int r = 1; r <= 10; ++r) {
        for (int y = -r; y <= r; ++y) {
            for (int x = -r; x <= r; ++x) {
                if (std::abs(x) == r || std::abs(y) == r) {
                    v.push_back({x, y});
                }
            }
        }
    }
    return v;
}

const std::vector<vector_t> &vectors()
{
    static const std::vector<vector_t> table = make_vectors();
    return table;
}

int pixel_size_of(int format)
{
    switch (format) {
        case ZMBV_FORMAT_8BPP: return 1;
        case ZMBV_FORMAT_15BPP:
        case ZMBV_FORMAT_16BPP: return 2;
        case ZMBV_FORMAT_32BPP: return 4;
        default: return 0;
    }
}

}  // namespace

struct zmbv_codec_s {
    bool compression_off = false;
    int level = 4;
    int width = 0;
    int height = 0;
    // In pixels, not bytes; every use as a byte offset multiplies by pixel_size.
    int pitch = 0;
    int format = 0;
    int pixel_size = 0;
    std::vector<uint8_t> old_frame, new_frame, work;
    std::vector<block_t> blocks;
    // The palette last sent, against which the next delta frame is compared.
    uint8_t palette[PALETTE_BYTES] = {};
    int palette_size = 0;
    // The caller's buffer, kept from zmbv_prepare_frame to zmbv_finish_frame, so it must stay
    // alive in between.
    uint8_t *out = nullptr;
    int out_size = 0;
    int out_done = 0;
    int work_used = 0;
    int lines_added = 0;
    bool key = false;
    z_stream stream{};
    bool stream_open = false;
};

namespace {

void close_stream(zmbv_codec_t *c)
{
    if (c->stream_open) {
        deflateEnd(&c->stream);
        c->stream_open = false;
    }
}

// Sizes the buffers and block list for the current width, height and format. For 320x200 at one
// byte a pixel the pitch is 352 and each buffer takes 352 * 232 + 2048 = 83712 bytes.
void allocate(zmbv_codec_t *c, int format)
{
    c->format = format;
    c->pixel_size = pixel_size_of(format);
    size_t bytes = (size_t)c->pixel_size * (size_t)c->pitch * (size_t)(c->height + 2 * MARGIN) + 2048;
    c->old_frame.assign(bytes, 0);
    c->new_frame.assign(bytes, 0);
    c->work.assign(bytes, 0);
    c->blocks.clear();
    for (int by = 0; by * BLOCK < c->height; ++by) {
        for (int bx = 0; bx * BLOCK < c->width; ++bx) {
            // Blocks at the right and bottom edge are cut to the picture: 200 lines give 13 rows
            // of blocks, the last one 8 lines high.
            c->blocks.push_back({(MARGIN + BLOCK * by) * c->pitch + MARGIN + BLOCK * bx,
                                 std::min(BLOCK, c->width - bx * BLOCK),
                                 std::min(BLOCK, c->height - by * BLOCK)});
        }
    }
    c->palette_size = format == ZMBV_FORMAT_8BPP ? 256 : 0;
}

// Counts the byte even when it does not fit, so that zmbv_finish_frame can see the overrun and
// fail.
void put_out(zmbv_codec_t *c, uint8_t byte)
{
    if (c->out_done < c->out_size) {
        c->out[c->out_done] = byte;
    }
    ++c->out_done;
}

// Drops a piece that does not fit whole but still counts it, for the same check at the end.
void put_work(zmbv_codec_t *c, const uint8_t *data, size_t n)
{
    if (c->work_used + n <= c->work.size()) {
        memcpy(&c->work[(size_t)c->work_used], data, n);
    }
    c->work_used += (int)n;
}

// The offset counts pixels from the start of the buffer, margin included; bytes are joined low
// byte first.
uint32_t pixel_at(const zmbv_codec_t *c, const std::vector<uint8_t> &frame, long offset)
{
    const uint8_t *p = &frame[(size_t)offset * (size_t)c->pixel_size];
    switch (c->pixel_size) {
        case 1: return p[0];
        case 2: return (uint32_t)(p[0] | (p[1] << 8));
        default: return (uint32_t)(p[0] | (p[1] << 8) | (p[2] << 16));  // low 24 bits
    }
}

// Pixels of the block that differ between the new frame and the old one
// moved by the vector; every fourth pixel of every fourth row when quick.
int differences(const zmbv_codec_t *c, const block_t &b, vector_t v, bool quick)
{
    int step = quick ? 4 : 1;
    int count = 0;
    // A vector of x 2 and y -1 with a pitch of 352 reads the old frame 350 pixels before the
    // block's own place.
    long moved = b.start + (long)v.y * c->pitch + v.x;
    for (int y = 0; y < b.height; y += step) {
        for (int x = 0; x < b.width; x += step) {
            long at = (long)y * c->pitch + x;
            count += pixel_at(c, c->new_frame, b.start + at) != pixel_at(c, c->old_frame, moved + at);
        }
    }
    return count;
}

// A decoder gets the new pixels back by XORing these bytes with the same moved block of its
// previous frame. Cut edge blocks write only their real width and height.
void add_xor_block(zmbv_codec_t *c, const block_t &b, vector_t v)
{
    size_t ps = (size_t)c->pixel_size;
    long moved = b.start + (long)v.y * c->pitch + v.x;
    for (int y = 0; y < b.height; ++y) {
        const uint8_t *n = &c->new_frame[((size_t)b.start + (size_t)y * c->pitch) * ps];
        const uint8_t *o = &c->old_frame[((size_t)moved + (size_t)y * c->pitch) * ps];
        for (size_t i = 0; i < (size_t)b.width * ps; ++i) {
            uint8_t x = n[i] ^ o[i];
            put_work(c, &x, 1);
        }
    }
}

void encode_delta(zmbv_codec_t *c)
{
    // The vector bytes are reserved ahead of the XOR data and filled in block by block, as each
    // vector is known only after its search.
    size_t vector_at = (size_t)c->work_used;
    c->work_used += (int)c->blocks.size() * 2;
    while ((c->work_used & 3) != 0) {
        c->work[(size_t)c->work_used++] = 0;  // the XOR data starts 4-aligned
    }
    const std::vector<vector_t> &table = vectors();
    for (size_t i = 0; i < c->blocks.size(); ++i) {
        const block_t &b = c->blocks[i];
        vector_t best_v{0, 0};
        int best = differences(c, b, best_v, false);
        int tested = 0;
        // The search ends as soon as fewer than 4 pixels differ. The quick test looks at 16 pixels
        // of a full block and skips the costly count when 4 or more of them differ.
        for (size_t k = 0; best >= 4 && tested < MAX_VECTORS_TESTED && k < table.size(); ++k) {
            if (differences(c, b, table[k], true) >= 4) {
                continue;
            }
            ++tested;
            int count = differences(c, b, table[k], false);
            // A tie keeps the earlier vector, which is never the longer movement.
            if (count < best) {
                best = count;
                best_v = table[k];
            }
        }
        // The low bit says that XOR data follows, the upper seven hold the signed movement: x -3
        // with differences left gives -6 | 1 = -5, stored as 251. A block with no difference is
        // sent as its vector alone.
        c->work[vector_at + i * 2] = (uint8_t)((best_v.x << 1) | (best != 0 ? 1 : 0));
        c->work[vector_at + i * 2 + 1] = (uint8_t)(best_v.y << 1);
        if (best != 0) {
            add_xor_block(c, b, best_v);
        }
    }
}

}  // namespace

zmbv_codec_t *zmbv_create(int compression_off, int level)
{
    auto *c = new (std::nothrow) zmbv_codec_t;
    if (c == nullptr) {
        return nullptr;
    }
    c->compression_off = compression_off != 0;
    c->level = level < 0 ? 4 : level > 9 ? 9 : level;
    return c;
}

void zmbv_destroy(zmbv_codec_t *codec)
{
    if (codec != nullptr) {
        close_stream(codec);
        delete codec;
    }
}

int zmbv_setup(zmbv_codec_t *c, int width, int height)
{
    if (c == nullptr || width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE) {
        return -1;
    }
    c->width = width;
    c->height = height;
    c->pitch = width + 2 * MARGIN;
    // Format 0 matches no real format, so the next zmbv_prepare_frame allocates for the new size
    // and makes a key frame.
    c->format = 0;
    if (!c->compression_off) {
        close_stream(c);
        // zlib reads the allocator fields in deflateInit; zeroed ones select its default
        // allocator.
        c->stream = z_stream{};
        if (deflateInit(&c->stream, c->level) != Z_OK) {
            return -1;
        }
        c->stream_open = true;
    }
    return 0;
}

int zmbv_prepare_frame(zmbv_codec_t *c, int key_frame, int format, const uint8_t *palette,
                       uint8_t *out, int size)
{
    if (c == nullptr || c->width == 0 || pixel_size_of(format) == 0 || out == nullptr) {
        return -1;
    }
    if (format != c->format) {
        allocate(c, format);
        key_frame = 1;
    }
    // The picture encoded last becomes the reference. The new buffer now holds the one before it,
    // and rows the caller does not add keep those old pixels.
    std::swap(c->old_frame, c->new_frame);
    c->out = out;
    c->out_size = size;
    c->out_done = 0;
    c->work_used = 0;
    c->lines_added = 0;
    c->key = key_frame != 0;
    // Holds the place of the flag byte: bit 0 is set below for a key frame, bit 1 for a changed
    // palette.
    put_out(c, 0);
    if (c->key) {
        out[0] |= 1;
        const uint8_t header[6] = {0, 1, (uint8_t)(c->compression_off ? 0 : 1), (uint8_t)format, BLOCK, BLOCK};
        for (uint8_t b : header) {
            put_out(c, b);
        }
        if (format == ZMBV_FORMAT_8BPP) {
            if (palette != nullptr) {
                memcpy(c->palette, palette, PALETTE_BYTES);
            } else {
                memset(c->palette, 0, PALETTE_BYTES);
            }
            put_work(c, c->palette, PALETTE_BYTES);
        }
        // Dropping the zlib history lets decoding begin at a key frame.
        if (c->stream_open && deflateReset(&c->stream) != Z_OK) {
            return -1;
        }
    } else if (format == ZMBV_FORMAT_8BPP && palette != nullptr
               && memcmp(palette, c->palette, PALETTE_BYTES) != 0) {
        out[0] |= 2;
        for (int i = 0; i < PALETTE_BYTES; ++i) {
            // Must run before the copy below replaces the old palette, or every difference would
            // be 0.
            uint8_t x = palette[i] ^ c->palette[i];
            put_work(c, &x, 1);
        }
        memcpy(c->palette, palette, PALETTE_BYTES);
    }
    return 0;
}

// Lines continue from where the previous call stopped, so a frame may arrive in several pieces;
// lines past the picture height are ignored.
int zmbv_add_lines(zmbv_codec_t *c, int count, const uint8_t *const *lines)
{
    if (c == nullptr || c->format == 0 || count < 0) {
        return -1;
    }
    size_t bytes = (size_t)c->width * (size_t)c->pixel_size;
    for (int i = 0; i < count && c->lines_added < c->height; ++i) {
        if (lines == nullptr || lines[i] == nullptr) {
            return -1;
        }
        size_t at = ((size_t)(MARGIN + c->lines_added) * c->pitch + MARGIN) * (size_t)c->pixel_size;
        memcpy(&c->new_frame[at], lines[i], bytes);
        ++c->lines_added;
    }
    return 0;
}

int zmbv_finish_frame(zmbv_codec_t *c)
{
    if (c == nullptr || c->out == nullptr || c->format == 0) {
        return -1;
    }
    // A key frame holds the plain pixels without the margins, after the palette if there is one.
    if (c->key) {
        size_t bytes = (size_t)c->width * (size_t)c->pixel_size;
        for (int y = 0; y < c->height; ++y) {
            size_t at = ((size_t)(MARGIN + y) * c->pitch + MARGIN) * (size_t)c->pixel_size;
            put_work(c, &c->new_frame[at], bytes);
        }
    } else {
        encode_delta(c);
    }
    // Catches overruns that put_out and put_work only counted, before the counts are used as
    // sizes.
    if ((size_t)c->work_used > c->work.size() || c->out_done > c->out_size) {
        return -1;
    }
    if (c->compression_off) {
        if (c->out_done + c->work_used > c->out_size) {
            return -1;
        }
        memcpy(c->out + c->out_done, c->work.data(), (size_t)c->work_used);
        return c->out_done + c->work_used;
    }
    // The sync flush used below brings out all data of this frame up to a byte boundary but keeps
    // the zlib history, so later delta frames can refer back to it.
    c->stream.next_in = c->work.data();
    c->stream.avail_in = (uInt)c->work_used;
    c->stream.next_out = c->out + c->out_done;
    uInt room = (uInt)(c->out_size - c->out_done);
    c->stream.avail_out = room;
    // a full output buffer may hold back part of the flush: the frame would be cut
    if (deflate(&c->stream, Z_SYNC_FLUSH) != Z_OK || c->stream.avail_in != 0
        || c->stream.avail_out == 0) {
        return -1;
    }
    return c->out_done + (int)(room - c->stream.avail_out);
}

int zmbv_needed_size(int width, int height, int format)
{
    int ps = pixel_size_of(format);
    if (ps == 0 || width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE) {
        return -1;
    }
    // For 320x200 with 8 bits this is 64000 + 26 * 82 + 1024 = 67156 bytes.
    long n = (long)width * height * ps + (long)(height / 8 + 1) * (width / 8 * 2 + 2) + 1024;
    return n > 0x7fffffff ? -1 : (int)n;
}

int zmbv_format_from_bpp(int bpp)
{
    switch (bpp) {
        case 8: return ZMBV_FORMAT_8BPP;
        case 15: return ZMBV_FORMAT_15BPP;
        case 16: return ZMBV_FORMAT_16BPP;
        case 32: return ZMBV_FORMAT_32BPP;
        default: return 0;
    }
}

int zmbv_get_width(const zmbv_codec_t *c)
{
    return c != nullptr ? c->width : -1;
}

int zmbv_get_height(const zmbv_codec_t *c)
{
    return c != nullptr ? c->height : -1;
}
