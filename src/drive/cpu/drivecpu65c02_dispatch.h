// The 256 opcodes of the drive R65C02, one case each; the body of the
// dispatch switch in drivecpu65c02.cpp.
case 0x00: op_brk(x, T); break;
case 0x01: m_izx_rd<O_ORA>(x, o1, T); break; /* ORA izx */
case 0x02: op_idle_or_nop(x); break;
case 0x03: r.pc += 1; break; /* NOP */
case 0x04: m_zp_rmw<M_TSB>(x, o1, T); break; /* TSB zp */
case 0x05: m_zp_rd<O_ORA>(x, o1, T); break; /* ORA zp */
case 0x06: m_zp_rmw<M_ASL>(x, o1, T); break; /* ASL zp */
case 0x07: m_rsmb(x, 0, false, T); break; /* RMB0 */
case 0x08: at(x, T, 3); push(x, (uint8_t)(mos6510_regs_get_status(x.r) | P_BREAK)); implied(x); break;
case 0x09: m_imm<O_ORA>(x, o1); break; /* ORA # */
case 0x0A: r.a = rmw_apply<M_ASL>(x, r.a); implied(x); break; /* ASL A */
case 0x0B: r.pc += 1; break; /* NOP */
case 0x0C: m_abs_rmw<M_TSB>(x, o1, o2, T); break; /* TSB abs */
case 0x0D: m_abs_rd<O_ORA>(x, o1, o2, T); break; /* ORA abs */
case 0x0E: m_abs_rmw<M_ASL>(x, o1, o2, T); break; /* ASL abs */
case 0x0F: m_bbx(x, 0, false, T); break; /* BBR0 */
case 0x10: m_branch(x, !(r.n_byte & 0x80), (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x11: m_izy_rd<O_ORA>(x, o1, T); break; /* ORA izy */
case 0x12: m_izp_rd<O_ORA>(x, o1, T); break; /* ORA (zp) */
case 0x13: r.pc += 1; break; /* NOP */
case 0x14: m_zp_rmw<M_TRB>(x, o1, T); break; /* TRB zp */
case 0x15: m_zpi_rd<O_ORA>(x, o1, r.x, T); break; /* ORA zpx */
case 0x16: m_zpx_rmw<M_ASL>(x, o1, T); break; /* ASL zpx */
case 0x17: m_rsmb(x, 1, false, T); break; /* RMB1 */
case 0x18: r.p &= (uint8_t)~P_CARRY; implied(x); break;
case 0x19: m_absi_rd<O_ORA>(x, o1, o2, r.y, T); break; /* ORA aby */
case 0x1A: r.a = rmw_apply<M_INC>(x, r.a); implied(x); break; /* INC A */
case 0x1B: r.pc += 1; break; /* NOP */
case 0x1C: m_abs_rmw<M_TRB>(x, o1, o2, T); break; /* TRB abs */
case 0x1D: m_absi_rd<O_ORA>(x, o1, o2, r.x, T); break; /* ORA abx */
case 0x1E: m_absx_rmw<M_ASL>(x, o1, o2, T); break; /* ASL abx */
case 0x1F: m_bbx(x, 1, false, T); break; /* BBR1 */
case 0x20: op_jsr(x, o1, T); break;
case 0x21: m_izx_rd<O_AND>(x, o1, T); break; /* AND izx */
case 0x22: r.pc += 2; break; /* NOP # */
case 0x23: r.pc += 1; break; /* NOP */
case 0x24: m_zp_rd<O_BIT>(x, o1, T); break; /* BIT zp */
case 0x25: m_zp_rd<O_AND>(x, o1, T); break; /* AND zp */
case 0x26: m_zp_rmw<M_ROL>(x, o1, T); break; /* ROL zp */
case 0x27: m_rsmb(x, 2, false, T); break; /* RMB2 */
case 0x28: op_plp(x, T); break;
case 0x29: m_imm<O_AND>(x, o1); break; /* AND # */
case 0x2A: r.a = rmw_apply<M_ROL>(x, r.a); implied(x); break; /* ROL A */
case 0x2B: r.pc += 1; break; /* NOP */
case 0x2C: m_abs_rd<O_BIT>(x, o1, o2, T); break; /* BIT abs */
case 0x2D: m_abs_rd<O_AND>(x, o1, o2, T); break; /* AND abs */
case 0x2E: m_abs_rmw<M_ROL>(x, o1, o2, T); break; /* ROL abs */
case 0x2F: m_bbx(x, 2, false, T); break; /* BBR2 */
case 0x30: m_branch(x, (r.n_byte & 0x80) != 0, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x31: m_izy_rd<O_AND>(x, o1, T); break; /* AND izy */
case 0x32: m_izp_rd<O_AND>(x, o1, T); break; /* AND (zp) */
case 0x33: r.pc += 1; break; /* NOP */
case 0x34: m_zpi_rd<O_BIT>(x, o1, r.x, T); break; /* BIT zpx */
case 0x35: m_zpi_rd<O_AND>(x, o1, r.x, T); break; /* AND zpx */
case 0x36: m_zpx_rmw<M_ROL>(x, o1, T); break; /* ROL zpx */
case 0x37: m_rsmb(x, 3, false, T); break; /* RMB3 */
case 0x38: r.p |= P_CARRY; implied(x); break;
case 0x39: m_absi_rd<O_AND>(x, o1, o2, r.y, T); break; /* AND aby */
case 0x3A: r.a = rmw_apply<M_DEC>(x, r.a); implied(x); break; /* DEC A */
case 0x3B: r.pc += 1; break; /* NOP */
case 0x3C: m_absi_rd<O_BIT>(x, o1, o2, r.x, T); break; /* BIT abx */
case 0x3D: m_absi_rd<O_AND>(x, o1, o2, r.x, T); break; /* AND abx */
case 0x3E: m_absx_rmw<M_ROL>(x, o1, o2, T); break; /* ROL abx */
case 0x3F: m_bbx(x, 3, false, T); break; /* BBR3 */
case 0x40: op_rti(x, T); break;
case 0x41: m_izx_rd<O_EOR>(x, o1, T); break; /* EOR izx */
case 0x42: r.pc += 2; break; /* NOP # */
case 0x43: r.pc += 1; break; /* NOP */
case 0x44: at(x, T, 2); dc_read0(x, o1); at(x, T, 3); r.pc += 2; break;
case 0x45: m_zp_rd<O_EOR>(x, o1, T); break; /* EOR zp */
case 0x46: m_zp_rmw<M_LSR>(x, o1, T); break; /* LSR zp */
case 0x47: m_rsmb(x, 4, false, T); break; /* RMB4 */
case 0x48: at(x, T, 3); push(x, r.a); implied(x); break;
case 0x49: m_imm<O_EOR>(x, o1); break; /* EOR # */
case 0x4A: r.a = rmw_apply<M_LSR>(x, r.a); implied(x); break; /* LSR A */
case 0x4B: r.pc += 1; break; /* NOP */
case 0x4C: at(x, T, 3); r.pc = abs_of(o1, o2); drivecpu_refresh_fetch(x.cpu, x.mem, r.pc); break;
case 0x4D: m_abs_rd<O_EOR>(x, o1, o2, T); break; /* EOR abs */
case 0x4E: m_abs_rmw<M_LSR>(x, o1, o2, T); break; /* LSR abs */
case 0x4F: m_bbx(x, 4, false, T); break; /* BBR4 */
case 0x50: m_branch(x, !(r.p & P_OVERFLOW), (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x51: m_izy_rd<O_EOR>(x, o1, T); break; /* EOR izy */
case 0x52: m_izp_rd<O_EOR>(x, o1, T); break; /* EOR (zp) */
case 0x53: r.pc += 1; break; /* NOP */
case 0x54: at(x, T, 2); dc_read0(x, o1); at(x, T, 3); dc_read0(x, (uint32_t)o1 + r.x); at(x, T, 4); r.pc += 2; break; /* NOP zpx */
case 0x55: m_zpi_rd<O_EOR>(x, o1, r.x, T); break; /* EOR zpx */
case 0x56: m_zpx_rmw<M_LSR>(x, o1, T); break; /* LSR zpx */
case 0x57: m_rsmb(x, 5, false, T); break; /* RMB5 */
case 0x58: if (r.p & P_INTERRUPT) { x.cpu->last_opcode_info |= OPCODE_INFO_I_CLEARED; } r.p &= (uint8_t)~P_INTERRUPT; implied(x); break;
case 0x59: m_absi_rd<O_EOR>(x, o1, o2, r.y, T); break; /* EOR aby */
case 0x5A: at(x, T, 3); push(x, r.y); implied(x); break;
case 0x5B: r.pc += 1; break; /* NOP */
case 0x5C: op_nop_5c(x, o1, T); break;
case 0x5D: m_absi_rd<O_EOR>(x, o1, o2, r.x, T); break; /* EOR abx */
case 0x5E: m_absx_rmw<M_LSR>(x, o1, o2, T); break; /* LSR abx */
case 0x5F: m_bbx(x, 5, false, T); break; /* BBR5 */
case 0x60: op_rts(x, T); break;
case 0x61: m_izx_rd<O_ADC>(x, o1, T); break; /* ADC izx */
case 0x62: r.pc += 2; break; /* NOP # */
case 0x63: r.pc += 1; break; /* NOP */
case 0x64: m_zp_st(x, o1, 0, T); break; /* STZ zp */
case 0x65: m_zp_rd<O_ADC>(x, o1, T); break; /* ADC zp */
case 0x66: m_zp_rmw<M_ROR>(x, o1, T); break; /* ROR zp */
case 0x67: m_rsmb(x, 6, false, T); break; /* RMB6 */
case 0x68: op_pull(x, T); r.a = pull(x); set_nz(x, r.a); implied(x); break;
case 0x69: m_imm<O_ADC>(x, o1); break; /* ADC # */
case 0x6A: r.a = rmw_apply<M_ROR>(x, r.a); implied(x); break; /* ROR A */
case 0x6B: r.pc += 1; break; /* NOP */
case 0x6C: op_jmp_ind(x, abs_of(o1, o2), T); break;
case 0x6D: m_abs_rd<O_ADC>(x, o1, o2, T); break; /* ADC abs */
case 0x6E: m_abs_rmw<M_ROR>(x, o1, o2, T); break; /* ROR abs */
case 0x6F: m_bbx(x, 6, false, T); break; /* BBR6 */
case 0x70: m_branch(x, (r.p & P_OVERFLOW) != 0, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x71: m_izy_rd<O_ADC>(x, o1, T); break; /* ADC izy */
case 0x72: m_izp_rd<O_ADC>(x, o1, T); break; /* ADC (zp) */
case 0x73: r.pc += 1; break; /* NOP */
case 0x74: m_zpi_st(x, o1, r.x, 0, T); break; /* STZ zpx */
case 0x75: m_zpi_rd<O_ADC>(x, o1, r.x, T); break; /* ADC zpx */
case 0x76: m_zpx_rmw<M_ROR>(x, o1, T); break; /* ROR zpx */
case 0x77: m_rsmb(x, 7, false, T); break; /* RMB7 */
case 0x78: if (!(r.p & P_INTERRUPT)) { x.cpu->last_opcode_info |= OPCODE_INFO_I_SET; } r.p |= P_INTERRUPT; implied(x); break;
case 0x79: m_absi_rd<O_ADC>(x, o1, o2, r.y, T); break; /* ADC aby */
case 0x7A: op_pull(x, T); r.y = pull(x); set_nz(x, r.y); implied(x); break;
case 0x7B: r.pc += 1; break; /* NOP */
case 0x7C: op_jmp_ind(x, abs_of(o1, o2) + r.x, T); break;
case 0x7D: m_absi_rd<O_ADC>(x, o1, o2, r.x, T); break; /* ADC abx */
case 0x7E: m_absx_rmw<M_ROR>(x, o1, o2, T); break; /* ROR abx */
case 0x7F: m_bbx(x, 7, false, T); break; /* BBR7 */
case 0x80: m_branch(x, true, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x81: m_izx_st(x, o1, r.a, T); break; /* STA izx */
case 0x82: r.pc += 2; break; /* NOP # */
case 0x83: r.pc += 1; break; /* NOP */
case 0x84: m_zp_st(x, o1, r.y, T); break; /* STY zp */
case 0x85: m_zp_st(x, o1, r.a, T); break; /* STA zp */
case 0x86: m_zp_st(x, o1, r.x, T); break; /* STX zp */
case 0x87: m_rsmb(x, 0, true, T); break; /* SMB0 */
case 0x88: r.y--; set_nz(x, r.y); implied(x); break;
case 0x89: m_imm<O_BITI>(x, o1); break; /* BIT # */
case 0x8A: r.a = r.x; set_nz(x, r.a); implied(x); break;
case 0x8B: r.pc += 1; break; /* NOP */
case 0x8C: m_abs_st(x, o1, o2, r.y, T, false); break; /* STY abs */
case 0x8D: m_abs_st(x, o1, o2, r.a, T, false); break; /* STA abs */
case 0x8E: m_abs_st(x, o1, o2, r.x, T, false); break; /* STX abs */
case 0x8F: m_bbx(x, 0, true, T); break; /* BBS0 */
case 0x90: m_branch(x, !(r.p & P_CARRY), (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0x91: m_izy_st(x, o1, r.a, T); break; /* STA izy */
case 0x92: m_izp_st(x, o1, r.a, T); break; /* STA (zp) */
case 0x93: r.pc += 1; break; /* NOP */
case 0x94: m_zpi_st(x, o1, r.x, r.y, T); break; /* STY zpx */
case 0x95: m_zpi_st(x, o1, r.x, r.a, T); break; /* STA zpx */
case 0x96: m_zpi_st(x, o1, r.y, r.x, T); break; /* STX zpy */
case 0x97: m_rsmb(x, 1, true, T); break; /* SMB1 */
case 0x98: r.a = r.y; set_nz(x, r.a); implied(x); break;
case 0x99: m_absi_st(x, o1, o2, r.y, r.a, T, false); break; /* STA aby */
case 0x9A: r.sp = r.x; implied(x); break;
case 0x9B: r.pc += 1; break; /* NOP */
case 0x9C: m_abs_st(x, o1, o2, 0, T, true); break; /* STZ abs */
case 0x9D: m_absi_st(x, o1, o2, r.x, r.a, T, false); break; /* STA abx */
case 0x9E: m_absi_st(x, o1, o2, r.x, 0, T, true); break; /* STZ abx */
case 0x9F: m_bbx(x, 1, true, T); break; /* BBS1 */
case 0xA0: m_imm<O_LDY>(x, o1); break; /* LDY # */
case 0xA1: m_izx_rd<O_LDA>(x, o1, T); break; /* LDA izx */
case 0xA2: m_imm<O_LDX>(x, o1); break; /* LDX # */
case 0xA3: r.pc += 1; break; /* NOP */
case 0xA4: m_zp_rd<O_LDY>(x, o1, T); break; /* LDY zp */
case 0xA5: m_zp_rd<O_LDA>(x, o1, T); break; /* LDA zp */
case 0xA6: m_zp_rd<O_LDX>(x, o1, T); break; /* LDX zp */
case 0xA7: m_rsmb(x, 2, true, T); break; /* SMB2 */
case 0xA8: r.y = r.a; set_nz(x, r.y); implied(x); break;
case 0xA9: m_imm<O_LDA>(x, o1); break; /* LDA # */
case 0xAA: r.x = r.a; set_nz(x, r.x); implied(x); break;
case 0xAB: r.pc += 1; break; /* NOP */
case 0xAC: m_abs_rd<O_LDY>(x, o1, o2, T); break; /* LDY abs */
case 0xAD: m_abs_rd<O_LDA>(x, o1, o2, T); break; /* LDA abs */
case 0xAE: m_abs_rd<O_LDX>(x, o1, o2, T); break; /* LDX abs */
case 0xAF: m_bbx(x, 2, true, T); break; /* BBS2 */
case 0xB0: m_branch(x, (r.p & P_CARRY) != 0, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0xB1: m_izy_rd<O_LDA>(x, o1, T); break; /* LDA izy */
case 0xB2: m_izp_rd<O_LDA>(x, o1, T); break; /* LDA (zp) */
case 0xB3: r.pc += 1; break; /* NOP */
case 0xB4: m_zpi_rd<O_LDY>(x, o1, r.x, T); break; /* LDY zpi */
case 0xB5: m_zpi_rd<O_LDA>(x, o1, r.x, T); break; /* LDA zpx */
case 0xB6: m_zpi_rd<O_LDX>(x, o1, r.y, T); break; /* LDX zpi */
case 0xB7: m_rsmb(x, 3, true, T); break; /* SMB3 */
case 0xB8: r.p &= (uint8_t)~P_OVERFLOW; implied(x); break;
case 0xB9: m_absi_rd<O_LDA>(x, o1, o2, r.y, T); break; /* LDA aby */
case 0xBA: r.x = r.sp; set_nz(x, r.x); implied(x); break;
case 0xBB: r.pc += 1; break; /* NOP */
case 0xBC: m_absi_rd<O_LDY>(x, o1, o2, r.x, T); break; /* LDY absi */
case 0xBD: m_absi_rd<O_LDA>(x, o1, o2, r.x, T); break; /* LDA abx */
case 0xBE: m_absi_rd<O_LDX>(x, o1, o2, r.y, T); break; /* LDX absi */
case 0xBF: m_bbx(x, 3, true, T); break; /* BBS3 */
case 0xC0: m_imm<O_CPY>(x, o1); break; /* CPY # */
case 0xC1: m_izx_rd<O_CMP>(x, o1, T); break; /* CMP izx */
case 0xC2: r.pc += 2; break; /* NOP # */
case 0xC3: r.pc += 1; break; /* NOP */
case 0xC4: m_zp_rd<O_CPY>(x, o1, T); break; /* CPY zp */
case 0xC5: m_zp_rd<O_CMP>(x, o1, T); break; /* CMP zp */
case 0xC6: m_zp_rmw<M_DEC>(x, o1, T); break; /* DEC zp */
case 0xC7: m_rsmb(x, 4, true, T); break; /* SMB4 */
case 0xC8: r.y++; set_nz(x, r.y); implied(x); break;
case 0xC9: m_imm<O_CMP>(x, o1); break; /* CMP # */
case 0xCA: r.x--; set_nz(x, r.x); implied(x); break;
case 0xCB: r.pc += 1; break; /* NOP */
case 0xCC: m_abs_rd<O_CPY>(x, o1, o2, T); break; /* CPY abs */
case 0xCD: m_abs_rd<O_CMP>(x, o1, o2, T); break; /* CMP abs */
case 0xCE: m_abs_rmw<M_DEC>(x, o1, o2, T); break; /* DEC abs */
case 0xCF: m_bbx(x, 4, true, T); break; /* BBS4 */
case 0xD0: m_branch(x, r.z_byte != 0, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0xD1: m_izy_rd<O_CMP>(x, o1, T); break; /* CMP izy */
case 0xD2: m_izp_rd<O_CMP>(x, o1, T); break; /* CMP (zp) */
case 0xD3: r.pc += 1; break; /* NOP */
case 0xD4: at(x, T, 2); dc_read0(x, o1); at(x, T, 3); dc_read0(x, (uint32_t)o1 + r.x); at(x, T, 4); r.pc += 2; break; /* NOP zpx */
case 0xD5: m_zpi_rd<O_CMP>(x, o1, r.x, T); break; /* CMP zpx */
case 0xD6: m_zpx_rmw<M_DEC>(x, o1, T); break; /* DEC zpx */
case 0xD7: m_rsmb(x, 5, true, T); break; /* SMB5 */
case 0xD8: r.p &= (uint8_t)~P_DECIMAL; implied(x); break;
case 0xD9: m_absi_rd<O_CMP>(x, o1, o2, r.y, T); break; /* CMP aby */
case 0xDA: at(x, T, 3); push(x, r.x); implied(x); break;
case 0xDB: r.pc += 1; break; /* NOP */
case 0xDC: at(x, T, 3); dc_read(x, abs_of(o1, o2)); at(x, T, 4); r.pc += 3; break;
case 0xDD: m_absi_rd<O_CMP>(x, o1, o2, r.x, T); break; /* CMP abx */
case 0xDE: m_absx_rmw<M_DEC>(x, o1, o2, T); break; /* DEC abx */
case 0xDF: m_bbx(x, 5, true, T); break; /* BBS5 */
case 0xE0: m_imm<O_CPX>(x, o1); break; /* CPX # */
case 0xE1: m_izx_rd<O_SBC>(x, o1, T); break; /* SBC izx */
case 0xE2: r.pc += 2; break; /* NOP # */
case 0xE3: r.pc += 1; break; /* NOP */
case 0xE4: m_zp_rd<O_CPX>(x, o1, T); break; /* CPX zp */
case 0xE5: m_zp_rd<O_SBC>(x, o1, T); break; /* SBC zp */
case 0xE6: m_zp_rmw<M_INC>(x, o1, T); break; /* INC zp */
case 0xE7: m_rsmb(x, 6, true, T); break; /* SMB6 */
case 0xE8: r.x++; set_nz(x, r.x); implied(x); break;
case 0xE9: m_imm<O_SBC>(x, o1); break; /* SBC # */
case 0xEA: implied(x); break;
case 0xEB: r.pc += 1; break; /* NOP */
case 0xEC: m_abs_rd<O_CPX>(x, o1, o2, T); break; /* CPX abs */
case 0xED: m_abs_rd<O_SBC>(x, o1, o2, T); break; /* SBC abs */
case 0xEE: m_abs_rmw<M_INC>(x, o1, o2, T); break; /* INC abs */
case 0xEF: m_bbx(x, 6, true, T); break; /* BBS6 */
case 0xF0: m_branch(x, r.z_byte == 0, (r.pc + 2) & 0xffff, o1, T, 2); break; /* branch */
case 0xF1: m_izy_rd<O_SBC>(x, o1, T); break; /* SBC izy */
case 0xF2: m_izp_rd<O_SBC>(x, o1, T); break; /* SBC (zp) */
case 0xF3: r.pc += 1; break; /* NOP */
case 0xF4: at(x, T, 2); dc_read0(x, o1); at(x, T, 3); dc_read0(x, (uint32_t)o1 + r.x); at(x, T, 4); r.pc += 2; break; /* NOP zpx */
case 0xF5: m_zpi_rd<O_SBC>(x, o1, r.x, T); break; /* SBC zpx */
case 0xF6: m_zpx_rmw<M_INC>(x, o1, T); break; /* INC zpx */
case 0xF7: m_rsmb(x, 7, true, T); break; /* SMB7 */
case 0xF8: r.p |= P_DECIMAL; implied(x); break;
case 0xF9: m_absi_rd<O_SBC>(x, o1, o2, r.y, T); break; /* SBC aby */
case 0xFA: op_pull(x, T); r.x = pull(x); set_nz(x, r.x); implied(x); break;
case 0xFB: r.pc += 1; break; /* NOP */
case 0xFC: at(x, T, 3); dc_read(x, abs_of(o1, o2)); at(x, T, 4); r.pc += 3; break;
case 0xFD: m_absi_rd<O_SBC>(x, o1, o2, r.x, T); break; /* SBC abx */
case 0xFE: m_absx_rmw<M_INC>(x, o1, o2, T); break; /* INC abx */
case 0xFF: m_bbx(x, 7, true, T); break; /* BBS7 */
