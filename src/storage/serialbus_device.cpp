// The "BusDevice%i" switches and their listeners.
#include "storage/serialbus_device.h"

#include <cstdint>

#include "framework/cmdline.h"
#include "framework/resources.h"

namespace {

// Keeps an on/off switch for each bus device and passes changes on to the listeners. A changed
// setting arrives through set_bus_device at serial_bus_device_set, which stores the value before
// it calls the listeners, so one that reads the switch back sees the new state. Both init
// functions can be called repeatedly, as they skip tables already registered.
constexpr unsigned int FIRST_DEVICE = 4;
constexpr unsigned int LAST_DEVICE = 11;

int bus_device[LAST_DEVICE + 1];
serial_bus_device_listener_t listeners[2];

// The device number travels in the pointer value itself; param is never dereferenced.
int set_bus_device(int value, void *param)
{
    return serial_bus_device_set(value, (unsigned int)(uintptr_t)param);
}

#define BUS_RESOURCE(d) \
    { "BusDevice" #d, 0, RES_SHARING_SHARED, 0, &bus_device[d], set_bus_device, (void *)(uintptr_t)(d) }

const resource_int_t resources_int[] = {
    BUS_RESOURCE(4), BUS_RESOURCE(5), BUS_RESOURCE(6),  BUS_RESOURCE(7),
    BUS_RESOURCE(8), BUS_RESOURCE(9), BUS_RESOURCE(10), BUS_RESOURCE(11),
    RESOURCE_INT_LIST_END
};

#define BUS_OPTIONS(d)                                                                  \
    { "-busdevice" #d, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,       \
      "BusDevice" #d, (resource_value_t)1, nullptr,                                     \
      "Enable IEC/IEEE-488 device emulation for device #" #d, nullptr },               \
    { "+busdevice" #d, CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,       \
      "BusDevice" #d, (resource_value_t)0, nullptr,                                     \
      "Disable IEC/IEEE-488 device emulation for device #" #d, nullptr }

const cmdline_option_t cmdline_options[] = {
    BUS_OPTIONS(4), BUS_OPTIONS(5), BUS_OPTIONS(6),  BUS_OPTIONS(7),
    BUS_OPTIONS(8), BUS_OPTIONS(9), BUS_OPTIONS(10), BUS_OPTIONS(11),
    CMDLINE_LIST_END
};

}  // namespace

int serial_bus_device_set(int value, unsigned int device)
{
    if (device < FIRST_DEVICE || device > 15) {
        return -1;
    }
    int enable = value ? 1 : 0;
    // Devices 12 to 15 have no stored switch, but the listeners still hear of them.
    if (device <= LAST_DEVICE) {
        bus_device[device] = enable;
    }
    int result = 0;
    for (serial_bus_device_listener_t listener : listeners) {
        if (listener != nullptr) {
            // Both listeners run even if the first one fails, and a -1 from either makes the
            // result -1.
            result |= listener(enable, device);
        }
    }
    return result;
}

int serial_bus_device_get(unsigned int device)
{
    return device >= FIRST_DEVICE && device <= LAST_DEVICE ? bus_device[device] : 0;
}

int serial_bus_device_resources_init(serial_bus_device_listener_t listener)
{
    // A listener passed again is not added twice, so it hears each change once.
    if (listener != nullptr && listeners[0] != listener && listeners[1] != listener) {
        if (listeners[0] == nullptr) {
            listeners[0] = listener;
        } else if (listeners[1] == nullptr) {
            listeners[1] = listener;
        }
    }
    // One name stands for the whole table, since all eight are registered together.
    if (resources_query_type("BusDevice4") >= 0) {
        return 0;
    }
    return resources_register_int(resources_int);
}

int serial_bus_device_cmdline_options_init(void)
{
    if (cmdline_option_exists("-busdevice4")) {
        return 0;
    }
    return cmdline_register_options(cmdline_options);
}
