// TCRT tapecart images: the loader into a blank memory, then a save of what
// loaded.
#include <cstdint>

#include "framework/core/lib.h"
#include "fuzz_support.h"
#include "storage/tape/tapecart.h"

namespace {

tapecart_memory_t memory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    memory.flash = static_cast<uint8_t *>(lib_malloc(TAPECART_FLASH_SIZE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.tcrt");
    tapecart_blank_memory(&memory);
    tcrt_probe(path.c_str());
    if (tcrt_load(path.c_str(), &memory)) {
        tcrt_save((okra_fuzz::scratch_dir() + "/out.tcrt").c_str(), &memory);
    }
    unlink(path.c_str());
    return 0;
}
