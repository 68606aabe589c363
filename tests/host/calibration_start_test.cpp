// Every hostile calibration path through CSimStart, on a thread with the
// stack of the Windows host's main thread: the start never waits or crashes,
// and a file that does not load leaves its own text for "$Error".
#include "host/entry_points.h"
#include "host/module_config.h"

#include "fake_tavokra.h"
#include "hostile_calibration_files.h"
#include "small_stack_thread.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <string>

TEST(CalibratedStart, HostileFilesStartOrShowTheirText) {
    initDefaultConfig();
    for (const HostileCalibrationFile& file : hostile::cases()) {
        SCOPED_TRACE(file.name);
        fake::reset();
        const TempFolder folder;
        const std::string path = hostile::makePath(file, folder);
        hostsim::UserBlock block = configuredBlock(true, "", path);
        double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
        double outputs[10] = {};
        runWithStack(windowsMainThreadStack, [&] { CSimStart(inputs, outputs, block.data()); });
        const std::string expected = hostile::expectedText(file, path);
        EXPECT_EQ(block.record().hasError, expected.empty() ? 0 : 1);
        EXPECT_EQ(std::string(block.record().errorMessage), expected.substr(0, 127));
        // A bad calibration file never opens the device.
        if (!expected.empty()) {
            EXPECT_EQ(fake::callCount("TavoKraBeginEnumerate"), 0);
        }
        CSimStop(inputs, outputs, block.data());
        EXPECT_TRUE(guardIntact(block));
    }
}
