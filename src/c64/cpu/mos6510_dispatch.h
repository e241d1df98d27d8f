/*
 * mos6510_dispatch.h - The 256 opcodes of the 6510, one line each: the body of
 * the CPU loop's instruction dispatch.  Included by the loop only; expects the
 * registers in `c` and the instruction word in `w`, the loop's DO_BRK, DO_TRAP
 * and DO_JAM actions, OP(n), which starts the code of opcode n, and NEXT,
 * which ends it.
 */
    OP(0x00) DO_BRK; NEXT; /* BRK */
    OP(0x01) m_izx_rd<RD_ORA>(c, w); NEXT; /* ORA (zp,X) */
    OP(0x02) DO_TRAP; NEXT; /* JAM */
    OP(0x03) m_izx_rmw<RMW_SLO>(c, w); NEXT; /* SLO (zp,X) */
    OP(0x04) m_zp_nop(c); NEXT; /* NOOP zp */
    OP(0x05) m_zp_rd<RD_ORA>(c, w); NEXT; /* ORA zp */
    OP(0x06) m_zp_rmw<RMW_ASL>(c, w); NEXT; /* ASL zp */
    OP(0x07) m_zp_rmw<RMW_SLO>(c, w); NEXT; /* SLO zp */
    OP(0x08) m_push(c, (uint8_t)(cpu_status(c) | P_BREAK)); NEXT; /* PHP */
    OP(0x09) m_imm<RD_ORA>(c, w); NEXT; /* ORA # */
    OP(0x0A) c.a = rmw_apply<RMW_ASL>(c, c.a); c.pc += 1; NEXT; /* ASL A */
    OP(0x0B) m_anc(c, w); NEXT; /* ANC # */
    OP(0x0C) m_abs_rd<RD_NOP>(c, w); NEXT; /* NOOP abs */
    OP(0x0D) m_abs_rd<RD_ORA>(c, w); NEXT; /* ORA abs */
    OP(0x0E) m_abs_rmw<RMW_ASL>(c, w); NEXT; /* ASL abs */
    OP(0x0F) m_abs_rmw<RMW_SLO>(c, w); NEXT; /* SLO abs */
    OP(0x10) m_branch(c, w, !(c.n & 0x80)); NEXT; /* BPL rel */
    OP(0x11) m_izy_rd<RD_ORA>(c, w); NEXT; /* ORA (zp),Y */
    OP(0x13) m_izy_rmw<RMW_SLO>(c, w); NEXT; /* SLO (zp),Y */
    OP(0x14) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0x15) m_zpi_rd<RD_ORA, IDX_X>(c, w); NEXT; /* ORA zp,X */
    OP(0x16) m_zpx_rmw<RMW_ASL>(c, w); NEXT; /* ASL zp,X */
    OP(0x17) m_zpx_rmw<RMW_SLO>(c, w); NEXT; /* SLO zp,X */
    OP(0x18) c.p &= (uint8_t)~P_CARRY; c.pc += 1; NEXT; /* CLC */
    OP(0x19) m_absi_rd<RD_ORA, IDX_Y>(c, w); NEXT; /* ORA abs,Y */
    OP(0x1A) c.pc += 1; NEXT; /* NOOP */
    OP(0x1B) m_absi_rmw<RMW_SLO, IDX_Y>(c, w); NEXT; /* SLO abs,Y */
    OP(0x1C) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0x1D) m_absi_rd<RD_ORA, IDX_X>(c, w); NEXT; /* ORA abs,X */
    OP(0x1E) m_absi_rmw<RMW_ASL, IDX_X>(c, w); NEXT; /* ASL abs,X */
    OP(0x1F) m_absi_rmw<RMW_SLO, IDX_X>(c, w); NEXT; /* SLO abs,X */
    OP(0x20) m_jsr(c, w); NEXT; /* JSR abs */
    OP(0x21) m_izx_rd<RD_AND>(c, w); NEXT; /* AND (zp,X) */
    OP(0x23) m_izx_rmw<RMW_RLA>(c, w); NEXT; /* RLA (zp,X) */
    OP(0x24) m_zp_rd<RD_BIT>(c, w); NEXT; /* BIT zp */
    OP(0x25) m_zp_rd<RD_AND>(c, w); NEXT; /* AND zp */
    OP(0x26) m_zp_rmw<RMW_ROL>(c, w); NEXT; /* ROL zp */
    OP(0x27) m_zp_rmw<RMW_RLA>(c, w); NEXT; /* RLA zp */
    OP(0x28) m_plp(c); NEXT; /* PLP */
    OP(0x29) m_imm<RD_AND>(c, w); NEXT; /* AND # */
    OP(0x2A) c.a = rmw_apply<RMW_ROL>(c, c.a); c.pc += 1; NEXT; /* ROL A */
    OP(0x2B) m_anc(c, w); NEXT; /* ANC # */
    OP(0x2C) m_abs_rd<RD_BIT>(c, w); NEXT; /* BIT abs */
    OP(0x2D) m_abs_rd<RD_AND>(c, w); NEXT; /* AND abs */
    OP(0x2E) m_abs_rmw<RMW_ROL>(c, w); NEXT; /* ROL abs */
    OP(0x2F) m_abs_rmw<RMW_RLA>(c, w); NEXT; /* RLA abs */
    OP(0x30) m_branch(c, w, (c.n & 0x80)); NEXT; /* BMI rel */
    OP(0x31) m_izy_rd<RD_AND>(c, w); NEXT; /* AND (zp),Y */
    OP(0x33) m_izy_rmw<RMW_RLA>(c, w); NEXT; /* RLA (zp),Y */
    OP(0x34) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0x35) m_zpi_rd<RD_AND, IDX_X>(c, w); NEXT; /* AND zp,X */
    OP(0x36) m_zpx_rmw<RMW_ROL>(c, w); NEXT; /* ROL zp,X */
    OP(0x37) m_zpx_rmw<RMW_RLA>(c, w); NEXT; /* RLA zp,X */
    OP(0x38) c.p |= P_CARRY; c.pc += 1; NEXT; /* SEC */
    OP(0x39) m_absi_rd<RD_AND, IDX_Y>(c, w); NEXT; /* AND abs,Y */
    OP(0x3A) c.pc += 1; NEXT; /* NOOP */
    OP(0x3B) m_absi_rmw<RMW_RLA, IDX_Y>(c, w); NEXT; /* RLA abs,Y */
    OP(0x3C) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0x3D) m_absi_rd<RD_AND, IDX_X>(c, w); NEXT; /* AND abs,X */
    OP(0x3E) m_absi_rmw<RMW_ROL, IDX_X>(c, w); NEXT; /* ROL abs,X */
    OP(0x3F) m_absi_rmw<RMW_RLA, IDX_X>(c, w); NEXT; /* RLA abs,X */
    OP(0x40) m_rti(c); NEXT; /* RTI */
    OP(0x41) m_izx_rd<RD_EOR>(c, w); NEXT; /* EOR (zp,X) */
    OP(0x43) m_izx_rmw<RMW_SRE>(c, w); NEXT; /* SRE (zp,X) */
    OP(0x44) m_zp_nop(c); NEXT; /* NOOP zp */
    OP(0x45) m_zp_rd<RD_EOR>(c, w); NEXT; /* EOR zp */
    OP(0x46) m_zp_rmw<RMW_LSR>(c, w); NEXT; /* LSR zp */
    OP(0x47) m_zp_rmw<RMW_SRE>(c, w); NEXT; /* SRE zp */
    OP(0x48) m_push(c, c.a); NEXT; /* PHA */
    OP(0x49) m_imm<RD_EOR>(c, w); NEXT; /* EOR # */
    OP(0x4A) c.a = rmw_apply<RMW_LSR>(c, c.a); c.pc += 1; NEXT; /* LSR A */
    OP(0x4B) m_asr(c, w); NEXT; /* ASR # */
    OP(0x4C) cpu_jump(c, OPABS(w)); NEXT; /* JMP abs */
    OP(0x4D) m_abs_rd<RD_EOR>(c, w); NEXT; /* EOR abs */
    OP(0x4E) m_abs_rmw<RMW_LSR>(c, w); NEXT; /* LSR abs */
    OP(0x4F) m_abs_rmw<RMW_SRE>(c, w); NEXT; /* SRE abs */
    OP(0x50) m_branch(c, w, !(c.p & P_OVERFLOW)); NEXT; /* BVC rel */
    OP(0x51) m_izy_rd<RD_EOR>(c, w); NEXT; /* EOR (zp),Y */
    OP(0x53) m_izy_rmw<RMW_SRE>(c, w); NEXT; /* SRE (zp),Y */
    OP(0x54) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0x55) m_zpi_rd<RD_EOR, IDX_X>(c, w); NEXT; /* EOR zp,X */
    OP(0x56) m_zpx_rmw<RMW_LSR>(c, w); NEXT; /* LSR zp,X */
    OP(0x57) m_zpx_rmw<RMW_SRE>(c, w); NEXT; /* SRE zp,X */
    OP(0x58) m_cli(c); NEXT; /* CLI */
    OP(0x59) m_absi_rd<RD_EOR, IDX_Y>(c, w); NEXT; /* EOR abs,Y */
    OP(0x5A) c.pc += 1; NEXT; /* NOOP */
    OP(0x5B) m_absi_rmw<RMW_SRE, IDX_Y>(c, w); NEXT; /* SRE abs,Y */
    OP(0x5C) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0x5D) m_absi_rd<RD_EOR, IDX_X>(c, w); NEXT; /* EOR abs,X */
    OP(0x5E) m_absi_rmw<RMW_LSR, IDX_X>(c, w); NEXT; /* LSR abs,X */
    OP(0x5F) m_absi_rmw<RMW_SRE, IDX_X>(c, w); NEXT; /* SRE abs,X */
    OP(0x60) m_rts(c); NEXT; /* RTS */
    OP(0x61) m_izx_rd<RD_ADC>(c, w); NEXT; /* ADC (zp,X) */
    OP(0x63) m_izx_rmw<RMW_RRA>(c, w); NEXT; /* RRA (zp,X) */
    OP(0x64) m_zp_nop(c); NEXT; /* NOOP zp */
    OP(0x65) m_zp_rd<RD_ADC>(c, w); NEXT; /* ADC zp */
    OP(0x66) m_zp_rmw<RMW_ROR>(c, w); NEXT; /* ROR zp */
    OP(0x67) m_zp_rmw<RMW_RRA>(c, w); NEXT; /* RRA zp */
    OP(0x68) m_pla(c); NEXT; /* PLA */
    OP(0x69) m_imm<RD_ADC>(c, w); NEXT; /* ADC # */
    OP(0x6A) c.a = rmw_apply<RMW_ROR>(c, c.a); c.pc += 1; NEXT; /* ROR A */
    OP(0x6B) alu_arr(c, (uint8_t)OP1(w)); c.pc += 2; NEXT; /* ARR # */
    OP(0x6C) m_jmp_ind(c, w); NEXT; /* JMP (abs) */
    OP(0x6D) m_abs_rd<RD_ADC>(c, w); NEXT; /* ADC abs */
    OP(0x6E) m_abs_rmw<RMW_ROR>(c, w); NEXT; /* ROR abs */
    OP(0x6F) m_abs_rmw<RMW_RRA>(c, w); NEXT; /* RRA abs */
    OP(0x70) m_branch(c, w, (c.p & P_OVERFLOW)); NEXT; /* BVS rel */
    OP(0x71) m_izy_rd<RD_ADC>(c, w); NEXT; /* ADC (zp),Y */
    OP(0x73) m_izy_rmw<RMW_RRA>(c, w); NEXT; /* RRA (zp),Y */
    OP(0x74) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0x75) m_zpi_rd<RD_ADC, IDX_X>(c, w); NEXT; /* ADC zp,X */
    OP(0x76) m_zpx_rmw<RMW_ROR>(c, w); NEXT; /* ROR zp,X */
    OP(0x77) m_zpx_rmw<RMW_RRA>(c, w); NEXT; /* RRA zp,X */
    OP(0x78) m_sei(c); NEXT; /* SEI */
    OP(0x79) m_absi_rd<RD_ADC, IDX_Y>(c, w); NEXT; /* ADC abs,Y */
    OP(0x7A) c.pc += 1; NEXT; /* NOOP */
    OP(0x7B) m_absi_rmw<RMW_RRA, IDX_Y>(c, w); NEXT; /* RRA abs,Y */
    OP(0x7C) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0x7D) m_absi_rd<RD_ADC, IDX_X>(c, w); NEXT; /* ADC abs,X */
    OP(0x7E) m_absi_rmw<RMW_ROR, IDX_X>(c, w); NEXT; /* ROR abs,X */
    OP(0x7F) m_absi_rmw<RMW_RRA, IDX_X>(c, w); NEXT; /* RRA abs,X */
    OP(0x80) c.pc += 2; NEXT; /* NOOP # */
    OP(0x81) m_izx_st<ST_STA>(c, w); NEXT; /* STA (zp,X) */
    OP(0x82) c.pc += 2; NEXT; /* NOOP # */
    OP(0x83) m_izx_st<ST_SAX>(c, w); NEXT; /* SAX (zp,X) */
    OP(0x84) m_zp_st<ST_STY>(c, w); NEXT; /* STY zp */
    OP(0x85) m_zp_st<ST_STA>(c, w); NEXT; /* STA zp */
    OP(0x86) m_zp_st<ST_STX>(c, w); NEXT; /* STX zp */
    OP(0x87) m_zp_st<ST_SAX>(c, w); NEXT; /* SAX zp */
    OP(0x88) c.y = (c.y - 1) & 0xff; set_nz(c, c.y); c.pc += 1; NEXT; /* DEY */
    OP(0x89) c.pc += 2; NEXT; /* NOOP # */
    OP(0x8A) c.a = c.x; set_nz(c, c.a); c.pc += 1; NEXT; /* TXA */
    OP(0x8B) m_ane(c, w); NEXT; /* ANE # */
    OP(0x8C) m_abs_st<ST_STY>(c, w); NEXT; /* STY abs */
    OP(0x8D) m_abs_st<ST_STA>(c, w); NEXT; /* STA abs */
    OP(0x8E) m_abs_st<ST_STX>(c, w); NEXT; /* STX abs */
    OP(0x8F) m_abs_st<ST_SAX>(c, w); NEXT; /* SAX abs */
    OP(0x90) m_branch(c, w, !(c.p & P_CARRY)); NEXT; /* BCC rel */
    OP(0x91) m_izy_st<ST_STA>(c, w); NEXT; /* STA (zp),Y */
    OP(0x93) m_sha_izy(c, w); NEXT; /* SHA (zp),Y */
    OP(0x94) m_zpi_st<ST_STY, IDX_X>(c, w); NEXT; /* STY zp,X */
    OP(0x95) m_zpi_st<ST_STA, IDX_X>(c, w); NEXT; /* STA zp,X */
    OP(0x96) m_zpi_st<ST_STX, IDX_Y>(c, w); NEXT; /* STX zp,Y */
    OP(0x97) m_sax_zpy(c, w); NEXT; /* SAX zp,Y */
    OP(0x98) c.a = c.y; set_nz(c, c.a); c.pc += 1; NEXT; /* TYA */
    OP(0x99) m_absi_st<ST_STA, IDX_Y>(c, w); NEXT; /* STA abs,Y */
    OP(0x9A) c.sp = c.x; c.pc += 1; NEXT; /* TXS */
    OP(0x9B) c.sp = (uint8_t)(c.a & c.x); m_sh_abs(c, w, c.y, c.sp); NEXT; /* SHS abs,Y */
    OP(0x9C) m_sh_abs(c, w, c.x, c.y); NEXT; /* SHY abs,X */
    OP(0x9D) m_absi_st<ST_STA, IDX_X>(c, w); NEXT; /* STA abs,X */
    OP(0x9E) m_sh_abs(c, w, c.y, c.x); NEXT; /* SHX abs,Y */
    OP(0x9F) m_sh_abs(c, w, c.y, (uint8_t)(c.a & c.x)); NEXT; /* SHA abs,Y */
    OP(0xA0) m_imm<RD_LDY>(c, w); NEXT; /* LDY # */
    OP(0xA1) m_izx_rd<RD_LDA>(c, w); NEXT; /* LDA (zp,X) */
    OP(0xA2) m_imm<RD_LDX>(c, w); NEXT; /* LDX # */
    OP(0xA3) m_izx_rd<RD_LAX>(c, w); NEXT; /* LAX (zp,X) */
    OP(0xA4) m_zp_rd<RD_LDY>(c, w); NEXT; /* LDY zp */
    OP(0xA5) m_zp_rd<RD_LDA>(c, w); NEXT; /* LDA zp */
    OP(0xA6) m_zp_rd<RD_LDX>(c, w); NEXT; /* LDX zp */
    OP(0xA7) m_zp_rd<RD_LAX>(c, w); NEXT; /* LAX zp */
    OP(0xA8) c.y = c.a; set_nz(c, c.y); c.pc += 1; NEXT; /* TAY */
    OP(0xA9) m_imm<RD_LDA>(c, w); NEXT; /* LDA # */
    OP(0xAA) c.x = c.a; set_nz(c, c.x); c.pc += 1; NEXT; /* TAX */
    OP(0xAB) m_lxa(c, w); NEXT; /* LXA # */
    OP(0xAC) m_abs_rd<RD_LDY>(c, w); NEXT; /* LDY abs */
    OP(0xAD) m_abs_rd<RD_LDA>(c, w); NEXT; /* LDA abs */
    OP(0xAE) m_abs_rd<RD_LDX>(c, w); NEXT; /* LDX abs */
    OP(0xAF) m_abs_rd<RD_LAX>(c, w); NEXT; /* LAX abs */
    OP(0xB0) m_branch(c, w, (c.p & P_CARRY)); NEXT; /* BCS rel */
    OP(0xB1) m_izy_rd<RD_LDA>(c, w); NEXT; /* LDA (zp),Y */
    OP(0xB3) m_izy_rd<RD_LAX>(c, w); NEXT; /* LAX (zp),Y */
    OP(0xB4) m_zpi_rd<RD_LDY, IDX_X>(c, w); NEXT; /* LDY zp,X */
    OP(0xB5) m_zpi_rd<RD_LDA, IDX_X>(c, w); NEXT; /* LDA zp,X */
    OP(0xB6) m_zpi_rd<RD_LDX, IDX_Y>(c, w); NEXT; /* LDX zp,Y */
    OP(0xB7) m_zpi_rd<RD_LAX, IDX_Y>(c, w); NEXT; /* LAX zp,Y */
    OP(0xB8) c.p &= (uint8_t)~P_OVERFLOW; c.pc += 1; NEXT; /* CLV */
    OP(0xB9) m_absi_rd<RD_LDA, IDX_Y>(c, w); NEXT; /* LDA abs,Y */
    OP(0xBA) c.x = c.sp; set_nz(c, c.x); c.pc += 1; NEXT; /* TSX */
    OP(0xBB) m_absi_rd<RD_LAS, IDX_Y>(c, w); NEXT; /* LAS abs,Y */
    OP(0xBC) m_absi_rd<RD_LDY, IDX_X>(c, w); NEXT; /* LDY abs,X */
    OP(0xBD) m_absi_rd<RD_LDA, IDX_X>(c, w); NEXT; /* LDA abs,X */
    OP(0xBE) m_absi_rd<RD_LDX, IDX_Y>(c, w); NEXT; /* LDX abs,Y */
    OP(0xBF) m_absi_rd<RD_LAX, IDX_Y>(c, w); NEXT; /* LAX abs,Y */
    OP(0xC0) m_imm<RD_CPY>(c, w); NEXT; /* CPY # */
    OP(0xC1) m_izx_rd<RD_CMP>(c, w); NEXT; /* CMP (zp,X) */
    OP(0xC2) c.pc += 2; NEXT; /* NOOP # */
    OP(0xC3) m_izx_rmw<RMW_DCP>(c, w); NEXT; /* DCP (zp,X) */
    OP(0xC4) m_zp_rd<RD_CPY>(c, w); NEXT; /* CPY zp */
    OP(0xC5) m_zp_rd<RD_CMP>(c, w); NEXT; /* CMP zp */
    OP(0xC6) m_zp_rmw<RMW_DEC>(c, w); NEXT; /* DEC zp */
    OP(0xC7) m_zp_rmw<RMW_DCP>(c, w); NEXT; /* DCP zp */
    OP(0xC8) c.y = (c.y + 1) & 0xff; set_nz(c, c.y); c.pc += 1; NEXT; /* INY */
    OP(0xC9) m_imm<RD_CMP>(c, w); NEXT; /* CMP # */
    OP(0xCA) c.x = (c.x - 1) & 0xff; set_nz(c, c.x); c.pc += 1; NEXT; /* DEX */
    OP(0xCB) m_sbx(c, w); NEXT; /* SBX # */
    OP(0xCC) m_abs_rd<RD_CPY>(c, w); NEXT; /* CPY abs */
    OP(0xCD) m_abs_rd<RD_CMP>(c, w); NEXT; /* CMP abs */
    OP(0xCE) m_abs_rmw<RMW_DEC>(c, w); NEXT; /* DEC abs */
    OP(0xCF) m_abs_rmw<RMW_DCP>(c, w); NEXT; /* DCP abs */
    OP(0xD0) m_branch(c, w, c.z); NEXT; /* BNE rel */
    OP(0xD1) m_izy_rd<RD_CMP>(c, w); NEXT; /* CMP (zp),Y */
    OP(0xD3) m_izy_rmw<RMW_DCP>(c, w); NEXT; /* DCP (zp),Y */
    OP(0xD4) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0xD5) m_zpi_rd<RD_CMP, IDX_X>(c, w); NEXT; /* CMP zp,X */
    OP(0xD6) m_zpx_rmw<RMW_DEC>(c, w); NEXT; /* DEC zp,X */
    OP(0xD7) m_zpx_rmw<RMW_DCP>(c, w); NEXT; /* DCP zp,X */
    OP(0xD8) c.p &= (uint8_t)~P_DECIMAL; c.pc += 1; NEXT; /* CLD */
    OP(0xD9) m_absi_rd<RD_CMP, IDX_Y>(c, w); NEXT; /* CMP abs,Y */
    OP(0xDA) c.pc += 1; NEXT; /* NOOP */
    OP(0xDB) m_absi_rmw<RMW_DCP, IDX_Y>(c, w); NEXT; /* DCP abs,Y */
    OP(0xDC) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0xDD) m_absi_rd<RD_CMP, IDX_X>(c, w); NEXT; /* CMP abs,X */
    OP(0xDE) m_absi_rmw<RMW_DEC, IDX_X>(c, w); NEXT; /* DEC abs,X */
    OP(0xDF) m_absi_rmw<RMW_DCP, IDX_X>(c, w); NEXT; /* DCP abs,X */
    OP(0xE0) m_imm<RD_CPX>(c, w); NEXT; /* CPX # */
    OP(0xE1) m_izx_rd<RD_SBC>(c, w); NEXT; /* SBC (zp,X) */
    OP(0xE2) c.pc += 2; NEXT; /* NOOP # */
    OP(0xE3) m_izx_rmw<RMW_ISB>(c, w); NEXT; /* ISB (zp,X) */
    OP(0xE4) m_zp_rd<RD_CPX>(c, w); NEXT; /* CPX zp */
    OP(0xE5) m_zp_rd<RD_SBC>(c, w); NEXT; /* SBC zp */
    OP(0xE6) m_zp_rmw<RMW_INC>(c, w); NEXT; /* INC zp */
    OP(0xE7) m_zp_rmw<RMW_ISB>(c, w); NEXT; /* ISB zp */
    OP(0xE8) c.x = (c.x + 1) & 0xff; set_nz(c, c.x); c.pc += 1; NEXT; /* INX */
    OP(0xE9) m_imm<RD_SBC>(c, w); NEXT; /* SBC # */
    OP(0xEA) c.pc += 1; NEXT; /* NOP */
    OP(0xEB) m_imm<RD_SBC>(c, w); NEXT; /* USBC # */
    OP(0xEC) m_abs_rd<RD_CPX>(c, w); NEXT; /* CPX abs */
    OP(0xED) m_abs_rd<RD_SBC>(c, w); NEXT; /* SBC abs */
    OP(0xEE) m_abs_rmw<RMW_INC>(c, w); NEXT; /* INC abs */
    OP(0xEF) m_abs_rmw<RMW_ISB>(c, w); NEXT; /* ISB abs */
    OP(0xF0) m_branch(c, w, !c.z); NEXT; /* BEQ rel */
    OP(0xF1) m_izy_rd<RD_SBC>(c, w); NEXT; /* SBC (zp),Y */
    OP(0xF3) m_izy_rmw<RMW_ISB>(c, w); NEXT; /* ISB (zp),Y */
    OP(0xF4) m_zpx_nop(c, w); NEXT; /* NOOP zp,X */
    OP(0xF5) m_zpi_rd<RD_SBC, IDX_X>(c, w); NEXT; /* SBC zp,X */
    OP(0xF6) m_zpx_rmw<RMW_INC>(c, w); NEXT; /* INC zp,X */
    OP(0xF7) m_zpx_rmw<RMW_ISB>(c, w); NEXT; /* ISB zp,X */
    OP(0xF8) c.p |= P_DECIMAL; c.pc += 1; NEXT; /* SED */
    OP(0xF9) m_absi_rd<RD_SBC, IDX_Y>(c, w); NEXT; /* SBC abs,Y */
    OP(0xFA) c.pc += 1; NEXT; /* NOOP */
    OP(0xFB) m_absi_rmw<RMW_ISB, IDX_Y>(c, w); NEXT; /* ISB abs,Y */
    OP(0xFC) m_absx_nop(c, w); NEXT; /* NOOP abs,X */
    OP(0xFD) m_absi_rd<RD_SBC, IDX_X>(c, w); NEXT; /* SBC abs,X */
    OP(0xFE) m_absi_rmw<RMW_INC, IDX_X>(c, w); NEXT; /* INC abs,X */
    OP(0xFF) m_absi_rmw<RMW_ISB, IDX_X>(c, w); NEXT; /* ISB abs,X */
    OP(0x12) OP(0x22) OP(0x32) OP(0x42) OP(0x52) OP(0x62) OP(0x72) OP(0x92) OP(0xB2) OP(0xD2) OP(0xF2)
        DO_JAM; NEXT; /* JAM */
