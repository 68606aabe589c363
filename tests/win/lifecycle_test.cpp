// Start, steps and stop against the stand-in device library, over the
// simulated USB bus and over Ethernet to kra64-netsim.
#include "check.h"
#include "component.h"
#include "host_block.h"
#include "module_api.h"
#include "win_tests.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const usbDevicesVariable = "TAVOKRA_SIM_USB_DEVICES";

// Sets how many devices the stand-in library finds on USB, for the scope.
class UsbDevices {
public:
    explicit UsbDevices(int count) { set(std::to_string(count)); }
    ~UsbDevices() { set(""); }

private:
    static void set(const std::string& value) {
        _putenv((std::string(usbDevicesVariable) + "=" + value).c_str());
    }
};

std::string outputsText(const Component& component) {
    std::string text;
    for (int j = 0; j < 9; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, "%s%.2f", j == 0 ? "" : " ", component.outputs[j]);
        text += value;
    }
    return text;
}

// A running component shows no error and readings that change over time.
// The first frame takes a few round trips to a network device, which an
// emulated machine makes slow: the steps go on until it shows, within a
// generous deadline.
void expectLiveReadings(Component& component, const char* what) {
    component.runUntil([&component] { return component.anySensorNonZero() || component.outputs[8] != 0.0; }, 30000);
    const std::string first = outputsText(component);
    std::printf("%s first readings: %s\n", what, first.c_str());
    CHECK_EQ(component.outputs[8], 0.0);
    CHECK_MSG(component.texts[9] == component.block.record().errorMessage, "$Error points to the record's text");
    CHECK_EQ(component.errorText(), std::string());
    CHECK_MSG(component.anySensorNonZero(), std::string(what) + " shows readings");
    component.runUntil([&component, &first] { return outputsText(component) != first; }, 30000);
    const std::string second = outputsText(component);
    std::printf("%s next readings:  %s\n", what, second.c_str());
    CHECK_MSG(first != second, std::string(what) + " readings change while it runs");
    CHECK_EQ(component.outputs[8], 0.0);
}

void expectStopped(Component& component) {
    component.step();
    CHECK_EQ(component.outputs[8], 5.0);
    CHECK_EQ(component.errorText(), std::string("Module inconsistancy"));
}

void usbRunShowsLiveReadings(ModuleApi& api) {
    UsbDevices devices(1);
    Component component(api, HostBlock::configured(true, "", ""));
    component.start();
    CHECK_EQ(static_cast<int>(component.block.record().hasError), 0);
    expectLiveReadings(component, "USB");
    component.stop();
    expectStopped(component);
}

void usbWithoutDeviceReportsError(ModuleApi& api) {
    UsbDevices devices(0);
    Component component(api, HostBlock::configured(true, "", ""));
    component.start();
    CHECK_MSG(component.runUntilError(30000), "a missing USB device shows on HasError");
    std::printf("without USB device: \"%s\"\n", component.errorText().c_str());
    CHECK(!component.errorText().empty());
    component.stop();
}

// Copied at once: a later _putenv may move the environment's strings.
std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string netsimAddress() {
    const std::string address = environmentText("KRA64_NETSIM_ADDRESS");
    if (address.empty()) checks().skip("no network simulator given (KRA64_NETSIM_ADDRESS)");
    return address;
}

void ethernetRunShowsLiveReadings(ModuleApi& api) {
    const std::string address = netsimAddress();
    if (address.empty()) return;
    Component component(api, HostBlock::configured(false, address, ""));
    component.start();
    expectLiveReadings(component, "Ethernet");
    component.stop();
    expectStopped(component);
}

// A host runs several components at once: one over Ethernet, one over USB.
void ethernetAndUsbRunTogether(ModuleApi& api) {
    const std::string address = netsimAddress();
    if (address.empty()) return;
    UsbDevices devices(1);
    Component network(api, HostBlock::configured(false, address, ""));
    Component usb(api, HostBlock::configured(true, "", ""));
    network.start();
    usb.start();
    CHECK(network.block.record().instanceId != usb.block.record().instanceId);
    expectLiveReadings(network, "Ethernet beside USB");
    expectLiveReadings(usb, "USB beside Ethernet");
    network.stop();
    usb.stop();
    expectStopped(network);
    expectStopped(usb);
}

void ethernetWithoutDeviceReportsError(ModuleApi& api) {
    const std::string address = environmentText("KRA64_NETSIM_ABSENT_ADDRESS");
    if (address.empty()) {
        checks().skip("no address without device given (KRA64_NETSIM_ABSENT_ADDRESS)");
        return;
    }
    Component component(api, HostBlock::configured(false, address, ""));
    component.start();
    CHECK_MSG(component.runUntilError(30000), "an unreachable Ethernet device shows on HasError");
    std::printf("without Ethernet device: \"%s\"\n", component.errorText().c_str());
    CHECK(!component.errorText().empty());
    component.stop();
}

}  // namespace

void runLifecycleTests(ModuleApi& api) {
    const struct {
        const char* name;
        void (*run)(ModuleApi&);
    } cases[] = {
        {"lifecycle: USB run shows live readings", usbRunShowsLiveReadings},
        {"lifecycle: USB without device reports an error", usbWithoutDeviceReportsError},
        {"lifecycle: Ethernet run shows live readings", ethernetRunShowsLiveReadings},
        {"lifecycle: Ethernet and USB run together", ethernetAndUsbRunTogether},
        {"lifecycle: Ethernet without device reports an error", ethernetWithoutDeviceReportsError},
    };
    for (const auto& c : cases) {
        checks().beginGroup(c.name);
        c.run(api);
    }
}
