/*
 * Builds one CSV row per ScopeFrame and appends it to a file opened at construction, which writes
 * the header row first. Every write flushes, and any failure throws runtime_error through fail,
 * which adds the path and strerror(errno). close checks both the stream's error flag and fclose;
 * if close never ran, the destructor closes without checking.
 */
#include "scope/recording_writer.h"

#include "recording/recording_format.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace scope {

namespace {

// Nine significant digits give every float back exactly. Written by hand
// around the C library so that no locale puts a comma in.
void appendFloat(std::string& text, double value, const char* format) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    for (char* c = buffer; *c != '\0'; ++c) {
        // Any decimal comma a locale produced becomes a point, so the only commas in a row are the
        // field separators.
        if (*c == ',') *c = '.';
    }
    text += buffer;
}

}  // namespace

std::string recordingRow(const ScopeFrame& frame) {
    std::string row;
    row.reserve(768);
    appendFloat(row, frame.time, "%.6f");
    row += "," + std::to_string(frame.counter) + "," + std::to_string(frame.port);
    for (float value : frame.sensors) {
        row += ',';
        appendFloat(row, value, "%.9g");
    }
    for (float value : frame.analogInputs) {
        row += ',';
        appendFloat(row, value, "%.9g");
    }
    for (int32_t sensitivity : frame.sensitivities) row += "," + std::to_string(sensitivity);
    return row;
}

RecordingWriter::RecordingWriter(const std::string& path) : path(path) {
    // Binary: the same bytes, line ends included, on every system.
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail("cannot write");
    const std::string header = recording::header() + "\n";
    if (std::fputs(header.c_str(), file) < 0) fail("cannot write");
}

RecordingWriter::~RecordingWriter() {
    if (file != nullptr) std::fclose(file);
}

void RecordingWriter::fail(const std::string& what) {
    const std::string cause = errno != 0 ? std::strerror(errno) : "write error";
    throw std::runtime_error(what + " " + path + ": " + cause);
}

void RecordingWriter::write(const ScopeFrame& frame) {
    const std::string row = recordingRow(frame) + "\n";
    // Cleared first so that fail reports the cause of this write, not a stale errno.
    errno = 0;
    // Flushing each row is what lets an interrupted run keep all earlier frames.
    if (std::fputs(row.c_str(), file) < 0 || std::fflush(file) != 0) fail("cannot write");
    ++written;
}

void RecordingWriter::close() {
    if (file == nullptr) return;
    errno = 0;
    const bool failed = std::ferror(file) != 0;
    const int closed = std::fclose(file);
    // Cleared before fail can throw, so the destructor does not close the file a second time.
    file = nullptr;
    if (failed || closed != 0) fail("cannot complete");
}

}  // namespace scope
