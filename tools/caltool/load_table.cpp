/*
 * Parses the load table that fit reads into LoadEntry values, one per data line, in the table's
 * order. Each line is trimmed, split into fields with spreadsheet-style quoting, and checked: a
 * load must be a finite number and a row or column must lie in 0..7. Each recording path is
 * resolved against the table's folder. A per-recording record of which line loaded the whole array
 * and which loaded each position catches a load given twice. Every problem throws
 * std::runtime_error whose message begins with the line number.
 */
#include "caltool/load_table.h"

#include "caltool/number_format.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace caltool {

namespace {

// Checked before a line is split, so one huge line cannot make the split work through it.
constexpr std::size_t maxLineLength = 4096;

// Every parse problem goes through here, so each message starts "line N: " with the file's own
// line number.
[[noreturn]] void fail(std::size_t line, const std::string& problem) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + problem);
}

// Drops spaces, tabs and carriage returns at both ends, so a line ending in CR LF is read like one
// ending in LF: "  a.csv,2\r" becomes "a.csv,2".
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Comma-separated fields; a field in double quotes may hold commas, and ""
// in it stands for one quote.
std::vector<std::string> splitFields(const std::string& line, std::size_t number) {
    // Starts with one empty field, so "a" gives one field and "a,," gives three. A quote opens
    // quoting only while the current field is still blank and has not been quoted yet; a quote
    // inside other text, as in a"b, stays part of the field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && trimmed(fields.back()).empty() && !wasQuoted) {
            fields.back().clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (!wasQuoted || c == ' ' || c == '\t' || c == '\r') {
            if (!wasQuoted) fields.back() += c;
        } else {
            fail(number, "text after a quoted field");
        }
    }
    if (quoted) fail(number, "a quote is not closed");
    // The trim also applies to quoted text, so " a " in quotes is read as a.
    for (std::string& field : fields) field = trimmed(field);
    return fields;
}

double readLoad(const std::string& text, std::size_t line) {
    const auto value = parseNumber(text);
    if (!value) fail(line, "load '" + text + "' is not a number (write it with a period)");
    if (!std::isfinite(*value)) fail(line, "load '" + text + "' is not a finite number");
    return *value;
}

int readIndex(const std::string& text, const char* name, std::size_t line) {
    const auto value = parseInteger(text);
    // The upper bound is matrixSize, exclusive.
    if (!value || *value < 0 || *value >= matrixSize) {
        fail(line, std::string(name) + " '" + text + "' is not a whole number from 0 to 7");
    }
    return *value;
}

// A leading slash or backslash counts as absolute everywhere; on Windows a drive letter such as C:
// does too.
bool isAbsolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') return true;
#endif
    return false;
}

}  // namespace

// Keeps the trailing separator so that pathFrom can simply join: "data/loads.csv" gives "data/",
// and "loads.csv" gives "". A backslash separates only on Windows.
std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string pathFrom(const std::string& folder, const std::string& path) {
    return isAbsolute(path) ? path : folder + path;
}

std::vector<LoadEntry> readLoadTable(std::istream& input, const std::string& folder) {
    std::vector<LoadEntry> entries;
    // Per recording as the table names it: the line that loads the whole
    // array, or per position the line that loads it.
    struct Given {
        // Zero means no whole-array line yet; line numbers start at 1, so zero never names a real
        // line.
        std::size_t wholeLine = 0;
        std::map<int, std::size_t> positionLines;
    };
    // Keyed by the resolved path, so "a.csv" and "./a.csv" are different recordings here.
    std::map<std::string, Given> given;

    std::string line;
    bool first = true;
    // number counts every physical line, blank and comment lines included, so messages point at
    // the line as it appears in the file.
    for (std::size_t number = 1; std::getline(input, line); ++number) {
        if (number > maxLoadLines) fail(number, "a table holds at most " + std::to_string(maxLoadLines) + " lines");
        if (line.size() > maxLineLength) fail(number, "the line is longer than " + std::to_string(maxLineLength));
        // These three bytes are removed only from the start of the first line, before trimming.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        const std::vector<std::string> fields = splitFields(text, number);
        if (fields.size() != 2 && fields.size() != 4) {
            fail(number, "expected RECORDING,LOAD or RECORDING,ROW,COLUMN,LOAD, found " +
                             std::to_string(fields.size()) + " fields");
        }
        // A header names the fields where a number belongs.
        const bool header = first && !parseNumber(fields.back());
        // Only the first line that is neither blank nor a comment can be a header. A later line
        // whose load is no number fails in readLoad.
        first = false;
        if (header) continue;
        if (fields[0].empty()) fail(number, "no recording named");

        // The recording's path is resolved and its load checked before its position.
        LoadEntry entry{pathFrom(folder, fields[0]), std::nullopt, readLoad(fields.back(), number), number};
        Given& earlier = given[entry.recording];
        const std::string twice = "the load on " + fields[0];
        if (fields.size() == 4) {
            const MatrixPosition at{readIndex(fields[1], "row", number), readIndex(fields[2], "column", number)};
            entry.position = at;
            // row * matrixSize + column is unique for each position.
            const int key = at.row * matrixSize + at.column;
            if (earlier.wholeLine != 0) {
                fail(number, twice + " at " + positionName(at) + " is given twice (line " +
                                 std::to_string(earlier.wholeLine) + " gives it for the whole array)");
            }
            const auto found = earlier.positionLines.find(key);
            if (found != earlier.positionLines.end()) {
                fail(number, twice + " at " + positionName(at) + " is given twice (also line " +
                                 std::to_string(found->second) + ")");
            }
            earlier.positionLines[key] = number;
        } else {
            // A second whole-array line, or a whole-array line after position lines, is refused.
            // The message names the earlier whole-array line, or else the position line with the
            // lowest key in the map.
            if (earlier.wholeLine != 0 || !earlier.positionLines.empty()) {
                const std::size_t other =
                    earlier.wholeLine != 0 ? earlier.wholeLine : earlier.positionLines.begin()->second;
                fail(number, twice + " is given twice (also line " + std::to_string(other) + ")");
            }
            earlier.wholeLine = number;
        }
        entries.push_back(entry);
    }
    // End of input ends the loop without setting bad(); only a real read failure gets this error.
    if (input.bad()) throw std::runtime_error("cannot read the table");
    return entries;
}

}  // namespace caltool
