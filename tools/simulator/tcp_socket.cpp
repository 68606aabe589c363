/*
 * Puts Winsock and POSIX sockets behind one set of file-local helpers, so TcpSocket and
 * TcpListener hold nothing but a native handle. Each socket is made non-blocking when it is
 * created or accepted. sendSome and receiveSome make one system call and report wouldBlock rather
 * than wait. sendAll, receiveAll and connect wait through waitReady, which sleeps in poll or
 * select no longer than the time left to a fixed deadline. The handle is the only state:
 * invalidSocket marks a closed object, close() resets it, and a move hands it over and leaves
 * invalidSocket behind.
 */
#include "simulator/tcp_socket.h"

#include "simulator/ipv4_address.h"

#include <cstring>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace TavoKraSim {

namespace {

#ifdef _WIN32
const NativeSocket invalidSocket = INVALID_SOCKET;

SOCKET sys(NativeSocket handle) {
    return static_cast<SOCKET>(handle);
}
int lastError() {
    return WSAGetLastError();
}
bool wouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}
bool interrupted(int error) {
    return error == WSAEINTR;
}
bool connectPending(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
bool refused(int error) {
    return error == WSAECONNREFUSED;
}
void closeNative(NativeSocket handle) {
    closesocket(sys(handle));
}

bool makeNonBlocking(NativeSocket handle) {
    u_long on = 1;
    return ioctlsocket(sys(handle), FIONBIO, &on) == 0;
}

long sendNative(NativeSocket handle, const void* data, size_t size) {
    // Winsock send and recv take an int length, so a larger buffer goes in chunks of at most 2^30
    // bytes. sendAll and receiveAll loop over the rest.
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    return send(sys(handle), static_cast<const char*>(data), chunk, 0);
}

long receiveNative(NativeSocket handle, void* data, size_t size) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    return recv(sys(handle), static_cast<char*>(data), chunk, 0);
}

// select() on one socket: Windows' fd_set is a list, not a bit mask, so
// any socket value fits. A failed connect shows in the except set.
bool waitNative(NativeSocket handle, bool forWrite, int timeoutMs) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(sys(handle), &ready);
    FD_SET(sys(handle), &failed);
    // Splits the timeout into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Winsock
    // ignores select's first argument, hence 0.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int result =
        forWrite ? select(0, nullptr, &ready, &failed, &timeout) : select(0, &ready, nullptr, &failed, &timeout);
    // Ready and failed both end the wait as true. connect then reads SO_ERROR to tell the two
    // apart.
    return result > 0;
}

std::string errorText(int error) {
    return "socket error " + std::to_string(error);
}

NativeSocket openNative() {
    return static_cast<NativeSocket>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

NativeSocket acceptNative(NativeSocket listener, sockaddr_in& remote) {
    int size = sizeof remote;
    return static_cast<NativeSocket>(::accept(sys(listener), reinterpret_cast<sockaddr*>(&remote), &size));
}

bool startNetwork() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
#else
const NativeSocket invalidSocket = -1;

int lastError() {
    return errno;
}
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}
bool interrupted(int error) {
    return error == EINTR;
}
bool connectPending(int error) {
    return error == EINPROGRESS;
}
bool refused(int error) {
    return error == ECONNREFUSED;
}
void closeNative(NativeSocket handle) {
    ::close(handle);
}

