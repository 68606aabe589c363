// The module end to end through its entry points, as the host calls them,
// with the stand-in device library (USB) and kra64-netsim (Ethernet).
//
// The module always dials port 10001, so every test serves its devices on
// loopback addresses of its own: 127.0.1.10 to 127.0.1.29 for single
// devices, 127.0.2.1 to 127.0.2.16 for the test with sixteen components.
#include "child_process.h"
#include "netsim_process.h"

#include "calibration/frame_calibrator.h"
#include "tools/component.h"
#include "tools/component_setup.h"
#include "tools/module_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The host steps at 50 Hz here, as fast as the device delivers frames.
constexpr auto stepInterval = 20ms;
// Generous: sanitizer builds on a loaded two-core machine are slow.
constexpr auto pollLimit = 20s;

// The stand-in library's texts.
const char* const connectionLost = "Connection to the device lost.";

// The module, loaded once for the whole program as the host loads it.
const EntryPoints& module() {
    // Never unloaded: a memory checker at exit still finds the module's code.
    static const ModuleLibrary* library = new ModuleLibrary(KRA64_MODULE_PATH);
    return library->entryPoints();
}

// One component placed in the host: its block, pins and lifecycle. Stopped
// when it goes, as the host stops every component at the end.
class Placed {
public:
    explicit Placed(const std::string& setup) {
        ComponentSetup::parse(setup).applyTo(block);
        pins = std::make_unique<Component>(module(), block);
        pins->setAverage(1);
        for (int j = 0; j < 8; ++j) pins->setSensitivity(j, 31);
    }
    ~Placed() {
        if (running) pins->stop();
    }

    void start() {
        pins->start();
        running = true;
    }
    void stop() {
        pins->stop();
        running = false;
    }
    void step() { pins->step(); }

    Component& operator*() { return *pins; }
    Component* operator->() { return pins.get(); }
    ModuleConfig record() const { return block.record(); }

private:
    UserBlock block;
    std::unique_ptr<Component> pins;
    bool running = false;
};

bool anySensor(const Component& c, const std::function<bool(double)>& test) {
    for (int j = 0; j < Component::sensorOutputs; ++j) {
        if (test(c.sensor(j))) return true;
    }
    return false;
}

bool live(const Component& c) {
    return c.hasError() == 0.0 && anySensor(c, [](double v) { return v != 0.0; });
}

std::vector<double> sensors(const Component& c) {
    return std::vector<double>(c.outputValues().begin(), c.outputValues().begin() + Component::sensorOutputs);
}

// Steps all components every stepInterval until the condition holds; the
// number of rounds it took, or -1 when it did not hold in time.
int stepUntil(const std::vector<Placed*>& components, const std::function<bool()>& condition,
              std::chrono::milliseconds limit = pollLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int rounds = 1;; ++rounds) {
        for (Placed* c : components) c->step();
        if (condition()) return rounds;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(stepInterval);
    }
}

int stepUntil(Placed& c, const std::function<bool(const Component&)>& condition,
              std::chrono::milliseconds limit = pollLimit) {
    return stepUntil({&c}, [&] { return condition(*c); }, limit);
}

void stepFor(const std::vector<Placed*>& components, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        for (Placed* c : components) c->step();
        std::this_thread::sleep_for(stepInterval);
    }
}

// Sets an environment variable for the scope; the module's capture threads
// read it at enumeration, so it changes only while none runs.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (previous.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, previous.c_str(), 1);
        }
    }

private:
    const char* name;
    std::string previous;
};

std::unique_ptr<NetsimProcess> netsim(const std::vector<std::string>& addresses,
                                      const std::vector<std::string>& options = {}) {
    return std::make_unique<NetsimProcess>(KRA64_NETSIM_PATH, addresses, options);
}

TEST(ModuleEndToEnd, LiveReadingsReachTheOutputPinsAfterAFirstStepOfZeros) {
    auto simulator = netsim({"127.0.1.10"});
    for (const char* setup : {"usb", "net:127.0.1.10"}) {
        SCOPED_TRACE(setup);
        Placed c(setup);
        ASSERT_EQ(c->inputCount(), 9);
        ASSERT_EQ(c->outputCount(), 10);
        c.start();

        c.step();
        EXPECT_EQ(sensors(*c), std::vector<double>(8, 0.0)) << "no frame can have arrived yet";
        EXPECT_EQ(c->hasError(), 0.0);
        EXPECT_TRUE(c->errorTextSlotSet());
        EXPECT_EQ(c->errorText(), "");

        ASSERT_GT(stepUntil(c, live), 0) << c->errorText();
        for (int i = 0; i < 25; ++i) {
            c.step();
            ASSERT_EQ(c->hasError(), 0.0) << c->errorText();
            ASSERT_EQ(c->errorText(), "");
            ASSERT_TRUE(anySensor(*c, [](double v) { return v != 0.0 && std::isfinite(v); }));
            std::this_thread::sleep_for(stepInterval);
        }
    }
}

