// The CMD HD: its chips, their wiring, the address decoding above $4000, and
// the front-panel and installation-mode logic at reset.
#include "drive/cmd/cmdhd.h"

#include "c64/bus/c64bus.h"
#include "chips/io/i8255a.h"
#include "chips/rtc/rtc_digit.h"
#include "chips/storage/scsi.h"
#include "chips/io/via.h"
#include "drive/core/drivevia.h"
#include "drive/cmd/cmdbus.h"
#include "drive/cmd/cmdhd_internal.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/iec/iec.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// The VIA core owns (and frees) `prv`: the record is found through the unit.
cmdhd_context_t *hd_of_via(via_context_t *via)
{
    return static_cast<drive_unit_context_t *>(via->context)->cmdhd;
}

cmdhd_context_t *hd_of_ppi(i8255a_state_t *ppi)
{
    return static_cast<cmdhd_context_t *>(ppi->owner);
}

// VIA10: the serial bus on port B, the fast-serial line on the shift register.

void iec_output(cmdhd_context_t *hd, uint8_t byte)
{
    // The port's byte goes to the IEC layer inverted: a 1 in a bit becomes a 0 there, so $1A is
    // handed over as $E5.
    iec_drive_output_set(hd->unit->unit_index, (uint8_t)~byte);
}

// Drives the bus lines from the byte with no comparison against an old value, and leaves the
// fast-serial setting alone, unlike via10_store_prb.
void via10_undump_prb(via_context_t *via, uint8_t byte)
{
    iec_output(hd_of_via(via), byte);
}

// A write that changes nothing is dropped before it reaches the bus. Otherwise all lines are set
// anew and bit 5 ($20) goes to the burst module as the fast-serial setting.
void via10_store_prb(via_context_t *via, uint8_t byte, uint8_t old, uint16_t)
{
    if (byte == old) {
        return;
    }
    cmdhd_context_t *hd = hd_of_via(via);
    iec_output(hd, byte);
    burstmod_drive_set_fast(byte & 0x20, hd->unit->unit_index);
}

void via10_store_sr(via_context_t *via, uint8_t byte)
{
    burstmod_drive_write(byte, hd_of_via(via)->unit->unit_index);
}

uint8_t via10_read_pra(via_context_t *, uint16_t)
{
    return 0xff;
}

// DATA in (bit 0), CLK in (bit 2) and ATN in (bit 7) read 1 while the line is
// low; bits 1, 3 and 4 read back the outputs.
uint8_t via10_read_prb(via_context_t *via)
{
    // The mask $1A takes the three outputs from the port register, and the XOR with $85 turns only
    // the input bits round. With all outputs set, a device view of $85 (lines high) reads $1A and
    // a view of 0 (lines low) reads $9F.
    return (uint8_t)(((via->regs[VIA_PRB] & 0x1a) | iec_bus.device_view) ^ 0x85);
}

// VIA9: the SCSI data lines on port A, the control lines on port B.

bool transfer_phase(const scsi_context_t *scsi)
{
    return scsi->phase != SCSI_PHASE_BUS_FREE;
}

// The byte is on the SCSI bus before either call below looks at it. Only an access through VIA_PRA
// in a phase other than bus free counts as the acknowledge; the port's other register address just
// has the control lines evaluated again.
void via9_store_pra(via_context_t *via, uint8_t byte, uint8_t, uint16_t reg)
{
    scsi_context_t *scsi = hd_of_via(via)->scsi;
    scsi_set_bus(scsi, byte);
    if (reg == VIA_PRA && transfer_phase(scsi)) {
        scsi_process_ack(scsi);
    } else {
        scsi_process_control_lines(scsi);
    }
}

void via9_store_prb(via_context_t *via, uint8_t byte, uint8_t, uint16_t)
{
    cmdhd_context_t *hd = hd_of_via(via);
    // Bit 4 is the select line. Bit 3 drives nothing here and is kept so that via9_read_prb can
    // return it.
    hd->scsi->sel = (byte >> 4) & 1;
    hd->scsi_pb3 = byte & 0x08;
    scsi_process_control_lines(hd->scsi);
}

// The value is taken before the acknowledge, because that may move the transfer on and put another
// byte on the bus. As in via9_store_pra, only VIA_PRA acknowledges.
uint8_t via9_read_pra(via_context_t *via, uint16_t reg)
{
    scsi_context_t *scsi = hd_of_via(via)->scsi;
    uint8_t v = scsi_get_bus(scsi);
    if (reg == VIA_PRA && transfer_phase(scsi)) {
        scsi_process_ack(scsi);
    } else {
        scsi_process_control_lines(scsi);
    }
    return v;
}

