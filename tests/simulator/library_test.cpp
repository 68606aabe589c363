// The stand-in device library through its 20 functions, with devices on
// the simulated USB bus.
#include "library_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

using namespace SimTest;

namespace {

// Attaches one simulated device before each test. Afterwards it closes every handle recorded in
// opened and clears the device-count variable, so the next test starts from the default again.
class UsbLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { attach("1"); }
    void TearDown() override {
        for (int32_t handle : opened) {
            TavoKraClose(handle);
        }
        unsetenv("TAVOKRA_SIM_USB_DEVICES");
    }

    // The library reads this count when it enumerates and opens, so tests call this mid-test to
    // attach or detach devices.
    static void attach(const char* count) { setenv("TAVOKRA_SIM_USB_DEVICES", count, 1); }

    // The handle is recorded even if the open fails. A failed open leaves -1, which Close refuses
    // with code 1, so TearDown stays harmless.
    int32_t openFirst() {
        int32_t handle = -1;
        EXPECT_EQ(TavoKraOpen("KRA64-USB-0001", &handle), 0);
        opened.push_back(handle);
        return handle;
    }

    // Works for any getter shaped (handle, id, buffer). The buffer is zeroed and TAVOKRA_TEXT_SIZE
    // long, and a failing id is printed in hex.
    std::string text(int32_t (*get)(int32_t, int32_t, char*), int32_t handle, int32_t id) {
        char buffer[TAVOKRA_TEXT_SIZE] = {};
        EXPECT_EQ(get(handle, id, buffer), 0) << std::hex << id;
        return buffer;
    }

    std::vector<int32_t> opened;
};

