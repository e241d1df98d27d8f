// Checkpoints (break-, watch-, trace- and until-points), their conditions,
// and single stepping.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "c64/memory/mem.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/traps.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary.h"

// Keeps the monitor's checkpoints and decides for an executed, loaded or stored address whether
// the machine should stop. all_checkpoints owns the records, and each record is also linked into
// the exec, load and store lists of its memspace, which monitor_checkpoint_check searches. A
// change to those lists has to be followed by update_memspace, which switches the access hooks to
// match. Conditions are expression trees evaluated when an address matches. The stepping part
// holds a countdown and a call depth that monitor_step_check works through until it opens the
// monitor again.
struct checkpoint_t {
    int checknum;
    MON_ADDR start_addr;
    MON_ADDR end_addr;
    // Counts just the hits that passed both the condition and the ignore count.
    int hit_count;
    // Matches still to be skipped; monitor_checkpoint_check counts it down, and at 0 the next
    // match is a hit.
    int ignore_count;
    // Owned by the record and freed with it; with null the address alone decides.
    cond_node_t *condition;
    // Also owned, and released with lib_free, so it has to come from the matching allocator. Null
    // means that a hit runs nothing.
    char *command;
    // When false the hit is still reported and its command run, but it does not ask for a stop.
    bool stop;
    bool enabled;
    bool check_load;
    bool check_store;
    bool check_exec;
    bool temporary;
};

// All checkpoints in number order; the per-memspace lists are views sorted
// by start address.
static std::vector<checkpoint_t *> all_checkpoints;
// Indexed by memspace. A checkpoint on both load and store is linked into two lists, so removal
// has to visit each list its flags name.
static std::vector<checkpoint_t *> exec_list[NUM_MEMSPACES], load_list[NUM_MEMSPACES],
    store_list[NUM_MEMSPACES];
// Advanced by monitor_checkpoint_add once the range has been accepted, so a refused range uses up
// no number.
static int next_checknum = 1;
// Shared by all memspaces; update_memspace turns it into mode 3 instead of 1 where watchpoints
// exist.
static bool dummy_accesses = false;

void monitor_checkpoint_reset_numbering(void)
{
    next_checknum = 1;
}

static checkpoint_t *find(int num)
{
    for (checkpoint_t *cp : all_checkpoints) {
        if (cp->checknum == num) {
            return cp;
        }
    }
    return nullptr;
}

// Derives the hooks from the lists instead of counting changes, so calling it again does no harm.
// With one store checkpoint and dummy_accesses on, toggle_watchpoints gets 3; once that checkpoint
// is gone it gets 0.
static void update_memspace(int mem)
{
    monitor_interface_t *mi = mon_interfaces[mem];
    bool ls = !load_list[mem].empty() || !store_list[mem].empty();
    if (mi && mi->toggle_watchpoints) {
        mi->toggle_watchpoints(ls ? (dummy_accesses ? 3 : 1) : 0, mi->context);
    }
    // In the mode word, 2 stands for load or store checkpoints and 1 for exec ones; stepping uses
    // 4 and is left alone here.
    monitor_mode_word_set(mem, 2, ls);
    monitor_mode_word_set(mem, 1, !exec_list[mem].empty());
}

// The comparison uses <=, so a new entry goes behind those with the same start address and they
// keep the order in which they were added.
static void insert_sorted(std::vector<checkpoint_t *> &list, checkpoint_t *cp)
{
    auto it = list.begin();
    while (it != list.end() && addr_location((*it)->start_addr) <= addr_location(cp->start_addr)) {
        ++it;
    }
    list.insert(it, cp);
}

