/*
 * Tests FrameCalibrator: its default state, and which exception type and text load reports first
 * when a document breaks several rules. It also covers how integer and point attributes are read,
 * sorted and narrowed, the limit of eight columns of eight rows, and that every load starts over
 * from the default state. The fixture writes each document string into a temporary folder and
 * loads it into a fresh calibrator. The apply tests build curves per position and check that apply
 * maps each sensor through its own curve, and that applyDiagonal matches apply bit for bit on the
 * diagonal while leaving every other value as read.
 */
#include "calibration/frame_calibrator.h"

#include "calibration/xml_error.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <boost/numeric/conversion/converter_policies.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using TavoKra::CalibrationCurve;
using TavoKra::FrameCalibrator;
using TavoKra::SensorFrame;

namespace {

// Records which catch clause took the exception, so the kind can be compared as well as the text.
enum class Kind { Xml, Runtime, Numeric };

// Names are compared with EXPECT_STREQ, so a mismatch prints readable names instead of enum
// values.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Xml:
        return "xml_error";
    case Kind::Runtime:
        return "runtime_error";
    case Kind::Numeric:
        return "bad_numeric_cast";
    }
    return "?";
}

std::string calibration(const std::string& rootAttributes, const std::string& body) {
    return "<calibration " + rootAttributes + ">" + body + "</calibration>";
}

// A valid file's body with the given columns.
std::string withColumns(const std::string& columns) {
    // Valid root attributes and an empty customSelected, so only the columns decide the outcome.
    return calibration(R"(unit="N" enableMode="0")", "<customSelected/><columns>" + columns + "</columns>");
}

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// x and y go into separate vectors, so whole curves can be compared with EXPECT_EQ.
std::vector<float> xs(const CalibrationCurve& curve) {
    std::vector<float> values;
    for (const auto& p : curve.points()) values.push_back(p.x);
    return values;
}

std::vector<float> ys(const CalibrationCurve& curve) {
    std::vector<float> values;
    for (const auto& p : curve.points()) values.push_back(p.y);
    return values;
}

// Default state: empty unit, mode 0, sensitivity 31 in every column, no points and no selections.
// Both loops run from 0 to 7, so the swapped arguments of selected still cover all 64 positions.
void expectDefaultState(const FrameCalibrator& calibrator) {
    EXPECT_EQ(calibrator.unit(), "");
    EXPECT_EQ(calibrator.enableMode(), 0);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(calibrator.sensitivity(c), 31) << c;
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(calibrator.pointCount(c, r), 0u) << c << "," << r;
            EXPECT_FALSE(calibrator.selected(r, c)) << r << "," << c;
        }
    }
}

class FrameCalibratorLoad : public ::testing::Test {
protected:
    // Every document is written under the same file name in this fixture's folder and loaded into
    // a fresh calibrator.
    FrameCalibrator load(const std::string& document) {
        FrameCalibrator calibrator;
        calibrator.load(folder.write("test.kracal3", document));
        return calibrator;
    }

    TempFolder folder;
};

}  // namespace

TEST_F(FrameCalibratorLoad, StartsInTheDefaultState) {
    expectDefaultState(FrameCalibrator());
}

