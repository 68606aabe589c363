// The scripted device library: all 20 functions over one shared state.
#include "fake_tavokra.h"

#include "device/tavokra_api.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace fake {

namespace {

// Result codes for the fake's own refusals. setDefaults gives each of them a text.
constexpr int32_t unknownPeripheralCode = -100;
constexpr int32_t badIndexCode = -101;
constexpr int32_t badParameterCode = -102;
constexpr int32_t inUseCode = -103;

// successesLeft counts the calls that still succeed before code is returned. always keeps the
// entry after it fires.
struct Failure {
    int32_t code;
    int successesLeft;
    bool always;
};

// All fields are guarded by mutex. changed is notified on every logged call, when a caller becomes
// held, on release and on reset. Every waiting function rechecks its predicate on those events.
struct State {
    std::mutex mutex;
    std::condition_variable changed;

    std::vector<EnumeratedDevice> devices;
    // Indexed by device parameter, 0 to 6. The peripheral counts live here too, and frame layouts
    // and read strides are derived from them.
    int32_t parameters[7];
    int32_t ioCount;
    int32_t openHandle;
    std::string networkDescription;
    float reportedRate;

    // Each read takes frames only from the front batch.
    std::deque<std::vector<Frame>> batches;
    // Added to the frame count every read reports, without writing more frames.
    int32_t overReport;

    std::map<std::string, Failure> failures;
    std::map<int32_t, std::string> errorTexts;
    // Blocked functions, with the calls still let through before one is held.
    std::map<std::string, int> blocked;
    std::map<std::string, std::chrono::milliseconds> delays;
    // Callers held in a blocked function right now, by function name.
    std::map<std::string, int> waiting;
    // Bumped by reset so that every blocked caller goes on.
    unsigned generation = 0;

    std::vector<Call> log;

    // Devices opened and not closed yet, the most there ever were, and
    // whether a second open is refused as a real device refuses it.
    int openSessions;
    int mostOpenSessions;
    bool singleSession;

    bool namesSet;
    std::string allNames;
    bool unterminatedTexts;
    // Byte that fills the rest of a text buffer when unterminatedTexts is set.
    char padding;

    State() { setDefaults(); }

