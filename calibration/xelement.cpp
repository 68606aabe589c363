/*
 * Lookups over an xml_tree that keeps elements, names, attribute entries and texts in flat arrays
 * linked by uint32_t indices, with none for absence. Names are stored once per tree through
 * nameIndex, so element and attribute names compare as integers. Children form a singly linked
 * list through firstChild_ and nextSibling_ in document order. Attribute readers go through
 * findAttribute, which relies on each element's attributes lying sorted by name, and hand the
 * value text to readInt32 or readDouble.
 */
#include "calibration/xelement.h"

#include "calibration/number_text.h"
#include "calibration/xml_tree.h"

#include <algorithm>
#include <stdexcept>

namespace TavoKra {

namespace {

// Names are a few bytes: compared in line rather than through memcmp.
bool sameName(const std::string& stored, std::string_view name) {
    if (stored.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (stored[i] != name[i]) return false;
    }
    return true;
}

[[noreturn]] void throwMissingAttribute(const xelement& element, const std::string& attributeName) {
    throw std::runtime_error("Element '" + element.name() + "' has no attribute '" + attributeName + "'.");
}

}  // namespace

// Only the first byte, the last byte and the length count, so different names share a key: for
// "id", 105 + 100 * 37 + 2 * 101 = 4007 before the modulo; the empty name is key 0.
std::size_t xml_tree::nameKey(std::string_view name) {
    if (name.empty()) return 0;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return (first + last * 37 + name.size() * 101) % nameKeys;
}

uint32_t xml_tree::storedNameIndex(std::string_view name) const {
    // The slot holds only the last name stored under this key, and keys collide, so a hit counts
    // only after sameName confirms it.
    const uint32_t keyed = lastNameWithKey_[nameKey(name)];
    if (keyed != xelement::none && sameName(names_[keyed], name)) return keyed;
    // Names below namesSearchedInTurn are found only by this scan; the map holds just the later
    // ones, so together they cover every stored name.
    const std::size_t inTurn = std::min(names_.size(), namesSearchedInTurn);
    for (std::size_t i = 0; i < inTurn; ++i) {
        if (sameName(names_[i], name)) return static_cast<uint32_t>(i);
    }
    if (names_.size() > namesSearchedInTurn) {
        const auto found = nameIndices_.find(std::string(name));
        if (found != nameIndices_.end()) return found->second;
    }
    return xelement::none;
}

// Stores each distinct name once; a new name takes over its key's slot from any earlier name with
// the same key.
uint32_t xml_tree::nameIndex(std::string_view name) {
    const uint32_t stored = storedNameIndex(name);
    if (stored != xelement::none) return stored;
    const auto index = static_cast<uint32_t>(names_.size());
    names_.emplace_back(name);
    lastNameWithKey_[nameKey(name)] = index;
    if (index >= namesSearchedInTurn) nameIndices_.emplace(std::string(name), index);
    return index;
}

xml_tree::text_span xml_tree::store(std::string_view text) {
    const text_span span{static_cast<uint32_t>(characters_.size()), static_cast<uint32_t>(text.size())};
    characters_.append(text.data(), text.size());
    return span;
}

// A replacement is overwritten in place only while it is the last text and its characters end the
// buffer: with three texts and replacing 2 at the end, the buffer is cut back to its offset and
// the new text stored as entry 2.
uint32_t xml_tree::storeText(const std::string& text, uint32_t replacing) {
    // The earlier text is the last thing stored unless a child element
    // came between; then it stays, unused.
    if (replacing != xelement::none && replacing + 1 == texts.size() &&
        texts[replacing].offset + texts[replacing].size == characters_.size()) {
        characters_.resize(texts[replacing].offset);
        texts[replacing] = store(text);
        return replacing;
    }
    texts.push_back(store(text));
    return static_cast<uint32_t>(texts.size() - 1);
}

std::string xelement::name() const {
    return tree_->name(name_);
}

std::string xelement::text() const {
    return text_ == none ? std::string() : tree_->text(tree_->texts[text_]);
}

xelement::attribute_list xelement::attributes() const {
    attribute_list list;
    for (uint32_t i = 0; i < attributeCount_; ++i) {
        const xml_tree::attribute_entry& entry = tree_->attributes[firstAttribute_ + i];
        list.emplace_back(tree_->name(entry.name), tree_->text(entry.value));
    }
    return list;
}

std::vector<std::shared_ptr<xelement>> xelement::children() const {
    std::vector<std::shared_ptr<xelement>> found;
    for (const xelement* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        found.push_back(tree_->share(*child));
    }
    return found;
}

uint32_t xelement::nameIndexOf(const std::string& elementName) const {
    return tree_->storedNameIndex(elementName);
}

const xelement* xelement::firstChild() const {
    return firstChild_ == none ? nullptr : &tree_->elements[firstChild_];
}

const xelement* xelement::nextSibling() const {
    return nextSibling_ == none ? nullptr : &tree_->elements[nextSibling_];
}

// In both branches the result is an index into the tree's whole attribute array, not one relative
// to this element.
uint32_t xelement::findAttribute(const std::string& attributeName) const {
    if (attributeCount_ <= attributesSearchedInTurn) {
        // A name stored nowhere in the tree cannot be an attribute's, so the scan is skipped.
        const uint32_t name = tree_->storedNameIndex(attributeName);
        if (name == none) return none;
        for (uint32_t i = firstAttribute_; i < firstAttribute_ + attributeCount_; ++i) {
            if (tree_->attributes[i].name == name) return i;
        }
        return none;
    }
    // Sorted by name: bisection.
    uint32_t low = 0;
    uint32_t high = attributeCount_;
    // Lower bound by byte-wise string order: for nine attributes a, c, e, g, i, k, m, o, q and the
    // name e, middle 4 (i) sets high 4, middle 2 (e) sets high 2, middle 1 (c) sets low 2, and
    // entry 2 matches.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (tree_->name(tree_->attributes[firstAttribute_ + middle].name) < attributeName) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // low equals the count when every stored name sorts before the one sought.
    if (low == attributeCount_ || tree_->name(tree_->attributes[firstAttribute_ + low].name) != attributeName) {
        return none;
    }
    return firstAttribute_ + low;
}

std::string xelement::attributeValue(uint32_t index) const {
    return tree_->text(tree_->attributes[index].value);
}

bool xelement::has_attribute(const std::string& attributeName) const {
    return findAttribute(attributeName) != none;
}

bool xelement::has_child(const std::string& elementName) const {
    const uint32_t name = nameIndexOf(elementName);
    // A name the tree never stored cannot belong to any child.
    if (name == none) return false;
    for (const xelement* child = firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->name_ == name) return true;
    }
    return false;
}

