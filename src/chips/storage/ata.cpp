// ATA core: the drive record, its alarms and power modes, and the register
// protocol of the task file and the data port.
#include "chips/storage/ata.h"

#include <string>

#include "c64/cpu/maincpu.h"
#include "chips/storage/ata_internal.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "monitor/monitor.h"

namespace ata {

namespace {

// One row of fixed properties for a drive type. Times are in the unit their suffix names, and
// ata_update_timing turns them into CPU cycles. The last three fields are flags that apply_type
// copies into the drive record.
struct type_row {
    int sector_size;
    int seek_us;
    int spinup_ms;
    int spindown_ms;
    int read_only;
    int atapi;
    int locked;
};

// Indexed by ata_drive_type_t, so the rows must stay in the order of that enum.
const type_row types[5] = {
    {512, 0, 0, 0, 1, 0, 0},              // none
    {512, 16000, 3000, 2000, 0, 0, 1},    // HDD
    {512, 120000, 800, 500, 0, 1, 0},     // FDD
    {2048, 190000, 2800, 2000, 1, 1, 0},  // CD/DVD
    {512, 10, 300, 2, 0, 0, 1},           // CF
};

// Multiplies before dividing, so that fractions of a second survive: 16000 us at 1000000 cycles
// per second gives 16000 cycles. The product needs 64 bits, since a spin-up of 3000 ms already
// reaches 3000000 * 1000000.
uint64_t cycles(const ata_drive_t *drv, uint64_t microseconds)
{
    return drv->cycles_per_second * microseconds / 1000000;
}

// Ends the busy time that set_power_mode started for a spin-up or spin-down. Only bit 0 is
// cleared, so a seek or a held reset keeps the drive busy.
void spindle_alarm(uint64_t, void *data)
{
    auto *drv = static_cast<ata_drive_t *>(data);
    drv->busy &= ~1;
    alarm_unset(drv->spindle_alarm);
}

void head_alarm(uint64_t, void *data)
{
    auto *drv = static_cast<ata_drive_t *>(data);
    drv->busy &= ~2;
    alarm_unset(drv->head_alarm);
}

// Fires every 5 seconds while the standby timer runs and counts standby_countdown down. Each
// firing before the last moves the drive to idle and arms the alarm again.
void standby_alarm(uint64_t, void *data)
{
    auto *drv = static_cast<ata_drive_t *>(data);
    if (drv->standby_countdown == 0) {
        alarm_unset(drv->standby_alarm);
        drv->power = POWER_STANDBY;  // the timer runs out without spin-down busy time
        drv->head_position = 0;
        return;
    }
    drv->standby_countdown--;
    alarm_set(drv->standby_alarm, maincpu_clock + 5 * drv->cycles_per_second);
    drv->power = POWER_IDLE;
    drv->head_position = 0;
}

}  // namespace

// A type outside the enum counts as ATA_DRIVE_NONE, whose row is read-only, so the answer for an
// unknown type is 1.
int type_read_only(int type)
{
    if (type < ATA_DRIVE_NONE || type > ATA_DRIVE_CF) {
        type = ATA_DRIVE_NONE;
    }
    return types[type].read_only;
}

void apply_type(ata_drive_t *drv, int type)
{
    if (type < ATA_DRIVE_NONE || type > ATA_DRIVE_CF) {
        type = ATA_DRIVE_NONE;
    }
    const type_row &t = types[type];
    drv->type = type;
    drv->sector_size = t.sector_size;
    drv->read_only = t.read_only;
    drv->atapi = t.atapi;
    drv->locked = t.locked;
    // Comes after the type is stored, because ata_update_timing looks up the delays by drv->type.
    ata_update_timing(drv, drv->cycles_per_second);
}

// Only crossing the standby boundary moves the spindle and costs busy time; a change between idle
// and active is immediate. The old mode is compared first, so drv->power must be written last.
void set_power_mode(ata_drive_t *drv, uint8_t mode)
{
    if (drv->power == POWER_STANDBY && mode != POWER_STANDBY) {
        drv->busy |= 1;
        alarm_set(drv->spindle_alarm, maincpu_clock + drv->spinup_time);
    } else if (drv->power != POWER_STANDBY && mode == POWER_STANDBY) {
        drv->busy |= 1;
        alarm_set(drv->spindle_alarm, maincpu_clock + drv->spindown_time);
    }
    // Each call restarts the inactivity count from the full timer. A standby_timer of 0 means no
    // automatic standby, and a drive already in standby has nothing to count.
    drv->standby_countdown = mode != POWER_STANDBY ? drv->standby_timer : 0;
    if (mode != POWER_STANDBY && drv->standby_timer != 0) {
        alarm_set(drv->standby_alarm, maincpu_clock + 5 * drv->cycles_per_second);
    } else {
        alarm_unset(drv->standby_alarm);
    }
    if (mode != POWER_ACTIVE) {
        drv->head_position = 0;
    }
    drv->power = mode;
}

// Loads the task file with the values by which a host tells a packet device from a plain one after
// a reset. Command 8 marks this state: status() then withholds the ready bit on a packet device
// until another command replaces it. Any transfer under way is dropped, but the busy bits stay.
void signature(ata_drive_t *drv)
{
    drv->error = ERR_NONE;
    drv->sector_count = 1;
    drv->lba_low = 1;
    drv->cylinder = drv->atapi ? ATAPI_SIGNATURE : 0;
    drv->head = 0;
    drv->lba_mode = 0;
    drv->selected = drv->drive_number;
    drv->spare_bits = 0;
    drv->position = drv->sector_size;
    drv->command = 8;
}

// Position equal to the sector size means no data is pending, which clears the data request bit in
// status(). With command 0 the data port ignores further accesses.
void end_transfer(ata_drive_t *drv)
{
    drv->position = drv->sector_size;
    drv->command = 0;
}

// Sets the error after a refused or failed command and closes its data phase. The address
// registers keep their values for the host to read.
void fail(ata_drive_t *drv, uint8_t error)
{
    drv->error = error;
    end_transfer(drv);
}

}  // namespace ata

