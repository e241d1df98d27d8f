// TAP images: opening, creating and closing, and the decoder of the ROM
// loader's and turbotape's blocks on top of the pulse stream.
#include "storage/tape/tap.h"

#include <cstring>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "framework/files/zfile.h"

namespace {

// Turns a stream of recorded pulse lengths back into files. A Reader walks the stream from the
// tape's file position and writes its place back there when destroyed; byte decoders sit on it,
// block readers on those, and the search for headers on top. Seeking skips the blocks of the
// current file and keeps the offset of the next header's pilot, while the contents are decoded in
// one go at the first read and then handed out from memory. The pulse ranges are shared by all
// open tapes, and tap_init can replace them.
log_t tap_log = LOG_ERR;

// Pulse classes in units of 8 cycles.
int short_min = 36, short_max = 54, middle_min = 55, middle_max = 73, long_min = 74,
    long_max = 100;
// Turbotape bits.
constexpr int TT_ZERO_MIN = 10, TT_ZERO_MAX = 34, TT_ONE_MIN = 35, TT_ONE_MAX = 54;

constexpr int MIN_PILOT_SHORT = 32;
constexpr int MIN_HEADER_PILOT_SHORT = 1000;
// Counted in pulses, one per bit: 1600 bits are 200 repeats of the pilot byte.
constexpr int MIN_TT_PILOT_BITS = 1600;
constexpr int MAX_BAD_BYTES = 30;
constexpr int MAX_SKIP_ATTEMPTS = 51;
constexpr size_t CBM_HEADER_MAX = 255;
constexpr size_t TT_HEADER_LEN = 193;

enum Pulse { P_SHORT, P_MIDDLE, P_LONG, P_OTHER };

// A cursor over the pulse data, read in chunks of 256 bytes.
struct Reader {
    tap_t *tap;
    long pos;  // file offset of the next pulse
    long end;
    uint8_t chunk[256];
    // -1 marks the chunk as empty, so the first access loads it.
    long chunk_base = -1;
    long chunk_len = 0;

    // Takes over the file position, moved up to the first pulse when it still lies inside the
    // header.
    explicit Reader(tap_t *t) : tap(t), pos(ftell(t->fd)), end(t->offset + t->size)
    {
        if (pos < t->offset) {
            pos = t->offset;
        }
    }
    // Hands the place back to the file, so the next Reader on this tape carries on from here.
    ~Reader() { fseek(tap->fd, pos, SEEK_SET); }

    // Gives the byte at file offset p, or -1 at the end of the data or on a failed read. An offset
    // outside the chunk reloads it from p on, so a jump back before its start costs a new read.
    int byte_at(long p)
    {
        if (p >= end) {
            return -1;
        }
        if (chunk_base < 0 || p < chunk_base || p >= chunk_base + chunk_len) {
            if (fseek(tap->fd, p, SEEK_SET) != 0) {
                return -1;
            }
            chunk_base = p;
            chunk_len = (long)fread(chunk, 1, sizeof chunk, tap->fd);
            if (chunk_len <= 0) {
                chunk_base = -1;
                return -1;
            }
        }
        return chunk[p - chunk_base];
    }

    // One entry of the stream in units of 8 cycles, -1 at the end.
    long entry()
    {
        int b = byte_at(pos);
        if (b < 0) {
            return -1;
        }
        ++pos;
        if (b != 0) {
            return b;
        }
        // A zero byte marks an overflow. Version 0 gives it the fixed value 256; versions 1 and 2
        // follow it with the length in cycles, low byte first: 00 40 1F 00 is 8000 cycles, or 1000
        // units.
        if (tap->version == 0) {
            return 256;
        }
        if (tap->version > 2) {
            return 0;
        }
        int b0 = byte_at(pos), b1 = byte_at(pos + 1), b2 = byte_at(pos + 2);
        if (b0 < 0 || b1 < 0 || b2 < 0) {
            // A long entry cut short ends the stream, and the cursor moves to the end so that
            // later calls report the end too.
            pos = end;
            return -1;
        }
        pos += 3;
        return (b0 | (b1 << 8) | (b2 << 16)) / 8;
    }

