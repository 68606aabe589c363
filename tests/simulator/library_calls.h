// Helpers for tests that call the stand-in device library through its C
// functions, as the module does.
#ifndef KRA64_TESTS_SIMULATOR_LIBRARY_CALLS_H
#define KRA64_TESTS_SIMULATOR_LIBRARY_CALLS_H

#include "device/tavokra_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SimTest {

constexpr int32_t floatsPerFrame = 68;
constexpr int32_t integersPerFrame = 5;
constexpr int32_t maxFrames = 32;

// The text for a result, fetched the way the module fetches it.
std::string errorText(int32_t result);

// Counter 0, port 1, sensors 0 to 63, analog inputs 0 to 3.
std::vector<int32_t> moduleInputFrame();

// Configures an open device as the module does and starts it at `rate`.
void configureAndStart(int32_t handle, float rate);

struct ReadResult {
    int32_t result = 0;
    int32_t count = 0;
    std::vector<float> floats = std::vector<float>(maxFrames * floatsPerFrame, 0.0f);
    std::vector<int32_t> integers = std::vector<int32_t>(maxFrames * integersPerFrame, 0);

    float sensor(int32_t frame, int32_t index) const { return floats[frame * floatsPerFrame + 4 + index]; }
    int32_t port(int32_t frame, int32_t index) const { return integers[frame * integersPerFrame + index]; }
    int32_t counter(int32_t frame) const { return integers[frame * integersPerFrame + 2]; }
};

ReadResult readFrames(int32_t handle);

void setAllSensitivities(int32_t handle, int32_t sensitivity);

}  // namespace SimTest

#endif