// Bits 0-2: C/D, MSG and I/O of the phase; bus free reads as status.
uint8_t phase_code(const scsi_context_t *scsi)
{
    switch (scsi->phase) {
        case SCSI_PHASE_DATA_OUT: return 0;
        case SCSI_PHASE_DATA_IN: return 4;
        case SCSI_PHASE_COMMAND: return 1;
        case SCSI_PHASE_STATUS: return 5;
        case SCSI_PHASE_MESSAGE_OUT: return 3;
        case SCSI_PHASE_MESSAGE_IN: return 7;
        default: return 5;
    }
}

uint8_t via9_read_prb(via_context_t *via)
{
    cmdhd_context_t *hd = hd_of_via(via);
    scsi_context_t *scsi = hd->scsi;
    // The lines are evaluated first, so that the phase and the busy flag read below are current.
    scsi_process_control_lines(scsi);
    // The target asks for (or offers) a byte in every information phase.
    unsigned int req = transfer_phase(scsi) && scsi->bsy ? 1 : 0;
    unsigned int sel = scsi->sel ? 1 : 0;
    unsigned int bsy = scsi->bsy ? 1 : 0;
    // Bit 5 is 0 without busy. With busy it equals select while the top four bits of PCR are all
    // set, and the inverse of select otherwise: busy 1 and select 0 give 0 for a PCR of $F0 and 1
    // for $EE.
    unsigned int bit5 = bsy & (via->regs[VIA_PCR] >= 0xf0 ? sel : sel ^ 1);
    // For a data-in phase with busy set, select 0, PCR below $F0 and the other inputs 0, this is
    // $80 + $20 + 4 = $A4.
    return (uint8_t)((req << 7) | ((scsi->owner_input1 & 1) << 6) | (bit5 << 5) | (sel << 4)
                     | (hd->scsi_pb3 ? 0x08 : 0) | phase_code(scsi));
}

// Both VIAs interrupt the drive CPU; the ports are wired per chip.
via_context_t *new_via(cmdhd_context_t *hd, const char *chip)
{
    drive_unit_context_t *unit = hd->unit;
    unsigned int u = unit->unit_index;
    // Each name is an allocation of its own, even where two have the same text. For VIA9 of unit
    // index 0 they are CMDHD0VIA9 (twice), CMDHDVIA9-0 and CMDHDVIA9. The caller fills in the port
    // handlers afterwards.
    via_context_t *via =
        drivevia_new(unit, lib_msprintf("CMDHD%u%s", u, chip), lib_msprintf("CMDHD%u%s", u, chip), {});
    via->module_name_alt1 = lib_msprintf("CMDHD%s-%u", chip, u);
    via->module_name_alt2 = lib_msprintf("CMDHD%s", chip);
    return via;
}

// The PPI: port A the parallel bus data, port B the front panel and the
// bus's handshake lines, port C the memory, SCSI and handshake outputs.

void ppi_set_pa(i8255a_state_t *ppi, uint8_t value, int)
{
    cmdhd_context_t *hd = hd_of_ppi(ppi);
    cmdbus.drive_data[hd->unit->unit_index & 3] = value;
    cmdbus_update();
}

// Port B drives no line from here; the value is only remembered, for the snapshot.
void ppi_set_pb(i8255a_state_t *ppi, uint8_t value, int)
{
    hd_of_ppi(ppi)->ppi_out[1] = value;
}

void ppi_set_pc(i8255a_state_t *ppi, uint8_t value, int)
{
    cmdhd_context_t *hd = hd_of_ppi(ppi);
    // Storing the byte is what switches the memory: cmdhd_read and cmdhd_store test its bits 0 and
    // 1 on each access. Bits 2 to 4 must be in the SCSI record before its control lines are
    // processed.
    hd->ppi_out[2] = value;
    hd->scsi->owner_input2 = (value >> 2) & 1;
    hd->scsi->rst = (value >> 3) & 1;
    hd->scsi->owner_lines = (value >> 4) & 1;
    scsi_process_control_lines(hd->scsi);
    // This sets only the unit's own handshake byte and acknowledge latch; the bus carries the
    // change after cmdbus_update.
    cmdbus_drive_set_pc(hd->unit->unit_index, value);
    cmdbus_update();
}

