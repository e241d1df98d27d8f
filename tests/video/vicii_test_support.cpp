/*
 * Puts the emulator's global CPU, memory and VIC-II state into a known condition for each test and
 * puts the saved state back afterwards. SetUp points the CPU's memory tables, interrupt status and
 * alarm context at objects in this file, so CPU accesses to pages $D0-$DF reach the chip through
 * io_read and io_store. Time then advances either by idle_to, which only dispatches alarms, or by
 * run_to and run_instructions, which execute code from mem_ram. The pixel functions read what the
 * chip has drawn into its canvas's draw buffer.
 */
#include "vicii_test_support.h"

#include <cstring>

#include "c64/cpu_context_saver.h"
#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync_internal.h"
#include "support/test_support.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii.h"
#include "video/vicii/viciitypes.h"
#include "video/video_test_support.h"

namespace vicii_test {

namespace {

// Both are created by the first SetUp and reused by later tests, which is why SetUp initialises
// and resets the status each time.
interrupt_status_t *status;
alarm_context_t *alarms;
int video_standard = 1;

mem_read_func_t read_tab[MEM_TAB_ENTRIES];
mem_store_func_t store_tab[MEM_TAB_ENTRIES];
uint8_t *base_tab[MEM_TAB_ENTRIES];
uint32_t limit_tab[MEM_TAB_ENTRIES];

okra_test::CpuContextSaver saved;

uint8_t ram_read(uint16_t a)
{
    return mem_ram[a];
}

uint8_t io_read(uint16_t a)
{
    if (a < 0xd400) {
        return vicii_read(a);
    }
    if (a >= 0xd800 && a < 0xdc00) {
        // Colour RAM holds four bits per cell and the upper half reads as ones: storing 0x16 keeps
        // 0x06 and reads back 0xf6.
        return (uint8_t)(mem_color_ram[a & 0x3ff] | 0xf0);
    }
    return 0xff;
}

void io_store(uint16_t a, uint8_t v)
{
    if (a < 0xd400) {
        // Logged before the store takes effect, so an entry carries the clock at which the CPU
        // made it.
        ViciiMachine::stores().push_back({a, v, maincpu_clock});
        vicii_store(a, v);
    } else if (a >= 0xd800 && a < 0xdc00) {
        mem_color_ram[a & 0x3ff] = v & 0x0f;
    }
}

int set_standard(int value, void *param)
{
    (void)param;
    video_standard = value;
    return 0;
}

const resource_int_t machine_settings[] = {
    {"MachineVideoStandard", 1, RES_SHARING_LOCAL, 0, &video_standard, set_standard, nullptr},
    RESOURCE_INT_LIST_END,
};

}  // namespace

std::vector<RegisterStore> &ViciiMachine::stores()
{
    // A static list lets io_store, a plain function with no fixture object, reach it; SetUp
    // empties it between tests.
    static std::vector<RegisterStore> list;
    return list;
}

void ViciiMachine::SetUp()
{
    if (status == nullptr) {
        status = interrupt_status_new();
        alarms = alarm_context_new("MainCPU");
    }
    // Must come before the assignments below, which overwrite the globals that TearDown restores.
    saved.save();

    interrupt_status_init(status, &maincpu_opcode_info);
    interrupt_status_reset(status);
    maincpu_int_status = status;
    maincpu_alarm_context = alarms;
    for (int i = 0; i < MEM_TAB_ENTRIES; i++) {
        bool io = i >= 0xd0 && i <= 0xdf;
        read_tab[i] = io ? io_read : ram_read;
        store_tab[i] = io ? io_store
                          : ((i & 0x3f) == 0x39   ? vicii_ram_store_sync_39ff
                             : (i & 0x3f) == 0x3f ? vicii_ram_store_sync_3fff
                                                  : vicii_ram_store_sync);
        base_tab[i] = nullptr;
        limit_tab[i] = 0;
    }
    _mem_read_tab_ptr = read_tab;
    _mem_read_tab_ptr_dummy = read_tab;
    _mem_write_tab_ptr = store_tab;
    _mem_write_tab_ptr_dummy = store_tab;
    _mem_read_base_tab_ptr = base_tab;
    mem_read_limit_tab_ptr = limit_tab;

    std::memset(mem_ram, 0, 0x10000);
    std::memset(mem_color_ram, 0, sizeof mem_color_ram);
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    ASSERT_EQ(rom.size(), sizeof mem_chargen_rom);
    std::memcpy(mem_chargen_rom, rom.data(), sizeof mem_chargen_rom);
    mem_chargen_rom_ptr = mem_chargen_rom;
    mem_color_ram_vicii = mem_color_ram;
    stores().clear();

    maincpu_regs = mos6510_regs_t{};
    maincpu_regs.sp = 0xff;
    maincpu_regs.pc = 0x1000;
    mos6510_regs_set_status(&maincpu_regs, 0x24);     // I set
    maincpu_clock = 0;
    maincpu_opcode_info = 0;
    maincpu_jammed = 0;
    maincpu_cycle_limit = 0;
    maincpu_loop_running = 1;
    maincpu_fetch_base = nullptr;
    maincpu_fetch_start = 0;
    maincpu_fetch_limit = 0;

    video_test::fresh_registry();
    video_standard = 1;
    ASSERT_EQ(resources_register_int(machine_settings), 0);
    ASSERT_EQ(vicii_resources_init(), 0);
    vicii_change_timing(nullptr, 0);
    ASSERT_NE(vicii_init(0), nullptr);
    // The chip registers its interrupt source once, with its alarms; the
    // record was emptied above.
    if (status->source_count == 0) {
        vicii.int_num = interrupt_source_new(status, "VICII");
    }
    vicii_chargen_window_set(0x7000, 0x1000);
    vicii.raster.viewport->update_enabled = 0;      // no host to show frames
}

void ViciiMachine::TearDown()
{
    vsync_free_queues();    // a border mode change queued for the next frame
    vicii_shutdown();
    video_test::end_registry();
    maincpu_loop_running = 0;
    // Last, so that the chip shuts down while this machine's pointers are still installed.
    saved.restore();
}

uint64_t ViciiMachine::clock_at(unsigned int frame, unsigned int line, unsigned int cycle) const
{
    uint64_t cpl = (uint64_t)vicii.cycles_per_line;
    return ((uint64_t)frame * vicii.screen_height + line) * cpl + cycle;
}

void ViciiMachine::idle_to(uint64_t clk)
{
    while (maincpu_clock < clk) {
        uint64_t next = alarm_context_next_pending_clk(alarms);
        // Steps to the next alarm but never past clk or backwards. From clock 100 with clk 200, an
        // alarm at 150 moves to 150, an overdue one at 90 stays at 100, and one at 300 stops at
        // 200.
        maincpu_clock = next < clk ? (next > maincpu_clock ? next : maincpu_clock) : clk;
        alarm_context_dispatch(alarms, maincpu_clock);
    }
    // Needed when the clock has already reached clk on entry, as the loop then dispatches nothing.
    alarm_context_dispatch(alarms, maincpu_clock);
}

void ViciiMachine::run_to(uint64_t clk)
{
    // Instructions run whole, so the clock can end a few cycles beyond clk.
    while (maincpu_clock < clk) {
        maincpu_run_instructions(1);
    }
}

uint64_t ViciiMachine::run_instructions(uint64_t n)
{
    uint64_t start = maincpu_clock;
    maincpu_run_instructions(n);
    return maincpu_clock - start;
}

void ViciiMachine::load_fixture(const std::string &name, uint16_t start)
{
    std::string bin = okra_test::read_file(okra_test::fixture("video", name));
    ASSERT_FALSE(bin.empty()) << name;
    std::memcpy(mem_ram + start, bin.data(), bin.size());
    maincpu_regs.pc = start;
}

void ViciiMachine::load(uint16_t addr, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) {
        // Writes RAM directly, bypassing the store handlers: bytes at $D000 land under the chip's
        // registers, and the address wraps from $FFFF to 0.
        mem_ram[addr++] = b;
    }
}

