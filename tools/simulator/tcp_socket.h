// A small non-blocking TCP socket for the simulator, with waits bounded by
// deadlines so that no call hangs on a silent peer. The only place that
// knows Winsock from POSIX sockets.
#ifndef KRA64_SIMULATOR_TCP_SOCKET_H
#define KRA64_SIMULATOR_TCP_SOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TavoKraSim {

#ifdef _WIN32
using NativeSocket = uintptr_t;  // SOCKET, without pulling in winsock2.h
#else
using NativeSocket = int;
#endif

enum class ConnectStatus { connected, refused, timedOut, failed };
enum class IoStatus { done, wouldBlock, timedOut, closed };

struct IoResult {
    IoStatus status;
    size_t bytes;
};

class TcpSocket {
public:
    using Clock = std::chrono::steady_clock;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // False only when the system cannot make sockets at all (Winsock
    // failed to start).
    static bool networkAvailable();

    ConnectStatus connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout);
    bool isOpen() const;
    void close();

    // Whole buffers, waiting at most until the deadline.
    IoStatus sendAll(const void* data, size_t size, Clock::time_point deadline);
    IoStatus receiveAll(void* data, size_t size, Clock::time_point deadline);

    // What can be done now without waiting (done, wouldBlock or closed).
    IoResult sendSome(const void* data, size_t size);
    IoResult receiveSome(void* data, size_t size);

    NativeSocket native() const { return handle; }

private:
    friend class TcpListener;
    explicit TcpSocket(NativeSocket accepted);
    bool waitReady(bool forWrite, Clock::time_point deadline) const;

    NativeSocket handle;
};

class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Port 0 takes any free port; localPort() tells which. On failure the
    // system's reason goes into `error`.
    bool listen(uint32_t address, uint16_t port, std::string& error);
    uint16_t localPort() const;
    // An open socket, or a closed one when no connection is waiting.
    TcpSocket accept(std::string& peer);
    void close();

    NativeSocket native() const { return handle; }

private:
    NativeSocket handle;
};

}  // namespace TavoKraSim

#endif
