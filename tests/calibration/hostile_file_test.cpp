// Every hostile calibration path through the loader, on a thread with the
// stack of the Windows host's main thread.
#include "calibration/frame_calibrator.h"

#include "hostile_calibration_files.h"
#include "small_stack_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(HostileCalibrationFile, LoadsOrFailsWithItsTextWithoutWaitingOrCrashing) {
    for (const HostileCalibrationFile& file : hostile::cases()) {
        SCOPED_TRACE(file.name);
        const TempFolder folder;
        const std::string path = hostile::makePath(file, folder);
        std::string outcome;
        TavoKra::FrameCalibrator calibrator;
        runWithStack(windowsMainThreadStack, [&] {
            try {
                calibrator.load(path);
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        });
        EXPECT_EQ(outcome, hostile::expectedText(file, path));
        if (outcome.empty()) {
            EXPECT_EQ(calibrator.sensitivity(0), 7);
            EXPECT_EQ(calibrator.pointCount(0, 0), file.points);
        }
    }
}