    // Used by the constructor and by reset(). Bumping generation wakes every caller held in a
    // block or a delay, because their predicates compare it with the value they captured.
    void setDefaults() {
        devices = {{"KRA64-0001", TAVOKRA_TYPE_KRA64, "Tavo KRA64"}};
        const int32_t defaults[7] = {4, 0, 64, 2, 1, 1, 32};
        std::copy(defaults, defaults + 7, parameters);
        ioCount = 4;
        openHandle = 1;
        networkDescription = "Tavo KRA64 (network)";
        reportedRate = -1.0f;
        batches.clear();
        overReport = 0;
        failures.clear();
        errorTexts = {{unknownPeripheralCode, "Unknown peripheral."},
                      {badIndexCode, "Index out of range."},
                      {badParameterCode, "Unknown device parameter."},
                      {inUseCode, "The device is in use by another session."}};
        blocked.clear();
        delays.clear();
        ++generation;
        log.clear();
        openSessions = 0;
        mostOpenSessions = 0;
        singleSession = false;
        namesSet = false;
        allNames.clear();
        unterminatedTexts = false;
        padding = '\0';
    }
};

State& state() {
    // Never destroyed: a thread left blocked in a call may still wait on it
    // while the process ends.
    static State* instance = new State;
    return *instance;
}

// An open that succeeds, or the refusal of a second one.
int32_t opened() {
    // The caller holds the mutex. In single-session mode, an open while a session lasts returns
    // inUseCode without counting. Otherwise the session is counted and the high-water mark is
    // raised.
    State& s = state();
    if (s.singleSession && s.openSessions > 0) return inUseCode;
    ++s.openSessions;
    s.mostOpenSessions = std::max(s.mostOpenSessions, s.openSessions);
    return 0;
}

using Lock = std::unique_lock<std::mutex>;

// Logs the call, holds it while its function is blocked, and returns the
// scripted result (0 unless a failure is due).
int32_t enter(Lock& lock, const char* function, std::vector<int32_t> ints, std::vector<float> floats = {},
              const std::string& text = std::string()) {
    // The caller holds the lock. The call is logged before any block, delay or failure, so held
    // and failing calls appear in the log and waitForCallCount sees them. After that the order is:
    // block, then delay, then the scripted result.
    State& s = state();
    const std::string name = function;
    s.log.push_back(Call{name, std::move(ints), std::move(floats), text});
    s.changed.notify_all();

    const auto block = s.blocked.find(name);
    // A positive allowance lets the call through and uses it up. Example: block(f, 2) lets two
    // calls pass, holds the third, and holds every call after it while the entry stays.
    if (block != s.blocked.end() && block->second > 0) {
        --block->second;
    } else if (block != s.blocked.end()) {
        const unsigned generation = s.generation;
        ++s.waiting[name];
        s.changed.notify_all();
        // The caller is held until release erases the entry or reset changes generation. The
        // generation is captured first, so a reset that re-blocks the same name still frees this
        // caller.
        s.changed.wait(lock, [&] { return s.blocked.count(name) == 0 || s.generation != generation; });
        --s.waiting[name];
    }

    const auto delay = s.delays.find(name);
    if (delay != s.delays.end()) {
        const unsigned generation = s.generation;
        // wait_for releases the mutex for the whole delay, so other calls and the test proceed
        // meanwhile. A reset ends the wait early.
        s.changed.wait_for(lock, delay->second, [&] { return s.generation != generation; });
    }

    const auto failure = s.failures.find(name);
    if (failure == s.failures.end()) {
        return 0;
    }
    // Example: failNext(f, c, t, 2) makes calls 1 and 2 return 0 and call 3 return c. The entry is
    // then erased, so call 4 succeeds. failAlways sets no successes and keeps the entry, so every
    // call fails.
    if (failure->second.successesLeft > 0) {
        --failure->second.successesLeft;
        return 0;
    }
    const int32_t code = failure->second.code;
    if (!failure->second.always) {
        s.failures.erase(failure);
    }
    return code;
}

// Writes text into a caller's buffer of size bytes, as scripted: terminated
// and cut to fit, or filling the buffer without a terminator.
void writeText(char* buffer, std::size_t size, const std::string& text) {
    // Copies at most size bytes and fills the rest with padding. Example: size 8, "abc" and ' '
    // give "abc" plus five spaces, with no terminator. A text of size bytes or longer fills the
    // buffer completely.
    if (state().unterminatedTexts) {
        const std::size_t length = std::min(text.size(), size);
        std::memcpy(buffer, text.data(), length);
        std::memset(buffer + length, state().padding, size - length);
        return;
    }
    // Cuts the text to size - 1 bytes so the terminator always fits; size must be at least 1.
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Assumes the caller's buffer holds TAVOKRA_TEXT_SIZE bytes.
void copyText(char* buffer, const std::string& text) {
    writeText(buffer, TAVOKRA_TEXT_SIZE, text);
}

// The caller holds the mutex. A code with no text registered gets a generic message.
std::string errorText(int32_t code) {
    const auto found = state().errorTexts.find(code);
    return found != state().errorTexts.end() ? found->second : "Unknown fake error.";
}

bool peripheralName(int32_t id, std::string& name) {
    static const struct {
        int32_t base;
        int parameter;
        const char* prefix;
    } lists[] = {
        {TAVOKRA_ID_ANALOG_INPUT, TAVOKRA_PARAM_ANALOG_INPUTS, "Analog "},
        {TAVOKRA_ID_SENSOR_INPUT, TAVOKRA_PARAM_SENSOR_INPUTS, "Sensor "},
        {TAVOKRA_ID_DIGITAL_PORT, TAVOKRA_PARAM_DIGITAL_PORTS, "Port "},
        {TAVOKRA_ID_COUNTER, TAVOKRA_PARAM_COUNTERS, "Counter "},
        {TAVOKRA_ID_TRIGGER, TAVOKRA_PARAM_TRIGGERS, "Trigger "},
    };
    // The first list whose range holds the id wins. The index is the id minus the list's base and
    // must be below the current count. Example: the sensor base plus 12, with 64 sensors, gives
    // "Sensor 12".
    for (const auto& list : lists) {
        const int32_t index = id - list.base;
        if (index >= 0 && index < state().parameters[list.parameter]) {
            name = list.prefix + std::to_string(index);
            return true;
        }
    }
    return false;
}

// Negative counts are clamped to 0, so frame sizes and read strides are never negative.
int32_t count(int parameter) {
    return std::max<int32_t>(state().parameters[parameter], 0);
}

}  // namespace

void reset() {
    State& s = state();
    Lock lock(s.mutex);
    s.setDefaults();
    s.changed.notify_all();
}

void setDevices(const std::vector<EnumeratedDevice>& devices) {
    Lock lock(state().mutex);
    state().devices = devices;
}

// A count of 0 or less lists no devices.
void setDeviceCount(int count) {
    std::vector<EnumeratedDevice> devices;
    for (int i = 1; i <= count; ++i) {
        devices.push_back({"KRA64-000" + std::to_string(i), TAVOKRA_TYPE_KRA64, "Tavo KRA64"});
    }
    setDevices(devices);
}

void setPeripheralCounts(int32_t analogInputs, int32_t sensorInputs, int32_t digitalPorts, int32_t counters,
                         int32_t triggers) {
    Lock lock(state().mutex);
    int32_t* p = state().parameters;
    p[TAVOKRA_PARAM_ANALOG_INPUTS] = analogInputs;
    p[TAVOKRA_PARAM_SENSOR_INPUTS] = sensorInputs;
    p[TAVOKRA_PARAM_DIGITAL_PORTS] = digitalPorts;
    p[TAVOKRA_PARAM_COUNTERS] = counters;
    p[TAVOKRA_PARAM_TRIGGERS] = triggers;
}

void setIoCount(int32_t count) {
    Lock lock(state().mutex);
    state().ioCount = count;
}

void setDeviceParameter(int32_t index, int32_t value) {
    Lock lock(state().mutex);
    // Indexes outside 0 to 6 are ignored without effect.
    if (index >= 0 && index < 7) {
        state().parameters[index] = value;
    }
}

void setMaxFramesPerRead(int32_t frames) {
    setDeviceParameter(TAVOKRA_PARAM_MAX_FRAMES_PER_READ, frames);
}

void setOpenHandle(int32_t handle) {
    Lock lock(state().mutex);
    state().openHandle = handle;
}

void setNetworkDescription(const std::string& description) {
    Lock lock(state().mutex);
    state().networkDescription = description;
}

void setReportedRate(float rate) {
    Lock lock(state().mutex);
    state().reportedRate = rate;
}

void setAllNames(const std::string& name) {
    Lock lock(state().mutex);
    state().namesSet = true;
    state().allNames = name;
}

void setUnterminatedTexts(char padding) {
    Lock lock(state().mutex);
    state().unterminatedTexts = true;
    state().padding = padding;
}

Frame makeFrame(const std::vector<float>& sensors, int32_t digitalPort1, uint32_t counter,
                const std::vector<float>& analogInputs) {
    Lock lock(state().mutex);
    // Sizes come from the counts at the time of the call, so a later setPeripheralCounts does not
    // change frames already made.
    const int32_t nA = count(TAVOKRA_PARAM_ANALOG_INPUTS);
    const int32_t nS = count(TAVOKRA_PARAM_SENSOR_INPUTS);
    const int32_t nD = count(TAVOKRA_PARAM_DIGITAL_PORTS);
    const int32_t nC = count(TAVOKRA_PARAM_COUNTERS);
    const int32_t nT = count(TAVOKRA_PARAM_TRIGGERS);

    Frame frame;
    // Analog inputs come first and sensors start at offset nA. With 4 analog inputs and 64
    // sensors, values has 68 entries, and sensors[0] lands at index 4.
    frame.values.assign(static_cast<std::size_t>(nA + nS), 0.0f);
    for (std::size_t i = 0; i < analogInputs.size() && i < static_cast<std::size_t>(nA); ++i) {
        frame.values[i] = analogInputs[i];
    }
    for (std::size_t i = 0; i < sensors.size() && i < static_cast<std::size_t>(nS); ++i) {
        frame.values[static_cast<std::size_t>(nA) + i] = sensors[i];
    }
    // Digital ports come first, then counters, then triggers. With 2 ports, 1 counter and 1
    // trigger: port 1 is at index 1 and counter 0 at index 2. Each is set only when that
    // peripheral exists.
    frame.integers.assign(static_cast<std::size_t>(nD + nC + nT), 0);
    if (nD > 1) {
        frame.integers[1] = digitalPort1;
    }
    if (nC > 0) {
        frame.integers[static_cast<std::size_t>(nD)] = static_cast<int32_t>(counter);
    }
    return frame;
}

void queueBatch(const std::vector<Frame>& frames) {
    Lock lock(state().mutex);
    state().batches.push_back(frames);
}

void queueFrame(const std::vector<float>& sensors, int32_t digitalPort1, uint32_t counter,
                const std::vector<float>& analogInputs) {
    queueBatch({makeFrame(sensors, digitalPort1, counter, analogInputs)});
}

void queueFrame(const float (&sensors)[64], int32_t digitalPort1, uint32_t counter) {
    queueFrame(std::vector<float>(sensors, sensors + 64), digitalPort1, counter);
}

int queuedBatches() {
    Lock lock(state().mutex);
    return static_cast<int>(state().batches.size());
}

void setOverReport(int32_t extra) {
    Lock lock(state().mutex);
    state().overReport = extra;
}

// This replaces any failure scripted earlier for the same function. The text is registered per
// code, so it also describes that code for every other function that returns it.
void failNext(const std::string& function, int32_t code, const std::string& text, int afterSuccesses) {
    Lock lock(state().mutex);
    state().failures[function] = Failure{code, afterSuccesses, false};
    state().errorTexts[code] = text;
}

void failAlways(const std::string& function, int32_t code, const std::string& text) {
    Lock lock(state().mutex);
    state().failures[function] = Failure{code, 0, true};
    state().errorTexts[code] = text;
}

void setErrorText(int32_t code, const std::string& text) {
    Lock lock(state().mutex);
    state().errorTexts[code] = text;
}

void setSingleSession(bool single) {
    Lock lock(state().mutex);
    state().singleSession = single;
}

int mostOpenSessions() {
    Lock lock(state().mutex);
    return state().mostOpenSessions;
}

int openSessions() {
    Lock lock(state().mutex);
    return state().openSessions;
}

// This replaces any allowance left; with afterCalls 0 the next call is held.
void block(const std::string& function, int afterCalls) {
    Lock lock(state().mutex);
    state().blocked[function] = afterCalls;
}

void delay(const std::string& function, std::chrono::milliseconds answerTime) {
    Lock lock(state().mutex);
    state().delays[function] = answerTime;
}

// Erasing the entry satisfies every held caller's predicate; notify_all wakes them.
void release(const std::string& function) {
    Lock lock(state().mutex);
    state().blocked.erase(function);
    state().changed.notify_all();
}

int blockedCallers(const std::string& function) {
    Lock lock(state().mutex);
    return state().waiting[function];
}

bool waitUntilBlocked(const std::string& function, std::chrono::milliseconds timeout) {
    State& s = state();
    Lock lock(s.mutex);
    // Wakes through the notify that enter sends when a caller becomes held.
    return s.changed.wait_for(lock, timeout, [&] { return s.waiting[function] > 0; });
}

std::vector<Call> calls() {
    Lock lock(state().mutex);
    return state().log;
}

std::vector<Call> callsTo(const std::string& function) {
    Lock lock(state().mutex);
    std::vector<Call> result;
    for (const Call& call : state().log) {
        if (call.function == function) {
            result.push_back(call);
        }
    }
    return result;
}

int callCount(const std::string& function) {
    Lock lock(state().mutex);
    return static_cast<int>(std::count_if(state().log.begin(), state().log.end(),
                                          [&](const Call& call) { return call.function == function; }));
}

// Only the function names in the set are dropped; calls to every other function stay, in log
// order.
std::vector<std::string> sequence() {
    static const std::set<std::string> descriptive = {"TavoKraGetPeripheralName",    "TavoKraGetDigitalPortIoCount",
                                                      "TavoKraGetDigitalPortIoName", "TavoKraGetDeviceParameter",
                                                      "TavoKraGetErrorLength",       "TavoKraGetError"};
    Lock lock(state().mutex);
    std::vector<std::string> result;
    for (const Call& call : state().log) {
        if (descriptive.count(call.function) == 0) {
            result.push_back(call.function);
        }
    }
    return result;
}

void clearCalls() {
    Lock lock(state().mutex);
    state().log.clear();
}

bool waitForCallCount(const std::string& function, int count, std::chrono::milliseconds timeout) {
    State& s = state();
    Lock lock(s.mutex);
    // Every logged call notifies changed, so the count is rechecked after each call.
    return s.changed.wait_for(lock, timeout, [&] {
        return std::count_if(s.log.begin(), s.log.end(), [&](const Call& call) { return call.function == function; }) >=
               count;
    });
}

}  // namespace fake

