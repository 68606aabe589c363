// Several host threads calling the entry points at once, on blocks of their
// own, on shared blocks and on unconfigured blocks that share the default
// record. Run under ThreadSanitizer, any unguarded access is reported.
#include "host/entry_points.h"
#include "host/module_config.h"
#include "host/module_registry.h"

#include "fake_tavokra.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

void callAtRandom(hostsim::UserBlock& block, std::mt19937& random) {
    double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
    double outputs[10] = {};
    char* texts[10] = {};
    char name[64] = {};
    switch (random() % 8) {
    case 0:
        CSimStart(inputs, outputs, block.data());
        break;
    case 1:
        CSimStop(inputs, outputs, block.data());
        break;
    case 2:
        CConfigure(block.data());
        break;
    case 3:
        CNumInputsEx(block.data());
        CNumOutputsEx(block.data());
        GetInputName(static_cast<uint8_t>(random() % 9), name);
        GetOutputName(static_cast<uint8_t>(random() % 10), name);
        break;
    default:
        inputs[0] = static_cast<double>(random() % 100);
        inputs[1 + random() % 8] = static_cast<double>(random() % 64);
        CCalculateEx(inputs, outputs, block.data(), texts);
        break;
    }
}

}  // namespace

TEST(Concurrency, HostThreadsCallAnyEntryPointAtOnce) {
    initDefaultConfig();
    fake::reset();
    constexpr int threadCount = 4;
    // Per thread one block of its own; two configured and two unconfigured
    // blocks that all threads use.
    std::vector<hostsim::UserBlock> own(threadCount, configuredBlock(true));
    std::vector<hostsim::UserBlock> shared = {configuredBlock(true), configuredBlock(false, "10.0.0.1"), placedBlock(),
                                              placedBlock()};

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int i = 0; i < 400; ++i) {
                hostsim::UserBlock& block = random() % 2 == 0 ? own[t] : shared[random() % shared.size()];
                callAtRandom(block, random);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (hostsim::UserBlock& block : own) CSimStop(nullptr, nullptr, block.data());
    for (hostsim::UserBlock& block : shared) CSimStop(nullptr, nullptr, block.data());
    // Entries whose record was taken over by a later start on the shared
    // default record are reached by no block any more: wind them down.
    for (hostsim::UserBlock& block : shared) {
        CSimStart(nullptr, nullptr, block.data());
        CSimStop(nullptr, nullptr, block.data());
    }
    CSimStart(nullptr, nullptr, nullptr);
    CSimStop(nullptr, nullptr, nullptr);
    EXPECT_EQ(moduleRegistry.size(), 0u);
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen") + fake::callCount("TavoKraOpenNetwork"));
    for (const hostsim::UserBlock& block : own) EXPECT_TRUE(guardIntact(block));
    for (const hostsim::UserBlock& block : shared) EXPECT_TRUE(guardIntact(block));
}

// A fresh block, configured on one thread while another entry point uses it:
// that call reads the block's magic to choose between it and the default
// record while the configuration writes the whole record. Random calls
// rarely meet in that window. Here the other call comes at once or a little
// later, so that it reads both before and after the configuration's write.
TEST(Concurrency, ConfigureAndAnotherEntryPointOnAFreshBlockAtOnce) {
    initDefaultConfig();
    fake::reset();
    const struct {
        const char* name;
        void (*call)(void* block);
    } others[] = {
        {"CSimStart", [](void* block) { CSimStart(nullptr, nullptr, block); }},
        {"CCalculateEx",
         [](void* block) {
             double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
             double outputs[10] = {};
             char* texts[10] = {};
             CCalculateEx(inputs, outputs, block, texts);
         }},
        {"CSimStop", [](void* block) { CSimStop(nullptr, nullptr, block); }},
        {"CNumInputsEx", [](void* block) { CNumInputsEx(block); }},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        for (int i = 0; i < 40; ++i) {
            hostsim::UserBlock block = placedBlock();
            std::atomic<int> arrived{0};
            const auto together = [&] {
                ++arrived;
                while (arrived.load() < 2) std::this_thread::yield();
            };
            std::thread configure([&] {
                together();
                CConfigure(block.data());
            });
            const auto lateBy = std::chrono::microseconds(i % 2 == 0 ? 0 : 50 << (i % 8));
            std::thread call([&] {
                together();
                std::this_thread::sleep_for(lateBy);
                other.call(block.data());
            });
            configure.join();
            call.join();
            // A start took the block's record or the default one.
            CSimStop(nullptr, nullptr, block.data());
            CSimStop(nullptr, nullptr, nullptr);
            EXPECT_TRUE(guardIntact(block));
        }
    }
    EXPECT_EQ(moduleRegistry.size(), 0u);
    EXPECT_EQ(fake::callCount("TavoKraClose"), fake::callCount("TavoKraOpen"));
}
