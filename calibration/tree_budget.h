// What a document may make of its elements and attributes, per byte of the
// document, and what each one counts against that: the same for every way
// a document is read, so that the same documents are accepted and refused.
#ifndef KRA64_CALIBRATION_TREE_BUDGET_H
#define KRA64_CALIBRATION_TREE_BUDGET_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TavoKra {

// Counted as if each element were a heap block of its own with its name,
// text, attribute list and list of shared children, and each attribute a
// pair of strings, as the tree was once built. The tree takes far less now
// (a few large blocks); counting as before keeps the same documents
// accepted and refused.
class tree_budget {
public:
    // What a document is refused with once its elements exhaust the budget.
    static constexpr const char* exhaustedText = "File too complex (too many elements or attributes).";

    explicit tree_budget(std::size_t documentBytes)
        : left_(smallDocumentAllowance + documentBytes * treeBytesPerDocumentByte) {}

    // Counts an element; false (and nothing counted) when it does not fit.
    // hasContent: it holds a child element or a text.
    bool take(bool hasContent, std::size_t attributeCount) {
        const std::size_t cost = elementCost + (hasContent ? childrenCost : 0) +
                                 (attributeCount == 0 ? 0 : heapBlockOverhead + attributeCount * attributeCost);
        if (cost > left_) return false;
        left_ -= cost;
        return true;
    }

private:
    struct separateElement {
        std::string name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::shared_ptr<separateElement>> children;
    };
    static constexpr std::size_t treeBytesPerDocumentByte = 18;
    static constexpr std::size_t smallDocumentAllowance = 64 * 1024;
    // An element: its object with the shared owner's count, its place in
    // the parent's children and its block's overhead. Children add the
    // overhead of their block and what the allocator lost when the parser's
    // blocks, freed in a row as nested elements close, were split for the
    // tree. Attributes add a block of their own.
    static constexpr std::size_t heapBlockOverhead = 2 * sizeof(void*);
    static constexpr std::size_t elementCost =
        sizeof(separateElement) + 2 * sizeof(void*) + sizeof(std::shared_ptr<separateElement>) + heapBlockOverhead;
    static constexpr std::size_t childrenCost = 4 * heapBlockOverhead;
    static constexpr std::size_t attributeCost = sizeof(std::pair<std::string, std::string>);

    std::size_t left_;
};

}  // namespace TavoKra

#endif
