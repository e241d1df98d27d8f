// Typed-text buffer: a ring of PETSCII characters moved into the KERNAL's
// keyboard buffer whenever the KERNAL has emptied it. In one mode a RETURN
// pauses the transfer for a random frame so a typed line is acted on first.
#include <cctype>
#include <cstring>
#include <string>

#include "c64/keyboard/kbdbuf.h"
#include "c64/keyboard/keyboard_deps.h"
#include "c64/memory/mem.h"
#include "framework/core/charset.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/initcmdline.h"

namespace {

// Capacity of the ring in characters; every index below wraps modulo this value, and a "-keybuf"
// text is cut to this length before conversion.
constexpr int QUEUE_SIZE = 16384;

uint8_t kbdbuf_queue[QUEUE_SIZE];
// No tail index is stored: the next write position is always (head + queued) modulo QUEUE_SIZE, so
// these two values must change together when a character leaves the queue.
int kbdbuf_queued = 0;
int kbdbuf_head = 0;
uint16_t kbdbuf_buffer_addr = 0;
uint16_t kbdbuf_count_addr = 0;
int kbdbuf_buffer_len = 0;
uint64_t kbdbuf_start_clock = 0;
bool kbdbuf_enabled = false;
bool kbdbuf_pause_on_return = false;
// Doubles as the pause flag: while it is nonzero kbdbuf_flush moves nothing, and the alarm handler
// sets it back to 0.
uint64_t kbdbuf_delay_clock = 0;
char *kbdbuf_startup_text = nullptr;
bool kbdbuf_startup_active = false;
bool kbdbuf_startup_queued = false;
bool in_flush = false;
alarm_t *kbdbuf_alarm = nullptr;

int kbdbuf_delay = 0;

int set_kbdbuf_delay(int value, void *param)
{
    (void)param;
    // Clamped because kbdbuf_init casts the value to uint64_t, where a negative number would
    // become an enormous start clock.
    kbdbuf_delay = value < 0 ? 0 : value;
    return 0;
}

// Converts a "-keybuf" text with its escapes into kbdbuf_startup_text.
void convert_startup_text(const char *text)
{
    std::string in(text, strnlen(text, QUEUE_SIZE));
    std::string out;
    size_t n = in.size();
    for (size_t i = 0; i < n; i++) {
        char c = in[i];
        if (c == '\\' && i + 1 < n && in[i + 1] == 'n') {
            out += (char)charset_ascii_to_petscii('\n');
            i++;
        } else if (c == '\\' && i + 1 < n && in[i + 1] == '\\') {
            out += (char)charset_ascii_to_petscii('\\');
            i++;
        } else if (c == '\\' && i + 3 < n && in[i + 1] == 'x' && isxdigit((unsigned char)in[i + 2])
                   && isxdigit((unsigned char)in[i + 3])) {
            // The two hex digits become one raw byte without charset conversion, so \x0d yields
            // 13, the RETURN that kbdbuf_flush looks for.
            out += (char)std::stoi(in.substr(i + 2, 2), nullptr, 16);
            i += 3;
        } else if (c == '\\') {
            // a backslash that starts no escape is dropped
        } else {
            out += (char)charset_ascii_to_petscii((uint8_t)c);
        }
    }
    lib_free(kbdbuf_startup_text);
    kbdbuf_startup_text = lib_strdup(out.c_str());
}

int keybuf_option(const char *param, void *extra)
{
    (void)extra;
    kbdbuf_startup_active = true;
    convert_startup_text(param != nullptr ? param : "");
    return 0;
}

// Appends one character to the KERNAL buffer and takes the head off the ring. The caller must make
// sure that the queue is not empty, that c is its head and that the KERNAL buffer has room. With a
// count of 2, the character goes to buffer address + 2 and the count becomes 3.
void type_key(uint8_t c)
{
    uint8_t k = mem_read(kbdbuf_count_addr);
    mem_inject_key((uint16_t)(kbdbuf_buffer_addr + k), c);
    mem_inject_key(kbdbuf_count_addr, (uint8_t)(k + 1));
    kbdbuf_queued--;
    kbdbuf_head = (kbdbuf_head + 1) % QUEUE_SIZE;
    // The start-up text is done with its last key (the RETURN the pause
    // held back included): a reset from now on empties the queue again.
    if (kbdbuf_queued == 0) {
        kbdbuf_startup_active = false;
    }
}

void kbdbuf_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    alarm_unset(kbdbuf_alarm);
    // Ends the pause even if the RETURN is not typed here, so that a later kbdbuf_flush can carry
    // on.
    kbdbuf_delay_clock = 0;
    // The RETURN that paused the transfer; typed only while the KERNAL
    // buffer has room for it, else the next transfer types it.
    if (kbdbuf_queued > 0 && kbdbuf_queue[kbdbuf_head] == 13
        && mem_read(kbdbuf_count_addr) < kbdbuf_buffer_len) {
        type_key(13);
    }
}

int queue_text(const char *text, bool pause_on_return)
{
    if (text == nullptr) {
        return -1;
    }
    kbdbuf_pause_on_return = pause_on_return;
    int n = (int)strlen(text);
    // A text is taken whole or not at all; the sum may equal QUEUE_SIZE because fullness is judged
    // by the count, not by comparing indices.
    if (kbdbuf_queued + n > QUEUE_SIZE || !kbdbuf_enabled) {
        return -1;
    }
    // With head 16380 and 10 characters queued, 16390 wraps to position 6.
    int pos = (kbdbuf_head + kbdbuf_queued) % QUEUE_SIZE;
    for (int i = 0; i < n; i++) {
        kbdbuf_queue[pos] = (uint8_t)text[i];
        pos = (pos + 1) % QUEUE_SIZE;
    }
    kbdbuf_queued += n;
    kbdbuf_flush();
    return 0;
}

