#include "caltool/calibration_document.h"

#include "caltool/number_format.h"

#include <tinyxml.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace caltool {

namespace {

// Each position's points in the order the file lists them. The loader puts
// a point before every point of equal x read before it, so among equal x
// the file lists the points in the reverse of the wanted order.
std::vector<std::vector<TavoKra::CalibrationPoint>> fileOrder(const CalibrationContent& content) {
    std::vector<std::vector<TavoKra::CalibrationPoint>> curves(matrixSize * matrixSize);
    for (auto it = content.points.rbegin(); it != content.points.rend(); ++it) {
        curves[static_cast<std::size_t>(it->position.row * matrixSize + it->position.column)].push_back(it->point);
    }
    for (auto& curve : curves) {
        std::stable_sort(
            curve.begin(), curve.end(),
            [](const TavoKra::CalibrationPoint& l, const TavoKra::CalibrationPoint& r) { return l.x < r.x; });
    }
    return curves;
}

// The text as TinyXML's printer lays out a document: two blanks of indent
// per level, an element without content closed by " />", one element a
// line; attribute values encoded by TinyXML itself, in double quotes unless
// the value holds one.
class DocumentText {
public:
    explicit DocumentText(const std::function<void(const std::string&)>& write) : write_(write) {}
    ~DocumentText() { flush(); }
    DocumentText(const DocumentText&) = delete;
    DocumentText& operator=(const DocumentText&) = delete;

    void declaration(const std::string& encoding) {
        text_ += "<?xml version=\"1.0\" encoding=\"" + encoding + "\" ?>\n";
    }
    // "<name"; attributes follow, then open() or close().
    void start(const char* name) {
        text_.append(2 * static_cast<std::size_t>(depth_), ' ');
        text_ += '<';
        text_ += name;
    }
    void attribute(const char* name, const std::string& value) {
        const char quote = value.find('"') == std::string::npos ? '"' : '\'';
        text_ += ' ';
        text_ += name;
        text_ += '=';
        text_ += quote;
        if (keptAsItIs(value)) {
            text_ += value;
        } else {
            encoded_.clear();
            TiXmlBase::EncodeString(value, &encoded_);
            text_ += encoded_;
        }
        text_ += quote;
    }
    void attribute(const char* name, int value) { attribute(name, std::to_string(value)); }
    // The element has content.
    void open() {
        text_ += ">\n";
        ++depth_;
        if (text_.size() >= pieceBytes) flush();
    }
    // The element has no content.
    void close() {
        text_ += " />\n";
        if (text_.size() >= pieceBytes) flush();
    }
    void end(const char* name) {
        --depth_;
        text_.append(2 * static_cast<std::size_t>(depth_), ' ');
        text_ += "</";
        text_ += name;
        text_ += ">\n";
    }
    void flush() {
        if (text_.empty()) return;
        write_(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t pieceBytes = 1 << 16;

    // Whether TinyXML's encoding leaves the value as it is (no markup and no
    // control character), as it does every number.
    static bool keptAsItIs(const std::string& value) {
        return std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 32 && byte != '&' && byte != '<' && byte != '>' && byte != '"' && byte != '\'';
        });
    }

    const std::function<void(const std::string&)>& write_;
    std::string text_;
    std::string encoded_;
    int depth_ = 0;
};

}  // namespace

void writeCalibrationDocument(const CalibrationContent& content, const std::string& encoding,
                              const std::function<void(const std::string&)>& write) {
    const std::vector<std::vector<TavoKra::CalibrationPoint>> curves = fileOrder(content);
    DocumentText text(write);
    text.declaration(encoding);
    text.start("calibration");
    text.attribute("unit", content.unit);
    text.attribute("enableMode", content.enableMode);
    text.open();

    text.start("customSelected");
    if (content.selected.empty()) {
        text.close();
    } else {
        text.open();
        for (const MatrixPosition& position : content.selected) {
            text.start("selected");
            text.attribute("column", position.column);
            text.attribute("row", position.row);
            text.close();
        }
        text.end("customSelected");
    }

    text.start("columns");
    text.open();
    for (int c = 0; c < matrixSize; ++c) {
        text.start("column");
        text.attribute("sensitivity", content.sensitivities[static_cast<std::size_t>(c)]);
        // Rows are counted, so the ones before the last used row are written
        // even when empty.
        int rowsNeeded = 0;
        for (int r = 0; r < matrixSize; ++r) {
            if (!curves[static_cast<std::size_t>(r * matrixSize + c)].empty()) rowsNeeded = r + 1;
        }
        if (rowsNeeded == 0) {
            text.close();
            continue;
        }
        text.open();
        for (int r = 0; r < rowsNeeded; ++r) {
            const std::vector<TavoKra::CalibrationPoint>& curve = curves[static_cast<std::size_t>(r * matrixSize + c)];
            text.start("row");
            if (curve.empty()) {
                text.close();
                continue;
            }
            text.open();
            for (const TavoKra::CalibrationPoint& p : curve) {
                text.start("point");
                text.attribute("x", floatText(p.x));
                text.attribute("y", floatText(p.y));
                text.close();
            }
            text.end("row");
        }
        text.end("column");
    }
    text.end("columns");
    text.end("calibration");
}

std::string calibrationDocument(const CalibrationContent& content, const std::string& encoding) {
    std::string document;
    writeCalibrationDocument(content, encoding, [&document](const std::string& piece) { document += piece; });
    return document;
}

std::string systemEncodingName() {
#ifdef _WIN32
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return "UTF-8";
    return "windows-" + std::to_string(codePage);
#else
    // Linux file names and arguments are UTF-8 texts.
    return "UTF-8";
#endif
}

}  // namespace caltool