static void print_checkpoint(const checkpoint_t *cp)
{
    // The order of these tests settles the label: a temporary checkpoint that does not stop prints
    // as TRACE, and one that stops on load prints as WATCH.
    if (!cp->stop) {
        monitor_out("TRACE: ");
    } else if (cp->check_load || cp->check_store) {
        monitor_out("WATCH: ");
    } else if (cp->temporary) {
        monitor_out("UNTIL: ");
    } else {
        monitor_out("BREAK: ");
    }
    monitor_out("%d  %s:$%04x", cp->checknum, mon_memspace_string[addr_memspace(cp->start_addr)],
                addr_location(cp->start_addr));
    if (mon_addr_is_valid(cp->end_addr) && addr_location(cp->end_addr) != addr_location(cp->start_addr)) {
        monitor_out("-$%04x", addr_location(cp->end_addr));
    }
    monitor_out(cp->stop ? "  (Stop on" : "  (Trace");
    if (cp->check_load) {
        monitor_out(" load");
    }
    if (cp->check_store) {
        monitor_out(" store");
    }
    if (cp->check_exec) {
        monitor_out(" exec");
    }
    monitor_out(")");
    if (!cp->enabled) {
        monitor_out(" disabled");
    }
    monitor_out("\n");
    if (cp->condition) {
        monitor_out("\tCondition: ");
        mon_print_conditional(cp->condition);
        monitor_out("\n");
    }
    if (cp->command) {
        monitor_out("\tCommand: %s\n", cp->command);
    }
}

// kinds is a bit set: 1 load, 2 store, 4 exec, so 3 watches both directions of data access.
// Returns the new number, or -1 for a bad range, in which case nothing has been created.
int monitor_checkpoint_add(MON_ADDR start, MON_ADDR end, bool stop, int kinds, bool temporary, bool print)
{
    // Without an end the checkpoint covers the start address alone.
    if (!mon_addr_is_valid(end)) {
        end = start;
    }
    if (mon_evaluate_address_range(&start, &end, false, 0) < 0) {
        return -1;
    }
    auto *cp = new checkpoint_t{next_checknum++, start, end, 0, 0, nullptr, nullptr, stop, true,
                                (kinds & 1) != 0, (kinds & 2) != 0, (kinds & 4) != 0, temporary};
    all_checkpoints.push_back(cp);
    // Taken after the range was evaluated, because that call receives start by pointer and may
    // complete it.
    int mem = static_cast<int>(addr_memspace(start));
    if (cp->check_exec) {
        insert_sorted(exec_list[mem], cp);
    }
    if (cp->check_load) {
        insert_sorted(load_list[mem], cp);
    }
    if (cp->check_store) {
        insert_sorted(store_list[mem], cp);
    }
    update_memspace(mem);
    // An until-point is meant to be run to, so the monitor is asked to exit at once.
    if (temporary) {
        exit_mon = 1;
    }
    if (print) {
        print_checkpoint(cp);
    }
    return cp->checknum;
}

// Removes the entry but does not free the record; remove_checkpoint still needs it for the other
// lists.
static void unlink(std::vector<checkpoint_t *> &list, checkpoint_t *cp)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == cp) {
            list.erase(it);
            return;
        }
    }
    log_error(LOG_DEFAULT, "Invalid checkpoint entry!");
}

// Frees what the record owns, takes it out of the master list and its memspace lists, and deletes
// it last.
static void remove_checkpoint(checkpoint_t *cp)
{
    mon_delete_conditional(cp->condition);
    lib_free(cp->command);
    // Read now because update_memspace needs the memspace after the record has been deleted.
    int mem = static_cast<int>(addr_memspace(cp->start_addr));
    for (auto it = all_checkpoints.begin(); it != all_checkpoints.end(); ++it) {
        if (*it == cp) {
            all_checkpoints.erase(it);
            break;
        }
    }
    if (cp->check_exec) {
        unlink(exec_list[mem], cp);
    }
    if (cp->check_load) {
        unlink(load_list[mem], cp);
    }
    if (cp->check_store) {
        unlink(store_list[mem], cp);
    }
    delete cp;
    // Has to follow the unlinking: the hooks are turned off only if the lists are already empty
    // here.
    update_memspace(mem);
}

