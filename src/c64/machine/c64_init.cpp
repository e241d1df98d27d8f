// The 64's machine init, reset, power-up and shutdown, each in its fixed order.
#include <cstdint>

#include "c64/memory/c64memhacks.h"
#include "c64/machine/c64_internal.h"
#include "c64/bus/c64_iosources.h"
#include "c64/bus/c64bus.h"
#include "c64/bus/c64cia.h"
#include "c64/bus/c64glue.h"
#include "c64/bus/c64io.h"
#include "c64/memory/c64rom.h"
#include "c64/keyboard/kbdbuf.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "c64/bus/c64rsuser.h"
#include "c64/bus/c64sid.h"
#include "chips/sound/fmopl.h"
#include "framework/core/debug.h"
#include "framework/events/event.h"
#include "framework/events/network.h"
#include "storage/serial/serial.h"
#include "storage/tape/tape.h"
#include "cart/core/cartridge.h"
#include "drive/core/drive.h"
#include "framework/core/interrupt.h"
#include "framework/machine/main.h"
#include "framework/core/test_switches.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "framework/core/vsync.h"
#include "monitor/monitor.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/lightpen.h"
#include "ports/joyport/mouse.h"
#include "ports/printer/printer.h"
#include "ports/rs232/rs232drv.h"
#include "ports/userport/userport.h"
#include "sound/sampler.h"
#include "sound/sid.h"
#include "sound/sound.h"
#include "storage/autostart/autostart.h"
#include "storage/tape/datasette.h"
#include "storage/disk/diskimage.h"
#include "storage/serial/serial.h"
#include "storage/tape/tape.h"
#include "storage/tape/tapeport.h"
#include "ui/core/ui.h"
#include "video/output/gfxoutput.h"
#include "video/output/screenshot.h"
#include "video/vicii/vicii.h"
#include "video/canvas/video.h"