void ViciiMachine::poke(uint16_t addr, uint8_t value)
{
    // Alarms already due run first, so the chip sees the new value only after them. The store
    // skips io_store and is not added to stores().
    alarm_context_dispatch(alarms, maincpu_clock);
    vicii_store(addr, value);
}

uint8_t ViciiMachine::peek(uint16_t addr)
{
    return vicii_read(addr);
}

int ViciiMachine::screen_width() const
{
    return (int)vicii.raster.geometry->screen_width;
}

int ViciiMachine::left_border() const
{
    return vicii.left_border_width;
}

uint8_t ViciiMachine::pixel(unsigned int line, int x) const
{
    const video_draw_buffer_t *db = vicii.raster.canvas->draw_buffer;
    const raster_geometry_t *g = vicii.raster.geometry;
    // x counts from the visible left border, so the extra border is skipped: if that is 104 wide,
    // x = 0 is column 104 of the row.
    return db->pixels[(size_t)line * db->width + g->extra_border_left + (size_t)x];
}

std::vector<uint8_t> ViciiMachine::line_pixels(unsigned int line) const
{
    std::vector<uint8_t> out;
    for (int x = 0; x < screen_width(); x++) {
        out.push_back(pixel(line, x));
    }
    return out;
}

std::vector<uint8_t> ViciiMachine::frame_pixels() const
{
    std::vector<uint8_t> out;
    for (int line = vicii.first_displayed_line; line <= vicii.last_displayed_line; line++) {
        std::vector<uint8_t> l = line_pixels((unsigned int)line);
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

}  // namespace vicii_test
