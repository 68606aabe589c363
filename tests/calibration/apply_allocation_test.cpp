// apply and applyDiagonal run on every simulation step: they must not
// allocate.
#include "calibration/frame_calibrator.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
// Counts every allocation made through the operators below; relaxed order is enough because only
// the total is read.
std::atomic<long> allocations{0};
}

// Every form that the program uses, so that all of them pair with free.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request asks malloc for one byte, so each success returns a pointer that is not
    // null; if malloc fails, the caller gets bad_alloc as usual.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// The array form calls the counting scalar form, so each array allocation is counted once.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The nothrow form is counted too, but it returns null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every replaced new gets its memory from malloc, so each delete form returns it with free.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

TEST(FrameCalibratorApply, DoesNotAllocate) {
    TempFolder folder;
    std::string columns;
    // Eight columns of eight rows with 32 points each, so every curve has enough points to make
    // apply do real work.
    for (int c = 0; c < 8; ++c) {
        columns += R"(<column sensitivity="31">)";
        for (int r = 0; r < 8; ++r) {
            columns += "<row>";
            for (int p = 0; p < 32; ++p) {
                columns += R"(<point x=")" + std::to_string(p) + R"(" y=")" + std::to_string(p * (r + 1)) + R"("/>)";
            }
            columns += "</row>";
        }
        columns += "</column>";
    }
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(folder.write("full.kracal3", R"(<calibration unit="N" enableMode="0"><customSelected/><columns>)" +
                                                     columns + "</columns></calibration>"));
    TavoKra::SensorFrame frame{};
    for (int i = 0; i < 64; ++i) frame.sensors[i] = static_cast<float>(i) * 0.5f - 1.0f;

    // Taken after loading and setting up the frame, so only allocations made inside the loop can
    // change the count.
    const long before = allocations.load();
    ASSERT_GT(before, 0) << "loading allocates: the counting operator new is not in use";
    float sum = 0;
    for (int step = 0; step < 100; ++step) {
        frame = calibrator.apply(frame);
        frame = calibrator.applyDiagonal(frame);
        // Reading from the results keeps the loop's work in use; the final check needs the sum to
        // be nonzero.
        sum += frame.sensors[step % 64];
    }
    EXPECT_EQ(allocations.load(), before);
    EXPECT_NE(sum, 0.0f);
}
