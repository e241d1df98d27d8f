// KERNAL traps: the list of added traps, installing them into the ROM image,
// the "TrapDevice" settings and the CPU's trap handler.
#include "framework/core/traps.h"

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"

#include "c64/cpu/maincpu.h"

// The machine's bus glue.
#include "c64/bus/c64bus.h"

#define TRAP_DEVICE_FIRST 1
#define TRAP_DEVICE_LAST 11

// The node only points to the caller's trap_t, which must therefore live as long as it is listed.
// Freeing a node leaves the trap itself alone.
struct trap_node_t {
    const trap_t *trap;
    trap_node_t *next;
};

static trap_node_t *traplist = nullptr;
static log_t traps_log = LOG_ERR;
// True while at least one unit is enabled. It decides whether listed traps are also patched into
// the ROM, and only set_trap_device changes it.
static bool traps_on = false;
// Indexed by the unit number itself, hence the extra element. Units 0 and 3 have no setting, so
// their entries stay 0.
static int trap_device_enabled[TRAP_DEVICE_LAST + 1];

void traps_init(void)
{
    traps_log = log_open("Traps");
}

// Checks all three bytes before it writes, so a ROM with different code at that address is left as
// it is and only an error is logged.
static void install_trap(const trap_t *t)
{
    for (int i = 0; i < 3; i++) {
        if (t->read_fn((uint16_t)(t->trap_addr + i)) != t->expected[i]) {
            log_error(traps_log, "Incorrect checkbyte for trap `%s'.  Not installed.", t->name);
            return;
        }
    }
    log_verbose(traps_log, "Trap '%s' installed.", t->name);
    // Only the first byte is replaced. The other two stay in the ROM.
    t->write_fn(t->trap_addr, TRAP_OPCODE);
}

static void uninstall_trap(const trap_t *t)
{
    // Restores the first byte only where the opcode is still found, so a ROM image that has been
    // replaced meanwhile is not altered.
    if (t->read_fn(t->trap_addr) != TRAP_OPCODE) {
        log_error(traps_log, "remove_trap($%04x): No trap `%s' installed?", t->trap_addr, t->name);
        return;
    }
    log_verbose(traps_log, "Trap '%s' disabled.", t->name);
    t->write_fn(t->trap_addr, t->expected[0]);
}

// Puts the trap at the head of the list, so of two traps at one address the later one is found
// first. The result is 0 even when the check bytes do not match.
int traps_add(const trap_t *trap)
{
    auto *node = static_cast<trap_node_t *>(lib_malloc(sizeof(trap_node_t)));
    node->trap = trap;
    node->next = traplist;
    traplist = node;

    // The trap is only listed for now. set_trap_device installs it when the first unit is enabled.
    if (!traps_on) {
        log_verbose(traps_log, "Traps are disabled, trap '%s' not installed.", trap->name);
    } else {
        log_verbose(traps_log, "Trap '%s' added.", trap->name);
        install_trap(trap);
    }
    return 0;
}

// Looks for the trap by its address, not by its pointer or name, and takes out the first match.
int traps_remove(const trap_t *trap)
{
    // Walking the links instead of the nodes lets the head of the list be removed like any other
    // node.
    trap_node_t **link = &traplist;
    while (*link != nullptr && (*link)->trap->trap_addr != trap->trap_addr) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        log_error(traps_log, "Trap `%s' not found.", trap->name);
        return -1;
    }
    trap_node_t *node = *link;
    *link = node->next;
    if (traps_on) {
        uninstall_trap(node->trap);
    }
    lib_free(node);
    return 0;
}

// Compares the PC with each listed trap and lets only the first match decide.
int traps_handler(void)
{
    unsigned int pc = maincpu_get_pc();

    for (trap_node_t *p = traplist; p != nullptr; p = p->next) {
        const trap_t *t = p->trap;
        if (t->trap_addr != pc) {
            continue;
        }
        if (t->trap_fn()) {
            maincpu_set_pc(t->resume_addr);
            return 0;
        }
        // The handler declined, so the CPU gets the original bytes to run instead: 0x20, 0x34,
        // 0x12 are returned as 0x123420.
        return t->expected[0] | (t->expected[1] << 8) | (t->expected[2] << 16);
    }
    return -1;
}

