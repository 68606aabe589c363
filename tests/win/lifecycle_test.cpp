// Start, steps and stop against the stand-in device library, over the
// simulated USB bus and over Ethernet to kra64-netsim.
#include "check.h"
#include "load_module.h"
#include "stepping.h"
#include "test_blocks.h"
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
    // With an empty value, _putenv("NAME=") removes the variable. The destructor therefore leaves
    // the library with no count at all, which is not the same as a count of zero.
    static void set(const std::string& value) { _putenv((std::string(usbDevicesVariable) + "=" + value).c_str()); }
};

std::string outputsText(const hostsim::Component& component) {
    std::string text;
    for (int j = 0; j < 9; ++j) {
        char value[32];
        std::snprintf(value, sizeof value, "%s%.2f", j == 0 ? "" : " ", component.sensor(j));
        text += value;
    }
    return text;
}

// A running component shows no error and readings that change over time.
// The first frame takes a few round trips to a network device, which an
// emulated machine makes slow: the steps go on until it shows, within a
// generous deadline.
void expectLiveReadings(hostsim::Component& component, const char* what) {
    // The wait also ends on an error, so a failing device shows up in the checks below instead of
    // lasting the full 30 s. The result of runUntil is not used; the checks decide.
    runUntil(
        component, [&component] { return anySensorNonZero(component) || component.hasError() != 0.0; }, 30000);
    const std::string first = outputsText(component);
    std::printf("%s first readings: %s\n", what, first.c_str());
    CHECK_EQ(component.hasError(), 0.0);
    // Compares pointers: the $Error text must point into the record's own errorMessage buffer, not
    // into a copy of it.
    CHECK_MSG(component.errorTextSlot() == component.record().errorMessage, "$Error points to the record's text");
    CHECK_EQ(component.errorText(), std::string());
    CHECK_MSG(anySensorNonZero(component), std::string(what) + " shows readings");
    runUntil(
        component, [&component, &first] { return outputsText(component) != first; }, 30000);
    const std::string second = outputsText(component);
    std::printf("%s next readings:  %s\n", what, second.c_str());
    CHECK_MSG(first != second, std::string(what) + " readings change while it runs");
    CHECK_EQ(component.hasError(), 0.0);
}

void expectStopped(hostsim::Component& component) {
    // One step after stop must be refused, with HasError at 5.0 and the text exactly as the module
    // writes it.
    component.step();
    CHECK_EQ(component.hasError(), 5.0);
    CHECK_EQ(component.errorText(), std::string("Module inconsistancy"));
}

void usbRunShowsLiveReadings(const hostsim::EntryPoints& api) {
    // The object lives until the function returns, so the USB count stays set through start, the
    // steps and stop.
    UsbDevices devices(1);
    hostsim::Component component(api, configuredBlock(true, "", ""));
    component.start();
    // Checked right after start, before any step: start itself must leave the record's hasError at
    // 0.
    CHECK_EQ(static_cast<int>(component.record().hasError), 0);
    expectLiveReadings(component, "USB");
    component.stop();
    expectStopped(component);
}

void usbWithoutDeviceReportsError(const hostsim::EntryPoints& api) {
    UsbDevices devices(0);
    hostsim::Component component(api, configuredBlock(true, "", ""));
    component.start();
    // runUntilError waits for HasError to reach 5.0. A plain non-zero value would not end the
    // wait.
    CHECK_MSG(runUntilError(component, 30000), "a missing USB device shows on HasError");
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
    // skip() records the case as skipped. The empty address that comes back makes each caller
    // return before building a component.
    if (address.empty()) checks().skip("no network simulator given (KRA64_NETSIM_ADDRESS)");
    return address;
}

void ethernetRunShowsLiveReadings(const hostsim::EntryPoints& api) {
    const std::string address = netsimAddress();
    if (address.empty()) return;
    hostsim::Component component(api, configuredBlock(false, address, ""));
    component.start();
    expectLiveReadings(component, "Ethernet");
    component.stop();
    expectStopped(component);
}

