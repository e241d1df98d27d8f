// The hotkeys file reader with its !if conditions, over a fake action map,
// and the condition engine alone on the same input read as one condition.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys_bexpr.h"
#include "ui/actions/uihotkeys_parse.h"

namespace {

// Feeds each input to two consumers: first as a hotkeys file to ui_hotkeys_parse, whose callbacks
// work on the keys table, then as a single condition to the bexpr engine. The table is indexed by
// action id and holds a keysym and a modifier mask. It is zeroed before each parse so that no
// binding carries over to the next input.
uint32_t keys[UI_ACTION_ID_MAX + 1][2];

bool bind(int id, uint32_t keysym, uint32_t mask)
{
    // An id outside 0 to UI_ACTION_ID_MAX would index past the table, so the run aborts and the
    // fuzzer reports it.
    if (id < 0 || id > UI_ACTION_ID_MAX) {
        abort();
    }
    keys[id][0] = keysym;
    keys[id][1] = mask;
    return true;
}

void clear_all(void)
{
    memset(keys, 0, sizeof keys);
}

int find(uint32_t keysym, uint32_t mask)
{
    // When two actions share a combination, the lowest id wins.
    for (int id = 0; id <= UI_ACTION_ID_MAX; ++id) {
        if (keys[id][0] == keysym && keys[id][1] == mask) {
            return id;
        }
    }
    return -1;
}

void clear(int id)
{
    keys[id][0] = keys[id][1] = 0;
}

const ui_hotkeys_parse_ops_t ops = {bind, clear_all, find, clear, LOG_DEFAULT};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    ui_hotkeys_bexpr_symbols_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in = okra_fuzz::write_input(data, size, "in.ohk");
    clear_all();
    ui_hotkeys_parse(in.c_str(), &ops);

    // The copy adds the terminating null that raw input lacks; a zero byte inside the input ends
    // the condition early.
    std::string text(reinterpret_cast<const char *>(data), size);
    bexpr_reset();
    const char *s = text.c_str();
    while (*s != '\0') {
        const char *end = nullptr;
        int token = bexpr_token_parse(s, &end);
        if (token < 0) {
            break;
        }
        bexpr_token_add(token);
        s = end;
    }
    bool value = false;
    bexpr_evaluate(&value);
    return 0;
}
