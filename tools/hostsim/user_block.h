// The host's user-data block of one component: raw bytes that the module
// reads and writes through its entry points, and that the project keeps.
#ifndef KRA64_HOSTSIM_USER_BLOCK_H
#define KRA64_HOSTSIM_USER_BLOCK_H

#include "layout/module_record.h"

#include <cstddef>
#include <vector>

namespace hostsim {

class UserBlock {
public:
    static constexpr std::size_t defaultSize = 1024;

    // A block of zero bytes: a component that was placed, never configured.
    explicit UserBlock(std::size_t size = defaultSize);
    explicit UserBlock(std::vector<unsigned char> bytes);

    void* data() { return bytes.data(); }
    const void* data() const { return bytes.data(); }
    const std::vector<unsigned char>& contents() const { return bytes; }
    std::size_t size() const { return bytes.size(); }

    bool hasRecord() const;
    // The record at the start of the block, in place, as the module sees it.
    ModuleConfig& record();
    const ModuleConfig& record() const;
    void writeRecord(const ModuleConfig& record);
    // What the configuration dialog writes into a block without a record.
    void initialiseRecord();

private:
    std::vector<unsigned char> bytes;
};

}  // namespace hostsim

#endif