    // One pulse (a whole wave), -1 at the end.
    long pulse()
    {
        long a = entry();
        // In version 2 an entry is half a wave, so two of them are added: 24 and 24 make one pulse
        // of 48, a short one by the default ranges.
        if (a < 0 || tap->version != 2) {
            return a;
        }
        long b = entry();
        return b < 0 ? -1 : a + b;
    }
};

// Both limits of a range belong to it. With the default ranges, 35 is too little for a short pulse
// and 101 too much for a long one, so both are P_OTHER.
Pulse classify(long units)
{
    if (units >= short_min && units <= short_max) {
        return P_SHORT;
    }
    if (units >= middle_min && units <= middle_max) {
        return P_MIDDLE;
    }
    if (units >= long_min && units <= long_max) {
        return P_LONG;
    }
    return P_OTHER;
}

// A ROM-loader byte: long + medium, 8 bit pairs LSB first, a check pair.
int cbm_read_byte(Reader &r)
{
    // Negative results are codes the callers tell apart: -1 for the end of the data or a first
    // pulse that is not long, -2 for a damaged byte, and -3 for long plus short, which
    // cbm_read_copy takes as the end of the block.
    long first = r.pulse();
    if (first < 0 || classify(first) != P_LONG) {
        return -1;
    }
    long second = r.pulse();
    if (second < 0) {
        return -1;
    }
    Pulse p2 = classify(second);
    if (p2 == P_SHORT) {
        return -3;
    }
    if (p2 != P_MIDDLE) {
        return -2;
    }
    int value = 0;
    // Starts at 1 and flips with each 1 bit, so that data and check bit together hold an odd
    // number of ones: $41 has two, so its check bit must be 1.
    int parity = 1;
    bool bad = false;
    for (int bit = 0; bit < 9; ++bit) {
        long a = r.pulse();
        long b = r.pulse();
        if (a < 0 || b < 0) {
            return -1;
        }
        Pulse pa = classify(a), pb = classify(b);
        int v;
        // The order within the pair carries the bit, the short pulse first for 0 and last for 1. A
        // long pulse passes for a middle one.
        if (pa == P_SHORT && (pb == P_MIDDLE || pb == P_LONG)) {
            v = 0;
        } else if ((pa == P_MIDDLE || pa == P_LONG) && pb == P_SHORT) {
            v = 1;
        } else {
            // Reads on after a bad pair, so that the cursor ends behind the whole byte and the
            // next one is still in step.
            bad = true;
            continue;
        }
        if (bit < 8) {
            value |= v << bit;
            parity ^= v;
        } else if (v != parity) {
            bad = true;
        }
    }
    return bad ? -2 : value;
}

// Skips the short pulses of a pilot up to the first byte.
int cbm_skip_pilot(Reader &r)
{
    // Returns 0 with the cursor at the first byte that decodes. It also returns 0 after a middle
    // pulse or the 51st long pulse that starts no good byte; the countdown check in cbm_read_copy
    // then decides. -1 is the end of the data.
    int attempts = 0;
    for (;;) {
        long here = r.pos;
        long p = r.pulse();
        if (p < 0) {
            return -1;
        }
        Pulse c = classify(p);
        if (c == P_SHORT) {
            continue;
        }
        if (c == P_OTHER) {
            // silence or noise between a trailer and the next pilot: no
            // block starts here, the search goes on behind it
            continue;
        }
        if (c != P_LONG) {
            return 0;
        }
        r.pos = here;
        // A long pulse inside the pilot may be a disturbance, so a byte is decoded on trial. On
        // success the cursor goes back, because the caller wants to read that byte itself.
        int b = cbm_read_byte(r);
        if (b >= 0) {
            r.pos = here;
            return 0;
        }
        if (++attempts >= MAX_SKIP_ATTEMPTS) {
            return 0;
        }
        // Steps over this one pulse only, since the real first byte may begin among the pulses the
        // trial used up.
        r.pos = here;
        r.pulse();
    }
}

// Scans for a run of short pulses (mode 0: 32, mode -1: 1000) or, in mode
// -1, a turbotape pilot. 0 or 1 with the cursor at the pilot, -1 at the end.
int find_pilot(Reader &r, int mode)
{
    int need = mode == 0 ? MIN_PILOT_SHORT : MIN_HEADER_PILOT_SHORT;
    int shorts = 0;
    long run_start = r.pos;
    int tt_bits = 0;       // bits matching the turbotape pattern so far
    int tt_zeros = -1;     // zeros since the last 1 bit; -1 before one
    long tt_start = -1;    // start of the byte holding the first 1 bit
    long ring[8] = {0};    // offsets of the last pulses
    unsigned int n = 0;
    for (;;) {
        long here = r.pos;
        // n is already past this pulse, whose offset is now at (n - 1) & 7. The pulse six earlier
        // is at (n - 7) & 7, still among the eight kept.
        ring[n++ & 7] = here;
        long p = r.pulse();
        if (p < 0) {
            return -1;
        }
        if (classify(p) == P_SHORT) {
            if (shorts++ == 0) {
                run_start = here;
            }
            if (shorts >= need) {
                // Goes back to the first pulse of the run, so the caller sees the whole pilot.
                r.pos = run_start;
                return 0;
            }
        } else {
            shorts = 0;
        }
        // Both searches share one pass. With the default ranges the ROM loader's short pulses also
        // count as turbotape ones, but with no zeros between them they keep tt_bits at 0.
        if (mode != -1) {
            continue;
        }
        int bit = p >= TT_ZERO_MIN && p <= TT_ZERO_MAX ? 0 : p >= TT_ONE_MIN && p <= TT_ONE_MAX ? 1 : -1;
        if (bit == 1) {
            // The pilot byte 2 is 00000010 with the MSB first, so seven zeros lie between two
            // ones. Each 1 at that distance adds eight matching bits; at another distance the
            // count starts anew from this 1.
            if (tt_zeros == 7) {
                tt_bits += 8;
            } else {
                tt_bits = 0;
                // the 1 is bit 1 of a byte 2: that byte began six pulses ago
                tt_start = n >= 7 ? ring[(n - 7) & 7] : -1;
            }
            tt_zeros = 0;
        } else if (bit == 0 && tt_zeros >= 0 && tt_zeros < 7) {
            ++tt_zeros;
        } else {
            // An eighth zero in a row, or a pulse in neither bit range, breaks the pattern, and
            // the search waits for a new first 1.
            tt_bits = 0;
            tt_zeros = -1;
        }
        if (tt_bits >= MIN_TT_PILOT_BITS && tt_start >= 0) {
            r.pos = tt_start;
            return 1;
        }
    }
}

// A turbotape byte: eight pulses, MSB first.
int tt_read_byte(Reader &r)
{
    // Returns -1 at the end of the data and -2 for a pulse in neither range, with the cursor
    // behind that pulse.
    int value = 0;
    for (int i = 0; i < 8; ++i) {
        long p = r.pulse();
        if (p < 0) {
            return -1;
        }
        if (p >= TT_ZERO_MIN && p <= TT_ZERO_MAX) {
            value <<= 1;
        } else if (p >= TT_ONE_MIN && p <= TT_ONE_MAX) {
            value = (value << 1) | 1;
        } else {
            return -2;
        }
    }
    return value;
}

// A turbotape block: pilot bytes 2, sync 9..1, the kind byte, then `len`
// bytes (and a checksum for data). The length, or negative.
int tt_read_block(Reader &r, int kind, uint8_t *buf, size_t len)
{
    int b;
    long start;
    do {
        // The end of the pilot shows only once a byte other than 2 has been read, so its start is
        // kept and the countdown begins there again.
        start = r.pos;
        b = tt_read_byte(r);
    } while (b == 2);
    if (b < 0) {
        return b == -1 ? -1 : -6;
    }
    r.pos = start;
    for (int sync = 9; sync >= 1; --sync) {
        if (tt_read_byte(r) != sync) {
            return -2;
        }
    }
    b = tt_read_byte(r);
    // Data blocks carry kind 0, header blocks 1 or 2. The wrong kind fails before buf is touched.
    if ((kind == 0 && b != 0) || (kind == 1 && b != 1 && b != 2)) {
        return -3;
    }
    int check = 0;
    for (size_t i = 0; i < len; ++i) {
        b = tt_read_byte(r);
        if (b < 0) {
            return -4;
        }
        // A null buf decodes the block just to move the cursor past it.
        if (buf != nullptr) {
            buf[i] = (uint8_t)b;
        }
        check ^= b;
    }
    // A data block ends with the XOR of its bytes: $01 $02 $04 needs $07. Header blocks are
    // accepted without one.
    if (kind == 0) {
        b = tt_read_byte(r);
        if (b < 0 || (check ^ b) != 0) {
            return -5;
        }
    }
    return (int)len;
}

// One copy of a ROM-loader block: 0, or the copy's failure code. `bad`
// collects the positions of bad bytes in the first copy.
int cbm_read_copy(Reader &r, int copy, uint8_t *buf, size_t maxlen, size_t *len,
                  std::vector<size_t> &bad, const uint8_t *good_first, size_t first_len)
{
    if (cbm_skip_pilot(r) < 0) {
        return -1;
    }
    // The countdown tells the copies apart: $89 to $81 opens the first, $09 to $01 the repeat.
    // Asking for the wrong copy thus fails with -5.
    for (int i = 9; i >= 1; --i) {
        int b = cbm_read_byte(r);
        if (b < 0 || b != (i | (copy == 0 ? 0x80 : 0))) {
            return b == -1 ? -1 : -5;
        }
    }
    size_t pos = 0;
    for (;;) {
        // The end mark is the only way out that succeeds. The block's checksum is stored like any
        // other byte, so the length includes it.
        int b = cbm_read_byte(r);
        if (b == -3) {
            break;
        }
        if (b == -1) {
            return -1;
        }
        // Checked after the read, so a block that fills the buffer exactly still gets to its end
        // mark.
        if (pos >= maxlen) {
            return -4;
        }
        if (b >= 0) {
            buf[pos] = (uint8_t)b;
        } else if (copy == 0) {
            // Up to 30 bad bytes are noted for repair from the repeat; the 31st gives the copy up.
            // Each still takes a position, which keeps the later bytes in place.
            if (bad.size() >= MAX_BAD_BYTES) {
                return -5;
            }
            bad.push_back(pos);
        } else {
            // A byte damaged in the repeat is taken from the first copy, provided that one was
            // read to its end, reaches this position and has it intact. Damaged in both copies,
            // the block fails with -6.
            bool first_good = good_first != nullptr && pos < first_len;
            for (size_t p : bad) {
                first_good = first_good && p != pos;
            }
            if (!first_good) {
                return -6;
            }
            buf[pos] = good_first[pos];
        }
        ++pos;
    }
    *len = pos;
    return 0;
}

// Puts a block together from its two copies; buf and *len include the checksum byte. A first copy
// without bad bytes is enough if its checksum fits. Otherwise the repeat fills in the bad
// positions, or replaces a first copy that could not be read through.
int cbm_read_block(Reader &r, uint8_t *buf, size_t maxlen, size_t *len)
{
    std::vector<size_t> bad;
    size_t first_len = 0;
    std::vector<uint8_t> first(maxlen);
    int rc = cbm_read_copy(r, 0, first.data(), maxlen, &first_len, bad, nullptr, 0);
    if (rc == 0 && bad.empty()) {
        uint8_t check = 0;
        // The last byte must be the XOR of those before it: $12 $34 is followed by $26.
        for (size_t i = 0; i + 1 < first_len; ++i) {
            check ^= first[i];
        }
        if (first_len == 0 || check != first[first_len - 1]) {
            return -7;
        }
        memcpy(buf, first.data(), first_len);
        *len = first_len;
        // step over the repeat; a pilot without one belongs to the next block
        long after = r.pos;
        if (find_pilot(r, 0) == 0) {
            long pilot = r.pos;
            std::vector<uint8_t> scratch(maxlen);
            std::vector<size_t> none;
            size_t n = 0;
            // A block that opens like a first copy fails here at its countdown, and the cursor
            // returns to its pilot so that it is not lost.
            if (cbm_read_copy(r, 1, scratch.data(), maxlen, &n, none, first.data(), first_len) != 0) {
                r.pos = pilot;
            }
        } else {
            r.pos = after;
        }
        return 0;
    }
    bool have_first = rc == 0;
    // Without another pilot there is no repeat: the first copy's error is passed on, or -1 if it
    // only had bad bytes.
    if (find_pilot(r, 0) < 0) {
        return rc != 0 ? rc : -1;
    }
    size_t second_len = 0;
    std::vector<uint8_t> second(maxlen);
    int rc2 = cbm_read_copy(r, 1, second.data(), maxlen, &second_len, bad,
                            have_first ? first.data() : nullptr, have_first ? first_len : 0);
    if (rc2 != 0) {
        return rc2;
    }
    if (have_first) {
        for (size_t p : bad) {
            // A repeat that ends before a bad position cannot supply that byte.
            if (p >= second_len) {
                return -6;
            }
            first[p] = second[p];
        }
        memcpy(buf, first.data(), first_len);
        *len = first_len;
    } else {
        memcpy(buf, second.data(), second_len);
        *len = second_len;
    }
    return 0;
}

// The name is 16 bytes plus the closing zero, so rec->name must hold 17.
void set_name(tape_file_record_t *rec, const uint8_t *src)
{
    memcpy(rec->name, src, 16);
    rec->name[16] = 0;
}

// Finds the next header from the cursor on; 0 with the record filled and
// the cursor at its pilot, -1 when there is none.
int find_header(Reader &r, tape_file_record_t *rec)
{
    for (;;) {
        int kind = find_pilot(r, -1);
        if (kind < 0) {
            return -1;
        }
        long start = r.pos;
        if (kind == 1) {
            uint8_t h[TT_HEADER_LEN];
            if (tt_read_block(r, 1, h, sizeof h) == (int)sizeof h) {
                rec->type = TAPE_FILE_TYPE_BASIC;
                rec->encoding = TAPE_ENCODING_TURBOTAPE;
                rec->start_addr = (uint16_t)(h[0] | (h[1] << 8));
                rec->end_addr = (uint16_t)(h[2] | (h[3] << 8));
                set_name(rec, h + 5);
                // Back to the pilot, because skipping and decoding both read the header block
                // again from there.
                r.pos = start;
                return 0;
            }
            r.pos = start;
            long s;
            do {
                s = r.pos;
            } while (tt_read_byte(r) == 2);
            // This header was unreadable: the search goes on one file byte past the start of the
            // first byte that is not 2, so that it moves forward.
            r.pos = s + 1;
            continue;
        }
        uint8_t h[CBM_HEADER_MAX];
        size_t len = 0;
        // 21 bytes are the least that holds the type, two addresses and the 16-byte name at offset
        // 5. Blocks of other types, such as data met on the way, are passed over.
        if (cbm_read_block(r, h, sizeof h, &len) == 0 && len >= 21
            && (h[0] == 1 || h[0] == 3 || h[0] == 4)) {
            rec->type = h[0];
            rec->encoding = TAPE_ENCODING_CBM;
            rec->start_addr = (uint16_t)(h[1] | (h[2] << 8));
            rec->end_addr = (uint16_t)(h[3] | (h[4] << 8));
            set_name(rec, h + 5);
            r.pos = start;
            return 0;
        }
        // past this pilot's short pulses
        r.pos = start;
        // Without this the next search would stop at the same pilot again.
        for (;;) {
            long p = r.pulse();
            if (p < 0) {
                return -1;
            }
            if (classify(p) != P_SHORT) {
                break;
            }
        }
    }
}

// Peeks at one byte and puts the cursor back, which must stand at a pilot. Turbotape's reads as 2,
// while the ROM loader's short pulses give $FF with the default ranges.
bool is_turbotape(tap_t *tap, Reader &r)
{
    if (tap->system == 2) {
        return false;
    }
    long here = r.pos;
    bool tt = tt_read_byte(r) == 2;
    r.pos = here;
    return tt;
}

// The length of a turbotape file's data block, end - start + 1; -1 when the
// header puts the end before the start.
long tt_data_length(const tape_file_record_t *rec)
{
    // The end address is part of the file here: $0801 to $0900 is 256 bytes. Files of the ROM
    // loader leave it out, as decode_current shows.
    return rec->end_addr < rec->start_addr ? -1 : (long)rec->end_addr - rec->start_addr + 1;
}

// Skips the current file's blocks from its header on.
void skip_current_file(tap_t *tap, Reader &r)
{
    // The cursor must be at the file's header. Failures are not reported, since the next header
    // search simply starts wherever this one stops.
    const tape_file_record_t *rec = tap->current_file_record;
    std::vector<uint8_t> buf(65536 + 1);
    if (is_turbotape(tap, r)) {
        tt_read_block(r, 1, nullptr, TT_HEADER_LEN);
        if (tt_data_length(rec) >= 0) {
            tt_read_block(r, 0, nullptr, (size_t)tt_data_length(rec));
        }
        return;
    }
    size_t len = 0;
    if (cbm_read_block(r, buf.data(), CBM_HEADER_MAX, &len) != 0) {
        return;
    }
    if (rec->type != TAPE_FILE_TYPE_SEQ) {
        // One data block belongs to such a file. If it cannot be read, the cursor returns to just
        // behind the header, so that a header following at once is still found.
        long here = r.pos;
        if (find_pilot(r, 0) != 0 || cbm_read_block(r, buf.data(), buf.size(), &len) != 0) {
            r.pos = here;
        }
        return;
    }
    // A sequential file runs on as long as blocks start with 2. The first one that does not is
    // left for the next search.
    for (;;) {
        long here = r.pos;
        if (find_pilot(r, 0) != 0 || cbm_read_block(r, buf.data(), 256, &len) != 0
            || len == 0 || buf[0] != 2) {
            r.pos = here;
            return;
        }
    }
}

void drop_data(tap_t *tap)
{
    lib_free(tap->current_file_data);
    tap->current_file_data = nullptr;
    tap->current_file_data_pos = 0;
    // The size is cleared too, because without data it serves tap_read as the mark of a failed
    // decoding.
    tap->current_file_size = 0;
}

// Decodes the whole contents of the current file; false when it cannot.
bool decode_current(tap_t *tap)
{
    // current_file_data must be null on entry, since the pointer is overwritten without being
    // freed.
    const tape_file_record_t *rec = tap->current_file_record;
    fseek(tap->fd, tap->current_file_seek_position, SEEK_SET);
    Reader r(tap);
    std::vector<uint8_t> data;
    if (is_turbotape(tap, r)) {
        if (tt_data_length(rec) < 0) {
            return false;
        }
        size_t len = (size_t)tt_data_length(rec);
        data.resize(len);
        // The header is read again without a buffer, just to bring the cursor to the data block.
        if (tt_read_block(r, 1, nullptr, TT_HEADER_LEN) < 0
            || tt_read_block(r, 0, data.data(), len) < 0) {
            return false;
        }
    } else {
        std::vector<uint8_t> buf(65536 + 1);
        size_t len = 0;
        if (cbm_read_block(r, buf.data(), CBM_HEADER_MAX, &len) != 0) {
            return false;
        }
        if (rec->type == TAPE_FILE_TYPE_SEQ) {
            for (;;) {
                long here = r.pos;
                if (find_pilot(r, 0) != 0 || cbm_read_block(r, buf.data(), 256, &len) != 0
                    || len < 192 || buf[0] != 2) {
                    r.pos = here;
                    break;
                }
                // Each block adds exactly 191 bytes, those at 1 to 191; the type byte in front and
                // what follows stay out.
                data.insert(data.end(), buf.begin() + 1, buf.begin() + 192);
            }
        } else {
            if (rec->end_addr < rec->start_addr) {
                return false;
            }
            // The end address lies one past the last byte: $0801 to $1001 is $0800 bytes. The
            // limit of want + 1 leaves room for the checksum.
            size_t want = (size_t)(rec->end_addr - rec->start_addr);
            if (find_pilot(r, 0) != 0 || cbm_read_block(r, buf.data(), want + 1, &len) != 0
                || len < want) {
                return false;
            }
            data.assign(buf.begin(), buf.begin() + (long)want);
        }
    }
    // The extra byte keeps the request above zero for an empty file, as tap_read takes a non-null
    // pointer to mean that decoding is done.
    tap->current_file_data = static_cast<uint8_t *>(lib_malloc(data.size() + 1));
    if (!data.empty()) {
        memcpy(tap->current_file_data, data.data(), data.size());
    }
    tap->current_file_size = data.size();
    tap->current_file_data_pos = 0;
    return true;
}

int clock_of(int system, int video)
{
    static const int table[6][4] = {{985248, 1022730, 1022730, 1023440},
                                    {1108405, 1022727, 0, 0},
                                    {886724, 894886, 0, 0},
                                    {1000000, 1000000, 0, 0},
                                    {985248, 1022730, 0, 0},
                                    {2000000, 2000000, 0, 0}};
    // Rows follow the system byte and columns the video byte, with 0 for a pair that has no clock.
    // Such pairs and values outside the table get the first entry, so system 1 with video 2 runs
    // at 985248.
    if (system < 0 || system > 5 || video < 0 || video > 3 || table[system][video] == 0) {
        return 985248;
    }
    return table[system][video];
}

// The video byte the machine's video standard expects (1 PAL .. 4 PAL-N);
// -1 when it is unknown.
int expected_video(void)
{
    int standard = 0;
    if (resources_query_type("MachineVideoStandard") != RES_INTEGER
        || resources_get_int("MachineVideoStandard", &standard) < 0 || standard < 1 || standard > 4) {
        return -1;
    }
    // The setting counts from 1 and the header byte from 0.
    return standard - 1;
}

}  // namespace

