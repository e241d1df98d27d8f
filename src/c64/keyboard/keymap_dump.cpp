// Writer of keymap files: the current table, modifier definitions and special
// keys in the form the reader takes back.
#include <cstdio>

#include "c64/keyboard/keyboard_internal.h"
#include "framework/core/util.h"
#include "ui/window/kbd.h"

namespace {

// Each line of this text starts with '#', so strip_line() in the reader cuts it to nothing and a
// dumped file reads back without the header having any effect. The row and column meanings listed
// here are the ones set_key() acts on, so a new negative row needs a change in both places.
const char keymap_file_header[] =
    "# OKRA keyboard mapping file\n"
    "#\n"
    "# A keyboard map is read in as a patch to the current map.\n"
    "#\n"
    "# File format:\n"
    "# - comment lines start with '#'\n"
    "# - keyword lines start with '!keyword'\n"
    "# - normal line has 'keysym/scancode row column shiftflag'\n"
    "#\n"
    "# Keywords and their lines are:\n"
    "# '!CLEAR'               clear whole table\n"
    "# '!INCLUDE filename'    read file as mapping file\n"
    "# '!LSHIFT row col'      left shift keyboard row/column\n"
    "# '!RSHIFT row col'      right shift keyboard row/column\n"
    "# '!VSHIFT shiftkey'     virtual shift key (RSHIFT or LSHIFT)\n"
    "# '!SHIFTL shiftkey'     shift lock key (RSHIFT or LSHIFT)\n"
    "#  for emulated keyboards that have only one shift key, set both LSHIFT\n"
    "#  and RSHIFT to the same row/col and use RSHIFT for VSHIFT and SHIFTL.\n"
    "# '!LCTRL row col'       left control keyboard row/column\n"
    "# '!VCTRL ctrlkey'       virtual control key (LCTRL)\n"
    "# '!LCBM row col'        left CBM keyboard row/column\n"
    "# '!VCBM cbmkey'         virtual CBM key (LCBM)\n"
    "# '!UNDEF keysym'        remove keysym from table\n"
    "#\n"
    "# Shiftflag can have these values, flags can be ORed to combine them:\n"
    "# 0x0000      0  key is not shifted for this keysym/scancode\n"
    "# 0x0001      1  key is combined with shift for this keysym/scancode\n"
    "# 0x0002      2  key is left shift on emulated machine\n"
    "# 0x0004      4  key is right shift on emulated machine (use only this one\n"
    "#                for emulated keyboards that have only one shift key)\n"
    "# 0x0008      8  key can be shifted or not with this keysym/scancode\n"
    "# 0x0010     16  deshift key for this keysym/scancode\n"
    "# 0x0020     32  another definition for this keysym/scancode follows\n"
    "# 0x0040     64  key is shift-lock on emulated machine\n"
    "# 0x0080    128  shift modifier required on host\n"
    "# 0x0100    256  key is used for an alternative keyboard mapping, e.g. C64 mode in `tarn`\n"
    "# 0x0200    512  alt-r (alt-gr) modifier required on host\n"
    "# 0x0400   1024  ctrl modifier required on host\n"
    "# 0x0800   2048  key is combined with cbm for this keysym/scancode\n"
    "# 0x1000   4096  key is combined with ctrl for this keysym/scancode\n"
    "# 0x2000   8192  key is (left) cbm on emulated machine\n"
    "# 0x4000  16384  key is (left) ctrl on emulated machine\n"
    "# 0x8000  32768  do NOT emulate toggle switch for this key\n"
    "#\n"
    "# Negative row values:\n"
    "# 'keysym -1 n' joystick keymap A, direction n\n"
    "# 'keysym -2 n' joystick keymap B, direction n\n"
    "# 'keysym -3 0' first RESTORE key\n"
    "# 'keysym -3 1' second RESTORE key\n"
    "# 'keysym -4 0' 40/80 column key\n"
    "# 'keysym -4 1' CAPS (ASCII/DIN) key\n"
    "# 'keysym -5 n' joyport keypad, key n\n"
    "#\n"
    "# Joystick direction values:\n"
    "# 0      Fire\n"
    "# 1      South/West\n"
    "# 2      South\n"
    "# 3      South/East\n"
    "# 4      West\n"
    "# 5      East\n"
    "# 6      North/West\n"
    "# 7      North\n"
    "# 8      North/East\n"
    "#\n"
    "# Joyport attached keypad key layout:\n"
    "# [ 0][ 1][ 2][ 3][ 4]\n"
    "# [ 5][ 6][ 7][ 8][ 9]\n"
    "# [10][11][12][13][14]\n"
    "# [15][16][17][18][19]\n"
    "#\n"
    "# When a bigger spaced key is used,\n"
    "# it uses the upper left most key value.\n"
    "#\n"
    "# Symbolic maps map host key symbols to the keys that carry the same\n"
    "# character; positional maps map host keys to the keys at the same place.\n"
    "# Row and column are the keyboard matrix lines driven and sensed\n"
    "#\n"
    ;

// The result goes straight to a "%s", which must not get a null pointer, so a symbol for which
// kbd_keyval_name() gives nullptr becomes an empty name.
const char *key_name(int64_t sym)
{
    const char *name = kbd_keyval_name((int)sym);
    return name != nullptr ? name : "";
}

// Writes only the definitions that are set. They must come before the key lines: check_line()
// compares a key line with the definitions read so far and would warn about shift, CBM and CTRL
// keys if these lines came later.
void write_modifiers(FILE *fp, const keymap_state_t *s)
{
    // A negative row or column stands for a position that was not defined. The reader's
    // parse_position() refuses negative numbers, so such a pair is left out instead of being
    // written.
    if (s->lshift_row >= 0 && s->lshift_col >= 0) {
        fprintf(fp, "!LSHIFT %d %d\n", s->lshift_row, s->lshift_col);
    }
    if (s->rshift_row >= 0 && s->rshift_col >= 0) {
        fprintf(fp, "!RSHIFT %d %d\n", s->rshift_row, s->rshift_col);
    }
    // keyword_line() stores just KEY_RSHIFT or KEY_LSHIFT here, so whatever is neither KEY_NONE
    // nor KEY_RSHIFT is written as LSHIFT.
    if (s->vshift != KEY_NONE) {
        fprintf(fp, "!VSHIFT %s\n", s->vshift == KEY_RSHIFT ? "RSHIFT" : "LSHIFT");
    }
    if (s->shiftl != KEY_NONE) {
        fprintf(fp, "!SHIFTL %s\n", s->shiftl == KEY_RSHIFT ? "RSHIFT" : "LSHIFT");
    }
    if (s->lctrl_row >= 0 && s->lctrl_col >= 0) {
        fprintf(fp, "!LCTRL %d %d\n", s->lctrl_row, s->lctrl_col);
    }
    // The reader stores no other value than KEY_LCTRL. A "?" would be refused by keyword_line() as
    // a bad keyword when the file is read back.
    if (s->vctrl != KEY_NONE) {
        fprintf(fp, "!VCTRL %s\n", s->vctrl == KEY_LCTRL ? "LCTRL" : "?");
    }
    if (s->lcbm_row >= 0 && s->lcbm_col >= 0) {
        fprintf(fp, "!LCBM %d %d\n", s->lcbm_row, s->lcbm_col);
    }
    if (s->vcbm != KEY_NONE) {
        fprintf(fp, "!VCBM %s\n", s->vcbm == KEY_LCBM ? "LCBM" : "?");
    }
    fprintf(fp, "\n");
}

// Writes the keys whose row is negative in the file, each in the form set_key() decodes. Two marks
// for "not assigned" are in use: -1 for the restore, 40/80, CAPS and keypad keys, but 0 for the
// joystick keysets, which come from keymap_joykey_get() and not from the state passed in.
void write_special_keys(FILE *fp, const keymap_state_t *s)
{
    if (s->restore_1 != -1 || s->restore_2 != -1) {
        fprintf(fp, "#\n# Restore key mappings\n#\n");
        if (s->restore_1 != -1) {
            // The shift flag may be left out because the row is negative; key_line() demands it
            // for matrix rows only.
            fprintf(fp, "%s -3 0\n", key_name(s->restore_1));
        }
        if (s->restore_2 != -1) {
            fprintf(fp, "%s -3 1\n", key_name(s->restore_2));
        }
        fprintf(fp, "\n");
    }
    if (s->key_4080 != -1) {
        fprintf(fp, "#\n# 40/80 column key mapping\n#\n");
        // Flags are written in hexadecimal with their prefix, which parse_based() recognises: a
        // value of 64 is written as 0x0040 and read back as 64.
        fprintf(fp, "%s -4 0 0x%04x\n", key_name(s->key_4080), s->key_4080_flags);
        fprintf(fp, "\n");
    }
    if (s->key_caps != -1) {
        fprintf(fp, "#\n# CAPS (ASCII/DIN) key mapping\n#\n");
        fprintf(fp, "%s -4 1 0x%04x\n", key_name(s->key_caps), s->key_caps_flags);
        fprintf(fp, "\n");
    }
    fprintf(fp, "#\n# joyport attached keypad key mapping\n#\n");
    // The array index is the keypad key number of the layout in the file header, so i = 7 gives a
    // line ending in "-5 7".
    for (int i = 0; i < KBD_JOY_KEYPAD_NUMKEYS; i++) {
        if (s->joy_keypad[i] != -1) {
            fprintf(fp, "%s -5 %d\n", key_name(s->joy_keypad[i]), i);
        }
    }
    // Keyset numbers 1 and 2 become rows -1 and -2 through the minus sign in the format: set 2,
    // direction 7 gives "name -2 7", which set_key() turns back into set 2.
    for (int set = 1; set <= 2; set++) {
        bool any = false;
        // A first pass looks for one assigned direction, so that an empty keyset leaves no heading
        // behind.
        for (int i = 0; i < KBD_JOY_KEYSET_NUMKEYS; i++) {
            any = any || keymap_joykey_get(set, i) != 0;
        }
        if (!any) {
            continue;
        }
        fprintf(fp, "#\n# Joystick keyset %c mapping\n#\n", set == 1 ? 'A' : 'B');
        for (int i = 0; i < KBD_JOY_KEYSET_NUMKEYS; i++) {
            int64_t sym = keymap_joykey_get(set, i);
            if (sym != 0) {
                fprintf(fp, "%s -%d %d\n", key_name(sym), set, i);
            }
        }
        fprintf(fp, "\n");
    }
}

}  // namespace

