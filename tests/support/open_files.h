// The file descriptors this process holds, to see that an error path gave
// back what it opened.
#ifndef KRA64_TESTS_SUPPORT_OPEN_FILES_H
#define KRA64_TESTS_SUPPORT_OPEN_FILES_H

#include <cstddef>
#include <filesystem>

// The entries of /proc/self/fd (the listing's own descriptor included, the
// same in every count).
inline std::size_t openFileCount() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

#endif