void tap_init(const tap_pulse_ranges_t *ranges)
{
    // The limits arrive in cycles and are kept in units of 8, rounded down: 440 becomes 55. A null
    // pointer leaves the present ranges in force.
    if (ranges != nullptr) {
        short_min = ranges->short_min / 8;
        short_max = ranges->short_max / 8;
        middle_min = ranges->middle_min / 8;
        middle_max = ranges->middle_max / 8;
        long_min = ranges->long_min / 8;
        long_max = ranges->long_max / 8;
    }
    if (tap_log == LOG_ERR) {
        tap_log = log_open("TAP");
    }
}

// read_only carries the wish in and the outcome out: a file that cannot be opened for writing is
// opened for reading and reported as read-only. A null pointer asks for write access.
tap_t *tap_open(const char *name, int *read_only)
{
    FILE *fd = nullptr;
    int ro = read_only != nullptr ? *read_only : 0;
    if (!ro) {
        fd = zfile_fopen(name, "r+");
    }
    if (fd == nullptr) {
        fd = zfile_fopen(name, "r");
        ro = 1;
    }
    if (fd == nullptr) {
        return nullptr;
    }
    uint8_t hdr[TAP_HDR_SIZE];
    if (fread(hdr, 1, sizeof hdr, fd) != sizeof hdr
        || (memcmp(hdr, "C64-TAPE-RAW", 12) != 0 && memcmp(hdr, "C16-TAPE-RAW", 12) != 0)) {
        zfile_fclose(fd);
        return nullptr;
    }
    int64_t file_size = archdep_file_size(fd);
    // The upper limit keeps sizes and offsets within the int fields that hold them.
    if (file_size <= 22 || file_size > 0x7fffffff) {
        zfile_fclose(fd);
        return nullptr;
    }
    auto *tap = static_cast<tap_t *>(lib_calloc(1, sizeof(tap_t)));
    tap->fd = fd;
    memcpy(tap->tap_id, hdr, 12);
    tap->version = hdr[TAP_HDR_VERSION];
    tap->system = hdr[TAP_HDR_SYSTEM];
    tap->video = hdr[TAP_HDR_VIDEO];
    bool c16 = memcmp(hdr, "C16", 3) == 0;
    // Mismatches are only logged; the tape is opened with the values from its header.
    if (tap->system == 2 && !c16) {
        log_warning(tap_log, ".tap header vs tag mismatch (expected C16 in tag).");
    } else if (tap->system != 2 && c16) {
        log_warning(tap_log, ".tap header vs tag mismatch (expected C64 in tag).");
    }
    int want = expected_video();
    if (want >= 0 && want != tap->video) {
        static const char *const names[] = {"PAL", "NTSC", "NTSCOLD", "PALN"};
        log_warning(tap_log, ".tap header video system mismatch (expected %s).", names[want]);
    }
    tap->clock = clock_of(tap->system, tap->video);
    log_message(tap_log, ".tap clock is %dHz", tap->clock);
    // Taken from the file itself and not from the header's length field, so pulses beyond a
    // recorded length that is too small are still read.
    tap->size = (int)(file_size - TAP_HDR_SIZE);
    tap->offset = TAP_HDR_SIZE;
    tap->file_name = lib_strdup(name);
    tap->current_file_record =
        static_cast<tape_file_record_t *>(lib_calloc(1, sizeof(tape_file_record_t)));
    // -1 means before the first file, which makes tap_seek_to_next_file search from the start
    // without skipping anything.
    tap->current_file_number = -1;
    tap->current_file_seek_position = TAP_HDR_SIZE;
    tap->read_only = ro;
    fseek(fd, TAP_HDR_SIZE, SEEK_SET);
    if (read_only != nullptr) {
        *read_only = ro;
    }
    return tap;
}

