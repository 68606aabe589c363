/*
 * Turns kra64-scope's arguments into ScopeOptions, or into text to print with an exit status.
 * parseCommandLine calls parse, which registers the options with cli::CommandLine, demands exactly
 * one DEVICE operand and copies each given option; a cli::UsageError thrown on the way becomes
 * usage-error text with exitUsage. A help request skips the remaining checks and returns the usage
 * text with exitDone.
 */
#include "scope/scope_options.h"

#include "cli/command_line.h"
#include "cli/usage_error.h"
#include "scope/sensor_statistics.h"

#include <cmath>
#include <cstdlib>

namespace scope {

namespace {

// The help text; flagRule, from sensor_statistics.h, is spliced in between the recording
// description and the exit statuses.
std::string usage() {
    return std::string(
               "Usage: kra64-scope DEVICE [options]\n"
               "Shows every sensor of a KRA64 live, records and pictures it. DEVICE is usb\n"
               "(the one USB device) or net:ADDRESS (the device at ADDRESS, port 10001); the\n"
               "device is opened as the module opens it, and fails with the module's texts.\n"
               "\n"
               "  --record FILE.csv   write every frame to FILE.csv, a summary at the end\n"
               "  --plot FILE.svg     draw the mean and peak of each sensor to FILE.svg\n"
               "  --calibration FILE  show readings through FILE's curves, in its unit, at\n"
               "                      its column sensitivities, as the module's pins would\n"
               "  --duration SECONDS  stop after SECONDS (otherwise q, Esc or Ctrl-C)\n"
               "  --batch             summary lines even on a terminal\n"
               "  --help              show this text\n"
               "\n"
               "On a terminal a live view shows the newest frame; elsewhere (or with\n"
               "--batch) one summary line per second. Readings are shown as the module's\n"
               "pins show them without calibration (device value / 2.5 x 100); [ ] marks\n"
               "the diagonal, the sensors on the pins. With --calibration a position with\n"
               "a curve shows its calibrated value, one without is marked xx and keeps the\n"
               "reading without calibration. NO_COLOR turns colours off.\n"
               "\n"
               "Keys: 0-7 or left/right choose a column, + - or up/down change its\n"
               "sensitivity (0 to 63; not with --calibration), [ ] change the display\n"
               "scale, q or Esc quits.\n"
               "\n"
               "The recording (CSV) has a row per frame: time (s, by the device's frame\n"
               "counter), counter, port1, r0c0 ... r7c7, analog0 ... analog3, the values\n"
               "as the device delivers them, then sens0 ... sens7, the sensitivity of each\n"
               "column when the frame was read. kra64-netsim --replay serves it again. At\n"
               "the end a summary per sensor is printed.\n") +
           flagRule +
           "\n"
           "Exit status: 0 done, 1 the device failed (its text is shown), 2 usage\n"
           "error, 3 a file could not be written or the calibration file not read.\n"
           "\n"
           "Examples:\n"
           "  kra64-scope usb\n"
           "  kra64-scope net:192.168.0.10 --record run.csv --plot run.svg\n"
           "  kra64-scope net:127.0.0.1 --duration 20 --batch\n";
}

// strtod must consume the whole text and give a finite number above zero: "2.5" gives 2.5, while
// "", "5s", "inf", "0" and "-1" all throw.
double parseDuration(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) {
        throw cli::UsageError("--duration needs a number of seconds above 0, not \"" + text + "\"");
    }
    return seconds;
}

// help is an out-parameter: when set, default options come back and operands are not checked, so
// --help with a missing or extra DEVICE still prints usage.
ScopeOptions parse(const std::vector<std::string>& arguments, bool& help) {
    cli::CommandLine line;
    // These four take a value; --batch and help are plain flags, and help is queried as --help
    // after parse.
    for (const char* valued : {"--record", "--plot", "--calibration", "--duration"}) line.addValued(valued);
    line.addFlag("--batch");
    line.addFlag("-h,--help");
    line.parse(arguments);
    help = line.has("--help");
    if (help) return {};

    ScopeOptions options;
    const std::vector<std::string>& operands = line.operands();
    // Exactly one operand is required; none, or a second one, throws, naming the first surplus
    // operand.
    if (operands.empty()) throw cli::UsageError("no DEVICE given (usb or net:ADDRESS)");
    if (operands.size() > 1) throw cli::UsageError("unexpected argument " + operands[1]);
    options.device = operands.front();
    // The last of a repeated option holds.
    for (const auto& [option, text] : line.given()) {
        if (option == "--record") {
            options.recordPath = text;
        } else if (option == "--plot") {
            options.plotPath = text;
        } else if (option == "--calibration") {
            options.calibrationPath = text;
        } else if (option == "--duration") {
            options.durationSeconds = parseDuration(text);
        }
    }
    options.batch = line.has("--batch");
    return options;
}

}  // namespace

// Catches only cli::UsageError. On help, exit is set with status left at exitDone and the usage
// text; on a usage error, status is exitUsage with the formatted message. Otherwise exit stays
// false and options carries the run's settings.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    try {
        bool help = false;
        parsed.options = parse(arguments, help);
        if (help) {
            parsed.exit = true;
            parsed.text = usage();
        }
    } catch (const cli::UsageError& error) {
        parsed.exit = true;
        parsed.status = exitUsage;
        parsed.text = cli::usageErrorText("kra64-scope", error.what());
    }
    return parsed;
}

}  // namespace scope
