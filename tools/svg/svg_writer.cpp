/*
 * Builds an SVG document as one string. The constructor writes the XML declaration and opens
 * <svg>. open and close keep a stack of tags that sets both the indentation and the closing order,
 * and finish closes whatever is still open. Attribute values and text content are escaped under
 * the writer's TextBytes; tag and attribute names are written as given.
 */
#include "svg/svg_writer.h"

namespace svg {

std::string coordinate(double value) {
    return number(value, 2);
}

Writer::Writer(double width, double height, TextBytes bytes, const Attributes& rootAttributes) : bytes_(bytes) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Attributes root{{"xmlns", "http://www.w3.org/2000/svg"},
                    {"width", coordinate(width)},
                    {"height", coordinate(height)},
                    {"viewBox", "0 0 " + coordinate(width) + " " + coordinate(height)},
                    {"font-family", "DejaVu Sans, Verdana, Arial, sans-serif"}};
    // The caller's attributes follow the defaults, so a repeated name appears twice rather than
    // replacing one.
    root.insert(root.end(), rootAttributes.begin(), rootAttributes.end());
    open("svg", root);
}

void Writer::startTag(const std::string& tag, const Attributes& attributes) {
    out_ += std::string(open_.size() * 2, ' ') + "<" + tag;
    for (const auto& [name, value] : attributes) out_ += " " + name + "=\"" + escaped(value, bytes_) + "\"";
}

void Writer::open(const std::string& tag, const Attributes& attributes) {
    startTag(tag, attributes);
    out_ += ">\n";
    open_.push_back(tag);
}

void Writer::close() {
    // Pops before indenting, so the closing tag lines up with its opening one.
    const std::string tag = open_.back();
    open_.pop_back();
    out_ += std::string(open_.size() * 2, ' ') + "</" + tag + ">\n";
}

void Writer::element(const std::string& tag, const Attributes& attributes) {
    startTag(tag, attributes);
    out_ += "/>\n";
}

void Writer::text(double x, double y, const std::string& content, const Attributes& attributes) {
    Attributes all{{"x", coordinate(x)}, {"y", coordinate(y)}};
    all.insert(all.end(), attributes.begin(), attributes.end());
    startTag("text", all);
    out_ += ">" + escaped(content, bytes_) + "</text>\n";
}

std::string Writer::finish() {
    while (!open_.empty()) close();
    return out_;
}

}  // namespace svg