int tap_close(tap_t *tap)
{
    if (tap == nullptr) {
        return -1;
    }
    int rc = 0;
    if (tap->fd != nullptr) {
        if (tap->has_changed) {
            // Buffered writes must reach the file first, or the measured size would miss them.
            fflush(tap->fd);
            int64_t measured = archdep_file_size(tap->fd) - TAP_HDR_SIZE;
            if (measured >= 0 && measured != tap->size) {
                log_warning(tap_log, "tap data size mismatch, expected: 0x%06lx is: 0x%06x",
                            (unsigned long)measured, (unsigned int)tap->size);
                tap->size = (int)measured;
                // The length field holds four bytes, low byte first.
                uint8_t len[4] = {(uint8_t)tap->size, (uint8_t)(tap->size >> 8),
                                  (uint8_t)(tap->size >> 16), (uint8_t)(tap->size >> 24)};
                if (fseek(tap->fd, TAP_HDR_LEN, SEEK_SET) != 0 || fwrite(len, 1, 4, tap->fd) != 4) {
                    rc = -1;
                }
            }
        }
        if (zfile_fclose(tap->fd) != 0) {
            rc = -1;
        }
    }
    // Memory is released even when the length could not be written or the file not closed; rc
    // alone tells of it.
    lib_free(tap->file_name);
    lib_free(tap->current_file_record);
    lib_free(tap->current_file_data);
    lib_free(tap);
    return rc;
}

