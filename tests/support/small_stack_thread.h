// Runs code on a thread with a stack of a given size: the host's thread on
// Windows has 1 MB, less than a Linux test thread.
#ifndef KRA64_TESTS_SUPPORT_SMALL_STACK_THREAD_H
#define KRA64_TESTS_SUPPORT_SMALL_STACK_THREAD_H

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>

constexpr std::size_t windowsMainThreadStack = 1024 * 1024;

// Runs body on a new thread with stackBytes of stack and waits for it; an
// exception from body is thrown again here.
inline void runWithStack(std::size_t stackBytes, const std::function<void()>& body) {
    struct Job {
        const std::function<void()>* body;
        std::exception_ptr error;
    } job{&body, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            Job& j = *static_cast<Job*>(argument);
            try {
                (*j.body)();
            } catch (...) {
                j.error = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
}

#endif
