// The binary remote monitor's commands about the machine as a whole:
// snapshots, settings, stepping, keyboard, picture and palette, ports,
// reset, autostart, and the lists of banks and registers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c64/keyboard/kbdbuf.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "monitor/mon_file.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_misc.h"
#include "monitor/mon_memmap.h"
#include "monitor/monitor_binary_internal.h"
#include "ports/joyport/joystick.h"
#include "video/output/screenshot.h"

namespace {

// Every answer below is built as one flat byte vector, with numbers appended low byte first by
// binmon_put16 and binmon_put32.
typedef std::vector<uint8_t> bytes;

// The highest memspace number accepted on the wire, not a count: 0 to 4 are valid, so range checks
// use `>`.
const unsigned int WIRE_MEMSPACES = MONITOR_BINARY_WIRE_MEMSPACES;

void ok(const binmon_request &r, uint8_t type, const bytes &body = {})
{
    binmon_ok(r, type, body);
}

void fail(const binmon_request &r, uint8_t code)
{
    binmon_fail(r, code);
}

std::string text_at(const uint8_t *p, size_t len)
{
    return binmon_text_at(p, len);
}

// Body: two flag bytes, the name length, then the name. The length byte is read before the size
// check, which works because the buffer is zeroed past a short body; an empty body gives len 0 and
// fails as 0 < 3.
void cmd_dump(const binmon_request &r)
{
    unsigned int len = r.body[2];
    if (r.length < len + 3) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 3, len);
    if (machine_write_snapshot(name.c_str(), r.body[0] != 0, r.body[1] != 0, 0) < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    ok(r, 0x41);
}

// The computer's program counter cut to 16 bits, or 0 when its CPU table or register reader is not
// set.
unsigned int computer_pc(void)
{
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
    return (t && t->register_get) ? t->register_get(MEMSPACE_COMPUTER, e_PC) & 0xffff : 0;
}

// Loads a snapshot and answers with the program counter it restored.
void cmd_undump(const binmon_request &r)
{
    unsigned int len = r.body[0];
    // The length byte itself counts in r.length, so a 5-byte name needs a body of at least 6. An
    // empty body fails too, since 0 >= 0.
    if (len >= r.length) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 1, len);
    if (machine_read_snapshot(name.c_str(), 0) < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    // Must follow the load: the monitor's current address would otherwise still point to where the
    // machine was before the snapshot.
    dot_addr[MEMSPACE_COMPUTER] = new_addr(MEMSPACE_COMPUTER, computer_pc());
    bytes body;
    binmon_put16(body, computer_pc());
    ok(r, 0x42, body);
}

// Answers with a type byte (1 integer, 0 string), a size byte and the value. cmd_resource_set uses
// the same type numbers.
void cmd_resource_get(const binmon_request &r)
{
    unsigned int len = r.body[0];
    if (len == 0 || len >= r.length) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 1, len);
    bytes body;
    int type = resources_query_type(name.c_str());
    if (type == RES_INTEGER) {
        int value = 0;
        if (resources_get_int(name.c_str(), &value) < 0) {
            fail(r, e_MON_ERR_OBJECT_MISSING);
            return;
        }
        // Integers go out as four bytes whatever their value: 5 becomes 1, 4, 5, 0, 0, 0.
        body = {1, 4};
        binmon_put32(body, static_cast<uint32_t>(value));
    } else if (type == RES_STRING) {
        const char *value = nullptr;
        // The size field is one byte, so a string over 255 bytes cannot be sent and is reported
        // like a missing one.
        if (resources_get_string(name.c_str(), &value) < 0 || value == nullptr || strlen(value) > 255) {
            fail(r, e_MON_ERR_OBJECT_MISSING);
            return;
        }
        body = {0, static_cast<uint8_t>(strlen(value))};
        body.insert(body.end(), value, value + strlen(value));
    } else {
        fail(r, e_MON_ERR_OBJECT_MISSING);
        return;
    }
    ok(r, 0x51, body);
}

