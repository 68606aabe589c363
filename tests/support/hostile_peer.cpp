/*
 * Runs a fake device on a random loopback address for tests: the constructor binds and listens,
 * then either fills the listen queue with its own never-accepted connections (black hole) or
 * starts a thread that accepts connections and gives each its own serving thread. Each serving
 * thread reads length-prefixed requests and answers them as the script says: healthy answers, late
 * ones, none, garbage, half answers or empty reads. The connection list and its threads are
 * guarded by `mutex`; the counters and `ending` are atomics that the test thread reads or sets.
 * The destructor sets `ending`, which every wait notices within about 20 ms, then joins all
 * threads.
 */
#include "hostile_peer.h"

#include "simulator/netsim_options.h"
#include "simulator/wire_message.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using TavoKraSim::answerFlag;
using TavoKraSim::devicePort;
using TavoKraSim::maxMessageSize;
using TavoKraSim::MessageWriter;
using TavoKraSim::Opcode;

// Decodes four little-endian bytes, so bytes 01 00 00 00 give 1. A body too short for the field
// gives 0. The memcpy turns the unsigned bits into a signed value without a signed shift.
int32_t readI32(const std::vector<uint8_t>& body, std::size_t offset) {
    if (body.size() < offset + 4) return 0;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(body[offset + k]) << (8 * k);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Waits for the socket to be readable; false when the peer is ending first.
bool readable(int socket, const std::atomic<bool>& ending) {
    // Polls in 20 ms slices so that `ending` is seen soon after it is set. EINTR polls again, and
    // any other poll error counts as not readable.
    while (!ending) {
        pollfd entry{socket, POLLIN, 0};
        const int result = poll(&entry, 1, 20);
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
    return false;
}

bool receiveAll(int socket, uint8_t* data, std::size_t size, const std::atomic<bool>& ending) {
    std::size_t done = 0;
    while (done < size) {
        if (!readable(socket, ending)) return false;
        // A return of 0 (the client closed) or an error ends the whole receive as failed.
        const ssize_t got = ::recv(socket, data + done, size - done, 0);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Whether the client has closed its end (or the connection broke).
bool hungUp(int socket) {
    // A zero timeout makes this a check that never blocks. POLLRDHUP reports that the client shut
    // its writing side, and POLLHUP and POLLERR report a broken connection.
    pollfd entry{socket, POLLRDHUP, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool sendAll(int socket, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
        // SIGPIPE killing the test process.
        const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Indices 2 and 6 come from the script, the others listed here are fixed, and any index not
// listed, 1 among them, answers 0.
int32_t parameter(const PeerScript& script, int32_t index) {
    switch (index) {
    case 0:
        return 4;
    case 2:
        return script.sensorInputs;
    case 3:
        return 2;
    case 4:
        return 1;
    case 5:
        return 2;
    case 6:
        return script.framesPerRead;
    default:
        return 0;
    }
}

// One frame a read: sensor inputs 2.5 (shown as 100), an advancing counter.
void appendFrame(MessageWriter& answer, int32_t counter) {
    // The same three leading values open an empty read answer in serve, which stops there with no
    // frame data.
    answer.putI32(1).putI32(68).putI32(5);
    for (int k = 0; k < 4; ++k) answer.putF32(0.0f);
    for (int k = 0; k < 64; ++k) answer.putF32(2.5f);
    answer.putI32(0).putI32(0).putI32(counter).putI32(0).putI32(0);
}

}  // namespace

HostilePeer::HostilePeer(const PeerScript& script) : script(script) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> part(1, 254);
    // The second part is 16 plus a value from 1 to 254 modulo 200, so it lies in 16..215; a draw
    // of 230 gives 30, so 46. Up to 200 addresses are tried.
    for (int attempt = 0; attempt < 200 && listener < 0; ++attempt) {
        // 127.0.x.y and 127.1.x.y are left to the fixed addresses of other tests.
        const std::string candidate = "127." + std::to_string(16 + part(random) % 200) + "." +
                                      std::to_string(part(random)) + "." + std::to_string(part(random));
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (socket < 0) break;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(devicePort);
        inet_pton(AF_INET, candidate.c_str(), &where.sin_addr);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
            ::listen(socket, script.blackHole ? 0 : SOMAXCONN) == 0) {
            listener = socket;
            host = candidate;
        } else {
            ::close(socket);
        }
    }
    if (listener < 0) throw std::runtime_error("hostile peer: no free loopback address");

    if (script.blackHole) {
        // Nothing is ever accepted: once these fill the queue, the kernel
        // drops every further connection request unanswered.
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(devicePort);
        inet_pton(AF_INET, host.c_str(), &where.sin_addr);
        for (int& filler : fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            // Non-blocking, so connect returns at once instead of waiting on a listener that never
            // accepts.
            fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&where), sizeof where);
        }
        // No acceptor thread is started, so the destructor has only the fillers and the listener
        // to close.
        return;
    }
    acceptor = std::thread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() {
    ending = true;
    // Wakes any serving thread blocked in pause, so it returns early instead of waiting out the
    // rest of its delay.
    wake.notify_all();
    // The acceptor is joined before `served` is walked, so no connection can be added during the
    // walk.
    if (acceptor.joinable()) acceptor.join();
    for (Served& connection : served) {
        connection.thread.join();
        ::close(connection.socket);
    }
    for (int filler : fillers) {
        if (filler >= 0) ::close(filler);
    }
    ::close(listener);
}

void HostilePeer::pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, delay, [this] { return ending.load(); });
}

bool HostilePeer::busy() const {
    for (const Served& connection : served) {
        // A connection whose client has hung up does not count, even while its serving thread is
        // still finishing.
        if (!connection.done && !hungUp(connection.socket)) return true;
    }
    return false;
}

void HostilePeer::reap() {
    for (auto connection = served.begin(); connection != served.end();) {
        if (connection->done) {
            connection->thread.join();
            ::close(connection->socket);
            // The thread is joined before the socket is closed, so the socket is never closed
            // while serve still uses it.
            connection = served.erase(connection);
        } else {
            ++connection;
        }
    }
}

void HostilePeer::acceptLoop() {
    while (readable(listener, ending)) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        // The lock covers reap, busy and the insertion, which the destructor reaches only after
        // this thread has been joined.
        std::lock_guard<std::mutex> lock(mutex);
        reap();
        if (script.oneConnection && busy()) {
            // Closed before a byte is read: the client sees the connection
            // end unanswered.
            ::close(connection);
            ++turnedAwayCount;
            continue;
        }
        Served& entry = served.emplace_back();
        entry.socket = connection;
        // The lambda holds a reference to a list element. List nodes do not move, and reap erases
        // one only after `done` is set.
        entry.thread = std::thread([this, &entry] {
            serve(entry.socket);
            entry.done = true;
        });
    }
}

