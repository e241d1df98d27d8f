// P00 containers as the filesystem device finds and opens them: the input is
// a host file with a P00 extension in a folder of its own, searched by a
// pattern, opened for reading (and as a relative file with a record length
// asked for) and read to its end. A bad header must fail the open cleanly.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "storage/fsdevice/fsdevice_fileio.h"

namespace {

void read_all(fileio_info_t *info)
{
    uint8_t buf[256];
    off_t left = fileio_get_bytes_left(info);
    (void)left;
    while (fileio_read(info, buf, sizeof buf) > 0) {
    }
    fileio_seek(info, 0, SEEK_SET);
    (void)fileio_tell(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();

    uint8_t name[16];
    int reclen = 0;
    (void)p00_check_header(data, size, name, &reclen);

    static const bool folder_made = mkdir((okra_fuzz::scratch_dir() + "/p00").c_str(), 0700) == 0;
    (void)folder_made;
    std::string path = okra_fuzz::write_input(data, size, "p00/game.p00");
    std::string dir = path.substr(0, path.rfind('/'));
    fileio_set_root(dir);
    fileio_info_t *info = fileio_open("*", dir.c_str(), FILEIO_FORMAT_P00, 0, 2, nullptr);
    if (info != nullptr) {
        read_all(info);
        fileio_close(info);
    }
    int want = 17;
    info = fileio_open("*", dir.c_str(), FILEIO_FORMAT_P00, 0, 4, &want);
    if (info != nullptr) {
        read_all(info);
        fileio_close(info);
    }
    fileio_set_root("");
    return 0;
}
