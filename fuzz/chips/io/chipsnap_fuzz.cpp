// The snapshot readers of the RIOT, TPI, SCSI, the digit-register clocks, the
// DS1216E and the PC8477, and the SCSI target driven by initiator bytes: any
// input is refused or applied, and the chip runs on afterwards.
#include <cstdint>
#include <cstdio>
#include <string>

#include "chips/rtc/ds1216e.h"
#include "chips/io/riotcore.h"
#include "chips/rtc/rtc_digit.h"
#include "chips/storage/scsi.h"
#include "chips/io/tpicore.h"
#include "drive/core/drive.h"
#include "drive/mfm/pc8477.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string path;
std::string disk;
// Shared by the RIOT and the TPI through clk_ptr. It is never set back between inputs, so alarms
// left by one input come due in a later one.
uint64_t clk = 1000;
int rmw = 0;
alarm_context_t *alarms;
riot_context_t *riot;
tpi_context_t *tpi;
scsi_context_t scsi;
rtc_58321a_t *c58321a;
rtc_72421_t *c72421;
rtc_ds1216e_t *ds1216e;

// Runs once per process. The chips are then reused, so state applied by one input is what the next
// one's module is read over.
void make_chips()
{
    alarms = alarm_context_new("Fuzz");
    riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
    riot->name = lib_strdup("RIOT1D0");
    riot->clk_ptr = &clk;
    riot->rmw_flag = &rmw;
    // The calloc above leaves these pointers null, so every hook gets a stub before the reset
    // below runs the core. Port reads answer 0xff, all lines high.
    riot->undump_pra = riot->undump_prb = riot->store_pra = riot->store_prb = [](riot_context_t *, uint8_t) {};
    riot->read_pra = riot->read_prb = [](riot_context_t *) { return (uint8_t)0xff; };
    riot->reset_hook = [](riot_context_t *) {};
    riot->set_irq = [](riot_context_t *, int, uint64_t) {};
    riot->restore_irq = [](riot_context_t *, int) {};
    riotcore_setup_context(riot);
    riotcore_init(riot, alarms);
    riotcore_reset(riot);

    tpi = static_cast<tpi_context_t *>(lib_calloc(1, sizeof(tpi_context_t)));
    tpi->name = lib_strdup("TPI");
    tpi->clk_ptr = &clk;
    tpi->rmw_flag = &rmw;
    tpi->store_pa = tpi->store_pb = tpi->store_pc = tpi->undump_pa = tpi->undump_pb = tpi->undump_pc =
        [](tpi_context_t *, uint8_t) {};
    tpi->read_pa = tpi->read_pb = tpi->read_pc = [](tpi_context_t *) { return (uint8_t)0xff; };
    tpi->reset_hook = [](tpi_context_t *) {};
    tpi->set_ca = tpi->set_cb = [](tpi_context_t *, int) {};
    tpi->set_int = tpi->restore_int = [](unsigned int, int) {};
    tpicore_setup_context(tpi);
    tpicore_reset(tpi);

    scsi_reset(&scsi);
    // Must stay the same text as names[2], the name build() gives the SCSI module.
    scsi.module_name = "SCSIFUZZ";
    c58321a = rtc58321a_init("FUZZ58321A");
    c72421 = rtc72421_init("FUZZ72421");
    ds1216e = ds1216e_init("FUZZDS1216E");
}

// Indexed by the chip number. There is no entry for 7, so that value has to be sent to initiator()
// before build() is reached.
const char *const names[] = {"RIOT1D0", "TPI", "SCSIFUZZ", "RTC_58321A", "RTC_72421", "RTC_DS1216E", "PC8477_0"};

// Byte 0: the chip (low 3 bits; 7: initiator bytes to the SCSI target),
// byte 1: the module version (minor in the low 2 bits, bit 7 one major up).
void build(snapshot_t *s, const uint8_t *data, size_t size)
{
    unsigned int chip = data[0] & 7;
    uint8_t v = data[1];
    // The TPI and the PC8477 start from major version 1, the others from 0. Bytes 0x01 0x82, for
    // example, give the TPI module version 2.2: 1 plus bit 7 for the major, the low two bits for
    // the minor.
    uint8_t major = chip == 1 ? 1 : (chip == 6 ? 1 : 0);
    okra_fuzz::write_module(s, names[chip], (uint8_t)(major + (v >> 7)), (uint8_t)(v & 3),
                            okra_fuzz::input_from(data, size, 2));
}

