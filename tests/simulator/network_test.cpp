// The library's network path against kra64-netsim's engine run in this
// process, against peers that misbehave, and against the real program.
#include "eventually.h"
#include "hostile_peer.h"
#include "library_calls.h"
#include "netsim_process.h"
#include "open_files.h"

#include "simulator/netsim_server.h"
#include "simulator/tcp_socket.h"
#include "simulator/wire_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using namespace SimTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int32_t portOf(const std::string& address) {
    return std::atoi(address.substr(address.rfind(':') + 1).c_str());
}

// The engine of kra64-netsim on a thread, serving devices on free ports.
class InProcessNetsim {
public:
    // mutex and lines are declared before server, so they already exist when the server is built
    // with a log callback that captures this. The callback runs on the server's thread while the
    // test reads lines, which is why it locks. withFreePorts replaces any endpoints the caller
    // gave before the server sees the options.
    explicit InProcessNetsim(TavoKraSim::NetsimOptions options = {}, size_t devices = 1)
        : server(withFreePorts(options, devices), [this](const std::string& line) {
              std::lock_guard<std::mutex> lock(mutex);
              lines.push_back(line);
          }) {
        // listen runs before the thread starts, so every port is bound once the constructor
        // returns and port() can be read at once.
        server.listen();
        thread = std::thread([this] { server.run(); });
    }

    // stop comes before join, so run can return before join waits for it. thread is declared after
    // server, so it is destroyed first.
    ~InProcessNetsim() {
        server.stop();
        thread.join();
    }

    // This is the port the server actually bound, read from its address text. at() throws for a
    // device index the server does not have.
    int32_t port(size_t device = 0) const { return portOf(server.addresses().at(device)); }