// The number -1 addresses all checkpoints. A disabled one stays in its lists, so the hooks remain
// on and just the check skips it.
void monitor_checkpoint_switch(bool enable, int num)
{
    if (num == -1) {
        monitor_out("Set all checkpoints to state: %s\n", enable ? "enabled" : "disabled");
        for (checkpoint_t *cp : all_checkpoints) {
            cp->enabled = enable;
        }
        return;
    }
    checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        monitor_out("#%d not a valid checkpoint\n", num);
        return;
    }
    cp->enabled = enable;
}

// Replaces the remaining count, it does not add to it; a count of 0 ends the skipping.
void monitor_checkpoint_set_ignore(int num, int count)
{
    checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        monitor_out("#%d not a valid checkpoint\n", num);
        return;
    }
    cp->ignore_count = count;
    monitor_out("Will ignore the next %d hits of checkpoint #%d\n", count, num);
}

// Takes ownership of cond in each case: it is stored in the record, or freed when the number is
// unknown. A null cond leaves the present condition in place.
void monitor_checkpoint_set_condition(int num, cond_node_t *cond)
{
    if (cond == nullptr) {
        return;
    }
    checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        monitor_out("#%d not a valid checkpoint\n", num);
        mon_delete_conditional(cond);
        return;
    }
    mon_delete_conditional(cp->condition);
    cp->condition = cond;
    monitor_out("Setting checkpoint %d condition to: ", num);
    mon_print_conditional(cond);
    monitor_out("\n");
}

// Takes ownership of cmd and frees it itself when the number is unknown, so the caller must not
// release it afterwards.
void monitor_checkpoint_set_command(int num, char *cmd)
{
    checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        monitor_out("#%d not a valid checkpoint\n", num);
        lib_free(cmd);
        return;
    }
    lib_free(cp->command);
    cp->command = cmd;
    monitor_out("Setting checkpoint %d command to: %s\n", num, cmd);
}

void monitor_checkpoint_delete(int num)
{
    if (num == -1) {
        monitor_out("Deleting all checkpoints\n");
        monitor_checkpoint_delete_all_quiet();
        return;
    }
    checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        monitor_out("#%d not a valid checkpoint\n", num);
        return;
    }
    remove_checkpoint(cp);
    // Numbering starts over once the last checkpoint is gone; while others remain, a freed number
    // is not handed out again here.
    if (all_checkpoints.empty()) {
        next_checknum = 1;
    }
}

void monitor_checkpoint_delete_all_quiet(void)
{
    // Removing one by one through remove_checkpoint keeps the memspace lists and hooks in step.
    // The loop tests for empty instead of iterating, since each call changes the vector.
    while (!all_checkpoints.empty()) {
        remove_checkpoint(all_checkpoints.front());
    }
    next_checknum = 1;
}

// Fills info with a snapshot and returns true, or returns false and leaves info untouched if the
// number is unknown. The condition is reported just as present or absent, so no owned pointer
// leaves this code.
bool monitor_checkpoint_info_get(int num, mon_checkpoint_info *info)
{
    const checkpoint_t *cp = find(num);
    if (cp == nullptr) {
        return false;
    }
    *info = mon_checkpoint_info{cp->checknum, cp->start_addr, cp->end_addr, cp->hit_count, cp->ignore_count,
                                cp->stop, cp->enabled, cp->check_load, cp->check_store, cp->check_exec,
                                cp->temporary, cp->condition != nullptr};
    return true;
}

std::vector<int> monitor_checkpoint_numbers(void)
{
    // Sorts a copy of the pointers, because all_checkpoints has to stay in number order for the
    // listing.
    std::vector<const checkpoint_t *> sorted(all_checkpoints.begin(), all_checkpoints.end());
    // Just the 16-bit location is compared, not the memspace: $1000 in the computer and $1000 in a
    // drive count as equal, and the stable sort leaves them in number order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const checkpoint_t *a, const checkpoint_t *b) {
        return addr_location(a->start_addr) < addr_location(b->start_addr);
    });
    std::vector<int> numbers;
    for (const checkpoint_t *cp : sorted) {
        numbers.push_back(cp->checknum);
    }
    return numbers;
}

