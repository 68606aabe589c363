// kra64-scope's device link beside the module's capture thread, both on the
// scripted device library: the same calls from finding the device to the
// first read, and the same text for every failure.
#include "scope/device_link.h"
#include "capture/capture.h"

#include "eventually.h"
#include "fake_tavokra.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TavoKra::Capture;

// The calls of the session that made the first read, up to that read. A
// start's first session, which the capture's second one follows, may have
// made calls of its own before it: a session begins with its enumeration or
// its network open.
std::vector<fake::Call> callsBeforeTheFirstRead() {
    std::vector<fake::Call> result;
    for (const fake::Call& call : fake::calls()) {
        if (call.function == "TavoKraReadNonBlocking") break;
        if (call.function == "TavoKraBeginEnumerate" || call.function == "TavoKraOpenNetwork") result.clear();
        result.push_back(call);
    }
    return result;
}

bool sameCall(const fake::Call& a, const fake::Call& b) {
    return a.function == b.function && a.ints == b.ints && a.floats == b.floats && a.text == b.text;
}

// What the capture thread leaves as its error text, or its calls up to the
// first read when there is no error.
struct ModuleRun {
    std::string error;
    std::vector<fake::Call> calls;
};

// `failing`: the run ends with an error, and that is waited for. Otherwise
// it runs until two reads were made (a start's first session may have made
// one of them).
ModuleRun runModule(const std::string& bus, const std::string& address, bool failing = false) {
    ModuleRun run;
    Capture capture(bus, address);
    capture.start();
    eventually([&] {
        run.error = capture.errorText();
        return !run.error.empty() || (!failing && fake::callCount("TavoKraReadNonBlocking") >= 2);
    });
    capture.stop();
    run.calls = callsBeforeTheFirstRead();
    return run;
}

ModuleRun runScope(const std::string& device) {
    ModuleRun run;
    try {
        scope::DeviceLink link(scope::parseSource(device));
        std::array<int32_t, TavoKra::matrixSize> sensitivities;
        sensitivities.fill(TavoKra::defaultSensitivity);
        link.setColumnSensitivities(sensitivities);
        for (int i = 0; i < 2; ++i) link.read();
        link.stop();
    } catch (const std::exception& error) {
        run.error = error.what();
    }
    run.calls = callsBeforeTheFirstRead();
    return run;
}

class DeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    void TearDown() override { fake::reset(); }
};

TEST_F(DeviceLinkTest, MakesTheCaptureThreadsCallsUpToTheFirstRead) {
    for (const auto& [device, bus, address] : {std::tuple<std::string, std::string, std::string>{"usb", "usb", ""},
                                               {"net:10.0.0.7", "net", "10.0.0.7:10001"}}) {
        SCOPED_TRACE(device);
        fake::reset();
        const ModuleRun module = runModule(bus, address);
        ASSERT_EQ(module.error, "");
        fake::reset();
        const ModuleRun tool = runScope(device);
        ASSERT_EQ(tool.error, "");

        // Find, open, configure and start alike; then the eight column
        // sensitivities (the capture thread writes digital port 1 once more
        // on its first pass, which changes nothing on the device).
        std::vector<fake::Call> expected;
        bool started = false;
        for (const fake::Call& call : module.calls) {
            if (!started || call.function == "TavoKraSetColumnSensitivity") expected.push_back(call);
            started = started || call.function == "TavoKraStartDataAcquisition";
        }
        ASSERT_EQ(tool.calls.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(sameCall(tool.calls[i], expected[i]))
                << i << ": " << tool.calls[i].function << " where " << expected[i].function << " is made";
        }
        EXPECT_EQ(fake::callCount("TavoKraSetColumnSensitivity"), 8);
        EXPECT_EQ(fake::callCount("TavoKraStopDataAcquisition"), 1);
        EXPECT_EQ(fake::callCount("TavoKraClose"), 1);
    }
}

// More than one: a start's first session, which the second follows, may
// already have taken a read.
void queueFrames(int32_t digitalPort1) {
    for (int i = 0; i < 50; ++i) fake::queueFrame(std::vector<float>(64, 1.0f), digitalPort1, 1);
}

TEST_F(DeviceLinkTest, FailsWithTheCaptureThreadsTexts) {
    struct Case {
        const char* what;
        std::string device;
        std::function<void()> script;
    };
    const std::vector<Case> cases = {
        {"no USB device", "usb", [] { fake::setDeviceCount(0); }},
        {"two USB devices", "usb", [] { fake::setDeviceCount(2); }},
        {"an unknown device type", "usb",
         [] {
             fake::setDevices({{"X", 0x7E510002, "odd"}});
         }},
        {"an address with a colon", "net:10.0.0.7:1", [] {}},
        {"one digital port", "usb", [] { fake::setPeripheralCounts(4, 64, 1, 1, 0); }},
        {"no counter", "usb", [] { fake::setPeripheralCounts(4, 64, 2, 0, 0); }},
        {"63 sensors", "usb", [] { fake::setPeripheralCounts(4, 63, 2, 1, 0); }},
        {"3 analog inputs", "usb", [] { fake::setPeripheralCounts(3, 64, 2, 1, 0); }},
        // Failing always: a start's first session, which the second follows,
        // may already have made the call.
        {"a refused open", "net:10.0.0.7", [] { fake::failAlways("TavoKraOpenNetwork", 1001, "Connection refused."); }},
        {"a refused start", "usb", [] { fake::failAlways("TavoKraStartDataAcquisition", 9, "Invalid frame rate."); }},
        {"a failing read", "usb", [] { fake::failAlways("TavoKraReadNonBlocking", 19, "Connection lost."); }},
        {"a port value above 65535", "usb", [] { queueFrames(65536); }},
        {"a negative port value", "usb", [] { queueFrames(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        c.script();
        const std::string device = c.device;
        const ModuleRun module =
            device == "usb" ? runModule("usb", "", true) : runModule("net", device.substr(4) + ":10001", true);
        fake::reset();
        c.script();
        const ModuleRun tool = runScope(device);
        EXPECT_NE(module.error, "");
        EXPECT_EQ(tool.error, module.error);
        EXPECT_EQ(fake::callCount("TavoKraClose"),
                  fake::callCount("TavoKraOpen") + fake::callCount("TavoKraOpenNetwork"))
            << "whatever was opened is closed";
    }
}

}  // namespace
