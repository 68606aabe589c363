/*
 * Loads a CSV recording into rows and plays it back as a looping stream of frames. load checks the
 * header to learn the column count and parses each row with RowReader, which throws
 * std::runtime_error naming the path and line for a bad field. From the row times, load works out
 * when each frame becomes due and how long one pass lasts. framesDue turns elapsed seconds into
 * whole passes plus the frames due in the current pass. generate places a row's values into the
 * device's frame slots, going through the rows by frame number.
 */
#include "simulator/frame_replay.h"

#include "recording/recording_format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace TavoKraSim {

namespace {

// load and generate take the recording's columns one to one as the device's inputs, and this
// compile-time check ties the counts together.
static_assert(recording::sensorColumns == sensorInputCount && recording::analogColumns == analogInputCount &&
                  recording::sensitivityColumns == matrixColumns,
              "a recording holds every sensor and analog input of the device");

// Used when a recording has a single row: the module's frame rate.
constexpr double singleFrameSeconds = 1.0 / 50.0;

class RowReader {
public:
    RowReader(const std::string& path, long line, const std::string& text, int columns)
        : path(path), line(line), text(text), columns(columns) {}

    // position passes the text's size only after the last field has been taken. For "a,b" that
    // happens after two fields, while "a,b," yields a third, empty field.
    bool atEnd() const { return position > text.size(); }

    std::string field() {
        if (atEnd()) fail("has fewer than " + std::to_string(columns) + " values");
        const std::size_t comma = std::min(text.find(',', position), text.size());
        std::string value = text.substr(position, comma - position);
        position = comma + 1;
        return value;
    }

    // An empty field or any trailing character fails, e.g. "1.5s".
    double number(const char* name) {
        const std::string value = field();
        char* end = nullptr;
        errno = 0;
        const double result = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0') fail("has \"" + value + "\" for " + name + ", not a number");
        return result;
    }

    // Same rule as number, parsed as a float.
    float value(const char* name) {
        const std::string value = field();
        char* end = nullptr;
        const float result = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0') fail("has \"" + value + "\" for " + name + ", not a number");
        return result;
    }

    // A base-10 parse of the whole field. A value that overflows long long sets ERANGE, and the
    // bounds refuse anything outside [minimum, maximum].
    int64_t whole(const char* name, int64_t minimum, int64_t maximum) {
        const std::string value = field();
        char* end = nullptr;
        errno = 0;
        const long long result = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE || result < minimum || result > maximum) {
            fail("has \"" + value + "\" for " + name + ", not a whole number from " + std::to_string(minimum) + " to " +
                 std::to_string(maximum));
        }
        return result;
    }

    // The text reads "<path> line <n> <what>".
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(path + " line " + std::to_string(line) + " " + what);
    }

private:
    // These are references, so a reader must not outlive the path and row it was built on; in load
    // each reader lives for one loop pass.
    const std::string& path;
    long line;
    const std::string& text;
    int columns;
    std::size_t position = 0;
};

}  // namespace