using namespace ata;

ata_drive_t *ata_drive_new(int number)
{
    // The zeroed record starts as type ATA_DRIVE_NONE with no file, so the register functions
    // ignore it until a type is applied.
    auto *drv = static_cast<ata_drive_t *>(lib_calloc(1, sizeof(ata_drive_t)));
    drv->name = lib_strdup(("ATA" + std::to_string(number)).c_str());
    drv->log = log_open(drv->name);
    drv->buffer = static_cast<uint8_t *>(lib_calloc(1, MAX_SECTOR_SIZE));
    // The low bit gives the place on the channel: number 2 is named ATA2 but answers as drive 0.
    drv->drive_number = number & 1;
    drv->cycles_per_second = 1000000;
    drv->power = POWER_STANDBY;
    drv->flush_supported = drv->wb_supported = drv->rb_supported = 1;
    drv->lba_supported = drv->pm_supported = 1;
    drv->sector_size = 512;
    // Equal to sector_size, so no data phase is open at the start.
    drv->position = 512;
    drv->read_only = 1;
    drv->media_changed = 1;
    std::string n = drv->name;
    drv->spindle_alarm = alarm_new(maincpu_alarm_context, (n + "SPINDLE").c_str(), spindle_alarm, drv);
    drv->head_alarm = alarm_new(maincpu_alarm_context, (n + "HEAD").c_str(), head_alarm, drv);
    drv->standby_alarm = alarm_new(maincpu_alarm_context, (n + "STANDBY").c_str(), standby_alarm, drv);
    return drv;
}

// Accepts null. The image file is not closed here, which is why the owner has to detach it
// beforehand.
void ata_drive_destroy(ata_drive_t *drv)
{
    if (drv == nullptr) {
        return;
    }
    lib_free(drv->filename);
    alarm_destroy(drv->spindle_alarm);
    alarm_destroy(drv->head_alarm);
    alarm_destroy(drv->standby_alarm);
    log_close(drv->log);
    lib_free(drv->name);
    lib_free(drv->buffer);
    lib_free(drv);
}

// Recomputes the delays for a new clock rate. Alarms already set keep the time they were given;
// the new values count from the next one. The type must be a valid row index.
void ata_update_timing(ata_drive_t *drv, uint64_t cycles_per_second)
{
    drv->cycles_per_second = cycles_per_second;
    const auto &t = ata::types[drv->type];
    drv->seek_time = ata::cycles(drv, uint64_t(t.seek_us));
    drv->spinup_time = ata::cycles(drv, uint64_t(t.spinup_ms) * 1000);
    drv->spindown_time = ata::cycles(drv, uint64_t(t.spindown_ms) * 1000);
}

