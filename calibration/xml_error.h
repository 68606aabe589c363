// The error of a calibration document that cannot be read or has no root.
#ifndef KRA64_CALIBRATION_XML_ERROR_H
#define KRA64_CALIBRATION_XML_ERROR_H

#include <stdexcept>
#include <string>

namespace TavoKra {

class xml_error : public std::runtime_error {
public:
    explicit xml_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace TavoKra

#endif
