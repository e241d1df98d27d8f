// Shared by the monitor fuzz targets.
#include "monitor_fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "monitor/mon_internal.h"

namespace monitor_fuzz {

namespace {

// The machine of this process never runs, so a store into the I/O chips
// would first catch the video chip up over every line since start; the
// monitor reads and writes RAM here ("bank" is kept out of the input).
void ram_bank()
{
    monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
    mi->current_bank = mi->mem_bank_from_name("ram");
}

// The console's output is counted and thrown away: an input may show the
// whole memory many times over, which is work, not a fault.
size_t console_bytes = 0;

ssize_t count_output(void *, const char *, size_t size)
{
    console_bytes += size;
    return static_cast<ssize_t>(size);
}

}  // namespace

void start(void)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    ram_bank();
    cookie_io_functions_t io = {nullptr, count_output, nullptr, nullptr};
    FILE *counter = fopencookie(nullptr, "w", io);
    if (chdir(okra_fuzz::scratch_dir().c_str()) != 0 || counter == nullptr) {
        abort();
    }
    stdout = counter;
}

bool writes_outside(const std::string &text)
{
    static const char *const words[] = {"cd", "mkdir", "rmdir", "dump", "scrsh", "screenshot", "ressave",
                                        "save_resources", "resset", "resourceset", "resload", "load_resources",
                                        "rec", "sl", "save_labels", "log", "reset", "keybuf", "warp", "bank",
                                        "sfx", "sidefx", "io", "attach", "auto", "/"};
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(words), std::end(words),
                       [&lower](const char *w) { return lower.find(w) != std::string::npos; });
}

size_t output_bytes(void)
{
    return console_bytes;
}

void reset(void)
{
    console_bytes = 0;
    monitor_playback_close_all();
    monitor_checkpoint_delete_all_quiet();
    mon_clear_symbol_tables();
    asm_mode = false;
    exit_mon = 0;
    default_radix = e_hexadecimal;
    default_memspace = MEMSPACE_COMPUTER;
    ram_bank();
}

}  // namespace monitor_fuzz
