/*
 * Builds kra64-scope's command line with CLI11 and turns its arguments into a ParsedCommandLine. A
 * good command line fills the options. Help or any parse error instead sets exit and the text to
 * show, and a parse error also sets the usage status.
 */
#include "scope/scope_options.h"

#include "scope/sensor_statistics.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>

namespace scope {

namespace {

const char* const description =
    "Shows every sensor of a KRA64 live, records and pictures it. Talks to the\n"
    "device as the module does (DEVICE: usb, or net:ADDRESS for the device at\n"
    "ADDRESS, port 10001) and fails with the module's texts.";

std::string footer() {
    return std::string(
               "\nOn a terminal a live view shows the newest frame; elsewhere (or with\n"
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
    CLI::App app(description, "kra64-scope");
    app.get_formatter()->column_width(24);
    app.footer(footer());
    // The device is the only required argument; a command line without it fails as a usage error.
    app.add_option("DEVICE", parsed.options.device, "usb or net:ADDRESS")->required();
    app.add_option("--record", parsed.options.recordPath, "write every frame to FILE.csv")->option_text("FILE.csv");
    app.add_option("--plot", parsed.options.plotPath, "draw mean and peak per sensor to FILE.svg")
        ->option_text("FILE.svg");
    app.add_option("--duration", parsed.options.durationSeconds, "stop after SECONDS (default: q or Ctrl-C)")
        ->option_text("SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_flag("--batch", parsed.options.batch, "summary lines even on a terminal");

    // CLI11's parse of a string vector takes the arguments from its back, so they are passed last
    // first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
        // A non-finite duration is thrown as a ValidationError, so it goes through the same
        // usage-error handling below as other bad values.
        if (!std::isfinite(parsed.options.durationSeconds)) throw CLI::ValidationError("--duration", "not finite");
    } catch (const CLI::CallForHelp&) {
        // Help exits with the help text and leaves the status as it was.
        parsed.exit = true;
        parsed.text = app.help();
    } catch (const CLI::ParseError& error) {
        parsed.exit = true;
        parsed.status = exitUsage;
        // The parser's message is prefixed with the program name and followed by a pointer to
        // --help.
        parsed.text = std::string("kra64-scope: ") + error.what() + "\nRun kra64-scope --help for the options.\n";
    }
    return parsed;
}

}  // namespace scope
