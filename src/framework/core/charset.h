// Conversions between PETSCII, screen codes, ASCII and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// Conversion rules of charset_convert_string / charset_convert_string_new.
#define CONVERT_TO_PETSCII      0  // ASCII to PETSCII
#define CONVERT_TO_ASCII        1  // PETSCII to ASCII
#define CONVERT_SCREENCODE_TO_ASCII 2  // screen codes to ASCII (in place only)
#define CONVERT_TO_UTF8         3  // PETSCII to UTF-8 (new string only)

// In place, rules 0, 1 and 2; returns the string.
char *charset_convert_string(char *c, int rule);
// New string (free with lib_free), rules 0, 1 and 3.
char *charset_convert_string_new(const char *c, int rule);

uint8_t charset_ascii_to_petscii(uint8_t c);
uint8_t charset_petscii_to_ascii(uint8_t c, int screencode);
uint8_t charset_screencode_to_petscii(uint8_t code);
uint8_t charset_petscii_to_screencode(uint8_t c, unsigned int reverse_mode);
// A new unterminated buffer of strlen(str) screen codes in *buf, its length in *len.
void charset_petscii_to_screencode_string(const char *str, uint8_t **buf, size_t *len);
uint32_t charset_petscii_to_ucs(uint8_t c);
// Bytes needed for the code point (written only when room allows); 0 for an
// out-of-range code point.
size_t charset_ucs_to_utf8(uint8_t *out, uint32_t code, size_t room);
// A copy with "$hh" escapes replaced by their bytes (NULL counts as "").
char *charset_expand_hex_escapes(const char *s);
// The text screen as ASCII, each row ending with line_end.
char *charset_get_screen_text(const char *line_end);
