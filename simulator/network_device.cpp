/*
 * Carries every DeviceApi operation over TCP. Each public method takes the mutex and builds a
 * request with MessageWriter. It then passes the request to call, which sends it, reads a 4-byte
 * length prefix and then the answer under one deadline, checks that the answer echoes the opcode,
 * and turns a nonzero result into DeviceError. Transport and framing failures go through fail,
 * which closes the socket, so every later call stops at the isOpen check. The constructor checks
 * host, port and type before connecting, then greets the device with the protocol magic and
 * version and keeps its type and description. read checks the answer's shape against the frame
 * layout before it copies anything into the caller's arrays.
 */
#include "simulator/network_device.h"

#include "simulator/device_layout.h"
#include "simulator/ipv4_address.h"
#include "simulator/result_code.h"

#include <optional>

namespace TavoKraSim {

namespace {

// Texts come back into buffers of 1024 bytes with their terminator.
constexpr size_t maxTextLength = 1023;

}  // namespace

NetworkDevice::NetworkDevice(const std::string& host, int32_t port, int32_t typeId) {
    const std::optional<uint32_t> address = parseIpv4(host);
    if (!address) {
        throw DeviceError(ResultCode::invalidHost);
    }
    // Checked before the cast below, so a port from 1 to 65535 keeps its value as a uint16_t.
    if (port < 1 || port > 65535) {
        throw DeviceError(ResultCode::invalidPort);
    }
    // Only the KRA64 type or the all-types wildcard is accepted here; the device's actual type is
    // compared after the greeting.
    if (typeId != kra64TypeId && typeId != allTypesId) {
        throw DeviceError(ResultCode::typeMismatch);
    }
    if (!TcpSocket::networkAvailable()) {
        throw DeviceError(ResultCode::networkUnavailable);
    }
    const std::string where = host + ":" + std::to_string(port);
    switch (socket.connect(*address, static_cast<uint16_t>(port), connectTimeout)) {
    case ConnectStatus::connected:
        break;
    case ConnectStatus::refused:
        throw DeviceError(ResultCode::connectionRefused, "Connection to " + where + " refused.");
    case ConnectStatus::timedOut:
        throw DeviceError(ResultCode::connectTimeout, "Connection to " + where + " timed out.");
    case ConnectStatus::failed:
        throw DeviceError(ResultCode::connectFailed, "Connection to " + where + " failed.");
    }

    // call requires the mutex, so the greeting takes it as well.
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter hello(static_cast<uint8_t>(Opcode::hello));
    hello.putU32(protocolMagic).putU32(protocolVersion);
    MessageReader reader = call(hello);
    const int32_t deviceType = reader.getI32();
    deviceDescription = reader.getString(maxTextLength);
    // With allTypesId any device type is accepted; otherwise the connection is closed before the
    // mismatch is thrown.
    if (typeId != allTypesId && deviceType != typeId) {
        socket.close();
        throw DeviceError(ResultCode::typeMismatch);
    }
}

// Closing first means that any call made after this one fails with connectionLost instead of
// reading a stream that is out of step.
void NetworkDevice::fail(ResultCode code) {
    socket.close();
    throw DeviceError(code);
}

// Single exchange of a request and its answer; the returned reader reads from the answer member,
// so it stays valid only until the next call, which the mutex keeps apart.
MessageReader NetworkDevice::call(MessageWriter& request) {
    if (!socket.isOpen()) {
        throw DeviceError(ResultCode::connectionLost);
    }
    const std::vector<uint8_t>& bytes = request.bytes();
    // The opcode follows the request's 4-byte length prefix, and it is kept so that the answer can
    // be checked against it.
    const uint8_t opcode = bytes[4];
    // One deadline covers the send and both receives, so the whole exchange takes at most
    // answerTimeout and not that much per step.
    const auto deadline = TcpSocket::Clock::now() + answerTimeout;

    IoStatus status = socket.sendAll(bytes.data(), bytes.size(), deadline);
    uint8_t prefix[4];
    if (status == IoStatus::done) {
        status = socket.receiveAll(prefix, sizeof prefix, deadline);
    }
    if (status == IoStatus::done) {
        const uint32_t length = messageLength(prefix);
        // An answer holds at least its opcode and result.
        if (length < 5 || length > maxMessageSize) {
            fail(ResultCode::protocolError);
        }
        // The answer buffer is reused across calls and only resized to the length announced in the
        // prefix.
        answer.resize(length);
        status = socket.receiveAll(answer.data(), answer.size(), deadline);
    }
    // A timeout and any other transport failure both close the socket, because part of an answer
    // may still be in the stream.
    if (status == IoStatus::timedOut) {
        fail(ResultCode::deviceTimeout);
    }
    if (status != IoStatus::done) {
        fail(ResultCode::connectionLost);
    }

    MessageReader reader(answer.data(), answer.size());
    // The answer must carry the request's opcode with answerFlag set.
    if (reader.opcode() != (opcode | answerFlag)) {
        fail(ResultCode::protocolError);
    }
    const int32_t result = reader.getI32();
    if (result != 0) {
        // The device's own checks: the same codes as a USB device's.
        if (!isResultCode(result)) {
            fail(ResultCode::protocolError);
        }
        // A known nonzero result leaves the socket open, because the exchange finished and the
        // stream is still in step.
        throw DeviceError(static_cast<ResultCode>(result));
    }
    return reader;
}

// Shared by the setters that send two integers and expect no payload beyond the result.
void NetworkDevice::callWithPairs(Opcode opcode, int32_t first, int32_t second) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(opcode));
    request.putI32(first).putI32(second);
    call(request);
}

