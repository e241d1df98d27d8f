// The "pcap" raw Ethernet driver: a live capture in promiscuous mode on the
// host interface, one frame injected per transmit, at most one frame taken per
// receive, without blocking.
#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/net/rawnet_internal.h"

namespace {

// Drives a host interface through libpcap, calling it by way of a replaceable function table.
// Activation opens one capture, which transmit and receive share until it is closed or replaced.
// Receiving passes a small target record through the dispatch callback, which copies the frame and
// reports its length back. Adapter listing keeps a separate list and cursor, so it works without
// an open capture. The exported driver table at the end is how the front reaches these functions.
constexpr int kSnapLength = 1700;
constexpr int kReadTimeoutMs = 20;

const rawnet_pcap_lib_t libpcap = {pcap_open_live, pcap_setnonblock, pcap_datalink,
                                   pcap_inject,    pcap_dispatch,    pcap_findalldevs,
                                   pcap_freealldevs, pcap_close,     pcap_geterr};
// Only the pointer is kept, so a replacement table must stay alive as long as it is in use.
const rawnet_pcap_lib_t *lib = &libpcap;

pcap_t *capture = nullptr;
char errbuf[PCAP_ERRBUF_SIZE];
pcap_if_t *adapter_list = nullptr;
// Points into adapter_list, so it is invalid once that list is freed and must be reset with it.
pcap_if_t *adapter_next = nullptr;

// Where the dispatch callback puts the frame.
struct receive_target_t {
    uint8_t *buffer;
    int size;
    int length;
    bool got;
};

void close_capture(void)
{
    if (capture != nullptr) {
        lib->close(capture);
        capture = nullptr;
    }
}

// Fills the two reset slots of the driver table, which the front calls without a null check.
void nothing(void)
{
}

int drv_activate(const char *interface_name)
{
    // a second activation replaces the open capture, it does not leak it
    close_capture();
    errbuf[0] = '\0';
    capture = lib->open_live(interface_name, kSnapLength, 1, kReadTimeoutMs, errbuf);
    if (capture == nullptr) {
        log_message(rawnet_arch_log, "ERROR opening adapter: '%s'", errbuf);
        return 0;
    }
    if (lib->setnonblock(capture, 1, errbuf) < 0) {
        // Only a warning: the capture stays in use in its original mode.
        log_message(rawnet_arch_log, "WARNING: Setting PCAP to non-blocking failed: '%s'", errbuf);
    }
    if (lib->datalink(capture) != DLT_EN10MB) {
        log_message(rawnet_arch_log, "ERROR: TFE works only on Ethernet networks.");
        // The capture did open, so it must be closed here or a failed activation would leave it
        // behind.
        close_capture();
        return 0;
    }
    return 1;
}

void drv_set_mac(const uint8_t mac[6])
{
    (void)mac;
}

void drv_set_hashfilter(const uint32_t hash_mask[2])
{
    (void)hash_mask;
}

void drv_recv_ctl(int broadcast, int individual, int multicast, int correct, int promiscuous,
                   int hashfilter)
{
    (void)broadcast;
    (void)individual;
    (void)multicast;
    (void)correct;
    (void)promiscuous;
    (void)hashfilter;
}

void drv_line_ctl(int transmitter, int receiver)
{
    (void)transmitter;
    (void)receiver;
}

void drv_transmit(int force, int onecoll, int inhibit_crc, int tx_pad_dis, int txlength,
                   const uint8_t *txframe)
{
    (void)force;
    (void)onecoll;
    (void)inhibit_crc;
    (void)tx_pad_dis;
    // The null test comes first so that inject is not called without a capture. A length of 0 or
    // less is logged like a failed send.
    if (capture == nullptr || txlength <= 0 || lib->inject(capture, txframe, (size_t)txlength) < 0) {
        log_message(rawnet_arch_log, "WARNING! Could not send packet!");
    }
}

void take_frame(u_char *user, const struct pcap_pkthdr *header, const u_char *bytes)
{
    auto *target = reinterpret_cast<receive_target_t *>(user);
    // Copies no more than the buffer holds: a 100-byte frame with a 60-byte buffer is cut to 60.
    int length = (int)header->caplen < target->size ? (int)header->caplen : target->size;
    if (length > 0) {
        memcpy(target->buffer, bytes, (size_t)length);
    }
    // the chip moves frames in 16-bit words: an odd frame gets a pad byte
    if ((length & 1) && length < target->size) {
        target->buffer[length++] = 0;
    }
    target->length = length;
    target->got = true;
}

int drv_receive(uint8_t *buffer, int *len, rawnet_rx_flags_t *flags)
{
    if (capture == nullptr || *len <= 0) {
        return 0;
    }
    receive_target_t target = {buffer, *len, 0, false};
    // Asks for at most one packet. A result of 0 means none was waiting, a negative one an error
    // or a break; both count as no frame.
    if (lib->dispatch(capture, 1, take_frame, reinterpret_cast<u_char *>(&target)) <= 0
        || !target.got) {
        return 0;
    }
    *len = target.length;
    *flags = {};
    // The other flags stay 0: the destination address is not classified here.
    flags->rx_ok = 1;
    return 1;
}

int drv_enumadapter_open(void)
{
    // Opening again without a close releases the earlier list first.
    if (adapter_list != nullptr) {
        lib->freealldevs(adapter_list);
        adapter_list = nullptr;
    }
    adapter_next = nullptr;
    if (lib->findalldevs(&adapter_list, errbuf) == -1) {
        log_message(rawnet_arch_log, "ERROR in rawnet_arch_enumadapter_open: pcap_findalldevs: '%s'",
                    errbuf);
        adapter_list = nullptr;
        return 0;
    }
    if (adapter_list == nullptr) {
        log_message(rawnet_arch_log,
                    "ERROR in rawnet_arch_enumadapter_open, finding all pcap devices - "
                    "Do we have the necessary privilege rights?");
        return 0;
    }
    adapter_next = adapter_list;
    return 1;
}

int drv_enumadapter(char **name, char **description)
{
    // Skips interfaces that are not up, so the listing can be shorter than the list libpcap
    // returned.
    while (adapter_next != nullptr && !(adapter_next->flags & PCAP_IF_UP)) {
        adapter_next = adapter_next->next;
    }
    if (adapter_next == nullptr) {
        return 0;
    }
    *name = lib_strdup(adapter_next->name);
    *description = adapter_next->description != nullptr ? lib_strdup(adapter_next->description)
                                                        : nullptr;
    // Moves on now, so the next call starts at the following interface.
    adapter_next = adapter_next->next;
    return 1;
}

int drv_enumadapter_close(void)
{
    if (adapter_list != nullptr) {
        lib->freealldevs(adapter_list);
    }
    adapter_list = nullptr;
    adapter_next = nullptr;
    return 1;
}

// Uses a list of its own, so an adapter listing in progress is not disturbed. It takes the first
// device even if that one is down, and the caller owns the copied name.
char *drv_standard_interface(void)
{
    pcap_if_t *list = nullptr;
    if (lib->findalldevs(&list, errbuf) == -1) {
        return nullptr;
    }
    char *name = (list != nullptr && list->name != nullptr) ? lib_strdup(list->name) : nullptr;
    if (list != nullptr) {
        lib->freealldevs(list);
    }
    return name;
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of the driver struct.
const rawnet_arch_driver_t rawnet_pcap_driver = {
    "pcap",        nothing,        nothing,       drv_activate,         close_capture,
    drv_set_mac,  drv_set_hashfilter, drv_recv_ctl, drv_line_ctl,    drv_transmit,
    drv_receive,  drv_enumadapter_open, drv_enumadapter, drv_enumadapter_close,
    drv_standard_interface};

bool rawnet_pcap_allowed(void)
{
    return lib != &libpcap || rawnet_arch_has_capture_rights();
}

void rawnet_pcap_use_library(const rawnet_pcap_lib_t *replacement)
{
    // The list and the capture must be released before the switch, by the same library that
    // created them.
    drv_enumadapter_close();
    close_capture();
    lib = replacement != nullptr ? replacement : &libpcap;
}