int traps_checkaddr(unsigned int addr)
{
    for (trap_node_t *p = traplist; p != nullptr; p = p->next) {
        if (p->trap->trap_addr == addr) {
            return 1;
        }
    }
    return 0;
}

void traps_refresh(void)
{
    if (!traps_on) {
        return;
    }
    for (trap_node_t *p = traplist; p != nullptr; p = p->next) {
        // The opcode must be taken out first, because install_trap compares the first byte with
        // the expected one and would normally refuse a place that is already patched.
        uninstall_trap(p->trap);
        install_trap(p->trap);
    }
}

// Frees the list only. Opcodes already written to the ROM are not taken back.
void traps_shutdown(void)
{
    while (traplist != nullptr) {
        trap_node_t *next = traplist->next;
        lib_free(traplist);
        traplist = next;
    }
}

// ---------------------------------------------------------------------------
// Settings and options.

static int set_trap_device(int value, void *param)
{
    // The setting's parameter carries the unit number itself, cast to a pointer.
    int unit = (int)(intptr_t)param;
    trap_device_enabled[unit] = value ? 1 : 0;

    bool any = false;
    for (int i = TRAP_DEVICE_FIRST; i <= TRAP_DEVICE_LAST; i++) {
        any = any || trap_device_enabled[i];
    }
    // The ROM is touched only when the first unit is enabled or the last one disabled. Enabling
    // unit 9 while unit 8 is on patches nothing.
    if (any != traps_on) {
        for (trap_node_t *p = traplist; p != nullptr; p = p->next) {
            if (any) {
                install_trap(p->trap);
            } else {
                uninstall_trap(p->trap);
            }
        }
        traps_on = any;
    }
    machine_bus_status_virtualdevices_set((unsigned int)unit, traps_on ? 1 : 0);
    return 0;
}

// Ties the setting for unit n to its entry in trap_device_enabled and passes n to the setter as
// the parameter.
#define TRAP_RESOURCE(n)                                                           \
    { "TrapDevice" #n, 0, RES_SHARING_SHARED, 0, &trap_device_enabled[n], set_trap_device, \
      (void *)(intptr_t)(n) }

static const resource_int_t resources_int[] = {
    TRAP_RESOURCE(1), TRAP_RESOURCE(2), TRAP_RESOURCE(4), TRAP_RESOURCE(5),
    TRAP_RESOURCE(6), TRAP_RESOURCE(7), TRAP_RESOURCE(8), TRAP_RESOURCE(9),
    TRAP_RESOURCE(10), TRAP_RESOURCE(11),
    RESOURCE_INT_LIST_END
};

int traps_resources_init(void)
{
    return resources_register_int(resources_int);
}

// Each unit gets a pair of options, "-" to set the value to 1 and "+" to set it to 0.
#define TRAP_OPTIONS(n)                                                                 \
    { "-trapdevice" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,     \
      "TrapDevice" #n, (resource_value_t)1, nullptr,                                    \
      "Enable general mechanisms for fast disk/tape emulation", nullptr },              \
    { "+trapdevice" #n, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,     \
      "TrapDevice" #n, (resource_value_t)0, nullptr,                                    \
      "Disable general mechanisms for fast disk/tape emulation", nullptr }

static const cmdline_option_t cmdline_options[] = {
    TRAP_OPTIONS(1), TRAP_OPTIONS(2), TRAP_OPTIONS(4), TRAP_OPTIONS(5),
    TRAP_OPTIONS(6), TRAP_OPTIONS(7), TRAP_OPTIONS(8), TRAP_OPTIONS(9),
    TRAP_OPTIONS(10), TRAP_OPTIONS(11),
    CMDLINE_LIST_END
};

int traps_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}