int32_t NetworkDevice::parameter(int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::getParameter));
    request.putI32(index);
    return call(request).getI32();
}

std::string NetworkDevice::peripheralName(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::getPeripheralName));
    request.putI32(id);
    return call(request).getString(maxTextLength);
}

int32_t NetworkDevice::ioCount(int32_t portId) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::getIoCount));
    request.putI32(portId);
    return call(request).getI32();
}

std::string NetworkDevice::ioName(int32_t portId, int32_t line) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::getIoName));
    request.putI32(portId).putI32(line);
    return call(request).getString(maxTextLength);
}

void NetworkDevice::setOutputEnableMask(int32_t portId, int32_t mask) {
    callWithPairs(Opcode::setOutputEnableMask, portId, mask);
}

void NetworkDevice::writePort(int32_t portId, int32_t value) {
    callWithPairs(Opcode::writePort, portId, value);
}

void NetworkDevice::setColumnSensitivity(int32_t column, int32_t sensitivity) {
    callWithPairs(Opcode::setColumnSensitivity, column, sensitivity);
}

void NetworkDevice::setCounterConfig(int32_t counterId, int32_t code) {
    callWithPairs(Opcode::setCounterConfig, counterId, code);
}

void NetworkDevice::setCounterEnable(int32_t counterId, int32_t enable) {
    callWithPairs(Opcode::setCounterEnable, counterId, enable);
}

void NetworkDevice::setupInputFrame(const std::vector<int32_t>& ids) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::setupInputFrame));
    // The count goes first, so the device knows how many ids follow.
    request.putI32(static_cast<int32_t>(ids.size()));
    for (int32_t id : ids) {
        request.putI32(id);
    }
    call(request);
}

// flag and reserved are sent as given; the returned float is read from the device's answer.
float NetworkDevice::start(int32_t flag, float frameRate, int32_t reserved) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::start));
    request.putI32(flag).putF32(frameRate).putI32(reserved);
    return call(request).getF32();
}

void NetworkDevice::stop() {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::stop));
    call(request);
}

// Each frame is 4 bytes per value, so 3 frames must leave exactly 3 * (floatsPerFrame +
// integersPerFrame) * 4 bytes after the three counts.
int32_t NetworkDevice::read(float* floats, int32_t* integers) {
    std::lock_guard<std::mutex> lock(mutex);
    MessageWriter request(static_cast<uint8_t>(Opcode::read));
    MessageReader reader = call(request);
    const int32_t count = reader.getI32();
    const int32_t floatCount = reader.getI32();
    const int32_t integerCount = reader.getI32();
    // The caller's arrays hold maxFramesPerRead frames of this layout and
    // nothing more: an answer of another shape must not be copied.
    if (count < 0 || count > maxFramesPerRead || floatCount != floatsPerFrame || integerCount != integersPerFrame ||
        reader.remaining() != static_cast<size_t>(count) * (floatsPerFrame + integersPerFrame) * 4) {
        fail(ResultCode::protocolError);
    }
    // The answer holds the floats of all frames first and then all the integers, and they are
    // copied in that order.
    for (int32_t i = 0; i < count * floatsPerFrame; ++i) {
        floats[i] = reader.getF32();
    }
    for (int32_t i = 0; i < count * integersPerFrame; ++i) {
        integers[i] = reader.getI32();
    }
    return count;
}

}  // namespace TavoKraSim
