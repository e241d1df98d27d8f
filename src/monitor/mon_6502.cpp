// The monitor's 6502 back-end: the NMOS opcode map with the undocumented
// opcodes, the one-instruction assembler and the register views.
#include <cstdio>
#include <strings.h>

#include "c64/mos6510.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "monitor/mon_internal.h"

enum { IMP = 0, ACC, IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IND, INDX, INDY, REL };

static const int mode_size[13] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

struct op_row {
    const char *mn;
    int mode;
};

static const op_row ops[256] = {
    // $00
    {"BRK", IMP}, {"ORA", INDX}, {"JAM", IMP}, {"SLO", INDX}, {"NOOP", ZP}, {"ORA", ZP}, {"ASL", ZP}, {"SLO", ZP},
    {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"ANC", IMM}, {"NOOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"SLO", ABS},
    // $10
    {"BPL", REL}, {"ORA", INDY}, {"JAM", IMP}, {"SLO", INDY}, {"NOOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"SLO", ZPX},
    {"CLC", IMP}, {"ORA", ABSY}, {"NOOP", IMP}, {"SLO", ABSY}, {"NOOP", ABSX}, {"ORA", ABSX}, {"ASL", ABSX}, {"SLO", ABSX},
    // $20
    {"JSR", ABS}, {"AND", INDX}, {"JAM", IMP}, {"RLA", INDX}, {"BIT", ZP}, {"AND", ZP}, {"ROL", ZP}, {"RLA", ZP},
    {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"ANC", IMM}, {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"RLA", ABS},
    // $30
    {"BMI", REL}, {"AND", INDY}, {"JAM", IMP}, {"RLA", INDY}, {"NOOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"RLA", ZPX},
    {"SEC", IMP}, {"AND", ABSY}, {"NOOP", IMP}, {"RLA", ABSY}, {"NOOP", ABSX}, {"AND", ABSX}, {"ROL", ABSX}, {"RLA", ABSX},
    // $40
    {"RTI", IMP}, {"EOR", INDX}, {"JAM", IMP}, {"SRE", INDX}, {"NOOP", ZP}, {"EOR", ZP}, {"LSR", ZP}, {"SRE", ZP},
    {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"ASR", IMM}, {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"SRE", ABS},
    // $50
    {"BVC", REL}, {"EOR", INDY}, {"JAM", IMP}, {"SRE", INDY}, {"NOOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"SRE", ZPX},
    {"CLI", IMP}, {"EOR", ABSY}, {"NOOP", IMP}, {"SRE", ABSY}, {"NOOP", ABSX}, {"EOR", ABSX}, {"LSR", ABSX}, {"SRE", ABSX},
    // $60
    {"RTS", IMP}, {"ADC", INDX}, {"JAM", IMP}, {"RRA", INDX}, {"NOOP", ZP}, {"ADC", ZP}, {"ROR", ZP}, {"RRA", ZP},
    {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"ARR", IMM}, {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"RRA", ABS},
    // $70
    {"BVS", REL}, {"ADC", INDY}, {"JAM", IMP}, {"RRA", INDY}, {"NOOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"RRA", ZPX},
    {"SEI", IMP}, {"ADC", ABSY}, {"NOOP", IMP}, {"RRA", ABSY}, {"NOOP", ABSX}, {"ADC", ABSX}, {"ROR", ABSX}, {"RRA", ABSX},
    // $80
    {"NOOP", IMM}, {"STA", INDX}, {"NOOP", IMM}, {"SAX", INDX}, {"STY", ZP}, {"STA", ZP}, {"STX", ZP}, {"SAX", ZP},
    {"DEY", IMP}, {"NOOP", IMM}, {"TXA", IMP}, {"ANE", IMM}, {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"SAX", ABS},
    // $90
    {"BCC", REL}, {"STA", INDY}, {"JAM", IMP}, {"SHA", INDY}, {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"SAX", ZPY},
    {"TYA", IMP}, {"STA", ABSY}, {"TXS", IMP}, {"SHS", ABSY}, {"SHY", ABSX}, {"STA", ABSX}, {"SHX", ABSY}, {"SHA", ABSY},
    // $A0
    {"LDY", IMM}, {"LDA", INDX}, {"LDX", IMM}, {"LAX", INDX}, {"LDY", ZP}, {"LDA", ZP}, {"LDX", ZP}, {"LAX", ZP},
    {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"LXA", IMM}, {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LAX", ABS},
    // $B0
    {"BCS", REL}, {"LDA", INDY}, {"JAM", IMP}, {"LAX", INDY}, {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"LAX", ZPY},
    {"CLV", IMP}, {"LDA", ABSY}, {"TSX", IMP}, {"LAS", ABSY}, {"LDY", ABSX}, {"LDA", ABSX}, {"LDX", ABSY}, {"LAX", ABSY},
    // $C0
    {"CPY", IMM}, {"CMP", INDX}, {"NOOP", IMM}, {"DCP", INDX}, {"CPY", ZP}, {"CMP", ZP}, {"DEC", ZP}, {"DCP", ZP},
    {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"SBX", IMM}, {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"DCP", ABS},
    // $D0
    {"BNE", REL}, {"CMP", INDY}, {"JAM", IMP}, {"DCP", INDY}, {"NOOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"DCP", ZPX},
    {"CLD", IMP}, {"CMP", ABSY}, {"NOOP", IMP}, {"DCP", ABSY}, {"NOOP", ABSX}, {"CMP", ABSX}, {"DEC", ABSX}, {"DCP", ABSX},
    // $E0
    {"CPX", IMM}, {"SBC", INDX}, {"NOOP", IMM}, {"ISB", INDX}, {"CPX", ZP}, {"SBC", ZP}, {"INC", ZP}, {"ISB", ZP},
    {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"USBC", IMM}, {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"ISB", ABS},
    // $F0
    {"BEQ", REL}, {"SBC", INDY}, {"JAM", IMP}, {"ISB", INDY}, {"NOOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"ISB", ZPX},
    {"SED", IMP}, {"SBC", ABSY}, {"NOOP", IMP}, {"ISB", ABSY}, {"NOOP", ABSX}, {"SBC", ABSX}, {"INC", ABSX}, {"ISB", ABSX},
};

static int addr_mode_size_6502(int mode, uint8_t b0, uint8_t b1)
{
    (void)b0;
    (void)b1;
    return (mode >= 0 && mode <= REL) ? mode_size[mode] : 0;
}

static monitor_opcode_info_t opcode_info_6502(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    (void)b1, (void)b2, (void)b3;
    return monitor_opcode_info_t{ops[b0].mn, ops[b0].mode};
}

// Whether opcode row `row` takes the requested mode; adjusts mode and value.
static bool accepts(const op_row &row, int req, int &mode, unsigned int &value, uint16_t at, bool loose,
                    bool &branch_error)
{
    int t = row.mode;
    if (!loose) {
        if (t == req) {
            mode = t;
            return true;
        }
        if (req == IMP && t == ACC) {
            mode = ACC;
            return true;
        }
        return false;
    }
    if (req == ACC && (t == ZP || t == ABS)) {
        mode = t;
        value = 0x0a;
        return true;
    }
    if ((req == ZP || req == ABS) && t == REL) {
        int offset = static_cast<int>(static_cast<uint16_t>(value - (at + 2u)));
        if (offset >= 0x8000) {
            offset -= 0x10000;
        }
        if (offset < -128 || offset > 127) {
            branch_error = true;
            return false;
        }
        mode = REL;
        value = static_cast<unsigned int>(offset) & 0xff;
        return true;
    }
    if (req == ZP && t == ABS) {
        mode = ABS;
        return true;
    }
    if (req == 50 && t == IND) {
        mode = IND;
        return true;
    }
    return false;
}

static int assemble_6502(const char *mnemonic, int64_t req_mode, unsigned int value)
{
    uint16_t at = addr_location(asm_mode_addr);
    int mem = static_cast<int>(addr_memspace(asm_mode_addr));
    int req = static_cast<int>(req_mode & 0xffff);
    // Exact modes first, so that "ASL A" is the accumulator form; then the
    // widening rules (zero page as absolute, branch targets, A as $0A).
    for (int pass = 0; pass < 2; ++pass) {
        for (int op = 0; op < 256; ++op) {
            if (strcasecmp(ops[op].mn, mnemonic) != 0) {
                continue;
            }
            int mode = 0;
            unsigned int v = value;
            bool branch_error = false;
            if (!accepts(ops[op], req, mode, v, at, pass == 1, branch_error)) {
                if (branch_error) {
                    monitor_out("Branch offset too large.\n");
                    return -1;
                }
                continue;
            }
            int len = mode_size[mode];
            mon_set_mem_val(mem, at, static_cast<uint8_t>(op));
            if (len >= 2) {
                mon_set_mem_val(mem, static_cast<uint16_t>(at + 1), static_cast<uint8_t>(v & 0xff));
            }
            if (len == 3) {
                mon_set_mem_val(mem, static_cast<uint16_t>(at + 2), static_cast<uint8_t>((v >> 8) & 0xff));
            }
            mon_inc_addr(&asm_mode_addr, static_cast<unsigned int>(len));
            dot_addr[mem] = asm_mode_addr;
            return len;
        }
    }
    monitor_out("Instruction not valid.\n");
    return -1;
}

/* ------------------------------------------------------------ registers */

static mos6510_regs_t *regs_of(int mem)
{
    if (mon_drive_missing(mem)) {
        return nullptr;
    }
    return mon_interfaces[mem]->cpu_regs;
}

static unsigned int get_register_6502(int mem, int id)
{
    mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return 0;
    }
    switch (id) {
    case e_A: return r->a;
    case e_X: return r->x;
    case e_Y: return r->y;
    case e_PC: return r->pc & 0xffff;
    case e_SP: return r->sp;
    case e_FLAGS: return (r->p | (r->n_byte & 0x80) | (r->z_byte ? 0 : 2)) & 0xff;
    case e_Rasterline:
    case e_Cycle: {
        unsigned int line = 0, cycle = 0;
        int half = -1;
        monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
        if (mi && mi->get_line_cycle) {
            mi->get_line_cycle(&line, &cycle, &half);
        }
        return id == e_Rasterline ? line : cycle;
    }
    default:
        log_error(LOG_DEFAULT, "Unknown register!");
        return 0;
    }
}

static void set_register_6502(int mem, int id, unsigned int v)
{
    mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return;
    }
    switch (id) {
    case e_A: r->a = static_cast<uint8_t>(v); break;
    case e_X: r->x = static_cast<uint8_t>(v); break;
    case e_Y: r->y = static_cast<uint8_t>(v); break;
    case e_PC:
        r->pc = v & 0xffff;
        if (mem != MEMSPACE_COMPUTER && mon_interfaces[mem]->after_register_set) {
            mon_interfaces[mem]->after_register_set(mon_interfaces[mem]->context);
        }
        break;
    case e_SP: r->sp = static_cast<uint8_t>(v); break;
    case e_FLAGS:
        r->p = static_cast<uint8_t>(v & 0x7d);
        r->n_byte = static_cast<uint8_t>(v);
        r->z_byte = (v & 2) ? 0 : 1;
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown register!");
    }
}

static uint8_t cpu_bank_byte(int mem, uint16_t addr)
{
    monitor_interface_t *mi = mon_interfaces[mem];
    int saved = mi->current_bank;
    bool saved_sfx = sidefx;
    int bank = mi->mem_bank_from_name ? mi->mem_bank_from_name("cpu") : 0;
    mi->current_bank = bank < 0 ? 0 : bank;
    sidefx = true;
    uint8_t v = mon_get_mem_val(mem, addr);
    sidefx = saved_sfx;
    mi->current_bank = saved;
    return v;
}

static void print_registers_6502(int mem)
{
    if (mem < 1 || mem > 5) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return;
    }
    mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    monitor_out("  ADDR A  X  Y  SP 00 01 NV-BDIZC ");
    monitor_out(mi->get_line_cycle ? "LIN CYC  STOPWATCH\n" : " STOPWATCH\n");
    unsigned int p = get_register_6502(mem, e_FLAGS);
    monitor_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xffff, r->a, r->x, r->y,
                r->sp, cpu_bank_byte(mem, 0), cpu_bank_byte(mem, 1), (p >> 7) & 1, (p >> 6) & 1, '1',
                (p >> 4) & 1, (p >> 3) & 1, (p >> 2) & 1, (p >> 1) & 1, p & 1);
    if (mi->get_line_cycle) {
        unsigned int line = 0, cycle = 0;
        int half = -1;
        mi->get_line_cycle(&line, &cycle, &half);
        if (half != -1) {
            monitor_out(" %03u %03u %i", line, cycle, half);
        } else {
            monitor_out(" %03u %03u", line, cycle);
        }
    }
    mon_stopwatch_show(" ", "\n");
}

static const char *register_line_6502(int mem)
{
    static char line[64];
    line[0] = '\0';
    if (mem < 1 || mem > 5) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return line;
    }
    mos6510_regs_t *r = regs_of(mem);
    if (r == nullptr) {
        return line;
    }
    unsigned int p = get_register_6502(mem, e_FLAGS);
    snprintf(line, sizeof line, "A:%02X X:%02X Y:%02X SP:%02x %c%c-%c%c%c%c%c", r->a, r->x, r->y, r->sp,
             (p & 0x80) ? 'N' : '.', (p & 0x40) ? 'V' : '.', (p & 0x10) ? 'B' : '.', (p & 0x08) ? 'D' : '.',
             (p & 0x04) ? 'I' : '.', (p & 0x02) ? 'Z' : '.', (p & 0x01) ? 'C' : '.');
    return line;
}

static monitor_register_info_t *register_list_6502(int mem)
{
    static const monitor_register_info_t base[] = {
        {"PC", e_PC, 16, 0, 0, 0}, {"A", e_A, 8, 0, 0, 0}, {"X", e_X, 8, 0, 0, 0}, {"Y", e_Y, 8, 0, 0, 0},
        {"SP", e_SP, 8, 0, 0, 0}, {"00", 55, 8, 2, 0, 0}, {"01", 56, 8, 2, 1, 0}, {"FL", e_FLAGS, 8, 0, 0, 0},
        {"NV-BDIZC", e_FLAGS, 8, 1, 0, 0}, {"LIN", e_Rasterline, 16, 0, 0, 0}, {"CYC", e_Cycle, 16, 0, 0, 0},
        {nullptr, -1, 0, 0, 0, 0}};
    const int n = sizeof base / sizeof base[0];
    auto *list = static_cast<monitor_register_info_t *>(lib_calloc(n, sizeof(monitor_register_info_t)));
    int j = 0;
    for (int i = 0; i < n; ++i) {
        if ((base[i].flags & 2) && mem != MEMSPACE_COMPUTER) {
            continue;
        }
        list[j] = base[i];
        if (base[i].name) {
            list[j].val = (base[i].flags & 2) ? cpu_bank_byte(mem, base[i].address)
                                              : get_register_6502(mem, base[i].id);
            if (base[i].flags & 1) {
                list[j].val |= 0x20;
            }
        }
        ++j;
    }
    return list;
}

void monitor_cpu_6502_init(monitor_cpu_type_t *t)
{
    t->cpu_type = CPU_6502;
    t->addr_mode_size = addr_mode_size_6502;
    t->opcode_info = opcode_info_6502;
    t->assemble = assemble_6502;
    t->register_get = get_register_6502;
    t->register_set = set_register_6502;
    t->register_print = print_registers_6502;
    t->register_line = register_line_6502;
    t->register_list = register_list_6502;
    t->next = nullptr;
}
