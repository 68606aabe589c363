/*
 * Turns kra64-netsim's arguments into NetsimOptions: a cli::CommandLine splits them into flags and
 * valued options, then each valued option goes through one of the small parsers below, which throw
 * cli::UsageError with text for the user. Endpoints from --listen and --devices accumulate in the
 * order the options are given. The frame-source clash is checked only after the loop, and the
 * default endpoint is added only when none was given.
 */
#include "simulator/netsim_options.h"

#include "cli/command_line.h"
#include "cli/usage_error.h"
#include "simulator/ipv4_address.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace TavoKraSim {

namespace {

// Highest n for 127.0.0.n from --devices, so the range stops short of 127.0.0.255.
constexpr int maxRangeDevices = 254;

// Only plain decimal digits pass, at most 20 since UINT64_MAX has 20; strtoull then sets ERANGE
// for a 20-digit value above it, and max caps the rest, e.g. 65535 for a port or 254 for
// --devices.
uint64_t parseUnsigned(const std::string& option, const std::string& text, uint64_t max) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw cli::UsageError(option + " needs a whole number, not \"" + text + "\"");
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > max) {
        throw cli::UsageError(option + " " + text + " is too large");
    }
    return value;
}

// strtod must consume the whole text; isfinite turns away "inf" and "nan", and the range check
// turns away 0 and negatives, so "1e-3" passes as one millisecond.
double parseSeconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
        throw cli::UsageError(option + " needs a number of seconds above 0, not \"" + text + "\"");
    }
    return value;
}

// Same whole-text rule as parseSeconds, but 0 is allowed and maxLoad is the top; the message
// truncates maxLoad to an integer.
double parseLoad(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > maxLoad) {
        throw cli::UsageError("--load needs newtons from 0 to " + std::to_string(static_cast<int>(maxLoad)) +
                              ", not \"" + text + "\"");
    }
    return value;
}

// The last colon splits address from port. Without a colon, substr(0, npos) hands the whole text
// to parseIpv4 and the npos check still rejects it, so colon + 1 is never reached in that case.
Endpoint parseEndpoint(const std::string& text) {
    const size_t colon = text.rfind(':');
    const std::optional<uint32_t> address = parseIpv4(text.substr(0, colon));
    if (colon == std::string::npos || !address) {
        throw cli::UsageError("--listen needs ADDRESS:PORT with an IPv4 address, not \"" + text + "\"");
    }
    const uint64_t port = parseUnsigned("--listen port", text.substr(colon + 1), 65535);
    return {*address, static_cast<uint16_t>(port)};
}

}  // namespace

NetsimOptions parseNetsimOptions(const std::vector<std::string>& arguments) {
    cli::CommandLine line;
    for (const char* valued :
         {"--listen", "--devices", "--drop-after", "--stall-after", "--seed", "--pattern", "--load", "--replay"}) {
        line.addValued(valued);
    }
    line.addFlag("--quiet");
    line.addFlag("-h,--help");
    line.parse(arguments);
    // Operands are not accepted; only the first is named in the error.
    if (!line.operands().empty()) throw cli::UsageError("unexpected argument " + line.operands().front());

    NetsimOptions options;
    for (const auto& [option, text] : line.given()) {
        if (option == "--listen") {
            options.endpoints.push_back(parseEndpoint(text));
        } else if (option == "--devices") {
            const uint64_t count = parseUnsigned(option, text, maxRangeDevices);
            if (count == 0) throw cli::UsageError("--devices needs 1 to 254 devices");
            for (uint32_t n = 1; n <= count; ++n) options.endpoints.push_back({0x7F000000u + n, devicePort});
        } else if (option == "--drop-after") {
            options.dropAfterSeconds = parseSeconds(option, text);
        } else if (option == "--stall-after") {
            options.stallAfterSeconds = parseSeconds(option, text);
        } else if (option == "--seed") {
            options.seed = parseUnsigned(option, text, UINT64_MAX);
        } else if (option == "--pattern") {
            const std::optional<Pattern> pattern = patternNamed(text);
            if (!pattern) throw cli::UsageError("unknown pattern \"" + text + "\" (spot, ripple or still)");
            options.pattern = *pattern;
        } else if (option == "--load") {
            // --load replaces the pattern with a steady-load one; the exclusion check below keeps
            // it from mixing with --pattern or --replay.
            options.pattern = Pattern::load(parseLoad(text));
        } else if (option == "--replay") {
            options.replayPath = text;
        }
    }
    // Counted with has() rather than in the loop, so the clash is reported whichever order the
    // options came in.
    const int frameSources = static_cast<int>(line.has("--pattern")) + static_cast<int>(line.has("--load")) +
                             static_cast<int>(line.has("--replay"));
    if (frameSources > 1) throw cli::UsageError("--pattern, --load and --replay exclude each other");
    options.quiet = line.has("--quiet");
    options.help = line.has("--help");
    // The default endpoint applies only when neither --listen nor --devices added one.
    if (options.endpoints.empty()) {
        options.endpoints.push_back({0x7F000001u, devicePort});
    }
    return options;
}

std::string netsimUsage() {
    return "Usage: kra64-netsim [options]\n"
           "Simulates Tavo KRA64 sensor arrays reached over Ethernet, one device per\n"
           "address.\n"
           "Each device serves one connection at a time and closes any other at once.\n"
           "\n"
           "  --listen ADDR:PORT    serve a device on this IPv4 address (repeatable; port 0\n"
           "                        takes a free port, printed when listening)\n"
           "  --devices N           serve devices on 127.0.0.1 to 127.0.0.N, port 10001\n"
           "                        (without --listen or --devices: 127.0.0.1:10001)\n"
           "  --drop-after SECONDS  close every connection this long after it was made\n"
           "  --stall-after SECONDS stop answering a connection this long after it was made\n"
           "  --seed N              noise seed of the first device; device i uses N + i\n"
           "                        (default 1)\n"
           "  --pattern NAME        spot (default), ripple or still\n"
           "  --load NEWTONS        press every sensor with this steady load (0 to 1000),\n"
           "                        for calibration: each sensor answers through a gain\n"
           "                        and a mild saturation of its own, drawn from the\n"
           "                        seed (tools/simulator/SIMULATED_ARRAY.md)\n"
           "  --replay FILE.csv     serve a kra64-scope recording at its recorded pace,\n"
           "                        from its start at every start of acquisition and\n"
           "                        again once it has been served; sensitivities and\n"
           "                        outputs do not change it\n"
           "  --quiet               print nothing but errors\n"
           "  --help                show this text\n"
           "\n"
           "Stops on SIGINT or SIGTERM.\n";
}

}  // namespace TavoKraSim
