// Condition expressions of hotkeys files: tokenizer, infix to postfix, and
// the postfix evaluation over a value stack.
#include "ui/actions/uihotkeys_bexpr.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// Reduces a list of boolean tokens to one result in two passes: infix_to_postfix drains tokens
// through operators into output, and eval_postfix runs output over a value stack of its own. The
// lists are shared by all calls, so one expression must be finished before the next begins.
// Failures go through set_error, whose code stays readable until bexpr_reset or a later error. The
// symbol tree is separate state that evaluation does not read; ui_hotkeys_bexpr_symbols_init fills
// it and readies the lists as well.
struct token_t {
    const char *text;
    int id;
    int arity;
    bool right_assoc;
    int precedence;
};

// bexpr_token_add uses the token id as the index, so the rows must stay in the order of the BEXPR_
// ids. A higher precedence binds tighter; that of the parentheses is not compared, since
// infix_to_postfix handles them by id.
const token_t token_table[] = {
    {"false", BEXPR_FALSE, 0, false, 0}, {"true", BEXPR_TRUE, 0, false, 0},
    {"(", BEXPR_LPAREN, 0, false, 4},    {")", BEXPR_RPAREN, 0, false, 4},
    {"!", BEXPR_NOT, 1, true, 3},        {"&&", BEXPR_AND, 2, false, 2},
    {"||", BEXPR_OR, 2, false, 1},
};
constexpr int kTokenCount = (int)(sizeof token_table / sizeof token_table[0]);
// Parentheses and operators waiting for their operands, at most: far beyond
// any condition a person writes.
constexpr size_t kMaxDepth = 256;

// Indexed by the BEXPR_ERR_ codes, so a new code needs its text at the same position.
const char *const error_texts[] = {
    "OK",
    "fatal error",
    "expected token",
    "invalid token",
    "expected left parenthesis",
    "expected right parenthesis",
    "unmatched parentheses",
    "expression is empty",
    "missing operand",
    "nested too deeply",
};

// The three lists hold references into token_table.
std::vector<const token_t *> tokens;
std::vector<const token_t *> operators;
std::vector<const token_t *> output;
int error_code = BEXPR_ERR_OK;

bexpr_symbol_t *symbols = nullptr;

void set_error(const char *function, int code)
{
    error_code = code;
    fprintf(stderr, "%s(): error %d: %s\n", function, code, bexpr_strerror(code));
}

bool is_token_char(char c)
{
    // strchr also finds the null that ends its set, so without the first test the end of the text
    // would count as a token character.
    return c != '\0' && strchr("!&()01aeflrstu|", c) != nullptr;
}

// Parentheses and operators wait on one stack; its depth is the nesting.
bool push_operator(const token_t *t)
{
    if (operators.size() >= kMaxDepth) {
        set_error("infix_to_postfix", BEXPR_ERR_TOO_DEEP);
        return false;
    }
    operators.push_back(t);
    return true;
}

// Values go straight to output, while operators wait until one that binds less tightly, a ")" or
// the end releases them. For "true || !false && true", the "&&" (2) releases the "!" (3) but not
// the "||" (1), which gives: true false ! true && ||.
bool infix_to_postfix(void)
{
    for (const token_t *t : tokens) {
        switch (t->id) {
            case BEXPR_FALSE:
            case BEXPR_TRUE:
                output.push_back(t);
                break;
            case BEXPR_LPAREN:
                if (!push_operator(t)) {
                    return false;
                }
                break;
            case BEXPR_RPAREN:
                for (;;) {
                    // The stack ran out before a "(" was found, as in "true)".
                    if (operators.empty()) {
                        set_error("infix_to_postfix", BEXPR_ERR_EXPECTED_LPAREN);
                        return false;
                    }
                    const token_t *top = operators.back();
                    operators.pop_back();
                    if (top->id == BEXPR_LPAREN) {
                        break;
                    }
                    output.push_back(top);
                }
                break;
            default:
                while (!operators.empty()) {
                    const token_t *top = operators.back();
                    if (top->id == BEXPR_LPAREN) {
                        break;
                    }
                    // Equal operators leave first when left-associative, so a chain of "&&" groups
                    // from the left. The right-associative "!" stays: in "!!true" the first "!"
                    // must not go out before its operand.
                    bool pops = top->precedence > t->precedence
                                || (top->precedence == t->precedence && !t->right_assoc);
                    if (!pops) {
                        break;
                    }
                    output.push_back(top);
                    operators.pop_back();
                }
                if (!push_operator(t)) {
                    return false;
                }
                break;
        }
    }
    while (!operators.empty()) {
        const token_t *top = operators.back();
        operators.pop_back();
        // A "(" still waiting here was not closed, as in "(true".
        if (top->id == BEXPR_LPAREN) {
            set_error("infix_to_postfix", BEXPR_ERR_UNMATCHED_PARENS);
            return false;
        }
        output.push_back(top);
    }
    return true;
}

