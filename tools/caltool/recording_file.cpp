/*
 * Reads a scope recording's CSV. The header's names are mapped to the row positions of every
 * sensor column and, when present, of all eight sensitivity columns. Each data line must have as
 * many fields as the header. Its sensor values are parsed as floats and scaled by moduleReading
 * into Recording::sensors, frame after frame, and its sensitivities must match those of the first
 * frame. Lines are read into one fixed buffer, and splitFields keeps pointers into it, so the
 * fields must be used before the next line is read. Every failure throws std::runtime_error naming
 * the line.
 */
#include "caltool/recording_file.h"

#include "device/device_limits.h"
#include "recording/recording_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace caltool {

namespace {

// Far above any row kra64-scope writes; a longer line is no recording.
constexpr std::size_t maxLineLength = 16384;

[[noreturn]] void fail(std::size_t line, const std::string& problem) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + problem);
}

struct Field {
    const char* begin;
    const char* end;
    std::string text() const { return std::string(begin, end); }
};

// Fields between commas, blanks around them dropped.
void splitFields(const char* line, std::size_t length, std::vector<Field>& fields) {
    fields.clear();
    const char* const end = line + length;
    const char* start = line;
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(start, ',', static_cast<std::size_t>(end - start)));
        const char* stop = comma != nullptr ? comma : end;
        const char* b = start;
        const char* e = stop;
        while (b < e && (*b == ' ' || *b == '\t')) ++b;
        while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
        fields.push_back(Field{b, e});
        if (comma == nullptr) break;
        start = comma + 1;
    }
}

// "sens3": the sensitivity of column 3 while the row was read.
std::string sensitivityName(int column) {
    return "sens" + std::to_string(column);
}

[[noreturn]] void failAt(std::size_t line, const std::string& column, const std::string& problem) {
    throw std::runtime_error("line " + std::to_string(line) + ", column " + column + ": " + problem);
}

}  // namespace

