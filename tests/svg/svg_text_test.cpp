#include "svg/svg_text.h"
#include "svg/svg_writer.h"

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

TEST(SvgTextTest, NumbersAreWrittenAsPrintfWritesThemInTheCLocaleButNoNegativeZero) {
    struct Case {
        double value;
        int decimals;
        std::string text;
    };
    const std::vector<Case> cases{
        {0.0, 0, "0"},
        // No sign on a zero: "-0.00" is no coordinate a person writes.
        {-0.0, 1, "0.0"},
        {-0.004, 2, "0.00"},
        {-0.005000001, 2, "-0.01"},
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

TEST(SvgWriterTest, EscapesEveryTextAndClosesWhatIsOpen) {
    for (const svg::TextBytes bytes : {TextBytes::utf8, TextBytes::printableAscii}) {
        svg::Writer writer(100, 50.5, bytes, {{"font-size", "12"}});
        writer.open("g", {{"id", "a<b"}});
        writer.text(1, -0.001, "x & \"y\" \xC3\xA9", {{"class", "t"}});
        const std::string document = writer.finish();
        EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u) << document;
        EXPECT_NE(document.find("width=\"100.00\" height=\"50.50\" viewBox=\"0 0 100.00 50.50\""), std::string::npos);
        EXPECT_NE(document.find(" font-size=\"12\">"), std::string::npos) << document;
        EXPECT_NE(document.find("<g id=\"a&lt;b\">"), std::string::npos) << document;
        const std::string text =
            bytes == TextBytes::utf8 ? "x &amp; &quot;y&quot; \xC3\xA9" : "x &amp; &quot;y&quot; ??";
        EXPECT_NE(document.find("<text x=\"1.00\" y=\"0.00\" class=\"t\">" + text + "</text>"), std::string::npos)
            << document;
        EXPECT_NE(document.find("  </g>\n</svg>\n"), std::string::npos) << document;
    }
}

}  // namespace
