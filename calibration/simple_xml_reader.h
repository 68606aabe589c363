// Reads documents of the plain form that tools write (ASCII elements and
// attributes, white space, comments, an XML declaration) straight into an
// xelement tree, several times faster than TinyXML. Whatever else a
// document holds is left to TinyXML, which reads it as it always did: for
// the documents it takes, this reader gives the tree TinyXML's gives.
#ifndef KRA64_CALIBRATION_SIMPLE_XML_READER_H
#define KRA64_CALIBRATION_SIMPLE_XML_READER_H

#include "calibration/xelement.h"

#include <cstddef>
#include <memory>

namespace TavoKra {

// text holds size bytes followed by a NUL. Returns the root element, or
// nothing when the document is not of the plain form, or when TinyXML's
// reading would end in an error or refuse it as too complex.
std::shared_ptr<xelement> read_simple_xml(const char* text, std::size_t size);

}  // namespace TavoKra

#endif
