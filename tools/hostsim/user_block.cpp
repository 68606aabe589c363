/*
 * Owns one component's byte buffer and treats its leading bytes as the module's ModuleConfig
 * record. Both constructors refuse a buffer smaller than that record, so record() and
 * writeRecord() never reach past its end.
 */
#include "hostsim/user_block.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace hostsim {

UserBlock::UserBlock(std::size_t size) : bytes(size, 0) {
    if (size < sizeof(ModuleConfig)) throw std::invalid_argument("a user block holds at least the module's record");
}

UserBlock::UserBlock(std::vector<unsigned char> contents) : bytes(std::move(contents)) {
    if (bytes.size() < sizeof(ModuleConfig))
        throw std::invalid_argument("a user block holds at least the module's record");
}

bool UserBlock::hasRecord() const {
    return hasMagic(bytes.data());
}

// The record is packed (alignment 1), so it may sit at any address.
ModuleConfig& UserBlock::record() {
    return *reinterpret_cast<ModuleConfig*>(bytes.data());
}

const ModuleConfig& UserBlock::record() const {
    return *reinterpret_cast<const ModuleConfig*>(bytes.data());
}

void UserBlock::writeRecord(const ModuleConfig& config) {
    std::memcpy(bytes.data(), &config, sizeof config);
}

// An existing record is left untouched; only a block whose start fails hasMagic gets
// initialRecord().
void UserBlock::initialiseRecord() {
    if (!hasRecord()) writeRecord(initialRecord());
}

}  // namespace hostsim
