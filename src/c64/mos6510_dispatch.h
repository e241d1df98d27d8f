/*
 * mos6510_dispatch.h - The 256 opcodes of the 6510, one line each: the body of
 * the CPU loop's instruction switch.  Included by the loop only, inside the
 * switch over the opcode; expects the registers in `c` and the instruction word
 * in `w`, and the loop's DO_BRK, DO_TRAP and DO_JAM actions.
 */
    case 0x00: DO_BRK; break; /* BRK */
    case 0x01: m_izx_rd<RD_ORA>(c, w); break; /* ORA (zp,X) */
    case 0x02: DO_TRAP; break; /* JAM */
    case 0x03: m_izx_rmw<RMW_SLO>(c, w); break; /* SLO (zp,X) */
    case 0x04: m_zp_nop(c); break; /* NOOP zp */
    case 0x05: m_zp_rd<RD_ORA>(c, w); break; /* ORA zp */
    case 0x06: m_zp_rmw<RMW_ASL>(c, w); break; /* ASL zp */
    case 0x07: m_zp_rmw<RMW_SLO>(c, w); break; /* SLO zp */
    case 0x08: m_push(c, (uint8_t)(cpu_status(c) | P_BREAK)); break; /* PHP */
    case 0x09: m_imm<RD_ORA>(c, w); break; /* ORA # */
    case 0x0A: c.a = rmw_apply<RMW_ASL>(c, c.a); c.pc += 1; break; /* ASL A */
    case 0x0B: m_anc(c, w); break; /* ANC # */
    case 0x0C: m_abs_rd<RD_NOP>(c, w); break; /* NOOP abs */
    case 0x0D: m_abs_rd<RD_ORA>(c, w); break; /* ORA abs */
    case 0x0E: m_abs_rmw<RMW_ASL>(c, w); break; /* ASL abs */
    case 0x0F: m_abs_rmw<RMW_SLO>(c, w); break; /* SLO abs */
    case 0x10: m_branch(c, w, !(c.n & 0x80)); break; /* BPL rel */
    case 0x11: m_izy_rd<RD_ORA>(c, w); break; /* ORA (zp),Y */
    case 0x13: m_izy_rmw<RMW_SLO>(c, w); break; /* SLO (zp),Y */
    case 0x14: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0x15: m_zpi_rd<RD_ORA, IDX_X>(c, w); break; /* ORA zp,X */
    case 0x16: m_zpx_rmw<RMW_ASL>(c, w); break; /* ASL zp,X */
    case 0x17: m_zpx_rmw<RMW_SLO>(c, w); break; /* SLO zp,X */
    case 0x18: c.p &= (uint8_t)~P_CARRY; c.pc += 1; break; /* CLC */
    case 0x19: m_absi_rd<RD_ORA, IDX_Y>(c, w); break; /* ORA abs,Y */
    case 0x1A: c.pc += 1; break; /* NOOP */
    case 0x1B: m_absi_rmw<RMW_SLO, IDX_Y>(c, w); break; /* SLO abs,Y */
    case 0x1C: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0x1D: m_absi_rd<RD_ORA, IDX_X>(c, w); break; /* ORA abs,X */
    case 0x1E: m_absi_rmw<RMW_ASL, IDX_X>(c, w); break; /* ASL abs,X */
    case 0x1F: m_absi_rmw<RMW_SLO, IDX_X>(c, w); break; /* SLO abs,X */
    case 0x20: m_jsr(c, w); break; /* JSR abs */
    case 0x21: m_izx_rd<RD_AND>(c, w); break; /* AND (zp,X) */
    case 0x23: m_izx_rmw<RMW_RLA>(c, w); break; /* RLA (zp,X) */
    case 0x24: m_zp_rd<RD_BIT>(c, w); break; /* BIT zp */
    case 0x25: m_zp_rd<RD_AND>(c, w); break; /* AND zp */
    case 0x26: m_zp_rmw<RMW_ROL>(c, w); break; /* ROL zp */
    case 0x27: m_zp_rmw<RMW_RLA>(c, w); break; /* RLA zp */
    case 0x28: m_plp(c); break; /* PLP */
    case 0x29: m_imm<RD_AND>(c, w); break; /* AND # */
    case 0x2A: c.a = rmw_apply<RMW_ROL>(c, c.a); c.pc += 1; break; /* ROL A */
    case 0x2B: m_anc(c, w); break; /* ANC # */
    case 0x2C: m_abs_rd<RD_BIT>(c, w); break; /* BIT abs */
    case 0x2D: m_abs_rd<RD_AND>(c, w); break; /* AND abs */
    case 0x2E: m_abs_rmw<RMW_ROL>(c, w); break; /* ROL abs */
    case 0x2F: m_abs_rmw<RMW_RLA>(c, w); break; /* RLA abs */
    case 0x30: m_branch(c, w, (c.n & 0x80)); break; /* BMI rel */
    case 0x31: m_izy_rd<RD_AND>(c, w); break; /* AND (zp),Y */
    case 0x33: m_izy_rmw<RMW_RLA>(c, w); break; /* RLA (zp),Y */
    case 0x34: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0x35: m_zpi_rd<RD_AND, IDX_X>(c, w); break; /* AND zp,X */
    case 0x36: m_zpx_rmw<RMW_ROL>(c, w); break; /* ROL zp,X */
    case 0x37: m_zpx_rmw<RMW_RLA>(c, w); break; /* RLA zp,X */
    case 0x38: c.p |= P_CARRY; c.pc += 1; break; /* SEC */
    case 0x39: m_absi_rd<RD_AND, IDX_Y>(c, w); break; /* AND abs,Y */
    case 0x3A: c.pc += 1; break; /* NOOP */
    case 0x3B: m_absi_rmw<RMW_RLA, IDX_Y>(c, w); break; /* RLA abs,Y */
    case 0x3C: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0x3D: m_absi_rd<RD_AND, IDX_X>(c, w); break; /* AND abs,X */
    case 0x3E: m_absi_rmw<RMW_ROL, IDX_X>(c, w); break; /* ROL abs,X */
    case 0x3F: m_absi_rmw<RMW_RLA, IDX_X>(c, w); break; /* RLA abs,X */
    case 0x40: m_rti(c); break; /* RTI */
    case 0x41: m_izx_rd<RD_EOR>(c, w); break; /* EOR (zp,X) */
    case 0x43: m_izx_rmw<RMW_SRE>(c, w); break; /* SRE (zp,X) */
    case 0x44: m_zp_nop(c); break; /* NOOP zp */
    case 0x45: m_zp_rd<RD_EOR>(c, w); break; /* EOR zp */
    case 0x46: m_zp_rmw<RMW_LSR>(c, w); break; /* LSR zp */
    case 0x47: m_zp_rmw<RMW_SRE>(c, w); break; /* SRE zp */
    case 0x48: m_push(c, c.a); break; /* PHA */
    case 0x49: m_imm<RD_EOR>(c, w); break; /* EOR # */
    case 0x4A: c.a = rmw_apply<RMW_LSR>(c, c.a); c.pc += 1; break; /* LSR A */
    case 0x4B: m_asr(c, w); break; /* ASR # */
    case 0x4C: cpu_jump(c, OPABS(w)); break; /* JMP abs */
    case 0x4D: m_abs_rd<RD_EOR>(c, w); break; /* EOR abs */
    case 0x4E: m_abs_rmw<RMW_LSR>(c, w); break; /* LSR abs */
    case 0x4F: m_abs_rmw<RMW_SRE>(c, w); break; /* SRE abs */
    case 0x50: m_branch(c, w, !(c.p & P_OVERFLOW)); break; /* BVC rel */
    case 0x51: m_izy_rd<RD_EOR>(c, w); break; /* EOR (zp),Y */
    case 0x53: m_izy_rmw<RMW_SRE>(c, w); break; /* SRE (zp),Y */
    case 0x54: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0x55: m_zpi_rd<RD_EOR, IDX_X>(c, w); break; /* EOR zp,X */
    case 0x56: m_zpx_rmw<RMW_LSR>(c, w); break; /* LSR zp,X */
    case 0x57: m_zpx_rmw<RMW_SRE>(c, w); break; /* SRE zp,X */
    case 0x58: m_cli(c); break; /* CLI */
    case 0x59: m_absi_rd<RD_EOR, IDX_Y>(c, w); break; /* EOR abs,Y */
    case 0x5A: c.pc += 1; break; /* NOOP */
    case 0x5B: m_absi_rmw<RMW_SRE, IDX_Y>(c, w); break; /* SRE abs,Y */
    case 0x5C: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0x5D: m_absi_rd<RD_EOR, IDX_X>(c, w); break; /* EOR abs,X */
    case 0x5E: m_absi_rmw<RMW_LSR, IDX_X>(c, w); break; /* LSR abs,X */
    case 0x5F: m_absi_rmw<RMW_SRE, IDX_X>(c, w); break; /* SRE abs,X */
    case 0x60: m_rts(c); break; /* RTS */
    case 0x61: m_izx_rd<RD_ADC>(c, w); break; /* ADC (zp,X) */
    case 0x63: m_izx_rmw<RMW_RRA>(c, w); break; /* RRA (zp,X) */
    case 0x64: m_zp_nop(c); break; /* NOOP zp */
    case 0x65: m_zp_rd<RD_ADC>(c, w); break; /* ADC zp */
    case 0x66: m_zp_rmw<RMW_ROR>(c, w); break; /* ROR zp */
    case 0x67: m_zp_rmw<RMW_RRA>(c, w); break; /* RRA zp */
    case 0x68: m_pla(c); break; /* PLA */
    case 0x69: m_imm<RD_ADC>(c, w); break; /* ADC # */
    case 0x6A: c.a = rmw_apply<RMW_ROR>(c, c.a); c.pc += 1; break; /* ROR A */
    case 0x6B: alu_arr(c, (uint8_t)OP1(w)); c.pc += 2; break; /* ARR # */
    case 0x6C: m_jmp_ind(c, w); break; /* JMP (abs) */
    case 0x6D: m_abs_rd<RD_ADC>(c, w); break; /* ADC abs */
    case 0x6E: m_abs_rmw<RMW_ROR>(c, w); break; /* ROR abs */
    case 0x6F: m_abs_rmw<RMW_RRA>(c, w); break; /* RRA abs */
    case 0x70: m_branch(c, w, (c.p & P_OVERFLOW)); break; /* BVS rel */
    case 0x71: m_izy_rd<RD_ADC>(c, w); break; /* ADC (zp),Y */
    case 0x73: m_izy_rmw<RMW_RRA>(c, w); break; /* RRA (zp),Y */
    case 0x74: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0x75: m_zpi_rd<RD_ADC, IDX_X>(c, w); break; /* ADC zp,X */
    case 0x76: m_zpx_rmw<RMW_ROR>(c, w); break; /* ROR zp,X */
    case 0x77: m_zpx_rmw<RMW_RRA>(c, w); break; /* RRA zp,X */
    case 0x78: m_sei(c); break; /* SEI */
    case 0x79: m_absi_rd<RD_ADC, IDX_Y>(c, w); break; /* ADC abs,Y */
    case 0x7A: c.pc += 1; break; /* NOOP */
    case 0x7B: m_absi_rmw<RMW_RRA, IDX_Y>(c, w); break; /* RRA abs,Y */
    case 0x7C: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0x7D: m_absi_rd<RD_ADC, IDX_X>(c, w); break; /* ADC abs,X */
    case 0x7E: m_absi_rmw<RMW_ROR, IDX_X>(c, w); break; /* ROR abs,X */
    case 0x7F: m_absi_rmw<RMW_RRA, IDX_X>(c, w); break; /* RRA abs,X */
    case 0x80: c.pc += 2; break; /* NOOP # */
    case 0x81: m_izx_st<ST_STA>(c, w); break; /* STA (zp,X) */
    case 0x82: c.pc += 2; break; /* NOOP # */
    case 0x83: m_izx_st<ST_SAX>(c, w); break; /* SAX (zp,X) */
    case 0x84: m_zp_st<ST_STY>(c, w); break; /* STY zp */
    case 0x85: m_zp_st<ST_STA>(c, w); break; /* STA zp */
    case 0x86: m_zp_st<ST_STX>(c, w); break; /* STX zp */
    case 0x87: m_zp_st<ST_SAX>(c, w); break; /* SAX zp */
    case 0x88: c.y = (c.y - 1) & 0xff; set_nz(c, c.y); c.pc += 1; break; /* DEY */
    case 0x89: c.pc += 2; break; /* NOOP # */
    case 0x8A: c.a = c.x; set_nz(c, c.a); c.pc += 1; break; /* TXA */
    case 0x8B: m_ane(c, w); break; /* ANE # */
    case 0x8C: m_abs_st<ST_STY>(c, w); break; /* STY abs */
    case 0x8D: m_abs_st<ST_STA>(c, w); break; /* STA abs */
    case 0x8E: m_abs_st<ST_STX>(c, w); break; /* STX abs */
    case 0x8F: m_abs_st<ST_SAX>(c, w); break; /* SAX abs */
    case 0x90: m_branch(c, w, !(c.p & P_CARRY)); break; /* BCC rel */
    case 0x91: m_izy_st<ST_STA>(c, w); break; /* STA (zp),Y */
    case 0x93: m_sha_izy(c, w); break; /* SHA (zp),Y */
    case 0x94: m_zpi_st<ST_STY, IDX_X>(c, w); break; /* STY zp,X */
    case 0x95: m_zpi_st<ST_STA, IDX_X>(c, w); break; /* STA zp,X */
    case 0x96: m_zpi_st<ST_STX, IDX_Y>(c, w); break; /* STX zp,Y */
    case 0x97: m_sax_zpy(c, w); break; /* SAX zp,Y */
    case 0x98: c.a = c.y; set_nz(c, c.a); c.pc += 1; break; /* TYA */
    case 0x99: m_absi_st<ST_STA, IDX_Y>(c, w); break; /* STA abs,Y */
    case 0x9A: c.sp = c.x; c.pc += 1; break; /* TXS */
    case 0x9B: c.sp = (uint8_t)(c.a & c.x); m_sh_abs(c, w, c.y, c.sp); break; /* SHS abs,Y */
    case 0x9C: m_sh_abs(c, w, c.x, c.y); break; /* SHY abs,X */
    case 0x9D: m_absi_st<ST_STA, IDX_X>(c, w); break; /* STA abs,X */
    case 0x9E: m_sh_abs(c, w, c.y, c.x); break; /* SHX abs,Y */
    case 0x9F: m_sh_abs(c, w, c.y, (uint8_t)(c.a & c.x)); break; /* SHA abs,Y */
    case 0xA0: m_imm<RD_LDY>(c, w); break; /* LDY # */
    case 0xA1: m_izx_rd<RD_LDA>(c, w); break; /* LDA (zp,X) */
    case 0xA2: m_imm<RD_LDX>(c, w); break; /* LDX # */
    case 0xA3: m_izx_rd<RD_LAX>(c, w); break; /* LAX (zp,X) */
    case 0xA4: m_zp_rd<RD_LDY>(c, w); break; /* LDY zp */
    case 0xA5: m_zp_rd<RD_LDA>(c, w); break; /* LDA zp */
    case 0xA6: m_zp_rd<RD_LDX>(c, w); break; /* LDX zp */
    case 0xA7: m_zp_rd<RD_LAX>(c, w); break; /* LAX zp */
    case 0xA8: c.y = c.a; set_nz(c, c.y); c.pc += 1; break; /* TAY */
    case 0xA9: m_imm<RD_LDA>(c, w); break; /* LDA # */
    case 0xAA: c.x = c.a; set_nz(c, c.x); c.pc += 1; break; /* TAX */
    case 0xAB: m_lxa(c, w); break; /* LXA # */
    case 0xAC: m_abs_rd<RD_LDY>(c, w); break; /* LDY abs */
    case 0xAD: m_abs_rd<RD_LDA>(c, w); break; /* LDA abs */
    case 0xAE: m_abs_rd<RD_LDX>(c, w); break; /* LDX abs */
    case 0xAF: m_abs_rd<RD_LAX>(c, w); break; /* LAX abs */
    case 0xB0: m_branch(c, w, (c.p & P_CARRY)); break; /* BCS rel */
    case 0xB1: m_izy_rd<RD_LDA>(c, w); break; /* LDA (zp),Y */
    case 0xB3: m_izy_rd<RD_LAX>(c, w); break; /* LAX (zp),Y */
    case 0xB4: m_zpi_rd<RD_LDY, IDX_X>(c, w); break; /* LDY zp,X */
    case 0xB5: m_zpi_rd<RD_LDA, IDX_X>(c, w); break; /* LDA zp,X */
    case 0xB6: m_zpi_rd<RD_LDX, IDX_Y>(c, w); break; /* LDX zp,Y */
    case 0xB7: m_zpi_rd<RD_LAX, IDX_Y>(c, w); break; /* LAX zp,Y */
    case 0xB8: c.p &= (uint8_t)~P_OVERFLOW; c.pc += 1; break; /* CLV */
    case 0xB9: m_absi_rd<RD_LDA, IDX_Y>(c, w); break; /* LDA abs,Y */
    case 0xBA: c.x = c.sp; set_nz(c, c.x); c.pc += 1; break; /* TSX */
    case 0xBB: m_absi_rd<RD_LAS, IDX_Y>(c, w); break; /* LAS abs,Y */
    case 0xBC: m_absi_rd<RD_LDY, IDX_X>(c, w); break; /* LDY abs,X */
    case 0xBD: m_absi_rd<RD_LDA, IDX_X>(c, w); break; /* LDA abs,X */
    case 0xBE: m_absi_rd<RD_LDX, IDX_Y>(c, w); break; /* LDX abs,Y */
    case 0xBF: m_absi_rd<RD_LAX, IDX_Y>(c, w); break; /* LAX abs,Y */
    case 0xC0: m_imm<RD_CPY>(c, w); break; /* CPY # */
    case 0xC1: m_izx_rd<RD_CMP>(c, w); break; /* CMP (zp,X) */
    case 0xC2: c.pc += 2; break; /* NOOP # */
    case 0xC3: m_izx_rmw<RMW_DCP>(c, w); break; /* DCP (zp,X) */
    case 0xC4: m_zp_rd<RD_CPY>(c, w); break; /* CPY zp */
    case 0xC5: m_zp_rd<RD_CMP>(c, w); break; /* CMP zp */
    case 0xC6: m_zp_rmw<RMW_DEC>(c, w); break; /* DEC zp */
    case 0xC7: m_zp_rmw<RMW_DCP>(c, w); break; /* DCP zp */
    case 0xC8: c.y = (c.y + 1) & 0xff; set_nz(c, c.y); c.pc += 1; break; /* INY */
    case 0xC9: m_imm<RD_CMP>(c, w); break; /* CMP # */
    case 0xCA: c.x = (c.x - 1) & 0xff; set_nz(c, c.x); c.pc += 1; break; /* DEX */
    case 0xCB: m_sbx(c, w); break; /* SBX # */
    case 0xCC: m_abs_rd<RD_CPY>(c, w); break; /* CPY abs */
    case 0xCD: m_abs_rd<RD_CMP>(c, w); break; /* CMP abs */
    case 0xCE: m_abs_rmw<RMW_DEC>(c, w); break; /* DEC abs */
    case 0xCF: m_abs_rmw<RMW_DCP>(c, w); break; /* DCP abs */
    case 0xD0: m_branch(c, w, c.z); break; /* BNE rel */
    case 0xD1: m_izy_rd<RD_CMP>(c, w); break; /* CMP (zp),Y */
    case 0xD3: m_izy_rmw<RMW_DCP>(c, w); break; /* DCP (zp),Y */
    case 0xD4: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0xD5: m_zpi_rd<RD_CMP, IDX_X>(c, w); break; /* CMP zp,X */
    case 0xD6: m_zpx_rmw<RMW_DEC>(c, w); break; /* DEC zp,X */
    case 0xD7: m_zpx_rmw<RMW_DCP>(c, w); break; /* DCP zp,X */
    case 0xD8: c.p &= (uint8_t)~P_DECIMAL; c.pc += 1; break; /* CLD */
    case 0xD9: m_absi_rd<RD_CMP, IDX_Y>(c, w); break; /* CMP abs,Y */
    case 0xDA: c.pc += 1; break; /* NOOP */
    case 0xDB: m_absi_rmw<RMW_DCP, IDX_Y>(c, w); break; /* DCP abs,Y */
    case 0xDC: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0xDD: m_absi_rd<RD_CMP, IDX_X>(c, w); break; /* CMP abs,X */
    case 0xDE: m_absi_rmw<RMW_DEC, IDX_X>(c, w); break; /* DEC abs,X */
    case 0xDF: m_absi_rmw<RMW_DCP, IDX_X>(c, w); break; /* DCP abs,X */
    case 0xE0: m_imm<RD_CPX>(c, w); break; /* CPX # */
    case 0xE1: m_izx_rd<RD_SBC>(c, w); break; /* SBC (zp,X) */
    case 0xE2: c.pc += 2; break; /* NOOP # */
    case 0xE3: m_izx_rmw<RMW_ISB>(c, w); break; /* ISB (zp,X) */
    case 0xE4: m_zp_rd<RD_CPX>(c, w); break; /* CPX zp */
    case 0xE5: m_zp_rd<RD_SBC>(c, w); break; /* SBC zp */
    case 0xE6: m_zp_rmw<RMW_INC>(c, w); break; /* INC zp */
    case 0xE7: m_zp_rmw<RMW_ISB>(c, w); break; /* ISB zp */
    case 0xE8: c.x = (c.x + 1) & 0xff; set_nz(c, c.x); c.pc += 1; break; /* INX */
    case 0xE9: m_imm<RD_SBC>(c, w); break; /* SBC # */
    case 0xEA: c.pc += 1; break; /* NOP */
    case 0xEB: m_imm<RD_SBC>(c, w); break; /* USBC # */
    case 0xEC: m_abs_rd<RD_CPX>(c, w); break; /* CPX abs */
    case 0xED: m_abs_rd<RD_SBC>(c, w); break; /* SBC abs */
    case 0xEE: m_abs_rmw<RMW_INC>(c, w); break; /* INC abs */
    case 0xEF: m_abs_rmw<RMW_ISB>(c, w); break; /* ISB abs */
    case 0xF0: m_branch(c, w, !c.z); break; /* BEQ rel */
    case 0xF1: m_izy_rd<RD_SBC>(c, w); break; /* SBC (zp),Y */
    case 0xF3: m_izy_rmw<RMW_ISB>(c, w); break; /* ISB (zp),Y */
    case 0xF4: m_zpx_nop(c, w); break; /* NOOP zp,X */
    case 0xF5: m_zpi_rd<RD_SBC, IDX_X>(c, w); break; /* SBC zp,X */
    case 0xF6: m_zpx_rmw<RMW_INC>(c, w); break; /* INC zp,X */
    case 0xF7: m_zpx_rmw<RMW_ISB>(c, w); break; /* ISB zp,X */
    case 0xF8: c.p |= P_DECIMAL; c.pc += 1; break; /* SED */
    case 0xF9: m_absi_rd<RD_SBC, IDX_Y>(c, w); break; /* SBC abs,Y */
    case 0xFA: c.pc += 1; break; /* NOOP */
    case 0xFB: m_absi_rmw<RMW_ISB, IDX_Y>(c, w); break; /* ISB abs,Y */
    case 0xFC: m_absx_nop(c, w); break; /* NOOP abs,X */
    case 0xFD: m_absi_rd<RD_SBC, IDX_X>(c, w); break; /* SBC abs,X */
    case 0xFE: m_absi_rmw<RMW_INC, IDX_X>(c, w); break; /* INC abs,X */
    case 0xFF: m_absi_rmw<RMW_ISB, IDX_X>(c, w); break; /* ISB abs,X */
    case 0x12: case 0x22: case 0x32: case 0x42: case 0x52: case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
        DO_JAM; break; /* JAM */
