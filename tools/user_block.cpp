/*
 * Holds a byte block that starts with a ModuleConfig record. Both constructors require room for
 * that record. record and writeRecord copy it in and out with memcpy, and initialiseRecord writes
 * initialRecord only when hasMagic finds no record there.
 */
#include "tools/user_block.h"

#include <cstring>
#include <stdexcept>
#include <utility>

UserBlock::UserBlock(std::size_t size) : bytes(size, 0) {
    if (size < sizeof(ModuleConfig)) throw std::invalid_argument("a user block holds at least the module's record");
}

UserBlock::UserBlock(std::vector<unsigned char> contents) : bytes(std::move(contents)) {
    if (bytes.size() < sizeof(ModuleConfig)) throw std::invalid_argument("a user block holds at least the module's record");
}

bool UserBlock::hasRecord() const {
    return hasMagic(bytes.data());
}

ModuleConfig UserBlock::record() const {
    ModuleConfig config;
    // Copied out, so the returned record does not change when the block does.
    std::memcpy(&config, bytes.data(), sizeof config);
    return config;
}

void UserBlock::writeRecord(const ModuleConfig& config) {
    std::memcpy(bytes.data(), &config, sizeof config);
}

void UserBlock::initialiseRecord() {
    if (!hasRecord()) writeRecord(initialRecord());
}
