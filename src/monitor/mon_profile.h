// The monitor's profile command over the main CPU profiler's call tree.
#pragma once

#include <vector>

#include "monitor/mon_internal.h"

struct profiler_context_s;

void monitor_profiler_status(void);
// 1 on, 0 off, 2 toggle.
void monitor_profiler_switch(int mode);
void monitor_profiler_flat(int num);
void monitor_profiler_graph(int ctx, int depth);
void monitor_profiler_func(MON_ADDR address);
void monitor_profiler_disass(MON_ADDR address);
void monitor_profiler_context(int ctx);
void monitor_profiler_clear(MON_ADDR address);
// The per-instruction report of a context; with the ids of the child
// contexts called from each site.
void monitor_profiler_print_instructions(struct profiler_context_s *context, bool child_ids);
// One per-instruction report of the contexts' counters added together;
// code that ran in several memory configurations is shown once.
void monitor_profiler_print_merged(const std::vector<struct profiler_context_s *> &contexts);
