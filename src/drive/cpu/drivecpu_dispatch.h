// The 256 opcodes of the drive 6502, one case each; the body of the
// dispatch switch in drivecpu.cpp (registers in r, operands o1 and o2,
// T the clock at the start of the fetch).
case 0x00: op_brk(x, T); break; /* BRK */
case 0x01: m_izx_rd<O_ORA>(x, o1, T); break; /* ORA izx */
case 0x02: op_idle_or_jam(x); break; /* idle trap / JAM */
case 0x03: m_izx_rmw<M_SLO>(x, o1, T); break; /* SLO izx */
case 0x04: at(x, T, 3); r.pc += 2; break; /* NOP zp */
case 0x05: m_zp_rd<O_ORA>(x, o1, T); break; /* ORA zp */
case 0x06: m_zp_rmw<M_ASL>(x, o1, T); break; /* ASL zp */
case 0x07: m_zp_rmw<M_SLO>(x, o1, T); break; /* SLO zp */
case 0x08: op_php(x, T); break; /* PHP */
case 0x09: m_imm<O_ORA>(x, o1); break; /* ORA imm */
case 0x0A: r.a = rmw_apply<M_ASL>(x, r.a); implied(x); break; /* ASL A */
case 0x0B: r.a &= o1; set_nz(x, r.a); set_c(x, r.a & 0x80); r.pc += 2; break; /* ANC # */
case 0x0C: m_abs_rd<O_NOP>(x, o1, o2, T); break; /* NOP abs */
case 0x0D: m_abs_rd<O_ORA>(x, o1, o2, T); break; /* ORA abs */
case 0x0E: m_abs_rmw<M_ASL>(x, o1, o2, T); break; /* ASL abs */
case 0x0F: m_abs_rmw<M_SLO>(x, o1, o2, T); break; /* SLO abs */
case 0x10: m_branch(x, o1, !(r.n_byte & 0x80), T); break; /* BPL */
case 0x11: m_izy_rd<O_ORA>(x, o1, T); break; /* ORA izy */
case 0x12: op_jam(x); break; /* JAM */
case 0x13: m_izy_rmw<M_SLO>(x, o1, T); break; /* SLO izy */
case 0x14: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0x15: m_zpi_rd<O_ORA>(x, o1, r.x, T); break; /* ORA zpx */
case 0x16: m_zpx_rmw<M_ASL>(x, o1, T); break; /* ASL zpx */
case 0x17: m_zpx_rmw<M_SLO>(x, o1, T); break; /* SLO zpx */
case 0x18: r.p &= (uint8_t)~P_CARRY; implied(x); break; /* CLC */
case 0x19: m_absi_rd<O_ORA>(x, o1, o2, r.y, T); break; /* ORA aby */
case 0x1A: implied(x); break; /* NOP */
case 0x1B: m_absi_rmw<M_SLO>(x, o1, o2, r.y, T); break; /* SLO aby */
case 0x1C: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0x1D: m_absi_rd<O_ORA>(x, o1, o2, r.x, T); break; /* ORA abx */
case 0x1E: m_absi_rmw<M_ASL>(x, o1, o2, r.x, T); break; /* ASL abx */
case 0x1F: m_absi_rmw<M_SLO>(x, o1, o2, r.x, T); break; /* SLO abx */
case 0x20: op_jsr(x, o1, T); break; /* JSR */
case 0x21: m_izx_rd<O_AND>(x, o1, T); break; /* AND izx */
case 0x22: op_jam(x); break; /* JAM */
case 0x23: m_izx_rmw<M_RLA>(x, o1, T); break; /* RLA izx */
case 0x24: m_zp_rd<O_BIT>(x, o1, T); break; /* BIT zp */
case 0x25: m_zp_rd<O_AND>(x, o1, T); break; /* AND zp */
case 0x26: m_zp_rmw<M_ROL>(x, o1, T); break; /* ROL zp */
case 0x27: m_zp_rmw<M_RLA>(x, o1, T); break; /* RLA zp */
case 0x28: op_plp(x, T); break; /* PLP */
case 0x29: m_imm<O_AND>(x, o1); break; /* AND imm */
case 0x2A: r.a = rmw_apply<M_ROL>(x, r.a); implied(x); break; /* ROL A */
case 0x2B: r.a &= o1; set_nz(x, r.a); set_c(x, r.a & 0x80); r.pc += 2; break; /* ANC # */
case 0x2C: m_abs_rd<O_BIT>(x, o1, o2, T); break; /* BIT abs */
case 0x2D: m_abs_rd<O_AND>(x, o1, o2, T); break; /* AND abs */
case 0x2E: m_abs_rmw<M_ROL>(x, o1, o2, T); break; /* ROL abs */
case 0x2F: m_abs_rmw<M_RLA>(x, o1, o2, T); break; /* RLA abs */
case 0x30: m_branch(x, o1, (r.n_byte & 0x80) != 0, T); break; /* BMI */
case 0x31: m_izy_rd<O_AND>(x, o1, T); break; /* AND izy */
case 0x32: op_jam(x); break; /* JAM */
case 0x33: m_izy_rmw<M_RLA>(x, o1, T); break; /* RLA izy */
case 0x34: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0x35: m_zpi_rd<O_AND>(x, o1, r.x, T); break; /* AND zpx */
case 0x36: m_zpx_rmw<M_ROL>(x, o1, T); break; /* ROL zpx */
case 0x37: m_zpx_rmw<M_RLA>(x, o1, T); break; /* RLA zpx */
case 0x38: r.p |= P_CARRY; implied(x); break; /* SEC */
case 0x39: m_absi_rd<O_AND>(x, o1, o2, r.y, T); break; /* AND aby */
case 0x3A: implied(x); break; /* NOP */
case 0x3B: m_absi_rmw<M_RLA>(x, o1, o2, r.y, T); break; /* RLA aby */
case 0x3C: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0x3D: m_absi_rd<O_AND>(x, o1, o2, r.x, T); break; /* AND abx */
case 0x3E: m_absi_rmw<M_ROL>(x, o1, o2, r.x, T); break; /* ROL abx */
case 0x3F: m_absi_rmw<M_RLA>(x, o1, o2, r.x, T); break; /* RLA abx */
case 0x40: op_rti(x, T); break; /* RTI */
case 0x41: m_izx_rd<O_EOR>(x, o1, T); break; /* EOR izx */
case 0x42: op_jam(x); break; /* JAM */
case 0x43: m_izx_rmw<M_SRE>(x, o1, T); break; /* SRE izx */
case 0x44: at(x, T, 3); r.pc += 2; break; /* NOP zp */
case 0x45: m_zp_rd<O_EOR>(x, o1, T); break; /* EOR zp */
case 0x46: m_zp_rmw<M_LSR>(x, o1, T); break; /* LSR zp */
case 0x47: m_zp_rmw<M_SRE>(x, o1, T); break; /* SRE zp */
case 0x48: op_pha(x, T); break; /* PHA */
case 0x49: m_imm<O_EOR>(x, o1); break; /* EOR imm */
case 0x4A: r.a = rmw_apply<M_LSR>(x, r.a); implied(x); break; /* LSR A */
case 0x4B: { uint8_t t = r.a & o1; set_c(x, t & 1); r.a = (uint8_t)(t >> 1); set_nz(x, r.a); r.pc += 2; } break; /* ALR # */
case 0x4C: at(x, T, 3); r.pc = abs_of(o1, o2); drivecpu_refresh_fetch(x.cpu, x.mem, r.pc); break; /* JMP abs */
case 0x4D: m_abs_rd<O_EOR>(x, o1, o2, T); break; /* EOR abs */
case 0x4E: m_abs_rmw<M_LSR>(x, o1, o2, T); break; /* LSR abs */
case 0x4F: m_abs_rmw<M_SRE>(x, o1, o2, T); break; /* SRE abs */
case 0x50: v_sample(x, true); m_branch(x, o1, !(r.p & P_OVERFLOW), T); break; /* BVC */
case 0x51: m_izy_rd<O_EOR>(x, o1, T); break; /* EOR izy */
case 0x52: op_jam(x); break; /* JAM */
case 0x53: m_izy_rmw<M_SRE>(x, o1, T); break; /* SRE izy */
case 0x54: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0x55: m_zpi_rd<O_EOR>(x, o1, r.x, T); break; /* EOR zpx */
case 0x56: m_zpx_rmw<M_LSR>(x, o1, T); break; /* LSR zpx */
case 0x57: m_zpx_rmw<M_SRE>(x, o1, T); break; /* SRE zpx */
case 0x58: if (r.p & P_INTERRUPT) { x.cpu->last_opcode_info |= OPCODE_INFO_I_CLEARED; } r.p &= (uint8_t)~P_INTERRUPT; implied(x); break; /* CLI */
case 0x59: m_absi_rd<O_EOR>(x, o1, o2, r.y, T); break; /* EOR aby */
case 0x5A: implied(x); break; /* NOP */
case 0x5B: m_absi_rmw<M_SRE>(x, o1, o2, r.y, T); break; /* SRE aby */
case 0x5C: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0x5D: m_absi_rd<O_EOR>(x, o1, o2, r.x, T); break; /* EOR abx */
case 0x5E: m_absi_rmw<M_LSR>(x, o1, o2, r.x, T); break; /* LSR abx */
case 0x5F: m_absi_rmw<M_SRE>(x, o1, o2, r.x, T); break; /* SRE abx */
case 0x60: op_rts(x, T); break; /* RTS */
case 0x61: m_izx_rd<O_ADC>(x, o1, T); break; /* ADC izx */
case 0x62: op_jam(x); break; /* JAM */
case 0x63: m_izx_rmw<M_RRA>(x, o1, T); break; /* RRA izx */
case 0x64: at(x, T, 3); r.pc += 2; break; /* NOP zp */
case 0x65: m_zp_rd<O_ADC>(x, o1, T); break; /* ADC zp */
case 0x66: m_zp_rmw<M_ROR>(x, o1, T); break; /* ROR zp */
case 0x67: m_zp_rmw<M_RRA>(x, o1, T); break; /* RRA zp */
case 0x68: op_pla(x, T); break; /* PLA */
case 0x69: m_imm<O_ADC>(x, o1); break; /* ADC imm */
case 0x6A: r.a = rmw_apply<M_ROR>(x, r.a); implied(x); break; /* ROR A */
case 0x6B: op_arr(x, o1); break; /* ARR # */
case 0x6C: op_jmp_ind(x, o1, o2, T); break; /* JMP ind */
case 0x6D: m_abs_rd<O_ADC>(x, o1, o2, T); break; /* ADC abs */
case 0x6E: m_abs_rmw<M_ROR>(x, o1, o2, T); break; /* ROR abs */
case 0x6F: m_abs_rmw<M_RRA>(x, o1, o2, T); break; /* RRA abs */
case 0x70: v_sample(x, true); m_branch(x, o1, (r.p & P_OVERFLOW) != 0, T); break; /* BVS */
case 0x71: m_izy_rd<O_ADC>(x, o1, T); break; /* ADC izy */
case 0x72: op_jam(x); break; /* JAM */
case 0x73: m_izy_rmw<M_RRA>(x, o1, T); break; /* RRA izy */
case 0x74: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0x75: m_zpi_rd<O_ADC>(x, o1, r.x, T); break; /* ADC zpx */
case 0x76: m_zpx_rmw<M_ROR>(x, o1, T); break; /* ROR zpx */
case 0x77: m_zpx_rmw<M_RRA>(x, o1, T); break; /* RRA zpx */
case 0x78: if (!(r.p & P_INTERRUPT)) { x.cpu->last_opcode_info |= OPCODE_INFO_I_SET; } r.p |= P_INTERRUPT; implied(x); break; /* SEI */
case 0x79: m_absi_rd<O_ADC>(x, o1, o2, r.y, T); break; /* ADC aby */
case 0x7A: implied(x); break; /* NOP */
case 0x7B: m_absi_rmw<M_RRA>(x, o1, o2, r.y, T); break; /* RRA aby */
case 0x7C: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0x7D: m_absi_rd<O_ADC>(x, o1, o2, r.x, T); break; /* ADC abx */
case 0x7E: m_absi_rmw<M_ROR>(x, o1, o2, r.x, T); break; /* ROR abx */
case 0x7F: m_absi_rmw<M_RRA>(x, o1, o2, r.x, T); break; /* RRA abx */
case 0x80: m_imm<O_NOP>(x, o1); break; /* NOP imm */
case 0x81: m_izx_st(x, o1, r.a, T); break; /* STA izx */
case 0x82: m_imm<O_NOP>(x, o1); break; /* NOP imm */
case 0x83: m_izx_st(x, o1, (uint8_t)(r.a & r.x), T); break; /* SAX izx */
case 0x84: m_zp_st(x, o1, r.y, T); break; /* STY zp */
case 0x85: m_zp_st(x, o1, r.a, T); break; /* STA zp */
case 0x86: m_zp_st(x, o1, r.x, T); break; /* STX zp */
case 0x87: m_zp_st(x, o1, (uint8_t)(r.a & r.x), T); break; /* SAX zp */
case 0x88: r.y--; set_nz(x, r.y); implied(x); break; /* DEY */
case 0x89: m_imm<O_NOP>(x, o1); break; /* NOP imm */
case 0x8A: r.a = r.x; set_nz(x, r.a); implied(x); break; /* TXA */
case 0x8B: r.a = (uint8_t)((r.a | 0xef) & r.x & o1); set_nz(x, r.a); r.pc += 2; break; /* ANE # */
case 0x8C: m_abs_st(x, o1, o2, r.y, T); break; /* STY abs */
case 0x8D: m_abs_st(x, o1, o2, r.a, T); break; /* STA abs */
case 0x8E: m_abs_st(x, o1, o2, r.x, T); break; /* STX abs */
case 0x8F: m_abs_st(x, o1, o2, (uint8_t)(r.a & r.x), T); break; /* SAX abs */
case 0x90: m_branch(x, o1, !(r.p & P_CARRY), T); break; /* BCC */
case 0x91: m_izy_st(x, o1, r.a, T); break; /* STA izy */
case 0x92: op_jam(x); break; /* JAM */
case 0x93: m_sha_izy(x, o1, T); break; /* SHA izy */
case 0x94: m_zpi_st(x, o1, r.x, r.y, T, false); break; /* STY zpx */
case 0x95: m_zpi_st(x, o1, r.x, r.a, T, false); break; /* STA zpx */
case 0x96: m_zpi_st(x, o1, r.y, r.x, T, false); break; /* STX zpy */
case 0x97: m_zpi_st(x, o1, r.y, (uint8_t)(r.a & r.x), T, true); break; /* SAX zpy */
case 0x98: r.a = r.y; set_nz(x, r.a); implied(x); break; /* TYA */
case 0x99: m_absi_st(x, o1, o2, r.y, r.a, T); break; /* STA aby */
case 0x9A: r.sp = r.x; implied(x); break; /* TXS */
case 0x9B: r.sp = (uint8_t)(r.a & r.x); m_sh_absi(x, o1, o2, r.y, r.sp, T); break; /* TAS aby */
case 0x9C: m_sh_absi(x, o1, o2, r.x, r.y, T); break; /* SHY abx */
case 0x9D: m_absi_st(x, o1, o2, r.x, r.a, T); break; /* STA abx */
case 0x9E: m_sh_absi(x, o1, o2, r.y, r.x, T); break; /* SHX aby */
case 0x9F: m_sh_absi(x, o1, o2, r.y, (uint8_t)(r.a & r.x), T); break; /* SHA aby */
case 0xA0: m_imm<O_LDY>(x, o1); break; /* LDY imm */
case 0xA1: m_izx_rd<O_LDA>(x, o1, T); break; /* LDA izx */
case 0xA2: m_imm<O_LDX>(x, o1); break; /* LDX imm */
case 0xA3: m_izx_rd<O_LAX>(x, o1, T); break; /* LAX izx */
case 0xA4: m_zp_rd<O_LDY>(x, o1, T); break; /* LDY zp */
case 0xA5: m_zp_rd<O_LDA>(x, o1, T); break; /* LDA zp */
case 0xA6: m_zp_rd<O_LDX>(x, o1, T); break; /* LDX zp */
case 0xA7: m_zp_rd<O_LAX>(x, o1, T); break; /* LAX zp */
case 0xA8: r.y = r.a; set_nz(x, r.y); implied(x); break; /* TAY */
case 0xA9: m_imm<O_LDA>(x, o1); break; /* LDA imm */
case 0xAA: r.x = r.a; set_nz(x, r.x); implied(x); break; /* TAX */
case 0xAB: r.a = r.x = (uint8_t)((r.a | 0xee) & o1); set_nz(x, r.a); r.pc += 2; break; /* LXA # */
case 0xAC: m_abs_rd<O_LDY>(x, o1, o2, T); break; /* LDY abs */
case 0xAD: m_abs_rd<O_LDA>(x, o1, o2, T); break; /* LDA abs */
case 0xAE: m_abs_rd<O_LDX>(x, o1, o2, T); break; /* LDX abs */
case 0xAF: m_abs_rd<O_LAX>(x, o1, o2, T); break; /* LAX abs */
case 0xB0: m_branch(x, o1, (r.p & P_CARRY) != 0, T); break; /* BCS */
case 0xB1: m_izy_rd<O_LDA>(x, o1, T); break; /* LDA izy */
case 0xB2: op_jam(x); break; /* JAM */
case 0xB3: m_izy_rd<O_LAX>(x, o1, T); break; /* LAX izy */
case 0xB4: m_zpi_rd<O_LDY>(x, o1, r.x, T); break; /* LDY zpx */
case 0xB5: m_zpi_rd<O_LDA>(x, o1, r.x, T); break; /* LDA zpx */
case 0xB6: m_zpi_rd<O_LDX>(x, o1, r.y, T); break; /* LDX zpy */
case 0xB7: m_zpi_rd<O_LAX>(x, o1, r.y, T); break; /* LAX zpy */
case 0xB8: v_clear(x); implied(x); break; /* CLV */
case 0xB9: m_absi_rd<O_LDA>(x, o1, o2, r.y, T); break; /* LDA aby */
case 0xBA: r.x = r.sp; set_nz(x, r.x); implied(x); break; /* TSX */
case 0xBB: m_absi_rd<O_LAS>(x, o1, o2, r.y, T); break; /* LAS aby */
case 0xBC: m_absi_rd<O_LDY>(x, o1, o2, r.x, T); break; /* LDY abx */
case 0xBD: m_absi_rd<O_LDA>(x, o1, o2, r.x, T); break; /* LDA abx */
case 0xBE: m_absi_rd<O_LDX>(x, o1, o2, r.y, T); break; /* LDX aby */
case 0xBF: m_absi_rd<O_LAX>(x, o1, o2, r.y, T); break; /* LAX aby */
case 0xC0: m_imm<O_CPY>(x, o1); break; /* CPY imm */
case 0xC1: m_izx_rd<O_CMP>(x, o1, T); break; /* CMP izx */
case 0xC2: m_imm<O_NOP>(x, o1); break; /* NOP imm */
case 0xC3: m_izx_rmw<M_DCP>(x, o1, T); break; /* DCP izx */
case 0xC4: m_zp_rd<O_CPY>(x, o1, T); break; /* CPY zp */
case 0xC5: m_zp_rd<O_CMP>(x, o1, T); break; /* CMP zp */
case 0xC6: m_zp_rmw<M_DEC>(x, o1, T); break; /* DEC zp */
case 0xC7: m_zp_rmw<M_DCP>(x, o1, T); break; /* DCP zp */
case 0xC8: r.y++; set_nz(x, r.y); implied(x); break; /* INY */
case 0xC9: m_imm<O_CMP>(x, o1); break; /* CMP imm */
case 0xCA: r.x--; set_nz(x, r.x); implied(x); break; /* DEX */
case 0xCB: { unsigned int t = (unsigned int)(r.a & r.x) - o1; set_c(x, (r.a & r.x) >= o1); r.x = (uint8_t)t; set_nz(x, r.x); r.pc += 2; } break; /* SBX # */
case 0xCC: m_abs_rd<O_CPY>(x, o1, o2, T); break; /* CPY abs */
case 0xCD: m_abs_rd<O_CMP>(x, o1, o2, T); break; /* CMP abs */
case 0xCE: m_abs_rmw<M_DEC>(x, o1, o2, T); break; /* DEC abs */
case 0xCF: m_abs_rmw<M_DCP>(x, o1, o2, T); break; /* DCP abs */
case 0xD0: m_branch(x, o1, r.z_byte != 0, T); break; /* BNE */
case 0xD1: m_izy_rd<O_CMP>(x, o1, T); break; /* CMP izy */
case 0xD2: op_jam(x); break; /* JAM */
case 0xD3: m_izy_rmw<M_DCP>(x, o1, T); break; /* DCP izy */
case 0xD4: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0xD5: m_zpi_rd<O_CMP>(x, o1, r.x, T); break; /* CMP zpx */
case 0xD6: m_zpx_rmw<M_DEC>(x, o1, T); break; /* DEC zpx */
case 0xD7: m_zpx_rmw<M_DCP>(x, o1, T); break; /* DCP zpx */
case 0xD8: r.p &= (uint8_t)~P_DECIMAL; implied(x); break; /* CLD */
case 0xD9: m_absi_rd<O_CMP>(x, o1, o2, r.y, T); break; /* CMP aby */
case 0xDA: implied(x); break; /* NOP */
case 0xDB: m_absi_rmw<M_DCP>(x, o1, o2, r.y, T); break; /* DCP aby */
case 0xDC: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0xDD: m_absi_rd<O_CMP>(x, o1, o2, r.x, T); break; /* CMP abx */
case 0xDE: m_absi_rmw<M_DEC>(x, o1, o2, r.x, T); break; /* DEC abx */
case 0xDF: m_absi_rmw<M_DCP>(x, o1, o2, r.x, T); break; /* DCP abx */
case 0xE0: m_imm<O_CPX>(x, o1); break; /* CPX imm */
case 0xE1: m_izx_rd<O_SBC>(x, o1, T); break; /* SBC izx */
case 0xE2: m_imm<O_NOP>(x, o1); break; /* NOP imm */
case 0xE3: m_izx_rmw<M_ISB>(x, o1, T); break; /* ISB izx */
case 0xE4: m_zp_rd<O_CPX>(x, o1, T); break; /* CPX zp */
case 0xE5: m_zp_rd<O_SBC>(x, o1, T); break; /* SBC zp */
case 0xE6: m_zp_rmw<M_INC>(x, o1, T); break; /* INC zp */
case 0xE7: m_zp_rmw<M_ISB>(x, o1, T); break; /* ISB zp */
case 0xE8: r.x++; set_nz(x, r.x); implied(x); break; /* INX */
case 0xE9: m_imm<O_SBC>(x, o1); break; /* SBC imm */
case 0xEA: implied(x); break; /* NOP */
case 0xEB: m_imm<O_SBC>(x, o1); break; /* SBC imm */
case 0xEC: m_abs_rd<O_CPX>(x, o1, o2, T); break; /* CPX abs */
case 0xED: m_abs_rd<O_SBC>(x, o1, o2, T); break; /* SBC abs */
case 0xEE: m_abs_rmw<M_INC>(x, o1, o2, T); break; /* INC abs */
case 0xEF: m_abs_rmw<M_ISB>(x, o1, o2, T); break; /* ISB abs */
case 0xF0: m_branch(x, o1, r.z_byte == 0, T); break; /* BEQ */
case 0xF1: m_izy_rd<O_SBC>(x, o1, T); break; /* SBC izy */
case 0xF2: op_jam(x); break; /* JAM */
case 0xF3: m_izy_rmw<M_ISB>(x, o1, T); break; /* ISB izy */
case 0xF4: m_zpx_nop(x, o1, T); break; /* NOP zpx */
case 0xF5: m_zpi_rd<O_SBC>(x, o1, r.x, T); break; /* SBC zpx */
case 0xF6: m_zpx_rmw<M_INC>(x, o1, T); break; /* INC zpx */
case 0xF7: m_zpx_rmw<M_ISB>(x, o1, T); break; /* ISB zpx */
case 0xF8: r.p |= P_DECIMAL; implied(x); break; /* SED */
case 0xF9: m_absi_rd<O_SBC>(x, o1, o2, r.y, T); break; /* SBC aby */
case 0xFA: implied(x); break; /* NOP */
case 0xFB: m_absi_rmw<M_ISB>(x, o1, o2, r.y, T); break; /* ISB aby */
case 0xFC: m_absx_nop(x, o1, o2, T); break; /* NOP abx */
case 0xFD: m_absi_rd<O_SBC>(x, o1, o2, r.x, T); break; /* SBC abx */
case 0xFE: m_absi_rmw<M_INC>(x, o1, o2, r.x, T); break; /* INC abx */
case 0xFF: m_absi_rmw<M_ISB>(x, o1, o2, r.x, T); break; /* ISB abx */
