// Miscellaneous monitor commands: number conversion, switches, the text
// screen and I/O registers, settings, directories, snapshots, screenshots
// and machine reset.
#include <cerrno>
#include <cstring>
#include <string>

#include "c64/keyboard/kbdbuf.h"
#include "c64/memory/mem.h"
#include "drive/core/drive.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "monitor/mon_misc.h"
#include "monitor/monitor.h"
#include "storage/autostart/attach.h"
#include "ports/userport/userport.h"
#include "storage/tape/tape.h"

#include "framework/core/profiler.h"
#include "ports/joyport/joyport.h"
#include "storage/tape/datasette.h"
#include "video/output/screenshot.h"

// Carries out monitor commands that mostly stand alone: each checks its arguments, calls the
// emulator layer concerned and prints the outcome or a failure message. The on/off commands share
// one convention, where a negative mode only reports, 0 and 1 set the state and 2 flips it.
// Strings and lists obtained from other layers are released here with lib_free once printed or
// copied. Commands that change shared monitor state do so directly: the I/O register display
// switches the bank and puts it back, reading a snapshot moves the dot address, and a machine
// reset asks the monitor to exit.
static void print_bin_run(unsigned int v)
{
    // Picks 8, 12 or 16 digits and splits off the low byte: 300 prints as 0001 00101100. Values
    // below 256 never reach bit 8 and get no space.
    int top = v < 256 ? 7 : v < 4096 ? 11 : 15;
    for (int b = top; b >= 0; --b) {
        monitor_out("%c", (v >> b) & 1 ? '1' : '0');
        if (b == 8) {
            monitor_out(" ");
        }
    }
}

void mon_print_convert(int value)
{
    unsigned int u = static_cast<unsigned int>(value);
    monitor_out("+%d\n", value);
    monitor_out(u >= 256 ? "$%04x\n" : "$%02x\n", u);
    // Three octal digits reach 0777, which is 511, so six are used from 512 on.
    monitor_out(u >= 512 ? "0%06o\n" : "0%03o\n", u);
    monitor_out("%%");
    // The binary form shows the low 16 bits only, the most print_bin_run has digits for.
    print_bin_run(u & 0xffff);
    monitor_out("\n");
}

// Mode 2 inverts the current state, 0 gives off and any other value gives on. Callers deal with
// negative modes first, as these would count as on.
static bool apply_switch(bool current, int mode)
{
    return mode == 2 ? !current : mode != 0;
}

void mon_sidefx_command(int mode)
{
    if (mode < 0) {
        monitor_out("I/O side effects are %s\n", sidefx ? "enabled" : "disabled");
        return;
    }
    sidefx = apply_switch(sidefx, mode);
}

// The setting lives in a static local and starts off as false. It is passed to the checkpoints on
// each call, even one that only reports.
void mon_dummy_command(int mode)
{
    static bool dummy = false;
    if (mode < 0) {
        monitor_out("Checkpoints will %strigger on dummy accesses.\n", dummy ? "" : "not ");
    } else {
        dummy = apply_switch(dummy, mode);
    }
    monitor_checkpoint_set_dummy(MEMSPACE_DEFAULT, dummy);
}

// Only values above 0 are stored, without an upper check, so the report below maps anything
// outside 1 to 4 to "Unknown" instead of reading past the names.
void mon_radix_command(int radix)
{
    if (radix > 0) {
        default_radix = radix;
        return;
    }
    static const char *const names[] = {"Unknown", "Hexadecimal", "Decimal", "Octal", "Binary"};
    monitor_out("Default radix is %s\n", names[(default_radix >= 1 && default_radix <= 4) ? default_radix : 0]);
}

void mon_warp_command(int mode)
{
    if (mode < 0) {
        monitor_out("Warp mode is %s.\n", vsync_get_warp_mode() ? "on" : "off");
        return;
    }
    vsync_set_warp_mode(apply_switch(vsync_get_warp_mode() != 0, mode) ? 1 : 0);
}

