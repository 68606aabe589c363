// Prints calibrated values as bit patterns, one per line, so that two builds
// (the native one and the 32-bit Windows one) can be compared line by line:
// numbers read from text, curves of the example files and of a document with
// awkward numbers evaluated over a range of raw values, and a whole frame
// mapped through each calibrator.
//
// Usage: calibration_table <examples-folder> <scratch-file>
#include "calibration/frame_calibrator.h"
#include "calibration/number_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using TavoKra::FrameCalibrator;
using TavoKra::SensorFrame;

namespace {

// Texts of point coordinates: all fit into a float.
const char* const pointTexts[] = {
    "0",
    "0.1",
    "0.2",
    "-2.5e+1",
    "1e-3",
    "0x1.8p1",
    " 7",
    "123456.789",
    "3.4028234e38",
    "1.17549435e-38",
    "0.30000000000000004",
    "-0",
    "1,5",
    "+.5",
    "9007199254740993",
    "1e-40",
    "2.2250738585072014e-308",
};
// Texts read as numbers only: out of a float's range, or not finite.
const char* const numberOnlyTexts[] = {"3.5e38", "-1e39", "1e-400", "inf", "-inf", "nan", "0x1p-1074", ""};

const float rawValues[] = {
    -1e6f,
    -3.5f,
    -0.1f,
    -0.0f,
    0.0f,
    1e-7f,
    0.1f,
    0.33333334f,
    1.0f,
    1.5f,
    2.0f,
    2.5f,
    7.25f,
    31.0f,
    100.01f,
    65535.0f,
    1e6f,
    3e38f,
    std::numeric_limits<float>::infinity(),
};

uint32_t bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

uint64_t bits(double value) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Eight columns whose rows take their points from pointTexts in turn, each
// row a different number of points and order.
std::string awkwardDocument() {
    const std::size_t count = sizeof pointTexts / sizeof pointTexts[0];
    std::string columns;
    std::size_t next = 0;
    for (int column = 0; column < 8; ++column) {
        columns += "<column sensitivity=\"" + std::to_string(20 + column) + "\">";
        for (int row = 0; row < 8; ++row) {
            columns += "<row>";
            for (int point = 0; point < 1 + (column + row) % 5; ++point) {
                const std::string x = pointTexts[next++ % count];
                const std::string y = pointTexts[(next * 7) % count];
                columns += "<point x=\"" + x + "\" y=\"" + y + "\"/>";
            }
            columns += "</row>";
        }
        columns += "</column>";
    }
    return "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns>" + columns + "</columns></calibration>";
}

void printCalibrator(const std::string& name, const FrameCalibrator& calibrator) {
    for (int column = 0; column < 8; ++column) {
        for (int row = 0; row < 8; ++row) {
            for (float raw : rawValues) {
                std::printf("%s curve %d,%d raw %08" PRIx32 " -> %08" PRIx32 "\n", name.c_str(), column, row, bits(raw),
                            bits(calibrator.curve(column, row).evaluate(raw)));
            }
        }
    }
    SensorFrame frame{};
    for (int i = 0; i < 64; ++i) frame.sensors[i] = static_cast<float>(i) * 0.37f - 3.0f;
    const SensorFrame calibrated = calibrator.apply(frame);
    for (int i = 0; i < 64; ++i) {
        std::printf("%s frame %d -> %08" PRIx32 "\n", name.c_str(), i, bits(calibrated.sensors[i]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: calibration_table <examples-folder> <scratch-file>\n");
        return 2;
    }
    try {
        for (const char* text : pointTexts) {
            std::printf("number \"%s\" -> %016" PRIx64 "\n", text, bits(TavoKra::readDouble(text, -1.0)));
        }
        for (const char* text : numberOnlyTexts) {
            std::printf("number \"%s\" -> %016" PRIx64 "\n", text, bits(TavoKra::readDouble(text, -1.0)));
        }
        for (const char* example : {"linear.kracal3", "diagonal-2.kracal3", "minimal.kracal3"}) {
            FrameCalibrator calibrator;
            calibrator.load(std::string(argv[1]) + "/" + example);
            printCalibrator(example, calibrator);
        }
        { std::ofstream(argv[2], std::ios::binary) << awkwardDocument(); }
        FrameCalibrator calibrator;
        calibrator.load(argv[2]);
        printCalibrator("awkward", calibrator);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "calibration_table: %s\n", error.what());
        return 1;
    }
    return 0;
}
