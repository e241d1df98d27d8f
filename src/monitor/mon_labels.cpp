// Labels: names for addresses per memspace, newest first; label files are
// command files of add_label lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "monitor/mon_internal.h"

namespace {

// Within one memspace a name occurs at most once, because adding a label first removes an entry of
// the same name. An address may carry several names.
struct symbol_entry {
    std::string name;
    uint16_t addr;
};

// Newest label first.
std::vector<symbol_entry> symbols[NUM_MEMSPACES];

// Maps anything outside 1 to 5 to the default memspace, so 0 means "the current one". The result
// indexes the per-memspace arrays directly.
int space_of(int mem)
{
    return (mem < 1 || mem > 5) ? static_cast<int>(default_memspace) : mem;
}

// The register a reserved name (a dot and a register name) stands for, or -1.
int reserved_register(int mem, const char *name)
{
    if (name[0] != '.') {
        return -1;
    }
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
    if (t == nullptr || t->register_list == nullptr) {
        return -1;
    }
    monitor_register_info_t *list = t->register_list(mem);
    int id = -1;
    for (monitor_register_info_t *r = list; r && r->name; ++r) {
        if (!(r->flags & 2) && !std::strcmp(r->name, name + 1)) {
            id = r->id;
            break;
        }
    }
    // The list belongs to the caller of register_list; only the id outlives it.
    lib_free(list);
    return id;
}

}  // namespace

void mon_clear_symbol_tables(void)
{
    for (auto &s : symbols) {
        s.clear();
    }
}

// The scan starts at the newest label, so that one wins when several share the address. The
// pointer reaches into the table: use it before labels are added or removed.
const char *mon_symbol_table_lookup_name(int mem, uint16_t addr)
{
    for (const symbol_entry &e : symbols[space_of(mem)]) {
        if (e.addr == addr) {
            return e.name.c_str();
        }
    }
    return nullptr;
}

int mon_symbol_table_lookup_addr(int mem, const char *name)
{
    mem = space_of(mem);
    int reg = reserved_register(mem, name);
    // A reserved name yields the register's value at the time of the call, ahead of any stored
    // label.
    if (reg >= 0) {
        return static_cast<int>(monitor_cpu_for_memspace[mem]->register_get(mem, reg));
    }
    for (const symbol_entry &e : symbols[mem]) {
        if (e.name == name) {
            return e.addr;
        }
    }
    return -1;
}

static void remove_name(int mem, const char *name)
{
    auto &list = symbols[mem];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->name == name) {
            list.erase(it);
            return;
        }
    }
}

void mon_add_name_to_symbol_table(MON_ADDR addr, const char *name)
{
    int mem = space_of(static_cast<int>(addr_memspace(addr)));
    uint16_t loc = addr_location(addr);
    if (reserved_register(mem, name) >= 0) {
        monitor_out("Error: %s is a reserved label.\n", name);
        return;
    }
    // Label files run through playback, so the notices below are held back while one plays; the
    // reserved-name error above still prints.
    bool quiet = monitor_playback_active();
    int old = -1;
    bool address_used = false;
    for (const symbol_entry &e : symbols[mem]) {
        address_used |= e.addr == loc;
        if (e.name == name && old < 0) {
            old = e.addr;
        }
    }
    // With `a` at $1000, adding `b` at $1000 warns but still adds it; adding `a` there again is
    // silent.
    if (!quiet && address_used && old != loc) {
        monitor_out("Warning: label(s) for address $%04x already exist.\n", loc);
    }
    if (old >= 0) {
        if (!quiet && old != loc) {
            monitor_out("Changing address of label %s from $%04x to $%04x\n", name, static_cast<unsigned int>(old),
                        loc);
        }
        // Removing before inserting keeps the name unique and makes a redefined label the newest.
        remove_name(mem, name);
    }
    symbols[mem].insert(symbols[mem].begin(), symbol_entry{name, loc});
}

void mon_remove_name_from_symbol_table(int mem, const char *name)
{
    mem = space_of(mem);
    if (reserved_register(mem, name) >= 0) {
        return;
    }
    for (const symbol_entry &e : symbols[mem]) {
        if (e.name == name) {
            remove_name(mem, name);
            // The erase invalidates the loop's iterators, so the scan must end here.
            return;
        }
    }
    monitor_out("Symbol %s not found.\n", name);
}

void mon_print_symbol_table(int mem)
{
    for (const symbol_entry &e : symbols[space_of(mem)]) {
        monitor_out("$%04x %s\n", e.addr, e.name.c_str());
    }
}

void mon_clear_symbol_table(int mem)
{
    symbols[space_of(mem)].clear();
}

void mon_save_symbol_table(int mem, const char *filename)
{
    mem = space_of(mem);
    FILE *fp = fopen(filename, "w");
    if (fp == nullptr) {
        monitor_out("Saving for `%s' failed.\n", filename);
        return;
    }
    monitor_out("Saving symbol table to `%s'...\n", filename);
    for (const symbol_entry &e : symbols[mem]) {
        // The address is written as four hex digits without a `$`: 0x801 becomes 0801.
        fprintf(fp, "al %s:%04x %s\n", mon_memspace_string[mem], e.addr, e.name.c_str());
    }
    fclose(fp);
}