// Prints the computer's text screen row by row. A valid address replaces the base and selects the
// monitor's current bank, while rows and columns still come from the machine; the memspace of the
// address is not used.
void mon_show_screen(MON_ADDR addr)
{
    uint16_t base = 0;
    uint8_t rows = 25, cols = 40;
    int bank = 0;
    mem_get_screen_parameter(&base, &rows, &cols, &bank);
    monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
    if (mon_addr_is_valid(addr)) {
        base = addr_location(addr);
        bank = mi ? mi->current_bank : 0;
    }
    int width = console_log ? console_log->console_xres : 40;
    monitor_out("Displaying %dx%d screen at $%04x:\n", cols, rows, base);
    for (unsigned int r = 0; r < rows; ++r) {
        uint16_t row = static_cast<uint16_t>(base + r * cols);
        // The address prefix is 9 characters wide and is left out where it would not fit: a
        // 40-column screen shows it on an 80-column console but not on a 40-column one.
        if (cols + 9 < width) {
            monitor_out("*C:%04x  ", row);
        }
        for (unsigned int c = 0; c < cols; ++c) {
            monitor_out_scrcode(1, "%c", mon_get_mem_val_ex_nosfx(MEMSPACE_COMPUTER, bank,
                                                                  static_cast<uint16_t>(row + c)));
        }
        monitor_out("\n");
    }
}

// Lists the register blocks of the default memspace. The display below takes no bank argument, so
// the interface's current bank is switched for the duration and restored on each path that changed
// it.
void mon_ioreg_show(MON_ADDR addr)
{
    int mem = static_cast<int>(default_memspace);
    monitor_interface_t *mi = mon_interfaces[mem];
    if (mi == nullptr) {
        mon_drive_missing(mem);
        return;
    }
    int saved = mi->current_bank;
    if (mi->mem_bank_from_name) {
        int io = mi->mem_bank_from_name("io");
        // A negative result means there is no bank of that name, and the current bank is kept.
        if (io >= 0) {
            mi->current_bank = io;
        }
    } else {
        mi->current_bank = 0;
    }
    monitor_ioreg_t *list = mi->mem_ioreg_list_get ? mi->mem_ioreg_list_get(mi->context) : nullptr;
    if (list == nullptr) {
        monitor_out("No I/O regs available\n");
        mi->current_bank = saved;
        return;
    }
    unsigned int value = mon_addr_is_valid(addr) ? addr : 0;
    for (int i = 0;; ++i) {
        monitor_ioreg_t &b = list[i];
        // Without an address the value is 0, which lists the blocks except those with mirror_mode
        // 1, and no details. 1 lists every block with details; anything else picks the blocks
        // whose range contains it.
        bool chosen = value == 0 ? b.mirror_mode != 1 : value == 1 ? true : (value >= b.start && value <= b.end);
        bool details = value != 0;
        if (chosen) {
            monitor_out("%s:\n", b.name);
            monitor_memory_display(1, new_addr(static_cast<unsigned int>(mem), b.start),
                                   new_addr(static_cast<unsigned int>(mem), b.end), 0);
            if (details) {
                // The comma operator prints the blank line first, and only if there is a dump
                // function; its negative result then leads to the same message as a missing one.
                if (b.dump == nullptr || (monitor_out("\n"), b.dump(b.context, b.start)) < 0) {
                    monitor_out("No details available.\n");
                }
                if (value == 1 && b.next) {
                    monitor_out("\n");
                }
            }
        }
        // The entry with next unset is itself a valid block and the last one, so the test comes
        // after it has been handled. A list therefore holds at least one entry.
        if (!b.next) {
            break;
        }
    }
    mi->current_bank = saved;
    lib_free(list);
}

// Asks for the type first, which tells an unknown name from one that merely has no text; the
// latter prints an empty line.
void mon_resource_get(const char *name)
{
    if (resources_query_type(name) < 0) {
        monitor_out("Unknown resource \"%s\".\n", name);
        return;
    }
    char *text = resources_write_item_by_name(name, "");
    monitor_out("%s\n", text ? text : "");
    lib_free(text);
}

void mon_resource_set(const char *name, const char *value)
{
    if (resources_query_type(name) < 0) {
        monitor_out("Unknown resource \"%s\".\n", name);
        return;
    }
    if (resources_set_value_string(name, value) < 0) {
        monitor_out("Failed.\n");
    }
}

