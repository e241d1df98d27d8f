// Doubly linked device lists with a sentinel head: the I/O source lists of
// c64io.cpp and the expansion-port list of c64export.cpp.
#pragma once

#include "framework/core/lib.h"

// Appends a new node for device at the end of the list; returns the node.
template <typename Node, typename Device>
Node *device_list_append(Node *head, Device *device)
{
    Node *last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    Node *node = static_cast<Node *>(lib_malloc(sizeof(Node)));
    node->previous = last;
    node->device = device;
    node->next = nullptr;
    last->next = node;
    return node;
}

// Takes node out of its list (the caller frees it).
template <typename Node>
void device_list_unlink(Node *node)
{
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    }
}
