#include "calibration/xml_parser.h"

#include "calibration/xml_error.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using TavoKra::load_xml_file;
using TavoKra::parse_xml;
using TavoKra::require_attribute;
using TavoKra::xelement;
using TavoKra::xml_error;

namespace {

std::vector<std::string> childNames(const xelement& element) {
    std::vector<std::string> names;
    for (const auto& child : element.children()) names.push_back(child->name());
    return names;
}

// The message of the xml_error that running body throws; fails otherwise.
template <typename Body>
std::string xmlErrorOf(Body body) {
    try {
        body();
    } catch (const xml_error& error) {
        return error.what();
    } catch (const std::exception& other) {
        return std::string("not an xml_error: ") + other.what();
    }
    return "no exception";
}

}  // namespace

TEST(XmlTree, TextAndChildElementsKeepTheirPlaces) {
    const auto root = parse_xml(R"(<a x="1"><b/>hello<c/>world</a>)");
    EXPECT_EQ(root->name(), "a");
    EXPECT_EQ(root->text(), "world");  // the last piece of text wins
    EXPECT_EQ(root->attributes(), (xelement::attribute_list{{"x", "1"}}));
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(root->children()[0]->text(), "");
}

TEST(XmlTree, LookupsSeeDirectChildrenByExactName) {
    const auto root = parse_xml(R"(<a><b n="1"/><c><b n="deep"/></c><b n="2"/></a>)");
    const auto bs = root->find_children("b");
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[0]->attribute("n", ""), "1");
    EXPECT_EQ(bs[1]->attribute("n", ""), "2");
    EXPECT_TRUE(root->has_child("c"));
    EXPECT_FALSE(root->has_child("B"));
    EXPECT_TRUE(root->find_children("B").empty());
    EXPECT_FALSE(root->has_child("d"));
    EXPECT_EQ(root->children()[1]->find_children("b").size(), 1u);
}

TEST(XmlTree, AttributesPresentButEmptyCountAsPresent) {
    const auto root = parse_xml(R"(<a empty="" Name="upper" name="lower"/>)");
    EXPECT_TRUE(root->has_attribute("empty"));
    EXPECT_EQ(root->attribute("empty", "fallback"), "");
    EXPECT_EQ(root->int_attribute("empty", 5), 5);
    EXPECT_EQ(root->double_attribute("empty", 2.5), 2.5);
    EXPECT_NO_THROW(require_attribute(*root, "empty"));

    EXPECT_FALSE(root->has_attribute("missing"));
    EXPECT_EQ(root->attribute("missing", "fallback"), "fallback");
    EXPECT_EQ(root->int_attribute("missing", -4), -4);
    EXPECT_EQ(root->double_attribute("missing", -0.25), -0.25);

    EXPECT_EQ(root->attribute("Name", ""), "upper");
    EXPECT_EQ(root->attribute("name", ""), "lower");
    EXPECT_FALSE(root->has_attribute("NAME"));

    // Ordered by name, byte by byte, whatever the document's order.
    const auto unordered = parse_xml("<a z=\"1\" \xC3\xA9=\"2\" b=\"3\" B=\"4\" _=\"5\"/>");
    EXPECT_EQ(unordered->attributes(),
              (xelement::attribute_list{{"B", "4"}, {"_", "5"}, {"b", "3"}, {"z", "1"}, {"\xC3\xA9", "2"}}));
    for (const auto& [name, value] : unordered->attributes()) EXPECT_EQ(unordered->attribute(name, "?"), value);
}

TEST(XmlTree, TextIsDecodedAndCondensedAsTheParserDelivers) {
    struct Case {
        const char* document;
        const char* text;
    };
    const Case cases[] = {
        {"<a>  x &amp;\n\t  y  </a>", "x & y"},
        {"<a><![CDATA[<raw>]]></a>", "<raw>"},
        {"<a>first<b/>   </a>", "first"},  // blank text is not delivered at all
        {"<a>&#65;&lt;</a>", "A<"},
        {"<a></a>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(parse_xml(c.document)->text(), c.text);
    }
}

// Pieces of text split by comments, child elements or both: the last piece
// of each element is its text, whatever came between.
TEST(XmlTree, TheLastPieceOfTextWinsInEveryElement) {
    const auto root = parse_xml(
        "<a>one<!-- c -->two<!-- d -->three<b>inner<!---->most inner<c>deep</c></b>four<!---->five"
        "<d>x</d><e/></a>");
    EXPECT_EQ(root->text(), "five");
    const auto children = root->children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->text(), "most inner");
    EXPECT_EQ(children[0]->children().at(0)->text(), "deep");
    EXPECT_EQ(children[1]->text(), "x");
    EXPECT_EQ(children[2]->text(), "");
}

