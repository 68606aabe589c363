// A tool's options and operands, read by CLI11 with the tools' own texts for
// what it cannot use. Every valued option keeps each value given, in order;
// "--name=value" and "--" work as usual, and words such as "-", "-1.5" and
// "-inf" are operands.
#ifndef KRA64_CLI_COMMAND_LINE_H
#define KRA64_CLI_COMMAND_LINE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cli {

class CommandLine {
public:
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // names as CLI11 takes them, e.g. "-q,--quiet"; an option is asked for
    // by its last name.
    void addFlag(const std::string& names);
    void addValued(const std::string& names);

    // Throws UsageError for an unknown option, a valued option without its
    // value and a flag given a value.
    void parse(const std::vector<std::string>& words);

    bool has(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    // The valued options as given, in order: (name, value).
    const std::vector<std::pair<std::string, std::string>>& given() const { return given_; }
    const std::vector<std::string>& operands() const { return operands_; }

private:
    struct Options;
    std::unique_ptr<Options> options_;
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> operands_;
};

}  // namespace cli

#endif
