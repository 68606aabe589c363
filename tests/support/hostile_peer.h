// A network device that misbehaves on purpose, for tests and benchmarks of
// the module through its entry points. It listens on port 10001 (the port the
// module always dials) of a loopback address of its own, 127.x.y.z, chosen at
// random until one is free, so that runs in parallel do not meet.
//
// It speaks the simulator's wire protocol (tools/simulator/PROTOCOL.md) and, unless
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

    // Serves one connection at a time, like the small TCP server of a real
    // device: while it does, any other is accepted and closed at once,
    // unanswered (as kra64-netsim does).
    bool oneConnection = false;
    // Half an answer, then silence on that connection until the client
    // closes it: to the n-th request of a connection (1 is the greeting),
    // or to its n-th read once acquiring. 0: never.
    int halfAnswerRequest = 0;
    int halfAnswerRead = 0;
    // How many answers go out by halves in all (the first this many that the
    // rules above pick, whichever connection they are on); 0: every one.
    int halfAnswerLimit = 0;
    // Reads deliver frames until this many went out on a connection, then
    // keep answering with none; -1: no end.
    int32_t framesPerConnection = -1;
    // Every answer to a read goes out twice, the copy right behind it.
    bool repeatReadAnswers = false;
    // Reads deliver no frame until releaseFrames() is called.
    bool holdFrames = false;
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
    // Connections closed at once because another was being served.
    int turnedAway() const { return turnedAwayCount.load(); }
    // Answers sent by halves so far.
    int halfAnswers() const { return halfAnswerCount.load(); }
    // Reads answered without a frame so far.
    int emptyReads() const { return emptyReadCount.load(); }
    // Ends holdFrames: from the next read on, frames come.
    void releaseFrames() { framesReleased = true; }

private:
    struct Served {
        int socket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    // Needs `mutex`. Whether a connection is being served that its client
    // has not closed yet.
    bool busy() const;
    // Needs `mutex`. Joins the threads of ended connections.
    void reap();
    void serve(int connection);
    // Whether an answer that the rules pick goes out by halves.
    bool claimHalfAnswer();
    // Waits for the delay, or less when the peer is being destroyed.
    void pause(std::chrono::milliseconds delay);

    const PeerScript script;
    std::string host;
    int listener = -1;
    // The black hole's own connections that fill the listener's queue.
    int fillers[4] = {-1, -1, -1, -1};
    std::atomic<bool> ending{false};
    std::atomic<int> requestCount{0};
    std::atomic<int> turnedAwayCount{0};
    std::atomic<int> halfAnswerCount{0};
    std::atomic<int> halfAnswersClaimed{0};
    std::atomic<int> emptyReadCount{0};
    std::atomic<bool> framesReleased{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::list<Served> served;
    std::thread acceptor;
};

#endif
