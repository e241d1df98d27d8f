// The disassembler: one instruction as text from the opcode table of a CPU
// type, the line shown at each stop and the disass command; the stopwatch.
#include <cstdio>
#include <string>

#include "c64/memory/mem.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/mon_internal.h"

// Turns opcode bytes into text and drives the displays built on it.
// monitor_disassemble_instruction looks up the CPU's opcode table, formats the operand by
// addressing mode and leaves the line in this one static buffer, so a result has to be used or
// copied before the next call. The stop display and the listing both fetch five bytes per
// instruction and pass them in. The stopwatch functions measure clock cycles since a stored start,
// and the stop display ends with that figure.
static char line_buffer[128];

// b must hold five bytes, as the longest form prints b[4]. A null cpu selects the one of the
// memspace; if there is none either, the text is empty and *len stays unchanged, so callers should
// preset it.
const char *monitor_disassemble_instruction(int mem, uint16_t addr, const uint8_t *b, unsigned int *len,
                                            monitor_cpu_type_t *cpu)
{
    if (cpu == nullptr) {
        cpu = monitor_cpu_for_memspace[mem];
    }
    if (cpu == nullptr) {
        line_buffer[0] = '\0';
        return line_buffer;
    }
    monitor_opcode_info_t row = cpu->opcode_info(b[0], b[1], b[2], b[3]);
    // Bit 0x1000 is a marker on the mode, not part of it; it is removed for the lookup and later
    // printed as a star before the mnemonic.
    int mode = row.addr_mode & ~0x1000;
    int l = cpu->addr_mode_size(mode, b[0], b[1]);
    char bytes[32];
    // Each form fills 12 characters, so the mnemonics line up whatever the length.
    switch (l) {
    case 1: snprintf(bytes, sizeof bytes, "%02X          ", b[0]); break;
    case 2: snprintf(bytes, sizeof bytes, "%02X %02X       ", b[0], b[1]); break;
    case 3: snprintf(bytes, sizeof bytes, "%02X %02X %02X    ", b[0], b[1], b[2]); break;
    case 4: snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X ", b[0], b[1], b[2], b[3]); break;
    case 5: snprintf(bytes, sizeof bytes, "%02X%02X%02X %02X%02X ", b[0], b[1], b[2], b[3], b[4]); break;
    default:
        monitor_out("Invalid opcode length: %u\n", static_cast<unsigned int>(l));
        snprintf(bytes, sizeof bytes, "            ");
    }
    // Z80 prefixed forms carry their operand after the second opcode byte.
    uint8_t o1 = b[1], o2 = b[2];
    bool z80 = cpu->cpu_type == CPU_Z80;
    // For DD 21 34 12 the operand starts at b[2], so o1 is 0x34, o2 is 0x12 and v16 becomes
    // 0x1234.
    if (z80 && (b[0] == 0xdd || b[0] == 0xed || b[0] == 0xfd)) {
        switch (mode) {
        case 2: case 3: case 6: case 9: case 12: case 13: case 14: case 22:
            o1 = b[2];
            o2 = b[3];
            break;
        default: break;
        }
    }
    unsigned int v8 = o1;
    unsigned int v16 = static_cast<unsigned int>(o1 | (o2 << 8));
    // For modes whose operand is taken from the third and fourth bytes regardless of the prefix
    // test above.
    unsigned int v23 = static_cast<unsigned int>(b[2] | (b[3] << 8));
    // Splits a displacement into sign and size: 0xfe gives '-' and 2, 0x05 gives '+' and 5.
    auto signed_disp = [](uint8_t d, char *sign) {
        *sign = (d & 0x80) ? '-' : '+';
        return (d & 0x80) ? 0x100u - d : static_cast<unsigned int>(d);
    };
    // Registers in the order of the Z80's three-bit field. Value 6 stands for a memory operand
    // there, hence the placeholder.
    const char *const r8 = "BCDEHL?A";
    std::string mnemonic = row.mnemonic ? row.mnemonic : "";
    // A number operand is shown as the computer's label of that address.
    auto num = [](unsigned int v, bool wide) {
        const char *label = mon_symbol_table_lookup_name(MEMSPACE_COMPUTER, static_cast<uint16_t>(v));
        if (label) {
            return std::string(label);
        }
        char t[8];
        snprintf(t, sizeof t, wide ? "$%04X" : "$%02X", v);
        return std::string(t);
    };
    std::string operand;
    switch (mode) {
    case 1: operand = " A"; break;
    // Immediate values do not go through num, so a constant that equals a labelled address still
    // prints as a number.
    case 2: {
        char t[8];
        snprintf(t, sizeof t, " #$%02X", v8);
        operand = t;
        break;
    }
    case 3: operand = " " + num(v8, false); break;
    case 4: operand = " " + num(v8, false) + ",X"; break;
    case 5: operand = " " + num(v8, false) + ",Y"; break;
    case 6: operand = " " + num(v16, true); break;
    case 7: operand = " " + num(v16, true) + ",X"; break;
    case 8: operand = " " + num(v16, true) + ",Y"; break;
    case 9: operand = " (" + num(v16, true) + ")"; break;
    case 10: operand = " (" + num(v8, false) + ",X)"; break;
    case 11: operand = " (" + num(v8, false) + "),Y"; break;
    case 12:
        // The target counts from the end of the two-byte instruction and wraps at 16 bits: at
        // $1000, 0xfe means -2 and gives $1000.
        operand = " " + num(static_cast<unsigned int>((addr + 2 + static_cast<int8_t>(o1)) & 0xffff), true);
        break;
    case 21: operand = " (" + num(v23, true) + ")"; break;
    case 22: {
        char t[8];
        snprintf(t, sizeof t, " #$%04X", v16);
        operand = t;
        break;
    }
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: {
        static const char *const regs[] = {"A", "HL", "IX", "IY", "BC", "DE", "SP"};
        // The mode selects the register by its distance from 13: mode 17 gives entry 4, BC. Modes
        // 13 and 14 use the operand chosen above, the later ones the bytes from b[2].
        operand = " (" + num(mode >= 15 ? v23 : v16, true) + ")," + regs[mode - 13];
        break;
    }
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: {
        static const char *const regs[] = {"B", "C", "D", "E", "H", "IXH", "IYH", "L", "IXL", "IYL"};
        operand = std::string(" ") + regs[mode - 23];
        break;
    }
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: {
        static const char *const regs[] = {"AF", "BC", "DE", "HL", "IX", "IY", "SP"};
        operand = std::string(" ") + regs[mode - 33];
        break;
    }
    case 40: operand = " (BC)"; break;
    case 41: operand = " (DE)"; break;
    case 42: operand = " (HL)"; break;
    case 45: operand = " (SP)"; break;
    case 43: case 44: {
        char sign, t[24];
        unsigned int d = signed_disp(b[2], &sign);
        snprintf(t, sizeof t, " (%s%c$%02X)", mode == 43 ? "IX" : "IY", sign, d);
        operand = t;
        break;
    }
    case 46: {
        char t[24];
        snprintf(t, sizeof t, "+$%02X), #$%02X", b[2], b[3]);
        operand = t;
        break;
    }
    case 47: {
        char sign, t[24];
        unsigned int d = signed_disp(b[2], &sign);
        snprintf(t, sizeof t, "%c$%02X), %c", sign, d, r8[b[1] & 7]);
        // The operand text starts with the computed sign, which takes the place of the last
        // character of the table's mnemonic.
        if (!mnemonic.empty()) {
            mnemonic.pop_back();
        }
        operand = t;
        break;
    }
    case 48: case 49: {
        char sign, t[32];
        unsigned int d = signed_disp(b[2], &sign);
        const char *ix = mode == 48 ? "IX" : "IY";
        // The low three bits of the last byte name a register that is shown after the memory
        // operand; 6 names none, so just the memory operand is printed.
        if ((b[3] & 7) == 6) {
            snprintf(t, sizeof t, " (%s%c$%02X)", ix, sign, d);
        } else {
            snprintf(t, sizeof t, " (%s%c$%02X), %c", ix, sign, d, r8[b[3] & 7]);
        }
        operand = t;
        break;
    }
    case 50: operand = " (" + num(v8, false) + ")"; break;
    // A zero page address and a branch in one three-byte instruction, so the target counts from
    // addr + 3: at $2000 with 0x10 it is $2013.
    case 53:
        operand = " " + num(v8, false) + "," +
                  num(static_cast<unsigned int>((addr + 3 + static_cast<int8_t>(b[2])) & 0xffff), true);
        break;
    case 51: operand = " (" + num(v16, true) + ",X)"; break;
    default: break;
    }
    // A long label is cut to fit the buffer instead of running past it.
    snprintf(line_buffer, sizeof line_buffer, "%s%s%s%s", bytes, (row.addr_mode & 0x1000) ? "*" : "",
             mnemonic.c_str(), operand.c_str());
    if (len) {
        *len = static_cast<unsigned int>(l);
    }
    return line_buffer;
}