TEST(XmlTree, CommentsDeclarationsAndTheirContentAreSkipped) {
    const auto root = parse_xml(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- before --><r><!-- <hidden/> --><c k=\"v\"><g/><g/></c><!DOCTYPE x></r><after/>");
    EXPECT_EQ(root->name(), "r");
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"c"}));
    EXPECT_EQ(childNames(*root->children()[0]), (std::vector<std::string>{"g", "g"}));
}

TEST(XmlTree, MalformedDocumentsKeepWhatTheParserRead) {
    const auto truncated = parse_xml(R"(<a><b n="1"/><c>text)");
    EXPECT_EQ(truncated->name(), "a");
    EXPECT_EQ(childNames(*truncated), (std::vector<std::string>{"b", "c"}));

    const auto badTail = parse_xml(R"(<a><b/><c x=1/></a>)");
    EXPECT_EQ(badTail->name(), "a");
    EXPECT_TRUE(badTail->has_child("b"));
}

// A UTF-8 document (byte order mark) that ends inside a multi-byte sequence
// made TinyXML read past the end of the text (found by calibration_fuzz;
// AddressSanitizer sees it where TinyXML itself is instrumented). The texts
// are long enough to live on the heap.
// Nesting beyond the parser's limit ends the document like a truncation,
// before the recursive parser can exhaust the loading thread's stack; quoted
// '>' and "/>" in attribute values and markup that opens no element do not
// count.
TEST(XmlTree, AbsurdNestingIsCutOffAsATruncatedDocument) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a x=\"/>\" y='>'><!-- <b> --><![CDATA[<c>]]><?pi <d>?>";
    const std::shared_ptr<xelement> root = parse_xml(deep);
    std::size_t depth = 1;
    for (std::shared_ptr<xelement> e = root; !e->find_children("a").empty(); e = e->find_children("a").front()) {
        ++depth;
    }
    EXPECT_EQ(depth, static_cast<std::size_t>(TIXML_MAX_NESTING));

    // Siblings do not nest: a long flat document is read whole.
    std::string flat = "<r>";
    for (int i = 0; i < 2 * TIXML_MAX_NESTING; ++i) flat += "<p/><q></q>";
    flat += "<last/></r>";
    const std::shared_ptr<xelement> wide = parse_xml(flat);
    EXPECT_EQ(wide->find_children("p").size(), 2u * TIXML_MAX_NESTING);
    EXPECT_TRUE(wide->has_child("last"));
}

// The parser looks a new attribute's name up in the element's list for the
// first eight and in a set from the ninth on: both ways must read distinct
// names whole and end the parse at a repeated one, as at any malformed
// markup. One attribute more than TIXML_MAX_ATTRIBUTES ends it as well.
TEST(XmlTree, AttributesAreReadWholeUpToARepeatedNameOrTheLimit) {
    const std::size_t limit = TIXML_MAX_ATTRIBUTES;
    ASSERT_EQ(limit, 1024u);
    const struct {
        const char* what;
        std::size_t distinct;  // a0="v0" a1="v1" ...
        int repeated;          // then this one again; -1 for none
    } cases[] = {
        {"8 attributes", 8, -1},
        {"9 attributes", 9, -1},
        {"10 attributes", 10, -1},
        {"1,024 attributes", limit, -1},
        {"1,025 attributes", limit + 1, -1},
        {"the 8th repeats the 1st", 7, 0},
        {"the 9th repeats the 1st", 8, 0},
        {"the 9th repeats the 8th", 8, 7},
        {"the 10th repeats the 9th", 9, 8},
        {"the 1,024th repeats the 500th", limit - 1, 499},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string document = "<r><first/><e";
        std::map<std::string, std::string> written;
        for (std::size_t i = 0; i < c.distinct; ++i) {
            const std::string k = std::to_string(i);
            document += " a" + k + "=\"v" + k + "\"";
            written["a" + k] = "v" + k;
        }
        if (c.repeated >= 0) document += " a" + std::to_string(c.repeated) + "=\"again\"";
        document += "/><after/></r>";

        const auto root = parse_xml(document);
        const bool whole = c.repeated < 0 && c.distinct <= limit;
        if (whole) {
            EXPECT_EQ(childNames(*root), (std::vector<std::string>{"first", "e", "after"}));
            ASSERT_EQ(root->find_children("e").size(), 1u);
            EXPECT_EQ(root->find_children("e")[0]->attributes(),
                      xelement::attribute_list(written.begin(), written.end()));
        } else {
            // Nothing after the bad attribute is read; what was read before
            // it stays, as in a truncated document.
            EXPECT_TRUE(root->has_child("first"));
            EXPECT_FALSE(root->has_child("after"));
            for (const auto& e : root->find_children("e")) {
                for (const auto& [name, value] : e->attributes()) EXPECT_EQ(written.at(name), value) << name;
            }
        }
    }
}