bool makeNonBlocking(NativeSocket handle) {
    const int flags = fcntl(handle, F_GETFL, 0);
    // Keeps the existing flags and adds O_NONBLOCK. A failure of either fcntl call gives false.
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

long sendNative(NativeSocket handle, const void* data, size_t size) {
    // A peer that went away must give an error here, not kill the host
    // process with SIGPIPE.
    return static_cast<long>(send(handle, data, size, MSG_NOSIGNAL));
}

long receiveNative(NativeSocket handle, void* data, size_t size) {
    return static_cast<long>(recv(handle, data, size, 0));
}

bool waitNative(NativeSocket handle, bool forWrite, int timeoutMs) {
    // poll reports POLLERR and POLLHUP even when they are not asked for, so a failed connect or a
    // closed peer also ends the wait.
    pollfd entry{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

std::string errorText(int error) {
    return std::strerror(error);
}

// Close-on-exec: programs the host starts must not inherit device sockets.
NativeSocket openNative() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

NativeSocket acceptNative(NativeSocket listener, sockaddr_in& remote) {
    socklen_t size = sizeof remote;
    // Accepted sockets get close-on-exec in the same call, as openNative's sockets do.
    return accept4(listener, reinterpret_cast<sockaddr*>(&remote), &size, SOCK_CLOEXEC);
}

bool startNetwork() {
    return true;
}
#endif

sockaddr_in endpoint(uint32_t address, uint16_t port) {
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// Gives invalidSocket on any failure. A socket that cannot be made non-blocking is closed here, so
// no handle is left open.
NativeSocket newSocket() {
    if (!TcpSocket::networkAvailable()) {
        return invalidSocket;
    }
    const NativeSocket handle = openNative();
    if (handle == invalidSocket) {
        return invalidSocket;
    }
    if (!makeNonBlocking(handle)) {
        closeNative(handle);
        return invalidSocket;
    }
    return handle;
}

void setNoDelay(NativeSocket handle) {
    // Requests and answers are small and strictly alternate: send each at once.
    int on = 1;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int millisecondsUntil(TcpSocket::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpSocket::Clock::now());
    // Round up so that a wait never ends just short of its deadline.
    return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

bool TcpSocket::networkAvailable() {
    // A function-local static, so Winsock is started once, on first use, and its outcome is kept
    // for the rest of the process. On POSIX the result is always true.
    static const bool available = startNetwork();
    return available;
}

TcpSocket::TcpSocket() : handle(invalidSocket) {}

TcpSocket::TcpSocket(NativeSocket accepted) : handle(accepted) {}

TcpSocket::~TcpSocket() {
    close();
}

// Takes the handle and leaves the source closed, so only one object ever closes a given handle.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle(std::exchange(other.handle, invalidSocket)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this check, a self-move would close the very handle it then keeps.
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, invalidSocket);
    }
    return *this;
}

bool TcpSocket::isOpen() const {
    return handle != invalidSocket;
}

void TcpSocket::close() {
    if (handle != invalidSocket) {
        closeNative(handle);
        handle = invalidSocket;
    }
}

ConnectStatus TcpSocket::connect(uint32_t address, uint16_t port, std::chrono::milliseconds timeout) {
    // Any earlier connection is closed first. Each failing step below closes the socket again, so
    // isOpen() is true only after a connected result.
    close();
    handle = newSocket();
    if (handle == invalidSocket) {
        return ConnectStatus::failed;
    }
    const sockaddr_in target = endpoint(address, port);
    const auto deadline = Clock::now() + timeout;
    int error = 0;
    // A non-blocking connect normally reports pending at once. An immediate success skips the wait
    // and leaves error at 0.
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = lastError();
        if (!connectPending(error)) {
            close();
            return refused(error) ? ConnectStatus::refused : ConnectStatus::failed;
        }
        // Writable means the handshake has ended, in success or failure. The outcome is then read
        // from SO_ERROR.
        if (!waitReady(true, deadline)) {
            close();
            return ConnectStatus::timedOut;
        }
        socklen_t size = sizeof error;
        // If SO_ERROR itself cannot be read, that call's own error is used in its place.
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
            error = lastError();
        }
    }
    if (error != 0) {
        close();
        return refused(error) ? ConnectStatus::refused : ConnectStatus::failed;
    }
    setNoDelay(handle);
    return ConnectStatus::connected;
}

bool TcpSocket::waitReady(bool forWrite, Clock::time_point deadline) const {
    for (;;) {
        const int timeoutMs = millisecondsUntil(deadline);
        if (waitNative(handle, forWrite, timeoutMs)) {
            return true;
        }
        // An early return from poll or select, such as an interrupted wait, loops with the time
        // left recomputed. The loop stops only once a 0 ms check has found nothing or the deadline
        // has passed.
        if (timeoutMs == 0 || Clock::now() >= deadline) {
            return false;
        }
    }
}

