// What the raw Ethernet front shares with its pcap driver: the driver table
// and the libpcap calls the driver makes, which tests and fuzz targets
// replace with a fake capture library (no host interface, no rights needed).
#pragma once

#include <pcap/pcap.h>

#include "framework/core/log.h"
#include "framework/net/rawnet.h"

extern const rawnet_arch_driver_t rawnet_pcap_driver;
// The "TFEARCH" channel (opened by rawnet_arch_init).
extern log_t rawnet_arch_log;

// The libpcap calls of the pcap driver.
typedef struct rawnet_pcap_lib_s {
    pcap_t *(*open_live)(const char *device, int snaplen, int promisc, int to_ms, char *errbuf);
    int (*setnonblock)(pcap_t *p, int nonblock, char *errbuf);
    int (*datalink)(pcap_t *p);
    int (*inject)(pcap_t *p, const void *buf, size_t size);
    int (*dispatch)(pcap_t *p, int cnt, pcap_handler callback, u_char *user);
    int (*findalldevs)(pcap_if_t **alldevs, char *errbuf);
    void (*freealldevs)(pcap_if_t *alldevs);
    void (*close)(pcap_t *p);
    char *(*geterr)(pcap_t *p);
} rawnet_pcap_lib_t;

// For the tests and fuzz targets only: the driver calls `lib` instead of
// libpcap (null: libpcap again). Any open capture is closed first.
void rawnet_pcap_use_library(const rawnet_pcap_lib_t *lib);
// Whether "pcap" may be chosen: capture rights, or a fake library in place.
bool rawnet_pcap_allowed(void);
