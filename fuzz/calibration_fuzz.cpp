// Arbitrary bytes through the XML tree (read by the plain reader and by
// TinyXML, which must agree), the calibration loader and frame
// calibration, on a thread with the stack of the Windows host's main thread
// (1 MB); on the way, the bulk curve building is checked against
// inserting point by point, and the number readers against the C library's
// conversions in the "C" locale.
#include "calibration/calibration_curve.h"
#include "calibration/frame_calibrator.h"
#include "calibration/number_text.h"
#include "calibration/xml_error.h"
#include "calibration/xml_parser.h"
#include "small_stack_thread.h"
#include "xml_outcome.h"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <locale.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TavoKra::CalibrationCurve;
using TavoKra::CalibrationPoint;

void fail(const char* what) {
    std::fprintf(stderr, "calibration_fuzz: %s\n", what);
    std::abort();
}

bool sameBits(const CalibrationCurve& a, const CalibrationCurve& b) {
    return a.pointCount() == b.pointCount() &&
           (a.pointCount() == 0 ||
            std::memcmp(a.points().data(), b.points().data(), a.pointCount() * sizeof(CalibrationPoint)) == 0);
}

// Within each run between not-a-number x values the curve ascends.
void checkCurveOrder(const CalibrationCurve& curve) {
    for (std::size_t i = 1; i < curve.pointCount(); ++i) {
        const float before = curve.point(i - 1).x;
        const float after = curve.point(i).x;
        if (!std::isnan(before) && !std::isnan(after) && after < before) fail("curve out of order");
    }
}

// The input's bytes as points, through both ways of building a curve.
void checkBulkBuilding(const uint8_t* data, std::size_t size) {
    std::vector<CalibrationPoint> points;
    for (std::size_t i = 0; i + 2 <= size && points.size() < 512; i += 2) {
        // A few distinct x values make ties, signed zeros and not-a-numbers common.
        static const float xs[] = {-2.0f,
                                   -0.0f,
                                   0.0f,
                                   1.0f,
                                   1.5f,
                                   3.0f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()};
        const float x = data[i] < 0xF0 ? xs[data[i] % 9] : static_cast<float>(data[i] - 0xF8);
        points.push_back({x, static_cast<float>(data[i + 1])});
    }
    CalibrationCurve oneByOne;
    for (const CalibrationPoint& p : points) oneByOne.insert(p);
    CalibrationCurve bulk;
    bulk.assign(points);
    if (!sameBits(oneByOne, bulk)) fail("bulk curve differs from one-by-one insertion");
    for (std::size_t i = 0; i < size && i < 16; ++i) (void)bulk.evaluate(static_cast<float>(data[i]) - 128.0f);
    (void)bulk.evaluate(std::numeric_limits<float>::quiet_NaN());
}

bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The whole input as an attribute text.
void checkNumberReaders(const std::string& text) {
#ifdef __GLIBC__
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const double fallback = -777.25;
    char* end = nullptr;
    errno = 0;
    const double reference = strtod_l(text.c_str(), &end, cLocale);
    const bool failed = end == text.c_str() || errno == ERANGE;
    const double got = TavoKra::readDouble(text, fallback);
    if (failed || std::fpclassify(reference) == FP_SUBNORMAL) {
        if (!sameDouble(got, fallback)) fail("readDouble gave a value where strtod fails");
    } else if (!sameDouble(got, reference)) {
        fail("readDouble differs from strtod");
    }

    errno = 0;
    const long integer = strtol_l(text.c_str(), &end, 10, cLocale);
    const bool integerFailed = end == text.c_str() || errno == ERANGE ||
                               integer < std::numeric_limits<int32_t>::min() ||
                               integer > std::numeric_limits<int32_t>::max();
    if (TavoKra::readInt32(text, -777) != (integerFailed ? -777 : static_cast<int32_t>(integer))) {
        fail("readInt32 differs from strtol");
    }
#else
    (void)TavoKra::readDouble(text, 0.0);
    (void)TavoKra::readInt32(text, 0);
#endif
}

// parse_xml reads plain documents without TinyXML: the tree (or the error)
// must be the one TinyXML's reading gives.
void checkPlainReader(const std::string& text) {
    if (readingOutcome(TavoKra::parse_xml, text) != readingOutcome(TavoKra::parse_xml_through_tinyxml, text))
        fail("the plain reader and TinyXML read the document differently");
}

// Parses and loads the text, and maps a frame through what was loaded.
void checkParseAndLoad(const uint8_t* data, std::size_t size, const std::string& text) {
    std::shared_ptr<TavoKra::xelement> root;
    try {
        root = TavoKra::parse_xml(text);
    } catch (const TavoKra::xml_error& error) {
        if (std::strcmp(error.what(), "No root element.") != 0 &&
            std::strcmp(error.what(), "File too complex (too many elements or attributes).") != 0) {
            fail("unexpected xml_error");
        }
        return;
    }

    TavoKra::FrameCalibrator calibrator;
    try {
        calibrator.loadTree(*root);
    } catch (const std::runtime_error&) {
    } catch (const boost::numeric::bad_numeric_cast&) {
    }
    // Loaded or not, what the calibrator holds must be usable.
    TavoKra::SensorFrame frame{};
    for (int i = 0; i < 64; ++i)
        frame.sensors[i] = static_cast<float>(data[i % size]) - 100.0f;  // size > 0: a root was found
    frame.sensors[7] = std::numeric_limits<float>::quiet_NaN();
    frame.sensors[9] = std::numeric_limits<float>::infinity();
    frame.counter = size;
    const TavoKra::SensorFrame calibrated = calibrator.apply(frame);
    if (calibrated.counter != size) fail("apply changed the counter");
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < 8; ++r) checkCurveOrder(calibrator.curve(c, r));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (size <= 64) checkNumberReaders(text);
    checkBulkBuilding(data, size);
    runWithStack(windowsMainThreadStack, [&] {
        checkPlainReader(text);
        checkParseAndLoad(data, size, text);
    });
    return 0;
}
