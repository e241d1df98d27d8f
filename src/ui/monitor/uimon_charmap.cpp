// Monitor window character mapping (see uimon_charmap.h).
#include "ui/monitor/uimon_charmap.h"

#include <strings.h>

#include <cstring>

#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "ui/core/cbmfont.h"

namespace {

// Turns single PETSCII or screen-code bytes into the text the monitor terminal shows, and turns
// copied glyphs back into ASCII. A font kind selects one row of conversion functions; kind 0 and
// out-of-range kinds bypass the table and get plain ASCII. The mapping functions settle the
// special bytes themselves and send the rest through glyph(). Copying back goes by the font's
// family name, which selects a code point range and a decoder.
typedef char *(*convert_t)(const unsigned char *, int reverse, int lower);
typedef char *(*convert_upper_t)(const unsigned char *, int reverse);

struct family_t {
    convert_t petscii, scrcode;
    convert_upper_t petscii_upper, scrcode_upper;
};

// Indexed by the font kind that uimon_font_kind returns, so both must keep the same order. Row 0
// holds null pointers: callers must deal with kind 0 before they reach glyph().
const family_t families[4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {okra_gtk3_petscii_to_utf8_c64pro, okra_gtk3_scrcode_to_utf8_c64pro,
     okra_gtk3_petscii_to_utf8_c64pro_upper, okra_gtk3_scrcode_to_utf8_c64pro_upper},
    {okra_gtk3_petscii_to_utf8_petme, okra_gtk3_scrcode_to_utf8_petme,
     okra_gtk3_petscii_to_utf8_petme_upper, okra_gtk3_scrcode_to_utf8_petme_upper},
    {okra_gtk3_petscii_to_utf8_petme64, okra_gtk3_scrcode_to_utf8_petme64,
     okra_gtk3_petscii_to_utf8_petme64_upper, okra_gtk3_scrcode_to_utf8_petme64_upper},
};

// Takes ownership of a converted string and frees it with lib_free; NULL becomes an empty string.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "";
    lib_free(s);
    return r;
}

// One character through the family's conversion; 0 cannot travel in a
// text and is converted as "@".
std::string glyph(int kind, bool screen, uint8_t c, bool upper_set, int reverse)
{
    const family_t &f = families[kind];
    unsigned char text[2] = {c != 0 ? c : (unsigned char)'@', 0};
    if (upper_set) {
        return take((screen ? f.scrcode_upper : f.petscii_upper)(text, reverse));
    }
    return take((screen ? f.scrcode : f.petscii)(text, reverse, 1));
}

bool starts_with(const std::string &s, const char *prefix)
{
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// Bit 8 of the code point selects the half of the glyph range, the low byte the character. 0xe041
// gives "a" and 0xe161 gives "A", but 0xe061 gives "." because those capitals exist for the upper
// half only.
char c64pro_ascii(unsigned int cp)
{
    bool lower = (cp & 0x100) != 0;
    unsigned int v = cp & 0xff;
    if (v >= 0x20 && v <= 0x3f) {
        return (char)v;
    }
    if (v == 0x40) {
        return '@';
    }
    if (v >= 0x41 && v <= 0x5a) {
        return (char)(v + 0x20);
    }
    if (v >= 0x5b && v <= 0x5f) {
        return (char)v;
    }
    if (lower && v >= 0x61 && v <= 0x7a) {
        return (char)(v - 0x20);
    }
    if (lower && v >= 0xc1 && v <= 0xda) {
        return (char)(v - 0x80);
    }
    return '.';
}

// Only the low seven bits count, so glyphs 0x80 apart copy alike: 0xe001 and 0xe081 both give "a".
char petme_ascii(unsigned int cp)
{
    unsigned int v = cp & 0x7f;
    if (v == 0) {
        return '@';
    }
    if (v <= 26) {
        return (char)('a' + v - 1);
    }
    if (v <= 31) {
        return "[\\]^_"[v - 27];
    }
    if (v <= 63 || (v >= 65 && v <= 90)) {
        return (char)v;
    }
    return '.';
}

}  // namespace

