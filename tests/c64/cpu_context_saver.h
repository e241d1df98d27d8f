// Test helper: the main CPU's interrupt status, alarm context and memory
// tables, saved before a test installs its own and put back afterwards.
#pragma once

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"

namespace okra_test {

struct CpuContextSaver {
    interrupt_status_t *status = nullptr;
    alarm_context_t *alarms = nullptr;
    mem_read_func_ptr_t read = nullptr, dummy_read = nullptr;
    mem_store_func_ptr_t store = nullptr, dummy_store = nullptr;
    uint8_t **base = nullptr;
    uint32_t *limit = nullptr;

    void save()
    {
        status = maincpu_int_status;
        alarms = maincpu_alarm_context;
        read = _mem_read_tab_ptr;
        dummy_read = _mem_read_tab_ptr_dummy;
        store = _mem_write_tab_ptr;
        dummy_store = _mem_write_tab_ptr_dummy;
        base = _mem_read_base_tab_ptr;
        limit = mem_read_limit_tab_ptr;
    }

    void restore() const
    {
        maincpu_int_status = status;
        maincpu_alarm_context = alarms;
        _mem_read_tab_ptr = read;
        _mem_read_tab_ptr_dummy = dummy_read;
        _mem_write_tab_ptr = store;
        _mem_write_tab_ptr_dummy = dummy_store;
        _mem_read_base_tab_ptr = base;
        mem_read_limit_tab_ptr = limit;
    }
};

}  // namespace okra_test
