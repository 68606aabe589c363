/*
 * Reads and writes the project text format. format writes the header, a count line, hex data lines
 * of up to 32 bytes per block and an end marker. parse checks each of these in order and rebuilds
 * the blocks. LineReader feeds parse one line at a time and keeps the line number that each parse
 * error carries. load reads the file under a size cap before parsing and adds the path to errors,
 * and save writes a temporary file and renames it over the project.
 */
#include "hostsim/project_file.h"

#include "calibration/bounded_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hostsim {

namespace {

const char* const firstLine = "kra64-host project 1";
constexpr std::size_t bytesPerLine = 32;

// Errors name the one-based number of the line that failed.
[[noreturn]] void malformed(std::size_t lineNumber, const std::string& what) {
    throw ProjectFileError("line " + std::to_string(lineNumber) + ": " + what);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a whole decimal number within [low, high]; false for anything else.
bool readNumber(std::istringstream& in, std::size_t low, std::size_t high, std::size_t& value) {
    std::string word;
    // With at most nine digits the value stays below 10^9, so the decimal accumulation cannot
    // overflow std::size_t; a sign or any non-digit is refused.
    if (!(in >> word) || word.empty() || word.size() > 9) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    // Example: readNumber(in, 3, 3, n) accepts only "3"; parse uses such a range to demand the
    // exact block index.
    return value >= low && value <= high;
}

class LineReader {
public:
    explicit LineReader(const std::string& text) : in(text) {}

    std::string next(const char* expected) {
        std::string line;
        // number counts the lines already read, so number + 1 is the line that is missing.
        if (!std::getline(in, line)) malformed(number + 1, std::string("the file ends where ") + expected + " belongs");
        ++number;
        // A trailing carriage return is dropped so that files with CRLF line ends parse too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    std::size_t lineNumber() const { return number; }

    // Consumes the rest of the stream; blank or whitespace-only lines after end are accepted.
    bool atEnd() {
        std::string rest;
        while (std::getline(in, rest)) {
            if (rest.find_first_not_of(" \t\r") != std::string::npos) return false;
        }
        return true;
    }

private:
    std::istringstream in;
    std::size_t number = 0;
};

}  // namespace

std::vector<UserBlock> ProjectFile::parse(const std::string& text) {
    LineReader reader(text);
    if (reader.next("the header") != firstLine) malformed(1, std::string("expected \"") + firstLine + "\"");

    std::size_t count = 0;
    std::size_t size = 0;
    {
        std::istringstream line(reader.next("the block count"));
        std::string keyword;
        line >> keyword;
        // The count may be zero; every block has the one size given here, no smaller than a
        // ModuleConfig.
        if (keyword != "blocks" || !readNumber(line, 0, maxBlocks, count) ||
            !readNumber(line, sizeof(ModuleConfig), maxBlockSize, size)) {
            malformed(reader.lineNumber(),
                      "expected \"blocks COUNT SIZE\" with at most 256 blocks of 555 to 65536 bytes");
        }
    }

    std::vector<UserBlock> blocks;
    blocks.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::istringstream header(reader.next("a block"));
        std::string keyword;
        std::size_t number = 0;
        header >> keyword;
        if (keyword != "block" || !readNumber(header, index, index, number)) {
            malformed(reader.lineNumber(), "expected \"block " + std::to_string(index) + "\"");
        }
        std::vector<unsigned char> bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            const std::string line = reader.next("block data");
            // Every data line holds 32 bytes except the last of a block. Example: size 600 gives
            // 18 full lines (576 bytes), then one of 24 bytes, so 48 hex digits.
            const std::size_t expected = 2 * std::min(bytesPerLine, size - bytes.size());
            if (line.size() != expected) {
                malformed(reader.lineNumber(), "expected " + std::to_string(expected) + " hex digits");
            }
            // The length check above made line.size() even, so line[i + 1] is in range.
            for (std::size_t i = 0; i < line.size(); i += 2) {
                const int high = hexDigit(line[i]);
                const int low = hexDigit(line[i + 1]);
                if (high < 0 || low < 0) malformed(reader.lineNumber(), "not a hex digit");
                bytes.push_back(static_cast<unsigned char>(high * 16 + low));
            }
        }
        blocks.emplace_back(std::move(bytes));
    }
    if (reader.next("\"end\"") != "end") malformed(reader.lineNumber(), "expected \"end\"");
    if (!reader.atEnd()) malformed(reader.lineNumber() + 1, "text after \"end\"");
    return blocks;
}

std::string ProjectFile::format(const std::vector<UserBlock>& blocks) {
    static const char digits[] = "0123456789abcdef";
    // An empty project still writes a size, taken from UserBlock::defaultSize because there is no
    // block to take it from.
    const std::size_t size = blocks.empty() ? UserBlock::defaultSize : blocks.front().size();
    for (const UserBlock& block : blocks) {
        // The format has one size line for all blocks, so mixed sizes could not be read back.
        if (block.size() != size) throw ProjectFileError("the blocks of a project have one size");
    }
    if (blocks.size() > maxBlocks || size > maxBlockSize) throw ProjectFileError("too many or too large blocks");

    std::string text = std::string(firstLine) + "\n";
    text += "blocks " + std::to_string(blocks.size()) + " " + std::to_string(size) + "\n";
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        text += "block " + std::to_string(index) + "\n";
        const std::vector<unsigned char>& bytes = blocks[index].contents();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0x0F];
            // A line ends after every 32 bytes and after a block's last byte, which is the split
            // parse expects.
            if ((i + 1) % bytesPerLine == 0 || i + 1 == bytes.size()) text += '\n';
        }
    }
    text += "end\n";
    return text;
}

std::vector<UserBlock> ProjectFile::load(const std::string& path) {
    std::string text;
    // readRegularFile caps the read at maxFileBytes and reports why a read failed; each result
    // gets its own message.
    switch (TavoKra::readRegularFile(path, maxFileBytes, text)) {
    case TavoKra::FileRead::done:
        break;
    case TavoKra::FileRead::cannotOpen:
        throw ProjectFileError("cannot read project " + path);
    case TavoKra::FileRead::notARegularFile:
        throw ProjectFileError("cannot read project " + path + ": not a regular file");
    case TavoKra::FileRead::tooLarge:
        throw ProjectFileError("cannot read project " + path + ": larger than " + std::to_string(maxFileBytes) +
                               " bytes");
    case TavoKra::FileRead::changed:
        throw ProjectFileError("cannot read project " + path + ": it changed while it was read");
    }
    try {
        return parse(text);
    } catch (const ProjectFileError& error) {
        throw ProjectFileError("project " + path + ", " + error.what());
    }
}

void ProjectFile::save(const std::string& path, const std::vector<UserBlock>& blocks) {
    const std::string text = format(blocks);
    // Written beside the project and renamed over it, so that a failed save
    // leaves the previous project whole.
    const std::string temporary = path + ".tmp";
    {
        // Binary mode writes the \n line ends as they are, on every platform.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // flush makes a write failure show on the stream before the check; the partial temporary
        // is removed before the throw.
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            throw ProjectFileError("cannot write project " + path);
        }
    }
    std::error_code error;
    // The error_code form reports failure without throwing, so the temporary can be removed and
    // the failure turned into a ProjectFileError.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::remove(temporary.c_str());
        throw ProjectFileError("cannot write project " + path + ": " + error.message());
    }
}

}  // namespace hostsim
