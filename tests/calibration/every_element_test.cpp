// The loader checks every element of a list, not only the first: a full
// calibration (64 selected positions, 8 columns of 8 rows of points) that is
// bad only in its last element of a kind fails with that element's text.
#include "calibration/frame_calibrator.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

// A complete valid document (64 selections and 8 columns of 8 rows of two points each). Each
// string member replaces the last element of its kind, so a case can break only that element.
// Aggregate order: lastSelected, lastColumn, extraRows, lastPoint.
struct Full {
    // The last <selected>, the last <column>'s attributes, its extra rows,
    // and the last point of its last row.
    std::string lastSelected = R"(<selected column="7" row="7"/>)";
    std::string lastColumn = R"(sensitivity="9")";
    std::string extraRows;
    std::string lastPoint = R"(<point x="2" y="70"/>)";

    std::string document() const {
        std::string text = R"(<calibration unit="N" enableMode="2"><customSelected>)";
        // The 63 generated selections are column k%8 and row k/8; k=62 gives column 6, row 7, and
        // the default lastSelected adds column 7, row 7.
        for (int k = 0; k < 63; ++k) {
            text += "<selected column=\"" + std::to_string(k % 8) + "\" row=\"" + std::to_string(k / 8) + "\"/>";
        }
        text += lastSelected + "</customSelected><columns>";
        for (int c = 0; c < 8; ++c) {
            // Columns 0 to 6 get sensitivity c+1 (1 to 7); column 7 takes lastColumn, whose
            // default gives 9.
            text += c == 7 ? "<column " + lastColumn + ">" : "<column sensitivity=\"" + std::to_string(c + 1) + "\">";
            for (int r = 0; r < 8; ++r) {
                text += "<row><point x=\"0\" y=\"" + std::to_string(c * 10 + r) + "\"/>";
                text += c == 7 && r == 7 ? lastPoint : "<point x=\"2\" y=\"" + std::to_string(c * 10 + r) + "\"/>";
                text += "</row>";
            }
            // extraRows follows column 7's eight rows, so "<row/>" makes a ninth row.
            if (c == 7) text += extraRows;
            text += "</column>";
        }
        return text + "</columns></calibration>";
    }
};

// Returns the text of the exception load throws, or an empty string when the load succeeds.
std::string loadError(const Full& full) {
    const TempFolder folder;
    TavoKra::FrameCalibrator calibrator;
    try {
        calibrator.load(folder.write("full.kracal3", full.document()));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(CalibrationLists, AFullFileLoadsWhole) {
    const TempFolder folder;
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(folder.write("full.kracal3", Full().document()));
    // Column 0 has sensitivity 1 from c+1; column 7 has 9 from the default lastColumn.
    EXPECT_EQ(calibrator.sensitivity(0), 1);
    EXPECT_EQ(calibrator.sensitivity(7), 9);
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) {
            EXPECT_TRUE(calibrator.selected(c, r)) << c << "," << r;
            EXPECT_EQ(calibrator.pointCount(c, r), 2u) << c << "," << r;
        }
    }
}

TEST(CalibrationLists, TheLastElementOfEachListIsCheckedToo) {
    const Full good;
    const std::string selected = good.lastSelected;
    const std::string column = good.lastColumn;
    // Each case breaks one last element and copies the other three defaults.
    const std::string point = good.lastPoint;
    const struct {
        const char* what;
        Full full;
        const char* error;
    } cases[] = {
        {"last selection's row 8",
         {R"(<selected column="7" row="8"/>)", column, "", point},
         "Invalid row in custom selection."},
        {"last selection's column -1",
         {R"(<selected column="-1" row="7"/>)", column, "", point},
         "Invalid column in custom selection."},
        {"last selection without column",
         {R"(<selected row="7"/>)", column, "", point},
         "Element 'selected' has no attribute 'column'."},
        {"last column without sensitivity",
         {selected, R"(unit="N")", "", point},
         "Element 'column' has no attribute 'sensitivity'."},
        {"last column with a ninth row",
         {selected, column, "<row/>", point},
         "Invalid file structure (too many rows)."},
        {"last point without y", {selected, column, "", R"(<point x="2"/>)"}, "Element 'point' has no attribute 'y'."},
        {"last point's x beyond single precision",
         {selected, column, "", R"(<point x="1e39" y="1"/>)"},
         "bad numeric conversion: positive overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 1e39 fits a double but exceeds the float range, so it fails only when narrowed.
        EXPECT_EQ(loadError(c.full), c.error);
    }
}

// Attributes beyond the eighth are kept by the parser in another way than
// the first eight: a root with more of them loads like any other.
TEST(CalibrationLists, ARootWithManyAttributesLoads) {
    // Together with unit and enableMode, these give roots of 8, 9, 10 and 102 attributes, so both
    // sides of the eighth attribute are covered.
    for (const int extra : {6, 7, 8, 100}) {
        SCOPED_TRACE(extra);
        std::string attributes;
        for (int i = 0; i < extra; ++i) attributes += " note" + std::to_string(i) + "=\"x\"";
        const TempFolder folder;
        TavoKra::FrameCalibrator calibrator;
        calibrator.load(folder.write(
            "many.kracal3", "<calibration" + attributes + R"( unit="mV" enableMode="1"><customSelected/><columns>)" +
                                R"(<column sensitivity="5"><row><point x="0" y="1"/></row></column></columns>)" +
                                "</calibration>"));
        EXPECT_EQ(calibrator.unit(), "mV");
        EXPECT_EQ(calibrator.enableMode(), 1);
        EXPECT_EQ(calibrator.sensitivity(0), 5);
        EXPECT_EQ(calibrator.pointCount(0, 0), 1u);
    }
}
