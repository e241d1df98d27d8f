// The monitor's command language on the started machine: each input is a
// few command lines run by parse_and_execute_line. Commands that leave the
// scratch directory or write outside it are kept out of the input.
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "monitor/mon_internal.h"

namespace {

bool writes_outside(const std::string &text)
{
    static const char *const words[] = {"cd", "mkdir", "rmdir", "dump", "scrsh", "screenshot", "ressave",
                                        "save_resources", "resset", "resourceset", "resload", "load_resources",
                                        "rec", "sl", "save_labels", "log", "reset", "keybuf", "warp", "bank",
                                        "sfx", "sidefx", "io", "attach", "auto", "/"};
    for (const char *w : words) {
        if (strcasestr(text.c_str(), w) != nullptr) {
            return true;
        }
    }
    return false;
}

// The machine of this process never runs, so a store into the I/O chips
// would first catch the video chip up over every line since start; the
// monitor reads and writes RAM here ("bank" is kept out of the input).
void ram_bank()
{
    monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
    mi->current_bank = mi->mem_bank_from_name("ram");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    ram_bank();
    if (chdir(okra_fuzz::scratch_dir().c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos || writes_outside(text)) {
        return 0;
    }
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 16; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        parse_and_execute_line(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    // Leave nothing behind for the next input.
    monitor_playback_close_all();
    monitor_checkpoint_delete_all_quiet();
    mon_clear_symbol_tables();
    asm_mode = false;
    exit_mon = 0;
    default_radix = e_hexadecimal;
    default_memspace = MEMSPACE_COMPUTER;
    ram_bank();
    return 0;
}
