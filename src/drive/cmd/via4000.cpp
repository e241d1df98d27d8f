// The VIA of the CMD FD-2000 and FD-4000.
#include "drive/cmd/via4000.h"

#include "c64/bus/c64bus.h"
#include "chips/io/via.h"
#include "drive/core/drivevia.h"
#include "drive/cpu/drivecpu.h"
#include "drive/iec/iec.h"
#include "drive/mfm/pc8477.h"
#include "framework/core/lib.h"

namespace {

// Port A drives DATA (bit 1), CLK (bit 3) and the ATN acknowledge (bit 4).
void iec_output(drive_unit_context_t *unit, uint8_t byte)
{
    // The byte goes out inverted, so a set port bit reaches the bus code as 0: 0x02 is sent as
    // 0xFD.
    iec_drive_output_set(unit->unit_index, (uint8_t)~byte);
}

void leds(drive_unit_context_t *unit, uint8_t byte)
{
    // Bit 6 becomes status bit 0 and bit 5 becomes status bit 1: 0x40 gives 1, 0x20 gives 2 and
    // 0x60 gives 3.
    unit->drives[0]->led_status = (uint32_t)(((byte >> 6) & 1) | ((byte & 0x20) ? 2 : 0));
}

void undump_pra(via_context_t *via, uint8_t byte)
{
    // Unlike store_pra this drives the lines without comparing with an old value, and it leaves
    // the fast-serial direction alone.
    iec_output(drivevia_unit(via), byte);
}

void undump_prb(via_context_t *via, uint8_t byte)
{
    leds(drivevia_unit(via), byte);
}

void store_pra(via_context_t *via, uint8_t byte, uint8_t old, uint16_t)
{
    // An unchanged byte alters neither the lines nor the direction, so both calls below can be
    // skipped.
    if (byte == old) {
        return;
    }
    drive_unit_context_t *unit = drivevia_unit(via);
    iec_output(unit, byte);
    burstmod_drive_set_fast(byte & 0x20, unit->unit_index);
}

void store_prb(via_context_t *via, uint8_t byte, uint8_t, uint16_t)
{
    leds(drivevia_unit(via), byte);
}

void store_sr(via_context_t *via, uint8_t byte)
{
    burstmod_drive_write((uint8_t)~byte, drivevia_unit(via)->unit_index);
}

uint8_t read_pra(via_context_t *via, uint16_t)
{
    // Only the latch bits 1, 3 and 4 are merged with the bus view; the XOR then flips bits 0, 2
    // and 7. A latch of 0x1A with an empty view reads 0x9F.
    return (uint8_t)(((via->regs[VIA_PRA] & 0x1a) | iec_bus.device_view) ^ 0x85);
}

uint8_t read_prb(via_context_t *via)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    // The unit index lands in bits 3 and 4, the interrupt in bit 7: index 2 with an interrupt
    // pending reads 0x90.
    return (uint8_t)((unit->unit_index * 8) | (pc8477_irq(unit->pc8477) ? 0x80 : 0));
}

// The ports this drive wires.
const drivevia_ports_t ports = {
    .undump_pra = undump_pra,
    .undump_prb = undump_prb,
    .store_pra = store_pra,
    .store_prb = store_prb,
    .store_sr = store_sr,
    .read_pra = read_pra,
    .read_prb = read_prb};

}  // namespace

void via4000_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = drivevia_new(unit, lib_msprintf("4000Drive%uVia1", unit->unit_index),
                                      lib_msprintf("4000VIA1D%u", unit->unit_index), ports);
    unit->via_fd = via;
    via->module_name_alt1 = lib_msprintf("VIA1D%u", unit->unit_index);
    via->module_name_alt2 = lib_strdup("VIA4000");
}

void via4000_init(drive_unit_context_t *unit)
{
    // A null alarm context marks a chip that still needs its setup; on later calls this does
    // nothing.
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
        // Clearing the pointer lets a second shutdown pass without touching the chip.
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
    // Leaves bus_value as it was, where via4000_read replaces it with the byte read.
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