// A host runs several components at once: one over Ethernet, one over USB.
void ethernetAndUsbRunTogether(const hostsim::EntryPoints& api) {
    const std::string address = netsimAddress();
    if (address.empty()) return;
    UsbDevices devices(1);
    hostsim::Component network(api, configuredBlock(false, address, ""));
    hostsim::Component usb(api, configuredBlock(true, "", ""));
    network.start();
    usb.start();
    // Two components from the same module must get distinct instance ids.
    CHECK(network.record().instanceId != usb.record().instanceId);
    expectLiveReadings(network, "Ethernet beside USB");
    expectLiveReadings(usb, "USB beside Ethernet");
    network.stop();
    usb.stop();
    expectStopped(network);
    expectStopped(usb);
}

void ethernetWithoutDeviceReportsError(const hostsim::EntryPoints& api) {
    // A separate variable, naming an address where no device answers. Without it the case is
    // skipped instead of failed.
    const std::string address = environmentText("KRA64_NETSIM_ABSENT_ADDRESS");
    if (address.empty()) {
        checks().skip("no address without device given (KRA64_NETSIM_ABSENT_ADDRESS)");
        return;
    }
    hostsim::Component component(api, configuredBlock(false, address, ""));
    component.start();
    CHECK_MSG(runUntilError(component, 30000), "an unreachable Ethernet device shows on HasError");
    std::printf("without Ethernet device: \"%s\"\n", component.errorText().c_str());
    CHECK(!component.errorText().empty());
    component.stop();
}

// Only a regular file is read as a calibration: a folder, a device or a
// named pipe (whose reading would wait for its server) fails the start at
// once with "Can't open file : " and the path; a regular file loads.
void calibrationPathsThatAreNoFile(const hostsim::EntryPoints& api) {
    UsbDevices devices(1);
    // The process id in the pipe name keeps two test runs on one machine from sharing a pipe.
    const std::string pipe = "\\\\.\\pipe\\kra64-calibration-" + std::to_string(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    CHECK_MSG(server != INVALID_HANDLE_VALUE, "create the named pipe " + pipe);
    char folder[MAX_PATH];
    // GetTempPathA returns the folder with a trailing backslash, so the file name is appended
    // directly. The same string then serves as the folder case below.
    GetTempPathA(sizeof folder, folder);
    const std::string file =
        std::string(folder) + "kra64-calibration-" + std::to_string(GetCurrentProcessId()) + ".kracal3";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    CHECK_MSG(out != nullptr, "write " + file);
    if (out != nullptr) {
        // A minimal calibration with no columns. It is enough for the loading case to end with an
        // empty error text.
        std::fputs("<calibration unit=\"N\" enableMode=\"0\"><customSelected/><columns/></calibration>\r\n", out);
        std::fclose(out);
    }

    const struct {
        std::string path;
        bool loads;
    } paths[] = {{folder, false}, {"NUL", false}, {pipe, false}, {file, true}};
    for (const auto& p : paths) {
        hostsim::Component component(api, configuredBlock(true, "", p.path));
        component.start();
        // The expected text repeats the path exactly as it was given, so "NUL" expects "Can't open
        // file : NUL".
        const std::string expected = p.loads ? std::string() : "Can't open file : " + p.path;
        std::printf("calibration %s: \"%s\"\n", p.path.c_str(), component.record().errorMessage);
        CHECK_EQ(std::string(component.record().errorMessage), expected);
        CHECK_EQ(static_cast<int>(component.record().hasError), p.loads ? 0 : 1);
        component.stop();
    }
    // Closed only after every component has stopped, so the pipe exists throughout the pipe case.
    if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    DeleteFileA(file.c_str());
}

}  // namespace

void runLifecycleTests(const hostsim::EntryPoints& api) {
    const struct {
        const char* name;
        void (*run)(const hostsim::EntryPoints&);
    } cases[] = {
        {"lifecycle: USB run shows live readings", usbRunShowsLiveReadings},
        {"lifecycle: USB without device reports an error", usbWithoutDeviceReportsError},
        {"lifecycle: Ethernet run shows live readings", ethernetRunShowsLiveReadings},
        {"lifecycle: Ethernet and USB run together", ethernetAndUsbRunTogether},
        {"lifecycle: Ethernet without device reports an error", ethernetWithoutDeviceReportsError},
        {"lifecycle: calibration paths that are no regular file", calibrationPathsThatAreNoFile},
    };
    // beginGroup files the following checks and skips under the case's name. A case that skips
    // returns early, and the loop goes on to the next one.
    for (const auto& c : cases) {
        checks().beginGroup(c.name);
        c.run(api);
    }
}
