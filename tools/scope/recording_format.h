// The columns of a kra64-scope recording (CSV, one frame a row): the time
// stamp, then the 70 values of the module's input frame as the device
// delivers them. kra64-scope writes it and kra64-netsim --replay reads it.
#ifndef KRA64_SCOPE_RECORDING_FORMAT_H
#define KRA64_SCOPE_RECORDING_FORMAT_H

#include <cstddef>
#include <string>

namespace recording {

constexpr int matrixSize = 8;
constexpr int sensorColumns = matrixSize * matrixSize;
constexpr int analogColumns = 4;
// time, counter, port1, the sensors row by row, the analog inputs.
constexpr int columnCount = 3 + sensorColumns + analogColumns;

// The most frames a recording may hold for replay: two hours at 50 frames
// per second.
constexpr long maxFrames = 360000;
// No row of ours comes near this.
constexpr std::size_t maxLineLength = 4096;

// "r3c5": the sensor of row 3, column 5.
inline std::string sensorName(int row, int column) {
    return "r" + std::to_string(row) + "c" + std::to_string(column);
}

// The header row, without its line end.
inline std::string header() {
    std::string text = "time,counter,port1";
    for (int row = 0; row < matrixSize; ++row) {
        for (int column = 0; column < matrixSize; ++column) text += "," + sensorName(row, column);
    }
    for (int k = 0; k < analogColumns; ++k) text += ",analog" + std::to_string(k);
    return text;
}

}  // namespace recording

#endif
