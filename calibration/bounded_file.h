// Reading a whole file whose size and kind come from outside the program.
#ifndef KRA64_CALIBRATION_BOUNDED_FILE_H
#define KRA64_CALIBRATION_BOUNDED_FILE_H

#include "calibration/page_block.h"

#include <cstddef>
#include <string>

namespace TavoKra {

enum class FileRead { done, cannotOpen, notARegularFile, tooLarge, changed };

// Bytes in one block that is not zero-filled when taken (a file's content
// goes straight into it), followed by NUL bytes: a reader of C strings, or
// one that steps up to three bytes past the first NUL, stops within them.
class TerminatedBytes {
public:
    static constexpr std::size_t terminators = 4;

    TerminatedBytes() = default;
    // Room for size bytes, whose content is undefined until written.
    explicit TerminatedBytes(std::size_t size);
    // A copy of text.
    explicit TerminatedBytes(const std::string& text);

    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    // Keeps the first size bytes (at most all of them) and ends them there.
    void shrink(std::size_t size);

private:
    PageBlock bytes_;
    std::size_t size_ = 0;
};

// Appends the content of the regular file at path, read in text mode, to
// content. Nothing else is read: a path that cannot be opened gives
// cannotOpen; a FIFO, a device or a folder gives notARegularFile without
// waiting on it; a file whose size is more than maxBytes gives tooLarge
// without reading it. At most the size the file had when opened is read,
// and one byte more; a file that has it is measured again: one that grew
// meanwhile gives changed (tooLarge if it is now over maxBytes), one whose
// size still says less than it holds (a pseudo-file of size 0 that reads
// on) gives notARegularFile. A failed read gives notARegularFile. Nothing is
// appended unless the result is done.
FileRead readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content);

// An open file as readRegularFile reads it.
class MeasuredFile {
public:
    virtual ~MeasuredFile() = default;
    // The size the file reports now; negative when it cannot tell.
    virtual long long size() = 0;
    // Reads at most count bytes; gives how many, 0 at the end, or a
    // negative number on failure.
    virtual long long readSome(char* into, std::size_t count) = 0;
};

// readRegularFile's reading of a file it has opened and found regular.
FileRead readMeasuredFile(MeasuredFile& file, std::size_t maxBytes, std::string& content);

// The same reading into content's own block, sized by the file: nothing
// zero-filled first, nothing copied afterwards. content holds exactly the
// bytes read when the result is done, and nothing otherwise.
FileRead readRegularFile(const std::string& path, std::size_t maxBytes, TerminatedBytes& content);
FileRead readMeasuredFile(MeasuredFile& file, std::size_t maxBytes, TerminatedBytes& content);

}  // namespace TavoKra

#endif
