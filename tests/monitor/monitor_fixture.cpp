/*
 * Hooks the monitor up to a plain array and the test object's own registers, so that commands work
 * without banking or side effects. SetUp must precede run; it also clears the array, which the
 * tests share.
 */
#include "monitor_fixture.h"

#include <cstring>

uint8_t FlatMonitor::ram[0x10000];

void FlatMonitor::SetUp()
{
    std::memset(ram, 0, sizeof ram);
    monitor_cpu_6502_init(&cpu6502);
    iface.cpu_regs = &regs;
    // These lambdas capture nothing and can reach ram only because it is static.
    iface.mem_bank_read = [](int, uint16_t a, void *) -> uint8_t { return ram[a]; };
    iface.mem_bank_peek = [](int, uint16_t a, void *) -> uint8_t { return ram[a]; };
    iface.mem_bank_write = [](int, uint16_t a, uint8_t v, void *) { ram[a] = v; };
    iface.mem_bank_poke = [](int, uint16_t a, uint8_t v, void *) { ram[a] = v; };
    monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
    monitor_cpu_type_t *types[2] = {&cpu6502, nullptr};
    monitor_init(&iface, drives, types);
    // Static, since console_log keeps its address after SetUp returns.
    static console_t console = {80, 25, 0, 0};
    console_log = &console;
}

void FlatMonitor::TearDown()
{
    monitor_shutdown();
    console_log = nullptr;
    // Commands run outside the command loop leave their exit request
    // behind, where the loop would have taken it.
    exit_mon = 0;
}

std::string FlatMonitor::run(const std::string &line, int *code)
{
    testing::internal::CaptureStdout();
    int c = parse_and_execute_line(line.c_str());
    if (code) {
        *code = c;
    }
    return testing::internal::GetCapturedStdout();
}
