// A read-only XML element tree: lookups and typed attribute readers.
#ifndef KRA64_CALIBRATION_XELEMENT_H
#define KRA64_CALIBRATION_XELEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TavoKra {

class xml_tree;
class xml_tree_builder;
class simple_xml_reader;

// One element. Trees are built by parse_xml and never change afterwards.
// Every element is held through std::shared_ptr; all references into one
// tree share the ownership of the whole tree, which is released with the
// last of them. An element is used where it lies in its tree, never copied
// out of it.
class xelement {
public:
    using attribute_list = std::vector<std::pair<std::string, std::string>>;

    std::string name() const;
    // The last piece of character data directly inside the element.
    std::string text() const;
    // Name and value, sorted by name (byte-wise); names are unique.
    attribute_list attributes() const;
    std::vector<std::shared_ptr<xelement>> children() const;

    bool has_attribute(const std::string& attributeName) const;
    bool has_child(const std::string& elementName) const;
    std::vector<std::shared_ptr<xelement>> find_children(const std::string& elementName) const;
    // Calls visit(const xelement&) for the direct children of that name, in
    // document order: find_children without a reference to each.
    template <typename Visit>
    void visit_children(const std::string& elementName, Visit visit) const;

    // The value if present, even when empty; otherwise defaultValue.
    std::string attribute(const std::string& attributeName, const std::string& defaultValue) const;
    // Base-10 integer as strtol reads it in the "C" locale; defaultValue
    // when missing, empty, not a number or beyond 32 bits.
    int32_t int_attribute(const std::string& attributeName, int32_t defaultValue) const;
    // Number as strtod reads it in the "C" locale; defaultValue when missing,
    // empty, not a number or out of range.
    double double_attribute(const std::string& attributeName, double defaultValue) const;

    // The value of an attribute the element must have, where it lies in the
    // tree: throws as require_attribute does when it lacks it.
    std::string_view required_attribute(const std::string& attributeName) const;

private:
    friend class xml_tree;
    friend class xml_tree_builder;
    friend class simple_xml_reader;

    static constexpr uint32_t none = UINT32_MAX;
    // Up to this many attributes are searched in turn rather than bisected.
    static constexpr uint32_t attributesSearchedInTurn = 8;

    xelement(xml_tree* tree, uint32_t name) : tree_(tree), name_(name) {}
    // The index of the name in the tree, or none when no element or
    // attribute of the tree has it.
    uint32_t nameIndexOf(const std::string& elementName) const;
    const xelement* firstChild() const;
    const xelement* nextSibling() const;
    // The attribute's index in the tree, or none.
    uint32_t findAttribute(const std::string& attributeName) const;
    std::string attributeValue(uint32_t index) const;

    // Names, texts and attributes are kept by the tree, indexed from here.
    xml_tree* tree_;
    uint32_t name_;
    uint32_t text_ = none;
    uint32_t firstAttribute_ = 0;
    uint32_t attributeCount_ = 0;
    uint32_t firstChild_ = none;
    uint32_t nextSibling_ = none;
};

template <typename Visit>
void xelement::visit_children(const std::string& elementName, Visit visit) const {
    // Names are stored once per tree: equal names have equal indices.
    const uint32_t name = nameIndexOf(elementName);
    if (name == none) return;
    for (const xelement* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->name_ == name) visit(*child);
    }
}

// Throws std::runtime_error naming the element and the attribute when the
// element lacks it.
void require_attribute(const xelement& element, const std::string& attributeName);

}  // namespace TavoKra

#endif
