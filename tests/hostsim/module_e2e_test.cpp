// The module end to end through its entry points, as the host calls them,
// with the stand-in device library (USB) and kra64-netsim (Ethernet).
//
// The module always dials port 10001, so every test serves its devices on
// loopback addresses that nobody else serves, chosen when it runs: tests of
// other builds may run beside it.
#include "child_process.h"
#include "hostile_peer.h"
#include "netsim_process.h"

#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/module_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace hostsim;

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
        UserBlock block;
        ComponentSetup::parse(setup).applyTo(block);
        pins = std::make_unique<Component>(module(), std::move(block));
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
    ModuleConfig record() const { return pins->record(); }

private:
    std::unique_ptr<Component> pins;
    bool running = false;
};

bool anySensor(const Component& c, const std::function<bool(double)>& test) {
    for (int j = 0; j < pins::sensorOutputs; ++j) {
        if (test(c.sensor(j))) return true;
    }
    return false;
}

bool live(const Component& c) {
    return c.hasError() == 0.0 && anySensor(c, [](double v) { return v != 0.0; });
}

std::vector<double> sensors(const Component& c) {
    return std::vector<double>(c.outputValues().begin(), c.outputValues().begin() + pins::sensorOutputs);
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
    return stepUntil(
        {&c}, [&] { return condition(*c); }, limit);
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

std::unique_ptr<NetsimProcess> netsim(int devices, const std::vector<std::string>& options = {}) {
    return NetsimProcess::servingFreeAddresses(devices, options);
}

// The network device holds its frames until the first step has been
// checked: nothing can have arrived then. The USB device cannot be held, so
// its first step shows zeros or a frame, never an error.
TEST(ModuleEndToEnd, LiveReadingsReachTheOutputPinsAfterAFirstStepOfZeros) {
    PeerScript script;
    script.holdFrames = true;
    HostilePeer device(script);
    for (const std::string& setup : {std::string("usb"), "net:" + device.address()}) {
        SCOPED_TRACE(setup);
        const bool held = setup != "usb";
        Placed c(setup);
        ASSERT_EQ(c->inputCount(), 9);
        ASSERT_EQ(c->outputCount(), 10);
        c.start();

        c.step();
        if (held) {
            EXPECT_EQ(sensors(*c), std::vector<double>(8, 0.0)) << "no frame can have arrived yet";
        }
        EXPECT_EQ(c->hasError(), 0.0);
        EXPECT_TRUE(c->errorTextSlotSet());
        EXPECT_EQ(c->errorText(), "");
        if (held) device.releaseFrames();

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
    auto simulator = netsim(1);
    const std::string address = simulator->addresses()[0];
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
    EXPECT_EQ(c->errorText(), connectionLost);
    EXPECT_EQ(sensors(*c), lastGood) << "the outputs keep the last good step's values";

    // The error holds, and so do the outputs, until the next start.
    stepFor({&c}, 10);
    EXPECT_EQ(c->hasError(), 5.0);
    EXPECT_EQ(c->errorText(), connectionLost);
    EXPECT_EQ(sensors(*c), lastGood);

    simulator = NetsimProcess::serving({address});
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
        std::string setup;
        const char* usbDevices;
        std::string text;
    };
    const std::string unserved = unservedLoopbackAddress();
    const Case cases[] = {
        {"usb", "0", "Can't open device."},
        {"usb", "2", "Can't open device."},
        {"net:127.0.0.1:5", "1", "Invalid format for NET device."},
        {"net:" + unserved, "1", "Connection to " + unserved + ":10001 refused."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.setup + " with " + test.usbDevices + " USB devices");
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
    // A steady spot in the middle: sensors 3 and 4 read high at sensitivity 63.
    auto simulator = netsim(1, {"--pattern", "still"});
    const std::string address = simulator->addresses()[0];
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
    auto simulator = netsim(16);
    const std::vector<std::string> addresses = simulator->addresses();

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
    // Sixteen starts, each two sessions one after the other, on a loaded
    // machine under a sanitizer: more time than one component gets.
    const auto states = [&] {
        std::string text;
        for (std::size_t i = 0; i < components.size(); ++i) {
            text += addresses[i] + (live(**components[i]) ? " live" : " not live: " + (*components[i])->errorText());
            text += "\n";
        }
        return text;
    };
    ASSERT_GT(stepUntil(components, allLive, 3 * pollLimit), 0) << states();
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
    // Sensitivity 31 in every column and one curve, at (column 2, row 2),
    // through (0, 0), (1, 25) and (2, 52.5).
    const std::string file = std::string(KRA64_CALIBRATION_EXAMPLES) + "/diagonal-2.kracal3";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no calibration example " << file;

    // Two devices showing the same steady spot, one component uncalibrated
    // at the file's sensitivities, one calibrated.
    auto simulator = netsim(2, {"--pattern", "still"});
    Placed plain("net:" + simulator->addresses()[0]);
    Placed calibrated("net:" + simulator->addresses()[1] + ",cal=" + file);
    ASSERT_EQ(calibrated->inputCount(), 1);
    plain->setAverage(16);
    calibrated->setAverage(16);
    plain.start();
    calibrated.start();
    ASSERT_GT(stepUntil({&plain, &calibrated}, [&] { return live(*plain) && live(*calibrated); }), 0)
        << plain->errorText() << " / " << calibrated->errorText();
    // What the calibrated pin shows for the plain one's reading.
    auto expected = [&](int j) {
        const double raw = plain->sensor(j) / 100.0;
        const double onTheCurve = raw <= 1.0 ? 25.0 * raw : 25.0 + 27.5 * (raw - 1.0);
        return j == 2 ? onTheCurve : plain->sensor(j);
    };
    // The devices' noise differs by far less than 1.0 on a pin once both
    // averages are full, after 16 frames each, however long these take.
    auto agree = [&] {
        for (int j = 0; j < 8; ++j) {
            if (std::fabs(calibrated->sensor(j) - expected(j)) > 1.0) return false;
        }
        return true;
    };
    EXPECT_GT(stepUntil({&plain, &calibrated}, agree), 0);
    for (int j = 0; j < 8; ++j) {
        SCOPED_TRACE("Sensor " + std::to_string(j));
        EXPECT_NEAR(calibrated->sensor(j), expected(j), 1.0);
    }
    EXPECT_GT(std::fabs(calibrated->sensor(2) - plain->sensor(2)), 5.0) << "Sensor 2 is calibrated";
    EXPECT_EQ(calibrated->hasError(), 0.0);
    EXPECT_EQ(int32_t{calibrated.record().appliedSensitivity[0]}, -1)
        << "a calibrated module reads no sensitivity input";
}

TEST(ModuleEndToEnd, ACalibrationFilesSensitivitiesReachTheirOwnColumns) {
    // No curves, so the pins show readings times 100; column 3 is off and
    // column 4 at full sensitivity, under a steady spot on sensors 3 and 4.
    const std::string file = temporaryPath("sensitivities.kracal3");
    std::ofstream(file) << R"(<calibration unit="N" enableMode="0"><customSelected/><columns>
<column sensitivity="31"/><column sensitivity="31"/><column sensitivity="31"/>
<column sensitivity="0"/><column sensitivity="63"/>
</columns></calibration>)";
    auto simulator = netsim(1, {"--pattern", "still"});
    Placed c("net:" + simulator->addresses()[0] + ",cal=" + file);
    c.start();
    std::remove(file.c_str());
    ASSERT_GT(stepUntil(c, [](const Component& pins) { return pins.hasError() == 0.0 && pins.sensor(4) > 50.0; }), 0)
        << "Sensor 4 reads " << c->sensor(4) << " " << c->errorText();
    EXPECT_LT(std::fabs(c->sensor(3)), 1.0) << "Sensor 3 reads " << c->sensor(3);
}

}  // namespace
