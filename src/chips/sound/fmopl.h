// The FM OPL sound chips YM3812 (OPL2) and YM3526 (OPL): nine channels of two
// operators with ADSR envelopes, tremolo and vibrato from a shared LFO, the
// rhythm mode with five percussion voices, the CSM mode and two timers; the
// YM3812 adds four waveforms per operator.
//
// The owner creates an instance with the chip clock and the output sample
// rate (ym3812_init / ym3526_init), forwards the two ports (even: register
// number, odd: data) and asks for blocks of mono 16-bit samples
// (ym3812_update). The timers run on the main CPU's clock as alarms of its
// alarm context; the chip raises no interrupt line, the owner polls the IRQ
// bit that every write returns. The record is public so that the owner's
// snapshot module can store and restore it field by field.
#pragma once

#include <cstdint>

struct alarm_s;

// Envelope states.
enum : uint8_t {
    FMOPL_EG_OFF = 0,
    FMOPL_EG_RELEASE = 1,
    FMOPL_EG_SUSTAIN = 2,
    FMOPL_EG_DECAY = 3,
    FMOPL_EG_ATTACK = 4,
};

// Where operator 1 of a channel sends its output.
enum fmopl_connect_t : uint8_t {
    FMOPL_CONNECT_PHASE = 0,   // the phase-modulation input of operator 2
    FMOPL_CONNECT_OUTPUT = 1,  // the output sum
};

// Chip types.
enum : uint8_t { FMOPL_TYPE_YM3526 = 0, FMOPL_TYPE_YM3812 = 1 };

// Fixed sizes of the shared tables.
constexpr unsigned int FMOPL_SIN_LEN = 1024;      // entries per waveform
constexpr unsigned int FMOPL_TL_TAB_LEN = 6144;   // level table entries
constexpr int FMOPL_ENV_QUIET = 384;              // envelope at which an operator is silent
constexpr int FMOPL_MAX_ATT_INDEX = 511;
constexpr unsigned int FMOPL_TREMOLO_LEN = 210;

typedef struct fmopl_slot_s {
    uint32_t ar;          // attack rate: 0 or 16 + 4 * AR
    uint32_t dr;          // decay rate
    uint32_t rr;          // release rate
    uint8_t ksr_shift;    // 0 with the KSR bit, else 2
    uint8_t ksl_shift;    // 31, 2, 1, 0 for KSL 0..3
    uint8_t ksr;          // key code >> KSR shift
    uint8_t mul;          // from the multiplier table
    uint32_t cnt;         // phase counter, 16-bit fraction
    uint32_t incr;        // phase increment
    uint8_t fb;           // feedback shift: 0, or FB + 7
    fmopl_connect_t connect;  // operator 1's target
    int32_t op1_out[2];   // operator 1's two previous outputs
    uint8_t con;          // connection bit
    uint8_t eg_type;      // sustain type (register bit 5)
    uint8_t state;        // envelope state
    uint32_t tl;          // total level: TL * 4
    int32_t tll;          // total level with key scaling
    int32_t volume;       // envelope level 0..511
    uint32_t sl;          // sustain level
    uint8_t eg_sh_ar, eg_sel_ar;  // rate selectors: shift and row offset (row * 8)
    uint8_t eg_sh_dr, eg_sel_dr;
    uint8_t eg_sh_rr, eg_sel_rr;
    uint32_t key;         // bit 0 register 0xB0, bit 1 rhythm, bit 2 CSM
    uint32_t am_mask;     // all ones or 0
    uint8_t vib;          // vibrato flag
    uint16_t wavetable;   // waveform * 1024
} fmopl_slot_t;

typedef struct fmopl_channel_s {
    fmopl_slot_t slot[2];
    uint32_t block_fnum;  // block (bits 12-10) and F-number (bits 9-0)
    uint32_t fc;          // base phase increment
    uint32_t ksl_base;
    uint8_t kcode;        // key code
} fmopl_channel_t;

