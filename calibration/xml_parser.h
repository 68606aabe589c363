// Reading an XML document into an xelement tree.
#ifndef KRA64_CALIBRATION_XML_PARSER_H
#define KRA64_CALIBRATION_XML_PARSER_H

#include "calibration/xelement.h"

#include <cstddef>
#include <memory>
#include <string>

namespace TavoKra {

// Far above any calibration file (64 curves of 1,000 points are about 3 MB),
// and small enough that reading and parsing stay quick.
constexpr std::size_t maxXmlFileBytes = 16 * 1024 * 1024;

// Reads the regular file (text mode, path used as given) and parses it.
// Throws xml_error "Can't open file : " + path for anything but a readable
// regular file, xml_error "File too large (more than 16 MiB)." beyond
// maxXmlFileBytes, or as parse_xml.
std::shared_ptr<xelement> load_xml_file(const std::string& path);

// Parses the document and returns its root element. A malformed document is
// accepted as far as the parser got; elements nested deeper than the
// parser's limit (TIXML_MAX_NESTING) end it like a truncated document.
// Throws xml_error "No root element." when that holds no element.
std::shared_ptr<xelement> parse_xml(const std::string& document);

// parse_xml through TinyXML alone, never through the plain reader that
// parse_xml tries first: for comparing the two.
std::shared_ptr<xelement> parse_xml_through_tinyxml(const std::string& document);

}  // namespace TavoKra

#endif
