// kra64-netsim's engine: one simulated KRA64 per listening address, all
// connections served by one poll() loop. Like the small TCP server of a real
// device, each device serves one connection at a time: while it does, it
// accepts any other and closes it at once, unanswered. Each connection it
// serves has a device of its own, fresh from the first greeting.
#ifndef KRA64_SIMULATOR_NETSIM_SERVER_H
#define KRA64_SIMULATOR_NETSIM_SERVER_H

#include "simulator/device_service.h"
#include "simulator/netsim_options.h"
#include "simulator/tcp_socket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TavoKraSim {

class NetsimServer {
public:
    using Log = std::function<void(const std::string&)>;
    using Clock = std::chrono::steady_clock;

    NetsimServer(NetsimOptions options, Log log);
    ~NetsimServer();
    NetsimServer(const NetsimServer&) = delete;
    NetsimServer& operator=(const NetsimServer&) = delete;

    // Opens every listening socket; throws std::runtime_error naming the
    // address that failed.
    void listen();
    // "address:port" of each device as bound.
    std::vector<std::string> addresses() const;

    // Serves until stop() is called.
    void run();
    // Safe from a signal handler and from any thread.
    void stop();

private:
    struct Device {
        TcpListener listener;
        std::string address;
        uint64_t seed;
    };
    struct Connection {
        TcpSocket socket;
        std::string peer;
        size_t device;
        DeviceService service;
        Clock::time_point opened;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
        bool stalled = false;
        bool open = true;
        bool readFrames = false;
    };

    void acceptAll(size_t device);
    // The open connection that device `device` serves, if any. What it sent
    // is taken in first, its end included: a client that closed and dials
    // again at once finds the device free.
    Connection* serving(size_t device);
    void receive(Connection& connection);
    void flush(Connection& connection);
    void close(Connection& connection, const std::string& why);
    static std::string closedText(const Connection& connection);
    void applyTimers(Connection& connection, Clock::time_point now);
    int pollTimeout(Clock::time_point now) const;
    void note(const std::string& address, const std::string& text) const;

    NetsimOptions options;
    // The recording every connection's device serves, if any.
    std::shared_ptr<const FrameReplay> replay;
    Log log;
    std::vector<Device> devices;
    std::vector<std::unique_ptr<Connection>> connections;
    int wakeRead = -1;
    int wakeWrite = -1;
};

}  // namespace TavoKraSim

#endif
