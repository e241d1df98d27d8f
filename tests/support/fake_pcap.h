// A fake capture library for the pcap driver of the raw Ethernet layer: no
// host interface and no rights needed. The test queues the frames the wire
// delivers and reads back the frames the driver injected.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "framework/net/rawnet_internal.h"

namespace okra_test {

// The driver reaches this fake through a table of plain function pointers, which carry no object,
// so the callbacks find their state through get(). One instance therefore serves the whole
// process, and tests set its fields before driving the driver.
struct FakePcap {
    struct Device {
        std::string name;
        std::string description;  // empty: none
        bool up;
    };

    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<Device> devices{{"fake0", "first fake", true}};
    std::string opened;   // the interface of the open capture
    int opens = 0;
    int closes = 0;
    int dispatches = 0;
    int link_type = DLT_EN10MB;
    bool refuse_open = false;
    std::string refuse_name;  // an interface that does not open
    bool findalldevs_fails = false;

    // Compares two counters: one open and one close give 1 > 1, so false. A refused open counts in
    // neither.
    bool is_open() const { return opens > closes; }

    static FakePcap &get()
    {
        static FakePcap fake;
        return fake;
    }
    // A fresh fake, installed as the driver's library.
    static FakePcap &install()
    {
        get() = FakePcap();
        rawnet_pcap_use_library(&library());
        return get();
    }
    static void uninstall() { rawnet_pcap_use_library(nullptr); }

    // The fake's own address serves as a non-null token. The callbacks ignore it, and it must not
    // reach the real library.
    static pcap_t *handle() { return reinterpret_cast<pcap_t *>(&get()); }

    static const rawnet_pcap_lib_t &library()
    {
        // The entries are matched by position, so their order must follow the fields of
        // rawnet_pcap_lib_t.
        static const rawnet_pcap_lib_t lib = {open_live,  setnonblock, datalink,
                                              inject,     dispatch,    findalldevs,
                                              freealldevs, close,      geterr};
        return lib;
    }

private:
    static pcap_t *open_live(const char *device, int, int, int, char *errbuf)
    {
        FakePcap &f = get();
        // An empty refuse_name refuses nothing. A refusal leaves opens and opened as they were.
        if (f.refuse_open || (!f.refuse_name.empty() && f.refuse_name == device)) {
            strcpy(errbuf, "no such fake device");
            return nullptr;
        }
        f.opens++;
        f.opened = device;
        return handle();
    }
    static int setnonblock(pcap_t *, int, char *) { return 0; }
    static int datalink(pcap_t *) { return get().link_type; }
    static int inject(pcap_t *, const void *buf, size_t size)
    {
        const uint8_t *b = static_cast<const uint8_t *>(buf);
        get().sent.emplace_back(b, b + size);
        return (int)size;
    }
    // Hands over at most one frame per call, whatever count is asked for: with two frames queued,
    // the calls return 1, 1 and then 0.
    static int dispatch(pcap_t *, int, pcap_handler callback, u_char *user)
    {
        FakePcap &f = get();
        f.dispatches++;
        if (f.incoming.empty()) {
            return 0;
        }
        // The frame leaves the queue before the callback runs, so the callback may queue more, and
        // the local copy keeps its bytes valid until the callback returns.
        std::vector<uint8_t> frame = std::move(f.incoming.front());
        f.incoming.pop_front();
        pcap_pkthdr header{};
        header.caplen = header.len = (bpf_u_int32)frame.size();
        callback(user, &header, frame.data());
        return 1;
    }
    static int findalldevs(pcap_if_t **alldevs, char *errbuf)
    {
        FakePcap &f = get();
        *alldevs = nullptr;
        if (f.findalldevs_fails) {
            strcpy(errbuf, "fake listing failed");
            return -1;
        }
        // tail points at the link to fill next, first the caller's pointer and then each node's
        // next, which keeps the order of devices. With no devices the list stays null and the call
        // still succeeds.
        pcap_if_t **tail = alldevs;
        for (const Device &d : f.devices) {
            auto *node = new pcap_if_t{};
            node->name = strdup(d.name.c_str());
            node->description = d.description.empty() ? nullptr : strdup(d.description.c_str());
            node->flags = d.up ? PCAP_IF_UP : 0;
            *tail = node;
            tail = &node->next;
        }
        return 0;
    }
    static void freealldevs(pcap_if_t *list)
    {
        while (list != nullptr) {
            // The link is read before its node is deleted. Strings came from strdup and go to
            // free, nodes came from new and go to delete; a null description is fine for free.
            pcap_if_t *next = list->next;
            free(list->name);
            free(list->description);
            delete list;
            list = next;
        }
    }
    static void close(pcap_t *) { get().closes++; }
    static char *geterr(pcap_t *)
    {
        static char text[] = "fake error";
        return text;
    }
};

}  // namespace okra_test
