/*
 * Runs every simulated device in one poll() loop. Pollfd slot 0 is the read end of a self-pipe
 * that stop() writes to, then one slot per listener, then one per connection in the order of
 * connections. Each pass reads input and parses 4-byte length-prefixed messages into the
 * connection's DeviceService, whose answers collect in the out buffer and leave through flush().
 * It then accepts on ready listeners, applies the drop and stall timers and erases closed
 * connections. listen() must run before run(), which binds nothing itself.
 */
#include "simulator/netsim_server.h"

#include "simulator/ipv4_address.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace TavoKraSim {

namespace {

// A client that sends but never reads is dropped once this much waits for it.
constexpr size_t maxPendingOutput = 1024 * 1024;
constexpr size_t receiveChunk = 16 * 1024;

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// A start of the module connects twice: once to look the device up, for a
// few milliseconds and without reading a frame, then again to read it. Said
// so, the short first connection does not read like a fault.
constexpr double lookUpSeconds = 1.0;

}  // namespace

// With no read request seen and an age under lookUpSeconds, a connection closed 4 ms after opening
// reports "closed after 4 ms (...)"; one that read a frame, or lived a second or more, reports
// plain "closed".
std::string NetsimServer::closedText(const Connection& connection) {
    const double age = std::chrono::duration<double>(Clock::now() - connection.opened).count();
    if (connection.readFrames || age >= lookUpSeconds) {
        return "closed";
    }
    char text[96];
    std::snprintf(text, sizeof text, "closed after %.0f ms (a start's first connection: the look-up)", age * 1000.0);
    return text;
}

// The recording is loaded once and shared read-only by every connection's DeviceService. The pipe
// is non-blocking, so stop() never blocks on a full pipe and run()'s final drain ends once it is
// empty.
NetsimServer::NetsimServer(NetsimOptions options, Log log) : options(std::move(options)), log(std::move(log)) {
    if (!this->options.replayPath.empty()) {
        replay = std::make_shared<const FrameReplay>(FrameReplay::load(this->options.replayPath));
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the stop pipe");
    }
    wakeRead = ends[0];
    wakeWrite = ends[1];
}

NetsimServer::~NetsimServer() {
    ::close(wakeRead);
    ::close(wakeWrite);
}

void NetsimServer::note(const std::string& address, const std::string& text) const {
    if (log) {
        log(address + " " + text);
    }
}

// Each endpoint becomes one device, numbered from 1 in the order given, with seed options.seed +
// i: seed 5 and three endpoints give 5, 6 and 7. The address text uses the port actually bound, so
// port 0 shows the one the system chose.
void NetsimServer::listen() {
    for (size_t i = 0; i < options.endpoints.size(); ++i) {
        const Endpoint& endpoint = options.endpoints[i];
        Device device;
        std::string error;
        if (!device.listener.listen(endpoint.address, endpoint.port, error)) {
            throw std::runtime_error("cannot listen on " + formatIpv4(endpoint.address) + ":" +
                                     std::to_string(endpoint.port) + ": " + error);
        }
        device.address = formatIpv4(endpoint.address) + ":" + std::to_string(device.listener.localPort());
        device.seed = options.seed + i;
        const std::string frames =
            replay ? "replay of " + options.replayPath + ", " + std::to_string(replay->frames()) + " frames"
                   : "seed " + std::to_string(device.seed) + ", pattern " + patternName(options.pattern);
        note(device.address, "listening (device " + std::to_string(i + 1) + ", " + frames + ")");
        devices.push_back(std::move(device));
    }
}

std::vector<std::string> NetsimServer::addresses() const {
    std::vector<std::string> result;
    for (const Device& device : devices) {
        result.push_back(device.address);
    }
    return result;
}

void NetsimServer::stop() {
    const char wake = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &wake, 1);
}

