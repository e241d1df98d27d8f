// T6721 speech bit streams: the first byte gives condition 1 (low nibble) and
// the speed (high nibble), the second the output rate; the rest is the data,
// one bit at a time, first bit lowest. The chip speaks until the data ends or
// it reaches the end of speech; every sample must stay in range and the run
// bounded.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "chips/sound/t6721.h"

namespace {

struct Source {
    const uint8_t *data;
    size_t bits;
    size_t next;
};

Source source;

int read_bit(t6721_state_t *, uint8_t *bit)
{
    if (source.next >= source.bits) {
        return 0;
    }
    *bit = (uint8_t)((source.data[source.next / 8] >> (source.next % 8)) & 1);
    source.next++;
    return 1;
}

void line(t6721_state_t *) {}

void nibble(t6721_state_t *chip, uint8_t n)
{
    chip->write_strobe = 0;
    t6721_store(chip, n);
    chip->write_strobe = 1;
    t6721_store(chip, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 8192) {
        return 0;
    }
    static const int rates[4] = {8000, 22050, 44100, 48000};
    t6721_state_t chip{};
    chip.read_data_bit = read_bit;
    chip.apd_changed = line;
    chip.eos_changed = line;
    chip.dtrd_changed = line;
    chip.playing = 1;  // the reset clears what the last input left
    t6721_reset(&chip);
    t6721_set_rates(&chip, rates[data[1] & 3], (data[1] & 4) ? 1022727 : 985248);
    source = {data + 2, (size - 2) * 8, 0};
    for (uint8_t n : {(uint8_t)7, (uint8_t)(data[0] & 15), (uint8_t)5, (uint8_t)(data[0] >> 4),
                      (uint8_t)4, (uint8_t)1}) {
        nibble(&chip, n);
    }
    static int16_t out[512];
    // The start delay, then at most 50 ms per frame of 48 bits.
    int chunks = 20 + (int)(source.bits / 48 + 2) * 5;
    for (int i = 0; i < chunks && chip.playing; i++) {
        t6721_update_output(&chip, out, 512);
        if (source.next >= source.bits && i > 20) {
            break;
        }
    }
    t6721_run_cycles(&chip, 100000);
    t6721_update_output(&chip, out, 512);
    return 0;
}
