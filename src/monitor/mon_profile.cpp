// The profile command: switching the main CPU profiler and reporting its
// call tree as a flat list of functions, a call graph, the callers and
// callees of one function, per-instruction reports and clearing.
#include "monitor/mon_profile.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/profiler.h"
#include "framework/machine/machine.h"

namespace {

// Counters of several contexts that ran the same code, added together.
struct aggregate {
    uint16_t address = 0;
    // Taken from the first context folded in. Once multi_bank is set it no longer describes the
    // rest, and the marks show {*} instead of this number.
    uint16_t bank = 0;
    uint32_t total = 0;
    uint32_t self = 0;
    bool show_bank = false;
    bool multi_bank = false;
    // Pointers into the profiler's own call tree, which the aggregate uses but never frees. The
    // first entry is the sample that collect_functions compares later contexts with.
    std::vector<profiler_context_t *> contexts;
};

// Prints its own message on failure, so a caller just returns. On success the totals have been
// recomputed from the root, which is why a report calls this before it reads total_cycles or walks
// the tree.
bool have_data(void)
{
    if (profile_root == nullptr) {
        monitor_out("No profiling data available. Start profiling with \"prof on\".\n");
        return false;
    }
    profiler_context_compute_totals(profile_root);
    return true;
}

double share(uint32_t part, uint32_t whole)
{
    // A whole of 0 gives 0 percent instead of a division by zero. Multiplying by 100.0 first moves
    // the arithmetic to double, so a large part cannot overflow 32 bits.
    return whole ? 100.0 * part / whole : 0.0;
}

// Returns exactly width characters for any width of 3 or more, so the columns after it stay
// aligned. At width 40 a name of 45 characters keeps its first 37 and ends in "...", while a
// shorter one is padded with blanks.
std::string function_name(uint16_t address, int width, const std::string &bank_mark)
{
    std::string name;
    // Address 0 becomes ROOT before any symbol lookup. monitor_profiler_func relies on this when
    // it uses 0 as the key of a context without a parent.
    if (address == 0) {
        name = "ROOT";
    } else if (const char *label = mon_symbol_table_lookup_name(static_cast<int>(default_memspace), address)) {
        name = label;
    } else {
        char t[8];
        std::snprintf(t, sizeof t, "%04x", address);
        name = t;
    }
    name += bank_mark;
    if (static_cast<int>(name.size()) > width) {
        return name.substr(0, static_cast<size_t>(width > 3 ? width - 3 : 0)) + "...";
    }
    return name + std::string(static_cast<size_t>(width) - name.size(), ' ');
}

std::string bank_mark(const aggregate &a)
{
    if (!a.show_bank) {
        return "";
    }
    if (a.multi_bank) {
        return " {*}";
    }
    return " {" + std::to_string(a.bank) + "}";
}

// Both percentages are taken of the same reference, so the self share is not a share of the
// function's own total.
void print_line(const aggregate &a, int indent, uint32_t reference)
{
    monitor_out("%'13u %5.1f%% ", a.total, share(a.total, reference));
    monitor_out("%'13u %5.1f%% ", a.self, share(a.self, reference));
    monitor_out("%s%s\n", std::string(static_cast<size_t>(indent), ' ').c_str(),
                function_name(a.address, 40, bank_mark(a)).c_str());
}

// Two contexts ran the same code: the same bank, or the same bytes at every
// address both executed.
bool same_code(const profiler_context_t *a, const profiler_context_t *b)
{
    // Equal banks in the two head records settle the question without reading any memory.
    if (a->memory_bank == b->memory_bank) {
        return true;
    }
    // Otherwise each bank variant of one context is compared with each variant of the other, but
    // only at addresses where both have a nonzero count. One differing byte ends the search with
    // false, and contexts with no such address in common count as the same code.
    for (const profiler_context_t *va = a; va; va = va->next_bank) {
        for (const profiler_context_t *vb = b; vb; vb = vb->next_bank) {
            for (unsigned int p = 0; p < 256; ++p) {
                if (va->page[p] == nullptr || vb->page[p] == nullptr) {
                    continue;
                }
                for (unsigned int i = 0; i < 256; ++i) {
                    if (!va->page[p]->data[i].count || !vb->page[p]->data[i].count) {
                        continue;
                    }
                    uint16_t addr = static_cast<uint16_t>(p * 256 + i);
                    // Three bytes cover the longest 6502 instruction, so a changed operand counts
                    // as a difference just like a changed opcode. For a short instruction the
                    // bytes that follow it are compared too.
                    for (uint16_t k = 0; k < 3; ++k) {
                        if (mon_get_mem_val_config(MEMSPACE_COMPUTER, va->memory_bank, addr + k) !=
                            mon_get_mem_val_config(MEMSPACE_COMPUTER, vb->memory_bank, addr + k)) {
                            return false;
                        }
                    }
                }
            }
        }
    }
    return true;
}

void add_into(aggregate &a, profiler_context_t *c)
{
    // An empty contexts list marks a fresh aggregate, so the push_back has to come after this
    // test.
    if (a.contexts.empty()) {
        a.address = c->address;
        a.bank = c->memory_bank;
    } else if (c->memory_bank != a.bank) {
        a.multi_bank = true;
    }
    a.total += c->total_cycles;
    a.self += c->self_cycles;
    a.contexts.push_back(c);
}

// Visits a context before its children, depth first, and passes the same callable down by
// reference so that its captured state is shared by the whole walk.
template <typename F> void walk(profiler_context_t *c, F &&f)
{
    f(c);
    // Siblings form a ring: child points at one of them and the last one's next leads back to it.
    // The test therefore comes after the body, since at the start k already equals c->child.
    if (c->child) {
        profiler_context_t *k = c->child;
        do {
            walk(k, f);
            k = k->next;
        } while (k != c->child);
    }
}

// Every context folded into aggregates of one function and one code.
std::vector<aggregate> collect_functions(void)
{
    std::vector<aggregate> list;
    walk(profile_root, [&](profiler_context_t *c) {
        if (c == profile_root) {
            return;
        }
        for (aggregate &a : list) {
            // The address test comes first, so memory is compared only for contexts that start at
            // the same place. Just the first context of each aggregate is consulted, not all its
            // members.
            if (a.address == c->address && same_code(a.contexts.front(), c)) {
                add_into(a, c);
                return;
            }
        }
        aggregate a;
        add_into(a, c);
        list.push_back(a);
    });
    // Brings aggregates with equal addresses next to each other, which the neighbour test below
    // depends on. With three versions of one function the pairs 0-1 and 1-2 mark all three.
    std::stable_sort(list.begin(), list.end(), [](const aggregate &x, const aggregate &y) {
        return x.address < y.address;
    });
    // Written as i + 1 < size because size() - 1 would wrap around on an empty list.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i].address == list[i + 1].address) {
            list[i].show_bank = list[i + 1].show_bank = true;
        }
    }
    return list;
}

