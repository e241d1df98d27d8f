// Conversions between PETSCII, screen codes, ASCII and UTF-8: table-free rules
// on byte ranges.
#include "framework/core/charset.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// Converts text between ASCII, PETSCII, screen codes and UTF-8 by range checks on byte values. The
// string functions pick a rule and either rewrite the buffer in place, which works because those
// rules never lengthen the text, or build a new string for the caller to free. For UTF-8, each
// byte goes through charset_petscii_to_ucs, which falls back on the ASCII mapping, and then
// charset_ucs_to_utf8. Nothing is kept between calls, but what counts as printable depends on the
// C locale.
bool host_printable(unsigned int c)
{
    // isprint is defined only for EOF and values that fit an unsigned char, so larger ones are
    // turned away first.
    return c <= UCHAR_MAX && isprint(static_cast<int>(c));
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex_digit accepts; others would fall through to the upper-case
// arithmetic and give a meaningless number.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c - 'A' + 10;
}

void log_unknown_rule()
{
    log_error(LOG_DEFAULT, "Unkown conversion rule.");
}

// Rule 0 in place; the result is never longer than the input.
void ascii_to_petscii_string(char *s)
{
    unsigned char *in = reinterpret_cast<unsigned char *>(s);
    unsigned char *out = in;
    while (*in != 0) {
        unsigned char c = *in++;
        if (c == '\n') {
            *out++ = 13;
        } else if (c == '\r') {
            // CR LF counts as one line end, and so does a lone CR. Looking one byte ahead stays
            // inside the string because the terminator is there at the latest.
            if (*in == '\n') {
                in++;
            }
            *out++ = 13;
        } else if ((c >= 0x20 && c <= 0x40) || (c >= 0x5b && c <= 0x5f)) {
            *out++ = c;
        } else if (c >= 'A' && c <= 'Z') {
            *out++ = c | 0x80;
        } else if (c == '`') {
            *out++ = '\'';
        } else if (c >= 'a' && c <= 'z') {
            *out++ = c - 32;
        } else {
            *out++ = '?';
        }
    }
    *out = 0;
}

void petscii_to_ascii_string(char *s, int screencode)
{
    // The mapping never yields 0, so the length is unchanged. A zero byte ends the loop for screen
    // codes as well.
    for (unsigned char *p = reinterpret_cast<unsigned char *>(s); *p != 0; p++) {
        *p = charset_petscii_to_ascii(*p, screencode);
    }
}

char *petscii_to_utf8_string(const char *s)
{
    std::string out;
    uint8_t buf[4];
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++) {
        // Four bytes hold the longest encoding, so the n bytes appended were really written.
        size_t n = charset_ucs_to_utf8(buf, charset_petscii_to_ucs(*p), sizeof buf);
        out.append(reinterpret_cast<const char *>(buf), n);
    }
    return lib_strdup(out.c_str());
}

}  // namespace

char *charset_convert_string(char *c, int rule)
{
    if (c == nullptr) {
        return c;
    }
    switch (rule) {
        case CONVERT_TO_PETSCII:
            ascii_to_petscii_string(c);
            break;
        case CONVERT_TO_ASCII:
            petscii_to_ascii_string(c, 0);
            break;
        case CONVERT_SCREENCODE_TO_ASCII:
            petscii_to_ascii_string(c, 1);
            break;
        // CONVERT_TO_UTF8 also lands here: its result can outgrow the buffer, as when 0x5c becomes
        // two bytes. The text is returned unchanged.
        default:
            log_unknown_rule();
            break;
    }
    return c;
}

char *charset_convert_string_new(const char *c, int rule)
{
    if (c == nullptr) {
        c = "";
    }
    switch (rule) {
        case CONVERT_TO_PETSCII:
        case CONVERT_TO_ASCII:
            return charset_convert_string(lib_strdup(c), rule);
        case CONVERT_TO_UTF8:
            return petscii_to_utf8_string(c);
        // CONVERT_SCREENCODE_TO_ASCII is refused here too; the caller still gets a string to free,
        // but an empty one.
        default:
            log_unknown_rule();
            return lib_strdup("");
    }
}

uint8_t charset_ascii_to_petscii(uint8_t c)
{
    if (c == '\n') {
        return 13;
    }
    // CR and LF trade places for a single byte, as in charset_petscii_to_ascii, whereas the string
    // conversion turns both into 13.
    if (c == '\r') {
        return 10;
    }
    if (c <= 31) {
        return '?';
    }
    if (c == '`') {
        return '\'';
    }
    // Letter case changes sides: 'a' gives 0x41, while 'A' gives 0xc1 below.
    if (c >= 'a' && c <= 'z') {
        return c - 32;
    }
    if (c >= 'A' && c <= 'Z') {
        return c | 0x80;
    }
    if (c <= 0x5f) {
        return c;
    }
    return '?';
}