bool eval_postfix(bool *result)
{
    std::vector<bool> values;
    for (const token_t *t : output) {
        if (t->arity == 0) {
            if (t->id != BEXPR_FALSE && t->id != BEXPR_TRUE) {
                set_error("eval_postfix", BEXPR_ERR_INVALID_TOKEN);
                return false;
            }
            values.push_back(t->id == BEXPR_TRUE);
            continue;
        }
        // The right operand is popped first, so it lands in operands[0] and the left one in
        // operands[1]. The order is of no matter to "&&" and "||", but it would be to an operator
        // that is not symmetric. The array limits the arity to two.
        bool operands[2] = {false, false};
        for (int i = 0; i < t->arity; ++i) {
            if (values.empty()) {
                set_error("eval_postfix", BEXPR_ERR_MISSING_OPERAND);
                return false;
            }
            operands[i] = values.back();
            values.pop_back();
        }
        switch (t->id) {
            case BEXPR_NOT:
                values.push_back(!operands[0]);
                break;
            case BEXPR_AND:
                values.push_back(operands[0] && operands[1]);
                break;
            case BEXPR_OR:
                values.push_back(operands[0] || operands[1]);
                break;
            default:
                set_error("eval_postfix", BEXPR_ERR_INVALID_TOKEN);
                return false;
        }
    }
    // Parentheses leave nothing in the output, so "()" passes the conversion and fails here.
    if (values.empty()) {
        set_error("eval_postfix", BEXPR_ERR_MISSING_OPERAND);
        return false;
    }
    // Values below the top (two operands without an operator) are ignored.
    *result = values.back();
    return true;
}

void free_tree(bexpr_symbol_t *node)
{
    if (node != nullptr) {
        free_tree(node->left);
        free_tree(node->right);
        lib_free(node->name);
        delete node;
    }
}

}  // namespace

void bexpr_init(void)
{
    tokens.reserve(32);
    operators.reserve(32);
    output.reserve(32);
    bexpr_reset();
}

void bexpr_reset(void)
{
    tokens.clear();
    operators.clear();
    output.clear();
    error_code = BEXPR_ERR_OK;
}

void bexpr_shutdown(void)
{
    for (auto *list : {&tokens, &operators, &output}) {
        list->clear();
        list->shrink_to_fit();
    }
}

int bexpr_token_parse(const char *text, const char **endptr)
{
    // The cast matters: isspace is undefined for the negative values a plain char can hold.
    while (isspace((unsigned char)*text)) {
        ++text;
    }
    // Only the first five characters of a run of token characters matter:
    // looking further would make a long run quadratic to read.
    size_t run = 0;
    while (run < 5 && is_token_char(text[run])) {
        ++run;
    }
    if (run == 0) {
        set_error("bexpr_token_parse", BEXPR_ERR_EXPECTED_TOKEN);
        return -1;
    }
    // The longest prefix (at most five characters) that begins a token text:
    // "&" reads as "&&", "tr" as "true".
    for (size_t n = run < 5 ? run : 5; n > 0; --n) {
        // Longer prefixes are tried first. With "truefalse" the run is cut to "truef", which
        // begins no token; at four characters "true" matches, and *endptr is left at "false".
        for (const token_t &t : token_table) {
            if (strncmp(text, t.text, n) == 0 && strlen(t.text) >= n) {
                if (endptr != nullptr) {
                    *endptr = text + n;
                }
                return t.id;
            }
        }
    }
    // Reached by characters of the set that begin no token, such as "0" or "u". *endptr is not
    // written on failure.
    set_error("bexpr_token_parse", BEXPR_ERR_INVALID_TOKEN);
    return -1;
}

