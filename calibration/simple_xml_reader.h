// Reads documents of the plain form that tools write (ASCII elements and
// attributes, white space, comments, an XML declaration) straight into an
// xelement tree, several times faster than TinyXML. Whatever else a
// document holds is left to TinyXML, which reads it as it always did: for
// the documents it takes, this reader gives the tree TinyXML's gives.
#ifndef KRA64_CALIBRATION_SIMPLE_XML_READER_H
#define KRA64_CALIBRATION_SIMPLE_XML_READER_H

#include "calibration/bounded_file.h"
#include "calibration/xelement.h"

#include <memory>

namespace TavoKra {

// Returns the root element, and then the tree has taken the document (its
// texts stay where they are in it); or nothing, and the document is left as
// it was, when it is not of the plain form, or when TinyXML's reading would
// end in an error. A document that TinyXML would refuse as too complex is
// refused here with its xml_error, without reading it twice.
std::shared_ptr<xelement> read_simple_xml(TerminatedBytes& document);

}  // namespace TavoKra

#endif