namespace {

void software_reset(ata_drive_t *drv)
{
    // Read before signature() overwrites the command with 8. A drive woken from sleep keeps its
    // CHS translation, while any other goes back to the native geometry and to drive 0 selected.
    bool sleeping = drv->command == 0xe6;
    signature(drv);
    if (!sleeping) {
        drv->selected = 0;
        drv->cur_cylinders = drv->geometry.cylinders;
        drv->cur_heads = drv->geometry.heads;
        drv->cur_sectors = drv->geometry.sectors;
    }
}

// Builds the status byte: 0x80 busy, 0x40 ready, 0x08 data request, 0x01 error. Data request
// follows from the position alone, so moving the position opens or closes a data phase.
uint8_t status(const ata_drive_t *drv)
{
    uint8_t s = 0;
    if (drv->busy) {
        s |= 0x80;
    }
    if (!(drv->atapi && drv->command == 8)) {
        s |= 0x40;
    }
    if (drv->position < drv->sector_size) {
        s |= 0x08;
    }
    // Code 1 in the error register is the result of a passed diagnostic, not an error, so it
    // leaves the bit clear.
    if (drv->error > 1) {
        s |= 0x01;
    }
    return s;
}

// On a packet device the sector count register tells the phase: bit 0 set for command or status,
// bit 1 set for the direction to the host. So 1 asks for a packet, 2 offers data, 0 takes data and
// 3 is completion. The power mode query is the exception and returns its result here.
uint8_t interrupt_reason(const ata_drive_t *drv)
{
    switch (drv->command) {
        case 0x08:
        case 0xa0: return 1;
        case 0x23:
        case 0x28:
        case 0xa1: return 2;
        case 0x2a: return 0;
        case 0xe5: return drv->sector_count;
        default: return 3;
    }
}

// Commands whose data phase runs towards the host. In the other phases a read of the data port
// gets the bus value and does not move the position.
bool reading_command(uint8_t c)
{
    return c == 0x20 || c == 0x23 || c == 0x28 || c == 0xa1 || c == 0xe4 || c == 0xec;
}

uint16_t data_read(ata_drive_t *drv, uint16_t bus)
{
    if (drv->busy || drv->position >= drv->sector_size || !reading_command(drv->command)) {
        return bus;
    }
    // The word is taken low byte first, and before read_sector can refill the buffer.
    uint16_t v = uint16_t(drv->buffer[drv->position] | (drv->buffer[drv->position + 1] << 8));
    drv->position += 2;
    if (drv->position >= drv->sector_size) {
        // The count is 8 bits wide and is tested after the decrement, so a start value of 0 wraps
        // to 255 and gives 256 sectors. Only 0x20 and 0x28 go on to another sector; the other
        // commands deliver a single block.
        drv->remaining--;
        if (drv->remaining == 0 || (drv->command != 0x20 && drv->command != 0x28)) {
            end_transfer(drv);
        } else {
            read_sector(drv);
        }
    }
    return v;
}

void data_write(ata_drive_t *drv, uint16_t value)
{
    uint8_t c = drv->command;
    if (drv->busy || drv->position >= drv->sector_size ||
        !(c == 0x2a || c == 0x30 || c == 0xa0 || c == 0xe8)) {
        return;
    }
    drv->buffer[drv->position] = uint8_t(value);
    drv->buffer[drv->position + 1] = uint8_t(value >> 8);
    drv->position += 2;
    if (drv->position < drv->sector_size) {
        return;
    }
    // The packet fills the last 12 bytes of the buffer, so the sixth word completes it. It is
    // copied out because the packet commands use the same buffer for their data.
    if (c == 0xa0) {
        std::copy(drv->buffer + drv->sector_size - 12, drv->buffer + drv->sector_size, drv->packet);
        run_packet(drv);
    } else if (c == 0xe8) {
        end_transfer(drv);
    } else if (write_sector(drv)) {
        drv->remaining--;
        // Reopens the data phase under the same command for the next sector. After the last sector
        // the image is flushed, and a failed flush is reported as an error of the whole write.
        if (drv->remaining != 0) {
            drv->position = 0;
            drv->command = c;
        } else if (!flush_image(drv)) {
            fail(drv, drv->atapi ? ERR_RANGE : ERR_MEDIA);
        } else {
            end_transfer(drv);
        }
    }
}

// Splits the device register: 0xf3 gives drive 1, head 3, LBA mode on and spare bits 0xa0. The
// spare bits are kept only so that the register reads back as written.
void device_write(ata_drive_t *drv, uint16_t value)
{
    drv->selected = (value >> 4) & 1;
    drv->head = value & 0x0f;
    drv->lba_mode = (value >> 6) & 1;
    drv->spare_bits = value & 0xa0;
}

// Bit 2 holds the drive in reset, shown as busy bit 2. The reset itself runs when the bit falls,
// as in a write of 4 followed by 0, so the old register value must still be there for the
// comparison and is replaced last.
void device_control_write(ata_drive_t *drv, uint8_t value)
{
    if (value & 4) {
        drv->busy |= 4;
    } else {
        drv->busy &= ~4;
        if (drv->device_control & 4) {
            software_reset(drv);
        }
    }
    drv->device_control = value;
}

}  // namespace

