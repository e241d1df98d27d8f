// The Z80 assembler against pasmo's bytes for every addressing mode, the
// disassembler reading those bytes back, and the Z80 register view.
#include <cstdlib>
#include <string>
#include <vector>

#include "cart/cpm/cpmcart.h"
#include "monitor_fixture.h"
#include "support/test_support.h"

namespace {

// The flat memory seen through the Z80 as the computer memspace's second CPU.
class FlatZ80 : public FlatMonitor {
protected:
    // SetUp fills this in and then hands its address to monitor_init next to the 6502 description,
    // so the monitor knows two CPUs for the computer's memory.
    monitor_cpu_type_t cpuz80{};
    // iface.z80_cpu_regs points here, so a test can preset a register by plain assignment and read
    // back what the monitor's "r" command changed.
    z80_regs_t zregs{};
    void SetUp() override
    {
        // The monitor is shut down after the base set-up so that the monitor_init below starts
        // again from a closed one, this time with both CPU types in the list.
        FlatMonitor::SetUp();
        monitor_shutdown();
        monitor_cpu_z80_init(&cpuz80);
        iface.z80_cpu_regs = &zregs;
        monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
        // The list ends with a null pointer, and the four null drives above leave the computer's
        // memory as the one under test.
        monitor_cpu_type_t *types[3] = {&cpu6502, &cpuz80, nullptr};
        monitor_init(&iface, drives, types);
        // Each test therefore starts in the Z80 view; a test that needs the 6502 has to switch by
        // itself.
        run("cpu z80");
    }
};

// One instruction in three spellings, because the two assemblers and the disassembler differ: "ld
// b,(ix+$05)" is typed, pasmo gets "ld b,(ix+5)", and the text read back is "LD B, (IX+$05)".
// Undocumented instructions are given to pasmo as plain bytes with defb, and their text starts
// with an asterisk.
struct Z80Case {
    const char *monitor;  // as typed in assembly mode
    const char *pasmo;    // the same instruction for pasmo
    const char *text;     // the disassembly after the byte field
};

// The order of the rows matters. They are assembled back to back from $1000, so a row added or
// removed above the relative jumps moves them, and their targets must stay within -128 to +127 of
// the next instruction. For example, "jr $1020" lands at $1039, which gives the offset $1020 -
// $103B = -27.
const Z80Case z80_cases[] = {
    {"nop", "nop", "NOP"},
    {"ex af,af'", "ex af,af'", "EX AF,AF'"},
    {"ld a,b", "ld a,b", "LD A, B"},
    {"inc a", "inc a", "INC A"},
    {"ld a,#$12", "ld a,$12", "LD A, #$12"},
    {"cp $12", "cp $12", "CP #$12"},
    {"ld hl,$1234", "ld hl,$1234", "LD HL, #$1234"},
    {"ld bc,#$1234", "ld bc,$1234", "LD BC, #$1234"},
    {"jp $1234", "jp $1234", "JP $1234"},
    {"call nz,$1234", "call nz,$1234", "CALL NZ, $1234"},
    {"ld a,($1234)", "ld a,($1234)", "LD A, ($1234)"},
    {"ld ($1234),a", "ld ($1234),a", "LD ($1234),A"},
    {"ld ($1234),hl", "ld ($1234),hl", "LD ($1234),HL"},
    {"ld ($1234),ix", "ld ($1234),ix", "LD ($1234),IX"},
    {"ld ($1234),iy", "ld ($1234),iy", "LD ($1234),IY"},
    {"ld ($1234),bc", "ld ($1234),bc", "LD ($1234),BC"},
    {"ld ($1234),de", "ld ($1234),de", "LD ($1234),DE"},
    {"ld ($1234),sp", "ld ($1234),sp", "LD ($1234),SP"},
    {"ld de,($1234)", "ld de,($1234)", "LD DE, ($1234)"},
    {"ld ix,($1234)", "ld ix,($1234)", "LD IX, ($1234)"},
    {"jr $1020", "jr $1020", "JR $1020"},
    {"djnz $1000", "djnz $1000", "DJNZ $1000"},
    {"jr nz,$1040", "jr nz,$1040", "JR NZ, $1040"},
    {"ina $fe", "in a,($fe)", "INA $FE"},
    {"outa $fe", "out ($fe),a", "OUTA $FE"},
    {"push af", "push af", "PUSH AF"},
    {"add hl,de", "add hl,de", "ADD HL, DE"},
    {"ld sp,hl", "ld sp,hl", "LD SP, HL"},
    {"ld a,(bc)", "ld a,(bc)", "LD A, (BC)"},
    {"ld (de),a", "ld (de),a", "LD (DE), A"},
    {"jp (hl)", "jp (hl)", "JP (HL)"},
    {"ex (sp),hl", "ex (sp),hl", "EX (SP),HL"},
    {"ld b,(ix+$05)", "ld b,(ix+5)", "LD B, (IX+$05)"},
    {"add a,(iy-$05)", "add a,(iy-5)", "ADD A, (IY-$05)"},
    {"inc (ix+$10)", "inc (ix+$10)", "INC (IX+$10)"},
    {"ld (ix+$05),#$10", "ld (ix+5),$10", "LD (IX+$05), #$10"},
    {"ld (iy-$05),b", "ld (iy-5),b", "LD (IY-$05), B"},
    {"ld (ix+$02),a", "ld (ix+2),a", "LD (IX+$02), A"},
    {"rlc (ix+$05)", "rlc (ix+5)", "RLC (IX+$05)"},
    {"bit 3,(iy+$01)", "bit 3,(iy+1)", "BIT 3, (IY+$01)"},
    {"set 7,(hl)", "set 7,(hl)", "SET 7, (HL)"},
    {"srl e", "srl e", "SRL E"},
    {"ld ixh,#$12", "defb $dd,$26,$12", "*LD IXH, #$12"},
    {"ld a,iyl", "defb $fd,$7d", "*LD A, IYL"},
    {"inc ix", "inc ix", "INC IX"},
    {"jp (ix)", "jp (ix)", "JP (IX)"},
    {"sbc hl,bc", "sbc hl,bc", "SBC HL, BC"},
    {"im 1", "im 1", "IM 1"},
    {"ld a,i", "ld a,i", "LD A,I"},
    {"in b,(c)", "in b,(c)", "IN B,(C)"},
    {"out (c),a", "out (c),a", "OUT (C),A"},
    {"ldir", "ldir", "LDIR"},
    {"rst 38", "rst $38", "RST 38"},
    {"ret nc", "ret nc", "RET NC"},
    {"halt", "halt", "HALT"},
};

std::vector<uint8_t> pasmo_bytes(const std::string &source)
{
    // The source is assembled at $1000, the address the test gives to the monitor, so that
    // relative jumps get the same offset bytes in both. The pasmo program must be found on the
    // PATH.
    std::string dir = okra_test::make_temp_dir("pasmo");
    okra_test::write_file(dir + "/t.asm", " org $1000\n" + source);
    std::string cmd = "pasmo " + dir + "/t.asm " + dir + "/t.bin";
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded
    // here and the function goes on to read the output file.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bin = okra_test::read_file(dir + "/t.bin");
    return std::vector<uint8_t>(bin.begin(), bin.end());
}

}  // namespace

