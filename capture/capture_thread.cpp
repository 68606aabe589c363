// The capture thread: finds, opens and configures the device, then polls it
// until the Capture asks it to stop.
#include "capture/capture.h"

#include "capture/device_connection.h"
#include "device/device.h"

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

const char* const unknownErrorText = "Unknown error in the capture thread.";

// Thrown by the between-calls check when the Capture has asked the thread to
// stop. Not a std::exception: it is no error and never becomes a text.
struct StopRequested {};

SensorFrame toSensorFrame(const DeviceFrame& source) {
    const FrameInputs inputs = frameInputs(source);
    SensorFrame frame{};
    frame.counter = inputs.counter;
    frame.digitalPort = inputs.digitalPort;
    for (std::size_t k = 0; k < sensorCount; ++k) {
        frame.sensors[k] = inputs.sensors[k] / 2.5f;
    }
    for (std::size_t k = 0; k < analogInputCount; ++k) {
        frame.analogInputs[k] = inputs.analogInputs[k];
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
