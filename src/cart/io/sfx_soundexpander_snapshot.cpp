// Snapshot "CARTSFXSE": the cartridge and the whole state of its FM chip,
// read into a record of its own and checked field by field before the chip
// takes it; values that would index past the chip's tables are refused.
#include <cmath>

#include "cart/core/cart_internal.h"
#include "cart/io/sfx_internal.h"
#include "cart/io/sfx_soundexpander.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "CARTSFXSE";

// Errors stick: after one failed write the later calls do nothing, so the caller tests bad once at
// the end. The fields are taken by plain reference only to match Reader, so that items() compiles
// for both.
struct Writer {
    snapshot_module_t *m;
    bool bad = false;
    void byte(uint8_t &v) { bad = bad || snapshot_module_write_byte(m, v) < 0; }
    void word(uint16_t &v) { bad = bad || snapshot_module_write_word(m, v) < 0; }
    void dword(uint32_t &v) { bad = bad || snapshot_module_write_dword(m, v) < 0; }
    // The cast keeps the bit pattern: -1 is stored as 0xffffffff and comes back as -1 in Reader.
    void sdword(int32_t &v) { bad = bad || snapshot_module_write_dword(m, (uint32_t)v) < 0; }
    void dbl(double &v) { bad = bad || snapshot_module_write_double(m, v) < 0; }
    void connect(fmopl_connect_t &c)
    {
        uint32_t flag = (uint32_t)fmopl_connect_is_output(c);
        dword(flag);
    }
};

// Mirrors Writer call for call. After a failed read the remaining fields are not filled from the
// file, so bad must be tested before the record is used.
struct Reader {
    snapshot_module_t *m;
    bool bad = false;
    void byte(uint8_t &v) { bad = bad || snapshot_module_read_byte(m, &v) < 0; }
    void word(uint16_t &v) { bad = bad || snapshot_module_read_word(m, &v) < 0; }
    void dword(uint32_t &v) { bad = bad || snapshot_module_read_dword(m, &v) < 0; }
    void sdword(int32_t &v)
    {
        // Starts at 0 so that a failed read gives a defined value.
        uint32_t u = 0;
        dword(u);
        v = (int32_t)u;
    }
    void dbl(double &v) { bad = bad || snapshot_module_read_double(m, &v) < 0; }
    void connect(fmopl_connect_t &c)
    {
        uint32_t flag = 0;
        dword(flag);
        // 2 stands for a value that is neither target (refused by the check)
        c = flag == 0 ? FMOPL_CONNECT_PHASE : (flag == 1 ? FMOPL_CONNECT_OUTPUT : (fmopl_connect_t)2);
    }
};

// The chip's fields in their declaration order, for both directions.
template <class IO>
void items(IO &io, fmopl_t &c)
{
    // The order and width of these calls are the file format. Moving, adding or resizing one makes
    // existing snapshots read wrongly from that point on.
    for (fmopl_channel_t &ch : c.ch) {
        for (fmopl_slot_t &s : ch.slot) {
            io.dword(s.ar);
            io.dword(s.dr);
            io.dword(s.rr);
            io.byte(s.ksr_shift);
            io.byte(s.ksl_shift);
            io.byte(s.ksr);
            io.byte(s.mul);
            io.dword(s.cnt);
            io.dword(s.incr);
            io.byte(s.fb);
            io.connect(s.connect);
            io.sdword(s.op1_out[0]);
            io.sdword(s.op1_out[1]);
            io.byte(s.con);
            io.byte(s.eg_type);
            io.byte(s.state);
            io.dword(s.tl);
            io.sdword(s.tll);
            io.sdword(s.volume);
            io.dword(s.sl);
            io.byte(s.eg_sh_ar);
            io.byte(s.eg_sel_ar);
            io.byte(s.eg_sh_dr);
            io.byte(s.eg_sel_dr);
            io.byte(s.eg_sh_rr);
            io.byte(s.eg_sel_rr);
            io.dword(s.key);
            io.dword(s.am_mask);
            io.byte(s.vib);
            io.word(s.wavetable);
        }
        io.dword(ch.block_fnum);
        io.dword(ch.fc);
        io.dword(ch.ksl_base);
        io.byte(ch.kcode);
    }
    io.dword(c.eg_cnt);
    io.dword(c.eg_timer);
    io.dword(c.eg_timer_add);
    io.dword(c.eg_timer_overflow);
    io.byte(c.rhythm);
    for (uint32_t &f : c.fn_tab) {
        io.dword(f);
    }
    io.byte(c.lfo_am_depth);
    io.byte(c.lfo_pm_depth_range);
    io.dword(c.lfo_am_cnt);
    io.dword(c.lfo_am_inc);
    io.dword(c.lfo_pm_cnt);
    io.dword(c.lfo_pm_inc);
    io.dword(c.noise_rng);
    io.dword(c.noise_p);
    io.dword(c.noise_f);
    io.byte(c.wavesel);
    io.dword(c.t[0]);
    io.dword(c.t[1]);
    io.byte(c.st[0]);
    io.byte(c.st[1]);
    io.byte(c.type);
    io.byte(c.address);
    io.byte(c.status);
    io.byte(c.statusmask);
    io.byte(c.mode);
    io.dword(c.clock);
    io.dword(c.rate);
    io.dbl(c.freqbase);
}

