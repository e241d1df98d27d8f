// A VIA with a fake owner: its own alarm context and clock, recorded outputs.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "chips/io/via.h"

namespace via_test {

struct Event {
    // 'I' set_int, 'A' store_pra, 'B' store_prb, 'C' set_ca2, '1' set_cb1,
    // '2' set_cb2 (clock = owner clock - offset), 'D' sr_byte_done,
    // 'S' store_sr, 'R' restore_int, 'a'/'b' undump_pra/undump_prb
    char kind;
    uint64_t clk;
    int value;
    bool operator==(const Event &o) const { return kind == o.kind && clk == o.clk && value == o.value; }
};

inline void PrintTo(const Event &e, std::ostream *os)
{
    *os << e.kind << '@' << e.clk << '=' << e.value;
}

class Rig {
public:
    explicit Rig(uint64_t start_clk = 1000, bool drives_cb1 = false, const char *module = "VIA1D0");
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Advances the clock one cycle at a time; alarms at clock c have run once
    // the clock is past c.
    void run(uint64_t cycles);
    void run_to(uint64_t clk);
    // Register access at the current clock (writes take effect one cycle earlier).
    void store(unsigned int reg, uint8_t value);
    uint8_t read(unsigned int reg);
    uint8_t peek(unsigned int reg);
    // A write whose write clock (owner clock - 1) is w.
    void store_at(uint64_t w, unsigned int reg, uint8_t value);
    uint16_t peek_word(unsigned int lo_reg);
    void signal(int line, int level);

    std::vector<Event> take(char kind) const;
    // Clock of the first interrupt assertion recorded, or 0.
    uint64_t first_irq_clk() const;

    uint64_t clk;
    int rmw = 0;
    uint8_t pa_in = 0xff;
    uint8_t pb_in = 0xff;
    std::vector<Event> events;
    via_context_t *via;
    struct alarm_context_s *alarms;
    struct interrupt_status_s *status;
    uint32_t opcode_info = 0;
};

}  // namespace via_test
