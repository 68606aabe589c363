#include "scope/scope_options.h"

#include "scope/sensor_statistics.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>

namespace scope {

namespace {

std::string usage() {
    return std::string(
               "Usage: kra64-scope DEVICE [options]\n"
               "Shows every sensor of a KRA64 live, records and pictures it. DEVICE is usb\n"
               "(the one USB device) or net:ADDRESS (the device at ADDRESS, port 10001); the\n"
               "device is opened as the module opens it, and fails with the module's texts.\n"
               "\n"
               "  --record FILE.csv   write every frame to FILE.csv, a summary at the end\n"
               "  --plot FILE.svg     draw the mean and peak of each sensor to FILE.svg\n"
               "  --duration SECONDS  stop after SECONDS (otherwise q, Esc or Ctrl-C)\n"
               "  --batch             summary lines even on a terminal\n"
               "  --help              show this text\n"
               "\n"
               "On a terminal a live view shows the newest frame; elsewhere (or with\n"
               "--batch) one summary line per second. Readings are shown as the module's\n"
               "pins show them without calibration (device value / 2.5 x 100); [ ] marks\n"
               "the diagonal, the sensors on the pins. NO_COLOR turns colours off.\n"
               "\n"
               "Keys: 0-7 or left/right choose a column, + - or up/down change its\n"
               "sensitivity (0 to 63), [ ] change the display scale, q or Esc quits.\n"
               "\n"
               "The recording (CSV) has a row per frame: time (s, by the device's frame\n"
               "counter), counter, port1, r0c0 ... r7c7, analog0 ... analog3, the values\n"
               "as the device delivers them. kra64-netsim --replay serves it again. At the\n"
               "end a summary per sensor is printed.\n") +
           flagRule +
           "\n"
           "Exit status: 0 done, 1 the device failed (its text is shown), 2 usage\n"
           "error, 3 a file could not be written.\n"
           "\n"
           "Examples:\n"
           "  kra64-scope usb\n"
           "  kra64-scope net:192.168.0.10 --record run.csv --plot run.svg\n"
           "  kra64-scope net:127.0.0.1 --duration 20 --batch\n";
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    // CLI11 reads the words; the texts are the tool's own.
    CLI::App app("", "kra64-scope");
    app.set_help_flag();
    bool help = false;
    app.add_flag("-h,--help", help);
    app.add_option("DEVICE", parsed.options.device);
    app.add_option("--record", parsed.options.recordPath);
    app.add_option("--plot", parsed.options.plotPath);
    std::string duration;
    app.add_option("--duration", duration);
    app.add_flag("--batch", parsed.options.batch);

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    std::string problem;
    try {
        app.parse(reversed);
    } catch (const CLI::ExtrasError& error) {
        problem = std::string("unexpected argument: ") + error.what();
        const std::string prefix = "The following argument was not expected: ";
        if (problem.find(prefix) != std::string::npos)
            problem = "unexpected argument " + problem.substr(problem.find(prefix) + prefix.size());
    } catch (const CLI::ArgumentMismatch& error) {
        const std::string text = error.what();
        problem = text.substr(0, text.find(':')) + " needs a value";
    } catch (const CLI::ParseError& error) {
        problem = error.what();
    }
    if (problem.empty() && help) {
        parsed.exit = true;
        parsed.text = usage();
        return parsed;
    }
    if (problem.empty() && parsed.options.device.empty()) problem = "no DEVICE given (usb or net:ADDRESS)";
    if (problem.empty() && app.count("--duration") > 0) {
        char* end = nullptr;
        const double seconds = std::strtod(duration.c_str(), &end);
        if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0.0) {
            problem = "--duration needs a number of seconds above 0, not \"" + duration + "\"";
        }
        parsed.options.durationSeconds = seconds;
    }
    if (!problem.empty()) {
        parsed.exit = true;
        parsed.status = exitUsage;
        parsed.text = "kra64-scope: " + problem + "\nRun kra64-scope --help for the options.\n";
    }
    return parsed;
}

}  // namespace scope
