// The host's project: the user block of every component, saved between runs
// so that a second run reuses them as the host does.
//
// Text format:
//   kra64-host project 1
//   blocks COUNT SIZE
//   block INDEX
//   HEX (32 bytes a line)
//   ...
//   end
#ifndef KRA64_HOSTSIM_PROJECT_FILE_H
#define KRA64_HOSTSIM_PROJECT_FILE_H

#include "hostsim/user_block.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

class ProjectFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ProjectFile {
public:
    static constexpr std::size_t maxBlocks = 256;
    static constexpr std::size_t maxBlockSize = 65536;
    // Hex takes two characters a byte; line ends and headers take far less
    // than a third: ample for any project that format writes.
    static constexpr std::size_t maxFileBytes = maxBlocks * maxBlockSize * 3;

    // Throws ProjectFileError when the file cannot be read, is not a regular
    // file (a FIFO or a device is never waited on), is larger than
    // maxFileBytes or is malformed.
    static std::vector<UserBlock> load(const std::string& path);
    // Replaces the file as a whole; throws ProjectFileError.
    static void save(const std::string& path, const std::vector<UserBlock>& blocks);

    static std::vector<UserBlock> parse(const std::string& text);
    static std::string format(const std::vector<UserBlock>& blocks);
};

}  // namespace hostsim

#endif
