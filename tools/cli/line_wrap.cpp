#include "cli/line_wrap.h"

#include <algorithm>

namespace cli {

std::string wrapped(const std::string& line, std::size_t indent, std::size_t width) {
    if (line.size() <= width) return line;
    // The line's own leading blanks stay: they are its indent.
    std::size_t position = line.find_first_not_of(' ');
    if (position == std::string::npos) return line;
    std::string out = line.substr(0, position);
    std::size_t start = position;  // the blanks before the next word
    std::size_t lineStart = 0;     // where the current line begins in out
    while (position != std::string::npos) {
        const std::size_t end = std::min(line.find(' ', position), line.size());
        const std::string word = line.substr(position, end - position);
        const std::string blanks = line.substr(start, position - start);
        const std::size_t column = out.size() - lineStart;
        if (column + blanks.size() + word.size() > width && column > indent && !blanks.empty()) {
            out += "\n" + std::string(indent, ' ');
            lineStart = out.size() - indent;
        } else {
            out += blanks;
        }
        out += word;
        start = end;
        position = line.find_first_not_of(' ', end);
    }
    return out;
}

}  // namespace cli
