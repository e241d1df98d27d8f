// Typed little-endian reads and writes inside snapshot modules.
#include <cstring>

#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "framework/snapshot/snapshot_internal.h"

// Moves numbers, arrays and strings between memory and a snapshot file, in an order of bytes that
// does not depend on the host. Typed writes pass through module_write(), which adds to the
// module's size; typed reads pass through module_read(), which checks the bounds through
// module_holds(). A module has no read position of its own: both directions work at the FILE's
// current position, so values must be read in the order and widths they were written. The header
// helpers at the end skip both the size count and the bounds check. A failing typed call returns
// -1 and leaves its code in the shared error state.
int snapshot_file_write_bytes(FILE *f, const void *data, size_t n)
{
    if (n == 0) {
        return 0;
    }
    return fwrite(data, 1, n, f) == n ? 0 : -1;
}

// A short read fails as a whole, though data may already hold the bytes that did arrive.
int snapshot_file_read_bytes(FILE *f, void *data, size_t n)
{
    if (n == 0) {
        return 0;
    }
    return fread(data, 1, n, f) == n ? 0 : -1;
}

// Called before a transfer, so that an error reports where the failing item starts and not where
// the file stopped.
void snapshot_note_position(FILE *f)
{
    snapshot_state().current_position = ftell(f);
}

// Lowest byte first: 0x1234 with n = 2 gives 34 12. n may be at most 8, the width of value; bits
// above n bytes are dropped.
static void put_le(uint8_t *buf, uint64_t value, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        buf[i] = (uint8_t)(value >> (8 * i));
    }
}

static uint64_t get_le(const uint8_t *buf, size_t n)
{
    uint64_t value = 0;
    for (size_t i = 0; i < n; i++) {
        // The cast comes before the shift because a byte would otherwise be widened only to int,
        // too narrow for the shifts of 32 and more that a qword needs.
        value |= (uint64_t)buf[i] << (8 * i);
    }
    return value;
}

// ---------------------------------------------------------------------------
// Writing.

static int module_write(snapshot_module_t *m, const void *data, uint64_t n, int error)
{
    snapshot_note_position(m->file);
    // The size field is 32 bits wide, so the sum is formed in 64 bits and refused before anything
    // is written if it would not fit.
    if ((uint64_t)m->size + n > UINT32_MAX
        || snapshot_file_write_bytes(m->file, data, (size_t)n) < 0) {
        snapshot_set_error(error);
        return -1;
    }
    // Counted only after the whole write succeeded; after a failure the file may hold bytes that
    // size does not include.
    m->size += (uint32_t)n;
    return 0;
}

static int module_write_le(snapshot_module_t *m, uint64_t value, size_t n)
{
    uint8_t buf[8];
    put_le(buf, value, n);
    return module_write(m, buf, n, SNAPSHOT_WRITE_EOF_ERROR);
}

