/*
 * Decodes one wire request, runs it on this connection's DeviceModel and encodes the answer.
 * handle rejects a first byte that is not an opcode, and it makes hello come first and only once.
 * answer reads every argument with the MessageReader before calling the model, then writes a
 * status of 0 followed by any results. A DeviceError from the model becomes an answer that holds
 * only its code, while protocolError makes handle return false so the connection is closed.
 * Changes worth reporting, such as a new sensitivity or a start, are appended to `events`.
 */
#include "simulator/device_service.h"

#include "device/tavokra_api.h"
#include "simulator/result_code.h"

#include <cstdio>

namespace TavoKraSim {

namespace {

// What the clients of the library can take back in their 1024-byte buffers.
constexpr size_t maxTextLength = 1023;

// With %g a whole rate stays short: 100 gives "100" and 2.5 gives "2.5".
std::string rateText(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(rate));
    return text;
}

}  // namespace

DeviceService::DeviceService(uint64_t seed, Pattern pattern, std::string description,
                             std::shared_ptr<const FrameReplay> replay)
    : model(seed, pattern, std::move(replay)), description(std::move(description)) {}

bool DeviceService::handle(const uint8_t* body, size_t size, std::vector<uint8_t>& out,
                           std::vector<std::string>& events) {
    // An empty body or an unknown first byte means the peer does not speak this protocol.
    if (size == 0 || !isOpcode(body[0])) {
        return false;
    }
    MessageReader request(body, size);
    const Opcode opcode = static_cast<Opcode>(request.opcode());
    // The comparison is true both for hello after the greeting and for any other opcode before it.
    if (greeted == (opcode == Opcode::hello)) {
        // The greeting comes first and only once.
        return false;
    }

    // The answer's opcode is the request's opcode with answerFlag set.
    MessageWriter reply(static_cast<uint8_t>(request.opcode() | answerFlag));
    try {
        if (opcode == Opcode::hello) {
            // A wrong magic or version closes the connection instead of answering with a code; the
            // version is read only when the magic matches.
            if (request.getU32() != protocolMagic || request.getU32() != protocolVersion) {
                return false;
            }
            greeted = true;
            // The description is cut to maxTextLength, so it fits the client's buffer.
            reply.putI32(0).putI32(TAVOKRA_TYPE_KRA64).putString(description.substr(0, maxTextLength));
        } else {
            answer(request, reply, events);
        }
    } catch (const DeviceError& error) {
        // protocolError means the stream itself is broken, so nothing is answered.
        if (error.code() == ResultCode::protocolError) {
            return false;
        }
        // A new writer drops any results written before the throw, so the answer holds just the
        // error code.
        reply = MessageWriter(static_cast<uint8_t>(request.opcode() | answerFlag));
        reply.putI32(static_cast<int32_t>(error.code()));
    }
    const std::vector<uint8_t>& bytes = reply.bytes();
    // Appended, not assigned, so the answers to several messages can collect in `out`.
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

void DeviceService::answer(MessageReader& request, MessageWriter& reply, std::vector<std::string>& events) {
    // Arguments are all read before the model is touched, so that a short
    // message changes nothing.
    switch (static_cast<Opcode>(request.opcode())) {
    // Never reached, because handle answers hello itself and refuses it after the greeting.
    case Opcode::hello:
        break;
    case Opcode::getParameter: {
        const int32_t index = request.getI32();
        const int32_t value = model.parameter(index);
        reply.putI32(0).putI32(value);
        break;
    }
    case Opcode::getPeripheralName: {
        const int32_t id = request.getI32();
        const std::string name = model.peripheralName(id);
        reply.putI32(0).putString(name);
        break;
    }
    case Opcode::getIoCount: {
        const int32_t portId = request.getI32();
        const int32_t count = model.ioCount(portId);
        reply.putI32(0).putI32(count);
        break;
    }
    case Opcode::getIoName: {
        const int32_t portId = request.getI32();
        const int32_t line = request.getI32();
        const std::string name = model.ioName(portId, line);
        reply.putI32(0).putString(name);
        break;
    }
    case Opcode::setOutputEnableMask: {
        const int32_t portId = request.getI32();
        const int32_t mask = request.getI32();
        model.setOutputEnableMask(portId, mask);
        reply.putI32(0);
        break;
    }
    case Opcode::writePort: {
        const int32_t portId = request.getI32();
        const int32_t value = request.getI32();
        model.writePort(portId, value);
        reply.putI32(0);
        break;
    }
    case Opcode::setColumnSensitivity: {
        const int32_t column = request.getI32();
        const int32_t sensitivity = request.getI32();
        // The old value is read only for a valid column, since columnSensitivity throws otherwise.
        // An invalid column then throws in setColumnSensitivity before any event is noted.
        const bool valid = column >= 0 && column < matrixColumns;
        const int32_t before = valid ? model.columnSensitivity(column) : -1;
        model.setColumnSensitivity(column, sensitivity);
        // An event is noted only on a change: column 2 going from 31 to 20 gives "column 2
        // sensitivity 31 -> 20".
        if (sensitivity != before) {
            events.push_back("column " + std::to_string(column) + " sensitivity " + std::to_string(before) + " -> " +
                             std::to_string(sensitivity));
        }
        reply.putI32(0);
        break;
    }
    case Opcode::setCounterConfig: {
        const int32_t counterId = request.getI32();
        const int32_t code = request.getI32();
        model.setCounterConfig(counterId, code);
        reply.putI32(0);
        break;
    }
    case Opcode::setCounterEnable: {
        const int32_t counterId = request.getI32();
        const int32_t enable = request.getI32();
        model.setCounterEnable(counterId, enable);
        reply.putI32(0);
        break;
    }
    case Opcode::setupInputFrame: {
        const int32_t count = request.getI32();
        // The count is checked before the vector is sized, so a negative or huge count from the
        // wire allocates nothing.
        if (count < 0 || count > DeviceModel::maxInputFrameSize) {
            throw DeviceError(ResultCode::invalidInputCount);
        }
        std::vector<int32_t> ids(static_cast<size_t>(count));
        for (int32_t& id : ids) {
            id = request.getI32();
        }
        model.setupInputFrame(ids);
        events.push_back("input frame of " + std::to_string(count) + " inputs");
        reply.putI32(0);
        break;
    }
    case Opcode::start: {
        request.getI32();  // the flag: no meaning for the simulation
        const float rate = request.getF32();
        // Read only to keep to the request's layout; its value is not used.
        request.getI32();
        const float actual = model.start(rate, DeviceModel::Clock::now());
        events.push_back("started at " + rateText(actual) + " frames/s");
        reply.putI32(0).putF32(actual);
        break;
    }
    case Opcode::stop:
        // stop is always answered with 0, but only a running acquisition notes an event.
        if (model.running()) {
            events.push_back("stopped");
        }
        model.stop();
        reply.putI32(0);
        break;
    case Opcode::read: {
        // Sized for the most frames one read can return, as model.read requires.
        float floats[maxFramesPerRead * floatsPerFrame];
        int32_t integers[maxFramesPerRead * integersPerFrame];
        const int32_t count = model.read(floats, integers, DeviceModel::Clock::now());
        // After the count and the two per-frame widths come all floats of every frame, then all
        // integers of every frame.
        reply.putI32(0).putI32(count).putI32(floatsPerFrame).putI32(integersPerFrame);
        for (int32_t i = 0; i < count * floatsPerFrame; ++i) {
            reply.putF32(floats[i]);
        }
        for (int32_t i = 0; i < count * integersPerFrame; ++i) {
            reply.putI32(integers[i]);
        }
        break;
    }
    }
}

}  // namespace TavoKraSim
