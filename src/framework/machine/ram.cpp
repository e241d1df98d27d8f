// RAM power-on pattern and its settings.
#include "framework/machine/ram.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"

// Fills memory with a computed block pattern plus optional noise, and can print such a pattern as
// a hex dump. The settings write into this one parameter set, some through clamping setters, and
// the command-line options name the same settings. Filling and dumping read it anew on each call,
// so a changed setting shows at the next fill, not in memory already written. Callers with a
// parameter set of their own bypass it and its clamping.
static ram_init_param_t ramparam;

// ---------------------------------------------------------------------------
// Pattern.

// Bit flips with chance/10000 per bit. Rare flips (and rare non-flips) are
// placed by geometric gaps between the bits to toggle.
struct bit_flipper_t {
    int chance;
    double log_q;
    uint8_t base;
    // Bits from the start of the coming byte to the next bit to toggle; it can span many bytes.
    uint64_t next_bit;

    explicit bit_flipper_t(int c) : chance(c), log_q(0.0), base(0), next_bit(0)
    {
        // next_byte handles these chances before it reaches the gap code, so log_q may stay 0
        // without ever being divided by.
        if (chance <= 0 || chance >= 10000 || chance == 5000) {
            return;
        }
        double p = chance / 10000.0;
        // Above 5000 the rarer event is a bit that stays unflipped, so the gaps count those: 9990
        // gives base 0xff and q = 0.001.
        double q = chance < 5000 ? p : 1.0 - p;
        log_q = std::log(1.0 - q);
        base = chance < 5000 ? 0x00 : 0xff;
        next_bit = distance();
    }

    uint64_t distance()
    {
        // Turns a uniform number into a count of untouched bits. For chance 10, log_q is about
        // -0.0010005, so a draw of 0.5 gives 692: the first toggled bit is bit 4 of byte 86.
        double d = std::floor(std::log(1.0 - lib_rand_unit()) / log_q);
        // The negated comparison also sends infinity and NaN to the cap, before the integer cast.
        if (!(d < 4294967295.0)) {
            return 4294967295u;
        }
        return (uint64_t)d;
    }

    uint8_t next_byte()
    {
        if (chance <= 0) {
            return 0x00;
        }
        if (chance >= 10000) {
            return 0xff;
        }
        if (chance == 5000) {
            return (uint8_t)lib_unsigned_rand(0, 255);
        }
        uint8_t v = base;
        while (next_bit < 8) {
            v ^= (uint8_t)(1u << next_bit);
            // The extra 1 steps past the bit just toggled: from bit 3 a gap of 2 leads to bit 6, a
            // gap of 0 to bit 4.
            next_bit += distance() + 1;
        }
        // The loop leaves next_bit at 8 or more, so moving on to the next byte cannot wrap below
        // zero.
        next_bit -= 8;
        return v;
    }
};

void ram_init_with_pattern(uint8_t *memram, unsigned int ramsize, const ram_init_param_t *param)
{
    bit_flipper_t flipper(param->random_chance);
    unsigned int value_invert = (unsigned int)param->value_invert;
    unsigned int value_offset = (unsigned int)param->value_offset;
    unsigned int pattern_invert = (unsigned int)param->pattern_invert;
    unsigned int random_start = (unsigned int)param->random_start;
    unsigned int random_repeat = (unsigned int)param->random_repeat;

    for (unsigned int i = 0; i < ramsize; i++) {
        uint8_t v = 0;
        // With length 4 and offset 2, bytes 0-1 stay 00, 2-5 become FF and 6-9 are 00 again. The
        // zero test guards the division.
        if (value_invert != 0 && (((value_offset + i) / value_invert) & 1)) {
            v ^= 0xff;
        }
        if (pattern_invert != 0 && ((i / pattern_invert) & 1)) {
            v ^= (uint8_t)param->pattern_invert_value;
        }
        // With random_start 2 and random_repeat 8, bytes 0, 1, 8, 9, 16, 17 and so on get noise.
        if (random_start != 0 && random_repeat != 0 && (i % random_repeat) < random_start) {
            v ^= (uint8_t)lib_unsigned_rand(0, 255);
        }
        v ^= flipper.next_byte();
        memram[i] = v ^ (uint8_t)param->start_value;
    }
}

void ram_init(uint8_t *memram, unsigned int ramsize)
{
    ram_init_with_pattern(memram, ramsize, &ramparam);
}

int ram_init_print_pattern_size(int len, const char *eol)
{
    if (len <= 0) {
        return 1;
    }
    int lines = (len + 15) / 16;
    int blank_lines = len / 256 + 1;
    // An upper bound that counts the last line as full. For 20 bytes and a one-character eol: 2 *
    // 55 + 1 + 1 = 112, the final 1 being the terminating zero.
    return lines * (6 + 16 * 3 + (int)std::strlen(eol)) + blank_lines * (int)std::strlen(eol) + 1;
}