// The readers' results are dropped, so a refused module is still followed by exercise(), which
// then runs on whatever state the reader left.
void read_module(unsigned int chip, snapshot_t *s)
{
    // Null when unit 0 is absent or has no such controller; a chip 6 input then reads no module.
    pc8477_t *pc = drive_unit_context[0] != nullptr ? drive_unit_context[0]->pc8477 : nullptr;
    switch (chip) {
        case 0: riotcore_snapshot_read(riot, s); break;
        case 1: tpicore_snapshot_read(tpi, s); break;
        case 2: scsi_snapshot_read(&scsi, s); break;
        case 3: rtc58321a_snapshot_read(c58321a, s); break;
        case 4: rtc72421_snapshot_read(c72421, s); break;
        case 5: ds1216e_snapshot_read(ds1216e, s); break;
        default:
            if (pc != nullptr) {
                pc8477_snapshot_read_module(pc, s);
            }
            break;
    }
}

// Moves the clock one cycle per step and runs the alarms due before touching the chip, so each
// access sees timers that are up to date. The address cycles through 0 to 31.
void exercise(unsigned int chip)
{
    for (int i = 0; i < 600; i++) {
        clk++;
        alarm_context_dispatch(alarms, clk);
        uint16_t a = (uint16_t)(i & 0x1f);
        switch (chip) {
            case 0: riotcore_read(riot, a); riotcore_peek(riot, a); break;
            case 1: tpicore_read(tpi, a); break;
            case 2: scsi_process_ack(&scsi); scsi_get_bus(&scsi); break;
            case 3: rtc58321a_set_address(c58321a, (uint8_t)a); rtc58321a_read(c58321a); break;
            case 4: rtc72421_read(c72421, (uint8_t)a); break;
            case 5: ds1216e_read(ds1216e, a, 0xaa); break;
            default:
                // This chip follows its drive's clock and not clk, so that one is moved too: 64
                // cycles a step, 38400 over the loop.
                if (drive_unit_context[0] != nullptr && drive_unit_context[0]->pc8477 != nullptr) {
                    *drive_unit_context[0]->clock += 64;
                    pc8477_peek(drive_unit_context[0], a);
                    pc8477_read(drive_unit_context[0], (uint16_t)(4 + (i & 1)));
                }
                break;
        }
    }
}

// Pairs of (operation, value): the data lines, an ACK, SEL/RST, or both.
void initiator(const uint8_t *data, size_t size)
{
    // Each script starts from a reset target, whatever phase the last one ended in.
    scsi_reset(&scsi);
    scsi.module_name = "SCSIFUZZ";
    scsi.size_override = 64;  // keeps writes inside a small file
    // A last byte without a partner is ignored, so a script of a single byte does nothing.
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t op = data[i], v = data[i + 1];
        switch (op & 3) {
            case 0: scsi_set_bus(&scsi, v); break;
            case 1: scsi_process_ack(&scsi); break;
            case 2:
                scsi.sel = v & 1;
                scsi.rst = (v >> 1) & 1;
                scsi_set_bus(&scsi, (uint8_t)~(v >> 2));
                // Comes last, so the target sees the new control lines together with the data
                // lines that carry the selection.
                scsi_process_control_lines(&scsi);
                break;
            default:
                scsi_set_bus(&scsi, v);
                scsi_process_ack(&scsi);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    path = okra_fuzz::scratch_dir() + "/chip.osf";
    disk = okra_fuzz::scratch_dir() + "/scsi.img";
    // Leaves an empty image behind, which must exist before the two attaches below; both name this
    // same file.
    FILE *f = fopen(disk.c_str(), "wb");
    if (f != nullptr) {
        fclose(f);
    }
    // Resets the SCSI context, so it has to come before images are attached to it.
    make_chips();
    scsi_image_attach(&scsi, 0, disk.c_str());
    scsi_image_attach(&scsi, 9, disk.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // build() reads bytes 0 and 1 without checking, so two bytes are the least allowed.
    if (size < 2 || size > 1200) {
        return 0;
    }
    unsigned int chip = data[0] & 7;
    if (chip == 7) {
        initiator(data + 1, size - 1);
        return 0;
    }
    if (!okra_fuzz::crafted_snapshot(
            path, [&](snapshot_t *s) { build(s, data, size); },
            [&](snapshot_t *s) { read_module(chip, s); })) {
        return 0;
    }
    exercise(chip);
    return 0;
}