// Documents with several faults show the order of the checks. The root is checked (its name
// case-sensitively) before unit and enableMode. Selections are range-checked even when columns is
// missing, and column before row. Too many columns is reported before the ninth column's missing
// sensitivity. x is checked before y. A point that fails to narrow is reported before a later
// ninth row, and a ninth row before a later bad point, so points are read as their rows are read.
TEST_F(FrameCalibratorLoad, ReportsTheFirstFailingCheck) {
    struct Case {
        const char* name;
        std::string document;
        Kind kind;
        std::string message;
    };
    const std::string point = R"(<point x="1" y="2"/>)";
    const Case cases[] = {
        {"empty file", "", Kind::Xml, "No root element."},
        {"comment only", "<?xml version=\"1.0\"?><!-- c -->", Kind::Xml, "No root element."},
        {"root with a capital", R"(<Calibration unit="N" enableMode="0"><customSelected/><columns/></Calibration>)",
         Kind::Runtime, "Invalid file structure (invalid root)."},
        {"other root without anything", "<calib/>", Kind::Runtime, "Invalid file structure (invalid root)."},
        {"no unit and no enableMode", "<calibration/>", Kind::Runtime,
         "Element 'calibration' has no attribute 'unit'."},
        {"no unit", calibration(R"(enableMode="0")", "<customSelected/><columns/>"), Kind::Runtime,
         "Element 'calibration' has no attribute 'unit'."},
        {"no enableMode", calibration(R"(unit="N")", ""), Kind::Runtime,
         "Element 'calibration' has no attribute 'enableMode'."},
        {"enableMode 3", calibration(R"(unit="N" enableMode="3")", ""), Kind::Runtime, "Invalid mode."},
        {"enableMode -1", calibration(R"(unit="N" enableMode="-1")", ""), Kind::Runtime, "Invalid mode."},
        {"no customSelected nor columns", calibration(R"(unit="N" enableMode="0")", ""), Kind::Runtime,
         "Invalid file structure (customSelected missing)."},
        {"customSelected only deeper down",
         calibration(R"(unit="N" enableMode="0")", "<x><customSelected/></x><columns/>"), Kind::Runtime,
         "Invalid file structure (customSelected missing)."},
        {"no columns", calibration(R"(unit="N" enableMode="0")", "<customSelected/>"), Kind::Runtime,
         "Invalid file structure (columns missing)."},
        {"selected column 8",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="8" row="0"/></customSelected><columns/>)"),
         Kind::Runtime, "Invalid column in custom selection."},
        {"selected column -1",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="-1" row="0"/></customSelected><columns/>)"),
         Kind::Runtime, "Invalid column in custom selection."},
        {"selected row 8",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="3" row="8"/></customSelected><columns/>)"),
         Kind::Runtime, "Invalid row in custom selection."},
        {"selected row -1",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="3" row="-1"/></customSelected><columns/>)"),
         Kind::Runtime, "Invalid row in custom selection."},
        {"column checked before row",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="9" row="9"/></customSelected><columns/>)"),
         Kind::Runtime, "Invalid column in custom selection."},
        {"selected without row",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="1"/></customSelected><columns/>)"),
         Kind::Runtime, "Element 'selected' has no attribute 'row'."},
        {"selected without column nor row",
         calibration(R"(unit="N" enableMode="0")", R"(<customSelected><selected/></customSelected><columns/>)"),
         Kind::Runtime, "Element 'selected' has no attribute 'column'."},
        {"selection before columns",
         calibration(R"(unit="N" enableMode="0")",
                     R"(<customSelected><selected column="1" row="12"/></customSelected>)"),
         Kind::Runtime, "Invalid row in custom selection."},
        {"nine columns, the ninth empty", withColumns(repeat(R"(<column sensitivity="31"/>)", 8) + "<column/>"),
         Kind::Runtime, "Invalid file structure (too many columns)."},
        {"column without sensitivity", withColumns(R"(<column sensitivity="1"/><column><row/></column>)"),
         Kind::Runtime, "Element 'column' has no attribute 'sensitivity'."},
        {"nine rows", withColumns(R"(<column sensitivity="31">)" + repeat("<row/>", 9) + "</column>"), Kind::Runtime,
         "Invalid file structure (too many rows)."},
        {"point without x", withColumns(R"(<column sensitivity="31"><row><point y="1"/></row></column>)"),
         Kind::Runtime, "Element 'point' has no attribute 'x'."},
        {"point without x nor y", withColumns(R"(<column sensitivity="31"><row><point/></row></column>)"),
         Kind::Runtime, "Element 'point' has no attribute 'x'."},
        {"point without y", withColumns(R"(<column sensitivity="31"><row><point x="1"/></row></column>)"),
         Kind::Runtime, "Element 'point' has no attribute 'y'."},
        {"x 1e39", withColumns(R"(<column sensitivity="31"><row><point x="1e39" y="1"/></row></column>)"),
         Kind::Numeric, "bad numeric conversion: positive overflow"},
        {"y -1e39", withColumns(R"(<column sensitivity="31"><row><point x="1" y="-1e39"/></row></column>)"),
         Kind::Numeric, "bad numeric conversion: negative overflow"},
        {"x narrowed before y",
         withColumns(R"(<column sensitivity="31"><row><point x="-1e39" y="1e39"/></row></column>)"), Kind::Numeric,
         "bad numeric conversion: negative overflow"},
        {"x infinite", withColumns(R"(<column sensitivity="31"><row><point x="inf" y="1"/></row></column>)"),
         Kind::Numeric, "bad numeric conversion: positive overflow"},
        {"y minus infinity",
         withColumns(R"(<column sensitivity="31"><row><point x="0" y="-infinity"/></row></column>)"), Kind::Numeric,
         "bad numeric conversion: negative overflow"},
        {"point before a later too many rows",
         withColumns(R"(<column sensitivity="31"><row>)" + point + R"(<point x="4e38" y="0"/></row>)" +
                     repeat("<row/>", 8) + "</column>"),
         Kind::Numeric, "bad numeric conversion: positive overflow"},
        {"too many rows before a later point",
         withColumns(R"(<column sensitivity="31">)" + repeat("<row/>", 9) +
                     R"(</column><column sensitivity="1"><row><point x="4e38" y="0"/></row></column>)"),
         Kind::Runtime, "Invalid file structure (too many rows)."},
    };
    // kind starts as Runtime, but the message "no exception" still fails any case where load does
    // not throw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = "no exception";
        Kind kind = Kind::Runtime;
        // xml_error is caught first, so it is recorded as Xml whatever its base class is.
        try {
            load(c.document);
        } catch (const TavoKra::xml_error& error) {
            kind = Kind::Xml;
            message = error.what();
        } catch (const std::runtime_error& error) {
            kind = Kind::Runtime;
            message = error.what();
        } catch (const boost::numeric::bad_numeric_cast& error) {
            kind = Kind::Numeric;
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_STREQ(kindName(kind), kindName(c.kind));
    }
}

