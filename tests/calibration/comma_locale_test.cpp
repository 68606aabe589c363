// A host may run with a locale whose decimal separator is a comma; the
// calibration file's numbers use a period whatever the process locale is.
#include "calibration/frame_calibrator.h"
#include "calibration/number_text.h"
#include "calibration/xml_parser.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

using TavoKra::FrameCalibrator;

namespace {

// Restores the process locale and LOCPATH as they were.
class LocaleRestorer {
public:
    LocaleRestorer() : saved_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* path = std::getenv("LOCPATH")) {
            savedPath_ = path;
            hadPath_ = true;
        }
    }
    ~LocaleRestorer() {
#ifndef _WIN32
        if (hadPath_) {
            setenv("LOCPATH", savedPath_.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
#endif
        std::setlocale(LC_ALL, saved_.c_str());
    }
    LocaleRestorer(const LocaleRestorer&) = delete;
    LocaleRestorer& operator=(const LocaleRestorer&) = delete;

private:
    std::string saved_;
    std::string savedPath_;
    bool hadPath_ = false;
};

bool hasCommaDecimal() {
    const char* point = std::localeconv()->decimal_point;
    return point != nullptr && std::string(point) == ",";
}

// Switches the process to a comma-decimal locale: an installed one, else one
// compiled into the folder with localedef. False when neither works.
bool switchToCommaLocale(const TempFolder& folder) {
    for (const char* name :
         {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "German_Germany.1252", "German"}) {
        if (std::setlocale(LC_ALL, name) && hasCommaDecimal()) return true;
    }
#ifdef _WIN32
    (void)folder;  // Windows has every locale built in.
    return false;
#else
    const std::string target = (folder.path() / "de_DE.UTF-8").string();
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
    (void)std::system(command.c_str());  // warnings give a non-zero status; trying it decides
    setenv("LOCPATH", folder.path().c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") && hasCommaDecimal();
#endif
}

}  // namespace

TEST(CommaLocale, CalibrationNumbersAreReadWithAPeriod) {
    TempFolder folder;
    const std::string path = folder.write(
        "comma.kracal3",
        R"(<calibration unit="N" enableMode=" 2"><customSelected><selected column="+3" row="4"/></customSelected>)"
        R"(<columns><column sensitivity="42"><row><point x="2.5" y="-0.5e1"/><point x="0x1.8p1" y="1,5"/></row>)"
        R"(</column></columns></calibration>)");

    LocaleRestorer restorer;
    if (!switchToCommaLocale(folder)) {
        GTEST_SKIP() << "no comma-decimal locale could be had (Debian package locales provides localedef)";
    }
    // The locale really bites the standard conversions.
    ASSERT_EQ(std::strtod("2.5", nullptr), 2.0);
    ASSERT_EQ(std::strtod("2,5", nullptr), 2.5);

    EXPECT_EQ(TavoKra::readDouble("2.5", 0.0), 2.5);
    EXPECT_EQ(TavoKra::readDouble("2,5", 0.0), 2.0);
    EXPECT_EQ(TavoKra::readInt32(" 42", 0), 42);

    FrameCalibrator calibrator;
    calibrator.load(path);
    EXPECT_EQ(calibrator.enableMode(), 2);
    EXPECT_TRUE(calibrator.selected(4, 3));
    EXPECT_EQ(calibrator.sensitivity(0), 42);
    ASSERT_EQ(calibrator.pointCount(0, 0), 2u);
    EXPECT_EQ(calibrator.curve(0, 0).point(0).x, 2.5f);
    EXPECT_EQ(calibrator.curve(0, 0).point(0).y, -5.0f);
    EXPECT_EQ(calibrator.curve(0, 0).point(1).x, 3.0f);
    EXPECT_EQ(calibrator.curve(0, 0).point(1).y, 1.0f);
}