TEST(ModuleEndToEnd, ALostSimulatorIsReportedAndARestartReadsAgain) {
    const std::string address = "127.0.1.11";
    auto simulator = netsim({address});
    Placed c("net:" + address);
    c.start();
    ASSERT_GT(stepUntil(c, live), 0) << c->errorText();

    ::kill(simulator->pid(), SIGKILL);
    std::vector<double> lastGood = sensors(*c);
    int steps = 0;
    const auto deadline = std::chrono::steady_clock::now() + pollLimit;
    while (c->hasError() == 0.0 && std::chrono::steady_clock::now() < deadline) {
        lastGood = sensors(*c);
        c.step();
        ++steps;
        std::this_thread::sleep_for(stepInterval);
    }
    ASSERT_EQ(c->hasError(), 5.0) << "no error " << steps << " steps after the simulator died";
    EXPECT_LE(steps, 50);
    EXPECT_EQ(c->errorText(), connectionLost);
    EXPECT_EQ(sensors(*c), lastGood) << "the outputs keep the last good step's values";

    // The error holds, and so do the outputs, until the next start.
    stepFor({&c}, 10);
    EXPECT_EQ(c->hasError(), 5.0);
    EXPECT_EQ(c->errorText(), connectionLost);
    EXPECT_EQ(sensors(*c), lastGood);

    simulator = netsim({address});
    stepFor({&c}, 5);
    EXPECT_EQ(c->hasError(), 5.0) << "nothing reconnects until the next start";

    c.stop();
    c.start();
    c.step();
    EXPECT_EQ(c->hasError(), 0.0);
    EXPECT_EQ(c->errorText(), "");
    ASSERT_GT(stepUntil(c, live), 0) << c->errorText();
}

TEST(ModuleEndToEnd, ConnectionAndConfigurationFailuresReachTheErrorPins) {
    struct Case {
        const char* setup;
        const char* usbDevices;
        const char* text;
    };
    const Case cases[] = {
        {"usb", "0", "Can't open device."},
        {"usb", "2", "Can't open device."},
        {"net:127.0.0.1:5", "1", "Invalid format for NET device."},
        // Nothing listens there.
        {"net:127.0.1.12", "1", "Connection to 127.0.1.12:10001 refused."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.setup) + " with " + test.usbDevices + " USB devices");
        ScopedEnvironment devices("TAVOKRA_SIM_USB_DEVICES", test.usbDevices);
        Placed c(test.setup);
        c.start();
        ASSERT_GT(stepUntil(c, [](const Component& pins) { return pins.hasError() == 5.0; }), 0);
        EXPECT_EQ(c->errorText(), test.text);
        EXPECT_EQ(sensors(*c), std::vector<double>(8, 0.0));
        c.stop();
    }
}

TEST(ModuleEndToEnd, AMissingCalibrationFileFailsTheStartWithoutOpeningTheDevice) {
    const std::string path = "/nonexistent/kra64/missing.kracal3";
    ScopedEnvironment devices("TAVOKRA_SIM_USB_DEVICES", "0");
    Placed c("usb,cal=" + path);
    EXPECT_EQ(c->inputCount(), 1);
    c.start();
    EXPECT_STREQ(c.record().errorMessage, ("Can't open file : " + path).c_str());
    // The steps show why the start failed until the stop.
    c.step();
    EXPECT_EQ(c->hasError(), 5.0);
    EXPECT_EQ(c->errorText(), "Can't open file : " + path);
}

