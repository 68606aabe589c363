// The process ends while a capture thread is held in a library call that
// never returns: the exit waits for it no longer than the bound, and ends.
#include "host/entry_points.h"
#include "host/module_config.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(SessionExit, ProcessExitLeavesAThreadStuckInTheLibraryBehind) {
    // Forked before any thread runs here (thread sanitizers refuse a fork of
    // a threaded process).
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        initDefaultConfig();
        fake::reset();
        static hostsim::UserBlock block = configuredBlock(true);
        CSimStart(nullptr, nullptr, block.data());
        if (!fake::waitForCallCount("TavoKraReadNonBlocking", 1)) std::_Exit(3);
        fake::block("TavoKraReadNonBlocking");
        if (!fake::waitUntilBlocked("TavoKraReadNonBlocking")) std::_Exit(4);
        std::exit(0);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_NE(done, 0) << "the process hung while ending";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
