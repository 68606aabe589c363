// Result codes of the simulated device library and the exception that
// carries one through the simulator until it reaches the C boundary.
#ifndef KRA64_SIMULATOR_RESULT_CODE_H
#define KRA64_SIMULATOR_RESULT_CODE_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace TavoKraSim {

// Values travel over the wire too: never renumber.
enum class ResultCode : int32_t {
    ok = 0,
    invalidHandle = 1,
    invalidPeripheral = 2,
    noInputFrame = 3,
    notStarted = 4,
    sensitivityOutOfRange = 5,
    columnOutOfRange = 6,
    unknownIdentifier = 7,
    enumerationIndexOutOfRange = 8,
    invalidFrameRate = 9,
    invalidParameter = 10,
    ioLineOutOfRange = 11,
    nullArgument = 12,
    invalidInputCount = 13,
    invalidHost = 14,
    invalidPort = 15,
    connectionRefused = 16,
    connectTimeout = 17,
    connectFailed = 18,
    connectionLost = 19,
    deviceTimeout = 20,
    protocolError = 21,
    typeMismatch = 22,
    networkUnavailable = 23,
    internalError = 24,
    deviceInUse = 25,
};

// The fixed text of a code; codes whose text names an address carry a
// generic form here. Null for a value that is no code.
const char* fixedResultText(ResultCode code);

// Whether a value received from elsewhere (the wire) is a known code.
bool isResultCode(int32_t value);

// A failed device operation. The text is the code's fixed text unless the
// failure gave a more precise one (the address of a refused connection).
class DeviceError : public std::runtime_error {
public:
    explicit DeviceError(ResultCode code);
    DeviceError(ResultCode code, const std::string& text);

    ResultCode code() const { return resultCode; }
    bool hasOwnText() const { return ownText; }

private:
    ResultCode resultCode;
    bool ownText;
};

}  // namespace TavoKraSim

#endif
