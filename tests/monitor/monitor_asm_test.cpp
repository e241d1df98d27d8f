// The 6502 assembler against acme's bytes for every addressing mode, and the
// disassembler reading those bytes back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "support/test_support.h"

namespace {

// One instruction in three spellings, since the two assemblers differ: the monitor takes "rmb 3,
// $12" where acme wants "rmb3 $12". A row passes only if both assemble to the same bytes and those
// bytes disassemble to the third string.
struct AsmCase {
    const char *monitor;  // as typed in assembly mode
    const char *acme;     // the same instruction for acme
    const char *text;     // the disassembly after the byte field
};

// The rows are assembled back to back from $1000, so their order fixes the branch offsets. BNE
// lands at $101B and reaches $1000 with offset $E3 (-29); rows added before it move it away from
// its target, which must stay within 128 bytes back. A lone "a" is the accumulator after ASL but
// the hex number $0A after LDA or JMP.
const AsmCase asm_cases[] = {
    {"nop", "nop", "NOP"},
    {"asl a", "asl", "ASL A"},
    {"asl", "asl", "ASL A"},
    {"lda #$12", "lda #$12", "LDA #$12"},
    {"lda $12", "lda $12", "LDA $12"},
    {"lda $12,x", "lda $12,x", "LDA $12,X"},
    {"ldx $12,y", "ldx $12,y", "LDX $12,Y"},
    {"lda $1234", "lda $1234", "LDA $1234"},
    {"lda $1234,x", "lda $1234,x", "LDA $1234,X"},
    {"lda $1234,y", "lda $1234,y", "LDA $1234,Y"},
    {"jmp ($1234)", "jmp ($1234)", "JMP ($1234)"},
    {"lda ($12,x)", "lda ($12,x)", "LDA ($12,X)"},
    {"lda ($12),y", "lda ($12),y", "LDA ($12),Y"},
    {"bne $1000", "bne $1000", "BNE $1000"},
    {"bpl $1050", "bpl $1050", "BPL $1050"},
    {"jsr $12", "jsr $0012", "JSR $0012"},
    {"jmp ($12)", "jmp ($0012)", "JMP ($0012)"},
    {"lda a", "lda $0a", "LDA $0A"},
    {"jmp a", "jmp $000a", "JMP $000A"},
    {"sbc #$01", "sbc #$01", "SBC #$01"},
};

// The plain format writes no load address ahead of the code, so the result can be compared with
// memory directly. The origin must equal the address the monitor assembles at, or the relative
// branches would differ. The check is an EXPECT because ASSERT macros cannot be used in a function
// that returns a value.
std::vector<uint8_t> acme_bytes(const std::string &source)
{
    std::string dir = okra_test::make_temp_dir("acme");
    okra_test::write_file(dir + "/t.a", "* = $1000\n" + source);
    std::string cmd = "acme --cpu 6502 -f plain -o " + dir + "/t.bin " + dir + "/t.a";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bin = okra_test::read_file(dir + "/t.bin");
    return std::vector<uint8_t>(bin.begin(), bin.end());
}

}  // namespace

TEST_F(FlatMonitor, AssemblerMatchesAcmeAndDisassemblerReadsItBack)
{
    std::string source;
    // Without an instruction this only enters assembly mode; each later line is then assembled at
    // the address where the previous one ended.
    run("a 1000");
    for (const AsmCase &c : asm_cases) {
        source += std::string(" ") + c.acme + "\n";
        EXPECT_EQ(run(c.monitor), "") << c.monitor;
        EXPECT_TRUE(asm_mode) << c.monitor;
    }
    // An empty line leaves assembly mode.
    run("");
    EXPECT_FALSE(asm_mode);
    std::vector<uint8_t> expected = acme_bytes(source);
    // The next free address must agree with acme's length first: the table makes 44 bytes, so it
    // is $102C. Only then does comparing the contents over that length mean anything.
    ASSERT_EQ(addr_location(asm_mode_addr), 0x1000 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(&ram[0x1000], &ram[0x1000 + expected.size()]), expected);

    uint16_t at = 0x1000;
    for (const AsmCase &c : asm_cases) {
        unsigned int len = 0;
        std::string text = monitor_disassemble_instruction(1, at, &ram[at], &len, nullptr);
        // The address is not part of this text, and the byte field with its padding takes 12
        // columns, so the mnemonic starts at index 12.
        EXPECT_EQ(text.substr(12), c.text) << c.monitor;
        // The walk relies on the reported length; one wrong length would put every later row out
        // of step.
        at = static_cast<uint16_t>(at + len);
    }
}