// The name shrinks as the indent grows, so the counters behind it line up at every level. With
// indent 4 and width 8 the id takes 10 columns, a blank 1, the origin 4, the arrow 4 and the name
// 19, which makes 38, or width + 30.
std::string context_name(profiler_context_t *c, int indent, int width)
{
    char id[24];
    std::snprintf(id, sizeof id, "%*s", indent + 6,
                  ("[" + std::to_string(profiler_context_get_id(c)) + "]").c_str());
    std::string text = std::string(id) + " ";
    int name_width = width - indent + 15;
    if (c == profile_root) {
        // START with its blanks fills the eight columns that the origin and the arrow take on
        // other lines.
        return text + "START   " + std::string(static_cast<size_t>(name_width > 0 ? name_width : 0), ' ');
    }
    // The origin is 0 for a boot, the vector's address for an interrupt or reset, and otherwise
    // belongs to a call.
    switch (c->from) {
    case 0: text += "BOOT"; break;
    case 0xfffa: text += "NMI "; break;
    case 0xfffc: text += "RST "; break;
    case 0xfffe: text += "IRQ "; break;
    default: {
        char t[8];
        // As with the address that JSR pushes, from lies two past the start of the calling
        // instruction: 0x1002 prints as 1000.
        std::snprintf(t, sizeof t, "%04x", static_cast<uint16_t>(c->from - 2));
        text += t;
    }
    }
    std::string mark = c->next_bank ? " {*}" : "";
    return text + " -> " + function_name(c->address, name_width > 4 ? name_width : 4, mark);
}

// Climbs the parent links from c. A node counts as inside itself, and a null c gives false.
bool inside(const profiler_context_t *node, const profiler_context_t *c)
{
    for (; c; c = c->parent) {
        if (c == node) {
            return true;
        }
    }
    return false;
}

