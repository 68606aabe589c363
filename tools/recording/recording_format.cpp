/*
 * Builds a recording's header row from the layout constants, naming the columns in the order rows
 * are written.
 */
#include "recording/recording_format.h"

namespace recording {

std::string sensorName(int row, int column) {
    return "r" + std::to_string(row) + "c" + std::to_string(column);
}

// Splits a flat index row by row: in an 8-wide matrix, k 13 gives row 1, column 5, "r1c5".
std::string sensorName(int k) {
    return sensorName(k / TavoKra::matrixSize, k % TavoKra::matrixSize);
}

std::string frameHeader() {
    std::string text = "time,counter,port1";
    for (int k = 0; k < sensorColumns; ++k) text += "," + sensorName(k);
    for (int k = 0; k < analogColumns; ++k) text += ",analog" + std::to_string(k);
    return text;
}

std::string header() {
    std::string text = frameHeader();
    for (int column = 0; column < sensitivityColumns; ++column) text += ",sens" + std::to_string(column);
    return text;
}

}  // namespace recording
