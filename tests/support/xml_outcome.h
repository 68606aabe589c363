// What a reading of an XML document gives, as one text: the element tree
// (names, texts, attributes and children, nested) or the error's text. Two
// readings agree when their outcomes are equal.
#ifndef KRA64_TESTS_SUPPORT_XML_OUTCOME_H
#define KRA64_TESTS_SUPPORT_XML_OUTCOME_H

#include "calibration/xelement.h"

#include <exception>
#include <string>

inline std::string describeTree(const TavoKra::xelement& element) {
    std::string text = "<" + element.name();
    for (const auto& attribute : element.attributes()) text += " " + attribute.first + "=[" + attribute.second + "]";
    text += " text=[" + element.text() + "]>";
    for (const auto& child : element.children()) text += describeTree(*child);
    return text + "</>";
}

template <typename Parse>
std::string readingOutcome(Parse parse, const std::string& document) {
    try {
        return describeTree(*parse(document));
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

#endif
