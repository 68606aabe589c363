/*
 * Turns kra64-host's arguments into HostOptions and builds its help text. The options are declared
 * to cli::CommandLine, and the given ones are then applied in their order. A later value replaces
 * an earlier one, --component accumulates, and --sens can change a single column after setting all
 * of them. Ranged settings go through numberIn, while pin values only have to be numbers
 * (pinValue). Every mistake throws UsageError with a text for the user. The help text takes its
 * exit statuses and limits from the shared constants, so changing those changes the help.
 */
#include "hostsim/host_options.h"

#include "cli/command_line.h"
#include "cli/number_text.h"
#include "hostsim/exit_status.h"
#include "hostsim/stop_request.h"
#include "hostsim/usage_error.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace hostsim {

namespace {

// A whole argument as a number, NaN and infinities included (pins take any
// double).
bool parseDouble(const std::string& text, double& value) {
    // strtod skips leading blanks, so " 5" would otherwise pass. Trailing blanks already fail the
    // end check.
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
    char* end = nullptr;
    // errno is cleared so a stale ERANGE does not reject a good value. Overflow such as "1e999"
    // sets ERANGE and is rejected, while "inf" and "nan" are accepted.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno != ERANGE;
}

// Limits as people write them: 10000000, not 1e+07.
std::string shortNumber(double value) {
    return cli::significantText(value, 15);
}

double numberIn(const std::string& option, const std::string& text, double low, double high) {
    double value = 0.0;
    // The negated test also rejects NaN, because every comparison with NaN is false. "--rate nan"
    // fails here, whereas pinValue accepts it.
    if (!parseDouble(text, value) || !(value >= low && value <= high)) {
        throw UsageError(option + " " + text + ": expected a number from " + shortNumber(low) + " to " +
                         shortNumber(high));
    }
    return value;
}

double pinValue(const std::string& option, const std::string& text) {
    double value = 0.0;
    if (!parseDouble(text, value)) throw UsageError(option + " " + text + ": expected a number");
    return value;
}

void setSensitivity(HostOptions& options, const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        // Without '=', all eight columns get the value. "--sens 3=40" changes only column 3.
        options.sensitivity.fill(pinValue("--sens", text));
        return;
    }
    const std::string column = text.substr(0, equals);
    // The column must be a single digit from 0 to 7, so "8=1" and "10=5" are rejected.
    if (column.size() != 1 || column[0] < '0' || column[0] > '7') {
        throw UsageError("--sens " + text + ": expected N or COLUMN=N with COLUMN 0 to 7");
    }
    // The text after '=' must be a number, so "3=" fails with "expected a number".
    options.sensitivity[static_cast<std::size_t>(column[0] - '0')] = pinValue("--sens", text.substr(equals + 1));
}

}  // namespace

HostOptions parseHostOptions(const std::vector<std::string>& arguments) {
    cli::CommandLine line;
    // Each of these options takes a value. The flags below take none and are read with has() after
    // the loop.
    for (const char* valued : {"--module", "--project", "--component", "--rate", "--duration", "--steps", "--average",
                               "--sens", "--print-every", "--csv", "--plot", "--call-timeout"}) {
        line.addValued(valued);
    }
    line.addFlag("-h,--help");
    line.addFlag("-q,--quiet");
    line.addFlag("--fail-on-error");
    line.parse(arguments);
    // Any argument that is not an option or its value is an operand, and the first one is
    // reported.
    if (!line.operands().empty()) throw UsageError("unexpected argument " + line.operands().front());

    HostOptions options;
    // Rejects an empty value, so a path option always names something.
    auto path = [](const std::string& option, const std::string& text) {
        if (text.empty()) throw UsageError(option + " needs a path");
        return text;
    };
    // In the order given: components keep theirs, and --sens 3=40 after
    // --sens 20 changes one column.
    for (const auto& [option, text] : line.given()) {
        if (option == "--module") {
            options.modulePath = path(option, text);
        } else if (option == "--project") {
            options.projectPath = path(option, text);
        } else if (option == "--component") {
            options.components.push_back(ComponentSetup::parse(text));
        } else if (option == "--rate") {
            // The rate is in steps per second: 0.1 to 1000.
            options.rate = numberIn(option, text, 0.1, 1000.0);
        } else if (option == "--duration") {
            // A duration of 0 is accepted.
            options.duration = numberIn(option, text, 0.0, 1e7);
        } else if (option == "--steps") {
            // 1e12 is exactly representable, so a whole value casts to uint64_t exactly. "1e3"
            // gives 1000, while "2.5" is rejected just below.
            const double steps = numberIn(option, text, 0.0, 1e12);
            if (steps != std::floor(steps)) throw UsageError("--steps " + text + ": expected a whole number");
            options.steps = static_cast<uint64_t>(steps);
        } else if (option == "--average") {
            options.average = pinValue(option, text);
        } else if (option == "--sens") {
            setSensitivity(options, text);
        } else if (option == "--print-every") {
            options.printEvery = numberIn(option, text, 0.01, 3600.0);
        } else if (option == "--csv") {
            options.csvPath = path(option, text);
        } else if (option == "--plot") {
            options.plotPath = path(option, text);
        } else if (option == "--call-timeout") {
            options.callTimeout = numberIn(option, text, 0.1, 3600.0);
        }
    }
    // Flags do not depend on the order they were given in.
    options.help = line.has("--help");
    options.quiet = line.has("--quiet");
    options.failOnError = line.has("--fail-on-error");
    // The count is checked once every component has been collected, so 257 --component options
    // fail together.
    if (options.components.size() > 256) throw UsageError("at most 256 components");
    return options;
}

