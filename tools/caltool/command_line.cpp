/*
 * Reads one command's words through the shared cli parser and keeps only what the OptionSpec
 * names: the flags given, the values of each valued option and the operands. Results are keyed by
 * the spec's name, never by an alias. After construction has, value and values only read these
 * copies.
 */
#include "caltool/command_line.h"

#include "caltool/usage_error.h"
#include "cli/command_line.h"

namespace caltool {

namespace {

// "-o,--output": the aliases first, the name the commands ask for last.
std::string namesOf(const std::string& name, const OptionSpec& spec) {
    std::string names;
    // Aliases whose target is this name come first, in map order: aliases {-p: --position} and the
    // name --position give "-p,--position".
    for (const auto& [alias, target] : spec.aliases) {
        if (target == name) names += alias + ",";
    }
    return names + name;
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& words, const OptionSpec& spec) {
    cli::CommandLine line;
    for (const std::string& flag : spec.flags) line.addFlag(namesOf(flag, spec));
    for (const std::string& option : spec.valued) line.addValued(namesOf(option, spec));
    line.parse(words);
    for (const std::string& flag : spec.flags) {
        if (line.has(flag)) flags_.insert(flag);
    }
    for (const std::string& option : spec.valued) {
        const std::vector<std::string> given = line.values(option);
        // A non-repeatable option given twice is refused here, after parsing.
        if (given.size() > 1 && spec.repeatable.count(option) == 0) {
            throw UsageError(option + " is given more than once");
        }
        // Absent options get no entry, so has() is false for them.
        if (!given.empty()) values_[option] = given;
    }
    operands_ = line.operands();
}

bool CommandLine::has(const std::string& option) const {
    return flags_.count(option) != 0 || values_.count(option) != 0;
}

std::string CommandLine::value(const std::string& option, const std::string& fallback) const {
    const auto found = values_.find(option);
    return found == values_.end() ? fallback : found->second.back();
}

const std::vector<std::string>& CommandLine::values(const std::string& option) const {
    // Static, so an absent option can still be answered with a reference.
    static const std::vector<std::string> none;
    const auto found = values_.find(option);
    return found == values_.end() ? none : found->second;
}

}  // namespace caltool