void ram_init_print_pattern(char *s, int len, const char *eol)
{
    *s = 0;
    if (len <= 0) {
        return;
    }
    auto *mem = static_cast<uint8_t *>(lib_malloc((size_t)len));
    // This computes the pattern again, so its random bits are new draws and not those already in
    // the machine's RAM.
    ram_init(mem, (unsigned int)len);

    char *p = s;
    for (int line = 0; line < len; line += 16) {
        p += sprintf(p, "%04x: ", (unsigned int)line & 0xffff);
        for (int i = line; i < line + 16 && i < len; i++) {
            p += sprintf(p, "%02x ", mem[i]);
        }
        p += sprintf(p, "%s", eol);
        // True for the last line of each 256-byte block, such as 00f0 or 01f0.
        if ((line & 0xff) == 0xf0) {
            p += sprintf(p, "%s", eol);
        }
    }
    lib_free(mem);
}

// ---------------------------------------------------------------------------
// Settings and options.

static int clamp(int value, int lo, int hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

// Out-of-range values are pulled to the nearest limit and accepted, not refused: 300 becomes 255.
static int set_start_value(int value, void *param)
{
    ramparam.start_value = clamp(value, 0, 255);
    return 0;
}

static int set_pattern_invert_value(int value, void *param)
{
    ramparam.pattern_invert_value = clamp(value, 0, 255);
    return 0;
}

static int set_random_chance(int value, void *param)
{
    ramparam.random_chance = clamp(value, 0, 10000);
    return 0;
}

// The table passes the address of the field to write as param, so one setter serves several
// settings without a range check.
static int set_plain(int value, void *param)
{
    *static_cast<int32_t *>(param) = value;
    return 0;
}

static const resource_int_t resources_int[] = {
    { "RAMInitStartValue", 0, RES_SHARING_SHARED, 0, &ramparam.start_value, set_start_value, nullptr },
    { "RAMInitValueInvert", 4, RES_SHARING_SHARED, 0, &ramparam.value_invert, set_plain,
      &ramparam.value_invert },
    { "RAMInitValueOffset", 2, RES_SHARING_SHARED, 0, &ramparam.value_offset, set_plain,
      &ramparam.value_offset },
    { "RAMInitPatternInvert", 16384, RES_SHARING_SHARED, 0, &ramparam.pattern_invert, set_plain,
      &ramparam.pattern_invert },
    { "RAMInitPatternInvertValue", 255, RES_SHARING_SHARED, 0, &ramparam.pattern_invert_value,
      set_pattern_invert_value, nullptr },
    { "RAMInitStartRandom", 0, RES_SHARING_SHARED, 0, &ramparam.random_start, set_plain,
      &ramparam.random_start },
    { "RAMInitRepeatRandom", 0, RES_SHARING_SHARED, 0, &ramparam.random_repeat, set_plain,
      &ramparam.random_repeat },
    { "RAMInitRandomChance", 10, RES_SHARING_SHARED, 0, &ramparam.random_chance, set_random_chance,
      nullptr },
    RESOURCE_INT_LIST_END
};

// The factory values are stored directly, past the clamping setters, so the table itself must keep
// them in range.
int ram_resources_init(void)
{
    // The factory pattern until the settings are applied.
    for (const resource_int_t *r = resources_int; r->name != nullptr; r++) {
        *r->variable = r->factory;
    }
    return resources_register_int(resources_int);
}

#define RAM_OPTION(opt, setting, label, text) \
    { opt, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr, label, text, nullptr }

static const cmdline_option_t cmdline_options[] = {
    RAM_OPTION("-raminitvalueoffset", "RAMInitValueOffset", "<offset>",
               "The first pattern is shifted by this many bytes"),
    RAM_OPTION("-raminitstartvalue", "RAMInitStartValue", "<value>",
               "Set the value for the very first RAM address after powerup"),
    RAM_OPTION("-raminitvalueinvert", "RAMInitValueInvert", "<num of bytes>",
               "Length of memory block initialized with the same value"),
    RAM_OPTION("-raminitpatterninvert", "RAMInitPatternInvert", "<num of bytes>",
               "Length of memory block initialized with the same pattern"),
    RAM_OPTION("-raminitpatterninvertvalue", "RAMInitPatternInvertValue", "<value>",
               "Value to invert with in second pattern"),
    RAM_OPTION("-raminitstartrandom", "RAMInitStartRandom", "<num of bytes>",
               "Number of random bytes in random pattern"),
    RAM_OPTION("-raminitrepeatrandom", "RAMInitRepeatRandom", "<num of bytes>",
               "Repeat random pattern after this many bytes"),
    RAM_OPTION("-raminitrandomchance", "RAMInitRandomChance", "<value>",
               "Random chance for any bit to flip, in units of 1/10000 (0-10000)"),
    CMDLINE_LIST_END
};

int ram_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}
