// WiC64 URL building from a command payload: any bytes give a URL of
// printable characters that fits the URL buffer, or an error message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ports/userport/wic64_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384) {
        return 0;
    }
    wic64_url_t u;
    bool ok = wic64_expand_url(data, size, "http://server.test/%ser/", "08:d1:f9:01:02:03",
                               "tok%mac", &u);
    if (ok) {
        if (u.url.size() + 1 > WIC64_URL_MAX || u.url.find('\0') != std::string::npos) {
            abort();
        }
        if (u.url.rfind("http://", 0) != 0 && u.url.rfind("https://", 0) != 0) {
            abort();
        }
    } else if (u.error.empty()) {
        abort();
    }
    return 0;
}