void NetsimServer::acceptAll(size_t device) {
    for (;;) {
        std::string peer;
        TcpSocket socket = devices[device].listener.accept(peer);
        if (!socket.isOpen()) {
            return;
        }
        if (const Connection* current = serving(device)) {
            // Closed before a byte is read: the client sees the connection
            // end unanswered.
            socket.close();
            note(devices[device].address, "connection from " + peer + " turned away: serving " + current->peer);
            continue;
        }
        note(devices[device].address, "connection from " + peer);
        const std::string description = "Tavo KRA64 sensor array (simulated, network " + devices[device].address + ")";
        // Every served connection gets a fresh DeviceService from the device's seed, so no device
        // state carries over between connections; the two empty braces are the in and out buffers.
        connections.push_back(std::unique_ptr<Connection>(
            new Connection{std::move(socket),
                           peer,
                           device,
                           DeviceService(devices[device].seed, options.pattern, description, replay),
                           Clock::now(),
                           {},
                           {}}));
    }
}

NetsimServer::Connection* NetsimServer::serving(size_t device) {
    for (const auto& connection : connections) {
        if (connection->open && connection->device == device) {
            receive(*connection);
            if (connection->open) {
                return connection.get();
            }
        }
    }
    return nullptr;
}

void NetsimServer::close(Connection& connection, const std::string& why) {
    // The open flag makes a second close do nothing and keeps the log to one line per connection;
    // the object stays in connections until run() erases it.
    if (connection.open) {
        connection.socket.close();
        connection.open = false;
        note(devices[connection.device].address, "connection from " + connection.peer + " " + why);
    }
}

void NetsimServer::receive(Connection& connection) {
    uint8_t chunk[receiveChunk];
    for (;;) {
        const IoResult result = connection.socket.receiveSome(chunk, sizeof chunk);
        if (result.status == IoStatus::wouldBlock) {
            break;
        }
        if (result.status != IoStatus::done) {
            close(connection, closedText(connection));
            return;
        }
        connection.in.insert(connection.in.end(), chunk, chunk + result.bytes);
    }

    // Messages are parsed in place from offset used, and the consumed bytes are erased once after
    // the loop. Example: 14 bytes holding a prefix of 12 leave 10 after the prefix, so the loop
    // waits for 2 more.
    size_t used = 0;
    while (connection.in.size() - used >= 4) {
        const uint32_t length = messageLength(connection.in.data() + used);
        if (length == 0 || length > maxMessageSize) {
            close(connection, "closed: not a KRA64 client");
            return;
        }
        if (connection.in.size() - used - 4 < length) {
            break;
        }
        const uint8_t* body = connection.in.data() + used + 4;
        used += 4 + length;
        // A stalled connection still consumes and discards whole messages, so its input does not
        // grow, but nothing is answered.
        if (connection.stalled) {
            continue;
        }
        connection.readFrames = connection.readFrames || (length > 0 && body[0] == static_cast<uint8_t>(Opcode::read));
        std::vector<std::string> events;
        if (!connection.service.handle(body, length, connection.out, events)) {
            close(connection, "closed: not a KRA64 client");
            return;
        }
        for (const std::string& event : events) {
            note(devices[connection.device].address, event);
        }
    }
    connection.in.erase(connection.in.begin(), connection.in.begin() + static_cast<std::ptrdiff_t>(used));
    flush(connection);
}

void NetsimServer::flush(Connection& connection) {
    // Sends until the socket would block; unsent bytes stay at the front of out, and run() asks
    // for POLLOUT while any are left.
    size_t sent = 0;
    while (connection.open && sent < connection.out.size()) {
        const IoResult result = connection.socket.sendSome(connection.out.data() + sent, connection.out.size() - sent);
        if (result.status == IoStatus::wouldBlock) {
            break;
        }
        if (result.status != IoStatus::done) {
            close(connection, closedText(connection));
            return;
        }
        sent += result.bytes;
    }
    connection.out.erase(connection.out.begin(), connection.out.begin() + static_cast<std::ptrdiff_t>(sent));
    // Checked after sending, so only output the client leaves unread past 1 MiB drops the
    // connection.
    if (connection.out.size() > maxPendingOutput) {
        close(connection, "dropped: the client does not read its answers");
    }
}

