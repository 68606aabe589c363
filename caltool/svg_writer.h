// A small SVG document writer: elements with escaped attributes and text.
#ifndef KRA64_CALTOOL_SVG_WRITER_H
#define KRA64_CALTOOL_SVG_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace caltool {

using SvgAttributes = std::vector<std::pair<std::string, std::string>>;

class SvgWriter {
public:
    SvgWriter(double width, double height);

    // Opens a group or another container; close() ends the latest one.
    void open(const std::string& tag, const SvgAttributes& attributes);
    void close();
    void element(const std::string& tag, const SvgAttributes& attributes);
    // content is UTF-8.
    void text(double x, double y, const std::string& content, const SvgAttributes& attributes);

    // The document, every open element closed.
    std::string finish();

private:
    void startTag(const std::string& tag, const SvgAttributes& attributes);

    std::string out_;
    std::vector<std::string> open_;
};

// A coordinate with two decimals, the same in every locale.
std::string svgNumber(double value);

}  // namespace caltool

#endif