// Body: type, name length, name, value length, value. The value length sits behind the name, so
// its place depends on the name length.
void cmd_resource_set(const binmon_request &r)
{
    unsigned int type = r.body[0], nlen = r.body[1];
    // Read before the size is checked. With the largest name length, 255, this is offset 257,
    // still inside the zeroed buffer of at least 289 bytes.
    unsigned int vlen = r.body[2 + nlen];
    // The 3 stands for the type and the two length bytes: a 4-byte name with a 2-byte value needs
    // 9 bytes. A zero value length is refused, so a string cannot be set to empty here.
    if (nlen == 0 || vlen == 0 || r.length < nlen + vlen + 3) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 2, nlen);
    const uint8_t *value = r.body + 3 + nlen;
    if (type == 1) {
        if (vlen != 1 && vlen != 2 && vlen != 4) {
            fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
            return;
        }
        // One and two byte values are zero-extended, so a single 0xff sets 255; a negative number
        // needs all four bytes, where 0xffffffff becomes -1.
        uint32_t v = vlen == 1 ? value[0] : vlen == 2 ? binmon_le16(value) : binmon_le32(value);
        if (resources_set_int(name.c_str(), static_cast<int>(v)) < 0) {
            fail(r, e_MON_ERR_CMD_FAILURE);
            return;
        }
    } else if (type == 0) {
        // Tested separately so that an unknown name and a refused value give the client different
        // error codes.
        if (!resources_exists(name.c_str())) {
            fail(r, e_MON_ERR_OBJECT_MISSING);
            return;
        }
        if (resources_set_value_string(name.c_str(), text_at(value, vlen).c_str()) < 0) {
            fail(r, e_MON_ERR_CMD_FAILURE);
            return;
        }
    } else {
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return;
    }
    ok(r, 0x52);
}

// Byte 0 chooses between monitor_next and monitor_step, and bytes 1 and 2 hold the count. A count
// of 0 is passed on unchanged.
void cmd_advance(const binmon_request &r)
{
    if (r.length < 3) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    int count = binmon_le16(r.body + 1);
    if (r.body[0]) {
        monitor_next(count);
    } else {
        monitor_step(count);
    }
    ok(r, 0x71);
}

void cmd_keyboard_feed(const binmon_request &r)
{
    // The version is tested before the length, so an old client gets the version error even for a
    // malformed body.
    if (r.api_version < 2) {
        fail(r, e_MON_ERR_CMD_INVALID_API_VERSION);
        return;
    }
    unsigned int len = r.body[0];
    if (len >= r.length) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    kbdbuf_feed(text_at(r.body + 1, len).c_str());
    ok(r, 0x72);
}

// Answers with a 16-bit count, then one item for each bank: item size, 16-bit bank number, name
// length, name.
void cmd_banks_available(const binmon_request &r)
{
    monitor_interface_t *mi = mon_interfaces[MEMSPACE_COMPUTER];
    if (mi == nullptr || mi->mem_bank_list == nullptr || mi->mem_bank_list_nos == nullptr) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    const char **names = mi->mem_bank_list();
    const int *nos = mi->mem_bank_list_nos();
    bytes body;
    unsigned int count = 0;
    // The two lists run in parallel, and the first null name or negative number ends both.
    // Counting comes first because the count precedes the items.
    while (names[count] && nos[count] >= 0) {
        ++count;
    }
    binmon_put16(body, count);
    for (unsigned int i = 0; i < count; ++i) {
        // The item size is the name length plus 3 and must fit in one byte, hence at most 252. A
        // bank "ram" with number 1 becomes 6, 1, 0, 3, r, a, m.
        size_t len = std::min<size_t>(strlen(names[i]), 252);
        body.push_back(static_cast<uint8_t>(len + 3));
        binmon_put16(body, static_cast<unsigned int>(nos[i]));
        body.push_back(static_cast<uint8_t>(len));
        body.insert(body.end(), names[i], names[i] + len);
    }
    ok(r, 0x82, body);
}

void cmd_registers_available(const binmon_request &r)
{
    if (!binmon_check_memspace(r, nullptr)) {
        return;
    }
    // Wire memspaces start at 0 for the computer, while the monitor's own numbers are one higher.
    monitor_register_info_t *list = mon_register_list_get(r.body[0] + 1);
    // Items are collected apart from the answer because the count in front of them is known only
    // once the skipped registers are left out.
    bytes items;
    unsigned int count = 0;
    for (monitor_register_info_t *reg = list; reg && reg->name; ++reg) {
        if (reg->flags & 1) {
            continue;
        }
        size_t len = std::min<size_t>(strlen(reg->name), 252);
        items.push_back(static_cast<uint8_t>(len + 3));
        items.push_back(static_cast<uint8_t>(reg->id));
        items.push_back(static_cast<uint8_t>(reg->size));
        items.push_back(static_cast<uint8_t>(len));
        items.insert(items.end(), reg->name, reg->name + len);
        ++count;
    }
    // The list belongs to this function. It is freed only now because the names are copied out of
    // it in the loop.
    lib_free(list);
    bytes body;
    binmon_put16(body, count);
    body.insert(body.end(), items.begin(), items.end());
    ok(r, 0x83, body);
}