FrameReplay FrameReplay::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);

    FrameReplay replay;
    std::vector<double> times;
    const std::string notARecording =
        path + " is not a kra64-scope recording: its first line is not the header \"time,counter,port1,r0c0,...\"";
    // Set by the header: with the sensitivities or without (older recordings).
    int columns = 0;
    // One byte over the line limit leaves room for getline's terminator; a longer line fills the
    // buffer and sets failbit.
    std::string text(recording::maxLineLength + 1, '\0');
    for (long line = 1;; ++line) {
        file.getline(&text[0], static_cast<std::streamsize>(text.size()));
        // failbit without eof means getline stopped at the buffer's end, so the line is too long.
        if (file.fail() && !file.eof()) {
            throw std::runtime_error(path + " line " + std::to_string(line) + " is longer than " +
                                     std::to_string(recording::maxLineLength) + " characters");
        }
        // End of file with nothing read means no last line is waiting.
        if (file.eof() && file.gcount() == 0) break;
        // Built from c_str, so the row ends at getline's terminator and not at the buffer's end.
        std::string row(text.c_str());
        // Dropping a trailing CR lets files with CRLF line ends parse.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        // The first line must be one of the two headers, and it fixes how many fields each row
        // has.
        if (line == 1) {
            if (row == recording::header()) {
                columns = recording::columnCount;
            } else if (row == recording::frameHeader()) {
                columns = recording::frameColumnCount;
            } else {
                throw std::runtime_error(notARecording);
            }
            // A file holding only the header ends here and then fails below as holding no frame.
            if (file.eof()) break;
            continue;
        }
        if (row.empty()) continue;
        // Checked before a row is added, so at most maxFrames rows are kept.
        if (static_cast<long>(replay.rows.size()) >= recording::maxFrames) {
            throw std::runtime_error(path + " holds more than " + std::to_string(recording::maxFrames) + " frames");
        }

        RowReader reader(path, line, row, columns);
        const double time = reader.number("time");
        // Times must be finite and must never go down; equal times are allowed.
        if (!std::isfinite(time) || (!times.empty() && time < times.back())) {
            reader.fail("has a time that is not finite or earlier than the row before");
        }
        Row frame{};
        frame.counter = static_cast<uint32_t>(reader.whole("counter", 0, UINT32_MAX));
        frame.port = static_cast<int32_t>(reader.whole("port1", INT32_MIN, INT32_MAX));
        for (float& value : frame.sensors) value = reader.value("a sensor");
        for (float& value : frame.analogInputs) value = reader.value("an analog input");
        // The device's own sensitivities hold during a replay: the recorded
        // ones are passed over.
        for (int k = recording::frameColumnCount; k < columns; ++k) reader.field();
        // A row with more fields than the header has fails.
        if (!reader.atEnd()) reader.fail("has more than " + std::to_string(columns) + " values");
        times.push_back(time);
        replay.rows.push_back(frame);
        // A last line without a newline sets eof while it still holds a row, so the loop stops
        // only after that row is stored.
        if (file.eof()) break;
    }
    // columns stays 0 only when the file is empty and no header was read.
    if (columns == 0) throw std::runtime_error(notARecording);
    if (replay.rows.empty()) throw std::runtime_error(path + " holds no frame");

    const std::size_t n = times.size();
    const double span = times.back() - times.front();
    // The period is the mean spacing of the rows: 5 rows from 0 to 0.4 s give 0.1 s. One row, or
    // rows that all share one time, fall back to 1/50 s.
    const double period = n > 1 && span > 0.0 ? span / static_cast<double>(n - 1) : singleFrameSeconds;
    // A frame is complete one period after it began, as the device paces
    // its own frames.
    for (double time : times) replay.offsets.push_back(time - times.front() + period);
    // A pass lasts span + period, so the next pass starts one period after the last frame: 0.5 s
    // in that example.
    replay.cycle = span + period;
    return replay;
}

int64_t FrameReplay::framesDue(double seconds) const {
    // Zero, negative and NaN seconds have no frames due.
    if (!(seconds > 0.0)) return 0;
    const double passes = std::floor(seconds / cycle);
    const double within = seconds - passes * cycle;
    // upper_bound counts the offsets at or below `within`: with offsets 0.1 to 0.5, 0.25 s gives
    // 2.
    const auto due = std::upper_bound(offsets.begin(), offsets.end(), within) - offsets.begin();
    // Example: 1.25 s gives 2 full passes of 5 frames plus 2, so 12 frames.
    return static_cast<int64_t>(passes) * static_cast<int64_t>(offsets.size()) + due;
}

void FrameReplay::generate(int64_t frame, float* floats, int32_t* integers) const {
    // Frame numbers past the last row wrap to the start, in step with the passes framesDue counts.
    const Row& row = rows[static_cast<std::size_t>(frame % static_cast<int64_t>(rows.size()))];
    std::fill(floats, floats + floatsPerFrame, 0.0f);
    std::fill(integers, integers + integersPerFrame, 0);
    for (int32_t k = 0; k < analogInputCount; ++k) {
        floats[frameSlot({PeripheralKind::analogInput, k})] = row.analogInputs[static_cast<std::size_t>(k)];
    }
    for (int32_t k = 0; k < sensorInputCount; ++k) {
        floats[frameSlot({PeripheralKind::sensorInput, k})] = row.sensors[static_cast<std::size_t>(k)];
    }
    // Only port 1 and counter 0 are recorded, so the other ports, counters and triggers read 0.
    integers[frameSlot({PeripheralKind::digitalPort, 1})] = row.port;
    integers[frameSlot({PeripheralKind::counter, 0})] = static_cast<int32_t>(row.counter);
}

}  // namespace TavoKraSim
