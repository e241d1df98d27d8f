// The file-writing sound devices: "dump" (register writes as text), "fs"
// (raw samples), "wav", "aiff", "iff" (8SVX) and "voc". Each write that the
// file does not take whole answers 1, so a full disk stops the recording.
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "sound/sound.h"

namespace {

// Counts in bytes, so a short write is told from a whole one; a null file counts as a failure.
bool put(FILE *f, const void *data, size_t n)
{
    return f && std::fwrite(data, 1, n, f) == n;
}

// Stores the low 16 bits and drops the rest, which lets le32 pass its value unmasked.
void le16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void le32(uint8_t *p, uint32_t v)
{
    le16(p, v);
    le16(p + 2, v >> 16);
}

void be16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The high half goes first; be16 cuts the second call down to the low half.
void be32(uint8_t *p, uint32_t v)
{
    be16(p, v >> 16);
    be16(p + 2, v);
}

// Overwrites bytes inside the file and leaves the position right behind them. Whoever wants to
// append afterwards has to seek back to the end, as voc_patch_length does.
bool patch(FILE *f, long pos, const uint8_t *data, size_t n)
{
    return std::fseek(f, pos, SEEK_SET) == 0 && put(f, data, n);
}

// The pointer is cleared even when the close fails, since the stream is gone either way. The
// result matters because fclose writes out buffered data and may only then meet a full disk.
bool close_file(FILE *&f)
{
    bool ok = f && std::fclose(f) == 0;
    f = nullptr;
    return ok;
}

// An existing file of that name is emptied.
FILE *open_file(const char *param, const char *fallback)
{
    return std::fopen(param ? param : fallback, "w");
}

// --- dump ------------------------------------------------------------------

FILE *dump_fd = nullptr;

// Register writes have no channels, so the core is told one channel. A failed open answers -1
// here.
int dump_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)speed, (void)fragsize, (void)fragnr;
    *channels = 1;
    dump_fd = open_file(param, "okrasnd.sid");
    return dump_fd ? 0 : -1;
}

// Samples are accepted and dropped; this device's text comes from dump_dump.
int dump_write(int16_t *pbuf, size_t nr)
{
    (void)pbuf, (void)nr;
    return 0;
}

// The cycles since the previous write in full: a pause of 2^31 cycles and
// more (36 minutes of the 64's time) is no negative number.
int dump_dump(uint16_t addr, uint8_t byte, uint64_t clks)
{
    return std::fprintf(dump_fd, "%llu %d %d\n", (unsigned long long)clks, int(addr), int(byte)) < 0 ? 1 : 0;
}

void dump_close(void)
{
    close_file(dump_fd);
}

const sound_device_t dump_device = {"dump", dump_init, dump_write, dump_dump, nullptr, nullptr,
                                    dump_close, nullptr, nullptr, 0, 1, false};

// --- fs (raw) --------------------------------------------------------------

FILE *fs_fd = nullptr;

// Forces mono. The file has no header, so rate and format have to be known to whoever reads it.
int fs_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)speed, (void)fragsize, (void)fragnr;
    *channels = 1;
    fs_fd = open_file(param, "okrasnd.raw");
    return fs_fd ? 0 : 1;
}

// The samples go out as they lie in memory, in the byte order of the host.
int fs_write(int16_t *pbuf, size_t nr)
{
    return put(fs_fd, pbuf, nr * sizeof(int16_t)) ? 0 : 1;
}

void fs_close(void)
{
    close_file(fs_fd);
}

const sound_device_t fs_device = {"fs", fs_init, fs_write, nullptr, nullptr, nullptr, fs_close,
                                  nullptr, nullptr, 0, 1, false};

// Little- and big-endian sample writers shared by the formats.
std::vector<uint8_t> bytes;

// Converts byte by byte, so the file comes out alike on hosts of either byte order: -2 is 0xfffe
// and becomes fe ff. The shared buffer keeps its capacity between calls, which spares an
// allocation per write.
bool write_le(FILE *f, const int16_t *p, size_t n)
{
    bytes.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        le16(&bytes[i * 2], uint16_t(p[i]));
    }
    return put(f, bytes.data(), bytes.size());
}

