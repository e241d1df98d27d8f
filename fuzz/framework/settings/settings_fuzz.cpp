// The settings file reader on a started machine.  A file it accepted is saved
// and must load back without an error: no value may carry a line of its own.
#include <cstdint>
#include <cstdlib>

#include "framework/settings/resources.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in = okra_fuzz::write_input(data, size, "in.rc");
    std::string saved = okra_fuzz::scratch_dir() + "/saved.rc";
    unlink(saved.c_str());
    if (resources_load(in.c_str()) == 0 && resources_save(saved.c_str()) == 0) {
        if (resources_load(saved.c_str()) != 0) {
            fprintf(stderr, "fuzz: a saved settings file does not load back\n");
            abort();
        }
    }
    resources_set_defaults();
    okra_fuzz::quiet_log();
    return 0;
}