uint8_t ppi_get_pa(i8255a_state_t *, int port)
{
    return port != 0 ? 0xff : cmdbus.bus_data;
}

uint8_t ppi_get_pb(i8255a_state_t *ppi, int)
{
    uint8_t bus = cmdbus.bus_handshake;
    // The handshake lines are read inverted and moved: bus bit 7 to bit 0, bit 6 to bit 6, bit 5
    // to bit 7. Bits 1 to 5 come from the front panel. With idle panel lines ($7F) a bus byte of
    // $FF reads $3E, and $DF, the strobe low, reads $BE.
    return (uint8_t)((((bus >> 7) & 1) ^ 1) | ((((bus >> 6) & 1) ^ 1) << 6) | ((((bus >> 5) & 1) ^ 1) << 7)
                     | (hd_of_ppi(ppi)->ppi_in[1] & 0x3e));
}

uint8_t ppi_get_pc(i8255a_state_t *ppi, int)
{
    return hd_of_ppi(ppi)->ppi_in[2];
}

// The buttons are released once the boot ROM or a resident system had time
// to look at them.
void exec_alarm_fired(uint64_t, void *data)
{
    auto *hd = static_cast<cmdhd_context_t *>(data);
    // Bits 1 to 3 are low while pressed, so setting them releases the buttons, whether cmdhd_reset
    // or installation_mode pulled them low. Clearing the mode keeps the next reset from pressing
    // them again.
    hd->ppi_in[1] |= 0x0e;
    hd->unit->reset_button_mode = 0;
    alarm_unset(hd->exec_alarm);
}

unsigned int images_present(const scsi_context_t *scsi)
{
    unsigned int n = 0;
    for (FILE *f : scsi->images) {
        n += f != nullptr ? 1 : 0;
    }
    return n;
}

// A system counts as resident when the 16 signature bytes stand in RAM at $90F0-$90FF. cmdhd_reset
// then holds the buttons for a shorter time.
bool system_resident(const drive_unit_context_t *unit)
{
    for (unsigned int i = 0; i < 16; ++i) {
        if (unit->ram[0x90f0 + i] != cmdhd_boot_signature[i]) {
            return false;
        }
    }
    return true;
}

// Pulls the same two lines low as button modes 2 and 4 together, turning $7F into $79. It has to
// run after cmdhd_find_boot_block, which may switch the cable on when a RAMLink is present; here
// it goes off again.
void installation_mode(cmdhd_context_t *hd)
{
    drive_unit_context_t *unit = hd->unit;
    hd->ppi_in[1] &= (uint8_t)~0x06;
    log_message(LOG_DEFAULT, "CMDHD: Image size too small, starting up in installation mode.");
    if (unit->parallel_cable != 0) {
        unit->parallel_cable = 0;
        log_message(LOG_DEFAULT,
                    "CMDHD: Drive %u 'parallel cable' set to none. Set it back to 'standard' when",
                    unit->unit_index + 8);
        log_message(LOG_DEFAULT, "CMDHD: HDDOS installation is complete.");
    }
}

}  // namespace