// Fills `shot` and returns true only when the callers can use it without more checks: a pixel
// buffer, at least one line, at least 4 columns and a palette.
bool take_screenshot(screenshot_t *shot)
{
    // Cleared first, so that a field left unset reads as null or zero and fails the tests below.
    memset(shot, 0, sizeof *shot);
    struct video_canvas_s *canvas = machine_video_canvas_get(0);
    return canvas != nullptr && machine_screenshot(shot, canvas) >= 0 && shot->draw_buffer != nullptr &&
           shot->last_line >= shot->first_line && shot->max_width >= 4 && shot->palette != nullptr;
}

void cmd_display_get(const binmon_request &r)
{
    if (r.api_version < 2) {
        fail(r, e_MON_ERR_CMD_INVALID_API_VERSION);
        return;
    }
    if (r.length < 2) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    if (r.body[1] != 0) {
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return;
    }
    screenshot_t shot;
    if (!take_screenshot(&shot)) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    // Rounded down to a multiple of 4: 387 becomes 384. take_screenshot demands at least 4
    // columns, so this cannot reach 0.
    uint32_t width = shot.max_width & ~3u;
    uint32_t height = shot.last_line - shot.first_line + 1;
    uint32_t x0 = shot.first_displayed_col;
    // Keeps each row inside its buffer line. With a line size of 400, a width of 384 and a first
    // column of 32, 416 is too far and x0 moves back to 16. A line shorter than the picture starts
    // at 0 and cuts the width.
    if (x0 + width > shot.line_size) {
        x0 = shot.line_size > width ? shot.line_size - width : 0;
        width = std::min(width, shot.line_size);
    }
    bytes body;
    // Size of the fields up to the pixel count: six 16-bit values and one byte. Adding a field
    // there changes this number.
    binmon_put32(body, 13);
    binmon_put16(body, width);
    binmon_put16(body, height);
    binmon_put16(body, 0);
    binmon_put16(body, 0);
    binmon_put16(body, width);
    binmon_put16(body, height);
    body.push_back(8);
    binmon_put32(body, width * height);
    for (uint32_t y = 0; y < height; ++y) {
        // Buffer rows are line_size bytes apart, but only the visible width of each is copied, one
        // byte per pixel.
        const uint8_t *line = shot.draw_buffer + static_cast<size_t>(shot.first_line + y) * shot.line_size + x0;
        body.insert(body.end(), line, line + width);
    }
    ok(r, 0x84, body);
}

void cmd_emulator_info(const binmon_request &r)
{
    ok(r, 0x85, bytes{4, 3, 10, 0, 0, 4, 0, 0, 0, 0});
}

// Answers with the last executed instructions of one memspace, each with its registers, clock and
// opcode bytes.
void cmd_cpuhistory(const binmon_request &r)
{
    if (r.length < 5) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    if (r.body[0] > WIRE_MEMSPACES) {
        log_error(LOG_DEFAULT, "monitor binary cpuhistory: Unknown memspace %u", r.body[0]);
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return;
    }
    unsigned int count = binmon_le16(r.body + 1);
    if (count == 0) {
        log_error(LOG_DEFAULT, "monitor binary cpuhistory: Invalid count %u", count);
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return;
    }
    // the last `count` entries of the memspace, oldest first
    int mem = r.body[0] + 1;
    // The history functions take a five-place filter; the places not needed are filled with
    // MEMSPACE_INVALID.
    const int mems[5] = {mem, MEMSPACE_INVALID, MEMSPACE_INVALID, MEMSPACE_INVALID, MEMSPACE_INVALID};
    // Collected before writing because the answer starts with the number of entries found, which
    // can be lower than the number asked for.
    std::vector<int> positions;
    for (int pos = monitor_cpuhistory_next(monitor_cpuhistory_seek(static_cast<int>(count), mems), mems); pos >= 0;
         pos = monitor_cpuhistory_next(pos, mems)) {
        positions.push_back(pos);
    }
    monitor_register_info_t *list = mon_register_list_get(mem);
    bytes body;
    binmon_put32(body, static_cast<uint32_t>(positions.size()));
    for (int pos : positions) {
        const monitor_cpuhistory_entry_t *e = monitor_cpuhistory_entry(pos);
        // 47 is the size of the rest of the entry: 2 for the register count, 8 registers of 4
        // bytes, 8 for the clock and 5 for the instruction. A register added to or taken from the
        // switch changes both the 47 and the 8.
        body.insert(body.end(), {47});
        binmon_put16(body, 8);
        for (monitor_register_info_t *reg = list; reg && reg->name; ++reg) {
            if (reg->flags & 1) {
                continue;  // a second view of a register (the flag bits)
            }
            uint16_t value;
            switch (reg->id) {
                case e_PC: value = e->address; break;
                case e_A: value = e->a; break;
                case e_X: value = e->x; break;
                case e_Y: value = e->y; break;
                case e_SP: value = e->sp; break;
                case e_FLAGS: value = e->status; break;
                case e_Rasterline:
                case e_Cycle: value = 0xffff; break;
                // Continues the register loop, not just the switch, so `value` is never written
                // out unset.
                default: continue;
            }
            body.insert(body.end(), {3, static_cast<uint8_t>(reg->id)});
            binmon_put16(body, value);
        }
        for (int i = 0; i < 8; ++i) {
            body.push_back(static_cast<uint8_t>(e->clock >> (8 * i)));
        }
        // The leading 4 is the number of bytes after it.
        body.insert(body.end(), {4, e->opcode, e->operand1, e->operand2, 0xff});
    }
    lib_free(list);
    ok(r, 0x86, body);
}

