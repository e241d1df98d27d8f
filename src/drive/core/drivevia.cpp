// The drives' VIAs: allocation, the drive CPU's interrupt and the slots a
// drive leaves unwired.
#include "drive/core/drivevia.h"

#include "drive/cpu/drivecpu.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

// Interrupt hook of the chip. The VIA only knows its context, so the unit found there leads to the
// interrupt status of the drive CPU, where int_num tells this source from the others.
void set_int(via_context_t *via, unsigned int int_num, int level, uint64_t clk)
{
    interrupt_set_irq(drivevia_unit(via)->cpu->int_status, (int)int_num, level, clk);
}

// Snapshot counterpart of set_int: it takes no clock and goes through interrupt_restore_irq
// instead of interrupt_set_irq.
void restore_int(via_context_t *via, unsigned int int_num, int value)
{
    interrupt_restore_irq(drivevia_unit(via)->cpu->int_status, (int)int_num, value);
}

void byte_nothing(via_context_t *, uint8_t) {}
void port_nothing(via_context_t *, uint8_t, uint8_t, uint16_t) {}
void pcr_nothing(via_context_t *, uint8_t, uint16_t) {}
void ca2_nothing(via_context_t *, int) {}
void cb2_nothing(via_context_t *, int, int) {}
void reset_nothing(via_context_t *) {}

template <typename Slot>
Slot or_else(Slot wired, Slot nothing)
{
    return wired != nullptr ? wired : nothing;
}

}  // namespace

drive_unit_context_t *drivevia_unit(via_context_t *via)
{
    return static_cast<drive_unit_context_t *>(via->context);
}

via_context_t *drivevia_new(drive_unit_context_t *unit, char *name, char *module_name,
                            const drivevia_ports_t &ports)
{
    // The memory is zeroed, so a field that neither viacore_setup_context nor the lines below set
    // stays zero or null.
    auto *via = static_cast<via_context_t *>(lib_calloc(1, sizeof(via_context_t)));
    via->name = name;
    via->module_name = module_name;
    viacore_setup_context(via);
    via->irq_type = 2;
    via->context = unit;
    via->clk_ptr = unit->clock;
    // This points into the CPU context, so unit->cpu must exist before the VIA is created and must
    // stay in place while the chip is used.
    via->rmw_flag = &unit->cpu->rmw_flag;
    via->undump_pra = or_else(ports.undump_pra, byte_nothing);
    via->undump_prb = or_else(ports.undump_prb, byte_nothing);
    via->undump_pcr = or_else(ports.undump_pcr, byte_nothing);
    via->undump_acr = byte_nothing;
    via->store_pra = or_else(ports.store_pra, port_nothing);
    via->store_prb = or_else(ports.store_prb, port_nothing);
    via->store_pcr = or_else(ports.store_pcr, pcr_nothing);
    via->store_acr = byte_nothing;
    via->store_sr = or_else(ports.store_sr, byte_nothing);
    via->store_t2l = byte_nothing;
    via->read_pra = ports.read_pra;
    via->read_prb = ports.read_prb;
    via->set_int = set_int;
    via->restore_int = restore_int;
    via->set_ca2 = or_else(ports.set_ca2, ca2_nothing);
    via->set_cb2 = or_else(ports.set_cb2, cb2_nothing);
    via->reset_hook = or_else(ports.reset_hook, reset_nothing);
    return via;
}

// A missing module is no error either: there is nothing to close and the result is still 0. The
// version numbers are fetched but not compared.
int drivevia_snapshot_pass_over(via_context_t *via, struct snapshot_s *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, via->module_name, &major, &minor);
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    return 0;
}
