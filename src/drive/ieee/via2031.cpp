// The 2031's bus VIA. Port values are pin levels (1 high); bus lines are
// active low.
#include "drive/ieee/via2031.h"

#include "chips/io/via.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/ieee/ieeebus.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

int talk_enable[NUM_DISK_UNITS] = {1, 1, 1, 1};

drive_unit_context_t *unit_of(via_context_t *via)
{
    return static_cast<drive_unit_context_t *>(via->context);
}

const parallel_bus_drive_ops_t &ops(drive_unit_context_t *unit)
{
    return *unit->ieee_bus_ops;
}

int &talk(drive_unit_context_t *unit)
{
    return talk_enable[unit->unit_index & 3];
}

int atn_level(void)
{
    return parallel_bus.atn != 0 ? 1 : 0;
}

// Bit 0 of port B acknowledges ATN: while it differs from ATN the drive
// holds NRFD and NDAC.
bool nrfd_from(drive_unit_context_t *unit, uint8_t v)
{
    return (!(v & 0x02) && !talk(unit)) || ((v & 1) != atn_level());
}

bool ndac_from(drive_unit_context_t *unit, uint8_t v)
{
    return (!(v & 0x04) && !talk(unit)) || ((v & 1) != atn_level());
}

void store_pra(via_context_t *via, uint8_t v, uint8_t, uint16_t)
{
    drive_unit_context_t *unit = unit_of(via);
    ops(unit).set_data(talk(unit) ? v : 0xff);
}

void undump_pra(via_context_t *via, uint8_t v)
{
    store_pra(via, v, 0, 0);
}

void port_b_lines(via_context_t *via, uint8_t v, bool ndac_first)
{
    drive_unit_context_t *unit = unit_of(via);
    talk(unit) = (v >> 4) & 1;
    const parallel_bus_drive_ops_t &o = ops(unit);
    o.set_data(talk(unit) ? via->old_pa : 0xff);
    o.set_eoi(talk(unit) && !(v & 0x08));
    o.set_dav(talk(unit) && !(v & 0x40));
    if (ndac_first) {
        o.set_ndac(ndac_from(unit, v));
        o.set_nrfd(nrfd_from(unit, v));
    } else {
        o.set_nrfd(nrfd_from(unit, v));
        o.set_ndac(ndac_from(unit, v));
    }
}

void store_prb(via_context_t *via, uint8_t v, uint8_t old, uint16_t)
{
    if (v != old) {
        port_b_lines(via, v, false);
    }
}

void undump_prb(via_context_t *via, uint8_t v)
{
    port_b_lines(via, v, true);
}

uint8_t read_pra(via_context_t *via, uint16_t)
{
    drive_unit_context_t *unit = unit_of(via);
    uint8_t ddr = via->regs[VIA_DDRA];
    uint8_t in = talk(unit) ? 0xff : parallel_bus.data;
    return (uint8_t)((via->regs[VIA_PRA] & ddr) | (in & ~ddr));
}

uint8_t read_prb(via_context_t *via)
{
    drive_unit_context_t *unit = unit_of(via);
    uint8_t in = 0x7f;
    if (parallel_bus.atn) {
        in |= 0x80;
    }
    if (!talk(unit)) {
        if (parallel_bus.eoi) {
            in &= (uint8_t)~0x08;
        }
        if (parallel_bus.dav) {
            in &= (uint8_t)~0x40;
        }
    } else {
        if (parallel_bus.nrfd) {
            in &= (uint8_t)~0x02;
        }
        if (parallel_bus.ndac) {
            in &= (uint8_t)~0x04;
        }
    }
    uint8_t ddr = via->regs[VIA_DDRB];
    uint8_t v = (uint8_t)((via->regs[VIA_PRB] & ddr) | (in & ~ddr));
    if (!via->ca2_out) {
        v = (uint8_t)((v & 0xf8) | (unit->unit_index & 7));  // the device address switches
    }
    return v;
}

void set_int(via_context_t *via, unsigned int int_num, int level, uint64_t clk)
{
    interrupt_set_irq(unit_of(via)->cpu->int_status, (int)int_num, level, clk);
}

void restore_int(via_context_t *via, unsigned int int_num, int value)
{
    interrupt_restore_irq(unit_of(via)->cpu->int_status, (int)int_num, value);
}

void reset_hook(via_context_t *via)
{
    drive_unit_context_t *unit = unit_of(via);
    const parallel_bus_drive_ops_t &o = ops(unit);
    o.set_ndac(0);
    o.set_nrfd(0);
    o.set_dav(0);
    o.set_eoi(0);
    o.set_data(0xff);
    talk(unit) = 1;
}

void store_pcr(via_context_t *, uint8_t, uint16_t) {}
void nothing_u8(via_context_t *, uint8_t) {}
void set_ca2(via_context_t *, int) {}
void set_cb2(via_context_t *, int, int) {}

}  // namespace

void via2031_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    unit->via1_2031 = via;
    via->name = lib_msprintf("2031Drive%uVia1", unit->unit_index);
    via->module_name = lib_msprintf("2031VIA1D%u", unit->unit_index);
    viacore_setup_context(via);
    via->module_name_alt1 = lib_msprintf("VIA1D%u", unit->unit_index);
    via->irq_type = 2;
    via->context = unit;
    via->clk_ptr = unit->clock;
    via->rmw_flag = &unit->cpu->rmw_flag;
    via->undump_pra = undump_pra;
    via->undump_prb = undump_prb;
    via->undump_pcr = nothing_u8;
    via->undump_acr = nothing_u8;
    via->store_pra = store_pra;
    via->store_prb = store_prb;
    via->store_pcr = store_pcr;
    via->store_acr = nothing_u8;
    via->store_sr = nothing_u8;
    via->store_t2l = nothing_u8;
    via->read_pra = read_pra;
    via->read_prb = read_prb;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->set_ca2 = set_ca2;
    via->set_cb2 = set_cb2;
    via->reset_hook = reset_hook;
    talk(unit) = 1;
}

void via2031_init(drive_unit_context_t *unit)
{
    viacore_init(unit->via1_2031, unit->cpu->alarm_context, unit->cpu->int_status);
}

void via2031_reset(drive_unit_context_t *unit)
{
    viacore_reset(unit->via1_2031);
}

void via2031_disable(drive_unit_context_t *unit)
{
    viacore_disable(unit->via1_2031);
}

void via2031_shutdown(drive_unit_context_t *unit)
{
    if (unit->via1_2031 != nullptr) {
        viacore_shutdown(unit->via1_2031);
        unit->via1_2031 = nullptr;
    }
}

void via2031_set_atn(drive_unit_context_t *unit, int state)
{
    if (unit->type != DRIVE_TYPE_2031) {
        return;
    }
    via_context_t *via = unit->via1_2031;
    viacore_signal(via, VIA_SIG_CA1, state ? 1 : 0);
    ops(unit).set_nrfd(nrfd_from(unit, via->old_pb));
    ops(unit).set_ndac(ndac_from(unit, via->old_pb));
}

uint8_t via2031_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = viacore_read(unit->via1_2031, addr);
}

void via2031_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via1_2031, addr, value);
}

uint8_t via2031_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return viacore_peek(unit->via1_2031, addr);
}

int via2031_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_write(unit->via1_2031, s);
}

int via2031_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_read(unit->via1_2031, s);
}
