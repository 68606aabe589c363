// Messages between the library and kra64-netsim (see PROTOCOL.md): a
// little-endian 32-bit length, then an opcode byte and its fields.
#ifndef KRA64_SIMULATOR_WIRE_MESSAGE_H
#define KRA64_SIMULATOR_WIRE_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TavoKraSim {

constexpr uint32_t protocolVersion = 1;
// "KRA6" as sent (little-endian): tells a netsim from anything else.
constexpr uint32_t protocolMagic = 0x3641524Bu;
// Bigger than any request or answer: a length above it means the stream
// is not ours, or out of step.
constexpr uint32_t maxMessageSize = 64 * 1024;
constexpr uint8_t answerFlag = 0x80;

enum class Opcode : uint8_t {
    hello = 0x01,
    getParameter = 0x02,
    getPeripheralName = 0x03,
    getIoCount = 0x04,
    getIoName = 0x05,
    setOutputEnableMask = 0x06,
    writePort = 0x07,
    setColumnSensitivity = 0x08,
    setCounterConfig = 0x09,
    setCounterEnable = 0x0A,
    setupInputFrame = 0x0B,
    start = 0x0C,
    stop = 0x0D,
    read = 0x0E,
};

bool isOpcode(uint8_t value);

// Builds one message; bytes() is ready to send, length prefix included.
class MessageWriter {
public:
    explicit MessageWriter(uint8_t opcode);

    MessageWriter& putU32(uint32_t value);
    MessageWriter& putI32(int32_t value);
    MessageWriter& putF32(float value);
    MessageWriter& putString(const std::string& value);

    const std::vector<uint8_t>& bytes();

private:
    std::vector<uint8_t> buffer;
};

// Reads the body of one message (after the length). Reading past its end
// throws DeviceError(protocolError).
class MessageReader {
public:
    MessageReader(const uint8_t* data, size_t size);

    uint8_t opcode() const { return code; }
    uint32_t getU32();
    int32_t getI32();
    float getF32();
    std::string getString(size_t maxLength);
    size_t remaining() const { return size - position; }

private:
    const uint8_t* take(size_t count);

    const uint8_t* data;
    size_t size;
    size_t position = 0;
    uint8_t code;
};

// The length in a 4-byte prefix.
uint32_t messageLength(const uint8_t* prefix);

}  // namespace TavoKraSim

#endif
