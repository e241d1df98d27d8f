// The monitor command language: a scanner whose mode follows the command
// being read and a recursive-descent parser that carries out each command
// as soon as it is complete. Errors print the line with a caret under the
// token where they were found.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "framework/core/lib.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_file.h"
#include "monitor/mon_memmap.h"
#include "monitor/mon_misc.h"
#include "monitor/mon_profile.h"

namespace {

// T_END stands for the newline and for a semicolon, so argument parsing stops at either. A word
// made of hex letters becomes T_NUM, which is why command and register names are read from the raw
// characters and not through scan().
enum tok_kind { T_END, T_NUM, T_MEMSPACE, T_LABEL, T_STRING, T_WORD, T_PUNCT };
// How a number was written decides where it may be used. N_RADIX is bare digits read by the
// default radix, N_EXPLICIT has a prefix ($, %, & or +), N_COMPACT is eight hex digits holding a
// start and an end address, and N_HEXWORD is unprefixed with at least one hex letter.
enum num_kind { N_RADIX, N_EXPLICIT, N_COMPACT, N_HEXWORD };

// text keeps the prefix of a number and the dot of a label, but holds a string without its quotes
// and with its escapes resolved. value carries the number, the memspace or, from cond_scan(), an
// operator code or register id. col counts from the start of the current command.
struct token {
    tok_kind kind = T_END;
    std::string text;
    unsigned long value = 0;
    num_kind nkind = N_RADIX;
    size_t col = 0;
};

// Thrown by parser::fail() and caught in parse_and_execute_line(), so a parse function can give up
// at any depth without handing an error back through its callers.
struct parse_error {
    int code;
};

// The values leave the parser as the result of parse_and_execute_line(), where 0 means success, so
// renumbering them changes what callers see. ERR_SYNTAX has no case in error_message() and gets
// the default text.
enum {
    ERR_SYNTAX = 1, ERR_BAD_CHECKNUM = 5, ERR_UNEXPECTED = 6, ERR_PAREN = 7, ERR_MISSING_OPERAND = 8,
    ERR_FILENAME = 9, ERR_ADDR_TOO_BIG = 10, ERR_STRING = 12, ERR_UNDEF_LABEL = 13, ERR_DEVICE = 14,
    ERR_ADDRESS = 15, ERR_REGISTER = 16,
};

const char *error_message(int code)
{
    switch (code) {
    case ERR_BAD_CHECKNUM: return "Checkpoint number expected:\n";
    case ERR_UNEXPECTED: return "Unexpected token:\n";
    case ERR_PAREN: return "')' expected:\n";
    case ERR_MISSING_OPERAND: return "Conditional operation missing an operand:\n";
    case ERR_FILENAME: return "Expecting a filename:\n";
    case ERR_ADDR_TOO_BIG: return "Address too large:\n";
    case ERR_STRING: return "Expecting a string.\n";
    case ERR_UNDEF_LABEL: return "Found an undefined label.\n";
    case ERR_DEVICE: return "Expecting a device number.\n";
    case ERR_ADDRESS: return "Expecting an address.\n";
    case ERR_REGISTER: return "Invalid register.\n";
    default: return "Wrong syntax:\n";
    }
}

// Register names by id, as the command language spells them.
const char *const register_names[55] = {
    "A", "X", "Y", "PC", "SP", "FL", "AF", "BC", "DE", "HL", "IX", "IY", "I", "R", "AF2", "BC2", "DE2",
    "HL2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15", "ACM",
    "YXM", "B", "C", "DPR", "PBR", "DBR", "D", "U", "DP", "E", "F", "W", "Q", "V", "MD", "H", "L", "IXL",
    "IXH", "IYL", "IYH", "RL", "CY"};

// The table index is the register id, so the order of register_names must stay in step with the
// ids it is compared with, and the 55 here and in mon_register_name() with its length. CC is a
// second name for the flags. Gives -1 for an unknown name.
int register_id(const std::string &w)
{
    if (!strcasecmp(w.c_str(), "CC")) {
        return e_FLAGS;
    }
    for (int i = 0; i < 55; ++i) {
        if (!strcasecmp(w.c_str(), register_names[i])) {
            return i;
        }
    }
    return -1;
}

// Ordinary words pass too: "add" and "face" consist of hex letters, and scan() turns them into
// numbers. The empty word fails.
bool is_hex_word(const std::string &w)
{
    if (w.empty()) {
        return false;
    }
    for (char c : w) {
        if (!isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// A digit string read in the base the default radix and its look choose.
unsigned long convert_radix(const std::string &s)
{
    // Outside hexadecimal and decimal radix the digits themselves help to decide. In binary radix
    // 101 is 5, but 12 is decimal 12 and 017 is octal 15. In octal radix 017 is 15, while 17 is
    // decimal 17 and 101 is binary 5.
    bool only01 = s.find_first_not_of("01") == std::string::npos;
    bool only07 = s.find_first_not_of("01234567") == std::string::npos;
    int base;
    if (default_radix == e_hexadecimal) {
        base = 16;
    } else if (default_radix == e_decimal) {
        base = 10;
    } else if (default_radix == e_binary && only01) {
        base = 2;
    } else if (default_radix == e_octal && s[0] == '0') {
        base = 8;
    } else if (only01 && s[0] == '1') {
        base = 2;
    } else if (s[0] == '0' && only07) {
        base = 8;
    } else {
        base = 10;
    }
    unsigned long v = 0;
    for (char c : s) {
        int d = isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10;
        if (d >= base) {
            break;
        }
        v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
        // Saturating at $FFFFFFFF keeps a very long digit string from wrapping round to a small
        // value that would pass the later address range checks.
        if (v > 0xffffffffUL) {
            v = 0xffffffffUL;
        }
    }
    return v;
}

// Stops at the first character that is no digit of the base. The 99 makes characters such as an
// underscore end the number, as it is above the bases in use. Saturates like convert_radix().
unsigned long convert_base(const std::string &s, int base)
{
    unsigned long v = 0;
    for (char c : s) {
        int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : isalpha(static_cast<unsigned char>(c)) ? tolower(c) - 'a' + 10 : 99;
        if (d >= base) {
            break;
        }
        v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
        if (v > 0xffffffffUL) {
            v = 0xffffffffUL;
        }
    }
    return v;
}



// Works on one line with a cursor, pos, that the scanners move forward and the peek functions put
// back. command() reads the command word, and execute() reads the arguments and calls the monitor
// function. After fail() the object serves only for error_col() and its destructor.
class parser {
public:
    // The added newline is a sentinel: the scanning loops stop at it and need no length check, and
    // a look at line[pos + 1] stays inside the string as long as pos has not passed it.
    explicit parser(const std::string &l) : line(l + "\n") {}
    // Nodes are still listed here when a command failed after building part of a condition. They
    // are freed singly without following children, because the children are in the list
    // themselves.
    ~parser()
    {
        for (cond_node_t *n : fresh_nodes) {
            lib_free(n);
        }
    }
    parser(const parser &) = delete;
    parser &operator=(const parser &) = delete;

    void run()
    {
        // In assembler mode the whole line is an instruction and bypasses the command lookup. An
        // empty line or an error leads back to commands.
        if (asm_mode) {
            assembly_line();
            return;
        }
        while (pos < line.size()) {
            // Columns count from here, so blanks before the command word are included. The loop
            // comes round again after expect_end() has stepped over a semicolon; a newline is not
            // consumed there and ends the loop.
            cmd_start = pos;
            skip_blanks();
            if (line[pos] == '\n') {
                return;
            }
            command();
        }
    }

    // Column of the token last looked at, since scan() and cond_scan() note it even when called to
    // peek.
    size_t error_col() const { return last_col; }

private:
    std::string line;
    size_t pos = 0;
    size_t cmd_start = 0;
    size_t last_col = 0;
    // Parentheses nest at most this deep; a deeper line is refused.
    static const int MAX_NESTING = 500;
    int nesting = 0;

    // Counts open parentheses while expression() or condition() recurses, so that a long run of
    // "(" ends in a syntax error instead of exhausting the stack. The destructor lowers the count
    // on a normal return and on a throw from inside the parentheses.
    struct nest_guard {
        parser &p;
        explicit nest_guard(parser &owner) : p(owner)
        {
            if (++p.nesting > MAX_NESTING) {
                p.fail(ERR_SYNTAX);
            }
        }
        ~nest_guard() { --p.nesting; }
    };

    [[noreturn]] void fail(int code) { throw parse_error{code}; }

    void skip_blanks()
    {
        while (line[pos] == ' ' || line[pos] == '\t') {
            ++pos;
        }
    }

    bool word_char(char c) const { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // Argument mode.
    token scan()
    {
        skip_blanks();
        token t;
        t.col = pos - cmd_start;
        last_col = t.col;
        char c = line[pos];
        // The end is reported without moving, so repeated calls keep returning T_END and
        // expect_end() can still see which character ended the command.
        if (c == '\n' || c == ';') {
            t.kind = T_END;
            return t;
        }
        size_t start = pos;
        // A plus sign is a decimal prefix when a digit stands right behind it: +10 is ten in
        // hexadecimal radix as well. In "5+3" this rule draws the operator into the number, which
        // peek_plus_operator() undoes.
        if (c == '$' || c == '%' || c == '&' || (c == '+' && isdigit(static_cast<unsigned char>(line[pos + 1])))) {
            ++pos;
            size_t d = pos;
            while (word_char(line[pos])) {
                ++pos;
            }
            std::string digits = line.substr(d, pos - d);
            int base = c == '$' ? 16 : c == '%' ? 2 : c == '&' ? 8 : 10;
            const char *valid = base == 16 ? "0123456789abcdefABCDEF" : base == 2 ? "01" : base == 8 ? "01234567"
                                                                                                     : "0123456789";
            if (digits.empty() || digits.find_first_not_of(valid) != std::string::npos) {
                fail(ERR_SYNTAX);
            }
            t.kind = T_NUM;
            t.nkind = N_EXPLICIT;
            t.value = convert_base(digits, base);
            t.text = line.substr(start, pos - start);
            return t;
        }
        if (c == '"') {
            ++pos;
            std::string s;
            while (line[pos] != '"' && line[pos] != '\n') {
                // A backslash right before the newline is kept as a plain character, because
                // stepping over two characters here would carry pos past the sentinel.
                if (line[pos] == '\\' && line[pos + 1] != '\n') {
                    char e = line[pos + 1];
                    pos += 2;
                    if (e == '"') s += '"';
                    else if (e == '\\') s += '\\';
                    else if (e == 'n') s += '\n';
                    else if (e == 'r') s += '\r';
                    else if (e == 'x' && isxdigit(static_cast<unsigned char>(line[pos])) &&
                             isxdigit(static_cast<unsigned char>(line[pos + 1]))) {
                        // Both hex digits are required: \x41 gives A, while \x4 before another
                        // kind of character keeps its backslash and is taken as typed.
                        s += static_cast<char>(convert_base(line.substr(pos, 2), 16));
                        pos += 2;
                    } else {
                        s += '\\';
                        s += e;
                    }
                } else {
                    s += line[pos++];
                }
            }
            // The closing quote is optional here, so a string may run to the end of the line.
            // filename() is stricter.
            if (line[pos] == '"') {
                ++pos;
            }
            t.kind = T_STRING;
            t.text = s;
            return t;
        }
        if (c == '.' && (isalpha(static_cast<unsigned char>(line[pos + 1])) || line[pos + 1] == '_')) {
            ++pos;
            while (word_char(line[pos]) || line[pos] == '.') {
                ++pos;
            }
            t.kind = T_LABEL;
            t.text = line.substr(start, pos - start);
            return t;
        }
        if (word_char(c)) {
            while (word_char(line[pos])) {
                ++pos;
            }
            t.text = line.substr(start, pos - start);
            // A prefix needs its colon right behind it: "8:" is a memspace, "8" a number. C, 8, 9,
            // 10 and 11 give 1 to 5, which leaves 0 for "no prefix typed".
            if (line[pos] == ':' && (!strcasecmp(t.text.c_str(), "c") || t.text == "8" || t.text == "9" ||
                                     t.text == "10" || t.text == "11")) {
                ++pos;
                t.kind = T_MEMSPACE;
                t.value = t.text == "8" ? 2 : t.text == "9" ? 3 : t.text == "10" ? 4 : t.text == "11" ? 5 : 1;
                return t;
            }
            // Checked before hex words, because D and B would otherwise be the numbers 13 and 11.
            // The match is case-sensitive: lower-case d and b stay hex digits.
            static const char *const display_words[] = {"H", "h", "D", "O", "o", "B"};
            for (const char *w : display_words) {
                if (t.text == w) {
                    t.kind = T_WORD;
                    return t;
                }
            }
            if (is_hex_word(t.text)) {
                t.kind = T_NUM;
                bool digits_only = t.text.find_first_not_of("0123456789") == std::string::npos;
                // In hexadecimal radix eight bare characters are a whole range: 10001FFF holds
                // 1000 in its upper half and 1FFF in its lower. To be a plain number it needs a
                // prefix, as in $10001FFF.
                if (t.text.size() == 8 && default_radix == e_hexadecimal) {
                    t.nkind = N_COMPACT;
                    t.value = convert_base(t.text, 16);
                } else if (digits_only) {
                    t.nkind = N_RADIX;
                    t.value = convert_radix(t.text);
                } else {
                    t.nkind = N_HEXWORD;
                    t.value = convert_base(t.text, 16);
                }
                return t;
            }
            t.kind = T_WORD;
            return t;
        }
        ++pos;
        t.kind = T_PUNCT;
        t.text = std::string(1, c);
        return t;
    }

    // Puts pos back but leaves the error column on the token it saw. An ill-formed token, such as
    // $ without digits, throws from here as well.
    token peek()
    {
        size_t saved = pos;
        token t = scan();
        pos = saved;
        return t;
    }

    bool peek_punct(char c)
    {
        token t = peek();
        return t.kind == T_PUNCT && t.text[0] == c;
    }

    void skip_comma()
    {
        if (peek_punct(',')) {
            scan();
        }
    }

    bool peek_word(const char *w)
    {
        token t = peek();
        return t.kind == T_WORD && !strcasecmp(t.text.c_str(), w);
    }

    // Commands that use this call it before they act, so leftover text is refused with nothing
    // done; registers_command() is the exception. Stepping over the semicolon lets run() find the
    // next command behind it.
    void expect_end()
    {
        token t = scan();
        if (t.kind != T_END) {
            fail(ERR_UNEXPECTED);
        }
        if (line[pos] == ';') {
            ++pos;
        }
    }

    static bool starts_address(const token &t)
    {
        return t.kind == T_NUM || t.kind == T_LABEL || t.kind == T_MEMSPACE;
    }

    // Labels are looked up under MEMSPACE_DEFAULT whatever prefix was typed; mem goes into the
    // resulting address alone. Numbers above $FFFF are refused, and so is an eight-digit range,
    // which address_or_range() splits before it can get here.
    MON_ADDR address_value(const token &t, unsigned int mem)
    {
        if (t.kind == T_LABEL) {
            int v = mon_symbol_table_lookup_addr(MEMSPACE_DEFAULT, t.text.c_str());
            if (v < 0) {
                fail(ERR_UNDEF_LABEL);
            }
            return new_addr(mem, static_cast<unsigned int>(v));
        }
        if (t.kind != T_NUM) {
            fail(ERR_SYNTAX);
        }
        unsigned long v = t.nkind == N_COMPACT ? (t.value >> 16) : t.value;
        if (t.nkind == N_COMPACT) {
            fail(ERR_SYNTAX);
        }
        if (v > 0xffff) {
            fail(ERR_ADDR_TOO_BIG);
        }
        return new_addr(mem, static_cast<unsigned int>(v));
    }

    // Reads an optional prefix, an optional comma, and a number or label: in hexadecimal radix
    // "8:1000" gives memspace 2 and location $1000. Without a prefix the memspace is 0, so callers
    // that use it as an index first apply mon_add_default_memspace().
    MON_ADDR address()
    {
        token t = scan();
        unsigned int mem = 0;
        if (t.kind == T_MEMSPACE) {
            mem = static_cast<unsigned int>(t.value);
            skip_comma();
            t = scan();
        }
        return address_value(t, mem);
    }

    MON_ADDR optional_address()
    {
        skip_comma();
        return starts_address(peek()) ? address() : BAD_ADDR;
    }

    // address-or-range; returns false when nothing was given.
    bool address_or_range(MON_ADDR &start, MON_ADDR &end)
    {
        // Both outputs are set at once, so a caller may ignore the result and pass BAD_ADDR on for
        // whatever was left out.
        start = end = BAD_ADDR;
        token t = peek();
        if (!starts_address(t)) {
            return false;
        }
        unsigned int mem = 0;
        if (t.kind == T_MEMSPACE) {
            scan();
            mem = static_cast<unsigned int>(t.value);
            skip_comma();
            t = peek();
        }
        // One token supplies both ends, and both get the memspace of the prefix. A further address
        // is left for the caller, so "10001FFF 2000" works as a range and a destination.
        if (t.kind == T_NUM && t.nkind == N_COMPACT) {
            scan();
            start = new_addr(mem, static_cast<unsigned int>(t.value >> 16));
            end = new_addr(mem, static_cast<unsigned int>(t.value & 0xffff));
            return true;
        }
        start = address_value(scan(), mem);
        // The comma is given back when no address follows, because it then separates the range
        // from the next argument. An end address gets a memspace only from a prefix of its own.
        size_t saved = pos;
        skip_comma();
        if (starts_address(peek())) {
            end = address();
        } else {
            pos = saved;
        }
        return true;
    }

    void range(MON_ADDR &start, MON_ADDR &end)
    {
        if (!address_or_range(start, end)) {
            scan();
            fail(ERR_SYNTAX);
        }
    }

    // Expressions wrap around like the machine's own arithmetic instead of
    // overflowing: values are taken modulo 2^64 before they are truncated.
    static long wrap_add(long a, long b) { return static_cast<long>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
    static long wrap_mul(long a, long b) { return static_cast<long>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
    // Negating through unsigned arithmetic leaves the lowest long unchanged instead of
    // overflowing.
    static long wrap_neg(long a) { return static_cast<long>(0 - static_cast<uint64_t>(a)); }

    // After an operand, "+" is the operator even where the scanner took it
    // with the digits after it as a decimal number ("5+3"): it is read
    // alone and the digits follow as a number of their own.
    bool peek_plus_operator()
    {
        token t = peek();
        if (t.kind == T_NUM && t.text[0] == '+') {
            // Puts pos right behind the plus sign, so the digits are scanned again without it and
            // in the default radix: in hexadecimal radix 5+10 is 21, though +10 on its own is ten.
            pos = cmd_start + t.col + 1;
            return true;
        }
        return peek_punct('+') && scan().kind == T_PUNCT;
    }

    // Sums terms from left to right, so 9-3-2 gives 4. Because a sign after an operand is an
    // operator, a second argument that starts with a plus needs a comma before it: "1 +5" is one
    // expression, "1,+5" is two.
    long expression()
    {
        long v = term();
        while (true) {
            if (peek_plus_operator()) {
                v = wrap_add(v, term());
            } else if (peek_punct('-')) {
                scan();
                v = wrap_add(v, wrap_neg(term()));
            } else {
                return v;
            }
        }
    }

    long term()
    {
        long v = factor();
        while (peek_punct('*') || peek_punct('/')) {
            char op = scan().text[0];
            long r = factor();
            // Division by zero yields 1 instead of trapping. A divisor of -1, as in 8/(0-1), is
            // turned into a negation because dividing the lowest long by -1 overflows.
            v = op == '*' ? wrap_mul(v, r) : (r == 0 ? 1 : r == -1 ? wrap_neg(v) : v / r);
        }
        return v;
    }

    // There is no leading minus: -5 is a syntax error and has to be written 0-5. Labels and
    // memspace prefixes are not accepted either, and eight bare digits in hexadecimal radix are
    // refused because they count as a range.
    long factor()
    {
        token t = scan();
        if (t.kind == T_PUNCT && t.text == "(") {
            nest_guard guard(*this);
            long v = expression();
            token c = scan();
            if (c.kind != T_PUNCT || c.text != ")") {
                fail(ERR_PAREN);
            }
            return v;
        }
        if (t.kind != T_NUM || t.nkind == N_COMPACT) {
            fail(ERR_SYNTAX);
        }
        return static_cast<long>(t.value);
    }

    // Counts, device and checkpoint numbers read digit strings as decimal.
    bool decimal_number(long &v)
    {
        token t = peek();
        // Bare digits and the + form are accepted. $, %, & and words with hex letters are refused
        // with nothing consumed, so the caller can choose the error message.
        if (t.kind != T_NUM || t.nkind == N_HEXWORD || t.nkind == N_COMPACT ||
            (t.text[0] != '+' && t.nkind == N_EXPLICIT)) {
            return false;
        }
        scan();
        // The digits are read again from the text: in hexadecimal radix the token 10 has the value
        // 16 but gives 10 here.
        v = static_cast<long>(t.text[0] == '+' ? t.value : convert_base(t.text, 10));
        return true;
    }

    // prof; prof on/off/toggle; prof flat [n]; prof graph [ctx] [depth d];
    // prof func/disass/clear address; prof context ctx.
    void profile_command()
    {
        // Gives the fallback when no number follows and fails when one does but is not decimal,
        // such as $10. Other tokens are left for a later keyword check or expect_end() to judge.
        auto count = [&](long fallback) {
            long v = fallback;
            skip_comma();
            if (peek().kind == T_NUM && !decimal_number(v)) {
                scan();
                fail(ERR_SYNTAX);
            }
            return static_cast<int>(v);
        };
        if (peek().kind == T_END) {
            expect_end();
            monitor_profiler_status();
            return;
        }
        if (peek_word("on") || peek_word("off") || peek_word("toggle")) {
            int v = switch_value();
            expect_end();
            monitor_profiler_switch(v);
            return;
        }
        token w = scan();
        std::string k = w.kind == T_WORD ? w.text : "";
        for (char &c : k) {
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        if (k == "flat") {
            int n = count(-1);
            expect_end();
            monitor_profiler_flat(n);
        } else if (k == "graph") {
            // The context and the depth are optional independently of each other, so "graph depth
            // 2" parses with the context at -1.
            int ctx = count(-1), depth = -1;
            skip_comma();
            if (peek_word("depth")) {
                scan();
                depth = count(-1);
            }
            expect_end();
            monitor_profiler_graph(ctx, depth);
        } else if (k == "context") {
            int ctx = count(-1);
            expect_end();
            monitor_profiler_context(ctx);
        } else if (k == "func" || k == "disass" || k == "clear") {
            skip_comma();
            // A number above $FFFF names no address the main CPU runs
            // from: the profiler reports it as outside its address space.
            token t = peek();
            bool beyond = t.kind == T_NUM && t.nkind != N_COMPACT && t.value > 0xffff;
            if (beyond) {
                scan();
            }
            MON_ADDR a = beyond ? BAD_ADDR : address();
            expect_end();
            if (k == "func") {
                monitor_profiler_func(a);
            } else if (k == "disass") {
                monitor_profiler_disass(a);
            } else {
                monitor_profiler_clear(a);
            }
        } else {
            fail(ERR_SYNTAX);
        }
    }

    // A device number (decimal); anything else is "Expecting a device number.".
    int device_number()
    {
        long v;
        if (!decimal_number(v)) {
            scan();
            fail(ERR_DEVICE);
        }
        return static_cast<int>(v);
    }

    int checkpoint_number()
    {
        long v;
        if (!decimal_number(v)) {
            scan();
            fail(ERR_BAD_CHECKNUM);
        }
        return static_cast<int>(v);
    }

    // Takes the characters between the quotes as they stand: \n stays a backslash and an n. A \"
    // pair does not end the name, and its backslash is kept too. Both quotes are required.
    std::string filename()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        if (line[pos] != '"') {
            fail(ERR_FILENAME);
        }
        size_t s = ++pos;
        while (line[pos] != '"' && line[pos] != '\n') {
            pos += (line[pos] == '\\' && line[pos + 1] == '"') ? 2 : 1;
        }
        if (line[pos] != '"') {
            fail(ERR_FILENAME);
        }
        std::string name = line.substr(s, pos - s);
        ++pos;
        return name;
    }

    // Gives 1, 0 or 2 for on, off and toggle. When none of them follows it gives -1 with nothing
    // consumed, so the caller's expect_end() rejects a different word while an empty argument
    // passes.
    int switch_value()
    {
        if (peek_word("on")) {
            scan();
            return 1;
        }
        if (peek_word("off")) {
            scan();
            return 0;
        }
        if (peek_word("toggle")) {
            scan();
            return 2;
        }
        return -1;
    }

    // Collects access words into a mask, 1 for load, 2 for store and 4 for exec, in any order:
    // "store load" gives 3. The first other token ends the list unread, and 0 means that no access
    // word was typed.
    int operations()
    {
        int mask = 0;
        while (true) {
            token t = peek();
            if (t.kind != T_WORD) {
                return mask;
            }
            const char *w = t.text.c_str();
            if (!strcasecmp(w, "load") || !strcasecmp(w, "read")) {
                mask |= 1;
            } else if (!strcasecmp(w, "store") || !strcasecmp(w, "write")) {
                mask |= 2;
            } else if (!strcasecmp(w, "exec")) {
                mask |= 4;
            } else {
                return mask;
            }
            scan();
        }
    }

    /* ---------------------------------------------------- conditions */

    token cond_scan()
    {
        // Conditions have a scanner of their own because register names win over hex numbers here.
        // A, BC and DE name registers, and another word of letters alone is a bank name, so the
        // number $FF can be written $ff or 0ff but not ff.
        skip_blanks();
        token t;
        t.col = pos - cmd_start;
        last_col = t.col;
        char c = line[pos];
        if (c == '\n' || c == ';') {
            t.kind = T_END;
            return t;
        }
        // Two-character operators come first, or >= would be read as > and a stray equals sign. A
        // plus is an operator here even before a digit. codes runs parallel to ops, and a code
        // must not be 0, since condition() takes 0 for "not an operator".
        static const char *const ops[] = {"==", "!=", ">=", "<=", "&&", "||", ">", "<", "+", "-", "*", "/",
                                          "&", "|"};
        static const int codes[] = {e_EQU, e_NEQ, e_GTE, e_LTE, e_AND, e_OR, e_GT, e_LT, e_ADD, e_SUB,
                                    e_MUL, e_DIV, e_BINAND, e_BINOR};
        for (int i = 0; i < 14; ++i) {
            size_t n = strlen(ops[i]);
            if (line.compare(pos, n, ops[i]) == 0 && !(ops[i][0] == '+' && isdigit(static_cast<unsigned char>(line[pos + 1])) && false)) {
                pos += n;
                t.kind = T_PUNCT;
                t.text = ops[i];
                t.value = static_cast<unsigned long>(codes[i]);
                return t;
            }
        }
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == '@' || c == ':' || c == ',') {
            ++pos;
            t.kind = T_PUNCT;
            t.text = std::string(1, c);
            return t;
        }
        if (c == '$' || c == '%' || c == '&') {
            return scan();
        }
        if (word_char(c)) {
            size_t start = pos;
            while (word_char(line[pos])) {
                ++pos;
            }
            t.text = line.substr(start, pos - start);
            // Looked for before registers, since C is both a memspace prefix and a register name.
            // scan() then reads the text again from its start.
            if (line[pos] == ':' && (!strcasecmp(t.text.c_str(), "c") || t.text == "8" || t.text == "9" ||
                                     t.text == "10" || t.text == "11")) {
                pos = start;
                return scan();
            }
            if (register_id(t.text) >= 0) {
                t.kind = T_WORD;
                t.value = static_cast<unsigned long>(register_id(t.text));
                t.nkind = N_EXPLICIT;  // marks a register
                return t;
            }
            if (t.text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                std::string::npos) {
                t.kind = T_WORD;  // a bank name
                t.nkind = N_RADIX;
                return t;
            }
            pos = start;
            return scan();
        }
        ++pos;
        t.kind = T_PUNCT;
        t.text = std::string(1, c);
        return t;
    }

    token cond_peek()
    {
        size_t saved = pos;
        token t = cond_scan();
        pos = saved;
        return t;
    }

    // Nodes of a condition being parsed belong to the parser until the whole
    // command has parsed; a failed line frees them with the parser.
    std::vector<cond_node_t *> fresh_nodes;

    cond_node_t *new_node()
    {
        // The zeroed memory leaves the children, the operation and is_reg empty; banknum starts at
        // -1, which cond_operand() replaces for a bank access. Listing the node lets the
        // destructor free it if the rest of the command fails to parse.
        auto *n = static_cast<cond_node_t *>(lib_calloc(1, sizeof(cond_node_t)));
        n->banknum = -1;
        fresh_nodes.push_back(n);
        return n;
    }

    // Passes ownership to the caller, as the destructor no longer knows the nodes afterwards. Call
    // it after expect_end(), the last step that can fail, or a bad line would leak the tree. A
    // null root is passed through.
    cond_node_t *take_condition(cond_node_t *root)
    {
        fresh_nodes.clear();
        return root;
    }

    cond_node_t *cond_operand()
    {
        token t = cond_scan();
        if (t.kind == T_END) {
            fail(ERR_MISSING_OPERAND);
        }
        if (t.kind == T_PUNCT && t.text == "(") {
            nest_guard guard(*this);
            cond_node_t *n = condition();
            token c = cond_scan();
            if (c.kind != T_PUNCT || c.text != ")") {
                fail(ERR_PAREN);
            }
            n->is_parenthized = 1;
            return n;
        }
        if (t.kind == T_PUNCT && t.text == "@") {
            token b = cond_scan();
            if (b.kind != T_WORD) {
                fail(ERR_SYNTAX);
            }
            monitor_interface_t *mi = mon_interfaces[default_memspace];
            if (mi == nullptr || mi->mem_bank_list == nullptr) {
                monitor_out("Banks not available in this memspace\n");
                fail(ERR_SYNTAX);
            }
            int bank = monitor_bank_from_name(MEMSPACE_DEFAULT, b.text.c_str());
            token colon = cond_scan();
            if (colon.kind != T_PUNCT || colon.text != ":") {
                fail(ERR_SYNTAX);
            }
            cond_node_t *n = new_node();
            n->banknum = bank;
            // The address is either a number up to $FFFF, stored in value, or a parenthesised
            // expression, whose tree becomes child1 while value stays 0.
            if (cond_peek().kind == T_PUNCT && cond_peek().text == "(") {
                cond_scan();
                nest_guard guard(*this);
                n->child1 = condition();
                token c = cond_scan();
                if (c.kind != T_PUNCT || c.text != ")") {
                    fail(ERR_PAREN);
                }
            } else {
                token a = cond_scan();
                if (a.kind != T_NUM || a.value > 0xffff) {
                    fail(a.kind == T_NUM ? ERR_ADDR_TOO_BIG : ERR_SYNTAX);
                }
                n->value = static_cast<int>(a.value);
            }
            return n;
        }
        unsigned int mem = 0;
        // A memspace prefix may stand before a register alone: 8:PC is accepted, 8:$1000 is not.
        if (t.kind == T_MEMSPACE) {
            mem = static_cast<unsigned int>(t.value);
            t = cond_scan();
            if (t.kind != T_WORD || t.nkind != N_EXPLICIT) {
                fail(ERR_SYNTAX);
            }
        }
        if (t.kind == T_WORD && t.nkind == N_EXPLICIT) {
            int id = static_cast<int>(t.value);
            if (!register_valid(mem ? static_cast<int>(mem) : static_cast<int>(default_memspace), id)) {
                fail(ERR_REGISTER);
            }
            cond_node_t *n = new_node();
            n->is_reg = 1;
            // The memspace goes into the upper half and the register id into the lower: 8:PC has
            // memspace 2 and id 3, giving $20003. Memspace 0 means that no prefix was typed.
            n->reg_num = (mem << 16) | static_cast<unsigned int>(id);
            return n;
        }
        if (t.kind == T_NUM && t.nkind != N_COMPACT) {
            cond_node_t *n = new_node();
            n->value = static_cast<int>(t.value);
            return n;
        }
        fail(ERR_SYNTAX);
    }

    // Builds the tree from the left and gives the operators no precedence: A == 1 && X == 2
    // becomes ((A == 1) && X) == 2, so comparisons joined by && need parentheses. A token that is
    // not an operator ends the condition unread.
    cond_node_t *condition()
    {
        cond_node_t *left = cond_operand();
        while (true) {
            token t = cond_peek();
            if (t.kind != T_PUNCT || t.value == 0 || t.text == "(" || t.text == ")" || t.text.size() > 2 ||
                t.text == "@" || t.text == ":" || t.text == ",") {
                return left;
            }
            cond_scan();
            cond_node_t *right = cond_operand();
            cond_node_t *n = new_node();
            n->operation = static_cast<int>(t.value);
            n->child1 = left;
            n->child2 = right;
            left = n;
        }
    }

    cond_node_t *optional_condition()
    {
        if (!peek_word("if")) {
            return nullptr;
        }
        scan();
        return condition();
    }

    // e_Rasterline and e_Cycle are accepted without asking a CPU. Other ids must appear in the
    // register list of the memspace's CPU, in an entry whose flag 2 is clear.
    static bool register_valid(int mem, int id)
    {
        if (id == e_Rasterline || id == e_Cycle) {
            return true;
        }
        monitor_cpu_type_t *t = (mem >= 0 && mem < NUM_MEMSPACES) ? monitor_cpu_for_memspace[mem] : nullptr;
        if (t == nullptr || t->register_list == nullptr) {
            return false;
        }
        // The list is allocated, ends at an entry without a name and is freed below. Returning
        // from inside the loop would leak it.
        monitor_register_info_t *list = t->register_list(mem);
        bool ok = false;
        for (monitor_register_info_t *r = list; r && r->name; ++r) {
            if (r->id == id && !(r->flags & 2)) {
                ok = true;
            }
        }
        lib_free(list);
        return ok;
    }

    /* ---------------------------------------------------- assembler */

    // One instruction of assembler mode; returns false at an empty line.
    bool instruction()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        if (line[pos] == '\n') {
            return false;
        }
        size_t s = pos;
        while (isalnum(static_cast<unsigned char>(line[pos]))) {
            ++pos;
        }
        if (pos == s) {
            fail(ERR_SYNTAX);
        }
        std::string mnemonic = line.substr(s, pos - s);
        // asm_mode_addr must hold a real memspace by now, since that selects the CPU and with it
        // the operand syntax: the Z80 has its own parser, while the code below serves the others.
        monitor_cpu_type_t *target = monitor_cpu_for_memspace[addr_memspace(asm_mode_addr)];
        if (target && target->cpu_type == CPU_Z80) {
            z80_instruction(mnemonic, target);
            return true;
        }
        // Fixed operand text: a bit number and a comma ("RMB 0,", "BBR 7,").
        {
            size_t q = pos;
            while (line[q] == ' ' || line[q] == '\t') {
                ++q;
            }
            if (isdigit(static_cast<unsigned char>(line[q])) && !word_char(line[q + 1])) {
                size_t c = q + 1;
                while (line[c] == ' ' || line[c] == '\t') {
                    ++c;
                }
                if (line[c] == ',') {
                    mnemonic += std::string(" ") + line[q] + ",";
                    pos = c + 1;
                }
            }
        }
        // 0 is the mode of an instruction without an operand. The type has 64 bits because the
        // branch form below packs a second operand above the mode number.
        int64_t mode = 0;
        unsigned long value = 0;
        skip_blanks();
        last_col = pos - cmd_start;
        char c = line[pos];
        auto reg_letter = [&](char r) {
            skip_blanks();
            if (toupper(line[pos]) == r && !word_char(line[pos + 1])) {
                ++pos;
                return true;
            }
            return false;
        };
        // After # or ( a lone A is the number 10, while an operand that is just A selects mode 1.
        auto number = [&](bool after_open) -> unsigned long {
            skip_blanks();
            last_col = pos - cmd_start;
            if (after_open && toupper(line[pos]) == 'A' && !word_char(line[pos + 1])) {
                ++pos;
                return 0x0a;
            }
            token t = scan();
            if (t.kind != T_NUM || t.nkind == N_COMPACT) {
                fail(ERR_SYNTAX);
            }
            return t.value;
        };
        auto punct = [&](char p) {
            skip_blanks();
            if (line[pos] != p) {
                last_col = pos - cmd_start;
                fail(ERR_SYNTAX);
            }
            ++pos;
        };
        if (c == '\n' || c == ':') {
            mode = 0;
        } else if (c == '#') {
            ++pos;
            value = number(true);
            // The value decides the width, not the number of digits typed: #$12 and #$0012 give
            // mode 2, #$1234 gives mode 22. The other operand forms that have two widths choose in
            // the same way.
            mode = value <= 0xff ? 2 : 22;
        } else if (c == '(') {
            ++pos;
            value = number(true);
            skip_blanks();
            // A comma inside the parentheses must be followed by X and one behind them by Y:
            // ($12,X) gives mode 10, ($12),Y mode 11, ($12) mode 50 and ($1234) mode 9.
            if (line[pos] == ',') {
                ++pos;
                if (!reg_letter('X')) {
                    fail(ERR_SYNTAX);
                }
                punct(')');
                mode = value <= 0xff ? 10 : 51;
            } else {
                punct(')');
                skip_blanks();
                if (line[pos] == ',') {
                    ++pos;
                    if (!reg_letter('Y')) {
                        fail(ERR_SYNTAX);
                    }
                    mode = 11;
                } else {
                    mode = value <= 0xff ? 50 : 9;
                }
            }
        } else if (toupper(c) == 'A' && !word_char(line[pos + 1])) {
            ++pos;
            mode = 1;
        } else {
            value = number(false);
            skip_blanks();
            if (line[pos] == ',') {
                ++pos;
                if (reg_letter('X')) {
                    // Three widths exist for X: $12,X gives mode 4, $1234,X mode 7 and $123456,X
                    // mode 60. If neither X nor Y follows the comma, a second number is expected.
                    mode = value <= 0xff ? 4 : value <= 0xffff ? 7 : 60;
                } else if (reg_letter('Y')) {
                    mode = value <= 0xff ? 5 : 8;
                } else {
                    // Zero page and branch target (BBR, BBS).
                    unsigned long target = number(false);
                    // The zero page byte goes into bits 32 to 39, above mode 52, and the branch
                    // target becomes the value. For BBR 7,$12,$1234 the mode is $1200000034 and
                    // the value $1234.
                    mode = (static_cast<int64_t>(value & 0xff) << 32) | 52;
                    value = target;
                }
            } else {
                mode = value <= 0xff ? 3 : value <= 0xffff ? 6 : 58;
            }
        }
        skip_blanks();
        // A colon may end an instruction because assemble_command() chains several on one line. A
        // semicolon does not end one.
        if (line[pos] != '\n' && line[pos] != ':') {
            last_col = pos - cmd_start;
            fail(ERR_SYNTAX);
        }
        monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[addr_memspace(asm_mode_addr)];
        if (cpu && cpu->assemble) {
            cpu->assemble(mnemonic.c_str(), mode, static_cast<unsigned int>(value));
        }
        return true;
    }

    /* ------------------------------------------------ Z80 operands */

    // One Z80 operand: a register or condition word, a register in
    // parentheses, an indexed (IX+d), a number, #number or (number).
    struct z80_operand {
        enum { WORD, IND_WORD, INDEXED, NUMBER, IMMEDIATE, IND_NUMBER } kind = WORD;
        std::string text;     // as typed, upper case, blanks removed
        std::string name;     // register or condition word
        unsigned long value = 0;
    };

    static int z80_register_mode(const std::string &w)
    {
        // The two arrays run in parallel. A result of -1 means that the word has no addressing
        // mode of its own; z80_instruction() then relies on the instruction's full text.
        static const char *const names[] = {"A",  "B",  "C",  "D",  "E",  "H",  "IXH", "IYH", "L",
                                            "IXL", "IYL", "AF", "BC", "DE", "HL", "IX", "IY", "SP"};
        static const int modes[] = {1, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (w == names[i]) {
                return modes[i];
            }
        }
        return -1;
    }

    static bool z80_word(const std::string &w)
    {
        // Condition names, I, R and AF' are recognised as words although they have no mode number.
        // The condition C needs no entry, as it is found as the register C.
        static const char *const others[] = {"I", "R", "AF'", "NZ", "Z", "NC", "PO", "PE", "P", "M"};
        for (const char *o : others) {
            if (w == o) {
                return true;
            }
        }
        return z80_register_mode(w) >= 0;
    }

    std::string upper_word()
    {
        size_t s = pos;
        while (word_char(line[pos]) || line[pos] == '\'') {
            ++pos;
        }
        std::string w = line.substr(s, pos - s);
        for (char &c : w) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return w;
    }

    unsigned long z80_number()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        token t = scan();
        if (t.kind != T_NUM || t.nkind == N_COMPACT) {
            fail(ERR_SYNTAX);
        }
        return t.value;
    }

    z80_operand z80_operand_at()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        size_t start = pos;
        z80_operand o;
        auto word_ahead = [&]() {
            size_t saved = pos;
            std::string w = upper_word();
            pos = saved;
            return w;
        };
        if (line[pos] == '#') {
            ++pos;
            o.kind = z80_operand::IMMEDIATE;
            o.value = z80_number();
        } else if (line[pos] == '(') {
            ++pos;
            skip_blanks();
            std::string w = word_ahead();
            // Names are tried before numbers, so (BC) is a register pair; the address $BC needs
            // its prefix or a leading zero.
            if (z80_word(w)) {
                upper_word();
                o.name = w;
                o.kind = z80_operand::IND_WORD;
                skip_blanks();
                if ((w == "IX" || w == "IY") && (line[pos] == '+' || line[pos] == '-')) {
                    bool minus = line[pos++] == '-';
                    unsigned long d = z80_number();
                    // The displacement is kept as a two's complement byte: (IX-5) gives $100 - 5 =
                    // $FB, and the mask brings (IX-0) back to 0. Plain (IX) counts as a
                    // displacement of 0.
                    o.value = (minus ? 0x100 - (d & 0xff) : d) & 0xff;
                    o.kind = z80_operand::INDEXED;
                } else if (w == "IX" || w == "IY") {
                    o.kind = z80_operand::INDEXED;
                }
            } else {
                o.kind = z80_operand::IND_NUMBER;
                o.value = z80_number();
            }
            skip_blanks();
            if (line[pos] != ')') {
                last_col = pos - cmd_start;
                fail(ERR_SYNTAX);
            }
            ++pos;
        } else {
            std::string w = word_ahead();
            if (z80_word(w)) {
                upper_word();
                o.name = w;
            } else {
                o.kind = z80_operand::NUMBER;
                o.value = z80_number();
            }
        }
        // Rebuilds the operand from the typed characters, so "( hl )" becomes "(HL)".
        // z80_instruction() pastes this text into the names it looks up.
        for (size_t i = start; i < pos; ++i) {
            if (line[i] != ' ' && line[i] != '\t') {
                o.text += static_cast<char>(toupper(static_cast<unsigned char>(line[i])));
            }
        }
        return o;
    }

    // Z80 instructions: the operands are read, then the forms the opcode
    // tables may hold are tried in turn (the special two-operand forms, the
    // last operand as the addressing mode, the whole text as an implied
    // instruction, numbers as immediates); the first the tables know is
    // assembled.
    void z80_instruction(std::string mnemonic, monitor_cpu_type_t *cpu)
    {
        for (char &c : mnemonic) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        std::vector<z80_operand> ops;
        skip_blanks();
        if (line[pos] != '\n' && line[pos] != ':') {
            ops.push_back(z80_operand_at());
            skip_blanks();
            while (line[pos] == ',') {
                ++pos;
                ops.push_back(z80_operand_at());
                skip_blanks();
            }
        }
        if (line[pos] != '\n' && line[pos] != ':') {
            last_col = pos - cmd_start;
            fail(ERR_SYNTAX);
        }
        struct form {
            std::string mnemonic;
            int64_t mode;
            unsigned long value;
        };
        std::vector<form> forms;
        // Becomes the mnemonic plus the operands before the last one: BIT 7,(HL) gives "BIT 7,"
        // and leaves (HL) to supply the addressing mode. With one operand or none it stays the
        // bare mnemonic.
        std::string fixed = mnemonic;
        for (size_t i = 0; i + 1 < ops.size(); ++i) {
            fixed += (i == 0 ? " " : ",") + ops[i].text;
        }
        if (ops.size() > 1) {
            fixed += ",";
        }
        if (ops.size() == 2) {
            const z80_operand &a = ops[0], &b = ops[1];
            static const char *const stores[] = {"A", "HL", "IX", "IY", "BC", "DE", "SP"};
            for (int i = 0; i < 7; ++i) {
                // A store to an address takes its mode from the register's place in the list: LD
                // ($1234),HL becomes "LD" with mode 13 + 1 = 14 and the value $1234.
                if (a.kind == z80_operand::IND_NUMBER && b.kind == z80_operand::WORD && b.name == stores[i]) {
                    forms.push_back({mnemonic, 13 + i, a.value});
                }
            }
            if (a.kind == z80_operand::INDEXED) {
                std::string base = mnemonic + " (" + a.name;
                if (b.kind == z80_operand::NUMBER || b.kind == z80_operand::IMMEDIATE) {
                    // Displacement and data byte share the value: LD (IX+5),$20 becomes "LD (IX"
                    // with mode 46 and the value $2005.
                    forms.push_back({base, 46, a.value | ((b.value & 0xff) << 8)});
                }
                // The position in this string is the Z80's own register code, from B = 0 to A = 7,
                // and the ? fills code 6, which belongs to (HL). LD (IX+5),C becomes "LD (IX+"
                // with mode 47 and the value $105.
                static const char *const r8 = "BCDEHL?A";
                const char *at = b.name.size() == 1 ? strchr(r8, b.name[0]) : nullptr;
                if (b.kind == z80_operand::WORD && at && *at != '?') {
                    forms.push_back({base + "+", 47, a.value | (static_cast<unsigned long>(at - r8) << 8)});
                }
            }
        }
        bool numbered = false;
        if (ops.empty()) {
            forms.push_back({mnemonic, 0, 0});
        } else {
            const z80_operand &l = ops.back();
            switch (l.kind) {
            case z80_operand::WORD:
                // A condition such as NZ has no mode, so RET NZ adds nothing here and is left to
                // the whole-text form pushed further down.
                if (z80_register_mode(l.name) >= 0) {
                    forms.push_back({fixed, z80_register_mode(l.name), 0});
                }
                break;
            case z80_operand::IND_WORD: {
                static const char *const names[] = {"BC", "DE", "HL", "SP"};
                static const int modes[] = {40, 41, 42, 45};
                for (int i = 0; i < 4; ++i) {
                    if (l.name == names[i]) {
                        forms.push_back({fixed, modes[i], 0});
                    }
                }
                break;
            }
            case z80_operand::INDEXED: forms.push_back({fixed, l.name == "IX" ? 43 : 44, l.value}); break;
            case z80_operand::IMMEDIATE: forms.push_back({fixed, l.value <= 0xff ? 2 : 22, l.value}); break;
            case z80_operand::IND_NUMBER: forms.push_back({fixed, 9, l.value}); break;
            case z80_operand::NUMBER:
                numbered = true;
                forms.push_back({fixed, l.value <= 0xff ? 3 : l.value <= 0xffff ? 6 : 58, l.value});
                break;
            }
            std::string whole = mnemonic;
            for (size_t i = 0; i < ops.size(); ++i) {
                whole += (i == 0 ? " " : ",") + ops[i].text;
            }
            // Added whatever the operands are, so forms is not empty and front() below is valid.
            // It suits instructions whose operand is part of the name, such as IM 1.
            forms.push_back({whole, 0, 0});
            // A plain number is offered as an immediate too, but after the address and whole-text
            // readings: LD A,$12 is tried with modes 3, 0, 2 and 22 in that order.
            if (numbered && l.value <= 0xff) {
                forms.push_back({fixed, 2, l.value});
            }
            if (numbered && l.value <= 0xffff) {
                forms.push_back({fixed, 22, l.value});
            }
        }
        for (const form &f : forms) {
            if (mon_z80_has_form(f.mnemonic.c_str(), f.mode, static_cast<unsigned int>(f.value))) {
                cpu->assemble(f.mnemonic.c_str(), f.mode, static_cast<unsigned int>(f.value));
                return;
            }
        }
        const form &first = forms.front();
        cpu->assemble(first.mnemonic.c_str(), first.mode, static_cast<unsigned int>(first.value));
    }

    void assembly_line()
    {
        // An empty line ends assembler mode. Chaining with colons belongs to the assemble command;
        // here the instruction before the colon has already been assembled when the error is
        // raised.
        if (!instruction()) {
            asm_mode = false;
        }
        skip_blanks();
        if (line[pos] == ':') {
            fail(ERR_SYNTAX);
        }
    }

    void assemble_command()
    {
        // The default memspace is filled in before instruction() uses it to find the CPU. With no
        // instruction or a single one on the line, assembler mode stays on and the next lines are
        // read as instructions.
        MON_ADDR a = address();
        mon_add_default_memspace(&a);
        asm_mode_addr = a;
        asm_mode = true;
        skip_blanks();
        if (line[pos] == '\n') {
            return;
        }
        instruction();
        skip_blanks();
        if (line[pos] != ':') {
            return;
        }
        // A colon makes the line complete in itself, so assembler mode ends afterwards, also when
        // nothing follows the last colon.
        while (line[pos] == ':') {
            ++pos;
            skip_blanks();
            if (line[pos] == '\n') {
                break;
            }
            instruction();
            skip_blanks();
        }
        asm_mode = false;
    }

    /* ---------------------------------------------------- commands */

    std::string rest_of_line()
    {
        // Stops at the newline and not at a semicolon, so a command that takes its argument this
        // way cannot be followed by another on the same line.
        skip_blanks();
        size_t b = pos;
        while (line[pos] != '\n') {
            ++pos;
        }
        return line.substr(b, pos - b);
    }

    std::string directory_text()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        char q = line[pos];
        // Quoted text ends at the matching mark, and another command may follow. Without quotes
        // the path is the rest of the line, semicolons and trailing blanks included.
        if (q == '"' || q == '\'') {
            size_t b = ++pos;
            while (line[pos] != q && line[pos] != '\n') {
                ++pos;
            }
            std::string d = line.substr(b, pos - b);
            if (line[pos] == q) {
                ++pos;
            }
            expect_end();
            return d;
        }
        std::string d = rest_of_line();
        if (d.empty()) {
            fail(ERR_SYNTAX);
        }
        return d;
    }

    void registers_command()
    {
        int mem = static_cast<int>(default_memspace);
        monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[mem];
        skip_blanks();
        if (line[pos] == '\n' || line[pos] == ';') {
            expect_end();
            if (cpu && cpu->register_print) {
                cpu->register_print(mem);
            }
            return;
        }
        // Names are read from the raw characters, since scan() would make numbers of A or BC.
        // Assignments take effect one by one while the line is parsed, so those before an error
        // stay done.
        while (true) {
            skip_blanks();
            last_col = pos - cmd_start;
            size_t s = pos;
            while (word_char(line[pos])) {
                ++pos;
            }
            int id = register_id(line.substr(s, pos - s));
            if (id < 0 || line[pos] == ':') {
                fail(ERR_SYNTAX);
            }
            // e_Rasterline and e_Cycle pass register_valid(), so they have to be ruled out
            // separately before an assignment.
            if (id == e_Rasterline || id == e_Cycle || !register_valid(mem, id)) {
                fail(ERR_REGISTER);
            }
            skip_blanks();
            if (line[pos] != '=') {
                last_col = pos - cmd_start;
                fail(ERR_SYNTAX);
            }
            ++pos;
            token v = scan();
            if (v.kind != T_NUM || v.nkind == N_COMPACT) {
                fail(ERR_SYNTAX);
            }
            if (cpu && cpu->register_set) {
                cpu->register_set(mem, id, static_cast<unsigned int>(v.value));
            }
            if (!peek_punct(',')) {
                break;
            }
            scan();
        }
        expect_end();
    }

    void memory_command()
    {
        int kind = default_radix;
        token t = peek();
        if (t.kind == T_WORD) {
            static const char *const w = "HDOB";
            const char *p = strchr(w, toupper(t.text[0]));
            if (t.text.size() != 1 || p == nullptr) {
                scan();
                fail(ERR_SYNTAX);
            }
            scan();
            // H, D, O and B give 1 to 4, the same numbering as default_radix, which applies when
            // no letter is typed. A lower-case d or b does not get here: it is scanned as a hex
            // number and taken as the start address.
            kind = static_cast<int>(p - w) + 1;
            skip_comma();
        }
        MON_ADDR s, e;
        address_or_range(s, e);
        expect_end();
        monitor_memory_display(kind, s, e, 0);
    }

    void data_list(bool hunt)
    {
        // The list is shared with the fill, hunt and write functions, which take no data argument
        // of their own, so it has to be filled before they are called.
        mon_data_clear();
        bool any = false;
        while (true) {
            // Commas between items belong to the fill and write lists. In a hunt list a comma ends
            // the data, and expect_end() then rejects it.
            if (!hunt) {
                skip_comma();
            }
            token t = peek();
            if (t.kind == T_NUM && t.nkind != N_COMPACT) {
                scan();
                mon_data_add_number(static_cast<unsigned int>(t.value));
            } else if (t.kind == T_STRING) {
                scan();
                mon_data_add_string(t.text);
            } else if (hunt && t.kind == T_WORD && !strcasecmp(t.text.c_str(), "xx")) {
                scan();
                mon_data_add_wildcard();
            } else {
                break;
            }
            any = true;
        }
        if (!any) {
            scan();
            fail(ERR_SYNTAX);
        }
    }

    void checkpoint_command(bool stop, int default_kinds)
    {
        if (peek().kind == T_END) {
            expect_end();
            monitor_checkpoint_list();
            return;
        }
        // Access words on the line replace the command's default mask, which is 4 (exec) for
        // break, 3 (load and store) for watch and 7 for trace.
        int kinds = operations();
        MON_ADDR s, e;
        range(s, e);
        cond_node_t *cond = optional_condition();
        expect_end();
        // Ownership leaves the parser once nothing more can fail to parse. A result above 0 from
        // monitor_checkpoint_add() sends the tree on to that checkpoint; otherwise it is deleted
        // here.
        cond = take_condition(cond);
        int num = monitor_checkpoint_add(s, e, stop, kinds ? kinds : default_kinds, false, true);
        if (cond) {
            if (num > 0) {
                monitor_checkpoint_set_condition(num, cond);
            } else {
                mon_delete_conditional(cond);
            }
        }
    }

    void command()
    {
        skip_blanks();
        last_col = pos - cmd_start;
        size_t s = pos;
        // A semicolon where a command should start makes the rest of the line a comment, whereas
        // one behind a command separates it from the next.
        if (line[pos] == ';') {
            pos = line.size();  // a comment
            return;
        }
        if (line[pos] == '~' || line[pos] == '>' || line[pos] == '?' || line[pos] == '@') {
            ++pos;
        } else {
            while (word_char(line[pos])) {
                ++pos;
            }
        }
        std::string word = line.substr(s, pos - s);
        if (word.empty()) {
            ++pos;
            fail(ERR_SYNTAX);
        }
        // Commands are looked up first, so a word that is also a command cannot be defined as a
        // label by assignment. A word the lookup does not know is taken for the left side of one.
        cmd_id id = static_cast<cmd_id>(monitor_command_lookup(word.c_str()));
        if (id == C_NONE) {
            label_assignment(word);
            return;
        }
        execute(id);
    }

    // word = number [; comment] defines the label "." + word.
    void label_assignment(const std::string &word)
    {
        if (!(isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) {
            fail(ERR_SYNTAX);
        }
        skip_blanks();
        last_col = pos - cmd_start;
        if (line[pos] != '=') {
            fail(ERR_SYNTAX);
        }
        ++pos;
        token t = scan();
        if (t.kind != T_NUM || t.nkind == N_COMPACT) {
            fail(ERR_SYNTAX);
        }
        if (t.value > 0xffff) {
            fail(ERR_ADDR_TOO_BIG);
        }
        skip_blanks();
        // Moves to the newline, so the text behind the semicolon is a comment. Otherwise
        // expect_end() would step over the semicolon and run() would take that text for the next
        // command.
        if (line[pos] == ';') {
            pos = line.size() - 1;
        }
        expect_end();
        mon_add_name_to_symbol_table(static_cast<MON_ADDR>(t.value), ("." + word).c_str());
    }

    int optional_memspace(bool comma)
    {
        token t = peek();
        if (t.kind != T_MEMSPACE) {
            return 0;
        }
        scan();
        if (comma) {
            skip_comma();
        }
        return static_cast<int>(t.value);
    }

    // The usual order in a case is to read the arguments, call expect_end() and then act, so that
    // a line with a syntax error has no effect. Omitted arguments are mostly handed on as
    // BAD_ADDR, -1, 0 or null for the monitor function to interpret.
    void execute(cmd_id id)
    {
        MON_ADDR s = BAD_ADDR, e = BAD_ADDR;
        long n = -1;
        switch (id) {
        case C_HELP: {
            skip_blanks();
            size_t b = pos;
            while (line[pos] != '\n') {
                ++pos;
            }
            std::string topic = line.substr(b, pos - b);
            monitor_help(topic.empty() ? nullptr : topic.c_str());
            return;
        }
        case C_TILDE: {
            long v = expression();
            expect_end();
            mon_print_convert(static_cast<int>(v));
            return;
        }
        case C_PRINT: {
            long v = expression();
            expect_end();
            monitor_out("\t%d\n", static_cast<int>(v));
            return;
        }
        case C_DEVICE: {
            token t = scan();
            int mem = 0;
            if (t.kind == T_MEMSPACE) {
                mem = static_cast<int>(t.value);
                t = scan();
            }
            if (t.kind != T_END) {
                fail(ERR_UNEXPECTED);
            }
            if (line[pos] == ';') {
                ++pos;
            }
            monitor_device_set(mem);
            return;
        }
        case C_EXIT:
            expect_end();
            exit_mon = 1;
            mon_close_console = true;
            monitor_pause_again_on_leaving();
            return;
        case C_QUIT:
            expect_end();
            exit_mon = 3;
            return;
        case C_RADIX: {
            token t = peek();
            int radix = 0;
            // Numbers are let through because a lower-case d or b is scanned as one; the text is
            // matched and the value ignored. Without an argument 0 is passed on.
            if (t.kind == T_WORD || t.kind == T_NUM) {
                scan();
                const char *p = t.text.size() == 1 ? strchr("HDOB", toupper(t.text[0])) : nullptr;
                if (p == nullptr) {
                    fail(ERR_SYNTAX);
                }
                radix = static_cast<int>(p - "HDOB") + 1;
            }
            expect_end();
            mon_radix_command(radix);
            return;
        }
        case C_SIDEFX:
        case C_DUMMY:
        case C_WARP:
        case C_TRACE_CPU: {
            int v = switch_value();
            expect_end();
            if (id == C_SIDEFX) {
                mon_sidefx_command(v);
            } else if (id == C_DUMMY) {
                mon_dummy_command(v);
            } else if (id == C_WARP) {
                mon_warp_command(v);
            } else {
                monitor_out("Not compiled with CPU tracing.\n");
            }
            return;
        }
        case C_IO:
        case C_SCREEN:
            s = optional_address();
            expect_end();
            if (id == C_IO) {
                mon_ioreg_show(s);
            } else {
                mon_show_screen(s);
            }
            return;
        case C_DUMP:
        case C_UNDUMP:
        case C_RESLOAD:
        case C_RESSAVE: {
            std::string f = filename();
            expect_end();
            if (id == C_DUMP) {
                mon_dump(f.c_str());
            } else if (id == C_UNDUMP) {
                mon_undump(f.c_str());
            } else if (id == C_RESLOAD) {
                mon_resource_load(f.c_str());
            } else {
                mon_resource_save(f.c_str());
            }
            return;
        }
        case C_SCREENSHOT: {
            std::string f = filename();
            skip_comma();
            long format = peek().kind == T_END ? -1 : expression();
            expect_end();
            mon_screenshot(f.c_str(), static_cast<int>(format));
            return;
        }
        case C_RESGET:
        case C_RESSET: {
            token a = scan();
            if (a.kind != T_STRING) {
                fail(ERR_SYNTAX);
            }
            token b;
            if (id == C_RESSET) {
                b = scan();
                if (b.kind != T_STRING) {
                    fail(ERR_SYNTAX);
                }
            }
            expect_end();
            if (id == C_RESGET) {
                mon_resource_get(a.text.c_str());
            } else {
                mon_resource_set(a.text.c_str(), b.text.c_str());
            }
            return;
        }
        case C_PWD:
            expect_end();
            mon_pwd();
            return;
        case C_CD:
        case C_MKDIR:
        case C_RMDIR: {
            std::string d = directory_text();
            if (id == C_CD) {
                mon_cd(d.c_str());
            } else if (id == C_MKDIR) {
                mon_mkdir(d.c_str());
            } else {
                mon_rmdir(d.c_str());
            }
            return;
        }
        case C_KEYBUF:
        case C_DIR: {
            std::string rest = rest_of_line();
            if (id == C_KEYBUF) {
                mon_keybuf(rest.c_str());
            } else {
                mon_show_dir(rest.c_str());
            }
            return;
        }
        case C_RESET: {
            skip_comma();
            long type = peek().kind == T_END ? -1 : expression();
            expect_end();
            mon_reset_machine(static_cast<int>(type));
            return;
        }
        case C_LOG: {
            int v = switch_value();
            expect_end();
            monitor_log_command(v);
            return;
        }
        case C_LOGNAME: {
            std::string f = filename();
            expect_end();
            monitor_logname_command(f.c_str());
            return;
        }
        case C_BANK: {
            skip_blanks();
            int mem = 0;
            token t = peek();
            if (t.kind == T_MEMSPACE) {
                scan();
                mem = static_cast<int>(t.value);
                skip_comma();
            }
            skip_blanks();
            size_t b = pos;
            while (word_char(line[pos])) {
                ++pos;
            }
            std::string name = line.substr(b, pos - b);
            expect_end();
            monitor_bank_command(mem, name.empty() ? nullptr : name.c_str());
            return;
        }
        case C_CPU: {
            skip_blanks();
            size_t b = pos;
            // Read from the raw characters, because a name such as 6502 would otherwise be scanned
            // as a number.
            while (isalnum(static_cast<unsigned char>(line[pos]))) {
                ++pos;
            }
            std::string name = line.substr(b, pos - b);
            expect_end();
            monitor_set_cpu_type_by_name(name.c_str());
            return;
        }
        case C_REGISTERS:
            registers_command();
            return;
        case C_STOPWATCH: {
            bool reset = peek_word("reset");
            if (reset) {
                scan();
            }
            expect_end();
            if (reset) {
                mon_stopwatch_reset();
                monitor_out("Stopwatch reset to 0.\n");
            } else {
                mon_stopwatch_show("Stopwatch: ", "\n");
            }
            return;
        }
        case C_GOTO: {
            s = optional_address();
            expect_end();
            // With an address, the default memspace is filled in first so that it can select the
            // CPU whose PC is set. Without one the PC is left alone and mon_keep_console is set.
            if (mon_addr_is_valid(s)) {
                mon_add_default_memspace(&s);
                int mem = static_cast<int>(addr_memspace(s));
                monitor_cpu_type_t *cpu = monitor_cpu_for_memspace[mem];
                if (cpu && cpu->register_set) {
                    cpu->register_set(mem, e_PC, addr_location(s));
                }
                exit_mon = 2;
            } else {
                exit_mon = 1;
                mon_keep_console = true;
                monitor_pause_again_on_leaving();
            }
            return;
        }
        case C_STEP:
        case C_NEXT:
            skip_comma();
            if (peek().kind != T_END) {
                // The count follows the default radix: in hexadecimal radix 10 means sixteen and
                // +10 means ten. Without a count -1 is passed.
                n = expression();
            }
            expect_end();
            if (id == C_STEP) {
                monitor_step(static_cast<int>(n));
            } else {
                monitor_next(static_cast<int>(n));
            }
            return;
        case C_RETURN:
            expect_end();
            monitor_return();
            return;
        case C_DISASS:
            address_or_range(s, e);
            expect_end();
            monitor_disassemble_lines(s, e);
            return;
        case C_ASSEMBLE:
            assemble_command();
            return;
        case C_MOVE:
        case C_COMPARE: {
            // range() takes the second address as the end, so the line needs three addresses, or
            // an eight-digit range and one address. With two plain addresses the destination is
            // missing and address() fails.
            range(s, e);
            skip_comma();
            MON_ADDR d = address();
            expect_end();
            if (id == C_MOVE) {
                monitor_memory_move(s, e, d);
            } else {
                monitor_memory_compare(s, e, d);
            }
            return;
        }
        case C_FILL:
        case C_HUNT:
            // The value after a lone start address is taken for the end: "1000 00" leaves no data,
            // and data_list() refuses the line. Both ends have to be typed before the data.
            range(s, e);
            skip_comma();
            data_list(id == C_HUNT);
            expect_end();
            if (id == C_FILL) {
                monitor_memory_fill(s, e);
            } else {
                monitor_memory_hunt(s, e);
            }
            return;
        case C_WRITE: {
            MON_ADDR a = address();
            skip_comma();
            data_list(false);
            expect_end();
            monitor_memory_write_data(a);
            return;
        }
        case C_MEM:
            memory_command();
            return;
        case C_MEMCHAR:
        case C_MEMSPRITE:
        case C_I:
        case C_II:
            address_or_range(s, e);
            expect_end();
            if (id == C_MEMCHAR) {
                monitor_memory_display_data(s, e, 8, 8);
            } else if (id == C_MEMSPRITE) {
                monitor_memory_display_data(s, e, 24, 21);
            } else {
                monitor_memory_display(-1, s, e, id == C_II ? 1 : 0);
            }
            return;
        case C_BREAK:
            checkpoint_command(true, 4);
            return;
        case C_WATCH:
            checkpoint_command(true, 3);
            return;
        case C_TRACE:
            checkpoint_command(false, 7);
            return;
        case C_UNTIL:
            // Without arguments this lists the checkpoints like break, watch and trace, but it
            // accepts neither access words nor a condition.
            if (peek().kind == T_END) {
                expect_end();
                monitor_checkpoint_list();
                return;
            }
            range(s, e);
            expect_end();
            monitor_checkpoint_add(s, e, true, 4, true, true);
            return;
        case C_ENABLE:
        case C_DISABLE:
        case C_DELETE: {
            int num = -1;
            if (peek().kind != T_END) {
                num = checkpoint_number();
            }
            expect_end();
            if (id == C_DELETE) {
                monitor_checkpoint_delete(num);
            } else {
                monitor_checkpoint_switch(id == C_ENABLE, num);
            }
            return;
        }
        case C_IGNORE: {
            // The checkpoint number is decimal while the count follows the default radix: in
            // hexadecimal radix "10 10" means checkpoint 10 and a count of sixteen.
            int num = checkpoint_number();
            skip_comma();
            // Without a count the next hit alone is ignored.
            long count = peek().kind == T_END ? 1 : expression();
            expect_end();
            monitor_checkpoint_set_ignore(num, static_cast<int>(count));
            return;
        }
        case C_CONDITION: {
            int num = checkpoint_number();
            // Checked first because optional_condition() would quietly return null when the "if"
            // is missing.
            if (!peek_word("if")) {
                scan();
                fail(ERR_SYNTAX);
            }
            cond_node_t *cond = optional_condition();
            expect_end();
            monitor_checkpoint_set_condition(num, take_condition(cond));
            return;
        }
        case C_COMMAND: {
            int num = checkpoint_number();
            skip_comma();
            token t = scan();
            if (t.kind != T_STRING) {
                fail(ERR_STRING);
            }
            expect_end();
            // The token's text ends with this block, so an allocated copy is handed over.
            monitor_checkpoint_set_command(num, lib_strdup(t.text.c_str()));
            return;
        }
        case C_PLAYBACK: {
            std::string f = filename();
            expect_end();
            monitor_playback_open(f.c_str(), true);
            return;
        }
        case C_RECORD: {
            std::string f = filename();
            expect_end();
            monitor_record_start(f.c_str());
            return;
        }
        case C_STOP:
            expect_end();
            monitor_record_stop();
            return;
        case C_ADD_LABEL: {
            // The address comes before the name and may itself be a label, so a new label can be
            // defined from an existing one.
            MON_ADDR a = address();
            skip_comma();
            token t = scan();
            if (t.kind != T_LABEL) {
                fail(ERR_SYNTAX);
            }
            expect_end();
            mon_add_name_to_symbol_table(a, t.text.c_str());
            return;
        }
        case C_DELETE_LABEL: {
            int mem = optional_memspace(true);
            token t = scan();
            if (t.kind != T_LABEL) {
                fail(ERR_SYNTAX);
            }
            expect_end();
            mon_remove_name_from_symbol_table(mem, t.text.c_str());
            return;
        }
        case C_SHOW_LABELS:
        case C_CLEAR_LABELS: {
            int mem = optional_memspace(false);
            expect_end();
            if (id == C_SHOW_LABELS) {
                mon_print_symbol_table(mem);
            } else {
                mon_clear_symbol_table(mem);
            }
            return;
        }
        case C_SAVE_LABELS:
        case C_LOAD_LABELS: {
            int mem = optional_memspace(true);
            std::string f = filename();
            expect_end();
            if (id == C_SAVE_LABELS) {
                mon_save_symbol_table(mem, f.c_str());
            } else {
                // A label file is run as a list of commands, through the same call as the playback
                // command.
                monitor_playback_open(f.c_str(), true);
            }
            return;
        }
        case C_LOAD:
        case C_LOADBASIC:
        case C_BLOAD:
        case C_VERIFY:
        case C_BVERIFY: {
            std::string f = filename();
            int dev = device_number();
            bool raw = id == C_BLOAD || id == C_BVERIFY;
            skip_comma();
            MON_ADDR a = BAD_ADDR;
            // The address is optional for the plain load and verify commands, which pass BAD_ADDR
            // without one. The raw variants require it and report its absence with a message of
            // their own.
            if (starts_address(peek())) {
                a = address();
            } else if (raw) {
                scan();
                fail(ERR_ADDRESS);
            }
            expect_end();
            if (id == C_VERIFY || id == C_BVERIFY) {
                monitor_file_verify(f.c_str(), dev, a, raw);
            } else {
                monitor_file_load(f.c_str(), dev, a, raw, id == C_LOADBASIC);
            }
            return;
        }
        case C_SAVE:
        case C_BSAVE: {
            std::string f = filename();
            int dev = device_number();
            skip_comma();
            // Tested before range(), so that a missing address gives the specific message and not
            // a plain syntax error. The end may be left out, in which case e is BAD_ADDR.
            if (!starts_address(peek())) {
                scan();
                fail(ERR_ADDRESS);
            }
            range(s, e);
            expect_end();
            monitor_file_save(f.c_str(), dev, s, e, id == C_BSAVE);
            return;
        }
        case C_BLOCK_READ:
        case C_BLOCK_WRITE: {
            // Track and sector follow the default radix: in hexadecimal radix 18 is track 24 and
            // +18 is track 18. A plus before the sector needs the comma, or it becomes part of the
            // track expression.
            long track = expression();
            skip_comma();
            long sector = expression();
            skip_comma();
            MON_ADDR a = BAD_ADDR;
            if (starts_address(peek())) {
                a = address();
            } else if (id == C_BLOCK_WRITE) {
                // Writing requires an address, whereas reading may go without one and passes
                // BAD_ADDR.
                scan();
                fail(ERR_ADDRESS);
            }
            expect_end();
            monitor_drive_block_rw(id == C_BLOCK_WRITE, static_cast<int>(track), static_cast<int>(sector), a);
            return;
        }
        case C_DISK: {
            std::string rest = rest_of_line();
            monitor_drive_command(rest.c_str());
            return;
        }
        case C_LIST: {
            long unit = -1;
            if (peek().kind != T_END) {
                unit = device_number();
            }
            expect_end();
            monitor_drive_list(static_cast<int>(unit));
            return;
        }
        case C_CARTFREEZE:
            expect_end();
            mon_cart_freeze();
            return;
        case C_EXPORT:
            expect_end();
            mon_export();
            return;
        case C_ATTACH: {
            std::string f = filename();
            // An expression and not device_number(), so the default radix applies: in hexadecimal
            // radix 10 is device 16.
            long dev = expression();
            expect_end();
            monitor_file_attach(f.c_str(), static_cast<int>(dev));
            return;
        }
        case C_DETACH: {
            long dev = expression();
            expect_end();
            monitor_file_detach(static_cast<int>(dev));
            return;
        }
        case C_AUTOSTART:
        case C_AUTOLOAD: {
            std::string f = filename();
            skip_comma();
            long index = 0;
            if (peek().kind != T_END) {
                index = expression();
            }
            expect_end();
            monitor_file_autostart(f.c_str(), static_cast<int>(index), id == C_AUTOSTART);
            return;
        }
        case C_CHIS: {
            skip_comma();
            long count = -1;
            // The result is ignored because the count may be missing. A number that is not decimal
            // stays unread, and expect_end() rejects it.
            decimal_number(count);
            int mems[5] = {MEMSPACE_INVALID, MEMSPACE_INVALID, MEMSPACE_INVALID, MEMSPACE_INVALID,
                           MEMSPACE_INVALID};
            // Takes up to five prefixes in the order typed, as many as scan() knows. Unused places
            // keep MEMSPACE_INVALID.
            for (int i = 0; i < 5; ++i) {
                skip_comma();
                token t = peek();
                if (t.kind != T_MEMSPACE) {
                    break;
                }
                scan();
                mems[i] = static_cast<int>(t.value);
            }
            expect_end();
            monitor_cpuhistory_show(static_cast<int>(count), mems);
            return;
        }
        case C_MMZAP:
            expect_end();
            monitor_memmap_zap();
            return;
        case C_MMSH: {
            skip_comma();
            long mask = -1;
            MON_ADDR e2 = BAD_ADDR;
            // The first argument is the mask, so an address range cannot be given without one.
            if (peek().kind != T_END) {
                mask = expression();
                skip_comma();
                address_or_range(s, e2);
            }
            expect_end();
            monitor_memmap_show(static_cast<int>(mask), s, e2);
            return;
        }
        case C_MMSAVE: {
            std::string f = filename();
            skip_comma();
            long format = expression();
            expect_end();
            monitor_memmap_save(f.c_str(), static_cast<int>(format));
            return;
        }
        case C_BACKTRACE:
            expect_end();
            mon_backtrace();
            return;
        case C_UPDB: {
            long v = expression();
            expect_end();
            mon_userport_set(v);
            return;
        }
        case C_JPDB: {
            long port = expression();
            skip_comma();
            long v = expression();
            expect_end();
            mon_joyport_set(port, v);
            return;
        }
        case C_TAPEOFFS: {
            long offset = -1;
            if (peek().kind != T_END) {
                skip_comma();
                offset = expression();
            }
            expect_end();
            mon_tape_offset(offset);
            return;
        }
        case C_TAPECTRL: {
            long v = expression();
            expect_end();
            mon_tape_ctrl(v);
            return;
        }
        case C_PROFILE:
            profile_command();
            return;
        case C_UNSUPPORTED:
            // The arguments are dropped unread up to a semicolon, so they cause no syntax error
            // and the next command on the line still runs.
            while (line[pos] != '\n' && line[pos] != ';') {
                ++pos;
            }
            if (line[pos] == ';') {
                ++pos;
            }
            monitor_out("Unsupported.\n");
            return;
        default:
            fail(ERR_SYNTAX);
        }
    }
};

}  // namespace

// An id outside the table gives "?". The string belongs to the table and must not be freed.
const char *mon_register_name(int id)
{
    return (id >= 0 && id < 55) ? register_names[id] : "?";
}

// Gives 0 on success or the code of the error that stopped the line; commands before the faulty
// one have already run. A null input counts as an empty line, which in assembler mode ends that
// mode.
int parse_and_execute_line(const char *input)
{
    std::string text = input ? input : "";
    // The data list lives outside the parser, so items left behind by an earlier line are dropped
    // here.
    mon_data_clear();
    // Declared outside the try block so that the handler can still ask for the error column. Its
    // destructor then frees an unfinished condition.
    parser p(text);
    try {
        p.run();
    } catch (const parse_error &err) {
        monitor_out("ERROR -- %s", error_message(err.code));
        monitor_out("  %s\n", text.c_str());
        std::string blanks(p.error_col(), ' ');
        // The two blanks before the caret match the two printed before the text above: an error in
        // column 4 puts the caret behind six blanks.
        monitor_out("%s  ^\n", blanks.c_str());
        asm_mode = false;
        return err.code;
    }
    return 0;
}
