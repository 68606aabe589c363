/*
 * Wraps one library device behind a handle. enumerate lists what the library reports, open obtains
 * the handle and rebuilds the peripheral lists and the read bound, and the other methods act on
 * that handle. Every library result goes through checkResult, so a nonzero code becomes an
 * exception. Reported counts are checked against the family's limits before they size anything,
 * and readNonBlocking splits the library's flat arrays into one DeviceFrame per frame. open must
 * come first, since the handle is -1 until then.
 */
#include "device/device.h"

#include "device/check_result.h"
#include "device/tavokra_api.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace TavoKra {

namespace {

const DeviceType& deviceTypeById(int32_t id) {
    for (const DeviceType* type : {&DeviceTypeAll, &DeviceTypeUsb, &DeviceTypeTavoKra}) {
        if (type->id == id) {
            return *type;
        }
    }
    // An id that is none of the three known types throws, and in enumerate that abandons the whole
    // list.
    throw std::out_of_range("Invalid id.");
}

// Library texts are taken up to their terminator, never past the buffer.
std::string textOf(char (&buffer)[TAVOKRA_TEXT_SIZE]) {
    // The library may fill every byte without a terminator; overwriting the last one makes the
    // string conversion stop inside the array.
    buffer[TAVOKRA_TEXT_SIZE - 1] = '\0';
    return buffer;
}

int32_t deviceParameter(int32_t handle, int32_t index) {
    int32_t value = 0;
    checkResult(TavoKraGetDeviceParameter(handle, index, &value));
    return value;
}

// A count parameter, refused above what the family can have.
int32_t peripheralCount(int32_t handle, int32_t index, const char* tooManyText) {
    const int32_t count = deviceParameter(handle, index);
    // A negative count passes this check and makes the caller's loop run zero times.
    if (count > maxPeripheralsPerKind) {
        throw std::length_error(tooManyText);
    }
    return count;
}

// Rebuilds one peripheral list: its count (refused above the family's
// limit), then one peripheral per index made by `make`, the check running
// before each library call.
template <typename Peripheral, typename Make>
void listPeripherals(int32_t handle, int32_t countParameter, const char* tooManyText, const BetweenCalls& betweenCalls,
                     std::vector<Peripheral>& list, Make make) {
    runBetweenCalls(betweenCalls);
    const int32_t count = peripheralCount(handle, countParameter, tooManyText);
    // Cleared only once the count is accepted: a refused count leaves the previous list in place,
    // while a throw from the check or from make partway through leaves a partial list.
    list.clear();
    for (int32_t index = 0; index < count; ++index) {
        runBetweenCalls(betweenCalls);
        list.push_back(make(index));
    }
}

std::size_t sizeOf(int32_t count) {
    // Negative counts from the library become zero sizes rather than wrapping to huge unsigned
    // values.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Values per frame times frames, refused where the product would wrap (a
// 32-bit build and absurd counts from the library).
std::size_t readArraySize(std::size_t perFrame, std::size_t frames) {
    // Dividing instead of multiplying catches the wrap before it happens: with a 32-bit size_t, 68
    // values times 70,000,000 frames would wrap, and 68 > 4294967295 / 70000000 (61) throws.
    if (frames != 0 && perFrame > std::numeric_limits<std::size_t>::max() / frames) {
        throw std::length_error("The device reports a read larger than memory can hold.");
    }
    return perFrame * frames;
}

}  // namespace

// Neither constructor calls the library; handle and maxFramesPerRead stay -1 until open sets them.
Device::Device(const std::string& identifier, const DeviceType& type, const std::string& description)
    : isNetwork(false),
      identifier(identifier),
      description(description),
      port(0),
      typeId(type.id),
      typeName(type.name),
      handle(-1),
      maxFramesPerRead(-1) {}

Device::Device(const std::string& host, int32_t port, const DeviceType& type, const std::string& description)
    : isNetwork(true),
      host(host),
      description(description),
      port(port),
      typeId(type.id),
      typeName(type.name),
      handle(-1),
      maxFramesPerRead(-1) {}

Device Device::network(const std::string& host, int32_t port, const DeviceType& type) {
    return Device(host, port, type, std::string());
}

std::vector<Device> Device::enumerate(const DeviceType& filter, const BetweenCalls& betweenCalls) {
    // Started at -1 so that a successful call that leaves the count untouched yields an empty
    // list.
    int32_t count = -1;
    checkResult(TavoKraBeginEnumerate(&count, filter.id));
    if (count > maxEnumeratedDevices) {
        throw std::length_error("The device library reports more devices than a USB bus can hold.");
    }
    std::vector<Device> devices;
    for (int32_t index = 0; index < count; ++index) {
        runBetweenCalls(betweenCalls);
        char identifier[TAVOKRA_TEXT_SIZE] = {};
        char description[TAVOKRA_TEXT_SIZE] = {};
        int32_t typeId = 0;
        checkResult(TavoKraGetIdentifier(index, identifier, &typeId, description));
        devices.emplace_back(textOf(identifier), deviceTypeById(typeId), textOf(description));
    }
    return devices;
}

void Device::open(const BetweenCalls& betweenCalls) {
    // A network open also replaces the description with the text the library returns.
    if (isNetwork) {
        char text[TAVOKRA_TEXT_SIZE] = {};
        checkResult(TavoKraOpenNetwork(host.c_str(), port, &handle, typeId, text));
        description = textOf(text);
    } else {
        checkResult(TavoKraOpen(identifier.c_str(), &handle));
    }

    listPeripherals(handle, TAVOKRA_PARAM_ANALOG_INPUTS, "The device reports more analog inputs than a KRA64 can have.",
                    betweenCalls, analogInputs, [this](int32_t index) {
                        return AnalogInput(handle, TAVOKRA_ID_ANALOG_INPUT + index, AnalogInput::analogKind, index);
                    });
    listPeripherals(handle, TAVOKRA_PARAM_SENSOR_INPUTS, "The device reports more sensor inputs than a KRA64 can have.",
                    betweenCalls, sensorInputs, [this](int32_t index) {
                        return AnalogInput(handle, TAVOKRA_ID_SENSOR_INPUT + index, AnalogInput::sensorKind, index);
                    });
    listPeripherals(handle, TAVOKRA_PARAM_DIGITAL_PORTS, "The device reports more digital ports than a KRA64 can have.",
                    betweenCalls, digitalPorts, [&](int32_t index) {
                        return DigitalPort(handle, TAVOKRA_ID_DIGITAL_PORT + index, index, betweenCalls);
                    });
    listPeripherals(handle, TAVOKRA_PARAM_COUNTERS, "The device reports more counters than a KRA64 can have.",
                    betweenCalls, counters,
                    [this](int32_t index) { return Counter(handle, TAVOKRA_ID_COUNTER + index, index); });
    listPeripherals(handle, TAVOKRA_PARAM_TRIGGERS, "The device reports more triggers than a KRA64 can have.",
                    betweenCalls, triggers,
                    [this](int32_t index) { return Trigger(handle, TAVOKRA_ID_TRIGGER + index, index); });
    // A negative bound is not refused here; in readNonBlocking, sizeOf turns it into a capacity of
    // zero.
    runBetweenCalls(betweenCalls);
    checkResult(TavoKraGetDeviceParameter(handle, TAVOKRA_PARAM_MAX_FRAMES_PER_READ, &maxFramesPerRead));
    if (maxFramesPerRead > maxFramesPerReadLimit) {
        throw std::length_error("The device reports more frames per read than a KRA64 can deliver.");
    }
}

void Device::close() noexcept {
    // Any result of the library's close is ignored, and the handle is reset to -1.
    TavoKraClose(handle);
    handle = -1;
}

void Device::setupInputFrame(const std::vector<Input>& inputs) const {
    std::vector<int32_t> ids;
    ids.reserve(inputs.size());
    for (const Input& input : inputs) {
        ids.push_back(input.id);
    }
    checkResult(TavoKraSetupInputFrame(handle, ids.data(), static_cast<int32_t>(ids.size())));
}

float Device::startDataAcquisition(float frameRate, bool flag) const {
    // Also refuses NaN.
    if (!(frameRate > 0.0f)) {
        throw std::invalid_argument("frameRate must be > 0");
    }
    float reportedRate = 0.0f;
    // The caller gets the rate the library writes back, not frameRate; it stays 0 if the library
    // writes none.
    checkResult(TavoKraStartDataAcquisition(handle, flag ? 1 : 0, frameRate, -1, &reportedRate));
    return reportedRate;
}

void Device::stopDataAcquisition() const {
    checkResult(TavoKraStopDataAcquisition(handle));
}

std::vector<DeviceFrame> Device::readNonBlocking() const {
    ReadBuffer buffer;
    readNonBlocking(buffer);
    // The buffer's frames vector may hold more entries than were read; trimming to frameCount
    // keeps only this read's frames.
    buffer.frames.resize(buffer.frameCount);
    return std::move(buffer.frames);
}

void Device::readNonBlocking(ReadBuffer& buffer) const {
    const std::size_t nA = analogInputs.size();
    const std::size_t nS = sensorInputs.size();
    const std::size_t nD = digitalPorts.size();
    const std::size_t nC = counters.size();
    const std::size_t nT = triggers.size();
    // Per frame, the floats are analog inputs then sensor inputs, and the integers are digital
    // ports, counters, then triggers; with 4 analog and 64 sensor inputs, frame 2's floats start
    // at index 136.
    const std::size_t floatStride = nA + nS;
    const std::size_t intStride = nD + nC + nT;
    // open refuses more; the bound holds for a field set by other means too.
    const std::size_t capacity = std::min(sizeOf(maxFramesPerRead), sizeOf(maxFramesPerReadLimit));

    // Sized for the largest read once; the library writes the frames it
    // reports and only those are read back.
    buffer.frameCount = 0;
    buffer.values.resize(readArraySize(floatStride, capacity));
    buffer.integers.resize(readArraySize(intStride, capacity));
    int32_t count = 0;
    checkResult(TavoKraReadNonBlocking(handle, buffer.values.data(), buffer.integers.data(), &count));

    // A library that claims more frames than fit must not make us read past
    // the arrays.
    const std::size_t frameCount = std::min(sizeOf(count), capacity);
    // The frames vector only grows, so a reused buffer keeps its entries, and those past
    // frameCount hold earlier reads.
    if (buffer.frames.size() < frameCount) buffer.frames.resize(frameCount);
    for (std::size_t k = 0; k < frameCount; ++k) {
        const float* f = buffer.values.data() + k * floatStride;
        const int32_t* i = buffer.integers.data() + k * intStride;
        DeviceFrame& frame = buffer.frames[k];
        frame.analogInputs.assign(f, f + nA);
        frame.sensorInputs.assign(f + nA, f + nA + nS);
        frame.digitalPorts.assign(i, i + nD);
        frame.counters.assign(i + nD, i + nD + nC);
        frame.triggers.assign(i + nD + nC, i + nD + nC + nT);
    }
    // Set last: if the read throws, frameCount stays at the 0 set above, so no earlier frames pass
    // as this read's.
    buffer.frameCount = frameCount;
}

void Device::setColumnSensitivity(int32_t column, int32_t sensitivity) const {
    // Column and sensitivity go to the library unchecked; its result alone decides whether this
    // throws.
    checkResult(TavoKraSetColumnSensitivity(handle, column, sensitivity));
}

}  // namespace TavoKra
