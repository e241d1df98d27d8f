/*
 * c64export.cpp - The list of devices active on the expansion port, and the
 * machine's expansion-port lines.
 */

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64export_internal.h"
#include "c64/bus/c64io_list.h"
#include "cart/core/cartridge.h"
#include "framework/core/lib.h"
#include "monitor/monitor.h"

// Keeps a linked list of expansion-port devices in order of addition and prints it, together with
// the port lines, for the monitor. Adding and removing bump a generation counter, which tells a
// reader that holds earlier results to search again. The port lines are separate state: the list
// functions don't derive them from the devices, and only the closing line of the dump reads them.
cart_port_lines_t export_lines;

/* Sentinel head; the devices follow in order of addition. */
static export_list_t export_head;

uint64_t export_list_generation = 0;

int export_add(export_t *device)
{
    device_list_append(&export_head, device);
    export_list_generation++;
    return 0;
}

int export_remove(export_t *device)
{
    // Compares device pointers and removes the first match. Only the node is freed; the device
    // stays with its owner. When nothing matches, the generation is left alone.
    for (export_list_t *node = export_head.next; node != nullptr; node = node->next) {
        if (node->device == device) {
            device_list_unlink(node);
            lib_free(node);
            export_list_generation++;
            return 0;
        }
    }
    return -1;
}

export_list_t *export_query_list(export_list_t *item)
{
    // Pass nullptr to start, then the item last returned; nullptr marks the end. An item is no
    // longer usable once its device is removed.
    return item == nullptr ? export_head.next : item->next;
}

/* Append printf-style text to a line. */
static void line_add(std::string &line, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void line_add(std::string &line, const char *format, ...)
{
    char buffer[256];
    va_list ap;
    va_start(ap, format);
    // One call adds at most 255 characters, so the device name, which has no fixed length, is
    // appended directly instead.
    vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    line += buffer;
}

static void dump_io(std::string &line, const io_source_t *io)
{
    if (io != nullptr) {
        line_add(line, "%04x-%04x ", io->start_address, io->end_address);
    } else {
        line += "     none ";
    }
}

std::string export_dump_line(const export_t *device)
{
    std::string line = cart_is_main_slot_type(device->cart_id) ? "* " : "  ";
    if (device->cart_id < 0) {
        line_add(line, "0/%d  ", device->cart_id);
    } else {
        line_add(line, "%5d ", device->cart_id);
    }
    line_add(line, "%4s ", device->game ? "*" : "-");
    line_add(line, "%5s ", device->exrom ? "*" : "-");
    dump_io(line, device->io1);
    dump_io(line, device->io2);
    if (!device->game && !device->exrom && device->io1 == nullptr && device->io2 == nullptr) {
        line += "(inactive) ";
    }
    line += device->name != nullptr ? device->name : "";
    line += "\n";
    return line;
}

std::string export_dump_mode_line(void)
{
    int game = export_lines.game ? 1 : 0;
    int exrom = export_lines.exrom ? 1 : 0;
    // EXROM goes in inverted as bit 1 and GAME as is in bit 0: both asserted gives 1, neither
    // gives 2, GAME alone gives 3 and EXROM alone 0. The text below prints line levels, so an
    // asserted line shows as (0).
    uint8_t mode = (uint8_t)(((exrom << 1) ^ 2) | game);
    const char *mode_name = cart_config_string(mode);
    std::string line;
    line_add(line, "Current mode: %s, GAME status: (%d) (%s), EXROM status: (%d) (%s)\n",
             mode_name != nullptr ? mode_name : "", game ? 0 : 1, game ? "active" : "inactive",
             exrom ? 0 : 1, exrom ? "active" : "inactive");
    return line;
}

int export_dump(void)
{
    if (export_head.next == nullptr) {
        monitor_out("No expansion port devices.\n");
        return 0;
    }
    monitor_out("  CRTID GAME EXROM IO1-usage IO2-usage Name\n");
    for (const export_list_t *node = export_head.next; node != nullptr; node = node->next) {
        monitor_out("%s", export_dump_line(node->device).c_str());
    }
    monitor_out("%s", export_dump_mode_line().c_str());
    return 0;
}

int export_resources_init(void)
{
    return 0;
}