bool write_be(FILE *f, const int16_t *p, size_t n)
{
    bytes.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        be16(&bytes[i * 2], uint16_t(p[i]));
    }
    return put(f, bytes.data(), bytes.size());
}

// --- wav -------------------------------------------------------------------

FILE *wav_fd = nullptr;
// Samples written since the open, over all channels; the close derives the sizes from it.
uint32_t wav_count = 0;

// Writes the 44-byte header with both size fields 0, as the length is not yet known; wav_close
// fills them in at offsets 4 and 40.
int wav_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)fragsize, (void)fragnr;
    wav_fd = open_file(param, "okrasnd.wav");
    if (!wav_fd) {
        return 1;
    }
    wav_count = 0;
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    // Length of the format chunk, followed by format 1, plain PCM.
    le32(h + 16, 16);
    le16(h + 20, 1);
    le16(h + 22, uint32_t(*channels));
    le32(h + 24, uint32_t(*speed));
    // Bytes per second: 48000 Hz in stereo gives 48000 * 2 * 2 = 192000. The next field is the
    // size of one frame, 4 bytes in that case.
    le32(h + 28, uint32_t(*speed * *channels * 2));
    le16(h + 32, uint32_t(*channels * 2));
    le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    if (!put(wav_fd, h, sizeof h)) {
        close_file(wav_fd);
        return 1;
    }
    return 0;
}

int wav_write(int16_t *pbuf, size_t nr)
{
    if (!write_le(wav_fd, pbuf, nr)) {
        return 1;
    }
    // Counted only after the whole block was written, so the sizes do not cover a failed write.
    wav_count += uint32_t(nr);
    return 0;
}

void wav_close(void)
{
    uint8_t b[4];
    bool ok = true;
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus 2 per sample.
    le32(b, wav_count * 2 + 36);
    ok = ok && patch(wav_fd, 4, b, 4);
    le32(b, wav_count * 2);
    ok = ok && patch(wav_fd, 40, b, 4);
    // The close stands before the && so that the file is closed even when a patch failed.
    ok = close_file(wav_fd) && ok;
    if (!ok) {
        log_debug(LOG_DEFAULT, "ERROR wav_close failed.");
    }
}

const sound_device_t wav_device = {"wav", wav_init, wav_write, nullptr, nullptr, nullptr,
                                   wav_close, nullptr, nullptr, 0, 2, false};

// --- aiff ------------------------------------------------------------------

FILE *aiff_fd = nullptr;
uint32_t aiff_count = 0;
// Kept from the init because the close has to turn samples into frames.
int aiff_channels = 1;

int aiff_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)fragsize, (void)fragnr;
    // Besides limiting the format, this keeps the rate above 0, for which __builtin_clz below
    // would be undefined.
    if (*speed < 8000 || *speed > 48000) {
        return 1;
    }
    aiff_fd = open_file(param, "okrasnd.aiff");
    if (!aiff_fd) {
        return 1;
    }
    aiff_count = 0;
    aiff_channels = *channels;
    uint8_t h[54] = {};
    std::memcpy(h, "FORM", 4);
    std::memcpy(h + 8, "AIFFCOMM", 8);
    be32(h + 16, 18);
    be16(h + 20, uint32_t(*channels));
    be16(h + 26, 16);
    uint32_t rate = uint32_t(*speed);
    // AIFF stores the rate as an 80-bit extended float. top is the highest set bit, the exponent
    // is 0x3fff + top, written as 0x40 and top - 1, and the mantissa is shifted until its top bit
    // is set. For 48000, top is 15, which gives 40 0e bb 80; for 8000, top is 12 and the mantissa
    // 8000 << 3 = 0xfa00.
    int top = 31 - __builtin_clz(rate);
    h[28] = 0x40;
    h[29] = uint8_t(top - 1);
    be16(h + 30, (rate << (15 - top)) & 0xffff);
    std::memcpy(h + 38, "SSND", 4);
    if (!put(aiff_fd, h, sizeof h)) {
        close_file(aiff_fd);
        return 1;
    }
    return 0;
}

int aiff_write(int16_t *pbuf, size_t nr)
{
    if (!write_be(aiff_fd, pbuf, nr)) {
        return 1;
    }
    aiff_count += uint32_t(nr);
    return 0;
}

