// The hostile calibration files at full size, up to the largest file
// allowed, through the loader and through CSimStart, each on a thread with
// the stack of the Windows host's main thread: each loads or fails with its
// text.
#include "calibration/frame_calibrator.h"
#include "host/entry_points.h"
#include "host/module_config.h"

#include "fake_tavokra.h"
#include "hostile_calibration_files.h"
#include "small_stack_thread.h"
#include "test_blocks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(LargeCalibrationFile, LoadsOrFailsWithItsTextThroughTheLoaderAndTheStart) {
    initDefaultConfig();
    for (const HostileCalibrationFile& file : hostile::largeCases()) {
        SCOPED_TRACE(file.name);
        const TempFolder folder;
        const std::string path = hostile::makePath(file, folder);
        const std::string expected = hostile::expectedText(file, path);

        std::string outcome;
        TavoKra::FrameCalibrator calibrator;
        runWithStack(windowsMainThreadStack, [&] {
            try {
                calibrator.load(path);
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        });
        EXPECT_EQ(outcome, expected);
        if (outcome.empty()) {
            EXPECT_EQ(calibrator.sensitivity(0), 7);
            EXPECT_EQ(calibrator.pointCount(0, 0), file.points);
        }

        fake::reset();
        hostsim::UserBlock block = configuredBlock(true, "", path);
        double inputs[9] = {8, 31, 31, 31, 31, 31, 31, 31, 31};
        double outputs[10] = {};
        runWithStack(windowsMainThreadStack, [&] { CSimStart(inputs, outputs, block.data()); });
        EXPECT_EQ(block.record().hasError, expected.empty() ? 0 : 1);
        EXPECT_EQ(std::string(block.record().errorMessage), expected.substr(0, 127));
        CSimStop(inputs, outputs, block.data());
        EXPECT_TRUE(guardIntact(block));
    }
}