namespace {

// Brings the machine's modules up, resets them, powers them up and takes them down.
// machine_setup_context comes first, then machine_specific_init, whose last act is to set
// machine_ready; until then reset, power-up and shutdown return at once. Power-up and reset share
// reset_since_powerup, which decides whether a reset also reaches the drives. Shutdown clears
// machine_ready before it takes anything apart, so a second call does nothing.
bool reset_since_powerup = false;
// Set once machine init has brought up the chips; resets, power-ups and the
// shutdown before that have nothing to act on.
bool machine_ready = false;

// Passed to serial_traps_init without a count, so the row of nulls has to stay last. The tape
// traps below end the same way.
const trap_t c64_serial_traps[] = {
    {"SerialListen", 0xed24, 0xedab, {0x20, 0x97, 0xee}, serial_trap_attention, kernal_trap_read,
     kernal_trap_store},
    {"SerialSaListen", 0xed37, 0xedab, {0x20, 0x8e, 0xee}, serial_trap_attention, kernal_trap_read,
     kernal_trap_store},
    {"SerialSendByte", 0xed41, 0xedab, {0x20, 0x97, 0xee}, serial_trap_send,
     kernal_trap_read, kernal_trap_store},
    {"SerialReceiveByte", 0xee14, 0xedab, {0xa9, 0x00, 0x85}, serial_trap_receive,
     kernal_trap_read, kernal_trap_store},
    {"SerialReady", 0xeea9, 0xedab, {0xad, 0x00, 0xdd}, serial_trap_ready, kernal_trap_read,
     kernal_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

const trap_t c64_tape_traps[] = {
    {"TapeFindHeader", 0xf72f, 0xf732, {0x20, 0x41, 0xf8}, tape_trap_find_header,
     kernal_trap_read, kernal_trap_store},
    {"TapeReceive", 0xf8a1, 0xfc93, {0x20, 0xbd, 0xfc}, tape_trap_receive, kernal_trap_read,
     kernal_trap_store},
    {nullptr, 0, 0, {0, 0, 0}, nullptr, nullptr, nullptr},
};

// 0x277 and 0xc6 are the C64's keyboard buffer and its fill count, which machine_specific_init
// also gives to kbdbuf_init; keep both places in step.
const tape_init_t tapeinit = {
    0xb2, 0x90, 0x93, 0x29f, 0, 0, 0xc1, 0xae, 0x277, 0xc6, c64_tape_traps,
    288, 432, 440, 584, 592, 800,
};

void machine_vsync_hook(void)
{
    network_hook();
    drive_vsync_hook();
    test_switches_frame();
    screenshot_record();
}

void init_monitor(void)
{
    // Four drive units are filled in and the fifth slot stays null, as does the last slot of the
    // CPU type list below.
    monitor_interface_t *drive_interfaces[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    for (unsigned int dnr = 0; dnr < 4; ++dnr) {
        drive_interfaces[dnr] = drive_cpu_monitor_interface_get(dnr);
    }
    // Static, so the pointers given to monitor_init stay valid after this function returns.
    static monitor_cpu_type_t asm6502, asmz80, asmr65c02;
    monitor_cpu_6502_init(&asm6502);
    monitor_cpu_z80_init(&asmz80);
    monitor_cpu_r65c02_init(&asmr65c02);
    monitor_cpu_type_t *asmarray[4] = {&asm6502, &asmz80, &asmr65c02, nullptr};
    monitor_init(maincpu_monitor_interface_init(), drive_interfaces, asmarray);
}

// The sound sources are set up first and sound_init comes last, with the clock figures from
// machine_timing; a new source belongs before that call.
void init_sound(void)
{
    machine_sid_init();
    fmopl_set_machine_parameter((long)machine_timing.cycles_per_second);
    cartridge_sound_chip_init();
    userport_dac_sound_init();
    userport_digimax_sound_init();
    drive_sound_init();
    datasette_sound_init();
    video_sound_init();
    sound_init((unsigned int)machine_timing.cycles_per_second,
               (unsigned int)machine_timing.cycles_per_frame);
}

}  // namespace

// Has to run before machine_specific_init, which passes cia1 and cia2 on to their init functions.
void machine_setup_context(void)
{
    cia1_setup_context();
    cia2_setup_context();
    cartridge_setup_context(nullptr);
}

// Gives -1 if mem_load, the serial traps or the VIC-II fail. Steps already done are not undone,
// but machine_ready stays false, so the later reset and shutdown calls leave the machine alone.
int machine_specific_init(void)
{
    if (c64_log == LOG_DEFAULT) {
        c64_log = log_open("C64");
    }
    if (mem_load() < 0) {
        return -1;
    }
    event_init();
    traps_init();

    if (serial_traps_init(c64_serial_traps) < 0) {
        return -1;
    }
    serial_iec_receive_address_set(0xa4);
    serial_iec_init();

    rs232drv_init();
    c64_rsuser_init();
    printer_init();

    tape_init(&tapeinit);
    datasette_init();
    drive_init();
    disk_image_init();

    autostart_init(3, 1);

    if (!console_mode) {
        ui_machine_window_init();
    }
    // A null result is accepted when only help was requested; otherwise the machine cannot go on
    // without the VIC-II.
    if (vicii_init(0) == nullptr && !help_requested) {
        return -1;
    }

    cia1_init(cia1);
    cia2_init(cia2);
    c64keyboard_init();
    int border_mode = 0;
    if (!resources_exists("VICIIBorderMode") || resources_get_int("VICIIBorderMode", &border_mode) < 0) {
        border_mode = 0;
    }
    // Calls into the VIC-II and both CIAs, so it follows their init. It is used instead of
    // machine_change_timing because no reset is wanted here.
    c64_hand_on_timing(border_mode);

    init_monitor();

    vsync_init(machine_vsync_hook);
    // The hand-on above gave vsync these figures before vsync_init ran, so they are given again.
    vsync_set_machine_parameter(machine_timing.frames_per_second,
                                (long)machine_timing.cycles_per_second);

    init_sound();

    // The buffer holds 10 characters. The last argument is cycles per frame times frames per
    // second, about 985248 for PAL, which is one second of machine time.
    kbdbuf_init(0x277, 0xc6, 10,
                (uint64_t)((double)machine_timing.cycles_per_frame * machine_timing.frames_per_second));

    // Comes before the memory hacks and the cartridges; shutdown takes them down in the opposite
    // order.
    c64_io_sources_init();

    gfxoutput_init();
    if (!console_mode) {
        ui_machine_model_widget_init();
    }
    if (!help_requested) {
        joystick_init();
    }

    c64_glue_init();
    memhacks_init();

    mouse_init();
    lightpen_init();
    // These callbacks tie the light pen to the VIC-II: one works out the clock, the other triggers
    // the latch.
    lightpen_register_timing_callback(vicii_light_pen_clock_for, 0);
    lightpen_register_trigger_callback(vicii_light_pen_trigger_at);

    iec_install_bus_update();
    burstmod_init();
    cartridge_init();
    // Set last, so that a return on failure further up leaves it false.
    machine_ready = true;
    return 0;
}

void machine_specific_reset(void)
{
    if (!machine_ready) {
        return;
    }
    int iec_reset = 1;
    if (resources_get_int("IECReset", &iec_reset) < 0) {
        // Used when the setting can't be read: the drives are then reset along with the computer.
        iec_reset = 1;
    }
    serial_reset();
    rs232drv_reset();
    userport_reset();
    ciacore_reset(cia1);
    ciacore_reset(cia2);
    sid_reset();
    printer_reset();
    vicii_reset();
    cartridge_reset();
    // The first reset after power-up always includes the drives. Later ones do so only if IECReset
    // is nonzero: with IECReset at 0, the first reset restarts the drives and the second leaves
    // them running.
    if (!reset_since_powerup || iec_reset) {
        drive_reset();
    }
    datasette_reset();
    memhacks_reset();
    sampler_reset();
    reset_since_powerup = true;
}

void machine_specific_powerup(void)
{
    if (!machine_ready) {
        return;
    }
    vicii_powerup();
    cartridge_powerup();
    userport_powerup();
    tapeport_powerup();
    joyport_powerup();
    // Makes the next reset count as the first one again, so it reaches the drives whatever
    // IECReset says.
    reset_since_powerup = false;
}

void machine_specific_shutdown(void)
{
    if (!machine_ready) {
        return;
    }
    machine_ready = false;
    // Tape and cartridge images are detached while the CIAs, the VIC-II and the cartridge code are
    // still up.
    tape_image_detach(1);
    cartridge_detach_image(-1);
    ciacore_shutdown(cia1);
    ciacore_shutdown(cia2);
    // c64_hand_on_timing and the userport flag handler test these pointers, so clearing them turns
    // later calls into no-ops for the CIAs.
    cia1 = nullptr;
    cia2 = nullptr;
    vicii_shutdown();
    memhacks_shutdown();
    cartridge_shutdown();
    mouse_shutdown();
    c64_io_sources_shutdown();  // after the memory hacks and cartridges gave back their sources
    sid_resources_shutdown();
    if (!console_mode) {
        ui_machine_shutdown();
    }
}

