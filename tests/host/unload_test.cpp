// Unloading the module, or ending the process, while components run.
#include "eventually.h"
#include "hostile_peer.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The entry points as the host resolves them.
struct Module {
    void* handle = nullptr;
    void (*simStart)(double*, double*, void*) = nullptr;
    void (*calculate)(double*, double*, void*, char**) = nullptr;
    void (*simStop)(double*, double*, void*) = nullptr;

    explicit Module(int flags = RTLD_NOW | RTLD_LOCAL) {
        handle = dlopen(KRA64_MODULE_PATH, flags);
        if (handle == nullptr) return;
        simStart = reinterpret_cast<decltype(simStart)>(dlsym(handle, "CSimStart"));
        calculate = reinterpret_cast<decltype(calculate)>(dlsym(handle, "CCalculateEx"));
        simStop = reinterpret_cast<decltype(simStop)>(dlsym(handle, "CSimStop"));
    }
};

// One step; the "HasError" pin, and whether any sensor pin shows a reading.
double step(const Module& module, hostsim::UserBlock& block, bool* reading = nullptr) {
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
    module.calculate(inputs, outputs, block.data(), texts);
    if (reading != nullptr) {
        *reading = false;
        for (int j = 0; j < 8; ++j) *reading = *reading || outputs[j] != 0.0;
    }
    return outputs[8];
}

// Runs body in a child process; the child must end with status 0 within the
// deadline.
void expectCleanChildExit(void (*body)()) {
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        body();
        std::_Exit(99);  // body ends the process itself
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process hung while ending";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the process crashed, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

TEST(Unload, DlcloseWhileComponentsRunKeepsThemRunningUntilStopped) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    // The USB device serves one session: the second component has a network
    // device of its own.
    HostilePeer peer(PeerScript{});
    hostsim::UserBlock first = configuredBlock(true);
    hostsim::UserBlock second = configuredBlock(false, peer.address());
    module.simStart(nullptr, nullptr, first.data());
    module.simStart(nullptr, nullptr, second.data());
    EXPECT_EQ(step(module, first), 0.0);

    EXPECT_EQ(dlclose(module.handle), 0);
    // The capture threads still run the module's code, so it stays loaded.
    Module again(RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(again.handle, nullptr);
    // Frames keep arriving.
    EXPECT_TRUE(eventually([&] {
        bool reading = false;
        return step(again, first, &reading) == 0.0 && reading;
    }));
    EXPECT_EQ(step(again, second), 0.0);

    again.simStop(nullptr, nullptr, first.data());
    again.simStop(nullptr, nullptr, second.data());
    EXPECT_EQ(dlclose(again.handle), 0);
    // Nothing runs any more: the module is gone.
    EXPECT_EQ(dlopen(KRA64_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(Unload, ProcessExitWhileComponentsRun) {
    expectCleanChildExit([] {
        Module module;
        if (module.handle == nullptr) std::_Exit(2);
        static hostsim::UserBlock blocks[3] = {configuredBlock(true), configuredBlock(true), configuredBlock(true)};
        for (hostsim::UserBlock& block : blocks) module.simStart(nullptr, nullptr, block.data());
        step(module, blocks[0]);
        std::exit(0);
    });
}

TEST(Unload, DlcloseThenProcessExitWhileComponentsRun) {
    expectCleanChildExit([] {
        Module module;
        if (module.handle == nullptr) std::_Exit(2);
        static hostsim::UserBlock block = configuredBlock(true);
        module.simStart(nullptr, nullptr, block.data());
        step(module, block);
        dlclose(module.handle);
        std::exit(0);
    });
}