// Builds the record once per unit; a second call returns at once. The unit's CPU must exist
// already, since the alarm is created in its alarm context. cmdhd_init later connects the VIAs to
// that CPU and installs the SCSI hooks.
void cmdhd_setup_context(drive_unit_context_t *unit)
{
    if (unit->cmdhd != nullptr) {
        return;
    }
    unsigned int u = unit->unit_index;
    unit->drives[0]->side = 0;
    auto *hd = static_cast<cmdhd_context_t *>(lib_calloc(1, sizeof(cmdhd_context_t)));
    unit->cmdhd = hd;
    hd->name = lib_msprintf("CMDHD%u", u);
    hd->unit = unit;
    hd->image = nullptr;
    hd->boot_block = -1;

    hd->via10 = new_via(hd, "VIA10");
    hd->via10->undump_prb = via10_undump_prb;
    hd->via10->store_prb = via10_store_prb;
    hd->via10->store_sr = via10_store_sr;
    hd->via10->read_pra = via10_read_pra;
    hd->via10->read_prb = via10_read_prb;

    hd->via9 = new_via(hd, "VIA9");
    hd->via9->store_pra = via9_store_pra;
    hd->via9->store_prb = via9_store_prb;
    hd->via9->read_pra = via9_read_pra;
    hd->via9->read_prb = via9_read_prb;

    hd->scsi = static_cast<scsi_context_t *>(lib_calloc(1, sizeof(scsi_context_t)));
    hd->scsi->owner = hd;
    hd->scsi->module_name = lib_msprintf("CMDHD%uSCSI", u);

    hd->ppi = static_cast<i8255a_state_t *>(lib_calloc(1, sizeof(i8255a_state_t)));
    hd->ppi->owner = hd;
    hd->ppi->set_pa = ppi_set_pa;
    hd->ppi->set_pb = ppi_set_pb;
    hd->ppi->set_pc = ppi_set_pc;
    hd->ppi->get_pa = ppi_get_pa;
    hd->ppi->get_pb = ppi_get_pb;
    hd->ppi->get_pc = ppi_get_pc;
    // Idle input levels, the same as cmdhd_reset sets: no button is pressed.
    hd->ppi_in[0] = 0xff;
    hd->ppi_in[1] = 0x7f;
    hd->ppi_in[2] = 0xe3;

    char *rtc_name = lib_msprintf("CMDHD%uRTC", u);
    hd->rtc = rtc72421_init(rtc_name);
    hd->rtc->stopped = 0;
    lib_free(rtc_name);

    char *alarm_name = lib_msprintf("%sEXEC", hd->name);
    hd->exec_alarm = alarm_new(unit->cpu->alarm_context, alarm_name, exec_alarm_fired, hd);
    lib_free(alarm_name);
    hd->attach_count = 0;
    cmdbus_drive_present(u, 1);
}

void cmdhd_init(drive_unit_context_t *unit)
{
    cmdhd_context_t *hd = unit->cmdhd;
    if (hd == nullptr) {
        return;
    }
    // A VIA without an alarm context has not been initialised yet, so repeated calls initialise
    // each chip only once.
    if (hd->via9->alarm_context == nullptr) {
        viacore_init(hd->via9, unit->cpu->alarm_context, unit->cpu->int_status);
    }
    if (hd->via10->alarm_context == nullptr) {
        viacore_init(hd->via10, unit->cpu->alarm_context, unit->cpu->int_status);
    }
    scsi_reset(hd->scsi);
    hd->scsi->size_override = drive_fixed_size_blocks(unit->unit_index);
    hd->scsi->capacity_limit = 0xfffffe;
    cmdhd_install_scsi_hooks(hd);
    // The record and the bus start from the same latch value; the restore call does not move the
    // bus lines.
    hd->strobe_latch = 1;
    cmdbus_drive_restore(unit->unit_index, hd->ppi_out[2], 1);
}

void cmdhd_reset(cmdhd_context_t *hd)
{
    if (hd == nullptr) {
        return;
    }
    drive_unit_context_t *unit = hd->unit;
    viacore_reset(hd->via9);
    viacore_reset(hd->via10);
    hd->ppi_in[0] = 0xff;
    hd->ppi_in[1] = 0x7f;
    hd->ppi_in[2] = 0xe3;
    hd->scsi_pb3 = 0;
    // The buttons stay down for 500000 clocks with a resident system and 8000000 otherwise,
    // counted from the unit's current clock.
    alarm_set(hd->exec_alarm, *unit->clock + (system_resident(unit) ? 500000 : 8000000));
    cmdhd_find_boot_block(hd);
    if (unit->reset_button_mode & 1) {
        hd->ppi_in[1] &= (uint8_t)~0x08;
    }
    if (unit->reset_button_mode & 2) {
        hd->ppi_in[1] &= (uint8_t)~0x02;
    }
    if (unit->reset_button_mode & 4) {
        hd->ppi_in[1] &= (uint8_t)~0x04;
    }
    // Up to 143 blocks of 512 bytes, or 73216 bytes, are too few for a system. An image that is
    // the only one on the SCSI bus starts the installation.
    if (hd->image_blocks <= 143) {
        if (images_present(hd->scsi) == 1) {
            installation_mode(hd);
        } else {
            // The file stays attached to the unit; the drive sees no disk.
            hd->scsi->images[0] = nullptr;
        }
    }
    cmdbus_drive_release(unit->unit_index);
    i8255a_reset(hd->ppi);
    // With the count at 1, the next attach reaches 2 and logs the advice to reset the drive; a
    // first attach before any reset only gets to 1.
    hd->attach_count = 1;
}

