/*
 * Runs one kra64-scope session. run checks the device source, builds the ReadingScale (the
 * calibration file must load before the device opens), opens the recording, installs stop signals
 * and picks the live screen or summary lines. acquire loops over DeviceLink reads, passing each
 * batch through take into the clock, readings, statistics and recording, redrawing at most every
 * 100 ms and handling keys. finish closes the recording, prints the summary, writes the plot and
 * maps a device error to status 1 or a file error to 3, device errors winning.
 */
#include "scope/scope_run.h"

#include "capture/device_connection.h"
#include "cli/usage_error.h"
#include "host/pin_values.h"
#include "recording/recording_format.h"
#include "scope/device_link.h"
#include "scope/frame_clock.h"
#include "scope/heat_map_plot.h"
#include "scope/keyboard.h"
#include "scope/reading_scale.h"
#include "scope/recording_writer.h"
#include "scope/scope_view.h"
#include "scope/sensor_statistics.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace scope {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using TavoKra::pollInterval;
// Redraws are limited to ten a second however fast frames come; a key press forces the next pass
// to redraw.
constexpr auto redrawInterval = 100ms;
constexpr auto rateInterval = 1s;

std::atomic<bool> stopRequested{false};

// Installed for SIGINT and SIGTERM; it only sets the flag, so the loop ends normally and the
// summary and files are still written.
extern "C" void onStopSignal(int) {
    stopRequested = true;
}

// A file the run could not write: ends the run with its own status.
struct FileFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An exception with an empty message is reported as TavoKra::emptyErrorText, so the printed cause
// is not blank.
std::string textOf(const std::exception& error) {
    const std::string text = error.what();
    return text.empty() ? TavoKra::emptyErrorText : text;
}

// Right-aligned in ten characters with two decimals, e.g. 3.14159 gives "      3.14", so summary
// columns line up.
std::string summaryValue(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%10.2f", value);
    return text;
}

// The live view on the terminal's alternate screen, left as it was found.
class LiveScreen {
public:
    // The terminal follows escapes (enableTerminalEscapes said so).
    LiveScreen() : colour(terminal::colourWanted()) { terminal::enterAlternateScreen(stdout); }
    // Restores the screen the user had, as run destroys the LiveScreen before finish prints.
    ~LiveScreen() { terminal::leaveAlternateScreen(stdout); }
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;

