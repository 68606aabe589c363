// The one SVG writer of the tools: a document built element by element, its
// attributes and texts escaped.
#ifndef KRA64_SVG_SVG_WRITER_H
#define KRA64_SVG_SVG_WRITER_H

#include "svg/svg_text.h"

#include <string>
#include <utility>
#include <vector>

namespace svg {

using Attributes = std::vector<std::pair<std::string, std::string>>;

class Writer {
public:
    // bytes says what the texts and attribute values may hold; rootAttributes
    // are added to the <svg> element (a font size, say).
    Writer(double width, double height, TextBytes bytes = TextBytes::utf8, const Attributes& rootAttributes = {});

    // Opens a group or another container; close() ends the latest one.
    void open(const std::string& tag, const Attributes& attributes);
    void close();
    void element(const std::string& tag, const Attributes& attributes);
    void text(double x, double y, const std::string& content, const Attributes& attributes = {});

    // The document, every open element closed.
    std::string finish();

private:
    void startTag(const std::string& tag, const Attributes& attributes);

    TextBytes bytes_;
    std::string out_;
    std::vector<std::string> open_;
};

// A coordinate with two decimals.
std::string coordinate(double value);

}  // namespace svg

#endif
