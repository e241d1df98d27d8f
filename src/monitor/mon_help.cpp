// The monitor's command table with its help texts, the help command and the
// table walk for command completion.
#include <cstring>
#include <string>
#include <strings.h>

#include "monitor/mon_internal.h"

namespace {

struct mon_cmds_t {
    const char *str;
    const char *abbrev;
    const char *param_names;
    const char *description;
    int filename_as_arg;
    cmd_id id;
};

// An empty name is a group heading.
const mon_cmds_t mon_cmd_array[] = {
    {"help", "?", "[<Command>]", "If no argument is given, prints out a list of all available commands. If an argument is given, prints out specific help for that command.", 0, C_HELP},
    {"~", "", "<number>", "Display the specified number in decimal, hex, octal and binary.", 0, C_TILDE},
    {"print", "p", "<expression>", "Evaluate the specified expression and output the result.", 0, C_PRINT},
    {"", "", nullptr, "Monitor state commands:", 0, C_NONE},
    {"device", "dev", "[c:|8:|9:|10:|11:]", "Set the default memory device to either the computer `c:' or the specified disk drive (`8:', `9:', `10:', `11:').\nSwitches to computer when not given a device.\n", 0, C_DEVICE},
    {"exit", "x", nullptr, "Leave the monitor and return to execution.", 0, C_EXIT},
    {"quit", "q", nullptr, "Exit the emulator immediately.", 0, C_QUIT},
    {"radix", "rad", "[H|D|O|B]", "Set the default radix to hex, decimal, octal, or binary.  With no argument, the current radix is printed.", 0, C_RADIX},
    {"sidefx", "sfx", "[on|off|toggle]", "Reads may cause side effects with on, not with off; toggle switches; no argument shows the state.", 0, C_SIDEFX},
    {"log", "", "[on|off|toggle]", "On writes all output into the log file, off produces no log; toggle switches; no argument shows the state.", 0, C_LOG},
    {"logname", "", "\"<filename>\"", "Sets the filename of the logfile.", 1, C_LOGNAME},
    {"", "", nullptr, "Machine state commands:", 0, C_NONE},
    {"dump", "", "\"<filename>\"", "Writes a snapshot compatible with the UI's snapshots; no ROM images are included.", 1, C_DUMP},
    {"undump", "", "\"<filename>\"", "Read a snapshot of the machine from the file specified.", 1, C_UNDUMP},
    {"bank", "", "[<memspace>] [bankname]", "If bankname is not given, print the possible banks for the memspace.\nIf bankname is given set the current bank in the memspace to the given bank.", 0, C_BANK},
    {"cpu", "", "<Type>", "Specify the type of CPU currently used (6502/z80).", 0, C_CPU},
    {"backtrace", "bt", nullptr, "Print JSR call chain (most recent call first). Stack offset relative to SP+1 is printed in parentheses. This is a best guess only.", 0, C_BACKTRACE},
    {"cpuhistory", "chis", "[<count>] [c:] [8:] [9:] [10:] [11:]", "Shows the last executed instructions of up to five devices (default device when none given); each CPU runs a variable number of cycles before the emulator switches to another and they are synchronised when they communicate.", 0, C_CHIS},
    {"registers", "r", "[<reg_name> = <number> [, <reg_name> = <number>]*]", "Assign respective registers (use FL for status flags).  With no parameters, display register values.", 0, C_REGISTERS},
    {"stopwatch", "sw", nullptr, "Print the CPU cycle counter of the current device. 'reset' sets the counter to 0.", 0, C_STOPWATCH},
    {"goto", "g", "<address>", "Change the PC to ADDRESS and continue execution", 0, C_GOTO},
    {"next", "n", "[<count>]", "Advance COUNT instructions; subroutines count as one instruction (\"step over\").", 0, C_NEXT},
    {"return", "ret", nullptr, "Continues execution and returns to the monitor just after the next RTS or RTI (\"step out\").", 0, C_RETURN},
    {"step", "z", "[<count>]", "Single-steps COUNT instructions, one by default (\"step into\").", 0, C_STEP},
    {"profile", "prof", "[on|off]|[flat [num]]|[graph [context] [depth]]|[func <function>]", "One line per sub-command: on, off, flat [<num=20>], graph [<ctx>] [depth <d>], func <function>, disass <function>, context <ctx>, clear <function>.", 0, C_PROFILE},
    {"reset", "", "[<Type>]", "Reset the machine or drive. Type: 0 = reset, 1 = power cycle, 8-11 = reset drive.", 0, C_RESET},
    {"export", "exp", nullptr, "Print out list of attached expansion port devices.", 0, C_EXPORT},
    {"cartfreeze", "", nullptr, "Use cartridge freeze.", 0, C_CARTFREEZE},
    {"updb", "", "<value>", "Update the simulated userport output value.", 0, C_UPDB},
    {"jpdb", "", "<port> <value>", "Update the simulated joyport output value.", 0, C_JPDB},
    {"keybuf", "", "<string>", "Put the specified string into the keyboard buffer.", 0, C_KEYBUF},
    {"warp", "", "[on|off|toggle]", "Turn warp mode on or off. If the argument is 'toggle' then the current mode is toggled. When no argument is given the current mode is displayed.", 0, C_WARP},
    {"", "", nullptr, "Symbol table commands:", 0, C_NONE},
    {"add_label", "al", "[<memspace>] <address> <label>", "Explains <memspace>, <address>, <label> (must start with a dot) and that labels are used in assembly, disassembly and wherever an address is expected.", 0, C_ADD_LABEL},
    {"delete_label", "dl", "[<memspace>] <label>", "<memspace> is one of: C: 8: 9: 10: 11:\n<label>    is the name of the label; it must start with a dot (\".\").\n\nDelete a previously defined label.", 0, C_DELETE_LABEL},
    {"load_labels", "ll", "[<memspace>] \"<filename>\"", "Loads a file of label commands (the format written by save_labels: add_label commands one after the other); without memspace the default one is used.", 1, C_LOAD_LABELS},
    {"save_labels", "sl", "[<memspace>] \"<filename>\"", "Save labels to a file.  If no memory space is specified, all of the labels are saved.", 1, C_SAVE_LABELS},
    {"show_labels", "shl", "[<memspace>]", "Display current label mappings.  If no memory space is specified, show all labels from default address space.", 0, C_SHOW_LABELS},
    {"clear_labels", "cl", "[<memspace>]", "Clear current label mappings.  If no memory space is specified, clear all labels from default address space.", 0, C_CLEAR_LABELS},
    {"", "", nullptr, "Assembler and memory commands:", 0, C_NONE},
    {">", "", "[<address>] <data_list>", "Write the specified data at `address'.", 0, C_WRITE},
    {"a", "", "<address> [ <instruction> [: <instruction>]* ]", "Assemble instructions to the specified address.  If only one instruction is specified, enter assembly mode (enter an empty line to exit assembly mode).", 0, C_ASSEMBLE},
    {"compare", "c", "<address_range> <address>", "Compares a range with a destination; regions may overlap; mismatches are shown in the default display type.", 0, C_COMPARE},
    {"disass", "d", "[<address> [<address>]]", "Two addresses give start and end; one address the start and a default number of instructions; none continues from the dot address.", 0, C_DISASS},
    {"fill", "f", "<address_range> <data_list>", "Fills the range with the data list, repeating the list when the range is longer.", 0, C_FILL},
    {"hunt", "h", "<address_range> <data_list>", "Searches the range for the data list, showing the start address of every match; xx is a wildcard for one byte.", 0, C_HUNT},
    {"i", "", "<address_opt_range>", "Display memory contents as PETSCII text.", 0, C_I},
    {"ii", "", "<address_opt_range>", "Display memory contents as screen code text.", 0, C_II},
    {"mem", "m", "[<data_type>] [<address_opt_range>]", "Default data type when none is given; one address shows an amount based on the type; no address uses the dot address; the types b and d must be given in upper case.", 0, C_MEM},
    {"memchar", "mc", "[<data_type>] [<address_opt_range>]", "One address shows one character; no address uses the dot address.", 0, C_MEMCHAR},
    {"memmapsave", "mmsave", "\"<filename>\" <Format>", "Save the memmap as a picture. Format is: 0 = BMP, 1 = PCX, 2 = PNG, 3 = GIF, 4 = IFF.", 1, C_MMSAVE},
    {"memmapshow", "mmsh", "[<mask>] [<address_opt_range>]", "The mask selects access types with the bits \"ioRWXrwx\" (RWX for ROM, rwx for RAM); an address range may follow.", 0, C_MMSH},
    {"memmapzap", "mmzap", nullptr, "Clear the memmap.", 0, C_MMZAP},
    {"memsprite", "ms", "[<data_type>] [<address_opt_range>]", "One address shows one sprite; no address uses the dot address.", 0, C_MEMSPRITE},
    {"move", "t", "<address_range> <address>", "Move memory from the source specified by the address range to the destination specified by the address.  The regions may overlap.", 0, C_MOVE},
    {"io", "", "<address>", "Print out the I/O area of the emulated machine.", 0, C_IO},
    {"screen", "sc", nullptr, "Displays the contents of the screen.", 0, C_SCREEN},
    {"", "", nullptr, "Checkpoint commands:", 0, C_NONE},
    {"break", "bk", "[load|store|exec] [address [address] [if <cond_expr>]]", "No address lists the breakpoints; an address sets one and prints its number; load, store, exec or a combination select the operation, exec by default; a condition may follow (see condition).", 0, C_BREAK},
    {"command", "", "<checknum> \"<Command>\"", "Specify `command' as the command to execute when checkpoint `checknum' is hit.  Note that the `x' command is not yet supported as a command argument.", 0, C_COMMAND},
    {"condition", "cond", "<checknum> if <cond_expr>", "Long text (1219 characters): conditions are evaluated each time the checkpoint is examined, with register values of that moment; registers (A, X, Y, PC, SP, FL and others), RL and CY, comparisons, +, -, *, /, &&, ||, parentheses, memspace prefixes on registers, and memory reads in a bank with @[bankname]:[$<address>] | [.label] for the C: memspace only, with examples.", 0, C_CONDITION},
    {"delete", "del", "<checknum>", "Delete checkpoint `checknum'. If no checkpoint is specified delete all checkpoints.", 0, C_DELETE},
    {"disable", "dis", "<checknum>", "Disable checkpoint `checknum'. If no checkpoint is given all checkpoints will be disabled.", 0, C_DISABLE},
    {"enable", "en", "<checknum>", "Enable checkpoint `checknum'. If no checkpoint is given all checkpoints will be enabled.", 0, C_ENABLE},
    {"ignore", "", "<checknum> [<count>]", "Ignore a checkpoint a given number of crossings.  If no count is given,\nthe default value is 1.", 0, C_IGNORE},
    {"until", "un", "[<address>]", "No address lists the breakpoints; an address sets a temporary breakpoint, prints its number and resumes execution; it is deleted once hit.", 0, C_UNTIL},
    {"watch", "w", "[load|store|exec] [address [address] [if <cond_expr>]]", "Like break; two addresses give a range; default operations load and store.", 0, C_WATCH},
    {"trace", "tr", "[load|store|exec] [address [address] [if <cond_expr>]]", "Like break; the monitor traces instead of stopping; default is all three operations.", 0, C_TRACE},
    {"dummy", "", "[on|off|toggle]", "On makes dummy accesses trigger checkpoints, off does not; toggle switches; no argument shows the state.", 0, C_DUMMY},
    {"", "", nullptr, "File commands:", 0, C_NONE},
    {"cd", "", "<Directory>", "Change current working directory.", 0, C_CD},
    {"pwd", "", nullptr, "Show current working directory.", 0, C_PWD},
    {"mkdir", "", "<Directory>", "Create directory.", 0, C_MKDIR},
    {"rmdir", "", "<Directory>", "Remove directory.", 0, C_RMDIR},
    {"@", "", "<disk command>", "Perform a disk command on the currently attached disk image on virtual drive 8.", 0, C_DISK},
    {"attach", "", "\"<filename>\" <device>", "Attach file to device. (device 32 = cart)", 1, C_ATTACH},
    {"autostart", "", "\"<filename>\" [file_index]", "Autostart a given disk/tape image or program.", 1, C_AUTOSTART},
    {"autoload", "", "\"<filename>\" [file_index]", "Autoload given disk/tape image or program.", 1, C_AUTOLOAD},
    {"bload", "bl", "\"<filename>\" <device> <address>", "Load the specified file into memory at the specified address. If device is 0, the file is read from the file system.", 1, C_BLOAD},
    {"block_read", "br", "<track> <sector> [<address>]", "With an address the block is loaded into memory, else shown in the default data type.", 0, C_BLOCK_READ},
    {"bsave", "bs", "\"<filename>\" <device> <address1> <address2>", "Save the memory from address1 to address2 to the specified file. If device is 0, the file is written to the file system.", 1, C_BSAVE},
    {"bverify", "bv", "\"<filename>\" <device> <address>", "Compare the specified file with memory at the specified address. If device is 0, the file is read from the file system.", 1, C_BVERIFY},
    {"block_write", "bw", "<track> <sector> <address>", "Write a block of data at `address' on the specified track and sector of disk in drive 8.", 0, C_BLOCK_WRITE},
    {"detach", "", "<device>", "Detach file from device. (device 32 = cart)", 0, C_DETACH},
    {"dir", "ls", "[<Directory>]", "Display the directory contents.", 0, C_DIR},
    {"list", "", "[<device>]", "List disk contents.", 0, C_LIST},
    {"load", "l", "\"<filename>\" <device> [<address>]", "Uses the file's two-byte load address when no address is given; device 0 reads from the file system.", 1, C_LOAD},
    {"loadbasic", "ldb", "\"<filename>\" <device> [<address>]", "As load, setting the BASIC pointers when loading into computer memory; device 0 reads from the file system.", 1, C_LOADBASIC},
    {"save", "s", "\"<filename>\" <device> <address1> <address2>", "Save the memory from address1 to address2 to the specified file. Write two-byte load address. If device is 0, the file is written to the file system.", 1, C_SAVE},
    {"verify", "v", "\"<filename>\" <device> [<address>]", "Compare the specified file with memory at the specified address. If device is 0, the file is read from the file system.", 1, C_VERIFY},
    {"screenshot", "scrsh", "\"<filename>\" [<Format>]", "Take a screenshot. Format is: default = BMP, 1 = PCX, 2 = PNG, 3 = GIF, 4 = IFF.", 1, C_SCREENSHOT},
    {"tapectrl", "", "<Command>", "Control the datasette. Valid commands:  0 = stop, 1 = start, 2 = forward, 3 = rewind, 4 = record, 5 = reset, 6 = reset counter.", 0, C_TAPECTRL},
    {"tapeoffs", "", "<Offset>", "Sets attached .tap to given offset. When no offset is given, show the current offset.", 0, C_TAPEOFFS},
    {"", "", nullptr, "Command file commands:", 0, C_NONE},
    {"playback", "pb", "\"<filename>\"", "Monitor commands from the specified file are read and executed.  This command stops at the end of file or when a STOP command is read.", 1, C_PLAYBACK},
    {"record", "rec", "\"<filename>\"", "After this command, all commands entered are written to the specified file until the STOP command is entered.", 1, C_RECORD},
    {"stop", "", nullptr, "Stop recording commands.  See `record'.", 0, C_STOP},
    {"", "", nullptr, "Resource state commands:", 0, C_NONE},
    {"resourceget", "resget", "\"<resource>\"", "Displays the value of the resource.", 0, C_RESGET},
    {"resourceset", "resset", "\"<resource>\" \"<value>\"", "Sets the value of the resource.", 0, C_RESSET},
    {"load_resources", "resload", "\"<filename>\"", "Loads resources from file.", 1, C_RESLOAD},
    {"save_resources", "ressave", "\"<filename>\"", "Saves resources to file.", 1, C_RESSAVE},
};

const int NUM_COMMANDS = static_cast<int>(sizeof mon_cmd_array / sizeof mon_cmd_array[0]);

int console_width(void)
{
    return console_log ? console_log->console_xres : 40;
}

}  // namespace

