// The capture thread: finds, opens and configures the device, then polls it
// until the Capture asks it to stop.
#include "capture/capture.h"

#include "device/device.h"
#include "device/tavokra_api.h"
#include "numeric/checked_cast.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TavoKra {

namespace {

constexpr std::chrono::milliseconds pollInterval(10);
// What a connect to a network device may take beyond Session::answerBound:
// the device library gives up connecting after 5 s.
constexpr std::chrono::milliseconds connectAllowance(5000);

// At 50 frames per second a second without a frame is a device that
// answers but acquires nothing.
const char* const noFramesText = "The device delivers no frames.";
constexpr std::chrono::milliseconds noFramesBound(1000);
// A longer gap between two reads counts as this much: a thread that was not
// scheduled, or waited for the lock, has not asked the device meanwhile.
constexpr std::chrono::milliseconds longestCountedGap(100);

// The time the device was polled without delivering a frame.
class QuietTime {
public:
    // True once reads without frames have spanned noFramesBound.
    bool afterRead(bool gotFrames, std::chrono::steady_clock::time_point now) {
        if (gotFrames) {
            quiet = std::chrono::steady_clock::duration::zero();
        } else if (lastRead) {
            quiet += std::min<std::chrono::steady_clock::duration>(now - *lastRead, longestCountedGap);
        }
        lastRead = now;
        return quiet >= noFramesBound;
    }

private:
    std::chrono::steady_clock::duration quiet = std::chrono::steady_clock::duration::zero();
    std::optional<std::chrono::steady_clock::time_point> lastRead;
};

// The host takes an empty error text for "no error".
const char* const emptyErrorText = "The device library reported an error without a text.";
const char* const unknownErrorText = "Unknown error in the capture thread.";

// Element access that names a missing peripheral the same way on every
// platform.
template <typename T>
const T& element(const std::vector<T>& items, std::size_t index) {
    if (index >= items.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return items[index];
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a base-10 signed 32-bit integer the way the standard string-to-int
// conversion does: leading blanks, an optional sign, digits up to the first
// other character.
int32_t parsePort(const std::string& text) {
    std::size_t position = 0;
    while (position < text.size() && isBlank(text[position])) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    const std::size_t firstDigit = position;
    // Up to 2^31 fits the magnitude; anything beyond is out of range anyway.
    const int64_t limit = int64_t{1} << 31;
    int64_t magnitude = 0;
    bool tooLarge = false;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        if (!tooLarge) {
            magnitude = magnitude * 10 + (text[position] - '0');
            tooLarge = magnitude > limit;
        }
        ++position;
    }
    if (position == firstDigit) {
        throw std::invalid_argument("invalid stoi argument");
    }
    if (tooLarge || (!negative && magnitude == limit)) {
        throw std::out_of_range("stoi argument out of range");
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Thrown by the between-calls check when the Capture has asked the thread to
// stop. Not a std::exception: it is no error and never becomes a text.
struct StopRequested {};

std::vector<Device> findDevices(const std::string& bus, const std::string& address, const BetweenCalls& betweenCalls) {
    std::vector<Device> devices;
    if (bus == "net") {
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, address, boost::is_any_of(":"), boost::algorithm::token_compress_off);
        if (pieces.size() != 2) {
            throw std::invalid_argument("Invalid format for NET device.");
        }
        const int32_t port = parsePort(pieces[1]);
        devices.push_back(Device::network(pieces[0], port, DeviceTypeTavoKra));
    } else if (bus == "usb") {
        devices = Device::enumerate(DeviceTypeTavoKra, betweenCalls);
    } else {
        throw std::invalid_argument("Unknown bus.");
    }
    return devices;
}

void configure(const Device& device, const BetweenCalls& betweenCalls) {
    const DigitalPort& port = element(device.digitalPorts, 1);
    port.setOutputEnableMask(0);
    betweenCalls();
    port.write(0);
    betweenCalls();

    const Counter& counter = element(device.counters, 0);
    counter.setConfig(TAVOKRA_COUNTER_CODE);
    betweenCalls();
    counter.setEnabled(true);
    betweenCalls();

    std::vector<Input> inputs;
    inputs.reserve(2 + sensorCount + analogInputCount);
    inputs.push_back(element(device.counters, 0));
    inputs.push_back(static_cast<const Input&>(element(device.digitalPorts, 1)));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        inputs.push_back(element(device.sensorInputs, k));
    }
    for (std::size_t k = 0; k < analogInputCount; ++k) {
        inputs.push_back(element(device.analogInputs, k));
    }
    device.setupInputFrame(inputs);
    betweenCalls();
}

SensorFrame toSensorFrame(const DeviceFrame& source) {
    SensorFrame frame{};
    frame.counter = element(source.counters, 0);
    frame.digitalPort = checkedCast<uint16_t>(element(source.digitalPorts, 1));
    for (std::size_t k = 0; k < sensorCount; ++k) {
        frame.sensors[k] = element(source.sensorInputs, k) / 2.5f;
    }
    for (std::size_t k = 0; k < analogInputCount; ++k) {
        frame.analogInputs[k] = element(source.analogInputs, k);
    }
    return frame;
}

}  // namespace

void Capture::run(uint64_t run, Session& session, const std::vector<std::shared_ptr<const Session>>& earlier) {
    // Looked at between any two device calls: a stop waits for the call in
    // progress only, however many calls opening a slow device takes. Each
    // call also starts the clock that tells a step this call takes too long.
    const BetweenCalls betweenCalls = [this, run, &session] {
        if (stopRequested(run)) {
            throw StopRequested();
        }
        session.callStarting();
    };

    std::unique_ptr<Device> device;
    std::string error;
    // The outer handler is the last resort: nothing may leave the thread.
    try {
        try {
            bool acquiring = false;
            try {
                // One session on the device at a time: the earlier ones
                // close it first, or are left behind.
                for (const auto& other : earlier) {
                    if (!other->waitEnded(true) && !stopRequested(run)) {
                        throw std::runtime_error(stoppedAnsweringText);
                    }
                }
                betweenCalls();
                const std::vector<Device> devices = findDevices(bus, address, betweenCalls);
                if (devices.size() != 1) {
                    throw std::runtime_error("Can't open device.");
                }
                betweenCalls();
                device = std::make_unique<Device>(devices.front());
                // A connect may take the library's own timeout; that is an
                // answer, not a device that stopped answering.
                if (device->isNetwork) session.callStarting(connectAllowance);
                device->open(betweenCalls);
                betweenCalls();
                configure(*device, betweenCalls);
                device->startDataAcquisition(frameRate, false);
                acquiring = true;

                const DigitalPort& port = element(device->digitalPorts, 1);
                // Kept between passes: a warm poll allocates nothing.
                ReadBuffer read;
                std::vector<SensorFrame> batch;
                QuietTime quiet;
                PendingSettings pending;
                auto nextPoll = std::chrono::steady_clock::now();
                bool running = deliverAndWait(run, batch, nextPoll, pending);
                while (running) {
                    // Sent outside the lock: a slow device never holds up a
                    // host step that wants the lock.
                    if (pending.sensitivity) {
                        for (int32_t column = 0; column < matrixSize; ++column) {
                            betweenCalls();
                            device->setColumnSensitivity(column, pending.columnSensitivity[column]);
                        }
                    }
                    if (pending.digitalOutput) {
                        betweenCalls();
                        port.setOutputEnableMask(pending.digitalOutputEnableMask);
                        betweenCalls();
                        port.write(pending.digitalOutputValue);
                    }

                    betweenCalls();
                    device->readNonBlocking(read);
                    const auto now = std::chrono::steady_clock::now();
                    if (quiet.afterRead(read.frameCount != 0, now)) {
                        throw std::runtime_error(noFramesText);
                    }
                    // Converted in full before anything is appended: a frame
                    // that fails drops its whole batch.
                    batch.clear();
                    for (std::size_t k = 0; k < read.frameCount; ++k) {
                        batch.push_back(toSensorFrame(read.frames[k]));
                    }
                    session.callsDone();
                    // Reads at a steady rate; after a pass that overran its
                    // time the next one follows at once, with no burst to
                    // catch up.
                    nextPoll = std::max(nextPoll + pollInterval, now);
                    running = deliverAndWait(run, batch, nextPoll, pending);
                }
            } catch (const StopRequested&) {
            }
            if (acquiring) {
                session.callStarting();
                device->stopDataAcquisition();
            }
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) {
                error = emptyErrorText;
            }
        }
    } catch (...) {
        error = unknownErrorText;
    }

    // Closed before the error is shown: whoever sees the error may reopen
    // the device at once.
    if (device) {
        device->close();
        device.reset();
    }
    session.callsDone();
    if (!error.empty()) {
        try {
            deliverError(run, error);
        } catch (...) {
        }
    }
}

}  // namespace TavoKra
