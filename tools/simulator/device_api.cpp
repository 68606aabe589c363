/*
 * Carries out each device operation as one request and its answer. Every public method builds a
 * MessageWriter holding an opcode and its arguments, then passes it to `call` with a decoder for
 * the answer's fields. `call` holds the mutex for the whole exchange and decode, because the
 * answer buffer is a member that every call reuses. It checks the answer's size, opcode and result
 * before decoding. A malformed answer goes to `fail`, which abandons the transport and throws a
 * protocol error. A valid nonzero result becomes a DeviceError carrying that code.
 */
#include "simulator/device_api.h"

#include "simulator/device_layout.h"
#include "simulator/result_code.h"

namespace TavoKraSim {

namespace {

// Texts come back into buffers of 1024 bytes with their terminator.
constexpr size_t maxTextLength = 1023;

}  // namespace

void DeviceApi::fail() {
    abandon();
    throw DeviceError(ResultCode::protocolError);
}

template <typename Decode>
auto DeviceApi::call(MessageWriter& request, Decode decode) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::vector<uint8_t>& bytes = request.bytes();
    // The request begins with its length prefix, so byte 4 is the opcode.
    const uint8_t opcode = bytes[4];
    exchange(bytes, answer);
    // An answer holds at least its opcode and result.
    if (answer.size() < 5) {
        fail();
    }
    MessageReader reader(answer.data(), answer.size());
    // The answer must carry the request's opcode with answerFlag set; anything else answers a
    // different request.
    if (reader.opcode() != (opcode | answerFlag)) {
        fail();
    }
    const int32_t result = reader.getI32();
    if (result != 0) {
        // The device's own checks: the same codes over USB and the network.
        if (!isResultCode(result)) {
            fail();
        }
        throw DeviceError(static_cast<ResultCode>(result));
    }
    // `decode` runs while the lock is still held, because the reader points into `answer`, which
    // the next call overwrites.
    return decode(reader);
}

DeviceApi::Greeting DeviceApi::greet() {
    MessageWriter request(static_cast<uint8_t>(Opcode::hello));
    request.putU32(protocolMagic).putU32(protocolVersion);
    return call(request, [](MessageReader& reader) {
        // The answer carries the type id first, then the description, capped at maxTextLength.
        const int32_t typeId = reader.getI32();
        return Greeting{typeId, reader.getString(maxTextLength)};
    });
}

void DeviceApi::callWithPair(Opcode opcode, int32_t first, int32_t second) {
    MessageWriter request(static_cast<uint8_t>(opcode));
    request.putI32(first).putI32(second);
    // These operations return nothing after the result, so the decoder reads no fields.
    call(request, [](MessageReader&) {});
}

int32_t DeviceApi::parameter(int32_t index) {
    MessageWriter request(static_cast<uint8_t>(Opcode::getParameter));
    request.putI32(index);
    return call(request, [](MessageReader& reader) { return reader.getI32(); });
}

std::string DeviceApi::peripheralName(int32_t id) {
    MessageWriter request(static_cast<uint8_t>(Opcode::getPeripheralName));
    request.putI32(id);
    return call(request, [](MessageReader& reader) { return reader.getString(maxTextLength); });
}

int32_t DeviceApi::ioCount(int32_t portId) {
    MessageWriter request(static_cast<uint8_t>(Opcode::getIoCount));
    request.putI32(portId);
    return call(request, [](MessageReader& reader) { return reader.getI32(); });
}

std::string DeviceApi::ioName(int32_t portId, int32_t line) {
    MessageWriter request(static_cast<uint8_t>(Opcode::getIoName));
    request.putI32(portId).putI32(line);
    return call(request, [](MessageReader& reader) { return reader.getString(maxTextLength); });
}

void DeviceApi::setOutputEnableMask(int32_t portId, int32_t mask) {
    callWithPair(Opcode::setOutputEnableMask, portId, mask);
}

void DeviceApi::writePort(int32_t portId, int32_t value) {
    callWithPair(Opcode::writePort, portId, value);
}

void DeviceApi::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    callWithPair(Opcode::setColumnSensitivity, column, sensitivity);
}

void DeviceApi::setCounterConfig(int32_t counterId, int32_t code) {
    callWithPair(Opcode::setCounterConfig, counterId, code);
}

void DeviceApi::setCounterEnable(int32_t counterId, int32_t enable) {
    callWithPair(Opcode::setCounterEnable, counterId, enable);
}

void DeviceApi::setupInputFrame(const std::vector<int32_t>& ids) {
    MessageWriter request(static_cast<uint8_t>(Opcode::setupInputFrame));
    // The count of ids goes first, then each id in order.
    request.putI32(static_cast<int32_t>(ids.size()));
    for (int32_t id : ids) {
        request.putI32(id);
    }
    call(request, [](MessageReader&) {});
}

float DeviceApi::start(int32_t flag, float frameRate, int32_t reserved) {
    MessageWriter request(static_cast<uint8_t>(Opcode::start));
    request.putI32(flag).putF32(frameRate).putI32(reserved);
    // The single float after the result is returned as it stands.
    return call(request, [](MessageReader& reader) { return reader.getF32(); });
}

void DeviceApi::stop() {
    MessageWriter request(static_cast<uint8_t>(Opcode::stop));
    call(request, [](MessageReader&) {});
}

int32_t DeviceApi::read(float* floats, int32_t* integers) {
    MessageWriter request(static_cast<uint8_t>(Opcode::read));
    return call(request, [&](MessageReader& reader) {
        const int32_t count = reader.getI32();
        const int32_t floatCount = reader.getI32();
        const int32_t integerCount = reader.getI32();
        // The caller's arrays hold maxFramesPerRead frames of this layout
        // and nothing more: an answer of another shape must not be copied.
        if (count < 0 || count > maxFramesPerRead || floatCount != floatsPerFrame || integerCount != integersPerFrame ||
            reader.remaining() != static_cast<size_t>(count) * (floatsPerFrame + integersPerFrame) * 4) {
            fail();
        }
        // All frames' floats come first in the answer, then all frames' integers; they are not
        // interleaved frame by frame.
        for (int32_t i = 0; i < count * floatsPerFrame; ++i) {
            floats[i] = reader.getF32();
        }
        for (int32_t i = 0; i < count * integersPerFrame; ++i) {
            integers[i] = reader.getI32();
        }
        return count;
    });
}

}  // namespace TavoKraSim
