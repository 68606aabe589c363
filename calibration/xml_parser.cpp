#include "calibration/xml_parser.h"

#include "calibration/xml_error.h"

#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>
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

// TinyXML parses nested elements recursively, so a document nested deeply
// enough overflows the stack of the thread that loads it (the host's). No
// calibration file comes near this depth.
constexpr std::size_t maxNesting = 256;

bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Where markup starting at `from` ends: just past `terminator`, or the end of
// the text.
std::size_t skipPast(const std::string& text, std::size_t from, const char* terminator) {
    const std::size_t found = text.find(terminator, from);
    return found == std::string::npos ? text.size() : found + std::char_traits<char>::length(terminator);
}

bool startsElementName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x7F;
}

// The length of the text that TinyXML may be given: all of it, or the part
// before the start tag that would open an element nested deeper than
// maxNesting. What is cut off reads as a truncated document. Start tags are
// found as TinyXML finds them: comments, CDATA, declarations and other
// markup are skipped, and a '>' inside a quoted attribute value ends nothing.
std::size_t parsableLength(const std::string& text) {
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        if (startsWith(text, at, "<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else if (startsWith(text, at, "<![CDATA[")) {
            at = skipPast(text, at + 9, "]]>");
        } else if (startsWith(text, at, "</")) {
            if (depth > 0) --depth;
            at = skipPast(text, at + 2, ">");
        } else if (at + 1 < text.size() && startsElementName(static_cast<unsigned char>(text[at + 1]))) {
            std::size_t end = at + 1;
            char quote = '\0';
            while (end < text.size() && (quote != '\0' || text[end] != '>')) {
                if (quote != '\0') {
                    if (text[end] == quote) quote = '\0';
                } else if (text[end] == '"' || text[end] == '\'') {
                    quote = text[end];
                }
                ++end;
            }
            const bool empty = end < text.size() && text[end - 1] == '/';
            if (!empty && ++depth > maxNesting) return at;
            at = end < text.size() ? end + 1 : end;
        } else {
            at = skipPast(text, at + 1, ">");
        }
    }
    return text.size();
}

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
    const std::size_t length = parsableLength(document);
    std::string padded;
    padded.reserve(length + 3);
    padded.assign(document, 0, length);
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