    // Polls every 5 ms. Any line logged since construction counts, including one that appeared
    // before the call. Returns false once the timeout passes without a match.
    bool waitForLine(const std::string& part, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (linesWith(part) > 0) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Counts the logged lines that contain part, under the same lock the log callback takes.
    int linesWith(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

private:
    static TavoKraSim::NetsimOptions withFreePorts(TavoKraSim::NetsimOptions options, size_t devices) {
        options.endpoints.assign(devices, {0x7F000001u, 0});
        return options;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    TavoKraSim::NetsimServer server;
    std::thread thread;
};

// A port on 127.0.0.1 that nothing listens on, for the moment.
int32_t unusedPort() {
    // The listener lives only inside this function, so the returned port was free a moment ago.
    // Nothing keeps another socket from taking it later, which is why callers loop when two ports
    // match.
    TavoKraSim::TcpListener listener;
    std::string error;
    EXPECT_TRUE(listener.listen(0x7F000001u, 0, error)) << error;
    return listener.localPort();
}

class NetworkLibraryTest : public ::testing::Test {
protected:
    // Closes every handle recorded by open or pushed by a test. Tests that close their handles
    // themselves clear opened first, so TearDown does not close them twice.
    void TearDown() override {
        for (int32_t handle : opened) {
            TavoKraClose(handle);
        }
    }

    // Expects the open to succeed and records the handle so TearDown closes it.
    int32_t open(int32_t port) {
        int32_t handle = -1;
        char description[TAVOKRA_TEXT_SIZE] = {};
        EXPECT_EQ(TavoKraOpenNetwork("127.0.0.1", port, &handle, TAVOKRA_TYPE_KRA64, description), 0);
        opened.push_back(handle);
        return handle;
    }

    // Polls like the capture thread until a read fails; the failing result.
    int32_t readUntilFailure(int32_t handle, std::chrono::milliseconds timeout) {
        // Returns 0 when the timeout passes with every read succeeding, which callers compare
        // against the failure code they expect.
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            ReadResult read = readFrames(handle);
            if (read.result != 0) {
                return read.result;
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }

    std::vector<int32_t> opened;
};

// Compares a network device against the simulated USB device on every parameter, peripheral name
// and digital line checked here.
TEST_F(NetworkLibraryTest, ANetworkDeviceLooksLikeAUsbOne) {
    InProcessNetsim netsim;
    int32_t handle = -1;
    char description[TAVOKRA_TEXT_SIZE] = {};
    ASSERT_EQ(TavoKraOpenNetwork("127.0.0.1", netsim.port(), &handle, TAVOKRA_TYPE_KRA64, description), 0);
    opened.push_back(handle);
    EXPECT_NE(std::string(description).find("127.0.0.1:" + std::to_string(netsim.port())), std::string::npos)
        << description;

    // Set before TavoKraOpen so that one simulated USB device, KRA64-USB-0001, exists to compare
    // against.
    setenv("TAVOKRA_SIM_USB_DEVICES", "1", 1);
    int32_t usb = -1;
    ASSERT_EQ(TavoKraOpen("KRA64-USB-0001", &usb), 0);
    opened.push_back(usb);

    // Device parameters 0 through 6 must match between the two devices.
    for (int32_t index = 0; index <= 6; ++index) {
        int32_t overNetwork = -1;
        int32_t overUsb = -2;
        ASSERT_EQ(TavoKraGetDeviceParameter(handle, index, &overNetwork), 0);
        ASSERT_EQ(TavoKraGetDeviceParameter(usb, index, &overUsb), 0);
        EXPECT_EQ(overNetwork, overUsb) << "parameter " << index;
    }
    // Each pair is the first id of a peripheral kind and how many of that kind the device has. The
    // ids from base to base + count - 1 must give identical names.
    const std::pair<int32_t, int32_t> kinds[] = {{TAVOKRA_ID_ANALOG_INPUT, 4},
                                                 {TAVOKRA_ID_SENSOR_INPUT, 64},
                                                 {TAVOKRA_ID_DIGITAL_PORT, 2},
                                                 {TAVOKRA_ID_COUNTER, 1},
                                                 {TAVOKRA_ID_TRIGGER, 2}};
    for (const auto& [base, count] : kinds) {
        for (int32_t index = 0; index < count; ++index) {
            char overNetwork[TAVOKRA_TEXT_SIZE] = {};
            char overUsb[TAVOKRA_TEXT_SIZE] = {};
            ASSERT_EQ(TavoKraGetPeripheralName(handle, base + index, overNetwork), 0);
            ASSERT_EQ(TavoKraGetPeripheralName(usb, base + index, overUsb), 0);
            EXPECT_STREQ(overNetwork, overUsb);
        }
    }
    int32_t lines = -1;
    char line[TAVOKRA_TEXT_SIZE] = {};
    ASSERT_EQ(TavoKraGetDigitalPortIoCount(handle, TAVOKRA_ID_DIGITAL_PORT + 1, &lines), 0);
    EXPECT_EQ(lines, 8);
    ASSERT_EQ(TavoKraGetDigitalPortIoName(handle, TAVOKRA_ID_DIGITAL_PORT + 1, 3, line), 0);
    EXPECT_STREQ(line, "P1.3");
}

TEST_F(NetworkLibraryTest, FramesArriveAtTheStartedRate) {
    InProcessNetsim netsim;
    const int32_t handle = open(netsim.port());
    // The server's log confirms the requested rate before any frames are read.
    configureAndStart(handle, 50.0f);
    EXPECT_TRUE(netsim.waitForLine("started at 50 frames/s", 20s));

    // Counted 1, 2, ... without a gap, at most 32 to a read, until 20 came.
    int32_t next = 1;
    const auto deadline = Clock::now() + 20s;
    // Stops once frame 20 has been seen. Each read's counters must continue exactly where the
    // previous read ended.
    while (next <= 20 && Clock::now() < deadline) {
        ReadResult read = readFrames(handle);
        ASSERT_EQ(read.result, 0);
        EXPECT_LE(read.count, 32);
        for (int32_t f = 0; f < read.count; ++f) {
            EXPECT_EQ(read.counter(f), next++);
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(next, 20) << "frames stopped coming";
    // How the device paces them is the device model's, shown on its own
    // test clock.
    EXPECT_EQ(TavoKraStopDataAcquisition(handle), 0);
    // The server logs the stop request.
    EXPECT_TRUE(netsim.waitForLine("stopped", 20s));
}

TEST_F(NetworkLibraryTest, TheDevicesChecksArriveWithTheirCodesAndTexts) {
    InProcessNetsim netsim;
    const int32_t handle = open(netsim.port());
    int32_t value = 0;
    char name[TAVOKRA_TEXT_SIZE] = {};
    // Sensor inputs number 64 (indices 0 to 63), so base + 64 is one past the last and the frame
    // setup refuses it.
    const int32_t ids[] = {TAVOKRA_ID_SENSOR_INPUT + 64};
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
    };
    // Each case pairs a refused call with the code the device returns for it. The calls run in
    // this order, so "no frame" and "not started" happen while no input frame is set up and
    // acquisition has not started.
    const Case cases[] = {
        {"bad peripheral", [&] { return TavoKraGetPeripheralName(handle, 0x7E511B40, name); }, 2},
        {"bad frame", [&] { return TavoKraSetupInputFrame(handle, ids, 1); }, 2},
        {"no frame", [&] { return TavoKraStartDataAcquisition(handle, 0, 50.0f, -1, nullptr); }, 3},
        {"not started", [&] { return readFrames(handle).result; }, 4},
        {"sensitivity", [&] { return TavoKraSetColumnSensitivity(handle, 0, 64); }, 5},
        {"column", [&] { return TavoKraSetColumnSensitivity(handle, 8, 0); }, 6},
        {"frame rate", [&] { return TavoKraStartDataAcquisition(handle, 0, 0.0f, -1, nullptr); }, 9},
        {"parameter", [&] { return TavoKraGetDeviceParameter(handle, 9, &value); }, 10},
        {"io line", [&] { return TavoKraGetDigitalPortIoName(handle, TAVOKRA_ID_DIGITAL_PORT, 8, name); }, 11},
    };
    setenv("TAVOKRA_SIM_USB_DEVICES", "1", 1);
    for (const Case& c : cases) {
        const int32_t result = c.call();
        EXPECT_EQ(result, c.code) << c.what;
        // Every refusal code also has a text.
        EXPECT_FALSE(errorText(result).empty());
    }
    // The connection stays usable after refused calls.
    configureAndStart(handle, 50.0f);
}

TEST_F(NetworkLibraryTest, SensitivityChangesReachTheDevice) {
    InProcessNetsim netsim;
    const int32_t handle = open(netsim.port());
    // A high rate, so full reads come quickly and the drain loop below ends soon after the change.
    configureAndStart(handle, 200.0f);
    // The largest reading of 12 frames due after the change: the frames due
    // before it are gone once a read returns fewer than it can hold.
    auto largestAfter = [&](int32_t sensitivity) {
        setAllSensitivities(handle, sensitivity);
        while (readFrames(handle).count == maxFrames) {
        }
        float largest = 0.0f;
        int32_t frames = 0;
        const auto deadline = Clock::now() + 20s;
        while (frames < 12 && Clock::now() < deadline) {
            ReadResult read = readFrames(handle);
            EXPECT_EQ(read.result, 0);
            for (int32_t f = 0; f < read.count; ++f) {
                for (int32_t i = 0; i < 64; ++i) {
                    largest = std::max(largest, std::fabs(read.sensor(f, i)));
                }
            }
            // max guards the total against a negative count from a failed read.
            frames += std::max(read.count, 0);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_GE(frames, 12);
        return largest;
    };
    // Sensitivity 0 keeps every reading below 0.05, and 63 lifts at least one above 1.0.
    EXPECT_LT(largestAfter(0), 0.05f);
    EXPECT_GT(largestAfter(63), 1.0f);
    // The server logs each column's change. Column 7 is the highest one the device accepts, since
    // column 8 is refused above.
    EXPECT_TRUE(netsim.waitForLine("column 7 sensitivity 0 -> 63", 20s));
}

TEST_F(NetworkLibraryTest, ARefusedConnectionNamesTheAddress) {
    const int32_t first = unusedPort();
    // Loops until the second port differs from the first, so the two refusals name different
    // addresses.
    int32_t second = unusedPort();
    while (second == first) {
        second = unusedPort();
    }
    int32_t handle = -1;
    char description[TAVOKRA_TEXT_SIZE] = {};
    const int32_t refusedFirst = TavoKraOpenNetwork("127.0.0.1", first, &handle, TAVOKRA_TYPE_KRA64, description);
    const int32_t refusedSecond = TavoKraOpenNetwork("127.0.0.1", second, &handle, TAVOKRA_TYPE_KRA64, description);
    ASSERT_NE(refusedFirst, 0);
    ASSERT_NE(refusedSecond, 0);
    // Each text keeps a code of its own: a thread reading its text late
    // still gets its own address.
    EXPECT_NE(refusedFirst, refusedSecond);
    EXPECT_EQ(errorText(refusedFirst), "Connection to 127.0.0.1:" + std::to_string(first) + " refused.");
    EXPECT_EQ(errorText(refusedSecond), "Connection to 127.0.0.1:" + std::to_string(second) + " refused.");
    // Refusing the same address again gives back the code from the first refusal.
    EXPECT_EQ(TavoKraOpenNetwork("127.0.0.1", first, &handle, TAVOKRA_TYPE_KRA64, description), refusedFirst);
}

TEST_F(NetworkLibraryTest, RefusesHostsThatAreNoIpv4AddressAndBadPorts) {
    struct Case {
        const char* host;
        int32_t port;
        int32_t code;
    };
    // Code 14 for any host that is not exactly four dotted decimal parts: names, three or five
    // parts, a part over 255, an empty host, surrounding spaces, IPv6, a part with leading zeros
    // like "0004", or a port in the host. Code 15 for ports 0, 65536 and -1.
    const Case cases[] = {
        {"localhost", 10001, 14},  {"127.0.0", 10001, 14},         {"127.0.0.1.5", 10001, 14}, {"256.0.0.1", 10001, 14},
        {"", 10001, 14},           {" 127.0.0.1", 10001, 14},      {"127.0.0.1 ", 10001, 14},  {"::1", 10001, 14},
        {"1.2.3.0004", 10001, 14}, {"127.0.0.1:10001", 10001, 14}, {"127.0.0.1", 0, 15},       {"127.0.0.1", 65536, 15},
        {"127.0.0.1", -1, 15},
    };
    for (const Case& c : cases) {
        int32_t handle = -1;
        const int32_t result = TavoKraOpenNetwork(c.host, c.port, &handle, TAVOKRA_TYPE_KRA64, nullptr);
        EXPECT_EQ(result, c.code) << "\"" << c.host << "\" port " << c.port;
    }
    EXPECT_EQ(errorText(14), "The host must be an IPv4 address like 192.168.0.10.");
    EXPECT_EQ(errorText(15), "The port must be between 1 and 65535.");
}

// The server drops the connection 0.3 s after it starts. Reads then fail with 19, stop also
// returns 19, and close still succeeds.
TEST_F(NetworkLibraryTest, ADroppedConnectionIsReportedAsLost) {
    TavoKraSim::NetsimOptions options;
    options.dropAfterSeconds = 0.3;
    InProcessNetsim netsim(options);
    const int32_t handle = open(netsim.port());
    configureAndStart(handle, 50.0f);
    const int32_t result = readUntilFailure(handle, 20s);
    EXPECT_EQ(result, 19);
    EXPECT_EQ(errorText(result), "Connection to the device lost.");
    EXPECT_EQ(TavoKraStopDataAcquisition(handle), 19);
    EXPECT_EQ(TavoKraClose(handle), 0);
    // The handle is already closed, so TearDown must not close it again.
    opened.clear();
}

TEST_F(NetworkLibraryTest, ADeviceThatNeverAnswersTimesOut) {
    // Connections complete in the listen queue, but nobody answers.
    TavoKraSim::TcpListener silent;
    std::string error;
    ASSERT_TRUE(silent.listen(0x7F000001u, 0, error)) << error;
    int32_t handle = -1;
    const int32_t result = TavoKraOpenNetwork("127.0.0.1", silent.localPort(), &handle, TAVOKRA_TYPE_KRA64, nullptr);
    // Code 20 means the open waited for a greeting that never came.
    EXPECT_EQ(result, 20);
    EXPECT_EQ(errorText(result), "The device did not answer in time.");
}

// After 0.3 s the server stops answering. The first failed read times out with 20, and the next
// read reports the connection as lost with 19.
TEST_F(NetworkLibraryTest, ADeviceThatStopsAnsweringTimesOutThenCountsAsLost) {
    TavoKraSim::NetsimOptions options;
    options.stallAfterSeconds = 0.3;
    InProcessNetsim netsim(options);
    const int32_t handle = open(netsim.port());
    configureAndStart(handle, 50.0f);
    EXPECT_EQ(readUntilFailure(handle, 20s), 20);
    EXPECT_EQ(readFrames(handle).result, 19);
}

TEST_F(NetworkLibraryTest, ClosingTheHandleClosesTheConnection) {
    InProcessNetsim netsim;
    const int32_t handle = open(netsim.port());
    // Waits until the server has accepted the connection, so the close being checked is the server
    // seeing this connection end.
    ASSERT_TRUE(netsim.waitForLine("connection from", 20s));
    ASSERT_EQ(TavoKraClose(handle), 0);
    opened.clear();
    EXPECT_TRUE(netsim.waitForLine(" closed", 20s));
}

// Asking the KRA64 device for TAVOKRA_TYPE_USB is refused with 22, while TAVOKRA_TYPE_ALL accepts
// it.
TEST_F(NetworkLibraryTest, RequestingAnotherDeviceTypeIsRefused) {
    InProcessNetsim netsim;
    int32_t handle = -1;
    EXPECT_EQ(TavoKraOpenNetwork("127.0.0.1", netsim.port(), &handle, TAVOKRA_TYPE_USB, nullptr), 22);
    ASSERT_EQ(TavoKraOpenNetwork("127.0.0.1", netsim.port(), &handle, TAVOKRA_TYPE_ALL, nullptr), 0);
    opened.push_back(handle);
}

// An open that fails after the library made its socket gives the socket
// back.
TEST_F(NetworkLibraryTest, FailedOpensCloseTheirSocket) {
    const int32_t refusedPort = unusedPort();
    // Connections complete in the listen queue, but nobody answers.
    TavoKraSim::TcpListener silent;
    std::string error;
    ASSERT_TRUE(silent.listen(0x7F000001u, 0, error)) << error;
    // Counted after the silent listener exists, so its descriptor is part of the baseline and only
    // the library's sockets can change the count.
    const std::size_t openBefore = openFileCount();
    const int32_t silentPort = silent.localPort();
    // One port refuses the connection and the other accepts it but never answers. Neither may
    // leave a descriptor open.
    for (const int32_t port : {refusedPort, silentPort}) {
        SCOPED_TRACE(port == refusedPort ? "refused" : "never answered");
        int32_t handle = -1;
        EXPECT_NE(TavoKraOpenNetwork("127.0.0.1", port, &handle, TAVOKRA_TYPE_KRA64, nullptr), 0);
        EXPECT_EQ(openFileCount(), openBefore);
    }
}

// A peer that answers the greeting, then gives `answer` to every request.
class ScriptedPeer {
public:
    // The listener is bound before the thread starts, so port() is valid right after construction.
    // answer is copied into the thread's lambda.
    explicit ScriptedPeer(std::function<std::vector<uint8_t>(uint8_t opcode)> answer) {
        std::string error;
        EXPECT_TRUE(listener.listen(0x7F000001u, 0, error)) << error;
        thread = std::thread([this, answer] { serve(answer); });
    }
    // serve checks done about every 10 ms while connected, and every 2 ms while waiting to accept,
    // so join returns soon after.
    ~ScriptedPeer() {
        done = true;
        thread.join();
    }
    int32_t port() const { return listener.localPort(); }
    // Sends `message` between requests, while the client waits for none.
    void sendUnasked(std::vector<uint8_t> message) {
        // Replaces any message still pending. sent stays false until sendPendingUnasked delivers
        // it.
        std::lock_guard<std::mutex> lock(mutex);
        unasked = std::move(message);
    }
    bool unaskedSent() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

private:
    // Sends the pending message at most once. sent becomes true only when sendAll completes, so a
    // send that fails is tried again on the next loop.
    void sendPendingUnasked(TavoKraSim::TcpSocket& socket) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!unasked.empty() && !sent) {
            sent = socket.sendAll(unasked.data(), unasked.size(), Clock::now() + 1s) == TavoKraSim::IoStatus::done;
        }
    }

    // Polls accept for up to 20 s, then serves one connection. Each request is a 4-byte length
    // prefix followed by a body whose first byte is the opcode. The prefix uses a 10 ms deadline,
    // so the loop keeps coming back to check done and to send any pending message between
    // requests.
    void serve(const std::function<std::vector<uint8_t>(uint8_t)>& answer) {
        std::string peer;
        TavoKraSim::TcpSocket socket;
        const auto giveUp = Clock::now() + 20s;
        while (!socket.isOpen() && !done && Clock::now() < giveUp) {
            socket = listener.accept(peer);
            std::this_thread::sleep_for(2ms);
        }
        while (socket.isOpen() && !done) {
            sendPendingUnasked(socket);
            uint8_t prefix[4];
            const TavoKraSim::IoStatus status = socket.receiveAll(prefix, 4, Clock::now() + 10ms);
            if (status == TavoKraSim::IoStatus::closed) {
                return;
            }
            if (status != TavoKraSim::IoStatus::done) {
                continue;
            }
            // messageLength decodes the body length from the prefix.
            std::vector<uint8_t> body(TavoKraSim::messageLength(prefix));
            if (socket.receiveAll(body.data(), body.size(), Clock::now() + 1s) != TavoKraSim::IoStatus::done) {
                return;
            }
            std::vector<uint8_t> reply;
            // The greeting always gets a success reply with the KRA64 type, so every open succeeds
            // and only later requests see the scripted answer.
            if (body[0] == static_cast<uint8_t>(TavoKraSim::Opcode::hello)) {
                TavoKraSim::MessageWriter hello(0x81);
                hello.putI32(0).putI32(TAVOKRA_TYPE_KRA64).putString("scripted");
                reply = hello.bytes();
            } else {
                reply = answer(body[0]);
            }
            // The send result is ignored. A peer that has gone away shows up as closed on the next
            // receive.
            socket.sendAll(reply.data(), reply.size(), Clock::now() + 1s);
        }
    }

    TavoKraSim::TcpListener listener;
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::vector<uint8_t> unasked;
    bool sent = false;
    std::thread thread;
};

// The open succeeds because ScriptedPeer answers the greeting itself. Each case then checks that
// the first read gets back the malformed answer and fails with 21, while close still returns 0.
TEST_F(NetworkLibraryTest, AnswersOfTheWrongShapeAreRefused) {
    using TavoKraSim::MessageWriter;
    const struct {
        const char* what;
        std::function<std::vector<uint8_t>(uint8_t)> answer;
    } cases[] = {
        {"more frames than a read holds",
         [](uint8_t opcode) {
             // Replies carry the request's opcode with the high bit set, as the 0x81 greeting
             // reply does.
             MessageWriter w(opcode | 0x80);
             // After the result code, the second field is the frame count. The values that follow
             // number frames × (third field + fourth field): 33 × (68 + 5) here, one frame more
             // than the 32 a read holds.
             w.putI32(0).putI32(33).putI32(68).putI32(5);
             for (int i = 0; i < 33 * 73; ++i) {
                 w.putI32(0);
             }
             return w.bytes();
         }},
        {"another frame layout",
         [](uint8_t opcode) {
             MessageWriter w(opcode | 0x80);
             // One frame of 100 + 5 = 105 values, a layout other than 68 + 5.
             w.putI32(0).putI32(1).putI32(100).putI32(5);
             for (int i = 0; i < 105; ++i) {
                 w.putI32(0);
             }
             return w.bytes();
         }},
        {"values missing",
         [](uint8_t opcode) {
             MessageWriter w(opcode | 0x80);
             // Two frames are announced, but only one value follows.
             w.putI32(0).putI32(2).putI32(68).putI32(5).putI32(0);
             return w.bytes();
         }},
        {"an answer to another request",
         [](uint8_t) {
             MessageWriter w(0x82);
             w.putI32(0).putI32(0);
             return w.bytes();
         }},
        {"an unknown result code",
         [](uint8_t opcode) {
             MessageWriter w(opcode | 0x80);
             w.putI32(500);
             return w.bytes();
         }},
        {"a length beyond any message",
         [](uint8_t) {
             // A length prefix with no body after it.
             return std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF};
         }},
    };
    for (const auto& c : cases) {
        // A fresh peer for each case, so one malformed exchange cannot affect the next.
        ScriptedPeer peer(c.answer);
        int32_t handle = -1;
        ASSERT_EQ(TavoKraOpenNetwork("127.0.0.1", peer.port(), &handle, TAVOKRA_TYPE_KRA64, nullptr), 0) << c.what;
        ReadResult read = readFrames(handle);
        EXPECT_EQ(read.result, 21) << c.what;
        EXPECT_EQ(errorText(read.result), "The device sent an invalid answer.");
        EXPECT_EQ(TavoKraClose(handle), 0);
    }
}

// One request is in flight at a time: an answer that comes twice is a
// stream out of step, whichever request it seems to fit. The library ends the
// session with a text rather than take each answer as the next request's.
TEST_F(NetworkLibraryTest, ARepeatedAnswerEndsTheSessionWithItsText) {
    PeerScript script;
    // The hostile peer sends each read answer twice, leaving the stream one answer out of step.
    script.repeatReadAnswers = true;
    HostilePeer peer(script);
    int32_t handle = -1;
    ASSERT_EQ(TavoKraOpenNetwork(peer.address().c_str(), 10001, &handle, TAVOKRA_TYPE_KRA64, nullptr), 0);
    opened.push_back(handle);
    configureAndStart(handle, 50.0f);
    const ReadResult read = readFrames(handle);
    // The first read sees the stray answer and fails with 21. After that the session is gone, so
    // reads and stop report 19.
    EXPECT_EQ(read.result, 21);
    EXPECT_EQ(errorText(read.result), "The device sent an invalid answer.");
    EXPECT_EQ(readFrames(handle).result, 19);
    EXPECT_EQ(TavoKraStopDataAcquisition(handle), 19);
}

// Bytes that arrive while no request waits for its answer: found before the
// next request goes out, never taken as its answer.
TEST_F(NetworkLibraryTest, AnAnswerToNoRequestIsNeverTakenForTheNext) {
    // Counts the requests the peer has answered after the greeting.
    std::atomic<int> answers{0};
    ScriptedPeer peer([&](uint8_t opcode) {
        TavoKraSim::MessageWriter w(opcode | 0x80);
        w.putI32(0).putI32(7);
        ++answers;
        return w.bytes();
    });
    int32_t handle = -1;
    ASSERT_EQ(TavoKraOpenNetwork("127.0.0.1", peer.port(), &handle, TAVOKRA_TYPE_KRA64, nullptr), 0);
    opened.push_back(handle);
    int32_t value = 0;
    ASSERT_EQ(TavoKraGetDeviceParameter(handle, 2, &value), 0);
    EXPECT_EQ(value, 7);
    // An answer nobody asked for, sent once the last exchange is over.
    TavoKraSim::MessageWriter unasked(0x82);
    unasked.putI32(0).putI32(8);
    peer.sendUnasked(unasked.bytes());
    // Waits until the message is on the wire before the next request goes out.
    EXPECT_TRUE(eventually([&] { return peer.unaskedSent(); }));
    const int32_t result = TavoKraGetDeviceParameter(handle, 2, &value);
    // The library finds the stray bytes before sending, so value keeps its 7. answers staying at 1
    // shows the second request never reached the peer.
    EXPECT_EQ(result, 21);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(TavoKraGetDeviceParameter(handle, 2, &value), 19);
}

TEST_F(NetworkLibraryTest, TheSimulatorDropsAClientThatIsNotOursAndServesOthers) {
    InProcessNetsim netsim;
    TavoKraSim::TcpSocket stranger;
    ASSERT_EQ(stranger.connect(0x7F000001u, static_cast<uint16_t>(netsim.port()), 2s),
              TavoKraSim::ConnectStatus::connected);
    // The first four bytes are taken as a length prefix, followed by a few more bytes. The
    // simulator must close this client rather than wait for a body.
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    ASSERT_EQ(stranger.sendAll(junk, sizeof junk, Clock::now() + 1s), TavoKraSim::IoStatus::done);
    uint8_t byte;
    EXPECT_EQ(stranger.receiveAll(&byte, 1, Clock::now() + 2s), TavoKraSim::IoStatus::closed);

    const int32_t handle = open(netsim.port());
    // A proper client is still served afterwards.
    configureAndStart(handle, 50.0f);
}

// A device serves one connection at a time: while it does, another open
// fails at once with a text that says so, and the connection it serves goes
// on undisturbed. A client that closes and opens again at once is served.
TEST_F(NetworkLibraryTest, ADeviceServesOneConnectionAtATime) {
    InProcessNetsim netsim;
    const int32_t first = open(netsim.port());
    configureAndStart(first, 50.0f);
    const std::string inUse =
        "The device at 127.0.0.1:" + std::to_string(netsim.port()) + " is in use by another session.";
    // Three opens while the first session runs. Each one is refused with the "in use" text.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int32_t handle = -1;
        const int32_t result = TavoKraOpenNetwork("127.0.0.1", netsim.port(), &handle, TAVOKRA_TYPE_KRA64, nullptr);
        EXPECT_NE(result, 0);
        // Turned away, not left to time out: that would say "did not answer".
        EXPECT_EQ(errorText(result), inUse);
    }
    // The simulator logs a turned-away connection after it has closed it.
    EXPECT_TRUE(eventually([&] { return netsim.linesWith("turned away") == 3; })) << netsim.linesWith("turned away");
    // The first session still reads without error.
    EXPECT_EQ(readFrames(first).result, 0);
    EXPECT_EQ(TavoKraClose(first), 0);
    opened.clear();

    // Twenty quick reopens all succeed, and the turned-away count stays at 3. A closed session
    // frees the device at once.
    for (int reopen = 0; reopen < 20; ++reopen) {
        int32_t handle = -1;
        const int32_t result = TavoKraOpenNetwork("127.0.0.1", netsim.port(), &handle, TAVOKRA_TYPE_KRA64, nullptr);
        ASSERT_EQ(result, 0) << "reopen " << reopen << ": " << errorText(result);
        EXPECT_EQ(TavoKraClose(handle), 0);
    }
    EXPECT_EQ(netsim.linesWith("turned away"), 3);
}

// Eight devices of one simulator, each read by a thread of its own.
TEST_F(NetworkLibraryTest, ManyDevicesReadAtOnce) {
    constexpr size_t devices = 8;
    InProcessNetsim netsim({}, devices);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < devices; ++t) {
        // t is captured by value so each thread reads its own device. Everything else is captured
        // by reference, and failures is atomic because all threads add to it.
        threads.emplace_back([&, t] {
            int32_t handle = -1;
            if (TavoKraOpenNetwork("127.0.0.1", netsim.port(t), &handle, TAVOKRA_TYPE_KRA64, nullptr) != 0) {
                ++failures;
                return;
            }
            configureAndStart(handle, 50.0f);
            // Reads until ten frames came, however long the loaded machine
            // takes for them.
            int32_t frames = 0;
            const auto deadline = Clock::now() + 20s;
            while (frames < 10 && Clock::now() < deadline) {
                ReadResult read = readFrames(handle);
                if (read.result != 0) {
                    ++failures;
                    break;
                }
                frames += read.count;
                std::this_thread::sleep_for(10ms);
            }
            // A thread that saw fewer than ten frames, or whose close failed, also counts as a
            // failure.
            failures += frames < 10 ? 1 : 0;
            failures += TavoKraClose(handle) != 0 ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// The program itself, as the lead and the end-to-end tests run it.
TEST(NetsimProgram, ServesEachAddressDropsOnRequestAndStopsCleanly) {
    // Two addresses on system-chosen ports, a drop after 1 s and seed 5. Device i gets seed 5 + i.
    NetsimProcess netsim({"--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0", "--drop-after", "1", "--seed", "5"});
    // Waits for one "listening" line per address.
    ASSERT_TRUE(netsim.waitFor("listening", 2, 10s)) << netsim.output();
    const std::vector<std::string> addresses = netsim.listening();
    ASSERT_EQ(addresses.size(), 2u);
    // The addresses are reported in the order they were given.
    EXPECT_EQ(addresses[1].rfind("127.0.0.2:", 0), 0u);

    // On each device, reads until the drop ends the session with 19, and checks that some frames
    // arrived before it.
    for (const std::string& address : addresses) {
        const std::string host = address.substr(0, address.rfind(':'));
        int32_t handle = -1;
        ASSERT_EQ(TavoKraOpenNetwork(host.c_str(), portOf(address), &handle, TAVOKRA_TYPE_KRA64, nullptr), 0);
        configureAndStart(handle, 50.0f);
        int32_t result = 0;
        int32_t frames = 0;
        const auto deadline = Clock::now() + 20s;
        while (result == 0 && Clock::now() < deadline) {
            ReadResult read = readFrames(handle);
            result = read.result;
            frames += read.result == 0 ? read.count : 0;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(result, 19);
        EXPECT_GT(frames, 0);
        TavoKraClose(handle);
    }
    EXPECT_TRUE(netsim.waitFor("dropped after 1 s", 2, 20s)) << netsim.output();
    // SIGTERM ends the program with exit status 0. The log then shows both seeds, 5 and 6.
    EXPECT_EQ(netsim.stop(SIGTERM, 10s), 0) << netsim.output();
    const std::string& output = netsim.output();
    for (const char* part : {"connection from 127.0.0.1:", "started at 50 frames/s", "seed 5", "seed 6", "stopped"}) {
        EXPECT_NE(output.find(part), std::string::npos) << part << "\n" << output;
    }
}

// stop returns -1 for a process killed by SIGKILL. Reads keep going until the lost connection
// shows up as 19.
TEST(NetsimProgram, AKilledSimulatorIsALostConnection) {
    NetsimProcess netsim({"--listen", "127.0.0.1:0"});
    ASSERT_TRUE(netsim.waitFor("listening", 1, 10s)) << netsim.output();
    const int32_t port = portOf(netsim.listening().at(0));
    int32_t handle = -1;
    ASSERT_EQ(TavoKraOpenNetwork("127.0.0.1", port, &handle, TAVOKRA_TYPE_KRA64, nullptr), 0);
    configureAndStart(handle, 50.0f);
    ASSERT_EQ(readFrames(handle).result, 0);
    EXPECT_EQ(netsim.stop(SIGKILL, 10s), -1);
    int32_t result = 0;
    const auto deadline = Clock::now() + 20s;
    while (result == 0 && Clock::now() < deadline) {
        result = readFrames(handle).result;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result, 19);
    TavoKraClose(handle);
}

TEST(NetsimProgram, QuietSaysNothingAndStopsOnSigint) {
    const int32_t port = unusedPort();
    // With --quiet there is no "listening" line to wait for, so the open below retries every 20 ms
    // until the program accepts.
    NetsimProcess netsim({"--listen", "127.0.0.1:" + std::to_string(port), "--quiet"});
    int32_t handle = -1;
    int32_t result = -1;
    const auto deadline = Clock::now() + 20s;
    while (result != 0 && Clock::now() < deadline) {
        result = TavoKraOpenNetwork("127.0.0.1", port, &handle, TAVOKRA_TYPE_KRA64, nullptr);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(result, 0);
    configureAndStart(handle, 50.0f);
    // SIGINT also stops it with exit status 0. The output stays empty and the open session reads
    // as lost.
    EXPECT_EQ(netsim.stop(SIGINT, 10s), 0);
    EXPECT_EQ(netsim.output(), "");
    EXPECT_EQ(readFrames(handle).result, 19);
    TavoKraClose(handle);
}

// Exit status 2 for an unknown option, 1 for an address already in use, and 0 for --help, whose
// text mentions --drop-after.
TEST(NetsimProgram, BadCommandLinesAndBusyAddressesFail) {
    NetsimProcess badOption({"--frobnicate"});
    EXPECT_EQ(badOption.wait(10s), 2);
    EXPECT_NE(badOption.output().find("unknown option"), std::string::npos);

    // taken keeps its port bound while the program tries to listen on it.
    TavoKraSim::TcpListener taken;
    std::string error;
    ASSERT_TRUE(taken.listen(0x7F000001u, 0, error));
    NetsimProcess busy({"--listen", "127.0.0.1:" + std::to_string(taken.localPort())});
    EXPECT_EQ(busy.wait(10s), 1);
    EXPECT_NE(busy.output().find("cannot listen on 127.0.0.1:"), std::string::npos) << busy.output();

    NetsimProcess help({"--help"});
    EXPECT_EQ(help.wait(10s), 0);
    EXPECT_NE(help.output().find("--drop-after"), std::string::npos);
}

}  // namespace
