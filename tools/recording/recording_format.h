// The columns of a kra64-scope recording (CSV, one frame a row): the time
// stamp, the 70 values of the module's input frame as the device delivers
// them, then the eight column sensitivities in force when the frame was
// read. kra64-scope writes it; kra64-netsim --replay and kra64-cal fit read
// it. Recordings made before the sensitivities were recorded end with the
// analog inputs and are still read.
#ifndef KRA64_RECORDING_RECORDING_FORMAT_H
#define KRA64_RECORDING_RECORDING_FORMAT_H

#include "device/sensor_layout.h"

#include <cstddef>
#include <string>

namespace recording {

constexpr int sensorColumns = TavoKra::sensorCount;
constexpr int analogColumns = TavoKra::analogInputCount;
// One a column of the matrix.
constexpr int sensitivityColumns = TavoKra::matrixSize;
// time, counter, port1, the sensors row by row, the analog inputs: a row of
// a recording without sensitivities.
constexpr int frameColumnCount = 3 + sensorColumns + analogColumns;
// The same followed by sens0 ... sens7.
constexpr int columnCount = frameColumnCount + sensitivityColumns;

// The most frames a recording may hold for replay: two hours at 50 frames
// per second.
constexpr long maxFrames = 360000;
// No row of ours comes near this.
constexpr std::size_t maxLineLength = 4096;

// "r3c5": the sensor of row 3, column 5.
std::string sensorName(int row, int column);
// The same for sensor k, row * TavoKra::matrixSize + column.
std::string sensorName(int k);

// The header row, without its line end: every column.
std::string header();
// The header of a recording without sensitivities.
std::string frameHeader();

}  // namespace recording

#endif