using fake::enter;
using fake::state;

extern "C" {

int32_t TAVOKRA_CALL TavoKraBeginEnumerate(int32_t* count, int32_t typeIdFilter) {
    fake::Lock lock(state().mutex);
    // The type filter is only logged; the whole device list is reported.
    if (const int32_t result = enter(lock, "TavoKraBeginEnumerate", {typeIdFilter})) {
        return result;
    }
    *count = static_cast<int32_t>(state().devices.size());
    return 0;
}

int32_t TAVOKRA_CALL TavoKraGetIdentifier(int32_t index, char* identifier, int32_t* typeId, char* description) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraGetIdentifier", {index})) {
        return result;
    }
    // The range check comes after enter, so a scripted failure takes precedence. An out-of-range
    // index leaves the outputs unwritten.
    if (index < 0 || index >= static_cast<int32_t>(state().devices.size())) {
        return fake::badIndexCode;
    }
    const fake::EnumeratedDevice& device = state().devices[static_cast<std::size_t>(index)];
    fake::copyText(identifier, device.identifier);
    *typeId = device.typeId;
    fake::copyText(description, device.description);
    return 0;
}

int32_t TAVOKRA_CALL TavoKraOpen(const char* identifier, int32_t* handle) {
    fake::Lock lock(state().mutex);
    // A scripted failure returns before opened(), so it starts no session and writes no handle.
    if (const int32_t result = enter(lock, "TavoKraOpen", {}, {}, identifier)) {
        return result;
    }
    if (const int32_t result = fake::opened()) {
        return result;
    }
    *handle = state().openHandle;
    return 0;
}