void graph_line(profiler_context_t *c, int level, int depth, uint32_t reference)
{
    // Tested on each call, so once output is stopped the remaining recursion unwinds without
    // printing.
    if (mon_stop_output) {
        return;
    }
    monitor_out("%s%s", c == profile_current ? ">" : " ", context_name(c, 2 * level, 2 * depth).c_str());
    monitor_out("%'13u %5.1f%% ", c->total_cycles, share(c->total_cycles, reference));
    monitor_out("%'13u %5.1f%%\n", c->self_cycles, share(c->self_cycles, reference));
    if (c->child == nullptr) {
        return;
    }
    // The start is level 0, so a depth of 4 prints five levels. Below that, a context with
    // children gets a single "..." line, which carries the > mark if the current context is hidden
    // underneath it.
    if (level >= depth) {
        bool current_below = inside(c, profile_current) && profile_current != c;
        monitor_out("%s%*s...\n", current_below ? ">" : " ", 2 * level + 10, "");
        return;
    }
    profiler_context_t *k = c->child;
    do {
        graph_line(k, level + 1, depth, reference);
        k = k->next;
    } while (k != c->child);
}

// The aggregates of contexts grouped by a key function address.
std::vector<aggregate> merge_by(const std::vector<profiler_context_t *> &contexts,
                                uint16_t (*key)(const profiler_context_t *))
{
    // Groups keep the order in which their keys first appear. show_bank stays false, so lines
    // printed from these groups have no bank mark.
    std::vector<aggregate> out;
    for (profiler_context_t *c : contexts) {
        uint16_t k = key(c);
        auto it = std::find_if(out.begin(), out.end(), [k](const aggregate &a) { return a.address == k; });
        if (it == out.end()) {
            out.push_back(aggregate{});
            // push_back may move the vector's storage, so the iterator has to be taken again.
            it = out.end() - 1;
            it->address = k;
            it->bank = c->memory_bank;
        }
        it->total += c->total_cycles;
        it->self += c->self_cycles;
        it->contexts.push_back(c);
    }
    return out;
}

bool address_ok(MON_ADDR a)
{
    if (!mon_addr_is_valid(a) || addr_location(a) != (a & 0xffff) || addr_memspace(a) > MEMSPACE_COMPUTER) {
        monitor_out("Invalid address space\n");
        return false;
    }
    return true;
}

// Needs a successful have_data first, because the walk dereferences profile_root and copies the
// totals. Returns one group per distinct code seen at the address, and none if no function was
// entered there.
std::vector<aggregate> groups_of(uint16_t address)
{
    std::vector<aggregate> groups;
    for (aggregate &a : collect_functions()) {
        if (a.address == address) {
            groups.push_back(a);
        }
    }
    return groups;
}

}  // namespace

void monitor_profiler_status(void)
{
    if (profiler_enabled) {
        monitor_out("Profiling running.\n");
    } else if (profile_root) {
        monitor_out("Profiling data available.\n");
    } else {
        monitor_out("Profiling not started.\n");
    }
    monitor_out("Use \"help prof\" for more information.\n");
}

void monitor_profiler_switch(int mode)
{
    // Read before the profiler is started or stopped, because the messages depend on the earlier
    // state.
    bool running = profiler_enabled != 0;
    // A toggle is turned into plain on or off here. Any other value than 1 then takes the off
    // path.
    if (mode == 2) {
        mode = running ? 0 : 1;
    }
    if (mode == 1) {
        profiler_start();
        monitor_out(running ? "Profiling restarted.\n" : "Profiling started.\n");
    } else if (running) {
        profiler_stop();
        monitor_out("Profiling stopped.\n");
    } else {
        monitor_out("Profiling not started.\n");
    }
}

void monitor_profiler_flat(int num)
{
    if (!have_data()) {
        return;
    }
    std::vector<aggregate> list = collect_functions();
    // The list arrives ordered by address and the sort is stable, so functions with equal self
    // cycles stay in address order.
    std::stable_sort(list.begin(), list.end(), [](const aggregate &x, const aggregate &y) { return x.self > y.self; });
    monitor_out("        Total      %%          Self      %%\n");
    monitor_out("------------- ------ ------------- ------\n");
    if (num < 1) {
        num = 20;
    }
    size_t n = std::min(list.size(), static_cast<size_t>(num));
    for (size_t i = 0; i < n && !mon_stop_output; ++i) {
        print_line(list[i], 0, profile_root->total_cycles);
    }
}

void monitor_profiler_graph(int ctx, int depth)
{
    if (!have_data()) {
        return;
    }
    // A negative number is treated as id 0 rather than being converted to a huge unsigned one. An
    // unknown id falls back to the root.
    profiler_context_t *start = profiler_context_by_id(static_cast<uint32_t>(ctx < 0 ? 0 : ctx));
    if (start == nullptr) {
        start = profile_root;
    }
    if (depth < 1) {
        depth = 4;
    }
    // The width of what graph_line prints before the counters: one column for the mark plus the 2
    // * depth + 30 of context_name. A depth of 4 gives 39.
    int w = 2 * depth + 31;
    monitor_out("%*s        Total      %%          Self      %%\n", w, "");
    monitor_out("%*s------------- ------ ------------- ------\n", w, "");
    graph_line(start, 0, depth, start->total_cycles);
}

