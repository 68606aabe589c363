#include "calibration/xml_parser.h"

#include "calibration/xml_error.h"

#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace TavoKra {

// Copies TinyXML's nodes into xelements; the only writer of xelement fields.
class xml_tree_builder {
public:
    static std::shared_ptr<xelement> build(const TiXmlElement& rootNode) {
        std::shared_ptr<xelement> root = makeElement(rootNode);
        // Depth-first with a stack of its own: each entry is an element and
        // the next of its source's child nodes still to visit.
        std::vector<std::pair<xelement*, const TiXmlNode*>> pending;
        pending.emplace_back(root.get(), rootNode.FirstChild());
        while (!pending.empty()) {
            auto& [parent, node] = pending.back();
            if (node == nullptr) {
                pending.pop_back();
                continue;
            }
            const TiXmlNode* current = node;
            node = current->NextSibling();
            if (const TiXmlElement* element = current->ToElement()) {
                std::shared_ptr<xelement> child = makeElement(*element);
                xelement* childPointer = child.get();
                parent->children_.push_back(std::move(child));
                pending.emplace_back(childPointer, element->FirstChild());
            } else if (const TiXmlText* text = current->ToText()) {
                // The last piece of character data wins.
                parent->text_ = text->ValueStr();
            }
            // Comments, declarations and unknown markup are left out.
        }
        return root;
    }

private:
    static std::shared_ptr<xelement> makeElement(const TiXmlElement& source) {
        auto element = std::make_shared<xelement>(source.ValueStr());
        for (const TiXmlAttribute* a = source.FirstAttribute(); a != nullptr; a = a->Next()) {
            element->attributes_[a->NameTStr()] = a->ValueStr();
        }
        return element;
    }
};

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::shared_ptr<xelement> load_xml_file(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) throw xml_error("Can't open file : " + path);
    std::string content;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
    // Opened but unreadable (a folder on POSIX): as unusable as a missing file.
    if (std::ferror(file.get())) throw xml_error("Can't open file : " + path);
    file.reset();
    return parse_xml(content);
}

std::shared_ptr<xelement> parse_xml(const std::string& document) {
    // When the text ends inside a UTF-8 sequence TinyXML steps over the
    // terminating NUL, by up to three bytes: give it NULs to land on.
    std::string padded;
    padded.reserve(document.size() + 3);
    padded.assign(document);
    padded.append(3, '\0');

    TiXmlDocument parsed;
    // The parser's error status is ignored on purpose: whatever it built
    // before an error is used.
    parsed.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const TiXmlElement* rootNode = parsed.RootElement();
    if (rootNode == nullptr) throw xml_error("No root element.");
    return xml_tree_builder::build(*rootNode);
}

}  // namespace TavoKra
