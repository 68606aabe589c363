#include "calibration/xelement.h"

#include "calibration/number_text.h"

#include <algorithm>
#include <stdexcept>

namespace TavoKra {

const std::string* xelement::findAttribute(const std::string& attributeName) const {
    const auto found =
        std::lower_bound(attributes_.begin(), attributes_.end(), attributeName,
                         [](const auto& attribute, const std::string& name) { return attribute.first < name; });
    return found != attributes_.end() && found->first == attributeName ? &found->second : nullptr;
}

bool xelement::has_attribute(const std::string& attributeName) const {
    return findAttribute(attributeName) != nullptr;
}

bool xelement::has_child(const std::string& elementName) const {
    for (const auto& child : children_) {
        if (child->name_ == elementName) return true;
    }
    return false;
}

std::vector<std::shared_ptr<xelement>> xelement::find_children(const std::string& elementName) const {
    std::vector<std::shared_ptr<xelement>> found;
    for (const auto& child : children_) {
        if (child->name_ == elementName) found.push_back(child);
    }
    return found;
}

std::string xelement::attribute(const std::string& attributeName, const std::string& defaultValue) const {
    const std::string* value = findAttribute(attributeName);
    return value ? *value : defaultValue;
}

int32_t xelement::int_attribute(const std::string& attributeName, int32_t defaultValue) const {
    const std::string* value = findAttribute(attributeName);
    return value ? readInt32(*value, defaultValue) : defaultValue;
}

double xelement::double_attribute(const std::string& attributeName, double defaultValue) const {
    const std::string* value = findAttribute(attributeName);
    return value ? readDouble(*value, defaultValue) : defaultValue;
}

void require_attribute(const xelement& element, const std::string& attributeName) {
    if (!element.has_attribute(attributeName)) {
        throw std::runtime_error("Element '" + element.name() + "' has no attribute '" + attributeName + "'.");
    }
}

}  // namespace TavoKra
