// Where the MPS-family printers keep their characters in ROM: for each code
// of both character sets, the offset of its column bytes.
#include <cstddef>

#include "ports/printer/drv_mps803_internal.h"

namespace {

// Screen-code order (802, 4023, 2022, 8023): the ROM character of a code.
int screen_code(int code, int charset)
{
    // Digits and punctuation sit at their own code in both sets. Codes 0..31 and 128..159 match
    // none of the tests and give -1. Several codes share one ROM character, as 96 and 192 do.
    if (code >= 32 && code <= 63) {
        return code;
    }
    if (charset == 0) {
        if (code >= 64 && code <= 95) {
            return code - 64;
        }
        if (code >= 96 && code <= 127) {
            return code - 32;
        }
        if (code >= 160 && code <= 191) {
            return code - 64;
        }
        if (code >= 192 && code <= 254) {
            return code - 128;
        }
        // 255 is the same character as 126 and 222, which also come to 94.
        return code == 255 ? 94 : -1;
    }
    if (code == 64) {
        return 0;
    }
    if (code >= 65 && code <= 90) {
        // Letters move between the sets: character 1 belongs to code 65 in set 0, but to codes 97
        // and 193 in set 1, where 65 gives character 129.
        return code + 64;
    }
    if (code >= 91 && code <= 95) {
        return code - 64;
    }
    if (code == 96 || code == 192) {
        return 128;
    }
    if (code >= 97 && code <= 122) {
        return code - 96;
    }
    if (code >= 123 && code <= 127) {
        return code + 32;
    }
    if (code >= 160 && code <= 191) {
        // 169 has a character of its own in this set, and 233 repeats it below.
        return code == 169 ? 169 : code - 64;
    }
    if (code >= 193 && code <= 218) {
        return code - 192;
    }
    if (code >= 219 && code <= 223) {
        return code - 64;
    }
    if (code >= 224 && code <= 254) {
        return code == 233 ? 169 : code - 128;
    }
    return code == 255 ? 158 : -1;
}

// A run of codes whose columns lie one after another from `offset`.
struct Range {
    int first;
    int last;
    int offset;
};

const Range mps801_charset0[] = {
    {32, 63, 2048}, {64, 95, 2304}, {96, 127, 2816}, {160, 191, 2560},
    {192, 223, 2816}, {224, 254, 2560}, {255, 255, 2996},
};
// The single rows for 169, 186, 233 and 250 lie inside longer runs and must come after them. The
// two sets share ROM columns: 97 here and 65 in set 0 both come to 2310.
const Range mps801_charset1[] = {
    {32, 63, 2048},   {64, 64, 2304},   {65, 90, 3334},   {91, 95, 2466},   {96, 96, 3328},
    {97, 122, 2310},  {123, 127, 3490}, {160, 191, 2560}, {169, 169, 3026}, {186, 186, 3020},
    {192, 192, 3328}, {193, 218, 2310}, {219, 223, 3490}, {224, 254, 2560}, {233, 233, 3026},
    {250, 250, 3020}, {255, 255, 3508},
};
const Range mps803_charset0[] = {
    {32, 95, 3135}, {96, 127, 3903}, {160, 223, 3711}, {224, 254, 3711}, {255, 255, 4083},
};
const Range mps803_charset1[] = {
    {32, 64, 3135},   {65, 90, 3525},   {91, 95, 3489},   {96, 96, 3519},   {97, 122, 3333},
    {123, 125, 4065}, {126, 127, 3681}, {160, 191, 3711}, {169, 169, 3693}, {186, 186, 3699},
    {192, 192, 3519}, {193, 218, 3333}, {219, 221, 4065}, {222, 223, 3681}, {224, 254, 3711},
    {233, 233, 3693}, {250, 250, 3699}, {255, 255, 3681},
};

template <size_t N>
int range_offset(const Range (&ranges)[N], int code)
{
    // Later rows override earlier ones (the single codes inside a run).
    int offset = -1;
    // The loop runs on after a match: 169 in mps801_charset1 first gives 2560 + 6 * 9 = 2614 and
    // then 3026. A code in no row leaves -1.
    for (const Range &r : ranges) {
        if (code >= r.first && code <= r.last) {
            offset = r.offset + 6 * (code - r.first);
        }
    }
    return offset;
}

}  // namespace

int mps_rom_offset(int model, int code, int charset)
{
    switch (model) {
        case MPS_MODEL_801:
            return charset == 0 ? range_offset(mps801_charset0, code)
                                : range_offset(mps801_charset1, code);
        case MPS_MODEL_803:
            return charset == 0 ? range_offset(mps803_charset0, code)
                                : range_offset(mps803_charset1, code);
        case MPS_MODEL_802:
        case MPS_MODEL_4023: {
            int s = screen_code(code, charset);
            // Eight bytes a character, starting 1024 bytes into the ROM: code 65 in set 0 is
            // character 1, offset 1032. The stride must agree with the model's width.
            return s < 0 ? -1 : 1024 + 8 * s;
        }
        default: {
            int s = screen_code(code, charset);
            // Six bytes a character from the start of the ROM, for the 2022 and 8023: the same
            // code gives 6.
            return s < 0 ? -1 : 6 * s;
        }
    }
}
