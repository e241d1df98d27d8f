// The commands of the binary remote monitor. Each handler checks the body,
// works through the monitor's own operations and sends one response (the
// checkpoint list sends one per checkpoint, then its own).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "c64/kbdbuf.h"
#include "c64/maincpu.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/machine.h"
#include "framework/resources.h"
#include "monitor/mon_internal.h"
#include "monitor/mon_misc.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_binary_internal.h"
#include "ports/joystick.h"
#include "storage/autostart.h"
#include "video/screenshot.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Wire memspaces: 0 the computer, 1 to 4 the drives of units 8 to 11.
const unsigned int WIRE_MEMSPACES = 4;

void ok(const binmon_request &r, uint8_t type, const bytes &body = {})
{
    monitor_binary_response(type, e_MON_ERR_OK, r.request_id, body);
}

void fail(const binmon_request &r, uint8_t code)
{
    monitor_binary_error(code, r.request_id);
}

// Text of `len` bytes at `p` (the body is zeroed past its end, so reading
// up to 255 bytes beyond a short body stays inside the buffer).
std::string text_at(const uint8_t *p, size_t len)
{
    std::string s(reinterpret_cast<const char *>(p), len);
    s.resize(strnlen(s.c_str(), len));
    return s;
}

// Whether the bank is one of the memspace's; a memspace without a bank
// list takes any bank.
bool bank_is_valid(int mem, int bank)
{
    monitor_interface_t *mi = mon_interfaces[mem];
    if (mi == nullptr || mi->mem_bank_list_nos == nullptr) {
        monitor_out("Banks not available in this memspace\n");
        return true;
    }
    for (const int *n = mi->mem_bank_list_nos(); *n >= 0; ++n) {
        if (*n == bank) {
            return true;
        }
    }
    return false;
}

void write_mem_ex(int mem, int bank, uint16_t addr, uint8_t value)
{
    if (mon_drive_missing(mem)) {
        return;
    }
    monitor_interface_t *mi = mon_interfaces[mem];
    if (sidefx || mi->mem_bank_poke == nullptr) {
        if (mi->mem_bank_write) {
            mi->mem_bank_write(bank, addr, value, mi->context);
        }
    } else {
        mi->mem_bank_poke(bank, addr, value, mi->context);
    }
}

// Checks of memory get and set in their order; the memspace (monitor
// numbering) or -1 after an error was sent.
int check_mem_request(const binmon_request &r, const char *who, bool set)
{
    uint16_t start = binmon_le16(r.body + 1), end = binmon_le16(r.body + 3);
    if (end < start) {
        log_error(LOG_DEFAULT, "monitor binary %s: wrong start and/or end address %04x - %04x", who, start, end);
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return -1;
    }
    uint32_t need = set ? static_cast<uint32_t>(end - start) + 9 : 8;
    if (r.length < need) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return -1;
    }
    unsigned int memspace = r.body[5];
    if (memspace > WIRE_MEMSPACES) {
        log_error(LOG_DEFAULT, "monitor binary %s: Unknown memspace %u", who, memspace);
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return -1;
    }
    int bank = binmon_le16(r.body + 6);
    if (!bank_is_valid(static_cast<int>(memspace) + 1, bank)) {
        log_error(LOG_DEFAULT, "monitor binary %s: Unknown bank %u", who, static_cast<unsigned int>(bank));
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<int>(memspace) + 1;
}

void cmd_mem_get(const binmon_request &r)
{
    int mem = check_mem_request(r, "memget", false);
    if (mem < 0) {
        return;
    }
    unsigned int start = binmon_le16(r.body + 1), end = binmon_le16(r.body + 3);
    int bank = binmon_le16(r.body + 6);
    bool saved = sidefx;
    sidefx = r.body[0] != 0;
    bytes body;
    body.reserve(end - start + 3);
    binmon_put16(body, end - start + 1);
    for (unsigned int a = start; a <= end; ++a) {
        body.push_back(mon_get_mem_val_ex(mem, bank, static_cast<uint16_t>(a)));
    }
    sidefx = saved;
    ok(r, 0x01, body);
}

