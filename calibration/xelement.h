// A read-only XML element tree: lookups and typed attribute readers.
#ifndef KRA64_CALIBRATION_XELEMENT_H
#define KRA64_CALIBRATION_XELEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TavoKra {

class xml_tree_builder;

// One element. Trees are built by parse_xml and never change afterwards;
// every element is held through std::shared_ptr.
class xelement {
public:
    // Name and value, sorted by name (byte-wise); names are unique. A sorted
    // vector rather than a map: large documents hold one per attribute.
    using attribute_list = std::vector<std::pair<std::string, std::string>>;

    explicit xelement(std::string name) : name_(std::move(name)) {}

    std::string name() const { return name_; }
    // The last piece of character data directly inside the element.
    const std::string& text() const { return text_; }
    const attribute_list& attributes() const { return attributes_; }
    const std::vector<std::shared_ptr<xelement>>& children() const { return children_; }

    bool has_attribute(const std::string& attributeName) const;
    bool has_child(const std::string& elementName) const;
    std::vector<std::shared_ptr<xelement>> find_children(const std::string& elementName) const;

    // The value if present, even when empty; otherwise defaultValue.
    std::string attribute(const std::string& attributeName, const std::string& defaultValue) const;
    // Base-10 integer as strtol reads it in the "C" locale; defaultValue
    // when missing, empty, not a number or beyond 32 bits.
    int32_t int_attribute(const std::string& attributeName, int32_t defaultValue) const;
    // Number as strtod reads it in the "C" locale; defaultValue when missing,
    // empty, not a number or out of range.
    double double_attribute(const std::string& attributeName, double defaultValue) const;

private:
    friend class xml_tree_builder;

    const std::string* findAttribute(const std::string& attributeName) const;

    std::string name_;
    std::string text_;
    attribute_list attributes_;
    std::vector<std::shared_ptr<xelement>> children_;
};

// Throws std::runtime_error naming the element and the attribute when the
// element lacks it.
void require_attribute(const xelement& element, const std::string& attributeName);

}  // namespace TavoKra

#endif
