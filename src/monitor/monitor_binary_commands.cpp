// The commands of the binary remote monitor about memory, checkpoints and
// registers, and the dispatch of every command. Each handler checks the
// body, works through the monitor's own operations and sends one response
// (the checkpoint list sends one per checkpoint, then its own).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_binary_internal.h"

namespace {

// Looks up the command byte of a framed request in a table and runs its handler; commands not
// listed go to monitor_binary_dispatch_machine and, if refused there too, get an error. The
// checking helpers send the error response themselves, so a handler whose check failed just
// returns and must not answer again. Memspaces count from 0 in the protocol but from 1 in the
// monitor, hence the additions and subtractions of one. The memory commands change the monitor's
// global sidefx for their own duration and put it back before they respond.
typedef std::vector<uint8_t> bytes;

const unsigned int WIRE_MEMSPACES = MONITOR_BINARY_WIRE_MEMSPACES;

void ok(const binmon_request &r, uint8_t type, const bytes &body = {})
{
    binmon_ok(r, type, body);
}

// Only sends the error; the caller still has to return.
void fail(const binmon_request &r, uint8_t code)
{
    binmon_fail(r, code);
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
    // The list of bank numbers ends at the first negative entry.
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
    // Poke is used only when side effects are off and the memspace offers it; otherwise the write
    // goes through the normal bank write. With neither function present nothing is written.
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
    // Both addresses are inclusive. They are read before the length is checked, which works
    // because monitor_binary_process clears the buffer behind a short body.
    uint16_t start = binmon_le16(r.body + 1), end = binmon_le16(r.body + 3);
    if (end < start) {
        log_error(LOG_DEFAULT, "monitor binary %s: wrong start and/or end address %04x - %04x", who, start, end);
        fail(r, e_MON_ERR_INVALID_PARAMETER);
        return -1;
    }
    // Eight bytes of fixed fields, plus one data byte per address for a set: $1000 to $100F needs
    // 15 + 9 = 24 bytes, 8 fixed and 16 data. All 64 KiB need 65544, exactly
    // MONITOR_BINARY_MAX_BODY.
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
    // The bank belongs to the memspace, so this has to follow the memspace check, which also keeps
    // the index into mon_interfaces in range.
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
    // sidefx is shared with the rest of the monitor, so the client's choice must not outlast this
    // command.
    bool saved = sidefx;
    sidefx = r.body[0] != 0;
    bytes body;
    // Two bytes for the count and end - start + 1 for the data.
    body.reserve(end - start + 3);
    binmon_put16(body, end - start + 1);
    // The counter is wider than an address: a 16-bit one would wrap from $FFFF to 0 and the loop
    // would never end.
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
        // Data starts at offset 8: with start $0400, address $0402 takes body byte 10.
        write_mem_ex(mem, bank, static_cast<uint16_t>(a), r.body[8 + a - start]);
    }
    sidefx = saved;
    ok(r, 0x02);
}

// Sends the error itself when it returns false. `need` is the shortest body the calling command
// accepts and must be at least 4, for the checkpoint number.
bool known_checkpoint(const binmon_request &r, uint32_t need)
{
    if (r.length < need) {
        fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
        return false;
    }
    mon_checkpoint_info info;
    // Numbers above $7FFFFFFF are refused first because they would turn negative as an int. The
    // info is thrown away; only whether the checkpoint exists matters here.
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
    // The ninth byte is optional, and a body of eight bytes means the computer's memspace.
    unsigned int memspace = r.length >= 9 ? r.body[8] : 0;
    if (memspace > WIRE_MEMSPACES) {
        log_error(LOG_DEFAULT, "monitor binary checkpoint set: Unknown memspace %u", memspace);
        fail(r, e_MON_ERR_INVALID_MEMSPACE);
        return;
    }
    unsigned int mem = memspace + 1;
    // Only the low three bits of the operation byte count, so $0C is taken as 4.
    int num = monitor_checkpoint_add(new_addr(mem, binmon_le16(r.body)), new_addr(mem, binmon_le16(r.body + 2)),
                                     r.body[4] != 0, r.body[6] & 7, r.body[7] != 0, false);
    if (num < 0) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    // The add call takes no enabled flag, so a checkpoint wanted disabled is switched off
    // afterwards, and before the response, which then shows the final state.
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
    // The count goes last and under the same request id, so it also tells the client that the list
    // is complete. With no checkpoints it is the only response, with a count of 0.
    binmon_put32(body, static_cast<uint32_t>(numbers.size()));
    ok(r, 0x14, body);
}

void cmd_checkpoint_toggle(const binmon_request &r)
{
    // Four bytes of checkpoint number and one for the new state.
    if (known_checkpoint(r, 5)) {
        monitor_checkpoint_switch(r.body[4] != 0, static_cast<int>(binmon_le32(r.body)));
        ok(r, 0x15);
    }
}

void cmd_condition_set(const binmon_request &r)
{
    // One byte holds the text length, so the text has at most 255 characters. A text of 10 needs a
    // body of 15 bytes.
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
        // The cast keeps characters from $80 up from counting as negative and being refused. A
        // zero byte is refused here too, so c_str() below yields the whole text.
        if (c == ';' || static_cast<unsigned char>(c) < 0x20) {
            fail(r, e_MON_ERR_CMD_FAILURE);
            return;
        }
    }
    // Large enough for the longest line: 5 characters of "cond ", 10 digits, 6 of " if ( ", 255 of
    // text, 2 of " )" and the final zero make 279.
    char line[300];
    snprintf(line, sizeof line, "cond %u if ( %s )", binmon_le32(r.body), text.c_str());
    mon_checkpoint_info info;
    // A zero result from the parser is not enough; the checkpoint is read back and must have a
    // condition.
    if (parse_and_execute_line(line) != 0 ||
        !monitor_checkpoint_info_get(static_cast<int>(binmon_le32(r.body)), &info) || !info.has_condition) {
        fail(r, e_MON_ERR_CMD_FAILURE);
        return;
    }
    ok(r, 0x22);
}