TEST(XmlTree, DocumentEndingInsideAUtf8SequenceStaysInBounds) {
    const std::string start = "\xEF\xBB\xBF<a long=\"enough to be on the heap\">";
    const std::string documents[] = {
        start + "x\xF0",
        start + "x\xF0r",
        start + "x\xE2\x82",
        start + "<b c=\"\xF0",
        "\xEF\xBB\xBF<?xml version=\"1.0 long enough to be on the heap\xF0r",
        start + "<!-- \xF0",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        try {
            const auto root = parse_xml(document);
            EXPECT_EQ(root->name(), "a");
        } catch (const xml_error& error) {
            EXPECT_STREQ(error.what(), "No root element.");
        }
    }
}

TEST(XmlTree, DocumentsWithoutAnElementHaveNoRoot) {
    const char* documents[] = {
        "", "  \n\t ", "<?xml version=\"1.0\"?><!-- only a comment -->", "<!-- only a comment -->", "plain text",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_EQ(xmlErrorOf([&] { parse_xml(document); }), "No root element.");
    }
}

TEST(XmlTree, RequiredAttributeNamesElementAndAttribute) {
    const auto point = parse_xml(R"(<point x="1"/>)");
    try {
        require_attribute(*point, "y");
        FAIL() << "no exception";
    } catch (const xml_error&) {
        FAIL() << "a missing attribute is no xml_error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Element 'point' has no attribute 'y'.");
    }
}

TEST(XmlFile, LoadsTheFileAsWritten) {
    TempFolder folder;
    const auto path = folder.write("doc.xml", "<?xml version=\"1.0\"?>\r\n<top a=\"b\">\r\n  <inner/>\r\n</top>\r\n");
    const auto root = load_xml_file(path);
    EXPECT_EQ(root->name(), "top");
    EXPECT_EQ(root->attribute("a", ""), "b");
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"inner"}));
}

TEST(XmlFile, UnreadablePathsAreReportedWithThePathAsGiven) {
    TempFolder folder;
    const std::string missing = (folder.path() / "no such file.kracal3").string();
    EXPECT_EQ(xmlErrorOf([&] { load_xml_file(missing); }), "Can't open file : " + missing);
    EXPECT_EQ(xmlErrorOf([&] { load_xml_file(""); }), "Can't open file : ");
    const std::string folderPath = folder.path().string();
    EXPECT_EQ(xmlErrorOf([&] { load_xml_file(folderPath); }), "Can't open file : " + folderPath);
}

TEST(XmlFile, EmptyAndCommentOnlyFilesHaveNoRoot) {
    TempFolder folder;
    EXPECT_EQ(xmlErrorOf([&] { load_xml_file(folder.write("empty.xml", "")); }), "No root element.");
    EXPECT_EQ(xmlErrorOf([&] { load_xml_file(folder.write("decl.xml", "<?xml version=\"1.0\"?>\n<!-- c -->\n")); }),
              "No root element.");
}

// Every reference into a tree keeps the whole tree: a child taken from the
// root stays usable once the root's reference is gone.
TEST(XmlTree, AnElementOutlivesTheReferenceToItsRoot) {
    std::shared_ptr<xelement> b;
    std::vector<std::shared_ptr<xelement>> cs;
    {
        const auto root = parse_xml(R"(<a><b n="7">text<c m="1"/><c m="2"/></b></a>)");
        b = root->find_children("b").front();
        cs = b->children();
    }
    EXPECT_EQ(b->name(), "b");
    EXPECT_EQ(b->attribute("n", ""), "7");
    EXPECT_EQ(b->text(), "text");
    ASSERT_EQ(cs.size(), 2u);
    b.reset();
    EXPECT_EQ(cs[1]->int_attribute("m", 0), 2);
}
