// Reading an XML document into an xelement tree.
#ifndef KRA64_CALIBRATION_XML_PARSER_H
#define KRA64_CALIBRATION_XML_PARSER_H

#include "calibration/xelement.h"

#include <memory>
#include <string>

namespace TavoKra {

// Reads the file (text mode, path used as given) and parses it. Throws
// xml_error "Can't open file : " + path, or as parse_xml.
std::shared_ptr<xelement> load_xml_file(const std::string& path);

// Parses the document and returns its root element. A malformed document is
// accepted as far as the parser got; throws xml_error "No root element." when
// that holds no element.
std::shared_ptr<xelement> parse_xml(const std::string& document);

}  // namespace TavoKra

#endif
