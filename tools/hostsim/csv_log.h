// Every step of every component as one CSV row: time, step, component,
// input pins, numeric output pins and the error text.
#ifndef KRA64_HOSTSIM_CSV_LOG_H
#define KRA64_HOSTSIM_CSV_LOG_H

#include "hostsim/component.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

class CsvLog {
public:
    // Writes the header from the components' pin names; throws
    // std::runtime_error when the file cannot be written.
    CsvLog(const std::string& path, const std::vector<Component>& components);

    void write(double seconds, uint64_t step, const std::vector<Component>& components);
    // Throws std::runtime_error when a write failed.
    void close();

private:
    std::string path;
    std::ofstream out;
    std::size_t inputColumns = 0;
    std::size_t outputColumns = 0;
};

}  // namespace hostsim

#endif