std::string hostHelpText() {
    std::string statuses;
    for (const ExitStatusText& line : exitStatusTexts) {
        // For example, {exitUsage, "bad command line"} becomes "  2  bad command line".
        statuses += "  " + std::to_string(line.status) + "  " + line.text + "\n";
    }
    // The raw string is cut wherever a constant is inserted (exitComponentError, exitCallTimeout,
    // forcedExitAfterSeconds, exitForcedStop), so the help follows their values.
    return R"(Usage: kra64-host [OPTIONS]

Loads the KRA64 module and runs it as the simulation host does: asks for the
pins, keeps a user block per component, calls CSimStart for every component,
CCalculateEx at a fixed rate, and CSimStop for every component at the end
(also on Ctrl-C or SIGTERM). Shows the output pins live.

Components (in the order given; --component may be repeated):
  --component usb              the one simulated or real USB device
  --component net:ADDRESS      the Ethernet device at ADDRESS (port 10001)
  --component blank            a block never configured (the module's default)
  --component SETUP,cal=FILE   with a calibration file (.kracal3); cal= with
                               nothing after it removes the calibration

Options:
  --module PATH        the module (default: libkra64.so, on Windows
                       kra64.dll, beside this program)
  --project FILE       read the user blocks from FILE when it exists, write
                       them back at the end; --component reconfigures them,
                       without --component the saved components run as saved
  --rate HZ            simulation steps per second (default 20)
  --duration SECONDS   stop after this time (default: run until Ctrl-C)
  --steps N            stop after N steps
  --average N          the "Average" input (default 8)
  --sens N             all "Sens 0".."Sens 7" inputs (default 31)
  --sens COLUMN=N      one of them, e.g. --sens 3=40 (repeatable)
  --print-every SECONDS  one line per interval when the output is not a
                       terminal (default 1)
  --csv FILE           write every step: time, component, inputs, outputs,
                       error text
  --plot FILE          at the end, draw the run as SVG: each component's
                       sensor outputs over time, the periods with "HasError"
                       set shaded, the error texts listed
  --quiet              no live output
  --fail-on-error      exit with )" +
           std::to_string(exitComponentError) + R"( when any component reported an error
  --call-timeout SECONDS  give up (exit )" +
           std::to_string(exitCallTimeout) + R"() when one call into the module
                       has not returned after this time (default 15)
  --help               this text

On a terminal the pins show as a table on the terminal's alternate screen,
fitted to its size; errors in red unless NO_COLOR is set. When the run ends
the last values stay on the normal screen.

Stopping: Ctrl-C or SIGTERM stops the run and calls CSimStop for every
started component; more of them while it stops are ignored. Only one that
comes after stopping has taken )" +
           std::to_string(forcedExitAfterSeconds) + " s ends the program at once (exit " +
           std::to_string(exitForcedStop) + R"().

Exit status:
)" + statuses +
           R"(Other errors of the module show on its "HasError" and "$Error" pins and do
not end the run.

Examples (a net: component needs a device listening at its address, such as
kra64-netsim started in another terminal):
  kra64-host --component usb --component net:127.0.0.1 --duration 10
  kra64-host --component usb,cal=calibration/examples/linear.kracal3 --rate 50
  kra64-host --project bench.kra64proj --component net:127.0.0.5 --steps 100
  kra64-host --project bench.kra64proj --csv steps.csv --quiet --duration 5
  kra64-host --component usb --duration 20 --plot run.svg
)";
}

}  // namespace hostsim
