// Raw Ethernet: the emulated network chip exchanges whole frames with a host
// interface through a driver. This system has one driver, "pcap" (libpcap),
// chosen by the setting "ETHERNET_DRIVER" ("-ethernetiodriver"); it needs
// capture rights (user id 0, or CAP_NET_RAW and CAP_NET_ADMIN), without them
// the only driver is "none". Strings handed out (names, descriptions) are new
// and freed by the caller with lib_free.
#pragma once

#include <cstdint>

// Out-values of a received frame.
typedef struct rawnet_rx_flags_s {
    int hashed;
    int hash_index;
    int rx_ok;        // received correctly
    int correct_mac;  // individual address
    int broadcast;
    int crc_error;
} rawnet_rx_flags_t;

// One raw Ethernet driver: its name, then its operations.
typedef struct rawnet_arch_driver_s {
    const char *name;
    void (*pre_reset)(void);
    void (*post_reset)(void);
    // non-zero when the host interface is open
    int (*activate)(const char *interface_name);
    void (*deactivate)(void);
    void (*set_mac)(const uint8_t mac[6]);
    void (*set_hashfilter)(const uint32_t hash_mask[2]);
    void (*recv_ctl)(int broadcast, int individual, int multicast, int correct, int promiscuous,
                     int hashfilter);
    void (*line_ctl)(int transmitter, int receiver);
    void (*transmit)(int force, int onecoll, int inhibit_crc, int tx_pad_dis, int txlength,
                     const uint8_t *txframe);
    // *len holds the buffer size and gets the frame length; non-zero when a
    // frame was delivered
    int (*receive)(uint8_t *buffer, int *len, rawnet_rx_flags_t *flags);
    int (*enumadapter_open)(void);
    int (*enumadapter)(char **name, char **description);
    int (*enumadapter_close)(void);
    char *(*get_standard_interface)(void);
} rawnet_arch_driver_t;

// The chip's destination filter: frame (at least the 6 destination bytes),
// out: hashed, hash index, individual, broadcast, multicast; non-zero to accept.
typedef int (*rawnet_should_accept_t)(const uint8_t *frame, int length, int *hashed,
                                      int *hash_index, int *correct_mac, int *broadcast,
                                      int *multicast);

// Front: the chip glue, the cartridges and the user interface call these.
int rawnet_resources_init(void);
int rawnet_cmdline_options_init(void);
void rawnet_resources_shutdown(void);
void rawnet_set_should_accept_func(rawnet_should_accept_t func);
int rawnet_enumadapter_open(void);
int rawnet_enumadapter(char **name, char **description);
int rawnet_enumadapter_close(void);
char *rawnet_get_standard_interface(void);
int rawnet_enumdriver_open(void);
int rawnet_enumdriver(char **name, char **description);
int rawnet_enumdriver_close(void);

// Architecture layer: the current driver's operations (without a driver they
// do nothing, activation and listings fail, no frame is received).
int rawnet_arch_resources_init(void);
int rawnet_arch_cmdline_options_init(void);
void rawnet_arch_resources_shutdown(void);
int rawnet_arch_init(void);
void rawnet_arch_driver_pre_reset(void);
void rawnet_arch_driver_post_reset(void);
int rawnet_arch_driver_activate(const char *interface_name);
void rawnet_arch_driver_deactivate(void);
void rawnet_arch_driver_set_mac(const uint8_t mac[6]);
void rawnet_arch_driver_set_hashfilter(const uint32_t hash_mask[2]);
void rawnet_arch_driver_recv_ctl(int broadcast, int individual, int multicast, int correct,
                                 int promiscuous, int hashfilter);
void rawnet_arch_driver_line_ctl(int transmitter, int receiver);
void rawnet_arch_driver_transmit(int force, int onecoll, int inhibit_crc, int tx_pad_dis,
                                 int txlength, const uint8_t *txframe);
int rawnet_arch_driver_receive(uint8_t *buffer, int *len, rawnet_rx_flags_t *flags);
int rawnet_arch_driver_enumadapter_open(void);
int rawnet_arch_driver_enumadapter(char **name, char **description);
int rawnet_arch_driver_enumadapter_close(void);
char *rawnet_arch_driver_get_standard_interface(void);
int rawnet_arch_enumdriver_open(void);
int rawnet_arch_enumdriver(char **name, char **description);
int rawnet_arch_enumdriver_close(void);
// "pcap" with capture rights, else "none".
const char *rawnet_arch_get_standard_driver(void);
// The effective user id is 0.
bool rawnet_arch_is_root(void);
// The process may open raw captures: user id 0, or the effective
// capabilities CAP_NET_RAW and CAP_NET_ADMIN.
bool rawnet_arch_has_capture_rights(void);
