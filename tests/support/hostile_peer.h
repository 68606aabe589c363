// A network device that misbehaves on purpose, for tests and benchmarks of
// the module through its entry points. It listens on port 10001 (the port the
// module always dials) of a loopback address of its own, 127.x.y.z, chosen at
// random until one is free, so that runs in parallel do not meet.
//
// It speaks the simulator's wire protocol (simulator/PROTOCOL.md) and, unless
// told otherwise, answers like a healthy KRA64 that delivers one frame per
// read.
#ifndef KRA64_TESTS_SUPPORT_HOSTILE_PEER_H
#define KRA64_TESTS_SUPPORT_HOSTILE_PEER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

struct PeerScript {
    // How long each answer is held back.
    std::chrono::milliseconds answerDelay{0};
    // Only "set column sensitivity" answers are held back.
    bool delayOnlySensitivity = false;
    // Answers are held back only once acquisition has been started.
    bool delayOnlyWhileAcquiring = false;
    // Accepts connections and reads requests, never answers.
    bool silent = false;
    // Never completes a connection: the dialling side waits for its timeout.
    bool blackHole = false;
    // Answers every request with bytes that are no message.
    bool garbage = false;
    // Device parameters 2 (sensor inputs) and 6 (frames per read).
    int32_t sensorInputs = 64;
    int32_t framesPerRead = 32;
};

class HostilePeer {
public:
    explicit HostilePeer(const PeerScript& script);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // The loopback address to configure in the module ("127.x.y.z").
    const std::string& address() const { return host; }
    // Requests received so far, over all connections.
    int requests() const { return requestCount.load(); }

private:
    void acceptLoop();
    void serve(int connection);
    // Waits for the delay, or less when the peer is being destroyed.
    void pause(std::chrono::milliseconds delay);

    const PeerScript script;
    std::string host;
    int listener = -1;
    // The black hole's own connections that fill the listener's queue.
    int fillers[4] = {-1, -1, -1, -1};
    std::atomic<bool> ending{false};
    std::atomic<int> requestCount{0};
    std::mutex mutex;
    std::condition_variable wake;
    std::list<std::thread> connections;
    std::list<int> sockets;
    std::thread acceptor;
};

#endif
