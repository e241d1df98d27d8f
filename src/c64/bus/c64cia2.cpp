// CIA2: serial IEC bus, VIC-II bank, user port, NMI line.
#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/bus/c64cia_internal.h"
#include "c64/bus/c64glue.h"
#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/interrupt.h"

// Connects the CIA core to the serial bus, the user port, the parallel cable, the VIC-II bank and
// the NMI line. cia2_setup_context makes the context and fills its hooks, and cia2_init then hands
// it to the core. CPU accesses enter through cia2_store and cia2_read, and port changes come back
// out through the hooks. The context must exist before any register access, since those go through
// the cia2 pointer. vbank and ddra_changed carry what store_pa needs from one call to the next.
cia_context_t *cia2 = nullptr;

namespace {

uint8_t cia2_cra = 0;       // last byte written to CRA
int ddra_changed = 0;       // the last write was to DDRA and changed it
int vbank = 0;              // VIC-II bank: NOT (port A output) AND 3
int cia2_present = 0;
io_source_list_t *cia2_list_item = nullptr;

void undump_pa(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    userport_store_pa2((value >> 2) & 1);
    userport_store_pa3((value >> 3) & 1);
    // vbank is set here too, so that the next store_pa compares against the restored bank. The
    // glue gets it by its undump call, which applies it at once with no one-cycle delay.
    vbank = ~value & 3;
    c64_glue_undump(vbank);
    if (iecbus_present()) {
        iec_cpu_undump((uint8_t)~value);
    }
}

void undump_pb(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    userport_store_pbx(value, 0);
    parallel_cable_cpu_undump(PARALLEL_CABLE_STANDARD, value);
}

void store_pa(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    if (value == cia->old_pa) {
        return;
    }
    uint8_t changed = value ^ cia->old_pa;
    if (changed & 0x04) {
        userport_store_pa2((value >> 2) & 1);
    }
    if (changed & 0x08) {
        userport_store_pa3((value >> 3) & 1);
    }
    // The bank lines are inverted: port value 0x97 gives bank 0 and 0x94 gives bank 3. The glue is
    // called only when the bank differs, so writes that move just the serial lines don't disturb
    // it.
    int bank = ~value & 3;
    if (bank != vbank) {
        vbank = bank;
        c64_glue_set_vbank(bank, ddra_changed);
    }
    if (iecbus_present()) {
        iec_cpu_write((uint8_t)~value, maincpu_clock + (cia->write_offset == 0 ? 1 : 0));
    }
}

void store_pb(cia_context_t *cia, uint64_t clk, uint8_t value)
{
    userport_store_pbx(value, 0);
}

void store_sdr(cia_context_t *cia, uint8_t data)
{
    // Needs bits 0, 4 and 6 of the last CRA write set and bit 3 clear: 0x51 passes, 0x59 does not.
    // The test uses the byte as written, so the force-load strobe in bit 4 counts.
    if ((cia2_cra & 0x59) == 0x51) {
        userport_store_sp2(data);
    }
    if (iecbus_present() && burstmod_get() == BURSTMOD_CIA2) {
        burstmod_cpu_write(data);
    }
}

uint8_t read_pa(cia_context_t *cia)
{
    uint8_t iec = iecbus_present() ? iec_cpu_read(maincpu_clock) : 0;
    return cia2_combine_port_a(cia->regs[CIA_PRA], cia->regs[CIA_DDRA], iec, iecbus_present(),
                               userport_read_pa2, userport_read_pa3);
}

uint8_t read_pb(cia_context_t *cia)
{
    uint8_t d = userport_read_pbx(0xff);
    // Takes PRB where DDRB is 1 and the user port where it is 0. With PRB 0x0f, DDRB 0x3c and d
    // 0xff the result is 0xcf.
    return (uint8_t)(d ^ ((cia->regs[CIA_PRB] ^ d) & cia->regs[CIA_DDRB]));
}

void read_icr_hook(cia_context_t *cia)
{
    // The drives run up to the current clock first, so that what they have sent by now is in place
    // before the register is read.
    c64cia_burst_catch_up(BURSTMOD_CIA2);
    parallel_cable_cpu_execute(PARALLEL_CABLE_STANDARD);
}

void read_sdr(cia_context_t *cia)
{
    c64cia_burst_catch_up(BURSTMOD_CIA2);
    cia->regs[CIA_SDR] = userport_read_sp2(cia->regs[CIA_SDR]);
}

void set_int(cia_context_t *cia, int level, uint64_t clk)
{
    interrupt_set_nmi(maincpu_int_status, (int)cia->int_num, level, clk);
}

void restore_int(cia_context_t *cia, int level)
{
    interrupt_restore_nmi(maincpu_int_status, (int)cia->int_num, level);
}

void reset_hook(cia_context_t *cia)
{
    userport_store_pbx(0xff, 0);
    userport_store_pa2(1);
    // Must agree with the bank 0 that c64_glue_reset applies, or store_pa would miss or repeat the
    // first bank change.
    vbank = 0;
    c64_glue_reset();
}

void pulse_pc(cia_context_t *cia, uint64_t clk)
{
    userport_store_pbx(cia->old_pb, 1);
}

int cia2_io_dump(void *context, uint16_t addr)
{
    return cia2_dump();
}

// The mask repeats the 16 registers over the whole page: $DD1D reaches register 0x0d.
io_source_t cia2_device = {
    "CIA2", IO_DETACH_NONE, nullptr, 0xdd00, 0xddff, 0x0f, 1,
    cia2_store, cia2_read, cia2_peek, cia2_io_dump,
    IO_CARTID_NONE, IO_PRIO_HIGH, 0, IO_MIRROR_NONE
};

}  // namespace

