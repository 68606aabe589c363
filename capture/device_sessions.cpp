#include "capture/device_sessions.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace TavoKra {

namespace {

struct Table {
    std::mutex mutex;
    std::vector<std::shared_ptr<Session>> sessions;
};

// Never destroyed: threads left behind at process exit still remove their
// sessions.
Table& table() {
    // In static storage, not on the heap: nothing to free when the module
    // is unloaded, and no destructor to run at exit.
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table* const instance = new (storage) Table();
    return *instance;
}

}  // namespace

void DeviceSessions::add(const std::shared_ptr<Session>& session) {
    Table& self = table();
    std::lock_guard<std::mutex> lock(self.mutex);
    self.sessions.push_back(session);
}

void DeviceSessions::remove(const Session& session) {
    Table& self = table();
    std::lock_guard<std::mutex> lock(self.mutex);
    auto found = std::find_if(self.sessions.begin(), self.sessions.end(),
                              [&](const std::shared_ptr<Session>& other) { return other.get() == &session; });
    if (found != self.sessions.end()) self.sessions.erase(found);
    // Empty, it holds no memory: the module may be unloaded next.
    if (self.sessions.empty()) std::vector<std::shared_ptr<Session>>().swap(self.sessions);
}

std::vector<std::shared_ptr<const Session>> DeviceSessions::windingDownBefore(const Session& session) {
    Table& self = table();
    std::lock_guard<std::mutex> lock(self.mutex);
    std::vector<std::shared_ptr<const Session>> earlier;
    for (const auto& other : self.sessions) {
        if (other.get() == &session) break;
        if (other->device == session.device && other->stopRequested()) earlier.push_back(other);
    }
    return earlier;
}

bool DeviceSessions::stuck(const std::string& device) {
    Table& self = table();
    std::lock_guard<std::mutex> lock(self.mutex);
    return std::any_of(self.sessions.begin(), self.sessions.end(), [&](const std::shared_ptr<Session>& other) {
        return other->device == device && other->stuck();
    });
}

std::size_t DeviceSessions::count() {
    Table& self = table();
    std::lock_guard<std::mutex> lock(self.mutex);
    return self.sessions.size();
}

}  // namespace TavoKra
