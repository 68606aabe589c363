#include "calibration/simple_xml_reader.h"

#include "calibration/tree_budget.h"
#include "calibration/xml_error.h"
#include "calibration/xml_tree.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace TavoKra {

namespace {

// White space as TinyXML sees it in ASCII text: isspace of the "C" locale.
bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameStart(unsigned char c) {
    return isLetter(c) || c == '_';
}

bool isNameChar(unsigned char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// Like strncmp, stops at the first byte that differs: never past the NUL
// that ends the document.
template <std::size_t N>
bool startsWith(const char* p, const char (&prefix)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (p[i] != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// The only other writer of xelement fields besides TinyXML's builder.
class simple_xml_reader {
public:
    explicit simple_xml_reader(TerminatedBytes& document)
        : document_(document),
          begin_(document.data()),
          p_(begin_),
          end_(begin_ + document.size()),
          budget_(document.size()),
          tree_(std::make_shared<xml_tree>(0)) {}

    std::shared_ptr<xelement> read() {
        if (document_.size() > UINT32_MAX / 2) return nullptr;
        skipSpace();
        // Before the root: declarations and comments only.
        while (*p_ == '<' && !isNameStart(static_cast<unsigned char>(p_[1]))) {
            if (startsWith(p_, "<?xml")) {
                if (!declaration()) return nullptr;
            } else if (startsWith(p_, "<!--")) {
                if (!comment()) return nullptr;
            } else {
                return nullptr;
            }
            skipSpace();
        }
        if (*p_ != '<' || !elements()) return nullptr;
        // After it: comments and white space to the end.
        skipSpace();
        while (startsWith(p_, "<!--")) {
            if (!comment()) return nullptr;
            skipSpace();
        }
        if (p_ != end_) return nullptr;
        // The elements refer to the tree by address: it stays, and takes
        // the document for its texts.
        tree_->adopt(std::move(document_));
        return tree_->share(tree_->elements[0]);
    }

private:
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };
    struct OpenElement {
        uint32_t index;
        std::string_view name;
        uint32_t lastChild = xelement::none;
    };

    // Elements complete in the order in which TinyXML completes them and
    // counts them against the same budget: the element that exhausts it
    // here would exhaust it there, where the document is refused with this.
    static xml_error tooComplex() { return xml_error(tree_budget::exhaustedText); }

    void skipSpace() {
        while (isSpace(static_cast<unsigned char>(*p_))) ++p_;
    }

    std::string_view name() {
        const char* start = p_;
        while (isNameChar(static_cast<unsigned char>(*p_))) ++p_;
        return std::string_view(start, static_cast<std::size_t>(p_ - start));
    }

    // A quoted value without entities, NUL or bytes beyond ASCII, which
    // TinyXML would decode, end at or measure as UTF-8.
    bool quotedValue(std::string_view& value, bool declaration) {
        const char quote = *p_;
        if (quote != '"' && quote != '\'') return false;
        const char* start = ++p_;
        for (;; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == static_cast<unsigned char>(quote)) break;
            if (c == 0 || c == '&' || c >= 0x7f) return false;
            // TinyXML reads a declaration's attributes in its own way; they
            // agree while a value holds none of these.
            if (declaration && (isSpace(c) || c == '"' || c == '\'' || c == '<' || c == '>')) return false;
        }
        value = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }

    // At "<?xml": name="value" pairs after white space, then "?>".
    bool declaration() {
        p_ += 5;
        while (true) {
            const char* before = p_;
            skipSpace();
            if (p_[0] == '?' && p_[1] == '>') {
                p_ += 2;
                return true;
            }
            if (p_ == before || !isNameStart(static_cast<unsigned char>(*p_))) return false;
            name();
            skipSpace();
            if (*p_ != '=') return false;
            ++p_;
            skipSpace();
            std::string_view value;
            if (!quotedValue(value, true)) return false;
        }
    }

    // At "<!--": up to the first "-->".
    bool comment() {
        for (p_ += 4; *p_ != '\0'; ++p_) {
            if (p_[0] == '-' && p_[1] == '-' && p_[2] == '>') {
                p_ += 3;
                return true;
            }
        }
        return false;
    }

    // The root element at p_ with everything inside it.
    bool elements() {
        std::vector<OpenElement> open;
        std::vector<Attribute> attributes;
        while (true) {
            // At '<', inside the innermost open element (or at the root).
            if (p_[1] == '/') {
                if (open.empty()) return false;
                const OpenElement& element = open.back();
                p_ += 2;
                if (static_cast<std::size_t>(end_ - p_) < element.name.size() ||
                    std::memcmp(p_, element.name.data(), element.name.size()) != 0)
                    return false;
                p_ += element.name.size();
                skipSpace();
                if (*p_ != '>') return false;
                ++p_;
                xelement& built = tree_->elements[element.index];
                if (!budget_.take(built.firstChild_ != xelement::none, built.attributeCount_)) throw tooComplex();
                open.pop_back();
                if (open.empty()) return true;
            } else if (startsWith(p_, "<!--")) {
                if (open.empty() || !comment()) return false;
            } else {
                if (!isNameStart(static_cast<unsigned char>(p_[1]))) return false;
                ++p_;
                const std::string_view elementName = name();
                attributes.clear();
                bool hasContent = false;
                while (true) {
                    skipSpace();
                    if (*p_ == '/') {
                        if (p_[1] != '>') return false;
                        p_ += 2;
                        break;
                    }
                    if (*p_ == '>') {
                        ++p_;
                        hasContent = true;
                        break;
                    }
                    if (!isNameStart(static_cast<unsigned char>(*p_))) return false;
                    Attribute attribute;
                    attribute.name = name();
                    skipSpace();
                    if (*p_ != '=') return false;
                    ++p_;
                    skipSpace();
                    if (!quotedValue(attribute.value, false)) return false;
                    // TinyXML refuses one more; left to it at once.
                    if (attributes.size() == TIXML_MAX_ATTRIBUTES) return false;
                    attributes.push_back(attribute);
                }
                // TinyXML refuses content nested this deep and a repeated
                // attribute name.
                if (hasContent && open.size() + 1 >= TIXML_MAX_NESTING) return false;
                const auto byName = [](const Attribute& l, const Attribute& r) { return l.name < r.name; };
                if (attributes.size() == 2) {
                    if (byName(attributes[1], attributes[0])) std::swap(attributes[0], attributes[1]);
                } else {
                    std::sort(attributes.begin(), attributes.end(), byName);
                }
                for (std::size_t i = 1; i < attributes.size(); ++i) {
                    if (attributes[i].name == attributes[i - 1].name) return false;
                }

                xml_tree& tree = *tree_;
                const auto index = static_cast<uint32_t>(tree.elements.size());
                tree.elements.push_back(xelement(&tree, tree.nameIndex(elementName)));
                xelement& built = tree.elements.back();
                built.firstAttribute_ = static_cast<uint32_t>(tree.attributes.size());
                built.attributeCount_ = static_cast<uint32_t>(attributes.size());
                for (const Attribute& a : attributes) {
                    const xml_tree::text_span value{static_cast<uint32_t>(a.value.data() - begin_),
                                                    static_cast<uint32_t>(a.value.size())};
                    tree.attributes.push_back(xml_tree::attribute_entry{tree.nameIndex(a.name), value});
                }
                if (!open.empty()) {
                    OpenElement& parent = open.back();
                    if (parent.lastChild == xelement::none) {
                        tree.elements[parent.index].firstChild_ = index;
                    } else {
                        tree.elements[parent.lastChild].nextSibling_ = index;
                    }
                    parent.lastChild = index;
                }
                if (hasContent) {
                    open.push_back(OpenElement{index, elementName});
                } else {
                    if (!budget_.take(false, attributes.size())) throw tooComplex();
                    if (open.empty()) return true;
                }
            }
            // Content: white space between the nodes, never a text.
            skipSpace();
            if (*p_ != '<') return false;
        }
    }

    TerminatedBytes& document_;
    const char* const begin_;
    const char* p_;
    const char* const end_;
    tree_budget budget_;
    std::shared_ptr<xml_tree> tree_;
};

std::shared_ptr<xelement> read_simple_xml(TerminatedBytes& document) {
    return simple_xml_reader(document).read();
}

}  // namespace TavoKra
