// The monitor's command table with its help texts, the help command and the
// table walk for command completion.
#include <cstring>
#include <string>
#include <strings.h>

#include "monitor/mon_internal.h"

namespace {

// Backs the monitor's command names and help with one constant table whose rows are either
// commands or group headings. Command words are turned into ids by a whole-word search, and an
// index-based walk hands the rows out one at a time. Help first looks for an exact name or
// abbreviation and prints that entry's syntax and wrapped description; failing that, it lists the
// commands that begin with the given text, or the full table under its headings. Nothing here
// changes the table, so calls need no order; the console width and the stop flag for output come
// from outside.
struct mon_cmds_t {
    // Must not be null, because the code tests its first character to tell a command from a
    // heading.
    const char *str;
    // An empty string, not null, when a command has no short form: the code reads its first
    // character and takes its length without a null check. Names and abbreviations share one
    // namespace, and the first matching row wins, so a new row must not reuse either.
    const char *abbrev;
    // Null for commands without parameters and for headings; the help printer swaps in an empty
    // string before formatting it.
    const char *param_names;
    // For a command, the help text, which is wrapped when printed and may contain line breaks. For
    // a heading, the title itself, printed as it stands.
    const char *description;
    // 1 in the rows whose parameters include a file name, otherwise 0. The help code does not look
    // at it; it is passed on through monitor_command_get.
    int filename_as_arg;
    // The value monitor_command_lookup returns for the row. Headings carry C_NONE, the same value
    // that stands for an unknown word, so a real command needs an id of its own.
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
    {"sidefx", "sfx", "[on|off|toggle]", "With on, the reads of the monitor have the side effects of a real read: an I/O register that changes when it is read changes.  With off, the monitor only looks at memory.  toggle switches between the two; with no argument the current state is shown.", 0, C_SIDEFX},
    {"log", "", "[on|off|toggle]", "With on, all output of the monitor is also written to the log file (see logname); off stops writing it.  toggle switches between the two; with no argument the log file and its state are shown.", 0, C_LOG},
    {"logname", "", "\"<filename>\"", "Sets the filename of the logfile.", 1, C_LOGNAME},
    {"", "", nullptr, "Machine state commands:", 0, C_NONE},
    {"dump", "", "\"<filename>\"", "Write a snapshot of the machine to the file specified.  It can be read with undump or loaded like the snapshots of the user interface; no ROM images are included.", 1, C_DUMP},
    {"undump", "", "\"<filename>\"", "Read a snapshot of the machine from the file specified.", 1, C_UNDUMP},
    {"bank", "", "[<memspace>] [bankname]", "If bankname is not given, print the possible banks for the memspace.\nIf bankname is given set the current bank in the memspace to the given bank.", 0, C_BANK},
    {"cpu", "", "<Type>", "Specify the type of CPU currently used (6502/z80).", 0, C_CPU},
    {"backtrace", "bt", nullptr, "Print JSR call chain (most recent call first). Stack offset relative to SP+1 is printed in parentheses. This is a best guess only.", 0, C_BACKTRACE},
    {"cpuhistory", "chis", "[<count>] [c:] [8:] [9:] [10:] [11:]", "Show the last instructions executed, COUNT of them (the number of lines the history keeps when not given), of the devices given (the default device when none is given).  Each CPU runs a variable number of cycles before the emulator switches to another one, so the lines of several devices come in blocks; the CPUs are synchronised whenever they communicate.", 0, C_CHIS},
    {"registers", "r", "[<reg_name> = <number> [, <reg_name> = <number>]*]", "Assign respective registers (use FL for status flags).  With no parameters, display register values.", 0, C_REGISTERS},
    {"stopwatch", "sw", nullptr, "Print the CPU cycle counter of the current device. 'reset' sets the counter to 0.", 0, C_STOPWATCH},
    {"goto", "g", "<address>", "Change the PC to ADDRESS and continue execution", 0, C_GOTO},
    {"next", "n", "[<count>]", "Advance COUNT instructions (one when not given).  A subroutine call counts as one instruction together with everything the subroutine runs (\"step over\").", 0, C_NEXT},
    {"return", "ret", nullptr, "Continue execution and return to the monitor just after the next RTS or RTI of the current subroutine (\"step out\").", 0, C_RETURN},
    {"step", "z", "[<count>]", "Single-step COUNT instructions (one when not given), following subroutine calls into the subroutine (\"step into\").", 0, C_STEP},
    {"profile", "prof", "[on|off]|[flat [num]]|[graph [context] [depth]]|[func <function>]", "Profile the code that the computer runs and report what was measured.\nprof on: start profiling (what was measured before is dropped).\nprof off: stop profiling.\nprof: show whether profiling runs.\nprof flat [<num>]: the <num> functions that spent the most cycles themselves (20 when not given).\nprof graph [<context>] [depth <d>]: the call graph below the context (the whole run when not given), <d> levels deep (4 when not given).\nprof func <function>: the callers and the callees of a function.\nprof disass <function>: the cycles of every instruction of a function.\nprof context <context>: the cycles of every instruction of one context of the call graph.\nprof clear <function>: set the cycles of a function back to 0.", 0, C_PROFILE},
    {"reset", "", "[<Type>]", "Reset the machine or drive. Type: 0 = reset, 1 = power cycle, 8-11 = reset drive.", 0, C_RESET},
    {"export", "exp", nullptr, "Print out list of attached expansion port devices.", 0, C_EXPORT},
    {"cartfreeze", "", nullptr, "Use cartridge freeze.", 0, C_CARTFREEZE},
    {"updb", "", "<value>", "Update the simulated userport output value.", 0, C_UPDB},
    {"jpdb", "", "<port> <value>", "Update the simulated joyport output value.", 0, C_JPDB},
    {"keybuf", "", "<string>", "Put the specified string into the keyboard buffer.", 0, C_KEYBUF},
    {"warp", "", "[on|off|toggle]", "Turn warp mode on or off. If the argument is 'toggle' then the current mode is toggled. When no argument is given the current mode is displayed.", 0, C_WARP},
    {"", "", nullptr, "Symbol table commands:", 0, C_NONE},
    {"add_label", "al", "[<memspace>] <address> <label>", "<memspace> is one of: C: 8: 9: 10: 11:\n<address>  is the address the label stands for.\n<label>    is the name of the label; it must start with a dot (\".\").\n\nMap an address to a label.  The label can be used wherever an address is expected, and the assembler and the disassembler show it in place of the address.", 0, C_ADD_LABEL},
    {"delete_label", "dl", "[<memspace>] <label>", "<memspace> is one of: C: 8: 9: 10: 11:\n<label>    is the name of the label; it must start with a dot (\".\").\n\nDelete a previously defined label.", 0, C_DELETE_LABEL},
    {"load_labels", "ll", "[<memspace>] \"<filename>\"", "Load labels from a file into the memspace specified (the default memspace when not given).  The file holds add_label commands, one per line, as save_labels writes them.", 1, C_LOAD_LABELS},
    {"save_labels", "sl", "[<memspace>] \"<filename>\"", "Save labels to a file.  If no memory space is specified, all of the labels are saved.", 1, C_SAVE_LABELS},
    {"show_labels", "shl", "[<memspace>]", "Display current label mappings.  If no memory space is specified, show all labels from default address space.", 0, C_SHOW_LABELS},
    {"clear_labels", "cl", "[<memspace>]", "Clear current label mappings.  If no memory space is specified, clear all labels from default address space.", 0, C_CLEAR_LABELS},
    {"", "", nullptr, "Assembler and memory commands:", 0, C_NONE},
    {">", "", "[<address>] <data_list>", "Write the specified data at `address'.", 0, C_WRITE},
    {"a", "", "<address> [ <instruction> [: <instruction>]* ]", "Assemble instructions to the specified address.  If only one instruction is specified, enter assembly mode (enter an empty line to exit assembly mode).", 0, C_ASSEMBLE},
    {"compare", "c", "<address_range> <address>", "Compare the memory of the address range with the memory at the destination address, byte by byte; the two regions may overlap.  Every byte that differs is shown with both addresses and both values.", 0, C_COMPARE},
    {"disass", "d", "[<address> [<address>]]", "Disassemble instructions.  With two addresses, from the first to the second; with one address, the instructions of the 40 bytes from there; with no address, on from where the last disassembly ended.", 0, C_DISASS},
    {"fill", "f", "<address_range> <data_list>", "Fill the address range with the data list.  When the range is longer than the list, the list is repeated until the range is full.", 0, C_FILL},
    {"hunt", "h", "<address_range> <data_list>", "Search the address range for the data list and show the address of every place where it starts.  In the list, xx stands for any one byte.", 0, C_HUNT},
    {"i", "", "<address_opt_range>", "Display memory contents as PETSCII text.", 0, C_I},
    {"ii", "", "<address_opt_range>", "Display memory contents as screen code text.", 0, C_II},
    {"mem", "m", "[<data_type>] [<address_opt_range>]", "Display the contents of memory in the data type given: H hexadecimal, D decimal, O octal or B binary (the default radix when not given).  D and B must be given in upper case, since d and b are the hexadecimal numbers $D and $B.  An address range is shown whole; one address shows about half a screen of the console from there; no address goes on from where the last display ended.", 0, C_MEM},
    {"memchar", "mc", "[<data_type>] [<address_opt_range>]", "Display memory as character bitmaps, eight lines of eight pixels for each character.  One address shows one character; no address goes on from where the last display ended.", 0, C_MEMCHAR},
    {"memmapsave", "mmsave", "\"<filename>\" <Format>", "Save the memmap as a picture. Format is: 0 = BMP, 1 = PCX, 2 = PNG, 3 = GIF, 4 = IFF.", 1, C_MMSAVE},
    {"memmapshow", "mmsh", "[<mask>] [<address_opt_range>]", "Show the memory map: every address with an access of the kinds that the mask selects (all when not given), with its I/O, ROM and RAM accesses.  The mask bits are $001 RAM execute, $002 RAM write, $004 RAM read, $008 ROM execute, $010 ROM write, $020 ROM read, $040 I/O execute, $080 I/O write and $100 I/O read.  An address range may follow the mask.", 0, C_MMSH},
    {"memmapzap", "mmzap", nullptr, "Clear the memmap.", 0, C_MMZAP},
    {"memsprite", "ms", "[<data_type>] [<address_opt_range>]", "Display memory as sprite bitmaps, 21 lines of 24 pixels for each sprite.  One address shows one sprite; no address goes on from where the last display ended.", 0, C_MEMSPRITE},
    {"move", "t", "<address_range> <address>", "Move memory from the source specified by the address range to the destination specified by the address.  The regions may overlap.", 0, C_MOVE},
    {"io", "", "<address>", "Print out the I/O area of the emulated machine.", 0, C_IO},
    {"screen", "sc", nullptr, "Displays the contents of the screen.", 0, C_SCREEN},
    {"", "", nullptr, "Checkpoint commands:", 0, C_NONE},
    {"break", "bk", "[load|store|exec] [address [address] [if <cond_expr>]]", "With no address, list all checkpoints.  With an address or an address range, set a breakpoint there and print its number: the monitor opens when one of the operations given happens there.  The operations are load, store and exec, one or more of them; exec when none is given.  A condition may follow after if (see condition).", 0, C_BREAK},
    {"command", "", "<checknum> \"<Command>\"", "Specify `command' as the command to execute when checkpoint `checknum' is hit.  Note that the `x' command is not yet supported as a command argument.", 0, C_COMMAND},
    {"condition", "cond", "<checknum> if <cond_expr>", "Attach a condition to checkpoint CHECKNUM: from then on the checkpoint stops (or traces) only when the condition is true.  The condition is evaluated each time the checkpoint is examined, with the values the registers and memory have at that moment.\nOperands: the registers of the CPU (A, X, Y, PC, SP, FL and, on the Z80, its own), optionally with a memspace prefix (8:A is A of the drive of unit 8); RL, the raster line, and CY, the cycle in the line; numbers; and a byte of memory in a bank of the computer, @<bankname>:<address>, whose address may also be a condition in parentheses, @<bankname>:(<cond_expr>).\nOperators: == != < > <= >= compare, + - * / compute, & | work on bits, && || combine.  All operators have the same precedence and group from the left, so A == 1 && X == 2 means ((A == 1) && X) == 2: use parentheses.  A word made of letters only is a bank name, so write such numbers with $ ($ff).\nExamples:\ncond 1 if (A == $20) && (X == $10)\ncond 1 if @io:$d012 == $30\nbreak 1000 if (RL == $40) && (CY > $10)", 0, C_CONDITION},
    {"delete", "del", "<checknum>", "Delete checkpoint `checknum'. If no checkpoint is specified delete all checkpoints.", 0, C_DELETE},
    {"disable", "dis", "<checknum>", "Disable checkpoint `checknum'. If no checkpoint is given all checkpoints will be disabled.", 0, C_DISABLE},
    {"enable", "en", "<checknum>", "Enable checkpoint `checknum'. If no checkpoint is given all checkpoints will be enabled.", 0, C_ENABLE},
    {"ignore", "", "<checknum> [<count>]", "Ignore a checkpoint a given number of crossings.  If no count is given,\nthe default value is 1.", 0, C_IGNORE},
    {"until", "un", "[<address>]", "With no address, list the breakpoints.  With an address, set a temporary breakpoint there, print its number and continue execution; the breakpoint is deleted when it is hit.", 0, C_UNTIL},
    {"watch", "w", "[load|store|exec] [address [address] [if <cond_expr>]]", "Like break, but load and store are the operations when none is given: the monitor opens when the memory at the address, or anywhere in the range, is read or written.", 0, C_WATCH},
    {"trace", "tr", "[load|store|exec] [address [address] [if <cond_expr>]]", "Like break, but the monitor does not stop: every hit is printed and execution goes on.  load, store and exec are all the operations when none is given.", 0, C_TRACE},
    {"dummy", "", "[on|off|toggle]", "With on, the dummy accesses of the CPU (the reads and writes an instruction makes without using the value) trigger checkpoints too; with off they do not.  toggle switches between the two; with no argument the current state is shown.", 0, C_DUMMY},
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
    {"block_read", "br", "<track> <sector> [<address>]", "Read the block at TRACK and SECTOR of the disk in drive 8.  With an address, the block is loaded into memory there; without one, its 256 bytes are shown in hexadecimal.", 0, C_BLOCK_READ},
    {"bsave", "bs", "\"<filename>\" <device> <address1> <address2>", "Save the memory from address1 to address2 to the specified file. If device is 0, the file is written to the file system.", 1, C_BSAVE},
    {"bverify", "bv", "\"<filename>\" <device> <address>", "Compare the specified file with memory at the specified address. If device is 0, the file is read from the file system.", 1, C_BVERIFY},
    {"block_write", "bw", "<track> <sector> <address>", "Write a block of data at `address' on the specified track and sector of disk in drive 8.", 0, C_BLOCK_WRITE},
    {"detach", "", "<device>", "Detach file from device. (device 32 = cart)", 0, C_DETACH},
    {"dir", "ls", "[<Directory>]", "Display the directory contents.", 0, C_DIR},
    {"list", "", "[<device>]", "List disk contents.", 0, C_LIST},
    {"load", "l", "\"<filename>\" <device> [<address>]", "Load the specified file into memory.  Its first two bytes give the load address and are not loaded; an address given loads the file there instead.  If device is 0, the file is read from the file system.", 1, C_LOAD},
    {"loadbasic", "ldb", "\"<filename>\" <device> [<address>]", "Load the specified file into memory as load does and, when it is loaded into the computer, set the BASIC pointers to the program.  If device is 0, the file is read from the file system.", 1, C_LOADBASIC},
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

// Counts rows, headings included, so it is the bound for table indexes and not the number of
// commands a user can type. It follows the table by itself when rows are added or removed.
const int NUM_COMMANDS = static_cast<int>(sizeof mon_cmd_array / sizeof mon_cmd_array[0]);

// Falls back to 40 columns while no console exists, so that help can still be laid out. The width
// is read again at every call instead of being kept.
int console_width(void)
{
    return console_log ? console_log->console_xres : 40;
}

}  // namespace

// Finds the id for a typed word, ignoring case and taking the first row whose full name or
// abbreviation equals it; a mere beginning such as "regis" does not count. Returns C_NONE when
// nothing fits. The word must not be null.
int monitor_command_lookup(const char *word)
{
    for (const mon_cmds_t &c : mon_cmd_array) {
        // The check for an empty abbreviation matters for an empty word: without it, "" would
        // equal the missing abbreviation of "~" and return C_TILDE. The check on the name keeps
        // headings out in the same way.
        if (*c.str && (!strcasecmp(word, c.str) || (*c.abbrev && !strcasecmp(word, c.abbrev)))) {
            return c.id;
        }
    }
    // A command of its own that the command list does not show.
    return strcasecmp(word, "maincpu_trace") == 0 ? C_TRACE_CPU : C_NONE;
}

// Lets a caller walk the table by counting up from 0 until the result is 0. Headings are returned
// like other rows, with an empty name: index 3, for example, gives "" and still returns 1, so the
// caller has to skip such rows itself. The strings belong to the table and must not be freed.
int monitor_command_get(int index, const char **name, const char **abbrev, int *filename_as_arg)
{
    // Both ends are checked before the table is touched. On this path the three outputs keep
    // whatever they held, so the caller may use them only after a result of 1.
    if (index < 0 || index >= NUM_COMMANDS) {
        return 0;
    }
    *name = mon_cmd_array[index].str;
    *abbrev = mon_cmd_array[index].abbrev;
    *filename_as_arg = mon_cmd_array[index].filename_as_arg;
    return 1;
}

// Prints text in lines no wider than the console, breaking at spaces and at the line breaks in the
// text. With a width of 10, "Show current working" comes out as "Show ", "current " and "working":
// the first ten characters end inside "current", so the cut moves back to just after the space
// before it.
void monitor_print_wrapped(const char *text)
{
    // Taken once, so that one text is wrapped to the same width from start to end.
    size_t width = static_cast<size_t>(console_width());
    const char *p = text;
    while (true) {
        // Drops the blank or line break at which the previous line ended. It also swallows runs of
        // them, so an empty line in a description, as in that of add_label, is not shown, and
        // indentation by spaces at the start of a line is lost.
        while (*p == ' ' || *p == '\r' || *p == '\n') {
            ++p;
        }
        // Tested after the skipping, so text that ends in a line break, like the description of
        // device, does not produce an extra empty line.
        if (*p == '\0') {
            return;
        }
        size_t n = 0;
        // Measures the longest piece that fits: it ends at the width, at a line break or at the
        // end of the text, whichever comes first. Since no terminator was passed on the way, p[n]
        // may still be read afterwards.
        while (n < width && p[n] && p[n] != '\n' && p[n] != '\r') {
            ++n;
        }
        // True only when the width cuts through a word. If the next character is a blank, a line
        // break or the end of the text, the piece already ends cleanly and stays at its full
        // length.
        if (n == width && p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r') {
            size_t b = n;
            // Walks back until the character before b is a space, so b is the start of the word
            // that did not fit. The space stays at the end of the printed line, and the word opens
            // the next one.
            while (b > 0 && p[b - 1] != ' ') {
                --b;
            }
            if (b == 0) {
                return;
            }
            n = b;
        }
        // The piece is not terminated inside the text, hence the copy of n characters. It goes
        // through %s so that a percent sign in a description is not taken as a format directive.
        monitor_out("%s\n", std::string(p, n).c_str());
        p += n;
    }
}

// Prints the syntax line, the abbreviation if there is one, and the wrapped description of one
// row. The index is not checked: it must lie within the table and should name a command, as it
// does in both callers, which pass only rows with a name.
void monitor_print_command_help(int index)
{
    const mon_cmds_t &c = mon_cmd_array[index];
    // A null pointer must not reach %s, so commands without parameters get an empty string here.
    monitor_out("\nSyntax: %s %s\n", c.str, c.param_names ? c.param_names : "");
    if (*c.abbrev) {
        monitor_out("Abbreviation: %s\n", c.abbrev);
    }
    monitor_print_wrapped(c.description);
}

// Lists commands in columns. A null prefix gives the whole table with its headings; otherwise only
// commands whose name or abbreviation starts with the prefix appear, without headings. A single
// match is followed by its full help, so "tapec" lists tapectrl and then explains it, while "tape"
// finds two commands and ends with the hint.
void monitor_print_command_list(const char *prefix)
{
    int width = console_width();
    int entry = 0;
    for (const mon_cmds_t &c : mon_cmd_array) {
        // Width of the cell as it is printed later: the name, plus the abbreviation and three
        // characters for the space and the parentheses around it. "help (?)" gives 4 + 1 + 3 = 8.
        // This sum has to stay in step with the text built below. The widest cell is measured over
        // all rows, not just the matching ones.
        int w = static_cast<int>(strlen(c.str)) + (*c.abbrev ? static_cast<int>(strlen(c.abbrev)) + 3 : 0);
        entry = w > entry ? w : entry;
    }
    // One more column separates neighbouring cells. The longest entries, such as "save_resources
    // (ressave)", take 24 characters, so a cell is 25 wide: a console of 80 columns holds 3 cells,
    // one of 40 holds 1.
    int columns = width / (entry + 1);
    // A console narrower than one cell would give 0, and the column counter, which is raised
    // before it is compared, would then never match and no row would be ended.
    if (columns < 1) {
        columns = 1;
    }
    // strlen must not be given a null pointer; the length is not used when there is no prefix.
    size_t plen = prefix ? strlen(prefix) : 0;
    int matches = 0, last = -1, column = 0;
    // The stop flag is looked at before each row, so a long list can be cut short. The closing
    // lines after the loop are still printed, and matches then counts only the rows reached.
    for (int i = 0; i < NUM_COMMANDS && !mon_stop_output; ++i) {
        const mon_cmds_t &c = mon_cmd_array[i];
        if (*c.str == '\0') {
            if (prefix == nullptr) {
                // Ends a row that is only partly filled, so that the heading starts on a line of
                // its own and the next group begins in the first column.
                if (column) {
                    monitor_out("\n");
                    column = 0;
                }
                monitor_out("\n%s\n", c.description);
            }
            continue;
        }
        // strncmp distinguishes case here, unlike the exact search. The abbreviation counts too:
        // "mm" finds memmapsave, memmapshow and memmapzap through mmsave, mmsh and mmzap. A
        // command without an abbreviation cannot match a non-empty prefix by it, and an empty
        // prefix matches every command.
        if (prefix && strncmp(prefix, c.str, plen) != 0 && strncmp(prefix, c.abbrev, plen) != 0) {
            continue;
        }
        // The title waits for the first match, so a failed search does not print it. In the full
        // list it comes before every heading only because the table opens with commands; a heading
        // placed first would be printed above it.
        if (matches++ == 0) {
            monitor_out("Available commands are:\n\n");
        }
        // Remembered for the case of a single match, where it is the index whose help is shown.
        last = i;
        std::string text = c.str;
        if (*c.abbrev) {
            text += std::string(" (") + c.abbrev + ")";
        }
        // Pads the cell to the common width. The subtraction of unsigned sizes cannot wrap,
        // because entry is at least as long as any text built here; at least one space always
        // follows. For "help (?)" it adds 25 - 8 = 17 spaces.
        monitor_out("%s%s", text.c_str(), std::string(static_cast<size_t>(entry + 1) - text.size(), ' ').c_str());
        if (++column == columns) {
            monitor_out("\n");
            column = 0;
        }
    }
    // Closes the last row if it is incomplete; after a full row it leaves an empty line instead.
    monitor_out("\n");
    // The prefix test keeps this message out of the full list, which has no topic to name.
    if (matches == 0 && prefix) {
        monitor_out("No help available for '%s'. Use \"help\" to get the full list.\n", prefix);
    } else if (matches == 1 && prefix) {
        // Safe to index with last, since exactly one match means that it was set, and headings
        // never reach that assignment.
        monitor_print_command_help(last);
    } else if (matches > 1) {
        monitor_out("\nUse \"help <command>\" for details.\n");
    }
}

// Shows help for a topic, or the full list when the topic is null. A whole name or abbreviation,
// in any case, wins over a prefix search: "s" is the abbreviation of save and gives its help at
// once, although many names start with s, and "mem" explains mem without listing memchar and the
// others.
void monitor_help(const char *topic)
{
    if (topic) {
        for (int i = 0; i < NUM_COMMANDS; ++i) {
            const mon_cmds_t &c = mon_cmd_array[i];
            // Uses the same test as monitor_command_lookup, so a word from the table gets the help
            // of the command it would run. Keep the two in step.
            if (*c.str && (!strcasecmp(topic, c.str) || (*c.abbrev && !strcasecmp(topic, c.abbrev)))) {
                monitor_print_command_help(i);
                return;
            }
        }
    }
    // Reached with a null topic or with one that no row equals. In the second case the topic
    // serves as a prefix: "memm" lists the three memmap commands.
    monitor_print_command_list(topic);
}