// Dumps the keymap in use. Returns -1 when the save cannot be started, otherwise the result of
// util_save_end().
int keyboard_keymap_dump(const char *name)
{
    // Written beside the target and moved over it when complete, so that a
    // failed write leaves an existing file as it was; a replaced file keeps
    // its permissions, through a symbolic link the link's target is
    // replaced, and anything else than a regular file is refused.
    util_save_t *save = util_save_begin(name, 0);
    if (save == nullptr) {
        return -1;
    }
    FILE *fp = save->fd;
    const keymap_state_t *s = &keymap;
    // Written with fputs() because the text is data and not a format string.
    fputs(keymap_file_header, fp);
    // Keymap files are read as patches to the current map, so the table has to be cleared first;
    // otherwise keys of the reader's former map that are not in this dump would remain.
    fprintf(fp, "!CLEAR\n");
    write_modifiers(fp, s);
    // Without a table no key lines are written, but the definitions and special keys still are.
    for (int i = 0; s->table != nullptr && i < s->count; i++) {
        const keyboard_keyconv_t &e = s->table[i];
        // Flags appear in decimal here: shift (1) together with host shift (128) is written as
        // 129. The reader takes decimal and hexadecimal alike.
        fprintf(fp, "%s %d %d %u\n", key_name(e.sym), e.row, e.column, e.flags);
    }
    fprintf(fp, "\n");
    write_special_keys(fp, s);
    // The stream's error mark stays set once a write has failed, so one test at the end covers all
    // the writes above, and its outcome tells util_save_end() whether the new content is complete.
    return util_save_end(save, !ferror(fp));
}