// The message ends with the full path that was asked for.
TEST_F(FrameCalibratorLoad, MissingFileNamesThePath) {
    const std::string path = (folder.path() / "missing.kracal3").string();
    FrameCalibrator calibrator;
    try {
        calibrator.load(path);
        FAIL() << "no exception";
    } catch (const TavoKra::xml_error& error) {
        EXPECT_EQ(error.what(), "Can't open file : " + path);
    }
}

// With no columns given, every sensitivity keeps its default of 31.
TEST_F(FrameCalibratorLoad, MinimalFileGivesTheDefaultStateWithUnitAndMode) {
    const FrameCalibrator calibrator =
        load(R"(<calibration unit="kPa" enableMode="2"><customSelected/><columns/></calibration>)");
    EXPECT_EQ(calibrator.unit(), "kPa");
    EXPECT_EQ(calibrator.enableMode(), 2);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(calibrator.sensitivity(c), 31);
}

// The same text is used for enableMode and for sensitivity. "2.9" reads as 2, " 1 " as 1 and "+2"
// as 2. "abc", "" and "99999999999" (beyond int32) fall back to the defaults 0 and 31, and none of
// them is reported as an invalid mode.
TEST_F(FrameCalibratorLoad, IntegerAttributesFallBackToTheirDefaults) {
    struct Case {
        const char* text;
        int32_t mode;         // enableMode, default 0
        int32_t sensitivity;  // default 31
    };
    const Case cases[] = {
        {"abc", 0, 31}, {"", 0, 31}, {"2.9", 2, 2}, {" 1 ", 1, 1}, {"+2", 2, 2}, {"99999999999", 0, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string t = c.text;
        const FrameCalibrator calibrator =
            load(calibration(R"(unit="" enableMode=")" + t + R"(")",
                             R"(<customSelected/><columns><column sensitivity=")" + t + R"("/></columns>)"));
        EXPECT_EQ(calibrator.enableMode(), c.mode);
        EXPECT_EQ(calibrator.sensitivity(0), c.sensitivity);
    }
    // Sensitivities are not range-checked: 200 and -5 are kept, and column 2, which is not given,
    // stays 31.
    const FrameCalibrator wide = load(withColumns(R"(<column sensitivity="200"/><column sensitivity="-5"/>)"));
    EXPECT_EQ(wide.sensitivity(0), 200);
    EXPECT_EQ(wide.sensitivity(1), -5);
    EXPECT_EQ(wide.sensitivity(2), 31);
}

TEST_F(FrameCalibratorLoad, StoresSelectionUnitAndSensitivities) {
    std::string columns;
    for (int c = 0; c < 8; ++c) columns += R"(<column sensitivity=")" + std::to_string(c * 10) + R"("/>)";
    // Duplicate selections are harmless, column "abc" reads as 0, and <ignored/> is skipped. The
    // second customSelected is not read, since its column 99 raises no error. The second columns,
    // trailing text and the extra root attribute are ignored as well.
    const FrameCalibrator calibrator = load(calibration(
        R"(unit="N m" enableMode="1" other="x")",
        R"(<customSelected><selected column="2" row="5"/><selected column="2" row="5"/><selected column="abc" row="7"/>)"
        R"(<ignored/></customSelected><customSelected><selected column="99" row="0"/></customSelected>)"
        "<columns>" +
            columns + R"(</columns><columns><column/></columns>text)"));
    EXPECT_EQ(calibrator.unit(), "N m");
    EXPECT_EQ(calibrator.enableMode(), 1);
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // selected takes the row first: column 2, row 5 is checked as selected(5, 2).
            const bool expected = (r == 5 && c == 2) || (r == 7 && c == 0);
            EXPECT_EQ(calibrator.selected(r, c), expected) << r << "," << c;
        }
    }
    for (int c = 0; c < 8; ++c) EXPECT_EQ(calibrator.sensitivity(c), c * 10);
}

