#include "calibration/bounded_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace TavoKra {

namespace {

#ifdef _WIN32

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Opening a pipe or a device does not wait; reading it would.
bool isDiskFile(std::FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION information;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

#else

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

#endif

}  // namespace

FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    const std::size_t start = content.size();
    char buffer[65536];
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) return FileRead::cannotOpen;
    if (!isDiskFile(file.get())) return FileRead::notARegularFile;
    // Room for the whole text at once, rather than growing by copies that
    // would hold it up to three times over. Text mode may make the text
    // shorter than the file, so the size alone decides nothing.
    const long long size = _filelengthi64(_fileno(file.get()));
    if (size > 0) {
        content.reserve(start +
                        static_cast<std::size_t>(std::min<long long>(size, static_cast<long long>(maxBytes) + 1)) + 4);
    }
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.append(buffer, got);
        if (content.size() - start > maxBytes) return FileRead::tooLarge;
    }
    if (std::ferror(file.get())) return FileRead::notARegularFile;
#else
    // A device is not even opened: opening some has effects of its own.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return FileRead::cannotOpen;
    if (!S_ISREG(status.st_mode)) return FileRead::notARegularFile;
    // The path may name something else by now: opened without waiting (a
    // FIFO would wait for a writer), then checked again on what was opened.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return FileRead::cannotOpen;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return FileRead::notARegularFile;
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) return FileRead::tooLarge;
    content.reserve(start + static_cast<std::size_t>(status.st_size) + 4);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return FileRead::notARegularFile;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since it was measured.
        if (content.size() - start > maxBytes) return FileRead::tooLarge;
    }
#endif
    return FileRead::done;
}

}  // namespace TavoKra