int monitor_command_lookup(const char *word)
{
    for (const mon_cmds_t &c : mon_cmd_array) {
        if (*c.str && (!strcasecmp(word, c.str) || (*c.abbrev && !strcasecmp(word, c.abbrev)))) {
            return c.id;
        }
    }
    // A command of its own that the command list does not show.
    return strcasecmp(word, "maincpu_trace") == 0 ? C_TRACE_CPU : C_NONE;
}

int monitor_command_get(int index, const char **name, const char **abbrev, int *filename_as_arg)
{
    if (index < 0 || index >= NUM_COMMANDS) {
        return 0;
    }
    *name = mon_cmd_array[index].str;
    *abbrev = mon_cmd_array[index].abbrev;
    *filename_as_arg = mon_cmd_array[index].filename_as_arg;
    return 1;
}

void monitor_print_wrapped(const char *text)
{
    size_t width = static_cast<size_t>(console_width());
    const char *p = text;
    while (true) {
        while (*p == ' ' || *p == '\r' || *p == '\n') {
            ++p;
        }
        if (*p == '\0') {
            return;
        }
        size_t n = 0;
        while (n < width && p[n] && p[n] != '\n' && p[n] != '\r') {
            ++n;
        }
        if (n == width && p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r') {
            size_t b = n;
            while (b > 0 && p[b - 1] != ' ') {
                --b;
            }
            if (b == 0) {
                return;
            }
            n = b;
        }
        monitor_out("%s\n", std::string(p, n).c_str());
        p += n;
    }
}

