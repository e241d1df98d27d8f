// The keymap reader, with "!INCLUDE" able to reach the input itself.  A map it
// read is dumped and the dump must read back into the same map.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "c64/keyboard/keyboard.h"
#include "fuzz_support.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Include names are looked up along the search path: the scratch
    // directory's "C64" comes first, where the input itself lies.
    const std::string &dir = okra_fuzz::scratch_dir();
    if (mkdir((dir + "/C64").c_str(), 0700) != 0) {
        abort();
    }
    okra_fuzz::start_machine({"-directory", dir + ":" + OKRA_TESTDATA + "/roms:$$"});
    okra_fuzz::quiet_log();
    // Every input starts from the same keymap, and no file an earlier input
    // left behind can be included, so that a finding replays from its input.
    if (keyboard_keymap_dump((dir + "/base.okm").c_str()) != 0) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string dump1 = okra_fuzz::scratch_dir() + "/dump1.okm";
    std::string dump2 = okra_fuzz::scratch_dir() + "/dump2.okm";
    unlink(dump1.c_str());
    unlink(dump2.c_str());
    keyboard_keymap_parse((okra_fuzz::scratch_dir() + "/base.okm").c_str(), 0);
    std::string in = okra_fuzz::write_input(data, size, "C64/in.okm");
    if (keyboard_keymap_parse(in.c_str(), 0) == 0 && keyboard_keymap_dump(dump1.c_str()) == 0) {
        keyboard_keymap_parse(dump1.c_str(), 0);
        if (keyboard_keymap_dump(dump2.c_str()) != 0 || okra_fuzz::read_text(dump1) != okra_fuzz::read_text(dump2)) {
            fprintf(stderr, "fuzz: a dumped keymap does not read back the same\n");
            abort();
        }
    }
    return 0;
}
