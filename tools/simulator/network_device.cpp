#include "simulator/network_device.h"

#include "device/tavokra_api.h"
#include "simulator/ipv4_address.h"
#include "simulator/result_code.h"

#include <optional>

namespace TavoKraSim {

NetworkDevice::NetworkDevice(const std::string& host, int32_t port, int32_t typeId) {
    const std::optional<uint32_t> address = parseIpv4(host);
    if (!address) {
        throw DeviceError(ResultCode::invalidHost);
    }
    if (port < 1 || port > 65535) {
        throw DeviceError(ResultCode::invalidPort);
    }
    if (typeId != TAVOKRA_TYPE_KRA64 && typeId != TAVOKRA_TYPE_ALL) {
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

    Greeting greeting{};
    try {
        greeting = greet();
    } catch (const DeviceError&) {
        // A device that serves one connection at a time accepts another and
        // closes it at once, unanswered.
        if (closedUnanswered) {
            throw DeviceError(ResultCode::deviceInUse, "The device at " + where + " is in use by another session.");
        }
        throw;
    }
    if (typeId != TAVOKRA_TYPE_ALL && greeting.typeId != typeId) {
        socket.close();
        throw DeviceError(ResultCode::typeMismatch);
    }
    deviceDescription = greeting.description;
}

void NetworkDevice::abandon() {
    socket.close();
}

void NetworkDevice::fail(ResultCode code) {
    socket.close();
    throw DeviceError(code);
}

void NetworkDevice::exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) {
    closedUnanswered = false;
    if (!socket.isOpen()) {
        throw DeviceError(ResultCode::connectionLost);
    }
    // One request is in flight at a time, so nothing may arrive between an
    // answer and the next request. Bytes that did are an answer to no
    // request (a peer that repeats its answers, or one out of step): taken
    // as this request's answer they would put every later answer one behind.
    uint8_t stray;
    const IoResult early = socket.receiveSome(&stray, 1);
    if (early.status == IoStatus::done) {
        fail(ResultCode::protocolError);
    }
    if (early.status == IoStatus::closed) {
        closedUnanswered = true;
        fail(ResultCode::connectionLost);
    }
    const auto deadline = TcpSocket::Clock::now() + answerTimeout;

    IoStatus status = socket.sendAll(request.data(), request.size(), deadline);
    uint8_t prefix[4];
    if (status == IoStatus::done) {
        status = socket.receiveAll(prefix, sizeof prefix, deadline);
    }
    closedUnanswered = status == IoStatus::closed;
    if (status == IoStatus::done) {
        const uint32_t length = messageLength(prefix);
        if (length == 0 || length > maxMessageSize) {
            fail(ResultCode::protocolError);
        }
        answer.resize(length);
        status = socket.receiveAll(answer.data(), answer.size(), deadline);
    }
    if (status == IoStatus::timedOut) {
        fail(ResultCode::deviceTimeout);
    }
    if (status != IoStatus::done) {
        fail(ResultCode::connectionLost);
    }
    // Bytes right behind the answer: the peer answered more than once, and
    // this answer may be a repeat of the last one.
    if (socket.receiveSome(&stray, 1).status == IoStatus::done) {
        fail(ResultCode::protocolError);
    }
}

}  // namespace TavoKraSim
