// The drive type from an image's name and its geometry from the slot
// settings or, with autodetect, from the "C64-IDE V" / "C64 CFS V" header
// the IDE64 tools write, else from the file size.
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "cart/storage/ide64.h"

namespace {

// Turns an image path into a drive type and a geometry. The probe takes the type from the
// extension, starts from the slot settings and, with autodetect, replaces them whole with what the
// header function works out from the bytes and size passed to it. An empty path or a file that
// won't open keeps the settings.
int type_of(const std::string &path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return ATA_DRIVE_CF;
    }
    const char *ext = path.c_str() + dot + 1;
    struct Row {
        const char *ext;
        int type;
    };
    static const Row rows[] = {
        {"cfa", ATA_DRIVE_CF}, {"hdd", ATA_DRIVE_HDD}, {"fdd", ATA_DRIVE_FDD}, {"iso", ATA_DRIVE_CD}};
    for (const Row &r : rows) {
        if (strcasecmp(ext, r.ext) == 0) {
            return r.type;
        }
    }
    return ATA_DRIVE_CF;
}

uint32_t be16(const uint8_t *p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

}  // namespace

ata_drive_geometry_t ide64_geometry_from_header(const uint8_t header[24], uint64_t file_size, int type,
                                                ata_drive_geometry_t settings)
{
    (void)settings;
    ata_drive_geometry_t g = {0, 0, 0, 0};
    auto chs = [&g](uint32_t c, uint32_t h, uint32_t s) {
        g.cylinders = int(c);
        g.heads = int(h);
        g.sectors = int(s);
        g.size = int(c * h * s);
    };
    if (std::memcmp(header, "C64-IDE V", 9) == 0) {
        // Cylinders and heads are stored one below their count, sectors as the count itself: 03
        // FF, 0F and 3F give 1024 * 16 * 63 = 1032192 sectors.
        chs(be16(header + 16) + 1, (header[18] & 15u) + 1, header[19]);
    } else if (std::memcmp(header + 8, "C64 CFS V", 9) == 0) {
        if (header[4] & 0x40) {
            // The mask strips the 0x40 flag along with the rest of the top nibble, leaving 28
            // bits: 40 0F C0 00 becomes 0x0FC000, or 1032192 sectors. Cylinders, heads and sectors
            // stay 0 here.
            uint32_t total = ((uint32_t(header[4]) << 24) | (uint32_t(header[5]) << 16)
                              | (uint32_t(header[6]) << 8) | header[7]) & 0x0fffffffu;
            g.size = int(total);
        } else {
            chs(be16(header + 5) + 1, (header[4] & 15u) + 1, header[7]);
        }
    } else {
        uint64_t total = file_size / (type == ATA_DRIVE_CD ? 2048 : 512);
        // The ATA core counts sectors in an int; larger images are cut at that.
        g.size = int(total > 0x7fffffffu ? 0x7fffffffu : total);
    }
    return g;
}

ide64_geometry_result_t ide64_probe_geometry(const std::string &path, bool autodetect, int cylinders,
                                             int heads, int sectors)
{
    ide64_geometry_result_t r;
    r.geometry = {cylinders, heads, sectors, cylinders * heads * sectors};
    if (path.empty()) {
        r.type = ATA_DRIVE_NONE;
        return r;
    }
    r.type = type_of(path);
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return r;
    }
    if (autodetect) {
        uint8_t header[24] = {};
        // A file under 24 bytes has its partial header wiped, so neither tag can match and the
        // size decides.
        if (std::fread(header, 1, sizeof header, f) != sizeof header) {
            std::memset(header, 0, sizeof header);
        }
        struct stat st;
        uint64_t size = (fstat(fileno(f), &st) == 0 && st.st_size > 0) ? uint64_t(st.st_size) : 0;
        r.geometry = ide64_geometry_from_header(header, size, r.type, r.geometry);
    }
    std::fclose(f);
    return r;
}
