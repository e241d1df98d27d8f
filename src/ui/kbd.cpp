// The host keyboard: the key names and values of the toolkit (GDK key values,
// which are fixed by the X11 keysym table), used by the keymap files.
#include "ui/kbd.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One key: its name as keymap files spell it and its GDK value. The name is not owned, so the text
// behind it must outlive the entry.
struct keyname {
    const char *name;
    int value;
};

// Letters, digits, keypad digits and F1 to F12 are absent because all_keys generates them. For the
// entries up to 0xff the value is the Latin-1 code of the character, such as 0x40 for "at".
const keyname named_keys[] = {
    {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23},
    {"dollar", 0x24}, {"percent", 0x25}, {"ampersand", 0x26}, {"apostrophe", 0x27},
    {"parenleft", 0x28}, {"parenright", 0x29}, {"asterisk", 0x2a}, {"plus", 0x2b},
    {"comma", 0x2c}, {"minus", 0x2d}, {"period", 0x2e}, {"slash", 0x2f},
    {"colon", 0x3a}, {"semicolon", 0x3b}, {"less", 0x3c}, {"equal", 0x3d},
    {"greater", 0x3e}, {"question", 0x3f}, {"at", 0x40}, {"bracketleft", 0x5b},
    {"backslash", 0x5c}, {"bracketright", 0x5d}, {"asciicircum", 0x5e},
    {"underscore", 0x5f}, {"grave", 0x60}, {"braceleft", 0x7b}, {"bar", 0x7c},
    {"braceright", 0x7d}, {"asciitilde", 0x7e}, {"sterling", 0xa3}, {"section", 0xa7},
    {"degree", 0xb0}, {"acute", 0xb4}, {"Adiaeresis", 0xc4}, {"Odiaeresis", 0xd6},
    {"Udiaeresis", 0xdc}, {"ssharp", 0xdf}, {"adiaeresis", 0xe4}, {"odiaeresis", 0xf6},
    {"udiaeresis", 0xfc}, {"ISO_Level3_Shift", 0xfe03}, {"ISO_Left_Tab", 0xfe20},
    {"dead_grave", 0xfe50}, {"dead_acute", 0xfe51}, {"dead_circumflex", 0xfe52},
    {"BackSpace", 0xff08}, {"Tab", 0xff09}, {"Return", 0xff0d}, {"Escape", 0xff1b},
    {"Home", 0xff50}, {"Left", 0xff51}, {"Up", 0xff52}, {"Right", 0xff53}, {"Down", 0xff54},
    {"Page_Up", 0xff55}, {"Page_Down", 0xff56}, {"End", 0xff57}, {"Insert", 0xff63},
    {"KP_Enter", 0xff8d}, {"KP_Multiply", 0xffaa}, {"KP_Add", 0xffab},
    {"KP_Subtract", 0xffad}, {"KP_Decimal", 0xffae}, {"KP_Divide", 0xffaf},
    {"Shift_L", 0xffe1}, {"Shift_R", 0xffe2}, {"Control_L", 0xffe3}, {"Control_R", 0xffe4},
    {"Caps_Lock", 0xffe5}, {"Alt_L", 0xffe9}, {"Alt_R", 0xffea}, {"Delete", 0xffff},
};

// Builds the table on the first call and returns the same one afterwards. The generated strings
// are static as well, because the entries point into them.
std::vector<keyname> &all_keys()
{
    static std::vector<keyname> keys;
    if (keys.empty()) {
        static std::vector<std::string> generated;
        for (char c = '0'; c <= '9'; c++) {
            generated.emplace_back(1, c);
        }
        for (char c = 'A'; c <= 'Z'; c++) {
            generated.emplace_back(1, c);
        }
        for (char c = 'a'; c <= 'z'; c++) {
            generated.emplace_back(1, c);
        }
        for (int i = 0; i <= 9; i++) {
            generated.push_back("KP_" + std::to_string(i));
        }
        for (int i = 1; i <= 12; i++) {
            generated.push_back("F" + std::to_string(i));
        }
        // Entries are made only once all strings exist, since growing the vector could move them
        // and leave name pointers dangling. `g` runs on through the three loops in the order of
        // generation: 0 to 61 are digits and letters, 62 to 71 the keypad, 72 to 83 the function
        // keys.
        size_t g = 0;
        for (; g < 10 + 26 + 26; g++) {
            // A digit or letter has its own character code as value: "A" gives 0x41 and "a" gives
            // 0x61.
            keys.push_back({generated[g].c_str(), generated[g][0]});
        }
        for (int i = 0; i <= 9; i++, g++) {
            keys.push_back({generated[g].c_str(), 0xffb0 + i});
        }
        for (int i = 0; i < 12; i++, g++) {
            // F1 is 0xffbe, and F12, with i at 11, is 0xffc9.
            keys.push_back({generated[g].c_str(), 0xffbe + i});
        }
        for (const auto &k : named_keys) {
            keys.push_back(k);
        }
    }
    return keys;
}

}  // namespace

// Nothing needs preparing, as the first lookup builds the table.
void kbd_host_init(void)
{
}

// The match is exact and case-sensitive, and `name` must not be null. An unknown name gives -1,
// which no entry uses as a value.
int kbd_keyval_from_name(const char *name)
{
    for (const auto &k : all_keys()) {
        if (strcmp(k.name, name) == 0) {
            return k.value;
        }
    }
    return -1;
}

// The reverse lookup, null for a value not in the table. The returned text belongs to the table,
// so the caller must not free it.
const char *kbd_keyval_name(int keyval)
{
    for (const auto &k : all_keys()) {
        if (k.value == keyval) {
            return k.name;
        }
    }
    return nullptr;
}
