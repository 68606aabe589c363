// A scripted stand-in for the device library, for unit tests.
//
// A program that links kra64_fake_tavokra gets all 20 TavoKra* functions
// from here, in place of the device library. Tests script the fake through the
// functions below, and read back every call the code under test made. All of
// it is thread-safe: the capture thread calls the library while the test
// inspects and scripts it.
//
// After reset() the fake is one healthy KRA64 on USB:
//   - enumeration lists one device, identifier "KRA64-0001", type 0x7E5135A0,
//     description "Tavo KRA64" (the type filter is ignored: the fake lists
//     whatever it was given);
//   - TavoKraOpen and TavoKraOpenNetwork write handle 1 (setOpenHandle), the
//     network open writes the description "Tavo KRA64 (network)";
//   - 4 analog inputs, 64 sensor inputs, 2 digital ports with 4 IO lines each,
//     1 counter, 1 trigger, maxFramesPerRead 32 (device parameters 0, 2, 3,
//     4, 5 and 6; parameter 1 is 0);
//   - names "Analog 0", "Sensor 12", "Port 1", "Port 1 IO 3", "Counter 0",
//     "Trigger 0";
//   - TavoKraStartDataAcquisition reports the rate it was given;
//   - reads deliver what was queued, and 0 frames when nothing is.
//
// Failures: failNext/failAlways make a named function return a result code;
// TavoKraGetErrorLength and TavoKraGetError then describe that code with the
// text given (an empty text is allowed). A failing call writes no outputs.
#ifndef KRA64_TESTS_FAKES_FAKE_TAVOKRA_H
#define KRA64_TESTS_FAKES_FAKE_TAVOKRA_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// Back to the healthy default device; clears the call log, the queued reads,
// the scripted failures and every block (a blocked caller goes on).
void reset();

// ---- what the library reports -------------------------------------------

struct EnumeratedDevice {
    std::string identifier;
    int32_t typeId;
    std::string description;
};

// The devices enumeration lists, in index order.
void setDevices(const std::vector<EnumeratedDevice>& devices);
// count devices of the KRA64 type ("KRA64-0001", "KRA64-0002", ...).
void setDeviceCount(int count);

// The peripheral counts the device reports (device parameters 0, 2, 3, 4, 5).
void setPeripheralCounts(int32_t analogInputs, int32_t sensorInputs, int32_t digitalPorts, int32_t counters,
                         int32_t triggers);
// IO lines of every digital port.
void setIoCount(int32_t count);
// Any device parameter, e.g. 6 for maxFramesPerRead.
void setDeviceParameter(int32_t index, int32_t value);
void setMaxFramesPerRead(int32_t frames);
// The handle the next opens write.
void setOpenHandle(int32_t handle);
// The description the network open writes.
void setNetworkDescription(const std::string& description);
// The rate TavoKraStartDataAcquisition reports; negative: the rate it was given.
void setReportedRate(float rate);

// ---- texts -----------------------------------------------------------------

// Every peripheral and IO line is called name (instead of "Sensor 12", ...).
void setAllNames(const std::string& name);
// Texts come without a terminator, as a library that writes fixed-width
// fields does: each text buffer is filled to its last byte with the text
// (cut to the buffer) followed by padding. A '\0' padding is what strncpy
// does: only a text as long as the buffer or longer lacks its terminator.
// The error text fills the TavoKraGetErrorLength(result) + 1 bytes the
// caller provides the same way. reset() brings terminated texts back.
void setUnterminatedTexts(char padding);

// ---- reads -----------------------------------------------------------------

// One acquired frame as the library lays it out: the float values (analog
// inputs, then sensor inputs) and the integer values (digital ports, then
// counters, then triggers). Values beyond the device's lengths are ignored,
// missing ones stay 0.
struct Frame {
    std::vector<float> values;
    std::vector<int32_t> integers;
};

// A frame for the current peripheral counts: the 64 sensor values (fewer are
// padded with 0), digital port 1, counter 0 and the analog inputs.
Frame makeFrame(const std::vector<float>& sensors, int32_t digitalPort1 = 0, uint32_t counter = 0,
                const std::vector<float>& analogInputs = {});

// One read delivers one queued batch (at most maxFramesPerRead frames of it;
// the rest stays queued for the next read).
void queueBatch(const std::vector<Frame>& frames);
// A batch of one frame made by makeFrame.
void queueFrame(const std::vector<float>& sensors, int32_t digitalPort1 = 0, uint32_t counter = 0,
                const std::vector<float>& analogInputs = {});
void queueFrame(const float (&sensors)[64], int32_t digitalPort1 = 0, uint32_t counter = 0);
// Reads still queued.
int queuedBatches();
// Every following read reports extra frames more than it wrote (the arrays
// hold at most maxFramesPerRead frames; the fake never writes past them).
void setOverReport(int32_t extra);

// ---- failures and blocking -------------------------------------------------

// The call to function after afterSuccesses successful calls fails once with
// code, described by text.
void failNext(const std::string& function, int32_t code, const std::string& text, int afterSuccesses = 0);
// Every call to function fails with code from now on.
void failAlways(const std::string& function, int32_t code, const std::string& text);

// The text TavoKraGetErrorLength/TavoKraGetError give for code.
void setErrorText(int32_t code, const std::string& text);

// Sessions: an open that succeeds starts one, a close of a handle other than
// -1 ends one. With single set, an open while a session lasts fails with
// "The device is in use by another session.", as a device that takes one
// connection does.
void setSingleSession(bool single);
// The most sessions there were at once since reset(), and those now.
int mostOpenSessions();
int openSessions();

// Calls to function wait until release(function) (or reset()); the first
// afterCalls calls from now on go through.
void block(const std::string& function, int afterCalls = 0);
void release(const std::string& function);
// Calls to function return after answerTime (reset() ends the wait).
void delay(const std::string& function, std::chrono::milliseconds answerTime);
// The callers held in the blocked function now.
int blockedCallers(const std::string& function);
// Waits until a caller is held in the blocked function.
bool waitUntilBlocked(const std::string& function, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// ---- call log ----------------------------------------------------------------

// One call as made: the integer arguments in order (output pointers are left
// out; TavoKraSetupInputFrame logs handle, count, then the ids), the float
// argument of TavoKraStartDataAcquisition, and the text argument (identifier
// or host). Failing calls are logged too.
struct Call {
    std::string function;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::string text;
};

std::vector<Call> calls();
std::vector<Call> callsTo(const std::string& function);
int callCount(const std::string& function);
// The functions called, in order, leaving out the Get* description calls
// (TavoKraGetPeripheralName, TavoKraGetDigitalPortIo*, TavoKraGetDeviceParameter,
// TavoKraGetError*), which make sequences hard to read.
std::vector<std::string> sequence();
// The calls a capture thread makes to find, open, configure and start a USB
// device, in order.
inline std::vector<std::string> openingCalls() {
    return {"TavoKraBeginEnumerate",
            "TavoKraGetIdentifier",
            "TavoKraOpen",
            "TavoKraSetDigitalPortOutputEnableMask",
            "TavoKraWriteDigitalPort",
            "TavoKraSetCounterConfig",
            "TavoKraSetCounterEnable",
            "TavoKraSetupInputFrame",
            "TavoKraStartDataAcquisition"};
}
void clearCalls();
// Waits until function has been called at least count times.
bool waitForCallCount(const std::string& function, int count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace fake

#endif