TEST_F(UsbLibraryTest, EnumerationCountFollowsTheEnvironment) {
    const struct {
        const char* value;
        int32_t count;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"", 1}, {"many", 1}, {"-3", 1}, {"100000", 127}};
    for (const auto& c : cases) {
        attach(c.value);
        int32_t count = -1;
        ASSERT_EQ(TavoKraBeginEnumerate(&count, TAVOKRA_TYPE_KRA64), 0);
        EXPECT_EQ(count, c.count) << "\"" << c.value << "\"";
    }
    // With the variable unset, enumeration still finds one device, the same count SetUp attaches.
    unsetenv("TAVOKRA_SIM_USB_DEVICES");
    int32_t count = -1;
    ASSERT_EQ(TavoKraBeginEnumerate(&count, TAVOKRA_TYPE_KRA64), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(UsbLibraryTest, ListsEachAttachedDeviceWithIdentifierTypeAndDescription) {
    attach("2");
    // Each filter counts both devices. Identifiers follow the enumeration index, so index 0 is
    // 0001 and index 1 is 0002.
    for (int32_t filter : {TAVOKRA_TYPE_ALL, TAVOKRA_TYPE_USB, TAVOKRA_TYPE_KRA64}) {
        int32_t count = -1;
        ASSERT_EQ(TavoKraBeginEnumerate(&count, filter), 0);
        ASSERT_EQ(count, 2);
        for (int32_t index = 0; index < count; ++index) {
            char identifier[TAVOKRA_TEXT_SIZE] = {};
            char description[TAVOKRA_TEXT_SIZE] = {};
            int32_t typeId = 0;
            ASSERT_EQ(TavoKraGetIdentifier(index, identifier, &typeId, description), 0);
            EXPECT_EQ(std::string(identifier), index == 0 ? "KRA64-USB-0001" : "KRA64-USB-0002");
            EXPECT_EQ(typeId, TAVOKRA_TYPE_KRA64);
            EXPECT_NE(std::string(description).find("KRA64"), std::string::npos);
        }
    }
    int32_t count = -1;
    // A type filter no attached device matches still returns 0, with a count of 0 rather than an
    // error.
    ASSERT_EQ(TavoKraBeginEnumerate(&count, 0x7E510002), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(UsbLibraryTest, OpensOnlyAttachedDevices) {
    attach("2");
    int32_t handle = -1;
    ASSERT_EQ(TavoKraOpen("KRA64-USB-0002", &handle), 0);
    opened.push_back(handle);
    // Detaching the second device makes its identifier unknown to open, even though a handle to it
    // is still in opened.
    attach("1");
    const int32_t result = TavoKraOpen("KRA64-USB-0002", &handle);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(errorText(result), "Unknown device identifier.");
}

// Like real hardware, a device serves one handle at a time; another device
// on the bus is not affected, and a closed handle frees its device at once.
TEST_F(UsbLibraryTest, ADeviceServesOneHandleAtATime) {
    attach("2");
    const int32_t first = openFirst();
    // Two attempts check that a refusal changes nothing, so the second attempt gets the same code
    // 25.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t handle = -1;
        const int32_t result = TavoKraOpen("KRA64-USB-0001", &handle);
        EXPECT_EQ(result, 25);
        EXPECT_EQ(errorText(result), "The device is in use by another session.");
    }
    int32_t other = -1;
    ASSERT_EQ(TavoKraOpen("KRA64-USB-0002", &other), 0);
    opened.push_back(other);
    // Starting and reading on the first handle after the refusals shows it still works.
    configureAndStart(first, 50.0f);
    EXPECT_EQ(readFrames(first).result, 0) << "the refusals leave the open handle alone";

    int32_t current = first;
    // Each close must free the device at once, because openFirst expects the very next open to
    // succeed. opened is kept in step so TearDown never closes a stale handle.
    for (int reopen = 0; reopen < 3; ++reopen) {
        ASSERT_EQ(TavoKraClose(current), 0);
        opened.erase(std::find(opened.begin(), opened.end(), current));
        current = openFirst();
    }
}

TEST_F(UsbLibraryTest, ReportsThePeripheralsOfAKra64) {
    const int32_t handle = openFirst();
    // Pairs of parameter index and expected value. Index 1 is not checked, and index 7 is refused
    // in another test.
    const std::pair<int32_t, int32_t> parameters[] = {{0, 4}, {2, 64}, {3, 2}, {4, 1}, {5, 2}, {6, 32}};
    for (const auto& [index, expected] : parameters) {
        int32_t value = -1;
        ASSERT_EQ(TavoKraGetDeviceParameter(handle, index, &value), 0);
        EXPECT_EQ(value, expected) << "parameter " << index;
    }

    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_ANALOG_INPUT + 3), "AI3");
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_SENSOR_INPUT + 0), "S00");
    // The expected names count sensors in base 8 with two digits: 10 is 1·8+2, giving S12, and 63
    // is 7·8+7, giving S77.
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_SENSOR_INPUT + 10), "S12");
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_SENSOR_INPUT + 63), "S77");
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_DIGITAL_PORT + 1), "Port1");
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_COUNTER), "Counter0");
    EXPECT_EQ(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_TRIGGER + 1), "Trigger1");

    // 64 distinct names mean no two sensor indexes share a name.
    std::set<std::string> names;
    for (int32_t i = 0; i < 64; ++i) {
        names.insert(text(TavoKraGetPeripheralName, handle, TAVOKRA_ID_SENSOR_INPUT + i));
    }
    EXPECT_EQ(names.size(), 64u);

    // Both ports report 8 lines. The last line, 7, is named P, the port number, a dot and 7.
    for (int32_t port = 0; port < 2; ++port) {
        int32_t lines = -1;
        ASSERT_EQ(TavoKraGetDigitalPortIoCount(handle, TAVOKRA_ID_DIGITAL_PORT + port, &lines), 0);
        ASSERT_EQ(lines, 8);
        char name[TAVOKRA_TEXT_SIZE] = {};
        ASSERT_EQ(TavoKraGetDigitalPortIoName(handle, TAVOKRA_ID_DIGITAL_PORT + port, 7, name), 0);
        EXPECT_EQ(std::string(name), "P" + std::to_string(port) + ".7");
    }
}