bool bexpr_token_add(int token)
{
    // This also stops the -1 of a failed bexpr_token_parse, whose error code is then replaced by
    // this one.
    if (token < 0 || token >= kTokenCount) {
        set_error("bexpr_token_add", BEXPR_ERR_INVALID_TOKEN);
        return false;
    }
    tokens.push_back(&token_table[token]);
    return true;
}

bool bexpr_evaluate(bool *result)
{
    if (tokens.empty()) {
        set_error("bexpr_evaluate", BEXPR_ERR_EMPTY_EXPRESSION);
        return false;
    }
    // A failed conversion leaves operators and part of its output behind. The tokens are kept, so
    // the same expression can be evaluated again until bexpr_reset; *result is written on success
    // alone.
    operators.clear();
    output.clear();
    return infix_to_postfix() && eval_postfix(result);
}

int bexpr_get_error(void)
{
    return error_code;
}

const char *bexpr_strerror(int code)
{
    if (code < 0 || code >= (int)(sizeof error_texts / sizeof error_texts[0])) {
        return "unknown error";
    }
    return error_texts[code];
}

// slot points at the link to follow, so the new node is hung in place without a special case for
// an empty tree. A name already present keeps its old value and gives false. The name is copied,
// and free_tree releases the copy.
bool bexpr_symbol_add(const char *name, bool value)
{
    bexpr_symbol_t **slot = &symbols;
    while (*slot != nullptr) {
        int c = strcmp(name, (*slot)->name);
        if (c == 0) {
            return false;
        }
        slot = c < 0 ? &(*slot)->left : &(*slot)->right;
    }
    *slot = new bexpr_symbol_t{lib_strdup(name), value, nullptr, nullptr};
    return true;
}

// Must compare in the same direction as bexpr_symbol_add. The node stays owned by the table and is
// valid until ui_hotkeys_bexpr_symbols_shutdown.
const bexpr_symbol_t *bexpr_symbol_find(const char *name)
{
    const bexpr_symbol_t *node = symbols;
    while (node != nullptr) {
        int c = strcmp(name, node->name);
        if (c == 0) {
            return node;
        }
        node = c < 0 ? node->left : node->right;
    }
    return nullptr;
}

void ui_hotkeys_bexpr_symbols_init(void)
{
    static const struct {
        const char *name;
        bool value;
    } build[] = {{"false", false}, {"true", true},   {"GTK3", true},
                 {"SDL1", false},  {"SDL2", false},  {"HAVE_DEBUG", false},
                 {"UNIX", true},   {"MACOS", false}, {"WINDOWS", false}},
      machines[] = {{"C64", true},     {"C64ZT", false},  {"SCPU64", false}, {"C64DTV", false},
                    {"C128", false},   {"CBM5X0", false}, {"CBM6X0", false}, {"PET", false},
                    {"PLUS4", false},  {"VIC20", false},  {"QSID", false}};
    // Makes a repeated call start from an empty tree; otherwise "false" would already be there and
    // the first loop would stop at once.
    ui_hotkeys_bexpr_symbols_shutdown();
    for (const auto &s : build) {
        if (!bexpr_symbol_add(s.name, s.value)) {
            log_error(LOG_DEFAULT, "Predefined symbol '%s' already in table.", s.name);
            break;
        }
    }
    for (const auto &s : machines) {
        bexpr_symbol_add(s.name, s.value);
    }
    bexpr_init();
}

void ui_hotkeys_bexpr_symbols_shutdown(void)
{
    free_tree(symbols);
    // The next bexpr_symbol_add walks from this pointer, so it must not keep the freed root.
    symbols = nullptr;
    bexpr_shutdown();
}
