// The CPU profiler: a tree of call contexts, one per distinct chain of
// subroutine calls and interrupts from the top, each with a variant per
// memory configuration and per-address execution and cycle counters.
#include "framework/core/profiler.h"

#include <cstring>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/lib.h"

// Mirrors the CPU's open calls in call_stack and turns that stack into a position in the context
// tree. Pushes and pops raise flags, which profiler_update_context settles by moving
// profile_current and counting entries and exits. It must run before profiler_add_cycles, which
// charges the cycles to profile_current at profile_current_pc. Totals are worked out in a separate
// pass over the finished tree, and contexts get ids on request.
int profiler_enabled = 0;
profiler_context_t *profile_root = nullptr;
profiler_context_t *profile_current = nullptr;
uint16_t profile_current_pc = 0;

namespace {

typedef profiler_call_t stack_entry;

const unsigned int STACK_MAX = 129;
stack_entry call_stack[STACK_MAX];
unsigned int stack_depth = 0;
// These flags hold what push and pop have seen until the next profiler_update_context, so several
// stack changes cost one rebuild.
bool entered = false;
bool exited = false;
bool stack_changed = false;
std::vector<profiler_context_t *> ids;

uint16_t current_bank(void)
{
    return static_cast<uint16_t>(mem_get_config());
}

void push(uint16_t target, uint16_t from, uint8_t sp)
{
    // A call beyond 129 open ones is not stored, so its cycles stay with the deepest stored
    // context.
    if (stack_depth < STACK_MAX) {
        call_stack[stack_depth++] = {target, from, sp, current_bank()};
        stack_changed = true;
    }
    entered = true;
}

profiler_data_t &counter(profiler_context_t *c, uint16_t addr)
{
    return profiler_context_get_page(c, addr >> 8)->data[addr & 0xff];
}

void add_to_counter(profiler_data_t &d, uint32_t cycles)
{
    ++d.count;
    // The call-site mark in bit 31 is kept out of the sum: 0x80000005 plus 7 cycles gives
    // 0x8000000c, and a sum past 31 bits wraps without touching the mark.
    d.cycles = (d.cycles & PROFILER_CALL_SITE) | ((d.cycles + cycles) & ~PROFILER_CALL_SITE);
}

// Walks from the root along the stored calls, creating contexts that do not exist yet. The walk
// begins at the newest interrupt, so a handler hangs directly below the root whatever it
// interrupted: for a call A, an interrupt, then a call B, the path is root, interrupt, B.
void rebuild_current(void)
{
    unsigned int start = 0;
    for (unsigned int i = stack_depth; i-- > 0;) {
        if (call_stack[i].from >= 0xfffa) {
            start = i;
            break;
        }
    }
    profiler_context_t *node = profile_root;
    for (unsigned int i = start; i < stack_depth; ++i) {
        const stack_entry &e = call_stack[i];
        profiler_context_t *found = nullptr;
        if (node->child) {
            profiler_context_t *c = node->child;
            do {
                if (c->address == e.target && c->from == e.from && c->memory_bank == e.bank) {
                    found = c;
                    break;
                }
                c = c->next;
            } while (c != node->child);
        }
        if (found == nullptr) {
            found = profiler_context_new(node, e.target, e.from, e.bank);
            // Children form a ring through next, with node->child as its entry point. A new one
            // goes in second place, and a lone child points to itself.
            if (node->child) {
                found->next = node->child->next;
                node->child->next = found;
            } else {
                node->child = found;
                found->next = found;
            }
        }
        node = found;
    }
    // Children hang on the first context of a bank chain; the variant for the current bank is
    // picked just for counting.
    profile_current = profiler_context_for_bank(node, current_bank());
    stack_changed = false;
}

}  // namespace

// Hands out the live array, so the next push or pop can change what the caller sees.
unsigned int profiler_call_stack(const profiler_call_t **calls)
{
    *calls = call_stack;
    return stack_depth;
}

void profiler_set_enabled(int on)
{
    profiler_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_PROFILER, on);
}

void profiler_push_call(uint16_t target, uint16_t from, uint8_t sp)
{
    push(target, from, sp);
}

// While recording, the interrupt's context becomes current at once, so the entry cycles are
// charged to it, at the vector's address, and not to the interrupted routine.
void profiler_push_interrupt(uint16_t target, uint16_t vector, uint8_t sp, uint16_t cycles)
{
    push(target, vector, sp);
    if (profiler_enabled && profile_root) {
        profiler_update_context(vector);
        add_to_counter(counter(profile_current, vector), cycles);
    }
}

// The stack grows downwards, so deeper calls have lower pointers. With entries at 0xfb, 0xf9 and
// 0xf7, a pop to 0xf9 removes the last two, which covers code that drops several return addresses
// at once. An entry recorded at 0 or 1 stops the loop.
void profiler_pop(uint8_t sp)
{
    while (stack_depth > 0 && call_stack[stack_depth - 1].sp <= sp && call_stack[stack_depth - 1].sp >= 2) {
        --stack_depth;
    }
    stack_changed = true;
    exited = true;
}

void profiler_update_context(uint16_t pc)
{
    if (profile_root == nullptr) {
        return;
    }
    // The exit is counted before the rebuild, while profile_current is still the context being
    // left; the entry is counted after it, on the new one.
    if (exited) {
        ++profile_current->num_exit;
        exited = false;
    }
    if (stack_changed || current_bank() != profile_current->memory_bank) {
        rebuild_current();
    }
    profile_current_pc = pc;
    if (entered) {
        ++profile_current->num_enter;
        entered = false;
    }
}

