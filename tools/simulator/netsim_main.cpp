// kra64-netsim: serves simulated KRA64 devices over TCP for the module's
// Ethernet path. See PROTOCOL.md and --help.
#include "cli/usage_error.h"
#include "simulator/netsim_options.h"
#include "simulator/netsim_server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Lock-free, so the signal handler may read it.
std::atomic<TavoKraSim::NetsimServer*> running{nullptr};

extern "C" void onStopSignal(int) {
    if (TavoKraSim::NetsimServer* server = running.load()) {
        server->stop();
    }
}

void printLine(const std::string& text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    // Whoever reads the pipe (a test waiting for "listening") sees each
    // line at once.
    std::printf("%s.%03ld %s\n", stamp, millis, text.c_str());
    std::fflush(stdout);
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    TavoKraSim::NetsimOptions options;
    try {
        options = TavoKraSim::parseNetsimOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << cli::usageErrorText("kra64-netsim", error.what());
        return 2;
    }
    if (options.help) {
        std::cout << TavoKraSim::netsimUsage();
        return 0;
    }

    try {
        TavoKraSim::NetsimServer server(options, options.quiet ? TavoKraSim::NetsimServer::Log() : printLine);
        // Before listening: whoever waits for "listening" may signal at once.
        running = &server;
        installHandlers();
        server.listen();
        server.run();
        running = nullptr;
        if (!options.quiet) {
            printLine("stopped");
        }
    } catch (const std::exception& error) {
        running = nullptr;
        std::cerr << "kra64-netsim: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
