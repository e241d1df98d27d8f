// Boolean conditions of the hotkeys files' !if: tokens "false", "true", "(",
// ")", "!", "&&", "||", turned from infix to postfix (shunting yard) and
// evaluated, and the table of named symbols the reader replaces identifiers
// with. One expression at a time: bexpr_reset, bexpr_token_add for each
// token, bexpr_evaluate. No GTK here: the fuzz target and the unit tests use
// it directly.
#pragma once

enum {
    BEXPR_FALSE = 0,
    BEXPR_TRUE = 1,
    BEXPR_LPAREN = 2,
    BEXPR_RPAREN = 3,
    BEXPR_NOT = 4,
    BEXPR_AND = 5,
    BEXPR_OR = 6,
};

enum {
    BEXPR_ERR_OK = 0,
    BEXPR_ERR_FATAL = 1,
    BEXPR_ERR_EXPECTED_TOKEN = 2,
    BEXPR_ERR_INVALID_TOKEN = 3,
    BEXPR_ERR_EXPECTED_LPAREN = 4,
    BEXPR_ERR_EXPECTED_RPAREN = 5,
    BEXPR_ERR_UNMATCHED_PARENS = 6,
    BEXPR_ERR_EMPTY_EXPRESSION = 7,
    BEXPR_ERR_MISSING_OPERAND = 8,
    BEXPR_ERR_TOO_DEEP = 9,
};

void bexpr_init(void);
void bexpr_reset(void);
void bexpr_shutdown(void);
// Reads one token after white space; its id, with *endptr just after it, or -1.
int bexpr_token_parse(const char *text, const char **endptr);
bool bexpr_token_add(int token);
bool bexpr_evaluate(bool *result);
int bexpr_get_error(void);
const char *bexpr_strerror(int code);

// The symbol table, a search tree ordered by strcmp.
struct bexpr_symbol_t {
    char *name;
    bool value;
    bexpr_symbol_t *left;
    bexpr_symbol_t *right;
};
bool bexpr_symbol_add(const char *name, bool value);
const bexpr_symbol_t *bexpr_symbol_find(const char *name);

// The preset symbols of this build and machine, then bexpr_init.
void ui_hotkeys_bexpr_symbols_init(void);
void ui_hotkeys_bexpr_symbols_shutdown(void);