void mon_resource_load(const char *file)
{
    if (resources_load(file) < 0) {
        monitor_out("Failed.\n");
    }
}

void mon_resource_save(const char *file)
{
    if (resources_save(file) < 0) {
        monitor_out("Failed.\n");
    }
}

void mon_pwd(void)
{
    char *dir = archdep_current_dir();
    monitor_out("%s\n", dir ? dir : "");
    lib_free(dir);
}

void mon_cd(const char *path)
{
    // Only a lone ~ stands for the home directory; a path such as ~/disks is passed on unchanged.
    std::string target = std::strcmp(path, "~") == 0 ? std::string(archdep_home_path()) : std::string(path);
    if (archdep_chdir(target.c_str()) != 0) {
        monitor_out("Cannot change to directory: '%s'\n", target.c_str());
    } else {
        monitor_out("Changing to directory: '%s'\n", target.c_str());
    }
}

void mon_mkdir(const char *path)
{
    // Mode 0755 gives the owner full access and everyone else read and search, before the
    // process's umask is applied.
    if (archdep_mkdir(path, 0755) < 0) {
        monitor_out("Cannot create directory '%s': %d: %s\n", path, errno, strerror(errno));
    } else {
        monitor_out("Created directory '%s'\n", path);
    }
}

void mon_rmdir(const char *path)
{
    if (archdep_rmdir(path) < 0) {
        monitor_out("Cannot remove directory '%s': %d: %s\n", path, errno, strerror(errno));
    } else {
        monitor_out("Removed directory '%s'\n", path);
    }
}

// Lists the given directory, or the current one for a null or empty path. An entry that cannot be
// examined is still listed, with question marks instead of a size.
void mon_show_dir(const char *path)
{
    std::string dir;
    if (path && *path) {
        dir = path;
    } else {
        char *cwd = archdep_current_dir();
        dir = cwd ? cwd : ".";
        lib_free(cwd);
    }
    monitor_out("Displaying directory: `%s'\n", dir.c_str());
    archdep_dir_t *d = archdep_opendir(dir.c_str(), ARCHDEP_OPENDIR_ALL_FILES);
    if (d == nullptr) {
        monitor_out("Couldn't open directory.\n");
        return;
    }
    for (const char *name = archdep_readdir(d); name; name = archdep_readdir(d)) {
        // Names come back without their directory, so a given path is put in front: entry a.d64 in
        // games is examined as games/a.d64. In the current directory the bare name is enough.
        std::string full = (path && *path) ? dir + "/" + name : std::string(name);
        size_t len = 0;
        unsigned int isdir = 0;
        if (archdep_stat(full.c_str(), &len, &isdir) != 0) {
            monitor_out("     %-20s ?????\n", name);
        } else if (isdir) {
            monitor_out("     <dir> %s\n", name);
        } else {
            monitor_out("%10zu %s\n", len, name);
        }
    }
    archdep_closedir(d);
}

void mon_keybuf(const char *text)
{
    kbdbuf_feed_string(text);
}

// Types 8 to 11 reset drives 0 to 3. Otherwise 1 is a hard reset and every other value a soft one,
// and the monitor is told to exit.
void mon_reset_machine(int type)
{
    if (type >= 8 && type <= 11) {
        // The drive's CPU alone; the monitor stays open.
        drive_cpu_trigger_reset((unsigned int)(type - 8));
        return;
    }
    machine_trigger_reset(type == 1 ? MACHINE_RESET_MODE_HARD : MACHINE_RESET_MODE_SOFT);
    exit_mon = 1;
}

// The snapshot layer's text for its last error; empty for none.
static std::string snapshot_error_reason(void)
{
    char *text = snapshot_error_text(snapshot_get_error());
    // The text is copied into the string before it is freed, so the caller owns the result and has
    // nothing to release.
    std::string reason = text != nullptr ? text : "";
    lib_free(text);
    return reason;
}