void cmd_mem_set(const binmon_request &r)
{
    int mem = check_mem_request(r, "memset", true);
    if (mem < 0) {
        return;
    }
    unsigned int start = binmon_le16(r.body + 1), end = binmon_le16(r.body + 3);
    int bank = binmon_le16(r.body + 6);
    bool saved = sidefx;
    sidefx = r.body[0] != 0;
    for (unsigned int a = start; a <= end; ++a) {
        write_mem_ex(mem, bank, static_cast<uint16_t>(a), r.body[8 + a - start]);
    }
    sidefx = saved;
    ok(r, 0x02);
}

bool known_checkpoint(const binmon_request &r, uint32_t need)
{
    if (r.length < need) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return false;
    }
    mon_checkpoint_info info;
    if (binmon_le32(r.body) > 0x7fffffffu || !monitor_checkpoint_info_get(static_cast<int>(binmon_le32(r.body)), &info)) {
        fail(r, e_MON_ERR_OBJECT_MISSING);
        return false;
    }
    return true;
}

void cmd_checkpoint_get(const binmon_request &r)
{
    if (known_checkpoint(r, 4)) {
        monitor_binary_response_checkpoint(r.request_id, static_cast<int>(binmon_le32(r.body)), false);
    }
}

void cmd_checkpoint_set(const binmon_request &r)
{
    if (r.length < 8) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    unsigned int memspace = r.length >= 9 ? r.body[8] : 0;
    if (memspace > WIRE_MEMSPACES) {
        log_error(LOG_DEFAULT, "monitor binary checkpoint set: Unknown memspace %u", memspace);
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return;
    }
    unsigned int mem = memspace + 1;
    int num = monitor_checkpoint_add(new_addr(mem, binmon_le16(r.body)), new_addr(mem, binmon_le16(r.body + 2)),
                                     r.body[4] != 0, r.body[6] & 7, r.body[7] != 0, false);
    if (num < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    if (r.body[5] == 0) {
        monitor_checkpoint_switch(false, num);
    }
    monitor_binary_response_checkpoint(r.request_id, num, false);
}

void cmd_checkpoint_delete(const binmon_request &r)
{
    if (known_checkpoint(r, 4)) {
        monitor_checkpoint_delete(static_cast<int>(binmon_le32(r.body)));
        ok(r, 0x13);
    }
}

void cmd_checkpoint_list(const binmon_request &r)
{
    std::vector<int> numbers = monitor_checkpoint_numbers();
    for (int num : numbers) {
        monitor_binary_response_checkpoint(r.request_id, num, false);
    }
    bytes body;
    binmon_put32(body, static_cast<uint32_t>(numbers.size()));
    ok(r, 0x14, body);
}

void cmd_checkpoint_toggle(const binmon_request &r)
{
    if (known_checkpoint(r, 5)) {
        monitor_checkpoint_switch(r.body[4] != 0, static_cast<int>(binmon_le32(r.body)));
        ok(r, 0x15);
    }
}

void cmd_condition_set(const binmon_request &r)
{
    unsigned int len = r.body[4];
    if (r.length < len + 5) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    if (!known_checkpoint(r, 4)) {
        return;
    }
    // One condition only: the text becomes part of a command line, so a
    // line end or command separator in it would run further commands.
    std::string text(reinterpret_cast<const char *>(r.body + 5), len);
    for (char c : text) {
        if (c == ';' || static_cast<unsigned char>(c) < 0x20) {
            fail(r, e_MON_ERR_CMD_FAILURE);
            return;
        }
    }
    char line[300];
    snprintf(line, sizeof line, "cond %u if ( %s )", binmon_le32(r.body), text.c_str());
    mon_checkpoint_info info;
    if (parse_and_execute_line(line) != 0 ||
        !monitor_checkpoint_info_get(static_cast<int>(binmon_le32(r.body)), &info) || !info.has_condition) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    ok(r, 0x22);
}

bool check_memspace(const binmon_request &r, const char *who)
{
    if (r.length < 1) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return false;
    }
    if (r.body[0] > WIRE_MEMSPACES) {
        if (who) {
            log_error(LOG_DEFAULT, "monitor binary %s: Unknown memspace %u", who, r.body[0]);
        }
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return false;
    }
    return true;
}

void cmd_registers_get(const binmon_request &r)
{
    if (check_memspace(r, "registers get")) {
        monitor_binary_response_registers(r.request_id, r.body[0]);
    }
}

