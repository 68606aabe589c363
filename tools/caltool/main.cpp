// kra64-cal: checks, shows, plots, evaluates and makes calibration files
// with the module's own calibration code.
#include "caltool/commands.h"
#include "caltool/exit_status.h"
#include "caltool/help_text.h"
#include "caltool/report.h"
#include "caltool/system_text.h"
#include "caltool/usage_error.h"
#include "cli/usage_error.h"

#include <clocale>
#include <exception>
#include <map>

using namespace caltool;

int main(int argc, char** argv) {
    // The user's locale is taken on purpose: numbers are read and written
    // with a period whatever it says, as the module reads them.
    std::setlocale(LC_ALL, "");
    const std::map<std::string, int (*)(const Words&)> commands{
        {"check", runCheck}, {"show", runShow}, {"plot", runPlot}, {"eval", runEval}, {"make", runMake}};
    std::string command;
    try {
        const Words arguments = programArguments(argc, argv);
        if (arguments.empty()) throw UsageError("no command");
        command = arguments.front();
        if (command == "--help" || command == "-h" || command == "help") {
            writeText(stdout, programHelp());
            return exitOk;
        }
        const auto found = commands.find(command);
        if (found == commands.end()) {
            const std::string unknown = command;
            command.clear();
            throw UsageError("unknown command '" + unknown + "'");
        }
        const Words words(arguments.begin() + 1, arguments.end());
        for (const std::string& word : words) {
            if (word == "--") break;
            if (word == "--help" || word == "-h") {
                writeText(stdout, commandHelp(command));
                return exitOk;
            }
        }
        return found->second(words);
    } catch (const UsageError& error) {
        const std::string name = command.empty() ? "kra64-cal" : "kra64-cal " + command;
        writeText(stderr, cli::usageErrorText(name, error.what()));
        return exitUsage;
    } catch (const std::exception& error) {
        printLine(stderr, "kra64-cal: " + std::string(error.what()));
        return exitError;
    }
}
