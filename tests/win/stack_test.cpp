// Every entry point, called through a pointer of the host's declaration
// (stdcall: the callee removes its arguments), must leave the caller's stack
// pointer where it was. A module built with another convention corrupts the
// host's stack without any fault at the call; on 32-bit x86 it shows as a
// shift of the stack pointer across the call.
#include "check.h"
#include "dialog_driver.h"
#include "test_blocks.h"
#include "win_tests.h"

#include "host/entry_points.h"
#include "hostsim/component.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// The pointers called here have the types of the module's own declarations,
// calling convention included.
#define KRA64_SAME_TYPE(result, plain, name, bytes, parameters) \
    static_assert(std::is_same_v<decltype(hostsim::EntryPoints::name), decltype(&plain)>);
KRA64_ENTRY_POINTS(KRA64_SAME_TYPE)
#undef KRA64_SAME_TYPE

namespace {

#if defined(__i386__)
#define KRA64_READ_SP(target) __asm__ volatile("movl %%esp, %0" : "=r"(target) : : "memory")
#else
#define KRA64_READ_SP(target) __asm__ volatile("movq %%rsp, %0" : "=r"(target) : : "memory")
#endif

// The stack pointer after the call minus the one before. Kept out of line so
// that nothing else of the caller moves the stack between the two readings;
// the file is compiled without deferred argument pops for the same reason.
template <typename Function, typename... Args>
__attribute__((noinline)) std::ptrdiff_t stackShift(Function function, Args... args) {
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    KRA64_READ_SP(before);
    function(args...);
    KRA64_READ_SP(after);
    return static_cast<std::ptrdiff_t>(after - before);
}

template <typename Result, typename Function, typename... Args>
__attribute__((noinline)) std::ptrdiff_t stackShiftKeeping(Result& result, Function function, Args... args) {
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    KRA64_READ_SP(before);
    result = function(args...);
    KRA64_READ_SP(after);
    return static_cast<std::ptrdiff_t>(after - before);
}

void checkShift(const char* name, std::ptrdiff_t shift) {
    CHECK_MSG(shift == 0,
              std::string(name) + " leaves the stack pointer where it was (shift " + std::to_string(shift) + " bytes)");
}

// A cdecl function called as stdcall: the check must see the argument left
// on the stack, or it could not see a wrong convention in the module either.
extern "C" __attribute__((noinline, cdecl)) uint8_t wrongConvention(void* block) {
    return block == nullptr ? 0 : 1;
}

void checkTheCheck() {
    const auto asHostCalls =
        reinterpret_cast<decltype(hostsim::EntryPoints::NumInputsEx)>(reinterpret_cast<void*>(&wrongConvention));
    char block[4] = {};
    const std::ptrdiff_t shift = stackShift(asHostCalls, static_cast<void*>(block));
#if defined(__i386__)
    CHECK_MSG(shift == -static_cast<std::ptrdiff_t>(sizeof(void*)),
              "a cdecl function called as stdcall shows as a shift of one argument (shift " + std::to_string(shift) +
                  " bytes)");
#else
    CHECK_MSG(shift == 0, "x86-64 has one convention: no shift");
#endif
}

decltype(hostsim::EntryPoints::CConfigure) realConfigure = nullptr;
std::ptrdiff_t configureShift = 1;

int __stdcall measuredConfigure(void* block) {
    int result = 0;
    configureShift = stackShiftKeeping(result, realConfigure, block);
    return result;
}

}  // namespace

void runStackTests(const hostsim::EntryPoints& api) {
    checks().beginGroup("stack: a wrong convention is seen");
    checkTheCheck();

    checks().beginGroup("stack: every entry point keeps the caller's stack pointer");
    hostsim::Component component(api, configuredBlock(true));
    double* inputs = component.inputValues().data();
    double* outputs = component.outputValues().data();
    void* block = component.block().data();
    char* texts[pins::outputCount] = {};
    char name[256] = {};
    checkShift("CNumInputsEx", stackShift(api.NumInputsEx, block));
    checkShift("CNumOutputsEx", stackShift(api.NumOutputsEx, block));
    checkShift("GetInputName", stackShift(api.GetInputName, static_cast<uint8_t>(1), name));
    checkShift("GetOutputName", stackShift(api.GetOutputName, static_cast<uint8_t>(9), name));
    checkShift("CSimStart", stackShift(api.CSimStart, inputs, outputs, block));
    checkShift("CCalculateEx", stackShift(api.CCalculateEx, inputs, outputs, block, texts));
    checkShift("CSimStop", stackShift(api.CSimStop, inputs, outputs, block));

    // CConfigure shows the dialog: the driver closes it while the call is
    // measured inside the host's own pointer type.
    hostsim::EntryPoints measured = api;
    realConfigure = api.CConfigure;
    measured.CConfigure = &measuredConfigure;
    hostsim::UserBlock placed = placedBlock();
    const DialogRun run = runDialog(measured, placed.data(), [](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); });
    CHECK_MSG(run.shown, "CConfigure shows the dialog");
    checkShift("CConfigure", configureShift);
}
