// Cartridge types the user can attach, and the options that attach them.
#pragma once

constexpr unsigned int CARTRIDGE_GROUP_GENERIC = 1;
constexpr unsigned int CARTRIDGE_GROUP_RAMEX = 2;
constexpr unsigned int CARTRIDGE_GROUP_FREEZER = 4;
constexpr unsigned int CARTRIDGE_GROUP_GAME = 8;
constexpr unsigned int CARTRIDGE_GROUP_UTIL = 16;

typedef struct cartridge_info_s {
    const char *name;
    int crtid;
    unsigned int flags;
} cartridge_info_t;

// One attach option: its name, the id it attaches and its help text.
typedef struct cart_attach_option_s {
    const char *name;
    int crtid;
    const char *description;
} cart_attach_option_t;

// Both tables end with a row whose name is null.
const cartridge_info_t *cartridge_get_info_list(void);
const cart_attach_option_t *cart_attach_option_list(void);
