// The monitor's 6502 back-end: the NMOS opcode map with the undocumented
// opcodes, the one-instruction assembler and the register views.
#include <cstdio>
#include <strings.h>

#include "c64/cpu/mos6510.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/mon_internal.h"

// Gives the monitor its knowledge of the 6502 and the R65C02: instruction lengths, mnemonics, a
// one-line assembler and register access. Each processor has a 256-row table indexed by opcode,
// which is read directly to describe an opcode and searched by mnemonic and mode to assemble one.
// The register functions are templates on C02, which selects the register block and whether
// locations 0 and 1 are shown. The two init functions at the end put the matching set of functions
// into a monitor_cpu_type_t, through which the monitor calls them.
enum { IMP = 0, ACC, IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IND, INDX, INDY, REL };

// Instruction length in bytes, opcode included, indexed by the mode enum. A mode added or moved
// there needs the same change here: IND is entry 9 and gives 3, INDX is entry 10 and gives 2.
static const int mode_size[13] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};

// The mode is a plain int because the R65C02 table also uses 50, 51 and 53, which lie outside the
// enum.
struct op_row {
    const char *mn;
    int mode;
};

// The position of a row is its opcode, so rows can't be reordered. The assembler takes the lowest
// opcode that fits: JAM becomes $02 and ANC becomes $0B, although both occur again later. The
// separate spelling NOOP keeps NOP tied to $EA; otherwise $1A would be found first.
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

// The Rockwell 65C02: the 6502 map with its additions; unused opcodes are
// no-operations of the length their decoding gives.
static const op_row *r65c02_ops(void)
{
    // Built on the first call by copying the 6502 rows and overwriting those that differ; later
    // calls return the same table.
    static op_row t[256];
    static bool built = false;
    if (built) {
        return t;
    }
    built = true;
    // The bit number and the comma are part of the mnemonic, since the assembler compares the
    // whole string. "RMB 3," thus matches a single row.
    static const char *const rmb[8] = {"RMB 0,", "RMB 1,", "RMB 2,", "RMB 3,", "RMB 4,", "RMB 5,", "RMB 6,", "RMB 7,"};
    static const char *const smb[8] = {"SMB 0,", "SMB 1,", "SMB 2,", "SMB 3,", "SMB 4,", "SMB 5,", "SMB 6,", "SMB 7,"};
    static const char *const bbr[8] = {"BBR 0,", "BBR 1,", "BBR 2,", "BBR 3,", "BBR 4,", "BBR 5,", "BBR 6,", "BBR 7,"};
    static const char *const bbs[8] = {"BBS 0,", "BBS 1,", "BBS 2,", "BBS 3,", "BBS 4,", "BBS 5,", "BBS 6,", "BBS 7,"};
    for (int i = 0; i < 256; ++i) {
        t[i] = ops[i];
        // Columns 3 and B hold only undocumented opcodes on the 6502, so they are cleared in one
        // go. Columns 7 and F are replaced as a whole by the bit instructions below.
        if ((i & 0x0f) == 0x03 || (i & 0x0f) == 0x0b) {
            t[i] = {"NOOP", IMP};
        }
    }
    for (int i : {0x02, 0x22, 0x42, 0x62, 0x82, 0xc2, 0xe2}) {
        t[i] = {"NOOP", IMM};
    }
    t[0x44] = {"NOOP", ZP};
    for (int i : {0x54, 0xd4, 0xf4}) {
        t[i] = {"NOOP", ZPX};
    }
    t[0xdc] = {"NOOP", ABSX};
    t[0xfc] = {"NOOP", ABSX};
    t[0x5c] = {"NOOP8", ABSX};
    // The bit number selects the high digit of the opcode. For n = 3 the rows are $37 for RMB, $B7
    // for SMB, $3F for BBR and $BF for BBS.
    for (int n = 0; n < 8; ++n) {
        t[0x07 + 16 * n] = {rmb[n], ZP};
        t[0x87 + 16 * n] = {smb[n], ZP};
        t[0x0f + 16 * n] = {bbr[n], 53};
        t[0x8f + 16 * n] = {bbs[n], 53};
    }
    // These rows go in last and replace what was copied from the 6502 map, such as the JAM at $12
    // and the NOOP at $1A.
    static const struct { int op; op_row row; } added[] = {
        {0x04, {"TSB", ZP}}, {0x0c, {"TSB", ABS}}, {0x14, {"TRB", ZP}}, {0x1c, {"TRB", ABS}},
        {0x12, {"ORA", 50}}, {0x32, {"AND", 50}}, {0x52, {"EOR", 50}}, {0x72, {"ADC", 50}},
        {0x92, {"STA", 50}}, {0xb2, {"LDA", 50}}, {0xd2, {"CMP", 50}}, {0xf2, {"SBC", 50}},
        {0x1a, {"INC", ACC}}, {0x3a, {"DEC", ACC}}, {0x34, {"BIT", ZPX}}, {0x3c, {"BIT", ABSX}},
        {0x89, {"BIT", IMM}}, {0x5a, {"PHY", IMP}}, {0x7a, {"PLY", IMP}}, {0xda, {"PHX", IMP}},
        {0xfa, {"PLX", IMP}}, {0x64, {"STZ", ZP}}, {0x74, {"STZ", ZPX}}, {0x9c, {"STZ", ABS}},
        {0x9e, {"STZ", ABSX}}, {0x7c, {"JMP", 51}}, {0x80, {"BRA", REL}},
    };
    for (const auto &a : added) {
        t[a.op] = a.row;
    }
    return t;
}

