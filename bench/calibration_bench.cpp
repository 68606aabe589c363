// Frame calibration per simulation step, and loading large calibration files.
#include "calibration/calibration_curve.h"
#include "calibration/frame_calibrator.h"
#include "calibration/xml_parser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every case first runs untimed for this long, so that the first one does not
// pay for cold caches, page faults of the allocator and a slow clock.
constexpr double warmUpSeconds = 0.5;

enum PointOrder { Ascending, Descending, Shuffled };

// 8 columns of 8 rows, pointsPerCurve points each, x = 0, 1, ... in the
// given order (a few repeated x among the shuffled ones).
std::string calibrationDocument(int pointsPerCurve, PointOrder order) {
    std::mt19937 random(7);
    std::string text = "<?xml version=\"1.0\"?>\n<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns>\n";
    for (int c = 0; c < 8; ++c) {
        text += "<column sensitivity=\"31\">\n";
        for (int r = 0; r < 8; ++r) {
            std::vector<int> xs(pointsPerCurve);
            for (int i = 0; i < pointsPerCurve; ++i) xs[i] = i;
            if (order == Descending) std::reverse(xs.begin(), xs.end());
            if (order == Shuffled) {
                std::shuffle(xs.begin(), xs.end(), random);
                for (int i = 0; i + 10 < pointsPerCurve; i += 10) xs[i] = xs[i + 1];
            }
            text += "<row>";
            for (int x : xs) {
                text += "<point x=\"" + std::to_string(x * 0.125) + "\" y=\"" +
                        std::to_string(x * (2.5 + c + 0.25 * r)) + "\"/>";
            }
            text += "</row>\n";
        }
        text += "</column>\n";
    }
    return text + "</columns></calibration>\n";
}

class TempFile {
public:
    explicit TempFile(const std::string& content)
        : path_((std::filesystem::temp_directory_path() /
                 ("kra64-calibration-bench-" + std::to_string(std::random_device()()) + ".kracal3"))
                    .string()) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TavoKra::SensorFrame rawFrame(float low, float high) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(low, high);
    TavoKra::SensorFrame frame{};
    for (float& sensor : frame.sensors) sensor = value(random);
    frame.counter = 12345;
    return frame;
}

// 64 curves of the argument's number of points (x from 0 to an eighth of
// it); raw values across and beyond.
template <bool diagonalOnly>
void applyCalibration(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const TempFile file(calibrationDocument(points, Shuffled));
    TavoKra::FrameCalibrator calibrator;
    calibrator.load(file.path());
    const TavoKra::SensorFrame raw = rawFrame(-0.5f, static_cast<float>(points) / 8.0f + 0.5f);
    for (auto _ : state) {
        TavoKra::SensorFrame calibrated = diagonalOnly ? calibrator.applyDiagonal(raw) : calibrator.apply(raw);
        benchmark::DoNotOptimize(calibrated);
        benchmark::ClobberMemory();
    }
}
// Every position, as apply maps them...
BENCHMARK_TEMPLATE(applyCalibration, false)->MinWarmUpTime(warmUpSeconds)->Arg(32)->Arg(1000);
// ...and the eight a step shows.
BENCHMARK_TEMPLATE(applyCalibration, true)->MinWarmUpTime(warmUpSeconds)->Arg(32)->Arg(1000);

// What a step without calibration does with the frame instead.
void copyFrame(benchmark::State& state) {
    const TavoKra::SensorFrame raw = rawFrame(-0.5f, 4.5f);
    for (auto _ : state) {
        TavoKra::SensorFrame copy = raw;
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copyFrame)->MinWarmUpTime(warmUpSeconds);

// 64 curves of 1000 points: the whole load (file, parse, tree, checks, curves).
void loadLargeFile(benchmark::State& state) {
    const PointOrder order = static_cast<PointOrder>(state.range(0));
    const TempFile file(calibrationDocument(1000, order));
    for (auto _ : state) {
        TavoKra::FrameCalibrator calibrator;
        calibrator.load(file.path());
        if (calibrator.pointCount(7, 7) != 1000) throw std::logic_error("load lost points");
    }
    state.SetLabel(order == Ascending ? "ascending x" : order == Descending ? "descending x" : "shuffled x");
}
BENCHMARK(loadLargeFile)
    ->MinWarmUpTime(warmUpSeconds)
    ->Arg(Ascending)
    ->Arg(Descending)
    ->Arg(Shuffled)
    ->Unit(benchmark::kMillisecond);

// A file of the largest size the loader takes, one curve of points written
// as a tool writes them: "  <point x="0.125000" y="2.500000"/>" a line.
void loadLargestFile(benchmark::State& state) {
    std::string text =
        "<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns><column sensitivity=\"7\"><row>\n";
    const std::string tail = "</row></column></columns></calibration>\n";
    char point[96];
    std::size_t points = 0;
    for (;; ++points) {
        std::snprintf(point, sizeof point, "  <point x=\"%f\" y=\"%f\"/>\n", static_cast<double>(points) * 0.125,
                      static_cast<double>(points) * 2.5);
        if (text.size() + std::strlen(point) + tail.size() > TavoKra::maxXmlFileBytes) break;
        text += point;
    }
    const TempFile file(text + tail);
    text.clear();
    text.shrink_to_fit();
    for (auto _ : state) {
        TavoKra::FrameCalibrator calibrator;
        calibrator.load(file.path());
        if (calibrator.pointCount(0, 0) != points) throw std::logic_error("load lost points");
    }
}
BENCHMARK(loadLargestFile)->MinWarmUpTime(warmUpSeconds)->Unit(benchmark::kMillisecond);

std::vector<TavoKra::CalibrationPoint> readPoints(int count) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> x(0, count / 2);
    std::vector<TavoKra::CalibrationPoint> points;
    for (int i = 0; i < count; ++i) points.push_back({static_cast<float>(x(random)), static_cast<float>(i)});
    return points;
}

// One curve built point by point, as the insertion rule reads...
void curveInsertOneByOne(benchmark::State& state) {
    const auto points = readPoints(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TavoKra::CalibrationCurve curve;
        for (const auto& p : points) curve.insert(p);
        benchmark::DoNotOptimize(curve.points().data());
    }
}
BENCHMARK(curveInsertOneByOne)->MinWarmUpTime(warmUpSeconds)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ...and in one pass, as the loader does.
void curveAssign(benchmark::State& state) {
    const auto points = readPoints(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TavoKra::CalibrationCurve curve;
        curve.assign(points);
        benchmark::DoNotOptimize(curve.points().data());
    }
}
BENCHMARK(curveAssign)->MinWarmUpTime(warmUpSeconds)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
