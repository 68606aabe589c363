// The plain reader that parse_xml tries first gives, for every document it
// takes, the tree that TinyXML gives; and it takes the documents tools
// write, so that they load without TinyXML.
#include "calibration/simple_xml_reader.h"
#include "calibration/xml_parser.h"
#include "xml_outcome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using TavoKra::parse_xml;
using TavoKra::parse_xml_through_tinyxml;
using TavoKra::read_simple_xml;
using TavoKra::xelement;

namespace {

// Read, or refused, without TinyXML.
bool takenBySimpleReader(const std::string& document) {
    // A null result means the plain reader handed the document to TinyXML. A thrown error means it
    // refused the document itself, which also counts as taken.
    TavoKra::TerminatedBytes bytes(document);
    try {
        return read_simple_xml(bytes) != nullptr;
    } catch (const std::exception&) {
        return true;
    }
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Builds count attributes named a0, a1 and so on, so no name repeats. With 1024 the plain reader
// keeps the document; with 1025 TinyXML gets it.
std::string attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
}

// Binary mode keeps the file's bytes, line ends included, as they are, so both readers see the
// same text.
std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(SimpleXmlReader, GivesTinyXmlsTreeOrLeavesTheDocumentToIt) {
    struct Case {
        std::string document;
        bool simple;  // read without TinyXML
    };
    // 63 nested elements stay with the plain reader and 64 go to TinyXML, which puts the depth
    // limit between the two.
    const std::string deep = repeat("<a>", 63) + repeat("</a>", 63);
    const std::string tooDeep = repeat("<a>", 64) + repeat("</a>", 64);
    // The simple flag records only which reader decides. Whichever it is, the outcome must equal
    // TinyXML's. Documents containing a NUL are built with an explicit length, because a C string
    // would end at the NUL.
    const Case cases[] = {
        {"<a/>", true},
        {"<a></a>", true},
        {" \t\r\n\v\f<a x=\"1\"><b/><c y='2'></c ></a>\n", true},
        {"<a z=\"1\" a=\"2\" m=\"3\" A=\"4\" _=\"5\"/>", true},
        {"<a x = \"1\"y=\"2\"  />", true},
        {"<a x=\"\" y=''/>", true},
        {"<a x=\"a b\tc\nd\" y=\"<>'\" z='\"'/>", true},
        {"<a_b-c.d:e f.g-h:i=\"1\"/>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<a/>", true},
        {"<?xml version='1.0'?><a/>", true},
        {"<?xml?><a/>", true},
        {"<?xml version = \"1.0\" standalone=\"yes\" foo=\"bar\" ?><a/>", true},
        {"<!-- c --><?xml version=\"1.0\"?><!----><a><!-- - -- ---></a><!-- c -->  ", true},
        {"<a><b><c/></b><b/></a>", true},
        {deep, true},
        {"<a" + attributes(1024) + "/>", true},
        // Left to TinyXML: it decides what these are.
        {"<?xml version=\"1 0\"?><a/>", false},
        {"<?xml foo=\"a version=x\"?><a/>", false},
        {"<?xml foo=\"a>\"?><a/>", false},
        {"<?xml version=\"1.0\"version=\"2\"?><a/>", false},
        {"<?XML version=\"1.0\"?><a/>", false},
        {"<?xmlx?><a/>", false},
        {"<?pi?><a/>", false},
        {"<!DOCTYPE a><a/>", false},
        {"\xEF\xBB\xBF<a/>", false},
        {"<a>text</a>", false},
        {"<a> text <b/></a>", false},
        {"<a><![CDATA[x]]></a>", false},
        {"<a><?xml version=\"1.0\"?></a>", false},
        {"<a><!x></a>", false},
        {"<a x=\"&amp;\"/>", false},
        {"<a x=\"&#65;\"/>", false},
        {"<a x=1/>", false},
        {"<a x=\"1\" x=\"2\"/>", false},
        {"<a" + attributes(1025) + "/>", false},
        {"<a x=\"\xC3\xA9\"/>", false},
        {"<a\xC3\xA9/>", false},
        {"<a x=\"\x7f\"/>", false},
        {"<a><!-- \xC3\xA9 --></a>", true},
        {std::string("<a x=\"\0\"/>", 10), false},
        {std::string("<a/>\0<b/>", 9), false},
        {tooDeep, false},
        {"< a/>", false},
        {"<a/ >", false},
        {"<a></b>", false},
        {"<a><b></bb></a>", false},
        {"<a><b></a>", false},
        {"<a><b>", false},
        {"<a", false},
        {"<a x=\"1", false},
        {"<a><!-- open", false},
        {"<a/><b/>", false},
        {"<a/>text", false},
        {"<a/><?xml?>", false},
        {"</a>", false},
        {"", false},
        {"  \n", false},
        {"<!-- only -->", false},
        // Beyond the budget: refused as too complex, as TinyXML's reading
        // refuses it.
        {"<r>" + repeat("<a/>", 5000) + "</r>", true},
        {"<r>" + repeat("<a/>", 5000) + "</r><!--", true},
        {"<r>" + repeat("<a/>", 5000) + "x</r>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("document: " + c.document.substr(0, 80));
        EXPECT_EQ(takenBySimpleReader(c.document), c.simple);
        // This compares parse_xml's result with TinyXML alone, so anything the plain reader takes
        // must give the same tree or the same refusal.
        EXPECT_EQ(readingOutcome(parse_xml, c.document), readingOutcome(parse_xml_through_tinyxml, c.document));
    }
}

TEST(SimpleXmlReader, ReadsTheExampleFilesAsTinyXmlDoes) {
    for (const char* name : {"linear.kracal3", "diagonal-2.kracal3", "minimal.kracal3"}) {
        SCOPED_TRACE(name);
        const std::string document = fileText(std::string(KRA64_EXAMPLES_DIR) + "/" + name);
        // An unreadable file gives an empty string, so this stops on a wrong path before the
        // readers are compared.
        ASSERT_FALSE(document.empty());
        EXPECT_TRUE(takenBySimpleReader(document));
        EXPECT_EQ(readingOutcome(parse_xml, document), readingOutcome(parse_xml_through_tinyxml, document));
    }
}