void profiler_add_cycles(uint16_t cycles, uint16_t stolen)
{
    if (profile_current == nullptr) {
        return;
    }
    add_to_counter(counter(profile_current, profile_current_pc), cycles);
    profile_current->stolen_cycles += stolen;
}

// Pages of 256 counters (2 KB) are allocated zeroed on first use. Code that just reads should test
// page[] for null, as profiler_context_compute_totals does, or it allocates pages.
profiler_page_t *profiler_context_get_page(profiler_context_t *context, unsigned int page)
{
    if (context->page[page & 0xff] == nullptr) {
        context->page[page & 0xff] = static_cast<profiler_page_t *>(lib_calloc(1, sizeof(profiler_page_t)));
    }
    return context->page[page & 0xff];
}

profiler_context_t *profiler_context_new(profiler_context_t *parent, uint16_t address, uint16_t from,
                                         uint16_t bank)
{
    auto *c = static_cast<profiler_context_t *>(lib_calloc(1, sizeof(profiler_context_t)));
    c->parent = parent;
    c->address = address;
    c->from = from;
    c->memory_bank = bank;
    return c;
}

// Pass the first context of the chain: the search goes forward only, so starting at a later
// variant could add a duplicate. New variants join the chain but not the parent's ring of
// children.
profiler_context_t *profiler_context_for_bank(profiler_context_t *context, uint16_t bank)
{
    profiler_context_t *c = context;
    while (true) {
        if (c->memory_bank == bank) {
            return c;
        }
        if (c->next_bank == nullptr) {
            profiler_context_t *v = profiler_context_new(context->parent, context->address, context->from, bank);
            c->next_bank = v;
            return v;
        }
        c = c->next_bank;
    }
}

void profiler_context_free(profiler_context_t *context)
{
    if (context == nullptr) {
        return;
    }
    if (context->child) {
        profiler_context_t *first = context->child;
        profiler_context_t *c = first->next;
        // Cutting the ring here ends the loop: the walk starts at the second child and reaches the
        // first one last. A lone child is its own second.
        first->next = nullptr;
        while (c) {
            profiler_context_t *n = c->next;
            if (c == first) {
                n = nullptr;
            }
            profiler_context_free(c);
            c = n;
        }
    }
    profiler_context_free(context->next_bank);
    for (profiler_page_t *&p : context->page) {
        lib_free(p);
        p = nullptr;
    }
    lib_free(context);
}

void profiler_context_compute_totals(profiler_context_t *context)
{
    uint32_t child_total = 0, child_stolen = 0;
    if (context->child) {
        profiler_context_t *c = context->child;
        do {
            if (c->from < 0xfffa) {
                // The CPU pushes the address of the call's last byte, so a JSR at 0x1000 pushes
                // 0x1002 and the mark goes on 0x1000. Interrupts have no call site.
                uint16_t site = static_cast<uint16_t>(c->from - 2);
                for (profiler_context_t *v = context; v; v = v->next_bank) {
                    if (v->memory_bank == c->memory_bank) {
                        counter(v, site).cycles |= PROFILER_CALL_SITE;
                    }
                }
            }
            profiler_context_compute_totals(c);
            child_total += c->total_cycles;
            child_stolen += c->total_stolen_cycles;
            c = c->next;
        } while (c != context->child);
    }
    uint32_t self = 0;
    for (profiler_context_t *v = context; v; v = v->next_bank) {
        for (profiler_page_t *p : v->page) {
            if (p) {
                for (const profiler_data_t &d : p->data) {
                    self += d.cycles & ~PROFILER_CALL_SITE;
                }
            }
        }
    }
    context->self_cycles = self;
    context->total_cycles = child_total + self;
    context->total_stolen_cycles = child_stolen + context->stolen_cycles;
}

// Ids start at 1, because 0 in a zeroed context means none yet; id 3 is ids[2]. They hold until
// profiler_start or profiler_shutdown frees the tree.
uint32_t profiler_context_get_id(profiler_context_t *context)
{
    if (context->id == 0) {
        ids.push_back(context);
        context->id = static_cast<uint32_t>(ids.size());
    }
    return context->id;
}

profiler_context_t *profiler_context_by_id(uint32_t id)
{
    return (id >= 1 && id <= ids.size()) ? ids[id - 1] : nullptr;
}

// Frees the previous tree, so context pointers from it become invalid. The call stack is kept, and
// stack_changed makes the first update place the profile inside the calls already open. Recording
// is enabled last, once the new root exists.
void profiler_start(void)
{
    profiler_context_free(profile_root);
    ids.clear();
    profile_root = profiler_context_new(nullptr, 0, 0, current_bank());
    profile_current = profile_root;
    stack_changed = true;
    entered = false;
    exited = false;
    profiler_set_enabled(1);
}

// The tree stays in memory, so the results can still be read.
void profiler_stop(void)
{
    profiler_set_enabled(0);
}

void profiler_shutdown(void)
{
    profiler_set_enabled(0);
    profiler_context_free(profile_root);
    profile_root = nullptr;
    profile_current = nullptr;
    ids.clear();
    ids.shrink_to_fit();
    stack_depth = 0;  // nothing of the tree or its call chains outlives it
}