// Takes the palette from a fresh screenshot, as cmd_display_get does for its pixels, so it fails
// when no picture can be taken.
void cmd_palette_get(const binmon_request &r)
{
    if (r.length < 1) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    screenshot_t shot;
    if (!take_screenshot(&shot)) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    bytes body;
    // The count is sent in 16 bits, so more entries than 65535 are cut off.
    unsigned int count = std::min(shot.palette->num_entries, 0xffffu);
    binmon_put16(body, count);
    for (unsigned int i = 0; i < count; ++i) {
        const palette_entry_t &e = shot.palette->entries[i];
        body.insert(body.end(), {3, e.red, e.green, e.blue});
    }
    ok(r, 0x91, body);
}

void cmd_joyport_set(const binmon_request &r)
{
    if (r.length < 4) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    unsigned int port = binmon_le16(r.body), value = binmon_le16(r.body + 2);
    // The value is judged before the port, so a request with both wrong reports the invalid
    // parameter.
    if (value >= 256) {
        fail(r, e_MON_ERR_INVALID_PARAMETER);
    } else if (port >= 2) {
        fail(r, e_MON_ERR_OBJECT_MISSING);
    } else {
        // Only the low five bits reach the joystick: 0xff is accepted and sets 0x1f.
        joystick_set_value_absolute(static_cast<int>(port), static_cast<uint16_t>(value & 0x1f));
        ok(r, 0xa2);
    }
}

void cmd_userport_set(const binmon_request &r)
{
    if (r.length < 2) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    int result = mon_userport_set(binmon_le16(r.body));
    if (result == 0) {
        ok(r, 0xb2);
    } else {
        // Only -2 blames the client's value; other nonzero results count as a failure of the
        // command.
        fail(r, result == -2 ? e_MON_ERR_INVALID_PARAMETER : e_MON_ERR_CMD_FAILURE);
    }
}

// Passes byte 0 on as the kind of reset and answers with success, as no result is looked at.
void cmd_reset(const binmon_request &r)
{
    if (r.length < 1) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    mon_reset_machine(r.body[0]);
    ok(r, 0xcc);
}

// Body: a flag, a 16-bit number, the name length, then the name. An 8-byte name needs at least 12
// bytes.
void cmd_autostart(const binmon_request &r)
{
    unsigned int len = r.body[3];
    if (r.length < len + 4) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 4, len);
    // As the text command: an image name may end in ":<program name>", and
    // the machine resumes after the answer.
    if (monitor_file_autostart(name.c_str(), binmon_le16(r.body + 1), r.body[0] != 0) < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    ok(r, 0xdd);
}

}  // namespace

// Looks the command up in a table. True means that a handler took it and sent its one answer, even
// if that was an error; on false nothing was sent and the caller can go on. Each success answer
// carries the command's own number as its type.
bool monitor_binary_dispatch_machine(const binmon_request &r)
{
    typedef void (*handler_t)(const binmon_request &);
    static const struct {
        uint8_t command;
        handler_t handler;
    } table[] = {
        {0x41, cmd_dump},            {0x42, cmd_undump},              {0x51, cmd_resource_get},
        {0x52, cmd_resource_set},    {0x71, cmd_advance},             {0x72, cmd_keyboard_feed},
        {0x82, cmd_banks_available}, {0x83, cmd_registers_available}, {0x84, cmd_display_get},
        {0x85, cmd_emulator_info},   {0x86, cmd_cpuhistory},          {0x91, cmd_palette_get},
        {0xa2, cmd_joyport_set},     {0xb2, cmd_userport_set},        {0xcc, cmd_reset},
        {0xdd, cmd_autostart},
    };
    for (const auto &entry : table) {
        if (entry.command == r.command) {
            entry.handler(r);
            return true;
        }
    }
    return false;
}
