// Files that open but cannot be read: the load fails with the path in its
// text, and whatever it opened is closed again.
#include "calibration/frame_calibrator.h"
#include "calibration/xml_error.h"
#include "calibration/xml_parser.h"
#include "open_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The text of the xml_error the load throws, or a note that it threw none.
std::string xmlErrorOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const TavoKra::xml_error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("not an xml_error: ") + error.what();
    }
    return "no error";
}

}  // namespace

TEST(UnreadableFile, FailsWithThePathAndClosesWhatItOpened) {
    TempFolder folder;
    const std::string paths[] = {
        "/proc/self/mem",        // a regular file; reading at offset 0 fails with EIO
        folder.path().string(),  // a folder, which opens for reading on Linux
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> load;
    } loaders[] = {
        {"load_xml_file", [](const std::string& path) { TavoKra::load_xml_file(path); }},
        {"FrameCalibrator::load", [](const std::string& path) { TavoKra::FrameCalibrator().load(path); }},
    };
    for (const auto& loader : loaders) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(loader.what) + " " + path);
            const std::size_t openBefore = openFileCount();
            const std::string text = xmlErrorOf([&] { loader.load(path); });
            EXPECT_EQ(openFileCount(), openBefore);
            // "Can't open file : " and the path, or another text that names it.
            EXPECT_NE(text.find(" : " + path), std::string::npos) << text;
        }
    }
}