void monitor_checkpoint_list(void)
{
    if (all_checkpoints.empty()) {
        monitor_out("No breakpoints are set\n");
        return;
    }
    for (const checkpoint_t *cp : all_checkpoints) {
        print_checkpoint(cp);
    }
}

// Sets the hooks and mode words again from the existing lists, without touching any checkpoint.
void monitor_checkpoint_rearm_all(void)
{
    for (int mem = MEMSPACE_COMPUTER; mem <= MEMSPACE_DRIVE11; ++mem) {
        update_memspace(mem);
    }
}

void monitor_checkpoint_set_dummy(int mem, bool on)
{
    dummy_accesses = on;
    // MEMSPACE_DEFAULT has to be resolved first, since update_memspace uses its argument as an
    // array index.
    update_memspace(mem == MEMSPACE_DEFAULT ? static_cast<int>(default_memspace) : mem);
}

// kind is 1 for load, 2 for store and 4 for exec. Returns true if at least one hit asks for a
// stop; trace points report and run their command but leave the result as it is.
bool monitor_checkpoint_check(int mem, unsigned int addr, unsigned int lastpc, int kind)
{
    // mem indexes the lists below, so it is tested before any of them is touched.
    if (mem < 1 || mem > 5 || mon_interfaces[mem] == nullptr) {
        return false;
    }
    // Just an executed address is a PC, so the choice of CPU by address is made for this kind
    // alone.
    if (kind == 4) {
        monitor_cpu_select_by_pc(mem, addr);
    }
    std::vector<checkpoint_t *> &list = kind == 4 ? exec_list[mem] : kind == 1 ? load_list[mem] : store_list[mem];
    const char *name = kind == 4 ? "exec" : kind == 1 ? "load" : "store";
    monitor_interface_t *mi = mon_interfaces[mem];
    int saved_bank = mi->current_bank;
    bool result = false;
    // The list may change while commands of hits run: work on a copy and
    // look each record up again before using it.
    std::vector<checkpoint_t *> hits(list.begin(), list.end());
    for (checkpoint_t *cp : hits) {
        if (find(cp->checknum) != cp || !cp->enabled || !mon_is_in_range(cp->start_addr, cp->end_addr, addr)) {
            continue;
        }
        // The condition comes before the ignore count, so a match whose condition fails uses up
        // none of the ignored hits.
        if (cp->condition && !mon_evaluate_conditional(cp->condition)) {
            continue;
        }
        // With an ignore count of 2, the first two matches lower it to 1 and 0 and are dropped;
        // the third one raises hit_count to 1.
        if (cp->ignore_count != 0) {
            --cp->ignore_count;
            continue;
        }
        ++cp->hit_count;
        monitor_binary_event_checkpoint(cp->checknum);
        {
            monitor_out("#%d (%s %5s %04x) ", cp->checknum, cp->stop ? "Stop on" : "Trace", name, addr & 0xffff);
            if (mi->get_line_cycle) {
                unsigned int line = 0, cycle = 0;
                // Stays -1 unless the machine reports half cycles, which decides between the two
                // formats.
                int half = -1;
                mi->get_line_cycle(&line, &cycle, &half);
                if (half != -1) {
                    monitor_out(" %3u/$%03x, %3u/$%02x %i\n", line, line, cycle, cycle, half);
                } else {
                    monitor_out(" %3u/$%03x, %3u/$%02x\n", line, line, cycle, cycle);
                }
            } else {
                monitor_out("\n");
            }
            // The line is disassembled as the CPU sees memory, not from the bank the user has
            // selected; an unknown bank name gives a negative number and falls back to 0.
            int bank = mi->mem_bank_from_name ? mi->mem_bank_from_name("cpu") : 0;
            mi->current_bank = bank < 0 ? 0 : bank;
            // For a load or store, addr is the data address, so the instruction shown is the one
            // at lastpc.
            monitor_disassemble_print_current(mem, new_addr(static_cast<unsigned int>(mem),
                                                            kind == 4 ? addr : lastpc));
            // Restored before the command runs, so that the command works with the user's bank.
            mi->current_bank = saved_bank;
        }
        if (cp->command) {
            monitor_out("Executing: %s\n", cp->command);
            parse_and_execute_line(cp->command);
        }
        result |= cp->stop;
        if (cp->temporary && find(cp->checknum) == cp) {
            monitor_checkpoint_delete(cp->checknum);
        }
    }
    return result;
}

