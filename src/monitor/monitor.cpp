// The machine-code monitor. Only its interface to the machine is in place:
// there is no command language yet, so the monitor never opens; its output
// goes to the standard output stream (the monitor console).
#include "monitor/monitor.h"

#include <cstdarg>
#include <cstdio>

#include "c64/maincpu.h"
#include "framework/lib.h"

uint8_t monitor_memmap_state = 0;
// Neither recorder exists yet.
int monitor_memmap_enabled = 0;
int monitor_cpuhistory_enabled = 0;
int monitor_mask[8] = {0, 0, 0, 0, 0, 0, 0, 0};

void monitor_memmap_set_enabled(int on)
{
    monitor_memmap_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_MEMMAP, on);
}

void monitor_cpuhistory_set_enabled(int on)
{
    monitor_cpuhistory_enabled = on;
    maincpu_hooks_set(MAINCPU_HOOK_CPUHISTORY, on);
}

int monitor_resources_init(void)
{
    return 0;
}

int monitor_cmdline_options_init(void)
{
    return 0;
}

void monitor_resources_shutdown(void)
{
}

void monitor_shutdown(void)
{
}

void monitor_init(monitor_interface_t *maincpu_interface, monitor_interface_t *drive_interface_init[],
                  monitor_cpu_type_t **asmarray)
{
    (void)maincpu_interface;
    (void)drive_interface_init;
    (void)asmarray;
}

int monitor_out(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *text = lib_mvsprintf(format, ap);
    va_end(ap);
    if (text == nullptr) {
        return -1;
    }
    int len = fputs(text, stdout) == EOF ? -1 : static_cast<int>(__builtin_strlen(text));
    fflush(stdout);
    lib_free(text);
    return len;
}

void monitor_reset_hook(void)
{
}

void monitor_vsync_hook(void)
{
}

void monitor_memmap_store(unsigned int addr, unsigned int type)
{
    (void)addr;
    (void)type;
}

void monitor_cpuhistory_store(uint64_t cycle, unsigned int addr, unsigned int op, unsigned int p1,
                              unsigned int p2, uint8_t reg_a, uint8_t reg_x, uint8_t reg_y,
                              uint8_t reg_sp, unsigned int reg_st, uint8_t origin)
{
    (void)cycle, (void)addr, (void)op, (void)p1, (void)p2, (void)reg_a, (void)reg_x;
    (void)reg_y, (void)reg_sp, (void)reg_st, (void)origin;
}

void monitor_cpuhistory_set_op2(uint8_t op2)
{
    (void)op2;
}

void monitor_step_check(unsigned int addr)
{
    (void)addr;
}

void monitor_step_count_interrupt(void)
{
}

int monitor_check_breakpoints(int mem, uint16_t addr)
{
    (void)mem;
    (void)addr;
    return 0;
}

void monitor_check_watchpoints(unsigned int lastpc, unsigned int pc)
{
    (void)lastpc;
    (void)pc;
}

void monitor_open(int mem)
{
    (void)mem;
}

void monitor_watch_note_load(unsigned int addr, int memspace)
{
    (void)addr;
    (void)memspace;
}

void monitor_watch_note_store(unsigned int addr, int memspace)
{
    (void)addr;
    (void)memspace;
}

void monitor_ioreg_list_add(monitor_ioreg_t **list, const char *name, uint16_t start,
                            uint16_t end, int (*dump)(void *context, uint16_t addr),
                            void *context, int mirror_mode)
{
    // Entries are kept in a lib_realloc'd array; `next` is 1 on every entry
    // but the last.
    int count = 0;
    if (*list != nullptr) {
        while ((*list)[count].next) {
            ++count;
        }
        ++count;
    }
    monitor_ioreg_t *grown = static_cast<monitor_ioreg_t *>(
        lib_realloc(*list, sizeof(monitor_ioreg_t) * static_cast<size_t>(count + 1)));
    if (count > 0) {
        grown[count - 1].next = 1;
    }
    grown[count] = monitor_ioreg_t{name, start, end, 0, dump, context, mirror_mode};
    *list = grown;
}

monitor_interface_t *monitor_interface_new(void)
{
    return static_cast<monitor_interface_t *>(lib_calloc(1, sizeof(monitor_interface_t)));
}

void monitor_interface_destroy(monitor_interface_t *monitor_interface)
{
    lib_free(monitor_interface);
}

void monitor_cpu_type_init_6502(monitor_cpu_type_t *monitor_cpu_type)
{
    (void)monitor_cpu_type;
}

void monitor_cpu_type_init_r65c02(monitor_cpu_type_t *monitor_cpu_type)
{
    (void)monitor_cpu_type;
}

void monitor_cpu_type_init_z80(monitor_cpu_type_t *monitor_cpu_type)
{
    (void)monitor_cpu_type;
}

int monitor_is_open(void)
{
    return 0;
}