std::string uimon_map_petscii(int kind, uint8_t b, bool upper_set)
{
    if (kind <= 0 || kind > 3) {
        uint8_t c = b;
        // Both letter ranges move to 0x61-0x7a before the conversion: 1 + 0x60 and 0x41 + 0x20 are
        // both 0x61.
        if (upper_set && b >= 1 && b <= 26) {
            c = (uint8_t)(b + 0x60);
        } else if (upper_set && b >= 0x41 && b <= 0x5a) {
            c = (uint8_t)(b + 0x20);
        }
        return std::string(1, (char)charset_petscii_to_ascii(c, 1));
    }
    if (kind == 1) {
        if ((b >= 0x20 && b <= 0x3f) || b == 0x5b || b == 0x5d) {
            return std::string(1, (char)b);
        }
        if (b == 0x40) {
            return "@";
        }
        // Letters swap case here: 0x41 becomes "a" and, below, 0x61 becomes "A".
        if (b >= 0x41 && b <= 0x5a) {
            return std::string(1, (char)(b + 0x20));
        }
        if (b >= 0x61 && b <= 0x7a) {
            return std::string(1, (char)(b - 0x20));
        }
    }
    return glyph(kind, false, b, upper_set, b == 0);
}

std::string uimon_map_scrcode(int kind, uint8_t b, bool upper_set)
{
    if (kind <= 0 || kind > 3) {
        return std::string(1, (char)charset_petscii_to_ascii(charset_screencode_to_petscii(b), 1));
    }
    int reverse = (b & 0x80) != 0;
    if (kind == 1) {
        if (b == 0) {
            return glyph(kind, false, 0, upper_set, 0);
        }
        return glyph(kind, true, b, upper_set, reverse);
    }
    // Code 0 takes the PETSCII route because glyph() replaces 0 with 0x40, which is "@" in PETSCII
    // but a different character as a screen code.
    if ((b & 0x7f) == 0) {
        return glyph(kind, false, 0, upper_set, reverse);
    }
    return glyph(kind, true, (uint8_t)(b & 0x7f), upper_set, reverse);
}

std::string uimon_copy_as_ascii(const std::string &family, const std::string &utf8)
{
    unsigned int lo = 0, hi = 0;
    char (*decode)(unsigned int) = nullptr;
    // The longer "pet me 64" and "pet me 128" prefixes must be tested before "pet me", which
    // matches them too.
    if (starts_with(family, "c64 pro")) {
        lo = 0xe000, hi = 0xe3ff, decode = c64pro_ascii;
    } else if (starts_with(family, "pet me 64") || starts_with(family, "pet me 128")) {
        lo = 0xe000, hi = 0xe1ff, decode = petme_ascii;
    } else if (starts_with(family, "pet me")) {
        lo = 0xe200, hi = 0xe3ff, decode = petme_ascii;
    } else {
        return utf8;
    }
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            out += (char)c;
            i++;
            continue;
        }
        // Lead byte 0xee covers U+E000 to U+EFFF. The bytes ee 81 81 give 0xe000 + 0x40 + 1 =
        // 0xe041.
        if (c == 0xee && i + 2 < utf8.size()) {
            unsigned int cp = (unsigned int)(c & 0x0f) << 12
                              | (unsigned int)((unsigned char)utf8[i + 1] & 0x3f) << 6
                              | ((unsigned char)utf8[i + 2] & 0x3f);
            out += cp >= lo && cp <= hi ? decode(cp) : '.';
        } else {
            out += '.';
        }
        // Three bytes is the UTF-8 length of a private-use glyph.
        i += 3;
    }
    return out;
}

int uimon_font_kind(const std::string &text)
{
    if (starts_with(text, "c64 pro")) {
        return 1;
    }
    if (starts_with(text, "pet me 64") || starts_with(text, "pet me 128")) {
        return 3;
    }
    if (starts_with(text, "pet me")) {
        return 2;
    }
    return 0;
}
