/*
 * Splits a command's words into options and operands according to an OptionSpec, mapping aliases
 * to one name and keeping each valued option's values under that name. The constructor does all
 * the checking and throws UsageError at the first word it cannot use; has, value and values only
 * read what it stored.
 */
#include "caltool/command_line.h"

#include "caltool/usage_error.h"

namespace caltool {

namespace {

// A minus followed by a period or a digit starts a number, so "-1.5" and "-.5" are operands, while
// "-x" and "--5" are treated as options.
bool looksLikeOption(const std::string& word) {
    // "-" alone names standard input; "-1.5" and "-inf" are numbers.
    if (word.size() < 2 || word[0] != '-' || word == "-inf" || word == "-nan") return false;
    const char second = word[1];
    return !(second == '.' || (second >= '0' && second <= '9'));
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& words, const OptionSpec& spec) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || !looksLikeOption(word)) {
            operands_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::string inlineValue;
        bool hasInlineValue = false;
        // Only a word starting with "--" is split at its first '=': "--unit=N" gives name "--unit"
        // and value "N", while "-o=x" stays whole and is unknown unless the spec names it so.
        const std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            inlineValue = word.substr(equals + 1);
            hasInlineValue = true;
        }
        const auto alias = spec.aliases.find(name);
        if (alias != spec.aliases.end()) name = alias->second;

        if (spec.flags.count(name) != 0) {
            if (hasInlineValue) throw UsageError("option " + name + " takes no value");
            flags_.insert(name);
        } else if (spec.valued.count(name) != 0) {
            if (!hasInlineValue) {
                if (i + 1 >= words.size()) throw UsageError("option " + name + " needs a value");
                // The next word is taken as the value even when it looks like an option or is
                // "--", so "--unit -x" stores "-x".
                inlineValue = words[++i];
            }
            std::vector<std::string>& slot = values_[name];
            if (!slot.empty() && spec.repeatable.count(name) == 0) {
                throw UsageError("option " + name + " is given more than once");
            }
            slot.push_back(inlineValue);
        } else {
            throw UsageError("unknown option " + word);
        }
    }
}

bool CommandLine::has(const std::string& option) const {
    return flags_.count(option) != 0 || values_.count(option) != 0;
}

std::string CommandLine::value(const std::string& option, const std::string& fallback) const {
    const auto found = values_.find(option);
    // For a repeatable option the last value given wins here; values() returns all of them in the
    // order given.
    return found == values_.end() ? fallback : found->second.back();
}

const std::vector<std::string>& CommandLine::values(const std::string& option) const {
    static const std::vector<std::string> none;
    const auto found = values_.find(option);
    return found == values_.end() ? none : found->second;
}

}  // namespace caltool
