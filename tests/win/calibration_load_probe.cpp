/*
 * Exports a C interface that builds a FrameCalibrator and loads the named file into it, handing
 * the calibrator out as an opaque pointer, or writing the failure's text into error and giving
 * null; probeRelease deletes what probeLoad gave.
 */
#include "calibration_load_probe.h"

#include "calibration/frame_calibrator.h"

#include <cstdio>
#include <exception>

extern "C" __declspec(dllexport) void* __cdecl probeLoad(const char* path, char* error, int errorSize) {
    try {
        auto* calibrator = new TavoKra::FrameCalibrator();
        try {
            calibrator->load(path);
        } catch (...) {
            delete calibrator;
            throw;
        }
        return calibrator;
    } catch (const std::exception& e) {
        std::snprintf(error, static_cast<std::size_t>(errorSize), "%s", e.what());
    }
    return nullptr;
}

extern "C" __declspec(dllexport) void __cdecl probeRelease(void* calibrator) {
    delete static_cast<TavoKra::FrameCalibrator*>(calibrator);
}