// Little-endian values of T's width, one after the other.
template <typename T>
static int module_write_array(snapshot_module_t *m, const T *values, unsigned int num)
{
    // Not all or nothing: when an element fails, those before it are already written and counted
    // in the module's size.
    for (unsigned int i = 0; i < num; i++) {
        if (module_write_le(m, values[i], sizeof(T)) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_write_byte(snapshot_module_t *m, uint8_t data)
{
    return module_write_le(m, data, 1);
}

int snapshot_module_write_word(snapshot_module_t *m, uint16_t data)
{
    return module_write_le(m, data, 2);
}

int snapshot_module_write_dword(snapshot_module_t *m, uint32_t data)
{
    return module_write_le(m, data, 4);
}

int snapshot_module_write_qword(snapshot_module_t *m, uint64_t data)
{
    return module_write_le(m, data, 8);
}

int snapshot_module_write_double(snapshot_module_t *m, double data)
{
    uint64_t bits;
    static_assert(sizeof(bits) == sizeof(data));
    // The bit pattern is copied, not converted, so the value comes back exactly, including
    // negative zero and infinities.
    std::memcpy(&bits, &data, sizeof(bits));
    return module_write_le(m, bits, 8);
}

// Fills a field of exactly len bytes. With len 4 and pad 0, "AB" becomes 41 42 00 00 and "ABCDEF"
// is cut to "ABCD" with no terminator, so a reader must go by the length. A null s gives padding
// only; a len of zero or less writes nothing and succeeds.
int snapshot_module_write_padded_string(snapshot_module_t *m, const char *s, uint8_t pad_char, int len)
{
    if (len <= 0) {
        return 0;
    }
    auto *buf = static_cast<uint8_t *>(lib_malloc((size_t)len));
    std::memset(buf, pad_char, (size_t)len);
    if (s != nullptr) {
        size_t n = std::strlen(s);
        std::memcpy(buf, s, n < (size_t)len ? n : (size_t)len);
    }
    int result = module_write(m, buf, (uint64_t)len, SNAPSHOT_WRITE_EOF_ERROR);
    lib_free(buf);
    return result;
}

int snapshot_module_write_byte_array(snapshot_module_t *m, const uint8_t *data, unsigned int num)
{
    return module_write(m, data, num, SNAPSHOT_WRITE_BYTE_ARRAY_ERROR);
}

int snapshot_module_write_word_array(snapshot_module_t *m, const uint16_t *data, unsigned int num)
{
    return module_write_array(m, data, num);
}

int snapshot_module_write_dword_array(snapshot_module_t *m, const uint32_t *data, unsigned int num)
{
    return module_write_array(m, data, num);
}

int snapshot_module_write_string(snapshot_module_t *m, const char *s)
{
    // The length includes the terminator: "abc" is stored as 04 00 61 62 63 00. Length 0 is kept
    // for a null pointer, so null and a string without characters (length 1) stay distinct. The
    // longest string has 65534 characters.
    size_t len = s != nullptr ? std::strlen(s) + 1 : 0;
    uint8_t word[2];

    if (len > 0xffff) {
        // The length word cannot hold it.
        snapshot_set_error(SNAPSHOT_WRITE_STRING_ERROR);
        return -1;
    }
    put_le(word, len, 2);
    if (module_write(m, word, 2, SNAPSHOT_WRITE_STRING_ERROR) < 0) {
        return -1;
    }
    // For a null s, len is 0 and snapshot_file_write_bytes() returns before it touches the
    // pointer.
    return module_write(m, s, len, SNAPSHOT_WRITE_STRING_ERROR);
}

// ---------------------------------------------------------------------------
// Reading. Every read first checks that it stays inside the module.

// True when n more bytes lie inside the module; else the out-of-bounds error.
static bool module_holds(snapshot_module_t *m, uint64_t n)
{
    long pos = ftell(m->file);
    snapshot_state().current_position = pos;
    // size counts from the module's header, so offset + size is the first byte after the module.
    // With offset 100 and size 50, two bytes at position 148 still fit (150), three do not (151).
    // The test for a negative pos comes first because a failed ftell() would turn into a huge
    // number in the cast.
    if (pos < 0 || (uint64_t)pos + n > (uint64_t)m->offset + m->size) {
        snapshot_set_error(SNAPSHOT_READ_OUT_OF_BOUNDS_ERROR);
        return false;
    }
    return true;
}

static int module_read(snapshot_module_t *m, void *data, uint64_t n, int error)
{
    if (!module_holds(m, n)) {
        return -1;
    }
    // The bounds allowed it, so a failure here means the file itself ended or could not be read;
    // that is why the caller's code is used and not the out-of-bounds one.
    if (snapshot_file_read_bytes(m->file, data, (size_t)n) < 0) {
        snapshot_set_error(error);
        return -1;
    }
    return 0;
}

static int module_read_le(snapshot_module_t *m, uint64_t *value, size_t n)
{
    uint8_t buf[8];
    if (module_read(m, buf, n, SNAPSHOT_READ_EOF_ERROR) < 0) {
        return -1;
    }
    *value = get_le(buf, n);
    return 0;
}

// One little-endian value of T's width.
template <typename T>
static int module_read_value(snapshot_module_t *m, T *value)
{
    // Read into a local first, so the caller's value is untouched when the read fails.
    uint64_t v;
    if (module_read_le(m, &v, sizeof(T)) < 0) {
        return -1;
    }
    *value = (T)v;
    return 0;
}

// The whole array must lie inside the module: an array cut short leaves the
// caller's values and the position as they were.
template <typename T>
static int module_read_array(snapshot_module_t *m, T *values, unsigned int num)
{
    // The product is formed in 64 bits, so a large num cannot wrap round to a small size and slip
    // past the check.
    if (!module_holds(m, (uint64_t)num * sizeof(T))) {
        return -1;
    }
    for (unsigned int i = 0; i < num; i++) {
        // Each element is checked again on its own; a file error midway leaves the earlier
        // elements already replaced.
        if (module_read_value(m, &values[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_read_byte(snapshot_module_t *m, uint8_t *b_return)
{
    return module_read_value(m, b_return);
}

int snapshot_module_read_word(snapshot_module_t *m, uint16_t *w_return)
{
    return module_read_value(m, w_return);
}

int snapshot_module_read_dword(snapshot_module_t *m, uint32_t *dw_return)
{
    return module_read_value(m, dw_return);
}

int snapshot_module_read_qword(snapshot_module_t *m, uint64_t *qw_return)
{
    return module_read_le(m, qw_return, 8);
}

int snapshot_module_read_double(snapshot_module_t *m, double *db_return)
{
    uint64_t bits;
    if (module_read_le(m, &bits, 8) < 0) {
        return -1;
    }
    std::memcpy(db_return, &bits, sizeof(bits));
    return 0;
}

// Only a query: it moves nothing and sets no error. Gives 0 for a module being written, or when
// the position is unknown or at or past the end. Useful for optional fields at the end of a
// module.
uint32_t snapshot_module_bytes_left(snapshot_module_t *m)
{
    const long pos = ftell(m->file);
    const uint64_t end = (uint64_t)m->offset + m->size;
    if (m->write_mode || pos < 0 || (uint64_t)pos >= end) {
        return 0;
    }
    return (uint32_t)(end - (uint64_t)pos);
}

int snapshot_module_read_byte_array(snapshot_module_t *m, uint8_t *b_return, unsigned int num)
{
    // Bytes need no reordering, so the array is read in one piece after a single bounds check.
    return module_read(m, b_return, num, SNAPSHOT_READ_BYTE_ARRAY_ERROR);
}

int snapshot_module_read_word_array(snapshot_module_t *m, uint16_t *w_return, unsigned int num)
{
    return module_read_array(m, w_return, num);
}

int snapshot_module_read_dword_array(snapshot_module_t *m, uint32_t *dw_return, unsigned int num)
{
    return module_read_array(m, dw_return, num);
}

int snapshot_module_read_string(snapshot_module_t *m, char **s)
{
    uint16_t len;

    // The old string is released before reading, so *s must be null or a string from lib_malloc,
    // never uninitialised. After any failure *s is null, not the old text.
    lib_free(*s);
    *s = nullptr;
    if (snapshot_module_read_word(m, &len) < 0) {
        return -1;
    }
    // Length 0 is how a null pointer was written; it is a success with *s left null.
    if (len == 0) {
        return 0;
    }
    auto *buf = static_cast<char *>(lib_malloc(len));
    if (module_read(m, buf, len, SNAPSHOT_READ_BYTE_ARRAY_ERROR) < 0) {
        lib_free(buf);
        return -1;
    }
    // The terminator is set here whatever the file held, so a damaged module cannot yield an
    // unterminated string. The caller owns the buffer and frees it with lib_free.
    buf[len - 1] = 0;
    *s = buf;
    return 0;
}

// Defines a reader that widens or converts through an unsigned raw value: a word of 0xffff arrives
// in an int as 65535, not -1. The target is written only after a successful read.
#define READ_INTO(func_name, type, reader, raw_type)                \
    int func_name(snapshot_module_t *m, type *value_return)        \
    {                                                              \
        raw_type raw;                                              \
        if (reader(m, &raw) < 0) {                                 \
            return -1;                                             \
        }                                                          \
        *value_return = (type)raw;                                 \
        return 0;                                                  \
    }

READ_INTO(snapshot_module_read_byte_into_int, int, snapshot_module_read_byte, uint8_t)
READ_INTO(snapshot_module_read_byte_into_uint, unsigned int, snapshot_module_read_byte, uint8_t)
READ_INTO(snapshot_module_read_word_into_int, int, snapshot_module_read_word, uint16_t)
READ_INTO(snapshot_module_read_word_into_uint, unsigned int, snapshot_module_read_word, uint16_t)
READ_INTO(snapshot_module_read_dword_into_int, int, snapshot_module_read_dword, uint32_t)
READ_INTO(snapshot_module_read_dword_into_uint, unsigned int, snapshot_module_read_dword, uint32_t)
READ_INTO(snapshot_module_read_dword_into_ulong, unsigned long, snapshot_module_read_dword, uint32_t)
READ_INTO(snapshot_module_read_qword_into_int64, int64_t, snapshot_module_read_qword, uint64_t)

// ---------------------------------------------------------------------------
// Header helpers: at the file's current position, without a module.

int snapshot_write_byte(snapshot_t *s, uint8_t data)
{
    snapshot_note_position(s->file);
    if (snapshot_file_write_bytes(s->file, &data, 1) < 0) {
        snapshot_set_error(SNAPSHOT_WRITE_EOF_ERROR);
        return -1;
    }
    return 0;
}

int snapshot_write_dword(snapshot_t *s, uint32_t data)
{
    uint8_t buf[4];
    put_le(buf, data, 4);
    // This and the other header helpers add to no module size, so they are for bytes outside any
    // module's count.
    snapshot_note_position(s->file);
    if (snapshot_file_write_bytes(s->file, buf, 4) < 0) {
        snapshot_set_error(SNAPSHOT_WRITE_EOF_ERROR);
        return -1;
    }
    return 0;
}

int snapshot_read_byte(snapshot_t *s, uint8_t *b_return)
{
    snapshot_note_position(s->file);
    if (snapshot_file_read_bytes(s->file, b_return, 1) < 0) {
        snapshot_set_error(SNAPSHOT_READ_EOF_ERROR);
        return -1;
    }
    return 0;
}

int snapshot_read_dword(snapshot_t *s, uint32_t *dw_return)
{
    uint8_t buf[4];
    // Only the end of the file limits this read. The result is assigned after all four bytes have
    // arrived, so a failure leaves the caller's value alone.
    snapshot_note_position(s->file);
    if (snapshot_file_read_bytes(s->file, buf, 4) < 0) {
        snapshot_set_error(SNAPSHOT_READ_EOF_ERROR);
        return -1;
    }
    *dw_return = (uint32_t)get_le(buf, 4);
    return 0;
}

int snapshot_read_byte_array(snapshot_t *s, uint8_t *b_return, unsigned int num)
{
    snapshot_note_position(s->file);
    // Reads straight into the caller's buffer, which must hold num bytes and may be partly
    // overwritten when the read fails.
    if (snapshot_file_read_bytes(s->file, b_return, num) < 0) {
        snapshot_set_error(SNAPSHOT_READ_BYTE_ARRAY_ERROR);
        return -1;
    }
    return 0;
}
