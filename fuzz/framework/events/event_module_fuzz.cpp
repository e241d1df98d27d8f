// The reader of the "EVENT" snapshot module's body: timestamps are inserted
// again, bounded whatever clocks the records carry; an accepted body ends
// with its end record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framework/events/event.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    event_snapshot_read_body(data, size);
    okra_fuzz::quiet_log();
    return 0;
}