void monitor_profiler_func(MON_ADDR address)
{
    if (!address_ok(address) || !have_data()) {
        return;
    }
    std::vector<aggregate> groups = groups_of(addr_location(address));
    for (aggregate &g : groups) {
        std::vector<profiler_context_t *> children;
        for (profiler_context_t *c : g.contexts) {
            if (c->child) {
                profiler_context_t *k = c->child;
                do {
                    children.push_back(k);
                    k = k->next;
                } while (k != c->child);
            }
        }
        // Each context of the function joins the group of its parent's address. A caller's line
        // therefore shows the function's own cycles when called from there, not the caller's, and
        // the totals of these lines add up to g.total.
        std::vector<aggregate> callers = merge_by(g.contexts, [](const profiler_context_t *c) {
            return c->parent ? c->parent->address : static_cast<uint16_t>(0);
        });
        std::vector<aggregate> callees = merge_by(children, [](const profiler_context_t *c) { return c->address; });
        std::stable_sort(callers.begin(), callers.end(),
                         [](const aggregate &x, const aggregate &y) { return x.self > y.self; });
        std::stable_sort(callees.begin(), callees.end(),
                         [](const aggregate &x, const aggregate &y) { return x.total > y.total; });
        monitor_out("                                          Callers\n");
        monitor_out("        Total      %%          Self      %%         Callees\n");
        monitor_out("------------- ------ ------------- ------ |---|---|------\n");
        // The indents 0, 4 and 8 place callers, the function and callees under the three steps of
        // the heading. All shares are of g.total, so the function's own line is the 100 percent
        // mark.
        for (const aggregate &a : callers) {
            print_line(a, 0, g.total);
        }
        aggregate self = g;
        self.show_bank = groups.size() > 1;
        print_line(self, 4, g.total);
        for (const aggregate &a : callees) {
            print_line(a, 8, g.total);
        }
    }
}

void monitor_profiler_clear(MON_ADDR address)
{
    if (!address_ok(address) || !have_data()) {
        return;
    }
    uint16_t target = addr_location(address);
    // Matches by start address alone, so it reaches each version of the code at that address,
    // where monitor_profiler_func would keep them as separate groups.
    walk(profile_root, [target](profiler_context_t *c) {
        if (c->address != target) {
            return;
        }
        for (profiler_context_t *v = c; v; v = v->next_bank) {
            for (profiler_page_t *p : v->page) {
                if (p == nullptr) {
                    continue;
                }
                for (profiler_data_t &d : p->data) {
                    if (d.count) {
                        d.cycles = PROFILER_CALL_SITE;
                    }
                }
            }
        }
    });
}

void monitor_profiler_context(int ctx)
{
    if (!have_data()) {
        return;
    }
    profiler_context_t *c = profiler_context_by_id(static_cast<uint32_t>(ctx < 0 ? 0 : ctx));
    // An unknown id is an error here, while monitor_profiler_graph falls back to the root.
    if (c == nullptr) {
        monitor_out("Invalid context. Use \"prof graph\" to list contexts.\n");
        return;
    }
    monitor_out("\nContext %s\n", context_name(c, 0, 20).c_str());
    if (c->parent) {
        monitor_out("\n   Parent  %s\n", context_name(c->parent, 0, 20).c_str());
    }
    monitor_out("\n");
    monitor_profiler_print_instructions(c, true);
}

void monitor_profiler_disass(MON_ADDR address)
{
    if (!address_ok(address) || !have_data()) {
        return;
    }
    std::vector<aggregate> groups = groups_of(addr_location(address));
    for (aggregate &g : groups) {
        // The bank is named only when several versions of the function have to be told apart.
        std::string mark = groups.size() > 1 ? (g.multi_bank ? " {*}" : " {" + std::to_string(g.bank) + "}") : "";
        monitor_out("\nFunction %s\n\n   Contexts ", function_name(g.address, 70, mark).c_str());
        for (profiler_context_t *c : g.contexts) {
            monitor_out("[%u]", profiler_context_get_id(c));
        }
        monitor_out("\n   Subcontexts ");
        for (profiler_context_t *c : g.contexts) {
            if (c->child) {
                profiler_context_t *k = c->child;
                do {
                    monitor_out("[%u]", profiler_context_get_id(k));
                    k = k->next;
                } while (k != c->child);
            }
        }
        monitor_out("\n\n");
        // The contexts of one group passed same_code against its first member, which is what
        // allows a single listing to stand for them.
        monitor_profiler_print_merged(g.contexts);
    }
}