// Whether a module, not the file, made the write fail: it says why itself
// (a device without snapshot support, a device image that does not match).
static bool snapshot_error_is_a_modules(int error)
{
    // Relies on the order of the error numbers: those from SNAPSHOT_MODULE_HIGHER_VERSION up count
    // as a module's, apart from the two that concern the snapshot as a whole. New codes must be
    // numbered with this in mind.
    return error >= SNAPSHOT_MODULE_HIGHER_VERSION && error != SNAPSHOT_CANNOT_WRITE_SNAPSHOT
           && error != SNAPSHOT_CANNOT_READ_SNAPSHOT;
}

// Writes a snapshot and, on failure, takes the reason either from the snapshot layer or from
// errno, depending on which side failed.
void mon_dump(const char *file)
{
    // Cleared so that an error left over from an earlier call is not reported as the cause.
    errno = 0;
    if (machine_write_snapshot(file, 0, 0, 0) < 0) {
        // Saved at once, because the calls that build the message may change errno themselves.
        int err = errno;
        std::string reason = snapshot_error_is_a_modules(snapshot_get_error())
                                 ? snapshot_error_reason()
                                 : std::string(util_write_error_text(file, err));
        monitor_out("Cannot write snapshot '%s': %s.\n", file, reason.c_str());
    }
}

void mon_undump(const char *file)
{
    if (machine_read_snapshot(file, 0) < 0) {
        std::string reason = snapshot_error_reason();
        monitor_out("Cannot read snapshot '%s': %s.\n", file, reason.empty() ? "read failed" : reason.c_str());
    }
    // Done after a failed read as well, so the dot address follows whatever PC the CPU now has.
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
    if (t && t->register_get) {
        dot_addr[MEMSPACE_COMPUTER] = new_addr(MEMSPACE_COMPUTER, t->register_get(MEMSPACE_COMPUTER, e_PC));
    }
}

// Formats 1 to 4 choose PCX, PNG, GIF and IFF; any other value gives BMP.
void mon_screenshot(const char *file, int format)
{
    const char *drv = format == 1 ? "PCX" : format == 2 ? "PNG" : format == 3 ? "GIF" : format == 4 ? "IFF" : "BMP";
    if (screenshot_save(drv, file, machine_video_canvas_get(0)) < 0) {
        monitor_out("Failed.\n");
    }
}

// The cartridge layer supplies this function as a pointer, and null means the command is not
// supported.
void mon_cart_freeze(void)
{
    if (monitor_cartridge_commands.cartridge_trigger_freeze == nullptr) {
        monitor_out("Unsupported.\n");
    } else {
        monitor_cartridge_commands.cartridge_trigger_freeze();
    }
}

void mon_export(void)
{
    if (monitor_cartridge_commands.export_dump == nullptr) {
        monitor_out("Unsupported.\n");
    } else {
        monitor_cartridge_commands.export_dump();
    }
}

/* ------------------------------------------------------------ backtrace, ports, tape */

unsigned int mon_disassemble_one_line(int mem, int config, uint16_t addr)
{
    uint8_t b[5];
    for (int i = 0; i < 5; ++i) {
        b[i] = mon_get_mem_val_config(mem, config, static_cast<uint16_t>(addr + i));
    }
    unsigned int len = 1;
    const char *text = monitor_disassemble_instruction(mem, addr, b, &len, nullptr);
    monitor_out(".%s:%04x   %s", mon_memspace_string[mem], addr, text);
    // Opcode 6c is the 6502's indirect JMP, so the target is looked up as well: bytes 6c 14 03
    // read the address stored at $0314 and $0315.
    if (b[0] == 0x6c) {
        uint16_t at = static_cast<uint16_t>(b[1] | (b[2] << 8));
        unsigned int lo = mon_get_mem_val_config(mem, config, at);
        unsigned int hi = mon_get_mem_val_config(mem, config, static_cast<uint16_t>(at + 1));
        monitor_out(" ; -> $%04X", lo | (hi << 8));
    }
    monitor_out("\n");
    return len;
}