TEST_F(FlatMonitor, AssemblerErrorsAndLineForms)
{
    // Branch offsets count from the address after the two-byte instruction. From $1002 the
    // furthest forward target is $1002 + $7F = $1081, and $1082 needs +128. At $FFF0 the base is
    // $FFF2, and $0010 is reached with +$1E by wrapping past $FFFF. LDA has no zero-page,Y mode,
    // and $12 is not widened to $0012 for it, unlike the operand of "jsr $12".
    struct Case {
        const char *line;
        const char *out;
    } cases[] = {
        {"a 1000 bne $1081", ""},
        {"a 1000 bne $1082", "Branch offset too large.\n"},
        {"a fff0 bne $0010", ""},
        {"a 1000 lda $12,y", "Instruction not valid.\n"},
        {"a 1000 frob", "Instruction not valid.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.line), c.out) << c.line;
        // A row that assembles leaves the mode on; the empty line ends it so that the next row
        // starts as a command.
        run("");
    }
    // Two instructions with ":" leave assembly mode off; one keeps it on.
    run("a 2000 lda #$01 : sta $d020");
    EXPECT_FALSE(asm_mode);
    EXPECT_EQ(std::vector<uint8_t>(&ram[0x2000], &ram[0x2005]), (std::vector<uint8_t>{0xa9, 0x01, 0x8d, 0x20, 0xd0}));
    run("a 3000 nop");
    EXPECT_TRUE(asm_mode);
    EXPECT_EQ(addr_location(asm_mode_addr), 0x3001);
    int code = 0;
    // The second argument receives the command's error status, 1 for a rejected line.
    run("lda $12,q", &code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(asm_mode) << "an error ends assembly mode";
}

TEST_F(FlatMonitor, DisassemblyOfBranchesUndocumentedOpcodesAndTheDefaultLength)
{
    // Offsets are signed and count from $1002: $FE is -2 and gives $1000, $80 is -128 and gives
    // $0F82. Bytes not listed are zero. The length pointer may be null.
    struct Case {
        uint8_t bytes[5];
        const char *text;
    } cases[] = {
        {{0xd0, 0xfe}, "D0 FE       BNE $1000"},
        {{0x10, 0x80}, "10 80       BPL $0F82"},
        {{0x02}, "02          JAM"},
        {{0xa7, 0x12}, "A7 12       LAX $12"},
        {{0x9e, 0x00, 0x20}, "9E 00 20    SHX $2000,Y"},
        {{0xeb, 0x01}, "EB 01       USBC #$01"},
        {{0x80, 0x01}, "80 01       NOOP #$01"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(monitor_disassemble_instruction(1, 0x1000, c.bytes, nullptr, nullptr)), c.text);
    }
    std::string out = run("d 1000");
    // Each zero byte is a one-byte BRK line, so 24 lines cover $1000 to $1017 and the next "d"
    // begins at $1018.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 24);
    EXPECT_EQ(out.rfind(".C:1000  00          BRK\n", 0), 0u);
    out = run("d");
    EXPECT_EQ(out.rfind(".C:1018  ", 0), 0u) << "a second disass continues";
}

// The line shown at a stop: the address and the instruction together take
// 35 columns before the registers, as long as they fit.
TEST_F(FlatMonitor, StopLinePadsAddressAndInstructionTo35Columns)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char *label;  // on $2000, or nullptr
        // The address takes 9 columns and the byte field 12, which leaves 14 for the instruction:
        // "LDA #$01" has 8 characters and gets 6 spaces. The long label goes past column 35, so no
        // padding is added.
        const char *head;   // everything before " - "
    } cases[] = {
        {{0xea}, nullptr, ".C:1000  EA          NOP           "},
        {{0xa9, 0x01}, nullptr, ".C:1000  A9 01       LDA #$01      "},
        {{0x8d, 0x20, 0xd0}, nullptr, ".C:1000  8D 20 D0    STA $D020     "},
        {{0x4c, 0x00, 0x20}, ".a_label_longer_than_the_column", ".C:1000  4C 00 20    JMP .a_label_longer_than_the_column"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        std::copy(c.bytes.begin(), c.bytes.end(), &ram[0x1000]);
        run("cl");
        if (c.label != nullptr) {
            run(std::string("al 2000 ") + c.label);
        }
        // The stop line is printed rather than returned, so stdout has to be captured.
        testing::internal::CaptureStdout();
        monitor_disassemble_print_current(MEMSPACE_COMPUTER, new_addr(MEMSPACE_COMPUTER, 0x1000));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, out.find(" - ")), c.head) << out;
        EXPECT_EQ(out.compare(out.find(" - "), 5, " - A:"), 0) << out;
    }
}