void cmd_registers_set(const binmon_request &r)
{
    uint32_t count = binmon_le16(r.body + 1);
    if (r.length < count * 4 + 3) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    if (r.body[0] > WIRE_MEMSPACES) {
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return;
    }
    int mem = r.body[0] + 1;
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[mem];
    uint32_t pos = 3;
    for (uint32_t i = 0; i < count; ++i) {
        // Each item must lie inside the body, whatever size it claims.
        uint32_t size = pos < r.length ? r.body[pos] : 0;
        if (size < 3 || pos + size + 1 > r.length) {
            fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
            return;
        }
        int id = r.body[pos + 1];
        if (t == nullptr || t->register_set == nullptr || !monitor_register_valid(mem, id)) {
            fail(r, e_MON_ERR_OBJECT_MISSING);
            return;
        }
        t->register_set(mem, id, binmon_le16(r.body + pos + 2));
        monitor_interface_t *mi = mon_interfaces[mem];
        if (mi && mi->after_register_set) {
            mi->after_register_set(mi->context);
        }
        pos += size + 1;
    }
    monitor_binary_response_registers(r.request_id, r.body[0]);
}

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

unsigned int computer_pc(void)
{
    monitor_cpu_type_t *t = monitor_cpu_for_memspace[MEMSPACE_COMPUTER];
    return (t && t->register_get) ? t->register_get(MEMSPACE_COMPUTER, e_PC) & 0xffff : 0;
}

void cmd_undump(const binmon_request &r)
{
    unsigned int len = r.body[0];
    if (len >= r.length) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 1, len);
    if (machine_read_snapshot(name.c_str(), 0) < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    dot_addr[MEMSPACE_COMPUTER] = new_addr(MEMSPACE_COMPUTER, computer_pc());
    bytes body;
    binmon_put16(body, computer_pc());
    ok(r, 0x42, body);
}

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
        body = {1, 4};
        binmon_put32(body, static_cast<uint32_t>(value));
    } else if (type == RES_STRING) {
        const char *value = nullptr;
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

void cmd_resource_set(const binmon_request &r)
{
    unsigned int type = r.body[0], nlen = r.body[1];
    unsigned int vlen = r.body[2 + nlen];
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
        uint32_t v = vlen == 1 ? value[0] : vlen == 2 ? binmon_le16(value) : binmon_le32(value);
        if (resources_set_int(name.c_str(), static_cast<int>(v)) < 0) {
            fail(r, e_MON_ERR_CMD_FAILURE);
            return;
        }
    } else if (type == 0) {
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
    while (names[count] && nos[count] >= 0) {
        ++count;
    }
    binmon_put16(body, count);
    for (unsigned int i = 0; i < count; ++i) {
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
    if (!check_memspace(r, nullptr)) {
        return;
    }
    monitor_register_info_t *list = mon_register_list_get(r.body[0] + 1);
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
    lib_free(list);
    bytes body;
    binmon_put16(body, count);
    body.insert(body.end(), items.begin(), items.end());
    ok(r, 0x83, body);
}

bool take_screenshot(screenshot_t *shot)
{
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
    uint32_t width = shot.max_width & ~3u;
    uint32_t height = shot.last_line - shot.first_line + 1;
    uint32_t x0 = shot.first_displayed_col;
    if (x0 + width > shot.line_size) {
        x0 = shot.line_size > width ? shot.line_size - width : 0;
        width = std::min(width, shot.line_size);
    }
    bytes body;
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
        const uint8_t *line = shot.draw_buffer + static_cast<size_t>(shot.first_line + y) * shot.line_size + x0;
        body.insert(body.end(), line, line + width);
    }
    ok(r, 0x84, body);
}

void cmd_emulator_info(const binmon_request &r)
{
    ok(r, 0x85, bytes{4, 3, 10, 0, 0, 4, 0, 0, 0, 0});
}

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
    // The history ring records nothing yet: no entries to send.
    bytes body;
    binmon_put32(body, 0);
    ok(r, 0x86, body);
}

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
    if (value >= 256) {
        fail(r, e_MON_ERR_INVALID_PARAMETER);
    } else if (port >= 2) {
        fail(r, e_MON_ERR_OBJECT_MISSING);
    } else {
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
    // No simulated user-port device exists to take the value.
    fail(r, binmon_le16(r.body) >= 256 ? e_MON_ERR_INVALID_PARAMETER : e_MON_ERR_CMD_FAILURE);
}

void cmd_reset(const binmon_request &r)
{
    if (r.length < 1) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    mon_reset_machine(r.body[0]);
    ok(r, 0xcc);
}

