// A CSID chip's saved state as one list of numbers, for comparing chips.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "sound/csid.h"

// The register image, the voices' and envelopes' counters and pipelines and
// the data bus, the sampling phase and the dither's position: all that a read or the voices' future depends on.
inline std::vector<int64_t> csid_digital_fields(const csid::csid_chip_state &s, const csid::csid_chip_extra &x)
{
    std::vector<int64_t> v(std::begin(s.regs), std::end(s.regs));
    auto add = [&v](const auto &a) { v.insert(v.end(), std::begin(a), std::end(a)); };
    add(s.accumulator), add(s.shift_register), add(s.shift_register_reset), add(s.shift_pipeline);
    add(s.pulse_output), add(s.floating_output_ttl), add(s.rate_counter), add(s.rate_counter_period);
    add(s.exponential_counter), add(s.exponential_counter_period), add(s.envelope_counter);
    add(s.envelope_state), add(s.hold_zero), add(s.envelope_pipeline);
    add(x.msb_rising), add(x.noise_output), add(x.tri_saw_pipeline), add(x.osc3), add(x.waveform_output);
    add(x.exponential_pipeline), add(x.state_pipeline), add(x.next_state), add(x.reset_rate_counter);
    add(x.env3);
    v.insert(v.end(), {s.bus_value, s.bus_value_ttl, s.write_pipeline, x.sample_offset, x.dither_index});
    return v;
}

// The same, with the filter's and the output stage's charges or without.
inline std::vector<int64_t> csid_fields(csid::csid_chip &c, bool analog)
{
    csid::csid_chip_extra x = c.save_extra();
    std::vector<int64_t> v = csid_digital_fields(c.save_state(), x);
    if (analog) {
        v.insert(v.end(), {x.vhp, x.vbp, x.vlp, x.vbp_x, x.vbp_vc, x.vlp_x, x.vlp_vc, x.lp, x.hp});
    }
    return v;
}
