#include "svg/svg_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using svg::TextBytes;

TEST(SvgTextTest, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    struct Case {
        std::string text;
        std::string asUtf8;
        std::string asPrintableAscii;
    };
    const std::vector<Case> cases{
        {"", "", ""},
        {"a < b & c > \"d\" 'e'", "a &lt; b &amp; c &gt; &quot;d&quot; 'e'", "a &lt; b &amp; c &gt; &quot;d&quot; 'e'"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"tab\tline\nreturn\rnul" + std::string(1, '\0') + "bell\a", "tab\tline\nreturn nul bell ",
         "tab?line?return?nul?bell?"},
        {"\x1F\x20\x7E\x7F", " \x20\x7E\x7F", "?\x20\x7E?"},
        {"W\xC3\xA4gezelle \xE2\x80\x94 \xFF", "W\xC3\xA4gezelle \xE2\x80\x94 \xFF", "W??gezelle ??? ?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(svg::escaped(c.text, TextBytes::utf8), c.asUtf8) << c.text;
        EXPECT_EQ(svg::escaped(c.text, TextBytes::printableAscii), c.asPrintableAscii) << c.text;
    }
}

TEST(SvgTextTest, NumbersAreWrittenAsPrintfWritesThemInTheCLocale) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    const std::vector<Case> cases{
        {0.0, 0, "0"},
        {-0.0, 1, "-0.0"},
        {-0.004, 2, "-0.00"},
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {2.675, 2, "2.67"},
        {1234.5678, 1, "1234.6"},
        {-70.0, 1, "-70.0"},
        {1e-7, 10, "0.0000001000"},
        {1e17 + 16, 0, "100000000000000016"},
    };
    for (const Case& c : cases) EXPECT_EQ(svg::number(c.value, c.decimals), c.text) << c.value;
}

TEST(SvgTextTest, TheLargestNumbersAreWrittenInFull) {
    const std::string largest = svg::number(-1.7976931348623157e308, 2);
    EXPECT_EQ(largest.size(), 1 + 309 + 3);
    EXPECT_EQ(largest.substr(0, 8), "-1797693");
    EXPECT_EQ(largest.substr(largest.size() - 3), ".00");
}

}  // namespace