// Each check a real device makes, with its own code and text.
TEST_F(UsbLibraryTest, RefusesFaultyCallsWithACodeAndText) {
    const int32_t handle = openFirst();
    int32_t value = 0;
    char buffer[TAVOKRA_TEXT_SIZE] = {};
    float floats[32 * 68];
    int32_t integers[32 * 5];
    const int32_t ids[] = {TAVOKRA_ID_SENSOR_INPUT};
    const int32_t badIds[] = {TAVOKRA_ID_SENSOR_INPUT, 0x7E511B40};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
        const char* text;
    };
    // Each call is wrapped in a std::function, so one loop can check the code, the text and the
    // text length for every refusal.
    const Case cases[] = {
        {"closed handle", [&] { return TavoKraGetDeviceParameter(handle + 1000, 0, &value); }, 1,
         "Invalid device handle."},
        {"handle -1", [&] { return TavoKraSetColumnSensitivity(-1, 0, 31); }, 1, "Invalid device handle."},
        {"peripheral of no kind", [&] { return TavoKraGetPeripheralName(handle, 0x7E511300, buffer); }, 2,
         "Invalid peripheral id."},
        {"sensor 64", [&] { return TavoKraGetPeripheralName(handle, TAVOKRA_ID_SENSOR_INPUT + 64, buffer); }, 2,
         "Invalid peripheral id."},
        {"port 2", [&] { return TavoKraWriteDigitalPort(handle, TAVOKRA_ID_DIGITAL_PORT + 2, 0); }, 2,
         "Invalid peripheral id."},
        {"counter id on a port call",
         [&] { return TavoKraSetDigitalPortOutputEnableMask(handle, TAVOKRA_ID_COUNTER, 0); }, 2,
         "Invalid peripheral id."},
        {"frame with a bad id", [&] { return TavoKraSetupInputFrame(handle, badIds, 2); }, 2, "Invalid peripheral id."},
        {"start without frame", [&] { return TavoKraStartDataAcquisition(handle, 0, 50.0f, -1, nullptr); }, 3,
         "No input frame has been set up."},
        {"read before start", [&] { return TavoKraReadNonBlocking(handle, floats, integers, &value); }, 4,
         "Data acquisition is not running."},
        {"sensitivity 64", [&] { return TavoKraSetColumnSensitivity(handle, 0, 64); }, 5,
         "Sensitivity out of range (0 to 63)."},
        {"sensitivity -1", [&] { return TavoKraSetColumnSensitivity(handle, 0, -1); }, 5,
         "Sensitivity out of range (0 to 63)."},
        {"column 8", [&] { return TavoKraSetColumnSensitivity(handle, 8, 31); }, 6, "Column out of range (0 to 7)."},
        {"column -1", [&] { return TavoKraSetColumnSensitivity(handle, -1, 31); }, 6, "Column out of range (0 to 7)."},
        {"unknown identifier", [&] { return TavoKraOpen("KRA64-USB-0009", &value); }, 7, "Unknown device identifier."},
        {"enumeration index", [&] { return TavoKraGetIdentifier(1, buffer, &value, buffer); }, 8,
         "Enumeration index out of range."},
        {"parameter 7", [&] { return TavoKraGetDeviceParameter(handle, 7, &value); }, 10,
         "Unknown device parameter index."},
        {"io line 8", [&] { return TavoKraGetDigitalPortIoName(handle, TAVOKRA_ID_DIGITAL_PORT, 8, buffer); }, 11,
         "IO line out of range."},
        {"null count", [&] { return TavoKraBeginEnumerate(nullptr, TAVOKRA_TYPE_KRA64); }, 12,
         "A required pointer argument is NULL."},
        {"null identifier", [&] { return TavoKraOpen(nullptr, &value); }, 12, "A required pointer argument is NULL."},
        {"null name", [&] { return TavoKraGetPeripheralName(handle, TAVOKRA_ID_COUNTER, nullptr); }, 12,
         "A required pointer argument is NULL."},
        {"null ids", [&] { return TavoKraSetupInputFrame(handle, nullptr, 3); }, 12,
         "A required pointer argument is NULL."},
        {"negative input count", [&] { return TavoKraSetupInputFrame(handle, ids, -1); }, 13,
         "Invalid number of inputs in the input frame."},
    };
    // This enumeration leaves index 0 as the only valid one, which is why the enumeration case
    // with index 1 gets code 8.
    int32_t count = 0;
    ASSERT_EQ(TavoKraBeginEnumerate(&count, TAVOKRA_TYPE_KRA64), 0);
    ASSERT_EQ(count, 1);
    for (const Case& c : cases) {
        const int32_t result = c.call();
        EXPECT_EQ(result, c.code) << c.what;
        EXPECT_EQ(errorText(result), c.text) << c.what;
        // The reported length must match strlen of the text, since errorText sizes its buffer from
        // it.
        EXPECT_EQ(TavoKraGetErrorLength(result), static_cast<int32_t>(std::strlen(c.text))) << c.what;
    }
}