int tap_create(const char *name)
{
    int video = expected_video();
    // The four bytes behind the header stay zero and form a single version 1 entry of length 0.
    // The length field counts just these four.
    uint8_t hdr[TAP_HDR_SIZE + 4] = {};
    memcpy(hdr, "C64-TAPE-RAW", 12);
    hdr[TAP_HDR_VERSION] = 1;
    hdr[TAP_HDR_SYSTEM] = 0;
    hdr[TAP_HDR_VIDEO] = (uint8_t)(video < 0 ? 0 : video);
    hdr[TAP_HDR_LEN] = 4;
    // A tape that is already there stays whole when the new one cannot be written.
    if (util_file_save_atomic(name, hdr, sizeof hdr) < 0) {
        if (tap_log == LOG_ERR) {
            tap_log = log_open("TAP");
        }
        log_error(tap_log, "Cannot create tape image `%s'.", name);
        return -1;
    }
    return 0;
}

int tap_seek_start(tap_t *tap)
{
    drop_data(tap);
    tap->current_file_number = -1;
    tap->current_file_seek_position = tap->offset;
    fseek(tap->fd, tap->offset, SEEK_SET);
    return 0;
}

// Goes back to the current file's header, skips its blocks and selects the next file. With
// allow_rewind, a search that finds nothing is repeated once from the start and ends at file 0. On
// a failure without rewind, the number and record stay as they were, though decoded data is gone.
int tap_seek_to_next_file(tap_t *tap, unsigned int allow_rewind)
{
    drop_data(tap);
    long from = tap->current_file_number >= 0 ? tap->current_file_seek_position : tap->offset;
    fseek(tap->fd, from, SEEK_SET);
    tape_file_record_t rec{};
    int found;
    {
        // The inner scope ends this Reader before the rewind. Its destructor sets the file
        // position, and run at the end of the function it would undo that of the second Reader.
        Reader r(tap);
        if (tap->current_file_number >= 0) {
            skip_current_file(tap, r);
        }
        found = find_header(r, &rec);
        if (found == 0) {
            tap->current_file_seek_position = (int)r.pos;
        }
    }
    if (found == 0) {
        *tap->current_file_record = rec;
        tap->current_file_number++;
        return 0;
    }
    if (allow_rewind) {
        tap_seek_start(tap);
        Reader r(tap);
        if (find_header(r, &rec) == 0) {
            tap->current_file_seek_position = (int)r.pos;
            *tap->current_file_record = rec;
            tap->current_file_number = 0;
            return 0;
        }
    }
    return -1;
}