Recording readRecording(std::istream& input) {
    // The buffer is sized past maxLineLength so that the terminator fits with a full line.
    std::vector<char> buffer(maxLineLength + 2);
    std::size_t number = 0;
    // A line without its line end; false at the end of the input.
    const auto nextLine = [&](std::size_t& length) {
        input.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // failbit without eof, with the buffer filled, means getline stopped for room rather than
        // at a line end, so the line is too long.
        if (input.fail() && !input.eof() && static_cast<std::size_t>(input.gcount()) + 1 >= buffer.size()) {
            fail(number + 1, "longer than " + std::to_string(maxLineLength) + " characters: not a recording");
        }
        // Nothing was extracted at the end of the input, so there are no more lines. A last line
        // without a line feed still has a nonzero gcount and is returned.
        if (input.gcount() == 0 && (input.eof() || input.fail())) return false;
        ++number;
        // strlen is used here, so a NUL byte cuts the line at that point.
        length = std::strlen(buffer.data());
        // This clears failbit so the next getline runs, and keeps eofbit so the end is still seen.
        input.clear(input.rdstate() & std::ios::eofbit);
        return true;
    };

    std::size_t length = 0;
    if (!nextLine(length)) throw std::runtime_error("empty: no header and no frames");
    const char* head = buffer.data();
    // Without this the first header name would carry the mark and match no sensor.
    if (length >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) {
        head += 3;
        length -= 3;
    }
    std::vector<Field> fields;
    splitFields(head, length, fields);
    std::vector<std::string> names;
    // The names are copied because the buffer is overwritten by every later line.
    for (const Field& f : fields) names.push_back(f.text());

    // Where each sensor and each sensitivity stands in a row.
    std::array<std::size_t, sensorCount> sensorAt{};
    std::array<std::size_t, matrixSize> sensitivityAt{};
    std::array<bool, sensorCount> sensorFound{};
    std::array<bool, matrixSize> sensitivityFound{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        for (int k = 0; k < sensorCount; ++k) {
            // k runs over the matrix row by row: with matrixSize 8, k = 10 is row 1, column 2.
            // Names that match no sensor or sensitivity are ignored.
            if (name != recording::sensorName(k / matrixSize, k % matrixSize)) continue;
            // Duplicates throw, so each sensor and each sensitivity has exactly one field
            // position.
            if (sensorFound[static_cast<std::size_t>(k)]) fail(1, "the header names " + name + " twice");
            sensorFound[static_cast<std::size_t>(k)] = true;
            sensorAt[static_cast<std::size_t>(k)] = i;
        }
        for (int c = 0; c < matrixSize; ++c) {
            if (name != sensitivityName(c)) continue;
            if (sensitivityFound[static_cast<std::size_t>(c)]) fail(1, "the header names " + name + " twice");
            sensitivityFound[static_cast<std::size_t>(c)] = true;
            sensitivityAt[static_cast<std::size_t>(c)] = i;
        }
    }
    for (int k = 0; k < sensorCount; ++k) {
        if (!sensorFound[static_cast<std::size_t>(k)]) {
            fail(1, "the header has no column " + recording::sensorName(k / matrixSize, k % matrixSize) +
                        ": not a kra64-scope recording");
        }
    }
    int sensitivityColumns = 0;
    for (const bool found : sensitivityFound) sensitivityColumns += found ? 1 : 0;
    // The sensitivity columns come all or none. None means the recording does not say; five of the
    // eight is refused.
    if (sensitivityColumns != 0 && sensitivityColumns != matrixSize) {
        fail(1, "the header names some of sens0 ... sens7, not all");
    }

    Recording recording;
    std::array<int, matrixSize> sensitivities{};
    while (nextLine(length)) {
        splitFields(buffer.data(), length, fields);
        // A blank line splits into one empty field and is skipped, but it still counts toward the
        // line number.
        if (fields.size() == 1 && fields[0].begin == fields[0].end) continue;
        // Unused columns must be present too, because the count is checked against the whole
        // header.
        if (fields.size() != names.size()) {
            fail(number,
                 std::to_string(fields.size()) + " fields where the header names " + std::to_string(names.size()));
        }
        // The check comes before the frame is added, so at most maxRecordingFrames frames are
        // kept.
        if (recording.frames == maxRecordingFrames) {
            fail(number, "more than " + std::to_string(maxRecordingFrames) + " frames");
        }
        for (int k = 0; k < sensorCount; ++k) {
            const std::size_t at = sensorAt[static_cast<std::size_t>(k)];
            const Field& f = fields[at];
            float value = 0.0f;
            const auto result = std::from_chars(f.begin, f.end, value);
            // An empty field, trailing text, a leading '+' and values outside float range are
            // refused. So are nan and inf, by the isfinite check.
            if (result.ec != std::errc{} || result.ptr != f.end || f.begin == f.end || !std::isfinite(value)) {
                failAt(number, names[at], "'" + f.text() + "' is not a finite number");
            }
            // Values are scaled as they are read: a device value of 5 is stored as 2.
            recording.sensors.push_back(moduleReading(value));
        }
        if (sensitivityColumns != 0) {
            for (int c = 0; c < matrixSize; ++c) {
                const std::size_t at = sensitivityAt[static_cast<std::size_t>(c)];
                const Field& f = fields[at];
                int value = 0;
                const auto result = std::from_chars(f.begin, f.end, value);
                if (result.ec != std::errc{} || result.ptr != f.end || f.begin == f.end ||
                    value < TavoKra::minSensitivity || value > TavoKra::maxSensitivity) {
                    failAt(number, names[at],
                           "'" + f.text() + "' is not a sensitivity from " + std::to_string(TavoKra::minSensitivity) +
                               " to " + std::to_string(TavoKra::maxSensitivity));
                }
                // The first frame fixes the sensitivities, and every later frame must repeat them.
                if (recording.frames == 0) {
                    sensitivities[static_cast<std::size_t>(c)] = value;
                } else if (value != sensitivities[static_cast<std::size_t>(c)]) {
                    fail(number, "the sensitivity of column " + std::to_string(c) + " changes from " +
                                     std::to_string(sensitivities[static_cast<std::size_t>(c)]) + " to " +
                                     std::to_string(value) + " during the recording");
                }
            }
        }
        ++recording.frames;
    }
    if (input.bad()) throw std::runtime_error("cannot be read");
    if (recording.frames == 0) throw std::runtime_error("no frames after the header");
    // This is left empty when the header named no sensitivity columns.
    if (sensitivityColumns != 0) recording.sensitivities = sensitivities;
    return recording;
}

}  // namespace caltool