static int addr_mode_size_r65c02(int mode, uint8_t b0, uint8_t b1)
{
    (void)b0;
    (void)b1;
    if (mode >= 0 && mode <= REL) {
        return mode_size[mode];
    }
    // Mode 52 has no length here because it occurs only as a request; accepts() turns it into 53
    // before the length is asked for. Other unknown modes give 0.
    return mode == 50 ? 2 : (mode == 51 || mode == 53) ? 3 : 0;
}

static monitor_opcode_info_t opcode_info_r65c02(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    (void)b1, (void)b2, (void)b3;
    const op_row &r = r65c02_ops()[b0];
    // The mnemonic points into static storage and must not be freed.
    return monitor_opcode_info_t{r.mn, r.mode};
}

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
static bool in_branch_range(unsigned int target, unsigned int from, int &offset)
{
    // The subtraction wraps at 16 bits and results from $8000 up count as negative. Target $1000
    // from $1005 gives $FFFB, which is -5; target $0002 from $FFFE gives 4, so a branch may cross
    // the end of memory.
    offset = static_cast<int>(static_cast<uint16_t>(target - from));
    if (offset >= 0x8000) {
        offset -= 0x10000;
    }
    return offset >= -128 && offset <= 127;
}

// Decides whether one table row can encode the request. On success mode is the row's mode and
// value holds the operand bytes, low byte first. branch_error separates a branch whose target is
// too far away from a row that just doesn't fit.
static bool accepts(const op_row &row, int req, int &mode, unsigned int &value, uint16_t at, bool loose,
                    bool &branch_error, bool r65c02, unsigned int zp)
{
    int t = row.mode;
    // The offset counts from the end of the three-byte instruction. At $1000 with zero page
    // address $12 and target $1010 it is $1010 - $1003 = $0D, and value becomes $0D12, which is
    // stored as $12, $0D.
    if (r65c02 && req == 52 && t == 53) {
        int offset;
        if (!in_branch_range(value, at + 3u, offset)) {
            branch_error = true;
            return false;
        }
        mode = 53;
        value = (zp & 0xff) | ((static_cast<unsigned int>(offset) & 0xff) << 8);
        return true;
    }
    if (!loose) {
        if (t == req) {
            mode = t;
            return true;
        }
        // Lets the accumulator form be written without its operand: a bare "ASL" becomes $0A.
        if (req == IMP && t == ACC) {
            mode = ACC;
            return true;
        }
        return false;
    }
    // With no accumulator form to match, A is read as the hexadecimal number: "LDX A" becomes $A6
    // $0A.
    if (req == ACC && (t == ZP || t == ABS)) {
        mode = t;
        value = 0x0a;
        return true;
    }
    // A branch target arrives as an ordinary address, as ZP when it is below $100. The offset
    // counts from the end of the two-byte instruction: at $1000, "BNE $1010" gives $0E.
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
    // Serves instructions that have no zero page form, so "JSR $20" is stored as $20 $20 $00.
    // Those that have one were already matched in the first pass.
    if (req == ZP && t == ABS) {
        mode = ABS;
        return true;
    }
    // No row of the 6502 table has mode 50, so such a request goes to the indirect JMP at $6C,
    // with the value as a 16-bit address.
    if (!r65c02 && req == 50 && t == IND) {
        mode = IND;
        return true;
    }
    return false;
}