IoResult TcpSocket::sendSome(const void* data, size_t size) {
    for (;;) {
        const long sent = sendNative(handle, data, size);
        // Interruptions are retried at once. Every other error ends the loop: wouldBlock is
        // reported as such, and anything else as closed.
        if (sent >= 0) {
            return {IoStatus::done, static_cast<size_t>(sent)};
        }
        const int error = lastError();
        if (!interrupted(error)) {
            return {wouldBlock(error) ? IoStatus::wouldBlock : IoStatus::closed, 0};
        }
    }
}

IoResult TcpSocket::receiveSome(void* data, size_t size) {
    for (;;) {
        const long received = receiveNative(handle, data, size);
        if (received > 0) {
            return {IoStatus::done, static_cast<size_t>(received)};
        }
        // recv returning 0 means the peer has shut down its side, which is reported the same way
        // as a failed read.
        if (received == 0) {
            return {IoStatus::closed, 0};
        }
        const int error = lastError();
        if (!interrupted(error)) {
            return {wouldBlock(error) ? IoStatus::wouldBlock : IoStatus::closed, 0};
        }
    }
}

IoStatus TcpSocket::sendAll(const void* data, size_t size, Clock::time_point deadline) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const IoResult result = sendSome(bytes, size);
        if (result.status == IoStatus::closed) {
            return IoStatus::closed;
        }
        // After wouldBlock the byte count is 0, so the loop waits and then tries again. A partial
        // send advances the pointer by what the system took.
        if (result.status == IoStatus::wouldBlock && !waitReady(true, deadline)) {
            return IoStatus::timedOut;
        }
        bytes += result.bytes;
        size -= result.bytes;
    }
    return IoStatus::done;
}

IoStatus TcpSocket::receiveAll(void* data, size_t size, Clock::time_point deadline) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const IoResult result = receiveSome(bytes, size);
        if (result.status == IoStatus::closed) {
            return IoStatus::closed;
        }
        // As in sendAll, a wouldBlock read adds no bytes and only waits for the socket to become
        // readable.
        if (result.status == IoStatus::wouldBlock && !waitReady(false, deadline)) {
            return IoStatus::timedOut;
        }
        bytes += result.bytes;
        size -= result.bytes;
    }
    return IoStatus::done;
}

TcpListener::TcpListener() : handle(invalidSocket) {}

TcpListener::~TcpListener() {
    close();
}

TcpListener::TcpListener(TcpListener&& other) noexcept : handle(std::exchange(other.handle, invalidSocket)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        close();
        handle = std::exchange(other.handle, invalidSocket);
    }
    return *this;
}

void TcpListener::close() {
    if (handle != invalidSocket) {
        closeNative(handle);
        handle = invalidSocket;
    }
}

bool TcpListener::listen(uint32_t address, uint16_t port, std::string& error) {
    close();
    handle = newSocket();
    if (handle == invalidSocket) {
        error = "cannot create a socket";
        return false;
    }
#ifndef _WIN32
    // Restarting the simulator must not wait for old connections to time out.
    int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    const sockaddr_in local = endpoint(address, port);
    // bind and listen share one failure path that keeps the system's reason text and closes the
    // socket. At most 16 connections may wait in the queue.
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(handle, 16) != 0) {
        error = errorText(lastError());
        close();
        return false;
    }
    return true;
}

uint16_t TcpListener::localPort() const {
    sockaddr_in local;
    socklen_t size = sizeof local;
    // A closed or unbound listener fails this query and reads as port 0.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

TcpSocket TcpListener::accept(std::string& peer) {
    sockaddr_in remote;
    std::memset(&remote, 0, sizeof remote);
    const NativeSocket accepted = acceptNative(handle, remote);
    // On this non-blocking listener, no waiting connection comes back as invalidSocket and yields
    // a closed TcpSocket. peer is then left as it was.
    if (accepted == invalidSocket) {
        return TcpSocket();
    }
    // Set again on the accepted socket: on Linux, accept does not carry O_NONBLOCK over from the
    // listener.
    if (!makeNonBlocking(accepted)) {
        closeNative(accepted);
        return TcpSocket();
    }
    setNoDelay(accepted);
    peer = formatIpv4(ntohl(remote.sin_addr.s_addr)) + ":" + std::to_string(ntohs(remote.sin_port));
    return TcpSocket(accepted);
}

}  // namespace TavoKraSim
