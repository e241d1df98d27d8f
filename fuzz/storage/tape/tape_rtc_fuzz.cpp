// The clocks' data file "okra.rtc" as the tape clock reads it: the record
// parser and the field decoder, then a load and a save of the tape clock's
// record over the input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "chips/rtc/pcf8583.h"
#include "chips/rtc/rtc.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    rtc_record_s *records = nullptr;
    int count = 0;
    if (rtc_parse_buffer(text, &records, &count)) {
        uint8_t buf[240];
        for (int i = 0; i < count; ++i) {
            rtc_decode_field(records[i].ram, buf, sizeof buf);
            rtc_decode_field(records[i].regs, buf, 16);
        }
    }
    rtc_free_records(records);
    archdep_mkdir_recursive(archdep_user_config_path(), 0700);
    char *path = rtc_get_file_path();
    FILE *f = fopen(path, "wb");
    if (f != nullptr) {
        fwrite(data, 1, size, f);
        fclose(f);
        rtc_pcf8583_t *clock = pcf8583_init("TAPERTC", 2);
        clock->ram[0] ^= 1;  // a change, so the record is saved
        pcf8583_destroy(clock, 1);
    }
    lib_free(path);
    return 0;
}
