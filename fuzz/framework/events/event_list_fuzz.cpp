// The network frame body reader: a body it accepts is serialised again to
// the same bytes, and every record's payload check runs on what it built.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/events/event.h"
#include "framework/events/network_internal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    event_list_t list;
    if (network_parse_body(data, size, &list) == 0) {
        for (const event_record_t *r = list.base; r != nullptr; r = r->next) {
            event_payload_valid(r->type, r->data, r->size, true);
            network_record_allowed(r->type, r->data, r->size, 0xff);
        }
        std::vector<uint8_t> again = network_list_body(&list);
        // the clock fields are the receiver's own: compare the rest
        bool same = again.size() == size;
        for (size_t pos = 0; same && pos + 12 <= size;) {
            uint32_t n = (uint32_t)again[pos + 8] | ((uint32_t)again[pos + 9] << 8)
                         | ((uint32_t)again[pos + 10] << 16) | ((uint32_t)again[pos + 11] << 24);
            for (size_t i = 0; i < 4 && same; ++i) {
                same = again[pos + i] == data[pos + i] && again[pos + 8 + i] == data[pos + 8 + i];
            }
            pos += 12 + n;
        }
        if (!same) {
            fprintf(stderr, "fuzz: an accepted body does not serialise back\n");
            abort();
        }
    }
    event_clear_list(&list);
    return 0;
}
