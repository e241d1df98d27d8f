// The "text" printer output: three shared text devices, each a file opened
// for appending or a shell command ("|command") fed through a pipe. Units set
// to the same device write into one stream; it stays open until the last of
// its users closes it.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ports/printer/printer_internal.h"
#include "video/output/coproc.h"

namespace {

#define TEXT_DEVICES 3

// One shared output stream. stream is null while nobody has the device open; pid is above 0 just
// for a command, which tells close_device that there is a process to wait for. Units 0 and 2 on
// one device give users the value 5.
struct TextDevice {
    char *name = nullptr;
    FILE *stream = nullptr;
    pid_t pid = 0;
    unsigned int users = 0;  // bit n: unit n has it open
};

TextDevice devices[TEXT_DEVICES];
int unit_device[PRINTER_UNITS];
log_t text_log = -1;

// How long a command may take to finish its output after its input ends
// before it is killed.
#define PIPE_DRAIN_MS 5000

// Changes the name alone: a stream that is already open goes on, and the new name counts from the
// next time the device is opened.
int set_text_device_name(const char *name, void *param)
{
    auto n = (unsigned int)(uintptr_t)param;
    util_string_set(&devices[n].name, name);
    return 0;
}

int set_unit_device(int value, void *param)
{
    auto prnr = (unsigned int)(uintptr_t)param;
    // A value outside 0 to 2 would index past devices, so it is refused and the old one stays.
    if (value < 0 || value >= TEXT_DEVICES) {
        return -1;
    }
    unit_device[prnr] = value;
    return 0;
}

const resource_string_t string_resources[] = {
    {"PrinterTextDevice1", "print.dump", RES_SHARING_LOCAL, nullptr, &devices[0].name,
     set_text_device_name, (void *)0},
    {"PrinterTextDevice2", "|lpr", RES_SHARING_LOCAL, nullptr, &devices[1].name,
     set_text_device_name, (void *)1},
    {"PrinterTextDevice3", "|petlp -F PS|lpr", RES_SHARING_LOCAL, nullptr, &devices[2].name,
     set_text_device_name, (void *)2},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

const resource_int_t int_resources[] = {
    {"Printer4TextDevice", 0, RES_SHARING_LOCAL, 0, &unit_device[0], set_unit_device, (void *)0},
    {"Printer5TextDevice", 0, RES_SHARING_LOCAL, 0, &unit_device[1], set_unit_device, (void *)1},
    {"Printer6TextDevice", 0, RES_SHARING_LOCAL, 0, &unit_device[2], set_unit_device, (void *)2},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

const resource_int_t userport_int_resources[] = {
    {"PrinterUserportTextDevice", 0, RES_SHARING_LOCAL, 0, &unit_device[3], set_unit_device,
     (void *)3},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

#define TEXT_OPTION(opt, setting, label, help)                                              \
    {opt, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, setting, nullptr,   \
     label, help, nullptr}

const cmdline_option_t cmdline_options[] = {
    TEXT_OPTION("-prtxtdev1", "PrinterTextDevice1", "<Name>",
                "Specify name of printer text device or dump file"),
    TEXT_OPTION("-prtxtdev2", "PrinterTextDevice2", "<Name>",
                "Specify name of printer text device or dump file"),
    TEXT_OPTION("-prtxtdev3", "PrinterTextDevice3", "<Name>",
                "Specify name of printer text device or dump file"),
    TEXT_OPTION("-pr4txtdev", "Printer4TextDevice", "<0-2>",
                "Specify printer text output device for printer #4"),
    TEXT_OPTION("-pr5txtdev", "Printer5TextDevice", "<0-2>",
                "Specify printer text output device for printer #5"),
    TEXT_OPTION("-pr6txtdev", "Printer6TextDevice", "<0-2>",
                "Specify printer text output device for printer #6"),
    CMDLINE_LIST_END,
};

const cmdline_option_t userport_cmdline_options[] = {
    TEXT_OPTION("-prusertxtdev", "PrinterUserportTextDevice", "<0-2>",
                "Specify printer text output device for userport printer"),
    CMDLINE_LIST_END,
};

TextDevice &device_of(unsigned int prnr)
{
    // The modulo keeps the table index in range for any unit number.
    return devices[unit_device[prnr % PRINTER_UNITS]];
}

// Starts "|command": the stream writes into the command's standard input.
FILE *open_pipe(TextDevice &dev)
{
    // Skips the leading bar alone: "|petlp -F PS|lpr" runs "petlp -F PS|lpr", where the second bar
    // is part of the command.
    const char *command = dev.name + 1;
    int fd_wr = -1;
    int fd_rd = -1;
    pid_t pid = 0;
    if (coproc_fork(&fd_wr, &fd_rd, command, &pid) < 0) {
        log_error(text_log, "fopen_or_pipe(): Cannot fork process '%s'.", command);
        return nullptr;
    }
    // The command's own output is not read, so this end is closed at once.
    close(fd_rd);
    FILE *stream = fdopen(fd_wr, "w");
    if (stream == nullptr) {
        // fdopen did not take over the descriptor, so it has to be closed here, and the command
        // already started is stopped.
        close(fd_wr);
        coproc_kill(pid);
        return nullptr;
    }
    dev.pid = pid;
    return stream;
}

int fopen_or_pipe(unsigned int prnr, output_parameter_t *param)
{
    (void)param;
    TextDevice &dev = device_of(prnr);
    if (dev.name == nullptr || dev.name[0] == '\0') {
        return -1;
    }
    // The first unit opens the stream and later ones join it by adding their bit, so a command is
    // not started twice. Append mode keeps what earlier runs printed into the file.
    if (dev.stream == nullptr) {
        dev.stream = dev.name[0] == '|' ? open_pipe(dev) : fopen(dev.name, "a");
        if (dev.stream == nullptr) {
            return -1;
        }
        dev.users = 0;
    }
    dev.users |= 1u << prnr;
    return 0;
}

// Ends the stream. A command gets the end of its input and some time to
// finish its output before it is stopped.
void close_device(TextDevice &dev)
{
    // Closing comes first: it writes out the buffered bytes and ends the command's input. Waiting
    // before that would run into the time limit, since a command that reads to the end would still
    // expect more.
    fclose(dev.stream);
    dev.stream = nullptr;
    if (dev.pid > 0) {
        if (coproc_wait(dev.pid, PIPE_DRAIN_MS) < 0) {
            coproc_kill(dev.pid);
        }
        // Reset so that a file opened later on this device is not taken for a command.
        dev.pid = 0;
    }
    dev.users = 0;
}

void output_text_close(unsigned int prnr)
{
    TextDevice &dev = device_of(prnr);
    if (dev.stream == nullptr) {
        return;
    }
    // With users at 5, closing unit 0 leaves 4 and the stream open; closing unit 2 then leaves 0
    // and ends it. Clearing a bit that is not set changes nothing.
    dev.users &= ~(1u << prnr);
    if (dev.users == 0) {
        close_device(dev);
    }
}

int output_text_putc(unsigned int prnr, uint8_t b)
{
    TextDevice &dev = device_of(prnr);
    if (dev.stream == nullptr) {
        return -1;
    }
    // Bytes go into the stream's buffer, so a full disk or an ended command may show up as late as
    // the flush.
    return fputc(b, dev.stream) == EOF ? -1 : 0;
}

int output_text_getc(unsigned int prnr, uint8_t *b)
{
    TextDevice &dev = device_of(prnr);
    if (dev.stream == nullptr) {
        return -1;
    }
    int c = fgetc(dev.stream);
    if (c == EOF) {
        return -1;
    }
    *b = (uint8_t)c;
    return 0;
}

int output_text_flush(unsigned int prnr)
{
    TextDevice &dev = device_of(prnr);
    if (dev.stream == nullptr) {
        return -1;
    }
    return fflush(dev.stream) == 0 ? 0 : -1;
}

// The flush function also serves as the form feed: it adds no byte to the stream and just pushes
// out what is buffered.
const printer_output_t text_output = {
    "text", fopen_or_pipe, output_text_close, output_text_putc,
    output_text_getc, output_text_flush, output_text_flush,
};

}  // namespace

int output_text_init_resources(void)
{
    if (text_log == -1) {
        text_log = log_open("Printer Text");
    }
    if (output_select_register(&text_output) < 0 || resources_register_string(string_resources) < 0) {
        return -1;
    }
    return resources_register_int(int_resources);
}

int output_text_init_cmdline_options(void)
{
    return cmdline_register_options(cmdline_options);
}

int output_text_userport_resources_init(void)
{
    return resources_register_int(userport_int_resources);
}

int output_text_userport_cmdline_options_init(void)
{
    return cmdline_register_options(userport_cmdline_options);
}

void output_text_resources_shutdown(void)
{
    for (auto &dev : devices) {
        // Open streams are closed whatever units still hold them. The null name set below then
        // makes fopen_or_pipe refuse and output_text_device_name return null.
        if (dev.stream != nullptr) {
            close_device(dev);
        }
        lib_free(dev.name);
        dev.name = nullptr;
    }
}

// Null for a device outside 0 to 2 or one without a name. The graphics output names its pages
// after this and has its own name for null or an empty string.
const char *output_text_device_name(unsigned int device)
{
    return device < TEXT_DEVICES ? devices[device].name : nullptr;
}

unsigned int output_text_unit_device(unsigned int prnr)
{
    return (unsigned int)unit_device[prnr % PRINTER_UNITS];
}
