// A straightforward loader of calibration files, for benches to measure the
// module's loader against: TinyXML's document, std::stod and std::strtol,
// and each point inserted where it belongs, one by one, as the file format
// describes loading (found by bisection, so that a long curve does not
// make it quadratic). It checks what the module's loader checks, with the
// same texts; it is not used by the module.
#ifndef KRA64_BENCH_PLAIN_CALIBRATION_LOADER_H
#define KRA64_BENCH_PLAIN_CALIBRATION_LOADER_H

#include <cstddef>
#include <string>
#include <vector>

namespace plain {

struct Point {
    float x;
    float y;
};

struct Calibration {
    std::vector<Point> curves[8][8];  // [column][row]
    int sensitivity[8] = {31, 31, 31, 31, 31, 31, 31, 31};
    std::string unit;
    int enableMode = 0;
    bool selected[8][8] = {};  // [row][column]

    // Throws std::runtime_error with the module's texts.
    void load(const std::string& path);
    std::size_t pointCount() const;
};

}  // namespace plain

#endif