void aiff_close(void)
{
    uint8_t b[4];
    bool ok = true;
    // The FORM size: the 54 header bytes without the first 8, plus the samples.
    be32(b, aiff_count * 2 + 46);
    ok = ok && patch(aiff_fd, 4, b, 4);
    // This field counts frames, not samples: 96000 stereo samples are 48000 frames.
    be32(b, aiff_count / uint32_t(aiff_channels));
    ok = ok && patch(aiff_fd, 22, b, 4);
    // The sound chunk's size includes its 8 bytes of offset and block size, which stay 0 from the
    // init.
    be32(b, aiff_count * 2 + 8);
    ok = ok && patch(aiff_fd, 42, b, 4);
    ok = close_file(aiff_fd) && ok;
    if (!ok) {
        log_debug(LOG_DEFAULT, "ERROR aiff_close failed.");
    }
}

const sound_device_t aiff_device = {"aiff", aiff_init, aiff_write, nullptr, nullptr, nullptr,
                                    aiff_close, nullptr, nullptr, 0, 2, false};

// --- iff (8SVX) ------------------------------------------------------------

FILE *iff_fd = nullptr;
uint32_t iff_count = 0;
int iff_channels = 1;

// Builds the header in one of two lengths: mono places the BODY chunk at offset 40, stereo puts a
// 12-byte CHAN chunk before it. iff_close relies on the same offsets.
int iff_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)fragsize, (void)fragnr;
    iff_fd = open_file(param, "okrasnd.iff");
    if (!iff_fd) {
        return 1;
    }
    iff_count = 0;
    iff_channels = *channels;
    uint8_t h[60] = {};
    std::memcpy(h, "FORM", 4);
    std::memcpy(h + 8, "8SVXVHDR", 8);
    be32(h + 16, 20);
    be16(h + 32, uint32_t(*speed) & 0xffff);
    h[34] = 1;
    // Full volume, 1.0 as a 16.16 fixed-point number.
    be32(h + 36, 0x00010000);
    size_t len = 48;
    if (*channels == 2) {
        std::memcpy(h + 40, "CHAN", 4);
        be32(h + 44, 4);
        be32(h + 48, 6);
        std::memcpy(h + 52, "BODY", 4);
        len = 60;
    } else {
        std::memcpy(h + 40, "BODY", 4);
    }
    if (!put(iff_fd, h, len)) {
        close_file(iff_fd);
        return 1;
    }
    return 0;
}

int iff_write(int16_t *pbuf, size_t nr)
{
    bytes.resize(nr);
    for (size_t i = 0; i < nr; ++i) {
        // 8SVX holds signed 8-bit samples, so just the high byte is kept: 0x1234 becomes 0x12 and
        // -1 becomes 0xff.
        bytes[i] = uint8_t(uint16_t(pbuf[i]) >> 8);
    }
    if (!put(iff_fd, bytes.data(), nr)) {
        return 1;
    }
    iff_count += uint32_t(nr);
    return 0;
}

void iff_close(void)
{
    uint8_t b[4];
    bool ok = true;
    bool stereo = iff_channels == 2;
    // Header length without the first 8 bytes: 60 - 8 = 52 for stereo, 48 - 8 = 40 for mono. A
    // sample takes one byte here, so the count is not doubled.
    be32(b, iff_count + (stereo ? 52 : 40));
    ok = ok && patch(iff_fd, 4, b, 4);
    // The voice header wants the samples of one channel, the BODY size below the bytes of both.
    be32(b, stereo ? iff_count / 2 : iff_count);
    ok = ok && patch(iff_fd, 20, b, 4);
    be32(b, iff_count);
    ok = ok && patch(iff_fd, stereo ? 56 : 44, b, 4);
    ok = close_file(iff_fd) && ok;
    if (!ok) {
        log_debug(LOG_DEFAULT, "ERROR iff_close failed.");
    }
}

const sound_device_t iff_device = {"iff", iff_init, iff_write, nullptr, nullptr, nullptr,
                                   iff_close, nullptr, nullptr, 0, 2, false};

// --- voc -------------------------------------------------------------------

FILE *voc_fd = nullptr;
// Samples in the current block only, not in the whole file.
uint32_t voc_block_values = 0;
// File offset of the current block's type byte; its 3-byte length follows directly.
long voc_block_pos = 26;
bool voc_first_block = true;

