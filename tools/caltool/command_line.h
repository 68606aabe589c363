// The words after the command name: options and operands, checked against
// what one command accepts (read by the tools' shared command line).
#ifndef KRA64_CALTOOL_COMMAND_LINE_H
#define KRA64_CALTOOL_COMMAND_LINE_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace caltool {

struct OptionSpec {
    std::set<std::string> flags;                 // options without a value, e.g. --strict
    std::set<std::string> valued;                // options with one value, e.g. -o FILE
    std::set<std::string> repeatable;            // valued options that may be given more than once
    std::map<std::string, std::string> aliases;  // e.g. --output -> -o
};

class CommandLine {
public:
    // Throws UsageError for an unknown option, a missing value, a flag with
    // a value or a non-repeatable option given twice. "--name=value" is
    // accepted for valued options; "--" ends the options.
    CommandLine(const std::vector<std::string>& words, const OptionSpec& spec);

    bool has(const std::string& option) const;
    // The value of a valued option; fallback when it is absent.
    std::string value(const std::string& option, const std::string& fallback = "") const;
    const std::vector<std::string>& values(const std::string& option) const;
    const std::vector<std::string>& operands() const { return operands_; }

private:
    std::set<std::string> flags_;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> operands_;
};

}  // namespace caltool

#endif