uint8_t charset_petscii_to_ascii(uint8_t c, int screencode)
{
    unsigned int v = c;
    if (screencode && v < 0x20) {
        v |= 0x40;
    }
    // Folds the duplicate ranges first, because the tests below look for the folded values: 0x61
    // becomes 0xc1 and then 'A', and 0xe0 becomes 0xa0 and then a space.
    if (v >= 0x60 && v <= 0x7f) {
        v += 0x60;
    } else if (v >= 0xe0) {
        v -= 0x40;
    }
    if (v == 13) {
        return 10;
    }
    if (v == 10) {
        return 13;
    }
    if (v < 0x20) {
        return '.';
    }
    if (v == 0xa0) {
        return ' ';
    }
    if (v >= 0xc1 && v <= 0xda) {
        return static_cast<uint8_t>(v & 0x5f);
    }
    if (v >= 0x41 && v <= 0x5a) {
        return static_cast<uint8_t>(v | 0x20);
    }
    return host_printable(v) ? static_cast<uint8_t>(v) : '.';
}

uint8_t charset_screencode_to_petscii(uint8_t code)
{
    // Bit 7 is dropped, so 0x81 gives the same 0x41 as 0x01.
    uint8_t c = code & 0x7f;
    if (c < 0x20) {
        return c | 0x40;
    }
    // Tests the original code, with or without bit 7: 0x41 and 0xc1 both give 0x61. Results of
    // this function lie between 0x20 and 0x7f.
    if ((code & 0x60) == 0x40) {
        return c | 0x20;
    }
    return c;
}

uint8_t charset_petscii_to_screencode(uint8_t c, unsigned int reverse_mode)
{
    uint8_t r;
    if (c >= 0x40 && c <= 0x5f) {
        r = c - 0x40;
    } else if (c >= 0x60 && c <= 0x7f) {
        r = c - 0x20;
    } else if (c >= 0xa0 && c <= 0xbf) {
        r = c - 0x40;
    } else if (c >= 0xc0 && c <= 0xfe) {
        r = c & 0x7f;
    } else if (c == 0xff) {
        // Gives 0xff the same code as 0xde; masking it like the range above would give 0x7f
        // instead.
        r = 0x5e;
    } else {
        r = c;
    }
    return reverse_mode ? (r | 0x80) : r;
}

void charset_petscii_to_screencode_string(const char *str, uint8_t **buf, size_t *len)
{
    size_t n = strlen(str);
    // At least one byte is requested, so an empty string still gets a buffer to free.
    uint8_t *out = static_cast<uint8_t *>(lib_malloc(n > 0 ? n : 1));
    for (size_t i = 0; i < n; i++) {
        out[i] = charset_petscii_to_screencode(static_cast<uint8_t>(str[i]), 0);
    }
    *buf = out;
    *len = n;
}

uint32_t charset_petscii_to_ucs(uint8_t c)
{
    switch (c) {
        case 0x5c:
            return 0x00a3;  // pound sign
        case 0x5e:
            return 0x2191;  // up arrow
        case 0x5f:
            return 0x2190;  // left arrow
        case 0xa0:
        case 0xe0:
            return 0x00a0;  // shifted space
        case 0xc0:
            return 0x2500;  // horizontal line
        case 0xde:
        case 0xff:
            return 0x03c0;  // pi
        default:
            return charset_petscii_to_ascii(c, 0);
    }
}

size_t charset_ucs_to_utf8(uint8_t *out, uint32_t code, size_t room)
{
    uint8_t b[4];
    size_t n;
    if (code < 0x80) {
        b[0] = static_cast<uint8_t>(code);
        n = 1;
    } else if (code < 0x800) {
        // U+00A3 is split into its top bits, 2, and its low six bits, 0x23, giving the bytes 0xc2
        // 0xa3.
        b[0] = static_cast<uint8_t>(0xc0 | (code >> 6));
        b[1] = static_cast<uint8_t>(0x80 | (code & 0x3f));
        n = 2;
    } else if (code < 0x10000) {
        b[0] = static_cast<uint8_t>(0xe0 | (code >> 12));
        b[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3f));
        b[2] = static_cast<uint8_t>(0x80 | (code & 0x3f));
        n = 3;
    } else if (code <= 0x10ffff) {
        b[0] = static_cast<uint8_t>(0xf0 | (code >> 18));
        b[1] = static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3f));
        b[2] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3f));
        b[3] = static_cast<uint8_t>(0x80 | (code & 0x3f));
        n = 4;
    } else {
        log_error(LOG_DEFAULT, "Out-of-range code point U+%04x.", static_cast<unsigned int>(code));
        return 0;
    }
    // With no buffer or too little room nothing is written, not even a part, yet the full length
    // is returned, so a caller can ask for the size first.
    if (out != nullptr && room >= n) {
        memcpy(out, b, n);
    }
    return n;
}

char *charset_expand_hex_escapes(const char *s)
{
    if (s == nullptr) {
        s = "";
    }
    std::string out;
    size_t len = strlen(s);
    size_t i = 0;
    while (i < len) {
        char c = s[i];
        if (c != '$' || i + 1 >= len || !is_hex_digit(s[i + 1]) || i + 2 >= len) {
            // A lone "$", one not followed by a digit, or "$" and a single
            // digit at the very end: the "$" stays and scanning goes on.
            out.push_back(c);
            i++;
            continue;
        }
        // "$41" gives 4 * 16 + 1 = 65, the byte for 'A'.
        int value = hex_value(s[i + 1]) * 16;
        if (is_hex_digit(s[i + 2])) {
            value += hex_value(s[i + 2]);
        }
        out.push_back(static_cast<char>(value));
        i += 3;
    }
    return lib_strdup(out.c_str());
}