// Fills in the current block's length, then returns to the end so that writing can go on. The
// first block's length also covers its 12 bytes of format fields: 1000 samples give 2012 there and
// 2000 in a later block.
bool voc_patch_length(void)
{
    uint32_t len = voc_block_values * 2 + (voc_first_block ? 12 : 0);
    uint8_t b[3] = {uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16)};
    return patch(voc_fd, voc_block_pos + 1, b, 3) && std::fseek(voc_fd, 0, SEEK_END) == 0;
}

int voc_init(const char *param, int *speed, int *fragsize, int *fragnr, int *channels)
{
    (void)fragsize, (void)fragnr;
    voc_fd = open_file(param, "okrasnd.voc");
    if (!voc_fd) {
        return 1;
    }
    uint8_t h[42] = {};
    std::memcpy(h, "Creative Voice File", 19);
    h[19] = 0x1a;
    le16(h + 20, 0x001a);
    le16(h + 22, 0x0114);
    // The header's check value: the complement of the version plus 0x1234, in 16 bits. 0xfeeb +
    // 0x1234 = 0x1111f, which leaves 0x111f.
    le16(h + 24, 0x111f);
    // Block type 9 carries rate, bits and channels before its samples; the length behind it stays
    // 0 until the patch.
    h[26] = 9;
    le32(h + 30, uint32_t(*speed));
    h[34] = 16;
    h[35] = uint8_t(*channels);
    le16(h + 36, 0x0004);
    voc_block_pos = 26;
    voc_block_values = 0;
    voc_first_block = true;
    if (!put(voc_fd, h, sizeof h)) {
        close_file(voc_fd);
        return 1;
    }
    return 0;
}

int voc_write(int16_t *pbuf, size_t nr)
{
    // A block length has only 24 bits. Fewer than 7323648 samples are fewer than 14647296 bytes,
    // below the limit of 16777216, so a new block is begun before the count gets there.
    if (voc_block_values + 2 * nr >= 7323648) {
        if (!voc_patch_length()) {
            return 1;
        }
        // Valid as the new block's start only because voc_patch_length has just moved to the end.
        voc_block_pos = std::ftell(voc_fd);
        // Type 2 continues the sound data with the format of the block before, hence no format
        // fields.
        uint8_t h[4] = {2, 0, 0, 0};
        if (!put(voc_fd, h, 4)) {
            return 1;
        }
        // Cleared only now, as the patch above still needed to know which kind of block it was
        // finishing.
        voc_first_block = false;
        voc_block_values = 0;
    }
    if (!write_le(voc_fd, pbuf, nr)) {
        return 1;
    }
    voc_block_values += uint32_t(nr);
    return 0;
}

void voc_close(void)
{
    // The last block is still open at this point and gets its length here.
    bool ok = voc_patch_length();
    ok = close_file(voc_fd) && ok;
    if (!ok) {
        log_debug(LOG_DEFAULT, "ERROR voc_close failed.");
    }
}

const sound_device_t voc_device = {"voc", voc_init, voc_write, nullptr, nullptr, nullptr,
                                   voc_close, nullptr, nullptr, 0, 2, false};

// --- dummy -----------------------------------------------------------------

int dummy_write(int16_t *pbuf, size_t nr)
{
    (void)pbuf, (void)nr;
    return 0;
}

// Needs no init or close as it holds no state; it takes any samples and drops them.
const sound_device_t dummy_device = {"dummy", nullptr, dummy_write, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 0, 2, false};

}  // namespace

// Like the registrations after it, hands over a pointer to a static table, which stays valid as
// long as the program runs.
int sound_init_dummy_device(void)
{
    return sound_register_device(&dummy_device);
}

int sound_init_dump_device(void)
{
    return sound_register_device(&dump_device);
}

int sound_init_fs_device(void)
{
    return sound_register_device(&fs_device);
}

int sound_init_wav_device(void)
{
    return sound_register_device(&wav_device);
}

int sound_init_voc_device(void)
{
    return sound_register_device(&voc_device);
}

int sound_init_iff_device(void)
{
    return sound_register_device(&iff_device);
}

int sound_init_aiff_device(void)
{
    return sound_register_device(&aiff_device);
}
