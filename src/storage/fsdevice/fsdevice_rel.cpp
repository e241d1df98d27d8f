// Relative files on the host: fixed-length records in a plain (or P00) file,
// positioned by the "P" command and stepped record by record.
#include <cstdio>

#include "storage/disk/cbmdos.h"
#include "storage/fsdevice/fsdevice_internal.h"

namespace {

// One past the last non-zero byte of the record from `from` on (at least from + 1).
int find_record_end(fsdevice_channel_t &ch, int from)
{
    // The host file must already stand at `from`. With reclen 10 and a record "AB" followed by
    // zeros, `from` 0 gives 2. An all-zero record gives `from` + 1, so at least one byte is
    // delivered.
    int end = from + 1;
    for (int i = from; i < ch.reclen; i++) {
        uint8_t b;
        if (fileio_read(ch.info, &b, 1) != 1) {
            break;
        }
        if (b != 0) {
            end = i + 1;
        }
    }
    return end;
}

// fsdevice_rel_read counts the byte it holds ahead in ch.position. Both the host position and
// ch.position step back by one, or the next write would land one byte too far.
void give_back_read_ahead(fsdevice_channel_t &ch)
{
    if (ch.isbuffered) {
        fileio_seek(ch.info, -1, SEEK_CUR);
        ch.position--;
        ch.isbuffered = 0;
    }
}

}  // namespace

// Zero-fills the current record from ch.position to its end, so a shorter rewrite leaves no tail
// of the old contents. It must run while ch.record and ch.position still describe the written
// record.
void fsdevice_rel_pad(fsdevice_channel_t &ch)
{
    if (!ch.record_dirty || ch.info == nullptr || ch.reclen <= 0) {
        ch.record_dirty = 0;
        return;
    }
    give_back_read_ahead(ch);
    fileio_seek(ch.info, (off_t)ch.record * ch.reclen + ch.position, SEEK_SET);
    static const uint8_t zero = 0;
    for (int i = ch.position; i < ch.reclen; i++) {
        fileio_write(ch.info, &zero, 1);
    }
    ch.record_dirty = 0;
}

int fsdevice_rel_position(unsigned int unit, fsdevice_channel_t &ch, int record, int position)
{
    if (ch.reclen <= 0) {
        fsdevice_error_unit(unit, CBMDOS_IPE_NO_RECORD);
        return CBMDOS_IPE_NO_RECORD;
    }
    if (position >= ch.reclen) {
        fsdevice_error_unit(unit, CBMDOS_IPE_OVERFLOW);
        return CBMDOS_IPE_OVERFLOW;
    }
    if (ch.record_dirty && record != ch.record) {
        fsdevice_rel_pad(ch);
    }
    // The size is taken from the start of the data and rounded up, so 25 bytes with reclen 10
    // count as 3 records.
    fileio_seek(ch.info, 0, SEEK_SET);
    if (ch.num_records <= 0) {
        off_t size = fileio_get_bytes_left(ch.info);
        ch.num_records = (int)((size + ch.reclen - 1) / ch.reclen);
    }
    fileio_seek(ch.info, (off_t)record * ch.reclen + position, SEEK_SET);
    ch.iseof = 0;
    ch.isbuffered = 0;
    ch.record = record;
    ch.position = position;
    // Record 0 is accepted even in an empty file. The search for the end moves the host position,
    // hence the second seek.
    if (record == 0 || record < ch.num_records) {
        ch.record_end = find_record_end(ch, position);
        fileio_seek(ch.info, (off_t)record * ch.reclen + position, SEEK_SET);
        return CBMDOS_IPE_OK;
    }
    // The record and position stay set after this error, which lets a following write extend the
    // file up to there.
    ch.record_end = 0;
    fsdevice_error_unit(unit, CBMDOS_IPE_NO_RECORD);
    return CBMDOS_IPE_NO_RECORD;
}

int fsdevice_rel_read(unsigned int unit, fsdevice_channel_t &ch, uint8_t *data)
{
    // Returns 0 while more of the record follows, 0x40 with its last byte and 2 on a host error.
    // For "AB", A comes with 0 while B is read ahead, then B comes with 0x40.
    if (ch.record >= ch.num_records && ch.record != 0) {
        *data = 0x0d;
        fsdevice_error_unit(unit, CBMDOS_IPE_NO_RECORD);
        return 0x40;
    }
    // A finished or freshly written record is left for the start of the next one; the positioning
    // pads a dirty record first.
    if (ch.iseof || ch.record_dirty) {
        if (fsdevice_rel_position(unit, ch, ch.record + 1, 0) != CBMDOS_IPE_OK) {
            *data = 0x0d;
            return 0x40;
        }
    }
    if (!ch.isbuffered) {
        uint8_t b;
        if (fileio_read(ch.info, &b, 1) != 1) {
            *data = 0x0d;
            ch.iseof = 1;
            return fileio_ferror(ch.info) ? 2 : 0x40;
        }
        ch.byte = b;
        ch.isbuffered = 1;
        ch.position++;
    }
    *data = ch.byte;
    if (ch.position >= ch.record_end) {
        ch.isbuffered = 0;
        ch.iseof = 1;
        return 0x40;
    }
    uint8_t next;
    if (fileio_read(ch.info, &next, 1) != 1) {
        ch.isbuffered = 0;
        ch.iseof = 1;
        return fileio_ferror(ch.info) ? 2 : 0x40;
    }
    ch.byte = next;
    ch.position++;
    return 0;
}

int fsdevice_rel_write(unsigned int unit, fsdevice_channel_t &ch, uint8_t data)
{
    if (ch.reclen <= 0) {
        fsdevice_error_unit(unit, CBMDOS_IPE_NO_RECORD);
        return 2;
    }
    give_back_read_ahead(ch);
    if (ch.iseof && !ch.record_dirty) {
        // The previous read ended the record: writing goes to the next one.
        fsdevice_rel_position(unit, ch, ch.record + 1, 0);
    }
    if (ch.position >= ch.reclen) {
        fsdevice_error_unit(unit, CBMDOS_IPE_OVERFLOW);
        return 2;
    }
    // Records skipped over get 0xff as their first byte. With 3 records and a write to record 5,
    // records 3 and 4 are marked and the count becomes 6.
    if (ch.record >= ch.num_records) {
        static const uint8_t marker = 0xff;
        for (int r = ch.num_records; r < ch.record; r++) {
            fileio_seek(ch.info, (off_t)r * ch.reclen, SEEK_SET);
            fileio_write(ch.info, &marker, 1);
        }
        ch.num_records = ch.record + 1;
    }
    fileio_seek(ch.info, (off_t)ch.record * ch.reclen + ch.position, SEEK_SET);
    if (fileio_write(ch.info, &data, 1) != 1) {
        return 2;
    }
    ch.position++;
    ch.record_dirty = 1;
    ch.iseof = 0;
    if (ch.record_end < ch.position) {
        ch.record_end = ch.position;
    }
    return 0;
}
