// Calibration paths that a careless user or a hostile file can hand the
// module, with what loading each must give. Shared by the loader's tests and
// the module's start.
#ifndef KRA64_TESTS_SUPPORT_HOSTILE_CALIBRATION_FILES_H
#define KRA64_TESTS_SUPPORT_HOSTILE_CALIBRATION_FILES_H

#include "calibration/xml_parser.h"
#include "temp_folder.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

struct HostileCalibrationFile {
    // oversized: a regular file one byte over the loader's limit, of NULs
    // that are never read.
    enum Kind { regular, fifo, device, folder, oversized };

    const char* name;
    Kind kind;
    std::string content;  // of a regular file
    // The load's error text, with the path appended when it ends in ": ";
    // empty when the file loads.
    std::string outcome;
    // When it loads: points of the curve at column 0, row 0.
    std::size_t points;
};

namespace hostile {

const std::string cantOpen = "Can't open file : ";
const std::string tooLarge = "File too large (more than 16 MiB).";
const std::string tooComplex = "File too complex (too many elements or attributes).";

const std::string bom = "\xEF\xBB\xBF";
// A valid calibration up to its last closing tag: column 0 holds sensitivity
// 7 and the curve (1, 2) in row 0.
const std::string head =
    "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns><column sensitivity=\"7\">"
    "<row><point x=\"1\" y=\"2\"/></row></column></columns>";
const std::string tail = "</calibration>";

inline std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

inline std::string manyAttributes(std::size_t count) {
    std::string text = "<a";
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

inline std::string pointsInOneRow(std::size_t count) {
    std::string text =
        "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns><column sensitivity=\"7\"><row>\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += "<point x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i / 2) + "\"/>\n";
    }
    return text + "</row></column></columns></calibration>\n";
}

// Each case as small as still shows its fault: past the parser's limits
// (64 levels, 1,024 attributes) and past the tree's budget (about 2,000 empty
// elements), and far past what a recursive parser's 1 MiB stack holds. How
// fast large files load is a benchmark's matter (calibration_limits_bench).
inline std::vector<HostileCalibrationFile> cases() {
    using F = HostileCalibrationFile;
    const std::string valid = head + tail;
    return {
        {"named pipe", F::fifo, "", cantOpen, 0},
        {"endless device", F::device, "", cantOpen, 0},
        {"folder", F::folder, "", cantOpen, 0},
        // Refused by its size, unread.
        {"one byte over the limit", F::oversized, "", tooLarge, 0},
        // A quoted '>' and "<!--" in the declaration once hid the nesting
        // from a scan made before the parser.
        {"declaration with a quoted '>'", F::regular, "<?xml version=\"><!--\"?>" + head + repeat("<a>", 5000) + tail,
         "", 1},
        // In UTF-8 a lead byte makes the parser take the next bytes with it,
        // a closing quote included.
        {"UTF-8 lead byte before a quote", F::regular, bom + head + repeat("<a b=\"\xF0\">", 5000) + tail, "", 1},
        {"byte-order mark and declaration", F::regular,
         bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + head + repeat("<a x='>'>", 5000) + tail, "", 1},
        {"byte-order mark alone", F::regular, bom, "No root element.", 0},
        {"deep nesting", F::regular, head + repeat("<a>", 100000) + tail, "", 1},
        {"deep nesting around the content", F::regular, repeat("<a>", 100000) + valid,
         "Invalid file structure (invalid root).", 0},
        // Parsing stops at the parser's attribute limit, like a truncation.
        {"2,000 attributes on one element", F::regular, head + manyAttributes(2000) + tail, "", 1},
        {"2,000 attributes on the root", F::regular,
         "<calibration unit=\"N\" enableMode=\"0\"" + manyAttributes(2000).substr(2) + tail,
         "Invalid file structure (customSelected missing).", 0},
        {"repeated attribute names", F::regular, head + repeat("<a b=\"\" b=\"\"/>", 1000) + tail, "", 1},
        {"5,000 points in one curve", F::regular, pointsInOneRow(5000), "", 5000},
        {"10,000 empty elements", F::regular, head + repeat("<a/>", 10000) + tail, tooComplex, 0},
        // Comments take nothing from the budget: as many empty elements
        // would be over it.
        {"20,000 comments", F::regular, head + repeat("<!---->", 20000) + tail, "", 1},
    };
}

// The cases above at the sizes they were found with, and the largest file
// the loader reads: up to 16 MiB to read and parse, too slow for the
// sanitizers, so run once in the plain build (label "heavy") and by
// calibration_limits_bench.
inline std::vector<HostileCalibrationFile> largeCases() {
    using F = HostileCalibrationFile;
    const std::size_t limit = TavoKra::maxXmlFileBytes;
    const std::string valid = head + tail;
    return {
        {"largest allowed size", F::regular, valid + std::string(limit - valid.size(), ' '), "", 1},
        {"one byte over the limit, written", F::regular, valid + std::string(limit + 1 - valid.size(), ' '), tooLarge,
         0},
        {"300,000 attributes on one element", F::regular, head + manyAttributes(300000) + tail, "", 1},
        {"300,000 attributes on the root", F::regular,
         "<calibration unit=\"N\" enableMode=\"0\"" + manyAttributes(300000).substr(2) + tail,
         "Invalid file structure (customSelected missing).", 0},
        {"100,000 repeated attribute names", F::regular, head + repeat("<a b=\"\" b=\"\"/>", 100000) + tail, "", 1},
        {"100,000 points in one curve", F::regular, pointsInOneRow(100000), "", 100000},
        {"a million empty elements", F::regular, head + repeat("<a/>", 1000000) + tail, tooComplex, 0},
        {"a million comments", F::regular, head + repeat("<!---->", 1000000) + tail, "", 1},
    };
}

// Makes the case's path in folder.
inline std::string makePath(const HostileCalibrationFile& file, const TempFolder& folder) {
    switch (file.kind) {
    case HostileCalibrationFile::regular:
        return folder.write("hostile.kracal3", file.content);
    case HostileCalibrationFile::fifo: {
        const std::string path = (folder.path() / "pipe.kracal3").string();
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        return path;
    }
    case HostileCalibrationFile::device:
        return "/dev/zero";
    case HostileCalibrationFile::folder:
        return folder.path().string();
    case HostileCalibrationFile::oversized: {
        const std::string path = folder.write("oversized.kracal3", "");
        std::filesystem::resize_file(path, TavoKra::maxXmlFileBytes + 1);
        return path;
    }
    }
    throw std::logic_error("unknown kind");
}

inline std::string expectedText(const HostileCalibrationFile& file, const std::string& path) {
    const std::string& outcome = file.outcome;
    return outcome.size() >= 2 && outcome.compare(outcome.size() - 2, 2, ": ") == 0 ? outcome + path : outcome;
}

}  // namespace hostile

#endif
