// Reader of keymap files (".okm"): keyword lines, key lines and the checks of
// each key line against the modifier definitions made so far.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "c64/keyboard/keyboard_internal.h"
#include "framework/core/lib.h"
#include "framework/files/sysfile.h"
#include "ui/window/kbd.h"

namespace {

// Nested "!INCLUDE" files beyond this depth are refused, and so is a file
// already being read (it would include itself for ever); one load reads at
// most KEYMAP_MAX_INCLUDED files in all, so that includes fanning out stay
// bounded too.
constexpr int KEYMAP_MAX_INCLUDE_DEPTH = 16;
constexpr int KEYMAP_MAX_INCLUDED = 64;

// The full paths of the files being read, outermost first, and the number
// of files included since the outermost one was opened.
std::vector<std::string> include_stack;
int included_count = 0;

// What the handlers of one file share. Each nested keymap_parse_into() makes its own, so line
// numbers in messages go on correctly after an include, while the state pointer is the same at
// every level.
struct parse_ctx {
    keymap_state_t *state;
    // Borrowed from the caller and used for messages; it is the name as it was asked for, not the
    // full path.
    const char *fname;
    // Raised before a line is handled, so the first line is reported as 1.
    int line;
    // 0 for the outermost file, one more for each nested include.
    int depth;
};

// Splits the next token off *p: leading delimiters are skipped, the token ends
// at any of the delimiters. Returns nullptr when nothing is left.
char *next_token(char **p, const char *delims)
{
    char *s = *p;
    // strchr() also finds the terminating zero of the delimiter string, so the end of the text has
    // to be tested first or the loop would run past it.
    while (*s != '\0' && strchr(delims, *s) != nullptr) {
        s++;
    }
    if (*s == '\0') {
        *p = s;
        return nullptr;
    }
    char *start = s;
    while (*s != '\0' && strchr(delims, *s) == nullptr) {
        s++;
    }
    // The delimiter is overwritten to end the token in place, so tokens point into the line buffer
    // and live as long as it does. At the end of the text the pointer stays on the zero, and the
    // next call returns nullptr.
    if (*s != '\0') {
        *s++ = '\0';
    }
    *p = s;
    return start;
}

// Takes the next token as a plain decimal int and leaves *value alone on failure. The whole token
// must be a number: "7" is taken, "7a" and "0x7" are refused because strtol() stops before their
// end.
bool parse_decimal(char **p, int *value)
{
    char *tok = next_token(p, " \t,");
    if (tok == nullptr) {
        return false;
    }
    char *end = nullptr;
    // strtol() sets errno on overflow but does not reset it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    long v = strtol(tok, &end, 10);
    if (end == tok || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    *value = (int)v;
    return true;
}

// A number with its base prefix; false when it is no number.  A number out
// of long's range reads as LONG_MIN or LONG_MAX, which every range check
// refuses.
bool parse_based(char *tok, long *value)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 lets the prefix decide: "16" and "0x10" both give 16, while "010" is octal and gives
    // 8. In parse_decimal() the same "010" gives 10.
    long v = strtol(tok, &end, 0);
    if (end == tok || *end != '\0') {
        return false;
    }
    *value = v;
    return true;
}

// Reports a known keyword whose argument is absent or not acceptable. The line is then dropped and
// reading goes on.
void bad_keyword(const parse_ctx &c, const char *key)
{
    log_error(keymap_log, "%s:%d: Bad keyword (%s).", c.fname, c.line, key);
}

// "!LSHIFT row col" and the like: a position inside the matrix.
bool parse_position(char **p, int *row, int *col)
{
    int r = 0;
    int k = 0;
    if (!parse_decimal(p, &r) || !parse_decimal(p, &k)) {
        return false;
    }
    // Both numbers are checked before either is stored, so a bad line leaves the former definition
    // whole.
    if (r < 0 || r >= KBD_ROWS || k < 0 || k >= KBD_COLS) {
        return false;
    }
    *row = r;
    *col = k;
    return true;
}

// Carries out one '!' line on the shared state. Errors are logged and the line is skipped; nothing
// is returned, so a bad keyword does not make the load fail. The keyword must match exactly, in
// capitals, and may be followed by a colon.
void keyword_line(parse_ctx &c, char *buffer)
{
    char *p = buffer + 1;
    char *key = next_token(&p, " \t:");
    if (key == nullptr) {
        log_error(keymap_log, "%s:%d: unknown keyword (%s).", c.fname, c.line, "");
        return;
    }
    keymap_state_t *s = c.state;
    if (!strcmp(key, "LSHIFT") || !strcmp(key, "RSHIFT") || !strcmp(key, "LCBM")
        || !strcmp(key, "LCTRL")) {
        int row = 0;
        int col = 0;
        if (!parse_position(&p, &row, &col)) {
            bad_keyword(c, key);
            return;
        }
        // The four names are told apart by their letters: an 'S' in second place means a shift
        // key, and its first letter gives the side; "CB" after the first letter means LCBM, and
        // what is left is LCTRL.
        if (key[1] == 'S') {
            if (key[0] == 'L') {
                s->lshift_row = row;
                s->lshift_col = col;
            } else {
                s->rshift_row = row;
                s->rshift_col = col;
            }
        } else if (key[1] == 'C' && key[2] == 'B') {
            s->lcbm_row = row;
            s->lcbm_col = col;
        } else {
            s->lctrl_row = row;
            s->lctrl_col = col;
        }
    } else if (!strcmp(key, "VSHIFT") || !strcmp(key, "SHIFTL")) {
        char *arg = next_token(&p, " \t,\r");
        int which = KEY_NONE;
        if (arg != nullptr && !strcmp(arg, "RSHIFT")) {
            which = KEY_RSHIFT;
        } else if (arg != nullptr && !strcmp(arg, "LSHIFT")) {
            which = KEY_LSHIFT;
        } else {
            bad_keyword(c, key);
            return;
        }
        (key[0] == 'V' ? s->vshift : s->shiftl) = which;
    } else if (!strcmp(key, "VCBM")) {
        char *arg = next_token(&p, " \t,\r");
        if (arg == nullptr || strcmp(arg, "LCBM") != 0) {
            bad_keyword(c, key);
            return;
        }
        s->vcbm = KEY_LCBM;
    } else if (!strcmp(key, "VCTRL")) {
        char *arg = next_token(&p, " \t,\r");
        if (arg == nullptr || strcmp(arg, "LCTRL") != 0) {
            bad_keyword(c, key);
            return;
        }
        s->vctrl = KEY_LCTRL;
    } else if (!strcmp(key, "CLEAR")) {
        keymap_clear_table(s);
    } else if (!strcmp(key, "INCLUDE")) {
        char *arg = next_token(&p, " \t");
        if (arg == nullptr) {
            bad_keyword(c, key);
            return;
        }
        // The outermost file has depth 0, so includes may reach depth 16; an "!INCLUDE" line
        // inside a file at depth 16 is refused.
        if (c.depth + 1 > KEYMAP_MAX_INCLUDE_DEPTH) {
            log_error(keymap_log, "%s:%d: !INCLUDE nested more than %d levels deep (%s).",
                      c.fname, c.line, KEYMAP_MAX_INCLUDE_DEPTH, arg);
            return;
        }
        if (included_count >= KEYMAP_MAX_INCLUDED) {
            log_error(keymap_log, "%s:%d: !INCLUDE of more than %d files (%s).", c.fname, c.line,
                      KEYMAP_MAX_INCLUDED, arg);
            return;
        }
        // Counted before the file is opened, so an include that cannot be read uses up one of the
        // 64 as well. The count is not lowered when a file ends, unlike the include stack.
        included_count++;
        std::string name(arg);  // the line buffer is reused by the included file
        // The included file works on the same state, so its definitions and keys hold for the
        // lines after this one. Its result is not used: if it cannot be read, that is logged and
        // the outer file goes on.
        keymap_parse_into(s, name.c_str(), 1, c.depth + 1);
    } else if (!strcmp(key, "UNDEF")) {
        char *arg = next_token(&p, " \t");
        if (arg == nullptr) {
            bad_keyword(c, key);
            return;
        }
        int sym = kbd_keyval_from_name(arg);
        // A name that has no key symbol is passed over without a message, as there is nothing to
        // remove.
        if (sym >= 0) {
            keymap_table_remove(s, sym);
        }
    } else {
        log_error(keymap_log, "%s:%d: unknown keyword (%s).", c.fname, c.line, key);
    }
}

// An undefined modifier has a negative row, which must not match any key position.
bool same_pos(int row, int col, int r, int k)
{
    return r >= 0 && row == r && col == k;
}

int count_bits(uint32_t v)
{
    // Used to see whether more than one flag of a group is set: shift 2 and shift 4 together give
    // 6, which has two bits.
    return __builtin_popcount(v);
}

// Checks a key line against the definitions made so far.
void check_line(const parse_ctx &c, int row, int col, uint32_t flags)
{
    // Nothing is refused here: the key is already in the table, and each finding is only a
    // warning. The state is as of this line, so a modifier defined further down in the file still
    // counts as not defined.
    const keymap_state_t *s = c.state;
    const char *f = c.fname;
    int l = c.line;
    const uint32_t shifts = KEYBOARD_FLAG_LSHIFT | KEYBOARD_FLAG_RSHIFT | KEYBOARD_FLAG_SHIFTLOCK;
    bool at_lshift = same_pos(row, col, s->lshift_row, s->lshift_col);
    bool at_rshift = same_pos(row, col, s->rshift_row, s->rshift_col);

    if (count_bits(flags & shifts) > 1) {
        log_warning(keymap_log, "%s:%d: only one of \"right shift\", \"left shift\" or \"shift lock\" flags should be used.", f, l);
    }
    if (count_bits(flags & (KEYBOARD_FLAG_VSHIFT | KEYBOARD_FLAG_VCBM | KEYBOARD_FLAG_VCTRL)) > 1) {
        log_warning(keymap_log, "%s:%d: only one of \"virtual shift\", \"virtual ctrl\" or \"virtual cbm\" flags should be used.", f, l);
    }
    // A virtual modifier flag needs to know which real key to use, and that comes from the
    // matching '!V...' line.
    if ((flags & KEYBOARD_FLAG_VSHIFT) && s->vshift == KEY_NONE) {
        log_warning(keymap_log, "%s:%d: virtual shift flag used but no !VSHIFT defined", f, l);
    }
    if (flags & KEYBOARD_FLAG_LSHIFT) {
        if (s->lshift_row < 0) {
            log_warning(keymap_log, "%s:%d: SHIFT flag used but no !LSHIFT defined", f, l);
        } else if (!at_lshift) {
            log_warning(keymap_log, "%s:%d: SHIFT flag used but row and/or col differs from !LSHIFT definition", f, l);
        }
    }
    if (flags & KEYBOARD_FLAG_RSHIFT) {
        if (s->rshift_row < 0) {
            log_warning(keymap_log, "%s:%d: SHIFT flag used but no !RSHIFT defined", f, l);
        } else if (!at_rshift) {
            log_warning(keymap_log, "%s:%d: SHIFT flag used but row and/or col differs from !RSHIFT definition", f, l);
        }
    }
    // Shift lock has no position of its own. !SHIFTL names one of the two shift keys, and the key
    // line has to sit at that key's row and column.
    if (flags & KEYBOARD_FLAG_SHIFTLOCK) {
        if (s->shiftl == KEY_NONE) {
            log_warning(keymap_log, "%s:%d: SHIFT-lock flag used but no !SHIFTL defined", f, l);
        } else if (s->shiftl == KEY_LSHIFT && !at_lshift) {
            log_warning(keymap_log, "%s:%d: SHIFT-lock flag used but row and/or col differs from !LSHIFT definition", f, l);
        } else if (s->shiftl == KEY_RSHIFT && !at_rshift) {
            log_warning(keymap_log, "%s:%d: SHIFT-lock flag used but row and/or col differs from !RSHIFT definition", f, l);
        }
    }
    // Any of the three shift flags will do at the left shift position. A keyboard with one shift
    // key gives !LSHIFT and !RSHIFT the same position and uses the right shift flag alone, which
    // must not cause a warning here.
    if (at_lshift && !(flags & shifts)) {
        log_warning(keymap_log, "%s:%d: !LSHIFT defined but key does not use SHIFT flag", f, l);
    }
    // Stricter than the left side: at this position the left shift flag does not count, in line
    // with the rule that a single shift key is marked as right shift.
    if (at_rshift && !(flags & (KEYBOARD_FLAG_RSHIFT | KEYBOARD_FLAG_SHIFTLOCK))) {
        log_warning(keymap_log, "%s:%d: !RSHIFT defined but key does not use SHIFT flag", f, l);
    }
    if (((s->shiftl == KEY_LSHIFT && at_lshift) || (s->shiftl == KEY_RSHIFT && at_rshift))
        && !(flags & shifts)) {
        log_warning(keymap_log, "%s:%d: !SHIFTL defined but key does not use SHIFT-lock flag", f, l);
    }
    if ((flags & KEYBOARD_FLAG_VCBM) && s->vcbm == KEY_NONE) {
        log_warning(keymap_log, "%s:%d: virtual CBM flag used but no !VCBM defined", f, l);
    }
    bool at_lcbm = same_pos(row, col, s->lcbm_row, s->lcbm_col);
    if (flags & KEYBOARD_FLAG_LCBM) {
        if (s->lcbm_row < 0) {
            log_warning(keymap_log, "%s:%d: CBM flag used but no !LCBM defined", f, l);
        } else if (!at_lcbm) {
            log_warning(keymap_log, "%s:%d: CBM flag used but row and/or col differs from !LCBM definition", f, l);
        }
    }
    if (at_lcbm && !(flags & KEYBOARD_FLAG_LCBM)) {
        log_warning(keymap_log, "%s:%d: !LCBM defined but key does not use CBM flag", f, l);
    }
    if ((flags & KEYBOARD_FLAG_VCTRL) && s->vctrl == KEY_NONE) {
        log_warning(keymap_log, "%s:%d: virtual CTRL flag used but no !VCTRL defined", f, l);
    }
    bool at_lctrl = same_pos(row, col, s->lctrl_row, s->lctrl_col);
    if (flags & KEYBOARD_FLAG_LCTRL) {
        if (s->lctrl_row < 0) {
            log_warning(keymap_log, "%s:%d: CTRL flag used but no !LCTRL defined", f, l);
        } else if (!at_lctrl) {
            log_warning(keymap_log, "%s:%d: CTRL flag used but row and/or col differs from !LCTRL definition", f, l);
        }
    }
    if (at_lctrl && !(flags & KEYBOARD_FLAG_LCTRL)) {
        log_warning(keymap_log, "%s:%d: !LCTRL defined but key does not use CTRL flag", f, l);
    }
}

// Steps of a key line after the name is known: 0 when the key was taken.
int set_key(keymap_state_t *s, int64_t sym, long row, long col, uint32_t flags)
{
    // Rows from 0 up are matrix lines and go into the table; negative rows select special keys,
    // with the column as a sub-number. A pair outside the known ones gives -1 and changes nothing.
    if (row >= 0) {
        if (row >= KBD_ROWS || col < 0 || col >= KBD_COLS) {
            return -1;
        }
        return keymap_table_set(s, sym, (int)row, (int)col, flags);
    }
    if ((row == -1 || row == -2) && col >= 0 && col < KBD_JOY_KEYSET_NUMKEYS) {
        // The negated row is the keyset number: row -2, column 3 sets direction 3 of keyset 2. The
        // call does not get the state, so joystick keys do not go through the separate copy that a
        // load fills.
        keymap_joykey_set((int)-row, (int)col, sym);
    } else if (row == -3 && col == 0) {
        s->restore_1 = sym;
        // The no-toggle flag is added whatever the line says, so a restore key has it even when
        // its line gives no flags.
        s->restore_1_flags = flags | KEYBOARD_FLAG_NO_TOGGLE;
    } else if (row == -3 && col == 1) {
        s->restore_2 = sym;
        s->restore_2_flags = flags | KEYBOARD_FLAG_NO_TOGGLE;
    } else if (row == -4 && col == 0) {
        s->key_4080 = sym;
        s->key_4080_flags = flags;
    } else if (row == -4 && col == 1) {
        s->key_caps = sym;
        s->key_caps_flags = flags;
    } else if (row == -5 && col >= 0 && col < KBD_JOY_KEYPAD_NUMKEYS) {
        s->joy_keypad[col] = sym;
    } else {
        return -1;
    }
    return 0;
}

// Handles 'keysym row column flags' in steps: split, check the numbers, look up the name, store,
// then compare with the modifiers. The first failing step logs and drops the line, and until
// set_key() is reached nothing has been changed.
void key_line(parse_ctx &c, char *buffer)
{
    char *p = buffer;
    char *name = next_token(&p, " \t:");
    if (name == nullptr) {
        return;
    }
    char *row_tok = next_token(&p, " \t,");
    char *col_tok = row_tok != nullptr ? next_token(&p, " \t,") : nullptr;
    long row = 0;
    long col = 0;
    // A column token exists only if there was a row token, so testing it first keeps a null
    // pointer away from both parse_based() calls.
    if (col_tok == nullptr || !parse_based(row_tok, &row) || !parse_based(col_tok, &col)) {
        log_error(keymap_log, "%s:%d: Bad key line for keysym `%s'.", c.fname, c.line, name);
        return;
    }
    // Numbers are held as long, but set_key() and the messages below narrow them to int. Refusing
    // larger values first keeps an oversized number from turning into a valid position when
    // narrowed.
    if (col < INT_MIN || col > INT_MAX || row < INT_MIN || row > INT_MAX) {
        log_error(keymap_log, "%s:%d: Bad row/column value (%ld/%d) for keysym `%s'.", c.fname,
                  c.line, row, (int)(col < INT_MIN ? INT_MIN : col > INT_MAX ? INT_MAX : col), name);
        return;
    }
    char *flags_tok = next_token(&p, " \t");
    long flags = 0;
    if (flags_tok != nullptr) {
        if (!parse_based(flags_tok, &flags) || flags < 0 || flags > (long)UINT32_MAX) {
            log_error(keymap_log, "%s:%d: Bad flags value (%s) for keysym `%s'.", c.fname, c.line,
                      flags_tok, name);
            return;
        }
    } else if (row >= 0) {
        // Flags are required for matrix keys: "a 1 2" is refused, while "a -1 0" is complete
        // because its row is negative.
        log_error(keymap_log, "%s:%d: Bad key line for keysym `%s'.", c.fname, c.line, name);
        return;
    }
    int sym = kbd_keyval_from_name(name);
    if (sym < 0) {
        log_error(keymap_log, "Could not find key `%s'!", name);
        return;
    }
    if (set_key(c.state, sym, row, col, (uint32_t)flags) < 0) {
        log_error(keymap_log, "%s:%d: Bad row/column value (%ld/%d) for keysym `%s'.", c.fname,
                  c.line, row, (int)col, name);
        return;
    }
    if ((uint32_t)flags & KEYBOARD_FLAG_SHIFTLOCK) {
        c.state->shiftlock_defined = 1;
    }
    // Negative rows are codes and no matrix positions, so comparing them with modifier positions
    // would have no meaning.
    if (row >= 0) {
        check_line(c, (int)row, (int)col, (uint32_t)flags);
    }
}

// Gives one warning that names each definition still absent, each piece of the format being empty
// when its definition is there. With just !LCBM and !VCBM absent it ends in "!LCBM !VCBM not
// defined." Looking at the row is enough, since parse_position() delivers row and column together.
void check_definitions(const keymap_state_t *s, const char *fname)
{
    bool lshift = s->lshift_row >= 0;
    bool rshift = s->rshift_row >= 0;
    bool lcbm = s->lcbm_row >= 0;
    bool lctrl = s->lctrl_row >= 0;
    if (lshift && rshift && s->vshift != KEY_NONE && lcbm && s->vcbm != KEY_NONE && lctrl
        && s->vctrl != KEY_NONE && s->shiftl != KEY_NONE) {
        return;
    }
    log_warning(keymap_log, "%s: %s%s%s%s%s%s%s%snot defined.", fname, lshift ? "" : "!LSHIFT ",
                rshift ? "" : "!RSHIFT ", s->vshift != KEY_NONE ? "" : "!VSHIFT! ",
                lcbm ? "" : "!LCBM ", s->vcbm != KEY_NONE ? "" : "!VCBM ", lctrl ? "" : "!LCTRL ",
                s->vctrl != KEY_NONE ? "" : "!VCTRL ", s->shiftl != KEY_NONE ? "" : "!SHIFTL ");
}

// Shortens the line in place. A '#' starts a comment wherever it stands, so neither a key name nor
// an include file name can contain one.
void strip_line(char *buffer)
{
    size_t len = strlen(buffer);
    while (len > 0 && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) {
        buffer[--len] = '\0';
    }
    char *hash = strchr(buffer, '#');
    if (hash != nullptr) {
        *hash = '\0';
    }
}

// The next line with its line end, whatever its length; false at the end.
bool read_whole_line(FILE *fp, std::string &line)
{
    line.clear();
    // Kept as int, because as a char the byte 0xFF could not be told from EOF.
    int ch;
    while ((ch = fgetc(fp)) != EOF) {
        line.push_back((char)ch);
        if (ch == '\n') {
            break;
        }
    }
    // A line that was read holds at least its '\n', so empty means the end. A last line without a
    // line end is still returned, and the next call then gives false.
    return !line.empty();
}

bool is_blank(const char *s)
{
    return s[strspn(s, " \t\r\n")] == '\0';
}

}  // namespace

