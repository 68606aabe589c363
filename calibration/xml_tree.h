// The storage of one parsed document's elements: every element, name,
// attribute and text in a few large blocks rather than a heap block each,
// so that a large document loads quickly and in little memory.
#ifndef KRA64_CALIBRATION_XML_TREE_H
#define KRA64_CALIBRATION_XML_TREE_H

#include "calibration/block_arena.h"
#include "calibration/bounded_file.h"
#include "calibration/xelement.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TavoKra {

// A sequence that grows by blocks of 2^blockBits entries, taken from an
// arena: nothing moves when it grows, and an entry is found with a shift
// and a mask.
template <typename T, unsigned blockBits = 8>
class block_vector {
public:
    explicit block_vector(block_arena& arena) : arena_(arena) {}

    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) { return blocks_[index >> blockBits][index & mask]; }
    const T& operator[](std::size_t index) const { return blocks_[index >> blockBits][index & mask]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
        if ((size_ & mask) == 0) blocks_.push_back(static_cast<T*>(arena_.take(sizeof(T) << blockBits)));
        new (&blocks_.back()[size_ & mask]) T(value);
        ++size_;
    }

private:
    static_assert(std::is_trivially_destructible<T>::value, "the arena releases entries without destroying them");
    static_assert(alignof(T) <= block_arena::alignment, "the arena aligns its pieces to block_arena::alignment");
    static constexpr std::size_t mask = (std::size_t{1} << blockBits) - 1;
    block_arena& arena_;
    std::vector<T*> blocks_;
    std::size_t size_ = 0;
};

class xml_tree : public std::enable_shared_from_this<xml_tree> {
    // Declared first: the blocks below live in it.
    block_arena arena_;

public:
    // A piece of the tree's characters. Positions fit 32 bits: a tree never
    // holds more characters than its document, whose size the builder bounds.
    struct text_span {
        uint32_t offset;
        uint32_t size;
    };
    struct attribute_entry {
        uint32_t name;
        text_span value;
    };

    // characterCapacity: the characters the tree will hold, as far as known
    // (a document's texts and values are never longer than the document).
    explicit xml_tree(std::size_t characterCapacity) : elements(arena_), attributes(arena_), texts(arena_) {
        characters_.reserve(characterCapacity);
        lastNameWithKey_.fill(xelement::none);
    }

    // A reference to the element that shares the ownership of the tree.
    std::shared_ptr<xelement> share(const xelement& element) {
        return std::shared_ptr<xelement>(shared_from_this(), const_cast<xelement*>(&element));
    }

    const std::string& name(uint32_t index) const { return names_[index]; }
    std::string text(const text_span& span) const { return std::string(characters() + span.offset, span.size); }
    std::string_view textView(const text_span& span) const {
        return std::string_view(characters() + span.offset, span.size);
    }

    // Elements in the order they were completed.
    block_vector<xelement> elements;
    block_vector<attribute_entry> attributes;
    block_vector<text_span> texts;

    // For a tree whose texts were read in place: the document they lie in
    // becomes its characters, spans being positions in it.
    void adopt(TerminatedBytes&& document) { document_ = std::move(document); }

    uint32_t nameIndex(std::string_view name);
    // The index of a name stored already, or xelement::none.
    uint32_t storedNameIndex(std::string_view name) const;
    text_span store(std::string_view text);
    // Stores an element's text in place of its earlier one (replacing, or
    // none): only the last piece of an element's text is kept, and a run of
    // pieces must not pile up. Returns the text's index in texts.
    uint32_t storeText(const std::string& text, uint32_t replacing);

private:
    // A document names few kinds of elements and attributes: the first ones
    // are searched in turn, any more through the map.
    static constexpr std::size_t namesSearchedInTurn = 32;
    // Most lookups end at the name stored last under a key made of the
    // name's size and its first and last bytes.
    static constexpr std::size_t nameKeys = 64;
    static std::size_t nameKey(std::string_view name);
    std::array<uint32_t, nameKeys> lastNameWithKey_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, uint32_t> nameIndices_;
    const char* characters() const { return document_.data() != nullptr ? document_.data() : characters_.data(); }

    // Either the texts stored one by one, or the adopted document.
    std::string characters_;
    TerminatedBytes document_;
};

}  // namespace TavoKra

#endif
