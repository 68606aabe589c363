// A small check counter for the Windows test program: every check is counted,
// failures are printed with their place, and the program ends with the line
// "N passed, N failed".
#ifndef KRA64_TESTS_WIN_CHECK_H
#define KRA64_TESTS_WIN_CHECK_H

#include <cstdio>
#include <ctime>
#include <string>

// Keeps three running counts and the name of the current group; beginGroup only changes the label
// printed with later failures and skips, and resets no count.
class CheckCounter {
public:
    // A pass costs only a count. Each failure is printed and flushed at once, so its line is
    // already out even if the program dies later in the run.
    void check(bool ok, const char* file, int line, const std::string& what) {
        if (ok) {
            ++passed_;
            return;
        }
        ++failed_;
        std::printf("FAILED [%s] %s:%d: %s\n", group_.c_str(), file, line, what.c_str());
        std::fflush(stdout);
    }
    void skip(const std::string& what) {
        ++skipped_;
        std::printf("SKIPPED [%s] %s\n", group_.c_str(), what.c_str());
        std::fflush(stdout);
    }
    void beginGroup(const std::string& name) {
        group_ = name;
        // The stamp is the clock() reading in seconds, printed as each group begins.
        std::printf("[ RUN  ] %s (at %.1f s)\n", name.c_str(), static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
        std::fflush(stdout);
    }
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    int skipped() const { return skipped_; }

private:
    std::string group_;
    int passed_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
};

CheckCounter& checks();

#define CHECK(condition) checks().check((condition), __FILE__, __LINE__, #condition)
#define CHECK_MSG(condition, message) checks().check((condition), __FILE__, __LINE__, (message))
// The actual expression is evaluated twice, once for the comparison and once for describe, so it
// should have no side effects; describe picks its overload by the type of actual.
#define CHECK_EQ(actual, expected)                             \
    checks().check((actual) == (expected), __FILE__, __LINE__, \
                   std::string(#actual " == " #expected " (actual: ") + describe(actual) + ")")

inline std::string describe(const std::string& value) {
    return "\"" + value + "\"";
}
inline std::string describe(const char* value) {
    return value == nullptr ? "null" : describe(std::string(value));
}
inline std::string describe(bool value) {
    return value ? "true" : "false";
}
inline std::string describe(double value) {
    return std::to_string(value);
}
// Every type without its own overload goes through std::to_string, so it must be arithmetic; a
// char lands here and is shown as its number.
template <typename T>
std::string describe(T value) {
    return std::to_string(value);
}

#endif