TEST(ModuleEndToEnd, ASensitivityInputReachesTheDevice) {
    const std::string address = "127.0.1.13";
    // A steady spot in the middle: sensors 3 and 4 read high at sensitivity 63.
    auto simulator = netsim({address}, {"--pattern", "still"});
    Placed c("net:" + address);
    for (int j = 0; j < 8; ++j) c->setSensitivity(j, 63);
    c.start();
    ASSERT_GT(stepUntil(c, [](const Component& pins) { return pins.hasError() == 0.0 && pins.sensor(3) > 50.0; }), 0)
        << c->errorText();
    const double full = c->sensor(3);
    const double neighbour = c->sensor(4);

    c->setSensitivity(3, 0);
    ASSERT_GT(stepUntil(c, [](const Component& pins) { return std::fabs(pins.sensor(3)) < 1.0; }), 0)
        << "Sensor 3 still reads " << c->sensor(3);
    EXPECT_NEAR(c->sensor(4), neighbour, 2.0) << "column 4 keeps its sensitivity";

    // The reading scales with the sensitivity.
    c->setSensitivity(3, 21.7);
    ASSERT_GT(stepUntil(c, [&](const Component& pins) { return std::fabs(pins.sensor(3) - full / 3.0) < 2.0; }), 0)
        << "Sensor 3 reads " << c->sensor(3) << ", expected about " << full / 3.0;
    EXPECT_EQ(int32_t{c.record().appliedSensitivity[3]}, 21);
    EXPECT_EQ(c->hasError(), 0.0);
}

TEST(ModuleEndToEnd, SixteenEthernetComponentsRunTogether) {
    std::vector<std::string> addresses;
    for (int i = 1; i <= 16; ++i) addresses.push_back("127.0.2." + std::to_string(i));
    auto simulator = netsim(addresses);

    std::vector<std::unique_ptr<Placed>> owned;
    std::vector<Placed*> components;
    for (const std::string& address : addresses) {
        owned.push_back(std::make_unique<Placed>("net:" + address));
        components.push_back(owned.back().get());
    }
    for (Placed* c : components) c->start();
    auto allLive = [&] {
        for (Placed* c : components) {
            if (!live(**c)) return false;
        }
        return true;
    };
    ASSERT_GT(stepUntil(components, allLive), 0);
    for (int round = 0; round < 50; ++round) {
        stepFor(components, 1);
        for (std::size_t i = 0; i < components.size(); ++i) {
            ASSERT_EQ((*components[i])->hasError(), 0.0) << addresses[i] << ": " << (*components[i])->errorText();
        }
    }
    // Each device has its own noise: no two components show the same values.
    EXPECT_NE(sensors(**components[0]), sensors(**components[15]));
    for (Placed* c : components) c->stop();
    EXPECT_EQ(simulator->stop(), 0);
}

TEST(ModuleEndToEnd, ACalibratedComponentShowsCalibratedReadings) {
    const std::string file = std::string(KRA64_CALIBRATION_EXAMPLES) + "/diagonal-2.kracal3";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no calibration example " << file;
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(file);

    // Two devices showing the same steady spot, one component uncalibrated
    // at the file's sensitivities, one calibrated.
    auto simulator = netsim({"127.0.1.14", "127.0.1.15"}, {"--pattern", "still"});
    Placed plain("net:127.0.1.14");
    Placed calibrated("net:127.0.1.15,cal=" + file);
    ASSERT_EQ(calibrated->inputCount(), 1);
    for (int j = 0; j < 8; ++j) plain->setSensitivity(j, calibrator.sensitivity(j));
    plain->setAverage(16);
    calibrated->setAverage(16);
    plain.start();
    calibrated.start();
    ASSERT_GT(stepUntil({&plain, &calibrated}, [&] { return live(*plain) && live(*calibrated); }), 0)
        << plain->errorText() << " / " << calibrated->errorText();
    stepFor({&plain, &calibrated}, 30);  // a full average of 16 frames

    TavoKra::SensorFrame raw{};
    for (int j = 0; j < 8; ++j) raw.sensors[j * 8 + j] = static_cast<float>(plain->sensor(j) / 100.0);
    const TavoKra::SensorFrame expected = calibrator.apply(raw);
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE("Sensor " + std::to_string(j));
        const double value = calibrator.pointCount(j, j) > 0 ? expected.sensors[j * 8 + j]
                                                             : expected.sensors[j * 8 + j] * 100.0;
        EXPECT_NEAR(calibrated->sensor(j), value, 1.0);
    }
    EXPECT_GT(calibrator.pointCount(2, 2), 0u);
    EXPECT_GT(std::fabs(calibrated->sensor(2) - plain->sensor(2)), 5.0) << "Sensor 2 is calibrated";
    EXPECT_EQ(calibrated->hasError(), 0.0);
    EXPECT_EQ(int32_t{calibrated.record().appliedSensitivity[0]}, -1) << "a calibrated module reads no sensitivity input";
}

}  // namespace