int32_t TAVOKRA_CALL TavoKraOpenNetwork(const char* host, int32_t port, int32_t* handle, int32_t typeId,
                                        char* description) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraOpenNetwork", {port, typeId}, {}, host)) {
        return result;
    }
    if (const int32_t result = fake::opened()) {
        return result;
    }
    *handle = state().openHandle;
    fake::copyText(description, state().networkDescription);
    return 0;
}

int32_t TAVOKRA_CALL TavoKraClose(int32_t handle) {
    fake::Lock lock(state().mutex);
    // The session ends even when a failure is scripted for the close.
    const int32_t result = enter(lock, "TavoKraClose", {handle});
    // A failed open left the handle unwritten (-1): nothing was open.
    if (handle != -1 && state().openSessions > 0) --state().openSessions;
    return result;
}

int32_t TAVOKRA_CALL TavoKraGetDeviceParameter(int32_t handle, int32_t index, int32_t* value) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraGetDeviceParameter", {handle, index})) {
        return result;
    }
    if (index < 0 || index >= 7) {
        return fake::badParameterCode;
    }
    *value = state().parameters[index];
    return 0;
}

int32_t TAVOKRA_CALL TavoKraGetPeripheralName(int32_t handle, int32_t peripheralId, char* name) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraGetPeripheralName", {handle, peripheralId})) {
        return result;
    }
    std::string text;
    if (!fake::peripheralName(peripheralId, text)) {
        return fake::unknownPeripheralCode;
    }
    // With setAllNames, the name is used only for ids that exist; unknown ids still fail.
    fake::copyText(name, state().namesSet ? state().allNames : text);
    return 0;
}

