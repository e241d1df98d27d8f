// The SD card driven by any byte stream: commands, block reads at any offset
// and length of a small image, block writes, card types and trigger modes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "chips/storage/sdcard.h"
#include "fuzz_support.h"

namespace {

std::string image;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image = okra_fuzz::scratch_dir() + "/card.img";
    return 0;
}

// Pairs (op, value): op bits 0-1 pick a written byte, a read, the card type
// or the trigger mode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 20000) {
        return 0;
    }
    FILE *f = fopen(image.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    for (int i = 0; i < 3000; ++i) {
        fputc(i & 0xff, f);
    }
    fclose(f);
    sdcard_open_image(image.c_str(), 1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        switch (data[i] & 3) {
            case 0: sdcard_write_byte(data[i + 1]); break;
            case 1:
                for (int n = 0; n <= data[i + 1]; ++n) {
                    sdcard_read_byte();
                }
                break;
            case 2: sdcard_set_card_type(data[i + 1] & 3); break;
            default: sdcard_set_trigger_mode(data[i + 1] & 1); break;
        }
    }
    sdcard_close_image();
    sdcard_write_byte(0xff);
    sdcard_write_byte(0x40);  // GO_IDLE_STATE for the next input
    for (int n = 0; n < 6; ++n) {
        sdcard_write_byte(0);
    }
    return 0;
}