const resource_int_t resources_int[] = {
    {"KbdbufDelay", 0, RES_SHARING_LOCAL, 0, &kbdbuf_delay, set_kbdbuf_delay, nullptr},
    RESOURCE_INT_LIST_END,
};

const cmdline_option_t cmdline_options[] = {
    {"-keybuf", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, keybuf_option, nullptr, nullptr, nullptr,
     "<string>", "Put the specified string into the keyboard buffer.", nullptr},
    {"-keybuf-delay", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "KbdbufDelay",
     nullptr, "<value>", "Set additional keyboard buffer delay (0: use default)", nullptr},
    CMDLINE_LIST_END,
};

}  // namespace

int kbdbuf_resources_init(void)
{
    return resources_register_int(resources_int);
}

int kbdbuf_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void kbdbuf_set_params(int location, int plocation, int size, uint64_t mincycles)
{
    kbdbuf_buffer_addr = (uint16_t)location;
    kbdbuf_count_addr = (uint16_t)plocation;
    kbdbuf_buffer_len = size;
    kbdbuf_start_clock = mincycles;
    // A mincycles of 0 switches the buffer off: queue_text then refuses text and kbdbuf_flush
    // moves nothing.
    kbdbuf_enabled = mincycles != 0;
}

void kbdbuf_init(int location, int plocation, int size, uint64_t mincycles)
{
    bool autostart = initcmdline_get_autostart_mode() != -1;
    uint64_t extra = autostart ? 0 : (uint64_t)kbdbuf_delay;
    kbdbuf_alarm = nullptr;
    if (maincpu_alarm_context != nullptr) {
        // Without an alarm context the pointer stays null, and kbdbuf_flush then types a RETURN
        // without pausing.
        kbdbuf_alarm = alarm_new(maincpu_alarm_context, "Keybuf", kbdbuf_alarm_handler, nullptr);
    }
    kbdbuf_delay_clock = 0;
    kbdbuf_set_params(location, plocation, size, mincycles + extra);
    // The parameters must be set before this, since queue_text refuses text while the buffer is
    // off. The flag keeps a repeated init from queueing the start-up text twice.
    if (size > 0 && !autostart && !kbdbuf_startup_queued) {
        kbdbuf_feed_cmdline();
        kbdbuf_startup_queued = true;
    }
}

void kbdbuf_shutdown(void)
{
    lib_free(kbdbuf_startup_text);
    kbdbuf_startup_text = nullptr;
}

void kbdbuf_reset(void)
{
    if (!kbdbuf_startup_active) {
        // Dropping the count is enough: the head may stay anywhere in the ring, and a pending
        // alarm types nothing from an empty queue.
        kbdbuf_queued = 0;
    }
}

int kbdbuf_feed(const char *s)
{
    return queue_text(s, false);
}

int kbdbuf_feed_runcmd(const char *s)
{
    return queue_text(s, true);
}

int kbdbuf_feed_string(const char *string)
{
    convert_startup_text(string != nullptr ? string : "");
    return queue_text(kbdbuf_startup_text, false);
}

void kbdbuf_feed_cmdline(void)
{
    if (kbdbuf_startup_text != nullptr) {
        queue_text(kbdbuf_startup_text, kbdbuf_delay != 0);
    }
}

void kbdbuf_flush(void)
{
    // A call made while a transfer is running returns at once, so the head and count are not moved
    // by two transfers at a time.
    if (in_flush) {
        return;
    }
    in_flush = true;
    if (kbdbuf_enabled && kbdbuf_queued > 0 && kbdbuf_is_empty()
        && maincpu_clock >= kbdbuf_start_clock && kbdbuf_delay_clock == 0) {
        // With 25 characters queued and a KERNAL buffer of 10, successive transfers move 10, 10
        // and 5, each waiting until the KERNAL has emptied its buffer.
        int m = kbdbuf_queued < kbdbuf_buffer_len ? kbdbuf_queued : kbdbuf_buffer_len;
        if (m == 0) {
            kbdbuf_startup_active = false;
        }
        bool paused = false;
        for (int i = 0; i < m; i++) {
            uint8_t c = kbdbuf_queue[kbdbuf_head];
            // The RETURN stays at the head of the queue for the alarm handler to type; characters
            // before it in this batch have already gone out. For RUN and RETURN, the three letters
            // are typed now and the RETURN follows after one frame plus a random part.
            if (c == 13 && kbdbuf_pause_on_return && kbdbuf_alarm != nullptr) {
                uint64_t cpf = machine_get_cycles_per_frame();
                kbdbuf_delay_clock = maincpu_clock + cpf
                                     + lib_unsigned_rand(1, (unsigned int)(cpf > 0 ? cpf : 1));
                alarm_set(kbdbuf_alarm, kbdbuf_delay_clock);
                paused = true;
                break;
            }
            type_key(c);
        }
        if (!paused) {
            // A paused transfer leaves the flag set, so a reset during the pause keeps the waiting
            // RETURN of a start-up text.
            kbdbuf_startup_active = false;
        }
    }
    in_flush = false;
}

int kbdbuf_is_empty(void)
{
    // Looks at the count byte in the machine's memory, not at the ring; kbdbuf_queue_is_empty
    // answers for the ring.
    return mem_read(kbdbuf_count_addr) == 0;
}

int kbdbuf_queue_is_empty(void)
{
    return kbdbuf_queued <= 0;
}