void cmd_autostart(const binmon_request &r)
{
    unsigned int len = r.body[3];
    if (r.length < len + 4) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return;
    }
    std::string name = text_at(r.body + 4, len);
    if (autostart_autodetect(name.c_str(), nullptr, binmon_le16(r.body + 1), r.body[0] ? 0 : 1) < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    exit_mon = 1;
    ok(r, 0xdd);
}

}  // namespace

void monitor_binary_response_registers(uint32_t request_id, int memspace)
{
    monitor_register_info_t *list = mon_register_list_get(memspace + 1);
    bytes items;
    unsigned int count = 0;
    for (monitor_register_info_t *reg = list; reg && reg->name; ++reg) {
        if (reg->flags & 1) {
            continue;
        }
        items.insert(items.end(), {3, static_cast<uint8_t>(reg->id)});
        binmon_put16(items, reg->val);
        ++count;
    }
    lib_free(list);
    bytes body;
    binmon_put16(body, count);
    body.insert(body.end(), items.begin(), items.end());
    monitor_binary_response(0x31, e_MON_ERR_OK, request_id, body);
}

void monitor_binary_response_checkpoint(uint32_t request_id, int checknum, bool hit)
{
    mon_checkpoint_info cp;
    if (!monitor_checkpoint_info_get(checknum, &cp)) {
        return;
    }
    bytes body;
    binmon_put32(body, static_cast<uint32_t>(cp.checknum));
    body.push_back(hit ? 1 : 0);
    binmon_put16(body, addr_location(cp.start_addr));
    binmon_put16(body, addr_location(cp.end_addr));
    body.push_back(cp.stop);
    body.push_back(cp.enabled);
    body.push_back(static_cast<uint8_t>((cp.check_load ? 1 : 0) | (cp.check_store ? 2 : 0) | (cp.check_exec ? 4 : 0)));
    body.push_back(cp.temporary);
    binmon_put32(body, static_cast<uint32_t>(cp.hit_count));
    binmon_put32(body, static_cast<uint32_t>(cp.ignore_count));
    body.push_back(cp.has_condition);
    unsigned int mem = addr_memspace(cp.start_addr);
    body.push_back(mem >= 1 && mem <= 5 ? static_cast<uint8_t>(mem - 1) : 255);
    monitor_binary_response(0x11, e_MON_ERR_OK, request_id, body);
}

void monitor_binary_dispatch(const binmon_request &r)
{
    typedef void (*handler_t)(const binmon_request &);
    static const struct {
        uint8_t command;
        handler_t handler;
    } table[] = {
        {0x01, cmd_mem_get},           {0x02, cmd_mem_set},          {0x11, cmd_checkpoint_get},
        {0x12, cmd_checkpoint_set},    {0x13, cmd_checkpoint_delete}, {0x14, cmd_checkpoint_list},
        {0x15, cmd_checkpoint_toggle}, {0x22, cmd_condition_set},    {0x31, cmd_registers_get},
        {0x32, cmd_registers_set},     {0x41, cmd_dump},             {0x42, cmd_undump},
        {0x51, cmd_resource_get},      {0x52, cmd_resource_set},     {0x71, cmd_advance},
        {0x72, cmd_keyboard_feed},     {0x73, [](const binmon_request &q) { monitor_return(); ok(q, 0x73); }},
        {0x81, [](const binmon_request &q) { ok(q, 0x81); }},
        {0x82, cmd_banks_available},   {0x83, cmd_registers_available}, {0x84, cmd_display_get},
        {0x85, cmd_emulator_info},     {0x86, cmd_cpuhistory},       {0x91, cmd_palette_get},
        {0xa2, cmd_joyport_set},
        {0xaa, [](const binmon_request &q) { exit_mon = 1; ok(q, 0xaa); }},
        {0xb2, cmd_userport_set},
        {0xbb, [](const binmon_request &q) { exit_mon = 3; ok(q, 0xbb); }},
        {0xcc, cmd_reset},             {0xdd, cmd_autostart},
    };
    for (const auto &entry : table) {
        if (entry.command == r.command) {
            entry.handler(r);
            return;
        }
    }
    log_error(LOG_DEFAULT, "monitor_network binary command: unknown command %u, skipping command length of %u",
              r.command, r.length);
    monitor_binary_error(e_MON_ERR_CMD_UNKNOWN, r.request_id);
}
