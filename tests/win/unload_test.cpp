// Unloading the module and ending the process while components run. Each
// case runs in a child process of this program, so that a hang or a crash
// shows as the child's exit, not as the end of the test program.
#include "check.h"
#include "load_module.h"
#include "stepping.h"
#include "test_blocks.h"
#include "win_tests.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Generous: a child first waits up to liveReadingsMs for its components.
constexpr DWORD childTimeoutMs = 120000;
constexpr DWORD liveReadingsMs = 60000;

bool moduleMapped() {
    return GetModuleHandleA("kra64.dll") != nullptr;
}

std::vector<double> sensorValues(const hostsim::Component& component) {
    const std::vector<double>& outputs = component.outputValues();
    return std::vector<double>(outputs.begin(), outputs.begin() + pins::sensorOutputs);
}

// Two running components, started and stepped for a while.
// The USB device serves one session at a time: the second component reads
// a device of the network simulator (the test script names it). A child
// that ends its process with components running gets a device of its own:
// under Wine such a child's connection can stay open after the process has
// ended (the simulator serves it until the Wine server goes), and the next
// child would find that device in use.
hostsim::UserBlock secondBlock(const std::string& mode) {
    const char* address = std::getenv("KRA64_NETSIM_ADDRESS");
    if (mode == "return-running") {
        const char* own = std::getenv("KRA64_NETSIM_SECOND_ADDRESS");
        if (own != nullptr && *own != '\0') address = own;
    }
    if (address == nullptr || *address == '\0') checks().skip("no network simulator given (KRA64_NETSIM_ADDRESS)");
    return configuredBlock(address == nullptr, address == nullptr ? "" : address, "");
}

struct RunningComponents {
    hostsim::Component first;
    hostsim::Component second;
    RunningComponents(const hostsim::EntryPoints& api, const std::string& mode)
        : first(api, configuredBlock(true, "", "")), second(api, secondBlock(mode)) {
        first.start();
        second.start();
        // Each component's own session reads before anything else happens,
        // so that a stop meets polling threads: one whose first session
        // were still opening the device would be let go, and would keep the
        // module loaded until it ends.
        for (hostsim::Component* component : {&first, &second}) {
            // An error ends the wait: a device in use, for one, shows its
            // text at once and never reads.
            const bool live = runUntil(
                *component, [&] { return anySensorNonZero(*component) || component->hasError() != 0.0; },
                liveReadingsMs);
            CHECK_MSG(live && component->hasError() == 0.0,
                      std::string("live readings before the stop (") + (component == &first ? "USB" : "network") +
                          " component; error pins: \"" + component->errorText() + "\")");
        }
        CHECK_EQ(first.hasError(), 0.0);
    }
};

void runChild(const std::string& mode, const char* what) {
    checks().beginGroup(what);
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string commandLine = "\"" + std::string(program) + "\" --child " + mode;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL created =
        CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CHECK_MSG(created != FALSE, "start the child process for " + mode);
    if (!created) return;
    const DWORD waited = WaitForSingleObject(process.hProcess, childTimeoutMs);
    CHECK_MSG(waited == WAIT_OBJECT_0, std::string(what) + ": the child ends within 120 s");
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(exitCode));
    CHECK_MSG(exitCode == 0, std::string(what) + ": the child exits with 0, not " + code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int childResult(const std::string& mode) {
    std::printf("child %s ended: passed=%d failed=%d\n", mode.c_str(), checks().passed(), checks().failed());
    std::fflush(stdout);
    return checks().failed() == 0 ? 0 : 1;
}

}  // namespace

void runUnloadTests() {
    runChild("unload-stopped", "unload: FreeLibrary after CSimStop unmaps the module");
    runChild("unload-running", "unload: FreeLibrary while components run");
    runChild("exit-running", "unload: ExitProcess while components run");
    runChild("return-running", "unload: return from main while components run");
}

int runUnloadChild(const std::string& mode) {
    checks().beginGroup("child " + mode);
    auto module = loadModule();
    if (!module) return childResult(mode);
    // A copy: the components call through it after the library object is gone.
    const hostsim::EntryPoints api = module->entryPoints();
    if (mode == "unload-stopped") {
        {
            RunningComponents running(api, mode);
            running.first.stop();
            running.second.stop();
        }
        module.reset();
        CHECK_MSG(!moduleMapped(), "the module is unmapped once nothing runs");
        return childResult(mode);
    }
    // Left running on purpose: the process ends with them.
    auto* running = new RunningComponents(api, mode);
    if (mode == "unload-running") {
        module.reset();
        CHECK_MSG(moduleMapped(), "the module stays mapped while its components run");
        // A second reference, as the host's pointers still reach the module:
        // steps go on with fresh readings until the components stop.
        auto again = loadModule();
        if (!again) return childResult(mode);
        const std::vector<double> atUnload = sensorValues(running->first);
        bool changed = false;
        const ULONGLONG end = GetTickCount64() + 20000;
        while (!changed && GetTickCount64() < end) {
            running->first.step();
            running->second.step();
            changed = sensorValues(running->first) != atUnload;
            Sleep(20);
        }
        CHECK_MSG(changed, "the readings change in steps after FreeLibrary");
        CHECK_EQ(running->first.hasError(), 0.0);
        CHECK_EQ(running->second.hasError(), 0.0);
        CHECK_EQ(running->first.errorText(), std::string());
        running->first.stop();
        running->second.stop();
        again.reset();
        CHECK_MSG(!moduleMapped(), "the module is unmapped once its components stopped");
        return childResult(mode);
    }
    if (mode == "exit-running") {
        const int result = childResult(mode);
        ExitProcess(static_cast<UINT>(result));
    }
    if (mode == "return-running") return childResult(mode);
    CHECK_MSG(false, "unknown child mode " + mode);
    return childResult(mode);
}
