/*
 * Writes the run as CSV. The constructor truncates the file and writes the header from the
 * component with the most inputs. write appends one row per component for each step, and close
 * flushes and reports any write failure. The column counts are fixed in the constructor, so every
 * row has the header's number of fields. Write errors surface only through close.
 */
#include "hostsim/csv_log.h"

#include "hostsim/pin_text.h"

#include <algorithm>

namespace hostsim {

CsvLog::CsvLog(const std::string& path, const std::vector<Component>& components)
    : path(path), out(path, std::ios::binary | std::ios::trunc) {
    if (!out) throw std::runtime_error("cannot write " + path);

    // Columns for the most pins any component has; a component with fewer
    // leaves the rest empty. The text pin is the last column.
    const Component* widest = nullptr;
    for (const Component& c : components) {
        // Only input counts are compared, and a tie keeps the first component. The output names
        // also come from this component.
        if (widest == nullptr || c.inputCount() > widest->inputCount()) widest = &c;
    }
    std::string header = "time,step,component,connection";
    if (widest != nullptr) {
        inputColumns = static_cast<std::size_t>(widest->inputCount());
        for (const std::string& name : widest->inputNames()) header += "," + csvField(name);
        const std::vector<std::string>& outputs = widest->outputNames();
        // Numeric columns stop before the text slot. With ten output names, the first nine are
        // numeric columns and the tenth names the text column; with fewer names, "$Error" is used.
        outputColumns = std::min<std::size_t>(outputs.size(), pins::errorTextOutput);
        for (std::size_t i = 0; i < outputColumns; ++i) header += "," + csvField(outputs[i]);
        header += "," + csvField(outputs.size() > pins::errorTextOutput ? outputs[pins::errorTextOutput]
                                                                        : std::string("$Error"));
    }
    out << header << '\n';
}

void CsvLog::write(double seconds, uint64_t step, const std::vector<Component>& components) {
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const ModuleConfig config = c.block().record();
        // Fixed-point times sort and read alike in every program.
        std::string row = pinNumber(seconds, 6) + "," + std::to_string(step) + "," + std::to_string(i) + ",";
        // A block without a record shows as "default". A net address goes through csvField, like
        // the other text fields.
        row += !c.block().hasRecord() ? "default"
               : config.useUsb != 0   ? "usb"
                                      : csvField("net " + fieldText(config.networkAddress));
        for (std::size_t k = 0; k < inputColumns; ++k) {
            row += ",";
            // A component with fewer inputs than the widest leaves empty fields, so later columns
            // stay aligned.
            if (k < static_cast<std::size_t>(c.inputCount())) row += csvNumber(c.inputValues()[k]);
        }
        for (std::size_t k = 0; k < outputColumns; ++k) row += "," + csvNumber(c.outputValues()[k]);
        row += "," + csvField(c.errorText());
        out << row << '\n';
    }
}

void CsvLog::close() {
    // The stream is flushed before its state is read, so a failure while writing the buffered rows
    // also counts.
    out.flush();
    const bool good = static_cast<bool>(out);
    out.close();
    if (!good) throw std::runtime_error("cannot write " + path);
}

}  // namespace hostsim
