/*
 * Turns a --component text into a ComponentSetup, writes that setup into a user block's record,
 * and describes a block's record back as short text. parse splits the text at its first comma,
 * checks the connection and the cal= option against the dialog's length limits, and makes the
 * calibration path absolute, so a later change of working directory does not change the file the
 * record names. applyTo copies the record, changes the connection and calibration fields, and
 * writes the copy back. describeConfiguration only reads the record; the host's listings and
 * summaries use it.
 */
#include "hostsim/component_setup.h"

#include <filesystem>

namespace hostsim {

namespace {

const std::string calibrationOption = "cal=";

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When std::filesystem::absolute fails, the text is kept as given. Otherwise
    // "cal/../x.kracal3" becomes the normalised absolute path ending in "x.kracal3".
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

ComponentSetup ComponentSetup::parse(const std::string& text) {
    ComponentSetup setup;
    std::string connection = text;
    std::string options;
    // Only the first comma splits. "usb,cal=a,b" gives the connection "usb" and the option
    // "cal=a,b", so the path is "a,b".
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) {
        connection = text.substr(0, comma);
        options = text.substr(comma + 1);
    }

    if (connection == "usb") {
        setup.connection = Connection::usb;
    } else if (connection == "blank") {
        setup.connection = Connection::blank;
    } else if (connection.compare(0, 4, "net:") == 0) {
        setup.connection = Connection::net;
        setup.address = connection.substr(4);
        if (setup.address.size() > maxAddressLength) {
            throw UsageError("component '" + text + "': the network address has more than 126 characters");
        }
    } else {
        throw UsageError("component '" + text + "': expected usb, net:ADDRESS or blank");
    }

    // The comma test catches "usb,". Its option text is empty, so it fails the cal= check and is
    // rejected.
    if (!options.empty() || comma != std::string::npos) {
        if (options.compare(0, calibrationOption.size(), calibrationOption) != 0) {
            throw UsageError("component '" + text + "': unknown option '" + options + "' (expected cal=FILE)");
        }
        if (setup.connection == Connection::blank) {
            throw UsageError("component '" + text + "': a blank component has no calibration file");
        }
        const std::string path = options.substr(calibrationOption.size());
        // "cal=" with nothing after it leaves calibrationFile empty. The length is checked after
        // the path is made absolute, so a short relative path can still go over the limit once
        // expanded.
        if (!path.empty()) setup.calibrationFile = absolutePath(path);
        if (setup.calibrationFile.size() > maxCalibrationPathLength) {
            throw UsageError("component '" + text + "': the calibration path has more than 254 characters");
        }
    }
    return setup;
}

void ComponentSetup::applyTo(UserBlock& block) const {
    // A blank setup leaves even a block without a record untouched, so the module's default record
    // applies.
    if (connection == Connection::blank) return;
    block.initialiseRecord();
    ModuleConfig config = block.record();
    // As the dialog does, switching to USB keeps the address text.
    config.useUsb = connection == Connection::usb ? 1 : 0;
    if (connection == Connection::net) setFieldText(config.networkAddress, address);
    // The calibration field is written every time, so a setup without cal= clears a calibration
    // the saved block had.
    setFieldText(config.calibrationFile, calibrationFile);
    block.writeRecord(config);
}

std::string describeConfiguration(const UserBlock& block, bool fullPath) {
    if (!block.hasRecord()) return "default (usb)";
    const ModuleConfig config = block.record();
    std::string text = config.useUsb != 0 ? "usb" : "net " + fieldText(config.networkAddress);
    const std::string calibration = fieldText(config.calibrationFile);
    if (!calibration.empty()) {
        // Paths may come from Windows, whatever this system's separator.
        const std::size_t separator = calibration.find_last_of("/\\");
        text +=
            " cal=" + (fullPath || separator == std::string::npos ? calibration : calibration.substr(separator + 1));
    }
    return text;
}

}  // namespace hostsim
