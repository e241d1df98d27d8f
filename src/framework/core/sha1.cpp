// SHA-1 as FIPS 180-1 specifies it.
#include "framework/core/sha1.h"

#include <cstring>

namespace {

// n must be from 1 to 31, since shifting a 32-bit value by 32 is undefined.
uint32_t rol(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

uint32_t load_be32(const uint8_t *p)
{
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // which a byte of 0x80 or more shifted by 24 overflows.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Mixes one full block into h. The working values are added to the old h at the end, so each
// block's result depends on all blocks before it.
void transform(uint32_t h[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++) {
        w[i] = load_be32(block + 4 * i);
    }
    for (int i = 16; i < 80; i++) {
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdcu;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6u;
        }
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// Bytes of the current message already in the block buffer.
size_t buffered(const sha1_state_t *state)
{
    // The length is in bits: after 100 bytes it is 800, giving 100 and then 36 in the buffer. The
    // low word is enough, as a block's 512 bits divide 2^32 evenly.
    return (state->length_lo >> 3) & 63;
}

}  // namespace

void sha1_init(sha1_state_t *state)
{
    state->h[0] = 0x67452301u;
    state->h[1] = 0xefcdab89u;
    state->h[2] = 0x98badcfeu;
    state->h[3] = 0x10325476u;
    state->h[4] = 0xc3d2e1f0u;
    state->length_lo = 0;
    state->length_hi = 0;
    memset(state->block, 0, sizeof state->block);
}

// Input may arrive in pieces of any size. 100 bytes into an empty buffer fill and transform one
// block, then leave 36 waiting.
void sha1_update(sha1_state_t *state, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (len > 0) {
        size_t used = buffered(state);
        size_t take = 64 - used;
        if (take > len) {
            take = len;
        }
        memcpy(state->block + used, p, take);
        // Joining both halves lets a carry out of the low word reach the high one.
        uint64_t bits = (uint64_t(state->length_hi) << 32 | state->length_lo) + uint64_t(take) * 8;
        state->length_lo = static_cast<uint32_t>(bits);
        state->length_hi = static_cast<uint32_t>(bits >> 32);
        p += take;
        len -= take;
        if (used + take == 64) {
            transform(state->h, state->block);
        }
    }
}

void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], sha1_state_t *state)
{
    // The length is saved before padding, because sha1_update counts the padding too.
    uint8_t length[8];
    for (int i = 0; i < 4; i++) {
        length[i] = static_cast<uint8_t>(state->length_hi >> (24 - 8 * i));
        length[4 + i] = static_cast<uint8_t>(state->length_lo >> (24 - 8 * i));
    }
    static const uint8_t pad[64] = {0x80};
    size_t used = buffered(state);
    // Padding leaves exactly 8 bytes for the length: with 3 bytes used it adds 53, and with 60
    // used it adds 60 and runs into a second block. The most is 64, at 56 used.
    size_t pad_len = (used < 56) ? 56 - used : 120 - used;
    sha1_update(state, pad, pad_len);
    sha1_update(state, length, sizeof length);
    for (int i = 0; i < 5; i++) {
        for (int k = 0; k < 4; k++) {
            digest[4 * i + k] = static_cast<uint8_t>(state->h[i] >> (24 - 8 * k));
        }
    }
    // The state is wiped, so it needs sha1_init before another message.
    memset(state, 0, sizeof *state);
}

void sha1_digest(uint8_t digest[SHA1_DIGEST_SIZE], const void *data, size_t len)
{
    sha1_state_t state;
    sha1_init(&state);
    sha1_update(&state, data, len);
    sha1_final(digest, &state);
}

// Writes two lowercase digits per byte, high half first, and a closing null.
void sha1_hex_digest(char out[SHA1_HEX_DIGEST_SIZE], const void *data, size_t len)
{
    static const char hex[] = "0123456789abcdef";
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(digest, data, len);
    for (int i = 0; i < SHA1_DIGEST_SIZE; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[2 * SHA1_DIGEST_SIZE] = '\0';
}