int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoCount(int32_t handle, int32_t portId, int32_t* count) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraGetDigitalPortIoCount", {handle, portId})) {
        return result;
    }
    *count = state().ioCount;
    return 0;
}

int32_t TAVOKRA_CALL TavoKraGetDigitalPortIoName(int32_t handle, int32_t portId, int32_t line, char* name) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraGetDigitalPortIoName", {handle, portId, line})) {
        return result;
    }
    fake::copyText(name, state().namesSet ? state().allNames
                                          : "Port " + std::to_string(portId - TAVOKRA_ID_DIGITAL_PORT) + " IO " +
                                                std::to_string(line));
    return 0;
}

int32_t TAVOKRA_CALL TavoKraSetDigitalPortOutputEnableMask(int32_t handle, int32_t portId, int32_t mask) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraSetDigitalPortOutputEnableMask", {handle, portId, mask});
}

int32_t TAVOKRA_CALL TavoKraWriteDigitalPort(int32_t handle, int32_t portId, int32_t value) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraWriteDigitalPort", {handle, portId, value});
}

int32_t TAVOKRA_CALL TavoKraSetColumnSensitivity(int32_t handle, int32_t column, int32_t sensitivity) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraSetColumnSensitivity", {handle, column, sensitivity});
}

int32_t TAVOKRA_CALL TavoKraSetCounterConfig(int32_t handle, int32_t counterId, int32_t code) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraSetCounterConfig", {handle, counterId, code});
}

