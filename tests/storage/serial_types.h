// The serial bus's device types of all sixteen units, kept by a test that
// sets its own and given back when it ends.
#pragma once

#include "storage/serial/serial.h"

namespace storage_test {

class SavedSerialTypes {
public:
    SavedSerialTypes()
    {
        for (unsigned int unit = 0; unit < 16; ++unit) {
            types_[unit] = serial_device_type_get(unit);
        }
    }
    void restore() const
    {
        for (unsigned int unit = 0; unit < 16; ++unit) {
            serial_device_type_set(types_[unit], unit);
        }
    }

private:
    int types_[16];
};

}  // namespace storage_test
