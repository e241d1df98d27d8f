// Fast serial ("burst"): a CIA shift register wired to the drives' shift registers.
#include "c64/bus/c64bus.h"

#include "c64/bus/c64cia.h"
#include "c64/bus/c64cia_deps.h"
#include "c64/cpu/maincpu.h"
#include "chips/io/cia.h"

namespace {

// Carries fast serial bytes between the computer's CIAs and the drives. A byte from the computer
// goes to each enabled unit, and the unit's type picks the chip that receives it. A byte from a
// drive goes to the CIA that burst_mod selects and is dropped under BURSTMOD_NONE.
// burstmod_cpu_write does not look at the mode, so its caller has to check it first.
int burst_mod = BURSTMOD_NONE;
// Gates only the direction from drive to computer; entries are 0 until burstmod_init sets them to
// 1.
int drive_fast[NUM_DISK_UNITS];

}  // namespace

int burstmod_set(int mode)
{
    // A rejected mode leaves the previous one in force.
    if (mode < 0 || mode > BURSTMOD_CIA2) {
        return -1;
    }
    burst_mod = mode;
    return 0;
}

int burstmod_get(void)
{
    return burst_mod;
}

void burstmod_cpu_write(uint8_t data)
{
    for (unsigned int i = 0; i < NUM_DISK_UNITS; i++) {
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit == nullptr || !unit->enabled) {
            continue;
        }
        // The drive is run up to the present CPU clock before the byte arrives, so it does not see
        // the byte too early in its own time.
        drive_cpu_execute_one(unit, maincpu_clock);
        switch (unit->type) {
            case 1570:
            case 1571:
            case 1573:
                if (unit->cia_1571) {
                    ciacore_set_sdr(unit->cia_1571, data);
                }
                break;
            case 1581:
                if (unit->cia_1581) {
                    ciacore_set_sdr(unit->cia_1581, data);
                }
                break;
            case 2000:
            case 4000:
                if (unit->via_fd) {
                    viacore_set_sr(unit->via_fd, data);
                }
                break;
            case 4844:
                // The CMD HD's serial-bus VIA carries the fast line.
                if (unit->cmdhd) {
                    viacore_set_sr(unit->cmdhd->via10, data);
                }
                break;
            default:
                break;
        }
    }
}

void burstmod_drive_write(uint8_t data, unsigned int unit)
{
    if (unit >= NUM_DISK_UNITS || !drive_fast[unit]) {
        return;
    }
    if (burst_mod == BURSTMOD_CIA1) {
        ciacore_set_sdr(cia1, data);
    } else if (burst_mod == BURSTMOD_CIA2) {
        ciacore_set_sdr(cia2, data);
    }
}

void burstmod_drive_set_fast(int flag, unsigned int unit)
{
    if (unit < NUM_DISK_UNITS) {
        drive_fast[unit] = flag;
    }
}

void burstmod_init(void)
{
    for (int &fast : drive_fast) {
        fast = 1;
    }
}