bool HostilePeer::claimHalfAnswer() {
    // With a limit of 2 the first two claims see 0 and 1 and succeed, and every later one fails.
    // The counter rises on every claim, failed ones included.
    return script.halfAnswerLimit == 0 || halfAnswersClaimed++ < script.halfAnswerLimit;
}

void HostilePeer::serve(int connection) {
    bool acquiring = false;
    bool quiet = script.silent;
    int requestsHere = 0;
    int readsHere = 0;
    int32_t counter = 0;
    for (;;) {
        uint8_t prefix[4];
        if (!receiveAll(connection, prefix, sizeof prefix, ending)) return;
        const uint32_t length = TavoKraSim::messageLength(prefix);
        // An invalid length ends the serving thread. The socket stays open until reap or the
        // destructor closes it.
        if (length == 0 || length > maxMessageSize) return;
        std::vector<uint8_t> body(length);
        if (!receiveAll(connection, body.data(), body.size(), ending)) return;
        ++requestCount;
        ++requestsHere;
        // A quiet connection still counts its requests but never answers them.
        if (quiet) continue;

        const uint8_t request = body[0];
        const bool delayed =
            script.answerDelay.count() > 0 &&
            (!script.delayOnlySensitivity || request == static_cast<uint8_t>(Opcode::setColumnSensitivity)) &&
            (!script.delayOnlyWhileAcquiring || acquiring);
        if (delayed) pause(script.answerDelay);
        // Checked after the pause, so a connection woken by the destructor sends nothing.
        if (ending) return;

        if (script.garbage) {
            if (!sendAll(connection, std::vector<uint8_t>(64, 0xEE))) return;
            continue;
        }
        // requestsHere counts every request on this connection, so 1 picks the greeting.
        bool halved = script.halfAnswerRequest > 0 && requestsHere == script.halfAnswerRequest;
        MessageWriter answer(static_cast<uint8_t>(request | answerFlag));
        // Every answer opens with the request's opcode with answerFlag set, then a 0 value.
        answer.putI32(0);
        switch (static_cast<Opcode>(request)) {
        case Opcode::hello:
            answer.putI32(0x7E5135A0).putString("Hostile peer");
            break;
        case Opcode::getParameter:
            answer.putI32(parameter(script, readI32(body, 1)));
            break;
        case Opcode::getPeripheralName:
            answer.putString("P");
            break;
        case Opcode::getIoCount:
            answer.putI32(8);
            break;
        case Opcode::getIoName:
            answer.putString("L");
            break;
        case Opcode::start:
            acquiring = true;
            answer.putF32(50.0f);
            break;
        case Opcode::stop:
            acquiring = false;
            break;
        case Opcode::read:
            ++readsHere;
            halved = halved || (acquiring && script.halfAnswerRead > 0 && readsHere == script.halfAnswerRead);
            // With framesPerConnection 3, the counter goes 0, 1, 2 and frames 1 to 3 go out, after
            // which every read is empty.
            if ((script.holdFrames && !framesReleased) ||
                (script.framesPerConnection >= 0 && counter >= script.framesPerConnection)) {
                answer.putI32(0).putI32(68).putI32(5);
                ++emptyReadCount;
            } else {
                appendFrame(answer, ++counter);
            }
            break;
        default:
            break;
        }
        std::vector<uint8_t> bytes = answer.bytes();
        if (script.repeatReadAnswers && request == static_cast<uint8_t>(Opcode::read)) {
            // Both in one send: the copy is there as soon as the answer is.
            const std::vector<uint8_t> copy = bytes;
            bytes.insert(bytes.end(), copy.begin(), copy.end());
        }
        // The claim is made only for answers the rules picked, so the limit counts nothing else.
        const bool halving = halved && claimHalfAnswer();
        if (halving) {
            // The length and part of the rest; what follows never comes.
            bytes.resize(bytes.size() / 2);
            quiet = true;
        }
        if (!sendAll(connection, bytes)) return;
        // Counted only after the half reached the socket.
        if (halving) ++halfAnswerCount;
    }
}
