#include "calibration/bounded_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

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

class DiskFile : public MeasuredFile {
public:
    explicit DiskFile(std::FILE* file) : file(file) {}

    long long size() override {
        LARGE_INTEGER bytes;
        if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &bytes)) return -1;
        return bytes.QuadPart;
    }

    // Text mode turns line ends into one byte: never more bytes than the
    // size.
    long long readSome(char* into, std::size_t count) override {
        const std::size_t read = std::fread(into, 1, count, file);
        return read == 0 && std::ferror(file) ? -1LL : static_cast<long long>(read);
    }

private:
    std::FILE* file;
};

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

class DiskFile : public MeasuredFile {
public:
    // opened: the status taken when the file was opened, its first measure.
    DiskFile(int descriptor, const struct stat& opened)
        : descriptor(descriptor), openedSize(static_cast<long long>(opened.st_size)) {}

    long long size() override {
        if (openedSize >= 0) {
            const long long measured = openedSize;
            openedSize = -1;
            return measured;
        }
        struct stat status;
        return ::fstat(descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
    }

    long long readSome(char* into, std::size_t count) override {
        for (;;) {
            const ssize_t read = ::read(descriptor, into, count);
            if (read >= 0 || errno != EINTR) return static_cast<long long>(read);
        }
    }

private:
    int descriptor;
    long long openedSize;
};

#endif

}  // namespace

TerminatedBytes::TerminatedBytes(std::size_t size) : bytes_(size + terminators), size_(size) {
    std::fill_n(bytes_.data() + size, terminators, '\0');
}

TerminatedBytes::TerminatedBytes(const std::string& text) : TerminatedBytes(text.size()) {
    text.copy(bytes_.data(), text.size());
}

void TerminatedBytes::shrink(std::size_t size) {
    if (size >= size_) return;
    size_ = size;
    std::fill_n(bytes_.data() + size, terminators, '\0');
}

// The content as measured, `size` bytes, goes into one block taken once, and
// one byte more: a file that has it (one that grew meanwhile, or a
// pseudo-file of size 0 whose reading has no end) reads on for no longer.
FileRead readMeasuredFile(MeasuredFile& file, std::size_t maxBytes, TerminatedBytes& content) {
    content = TerminatedBytes();
    const long long measured = file.size();
    if (measured < 0) return FileRead::notARegularFile;
    if (static_cast<unsigned long long>(measured) > maxBytes) return FileRead::tooLarge;
    const std::size_t size = static_cast<std::size_t>(measured);
    const std::size_t wanted = size + 1;
    TerminatedBytes block(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        const long long read = file.readSome(block.data() + got, wanted - got);
        if (read == 0) break;
        if (read < 0) return FileRead::notARegularFile;
        got += static_cast<std::size_t>(read);
    }
    if (got <= size) {
        // Only what was read is kept: the rest of the block was never written.
        block.shrink(got);
        content = std::move(block);
        return FileRead::done;
    }
    // More than the size said: either the file grew after it was measured,
    // or its size does not tell its content at all.
    const long long now = file.size();
    if (now <= measured) return FileRead::notARegularFile;
    return static_cast<unsigned long long>(now) > maxBytes ? FileRead::tooLarge : FileRead::changed;
}

FileRead readMeasuredFile(MeasuredFile& file, std::size_t maxBytes, std::string& content) {
    TerminatedBytes read;
    const FileRead result = readMeasuredFile(file, maxBytes, read);
    if (result == FileRead::done) content.append(read.data(), read.size());
    return result;
}

namespace {

template <typename Content>
FileRead readFile(const std::string& path, std::size_t maxBytes, Content& content) {
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) return FileRead::cannotOpen;
    if (!isDiskFile(file.get())) return FileRead::notARegularFile;
    DiskFile measured(file.get());
    return readMeasuredFile(measured, maxBytes, content);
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
    DiskFile measured(file.get(), status);
    return readMeasuredFile(measured, maxBytes, content);
#endif
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    return readFile(path, maxBytes, content);
}

FileRead readRegularFile(const std::string& path, std::size_t maxBytes, TerminatedBytes& content) {
    return readFile(path, maxBytes, content);
}

}  // namespace TavoKra