// Prints the current instruction, then the profiler's recorded calls from the newest to the
// oldest, each with the instruction that its return address on the stack points back to.
void mon_backtrace(void)
{
    if (default_memspace != MEMSPACE_COMPUTER) {
        monitor_out("Sorry, backtrace is only implemented for computer memspace.\n");
        return;
    }
    monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
    if (cpu == nullptr || cpu->register_get == nullptr) {
        return;
    }
    uint16_t pc = static_cast<uint16_t>(cpu->register_get(MEMSPACE_COMPUTER, e_PC));
    unsigned int sp = cpu->register_get(MEMSPACE_COMPUTER, e_SP) & 0xff;
    monitor_out("             PC        ");
    // The current line uses the present memory configuration, while the calls below use the one
    // recorded with each, since banking may have changed in between.
    mon_disassemble_one_line(MEMSPACE_COMPUTER, mem_get_config(), pc);
    const profiler_call_t *calls = nullptr;
    unsigned int n = profiler_call_stack(&calls);
    for (unsigned int i = n; i-- > 0;) {
        const profiler_call_t &c = calls[i];
        // The stack is page 1 and grows downwards, so the return address lies just above the
        // recorded SP, low byte first. The mask wraps inside the page: an SP of $ff reads $0100.
        unsigned int lo = mon_get_mem_val_config(MEMSPACE_COMPUTER, c.bank, static_cast<uint16_t>(0x100 + ((c.sp + 1) & 0xff)));
        unsigned int hi = mon_get_mem_val_config(MEMSPACE_COMPUTER, c.bank, static_cast<uint16_t>(0x100 + ((c.sp + 2) & 0xff)));
        uint16_t ret = static_cast<uint16_t>(lo | (hi << 8));
        uint16_t line = ret;
        // Even values from $fffa up are the 6502's NMI, reset and IRQ vectors and are printed by
        // name; anything else is a calling address.
        if ((c.from & 1) || c.from < 0xfffa) {
            monitor_out("%04x", static_cast<uint16_t>(c.from - 2));
            // JSR pushes the address of its own last byte, so a JSR at $1000 leaves $1002, and
            // taking off 2 shows the JSR itself.
            line = static_cast<uint16_t>(ret - 2);
        } else {
            monitor_out("%s", c.from == 0xfffe ? "IRQ " : c.from == 0xfffc ? "RST " : "NMI ");
        }
        monitor_out(" -> %04x", c.target);
        // The distance from the current SP to the low byte of the return address: with SP $f5 and
        // a recorded $f7 it prints 3, and $f5 + 3 is $f8.
        monitor_out(" [SP +%3d] ", static_cast<int>(c.sp) - static_cast<int>(sp) + 1);
        mon_disassemble_one_line(MEMSPACE_COMPUTER, c.bank, line);
    }
}

// Returns 0 when the value was set and -2 when it does not fit in a byte; nothing is changed then.
int mon_userport_set(long value)
{
    if (value < 0 || value >= 256) {
        monitor_out("Illegal value.\n");
        return -2;
    }
    userport_io_sim_set_pbx_in(static_cast<uint8_t>(value));
    return 0;
}

// The value is checked before the port: -2 stands for a value outside 0 to 255, -3 for a port
// other than 0 or 1.
int mon_joyport_set(long port, long value)
{
    if (value < 0 || value >= 256) {
        monitor_out("Illegal value.\n");
        return -2;
    }
    if (port != 0 && port != 1) {
        monitor_out("Illegal port.\n");
        return -3;
    }
    // the I/O simulation device of that port reads these lines
    joyport_io_sim_set_in_lines(static_cast<int>(value), static_cast<int>(port));
    return 0;
}

// A negative offset only reports the position; 0 and above move the tape. Both need an attached
// image that has a name.
void mon_tape_offset(long offset)
{
    tape_image_t *image = tape_image_get(1);
    if (image == nullptr || image->name == nullptr) {
        monitor_out("No tape attached.\n");
        return;
    }
    if (offset < 0) {
        monitor_out("Current tape offset is: %d\n", tape_image_tell(image));
        return;
    }
    monitor_out("Setting tape to offset: %d\n", (int)offset);
    // The seek takes an int, so a larger long is held at INT32_MAX instead of being cut to an
    // unrelated position.
    tape_image_seek(image, offset > INT32_MAX ? INT32_MAX : (int)offset);
}

void mon_tape_ctrl(long command)
{
    // Only commands 0 to 6 are passed on to the datasette.
    if (command < 0 || command > 6) {
        monitor_out("Unknown command.\n");
        return;
    }
    datasette_control(0, static_cast<int>(command));
}