void NetsimServer::applyTimers(Connection& connection, Clock::time_point now) {
    const double age = std::chrono::duration<double>(now - connection.opened).count();
    // Drop wins when both are due; the stall note is logged once, since stalled is set here and
    // tested first.
    if (options.dropAfterSeconds > 0.0 && age >= options.dropAfterSeconds) {
        close(connection, "dropped after " + secondsText(options.dropAfterSeconds));
    } else if (options.stallAfterSeconds > 0.0 && age >= options.stallAfterSeconds && !connection.stalled) {
        connection.stalled = true;
        note(devices[connection.device].address, "no longer answering " + connection.peer);
    }
}

int NetsimServer::pollTimeout(Clock::time_point now) const {
    double next = -1.0;
    for (const auto& connection : connections) {
        const double age = std::chrono::duration<double>(now - connection->opened).count();
        // A stalled connection's stall limit counts as 0 and is skipped, so a passed stall
        // deadline does not keep the timeout at zero and spin the loop.
        for (double limit : {options.dropAfterSeconds, connection->stalled ? 0.0 : options.stallAfterSeconds}) {
            if (limit > 0.0) {
                const double left = std::max(0.0, limit - age);
                next = next < 0.0 ? left : std::min(next, left);
            }
        }
    }
    // Idle without timers: sleep until something happens.
    return next < 0.0 ? -1 : static_cast<int>(next * 1000.0) + 1;
}

void NetsimServer::run() {
    std::vector<pollfd> fds;
    for (;;) {
        // Rebuilt every pass since connections come and go; connection i sits at index 1 +
        // devices.size() + i.
        fds.clear();
        fds.push_back({wakeRead, POLLIN, 0});
        for (const Device& device : devices) {
            fds.push_back({device.listener.native(), POLLIN, 0});
        }
        for (const auto& connection : connections) {
            const short events = static_cast<short>(POLLIN | (connection->out.empty() ? 0 : POLLOUT));
            fds.push_back({connection->socket.native(), events, 0});
        }

        // EINTR from a signal is not treated as an error: the loop goes on, and a poll sees the
        // byte the handler wrote.
        if (poll(fds.data(), fds.size(), pollTimeout(Clock::now())) < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        // Stop is checked before any serving, so no request is handled after the wake-up.
        if (fds[0].revents != 0) {
            break;
        }

        // Connections accepted in this pass have no entry in fds yet.
        const size_t polled = connections.size();
        for (size_t i = 0; i < polled; ++i) {
            Connection& connection = *connections[i];
            const short revents = fds[1 + devices.size() + i].revents;
            if (revents & (POLLIN | POLLERR | POLLHUP)) {
                receive(connection);
            }
            if (connection.open && (revents & POLLOUT)) {
                flush(connection);
            }
        }
        for (size_t d = 0; d < devices.size(); ++d) {
            if (fds[1 + d].revents & POLLIN) {
                acceptAll(d);
            }
        }
        const Clock::time_point now = Clock::now();
        for (const auto& connection : connections) {
            applyTimers(*connection, now);
        }
        // Closed connections are erased only here, after every use in this pass, so fds indices
        // match connections throughout the pass.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const std::unique_ptr<Connection>& c) { return !c->open; }),
                          connections.end());
    }

    char drained[64];
    // Empties the wake pipe so a later run() does not stop at once; the non-blocking read fails
    // once nothing is left.
    while (::read(wakeRead, drained, sizeof drained) > 0) {
    }
    // Connections still open are closed and logged, then the listeners are closed, so a stopped
    // server takes no more connections.
    for (const auto& connection : connections) {
        close(*connection, "closed: simulator stopping");
    }
    connections.clear();
    for (Device& device : devices) {
        device.listener.close();
    }
}

}  // namespace TavoKraSim