/* ------------------------------------------------------------ conditions */

static const char *const cond_op_string[] = {"", "==", "!=", ">", "<", ">=", "<=", "&&", "||",
                                             "+", "-", "*", "/", "&", "|"};

// Evaluates the tree from the leaves up. An operator node needs two children; e_INV marks a leaf,
// which is a register, a memory cell or a constant. Comparisons give 0 or 1, so ($05 > $03) + $01
// yields 2.
int mon_evaluate_conditional(cond_node_t *n)
{
    if (n == nullptr) {
        return 0;
    }
    if (n->operation != e_INV) {
        if (!n->child1 || !n->child2) {
            log_error(LOG_DEFAULT, "No conditional!");
            return 0;
        }
        // Both sides are evaluated before the operator is looked at, so && and || do not cut
        // short: a division by zero on the right is logged even if the left side is 0.
        int a = mon_evaluate_conditional(n->child1);
        int b = mon_evaluate_conditional(n->child2);
        int v = 0;
        switch (n->operation) {
        case e_EQU: v = a == b; break;
        case e_NEQ: v = a != b; break;
        case e_GT: v = a > b; break;
        case e_LT: v = a < b; break;
        case e_GTE: v = a >= b; break;
        case e_LTE: v = a <= b; break;
        case e_AND: v = a && b; break;
        case e_OR: v = a || b; break;
        case e_ADD: v = a + b; break;
        case e_SUB: v = a - b; break;
        case e_MUL: v = a * b; break;
        case e_DIV:
            // Dividing by zero would end the emulator, so the quotient counts as 0 instead.
            if (b == 0) {
                log_error(LOG_DEFAULT, "Division by zero in conditional\n");
                v = 0;
            } else {
                v = a / b;
            }
            break;
        case e_BINAND: v = a & b; break;
        case e_BINOR: v = a | b; break;
        default:
            log_error(LOG_DEFAULT, "Unexpected conditional operator: %d\n", n->operation);
            v = 0;
        }
        n->value = v;
        return v;
    }
    if (n->is_reg) {
        // reg_num packs the register in the low 16 bits and the memspace above them: 0x20005 is
        // register 5 in memspace 2.
        int id = static_cast<int>(n->reg_num & 0xffff);
        int mem = static_cast<int>(n->reg_num >> 16);
        // The raster position belongs to the computer's video timing, not to a CPU, so it is asked
        // from the computer's interface whatever memspace is given.
        if (id == e_Rasterline || id == e_Cycle) {
            unsigned int line = 0, cycle = 0;
            int half = -1;
            monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
            if (mi && mi->get_line_cycle) {
                mi->get_line_cycle(&line, &cycle, &half);
            }
            n->value = static_cast<int>(id == e_Rasterline ? line : cycle);
            return n->value;
        }
        // Memspace 0 means that none was named, so the register is read from the current default.
        if (mem == 0) {
            mem = static_cast<int>(default_memspace);
        }
        monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
        n->value = t && t->register_get ? static_cast<int>(t->register_get(mem, id)) : 0;
        return n->value;
    }
    // A bank number of 0 or more marks a memory read. The address is the value of child1 if there
    // is one, else the constant in value, cut to 16 bits: $10005 reads $0005.
    if (n->banknum >= 0) {
        int addr = n->child1 ? mon_evaluate_conditional(n->child1) : n->value;
        // The byte is returned without being stored in value, which may hold the address and is
        // needed again at the next evaluation.
        return mon_get_mem_val_ex_nosfx(MEMSPACE_COMPUTER, n->banknum, static_cast<uint16_t>(addr));
    }
    return n->value;
}

