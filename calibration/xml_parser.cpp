#include "calibration/xml_parser.h"

#include "calibration/bounded_file.h"
#include "calibration/simple_xml_reader.h"
#include "calibration/tree_budget.h"
#include "calibration/xml_error.h"
#include "calibration/xml_tree.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    explicit xml_tree_builder(std::size_t documentBytes)
        : budget_(documentBytes),
          // Positions in the tree are 32-bit; no calibration file comes near.
          overBudget_(documentBytes > UINT32_MAX / 2),
          tree_(std::make_shared<xml_tree>(overBudget_ ? 0 : documentBytes)) {
        // Rows and columns of nodes are never asked for: not counting them
        // saves a pass over the text.
        SetTabSize(0);
    }

    // Takes a text followed by a NUL byte, and by three when it ends inside
    // a UTF-8 sequence: TinyXML then steps over the terminating NUL, by up
    // to three bytes.
    std::shared_ptr<xelement> build(const char* paddedText) {
        // The parser's error status is ignored on purpose: whatever it built
        // before an error is used.
        if (!overBudget_) Parse(paddedText, nullptr, TIXML_DEFAULT_ENCODING);
        if (overBudget_) throw xml_error(tree_budget::exhaustedText);
        if (root_ == xelement::none) throw xml_error("No root element.");
        return tree_->share(tree_->elements[root_]);
    }

    // Copies the complete node into the tree and deletes it. Once the tree
    // has used up its budget the parse is ended by returning false, so that
    // it unwinds through the elements still open: an exception would leave
    // them, not yet linked to their parents, behind.
    bool NodeParsed(TiXmlNode* parent, TiXmlNode* child) override {
        if (overBudget_) {
            parent->RemoveChild(child);
            return false;
        }
        if (const TiXmlElement* element = child->ToElement()) {
            // Sorted as pointers, then copied once in order. The parser has
            // refused repeated names already.
            byName_.clear();
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) byName_.push_back(a);
            std::sort(byName_.begin(), byName_.end(),
                      [](const TiXmlAttribute* l, const TiXmlAttribute* r) { return l->NameTStr() < r->NameTStr(); });
            const bool hasContent = !open_.empty() && open_.back().source == element;
            if (!budget_.take(hasContent, byName_.size())) {
                overBudget_ = true;
                open_.clear();
                parent->RemoveChild(child);
                return false;
            }
            xml_tree& tree = *tree_;
            const auto index = static_cast<uint32_t>(tree.elements.size());
            tree.elements.push_back(xelement(&tree, tree.nameIndex(element->ValueStr())));
            xelement& built = tree.elements.back();
            built.firstAttribute_ = static_cast<uint32_t>(tree.attributes.size());
            built.attributeCount_ = static_cast<uint32_t>(byName_.size());
            for (const TiXmlAttribute* a : byName_) {
                tree.attributes.push_back(
                    xml_tree::attribute_entry{tree.nameIndex(a->NameTStr()), tree.store(a->ValueStr())});
            }
            if (hasContent) {
                built.firstChild_ = open_.back().firstChild;
                built.text_ = open_.back().text;
                open_.pop_back();
            }
            if (parent != this) {
                OpenElement& content = contentOf(parent);
                if (content.firstChild == xelement::none) {
                    content.firstChild = index;
                } else {
                    tree.elements[content.lastChild].nextSibling_ = index;
                }
                content.lastChild = index;
            } else if (root_ == xelement::none) {
                root_ = index;
            }
        } else if (const TiXmlText* text = child->ToText()) {
            // The last piece of character data wins.
            if (parent != this) {
                OpenElement& content = contentOf(parent);
                content.text = tree_->storeText(text->ValueStr(), content.text);
            }
        }
        // Comments, declarations and unknown markup are left out.
        parent->RemoveChild(child);
        return true;
    }

private:
    // What has been built for an element whose parse is still going on.
    struct OpenElement {
        const TiXmlNode* source;
        uint32_t firstChild = xelement::none;
        uint32_t lastChild = xelement::none;
        uint32_t text = xelement::none;
    };

    // Nodes complete depth first, so the element a node belongs to is the
    // innermost open one.
    OpenElement& contentOf(const TiXmlNode* parent) {
        if (open_.empty() || open_.back().source != parent) open_.push_back(OpenElement{parent});
        return open_.back();
    }

    tree_budget budget_;
    bool overBudget_;
    std::vector<const TiXmlAttribute*> byName_;
    std::vector<OpenElement> open_;
    std::shared_ptr<xml_tree> tree_;
    uint32_t root_ = xelement::none;
};

namespace {

// TinyXML steps over the terminating NUL of a text that ends inside a UTF-8
// sequence, by up to three bytes: the document's terminators cover them.
static_assert(TerminatedBytes::terminators >= 4, "TinyXML may read three bytes past the end");

std::shared_ptr<xelement> parseThroughTinyXml(const TerminatedBytes& document) {
    xml_tree_builder builder(document.size());
    return builder.build(document.data());
}

// The plain reader first; TinyXML for what it leaves.
std::shared_ptr<xelement> parseDocument(TerminatedBytes& document) {
    if (std::shared_ptr<xelement> root = read_simple_xml(document)) return root;
    return parseThroughTinyXml(document);
}

}  // namespace

std::shared_ptr<xelement> load_xml_file(const std::string& path) {
    TerminatedBytes content;
    switch (readRegularFile(path, maxXmlFileBytes, content)) {
    case FileRead::done:
        break;
    case FileRead::cannotOpen:
    case FileRead::notARegularFile:
        throw xml_error("Can't open file : " + path);
    case FileRead::tooLarge:
        throw xml_error("File too large (more than " + std::to_string(maxXmlFileBytes >> 20) + " MiB).");
    case FileRead::changed:
        throw xml_error("File changed while it was read.");
    }
    return parseDocument(content);
}

std::shared_ptr<xelement> parse_xml(const std::string& document) {
    TerminatedBytes copy(document);
    return parseDocument(copy);
}

std::shared_ptr<xelement> parse_xml_through_tinyxml(const std::string& document) {
    return parseThroughTinyXml(TerminatedBytes(document));
}

}  // namespace TavoKra
