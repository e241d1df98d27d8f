// The VIC-II. So far it draws nothing: it owns a canvas, passes RAM stores
// through to the RAM it sees and answers reads with an idle bus. Its raster
// timing is in place: the line-end alarm runs the frame pacing after every
// raster line and the end-of-frame work once per frame.
#include "video/vicii.h"

#include <cstring>

#include "c64/maincpu.h"
#include "c64/mem.h"
#include "framework/alarm.h"
#include "framework/machine.h"
#include "framework/vsync.h"
#include "video/video.h"

namespace {

// Keeps a register file and a line counter, and merges the two when a register is read. The alarm
// created by vicii_init and armed by vicii_reset advances the counter, re-arming itself each time
// it runs.
video_canvas_t vicii_canvas = {0, 0};
uint8_t *ram_base = nullptr;

// PAL until the machine hands its timing over.
uint64_t cycles_per_line = 63;
// With 63 cycles per line this makes a frame of 19656 cycles.
unsigned int lines_per_frame = 312;
unsigned int raster_line = 0;
alarm_t *raster_line_end_alarm = nullptr;

// The 47 registers as a plain register file (no picture is drawn yet); the
// raster registers answer with the current line.
uint8_t regs[0x40];

// Only the low six address bits count, so the registers repeat every 0x40 bytes and the index
// stays inside regs.
uint8_t register_value(uint16_t addr)
{
    addr &= 0x3f;
    switch (addr) {
        case 0x11:
            return (uint8_t)((regs[0x11] & 0x7f) | ((raster_line & 0x100) >> 1));
        case 0x12:
            return (uint8_t)(raster_line & 0xff);
        default:
            return regs[addr];
    }
}

void raster_line_end(uint64_t offset, void *data)
{
    (void)data;
    // Taking offset off the clock counts the next line from when this alarm was due, so a late
    // call does not make the lines drift.
    alarm_set(raster_line_end_alarm, maincpu_clock - offset + cycles_per_line);
    // The counter runs from 0 to lines_per_frame - 1 and is already back at 0 when the
    // end-of-frame work runs.
    if (++raster_line >= lines_per_frame) {
        raster_line = 0;
        vsync_do_end_of_frame();
    }
    vsync_do_vsync();
}

uint8_t *ram(void)
{
    return ram_base != nullptr ? ram_base : mem_ram;
}

}  // namespace

void vicii_ram_store_sync(uint16_t addr, uint8_t value)
{
    ram()[addr] = value;
}

void vicii_ram_store_sync_39ff(uint16_t addr, uint8_t value)
{
    ram()[addr] = value;
}

void vicii_ram_store_sync_3fff(uint16_t addr, uint8_t value)
{
    ram()[addr] = value;
}

uint8_t vicii_read_phi1(void)
{
    return 0xff;
}

uint8_t vicii_phi1_bus_byte(void)
{
    return 0xff;
}

void vicii_catch_up_for_read(int rmw_count)
{
    (void)rmw_count;
}

void vicii_catch_up_for_store(void)
{
}

uint8_t vicii_read(uint16_t addr)
{
    return register_value(addr);
}

uint8_t vicii_peek(uint16_t addr)
{
    return register_value(addr);
}

void vicii_store(uint16_t addr, uint8_t value)
{
    // A value stored at 0x12 never reads back, since register_value answers with the line there.
    regs[addr & 0x3f] = value;
}

int vicii_dump(void)
{
    return 0;
}

void vicii_set_vbank(int bank)
{
    (void)bank;
}

void vicii_set_chargen_window(uint16_t mask, uint16_t value)
{
    (void)mask;
    (void)value;
}

void vicii_colorram_powerup(uint8_t *buffer)
{
    memset(buffer, 0, 0x400);
}

void vicii_update_memory_ptrs(void)
{
}

void vicii_set_ram_base(uint8_t *base)
{
    // The pointer is kept, not the contents, so the memory must outlive its use here; null selects
    // mem_ram again.
    ram_base = base;
}

void vicii_trigger_light_pen(uint64_t clk, int level)
{
    (void)clk;
    (void)level;
}

struct video_canvas_s *vicii_init(unsigned int chip_type)
{
    (void)chip_type;
    vicii_canvas.initialized = 1;
    if (raster_line_end_alarm == nullptr && maincpu_alarm_context != nullptr) {
        raster_line_end_alarm = alarm_new(maincpu_alarm_context, "VicIIRasterLineEnd",
                                          raster_line_end, nullptr);
    }
    // Must follow the alarm's creation, because the reset is what arms it.
    vicii_reset();
    return &vicii_canvas;
}

struct video_canvas_s *vicii_get_canvas(void)
{
    return &vicii_canvas;
}

void vicii_reset(void)
{
    raster_line = 0;
    if (raster_line_end_alarm != nullptr) {
        alarm_set(raster_line_end_alarm, maincpu_clock + cycles_per_line);
    }
}

void vicii_powerup(void)
{
}

void vicii_shutdown(void)
{
    if (raster_line_end_alarm != nullptr) {
        alarm_destroy(raster_line_end_alarm);
        // Null makes later resets skip the alarm and lets vicii_init create a new one.
        raster_line_end_alarm = nullptr;
    }
}

void vicii_change_timing(struct machine_timing_s *machine_timing, int border_mode)
{
    (void)border_mode;
    // A null pointer or a zero in either field leaves both old values in place.
    if (machine_timing != nullptr && machine_timing->cycles_per_line > 0
        && machine_timing->lines_per_frame > 0) {
        cycles_per_line = machine_timing->cycles_per_line;
        lines_per_frame = machine_timing->lines_per_frame;
    }
}

void vicii_video_standard_changed(int standard)
{
    (void)standard;
}

int vicii_resources_init(void)
{
    return 0;
}

int vicii_cmdline_options_init(void)
{
    return 0;
}

void vicii_snapshot_prepare(void)
{
    if (raster_line_end_alarm != nullptr) {
        // The alarm stays off until vicii_reset arms it again, as reading the module does.
        alarm_unset(raster_line_end_alarm);
    }
}

int vicii_snapshot_write_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

int vicii_snapshot_read_module(struct snapshot_s *s)
{
    (void)s;
    vicii_reset();
    return 0;
}

int vicii_screenshot(struct screenshot_s *screenshot)
{
    (void)screenshot;
    return -1;
}
