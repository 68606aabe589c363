// The loads fit is told about: which recording was made under which load,
// on the whole array or on one position. A CSV table of lines
//   RECORDING,LOAD               the load on every position
//   RECORDING,ROW,COLUMN,LOAD    the load on one position
// (a header line, blank lines and # comments allowed; a field may be quoted
// as a spreadsheet quotes it). A recording's path is taken from the table's
// folder unless it is absolute.
#ifndef KRA64_CALTOOL_LOAD_TABLE_H
#define KRA64_CALTOOL_LOAD_TABLE_H

#include "caltool/matrix_position.h"

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace caltool {

struct LoadEntry {
    std::string recording;                   // the path to open
    std::optional<MatrixPosition> position;  // empty: every position
    double load;
    std::size_t line;
};

// Throws std::runtime_error naming the line: a field that is no number or
// position, a load that is not finite, and a load given twice for one
// position of one recording (two lines for the whole array, or one for the
// whole array and one for a position, or one position twice).
std::vector<LoadEntry> readLoadTable(std::istream& input, const std::string& folder);

// The folder part of a path ("" for none), and a path taken from a folder.
std::string folderOf(const std::string& path);
std::string pathFrom(const std::string& folder, const std::string& path);

// A table holds at most this many lines.
constexpr std::size_t maxLoadLines = 100000;

}  // namespace caltool

#endif
