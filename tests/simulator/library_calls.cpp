/*
 * Wraps the device library's C calls as the module makes them: fetching an error text, building
 * the module's input frame, configuring and starting a device, reading one batch of frames, and
 * setting every column sensitivity. configureAndStart must succeed before readFrames yields
 * frames. Its ASSERTs end only the helper, not the calling test, so callers carry on after a
 * failure.
 */
#include "library_calls.h"

#include <gtest/gtest.h>

namespace SimTest {

std::string errorText(int32_t result) {
    const int32_t length = TavoKraGetErrorLength(result);
    // One extra char for the terminator. The zero fill keeps the string terminated even if the
    // library writes fewer characters.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(TavoKraGetError(result, text.data()), 0);
    // The library must write exactly `length` characters and the terminator.
    EXPECT_EQ(text[static_cast<size_t>(length)], '\0');
    return std::string(text.data());
}

std::vector<int32_t> moduleInputFrame() {
    // Counter first, then port 1, 64 sensors and 4 analog inputs, 70 ids in all.
    std::vector<int32_t> ids{TAVOKRA_ID_COUNTER, TAVOKRA_ID_DIGITAL_PORT + 1};
    for (int32_t i = 0; i < 64; ++i) {
        ids.push_back(TAVOKRA_ID_SENSOR_INPUT + i);
    }
    for (int32_t i = 0; i < 4; ++i) {
        ids.push_back(TAVOKRA_ID_ANALOG_INPUT + i);
    }
    return ids;
}

void configureAndStart(int32_t handle, float rate) {
    ASSERT_EQ(TavoKraSetDigitalPortOutputEnableMask(handle, TAVOKRA_ID_DIGITAL_PORT + 1, 0), 0);
    ASSERT_EQ(TavoKraWriteDigitalPort(handle, TAVOKRA_ID_DIGITAL_PORT + 1, 0), 0);
    ASSERT_EQ(TavoKraSetCounterConfig(handle, TAVOKRA_ID_COUNTER, TAVOKRA_COUNTER_CODE), 0);
    ASSERT_EQ(TavoKraSetCounterEnable(handle, TAVOKRA_ID_COUNTER, 1), 0);
    const std::vector<int32_t> ids = moduleInputFrame();
    ASSERT_EQ(TavoKraSetupInputFrame(handle, ids.data(), static_cast<int32_t>(ids.size())), 0);
    float actual = 0.0f;
    ASSERT_EQ(TavoKraStartDataAcquisition(handle, 0, rate, -1, &actual), 0);
    // The device must grant the requested rate exactly.
    ASSERT_EQ(actual, rate);
}

ReadResult readFrames(int32_t handle) {
    ReadResult read;
    // -1 shows a count the call never wrote.
    read.count = -1;
    read.result = TavoKraReadNonBlocking(handle, read.floats.data(), read.integers.data(), &read.count);
    return read;
}

void setAllSensitivities(int32_t handle, int32_t sensitivity) {
    for (int32_t column = 0; column < 8; ++column) {
        ASSERT_EQ(TavoKraSetColumnSensitivity(handle, column, sensitivity), 0);
    }
}

}  // namespace SimTest