typedef struct fmopl_s {
    fmopl_channel_t ch[9];
    uint32_t eg_cnt;
    uint32_t eg_timer;
    uint32_t eg_timer_add;
    uint32_t eg_timer_overflow;
    uint8_t rhythm;       // register 0xBD bits 0-5
    uint32_t fn_tab[1024];
    uint8_t lfo_am_depth;        // 0 or 0x80
    uint8_t lfo_pm_depth_range;  // 0 or 8
    uint32_t lfo_am_cnt;
    uint32_t lfo_am_inc;
    uint32_t lfo_pm_cnt;
    uint32_t lfo_pm_inc;
    uint32_t noise_rng;   // 23-bit shift register
    uint32_t noise_p;
    uint32_t noise_f;
    uint8_t wavesel;      // waveform select enabled
    uint32_t t[2];        // timer A and B register values
    uint8_t st[2];        // timer A and B enable bits
    struct alarm_s *timer_alarm[2];
    uint8_t timer_running[2];
    uint8_t type;         // FMOPL_TYPE_*
    uint8_t address;      // latched register number
    uint8_t status;
    uint8_t statusmask;
    uint8_t mode;         // register 0x08: bit 7 CSM, bit 6 note select
    uint32_t clock;       // Hz
    uint32_t rate;        // Hz
    double freqbase;      // clock / 72 / rate, 0 when the rate is 0
} fmopl_t;

// The timer steps from the machine's clock rate (80 and 320 microseconds).
void fmopl_set_machine_parameter(long cycles_per_second);

fmopl_t *fmopl_create(uint32_t clock, uint32_t rate, uint8_t type);
void fmopl_reset_chip(fmopl_t *chip);
void fmopl_shutdown(fmopl_t *chip);
int fmopl_write(fmopl_t *chip, int port, uint8_t value);
uint8_t fmopl_read(const fmopl_t *chip, int port);
void fmopl_update(fmopl_t *chip, int16_t *buffer, int length);

fmopl_t *ym3812_init(uint32_t clock, uint32_t rate);
fmopl_t *ym3526_init(uint32_t clock, uint32_t rate);
void ym3812_reset_chip(fmopl_t *chip);
void ym3526_reset_chip(fmopl_t *chip);
void ym3812_shutdown(fmopl_t *chip);
void ym3526_shutdown(fmopl_t *chip);
int ym3812_write(fmopl_t *chip, int port, uint8_t value);
int ym3526_write(fmopl_t *chip, int port, uint8_t value);
uint8_t ym3812_read(fmopl_t *chip, int port);
uint8_t ym3812_peek(fmopl_t *chip, int port);
uint8_t ym3526_read(fmopl_t *chip, int port);
uint8_t ym3526_peek(fmopl_t *chip, int port);
void ym3812_update(fmopl_t *chip, int16_t *buffer, int length);
void ym3526_update(fmopl_t *chip, int16_t *buffer, int length);

// The connection target as a flag, and setting it back (snapshots).
int fmopl_connect_is_output(fmopl_connect_t target);
void fmopl_set_connect(fmopl_t *chip, int channel, int op, int is_output);

// Derived state after the owner restored the record: the base increments,
// the phase increments, the key-scaled levels and the rate selectors are
// computed again from the registers' fields, and the rate-dependent steps
// and F-number table from this instance's clock and rate; running timers are
// re-armed from the enable bits.
void fmopl_restore_derived(fmopl_t *chip);
// The registers' state of src (of the same type) into dst, which keeps its
// clock, rate and alarms; then the derived state as above.
void fmopl_copy_state(fmopl_t *dst, const fmopl_t *src);

// Table lookups shared with the snapshot check.
uint32_t fmopl_sustain_level(unsigned int sl);  // SL 0..15
bool fmopl_multiplier_valid(uint8_t mul);