TEST_F(FlatMonitor, AcmeLabelFilesLoadAndNameTheDisassembly)
{
    std::string dir = okra_test::make_temp_dir("labels");
    // INX at $1000, JMP at $1001 and LDA at $1004 make six bytes, which is why the listing below
    // ends at $1005.
    okra_test::write_file(dir + "/l.a", "* = $1000\nloop\tinx\n\tjmp loop\nzp = $fb\n\tlda zp\n");
    std::string cmd = "cd " + dir + " && acme -f plain -o l.bin -l syms.txt --vicelabels vice.txt l.a";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string bin = okra_test::read_file(dir + "/l.bin");
    std::memcpy(&ram[0x1000], bin.data(), bin.size());
    okra_test::write_file(dir + "/ld65.lbl", "al 001000 .start\nal 00C000 .high\n");

    for (const char *file : {"vice.txt", "syms.txt"}) {
        // Clearing first proves that the names come from this file and not from the one loaded
        // before it.
        run("cl");
        run(std::string("ll \"") + dir + "/" + file + "\"");
        testing::internal::CaptureStdout();
        // The load is carried out as a playback, so its steps must be run to the end before the
        // labels can be checked.
        while (monitor_playback_active()) {
            monitor_playback_step();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(run("d 1000 1005"), ".C:1000   .loop:\n.C:1000  E8          INX\n"
                                      ".C:1001  4C 00 10    JMP .loop\n.C:1004  A5 FB       LDA .zp\n")
            << file;
    }
    // There is no clear here: these labels join those of the last acme file, and $1000 ends up
    // with two names.
    run("ll \"" + dir + "/ld65.lbl\"");
    testing::internal::CaptureStdout();
    while (monitor_playback_active()) {
        monitor_playback_step();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("shl"), "$c000 .high\n$1000 .start\n$1000 .loop\n$00fb .zp\n");
    // A label works as an address in a range. The single byte is followed by blanks for the 15
    // absent ones, three columns each plus three of spacing, so the text column stays aligned.
    EXPECT_EQ(run("m .high .high"), ">C:c000  00 " + std::string(15 * 3 + 3, ' ') + "  @\n");

    // Save, clear and load restore them.
    run("sl \"" + dir + "/saved.lbl\"");
    run("cl");
    EXPECT_EQ(run("shl"), "");
    run("ll \"" + dir + "/saved.lbl\"");
    testing::internal::CaptureStdout();
    while (monitor_playback_active()) {
        monitor_playback_step();
    }
    testing::internal::GetCapturedStdout();
    // The order is the reverse of the listing before the save, because a newly loaded label is
    // listed ahead of the older ones.
    EXPECT_EQ(run("shl"), "$00fb .zp\n$1000 .loop\n$1000 .start\n$c000 .high\n");
}

TEST_F(FlatMonitor, LabelWarningsReservedNamesAndAssignment)
{
    EXPECT_EQ(run("al c000 .x1"), "");
    EXPECT_EQ(run("al c000 .y1"), "Warning: label(s) for address $c000 already exist.\n");
    EXPECT_EQ(run("al d000 .x1"), "Changing address of label .x1 from $c000 to $d000\n");
    EXPECT_EQ(run("al 1000 .PC"), "Error: .PC is a reserved label.\n");
    regs.pc = 0x1234;
    // The empty substring discards the output of "p 1", so only the first eight characters of the
    // dump count. They show that .PC stands for the register's current value.
    EXPECT_EQ(run("p 1").substr(0, 0) + run("m .PC .PC").substr(0, 8), ">C:1234 ");
    EXPECT_EQ(run("dl .nothere"), "Symbol .nothere not found.\n");
    EXPECT_EQ(run("start = $2000 ; the entry"), "");
    // The assignment accepts a name without a dot and a trailing comment, yet the label is stored
    // as ".start". The bare name alone is an error, as the next check shows.
    EXPECT_EQ(mon_symbol_table_lookup_addr(1, ".start"), 0x2000);
    int code = 0;
    run("start", &code);
    EXPECT_EQ(code, 1);
    // Both ends of the zero page must resolve back to a name, address 0 included.
    run("al 0000 .zero");
    run("al 00ff .ff");
    EXPECT_STREQ(mon_symbol_table_lookup_name(1, 0x0000), ".zero");
    EXPECT_STREQ(mon_symbol_table_lookup_name(1, 0x00ff), ".ff");
}

// The same flat memory seen through an R65C02 register set.
class FlatR65C02 : public FlatMonitor {
protected:
    monitor_cpu_type_t cpuc02{};
    void SetUp() override
    {
        FlatMonitor::SetUp();
        // The base class has already started the monitor with the 6502 alone, so it is shut down
        // before being started again with both CPU types. The type list ends with a null pointer.
        monitor_shutdown();
        monitor_cpu_r65c02_init(&cpuc02);
        // Only one register pointer is set, so the computer's registers are reached through the
        // R65C02 set.
        iface.cpu_regs = nullptr;
        iface.cpu_r65c02_regs = &regs;
        monitor_interface_t *drives[4] = {nullptr, nullptr, nullptr, nullptr};
        monitor_cpu_type_t *types[3] = {&cpu6502, &cpuc02, nullptr};
        monitor_init(&iface, drives, types);
    }
};

TEST_F(FlatR65C02, AssemblerMatchesAcmeAndDisassemblerReadsItBack)
{
    // As in the 6502 table, the order fixes the offsets: BBR sits at $1017 and is three bytes
    // long, so its branch to $1000 counts from $101A and is $E6 (-26).
    const AsmCase cases[] = {
        {"stz $12", "stz $12", "STZ $12"},
        {"stz $1234,x", "stz $1234,x", "STZ $1234,X"},
        {"lda ($12)", "lda ($12)", "LDA ($12)"},
        {"jmp ($1234,x)", "jmp ($1234,x)", "JMP ($1234,X)"},
        {"inc a", "inc", "INC A"},
        {"bra $1000", "bra $1000", "BRA $1000"},
        {"phx", "phx", "PHX"},
        {"bit #$12", "bit #$12", "BIT #$12"},
        {"tsb $1234", "tsb $1234", "TSB $1234"},
        {"rmb 3, $12", "rmb3 $12", "RMB 3, $12"},
        {"smb 7, $fe", "smb7 $fe", "SMB 7, $FE"},
        {"bbr 0, $12, $1000", "bbr0 $12, $1000", "BBR 0, $12,$1000"},
        {"bbs 5, $34, $1040", "bbs5 $34, $1040", "BBS 5, $34,$1040"},
    };
    std::string source;
    run("a 1000");
    for (const AsmCase &c : cases) {
        source += std::string(" ") + c.acme + "\n";
        EXPECT_EQ(run(c.monitor), "") << c.monitor;
    }
    run("");
    std::string dir = okra_test::make_temp_dir("acme");
    okra_test::write_file(dir + "/t.a", "* = $1000\n" + source);
    // The source is assembled here and not through acme_bytes, which is tied to the 6502
    // instruction set.
    std::string cmd = "acme --cpu r65c02 -f plain -o " + dir + "/t.bin " + dir + "/t.a";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string bin = okra_test::read_file(dir + "/t.bin");
    std::vector<uint8_t> expected(bin.begin(), bin.end());
    EXPECT_EQ(std::vector<uint8_t>(&ram[0x1000], &ram[0x1000 + expected.size()]), expected);
    uint16_t at = 0x1000;
    for (const AsmCase &c : cases) {
        unsigned int len = 0;
        std::string text = monitor_disassemble_instruction(1, at, &ram[at], &len, nullptr);
        EXPECT_EQ(text.substr(12), c.text) << c.monitor;
        at = static_cast<uint16_t>(at + len);
    }
    // The 6502's indirect zero-page JMP form does not exist here.
    EXPECT_EQ(run("a 2000 jmp ($12)"), "Instruction not valid.\n");
    run("");
    // The third byte is the branch offset, counted from the end of the three-byte instruction:
    // $2003 - 3 = $2000.
    uint8_t bbr[5] = {0x0f, 0x12, 0xfd};
    EXPECT_STREQ(monitor_disassemble_instruction(1, 0x2000, bbr, nullptr, nullptr), "0F 12 FD    BBR 0, $12,$2000");
    // The flag digits stand under NV-BDIZC, so 00100010 means that the "-" bit and Z are set.
    EXPECT_EQ(run("r"), "  ADDR A  X  Y  SP NV-BDIZC  STOPWATCH\n.;0000 00 00 00 00 00100010          0\n");
}
