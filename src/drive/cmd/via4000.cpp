// The VIA of the CMD FD-2000 and FD-4000.
#include "drive/cmd/via4000.h"

#include "c64/bus/c64bus.h"
#include "chips/io/via.h"
#include "drive/cpu/drivecpu.h"
#include "drive/iec/iec.h"
#include "drive/mfm/pc8477.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

drive_unit_context_t *unit_of(via_context_t *via)
{
    return static_cast<drive_unit_context_t *>(via->context);
}

// Port A drives DATA (bit 1), CLK (bit 3) and the ATN acknowledge (bit 4).
void iec_output(drive_unit_context_t *unit, uint8_t byte)
{
    iec_drive_output_set(unit->unit_index, (uint8_t)~byte);
}

void leds(drive_unit_context_t *unit, uint8_t byte)
{
    unit->drives[0]->led_status = (uint32_t)(((byte >> 6) & 1) | ((byte & 0x20) ? 2 : 0));
}

void undump_pra(via_context_t *via, uint8_t byte)
{
    iec_output(unit_of(via), byte);
}

void undump_prb(via_context_t *via, uint8_t byte)
{
    leds(unit_of(via), byte);
}

void undump_nothing(via_context_t *, uint8_t) {}

void store_pra(via_context_t *via, uint8_t byte, uint8_t old, uint16_t)
{
    if (byte == old) {
        return;
    }
    drive_unit_context_t *unit = unit_of(via);
    iec_output(unit, byte);
    burstmod_drive_set_fast(byte & 0x20, unit->unit_index);
}

void store_prb(via_context_t *via, uint8_t byte, uint8_t, uint16_t)
{
    leds(unit_of(via), byte);
}

void store_pcr(via_context_t *, uint8_t, uint16_t) {}
void store_nothing(via_context_t *, uint8_t) {}

void store_sr(via_context_t *via, uint8_t byte)
{
    burstmod_drive_write((uint8_t)~byte, unit_of(via)->unit_index);
}

uint8_t read_pra(via_context_t *via, uint16_t)
{
    return (uint8_t)(((via->regs[VIA_PRA] & 0x1a) | iec_bus.device_view) ^ 0x85);
}

uint8_t read_prb(via_context_t *via)
{
    drive_unit_context_t *unit = unit_of(via);
    return (uint8_t)((unit->unit_index * 8) | (pc8477_irq(unit->pc8477) ? 0x80 : 0));
}

void set_int(via_context_t *via, unsigned int int_num, int level, uint64_t clk)
{
    interrupt_set_irq(unit_of(via)->cpu->int_status, (int)int_num, level, clk);
}

void restore_int(via_context_t *via, unsigned int int_num, int value)
{
    interrupt_restore_irq(unit_of(via)->cpu->int_status, (int)int_num, value);
}

void set_ca2(via_context_t *, int) {}
void set_cb2(via_context_t *, int, int) {}
void reset_hook(via_context_t *) {}

}  // namespace

void via4000_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    unit->via_fd = via;
    via->name = lib_msprintf("4000Drive%uVia1", unit->unit_index);
    via->module_name = lib_msprintf("4000VIA1D%u", unit->unit_index);
    viacore_setup_context(via);
    via->module_name_alt1 = lib_msprintf("VIA1D%u", unit->unit_index);
    via->module_name_alt2 = lib_strdup("VIA4000");
    via->irq_type = 2;
    via->context = unit;
    via->clk_ptr = unit->clock;
    via->rmw_flag = &unit->cpu->rmw_flag;
    via->undump_pra = undump_pra;
    via->undump_prb = undump_prb;
    via->undump_pcr = undump_nothing;
    via->undump_acr = undump_nothing;
    via->store_pra = store_pra;
    via->store_prb = store_prb;
    via->store_pcr = store_pcr;
    via->store_acr = store_nothing;
    via->store_sr = store_sr;
    via->store_t2l = store_nothing;
    via->read_pra = read_pra;
    via->read_prb = read_prb;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    via->reset_hook = reset_hook;
}

void via4000_init(drive_unit_context_t *unit)
{
    if (unit->via_fd->alarm_context == nullptr) {
        viacore_init(unit->via_fd, unit->cpu->alarm_context, unit->cpu->int_status);
    }
}

void via4000_reset(drive_unit_context_t *unit)
{
    viacore_reset(unit->via_fd);
}

void via4000_shutdown(drive_unit_context_t *unit)
{
    if (unit->via_fd != nullptr) {
        viacore_shutdown(unit->via_fd);
        unit->via_fd = nullptr;
    }
}

void via4000_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via_fd, addr, value);
}

uint8_t via4000_read(drive_unit_context_t *unit, uint16_t addr)
{
    uint8_t v = viacore_read(unit->via_fd, addr);
    unit->cpu->bus_value = v;
    return v;
}

uint8_t via4000_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return viacore_peek(unit->via_fd, addr);
}

int via4000_dump(drive_unit_context_t *unit, uint16_t)
{
    return viacore_dump(unit->via_fd);
}

int via4000_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_write(unit->via_fd, s);
}

int via4000_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_read(unit->via_fd, s);
}
