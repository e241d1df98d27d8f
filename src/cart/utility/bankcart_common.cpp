// Packet rules and the snapshot reader of the bank-switching utility
// cartridges.
#include <cstring>

#include "cart/utility/bankcarts.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "framework/snapshot/snapshot.h"

namespace {

// 1 when a packet was read and fits the rule, 0 at the end of the packets
// (no header), -1 when it does not fit or its data cannot be read.
int read_one(FILE *fd, uint8_t *rawcart, const BankPacketRule &rule, crt_chip_header_t *chip)
{
    // A header that cannot be read counts as the normal end of the packets, not as an error.
    if (crt_read_chip_header(chip, fd) < 0) {
        return 0;
    }
    bool start_ok = rule.start == BankPacketRule::ANY || chip->start == 0x8000
                    || (rule.start == BankPacketRule::AT_8000_OR_A000 && chip->start == 0xa000);
    // The checks run before the data is read, so a bank out of range never becomes an offset. Bank
    // 3 with a size of $2000 lands at $6000; the buffer must hold bank_count times size bytes.
    bool ok = start_ok && chip->size == rule.size && chip->bank < rule.bank_count
              && crt_read_chip(rawcart, chip->bank * (uint32_t)rule.size, chip, fd) == 0;
    return ok ? 1 : -1;
}

}  // namespace

bool bankcart_read_packet(FILE *fd, uint8_t *rawcart, const BankPacketRule &rule)
{
    crt_chip_header_t chip;
    // The end of the file and a bad packet both give false here.
    return read_one(fd, rawcart, rule, &chip) == 1;
}

int bankcart_read_packets(FILE *fd, uint8_t *rawcart, const BankPacketRule &rule, unsigned int most,
                          int *highest)
{
    int count = 0;
    int top = -1;
    crt_chip_header_t chip;
    // Once the limit is reached the loop stops without reading another header, so further packets
    // are neither checked nor refused.
    while (most == 0 || (unsigned int)count < most) {
        int got = read_one(fd, rawcart, rule, &chip);
        if (got < 0) {
            // Leaves *highest untouched, though earlier packets are already in rawcart.
            return -1;
        }
        if (got == 0) {
            break;
        }
        // Banks may come in any order or leave gaps: 0, 3, 1 gives a count of 3 and a highest bank
        // of 3. With no packets the results are 0 and -1.
        top = chip.bank > top ? chip.bank : top;
        count++;
    }
    if (highest != nullptr) {
        *highest = top;
    }
    return count;
}

uint8_t bankcart_peek_zero(uint16_t addr)
{
    (void)addr;
    return 0;
}

BankModuleReader::~BankModuleReader()
{
    // Covers a caller that returns before finish, which clears the pointer so the module is not
    // closed twice.
    if (module_ != nullptr) {
        snapshot_module_close(module_);
    }
}

bool BankModuleReader::open(snapshot_t *s, const char *name, uint8_t major, uint8_t minor)
{
    module_ = cart_snapshot_open(s, name, major, minor, false, &major_, &minor_);
    return module_ != nullptr;
}

bool BankModuleReader::older(uint8_t major, uint8_t minor) const
{
    return snapshot_version_is_smaller(major_, minor_, major, minor);
}

bool BankModuleReader::bytes(uint8_t *dest, unsigned int count)
{
    // Writes straight to dest, so a failed read can leave it partly filled, unlike image.
    for (unsigned int i = 0; i < count; i++) {
        if (snapshot_module_read_byte(module_, &dest[i]) < 0) {
            return false;
        }
    }
    return true;
}

bool BankModuleReader::image(uint8_t *dest, uint32_t size)
{
    // The data waits in a buffer of its own; dest must stay valid, with room for size bytes, until
    // finish.
    images_.push_back({dest, std::vector<uint8_t>(size)});
    return snapshot_module_read_byte_array(module_, images_.back().data.data(), size) == 0;
}

int BankModuleReader::finish(bool ok)
{
    if (module_ != nullptr) {
        snapshot_module_close(module_);
        module_ = nullptr;
    }
    if (!ok) {
        return -1;
    }
    for (const Image &i : images_) {
        memcpy(i.dest, i.data.data(), i.data.size());
    }
    return 0;
}