// Writes the tree back in infix form. Parentheses come from is_parenthized, not from operator
// precedence, so the output follows the way the expression was entered.
void mon_print_conditional(cond_node_t *n)
{
    if (n == nullptr) {
        return;
    }
    if (n->is_parenthized) {
        monitor_out("( ");
    }
    if (n->operation != e_INV) {
        if (!n->child1 || !n->child2) {
            log_error(LOG_DEFAULT, "No conditional!");
            return;
        }
        mon_print_conditional(n->child1);
        monitor_out(" %s ", cond_op_string[n->operation]);
        mon_print_conditional(n->child2);
    } else if (n->is_reg) {
        monitor_out("%s", mon_register_name(static_cast<int>(n->reg_num & 0xffff)));
    } else if (n->banknum >= 0) {
        const char *bank = monitor_bank_name(MEMSPACE_DEFAULT, n->banknum);
        if (n->child1) {
            monitor_out("@%s:(", bank ? bank : "");
            mon_print_conditional(n->child1);
            monitor_out(")");
        } else {
            monitor_out("@%s:$%04x", bank ? bank : "", static_cast<unsigned int>(n->value) & 0xffff);
        }
    } else {
        monitor_out("$%02x", static_cast<unsigned int>(n->value));
    }
    if (n->is_parenthized) {
        monitor_out(" )");
    }
}

// Frees the children before the node that points to them. A node must therefore belong to a single
// tree.
void mon_delete_conditional(cond_node_t *n)
{
    if (n == nullptr) {
        return;
    }
    mon_delete_conditional(n->child1);
    mon_delete_conditional(n->child2);
    lib_free(n);
}

/* ------------------------------------------------------------ stepping */

static int steps_left = 0;
// While set, instructions inside called subroutines do not count as steps.
static bool step_over = false;
// Calls still open; the countdown stands still while this is above 0.
static int step_depth = 0;

void monitor_stepping_reset(void)
{
    steps_left = 0;
    step_over = false;
    step_depth = 0;
}

static uint8_t opcode_at_pc(int mem)
{
    if (mon_drive_missing(mem)) {
        return 0;
    }
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
    uint16_t pc = static_cast<uint16_t>(t && t->register_get ? t->register_get(mem, e_PC) : 0);
    // The computer is read through its present memory configuration, so the opcode is the one the
    // CPU would fetch; a drive is read through its selected bank.
    if (mem == MEMSPACE_COMPUTER) {
        return mon_get_mem_val_config(mem, mem_get_config(), pc);
    }
    return mon_get_mem_val_ex_nosfx(mem, mon_interfaces[mem]->current_bank, pc);
}

static bool is_z80(int mem)
{
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
    return t != nullptr && t->cpu_type == CPU_Z80;
}

// Whether the Z80 condition of a conditional CALL, RET or JP (bits 5-3 of the
// opcode: NZ Z NC C PO PE P M) holds with these flags.
static bool z80_condition(uint8_t op, unsigned int flags)
{
    static const uint8_t bit[4] = {0x40, 0x01, 0x04, 0x80};
    // Bits 2-1 of cc choose the flag and bit 0 the wanted state. For 0xdc cc is 3, so entry 1 is
    // tested and the condition holds when that flag is set.
    int cc = (op >> 3) & 7;
    bool set = (flags & bit[cc >> 1]) != 0;
    return (cc & 1) ? set : !set;
}

