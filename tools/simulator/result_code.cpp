/*
 * Maps each result code to its fixed English text and builds the exception that carries a code.
 * fixedResultText is the single table of known codes: isResultCode relies on its null return for
 * anything outside the switch, so a code added to the enumeration also needs its case here, or
 * values of it arriving from the wire count as unknown.
 */
#include "simulator/result_code.h"

namespace TavoKraSim {

// The switch has no default, so an integer cast to ResultCode that matches no enumerator leaves
// the switch and reaches the null return below.
const char* fixedResultText(ResultCode code) {
    switch (code) {
    case ResultCode::ok:
        return "No error.";
    case ResultCode::invalidHandle:
        return "Invalid device handle.";
    case ResultCode::invalidPeripheral:
        return "Invalid peripheral id.";
    case ResultCode::noInputFrame:
        return "No input frame has been set up.";
    case ResultCode::notStarted:
        return "Data acquisition is not running.";
    case ResultCode::sensitivityOutOfRange:
        return "Sensitivity out of range (0 to 63).";
    case ResultCode::columnOutOfRange:
        return "Column out of range (0 to 7).";
    case ResultCode::unknownIdentifier:
        return "Unknown device identifier.";
    case ResultCode::enumerationIndexOutOfRange:
        return "Enumeration index out of range.";
    case ResultCode::invalidFrameRate:
        return "Invalid frame rate (must be above 0 and at most 10000).";
    case ResultCode::invalidParameter:
        return "Unknown device parameter index.";
    case ResultCode::ioLineOutOfRange:
        return "IO line out of range.";
    case ResultCode::nullArgument:
        return "A required pointer argument is NULL.";
    case ResultCode::invalidInputCount:
        return "Invalid number of inputs in the input frame.";
    case ResultCode::invalidHost:
        return "The host must be an IPv4 address like 192.168.0.10.";
    case ResultCode::invalidPort:
        return "The port must be between 1 and 65535.";
    case ResultCode::connectionRefused:
        return "Connection refused.";
    case ResultCode::connectTimeout:
        return "Connection timed out.";
    case ResultCode::connectFailed:
        return "Connection failed.";
    case ResultCode::connectionLost:
        return "Connection to the device lost.";
    case ResultCode::deviceTimeout:
        return "The device did not answer in time.";
    case ResultCode::protocolError:
        return "The device sent an invalid answer.";
    case ResultCode::typeMismatch:
        return "The device is not of the requested type.";
    case ResultCode::networkUnavailable:
        return "The network is not available.";
    case ResultCode::internalError:
        return "Internal error in the device library.";
    case ResultCode::deviceInUse:
        return "The device is in use by another session.";
    }
    return nullptr;
}

// Negative values are rejected before the cast. A non-negative value is a code exactly when the
// switch has a case for it, so 25 passes and 26 does not.
bool isResultCode(int32_t value) {
    return value >= 0 && fixedResultText(static_cast<ResultCode>(value)) != nullptr;
}

// ownText false tells callers that what() is just the generic text of the code.
DeviceError::DeviceError(ResultCode code)
    : std::runtime_error(fixedResultText(code)), resultCode(code), ownText(false) {}

// For failures with a more precise text than the table's. ownText records that what() differs from
// fixedResultText(code).
DeviceError::DeviceError(ResultCode code, const std::string& text)
    : std::runtime_error(text), resultCode(code), ownText(true) {}

}  // namespace TavoKraSim
