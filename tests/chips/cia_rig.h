// A CIA with a fake owner: its own alarm context and clock, recorded outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chips/io/cia.h"

namespace cia_test {

struct Event {
    char kind;        // 'I' set_int, 'A' store_pa, 'B' store_pb, 'S' store_sdr, 'P' set_sp, 'C' set_cnt, 'R' restore_int
    uint64_t clk;
    int value;
    bool operator==(const Event &o) const { return kind == o.kind && clk == o.clk && value == o.value; }
};

class Rig {
public:
    explicit Rig(int model, uint64_t start_clk = 1000, bool serial_lines = false);
    ~Rig();
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    // Advances the clock one cycle at a time, running due alarms each cycle.
    void run(uint64_t cycles);
    void run_to(uint64_t clk);
    // Register access at the current clock (writes take effect one cycle earlier).
    void store(unsigned int reg, uint8_t value);
    uint8_t read(unsigned int reg);
    uint8_t peek(unsigned int reg);
    // A write whose write clock (owner clock - 1) is w.
    void store_at(uint64_t w, unsigned int reg, uint8_t value);
    void set_timer(unsigned int lo_reg, uint16_t value);

    std::vector<Event> take(char kind);
    // Clock of the first interrupt assertion recorded, or 0.
    uint64_t first_irq_clk() const;

    uint64_t clk;
    int rmw = 0;
    uint8_t pa_in = 0xff;
    uint8_t pb_in = 0xff;
    std::vector<Event> events;
    cia_context_t *cia;
    struct alarm_context_s *alarms;
    struct interrupt_status_s *status;
    uint32_t opcode_info = 0;
};

}  // namespace cia_test