// Shows the cycles since the last reset for the default memspace; without a clock the current time
// counts as 0.
void mon_stopwatch_show(const char *prefix, const char *suffix)
{
    monitor_interface_t *mi = mon_interfaces[default_memspace];
    uint64_t now = (mi && mi->clk) ? *mi->clk : 0;
    monitor_out("%s%10lu%s", prefix, static_cast<unsigned long>(now - stopwatch_start_time[default_memspace]),
                suffix);
}

void mon_stopwatch_reset(void)
{
    monitor_interface_t *mi = mon_interfaces[default_memspace];
    stopwatch_start_time[default_memspace] = (mi && mi->clk) ? *mi->clk : 0;
}

void monitor_disassemble_print_current(int mem, MON_ADDR a)
{
    uint16_t loc = addr_location(a);
    // The line at a stop shows memory as currently configured for the CPU, unlike the listing
    // below, which reads the selected bank.
    int config = mem == MEMSPACE_COMPUTER ? mem_get_config() : 0;
    uint8_t b[5];
    for (int i = 0; i < 5; ++i) {
        // The cast wraps the address, so an instruction at $ffff continues at $0000.
        b[i] = mon_get_mem_val_config(mem, config, static_cast<uint16_t>(loc + i));
    }
    const char *text = monitor_disassemble_instruction(mem, loc, b, nullptr, nullptr);
    // The register column starts after 35 characters counted from the dot,
    // the address included.
    char *line = lib_msprintf(".%s:%04x  %s", mon_memspace_string[mem], loc, text);
    monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[mem];
    if (cpu && cpu->register_line) {
        monitor_out("%-35s - %s ", line, cpu->register_line(mem));
    } else {
        monitor_out("%s ", line);
    }
    lib_free(line);
    mon_stopwatch_show("", "\n");
}