// Stores the instruction at asm_mode_addr and returns its length, or prints a message and returns
// -1 with memory and address unchanged.
static int assemble_with(const op_row *table, int (*size)(int, uint8_t, uint8_t), bool r65c02,
                         const char *mnemonic, int64_t req_mode, unsigned int value)
{
    // req_mode is packed: the low 16 bits are the mode, and bits 32 to 39 are the zero page
    // address that goes with mode 52, where value is already taken by the branch target.
    unsigned int zp = static_cast<unsigned int>((req_mode >> 32) & 0xff);
    uint16_t at = addr_location(asm_mode_addr);
    int mem = static_cast<int>(addr_memspace(asm_mode_addr));
    int req = static_cast<int>(req_mode & 0xffff);
    // Exact modes first, so that "ASL A" is the accumulator form; then the
    // widening rules (zero page as absolute, branch targets, A as $0A).
    for (int pass = 0; pass < 2; ++pass) {
        for (int op = 0; op < 256; ++op) {
            if (strcasecmp(table[op].mn, mnemonic) != 0) {
                continue;
            }
            int mode = 0;
            // Each row starts from the original value, since accepts() may rewrite it.
            unsigned int v = value;
            bool branch_error = false;
            if (!accepts(table[op], req, mode, v, at, pass == 1, branch_error, r65c02, zp)) {
                // Stop here, or the search would run on and end with the less helpful "Instruction
                // not valid".
                if (branch_error) {
                    monitor_out("Branch offset too large.\n");
                    return -1;
                }
                continue;
            }
            int len = size(mode, 0, 0);
            mon_set_mem_val(mem, at, static_cast<uint8_t>(op));
            if (len >= 2) {
                // The casts wrap the address, so an operand after an opcode at $FFFF goes to
                // $0000.
                mon_set_mem_val(mem, static_cast<uint16_t>(at + 1), static_cast<uint8_t>(v & 0xff));
            }
            if (len == 3) {
                mon_set_mem_val(mem, static_cast<uint16_t>(at + 2), static_cast<uint8_t>((v >> 8) & 0xff));
            }
            // Move past the instruction so that the next one follows it, and let the current
            // address of this memory space keep up.
            mon_inc_addr(&asm_mode_addr, static_cast<unsigned int>(len));
            dot_addr[mem] = asm_mode_addr;
            return len;
        }
    }
    monitor_out("Instruction not valid.\n");
    return -1;
}

static int assemble_6502(const char *mnemonic, int64_t req_mode, unsigned int value)
{
    return assemble_with(ops, addr_mode_size_6502, false, mnemonic, req_mode, value);
}

static int assemble_r65c02(const char *mnemonic, int64_t req_mode, unsigned int value)
{
    return assemble_with(r65c02_ops(), addr_mode_size_r65c02, true, mnemonic, req_mode, value);
}

/* ------------------------------------------------------------ registers */

// The R65C02 register set has the 6502's layout.
template <bool C02> mos6510_regs_t *regs_of(int mem)
{
    // Returns null for a drive that is missing, so callers must test the result before using it.
    if (mon_drive_missing(mem)) {
        return nullptr;
    }
    return C02 ? static_cast<mos6510_regs_t *>(mon_interfaces[mem]->cpu_r65c02_regs) : mon_interfaces[mem]->cpu_regs;
}

