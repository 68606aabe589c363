// Ends the process with exitCallTimeout when one call into the module does
// not return in time: a stuck module must not leave a script waiting for ever.
#ifndef KRA64_HOSTSIM_CALL_WATCHDOG_H
#define KRA64_HOSTSIM_CALL_WATCHDOG_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hostsim {

class CallWatchdog {
public:
    explicit CallWatchdog(std::chrono::milliseconds timeout);
    ~CallWatchdog();

    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Watches one call for as long as it lives.
    class Call {
    public:
        Call(CallWatchdog& watchdog, const char* entryPoint, int component);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        CallWatchdog& watchdog;
    };

private:
    void watch();

    const std::chrono::milliseconds timeout;
    // Nanoseconds of the steady clock when the current call began; 0 between calls.
    std::atomic<int64_t> callStarted{0};
    std::atomic<const char*> callName{nullptr};
    std::atomic<int> callComponent{0};

    std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::thread thread;
};

}  // namespace hostsim

#endif