// Lists from start and leaves dot_addr behind the last instruction shown. With an end the byte
// count limits the output, without one the height of the console does.
void monitor_disassemble_lines(MON_ADDR start, MON_ADDR end)
{
    // Must be read before the range is evaluated, since that call receives end by pointer and can
    // fill in a default.
    bool end_given = mon_addr_is_valid(end);
    long len = mon_evaluate_address_range(&start, &end, false, DEFAULT_DISASSEMBLY_SIZE);
    if (len < 0) {
        log_error(LOG_DEFAULT, "Invalid address range");
        return;
    }
    int mem = static_cast<int>(addr_memspace(start));
    // One row is kept free; without a console 25 rows are assumed, which leaves 24.
    int budget = (console_log ? console_log->console_yres : 25) - 1;
    dot_addr[mem] = start;
    long shown = 0;
    while (true) {
        uint16_t loc = addr_location(dot_addr[mem]);
        monitor_interface_t *mi = mon_interfaces[mem];
        int bank = mi ? mi->current_bank : 0;
        uint8_t b[5];
        for (int i = 0; i < 5; ++i) {
            b[i] = mon_get_mem_val_ex_nosfx(mem, bank, static_cast<uint16_t>(loc + i));
        }
        unsigned int l = 1;
        const char *label = mon_symbol_table_lookup_name(mem, loc);
        if (label) {
            monitor_out(".%s:%04x   %s:\n", mon_memspace_string[mem], loc, label);
            --budget;
        }
        const char *text = monitor_disassemble_instruction(mem, loc, b, &l, nullptr);
        monitor_out(".%s:%04x  %s\n", mon_memspace_string[mem], loc, text);
        // A length of 0 would keep the address in place and the loop running forever.
        if (l == 0) {
            l = 1;
        }
        mon_inc_addr(&dot_addr[mem], l);
        shown += l;
        // Tested after the address has advanced, so an interrupted listing leaves dot_addr at the
        // next instruction.
        if (mon_stop_output) {
            break;
        }
        if (end_given) {
            // shown counts bytes, not lines, and an instruction that reaches past the end is still
            // printed whole.
            if (shown >= len) {
                break;
            }
        } else {
            --budget;
            if (mon_symbol_table_lookup_name(mem, addr_location(dot_addr[mem]))) {
                --budget;
            }
            if (budget <= 0) {
                break;
            }
        }
    }
}