uint8_t cia2_combine_port_a(uint8_t pra, uint8_t ddra, uint8_t iec, int iec_present,
                            uint8_t (*read_pa2)(uint8_t), uint8_t (*read_pa3)(uint8_t))
{
    // Input bits read as 1 until something pulls them low. With DDRA 0x3f and PRA 0x17 this gives
    // 0x17, and an iec of 0x80 then makes it 0x97. Without a bus, bits 6 and 7 stay 0.
    uint8_t v = (uint8_t)(((uint8_t)~ddra | pra) & 0x3f);
    if (iec_present) {
        v |= iec;
    }
    uint8_t p = 1;
    if (!(ddra & 0x04)) {
        p = read_pa2(1);
        if (p != v && !(p & 1)) {
            v &= (uint8_t)~0x04;
        }
    }
    if (!(ddra & 0x08)) {
        uint8_t q = read_pa3(p);
        if (q != v && !(q & 1)) {
            v &= (uint8_t)~0x08;
        }
    }
    return v;
}

void cia2_setup_context(void)
{
    cia_context_t *cia = c64cia_new_context("CIA2", "CIA2Model", 1);
    cia2 = cia;
    cia->undump_pa = undump_pa;
    cia->undump_pb = undump_pb;
    cia->store_pa = store_pa;
    cia->store_pb = store_pb;
    cia->store_sdr = store_sdr;
    cia->read_pa = read_pa;
    cia->read_pb = read_pb;
    cia->read_icr_hook = read_icr_hook;
    cia->read_sdr = read_sdr;
    cia->set_int = set_int;
    cia->restore_int = restore_int;
    cia->reset_hook = reset_hook;
    cia->pulse_pc = pulse_pc;
}

void cia2_init(cia_context_t *cia_context)
{
    // The setting exists now; it only tells the context of later changes.
    cia_context->model = c64cia_model_setting("CIA2Model");
    ciacore_init(cia_context, maincpu_alarm_context, maincpu_int_status);
}

void cia2_set_timing(cia_context_t *cia_context, int cycles_per_sec, int power_freq)
{
    cia1_set_timing(cia_context, cycles_per_sec, power_freq);
}

void cia2_update_model(void)
{
    if (cia2) {
        cia2->model = c64cia_model_setting("CIA2Model");
    }
}

void cia2_store(uint16_t addr, uint8_t data)
{
    unsigned int reg = addr & 0x0f;
    // Compared before the core takes the byte, because store_pa may run inside ciacore_store and
    // passes this flag to the glue. Any other register write clears it.
    ddra_changed = (reg == CIA_DDRA && data != cia2->regs[CIA_DDRA]) ? 1 : 0;
    if (reg == CIA_CRA) {
        cia2_cra = data;
    }
    ciacore_store(cia2, addr, data);
}

uint8_t cia2_read(uint16_t addr)
{
    return ciacore_read(cia2, addr);
}

uint8_t cia2_peek(uint16_t addr)
{
    return ciacore_peek(cia2, addr);
}

int cia2_dump(void)
{
    return ciacore_dump(cia2);
}

void cia2_set_flag(void)
{
    ciacore_set_flag(cia2);
}

void cia2_set_sdr(uint8_t data)
{
    ciacore_set_sdr(cia2, data);
}

void c64_cia2_set_present(int flag)
{
    // Repeating the same flag does nothing, so the device is not registered twice.
    if (flag != cia2_present) {
        if (cia2_list_item) {
            io_source_unregister(cia2_list_item);
            cia2_list_item = nullptr;
        }
        if (flag) {
            cia2_list_item = io_source_register(&cia2_device);
        }
    }
    cia2_present = flag;
}
