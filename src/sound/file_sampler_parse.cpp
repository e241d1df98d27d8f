// The sampler's sound-file reader. Every field is read only where it lies
// inside the file; every width and rate is checked before a conversion
// divides by it, and a file without one whole sample is refused.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sound/file_sampler.h"

namespace {

// Recognises a sound file by its leading bytes, walks its headers and reduces the samples to
// unsigned 8-bit. file_sampler_parse builds one parser for the buffer and hands it to the reader
// for that format. Each reader fills the shared channels, bits, rate and conv, then passes a run
// of sample bytes to convert, so those four must be set before that call. VOC is the exception in
// gathering its scattered blocks into voc_data first. A failed check returns false through fail or
// fail_silent, which also settle the error text.
enum conv_t { CONV_NONE, CONV_PCM_LE, CONV_FLOAT, CONV_ALAW, CONV_ULAW, CONV_8SVX, CONV_PCM_BE, CONV_FLOAT_BE };

// Borrows the file bytes and the caller's error string, so both must outlive it; only voc_data is
// owned. It serves a single parse, because the format fields and voc_data are not cleared between
// runs.
struct parser {
    parser(const uint8_t *data, size_t n, std::string &e) : d(data), size(n), error(e) {}
    const uint8_t *d;
    size_t size;
    std::string &error;
    unsigned channels = 0, bits = 0;
    uint64_t rate = 0;
    conv_t conv = CONV_NONE;
    std::vector<uint8_t> voc_data;

    // Subtracting after the first test avoids a sum that could wrap: with size 100, pos 96 and n
    // 8, 8 <= 4 fails. The readers below it do no checking, so callers must establish the range
    // first.
    bool fits(size_t pos, size_t n) const { return pos <= size && n <= size - pos; }
    uint32_t le16(size_t p) const { return uint32_t(d[p]) | (uint32_t(d[p + 1]) << 8); }
    uint32_t le24(size_t p) const { return le16(p) | (uint32_t(d[p + 2]) << 16); }
    uint32_t le32(size_t p) const { return le16(p) | (le16(p + 2) << 16); }
    uint32_t be16(size_t p) const { return (uint32_t(d[p]) << 8) | uint32_t(d[p + 1]); }
    uint32_t be32(size_t p) const { return (be16(p) << 16) | be16(p + 2); }
    bool is(size_t p, const char *id) const { return fits(p, 4) && std::memcmp(d + p, id, 4) == 0; }

    // Returns false so that a check can report and leave in one statement. Text beyond 255
    // characters is cut. The format attribute counts the hidden this as argument 1.
    bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        error = buf;
        return false;
    }
    // Used where there is no message to give, often because the file ends before the bytes a
    // message would print. The caller then shows only its general error.
    bool fail_silent()
    {
        error.clear();
        return false;
    }

    bool wav(file_sampler_audio &out, int open_channels);
    bool aiff(file_sampler_audio &out, int open_channels, bool aifc);
    bool iff(file_sampler_audio &out, int open_channels);
    bool voc(file_sampler_audio &out, int open_channels);
    bool voc_codec(unsigned codec);
    bool convert(const uint8_t *data, size_t len, int open_channels, file_sampler_audio &out);
};

// Undoes the 0x55 inversion, then rebuilds a 16-bit value from a 4-bit step and a 3-bit segment.
// Segment 0 is linear; the others gain a leading one and double per segment. 0xAA becomes 0xFF:
// 0xF0 + 0x108 = 504, shifted by 6 gives 32256. A set top bit means positive.
int16_t alaw_decode(uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0f) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= seg - 1;
    }
    return int16_t((a & 0x80) ? t : -t);
}