TEST_F(FrameCalibratorLoad, PointsAreSortedByXWithTheLaterOfEqualXFirst) {
    const FrameCalibrator calibrator = load(withColumns(
        R"(<column sensitivity="31"><row><point x="3" y="30"/><point x="1" y="10"/><point x="2" y="20"/></row>)"
        R"(<row><point x="1" y="5"/><point x="1" y="7"/></row>)"
        R"(<row><point x="1e400" y="1"/><point x="2.5mV" y="-0.5"/><point x="abc" y=""/></row>)"
        R"(<row/><row><point x="nan" y="9"/><point x="-1" y="8"/></row></column>)"));
    EXPECT_EQ(xs(calibrator.curve(0, 0)), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ys(calibrator.curve(0, 0)), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(xs(calibrator.curve(0, 1)), (std::vector<float>{1, 1}));
    EXPECT_EQ(ys(calibrator.curve(0, 1)), (std::vector<float>{7, 5}));
    // 1e400 and abc read as 0; the later one comes first.
    EXPECT_EQ(xs(calibrator.curve(0, 2)), (std::vector<float>{0, 0, 2.5f}));
    EXPECT_EQ(ys(calibrator.curve(0, 2)), (std::vector<float>{0, 1, -0.5f}));
    EXPECT_EQ(calibrator.pointCount(0, 3), 0u);
    // A point after a not-a-number goes in front of it.
    ASSERT_EQ(calibrator.pointCount(0, 4), 2u);
    EXPECT_EQ(calibrator.curve(0, 4).point(0).x, -1.0f);
    EXPECT_TRUE(std::isnan(calibrator.curve(0, 4).point(1).x));
}

// The points come back sorted, so 0.1 is first. 1e-50 narrows to zero, and the double value of the
// largest float narrows to it exactly.
TEST_F(FrameCalibratorLoad, NarrowsToTheNearestFloatAtTheEdgesOfTheRange) {
    const FrameCalibrator calibrator = load(
        withColumns(R"(<column sensitivity="31"><row><point x="3.4028234663852886e38" y="-3.4028234663852886e38"/>)"
                    R"(<point x="0.1" y="1e-50"/></row></column>)"));
    ASSERT_EQ(calibrator.pointCount(0, 0), 2u);
    EXPECT_EQ(calibrator.curve(0, 0).point(0).x, 0.1f);
    EXPECT_EQ(calibrator.curve(0, 0).point(0).y, 0.0f);
    EXPECT_EQ(calibrator.curve(0, 0).point(1).x, 3.4028234663852886e38f);
    EXPECT_EQ(calibrator.curve(0, 0).point(1).y, -3.4028234663852886e38f);
}

// Empty columns still set their sensitivity; columns 3 to 7 are absent and keep 31.
TEST_F(FrameCalibratorLoad, OnlyTheColumnsAndRowsGivenAreFilled) {
    const FrameCalibrator calibrator =
        load(withColumns(R"(<column sensitivity="1"/>)"
                         R"(<column sensitivity="2"><row><point x="0" y="0"/><point x="1" y="2"/></row>)"
                         R"(<row><point x="0" y="1"/></row></column>)"
                         R"(<column sensitivity="3"/>)"));
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) {
            const std::size_t expected = c == 1 && r == 0 ? 2 : c == 1 && r == 1 ? 1 : 0;
            EXPECT_EQ(calibrator.pointCount(c, r), expected) << c << "," << r;
        }
    }
    EXPECT_EQ(calibrator.sensitivity(0), 1);
    EXPECT_EQ(calibrator.sensitivity(1), 2);
    EXPECT_EQ(calibrator.sensitivity(2), 3);
    for (int c = 3; c < 8; ++c) EXPECT_EQ(calibrator.sensitivity(c), 31);
}