    void draw(const ViewState& state) {
        const terminal::TerminalSize size = terminal::terminalSize(stdout).value_or(terminal::TerminalSize{});
        // Homes the cursor and overwrites in place rather than clearing: \x1b[K erases each line's
        // leftover tail and \x1b[J everything below the last line.
        std::string screen = "\x1b[H";
        for (const std::string& line : renderView(state, size.columns, size.rows, colour)) {
            screen += line + "\x1b[K\r\n";
        }
        screen += "\x1b[J";
        std::fputs(screen.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    bool colour;
};

class ScopeRun {
public:
    explicit ScopeRun(const ScopeOptions& options) : options(options), clock(DeviceLink::frameRate) {
        state.recordPath = options.recordPath;
    }

    // Usage errors in DEVICE give exitUsage and a calibration or recording file that fails gives
    // exitFileFailed, both before the device is touched; otherwise finish decides the status.
    int run() {
        DeviceSource source;
        try {
            source = parseSource(options.device);
        } catch (const std::exception& error) {
            std::fputs(cli::usageErrorText("kra64-scope", error.what()).c_str(), stderr);
            return exitUsage;
        }
        state.source = source.name;
        // As at the module's start: a calibration file that does not load
        // leaves the device unopened.
        try {
            scale = options.calibrationPath.empty() ? std::make_unique<ReadingScale>()
                                                    : std::make_unique<ReadingScale>(options.calibrationPath);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kra64-scope: %s\n", textOf(error).c_str());
            return exitFileFailed;
        }
        showScale();
        if (!options.recordPath.empty()) {
            try {
                recording = std::make_unique<RecordingWriter>(options.recordPath);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "kra64-scope: %s\n", error.what());
                return exitFileFailed;
            }
        }

        // Installed only after every early return, so Ctrl-C during setup still ends the process
        // the default way.
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
        // A console that refuses escapes gets the summary lines.
        const bool live = !options.batch && terminal::isTerminal(stdout) && terminal::enableTerminalEscapes(stdout);
        {
            // Scoped to this block so the keyboard and screen are torn down, restoring the
            // terminal's mode and screen, before finish prints.
            std::unique_ptr<LiveScreen> screen;
            std::unique_ptr<Keyboard> keyboard;
            if (live) {
                screen = std::make_unique<LiveScreen>();
                keyboard = std::make_unique<Keyboard>();
            }
            // keys stays false when standard input is not a terminal, even with a live screen;
            // then the error screen below is not held.
            state.keys = keyboard && keyboard->available();
            acquire(source, screen.get(), keyboard.get());
            if (screen && !state.error.empty()) {
                // The failure stays on the screen until it has been seen.
                screen->draw(state);
                // Waits in 100 ms steps for any key or a stop signal.
                while (state.keys && !stopRequested && !keyboard->next(100ms)) {
                }
            }
        }
        return finish();
    }

private:
    // Copies the scale's settings into the view state once, before acquisition; with a calibration
    // file the sensitivity keys are off and positions without a curve are marked noCurve.
    void showScale() {
        state.sensitivities = scale->sensitivities();
        state.calibrated = scale->calibrated();
        state.sensitivityKeys = !scale->calibrated();
        state.unit = scale->unit();
        for (int k = 0; k < TavoKra::sensorCount; ++k)
            state.noCurve[static_cast<std::size_t>(k)] = state.calibrated && !scale->hasCurve(k);
    }

    void acquire(const DeviceSource& source, LiveScreen* screen, Keyboard* keyboard) {
        const Clock::time_point started = Clock::now();
        Clock::time_point rateMark = started;
        Clock::time_point lastDraw = started - redrawInterval;
        uint64_t framesAtMark = 0;
        try {
            // Drawn before DeviceLink is built, so the screen appears while the device is being
            // opened.
            if (screen) screen->draw(state);
            DeviceLink link(source);
            // True at first so the device gets the column sensitivities before the first read.
            bool sensitivityPending = true;
            while (!stopRequested) {
                const Clock::time_point now = Clock::now();
                // The duration counts from the start of acquire, not from the first frame.
                if (options.durationSeconds > 0 &&
                    now - started >= std::chrono::duration<double>(options.durationSeconds)) {
                    break;
                }
                if (sensitivityPending) {
                    link.setColumnSensitivities(state.sensitivities);
                    sensitivityPending = false;
                }
                take(link.read());

                state.seconds = std::chrono::duration<double>(now - started).count();
                if (now - rateMark >= rateInterval) {
                    // Rate over the window since the last mark, e.g. 52 frames in 1.04 s gives
                    // 50.0 frames/s.
                    state.framesPerSecond = static_cast<double>(state.frames - framesAtMark) /
                                            std::chrono::duration<double>(now - rateMark).count();
                    framesAtMark = state.frames;
                    // On the second while the loop keeps up: one line per second.
                    rateMark = now - rateMark < 2 * rateInterval ? rateMark + rateInterval : now;
                    if (!screen) {
                        std::printf("%s\n", summaryLine(state).c_str());
                        std::fflush(stdout);
                    }
                }
                if (screen && now - lastDraw >= redrawInterval) {
                    screen->draw(state);
                    lastDraw = now;
                }
                if (keyboard && keyboard->available()) {
                    // Waiting for a key is also the loop's pause, in place of the sleep below.
                    if (const std::optional<int> key = keyboard->next(pollInterval)) {
                        if (!handleKey(*key, sensitivityPending)) break;
                        // Forces a redraw on the next pass so the key's effect shows at once.
                        lastDraw = Clock::now() - redrawInterval;
                    }
                } else {
                    std::this_thread::sleep_for(pollInterval);
                }
            }
            link.stop();
        } catch (const FileFailure& error) {
            fileError = error.what();
        } catch (const std::exception& error) {
            state.error = textOf(error);
        }
    }

    // Stamps each frame's time from its counter, converts and accumulates its readings and records
    // it; state.readings ends as the last frame's readings.
    void take(std::vector<ScopeFrame> frames) {
        for (ScopeFrame& frame : frames) {
            // Set before recording so that the CSV time column holds it.
            frame.time = clock.place(frame.counter);
            state.readings = scale->readings(frame);
            statistics.add(state.readings);
            if (recording) {
                try {
                    recording->write(frame);
                } catch (const std::exception& error) {
                    throw FileFailure(error.what());
                }
            }
            ++state.frames;
        }
        if (!frames.empty()) {
            state.newest = frames.back();
            state.hasFrame = true;
        }
        state.framesLost = clock.framesLost();
    }

    // False when the key asks to quit.
    bool handleKey(int key, bool& sensitivityPending) {
        // A reference into the selected column's sensitivity, so +/- change state directly; before
        // detects a real change, e.g. + at 63 clamps back to 63 and sends nothing.
        int32_t& sensitivity = state.sensitivities[static_cast<std::size_t>(state.selectedColumn)];
        const int32_t before = sensitivity;
        // With a calibration file only the quit and scale keys act; any other key is ignored.
        if (!state.sensitivityKeys && key != 'q' && key != 'Q' && key != keyEscape && key != '[' && key != ']') {
            return true;
        }
        if (key >= '0' && key < '0' + TavoKra::matrixSize) {
            state.selectedColumn = key - '0';
        } else if (key == keyLeft) {
            // Adding matrixSize first keeps the modulo from going negative: column 0 wraps to 7.
            state.selectedColumn = (state.selectedColumn + TavoKra::matrixSize - 1) % TavoKra::matrixSize;
        } else if (key == keyRight) {
            state.selectedColumn = (state.selectedColumn + 1) % TavoKra::matrixSize;
        } else if (key == '+' || key == '=' || key == keyUp) {
            sensitivity = clampSensitivity(sensitivity + 1);
        } else if (key == '-' || key == '_' || key == keyDown) {
            sensitivity = clampSensitivity(sensitivity - 1);
        } else if (key == ']') {
            state.scale = nextScale(state.scale, 1);
        } else if (key == '[') {
            state.scale = nextScale(state.scale, -1);
        } else if (key == 'q' || key == 'Q' || key == keyEscape) {
            return false;
        }
        if (sensitivity != before) sensitivityPending = true;
        return true;
    }

    // Closed before the summary so rows() and the file are final; an earlier write failure keeps
    // precedence over a close failure.
    int finish() {
        if (recording) {
            try {
                recording->close();
            } catch (const std::exception& error) {
                if (fileError.empty()) fileError = error.what();
            }
        }
        // Skipped only when the device failed before any frame arrived.
        if (state.error.empty() || state.frames > 0) printSummary();
        if (!options.plotPath.empty()) {
            try {
                // The plot is written even after a device error, from whatever frames were
                // gathered.
                const PlotCaption caption{state.source,     statistics.frames(), state.seconds,
                                          state.calibrated, state.unit,          state.noCurve};
                writeHeatMapPlot(options.plotPath, statistics.summaries(), caption);
            } catch (const std::exception& error) {
                if (fileError.empty()) fileError = error.what();
            }
        }
        if (!state.error.empty()) {
            std::fprintf(stderr, "kra64-scope: %s\n", state.error.c_str());
            return exitDeviceFailed;
        }
        if (!fileError.empty()) {
            std::fprintf(stderr, "kra64-scope: %s\n", fileError.c_str());
            return exitFileFailed;
        }
        return exitDone;
    }

    // What the run saw; with a recording, each sensor's statistics.
    void printSummary() const {
        std::printf("kra64-scope: %lu frames (%lu lost) in %.1f s from %s\n", static_cast<unsigned long>(state.frames),
                    static_cast<unsigned long>(state.framesLost), state.seconds, state.source.c_str());
        if (!recording) {
            std::fflush(stdout);
            return;
        }
        std::printf("kra64-scope: %lu rows in %s\n", static_cast<unsigned long>(recording->rows()),
                    options.recordPath.c_str());
        std::printf("sensor    minimum       mean    maximum    std dev%s\n",
                    state.calibrated ? ("  " + state.unit).c_str() : "");
        std::string flagged;
        const auto summaries = statistics.summaries();
        for (int k = 0; k < TavoKra::sensorCount; ++k) {
            const SensorSummary& sensor = summaries[static_cast<std::size_t>(k)];
            const std::string name = recording::sensorName(k);
            // A sensor's own flag from the statistics is shown in place of "no curve"; only
            // flagged sensors are listed in the closing line.
            const std::string note =
                sensor.flag.empty() && state.noCurve[static_cast<std::size_t>(k)] ? "no curve" : sensor.flag;
            std::printf("%-6s %s %s %s %s%s\n", name.c_str(), summaryValue(sensor.minimum).c_str(),
                        summaryValue(sensor.mean).c_str(), summaryValue(sensor.maximum).c_str(),
                        summaryValue(sensor.standardDeviation).c_str(), note.empty() ? "" : ("  " + note).c_str());
            if (!sensor.flag.empty()) flagged += " " + name + " (" + sensor.flag + ")";
        }
        std::printf("kra64-scope: %s\n",
                    flagged.empty() ? "no sensor looks dead or stuck" : ("looks dead or stuck:" + flagged).c_str());
        std::fflush(stdout);
    }

    // runScope's options outlive the ScopeRun, a temporary made within that call.
    const ScopeOptions& options;
    ViewState state;
    FrameClock clock;
    SensorStatistics statistics;
    std::unique_ptr<ReadingScale> scale;
    std::unique_ptr<RecordingWriter> recording;
    std::string fileError;
};

}  // namespace

int runScope(const ScopeOptions& options) {
    return ScopeRun(options).run();
}

}  // namespace scope
