// kra64-netsim's command line.
#include "simulator/netsim_options.h"

#include "cli/usage_error.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace TavoKraSim;

namespace {

std::string endpointsOf(const NetsimOptions& options) {
    std::string text;
    for (const Endpoint& endpoint : options.endpoints) {
        text += std::to_string(endpoint.address & 0xFF) + ":" + std::to_string(endpoint.port) + " ";
    }
    return text;
}

TEST(NetsimOptions, AddressesFromListenAndDevices) {
    const struct {
        std::vector<std::string> arguments;
        const char* endpoints;  // last address byte and port
    } cases[] = {
        {{}, "1:10001 "},
        {{"--devices", "3"}, "1:10001 2:10001 3:10001 "},
        {{"--listen", "127.0.0.9:0", "--listen", "127.0.0.4:12000"}, "9:0 4:12000 "},
        {{"--listen", "127.0.0.5:7", "--devices", "1"}, "5:7 1:10001 "},
        // In the order given: device i gets the seed N + i.
        {{"--devices", "1", "--listen=127.0.0.5:7"}, "1:10001 5:7 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endpointsOf(parseNetsimOptions(c.arguments)), c.endpoints);
    }
    // With 32 devices the last address is 0x7F000020, which is 127.0.0.32. The full 32-bit address
    // counts up, not just the last byte that endpointsOf prints.
    EXPECT_EQ(parseNetsimOptions({"--devices", "32"}).endpoints.back().address, 0x7F000020u);
}

// Each option lands in its own typed field, and --help on its own sets only help. --load takes a
// number and becomes Pattern::load, whose name prints the value followed by " N".
TEST(NetsimOptions, TimersSeedPatternAndFlags) {
    const NetsimOptions options = parseNetsimOptions(
        {"--drop-after", "1.5", "--stall-after", "2", "--seed", "42", "--pattern", "ripple", "--quiet"});
    EXPECT_EQ(options.dropAfterSeconds, 1.5);
    EXPECT_EQ(options.stallAfterSeconds, 2.0);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_EQ(options.pattern, Pattern::ripple);
    EXPECT_TRUE(options.quiet);
    EXPECT_FALSE(options.help);
    EXPECT_TRUE(parseNetsimOptions({"--help"}).help);
    EXPECT_EQ(parseNetsimOptions({"--load", "37.5"}).pattern, Pattern::load(37.5));
    EXPECT_EQ(patternName(Pattern::load(37.5)), "load 37.5 N");
}

// Every case must throw cli::UsageError, and arguments.back() names the failing one. The cases
// cover a missing value, a host that is not numeric, a missing or out-of-range port, device counts
// of 0 and 255, a timer that is zero, negative, NaN or not a number, a seed that overflows, an
// unknown pattern, a load outside its range, --load combined with --pattern or --replay, an
// unknown option, a value given to a flag, and a bare positional argument.
TEST(NetsimOptions, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string>> cases = {
        {"--listen"},
        {"--listen", "localhost:10001"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:-1"},
        {"--devices", "0"},
        {"--devices", "255"},
        {"--devices", "two"},
        {"--drop-after", "0"},
        {"--drop-after", "-1"},
        {"--drop-after", "soon"},
        {"--stall-after", "nan"},
        {"--seed", "-1"},
        {"--seed", "99999999999999999999"},
        {"--pattern", "plaid"},
        {"--load", "-1"},
        {"--load", "1001"},
        {"--load", "nan"},
        {"--load", "10", "--pattern", "still"},
        {"--replay", "run.csv", "--load", "10"},
        {"--verbose"},
        {"--quiet=yes"},
        {"127.0.0.1"},
    };
    for (const auto& arguments : cases) {
        EXPECT_THROW(parseNetsimOptions(arguments), cli::UsageError) << arguments.back();
    }
}

// Reads the usage text line by line and prints any line longer than 80 characters.
TEST(NetsimOptions, TheHelpFitsEightyColumns) {
    std::istringstream help(netsimUsage());
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace

// --replay stores its path, the path stays empty when --replay is absent, and --replay without a
// value is a usage error.
TEST(NetsimOptions, ReplayAFile) {
    EXPECT_EQ(parseNetsimOptions({"--replay", "run.csv"}).replayPath, "run.csv");
    EXPECT_EQ(parseNetsimOptions({}).replayPath, "");
    EXPECT_THROW(parseNetsimOptions({"--replay"}), cli::UsageError);
}
