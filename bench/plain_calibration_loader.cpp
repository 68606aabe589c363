/*
 * Loads a calibration XML file into a Calibration. It reads the whole file into memory, parses it
 * with TinyXML, checks the root element and its attributes, then walks customSelected and the
 * columns, rows and points beneath it. The helpers above load fetch required attributes, parse
 * numbers with a fallback for empty or unparseable text, narrow doubles to float with a range
 * check, and keep each curve ordered by x. Every failed check throws std::runtime_error.
 * Afterwards pointCount totals the points over all 8x8 curves.
 */
#include "plain_calibration_loader.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plain {

namespace {

// Returns the attribute text. A missing attribute throws, and the message names both the element
// and the attribute.
const char* required(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    if (value == nullptr) {
        throw std::runtime_error("Element '" + element.ValueStr() + "' has no attribute '" + name + "'.");
    }
    return value;
}

// Parses leading decimal digits, so "12abc" gives 12. Empty text, text with no digits, or a value
// outside int gives `otherwise`. For example, "99999999999" gives `otherwise` either through
// ERANGE or through the INT_MAX check.
int intValue(const char* text, int otherwise) {
    if (*text == '\0') return otherwise;
    char* end = nullptr;
    // errno is cleared first because strtol only sets it on failure, so a stale ERANGE would
    // otherwise reject a good value.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return otherwise;
    return static_cast<int>(value);
}

double doubleValue(const char* text, double otherwise) {
    if (*text == '\0') return otherwise;
    // std::stod throws both std::invalid_argument and std::out_of_range, and both fall back to
    // `otherwise`. For example, x="abc" loads as 0.
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return otherwise;
    }
}

// Values beyond ±3.4028234663852886e38 throw, and the message names the side. Values inside that
// bound are cast to float.
float narrowed(double value) {
    if (value < -3.4028234663852886e38) throw std::runtime_error("bad numeric conversion: negative overflow");
    if (value > 3.4028234663852886e38) throw std::runtime_error("bad numeric conversion: positive overflow");
    return static_cast<float>(value);
}

// Before the first point whose x the new one does not exceed, found by
// bisection: the same place as a scan from the front for x that are
// numbers, as in the files measured.
void insert(std::vector<Point>& curve, const Point& point) {
    const auto at =
        std::lower_bound(curve.begin(), curve.end(), point, [](const Point& l, const Point& r) { return l.x < r.x; });
    curve.insert(at, point);
}

}  // namespace

// Nothing is cleared first. Points are inserted into whatever the curves already hold, and
// selections only set flags to true, so loading twice into one object merges the two files.
void Calibration::load(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("Can't open file : " + path);
    std::ostringstream text;
    text << file.rdbuf();
    TiXmlDocument document;
    document.Parse(text.str().c_str());
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) throw std::runtime_error("No root element.");
    if (root->ValueStr() != "calibration") throw std::runtime_error("Invalid file structure (invalid root).");
    unit = required(*root, "unit");
    // Unparseable text gives 0, which passes the range check below.
    enableMode = intValue(required(*root, "enableMode"), 0);
    if (enableMode < 0 || enableMode > 2) throw std::runtime_error("Invalid mode.");
    const TiXmlElement* custom = root->FirstChildElement("customSelected");
    if (custom == nullptr) throw std::runtime_error("Invalid file structure (customSelected missing).");
    for (const TiXmlElement* s = custom->FirstChildElement("selected"); s; s = s->NextSiblingElement("selected")) {
        const int c = intValue(required(*s, "column"), 0);
        const int r = intValue(required(*s, "row"), 0);
        if (c < 0 || c > 7) throw std::runtime_error("Invalid column in custom selection.");
        if (r < 0 || r > 7) throw std::runtime_error("Invalid row in custom selection.");
        // The index is row first, then column; a repeated selection only sets the same flag again.
        selected[r][c] = true;
    }
    const TiXmlElement* columns = root->FirstChildElement("columns");
    if (columns == nullptr) throw std::runtime_error("Invalid file structure (columns missing).");
    int k = 0;
    for (const TiXmlElement* column = columns->FirstChildElement("column"); column;
         column = column->NextSiblingElement("column"), ++k) {
        if (k >= 8) throw std::runtime_error("Invalid file structure (too many columns).");
        // Unparseable sensitivity falls back to 31.
        sensitivity[k] = intValue(required(*column, "sensitivity"), 31);
        int j = 0;
        for (const TiXmlElement* row = column->FirstChildElement("row"); row;
             row = row->NextSiblingElement("row"), ++j) {
            if (j >= 8) throw std::runtime_error("Invalid file structure (too many rows).");
            for (const TiXmlElement* p = row->FirstChildElement("point"); p; p = p->NextSiblingElement("point")) {
                const char* x = required(*p, "x");
                const char* y = required(*p, "y");
                const float nx = narrowed(doubleValue(x, 0.0));
                const float ny = narrowed(doubleValue(y, 0.0));
                insert(curves[k][j], Point{nx, ny});
            }
        }
    }
}

// Sums the sizes of all 64 curves; a fresh Calibration gives 0.
std::size_t Calibration::pointCount() const {
    std::size_t count = 0;
    for (const auto& column : curves) {
        for (const auto& curve : column) count += curve.size();
    }
    return count;
}

}  // namespace plain
