// The binary remote monitor's request stream on the started machine: each
// input is what a client sends, fed through a fake socket; the answers are
// dropped. Requests that write files (dump, undump, settings), reset or
// autostart the machine, or touch memory through banks other than RAM are
// kept out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary.h"

namespace {

const uint8_t *input = nullptr;
size_t input_left = 0;
size_t sent = 0;

ssize_t fake_receive(void *buffer, size_t size)
{
    size_t n = size < input_left ? size : input_left;
    // Deliver in small chunks now and then, as TCP may.
    if (n > 7 && (input_left & 1)) {
        n = 7;
    }
    memcpy(buffer, input, n);
    input += n;
    input_left -= n;
    return static_cast<ssize_t>(n);
}

ssize_t fake_send(const void *data, size_t size)
{
    (void)data;
    sent += size;
    return static_cast<ssize_t>(size);
}

// The end of the input reads as the peer closing: always "ready".
int fake_ready(int wait)
{
    (void)wait;
    return 1;
}

const monitor_binary_transport_t fake = {fake_receive, fake_send, fake_ready};

bool allowed(uint8_t command, const uint8_t *body, uint32_t length)
{
    switch (command) {
        case 0x41:  // dump
        case 0x42:  // undump
        case 0x52:  // resource set
        case 0xcc:  // reset
        case 0xdd:  // autostart
            return false;
        case 0x01:
        case 0x02:
            // RAM only (bank 1), without side effects.
            return length < 8 || (body[0] == 0 && body[6] == 1 && body[7] == 0);
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    if (chdir(okra_fuzz::scratch_dir().c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    monitor_binary_set_filter(allowed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 17)) {
        return 0;
    }
    input = data;
    input_left = size;
    monitor_binary_attach_transport(&fake);
    for (int rounds = 0; rounds < 4096 && monitor_binary_is_connected(); ++rounds) {
        exit_mon = 0;
        monitor_binary_process();
    }
    monitor_binary_attach_transport(nullptr);
    // Leave nothing behind for the next input.
    monitor_checkpoint_delete_all_quiet();
    monitor_stepping_reset();
    exit_mon = 0;
    default_memspace = MEMSPACE_COMPUTER;
    return 0;
}
