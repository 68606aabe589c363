/*
 * Encodes and decodes the length-prefixed messages. MessageWriter appends little-endian fields
 * after a reserved four-byte prefix, which bytes() fills in. MessageReader walks one body from its
 * opcode byte on and checks every read against the body's size.
 */
#include "simulator/wire_message.h"

#include "simulator/result_code.h"

#include <cstring>

namespace TavoKraSim {

bool isOpcode(uint8_t value) {
    // The opcodes run without a gap from hello to read, so one range check covers them all.
    return value >= static_cast<uint8_t>(Opcode::hello) && value <= static_cast<uint8_t>(Opcode::read);
}

MessageWriter::MessageWriter(uint8_t opcode) {
    // Reserves the length prefix, which only bytes() writes; the opcode is the first body byte.
    buffer.resize(4);
    buffer.push_back(opcode);
}

MessageWriter& MessageWriter::putU32(uint32_t value) {
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) {
        buffer.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
}

MessageWriter& MessageWriter::putI32(int32_t value) {
    return putU32(static_cast<uint32_t>(value));
}

MessageWriter& MessageWriter::putF32(float value) {
    uint32_t bits;
    // The float's bit pattern is sent unchanged.
    std::memcpy(&bits, &value, sizeof bits);
    return putU32(bits);
}

MessageWriter& MessageWriter::putString(const std::string& value) {
    putU32(static_cast<uint32_t>(value.size()));
    buffer.insert(buffer.end(), value.begin(), value.end());
    return *this;
}

const std::vector<uint8_t>& MessageWriter::bytes() {
    // The length counts the opcode and fields but not the prefix: an opcode and one U32 give 5.
    const uint32_t length = static_cast<uint32_t>(buffer.size() - 4);
    for (int i = 0; i < 4; ++i) {
        buffer[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    return buffer;
}

uint32_t messageLength(const uint8_t* prefix) {
    return static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
           static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
}

MessageReader::MessageReader(const uint8_t* data, size_t size) : data(data), size(size) {
    // Every body holds at least its opcode, so an empty one throws protocolError.
    code = *take(1);
}

const uint8_t* MessageReader::take(size_t count) {
    // Written as count > size - position so that a large count cannot wrap a sum; position never
    // passes size.
    if (count > size - position) {
        throw DeviceError(ResultCode::protocolError);
    }
    const uint8_t* at = data + position;
    position += count;
    return at;
}

uint32_t MessageReader::getU32() {
    return messageLength(take(4));
}

int32_t MessageReader::getI32() {
    return static_cast<int32_t>(getU32());
}

float MessageReader::getF32() {
    const uint32_t bits = getU32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string MessageReader::getString(size_t maxLength) {
    const uint32_t length = getU32();
    // Checked before take, so a string over maxLength fails even when its bytes are there.
    if (length > maxLength) {
        throw DeviceError(ResultCode::protocolError);
    }
    const uint8_t* bytes = take(length);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace TavoKraSim
