// Commodore text into the private-use code points of the Commodore fonts.
#include "ui/core/cbmfont.h"

#include <cstring>

#include "framework/core/charset.h"
#include "framework/core/lib.h"

namespace {

// In the code points built here the low byte picks the glyph, 0x200 marks reverse and 0x100 the
// lower-case set. Codes 0x80 to 0x9F show as reversed 0x60 to 0x7F: 0x93 gives 0xE1E0 + 0x93 =
// 0xE273.
unsigned int c64pro_petscii(unsigned int p, int reverse, int lower)
{
    unsigned int cp;
    if (p < 0x20) {
        cp = 0xe240 + p;  // control codes show as reversed 0x40-0x5F
    } else if (p >= 0x80 && p <= 0x9f) {
        cp = 0xe1e0 + p;
    } else {
        cp = 0xe000 + p;
    }
    if (reverse) {
        // Reverse is flipped, not set, so a control code, reversed already, turns normal: 0x01
        // goes from 0xE241 to 0xE041.
        cp ^= 0x200;
    }
    if (lower) {
        cp ^= 0x100;
    }
    return cp;
}

unsigned int c64pro_screen(unsigned int s, int reverse, int lower)
{
    unsigned int p;
    if (s >= 0x60 && s <= 0x7f) {
        // Moves 0x60 to 0x7F up to PETSCII 0xA0 to 0xBF. These ranges are mapped by hand; the rest
        // go through the charset table.
        p = s + 0x40;
    } else if (s >= 0xe0 && s <= 0xfe) {
        p = s;
    } else if (s == 0xff) {
        // 0xFF ends up on the same glyph as 0x7F, since 0x7F + 0x40 is also 0xBF.
        p = 0xbf;
    } else {
        p = charset_screencode_to_petscii((uint8_t)s);
    }
    return c64pro_petscii(p, reverse, lower);
}

unsigned int petme_petscii(unsigned int base, unsigned int p, int reverse, int lower)
{
    unsigned int q;
    bool r;
    if (p < 0x20) {
        // A control code is taken as the screen code of the same number and reversed: 0x01 with
        // base 0xE200 gives 0xE281.
        q = p;
        r = true;
    } else if (p >= 0x80 && p <= 0x9f) {
        q = charset_petscii_to_screencode((uint8_t)(p - 0x20), 0);
        r = true;
    } else {
        unsigned int sc = charset_petscii_to_screencode((uint8_t)p, 0);
        // Bit 7 of the screen code means reverse, so it is split off and merged with the caller's
        // flag. Unlike the c64pro variant, asking for reverse on a reversed character leaves it
        // reversed.
        q = sc & 0x7f;
        r = (sc & 0x80) != 0;
    }
    r = r || reverse;
    return base + (q & 0x7f) + (r ? 0x80 : 0) + (lower ? 0x100 : 0);
}

unsigned int petme_screen(unsigned int base, unsigned int s, int reverse, int lower)
{
    return base + (s & 0x7f) + (reverse ? 0x80 : 0) + (lower ? 0x100 : 0);
}

template <typename F>
char *convert(const unsigned char *text, F code_point)
{
    // Null is treated as empty text and gives an empty string. A zero byte ends the text, also for
    // screen codes.
    size_t n = text != nullptr ? strlen(reinterpret_cast<const char *>(text)) : 0;
    // Every character becomes exactly three bytes, plus one for the terminator. The caller gets
    // the buffer and has to release it.
    char *out = static_cast<char *>(lib_malloc(n * 3 + 1));
    for (size_t i = 0; i < n; i++) {
        unsigned int cp = code_point(text[i]);
        // The fixed lead byte is right just for 0xE000 to 0xEFFF, where the code points made above
        // stay. For example, 0xE041 becomes EE 81 81.
        out[3 * i] = (char)0xee;
        out[3 * i + 1] = (char)(0x80 + ((cp >> 6) & 0x3f));
        out[3 * i + 2] = (char)(0x80 + (cp & 0x3f));
    }
    out[n * 3] = '\0';
    return out;
}

}  // namespace

char *okra_gtk3_petscii_to_utf8_c64pro(const unsigned char *text, int reverse, int lower)
{
    return convert(text, [=](unsigned int c) { return c64pro_petscii(c, reverse, lower); });
}

char *okra_gtk3_petscii_to_utf8_c64pro_upper(const unsigned char *text, int reverse)
{
    return okra_gtk3_petscii_to_utf8_c64pro(text, reverse, 0);
}

char *okra_gtk3_scrcode_to_utf8_c64pro(const unsigned char *text, int reverse, int lower)
{
    return convert(text, [=](unsigned int c) { return c64pro_screen(c, reverse, lower); });
}

char *okra_gtk3_scrcode_to_utf8_c64pro_upper(const unsigned char *text, int reverse)
{
    return okra_gtk3_scrcode_to_utf8_c64pro(text, reverse, 0);
}

char *okra_gtk3_petscii_to_utf8_petme(const unsigned char *text, int reverse, int lower)
{
    // The two PETME families differ in the base alone: 0xE200 here and 0xE000 for petme64.
    return convert(text, [=](unsigned int c) { return petme_petscii(0xe200, c, reverse, lower); });
}

char *okra_gtk3_petscii_to_utf8_petme_upper(const unsigned char *text, int reverse)
{
    return okra_gtk3_petscii_to_utf8_petme(text, reverse, 0);
}

char *okra_gtk3_scrcode_to_utf8_petme(const unsigned char *text, int reverse, int lower)
{
    return convert(text, [=](unsigned int c) { return petme_screen(0xe200, c, reverse, lower); });
}

char *okra_gtk3_scrcode_to_utf8_petme_upper(const unsigned char *text, int reverse)
{
    return convert(text, [=](unsigned int c) { return petme_screen(0xe000, c, reverse, 0); });
}

char *okra_gtk3_petscii_to_utf8_petme64(const unsigned char *text, int reverse, int lower)
{
    return convert(text, [=](unsigned int c) { return petme_petscii(0xe000, c, reverse, lower); });
}

char *okra_gtk3_petscii_to_utf8_petme64_upper(const unsigned char *text, int reverse)
{
    return okra_gtk3_petscii_to_utf8_petme64(text, reverse, 0);
}

char *okra_gtk3_scrcode_to_utf8_petme64(const unsigned char *text, int reverse, int lower)
{
    return convert(text, [=](unsigned int c) { return petme_screen(0xe000, c, reverse, lower); });
}

char *okra_gtk3_scrcode_to_utf8_petme64_upper(const unsigned char *text, int reverse)
{
    return okra_gtk3_scrcode_to_utf8_petme64(text, reverse, 0);
}