TEST_F(UsbLibraryTest, RefusesFrameRatesAtOrBelowZero) {
    const int32_t handle = openFirst();
    const std::vector<int32_t> ids = moduleInputFrame();
    ASSERT_EQ(TavoKraSetupInputFrame(handle, ids.data(), static_cast<int32_t>(ids.size())), 0);
    // NaN is refused like zero and negative rates, each with code 9, so a plain rate <= 0 test
    // would not be enough.
    for (float rate : {0.0f, -5.0f, std::nanf("")}) {
        float actual = 123.0f;
        const int32_t result = TavoKraStartDataAcquisition(handle, 0, rate, -1, &actual);
        EXPECT_EQ(result, 9) << rate;
        EXPECT_EQ(errorText(result), "Invalid frame rate (must be above 0 and at most 10000).");
    }
}

TEST_F(UsbLibraryTest, ErrorTextsOfUnusedCodes) {
    EXPECT_EQ(errorText(0), "No error.");
    EXPECT_EQ(errorText(9999), "Unknown result code 9999.");
    EXPECT_EQ(errorText(-1), "Unknown result code -1.");
    // With a null buffer, the call returns 12 itself, the same code as other null-pointer
    // refusals.
    EXPECT_EQ(TavoKraGetError(5, nullptr), 12);
}

// Closing a handle makes it unknown at once to later calls, and a second close of it fails like a
// close of -1.
TEST_F(UsbLibraryTest, AHandleIsGoneAfterClose) {
    const int32_t handle = openFirst();
    ASSERT_EQ(TavoKraClose(handle), 0);
    int32_t value = 0;
    EXPECT_EQ(TavoKraGetDeviceParameter(handle, 0, &value), 1);
    EXPECT_EQ(TavoKraClose(handle), 1);
    EXPECT_EQ(TavoKraClose(-1), 1);
    // The handle is already closed, so opened is emptied to keep TearDown from closing it again.
    opened.clear();
}