// Exactly eight columns of eight rows load; one more of either fails, as the error cases show.
TEST_F(FrameCalibratorLoad, EightColumnsOfEightRowsAreTheMost) {
    const std::string column =
        R"(<column sensitivity="31">)" + repeat(R"(<row><point x="1" y="2"/></row>)", 8) + "</column>";
    const FrameCalibrator calibrator = load(withColumns(repeat(column, 8)));
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) EXPECT_EQ(calibrator.pointCount(c, r), 1u);
    }
}

// Missing end tags do not stop the load; whatever was parsed up to the end of the text is used.
TEST_F(FrameCalibratorLoad, MalformedDocumentWithARootStillLoads) {
    const FrameCalibrator calibrator = load(
        R"(<calibration unit="N" enableMode="1"><customSelected/><columns><column sensitivity="7"><row><point x="1" y="3"/>)");
    EXPECT_EQ(calibrator.sensitivity(0), 7);
    EXPECT_EQ(calibrator.pointCount(0, 0), 1u);
}

// The second load still has unit "N" from withColumns. The third load, with an empty unit, must
// also clear the mode, the selection, the sensitivity and the points left by the first load.
TEST_F(FrameCalibratorLoad, EveryLoadStartsFromTheDefaultState) {
    FrameCalibrator calibrator;
    calibrator.load(folder.write(
        "full.kracal3",
        calibration(R"(unit="N" enableMode="2")",
                    R"(<customSelected><selected column="1" row="1"/></customSelected>)"
                    R"(<columns><column sensitivity="5"><row><point x="1" y="1"/></row></column></columns>)")));
    ASSERT_EQ(calibrator.pointCount(0, 0), 1u);
    calibrator.load(folder.write("minimal.kracal3", withColumns("")));
    EXPECT_EQ(calibrator.unit(), "N");
    calibrator.load(folder.write("minimal-no-unit.kracal3",
                                 calibration(R"(unit="" enableMode="0")", "<customSelected/><columns/>")));
    expectDefaultState(calibrator);
}

// Sensor index is row*8 + column: index 2*8+2 is column 2, row 2, whose single point (1,2) doubles
// its value. Index 5*8+2 is column 2, row 5, whose points (0,0),(1,10) give a slope of 10. Every
// other position has no points and passes its value through unchanged.
TEST(FrameCalibratorApply, MapsEveryPositionThroughItsOwnCurveOnly) {
    TempFolder folder;
    FrameCalibrator calibrator;
    // column 2: row 2 doubles, row 5 adds nothing but a slope of 10.
    calibrator.load(
        folder.write("apply.kracal3",
                     withColumns(R"(<column sensitivity="31"/><column sensitivity="31"/>)"
                                 R"(<column sensitivity="31"><row/><row/><row><point x="1" y="2"/></row><row/><row/>)"
                                 R"(<row><point x="0" y="0"/><point x="1" y="10"/></row></column>)")));

    SensorFrame raw{};
    for (int i = 0; i < 64; ++i) raw.sensors[i] = 0.5f + static_cast<float>(i);
    raw.sensors[63] = std::nanf("");
    raw.analogInputs[0] = 1.5f;
    raw.analogInputs[3] = -2.0f;
    raw.digitalPort = 0xBEEF;
    raw.counter = 0x0123456789ABCDEFull;

    const SensorFrame calibrated = calibrator.apply(raw);
    for (int i = 0; i < 64; ++i) {
        float expected = raw.sensors[i];
        if (i == 2 * 8 + 2) expected = raw.sensors[i] * 2;
        if (i == 5 * 8 + 2) expected = raw.sensors[i] * 10;
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(calibrated.sensors[i])) << i;
        } else {
            EXPECT_EQ(calibrated.sensors[i], expected) << i;
        }
    }
    // Values other than the sensors are copied unchanged.
    EXPECT_EQ(std::memcmp(calibrated.analogInputs, raw.analogInputs, sizeof raw.analogInputs), 0);
    EXPECT_EQ(calibrated.digitalPort, 0xBEEF);
    EXPECT_EQ(calibrated.counter, 0x0123456789ABCDEFull);
}