uint16_t ata_register_read(ata_drive_t *drv, uint8_t addr, uint16_t bus)
{
    // A drive that is absent, not selected or asleep passes the bus value through, which lets the
    // owner chain both drives of a channel.
    if (drv->type == ATA_DRIVE_NONE || drv->selected != drv->drive_number || drv->command == 0xe6) {
        return bus;
    }
    addr &= 15;
    uint16_t high = bus & 0xff00;
    // While busy, registers 1 to 6 all show the status instead of their contents.
    if (drv->busy && addr >= 1 && addr <= 6) {
        return high | status(drv);
    }
    switch (addr) {
        case 0: return data_read(drv, bus);
        case 1: return high | drv->error;
        case 2: return high | (drv->atapi ? interrupt_reason(drv) : drv->sector_count);
        case 3: return high | drv->lba_low;
        case 4: return high | (drv->cylinder & 0xff);
        case 5: return high | (drv->cylinder >> 8);
        case 6:
            return high | uint16_t(drv->head | drv->spare_bits | (drv->selected << 4) | (drv->lba_mode << 6));
        case 7:
        case 14: return high | status(drv);
        // The head and drive select lines are active low: head 3 on drive 0 gives ~0x0d & 0x7f =
        // 0x72. Bit 7 is not driven and comes from the bus.
        case 15: {
            uint16_t v = bus & 0xff80;
            if (!(drv->busy & 4)) {
                v |= uint16_t(~((drv->head << 2) | (1 << drv->selected)) & 0x7f);
            }
            return v;
        }
        default: return bus;
    }
}

uint16_t ata_register_peek(ata_drive_t *drv, uint8_t addr)
{
    addr &= 15;
    // Reading the data port would advance the transfer, so a peek returns 0 for it.
    if (addr == 0) {
        return 0;
    }
    return ata_register_read(drv, addr == 7 ? 14 : addr, 0);
}

void ata_register_store(ata_drive_t *drv, uint8_t addr, uint16_t value)
{
    if (drv->type == ATA_DRIVE_NONE) {
        return;
    }
    addr &= 15;
    bool atapi_reset = drv->atapi && addr == 7 && (value & 0xff) == 0x08;
    // During busy time or an open data phase only the data port, device control and the packet
    // device's reset command get through. data_write makes its own checks.
    if (addr != 0 && addr != 14 && !atapi_reset && (drv->busy || drv->position < drv->sector_size)) {
        return;
    }
    // A sleeping drive reacts only to device control and, on a packet device, to the drive select
    // bit and the reset command.
    if (drv->command == 0xe6) {
        if (addr == 14) {
            device_control_write(drv, uint8_t(value));
        } else if (drv->atapi && addr == 6) {
            drv->selected = (value >> 4) & 1;
        } else if (atapi_reset && drv->selected == drv->drive_number) {
            atapi_command(drv, 0x08);
        }
        return;
    }
    switch (addr) {
        case 0: data_write(drv, value); break;
        case 1: drv->features = uint8_t(value); break;
        case 2: drv->sector_count = uint8_t(value); break;
        case 3: drv->lba_low = uint8_t(value); break;
        case 4: drv->cylinder = uint16_t((drv->cylinder & 0xff00) | (value & 0xff)); break;
        case 5: drv->cylinder = uint16_t((drv->cylinder & 0x00ff) | ((value & 0xff) << 8)); break;
        case 6: device_write(drv, value); break;
        case 7:
            // Parameters go to both drives of a channel, but a command runs only on the selected
            // one. 0x90, the diagnostic, is the exception and runs on both.
            if ((value & 0xff) == 0x90 || drv->selected == drv->drive_number) {
                if (drv->atapi) {
                    atapi_command(drv, uint8_t(value));
                } else {
                    ata_command(drv, uint8_t(value));
                }
            }
            break;
        case 14: device_control_write(drv, uint8_t(value)); break;
        default: break;
    }
}

// Returns -1 and prints nothing when the drive is absent or not selected. The data port is left
// out, so the dump does not disturb a transfer.
int ata_register_dump(ata_drive_t *drv)
{
    if (drv->type == ATA_DRIVE_NONE || drv->selected != drv->drive_number) {
        return -1;
    }
    monitor_out("%s device %s\n", drv->atapi ? "ATAPI" : "ATA", drv->name);
    static const char *const labels[6] = {"Error:        %02x\n", "Sector count: %02x\n",
                                          "LBA low:      %02x\n", "LBA mid:      %02x\n",
                                          "LBA high:     %02x\n", "Device:       %02x\n"};
    for (int r = 1; r <= 6; ++r) {
        monitor_out(labels[r - 1], unsigned(ata_register_read(drv, uint8_t(r), 0) & 0xff));
    }
    monitor_out("Status:       %02x\n", unsigned(ata_register_read(drv, 14, 0) & 0xff));
    return 0;
}
