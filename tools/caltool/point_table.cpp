/*
 * Reads the row,column,x,y table that make uses into points. Lines are split at commas and blank
 * lines are skipped; the first non-blank line may be a header. Each field is checked: indices as
 * integers inside the matrix, and coordinates as decimals that fit single precision before they
 * are narrowed. The first problem throws TableError with the line and, where known, the field, and
 * reading stops there.
 */
#include "caltool/point_table.h"

#include "caltool/number_format.h"

#include <cmath>
#include <limits>

namespace caltool {

namespace {

// This is indexed by field position so that errors can name the field.
const char* const fieldNames[] = {"row", "column", "x", "y"};
constexpr std::size_t fieldCount = 4;
constexpr std::size_t maxLineLength = 4096;

// Into fields, whose strings are reused from line to line.
void splitFields(const std::string& line, std::vector<std::string>& fields) {
    // Every comma starts a new field, so "a,,b" gives three fields and a trailing comma adds an
    // empty last one.
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        if (count == fields.size()) fields.emplace_back();
        fields[count++].assign(line, start, comma == std::string::npos ? std::string::npos : comma - start);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // This drops strings left over from a longer earlier line.
    fields.resize(count);
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// A header names the four fields instead of giving numbers.
bool isHeader(const std::vector<std::string>& fields) {
    // The first field alone decides: "row,column,x,y" is a header. A first line with three fields
    // is not taken as a header and is refused later for its count.
    return fields.size() == fieldCount && !parseInteger(fields[0]).has_value();
}

int readIndex(const std::string& text, std::size_t line, std::size_t field) {
    const auto value = parseInteger(text);
    if (!value || *value < 0 || *value >= matrixSize) {
        throw TableError(line, fieldNames[field], "'" + text + "' is not a whole number from 0 to 7");
    }
    return *value;
}

float readCoordinate(const std::string& text, std::size_t line, std::size_t field) {
    const auto value = parseNumber(text);
    // A number beyond the double range gets the same message as one beyond the float range.
    if (!value && isOutOfRangeNumber(text)) {
        throw TableError(line, fieldNames[field], "'" + text + "' is beyond the single-precision range");
    }
    if (!value) {
        throw TableError(line, fieldNames[field], "'" + text + "' is not a number (write it with a period)");
    }
    // A finite double above the float maximum, such as 1e39, is refused here rather than cast.
    // Texts that parseNumber reads as nan or inf are refused too.
    if (!std::isfinite(*value) || std::fabs(*value) > std::numeric_limits<float>::max()) {
        throw TableError(line, fieldNames[field], "'" + text + "' is beyond the single-precision range");
    }
    return static_cast<float>(*value);
}

}  // namespace

TableError::TableError(std::size_t line, const std::string& field, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + (field.empty() ? "" : ", field " + field) + ": " + problem),
      line_(line) {}

std::vector<TablePoint> readPointTable(std::istream& input) {
    std::vector<TablePoint> points;
    std::string line;
    std::size_t number = 0;
    bool firstContent = true;
    std::vector<std::string> fields;
    while (std::getline(input, line)) {
        ++number;
        // The count includes blank and header lines, so messages give the line as it appears in
        // the file.
        if (number > maxTableLines) throw TableError(number, "", "the table has more than 1000000 lines");
        if (line.size() > maxLineLength) throw TableError(number, "", "the line is longer than 4096 characters");
        // A UTF-8 byte order mark is dropped, but only on the first line.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isBlank(line)) continue;

        splitFields(line, fields);
        // Only the first non-blank line can be a header. A later line with a word in the row field
        // is refused by readIndex.
        const bool header = firstContent && isHeader(fields);
        firstContent = false;
        if (header) continue;
        if (fields.size() != fieldCount) {
            throw TableError(number, "",
                             std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                                 " where row,column,x,y (4) are expected" +
                                 (fields.size() > fieldCount ? " (a decimal comma?)" : ""));
        }
        TablePoint point{};
        point.position.row = readIndex(fields[0], number, 0);
        point.position.column = readIndex(fields[1], number, 1);
        point.point.x = readCoordinate(fields[2], number, 2);
        point.point.y = readCoordinate(fields[3], number, 3);
        points.push_back(point);
    }
    // bad() means a read error. End of input and fail only end the loop.
    if (input.bad()) throw TableError(number, "", "the table cannot be read");
    return points;
}

}  // namespace caltool