void cmd_registers_get(const binmon_request &r)
{
    if (binmon_check_memspace(r, "registers get")) {
        monitor_binary_response_registers(r.request_id, r.body[0]);
    }
}

void cmd_registers_set(const binmon_request &r)
{
    uint32_t count = binmon_le16(r.body + 1);
    // Each item takes at least four bytes, so two registers need a body of 11. This is a first
    // check only, as items may be longer.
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
        // The size byte does not count itself and covers at least the id and a 16-bit value. In a
        // body of 11 bytes, an item at 7 with size 3 ends exactly at 11, while size 4 would reach
        // 12 and is refused.
        if (size < 3 || pos + size + 1 > r.length) {
            fail(r, e_MON_ERR_CMD_INVALID_LENGTH);
            return;
        }
        int id = r.body[pos + 1];
        if (t == nullptr || t->register_set == nullptr || !monitor_register_valid(mem, id)) {
            fail(r, e_MON_ERR_OBJECT_MISSING);
            return;
        }
        // Registers are set as the items are read, so those before a faulty item keep their new
        // values although the request ends in an error.
        t->register_set(mem, id, binmon_le16(r.body + pos + 2));
        monitor_interface_t *mi = mon_interfaces[mem];
        if (mi && mi->after_register_set) {
            mi->after_register_set(mi->context);
        }
        // Steps by the claimed size, so extra bytes in a longer item are passed over.
        pos += size + 1;
    }
    // The answer is the full register list, with its type $31, rather than a type of its own.
    monitor_binary_response_registers(r.request_id, r.body[0]);
}

}  // namespace

// The bytes need no terminating zero. The text ends at the first zero or after len bytes: "ab", a
// zero and "cd" with len 5 give "ab".
std::string binmon_text_at(const uint8_t *p, size_t len)
{
    std::string s(reinterpret_cast<const char *>(p), len);
    s.resize(strnlen(s.c_str(), len));
    return s;
}

// For commands whose body starts with the memspace. An error response has been sent when it
// returns false; a null `who` only leaves out the log line.
bool binmon_check_memspace(const binmon_request &r, const char *who)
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


void monitor_binary_response_registers(uint32_t request_id, int memspace)
{
    // The list ends at an entry without a name and is freed here after use.
    monitor_register_info_t *list = mon_register_list_get(memspace + 1);
    // The items are gathered apart from the body because the count stands before them and is known
    // only after some registers were left out.
    bytes items;
    unsigned int count = 0;
    for (monitor_register_info_t *reg = list; reg && reg->name; ++reg) {
        if (reg->flags & 1) {
            continue;
        }
        // The same layout cmd_registers_set reads: size 3, id, then the value with its low byte
        // first.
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
    // A checkpoint that does not exist gets no response at all, so handlers check or create it
    // beforehand.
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
    // One bit per operation: a checkpoint on load and exec gives 1 + 4 = 5.
    body.push_back(static_cast<uint8_t>((cp.check_load ? 1 : 0) | (cp.check_store ? 2 : 0) | (cp.check_exec ? 4 : 0)));
    body.push_back(cp.temporary);
    binmon_put32(body, static_cast<uint32_t>(cp.hit_count));
    binmon_put32(body, static_cast<uint32_t>(cp.ignore_count));
    body.push_back(cp.has_condition);
    unsigned int mem = addr_memspace(cp.start_addr);
    // Monitor memspaces 1 to 5 become 0 to 4; anything else is sent as 255.
    body.push_back(mem >= 1 && mem <= 5 ? static_cast<uint8_t>(mem - 1) : 255);
    monitor_binary_response(0x11, e_MON_ERR_OK, request_id, body);
}

void monitor_binary_dispatch(const binmon_request &r)
{
    typedef void (*handler_t)(const binmon_request &);
    // The last two entries set exit_mon before they answer. monitor_binary_process tests it only
    // after the dispatch, so the response still goes out before the monitor is left.
    static const struct {
        uint8_t command;
        handler_t handler;
    } table[] = {
        {0x01, cmd_mem_get},           {0x02, cmd_mem_set},           {0x11, cmd_checkpoint_get},
        {0x12, cmd_checkpoint_set},    {0x13, cmd_checkpoint_delete}, {0x14, cmd_checkpoint_list},
        {0x15, cmd_checkpoint_toggle}, {0x22, cmd_condition_set},     {0x31, cmd_registers_get},
        {0x32, cmd_registers_set},
        {0x73, [](const binmon_request &q) { monitor_return(); ok(q, 0x73); }},
        {0x81, [](const binmon_request &q) { ok(q, 0x81); }},
        {0xaa, [](const binmon_request &q) { exit_mon = 1; ok(q, 0xaa); }},
        {0xbb, [](const binmon_request &q) { exit_mon = 3; ok(q, 0xbb); }},
    };
    for (const auto &entry : table) {
        if (entry.command == r.command) {
            entry.handler(r);
            return;
        }
    }
    // Asked only after the table, so an entry above takes precedence over a machine command with
    // the same number.
    if (monitor_binary_dispatch_machine(r)) {
        return;
    }
    log_error(LOG_DEFAULT, "monitor_network binary command: unknown command %u, skipping command length of %u",
              r.command, r.length);
    // The body was already read with the request, so the next request can follow at once.
    monitor_binary_error(e_MON_ERR_CMD_UNKNOWN, r.request_id);
}
