// The profiler's per-instruction report: entries, exits, cycle totals and
// times, then every executed instruction with its cycles and executions.
#include <cstdio>
#include <string>

#include "c64/maincpu.h"
#include "framework/machine.h"
#include "framework/profiler.h"
#include "monitor/mon_profile.h"

namespace {

std::string time_text(double cycles)
{
    double rate = static_cast<double>(machine_get_cycles_per_second());
    double t = rate > 0 ? cycles / rate : 0.0;
    const char *unit = "s";
    if (t < 1.0 && t >= 0.001) {
        t *= 1000.0;
        unit = "ms";
    } else if (t < 0.001) {
        t *= 1000000.0;
        unit = "us";
    }
    int decimals = t >= 100.0 ? 0 : t >= 10.0 ? 1 : 2;
    char out[48];
    std::snprintf(out, sizeof out, "%*.*f %s", 10, decimals, t, unit);
    return out;
}

// The child context called from this site in this bank, if any.
profiler_context_t *child_at(profiler_context_t *c, uint16_t site, uint16_t bank)
{
    if (c->child == nullptr) {
        return nullptr;
    }
    profiler_context_t *k = c->child;
    do {
        if (k->from < 0xfffa && static_cast<uint16_t>(k->from - 2) == site && k->memory_bank == bank) {
            return k;
        }
        k = k->next;
    } while (k != c->child);
    return nullptr;
}

}  // namespace

void monitor_profiler_print_instructions(profiler_context_t *c, bool child_ids)
{
    auto plural = [](uint32_t n) { return n == 1 ? "" : "s"; };
    monitor_out("   Entered        %'10u time%s\n", c->num_enter, plural(c->num_enter));
    monitor_out("   Exited         %'10u time%s\n", c->num_exit, plural(c->num_exit));
    double mean = (static_cast<double>(c->num_enter) + c->num_exit) / 2.0;
    bool uneven = c->num_enter != c->num_exit;
    monitor_out("   Total          %'10u cycles %s\n", c->total_cycles, time_text(c->total_cycles).c_str());
    monitor_out("   Self           %'10u cycles %s\n", c->self_cycles, time_text(c->self_cycles).c_str());
    double avg = mean > 0 ? c->total_cycles / mean : 0.0;
    monitor_out("   Average        %'10.0f cycles %s%s\n", avg, time_text(avg).c_str(), uneven ? "*" : "");
    monitor_out("   Stolen total   %'10u cycles %s\n", c->total_stolen_cycles,
                time_text(c->total_stolen_cycles).c_str());
    if (c->stolen_cycles) {
        monitor_out("   Stolen self    %'10u cycles %s\n", c->stolen_cycles, time_text(c->stolen_cycles).c_str());
        double inc = mean > 0 ? (static_cast<double>(c->total_stolen_cycles) + c->total_cycles) / mean : 0.0;
        monitor_out("   Avg inc stolen %'10.0f cycles %s%s\n", inc, time_text(inc).c_str(), uneven ? "*" : "");
    }
    if (uneven) {
        monitor_out("             * Averages are not accurate since enters differs from exits.\n");
    }
    monitor_out("\n");
    int variants = 0;
    for (profiler_context_t *v = c; v; v = v->next_bank) {
        ++variants;
    }
    monitor_out("   Memory Banking Config%s:", variants > 1 ? "s" : "");
    for (profiler_context_t *v = c; v; v = v->next_bank) {
        monitor_out(" %d", v->memory_bank);
    }
    bool banks = variants > 1;
    monitor_out("\n\n");
    monitor_out("       Cycles      %%         Times OPC Branch%%");
    if (banks) {
        monitor_out(" Bank");
    }
    monitor_out(" Address  Disassembly\n");
    monitor_out("------------- ------ ------------- --- -------%s -------  -------------------------\n",
                banks ? " ----" : "");
    int expected = -1;
    for (unsigned int addr = 0; addr < 0x10000 && !mon_stop_output; ++addr) {
        for (profiler_context_t *v = c; v; v = v->next_bank) {
            profiler_page_t *p = v->page[addr >> 8];
            if (p == nullptr || p->data[addr & 0xff].cycles == 0) {
                continue;
            }
            const profiler_data_t &d = p->data[addr & 0xff];
            if (expected >= 0 && static_cast<unsigned int>(expected) != addr) {
                monitor_out("%*s...\n", banks ? 49 : 44, "");
            }
            uint16_t a = static_cast<uint16_t>(addr);
            profiler_context_t *child = (d.cycles & PROFILER_CALL_SITE) ? child_at(v, a, v->memory_bank) : nullptr;
            uint32_t cycles = (d.cycles & ~PROFILER_CALL_SITE) + (child ? child->total_cycles : 0);
            monitor_out("%'13u %5.1f%% %'13u", cycles, c->total_cycles ? 100.0 * cycles / c->total_cycles : 0.0,
                        d.count);
            double per = d.count ? static_cast<double>(cycles) / d.count : 0.0;
            if (d.count && cycles % d.count == 0) {
                monitor_out(" %-3u", cycles / d.count);
            } else {
                monitor_out(" %3.1f", per);
            }
            uint8_t op = mon_get_mem_val_config(MEMSPACE_COMPUTER, v->memory_bank, a);
            if (child_ids && child) {
                monitor_out("%7s", ("[" + std::to_string(profiler_context_get_id(child)) + "]").c_str());
            } else if ((op & 0x1f) == 0x10 && d.count) {
                uint8_t off = mon_get_mem_val_config(MEMSPACE_COMPUTER, v->memory_bank, static_cast<uint16_t>(a + 1));
                uint16_t next = static_cast<uint16_t>(a + 2);
                uint16_t target = static_cast<uint16_t>(next + static_cast<int8_t>(off));
                double taken = per - 2.0;
                if ((target & 0xff00) != (next & 0xff00)) {
                    taken /= 2.0;
                }
                if ((taken > 0.0 && taken < 0.1) || (taken > 0.9 && taken < 1.0)) {
                    monitor_out(" %5.1f%%%*s", taken * 100.0, 0, "");
                } else {
                    monitor_out("   %3.0f%%%*s", taken * 100.0, 0, "");
                }
            } else {
                monitor_out("       ");
            }
            if (banks) {
                monitor_out("%5d", v->memory_bank);
            }
            char mark = a == (maincpu_get_pc() & 0xffff) ? '>' : (a == c->address && v == c) ? '*'
                                                                       : (v != c) ? '/' : ' ';
            monitor_out("%c", mark);
            if (a == 0xfffa || a == 0xfffc || a == 0xfffe) {
                monitor_out("%s\n", a == 0xfffa ? "NMI " : a == 0xfffc ? "RST " : "IRQ ");
                expected = -1;
                continue;
            }
            uint8_t b[5];
            for (int i = 0; i < 5; ++i) {
                b[i] = mon_get_mem_val_config(MEMSPACE_COMPUTER, v->memory_bank, static_cast<uint16_t>(a + i));
            }
            unsigned int len = 1;
            const char *text = monitor_disassemble_instruction(MEMSPACE_COMPUTER, a, b, &len, nullptr);
            const char *label = mon_symbol_table_lookup_name(MEMSPACE_COMPUTER, a);
            monitor_out(".C:%04x  %s%s%s\n", a, label ? label : "", label ? ": " : "", text);
            expected = static_cast<int>(addr + len);
        }
    }
}