// All bits are stored inverted. The bias 0x84 is added before the segment shift and removed after
// it: 0x80 becomes 0x7F, 120 + 132 = 252, shifted by 7 is 32256, less 132 is 32124. After the
// inversion a set top bit means negative.
int16_t ulaw_decode(uint8_t u)
{
    u = uint8_t(~u);
    int t = ((u & 0x0f) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

// Scales to 32 bits and keeps the top byte, moved so that zero is 128: 0.5 gives 0x40000000, then
// 64 + 128 = 192. The range test comes before the cast because converting an infinite, NaN or too
// large value to int32_t is undefined; such values become INT32_MIN, which ends as byte 0.
uint8_t float_byte(double v, bool is64)
{
    int32_t i;
    if (is64) {
        double x = v * 2147483647.0;
        i = (std::isfinite(x) && x >= -2147483648.0 && x <= 2147483647.0) ? int32_t(x) : INT32_MIN;
    } else {
        double x = v * 2147483648.0;
        i = (std::isfinite(x) && x >= -2147483648.0 && x < 2147483648.0) ? int32_t(x) : INT32_MIN;
    }
    return uint8_t((uint32_t(i) >> 24) + 128);
}

// The last step for each format. It checks the fields again for itself, since not all readers
// limit them equally, and out is untouched until the checks have passed.
bool parser::convert(const uint8_t *data, size_t len, int open_channels, file_sampler_audio &out)
{
    if (channels < 1 || channels > 2) {
        return fail("unexpected amount of audio channels : %u", channels);
    }
    // The upper limit makes the later cast to unsigned lossless.
    if (rate == 0 || rate > 0x7fffffff) {
        return fail("audio rate is 0");
    }
    bool law = conv == CONV_ALAW || conv == CONV_ULAW;
    // A-law and u-law take one stored byte per sample whatever bits says, because voc_codec sets
    // 16 for them, the decoded width.
    unsigned bytes = law ? 1 : bits / 8;
    bool ok_width = false;
    switch (conv) {
    case CONV_PCM_LE:
    case CONV_PCM_BE: ok_width = bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    case CONV_8SVX: ok_width = bits == 8; break;
    case CONV_FLOAT:
    case CONV_FLOAT_BE:
        if (bits != 32 && bits != 64) {
            return fail("Unhandled float format : %u", bits);
        }
        ok_width = true;
        break;
    case CONV_ALAW:
    case CONV_ULAW: ok_width = true; break;
    default: break;
    }
    if (!ok_width) {
        return fail("unhandled audio type");
    }
    size_t frame = size_t(channels) * bytes;
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames of 4 bytes.
    // Refusing zero frames means a successful parse has at least one sample in left.
    size_t count = len / frame;
    if (count == 0) {
        return fail("no whole sample in the sound data");
    }
    // The right channel is filled only if both the device and the file have two. A stereo file
    // opened with one channel plays its left side, and a mono file leaves right empty.
    bool two = open_channels == 2 && channels == 2;
    out.left.assign(count, 128);
    out.right.clear();
    if (two) {
        out.right.assign(count, 128);
    }
    for (size_t f = 0; f < count; ++f) {
        const uint8_t *p = data + f * frame;
        for (unsigned c = 0; c < (two ? 2u : 1u); ++c) {
            const uint8_t *s = p + c * bytes;
            uint8_t v = 128;
            switch (conv) {
            // Only the most significant byte is kept, which is the last one in little-endian data.
            // 8-bit samples are already unsigned; wider ones are signed, so flipping the top bit
            // recentres them: 0x1234 gives 0x12 ^ 0x80 = 0x92.
            case CONV_PCM_LE: v = bytes == 1 ? s[0] : uint8_t(s[bytes - 1] ^ 0x80); break;
            case CONV_PCM_BE:
            // The top byte comes first here and is signed even at 8 bits, so adding 128 with
            // wrap-around maps -128..127 to 0..255.
            case CONV_8SVX: v = uint8_t(s[0] + 128); break;
            case CONV_FLOAT:
            case CONV_FLOAT_BE: {
                // The bytes are put low byte first, the order a little-endian host expects, and
                // copied with memcpy because the data may not be aligned for a float or double.
                uint8_t b[8];
                for (unsigned k = 0; k < bytes; ++k) {
                    b[k] = conv == CONV_FLOAT ? s[k] : s[bytes - 1 - k];
                }
                if (bytes == 4) {
                    float x;
                    std::memcpy(&x, b, 4);
                    v = float_byte(x, false);
                } else {
                    double x;
                    std::memcpy(&x, b, 8);
                    v = float_byte(x, true);
                }
                break;
            }
            case CONV_ALAW: v = uint8_t((uint16_t(alaw_decode(s[0])) >> 8) + 128); break;
            case CONV_ULAW: v = uint8_t((uint16_t(ulaw_decode(s[0])) >> 8) + 128); break;
            default: break;
            }
            (c == 0 ? out.left : out.right)[f] = v;
        }
    }
    out.rate = unsigned(rate);
    out.channels = channels;
    return true;
}

// Accepts a strict layout: RIFF header, at most one optional chunk, fmt, up to three optional
// chunks, then data reaching exactly to the end of the file. Any other chunk, or anything after
// the data, is refused.
bool parser::wav(file_sampler_audio &out, int open_channels)
{
    if (size < 8) {
        return fail("file size smaller than 8 bytes.");
    }
    if (le32(4) != size - 8) {
        return fail("header reported size not what was expected: header says: %u, filesize - 8 is %u.",
                    le32(4), unsigned(size - 8));
    }
    if (!is(8, "WAVE")) {
        if (!fits(8, 4)) {
            return fail_silent();
        }
        return fail("WAVE not found at expected header position, found: %X %X %X %X.", d[8], d[9],
                    d[10], d[11]);
    }
    size_t pos = 12;
    // The skip may land beyond the file. That is harmless because the next is() and fits() then
    // fail before a byte is read.
    if (is(pos, "fact") || is(pos, "PEAK") || is(pos, "LIST")) {
        if (!fits(pos, 8)) {
            return fail_silent();
        }
        pos += 8 + size_t(le32(pos + 4));
    }
    if (!is(pos, "fmt ")) {
        if (!fits(pos, 4)) {
            return fail_silent();
        }
        return fail("'fmt ' chunk not found in the expected header position, %X %X %X %X", d[pos],
                    d[pos + 1], d[pos + 2], d[pos + 3]);
    }
    // 8 header bytes plus the 16 that all three accepted fmt sizes share, enough for each field
    // read below.
    if (!fits(pos, 8 + 16)) {
        return fail_silent();
    }
    uint32_t fmt_size = le32(pos + 4);
    if (fmt_size != 16 && fmt_size != 18 && fmt_size != 40) {
        return fail("unexpected chunk size %2X%2X%2X%2X", d[pos + 7], d[pos + 6], d[pos + 5], d[pos + 4]);
    }
    if (!fits(pos, 8 + fmt_size)) {
        return fail_silent();
    }
    uint32_t tag = le16(pos + 8);
    switch (tag) {
    case 1: conv = CONV_PCM_LE; break;
    case 3: conv = CONV_FLOAT; break;
    case 6: conv = CONV_ALAW; break;
    case 7: conv = CONV_ULAW; break;
    default: return fail("unexpected audio format : %2X%2X", d[pos + 9], d[pos + 8]);
    }
    channels = le16(pos + 10);
    rate = le32(pos + 12);
    uint32_t byte_rate = le32(pos + 16);
    uint32_t align = le16(pos + 20);
    uint32_t bits_field = le16(pos + 22);
    if (channels != 1 && channels != 2) {
        return fail("unexpected amount of audio channels : %u", channels);
    }
    // The product is also tested in 32 bits, so a rate of 0x80000000 with two channels, which
    // wraps to 0, is refused as well.
    if (rate == 0 || uint32_t(channels * rate) == 0) {
        return fail("audio rate is 0");
    }
    // The width is derived from the byte rate and must then agree with both the block alignment
    // and the bits field. For 176400 bytes per second, stereo at 44100: 176400 / 88200 = 2, times
    // 8 is 16, and an alignment of 4 gives 4 * 8 / 2 = 16. A byte rate too low for one byte per
    // sample comes out as 0.
    bits = unsigned(uint64_t(byte_rate) / (uint64_t(channels) * rate) * 8);
    if (align * 8 / channels != bits) {
        return fail("First instance of bps does not match second instance: %u %u", bits,
                    align * 8 / channels);
    }
    if (bits_field != bits) {
        return fail("First instance of bps does not match real instance: %u %u", bits, bits_field);
    }
    if (bits == 0) {
        return fail("unhandled audio type");
    }
    pos += 8 + fmt_size;
    for (int i = 0; i < 3 && (is(pos, "fact") || is(pos, "PEAK") || is(pos, "LIST")); ++i) {
        if (!fits(pos, 8)) {
            return fail_silent();
        }
        pos += 8 + size_t(le32(pos + 4));
    }
    if (!is(pos, "data")) {
        if (!fits(pos, 4)) {
            return fail_silent();
        }
        return fail("data chunk not found at expected header position: %X%X%X%X", d[pos], d[pos + 1],
                    d[pos + 2], d[pos + 3]);
    }
    if (!fits(pos, 8)) {
        return fail_silent();
    }
    uint32_t data_size = le32(pos + 4);
    if (data_size != size - pos - 8) {
        return fail("data chunk size does not match remaining file size: %u %u", data_size,
                    unsigned(size - pos - 8));
    }
    return convert(d + pos + 8, data_size, open_channels, out);
}

// Decodes the 80-bit extended float used for AIFF rates: sign and 15-bit exponent, then a 64-bit
// mantissa with an explicit leading one. The halves are scaled apart; 16414 is the bias 16383 plus
// 31, which places the top half. For 44100 the exponent is 0x400E and hi is 0xAC440000, so hi *
// 2^-16 = 44100.
double extended_rate(const uint8_t *p)
{
    int e = ((p[0] & 0x7f) << 8) | p[1];
    uint32_t hi = (uint32_t(p[2]) << 24) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 8) | p[5];
    uint32_t lo = (uint32_t(p[6]) << 24) | (uint32_t(p[7]) << 16) | (uint32_t(p[8]) << 8) | p[9];
    if (e == 0 && hi == 0 && lo == 0) {
        return 0.0;
    }
    if (e == 32767) {
        return INFINITY;
    }
    double v = std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
    return (p[0] & 0x80) ? -v : v;
}

// Walks the chunks until SSND, which ends the parse by converting. COMM must therefore come first,
// and chunks after SSND are not looked at.
bool parser::aiff(file_sampler_audio &out, int open_channels, bool aifc)
{
    // The 64-bit sum keeps a size field near 0xFFFFFFFF from wrapping round to a small number.
    if (!fits(0, 12) || be32(4) + uint64_t(8) != size) {
        if (!fits(0, 8)) {
            return fail_silent();
        }
        return fail(aifc ? "AIFC size is wrong : %X %X" : "AIFF size is wrong : %X %X", be32(4),
                    unsigned(size - 8));
    }
    const char *small = aifc ? "Aifc file too small" : "Aiff file too small";
    bool have_comm = false;
    size_t pos = 12;
    while (fits(pos, 8)) {
        uint32_t len = be32(pos + 4);
        if (is(pos, "COMM")) {
            if (!aifc && len != 18) {
                return fail("COMM chunk size not 18: %d", int(len));
            }
            // AIFC needs four bytes more than AIFF, for the compression type at offset 26.
            if (!fits(pos, aifc ? 30 : 26)) {
                return fail("%s", small);
            }
            channels = be16(pos + 8);
            if (channels != 1 && channels != 2) {
                return fail("COMM channels not 1 or 2 : %u", channels);
            }
            bits = be16(pos + 14);
            bool bits_ok = bits == 8 || bits == 16 || bits == 24 || bits == 32 || (aifc && bits == 64);
            if (!bits_ok) {
                return fail(aifc ? "COMM bits not 8, 16, 24, 32 or 64 : %u"
                                 : "COMM bits not 8, 16, 24 or 32 : %u",
                            bits);
            }
            double r = extended_rate(d + pos + 16);
            // Refuses zero, negative, fractional rates below 1 and infinity before the cast.
            // Written as a negation, the first test would stop a NaN too. The cast drops the
            // fraction: 22254.5 becomes 22254.
            if (!(r >= 1.0) || r > 2147483647.0) {
                return fail("COMM audio rate is 0");
            }
            rate = uint64_t(r);
            if (aifc) {
                if (is(pos + 26, "FL32") || is(pos + 26, "FL64") || is(pos + 26, "fl32")
                    || is(pos + 26, "fl64")) {
                    conv = CONV_FLOAT_BE;
                } else if (is(pos + 26, "alaw")) {
                    conv = CONV_ALAW;
                } else if (is(pos + 26, "ulaw")) {
                    conv = CONV_ULAW;
                } else if (is(pos + 26, "raw ")) {
                    // Shares the little-endian path, where 8-bit samples are taken as unsigned;
                    // NONE takes the big-endian signed one.
                    conv = CONV_PCM_LE;
                } else if (is(pos + 26, "NONE")) {
                    conv = CONV_PCM_BE;
                } else {
                    return fail("Unknown aifc audio type");
                }
                if (!fits(pos + 8, len)) {
                    return fail("%s", small);
                }
                pos += 8 + size_t(len);
            } else {
                conv = CONV_PCM_BE;
                pos += 26;
            }
            have_comm = true;
        } else if (is(pos, "SSND")) {
            // The chunk length includes two 4-byte parameters ahead of the samples. Less than 8
            // would make len - 8 wrap to a huge count.
            if (!fits(pos + 8, len) || len < 8) {
                return fail("SSND chunk bigger than remaining size : %X %X", len,
                            unsigned(size - pos - 8));
            }
            if (be32(pos + 8) != 0 || be32(pos + 12) != 0) {
                return fail("SSND secondary parameters not 0");
            }
            if (!have_comm) {
                return fail("unhandled audio type");
            }
            if (conv == CONV_FLOAT_BE && bits != 32 && bits != 64) {
                return fail("Unhandled float format : %u", bits);
            }
            return convert(d + pos + 16, len - 8, open_channels, out);
        } else {
            // Chunks are padded to an even length, so a length of 5 skips 6 bytes. Without this
            // the walk would read the next header one byte early.
            size_t skip = size_t(len) + (len & 1);
            if (!fits(pos + 8, skip)) {
                return fail("%s", small);
            }
            pos += 8 + skip;
        }
    }
    return fail("%s", small);
}

bool parser::iff(file_sampler_audio &out, int open_channels)
{
    // FORM header, 8SVX and the whole VHDR chunk take 40 bytes, so the fixed offsets up to 35 can
    // be read after this one test.
    if (!fits(0, 40)) {
        return fail("Iff file too small");
    }
    if (be32(4) + uint64_t(8) != size) {
        return fail("Reported iff total size mismatch : %X, %X", be32(4), unsigned(size - 8));
    }
    if (be32(16) != 20) {
        return fail("Reported iff header size is not 20");
    }
    if (be32(20) == 0) {
        return fail("Reported iff amount of samples is 0");
    }
    if (be32(24) != 0 || be32(28) != 0) {
        return fail_silent();
    }
    rate = be16(32);
    if (rate == 0) {
        return fail("Reported iff bitrate  is 0");
    }
    // Only one octave of uncompressed data is accepted.
    if (d[34] != 1 || d[35] != 0) {
        return fail_silent();
    }
    channels = 1;
    bits = 8;
    conv = CONV_8SVX;
    size_t pos = 40;
    while (fits(pos, 8)) {
        uint32_t len = be32(pos + 4);
        if (is(pos, "CHAN")) {
            if (len != 4) {
                return fail("Reported iff chan chunk size is not 4");
            }
            if (!fits(pos + 8, 4)) {
                return fail("Iff file too small");
            }
            // Either byte order of the value 6 selects two channels. The chunk has to precede
            // BODY, which converts as soon as it is found.
            if (be32(pos + 8) == 6 || le32(pos + 8) == 6) {
                channels = 2;
            }
        } else if (is(pos, "BODY")) {
            if (len == 0) {
                return fail("Reported iff body chunk size is 0");
            }
            if (!fits(pos + 8, len)) {
                return fail("Iff file too small");
            }
            return convert(d + pos + 8, len, open_channels, out);
        }
        if (!fits(pos + 8, len)) {
            return fail("Iff file too small");
        }
        pos += 8 + size_t(len);
    }
    return fail("Iff file too small");
}

// Sets bits and conv together for a VOC codec number. An unknown number changes neither. Block 9
// carries its own width and overwrites bits afterwards.
bool parser::voc_codec(unsigned codec)
{
    switch (codec) {
    case 0: bits = 8, conv = CONV_PCM_LE; return true;
    case 4: bits = 16, conv = CONV_PCM_LE; return true;
    case 6: bits = 16, conv = CONV_ALAW; return true;
    case 7: bits = 16, conv = CONV_ULAW; return true;
    default: return false;
    }
}

// Appends the sample bytes of successive blocks to voc_data and converts them in one go, so the
// format in force at the end applies to all of them. The header bytes are read without a test here
// because file_sampler_parse demands more than 25 bytes.
bool parser::voc(file_sampler_audio &out, int open_channels)
{
    if (d[19] != 0x1a) {
        return fail("Voc file $1A signature not found");
    }
    if (le16(20) != 0x1a) {
        return fail("Incorrect voc file header length : %X", le16(20));
    }
    // The checksum is 0x1233 minus the version, in 16 bits: version 0x010A needs 0x1129.
    if (le16(24) != ((0x1233 - le16(22)) & 0xffff)) {
        return fail("VOC file header checksum incorrect: %4X %4X", le16(24), le16(22));
    }
    size_t pos = 26;
    bool have_sound = false;
    bool have_info = false;
    while (fits(pos, 1)) {
        unsigned type = d[pos];
        if (type == 0) {
            break;
        }
        if (type > 9) {
            return fail("Unknown VOC block type : %2X", type);
        }
        if (!fits(pos, 4)) {
            return fail("Voc file too small");
        }
        size_t len = le24(pos + 1);
        // Bytes left after the block's 4-byte header. Each case has already failed or confirmed
        // its own minimum size before relying on it.
        size_t rest = size - pos - 4;
        bool last = false;  // the block runs to the end of the file
        switch (type) {
        case 1:
            if (!fits(pos, 6)) {
                return fail("Voc file size too small");
            }
            // A length within one byte of the remainder counts as reaching the end and is set to
            // rest - 1, leaving out the final byte. With rest 101, a length of 100 stays and the
            // walk goes on to that byte, while 101 or 102 becomes 100 and ends the walk.
            if (len + 1 >= rest && len <= rest + 1) {
                last = len >= rest;
                len = rest - 1;
            }
            if (pos + len + 1 > size || !fits(pos + 4, len) || len < 2) {
                return fail("Reported voc file size too big: %X %X", unsigned(pos + len + 1),
                            unsigned(size));
            }
            if (have_sound) {
                return fail_silent();
            }
            // A rate already set by a block 8 wins, and this block's own rate and codec bytes are
            // then ignored.
            if (rate == 0) {
                if (!voc_codec(d[pos + 5])) {
                    return fail("Unhandled voc file codec: %X", d[pos + 5]);
                }
                // The byte is at most 255, so the divisor is 1 to 256 and never 0. A value of 165
                // gives 1000000 / 91 = 10989.
                rate = 1000000 / (256 - d[pos + 4]);
                channels = 1;
            }
            // len counts the rate and codec bytes, which is why it must be at least 2 and the
            // samples start at pos + 6.
            voc_data.insert(voc_data.end(), d + pos + 6, d + pos + 4 + len);
            have_sound = have_info = true;
            break;
        case 2:
            if (!fits(pos, 6)) {
                return fail("Voc file too small");
            }
            if (pos + len + 1 > size || !fits(pos + 4, len)) {
                return fail("Reported voc sound 2 block size too big: %X %X", unsigned(pos + len + 1),
                            unsigned(size));
            }
            // A continuation has no format of its own, so it needs an earlier sound block.
            if (!have_sound) {
                return fail_silent();
            }
            voc_data.insert(voc_data.end(), d + pos + 4, d + pos + 4 + len);
            break;
        case 3: {
            if (!fits(pos, 7)) {
                return fail("Voc file too small");
            }
            if (len != 3) {
                return fail("Voc silence block size mismatch: %X", unsigned(len));
            }
            if (!have_info) {
                return fail("Found voc silence block before any information headers");
            }
            // Counts samples, so it is scaled to bytes before being appended: 100 samples of
            // 16-bit stereo PCM become 400 bytes. Unsigned 8-bit PCM rests at 128, wider signed
            // PCM at 0.
            size_t n = le16(pos + 4);
            if (conv == CONV_PCM_LE) {
                n *= bits / 8;
            }
            n *= channels;
            voc_data.insert(voc_data.end(), n, uint8_t(bits == 8 ? 128 : 0));
            break;
        }
        case 4:
        case 6:
            // Markers and repeat starts are checked for length and passed over, so a repeated
            // section is played once.
            if (!fits(pos, 6)) {
                return fail("Voc file too small");
            }
            if (len != 2) {
                return fail("Unexpected voc block size: %X", unsigned(len));
            }
            break;
        case 5:
            if (!fits(pos + 4, len)) {
                return fail("Reported voc text block size too big");
            }
            break;
        case 7:
            if (len != 0) {
                return fail("Unexpected voc block size: %X", unsigned(len));
            }
            break;
        case 8: {
            if (!fits(pos, 8)) {
                return fail("Voc file too small");
            }
            if (len != 4) {
                return fail("Reported voc extra info block size is not 4");
            }
            if (!voc_codec(d[pos + 6])) {
                return fail("Reported voc extra info block codec is unknown");
            }
            channels = unsigned(d[pos + 7]) + 1;
            if (channels > 2) {
                return fail("Reported voc channels not 1 or 2");
            }
            // The divisor cannot be 0, as the field is at most 65535 and channels at least 1. A
            // field of 55536 gives 256000000 / 10000 = 25600 for mono and 12800 for stereo.
            rate = 256000000u / (channels * (65536u - le16(pos + 4)));
            have_info = true;
            break;
        }
        default: {  // 9
            if (!fits(pos, 16)) {
                return fail("Voc file too small");
            }
            if (len + 1 >= rest && len <= rest + 1) {
                last = len >= rest;
                len = rest - 1;
            }
            // 12 bytes of format fields precede the samples; a smaller length would put the end of
            // the insert range before its start.
            if (pos + len + 1 > size || !fits(pos + 4, len) || len < 12) {
                return fail("Reported voc block 9 size too big: %X %X", unsigned(pos + len + 1),
                            unsigned(size));
            }
            rate = le32(pos + 4);
            if (rate == 0) {
                return fail("Reported voc sound block audio rate is 0");
            }
            unsigned b = d[pos + 8];
            if (b != 8 && b != 16 && b != 24 && b != 32) {
                return fail("Reported voc bits per sample is not 8, 16, 24 or 32");
            }
            channels = d[pos + 9];
            if (channels != 1 && channels != 2) {
                return fail("Reported voc channels not 1 or 2");
            }
            if (!voc_codec(le16(pos + 10))) {
                return fail("Unknown voc sound block codec");
            }
            // Must follow voc_codec, which has just stored its default width in bits.
            bits = b;
            voc_data.insert(voc_data.end(), d + pos + 16, d + pos + 4 + len);
            have_sound = have_info = true;
            break;
        }
        }
        if (last) {
            break;
        }
        pos += 4 + len;
    }
    // Catches a file that ended without any block naming a codec, where conv is still CONV_NONE.
    if (conv != CONV_PCM_LE && conv != CONV_ALAW && conv != CONV_ULAW) {
        return fail("unhandled audio type");
    }
    return convert(voc_data.data(), voc_data.size(), open_channels, out);
}

}  // namespace

// The leading bytes choose the reader and the file name plays no part. The size is tested before
// each comparison, so an empty buffer is never read.
bool file_sampler_parse(const uint8_t *data, size_t size, int open_channels,
                        file_sampler_audio &out, std::string &error)
{
    parser p(data, size, error);
    error.clear();
    auto starts = [&](const char *id, size_t n) { return size >= n && std::memcmp(data, id, n) == 0; };
    if (starts("RIFF", 4)) {
        return p.wav(out, open_channels);
    }
    if (size > 25 && starts("Creative Voice File", 19)) {
        return p.voc(out, open_channels);
    }
    if (starts("FORM", 4) && size >= 12) {
        if (p.is(8, "8SVX") && p.is(12, "VHDR")) {
            return p.iff(out, open_channels);
        }
        if (p.is(8, "AIFF")) {
            return p.aiff(out, open_channels, false);
        }
        if (p.is(8, "AIFC")) {
            return p.aiff(out, open_channels, true);
        }
    }
    return p.fail("filetype was not handled.");
}
