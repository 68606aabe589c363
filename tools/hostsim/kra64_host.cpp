// kra64-host: runs the KRA64 module as the simulation host does, from the
// command line.
#include "cli/line_wrap.h"
#include "cli/number_text.h"
#include "cli/usage_error.h"
#include "hostsim/call_watchdog.h"
#include "hostsim/component.h"
#include "hostsim/component_setup.h"
#include "hostsim/csv_log.h"
#include "hostsim/exit_status.h"
#include "hostsim/host_options.h"
#include "hostsim/line_log.h"
#include "hostsim/module_library.h"
#include "hostsim/pin_text.h"
#include "hostsim/project_file.h"
#include "hostsim/run_plot.h"
#include "hostsim/simulation_run.h"
#include "hostsim/stop_request.h"
#include "hostsim/terminal_table.h"
#include "terminal/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hostsim {
namespace {

// Usage errors go through cli::usageErrorText with the program name. Every other message is
// prefixed "kra64-host: " and wrapped, with continuation lines indented 4. The status is returned
// so that callers can write return fail(...).
int fail(int status, const std::string& message) {
    if (status == exitUsage) {
        std::fputs(cli::usageErrorText("kra64-host", message).c_str(), stderr);
    } else {
        std::fprintf(stderr, "%s\n", cli::wrapped("kra64-host: " + message, 4).c_str());
    }
    return status;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    // With the error_code overload, a path that cannot be checked counts as missing instead of
    // throwing.
    return std::filesystem::exists(path, error);
}

// The saved blocks, reconfigured by the command line's components.
std::vector<UserBlock> userBlocks(const HostOptions& options) {
    std::vector<UserBlock> blocks;
    // A project file that does not exist yet starts with no blocks; runHost writes it at the end.
    if (!options.projectPath.empty() && fileExists(options.projectPath)) {
        blocks = ProjectFile::load(options.projectPath);
    }
    if (options.components.empty()) return blocks;

    // With command-line components, the saved list is cut or extended to their count. For example,
    // 3 saved blocks and two --component options reconfigure the first two and drop the third,
    // which the end-of-run save then leaves out. New blocks take the size of the first saved
    // block, or UserBlock::defaultSize.
    const std::size_t size = blocks.empty() ? UserBlock::defaultSize : blocks.front().size();
    blocks.resize(std::min(blocks.size(), options.components.size()));
    while (blocks.size() < options.components.size()) blocks.emplace_back(size);
    // Component i configures block i. A blank setup keeps that saved block as it was saved.
    for (std::size_t i = 0; i < blocks.size(); ++i) options.components[i].applyTo(blocks[i]);
    return blocks;
}

// "9 inputs: "Average", ..." wrapped at the width, later lines indented.
std::string pinList(int count, const char* what, const std::vector<std::string>& names, std::size_t width) {
    const std::string indent(10, ' ');
    std::string text = "      " + std::to_string(count) + " " + what + (count == 1 ? "" : "s") + ":";
    std::size_t lineLength = text.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string item = quotedText(names[i]) + (i + 1 < names.size() ? "," : "");
        // An item goes on a new line when it, plus the blank before it, would pass the width. New
        // lines start 10 blanks in, past "      N inputs:".
        if (lineLength + 1 + item.size() > width && lineLength > indent.size()) {
            text += "\n" + indent + item;
            lineLength = indent.size() + item.size();
        } else {
            text += " " + item;
            lineLength += 1 + item.size();
        }
    }
    return text + "\n";
}

// The width of the lines kra64-host writes: a terminal's, at most 80
// columns elsewhere.
std::size_t outputWidth() {
    const std::optional<terminal::TerminalSize> size = terminal::terminalSize(stdout);
    // The terminal's width less one, but at least 40: 120 columns gives 119, and 30 columns gives
    // 40. Output that is not a terminal uses cli::lineWidth.
    return size ? static_cast<std::size_t>(std::max(40, size->columns - 1)) : cli::lineWidth;
}

void printWrapped(const std::string& line, std::size_t indent, std::size_t width) {
    std::printf("%s\n", cli::wrapped(line, indent, width).c_str());
}

void describe(const ModuleLibrary& module, const std::vector<Component>& components, const HostOptions& options) {
    const std::size_t width = outputWidth();
    const std::string heading = "kra64-host: module " + module.path() + ",";
    std::string run = std::to_string(components.size()) + " component" + (components.size() == 1 ? "" : "s") + ", " +
                      cli::significantText(options.rate, 6) + " steps/s";
    if (options.duration) run += ", " + cli::significantText(*options.duration, 6) + " s";
    if (options.steps) run += ", " + std::to_string(*options.steps) + " steps";
    // The run's figures stay together on a line of their own when the path is long.
    if (heading.size() + 1 + run.size() > width) {
        printWrapped(heading, 4, width);
        printWrapped("    " + run, 4, width);
    } else {
        std::printf("%s %s\n", heading.c_str(), run.c_str());
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        // Only this listing shows the calibration file's whole path; the summaries show its file
        // name.
        printWrapped("  [" + std::to_string(i) + "] " + describeConfiguration(c.block(), true), 6, width);
        std::printf("%s%s", pinList(c.inputCount(), "input", c.inputNames(), width).c_str(),
                    pinList(c.outputCount(), "output", c.outputNames(), width).c_str());
    }
    std::fflush(stdout);
}

