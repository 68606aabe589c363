#include "calibration/xml_parser.h"

#include "calibration/bounded_file.h"
#include "calibration/xml_error.h"

#include <tinyxml.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TavoKra {

// Builds the xelement tree while TinyXML parses: each node is copied as soon
// as it is complete and then deleted from TinyXML's document, so only the
// elements still open exist twice. The only writer of xelement fields.
class xml_tree_builder : public TiXmlDocument {
public:
    // Takes a text followed by at least three NUL bytes: when the text ends
    // inside a UTF-8 sequence TinyXML steps over the terminating NUL, by up
    // to three bytes.
    std::shared_ptr<xelement> build(const char* paddedText) {
        // The parser's error status is ignored on purpose: whatever it built
        // before an error is used.
        Parse(paddedText, nullptr, TIXML_DEFAULT_ENCODING);
        if (!root_) throw xml_error("No root element.");
        return std::move(root_);
    }

    void NodeParsed(TiXmlNode* parent, TiXmlNode* child) override {
        if (const TiXmlElement* element = child->ToElement()) {
            std::shared_ptr<xelement> built = std::make_shared<xelement>(element->ValueStr());
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
                built->attributes_[a->NameTStr()] = a->ValueStr();
            }
            if (!open_.empty() && open_.back().source == element) {
                built->children_ = std::move(open_.back().children);
                built->text_ = std::move(open_.back().text);
                open_.pop_back();
            }
            if (parent != this) {
                contentOf(parent).children.push_back(std::move(built));
            } else if (!root_) {
                root_ = std::move(built);
            }
        } else if (const TiXmlText* text = child->ToText()) {
            // The last piece of character data wins.
            if (parent != this) contentOf(parent).text = text->ValueStr();
        }
        // Comments, declarations and unknown markup are left out.
        parent->RemoveChild(child);
    }

private:
    // What has been built for an element whose parse is still going on.
    struct OpenElement {
        const TiXmlNode* source;
        std::vector<std::shared_ptr<xelement>> children;
        std::string text;
    };

    // Nodes complete depth first, so the element a node belongs to is the
    // innermost open one.
    OpenElement& contentOf(const TiXmlNode* parent) {
        if (open_.empty() || open_.back().source != parent) open_.push_back(OpenElement{parent, {}, {}});
        return open_.back();
    }

    std::vector<OpenElement> open_;
    std::shared_ptr<xelement> root_;
};

namespace {

constexpr std::size_t parserPadding = 3;

}  // namespace

std::shared_ptr<xelement> load_xml_file(const std::string& path) {
    std::string content;
    switch (readRegularFile(path, maxXmlFileBytes, content)) {
        case FileRead::done:
            break;
        case FileRead::notARegularFile:
            throw xml_error("Can't open file : " + path);
        case FileRead::tooLarge:
            throw xml_error("File too large (more than " + std::to_string(maxXmlFileBytes >> 20) + " MiB).");
    }
    content.append(parserPadding, '\0');
    xml_tree_builder builder;
    return builder.build(content.c_str());
}

std::shared_ptr<xelement> parse_xml(const std::string& document) {
    std::string padded;
    padded.reserve(document.size() + parserPadding);
    padded.assign(document);
    padded.append(parserPadding, '\0');
    xml_tree_builder builder;
    return builder.build(padded.c_str());
}

}  // namespace TavoKra
