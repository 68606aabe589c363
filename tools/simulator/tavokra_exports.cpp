// The 20 functions of tavokra-1.3-x86, simulated. No exception crosses
// this boundary: every failure becomes a result code with a text.
#include "device/tavokra_api.h"

#include "simulator/device_layout.h"
#include "simulator/device_library.h"
#include "simulator/result_code.h"

#include "simulator/device_model.h"

#include <cstring>
#include <string>
#include <vector>

using TavoKraSim::DeviceError;
using TavoKraSim::DeviceLibrary;
using TavoKraSim::ResultCode;

namespace {

// Runs one operation and turns its outcome into the C result. It gives 0 when the operation
// returns, and otherwise whatever DeviceLibrary::resultOf makes of the caught exception, of any
// type. Catching everything keeps every exception on this side of the extern "C" boundary.
template <typename Operation>
int32_t guarded(Operation operation) {
    try {
        operation();
        return 0;
    } catch (...) {
        return DeviceLibrary::instance().resultOf(std::current_exception());
    }
}

// Returns the pointer unchanged so it can be checked inline. A null pointer throws nullArgument,
// which guarded turns into result 12.
template <typename T>
T* required(T* pointer) {
    if (pointer == nullptr) {
        throw DeviceError(ResultCode::nullArgument);
    }
    return pointer;
}

// Into a caller buffer of TAVOKRA_TEXT_SIZE bytes, cut if need be.
void copyText(char* buffer, const std::string& text) {
    // Keeps at most TAVOKRA_TEXT_SIZE - 1 bytes so the terminator always fits. If the size were
    // 64, a 70-character text would keep its first 63 characters.
    const size_t length = text.size() < TAVOKRA_TEXT_SIZE - 1 ? text.size() : TAVOKRA_TEXT_SIZE - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

extern "C" {

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraBeginEnumerate(int32_t* count, int32_t typeIdFilter) {
    return guarded([&] {
        // Checked before beginEnumerate runs, so a null count leaves the previous listing in
        // place.
        required(count);
        *count = DeviceLibrary::instance().beginEnumerate(typeIdFilter);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetIdentifier(int32_t index, char* identifier, int32_t* typeId,
                                                       char* description) {
    return guarded([&] {
        required(identifier);
        required(typeId);
        required(description);
        // The pointers are all checked first, so a null one reports nullArgument even for an index
        // out of range. The entry is held as a local value while its texts are copied.
        const TavoKraSim::UsbEntry entry = DeviceLibrary::instance().enumerated(index);
        copyText(identifier, entry.identifier);
        *typeId = entry.typeId;
        copyText(description, entry.description);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraOpen(const char* identifier, int32_t* handle) {
    return guarded([&] {
        required(handle);
        required(identifier);
        *handle = DeviceLibrary::instance().open(identifier);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraOpenNetwork(const char* host, int32_t port, int32_t* handle, int32_t typeId,
                                                     char* description) {
    return guarded([&] {
        required(handle);
        required(host);
        // description is optional. A null pointer only skips the copy: the device is still opened
        // and its handle returned.
        std::string text;
        *handle = DeviceLibrary::instance().openNetwork(host, port, typeId, text);
        if (description != nullptr) {
            copyText(description, text);
        }
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraClose(int32_t handle) {
    return guarded([&] { DeviceLibrary::instance().close(handle); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDeviceParameter(int32_t handle, int32_t index, int32_t* value) {
    return guarded([&] {
        // The handle is looked up before the output pointer is checked, so if the lookup fails,
        // its error is reported instead of nullArgument.
        auto device = DeviceLibrary::instance().device(handle);
        required(value);
        *value = device->parameter(index);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetPeripheralName(int32_t handle, int32_t peripheralId, char* name) {
    return guarded([&] {
        auto device = DeviceLibrary::instance().device(handle);
        required(name);
        copyText(name, device->peripheralName(peripheralId));
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoCount(int32_t handle, int32_t portId, int32_t* count) {
    return guarded([&] {
        auto device = DeviceLibrary::instance().device(handle);
        required(count);
        *count = device->ioCount(portId);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoName(int32_t handle, int32_t portId, int32_t line,
                                                              char* name) {
    return guarded([&] {
        auto device = DeviceLibrary::instance().device(handle);
        required(name);
        copyText(name, device->ioName(portId, line));
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetDigitalPortOutputEnableMask(int32_t handle, int32_t portId, int32_t mask) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->setOutputEnableMask(portId, mask); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraWriteDigitalPort(int32_t handle, int32_t portId, int32_t value) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->writePort(portId, value); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetColumnSensitivity(int32_t handle, int32_t column, int32_t sensitivity) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->setColumnSensitivity(column, sensitivity); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetCounterConfig(int32_t handle, int32_t counterId, int32_t code) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->setCounterConfig(counterId, code); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetCounterEnable(int32_t handle, int32_t counterId, int32_t enable) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->setCounterEnable(counterId, enable); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraSetupInputFrame(int32_t handle, const int32_t* ids, int32_t count) {
    return guarded([&] {
        auto device = DeviceLibrary::instance().device(handle);
        // The count is checked before ids is read, so a negative count never builds a vector from
        // a reversed range.
        if (count < 0 || count > TavoKraSim::DeviceModel::maxInputFrameSize) {
            throw DeviceError(ResultCode::invalidInputCount);
        }
        // A count of zero may come with a null ids. The vector is then built from the empty range
        // ids..ids.
        if (count > 0) {
            required(ids);
        }
        device->setupInputFrame(std::vector<int32_t>(ids, ids + count));
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraStartDataAcquisition(int32_t handle, int32_t flag, float frameRate,
                                                              int32_t reserved, float* actualRate) {
    return guarded([&] {
        const float rate = DeviceLibrary::instance().device(handle)->start(flag, frameRate, reserved);
        // actualRate is optional. Acquisition starts either way, and the rate is only reported
        // when a pointer is given.
        if (actualRate != nullptr) {
            *actualRate = rate;
        }
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraStopDataAcquisition(int32_t handle) {
    return guarded([&] { DeviceLibrary::instance().device(handle)->stop(); });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraReadNonBlocking(int32_t handle, float* values, int32_t* integers,
                                                         int32_t* frameCount) {
    return guarded([&] {
        auto device = DeviceLibrary::instance().device(handle);
        required(values);
        required(integers);
        required(frameCount);
        *frameCount = device->read(values, integers);
    });
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetErrorLength(int32_t result) {
    // No result code of its own to give: a failure here reads as no text.
    try {
        // The length excludes the terminating zero, so TavoKraGetError needs a buffer one byte
        // longer than this value.
        return static_cast<int32_t>(DeviceLibrary::instance().errorText(result).size());
    } catch (...) {
        return 0;
    }
}

TAVOKRA_DECL int32_t TAVOKRA_CALL TavoKraGetError(int32_t result, char* text) {
    return guarded([&] {
        required(text);
        const std::string message = DeviceLibrary::instance().errorText(result);
        // Copies the whole message with its terminator and no cut to TAVOKRA_TEXT_SIZE. The
        // caller's buffer must hold TavoKraGetErrorLength(result) + 1 bytes.
        std::memcpy(text, message.c_str(), message.size() + 1);
    });
}

}  // extern "C"
