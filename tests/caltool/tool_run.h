// Runs kra64-cal as a child process with its own standard input, output and
// error, and a changed environment.
#ifndef KRA64_TESTS_CALTOOL_TOOL_RUN_H
#define KRA64_TESTS_CALTOOL_TOOL_RUN_H

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

// arguments exclude the program; environment holds NAME=VALUE entries that
// are added or replaced. Files for the streams go into folder.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& folder, const std::string& input = "",
                const std::vector<std::string>& environment = {});

#endif