void monitor_print_command_help(int index)
{
    const mon_cmds_t &c = mon_cmd_array[index];
    monitor_out("\nSyntax: %s %s\n", c.str, c.param_names ? c.param_names : "");
    if (*c.abbrev) {
        monitor_out("Abbreviation: %s\n", c.abbrev);
    }
    monitor_print_wrapped(c.description);
}

void monitor_print_command_list(const char *prefix)
{
    int width = console_width();
    int entry = 0;
    for (const mon_cmds_t &c : mon_cmd_array) {
        int w = static_cast<int>(strlen(c.str)) + (*c.abbrev ? static_cast<int>(strlen(c.abbrev)) + 3 : 0);
        entry = w > entry ? w : entry;
    }
    int columns = width / (entry + 1);
    if (columns < 1) {
        columns = 1;
    }
    size_t plen = prefix ? strlen(prefix) : 0;
    int matches = 0, last = -1, column = 0;
    for (int i = 0; i < NUM_COMMANDS && !mon_stop_output; ++i) {
        const mon_cmds_t &c = mon_cmd_array[i];
        if (*c.str == '\0') {
            if (prefix == nullptr) {
                if (column) {
                    monitor_out("\n");
                    column = 0;
                }
                monitor_out("\n%s\n", c.description);
            }
            continue;
        }
        if (prefix && strncmp(prefix, c.str, plen) != 0 && strncmp(prefix, c.abbrev, plen) != 0) {
            continue;
        }
        if (matches++ == 0) {
            monitor_out("Available commands are:\n\n");
        }
        last = i;
        std::string text = c.str;
        if (*c.abbrev) {
            text += std::string(" (") + c.abbrev + ")";
        }
        monitor_out("%s%s", text.c_str(), std::string(static_cast<size_t>(entry + 1) - text.size(), ' ').c_str());
        if (++column == columns) {
            monitor_out("\n");
            column = 0;
        }
    }
    monitor_out("\n");
    if (matches == 0 && prefix) {
        monitor_out("No help available for '%s'. Use \"help\" to get the full list.\n", prefix);
    } else if (matches == 1 && prefix) {
        monitor_print_command_help(last);
    } else if (matches > 1) {
        monitor_out("\nUse \"help <command>\" for details.\n");
    }
}

void monitor_help(const char *topic)
{
    if (topic) {
        for (int i = 0; i < NUM_COMMANDS; ++i) {
            const mon_cmds_t &c = mon_cmd_array[i];
            if (*c.str && (!strcasecmp(topic, c.str) || (*c.abbrev && !strcasecmp(topic, c.abbrev)))) {
                monitor_print_command_help(i);
                return;
            }
        }
    }
    monitor_print_command_list(topic);
}
