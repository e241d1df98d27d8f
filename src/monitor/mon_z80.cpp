// The monitor's Z80 back-end: the seven opcode tables of the Zilog
// instruction set (unprefixed, $CB, $DD, $DDCB, $ED, $FD, $FDCB), the
// one-instruction assembler and the register views of the CP/M cartridge's Z80.
#include <cstdio>
#include <string>
#include <strings.h>

#include "cart/cpm/cpmcart.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/mon_internal.h"

namespace {

// Addressing modes of the Z80 rows.
enum {
    // Modes describe the operand that a row's text leaves open. The numbers index mode_size, so a
    // new or moved mode needs its entry there. accept also compares against the plain numbers 3
    // and 6, which are M_PORT and M_ABS.
    M_IMP = 0, M_A = 1, M_IMM = 2, M_PORT = 3, M_ABS = 6, M_IND = 9, M_REL = 12,
    M_IND_A = 13, M_IND_HL = 14, M_IND_IX = 15, M_IND_IY = 16, M_IND_BC = 17, M_IND_DE = 18, M_IND_SP = 19,
    M_IMM16 = 22,
    M_B = 23, M_C, M_D, M_E, M_H, M_IXH, M_IYH, M_L, M_IXL, M_IYL,
    M_AF = 33, M_BC, M_DE, M_HL, M_IX, M_IY, M_SP,
    M_MBC = 40, M_MDE, M_MHL, M_MIX, M_MIY, M_MSP,
    M_MIX_N = 46, M_MIX_R = 47, M_IXBIT = 48, M_IYBIT = 49,
};

// Flag bit added to a row's mode for undocumented instructions. It lies above the mode numbers, so
// masking it off gives the mode back; accept does that before comparing, which lets undocumented
// rows be assembled too.
const int UNDOC = 0x1000;

// Instruction length per mode, counting the opcode and its operand bytes but not a prefix. M_ABS
// is 3 for the opcode plus two address bytes, and M_MIX_N is 3 for opcode, displacement and
// immediate.
const int mode_size[50] = {
    1, 1, 2, 2, 0, 0, 3, 0, 0, 3,      // 0-9
    0, 0, 2, 3, 3, 3, 3, 3, 3, 3,      // 10-19
    2, 3, 3, 1, 1, 1, 1, 1, 1, 1,      // 20-29
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,      // 30-39
    1, 1, 1, 2, 2, 1, 3, 2, 2, 2,      // 40-49
};

// The text holds the mnemonic with any fixed first operand, and the mode says what follows it. LD
// B,C is the text "LD B," with mode M_C, so the assembler must be handed its mnemonic split the
// same way.
struct row {
    const char *mn;
    int mode;
};

struct tables {
    row base[256], cb[256], dd[256], ddcb[256], ed[256], fd[256], fdcb[256];
};

// The eight registers of an instruction's three-bit field, as modes.
const int reg_mode[8] = {M_B, M_C, M_D, M_E, M_H, M_L, M_MHL, M_A};
const char *const cc[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char *const alu[8] = {"ADD A,", "ADC A,", "SUB", "SBC A,", "AND", "XOR", "OR", "CP"};
const char *const rot[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
const char *const ld_dest[8] = {"LD B,", "LD C,", "LD D,", "LD E,", "LD H,", "LD L,", "LD (HL),", "LD A,"};

// Interned texts built from pieces ("JR NZ,", "BIT 3,", "RST 38").
const char *intern(const std::string &s)
{
    // Rows keep bare pointers, so the strings must neither move nor change once handed out. A
    // fixed static array gives that; a growing vector could relocate short strings and leave the
    // tables pointing at freed memory.
    static std::string store[600];
    static int used = 0;
    for (int i = 0; i < used; ++i) {
        if (store[i] == s) {
            return store[i].c_str();
        }
    }
    store[used] = s;
    return store[used++].c_str();
}

// Computes each row from the opcode's bit fields: x is the top two bits, y and z the next two
// groups of three, and p and q split y into a pair number and a low bit. Opcode $C2 has x 3, y 0
// and z 2, which gives "JP NZ," with M_ABS.
void build_base(row *t)
{
    static const int rp_mode[4] = {M_BC, M_DE, M_HL, M_SP};
    static const int rp2_mode[4] = {M_BC, M_DE, M_HL, M_AF};
    static const char *const rp_ld[4] = {"LD BC,", "LD DE,", "LD HL,", "LD SP,"};
    static const char *const misc7[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
    static const char *const rst[8] = {"RST 00", "RST 08", "RST 10", "RST 18", "RST 20", "RST 28", "RST 30", "RST 38"};
    for (int op = 0; op < 256; ++op) {
        int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        row r{"NOP", M_IMP};
        if (x == 0) {
            switch (z) {
            case 0: {
                static const row z0[4] = {{"NOP", M_IMP}, {"EX AF,AF'", M_IMP}, {"DJNZ", M_REL}, {"JR", M_REL}};
                r = y < 4 ? z0[y] : row{intern(std::string("JR ") + cc[y - 4] + ","), M_REL};
                break;
            }
            case 1: r = q ? row{"ADD HL,", rp_mode[p]} : row{rp_ld[p], M_IMM16}; break;
            case 2: {
                static const row z2[8] = {{"LD (BC),", M_A}, {"LD A,", M_MBC}, {"LD (DE),", M_A}, {"LD A,", M_MDE},
                                          {"LD", M_IND_HL}, {"LD HL,", M_IND}, {"LD", M_IND_A}, {"LD A,", M_IND}};
                r = z2[y];
                break;
            }
            case 3: r = {q ? "DEC" : "INC", rp_mode[p]}; break;
            case 4: r = {"INC", reg_mode[y]}; break;
            case 5: r = {"DEC", reg_mode[y]}; break;
            case 6: r = {ld_dest[y], M_IMM}; break;
            default: r = {misc7[y], M_IMP}; break;
            }
        } else if (x == 1) {
            // By its fields $76 would be LD (HL),(HL), an instruction the Z80 does not have; its
            // place in the block is HALT.
            r = op == 0x76 ? row{"HALT", M_IMP} : row{ld_dest[y], reg_mode[z]};
        } else if (x == 2) {
            r = {alu[y], reg_mode[z]};
        } else {
            switch (z) {
            case 0: r = {intern(std::string("RET ") + cc[y]), M_IMP}; break;
            case 1: {
                static const row z1[4] = {{"RET", M_IMP}, {"EXX", M_IMP}, {"JP", M_MHL}, {"LD SP,", M_HL}};
                r = q ? z1[p] : row{"POP", rp2_mode[p]};
                break;
            }
            case 2: r = {intern(std::string("JP ") + cc[y] + ","), M_ABS}; break;
            case 3: {
                // PFX_CB here and the PFX_ rows in z5 hold the places of prefix bytes.
                // opcode_info_z80 switches to another table for those bytes and so does not return
                // these rows of the unprefixed table.
                static const row z3[8] = {{"JP", M_ABS},        {"PFX_CB", M_IMP},  {"OUTA", M_PORT},
                                          {"INA", M_PORT},      {"EX (SP),HL", M_IMP}, {"EX DE,HL", M_IMP},
                                          {"DI", M_IMP},        {"EI", M_IMP}};
                r = z3[y];
                break;
            }
            case 4: r = {intern(std::string("CALL ") + cc[y] + ","), M_ABS}; break;
            case 5: {
                static const row z5[4] = {{"CALL", M_ABS}, {"PFX_DD", M_IMP}, {"PFX_ED", M_IMP}, {"PFX_FD", M_IMP}};
                r = q ? z5[p] : row{"PUSH", rp2_mode[p]};
                break;
            }
            case 6: r = {alu[y], M_IMM}; break;
            default: r = {rst[y], M_IMP}; break;
            }
        }
        t[op] = r;
    }
}

void build_cb(row *t)
{
    for (int op = 0; op < 256; ++op) {
        int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
        static const char *const bitop[4] = {"", "BIT ", "RES ", "SET "};
        if (x == 0) {
            t[op] = {rot[y], reg_mode[z] | (y == 6 ? UNDOC : 0)};
        } else {
            // Here y is a bit number: $5A has x 1, y 3 and z 2 and becomes "BIT 3," with M_D.
            t[op] = {intern(std::string(bitop[x]) + static_cast<char>('0' + y) + ","), reg_mode[z]};
        }
    }
}

// The $DD or $FD table: the unprefixed map with HL replaced by the index
// register; rows that merely repeat an unprefixed instruction are undocumented.
void build_index(row *t, const row *base, bool iy)
{
    const char *ix = iy ? "IY" : "IX";
    const int m_ix = iy ? M_IY : M_IX, m_mix = iy ? M_MIY : M_MIX;
    const int m_hi = iy ? M_IYH : M_IXH, m_lo = iy ? M_IYL : M_IXL;
    // Swaps H and L for the halves of the index register. It is used just for rows without a
    // displacement; where (IX+d) occurs, H and L keep their plain meaning, as in LD H,(IX+d).
    auto sub = [&](int m) { return m == M_H ? m_hi : m == M_L ? m_lo : m; };
    const std::string hi = std::string(ix) + "H", lo = std::string(ix) + "L";
    const char *dest_hi = intern("LD " + hi + ","), *dest_lo = intern("LD " + lo + ",");
    // Each row starts as a flagged copy of the unprefixed one, and the code below replaces those
    // that the prefix really changes. The base table must therefore be complete before this runs.
    for (int op = 0; op < 256; ++op) {
        t[op] = {base[op].mn, base[op].mode | UNDOC};
    }
    t[0x09] = {intern(std::string("ADD ") + ix + ","), M_BC};
    t[0x19] = {t[0x09].mn, M_DE};
    t[0x29] = {t[0x09].mn, m_ix};
    t[0x39] = {t[0x09].mn, M_SP};
    t[0x21] = {intern(std::string("LD ") + ix + ","), M_IMM16};
    t[0x22] = {"LD", iy ? M_IND_IY : M_IND_IX};
    t[0x2a] = {t[0x21].mn, M_IND};
    t[0x23] = {"INC", m_ix};
    t[0x2b] = {"DEC", m_ix};
    t[0x24] = {"INC", m_hi | UNDOC};
    t[0x25] = {"DEC", m_hi | UNDOC};
    t[0x26] = {dest_hi, M_IMM | UNDOC};
    t[0x2c] = {"INC", m_lo | UNDOC};
    t[0x2d] = {"DEC", m_lo | UNDOC};
    t[0x2e] = {dest_lo, M_IMM | UNDOC};
    t[0x34] = {"INC", m_mix};
    t[0x35] = {"DEC", m_mix};
    t[0x36] = {intern(std::string("LD (") + ix), M_MIX_N};
    const char *st = intern(std::string("LD (") + ix + "+");
    for (int op = 0x40; op < 0xc0; ++op) {
        int y = (op >> 3) & 7, z = op & 7;
        if (op == 0x76) {
            continue;
        }
        int src = reg_mode[z];
        if (op < 0x80) {
            if (y == 6) {
                // The seven stores share one text and mode, so only the low three opcode bits tell
                // the source register apart; accept compares them with the register given in the
                // value.
                t[op] = {st, M_MIX_R};
            } else if (z == 6) {
                t[op] = {ld_dest[y], m_mix};
            } else if (y == 4 || y == 5 || z == 4 || z == 5) {
                // Either operand may be a half register: in the IX table $65 has y 4 and z 5, so
                // it becomes "LD IXH," with M_IXL. Rows touching neither H nor L are left as the
                // flagged copies made above.
                t[op] = {y == 4 ? dest_hi : y == 5 ? dest_lo : ld_dest[y], sub(src) | UNDOC};
            }
        } else if (z == 6) {
            t[op] = {alu[y], m_mix};
        } else if (z == 4 || z == 5) {
            t[op] = {alu[y], sub(src) | UNDOC};
        }
    }
    t[0xcb] = {iy ? "PFX_FDCB" : "PFX_DDCB", M_IMP};
    t[0xe1] = {"POP", m_ix};
    t[0xe5] = {"PUSH", m_ix};
    t[0xe3] = {intern(std::string("EX (SP),") + ix), M_IMP};
    t[0xe9] = {intern(std::string("JP (") + ix + ")"), M_IMP};
    t[0xf9] = {"LD SP,", m_ix};
}

// The $DDCB or $FDCB table, indexed by the byte after the displacement; the
// forms that also copy the result into a register are undocumented.
void build_index_cb(row *t, const row *cb, bool iy)
{
    for (int op = 0; op < 256; ++op) {
        int m = iy ? M_IYBIT : M_IXBIT;
        // The operation comes from the $CB row, but the register field no longer names the
        // operand, which is the indexed byte. Eight neighbouring opcodes thus share one text, and
        // the one with low bits 6 is the documented form.
        t[op] = {cb[op].mn, (op & 7) == 6 ? m : (m | UNDOC)};
    }
}

void build_ed(row *t)
{
    for (int op = 0; op < 256; ++op) {
        t[op] = {"NOP", M_IMP | UNDOC};
    }
    static const char *const r8[8] = {"B", "C", "D", "E", "H", "L", "", "A"};
    static const int rp_mode[4] = {M_BC, M_DE, M_HL, M_SP};
    static const int st_mode[4] = {M_IND_BC, M_IND_DE, M_IND_HL, M_IND_SP};
    static const char *const rp_ld[4] = {"LD BC,", "LD DE,", "LD HL,", "LD SP,"};
    static const char *const im[8] = {"IM 0", "IM 0", "IM 1", "IM 2", "IM 0", "IM 0", "IM 1", "IM 2"};
    static const char *const z7[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "NOP", "NOP"};
    for (int op = 0x40; op < 0x80; ++op) {
        int y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        int odd = (y == 6) ? UNDOC : 0;
        switch (z) {
        case 0: t[op] = {y == 6 ? "IN (C)" : intern(std::string("IN ") + r8[y] + ",(C)"), M_IMP | odd}; break;
        case 1: t[op] = {y == 6 ? "OUT (C),0" : intern(std::string("OUT (C),") + r8[y]), M_IMP | odd}; break;
        case 2: t[op] = {q ? "ADC HL," : "SBC HL,", rp_mode[p]}; break;
        case 3:
            // q chooses between load and store. $4B has y 1, thus p 0 and q 1, giving "LD BC,"
            // with M_IND. For p 2 these repeat the HL loads and stores that exist without a
            // prefix, hence the flag.
            t[op] = q ? row{rp_ld[p], M_IND | (p == 2 ? UNDOC : 0)} : row{"LD", st_mode[p] | (p == 2 ? UNDOC : 0)};
            break;
        case 4: t[op] = {"NEG", M_IMP | (y ? UNDOC : 0)}; break;
        case 5: t[op] = {y == 1 ? "RETI" : "RETN", M_IMP | (y > 1 ? UNDOC : 0)}; break;
        case 6: t[op] = {im[y], M_IMP | ((y == 1 || y > 3) ? UNDOC : 0)}; break;
        default: t[op] = {z7[y], M_IMP | (y > 5 ? UNDOC : 0)}; break;
        }
    }
    static const char *const block[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                            {"LDD", "CPD", "IND", "OUTD"},
                                            {"LDIR", "CPIR", "INIR", "OTIR"},
                                            {"LDDR", "CPDR", "INDR", "OTDR"}};
    for (int y = 4; y < 8; ++y) {
        for (int z = 0; z < 4; ++z) {
            // The block instructions sit in $A0 to $BB: y picks the increment, decrement or
            // repeating row and z the operation. With y 7 and z 0 the index is $B8, LDDR.
            t[0x80 | (y << 3) | z] = {block[y - 4][z], M_IMP};
        }
    }
}

const tables &z80_tables()
{
    static tables t;
    static bool built = false;
    if (!built) {
        // Built once, on first use. The order matters: both index tables copy from base and both
        // indexed bit tables take their texts from cb, so those two have to be filled beforehand.
        built = true;
        build_base(t.base);
        build_cb(t.cb);
        build_index(t.dd, t.base, false);
        build_index(t.fd, t.base, true);
        build_index_cb(t.ddcb, t.cb, false);
        build_index_cb(t.fdcb, t.cb, true);
        build_ed(t.ed);
    }
    return t;
}

int addr_mode_size_z80(int mode, uint8_t b0, uint8_t b1)
{
    // After $DD $CB or $FD $CB come a displacement and the operation byte, so the length is 4
    // whatever the mode says.
    if ((b0 == 0xdd || b0 == 0xfd) && b1 == 0xcb) {
        return 4;
    }
    int len = (mode >= 0 && mode < 50) ? mode_size[mode] : 0;
    // A prefix adds one byte to the table's figure: LD IX,nn has M_IMM16, 3, and comes to 4. A
    // mode outside 0 to 49, such as one still carrying UNDOC, counts as 0 before this.
    if (b0 == 0xcb || b0 == 0xdd || b0 == 0xed || b0 == 0xfd) {
        ++len;
    }
    return len;
}

monitor_opcode_info_t opcode_info_z80(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    (void)b2;
    const tables &t = z80_tables();
    const row *r;
    switch (b0) {
    case 0xcb: r = &t.cb[b1]; break;
    // With $DDCB the third byte is the displacement, so the fourth selects the row. The caller
    // must supply four bytes even when the instruction is shorter; the mode is returned with its
    // UNDOC flag.
    case 0xdd: r = b1 == 0xcb ? &t.ddcb[b3] : &t.dd[b1]; break;
    case 0xed: r = &t.ed[b1]; break;
    case 0xfd: r = b1 == 0xcb ? &t.fdcb[b3] : &t.fd[b1]; break;
    default: r = &t.base[b0]; break;
    }
    return monitor_opcode_info_t{r->mn, r->mode};
}

/* ------------------------------------------------------------ assembler */

struct found {
    int prefix;  // -1 unprefixed, else the prefix byte; $DDCB/$FDCB as 0xddcb/0xfdcb
    int op;
    int mode;
    unsigned int value;
    bool branch_error;
};

// Decides whether a row fits the requested mode, and leaves the mode and value to encode in f.
// Some requests also fit a row of another mode, as the cases below show. f is written even on
// refusal, so its mode and value count only after true.
bool accept(const row &r, int op, int req, unsigned int value, unsigned int at, found &f)
{
    int t = r.mode & ~UNDOC;
    f.mode = t;
    f.value = value;
    if (t == req) {
        // The register of an (IX+d),r store travels above the displacement.
        if (t == M_MIX_R) {
            // Bits 8 to 10 of the value hold the register number and the low byte the
            // displacement. A value of $0205 means register 2, D, at +5, which among the IX stores
            // fits opcode $72.
            if (((value >> 8) & 7) != static_cast<unsigned int>(op & 7)) {
                return false;
            }
            f.value = value & 0xff;
        }
        return true;
    }
    // With no operand given, a row working on A is taken: a bare SUB becomes $97, SUB A.
    if (req == M_IMP && t == M_A) {
        return true;
    }
    if (req == M_A && (t == M_PORT || t == M_ABS)) {
        // A lone A arrives as the register, but these rows need a number, so it is read as the hex
        // digit: JP A goes to $000A.
        f.value = 0x0a;
        return true;
    }
    if ((req == 3 || req == 6) && t == M_REL) {
        // The offset counts from the end of the two-byte branch and wraps within 64K. At $1000 a
        // jump to $0FFE gives $FFFC, which is -4 and is stored as $FC.
        int offset = static_cast<int>(static_cast<uint16_t>(value - (at + 2u)));
        if (offset >= 0x8000) {
            offset -= 0x10000;
        }
        if (offset < -128 || offset > 127) {
            f.branch_error = true;
            return false;
        }
        f.mode = M_REL;
        f.value = static_cast<unsigned int>(offset) & 0xff;
        return true;
    }
    return false;
}

// Searches the tables in order: unprefixed, $CB, $DD, $ED, $FD, then the
// documented indexed bit, rotate and shift rows ((IX+d) or (IY+d) given).
bool find_row(const char *mnemonic, int req, unsigned int value, unsigned int at, found &f)
{
    const tables &t = z80_tables();
    const struct {
        const row *table;
        int prefix;
    } order[] = {{t.base, -1}, {t.cb, 0xcb}, {t.dd, 0xdd}, {t.ed, 0xed}, {t.fd, 0xfd}};
    f = found{-1, 0, 0, 0, false};
    for (const auto &o : order) {
        for (int op = 0; op < 256; ++op) {
            const row &r = o.table[op];
            if (r.mn == nullptr || strcasecmp(r.mn, mnemonic) != 0) {
                continue;
            }
            if (o.prefix == 0xdd && op == 0xcb) {
                continue;
            }
            // The first fit wins, so table order settles duplicates: LD HL,(nn) is found as $2A
            // before the longer $ED $6B.
            if (accept(r, op, req, value, at, f)) {
                f.prefix = o.prefix;
                f.op = op;
                return true;
            }
            // A branch that is merely out of reach ends the search, so that the caller can report
            // the distance instead of an unknown instruction.
            if (f.branch_error) {
                return false;
            }
        }
    }
    if (req == M_MIX || req == M_MIY) {
        const row *bit = req == M_MIX ? t.ddcb : t.fdcb;
        for (int op = 6; op < 256; op += 8) {
            if (strcasecmp(bit[op].mn, mnemonic) == 0) {
                f = found{req == M_MIX ? 0xddcb : 0xfdcb, op, req == M_MIX ? M_IXBIT : M_IYBIT, value & 0xff,
                          false};
                return true;
            }
        }
    }
    return false;
}

// Writes one instruction at asm_mode_addr and returns its length, or -1 with a message and nothing
// written if no row fits. On success both asm_mode_addr and the memspace's dot address move past
// the instruction, so the next line continues there.
int assemble_z80(const char *mnemonic, int64_t req_mode, unsigned int value)
{
    uint16_t at = addr_location(asm_mode_addr);
    int mem = static_cast<int>(addr_memspace(asm_mode_addr));
    found f;
    if (!find_row(mnemonic, static_cast<int>(req_mode & 0xffff), value, at, f)) {
        monitor_out(f.branch_error ? "Branch offset too large.\n" : "Instruction not valid.\n");
        return -1;
    }
    auto put = [&](unsigned int i, unsigned int b) {
        mon_set_mem_val(mem, static_cast<uint16_t>(at + i), static_cast<uint8_t>(b & 0xff));
    };
    int len;
    if (f.prefix == 0xddcb || f.prefix == 0xfdcb) {
        len = 4;
        put(0, static_cast<unsigned int>(f.prefix) >> 8);
        put(1, 0xcb);
        put(2, f.value);
        put(3, static_cast<unsigned int>(f.op));
    } else if (f.prefix < 0) {
        len = addr_mode_size_z80(f.mode, 0, 0);
        put(0, static_cast<unsigned int>(f.op));
        if (len >= 2) {
            put(1, f.value);
        }
        if (len == 3) {
            // Words go low byte first: JP $1234 is stored as C3 34 12.
            put(2, f.value >> 8);
        }
    } else {
        len = addr_mode_size_z80(f.mode, static_cast<uint8_t>(f.prefix), 0);
        put(0, static_cast<unsigned int>(f.prefix));
        put(1, static_cast<unsigned int>(f.op));
        if (len >= 3) {
            put(2, f.value);
        }
        if (len == 4) {
            // For M_MIX_N the high byte of the value is the immediate and the low byte the
            // displacement, which gives the order the CPU expects.
            put(3, f.value >> 8);
        }
    }
    mon_inc_addr(&asm_mode_addr, static_cast<unsigned int>(len));
    dot_addr[mem] = asm_mode_addr;
    return len;
}

/* ------------------------------------------------------------ registers */

// Register ids of the Z80 set.
enum {
    // These share one number space with e_A, e_FLAGS, e_PC and e_SP, as pair_of switches on both
    // sets; a new id must differ from them too.
    R_AF = 6, R_BC, R_DE, R_HL, R_IX, R_IY, R_I, R_R, R_AF2, R_BC2, R_DE2, R_HL2,
    R_B = 33, R_C = 34, R_D = 38, R_E = 41, R_H = 47, R_L = 48, R_IXL = 49, R_IXH, R_IYL, R_IYH,
};

z80_regs_t *z80_of(int mem)
{
    // Null means there is nothing to read or write, either because the memspace has no interface
    // or because that interface carries no Z80 registers. Callers must test for it.
    if (mon_drive_missing(mem) || mon_interfaces[mem] == nullptr) {
        return nullptr;
    }
    return mon_interfaces[mem]->z80_cpu_regs;
}

// The pair a register id lives in, and whether it is the pair's high byte
// (1), low byte (0) or the whole pair (-1).
uint16_t *pair_of(z80_regs_t *r, int id, int &half)
{
    half = -1;
    switch (id) {
    case e_A: half = 1; return &r->reg_af;
    case e_FLAGS: half = 0; return &r->reg_af;
    case e_PC: return &r->reg_pc;
    case e_SP: return &r->reg_sp;
    case R_AF: return &r->reg_af;
    case R_BC: return &r->reg_bc;
    case R_DE: return &r->reg_de;
    case R_HL: return &r->reg_hl;
    case R_IX: return &r->reg_ix;
    case R_IY: return &r->reg_iy;
    case R_AF2: return &r->reg_af2;
    case R_BC2: return &r->reg_bc2;
    case R_DE2: return &r->reg_de2;
    case R_HL2: return &r->reg_hl2;
    case R_B: half = 1; return &r->reg_bc;
    case R_C: half = 0; return &r->reg_bc;
    case R_D: half = 1; return &r->reg_de;
    case R_E: half = 0; return &r->reg_de;
    case R_H: half = 1; return &r->reg_hl;
    case R_L: half = 0; return &r->reg_hl;
    case R_IXH: half = 1; return &r->reg_ix;
    case R_IXL: half = 0; return &r->reg_ix;
    case R_IYH: half = 1; return &r->reg_iy;
    case R_IYL: half = 0; return &r->reg_iy;
    default: return nullptr;
    }
}

unsigned int get_register_z80(int mem, int id)
{
    z80_regs_t *r = z80_of(mem);
    if (r == nullptr) {
        return 0;
    }
    if (id == R_I || id == R_R) {
        return id == R_I ? r->reg_i : r->reg_r;
    }
    if (id == e_Rasterline || id == e_Cycle) {
        // The beam position belongs to the computer, so it is read there whichever memspace was
        // asked for; without a get_line_cycle hook both numbers are 0.
        unsigned int line = 0, cycle = 0;
        int half = -1;
        monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
        if (mi && mi->get_line_cycle) {
            mi->get_line_cycle(&line, &cycle, &half);
        }
        return id == e_Rasterline ? line : cycle;
    }
    int half;
    uint16_t *p = pair_of(r, id, half);
    if (p == nullptr) {
        log_error(LOG_DEFAULT, "Unknown register!");
        return 0;
    }
    // With BC at $1234, B has half 1 and gives $12, C has half 0 and gives $34, and BC itself
    // gives the whole word.
    return half < 0 ? *p : half ? (*p >> 8) : (*p & 0xff);
}

void set_register_z80(int mem, int id, unsigned int v)
{
    z80_regs_t *r = z80_of(mem);
    if (r == nullptr) {
        return;
    }
    if (id == R_I || id == R_R) {
        (id == R_I ? r->reg_i : r->reg_r) = static_cast<uint8_t>(v);
        return;
    }
    int half;
    uint16_t *p = pair_of(r, id, half);
    if (p == nullptr) {
        log_error(LOG_DEFAULT, "Unknown register!");
        return;
    }
    // Writing half a pair must leave the other half alone: setting B to $1FF with BC at $1234 cuts
    // the value to $FF and leaves $FF34.
    if (half < 0) {
        *p = static_cast<uint16_t>(v);
    } else if (half) {
        *p = static_cast<uint16_t>((*p & 0x00ff) | ((v & 0xff) << 8));
    } else {
        *p = static_cast<uint16_t>((*p & 0xff00) | (v & 0xff));
    }
}

void print_registers_z80(int mem)
{
    if (mem < 1 || mem > 5) {
        log_error(LOG_DEFAULT, "Unknown memory space!");
        return;
    }
    z80_regs_t *r = z80_of(mem);
    if (r == nullptr) {
        return;
    }
    monitor_out("  ADDR AF   BC   DE   HL   IX   IY   SP   I  R  AF'  BC'  DE'  HL'\n");
    monitor_out(".;%04x %04x %04x %04x %04x %04x %04x %04x %02x %02x %04x %04x %04x %04x\n", r->reg_pc, r->reg_af,
                r->reg_bc, r->reg_de, r->reg_hl, r->reg_ix, r->reg_iy, r->reg_sp, r->reg_i, r->reg_r, r->reg_af2,
                r->reg_bc2, r->reg_de2, r->reg_hl2);
}

// Returns a heap array that the caller releases with lib_free. It ends with an entry whose name is
// null, which loops use as the stop mark and which gets no register value.
monitor_register_info_t *register_list_z80(int mem)
{
    static const monitor_register_info_t base[] = {
        {"PC", e_PC, 16, 0, 0, 0},   {"A", e_A, 8, 0, 0, 0},       {"AF", R_AF, 16, 0, 0, 0},
        {"B", R_B, 8, 0, 0, 0},      {"C", R_C, 8, 0, 0, 0},       {"BC", R_BC, 16, 0, 0, 0},
        {"D", R_D, 8, 0, 0, 0},      {"E", R_E, 8, 0, 0, 0},       {"DE", R_DE, 16, 0, 0, 0},
        {"H", R_H, 8, 0, 0, 0},      {"L", R_L, 8, 0, 0, 0},       {"HL", R_HL, 16, 0, 0, 0},
        {"IXH", R_IXH, 8, 0, 0, 0},  {"IXL", R_IXL, 8, 0, 0, 0},   {"IX", R_IX, 16, 0, 0, 0},
        {"IYH", R_IYH, 8, 0, 0, 0},  {"IYL", R_IYL, 8, 0, 0, 0},   {"IY", R_IY, 16, 0, 0, 0},
        {"SP", e_SP, 16, 0, 0, 0},   {"I", R_I, 8, 0, 0, 0},       {"R", R_R, 8, 0, 0, 0},
        {"AF'", R_AF2, 16, 0, 0, 0}, {"BC'", R_BC2, 16, 0, 0, 0},  {"DE'", R_DE2, 16, 0, 0, 0},
        {"HL'", R_HL2, 16, 0, 0, 0}, {"FL", e_FLAGS, 8, 0, 0, 0},  {"SZIH-P-C", e_FLAGS, 8, 1, 0, 0},
        {"LIN", e_Rasterline, 16, 0, 0, 0}, {"CYC", e_Cycle, 16, 0, 0, 0}, {nullptr, -1, 0, 0, 0, 0}};
    const int n = sizeof base / sizeof base[0];
    auto *list = static_cast<monitor_register_info_t *>(lib_calloc(n, sizeof(monitor_register_info_t)));
    for (int i = 0; i < n; ++i) {
        list[i] = base[i];
        if (base[i].name) {
            list[i].val = get_register_z80(mem, base[i].id);
        }
    }
    return list;
}

}  // namespace

// A branch whose target is out of reach still counts as an existing form, so the mnemonic is
// accepted here and assemble_z80 can name the real problem.
bool mon_z80_has_form(const char *mnemonic, int64_t mode, unsigned int value)
{
    found f;
    return find_row(mnemonic, static_cast<int>(mode & 0xffff), value, addr_location(asm_mode_addr), f) ||
           f.branch_error;
}

void monitor_cpu_z80_init(monitor_cpu_type_t *t)
{
    t->cpu_type = CPU_Z80;
    t->addr_mode_size = addr_mode_size_z80;
    t->opcode_info = opcode_info_z80;
    t->assemble = assemble_z80;
    t->register_get = get_register_z80;
    t->register_set = set_register_z80;
    t->register_print = print_registers_z80;
    t->register_line = nullptr;
    t->register_list = register_list_z80;
    t->next = nullptr;
}
