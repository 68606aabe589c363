/*
 * Wraps a CLI11 app so that each tool declares flags and valued options by name, then parses the
 * words. CLI11's parse errors are turned into the tools' own UsageError texts. Values of valued
 * options are recorded in given_ by a parse-time callback, which keeps their order across options.
 * The words CLI11 leaves over become operands, except "--" and words that look like unknown
 * options.
 */
#include "cli/command_line.h"

#include "cli/usage_error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

namespace cli {

namespace {

bool looksLikeOption(const std::string& word) {
    // "-" alone names standard input; "-1.5", "-.5", "-inf" and "-nan" are numbers.
    if (word.size() < 2 || word[0] != '-' || word == "-inf" || word == "-nan") return false;
    const char second = word[1];
    return !(second == '.' || (second >= '0' && second <= '9'));
}

std::string lastName(const std::string& names) {
    // When there is no comma, rfind gives npos and npos + 1 wraps to 0, so the whole string is the
    // name. Example: "-q,--quiet" gives "--quiet".
    return names.substr(names.rfind(',') + 1);
}

}  // namespace

struct CommandLine::Options {
    CLI::App app;
    std::map<std::string, CLI::Option*> byName;
};

CommandLine::CommandLine() : options_(std::make_unique<Options>()) {
    // Each tool writes its own help and reads the words after the options.
    options_->app.set_help_flag();
    options_->app.allow_extras();
}

CommandLine::~CommandLine() = default;

void CommandLine::addFlag(const std::string& names) {
    CLI::Option* option = options_->app.add_flag(names);
    // A flag given a value, as in "--strict=yes", becomes a parse error; parse maps it to "takes
    // no value".
    option->disable_flag_override();
    options_->byName[lastName(names)] = option;
}

void CommandLine::addValued(const std::string& names) {
    const std::string name = lastName(names);
    CLI::Option* option = options_->app.add_option(names);
    // TakeAll keeps every occurrence instead of only the last one, and each occurrence takes
    // exactly one word.
    option->expected(1)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Seen as it is parsed: the order across options is kept.
    option->each([this, name](const std::string& value) { given_.emplace_back(name, value); })->trigger_on_parse();
    options_->byName[name] = option;
}

void CommandLine::parse(const std::vector<std::string>& words) {
    // CLI11's vector overload of parse expects the words in reverse order, since it takes them
    // from the back.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        options_->app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const std::string text = error.what();
        for (const auto& [name, option] : options_->byName) {
            // Known CLI11 message prefixes are mapped to the tools' wording; any other parse error
            // passes its CLI11 text through unchanged.
            if (text.rfind(option->get_single_name() + " was given", 0) == 0)
                throw UsageError(name + " takes no value");
            if (text.rfind(option->get_name() + ":", 0) == 0) throw UsageError(name + " needs a value");
        }
        throw UsageError(text);
    }
    // CLI11 leaves the words it did not take in their order, "--" and all
    // after it included.
    bool optionsEnded = false;
    for (const std::string& word : options_->app.remaining()) {
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && looksLikeOption(word)) {
            throw UsageError("unknown option " + word);
        } else {
            operands_.push_back(word);
        }
    }
}

bool CommandLine::has(const std::string& name) const {
    const auto found = options_->byName.find(name);
    // A flag counts when it was seen; a valued option counts when at least one value was recorded
    // for it.
    return found != options_->byName.end() && (found->second->count() > 0 || !values(name).empty());
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [option, value] : given_) {
        if (option == name) found.push_back(value);
    }
    return found;
}

}  // namespace cli
