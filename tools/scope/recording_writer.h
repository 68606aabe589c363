// Writes a recording: the header row, then a row per frame as it comes.
// Rows reach the file as they are written, so a run that ends badly still
// leaves every frame before the end.
#ifndef KRA64_SCOPE_RECORDING_WRITER_H
#define KRA64_SCOPE_RECORDING_WRITER_H

#include "scope/scope_frame.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace scope {

class RecordingWriter {
public:
    // Throws std::runtime_error naming the file and the cause.
    explicit RecordingWriter(const std::string& path);
    ~RecordingWriter();

    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Throws std::runtime_error when the file cannot take the row.
    void write(const ScopeFrame& frame);
    // Throws std::runtime_error when the file could not be completed.
    void close();

    // The rows written after the header.
    uint64_t rows() const { return written; }

private:
    void fail(const std::string& what);

    std::string path;
    std::FILE* file = nullptr;
    uint64_t written = 0;
};

// One row without its line end: every value so that reading it back gives
// the same float, in the C locale's notation.
std::string recordingRow(const ScopeFrame& frame);

}  // namespace scope

#endif