// Files are found only by decoding, so this rewinds and walks: from -1, file 2 takes three steps.
// On failure the last file found stays selected.
int tap_seek_to_file(tap_t *tap, unsigned int file_number)
{
    tap_seek_start(tap);
    while (tap->current_file_number < (int)file_number) {
        if (tap_seek_to_next_file(tap, 0) < 0) {
            return -1;
        }
    }
    return 0;
}

tape_file_record_t *tap_get_current_file_record(tap_t *tap)
{
    return tap->current_file_record;
}

// Returns the number of bytes copied, 0 once everything has been handed out, and -1 without a
// selected file or when it cannot be decoded.
int tap_read(tap_t *tap, uint8_t *buf, size_t size)
{
    if (tap->current_file_number < 0) {
        return -1;
    }
    if (tap->current_file_data == nullptr) {
        // Size 1 without data is the mark set below. It spares further attempts at the same
        // unreadable file until drop_data clears it.
        if (tap->current_file_size == 1) {
            return -1;
        }
        // Decoding moves the file position, which is put back so that a read does not disturb
        // where the tape stands.
        long here = ftell(tap->fd);
        bool ok = decode_current(tap);
        fseek(tap->fd, here, SEEK_SET);
        if (!ok) {
            drop_data(tap);
            tap->current_file_size = 1;
            return -1;
        }
    }
    size_t left = tap->current_file_size - tap->current_file_data_pos;
    size_t n = size < left ? size : left;
    if (n > 0) {
        memcpy(buf, tap->current_file_data + tap->current_file_data_pos, n);
        tap->current_file_data_pos += n;
    }
    return (int)n;
}

void tap_seek_to_offset(tap_t *tap, size_t offset)
{
    tap->current_file_seek_position = (int)offset;
    fseek(tap->fd, (long)offset, SEEK_SET);
}

int tap_get_offset(tap_t *tap)
{
    return tap->current_file_seek_position;
}

void tap_get_header(tap_t *tap, uint8_t *name)
{
    // Exactly 12 bytes, without a terminator.
    memcpy(name, tap->tap_id, 12);
}

// The short-lived Reader takes up the file position and stores the new one on return, so repeated
// calls read one byte after another.
int tap_cbm_read_byte(tap_t *tap)
{
    Reader r(tap);
    return cbm_read_byte(r);
}

int tap_cbm_read_block(tap_t *tap, uint8_t *buf, size_t maxlen, size_t *len)
{
    Reader r(tap);
    return cbm_read_block(r, buf, maxlen, len);
}

int tap_find_pilot(tap_t *tap, int mode)
{
    Reader r(tap);
    return find_pilot(r, mode);
}
