// The capture thread: waits for the device's earlier sessions to end, finds,
// opens and configures the device, then polls it until the Capture asks it
// to stop.
#include "capture/capture.h"

#include "capture/capture_core.h"
#include "capture/device_connection.h"
#include "capture/device_sessions.h"
#include "device/device.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TavoKra {

namespace {

using Duration = RunningClock::Duration;

// What a connect to a network device may take beyond Session::answerBound:
// the device library gives up connecting after 5 s.
constexpr Duration connectAllowance(5000);

// Frames are overdue after no frame for max(shortestQuiet, quietPeriods
// frame periods) of polling; the first frame after acquisition starts gets
// firstFrameExtra on top. A rate the device reports gives the period (the
// rate asked for if it reports none that makes sense), and the bound stays
// below longestQuiet.
constexpr Duration shortestQuiet(1000);
constexpr double quietPeriods = 10.0;
constexpr Duration longestQuiet(60000);
constexpr Duration firstFrameExtra(2000);
// A longer gap between two reads counts as this much: a thread that was not
// scheduled, or waited for the lock, has not asked the device meanwhile.
constexpr Duration longestCountedGap(100);

// The time the device was polled without delivering a frame.
class QuietTime {
public:
    QuietTime(float reportedRate, float askedRate, Duration started) : lastRead(started) {
        const float rate = std::isfinite(reportedRate) && reportedRate > 0.0f ? reportedRate : askedRate;
        const double periods = quietPeriods * 1000.0 / static_cast<double>(rate);
        bound = periods >= static_cast<double>(longestQuiet.count())
                    ? longestQuiet
                    : std::max(shortestQuiet, Duration(static_cast<int64_t>(std::ceil(periods))));
        allowance = bound + firstFrameExtra;
    }

    // True while frames are overdue.
    bool afterRead(bool gotFrames, Duration now) {
        if (gotFrames) {
            quiet = Duration::zero();
            allowance = bound;
        } else {
            quiet += std::clamp(now - lastRead, Duration::zero(), longestCountedGap);
        }
        lastRead = now;
        return quiet >= allowance;
    }

private:
    Duration bound;
    Duration allowance;
    Duration quiet = Duration::zero();
    Duration lastRead;
};

const char* const unknownErrorText = "Unknown error in the capture thread.";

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

void Capture::Core::runThread(uint64_t run, Session& session) {
    std::unique_ptr<Device> device;
    std::string error;
    // The outer handler is the last resort: nothing may leave the thread.
    try {
        try {
            if (waitForEarlierSessions(run, session)) {
                float reportedRate = frameRate;
                connect(session, device, reportedRate);
                poll(run, session, *device, reportedRate);
                session.callStarting();
                device->stopDataAcquisition();
            }
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) error = emptyErrorText;
        }
    } catch (...) {
        error = unknownErrorText;
    }

    // Closed before the error is shown: whoever sees the error may reopen
    // the device at once.
    if (device) {
        session.callStarting();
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

bool Capture::Core::waitForEarlierSessions(uint64_t run, Session& session) {
    // However long an earlier session takes, this one never opens the device
    // beside it; meanwhile it counts as held up by that session's call, and
    // ends at once when asked to stop.
    for (const auto& earlier : DeviceSessions::windingDownBefore(session)) {
        while (!earlier->ended()) {
            session.heldUpBy(*earlier);
            if (!pause(run)) return false;
        }
    }
    session.callsDone();
    // A stop asked for after the wait lets the session run its course.
    return true;
}

void Capture::Core::connect(Session& session, std::unique_ptr<Device>& device, float& reportedRate) {
    // Each call starts the clock that tells a step this call takes too long.
    const BetweenCalls betweenCalls = [&session] { session.callStarting(); };
    betweenCalls();
    const std::vector<Device> devices = findDevices(bus, address, betweenCalls);
    if (devices.size() != 1) {
        throw std::runtime_error("Can't open device.");
    }
    device = std::make_unique<Device>(devices.front());
    // A connect may take the library's own timeout; that is an answer, not
    // a device that stopped answering.
    session.callStarting(device->isNetwork ? connectAllowance : Duration::zero());
    device->open(betweenCalls);
    betweenCalls();
    configure(*device, betweenCalls);
    reportedRate = device->startDataAcquisition(frameRate, false);
    session.callsDone();
}

void Capture::Core::poll(uint64_t run, Session& session, const Device& device, float reportedRate) {
    const DigitalPort& port = element(device.digitalPorts, 1);
    // Kept between passes: a warm poll allocates nothing.
    ReadBuffer read;
    std::vector<SensorFrame> batch;
    QuietTime quiet(reportedRate, frameRate, RunningClock::now());
    bool overdue = false;
    PendingSettings pending;
    // The first pass, too, follows a poll interval after acquisition
    // starts: a start asks its first session to stop right after making it,
    // and that session then stops before it polls.
    Duration nextPoll = RunningClock::now() + pollInterval;
    while (deliverAndWait(run, batch, overdue, nextPoll, pending)) {
        // Sent outside the lock: a slow device never holds up a host step
        // that wants the lock.
        if (pending.sensitivity) {
            for (int32_t column = 0; column < matrixSize; ++column) {
                session.callStarting();
                device.setColumnSensitivity(column, pending.columnSensitivity[column]);
            }
        }
        if (pending.digitalOutput) {
            session.callStarting();
            port.setOutputEnableMask(pending.digitalOutputEnableMask);
            session.callStarting();
            port.write(pending.digitalOutputValue);
        }

        session.callStarting();
        device.readNonBlocking(read);
        session.callsDone();
        const Duration now = RunningClock::now();
        overdue = quiet.afterRead(read.frameCount != 0, now);
        // Converted in full before anything is appended: a frame that fails
        // drops its whole batch.
        batch.clear();
        for (std::size_t k = 0; k < read.frameCount; ++k) {
            batch.push_back(toSensorFrame(read.frames[k]));
        }
        // Reads at a steady rate; after a pass that overran its time the
        // next one follows at once, with no burst to catch up.
        nextPoll = std::max(nextPoll + pollInterval, now);
    }
}

}  // namespace TavoKra
