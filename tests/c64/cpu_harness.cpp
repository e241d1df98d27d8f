/*
 * Every page of the CPU's memory tables is pointed at one flat 64 KiB array, through four handlers
 * that append each access to a shared log with the absolute clock. SetUp builds this state and
 * must come before use_slow_fetch, load and run. run empties the log, notes the starting clock and
 * executes; accesses then gives that run's entries relative to the start. TearDown puts back the
 * pointers saved by the first SetUp.
 */
#include "cpu_harness.h"

#include <cstdio>
#include <cstring>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "c64/cpu_context_saver.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"

namespace cpu_test {

uint8_t mem[0x10000];
std::vector<Access> log;

static mem_read_func_t read_tab[MEM_TAB_ENTRIES];
static mem_read_func_t dummy_read_tab[MEM_TAB_ENTRIES];
static mem_store_func_t store_tab[MEM_TAB_ENTRIES];
static mem_store_func_t dummy_store_tab[MEM_TAB_ENTRIES];
static uint8_t *base_tab[MEM_TAB_ENTRIES];
static uint32_t limit_tab[MEM_TAB_ENTRIES];

static uint8_t read_r(uint16_t a)
{
    log.push_back({Bus::R, a, mem[a], maincpu_clock});
    return mem[a];
}

static uint8_t read_dr(uint16_t a)
{
    log.push_back({Bus::DR, a, mem[a], maincpu_clock});
    return mem[a];
}

static void store_w(uint16_t a, uint8_t v)
{
    log.push_back({Bus::W, a, v, maincpu_clock});
    mem[a] = v;
}

// Dummy stores change memory as well, so the old value that INC writes back lands first and the
// real store then replaces it.
static void store_dw(uint16_t a, uint8_t v)
{
    log.push_back({Bus::DW, a, v, maincpu_clock});
    mem[a] = v;
}

std::string to_string(const Access &a)
{
    char buf[48];
    const char *name = a.bus == Bus::R ? "R" : a.bus == Bus::DR ? "DR" : a.bus == Bus::W ? "W" : "DW";
    std::snprintf(buf, sizeof buf, "%s $%04X=$%02X @t+%llu", name, a.addr, a.value,
                  (unsigned long long)a.clk);
    return buf;
}

std::string to_string(const std::vector<Access> &v)
{
    std::string s;
    for (const auto &a : v) {
        s += to_string(a) + "; ";
    }
    return s;
}

static interrupt_status_t *status;
static alarm_context_t *alarms;
static okra_test::CpuContextSaver saved;
static bool installed = false;  // SetUp may run again inside a test

void CpuTest::SetUp()
{
    if (status == nullptr) {
        status = interrupt_status_new();
        alarms = alarm_context_new("MainCPU");
    }
    interrupt_status_init(status, &maincpu_opcode_info);
    interrupt_status_reset(status);
    // Saving again on a second SetUp would record the test's own tables, and TearDown would then
    // leave those installed.
    if (!installed) {
        saved.save();
        installed = true;
    }
    maincpu_int_status = status;
    maincpu_alarm_context = alarms;

    for (int i = 0; i < MEM_TAB_ENTRIES; i++) {
        read_tab[i] = read_r;
        dummy_read_tab[i] = read_dr;
        store_tab[i] = store_w;
        dummy_store_tab[i] = store_dw;
        base_tab[i] = mem;
        // Packs the same bounds, 2 and 0xfffd, that go into maincpu_fetch_start and
        // maincpu_fetch_limit below; keep both places in step.
        limit_tab[i] = (0x0002u << 16) | 0xfffdu;
    }
    _mem_read_tab_ptr = read_tab;
    _mem_read_tab_ptr_dummy = dummy_read_tab;
    _mem_write_tab_ptr = store_tab;
    _mem_write_tab_ptr_dummy = dummy_store_tab;
    _mem_read_base_tab_ptr = base_tab;
    mem_read_limit_tab_ptr = limit_tab;

    std::memset(mem, 0, sizeof mem);
    log.clear();
    maincpu_regs = mos6510_regs_t{};
    maincpu_regs.pc = 0x1000;
    maincpu_regs.sp = 0xff;
    maincpu_clock = 1000;
    maincpu_opcode_info = 0;
    maincpu_jammed = 0;
    maincpu_cycle_limit = 0;
    maincpu_loop_running = 1;
    maincpu_fetch_base = mem;
    maincpu_fetch_start = 2;
    maincpu_fetch_limit = 0xfffd;
}

void CpuTest::TearDown()
{
    installed = false;
    maincpu_loop_running = 0;
    saved.restore();
}

// Empties the direct window both in the table and in the bounds already in effect. SetUp refills
// both, so call this again after each SetUp.
void CpuTest::use_slow_fetch()
{
    for (auto &l : limit_tab) {
        l = 0;
    }
    maincpu_fetch_start = 0;
    maincpu_fetch_limit = 0;
}

void CpuTest::load(uint16_t addr, std::initializer_list<uint8_t> bytes)
{
    // The 16-bit address wraps, so a byte after $FFFF goes to $0000. Writing mem directly leaves
    // no log entry.
    for (uint8_t b : bytes) {
        mem[addr++] = b;
    }
}

uint64_t CpuTest::run(uint64_t n)
{
    log.clear();
    start_clk = maincpu_clock;
    maincpu_run_instructions(n);
    return maincpu_clock - start_clk;
}

std::vector<Access> CpuTest::accesses() const
{
    // Works on a copy, so the log keeps absolute clocks and repeated calls agree: a read at 1002
    // in a run started at 1000 gives 2.
    std::vector<Access> v = log;
    for (auto &a : v) {
        a.clk -= start_clk;
    }
    return v;
}

uint8_t status_of_regs()
{
    return mos6510_regs_get_status(&maincpu_regs);
}

}  // namespace cpu_test