// Said whatever the output: a component that did not start is the one
// thing a user must not miss.
void reportStartFailures(const std::vector<Component>& components) {
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        if (!c.startFailed()) continue;
        // These lines go to stderr and are printed even with --quiet, because the after-start hook
        // calls this function whether or not there is a view.
        const std::string line = "kra64-host: component [" + std::to_string(i) + "] " +
                                 describeConfiguration(c.block()) + " failed to start: " + quotedText(c.startError());
        std::fprintf(stderr, "%s\n", cli::wrapped(line, 4).c_str());
    }
    std::fflush(stderr);
}

void summarise(const RunResult& result, const std::vector<Component>& components) {
    const std::size_t width = outputWidth();
    // longestStep is in seconds and is shown in milliseconds with one decimal, e.g. 0.0123 becomes
    // 12.3 ms.
    printWrapped("kra64-host: " + std::to_string(result.steps) + " steps in " + pinNumber(result.seconds, 2) + " s" +
                     (result.stopRequested ? " (stopped)" : "") + ", " + std::to_string(result.lateSteps) +
                     " late, longest step " + pinNumber(result.longestStep * 1000.0, 1) + " ms",
                 4, width);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const std::string name = "  [" + std::to_string(i) + "] " + describeConfiguration(c.block()) + ":";
        const std::string state = std::string(c.startFailed() ? "failed to start, " : "") + "HasError " +
                                  pinNumber(c.hasError(), 1) + (result.errorSeen[i] ? " (error seen)" : "") + " " +
                                  quotedText(c.errorText());
        // The state on a line of its own when its start does not fit
        // beside the name.
        if (name.size() + 1 + state.find(' ', state.find("HasError ") + 9) > width) {
            printWrapped(name, 6, width);
            printWrapped(std::string(6, ' ') + state, 6, width);
        } else {
            printWrapped(name + " " + state, 6, width);
        }
    }
    std::fflush(stdout);
}

// Whether no component ran: each failed to start or ended the run with an
// error (a net: address with nothing listening, say). Errors hold until the
// next start, so the last step tells.
bool nothingRan(const std::vector<Component>& components) {
    // runHost stops earlier when there are no blocks, so all_of is never asked about an empty
    // range here.
    return std::all_of(components.begin(), components.end(),
                       [](const Component& c) { return c.startFailed() || c.hasError() != 0.0; });
}

// The components of the blocks, with the command line's input values.
std::vector<Component> makeComponents(const ModuleLibrary& module, std::vector<UserBlock>& blocks,
                                      const HostOptions& options) {
    std::vector<Component> components;
    components.reserve(blocks.size());
    for (UserBlock& block : blocks) {
        // The block is moved into the component. runHost copies the blocks back from the
        // components after the run, before they are saved.
        components.emplace_back(module.entryPoints(), std::move(block));
        Component& c = components.back();
        // The inputs are set once here, from the command line. Every component gets the same
        // Average and Sens values.
        c.setAverage(options.average);
        for (int j = 0; j < pins::sensitivityInputs; ++j) {
            c.setSensitivity(j, options.sensitivity[static_cast<std::size_t>(j)]);
        }
    }
    return components;
}

// The live view: the table on a terminal, a line now and then elsewhere,
// none when quiet.
std::unique_ptr<PinView> makeView(const ModuleLibrary& module, const std::vector<Component>& components,
                                  const HostOptions& options) {
    if (options.quiet) return nullptr;
    describe(module, components, options);
    // The table needs stdout to be a terminal that accepts escapes. Otherwise the line log prints
    // once per --print-every interval.
    if (terminal::isTerminal(stdout) && terminal::enableTerminalEscapes(stdout)) {
        return std::make_unique<TerminalTable>(stdout, "kra64-host", terminal::colourWanted());
    }
    return std::make_unique<LineLog>(stdout, options.printEvery);
}

RunResult runSimulation(std::vector<Component>& components, const HostOptions& options, PinView* view, RunPlot* plot,
                        CsvLog* csv) {
    // The timeout is given in seconds and converted to milliseconds, e.g. the default 15 becomes
    // 15000 ms.
    CallWatchdog watchdog(std::chrono::milliseconds(static_cast<long long>(options.callTimeout * 1000.0)));
    SimulationRun run(components, stopRequested);
    run.setWatchdog(&watchdog);
    if (view) run.addView(view);
    if (plot) run.addView(plot);
    // Start failures are reported right after the starts, before the first step.
    run.setAfterStart([&components] { reportStartFailures(components); });
    if (csv) run.setCsvLog(csv);
    RunSettings settings;
    settings.rate = options.rate;
    settings.duration = options.duration;
    settings.steps = options.steps;
    return run.run(settings);
}

