// Every hostile calibration path through the loader, on a thread with the
// stack of the Windows host's main thread.
#include "calibration/frame_calibrator.h"

#include "hostile_calibration_files.h"
#include "small_stack_thread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

// A calibration file reached through a symbolic link is the file the link
// names: a regular file loads, anything else is refused as it is without
// the link, and without waiting for a writer of a named pipe.
TEST(HostileCalibrationFile, SymbolicLinksAreJudgedByWhatTheyName) {
    const TempFolder folder;
    const std::filesystem::path base = folder.path();
    const std::string valid = folder.write("valid.kracal3", hostile::head + hostile::tail);
    const std::string pipe = (base / "pipe.kracal3").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(base / "sub");
    std::filesystem::create_symlink(valid, base / "to-file.kracal3");
    std::filesystem::create_symlink("valid.kracal3", base / "relative.kracal3");
    std::filesystem::create_symlink(base / "to-file.kracal3", base / "to-link.kracal3");
    std::filesystem::create_symlink(pipe, base / "to-pipe.kracal3");
    std::filesystem::create_symlink("/dev/zero", base / "to-device.kracal3");
    std::filesystem::create_symlink(base / "sub", base / "to-folder.kracal3");
    std::filesystem::create_symlink(base / "gone.kracal3", base / "dangling.kracal3");

    const struct {
        const char* link;
        bool loads;
    } cases[] = {
        {"to-file.kracal3", true},   {"relative.kracal3", true},   {"to-link.kracal3", true},
        {"to-pipe.kracal3", false},  {"to-device.kracal3", false}, {"to-folder.kracal3", false},
        {"dangling.kracal3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string path = (base / c.link).string();
        std::string outcome;
        TavoKra::FrameCalibrator calibrator;
        try {
            calibrator.load(path);
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        if (c.loads) {
            EXPECT_EQ(outcome, "");
            EXPECT_EQ(calibrator.sensitivity(0), 7);
            EXPECT_EQ(calibrator.pointCount(0, 0), 1u);
        } else {
            EXPECT_EQ(outcome, hostile::cantOpen + path);
        }
    }
}
