/*
 * c64memwatch.cpp - Stores watched for the CPU hooks that sleep: while a watch
 * is set, the store handlers of its pages are replaced by one that stores
 * through the page's own handler and then wakes the sleeping hooks when the
 * byte lies in a watched range.  The stores that bypass the tables (DMA into
 * page 0, injected bytes, the monitor's writes) note themselves.
 */

#include <cstdint>

#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"

namespace {

struct watch_t {
    mem_watch_range_t ranges[MEM_WATCH_MAX_RANGES];
    int range_count = 0;
    /* The pages whose handlers are replaced, and each page's own handler
       per VIC-II bank (the same in every configuration). */
    unsigned int pages[MEM_WATCH_MAX_PAGES];
    mem_store_func_t own[MEM_WATCH_MAX_PAGES][NUM_VBANKS];
    int page_count = 0;
};

watch_t watch;

int page_slot(unsigned int page)
{
    for (int i = 0; i < watch.page_count; i++) {
        if (watch.pages[i] == page) {
            return i;
        }
    }
    return -1;
}

void watched_store(uint16_t addr, uint8_t value)
{
    int slot = page_slot((unsigned int)addr >> 8);
    if (slot >= 0) {
        watch.own[slot][mem_vbank](addr, value);
    }
    mem_store_watch_note(addr);
}

/* The table entries of a page: entry 256 repeats page 0. */
void set_entries(unsigned int page, int bank, mem_store_func_t func)
{
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        mem_config_tables.store[bank][config][page] = func;
        if (page == 0) {
            mem_config_tables.store[bank][config][0x100] = func;
        }
    }
}

/* True when the page holds one handler per bank in every configuration, so
   that the replacement knows the handler of any table it is called from. */
bool page_is_uniform(unsigned int page)
{
    const mem_config_tables_t &t = mem_config_tables;
    for (int bank = 0; bank < NUM_VBANKS; bank++) {
        mem_store_func_t first = t.store[bank][0][page];
        if (first == watched_store) {
            return false;
        }
        for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
            if (t.store[bank][config][page] != first
                || (page == 0 && t.store[bank][config][0x100] != first)) {
                return false;
            }
        }
    }
    return true;
}

bool same_ranges(const mem_watch_range_t *ranges, int count)
{
    if (count != watch.range_count) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        if (ranges[i].first != watch.ranges[i].first || ranges[i].last != watch.ranges[i].last) {
            return false;
        }
    }
    return true;
}

bool add_page(unsigned int page)
{
    if (page_slot(page) >= 0) {
        return true;
    }
    if (watch.page_count == MEM_WATCH_MAX_PAGES || !page_is_uniform(page)) {
        return false;
    }
    int slot = watch.page_count++;
    watch.pages[slot] = page;
    for (int bank = 0; bank < NUM_VBANKS; bank++) {
        watch.own[slot][bank] = mem_config_tables.store[bank][0][page];
        set_entries(page, bank, watched_store);
    }
    return true;
}

}  // namespace

bool mem_store_watch_set(const mem_watch_range_t *ranges, int count)
{
    if (watch.page_count > 0 && same_ranges(ranges, count)) {
        return true;
    }
    mem_store_watch_clear();
    if (count > MEM_WATCH_MAX_RANGES || c64_memhack_active()) {
        return false;
    }
    for (int i = 0; i < count; i++) {
        watch.ranges[i] = ranges[i];
        for (unsigned int page = ranges[i].first >> 8; page <= (unsigned int)(ranges[i].last >> 8); page++) {
            if (!add_page(page)) {
                mem_store_watch_clear();
                return false;
            }
        }
    }
    watch.range_count = count;
    return true;
}

void mem_store_watch_clear(void)
{
    for (int slot = 0; slot < watch.page_count; slot++) {
        for (int bank = 0; bank < NUM_VBANKS; bank++) {
            set_entries(watch.pages[slot], bank, watch.own[slot][bank]);
        }
    }
    watch.page_count = 0;
    watch.range_count = 0;
}

void mem_store_watch_tables_changing(void)
{
    mem_store_watch_clear();
    maincpu_hooks_wake();
}

void mem_store_watch_note(uint16_t addr)
{
    for (int i = 0; i < watch.range_count; i++) {
        if (addr >= watch.ranges[i].first && addr <= watch.ranges[i].last) {
            maincpu_hooks_wake();
            return;
        }
    }
}