// The CSV log completed and the plot written: exitDone, or the status of
// the first that failed.
int writeOutputs(CsvLog* csv, const RunPlot* plot, const std::string& plotPath,
                 const std::vector<Component>& components) {
    int status = exitDone;
    if (csv) {
        try {
            // Both outputs are attempted even when the first fails. Each failure prints its own
            // message, and both failures use exitLoad.
            csv->close();
        } catch (const std::runtime_error& error) {
            status = fail(exitLoad, error.what());
        }
    }
    if (plot) {
        try {
            plot->write(plotPath, components);
        } catch (const std::runtime_error& error) {
            status = fail(exitLoad, error.what());
        }
    }
    return status;
}

// What the run's end says of the components, for a run whose outputs were
// written.
int runStatus(const RunResult& result, const std::vector<Component>& components, const HostOptions& options) {
    for (const Component& c : components) {
        // A start failure ranks first. Its text was already printed by reportStartFailures, so
        // nothing more is printed here.
        if (c.startFailed()) return exitStartFailed;
    }
    if (nothingRan(components)) return fail(exitNothingRan, "no component ran: each one ended with \"HasError\" set");
    // Only with --fail-on-error does an error seen during the run change the status.
    if (options.failOnError) {
        for (bool error : result.errorSeen) {
            if (error) return exitComponentError;
        }
    }
    return exitDone;
}

int runHost(const HostOptions& options) {
    std::vector<UserBlock> blocks;
    try {
        blocks = userBlocks(options);
    } catch (const ProjectFileError& error) {
        return fail(exitLoad, error.what());
    }
    // This also covers a project file that exists but holds no blocks, when no --component was
    // given.
    if (blocks.empty()) return fail(exitUsage, "no components: give --component, or a --project that has some");
    // A plot that cannot be written is said before anything runs.
    if (!options.plotPath.empty() && !std::ofstream(options.plotPath, std::ios::binary | std::ios::trunc)) {
        return fail(exitLoad, "cannot write " + options.plotPath);
    }

    const std::string modulePath =
        options.modulePath.empty() ? executableFolder() + moduleFileName() : options.modulePath;
    std::unique_ptr<ModuleLibrary> module;
    try {
        module = std::make_unique<ModuleLibrary>(modulePath);
    } catch (const LoadError& error) {
        return fail(exitLoad, error.what());
    }

    int status = exitDone;
    {
        std::vector<Component> components = makeComponents(*module, blocks, options);
        std::unique_ptr<CsvLog> csv;
        if (!options.csvPath.empty()) {
            try {
                csv = std::make_unique<CsvLog>(options.csvPath, components);
            } catch (const std::runtime_error& error) {
                // Returning here skips the run and the project save.
                return fail(exitLoad, error.what());
            }
        }
        // makeView prints the module and the component listing before the run starts, unless
        // --quiet is given.
        const std::unique_ptr<PinView> view = makeView(*module, components, options);
        const std::unique_ptr<RunPlot> plot = options.plotPath.empty() ? nullptr : std::make_unique<RunPlot>();

        const RunResult result = runSimulation(components, options, view.get(), plot.get(), csv.get());
        if (!options.quiet) summarise(result, components);
        status = writeOutputs(csv.get(), plot.get(), options.plotPath, components);
        // A failure to write the outputs wins over what the run's end says.
        if (status == exitDone) status = runStatus(result, components, options);
        // The blocks are copied back so the project saves what the module left in each one during
        // the run.
        for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = components[i].block();
    }
    // Unloaded only now: every component has been stopped.
    module.reset();

    // The project is saved whatever the run's status was. A failed save replaces that status with
    // exitLoad.
    if (!options.projectPath.empty()) {
        try {
            ProjectFile::save(options.projectPath, blocks);
        } catch (const ProjectFileError& error) {
            return fail(exitLoad, error.what());
        }
    }
    return status;
}

}  // namespace
}  // namespace hostsim

int main(int argc, char** argv) {
    using namespace hostsim;
    // The handlers are installed before anything else, so a stop request during loading or the run
    // is caught by them.
    installStopRequestHandlers();
    HostOptions options;
    try {
        // argv[0], the program name, is not passed to the parser.
        options = parseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        return fail(exitUsage, error.what());
    }
    if (options.help) {
        std::fputs(hostHelpText().c_str(), stdout);
        return exitDone;
    }
    try {
        return runHost(options);
    } catch (const std::exception& error) {
        // Any other exception from the run ends the program with exitLoad and the exception's
        // text.
        return fail(exitLoad, error.what());
    }
}
