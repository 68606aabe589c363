// The file descriptors this process holds, to see that an error path gave
// back what it opened.
#ifndef KRA64_TESTS_SUPPORT_OPEN_FILES_H
#define KRA64_TESTS_SUPPORT_OPEN_FILES_H

#include <cstddef>
#include <filesystem>
#include <iterator>

// The entries of /proc/self/fd (the listing's own descriptor included, the
// same in every count).
inline std::size_t openFileCount() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

#endif
