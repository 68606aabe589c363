/*
 * Writes new content beside a target file and moves it over the target only on commit, so a
 * failure while writing leaves the target as it was. The constructor creates a sibling named
 * target.new-N exclusively and feeds it the content in batched writes. It then syncs and closes
 * the sibling; on any failure it removes the sibling and throws. commit renames the sibling over
 * the target, and the destructor removes it unless commit succeeded. replaceFile does both steps.
 */
#include "caltool/file_replacement.h"

#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace caltool {

namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

// Opens a file that did not exist before, for writing; -1 when it exists.
int createNew(const std::string& path) {
#ifdef _WIN32
    // _O_EXCL makes creation fail with EEXIST when the name is taken, so no existing file is
    // opened.
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
#else
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
}

bool writeAll(int file, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
#ifdef _WIN32
        // _write takes an unsigned count and returns int, so writes go in chunks of at most 1 MiB.
        const int chunk = content.size() - done > 1u << 20 ? 1 << 20 : static_cast<int>(content.size() - done);
        const int written = _write(file, content.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t written = write(file, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR) continue;
#endif
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The sync runs before the rename, so the data is on disk when the file becomes the target.
bool syncToDisk(int file) {
#ifdef _WIN32
    return _commit(file) == 0;
#else
    return fsync(file) == 0;
#endif
}

// Collects the pieces into writes of about this many bytes.
constexpr std::size_t writeBytes = 1 << 16;

int closeFile(int file) {
#ifdef _WIN32
    return _close(file);
#else
    return close(file);
#endif
}

}  // namespace

FileReplacement::FileReplacement(const std::string& target, const std::string& content)
    : FileReplacement(target, [&content](const std::function<void(const std::string&)>& write) { write(content); }) {}

FileReplacement::FileReplacement(const std::string& target, const ContentWriter& content) : target_(target) {
    // Seeded from the clock mixed with random_device, so names differ between runs.
    std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        std::random_device{}());
    int file = -1;
    // Up to 100 names are tried; any error other than EEXIST stops the loop at once.
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        newFile_ = target + ".new-" + std::to_string(random() % 1000000);
        file = createNew(newFile_);
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        // errno is saved before the clearing and string building can change it.
        const int error = errno;
        newFile_.clear();
        throw std::runtime_error("cannot create a file beside " + target + ": " + systemText(error));
    }
    // The first failure ends the writing; its errno names the cause.
    int error = 0;
    const auto writeOut = [&](const std::string& text) {
        // When errno is 0, as it can be after a write of zero bytes, EIO is reported.
        if (error == 0 && !writeAll(file, text)) error = errno != 0 ? errno : EIO;
    };
    std::string pending;
    try {
        content([&](const std::string& piece) {
            // With 60000 bytes pending, a 10000-byte piece first flushes them and is then kept; a
            // piece over 65536 bytes is written on its own.
            if (pending.size() + piece.size() > writeBytes) {
                writeOut(pending);
                pending.clear();
            }
            if (piece.size() > writeBytes) {
                writeOut(piece);
            } else {
                pending += piece;
            }
        });
    } catch (...) {
        // An exception from content leaves no sibling behind.
        closeFile(file);
        std::remove(newFile_.c_str());
        newFile_.clear();
        throw;
    }
    writeOut(pending);
    if (error == 0 && !syncToDisk(file)) error = errno;
    if (closeFile(file) != 0 && error == 0) error = errno;
    if (error != 0) {
        std::remove(newFile_.c_str());
        newFile_.clear();
        throw std::runtime_error("cannot write a file beside " + target + ": " + systemText(error));
    }
}

FileReplacement::~FileReplacement() {
    if (!committed_ && !newFile_.empty()) std::remove(newFile_.c_str());
}

void FileReplacement::commit() {
#ifdef _WIN32
    // rename refuses an existing target on Windows.
    if (!MoveFileExA(newFile_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::runtime_error("cannot replace " + target_ + " (Windows error " + std::to_string(GetLastError()) +
                                 ")");
    }
#else
    if (std::rename(newFile_.c_str(), target_.c_str()) != 0) {
        throw std::runtime_error("cannot replace " + target_ + ": " + systemText(errno));
    }
#endif
    // Set only after the move, so a failed commit still lets the destructor remove the sibling.
    committed_ = true;
}

void replaceFile(const std::string& target, const std::string& content) {
    FileReplacement replacement(target, content);
    replacement.commit();
}

}  // namespace caltool