template <bool C02> unsigned int get_register_6502(int mem, int id)
{
    mos6510_regs_t *r = regs_of<C02>(mem);
    if (r == nullptr) {
        return 0;
    }
    switch (id) {
    case e_A: return r->a;
    case e_X: return r->x;
    case e_Y: return r->y;
    case e_PC: return r->pc & 0xffff;
    case e_SP: return r->sp;
    // N and Z are kept apart from p: N is bit 7 of n_byte, and Z is set when z_byte is zero. With
    // p = $01, n_byte = $80 and z_byte = 0 the result is $83.
    case e_FLAGS: return (r->p | (r->n_byte & 0x80) | (r->z_byte ? 0 : 2)) & 0xff;
    case e_Rasterline:
    case e_Cycle: {
        unsigned int line = 0, cycle = 0;
        int half = -1;
        // The beam position is taken from the computer's interface even when mem is a drive.
        // Without a get_line_cycle function both values read as 0.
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

template <bool C02> void set_register_6502(int mem, int id, unsigned int v)
{
    mos6510_regs_t *r = regs_of<C02>(mem);
    if (r == nullptr) {
        return;
    }
    switch (id) {
    case e_A: r->a = static_cast<uint8_t>(v); break;
    case e_X: r->x = static_cast<uint8_t>(v); break;
    case e_Y: r->y = static_cast<uint8_t>(v); break;
    case e_PC:
        r->pc = v & 0xffff;
        // Outside the computer's memory space a new PC is reported through this hook, if the
        // interface has one.
        if (mem != MEMSPACE_COMPUTER && mon_interfaces[mem]->after_register_set) {
            mon_interfaces[mem]->after_register_set(mon_interfaces[mem]->context);
        }
        break;
    case e_SP: r->sp = static_cast<uint8_t>(v); break;
    case e_FLAGS:
        // The mask $7D drops N and Z from p, because the getter ORs them in and a stale bit there
        // could never be cleared. For v = $83, p becomes $01, n_byte $83 and z_byte 0.
        r->p = static_cast<uint8_t>(v & 0x7d);
        r->n_byte = static_cast<uint8_t>(v);
        r->z_byte = (v & 2) ? 0 : 1;
        break;
    default:
        log_error(LOG_DEFAULT, "Unknown register!");
    }
}

// Reads a byte through the bank named "cpu", or bank 0 if that name can't be resolved. The
// selected bank and sidefx are changed only for this read and put back afterwards, so the user's
// settings survive.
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

template <bool C02> void print_registers_6502(int mem)
{
    // The range test must come before mem is used as an index into mon_interfaces.
    if (mem < 1 || mem > 5) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return;
    }
    mos6510_regs_t *r = regs_of<C02>(mem);
    if (r == nullptr) {
        return;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    monitor_out(C02 ? "  ADDR A  X  Y  SP NV-BDIZC " : "  ADDR A  X  Y  SP 00 01 NV-BDIZC ");
    monitor_out(mi->get_line_cycle ? "LIN CYC  STOPWATCH\n" : " STOPWATCH\n");
    unsigned int p = get_register_6502<C02>(mem, e_FLAGS);
    if (C02) {
        // Bit 5 has no stored state and is printed as a constant 1.
        monitor_out(".;%04x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xffff, r->a, r->x, r->y, r->sp,
                    (p >> 7) & 1, (p >> 6) & 1, '1', (p >> 4) & 1, (p >> 3) & 1, (p >> 2) & 1, (p >> 1) & 1,
                    p & 1);
    } else {
        monitor_out(".;%04x %02x %02x %02x %02x %02x %02x %d%d%c%d%d%d%d%d", r->pc & 0xffff, r->a, r->x, r->y,
                    r->sp, cpu_bank_byte(mem, 0), cpu_bank_byte(mem, 1), (p >> 7) & 1, (p >> 6) & 1, '1',
                    (p >> 4) & 1, (p >> 3) & 1, (p >> 2) & 1, (p >> 1) & 1, p & 1);
    }
    if (mi->get_line_cycle) {
        unsigned int line = 0, cycle = 0;
        int half = -1;
        mi->get_line_cycle(&line, &cycle, &half);
        // half keeps its starting value of -1 unless the callback sets it, and only then is a
        // third number printed.
        if (half != -1) {
            monitor_out(" %03u %03u %i", line, cycle, half);
        } else {
            monitor_out(" %03u %03u", line, cycle);
        }
    }
    mon_stopwatch_show(" ", "\n");
}

template <bool C02> const char *register_line_6502(int mem)
{
    // The buffer is shared by all calls for the same processor, so the text is valid only until
    // the next one. A bad memory space or a missing drive gives an empty string.
    static char line[64];
    line[0] = '\0';
    if (mem < 1 || mem > 5) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return line;
    }
    mos6510_regs_t *r = regs_of<C02>(mem);
    if (r == nullptr) {
        return line;
    }
    unsigned int p = get_register_6502<C02>(mem, e_FLAGS);
    snprintf(line, sizeof line, "A:%02X X:%02X Y:%02X SP:%02x %c%c-%c%c%c%c%c", r->a, r->x, r->y, r->sp,
             (p & 0x80) ? 'N' : '.', (p & 0x40) ? 'V' : '.', (p & 0x10) ? 'B' : '.', (p & 0x08) ? 'D' : '.',
             (p & 0x04) ? 'I' : '.', (p & 0x02) ? 'Z' : '.', (p & 0x01) ? 'C' : '.');
    return line;
}

template <bool C02> monitor_register_info_t *register_list_6502(int mem)
{
    // Flag 2 marks a value read from memory at the given address instead of from a register; flag
    // 1 marks the flags shown bit by bit. The entry with a null name ends the list.
    static const monitor_register_info_t base[] = {
        {"PC", e_PC, 16, 0, 0, 0}, {"A", e_A, 8, 0, 0, 0}, {"X", e_X, 8, 0, 0, 0}, {"Y", e_Y, 8, 0, 0, 0},
        {"SP", e_SP, 8, 0, 0, 0}, {"00", 55, 8, 2, 0, 0}, {"01", 56, 8, 2, 1, 0}, {"FL", e_FLAGS, 8, 0, 0, 0},
        {"NV-BDIZC", e_FLAGS, 8, 1, 0, 0}, {"LIN", e_Rasterline, 16, 0, 0, 0}, {"CYC", e_Cycle, 16, 0, 0, 0},
        {nullptr, -1, 0, 0, 0, 0}};
    const int n = sizeof base / sizeof base[0];
    // A new block is allocated on each call and no pointer to it is kept here. It has room for
    // every entry, so skipped ones leave zeroed space after the terminator.
    auto *list = static_cast<monitor_register_info_t *>(lib_calloc(n, sizeof(monitor_register_info_t)));
    int j = 0;
    for (int i = 0; i < n; ++i) {
        // Locations 0 and 1 are listed only for a 6502 in the computer's own memory space.
        if ((base[i].flags & 2) && (C02 || mem != MEMSPACE_COMPUTER)) {
            continue;
        }
        list[j] = base[i];
        if (base[i].name) {
            list[j].val = (base[i].flags & 2) ? cpu_bank_byte(mem, base[i].address)
                                              : get_register_6502<C02>(mem, base[i].id);
            if (base[i].flags & 1) {
                // Bit 5 is forced on here to agree with the constant 1 in the printed register
                // line.
                list[j].val |= 0x20;
            }
        }
        ++j;
    }
    return list;
}

// Every function set here must come from the 6502 side: the lengths, the table and the <false>
// templates belong together.
void monitor_cpu_6502_init(monitor_cpu_type_t *t)
{
    t->cpu_type = CPU_6502;
    t->addr_mode_size = addr_mode_size_6502;
    t->opcode_info = opcode_info_6502;
    t->assemble = assemble_6502;
    t->register_get = get_register_6502<false>;
    t->register_set = set_register_6502<false>;
    t->register_print = print_registers_6502<false>;
    t->register_line = register_line_6502<false>;
    t->register_list = register_list_6502<false>;
    t->next = nullptr;
}

// Uses the same register templates with C02 true, which makes them read cpu_r65c02_regs and leave
// out locations 0 and 1.
void monitor_cpu_r65c02_init(monitor_cpu_type_t *t)
{
    t->cpu_type = CPU_R65C02;
    t->addr_mode_size = addr_mode_size_r65c02;
    t->opcode_info = opcode_info_r65c02;
    t->assemble = assemble_r65c02;
    t->register_get = get_register_6502<true>;
    t->register_set = set_register_6502<true>;
    t->register_print = print_registers_6502<true>;
    t->register_line = register_line_6502<true>;
    t->register_list = register_list_6502<true>;
    t->next = nullptr;
}