// Reads one file line by line into the given state and calls itself through keyword_line() for
// includes. Returns -1 when the file cannot be opened or is already being read, and 0 otherwise,
// even if lines were refused. The included argument affects just the wording of the log message.
int keymap_parse_into(keymap_state_t *state, const char *name, int included, int depth)
{
    char *complete_path = nullptr;
    FILE *fp = nullptr;
    if (name != nullptr && *name != '\0') {
        fp = sysfile_open(name, "C64", &complete_path, "rb");
    }
    if (fp == nullptr) {
        log_error(keymap_log, "Error loading keymap `%s'->`%s'.", name != nullptr ? name : "",
                  complete_path != nullptr ? complete_path : "<empty/null>");
        lib_free(complete_path);
        return -1;
    }
    // Only files still open are on the stack, so the same file may be included twice one after the
    // other, but not from within itself. Both early returns come before the push and therefore
    // leave the stack as it was.
    for (const std::string &open_path : include_stack) {
        if (open_path == complete_path) {
            log_error(keymap_log, "Keymap `%s' is already being read; not included again.",
                      complete_path);
            fclose(fp);
            lib_free(complete_path);
            return -1;
        }
    }
    log_message(keymap_log, "%s keymap `%s'.", included ? " including" : "Loading", complete_path);
    // Reset by the outermost file alone, so that all nested files draw on the same allowance of
    // 64.
    if (depth == 0) {
        included_count = 0;
    }
    // Must happen before the first line is read, since an include in this file checks the stack.
    // There is no return between here and the matching pop.
    include_stack.push_back(complete_path);

    parse_ctx c{state, name, 0, depth};
    std::string line;
    while (read_whole_line(fp, line)) {
        c.line++;
        char *buffer = line.data();
        strip_line(buffer);
        if (is_blank(buffer)) {
            continue;
        }
        // Blanks before the first character are skipped, so an indented '!' line is still
        // recognised as a keyword.
        char *start = buffer + strspn(buffer, " \t");
        if (*start == '!') {
            keyword_line(c, start);
        } else {
            key_line(c, start);
        }
    }
    include_stack.pop_back();
    fclose(fp);
    lib_free(complete_path);
    // Runs at the end of every file, included ones too, and judges all that has been defined up to
    // then, not just what this file defines.
    check_definitions(state, name);
    return 0;
}

// Applies a file directly to the keymap in use, as a patch. keyboard_keymap_load() instead fills a
// fresh table and exchanges it afterwards.
int keyboard_keymap_parse(const char *name, int included)
{
    return keymap_parse_into(&keymap, name, included, 0);
}

// Sets one key in the keymap in use by the same row and column rules as a key line, but without
// check_line() and its warnings. Returns -1 for a position that set_key() does not know.
int keyboard_keymap_set(int64_t sym, int row, int column, uint32_t flags)
{
    return set_key(&keymap, sym, row, column, flags);
}