bool rate_valid(uint32_t r)
{
    // Accepts 0 or 16 + 4 * n for n from 1 to 15: 20, 24 and so on up to 76. 16 and 22 are
    // refused.
    return r == 0 || (r >= 20 && r <= 76 && r % 4 == 0);
}

bool selector_valid(uint8_t shift, uint8_t sel)
{
    // A selector is the start of a row of eight entries, with 15 rows in all: 112 is the last one
    // accepted, 113 and 120 are refused.
    return shift <= 12 && sel <= 14 * 8 && sel % 8 == 0;
}

// Checks one operator and returns the name of the first group out of range, which ends up in the
// log message, or null. waveforms tells whether the chip type may use anything but the first
// waveform.
const char *slot_fault(const fmopl_slot_t &s, bool waveforms)
{
    if (!rate_valid(s.ar) || !rate_valid(s.dr) || !rate_valid(s.rr)) {
        return "envelope rate";
    }
    // The level shift is 0, 1, 2 or 31; nothing between 2 and 31 is accepted.
    if ((s.ksr_shift != 0 && s.ksr_shift != 2) || s.ksr > 15
        || (s.ksl_shift != 31 && s.ksl_shift > 2)) {
        return "key scaling";
    }
    if (!fmopl_multiplier_valid(s.mul)) {
        return "multiplier";
    }
    // Feedback is 0 or a shift from 8 to 14. The connect test also catches the 2 that Reader puts
    // in for an unknown flag.
    if ((s.fb != 0 && (s.fb < 8 || s.fb > 14)) || s.connect > FMOPL_CONNECT_OUTPUT || s.con > 1) {
        return "feedback or connection";
    }
    for (int32_t o : s.op1_out) {
        if (o < -4096 || o > 4096) {
            return "operator output";
        }
    }
    // The total level is a six-bit value times four, so 63 * 4 = 252 is the top and 250 is
    // refused.
    if (s.eg_type > 1 || s.state > FMOPL_EG_ATTACK || s.tl > 252 || s.tl % 4 != 0 || s.volume < 0
        || s.volume > FMOPL_MAX_ATT_INDEX || s.key > 7) {
        return "envelope state";
    }
    // The sustain level must equal one of the sixteen the chip code itself produces; a range test
    // would let values between them through.
    bool sl_ok = false;
    for (unsigned int i = 0; i < 16; i++) {
        sl_ok = sl_ok || s.sl == fmopl_sustain_level(i);
    }
    if (!sl_ok || !selector_valid(s.eg_sh_ar, s.eg_sel_ar) || !selector_valid(s.eg_sh_dr, s.eg_sel_dr)
        || !selector_valid(s.eg_sh_rr, s.eg_sel_rr)) {
        return "envelope rate selector";
    }
    // The mask is all zeros or all ones, so a partly set one is refused.
    if ((s.am_mask != 0 && s.am_mask != ~0u) || s.vib > 1) {
        return "LFO flags";
    }
    // The value is the offset of a waveform's first entry, so only 0, 1, 2 or 3 times the table
    // length passes, and only 0 on a YM3526.
    if (s.wavetable % FMOPL_SIN_LEN != 0 || s.wavetable > 3 * FMOPL_SIN_LEN
        || (!waveforms && s.wavetable != 0)) {
        return "waveform";
    }
    return nullptr;
}