int32_t TAVOKRA_CALL TavoKraSetCounterEnable(int32_t handle, int32_t counterId, int32_t enable) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraSetCounterEnable", {handle, counterId, enable});
}

int32_t TAVOKRA_CALL TavoKraSetupInputFrame(int32_t handle, const int32_t* ids, int32_t count) {
    // The ids are copied before locking. A count of 0 or less logs only the handle and the count.
    std::vector<int32_t> ints = {handle, count};
    for (int32_t i = 0; i < count; ++i) {
        ints.push_back(ids[i]);
    }
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraSetupInputFrame", std::move(ints));
}

int32_t TAVOKRA_CALL TavoKraStartDataAcquisition(int32_t handle, int32_t flag, float frameRate, int32_t reserved,
                                                 float* actualRate) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraStartDataAcquisition", {handle, flag, reserved}, {frameRate})) {
        return result;
    }
    *actualRate = state().reportedRate < 0.0f ? frameRate : state().reportedRate;
    return 0;
}

int32_t TAVOKRA_CALL TavoKraStopDataAcquisition(int32_t handle) {
    fake::Lock lock(state().mutex);
    return enter(lock, "TavoKraStopDataAcquisition", {handle});
}

int32_t TAVOKRA_CALL TavoKraReadNonBlocking(int32_t handle, float* values, int32_t* integers, int32_t* frameCount) {
    fake::Lock lock(state().mutex);
    if (const int32_t result = enter(lock, "TavoKraReadNonBlocking", {handle})) {
        return result;
    }
    fake::State& s = state();
    const std::size_t floatStride =
        static_cast<std::size_t>(fake::count(TAVOKRA_PARAM_ANALOG_INPUTS) + fake::count(TAVOKRA_PARAM_SENSOR_INPUTS));
    const std::size_t intStride =
        static_cast<std::size_t>(fake::count(TAVOKRA_PARAM_DIGITAL_PORTS) + fake::count(TAVOKRA_PARAM_COUNTERS) +
                                 fake::count(TAVOKRA_PARAM_TRIGGERS));
    // The output arrays are assumed to hold capacity frames of floatStride floats and intStride
    // integers; frame k is written at k times each stride.
    const std::size_t capacity = static_cast<std::size_t>(fake::count(TAVOKRA_PARAM_MAX_FRAMES_PER_READ));

    std::size_t written = 0;
    if (!s.batches.empty()) {
        std::vector<fake::Frame>& batch = s.batches.front();
        // Example: a batch of 40 frames with capacity 32. The first read writes 32 and erases
        // them, and the next read writes the remaining 8. The batch is popped only once it is
        // empty. With nothing queued, 0 frames are written.
        written = std::min(batch.size(), capacity);
        for (std::size_t k = 0; k < written; ++k) {
            const fake::Frame& frame = batch[k];
            // A frame's values beyond the stride are dropped. A shorter frame writes only what it
            // has.
            const std::size_t nf = std::min(frame.values.size(), floatStride);
            const std::size_t ni = std::min(frame.integers.size(), intStride);
            std::copy(frame.values.begin(), frame.values.begin() + static_cast<std::ptrdiff_t>(nf),
                      values + k * floatStride);
            std::copy(frame.integers.begin(), frame.integers.begin() + static_cast<std::ptrdiff_t>(ni),
                      integers + k * intStride);
        }
        batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(written));
        if (batch.empty()) {
            s.batches.pop_front();
        }
    }
    *frameCount = static_cast<int32_t>(written) + s.overReport;
    return 0;
}

int32_t TAVOKRA_CALL TavoKraGetErrorLength(int32_t result) {
    fake::Lock lock(state().mutex);
    // enter's result is ignored here, so a scripted failure does not change the length returned.
    enter(lock, "TavoKraGetErrorLength", {result});
    return static_cast<int32_t>(fake::errorText(result).size());
}

int32_t TAVOKRA_CALL TavoKraGetError(int32_t result, char* text) {
    fake::Lock lock(state().mutex);
    enter(lock, "TavoKraGetError", {result});
    const std::string message = fake::errorText(result);
    // The caller's buffer holds TavoKraGetErrorLength(result) + 1 bytes.
    fake::writeText(text, message.size() + 1, message);
    return 0;
}

}  // extern "C"
