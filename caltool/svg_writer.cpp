/*
 * Builds an SVG document as a string, indenting by a stack of open container tags. The constructor
 * opens the root svg element; open and close push and pop the stack, element and text write
 * complete tags at the current depth, and finish closes what is still open.
 */
#include "caltool/svg_writer.h"

#include "svg/svg_text.h"

namespace caltool {

std::string svgNumber(double value) {
    const std::string text = svg::number(value, 2);
    // When svg::number gives "-0.00" for a small negative value, "0.00" is written, so no
    // coordinate shows a minus zero.
    return text == "-0.00" ? "0.00" : text;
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
    for (const auto& [name, value] : attributes)
        out_ += " " + name + "=\"" + svg::escaped(value, svg::TextBytes::utf8) + "\"";
}

void SvgWriter::open(const std::string& tag, const SvgAttributes& attributes) {
    startTag(tag, attributes);
    out_ += ">\n";
    open_.push_back(tag);
}

void SvgWriter::close() {
    // The tag is copied before the pop, and the pop comes first so the closing tag gets the same
    // indentation as its opening tag.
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
    out_ += ">" + svg::escaped(content, svg::TextBytes::utf8) + "</text>\n";
}

std::string SvgWriter::finish() {
    while (!open_.empty()) close();
    return out_;
}

}  // namespace caltool