TEST_F(FlatZ80, AssemblerMatchesPasmoAndDisassemblerReadsItBack)
{
    std::string source;
    // Without an instruction after the address this opens assembly mode: each line that follows is
    // the next instruction, placed behind the one before, until the empty line after the loop.
    run("a 1000");
    for (const Z80Case &c : z80_cases) {
        source += std::string(" ") + c.pasmo + "\n";
        EXPECT_EQ(run(c.monitor), "") << c.monitor;
    }
    run("");
    std::vector<uint8_t> expected = pasmo_bytes(source);
    // A wrong total length ends the test here. Otherwise the comparison below would cover the
    // wrong range, and the read-back loop would go on with instructions that are out of step with
    // the table.
    ASSERT_EQ(addr_location(asm_mode_addr), 0x1000 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(&ram[0x1000], &ram[0x1000 + expected.size()]), expected);

    uint16_t at = 0x1000;
    for (const Z80Case &c : z80_cases) {
        unsigned int len = 0;
        std::string text = monitor_disassemble_instruction(1, at, &ram[at], &len, nullptr);
        // The text starts with a field of four bytes at three characters each, such as "DD 24
        // ", so the instruction itself begins at column 12.
        EXPECT_EQ(text.substr(12), c.text) << c.monitor;
        at = static_cast<uint16_t>(at + len);
    }
}

