// The profiler's per-instruction report of a context, or of several
// contexts added together: entries, exits, cycle totals and times, then
// every executed instruction with its cycles and executions.
#include <cstdio>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "framework/machine/machine.h"
#include "framework/core/profiler.h"
#include "monitor/mon_profile.h"

namespace {

// Takes a double so that averages can be passed as well. At 1,000,000 cycles per second, 2500
// cycles are 0.0025 s and come out as 2.50 ms. A rate of 0 gives a time of 0.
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
    // Keeps about three significant digits: 1.23, 12.3 and 123.
    int decimals = t >= 100.0 ? 0 : t >= 10.0 ? 1 : 2;
    char out[48];
    std::snprintf(out, sizeof out, "%*.*f %s", 10, decimals, t, unit);
    return out;
}

// The cycles of the child contexts that the callers entered from this site
// (in this bank, unless the banks are folded into one), and the first such
// child.
uint32_t child_cycles(const std::vector<profiler_context_t *> &callers, uint16_t site, uint16_t bank, bool any_bank,
                      profiler_context_t **first)
{
    // Sums total_cycles, which includes what the children called in turn, so the totals must have
    // been computed before.
    uint32_t sum = 0;
    *first = nullptr;
    for (profiler_context_t *c : callers) {
        if (c->child == nullptr) {
            continue;
        }
        profiler_context_t *k = c->child;
        do {
            // An origin from 0xfffa up is an interrupt or reset vector, not a call, and is left
            // out. For the rest, from is two past the call: 0x1002 belongs to site 0x1000.
            bool here = k->from < 0xfffa && static_cast<uint16_t>(k->from - 2) == site;
            if (here && (any_bank || k->memory_bank == bank)) {
                sum += k->total_cycles;
                if (*first == nullptr) {
                    *first = k;
                }
            }
            k = k->next;
        } while (k != c->child);
    }
    return sum;
}

// What one instruction report shows: the counters (a context or an
// aggregate, with its bank variants), the banks it ran in, and whose child
// contexts were called from its sites.
struct report_t {
    // For a merged report this is a temporary sum that has no children of its own, which is why
    // the real contexts are kept separately in callers.
    profiler_context_t *counters;
    std::vector<uint16_t> banks;
    std::vector<profiler_context_t *> callers;
    bool child_ids;
    bool folded;  // the banks' counters were added into one
};

