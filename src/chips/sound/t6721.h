// Toshiba T6721A LPC speech synthesizer core.
//
// The owner allocates a t6721_state_t zeroed, fills in read_data_bit and the
// three line callbacks, then calls t6721_reset and t6721_set_rates. Commands
// and parameters arrive as nibbles on the rising edge of the write strobe
// (the owner sets write_strobe before every t6721_store). Speech data is
// pulled one bit at a time through read_data_bit. The chip advances one step
// per machine cycle: the owner runs steps with t6721_run_cycles when its
// inputs change, and the sound core runs the rest in t6721_update_output,
// which resamples the chip's 8000 samples per second to the output rate.
// The synthesis state (frame decoder, lattice filter, output ring) is shared
// by all instances: one chip speaks at a time.
#pragma once

#include <cstdint>

typedef struct t6721_state_s {
    int parameters_pending;  // parameter nibbles the last command still expects
    uint32_t last_command;
    int speed;                // index into the speed table (command 5)
    uint32_t condition2;      // raw nibble of command 6
    uint32_t condition1;      // raw nibble of command 7
    uint32_t cond2_bit2, cond2_bit3;  // stored only
    uint32_t filter_order;    // 8 with condition-1 bit 0, else 10
    uint32_t cond1_bit1_clear;  // stored only
    int frame_factor;         // 1 with condition-1 bit 2 (10 ms frames), else 2
    int frame_format;         // condition-1 bit 3: 48-bit (0) or 96-bit (1) frames
    uint32_t write_strobe;    // the WR line, set by the owner
    uint32_t previous_strobe;
    uint32_t busy;            // always 0
    int apd;                  // power-down line: no frame is read while set
    uint32_t eos;             // end-of-speech line
    uint32_t dtrd;            // data-request line
    uint8_t status;           // bit 0 end of speech, bit 3 set by commands 12-15
    int playing;
    uint32_t start_delay;     // steps before the first frame is read
    int status_mute;          // after command 8 status reads give 0
    int end_countdown;        // steps before EOS drops again
    int output_rate;          // samples per second of the sound core
    int reference_rate;       // machine cycles per second
    int step_accumulator;     // steps run ahead of the output

    // Next speech data bit into *bit; non-zero when a bit was delivered.
    int (*read_data_bit)(struct t6721_state_s *chip, uint8_t *bit);
    // The line changed; the new level is in the field.
    void (*apd_changed)(struct t6721_state_s *chip);
    void (*eos_changed)(struct t6721_state_s *chip);
    void (*dtrd_changed)(struct t6721_state_s *chip);
    void *prv;  // the owner's
} t6721_state_t;

void t6721_store(t6721_state_t *chip, uint8_t nibble);
// 0 while muted by command 8, else the status nibble.
uint8_t t6721_read(t6721_state_t *chip);
void t6721_reset(t6721_state_t *chip);
void t6721_set_rates(t6721_state_t *chip, int output_rate, int reference_rate);
void t6721_run_cycles(t6721_state_t *chip, int n);
// Runs the steps `count` output samples stand for, then writes the samples.
void t6721_update_output(t6721_state_t *chip, int16_t *buffer, int count);
int t6721_dump(t6721_state_t *chip);