TEST_F(FlatZ80, AssemblerErrorsAndDisassemblyOfUndocumentedForms)
{
    // A branch offset counts from the address after the two-byte instruction. At $1000, "jr $1002"
    // has offset 0 and is accepted, while "jr $1082" would need +128, one more than the largest
    // offset of +127.
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"a 1000 jr $1002", ""},
        {"a 1000 jr $1082", "Branch offset too large.\n"},
        {"a 1000 jp $12", "Instruction not valid.\n"},
        {"a 1000 ld b,(sp)", "Instruction not valid.\n"},
        {"a 1000 frob", "Instruction not valid.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line), c.out) << c.line;
        // An accepted line leaves assembly mode open; the empty line closes it, so that the next
        // "a 1000" is read as a command and not as an instruction.
        run("");
    }
    // $18 $00 is the "jr $1002" of the first case. The refused lines were aimed at the same
    // address, so finding it intact shows that they wrote nothing.
    EXPECT_EQ(ram[0x1000], 0x18);
    EXPECT_EQ(ram[0x1001], 0x00);

    // The bytes come from this array and not from the flat memory; elements not listed are zero.
    // Displacements are signed, so $FB reads as -5, and in "10 FE" at $1000 the offset -2 leads
    // from $1002 back to $1000.
    struct Bytes {
        uint8_t bytes[5];
        const char *text;
    } dis[] = {
        {{0xdd, 0x24}, "DD 24       *INC IXH"},
        {{0xcb, 0x37}, "CB 37       *SLL A"},
        {{0xdd, 0x36, 0x05, 0x10}, "DD 36 05 10 LD (IX+$05), #$10"},
        {{0xdd, 0x70, 0xfb}, "DD 70 FB    LD (IX-$05), B"},
        {{0xdd, 0xcb, 0x05, 0x06}, "DD CB 05 06 RLC (IX+$05)"},
        {{0xdd, 0xcb, 0x05, 0x00}, "DD CB 05 00 *RLC (IX+$05), B"},
        {{0xed, 0x00}, "ED 00       *NOP"},
        {{0x10, 0xfe}, "10 FE       DJNZ $1000"},
    };
    for (const Bytes &d : dis) {
        EXPECT_STREQ(monitor_disassemble_instruction(1, 0x1000, d.bytes, nullptr, nullptr), d.text);
    }
}

TEST_F(FlatZ80, RegisterViewSetsPairsAndTheirHalves)
{
    // A and F share one 16-bit value with A in the high byte: writing $45 to F turns $1234 into
    // $1245. B and C are paired in the same way.
    zregs.reg_af = 0x1234;
    zregs.reg_bc = 0x5678;
    zregs.reg_pc = 0x0100;
    run("r fl=$45");
    EXPECT_EQ(zregs.reg_af, 0x1245) << "setting F keeps A";
    run("r b=$12");
    EXPECT_EQ(zregs.reg_bc, 0x1278) << "setting B keeps C";
    run("r hl=$beef");
    EXPECT_EQ(zregs.reg_hl, 0xbeef);
    EXPECT_EQ(monitor_register_get_by_name(1, "IXH"), 0);
    EXPECT_EQ(monitor_register_get_by_name(1, "H"), 0xbe);
    // The line shows the values set above together, with the untouched registers still zero and
    // the address taken from the Z80's PC.
    EXPECT_EQ(run("r"), "  ADDR AF   BC   DE   HL   IX   IY   SP   I  R  AF'  BC'  DE'  HL'\n"
                        ".;0100 1245 1278 0000 beef 0000 0000 0000 00 00 0000 0000 0000 0000\n");
    EXPECT_EQ(run("d 1000 1000"), ".C:1000  00          NOP\n");
}

// An execute hit shows the CPU that reached the address: the computer's
// view turns to the Z80 when its PC is there, and back to the 6502.
TEST_F(FlatZ80, ExecuteHitTurnsTheViewToTheCpuAtTheAddress)
{
    // The two programs are bytes that only make sense to their own CPU, and each PC stands on its
    // own program, so the disassembled line in the output tells which CPU the monitor chose.
    ram[0x1000] = 0xa9;  // LDA #$12 for the 6502
    ram[0x1001] = 0x12;
    ram[0x2000] = 0x3e;  // LD A,#$12 for the Z80
    ram[0x2001] = 0x12;
    regs.pc = 0x1000;
    zregs.reg_pc = 0x2000;
    // The four cases pair both starting views with both addresses, so the view has to change in
    // two of them and to stay as it is in the other two.
    struct Case {
        const char *view;  // the view before the hit
        const char *brk;
        uint16_t addr;     // where the breakpoint is hit
        int cpu;           // the view after it
        const char *shown;
    } cases[] = {
        {"cpu 6502", "break 2000", 0x2000, CPU_Z80, ".C:2000  3E 12       LD A, #$12"},
        {"cpu z80", "break 1000", 0x1000, CPU_6502, ".C:1000  A9 12       LDA #$12"},
        {"cpu z80", "break 2000", 0x2000, CPU_Z80, ".C:2000  3E 12       LD A, #$12"},
        {"cpu 6502", "break 1000", 0x1000, CPU_6502, ".C:1000  A9 12       LDA #$12"},
    };
    for (const Case &c : cases) {
        run(c.view);
        run(c.brk);
        testing::internal::CaptureStdout();
        EXPECT_EQ(monitor_check_breakpoints(MEMSPACE_COMPUTER, c.addr), 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(monitor_cpu_for_memspace[MEMSPACE_COMPUTER]->cpu_type, c.cpu) << c.view << " " << c.addr;
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.view << " " << c.addr << "\n" << out;
        // Removes this case's breakpoint, so that the next case hits no other than its own.
        run("delete");
    }
}
