// One support point of a calibration curve.
#ifndef KRA64_CALIBRATION_CALIBRATION_POINT_H
#define KRA64_CALIBRATION_CALIBRATION_POINT_H

namespace TavoKra {

struct CalibrationPoint {
    float x;  // raw value
    float y;  // calibrated value
};

}  // namespace TavoKra

#endif
