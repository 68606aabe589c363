// The module's entry points against network devices that misbehave: slow,
// silent, unreachable, absurd or garbled. Whatever the device does, the
// host's calls return and the failure shows on the error pins. How long the
// calls take is measured by the benchmarks (bench/hostile_bench.cpp); the
// order of events is shown against the scripted library in session_test.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "eventually.h"
#include "hostile_peer.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using std::chrono::milliseconds;

// The stand-in library waits 1 s for each answer.
constexpr milliseconds answerTimeout{1000};
// A slow answer still comes well within the library's deadline: a loaded
// machine that wakes the peer or the library late must not turn it into a
// timeout, which would end the conversation the tests want to stop in.
constexpr milliseconds slowAnswer = answerTimeout / 2;

struct Component {
    hostsim::UserBlock block;
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};

    explicit Component(const std::string& address) : block(configuredBlock(false, address)) {}

    void start() { CSimStart(inputs, outputs, block.data()); }
    void step() { CCalculateEx(inputs, outputs, block.data(), texts); }
    void stop() { CSimStop(inputs, outputs, block.data()); }
    std::string errorText() const { return texts[9] == nullptr ? "" : texts[9]; }
};

class HostileDevice : public ::testing::Test {
protected:
    void SetUp() override { initDefaultConfig(); }
};

}  // namespace

// Steps until the peer has received `requests` requests, then stops: the
// stop comes in the middle of a slow conversation.
TEST_F(HostileDevice, SlowAnswersHoldUpNeitherStartNorStepsNorStop) {
    struct Case {
        const char* what;
        PeerScript script;
        int requests;  // stop once the peer has seen this many
    };
    PeerScript opening;
    opening.answerDelay = slowAnswer;
    PeerScript acquiring;
    acquiring.answerDelay = slowAnswer;
    acquiring.delayOnlyWhileAcquiring = true;
    const Case cases[] = {
        // The call in progress.
        {"every answer slow, stopped while opening", opening, 3},
        // The read in progress, then the stop of acquisition.
        {"slow once acquiring, stopped while reading", acquiring, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer(c.script);
        Component component(peer.address());
        // A start whose conversation ended before the stop was due (an
        // answer that a stalled machine delivered after the deadline) is
        // stopped and made again: the stop must come in the middle.
        bool inConversation = false;
        for (int attempt = 0; attempt < 5 && !inConversation; ++attempt) {
            const int before = peer.requests();
            component.start();
            eventually(
                [&] {
                    component.step();
                    inConversation = component.outputs[8] == 0.0 && peer.requests() - before >= c.requests;
                    return inConversation || component.outputs[8] != 0.0;
                },
                std::chrono::seconds(60));
            if (!inConversation) component.stop();
        }
        ASSERT_TRUE(inConversation) << component.errorText();
        component.stop();
    }
}

TEST_F(HostileDevice, ASlowSensitivityChangeNeverHoldsUpAStep) {
    PeerScript script;
    script.answerDelay = slowAnswer;
    script.delayOnlySensitivity = true;
    HostilePeer peer(script);
    Component component(peer.address());
    component.start();
    // The first pass sends all eight sensitivities, each answered slowly,
    // before the first read; every step changes them again meanwhile.
    int value = 0;
    ASSERT_TRUE(eventually(
        [&] {
            for (int j = 1; j < 9; ++j) component.inputs[j] = value % 64;
            ++value;
            component.step();
            return component.outputs[0] == 100.0 || component.outputs[8] != 0.0;
        },
        std::chrono::seconds(60)))
        << component.errorText();
    component.stop();
}

TEST_F(HostileDevice, FailuresShowTheirTextWithinBoundedCalls) {
    struct Case {
        const char* what;
        PeerScript script;
        std::string text;  // "" : the connection text, which names the address
    };
    PeerScript blackHole;
    blackHole.blackHole = true;
    PeerScript silent;
    silent.silent = true;
    PeerScript absurd;
    absurd.sensorInputs = 2147483647;
    PeerScript hugeReads;
    hugeReads.framesPerRead = 1000000;
    PeerScript garbage;
    garbage.garbage = true;
    const Case cases[] = {
        {"black hole", blackHole, ""},
        {"silent", silent, "The device did not answer in time."},
        {"absurd layout", absurd, "The device reports more sensor inputs than a KRA64 can have."},
        {"huge reads", hugeReads, "The device reports more frames per read than a KRA64 can deliver."},
        {"garbage", garbage, "The device sent an invalid answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer(c.script);
        const std::string text = c.text.empty() ? "Connection to " + peer.address() + ":10001 timed out." : c.text;

        // Stopped in the middle of the trouble.
        Component early(peer.address());
        early.start();
        early.step();
        early.stop();

        // Left to fail: the text reaches the error pins.
        Component component(peer.address());
        component.start();
        EXPECT_TRUE(eventually(
            [&] {
                component.step();
                return component.outputs[8] == 5.0;
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(component.errorText(), text);
        component.stop();
    }
}

// The process ends while eight components talk to a slow device: the exit
// ends the sessions and the process, with status 0.
TEST_F(HostileDevice, ProcessExitEndsTheSessionsInTheMiddleOfAConversation) {
    // The child is forked before any thread runs here (thread sanitizers
    // refuse a fork of a threaded process); it learns the address by pipe.
    int addressPipe[2];
    int go[2];
    ASSERT_EQ(pipe(addressPipe), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Without the writing ends, a parent that gives up ends the child.
        close(addressPipe[1]);
        close(go[1]);
        char address[64] = {};
        if (read(addressPipe[0], address, sizeof address - 1) <= 0) std::_Exit(3);
        static hostsim::UserBlock blocks[8];
        for (hostsim::UserBlock& block : blocks) {
            block = configuredBlock(false, address);
            CSimStart(nullptr, nullptr, block.data());
        }
        // Until asked to end, a component whose conversation ended (an
        // answer that a stalled machine delivered after the deadline) is
        // started again, so that every one is talking when the exit comes.
        pollfd asked{go[0], POLLIN, 0};
        while (poll(&asked, 1, 20) == 0) {
            for (hostsim::UserBlock& block : blocks) {
                double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
                double outputs[10] = {};
                char* texts[10] = {};
                CCalculateEx(inputs, outputs, block.data(), texts);
                if (outputs[8] != 0.0) {
                    CSimStop(nullptr, nullptr, block.data());
                    CSimStart(nullptr, nullptr, block.data());
                }
            }
        }
        char byte = 0;
        if (read(go[0], &byte, 1) != 1) std::_Exit(3);
        std::exit(0);
    }
    PeerScript script;
    script.answerDelay = slowAnswer;
    HostilePeer peer(script);
    const std::string& address = peer.address();
    ASSERT_EQ(write(addressPipe[1], address.c_str(), address.size()), static_cast<ssize_t>(address.size()));
    // Every component is in its conversation.
    const bool talking = eventually([&] { return peer.requests() >= 8 + 8; }, std::chrono::seconds(60));
    ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    pid_t done = 0;
    eventually([&] { return (done = waitpid(child, &status, WNOHANG)) != 0; }, std::chrono::seconds(60));
    for (int end : {addressPipe[0], addressPipe[1], go[0], go[1]}) close(end);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(talking);
    ASSERT_NE(done, 0) << "the process hung while ending";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
