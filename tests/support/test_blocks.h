// User blocks as the tests hand them to the entry points: the record, then
// guard bytes up to the block's size that the module must never touch.
#ifndef KRA64_TESTS_SUPPORT_TEST_BLOCKS_H
#define KRA64_TESTS_SUPPORT_TEST_BLOCKS_H

#include "hostsim/user_block.h"

#include <string>

constexpr unsigned char guardByte = 0xA5;

// A component that was placed and never configured.
hostsim::UserBlock placedBlock();

// A configured record as a saved project holds it: the runtime fields carry
// recognisable values from an earlier run.
hostsim::UserBlock configuredBlock(bool useUsb, const std::string& address = "", const std::string& calibration = "");

bool guardIntact(const hostsim::UserBlock& block);

#endif