// Why the record cannot go into a chip of this type, or null.
const char *fault(const fmopl_t &c, uint8_t type)
{
    // The type is stored twice, as a number at the head of the record and as an index inside the
    // chip state. Both must name the same chip.
    if (c.type != type) {
        return "chip type";
    }
    bool waveforms = type == FMOPL_TYPE_YM3812;
    for (const fmopl_channel_t &ch : c.ch) {
        for (const fmopl_slot_t &s : ch.slot) {
            if (const char *f = slot_fault(s, waveforms)) {
                return f;
            }
        }
        // 0x1fff is 13 bits: three of block above ten of frequency number.
        if (ch.block_fnum > 0x1fff || ch.kcode > 15) {
            return "frequency";
        }
    }
    // The overflow must be exactly 65536 and the timer below it: 65535 passes, 65536 does not.
    if (c.eg_timer_overflow != 65536 || c.eg_timer >= c.eg_timer_overflow || c.rhythm > 0x3f) {
        return "envelope timer";
    }
    // The tremolo position sits in the top eight bits of its counter. Comparing with the length
    // shifted by 24 keeps that position inside the table.
    if ((c.lfo_am_depth != 0 && c.lfo_am_depth != 0x80)
        || (c.lfo_pm_depth_range != 0 && c.lfo_pm_depth_range != 8)
        || c.lfo_am_cnt >= (FMOPL_TREMOLO_LEN << 24)) {
        return "LFO";
    }
    if (c.noise_rng >= (1u << 23) || c.noise_p > 0xffff) {
        return "noise";
    }
    if ((c.wavesel != 0 && c.wavesel != 0x20) || (!waveforms && c.wavesel != 0)) {
        return "waveform select";
    }
    // 0x78 leaves bits 3 to 6 as the only ones the status mask may have set.
    if (c.t[0] > 255 || c.t[1] > 255 || c.st[0] > 1 || c.st[1] > 1 || (c.statusmask & ~0x78) != 0) {
        return "timers";
    }
    // Refuses infinities and NaN, which pass through a double unnoticed.
    if (!std::isfinite(c.freqbase)) {
        return "frequency base";
    }
    return nullptr;
}

}  // namespace

int sfx_soundexpander_snapshot_write_module(snapshot_t *s)
{
    // With the sound output closed there is no chip state to save. That counts as success, and the
    // snapshot simply has no such module.
    fmopl_t *c = sfx_se_chip();
    if (c == nullptr) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    Writer w{m};
    // Written as 0 to hold its place in the format; the reading side takes the byte in but makes
    // no use of it.
    uint8_t swap = 0;
    uint32_t type = (uint32_t)sfx_se_chip_type();
    w.byte(swap);
    w.dword(type);
    w.byte(sfx_se_last_data);
    // items() wants a record it may modify, so it works on a copy and the running chip is left
    // alone.
    fmopl_t copy = *c;
    items(w, copy);
    // The close comes first in the condition, so the module is closed even when a write has
    // failed.
    return (snapshot_module_close(m) < 0 || w.bad) ? -1 : 0;
}

int sfx_soundexpander_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m =
        cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    Reader r{m};
    uint8_t swap = 0, last = 0;
    uint32_t type = 0;
    // Records older than 0.1 lack this byte. Reading it there would shift every later field by
    // one.
    if (!snapshot_version_is_smaller(major, minor, kSnapMajor, kSnapMinor)) {
        r.byte(swap);
    }
    r.dword(type);
    r.byte(last);
    static fmopl_t rec;
    // The record is static and still holds the previous load, so it is cleared each time.
    rec = fmopl_t{};
    items(r, rec);
    // Closed before the checks, so the error returns below have nothing left to release.
    snapshot_module_close(m);
    if (r.bad || (type != 3526 && type != 3812)) {
        return -1;
    }
    uint8_t kind = type == 3812 ? FMOPL_TYPE_YM3812 : FMOPL_TYPE_YM3526;
    // Up to here the cartridge and its chip are untouched, so a refused record leaves them as they
    // were.
    if (const char *f = fault(rec, kind)) {
        log_error(LOG_DEFAULT, "CARTSFXSE: %s out of range in the snapshot.", f);
        return -1;
    }
    if (sfx_se_restore_enable((int)type) < 0) {
        return -1;
    }
    fmopl_t *c = sfx_se_chip_of_type((int)type);
    // Null when no sound output is open; the restore then fails, as there is no chip to take the
    // state.
    if (c == nullptr) {
        return -1;
    }
    sfx_se_last_data = last;
    fmopl_copy_state(c, &rec);
    // Routing is set after the copy so that the record's flags have the last word: nine channels
    // of two operators, 18 calls.
    for (int ch = 0; ch < 9; ch++) {
        for (int op = 0; op < 2; op++) {
            fmopl_set_connect(c, ch, op, fmopl_connect_is_output(rec.ch[ch].slot[op].connect));
        }
    }
    return 0;
}
