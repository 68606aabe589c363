// A component's configuration as given on the command line, written into
// its user block the way the configuration dialog writes it.
//
//   usb              the one USB device
//   net:ADDRESS      the Ethernet device at ADDRESS (the module adds :10001)
//   blank            a block never configured: the module's default record
//   ...,cal=FILE     with a calibration file (the rest of the text is the path)
#ifndef KRA64_HOSTSIM_COMPONENT_SETUP_H
#define KRA64_HOSTSIM_COMPONENT_SETUP_H

#include "hostsim/usage_error.h"
#include "hostsim/user_block.h"
#include "layout/module_record.h"

#include <cstddef>
#include <string>

namespace hostsim {

struct ComponentSetup {
    enum class Connection { usb, net, blank };

    // What the configuration dialog lets a user enter.
    static constexpr std::size_t maxAddressLength = dialogAddressLength;
    static constexpr std::size_t maxCalibrationPathLength = dialogCalibrationPathLength;

    Connection connection = Connection::usb;
    std::string address;
    // Absolute; empty for no calibration.
    std::string calibrationFile;

    // Throws UsageError.
    static ComponentSetup parse(const std::string& text);

    // Initialises a block without a record first. A blank setup leaves the
    // block as it is.
    void applyTo(UserBlock& block) const;
};

// A short description of a block's configuration: "usb", "net 10.0.0.7",
// "usb cal=file.kracal3", "default (usb)"; the calibration file's whole
// path with fullPath.
std::string describeConfiguration(const UserBlock& block, bool fullPath = false);

}  // namespace hostsim

#endif