void cmdhd_shutdown(cmdhd_context_t *hd)
{
    if (hd == nullptr) {
        return;
    }
    drive_unit_context_t *unit = hd->unit;
    // The unit leaves the parallel bus before the chips behind it go away.
    cmdbus_drive_present(unit->unit_index, 0);
    rtc72421_destroy(hd->rtc, unit->rtc_save ? 1 : 0);
    viacore_shutdown(hd->via9);
    viacore_shutdown(hd->via10);
    // The DHD's own file belongs to the image layer.
    hd->scsi->images[0] = nullptr;
    // Target 0 is cleared by now, so this detaches only the further SCSI files. The names must be
    // freed before the records that point to them.
    scsi_image_detach_all(hd->scsi);
    lib_free(const_cast<char *>(hd->scsi->module_name));
    lib_free(hd->scsi);
    lib_free(hd->ppi);
    lib_free(hd->name);
    if (unit->cmdhd == hd) {
        unit->cmdhd = nullptr;
    }
    lib_free(hd);
}

// Each chip answers on two pages and repeats its registers there, so $8413 is register 3 of VIA9.
// Bit 5 of the control latch permits writes to the RAM between the chips and from $9000 up; page
// $8E and the area below $8000 take writes regardless.
void cmdhd_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    cmdhd_context_t *hd = unit->cmdhd;
    unit->cpu->bus_value = value;
    bool writable = (hd->control & 0x20) != 0;
    switch (addr >> 8) {
        case 0x80: case 0x81:
            viacore_store(hd->via10, addr & 15, value);
            return;
        case 0x84: case 0x85:
            viacore_store(hd->via9, addr & 15, value);
            return;
        case 0x88: case 0x89:
            i8255a_store(hd->ppi, addr & 3, value);
            return;
        case 0x8c: case 0x8d:
            rtc72421_write(hd->rtc, (uint8_t)(addr & 15), value);
            return;
        case 0x82: case 0x83: case 0x86: case 0x87: case 0x8a: case 0x8b:
            if (writable) {
                unit->ram[addr] = value;
            }
            return;
        case 0x8e:
            unit->ram[addr] = value;
            return;
        case 0x8f:
            // Any address of the page sets the latch. The RAM copy is what cmdhd_read returns, as
            // it has no case for this page. Latch bits 0 and 1 light an LED when 0: a value of $01
            // gives the status 2.
            hd->control = value;
            unit->ram[addr] = value;
            unit->drives[0]->led_status = (uint32_t)(~hd->control & 3);
            return;
        default:
            break;
    }
    // With port C bit 1 clear, $4000-$7FFF is a window on the RAM at $C000-$FFFF: $4123 goes to
    // $C123.
    if (addr < 0x8000) {
        // Where a read of $4000-$7FFF would look.
        unit->ram[(hd->ppi_out[2] & 0x02) ? addr : (addr | 0xc000)] = value;
    } else if (writable) {
        // From $C000 up this reaches the RAM even while reads there see the ROM.
        unit->ram[addr] = value;
    }
}

uint8_t cmdhd_read(drive_unit_context_t *unit, uint16_t addr)
{
    cmdhd_context_t *hd = unit->cmdhd;
    uint8_t port_c = hd->ppi_out[2];
    uint8_t v;
    switch (addr >> 8) {
        case 0x80: case 0x81:
            v = viacore_read(hd->via10, addr & 15);
            break;
        case 0x84: case 0x85:
            v = viacore_read(hd->via9, addr & 15);
            break;
        case 0x88: case 0x89:
            v = i8255a_read(hd->ppi, addr & 3);
            break;
        case 0x8c: case 0x8d:
            v = rtc72421_read(hd->rtc, (uint8_t)(addr & 15));
            break;
        default:
            if (addr < 0x8000) {
                // The choice must match the one in cmdhd_store, or a byte written here would not
                // read back.
                v = (port_c & 0x02) ? unit->ram[addr] : unit->ram[addr | 0xc000];
            } else if (addr >= 0xc000 && (port_c & 0x01)) {
                // Port C bit 0 lays the 16 KiB ROM over $C000-$FFFF; the mask turns $C000 into
                // offset 0.
                v = unit->rom[addr & 0x3fff];
            } else {
                v = unit->ram[addr];
            }
            break;
    }
    // Reads leave their byte on the CPU's bus as writes do, whichever chip or memory it came from.
    unit->cpu->bus_value = v;
    return v;
}