// The step maps the diagonal only: on the diagonal it must give apply's
// values bit for bit, for every kind of curve and raw value.
TEST(FrameCalibratorApply, TheDiagonalAloneGivesApplysValuesThere) {
    TempFolder folder;
    // Diagonal curves of every kind evaluate knows: none, one point left of,
    // right of and on the y axis, two points, equal x, unsorted points, many
    // points and a not-a-number x; off the diagonal, curves that apply uses
    // and the diagonal path must leave alone.
    const char* diagonalRows[8] = {
        "",
        R"(<point x="2" y="4"/>)",
        R"(<point x="-2" y="4"/>)",
        R"(<point x="0" y="0.5"/>)",
        R"(<point x="0" y="0"/><point x="10" y="100"/><point x="20" y="150"/>)",
        R"(<point x="5" y="1"/><point x="5" y="3"/>)",
        R"(<point x="3" y="0.1"/><point x="1" y="7.7"/><point x="2" y="-3"/><point x="1e-3" y="1e30"/>)",
        R"(<point x="nan" y="1"/><point x="0.25" y="0.3"/><point x="0.75" y="1.9"/>)",
    };
    std::string columns;
    for (int c = 0; c < 8; ++c) {
        columns += R"(<column sensitivity="31">)";
        for (int r = 0; r < 8; ++r) {
            columns += "<row>";
            // Off the diagonal, the curve (0,1),(1,-1) changes every value it maps, so any
            // off-diagonal sensor that equals its raw value shows applyDiagonal left it alone.
            columns += r == c ? diagonalRows[c] : R"(<point x="0" y="1"/><point x="1" y="-1"/>)";
            columns += "</row>";
        }
        columns += "</column>";
    }
    FrameCalibrator calibrator;
    calibrator.load(folder.write("diagonal.kracal3", withColumns(columns)));

    const float raws[] = {0.0f,  -0.0f, 1.0f,    -1.0f,    2.5f,   5.0f,     10.0f,     25.0f,        -10.0f,
                          1e-3f, 0.3f,  3.4e38f, -3.4e38f, 1e-45f, INFINITY, -INFINITY, std::nanf("")};
    for (float value : raws) {
        SCOPED_TRACE(testing::Message() << "raw " << value);
        SensorFrame raw{};
        // Multiplying by 1, 2 or 3 gives neighbouring sensors different raw values.
        for (int i = 0; i < 64; ++i) raw.sensors[i] = value * static_cast<float>(1 + i % 3);
        raw.analogInputs[1] = 7.25f;
        raw.digitalPort = 0x1234;
        raw.counter = 99;
        const SensorFrame full = calibrator.apply(raw);
        const SensorFrame diagonal = calibrator.applyDiagonal(raw);
        for (int i = 0; i < 64; ++i) {
            // i % 9 == 0 picks 0, 9, ..., 63, the positions where row equals column.
            const bool onDiagonal = i % 9 == 0;
            const float expected = onDiagonal ? full.sensors[i] : raw.sensors[i];
            // memcmp compares bits, so NaN results and the sign of zero must match too.
            EXPECT_EQ(std::memcmp(&diagonal.sensors[i], &expected, sizeof expected), 0)
                << "sensor " << i << ": " << diagonal.sensors[i] << " instead of " << expected;
        }
        EXPECT_EQ(std::memcmp(diagonal.analogInputs, raw.analogInputs, sizeof raw.analogInputs), 0);
        EXPECT_EQ(diagonal.digitalPort, 0x1234);
        EXPECT_EQ(diagonal.counter, 99u);
    }
}
