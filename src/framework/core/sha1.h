// SHA-1 (FIPS 180-1).
#pragma once

#include <cstddef>
#include <cstdint>

#define SHA1_DIGEST_SIZE     20
#define SHA1_HEX_DIGEST_SIZE 41  // 40 hex digits and a terminating zero

struct sha1_state_t {
    uint32_t h[5];
    uint32_t length_lo;  // message length in bits, low and high halves
    uint32_t length_hi;
    uint8_t block[64];
};

void sha1_init(sha1_state_t *state);
void sha1_update(sha1_state_t *state, const void *data, size_t len);
void sha1_final(uint8_t digest[SHA1_DIGEST_SIZE], sha1_state_t *state);
void sha1_digest(uint8_t digest[SHA1_DIGEST_SIZE], const void *data, size_t len);
void sha1_hex_digest(char out[SHA1_HEX_DIGEST_SIZE], const void *data, size_t len);