// What the instruction at PC does to the call depth: 1 for a subroutine call
// that is taken, -1 for a return that is taken, 0 otherwise.
static int call_depth_change(int mem)
{
    uint8_t op = opcode_at_pc(mem);
    if (!is_z80(mem)) {
        // The 6502 opcodes JSR, RTS and RTI. RTI counts as a return because
        // monitor_step_count_interrupt counts the interrupt as a call.
        return op == 0x20 ? 1 : (op == 0x60 || op == 0x40) ? -1 : 0;
    }
    unsigned int flags = monitor_cpu_for_memspace[mem]->register_get(mem, e_FLAGS);
    if (op == 0xcd || (op & 0xc7) == 0xc7) {
        return 1;  // CALL nn, RST p
    }
    if (op == 0xc9) {
        return -1;
    }
    // A conditional call that is not taken leaves the depth alone; counting it would have the
    // countdown wait for a return that does not come.
    if ((op & 0xc7) == 0xc4) {
        return z80_condition(op, flags) ? 1 : 0;
    }
    if ((op & 0xc7) == 0xc0) {
        return z80_condition(op, flags) ? -1 : 0;
    }
    if (op == 0xed) {
        monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
        uint16_t pc = static_cast<uint16_t>(t->register_get(mem, e_PC) + 1);
        uint8_t sub = mon_get_mem_val_config(mem, mem_get_config(), pc);
        // The mask drops bits 5-3: RETI has 0x4d as its second byte, and 0x4d & 0xc7 is 0x45, the
        // same as RETN.
        return (sub & 0xc7) == 0x45 ? -1 : 0;  // RETN, RETI and their copies
    }
    return 0;
}

// Sets up the state for monitor_step_check and lets the machine run. Mode bit 4 is set for the
// memspace being stepped and is cleared when the countdown ends.
static void start_stepping(int count, bool over, int depth)
{
    steps_left = count;
    step_over = over;
    step_depth = depth;
    exit_mon = 1;
    monitor_mode_word_set(static_cast<int>(default_memspace), 4, true);
}

void monitor_step(int count)
{
    if (count >= 0) {
        monitor_out("Stepping through the next %d instruction(s).\n", count);
    }
    // A negative count means that none was given and stands for a single step.
    start_stepping(count < 0 ? 1 : count, false, 0);
    mon_keep_console = true;
}

void monitor_next(int count)
{
    if (count >= 0) {
        monitor_out("Nexting through the next %d instruction(s).\n", count);
    }
    int mem = static_cast<int>(default_memspace);
    // The first check comes after the present instruction has run. If that was a call, the machine
    // is already inside the subroutine, so the depth starts at 1.
    start_stepping(count < 0 ? 1 : count, true, call_depth_change(mem) > 0 ? 1 : 0);
    mon_keep_console = true;
}

void monitor_return(void)
{
    int change = call_depth_change(static_cast<int>(default_memspace));
    // The depth is the number of returns still to be seen: none if PC is at a return already, 1
    // from ordinary code, and 2 at a call, whose own return has to come first.
    start_stepping(1, true, change < 0 ? 0 : change > 0 ? 2 : 1);
}

// Expects PC to be at the next instruction, not yet executed. Three steps take steps_left through
// 2, 1 and 0, and the monitor opens on the third check.
void monitor_step_check(unsigned int addr)
{
    if (steps_left == 0) {
        return;
    }
    // Tested before the depth changes below, so the return instruction still counts as part of the
    // subroutine; counting resumes at the instruction after the call.
    if (step_depth == 0) {
        --steps_left;
    }
    int mem = static_cast<int>(default_memspace);
    // At a trap address of the computer the opcode is not taken as a call or return, so the depth
    // stays as it is.
    if (step_over && !(mem == MEMSPACE_COMPUTER && traps_checkaddr(addr & 0xffff))) {
        int change = call_depth_change(mem);
        if (change > 0) {
            ++step_depth;
        } else if (change < 0 && step_depth > 0) {
            --step_depth;
        }
    }
    if (steps_left != 0) {
        return;
    }
    if (monitor_mask[mem] & 4) {
        mon_disassemble_on_entry = true;
    }
    monitor_mode_word_set(mem, 4, false);
    monitor_open(MEMSPACE_DEFAULT);
}

// An interrupt during step-over is treated as a call, which keeps its handler out of the countdown
// until the matching return lowers the depth.
void monitor_step_count_interrupt(void)
{
    if (steps_left && step_over) {
        ++step_depth;
    }
}
