#include "caltool/svg_writer.h"

#include <charconv>

namespace caltool {

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters are not allowed in XML 1.0.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
                out += ' ';
            } else {
                out += c;
            }
        }
    }
    return out;
}

}  // namespace

std::string svgNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text(buffer, result.ptr);
    if (text == "-0.00") return "0.00";
    return text;
}

SvgWriter::SvgWriter(double width, double height) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                 {"width", svgNumber(width)},
                 {"height", svgNumber(height)},
                 {"viewBox", "0 0 " + svgNumber(width) + " " + svgNumber(height)},
                 {"font-family", "DejaVu Sans, Verdana, Arial, sans-serif"}});
}

void SvgWriter::startTag(const std::string& tag, const SvgAttributes& attributes) {
    out_ += std::string(open_.size() * 2, ' ') + "<" + tag;
    for (const auto& [name, value] : attributes) out_ += " " + name + "=\"" + escaped(value) + "\"";
}

void SvgWriter::open(const std::string& tag, const SvgAttributes& attributes) {
    startTag(tag, attributes);
    out_ += ">\n";
    open_.push_back(tag);
}

void SvgWriter::close() {
    const std::string tag = open_.back();
    open_.pop_back();
    out_ += std::string(open_.size() * 2, ' ') + "</" + tag + ">\n";
}

void SvgWriter::element(const std::string& tag, const SvgAttributes& attributes) {
    startTag(tag, attributes);
    out_ += "/>\n";
}

void SvgWriter::text(double x, double y, const std::string& content, const SvgAttributes& attributes) {
    SvgAttributes all{{"x", svgNumber(x)}, {"y", svgNumber(y)}};
    all.insert(all.end(), attributes.begin(), attributes.end());
    startTag("text", all);
    out_ += ">" + escaped(content) + "</text>\n";
}

std::string SvgWriter::finish() {
    while (!open_.empty()) close();
    return out_;
}

}  // namespace caltool