void print_report(const report_t &r)
{
    profiler_context_t *c = r.counters;
    auto plural = [](uint32_t n) { return n == 1 ? "" : "s"; };
    monitor_out("   Entered        %'10u time%s\n", c->num_enter, plural(c->num_enter));
    monitor_out("   Exited         %'10u time%s\n", c->num_exit, plural(c->num_exit));
    // A function still running, or left without a return, has unequal counts, so the average
    // divides by their mean: 10 entries and 9 exits give 9.5. The * marks such averages.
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
    monitor_out("   Memory Banking Config%s:", r.banks.size() > 1 ? "s" : "");
    for (uint16_t bank : r.banks) {
        monitor_out(" %d", bank);
    }
    if (r.folded) {
        monitor_out("\n   Note: Disassembly represents multiple memory configs.");
    }
    // A folded report has lost its variant chain by now, so the Bank column appears only when
    // variants are still listed separately.
    bool banks = c->next_bank != nullptr;
    monitor_out("\n\n");
    monitor_out("       Cycles      %%         Times OPC Branch%%");
    if (banks) {
        monitor_out(" Bank");
    }
    monitor_out(" Address  Disassembly\n");
    monitor_out("------------- ------ ------------- --- -------%s -------  -------------------------\n",
                banks ? " ----" : "");
    // The address right after the last instruction printed, or -1 when there is none to continue
    // from. A row elsewhere is preceded by "..." to show the gap.
    int expected = -1;
    // Addresses are the outer loop and banks the inner one, so rows for the same address in
    // different banks end up together.
    for (unsigned int addr = 0; addr < 0x10000 && !mon_stop_output; ++addr) {
        for (profiler_context_t *v = c; v; v = v->next_bank) {
            profiler_page_t *p = v->page[addr >> 8];
            // The field also holds the call site flag, so a call site stays listed even if it has
            // no cycles of its own.
            if (p == nullptr || p->data[addr & 0xff].cycles == 0) {
                continue;
            }
            const profiler_data_t &d = p->data[addr & 0xff];
            if (expected >= 0 && static_cast<unsigned int>(expected) != addr) {
                monitor_out("%*s...\n", banks ? 49 : 44, "");
            }
            uint16_t a = static_cast<uint16_t>(addr);
            profiler_context_t *child = nullptr;
            // The flag is masked off before any arithmetic. A call site then also gets the cycles
            // of the contexts entered from it, so its row shows the full cost of the call.
            uint32_t cycles = d.cycles & ~PROFILER_CALL_SITE;
            if (d.cycles & PROFILER_CALL_SITE) {
                cycles += child_cycles(r.callers, a, v->memory_bank, r.folded, &child);
            }
            monitor_out("%'13u %5.1f%% %'13u", cycles, c->total_cycles ? 100.0 * cycles / c->total_cycles : 0.0,
                        d.count);
            double per = d.count ? static_cast<double>(cycles) / d.count : 0.0;
            // A whole number of cycles per execution prints without decimals, while a mixed result
            // such as 2.25 shows one.
            if (d.count && cycles % d.count == 0) {
                monitor_out(" %-3u", cycles / d.count);
            } else {
                monitor_out(" %3.1f", per);
            }
            uint8_t op = mon_get_mem_val_config(MEMSPACE_COMPUTER, v->memory_bank, a);
            // Each alternative from here to the blanks fills seven columns, which keeps the
            // address column aligned.
            if (r.child_ids && child) {
                monitor_out("%7s", ("[" + std::to_string(profiler_context_get_id(child)) + "]").c_str());
            } else if ((op & 0x1f) == 0x10 && d.count) {
                // The opcode test above picks the 6502's relative branches, whose offset is signed
                // and counts from the next instruction. At 0x10f0 an offset of 0x10 leads from
                // 0x10f2 to 0x1102, which is in another page.
                uint8_t off = mon_get_mem_val_config(MEMSPACE_COMPUTER, v->memory_bank, static_cast<uint16_t>(a + 1));
                uint16_t next = static_cast<uint16_t>(a + 2);
                uint16_t target = static_cast<uint16_t>(next + static_cast<int8_t>(off));
                // A branch costs 2 cycles when not taken, 3 when taken and 4 when taken into
                // another page. An average of 2.25 within a page means 25 percent taken, while 3.0
                // across pages gives 1.0 / 2, or 50 percent.
                double taken = per - 2.0;
                if ((target & 0xff00) != (next & 0xff00)) {
                    taken /= 2.0;
                }
                // Close to the ends one decimal is shown, so 0.3 percent does not read as 0 nor
                // 99.7 as 100.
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
            // The first match wins: > for the current program counter, * for the function's entry
            // in the head record, / for a row from another bank variant.
            char mark = a == (maincpu_get_pc() & 0xffff) ? '>' : (a == c->address && v == c) ? '*'
                                                                       : (v != c) ? '/' : ' ';
            monitor_out("%c", mark);
            // These addresses hold vectors, not code, so the row gets a name instead of a
            // disassembly. Resetting expected keeps the next row from being taken for a gap.
            if (a == 0xfffa || a == 0xfffc || a == 0xfffe) {
                monitor_out("%s\n", a == 0xfffa ? "NMI " : a == 0xfffc ? "RST " : "IRQ ");
                expected = -1;
                continue;
            }
            uint8_t b[5];
            for (int i = 0; i < 5; ++i) {
                // Read through the variant's own bank, since the same address can hold other bytes
                // elsewhere. The cast wraps past 0xffff to 0.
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

// Adds one record's own counters (not those of its bank variants) into
// another's.
void add_counters(profiler_context_t *to, const profiler_context_t *from)
{
    // total_cycles, self_cycles and total_stolen_cycles are left to monitor_profiler_merge, which
    // adds them once per context. Adding them here would count them again when variants are
    // folded.
    to->num_enter += from->num_enter;
    to->num_exit += from->num_exit;
    to->stolen_cycles += from->stolen_cycles;
    for (unsigned int p = 0; p < 256; ++p) {
        if (from->page[p] == nullptr) {
            continue;
        }
        profiler_page_t *page = profiler_context_get_page(to, p);
        for (unsigned int i = 0; i < 256; ++i) {
            profiler_data_t &d = page->data[i];
            const profiler_data_t &e = from->page[p]->data[i];
            d.count += e.count;
            // The flag is set if either side has it, and the cycles are added without it. Masking
            // the sum again keeps a carry from setting the flag by accident.
            d.cycles = ((d.cycles | e.cycles) & PROFILER_CALL_SITE) |
                       (((d.cycles & ~PROFILER_CALL_SITE) + (e.cycles & ~PROFILER_CALL_SITE)) & ~PROFILER_CALL_SITE);
        }
    }
}

// Adds a context's counters, bank variant by bank variant, into an
// aggregate record of the same kind (variants made as needed); true when
// any of them ran in another bank than the aggregate.
bool monitor_profiler_merge(profiler_context_t *target, const profiler_context_t *source)
{
    bool other_bank = false;
    target->total_cycles += source->total_cycles;
    target->self_cycles += source->self_cycles;
    target->total_stolen_cycles += source->total_stolen_cycles;
    for (const profiler_context_t *v = source; v; v = v->next_bank) {
        // Checked for each variant, so a single context that ran in two banks is enough to return
        // true.
        other_bank |= v->memory_bank != target->memory_bank;
        add_counters(profiler_context_for_bank(target, v->memory_bank), v);
    }
    return other_bank;
}

}  // namespace

void monitor_profiler_print_instructions(profiler_context_t *c, bool child_ids)
{
    // The context is its own caller, and the banks stay apart, so a site is credited only with
    // children entered in the same bank.
    report_t r{c, {}, {c}, child_ids, false};
    for (profiler_context_t *v = c; v; v = v->next_bank) {
        r.banks.push_back(v->memory_bank);
    }
    print_report(r);
}

void monitor_profiler_print_merged(const std::vector<profiler_context_t *> &contexts)
{
    if (contexts.empty()) {
        return;
    }
    const profiler_context_t *first = contexts.front();
    // A scratch record outside the call tree, so adding into it leaves the profile untouched. It
    // takes the first context's bank, and a folded listing reads its bytes from there.
    profiler_context_t *sum = profiler_context_new(nullptr, first->address, first->from, first->memory_bank);
    bool multi_bank = false;
    for (const profiler_context_t *c : contexts) {
        multi_bank |= monitor_profiler_merge(sum, c);
    }
    report_t r{sum, {}, contexts, false, multi_bank};
    // The banks are noted before folding, because folding removes the variants they are read from.
    for (profiler_context_t *v = sum; v; v = v->next_bank) {
        r.banks.push_back(v->memory_bank);
    }
    // Code that ran in several memory configurations is shown once, with
    // the counters of all of them.
    if (multi_bank) {
        for (profiler_context_t *v = sum->next_bank; v; v = v->next_bank) {
            add_counters(sum, v);
        }
        profiler_context_free(sum->next_bank);
        // Cleared so that neither print_report nor the final free follows the released chain.
        sum->next_bank = nullptr;
    }
    print_report(r);
    profiler_context_free(sum);
}