std::vector<std::shared_ptr<xelement>> xelement::find_children(const std::string& elementName) const {
    std::vector<std::shared_ptr<xelement>> found;
    visit_children(elementName, [&](const xelement& child) { found.push_back(tree_->share(child)); });
    return found;
}

std::string xelement::attribute(const std::string& attributeName, const std::string& defaultValue) const {
    const uint32_t index = findAttribute(attributeName);
    return index == none ? defaultValue : attributeValue(index);
}

int32_t xelement::int_attribute(const std::string& attributeName, int32_t defaultValue) const {
    const uint32_t index = findAttribute(attributeName);
    // The value is copied into a string because readInt32 reads up to a NUL; readDouble below
    // takes the view without a copy.
    return index == none ? defaultValue : readInt32(attributeValue(index), defaultValue);
}

double xelement::double_attribute(const std::string& attributeName, double defaultValue) const {
    const uint32_t index = findAttribute(attributeName);
    return index == none ? defaultValue : readDouble(tree_->textView(tree_->attributes[index].value), defaultValue);
}

std::string_view xelement::required_attribute(const std::string& attributeName) const {
    const uint32_t index = findAttribute(attributeName);
    if (index == none) throwMissingAttribute(*this, attributeName);
    // A view into the tree's text storage, not a copy; it does not keep the tree alive.
    return tree_->textView(tree_->attributes[index].value);
}

void require_attribute(const xelement& element, const std::string& attributeName) {
    // Same message as required_attribute gives, through the one helper.
    if (!element.has_attribute(attributeName)) throwMissingAttribute(element, attributeName);
}

}  // namespace TavoKra
