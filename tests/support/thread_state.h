// What a thread of this process is doing, as the kernel sees it: for tests
// that must know another thread has reached a blocking wait (a join, a lock,
// a condition variable) before they go on.
#ifndef KRA64_TESTS_SUPPORT_THREAD_STATE_H
#define KRA64_TESTS_SUPPORT_THREAD_STATE_H

#include <fstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

// The calling thread's id, for threadSleeps.
inline pid_t currentThreadId() {
    return ::gettid();
}

// Whether the thread sleeps in the kernel (state S in
// /proc/self/task/<id>/stat); false once it has ended.
inline bool threadSleeps(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string text;
    std::getline(stat, text);
    // "id (name) state ...": the name may hold blanks and parentheses.
    const std::size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

#endif