// How the device paces its frames is the device model's, shown on its own
// test clock. Through the library: frames come counted from 1, without a
// gap, at most 32 to a read, however late the reads come.
TEST_F(UsbLibraryTest, FramesComeCountedFromTheStartWithoutAGap) {
    const int32_t handle = openFirst();
    configureAndStart(handle, 50.0f);
    // The first frame after the start carries counter 1. next is the value the coming frame must
    // carry.
    int32_t next = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends once counter 10 has been seen or after 20 s. At 50 frames per second, ten frames take
    // about 200 ms.
    while (next <= 10 && std::chrono::steady_clock::now() < deadline) {
        ReadResult read = readFrames(handle);
        ASSERT_EQ(read.result, 0);
        ASSERT_LE(read.count, 32);
        for (int32_t f = 0; f < read.count; ++f) {
            EXPECT_EQ(read.counter(f), next++);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(next, 10) << "frames stopped coming";
}

// A backlog of more than 32 frames: a read that gives 32 leaves the rest
// for the next one, which goes on with the next counter.
TEST_F(UsbLibraryTest, ABacklogComesOutAtMost32FramesPerRead) {
    const int32_t handle = openFirst();
    // At 1000 frames per second, each 50 ms sleep lets about 50 frames fall due, more than the 32
    // one read can hold.
    configureAndStart(handle, 1000.0f);
    ReadResult first;
    ReadResult second;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (second.count == 0 && std::chrono::steady_clock::now() < deadline) {
        // Lets a backlog build up, however long that takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first = readFrames(handle);
        ASSERT_EQ(first.result, 0);
        ASSERT_LE(first.count, 32);
        // Only a full read can leave frames behind. Otherwise the loop sleeps again and waits for
        // a larger backlog.
        if (first.count < 32) continue;
        second = readFrames(handle);
        ASSERT_EQ(second.result, 0);
        ASSERT_LE(second.count, 32);
    }
    ASSERT_EQ(first.count, 32);
    ASSERT_GT(second.count, 0);
    // No gap between the reads: if the first ended at counter 64, the second must start at 65.
    EXPECT_EQ(second.counter(0), first.counter(31) + 1);
}

TEST_F(UsbLibraryTest, TheModulesSequenceDeliversPlausibleFrames) {
    const int32_t handle = openFirst();
    configureAndStart(handle, 50.0f);
    // The sensitivities are set while acquisition is already running.
    setAllSensitivities(handle, 31);
    int32_t frames = 0;
    int32_t nextCounter = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames < 15 && std::chrono::steady_clock::now() < deadline) {
        ReadResult read = readFrames(handle);
        ASSERT_EQ(read.result, 0);
        ASSERT_LE(read.count, 32);
        for (int32_t f = 0; f < read.count; ++f) {
            EXPECT_EQ(read.counter(f), nextCounter++);
            // Slot 1 of a frame's integers holds port 1, an 8-line port, so its value lies in 0 to
            // 255.
            EXPECT_GE(read.port(f, 1), 0);
            EXPECT_LE(read.port(f, 1), 255);
            // Port 0 is not in the module's frame.
            EXPECT_EQ(read.port(f, 0), 0);
        }
        // frames counts every frame seen, so the loop stops once 15 have come or the deadline
        // passes.
        frames += read.count;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(frames, 15);
    EXPECT_EQ(TavoKraStopDataAcquisition(handle), 0);
    // After a stop, reads fail with code 4, the same as before any start.
    EXPECT_EQ(readFrames(handle).result, 4);
}

TEST_F(UsbLibraryTest, SensitivityChangesTheAmplitude) {
    const int32_t handle = openFirst();
    configureAndStart(handle, 200.0f);
    // The largest reading of 12 frames due after the change: the frames due
    // before it are gone once a read returns fewer than it can hold.
    auto largestAfter = [&](int32_t sensitivity) {
        setAllSensitivities(handle, sensitivity);
        // The empty body just repeats the read. Any read whose count is not maxFrames ends the
        // drain, a failed read included.
        while (readFrames(handle).count == maxFrames) {
        }
        float largest = 0.0f;
        int32_t frames = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (frames < 12 && std::chrono::steady_clock::now() < deadline) {
            ReadResult read = readFrames(handle);
            EXPECT_EQ(read.result, 0);
            for (int32_t f = 0; f < read.count; ++f) {
                for (int32_t i = 0; i < 64; ++i) {
                    largest = std::max(largest, std::fabs(read.sensor(f, i)));
                }
            }
            // Clamping at 0 keeps a -1 count from a failed read from lowering the total.
            frames += std::max(read.count, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(frames, 12);
        return largest;
    };
    // The quiet run goes first, so the loud result shows a raised sensitivity taking effect while
    // acquisition runs.
    const float quiet = largestAfter(0);
    const float loud = largestAfter(63);
    EXPECT_LT(quiet, 0.05f);
    EXPECT_GT(loud, 1.0f);
}

TEST_F(UsbLibraryTest, SeveralCaptureThreadsAtOnce) {
    // Eight devices for eight threads. Thread t opens the device at enumeration index t, so no two
    // threads ask for the same device.
    attach("8");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Failures are counted rather than asserted, since an ASSERT in the lambda would only
        // return from the lambda. configureAndStart's own assertions still report through gtest.
        threads.emplace_back([t, &failures] {
            int32_t count = 0;
            char identifier[TAVOKRA_TEXT_SIZE] = {};
            char description[TAVOKRA_TEXT_SIZE] = {};
            int32_t typeId = 0;
            int32_t handle = -1;
            // Enumeration runs in every thread at once, while other threads may already hold their
            // devices open and be reading.
            if (TavoKraBeginEnumerate(&count, TAVOKRA_TYPE_KRA64) != 0 || count != 8 ||
                TavoKraGetIdentifier(t, identifier, &typeId, description) != 0 ||
                TavoKraOpen(identifier, &handle) != 0) {
                ++failures;
                return;
            }
            configureAndStart(handle, 50.0f);
            for (int pass = 0; pass < 20; ++pass) {
                ReadResult read = readFrames(handle);
                // pass % 8 walks columns 0 to 7, and pass itself runs 0 to 19, inside the 0 to 63
                // sensitivity range.
                if (read.result != 0 || TavoKraSetColumnSensitivity(handle, pass % 8, pass) != 0) {
                    ++failures;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Stop and close must both succeed, so each device is freed before its thread ends.
            if (TavoKraStopDataAcquisition(handle) != 0 || TavoKraClose(handle) != 0) {
                ++failures;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
